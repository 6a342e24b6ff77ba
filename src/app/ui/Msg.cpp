/*
 * Implements the translatable message box: a read-only text above a panel of buttons placed by
 * hand. setup() fills in the caption and text and rebuilds the buttons from a list of codes. It
 * then widens the box to fit them, fits the height to the text and picks the default button. Each
 * button ends the dialog with its own code through done(). ButtonLooks supplies English captions
 * and standard icons by code, while buttonName() gives the object names under which TranslateForm
 * later replaces those captions.
 */
#include "app/ui/Msg.h"

#include "core/Messages.h"

#include <QApplication>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace kiro {

namespace {

// Buttons are placed by hand, not by a layout: button i sits at x = 5 + 80*i, and with a width of
// 75 this leaves a 5-pixel gap, so the third button spans x 165 to 239.
constexpr int ButtonLeft = 5;
constexpr int ButtonStep = 80;
constexpr int ButtonTop = 5;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int ButtonPanelHeight = 35;

struct ButtonLook {
    int code;
    const char* caption;
    QStyle::StandardPixmap icon;
    // The flag standard marks the looks whose icon may be shown; the two "to all" entries get a
    // caption but never an icon.
    bool standard;
};

constexpr ButtonLook ButtonLooks[] = {
    {MsgCodeOK, "&OK", QStyle::SP_DialogOkButton, true},
    {MsgCodeCancel, "&Cancel", QStyle::SP_DialogCancelButton, true},
    {MsgCodeAbort, "&Abort", QStyle::SP_DialogAbortButton, true},
    {MsgCodeRetry, "&Retry", QStyle::SP_DialogRetryButton, true},
    {MsgCodeIgnore, "&Ignore", QStyle::SP_DialogIgnoreButton, true},
    {MsgCodeYes, "&Yes", QStyle::SP_DialogYesButton, true},
    {MsgCodeNo, "&No", QStyle::SP_DialogNoButton, true},
    {MsgCodeAll, "&All", QStyle::SP_DialogYesToAllButton, true},
    {MsgCodeNoToAll, "No to all", QStyle::SP_DialogNoToAllButton, false},
    {MsgCodeYesToAll, "Yes to all", QStyle::SP_DialogYesToAllButton, false},
};

// An unknown code gives nullptr, and its button keeps an empty caption unless translation supplies
// one.
const ButtonLook* lookOf(int code)
{
    for (const ButtonLook& look : ButtonLooks) {
        if (look.code == code)
            return &look;
    }
    return nullptr;
}

} // namespace

TDlgMsg::TDlgMsg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("DlgMsg"));
    setWindowTitle(QStringLiteral("DlgMsg"));
    // Application modal: while the box is open, no other window of the program takes input.
    setWindowModality(Qt::ApplicationModal);
    // Starts at the design size of 290 by 140; setup() may widen it, and fitHeightToText() sets
    // its height.
    resize(DesignWidth, DesignHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_panMessage = new QFrame(this);
    m_panMessage->setObjectName(QStringLiteral("panMessage"));
    m_panMessage->setFrameShape(QFrame::NoFrame);
    auto* messageLayout = new QVBoxLayout(m_panMessage);
    messageLayout->setContentsMargins(5, 5, 5, 5);
    messageLayout->setSpacing(0);

    m_message = new QPlainTextEdit(m_panMessage);
    m_message->setObjectName(QStringLiteral("DlgMsgMessage"));
    m_message->setReadOnly(true);
    m_message->setFrameShape(QFrame::NoFrame);
    m_message->setFocusPolicy(Qt::NoFocus); // Return goes to the default button
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A transparent background makes the text read like a label on the panel.
    m_message->viewport()->setAutoFillBackground(false);
    m_message->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    messageLayout->addWidget(m_message, 1);

    m_divider = new QFrame(m_panMessage);
    m_divider->setObjectName(QStringLiteral("DlgMsgDivider"));
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);
    m_divider->setFixedHeight(2);
    messageLayout->addWidget(m_divider);

    layout->addWidget(m_panMessage, 1);

    m_panButtons = new QWidget(this);
    m_panButtons->setObjectName(QStringLiteral("panButtons"));
    // The fixed panel height is the ButtonPanelHeight that fitHeightToText adds to the text
    // height.
    m_panButtons->setFixedHeight(ButtonPanelHeight);
    layout->addWidget(m_panButtons);
}

QString TDlgMsg::buttonName(int code)
{
    switch (code) {
    case MsgCodeOK: return QStringLiteral("BtnOK");
    case MsgCodeCancel: return QStringLiteral("BtnCancel");
    case MsgCodeAbort: return QStringLiteral("BtnAbort");
    case MsgCodeRetry: return QStringLiteral("BtnRetry");
    case MsgCodeIgnore: return QStringLiteral("BtnIgnore");
    case MsgCodeYes: return QStringLiteral("BtnYes");
    case MsgCodeNo: return QStringLiteral("BtnNo");
    case MsgCodeAll: return QStringLiteral("BtnAll");
    case MsgCodeNoToAll: return QStringLiteral("BtnNoToAll");
    case MsgCodeYesToAll: return QStringLiteral("BtnYesToAll");
    // Unknown codes still get a distinct name: code 12 gives "Btn12".
    default: return QStringLiteral("Btn%1").arg(code);
    }
}

QPushButton* TDlgMsg::createButton(int code, int index)
{
    auto* button = new QPushButton(m_panButtons);
    button->setObjectName(buttonName(code));
    if (const ButtonLook* look = lookOf(code)) {
        button->setText(QString::fromLatin1(look->caption));
        // Icons follow the style's own rule for dialog buttons, so styles without button icons
        // show none.
        if (look->standard && style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, this))
            button->setIcon(style()->standardIcon(look->icon, nullptr, this));
    }
    button->setGeometry(ButtonLeft + ButtonStep * index, ButtonTop, ButtonWidth, ButtonHeight);
    // autoDefault is off, so moving focus between buttons does not move the default; only setup()
    // chooses it.
    button->setAutoDefault(false);
    // A click closes the box with that button's code, which exec() then returns.
    connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
    return button;
}

void TDlgMsg::setup(const QString& caption, const QString& text, const QList<int>& codes, int defaultCode)
{
    setWindowTitle(caption);
    // Texts written for another platform may end their lines with CR LF.
    m_message->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // setup() may be called again: earlier buttons are deleted before new ones are made, so
    // buttons() holds only the current set.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (int i = 0; i < codes.size(); ++i)
        m_buttons.append(createButton(codes.at(i), i));

    if (!m_buttons.isEmpty()) {
        // right() is the last pixel column, so +1 gives the edge; with four buttons the edge is
        // 320, more than 290, and the box becomes 330 wide.
        const int rightEdge = m_buttons.last()->geometry().right() + 1;
        if (width() < rightEdge)
            resize(rightEdge + 10, height());
    }
    // The height is fitted after the width is final, because the text wraps at a width derived
    // from it.
    fitHeightToText();

    QPushButton* chosen = nullptr;
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons.at(i)->setDefault(false);
        // When two buttons share the default code, only the first becomes the default.
        if (!chosen && codes.at(i) == defaultCode)
            chosen = m_buttons.at(i);
    }
    if (chosen) {
        chosen->setDefault(true);
        // First in the tab order, then the others as they stand.
        QWidget* previous = chosen;
        for (QPushButton* button : std::as_const(m_buttons)) {
            if (button == chosen)
                continue;
            setTabOrder(previous, button);
            previous = button;
        }
        chosen->setFocus(Qt::OtherFocusReason);
    }
}

// The design height holds about five lines. A longer message makes the box
// taller rather than hiding its end, often the question itself, behind a
// scroll bar; only beyond two thirds of the screen does it scroll.
void TDlgMsg::fitHeightToText()
{
    const QMargins margins = m_panMessage->layout()->contentsMargins();
    const int documentMargin = int(m_message->document()->documentMargin());
    const int frame = 2 * m_message->frameWidth();
    // The wrap width is the dialog width less the panel margins of 5 on each side, the edit's
    // frame on both sides and twice the document margin.
    const int textWidth = width() - margins.left() - margins.right() - frame - 2 * documentMargin;
    const QFontMetrics metrics(m_message->font());
    // A bounding box 2^20 pixels tall lets the word-wrapped text report its full height.
    const int textHeight =
        metrics.boundingRect(QRect(0, 0, std::max(textWidth, 1), 1 << 20), Qt::TextWordWrap, m_message->toPlainText())
            .height();
    // Half a line spacing is added as slack. The sum also takes in all vertical chrome: document
    // margins, frame, panel margins, divider and the 35-pixel button panel.
    const int needed = textHeight + metrics.lineSpacing() / 2 + 2 * documentMargin + frame + margins.top() +
                       margins.bottom() + m_divider->height() + ButtonPanelHeight;
    // Without a screen the limit is four design heights, 560 pixels; on a screen 900 pixels high
    // it is 600.
    int limit = 4 * DesignHeight;
    if (const QScreen* screen = this->screen())
        limit = std::max(DesignHeight, screen->availableGeometry().height() * 2 / 3);
    // The height never drops below 140, so short messages keep the design size, and beyond the
    // limit the text scrolls.
    resize(width(), std::clamp(needed, DesignHeight, limit));
}

QPushButton* TDlgMsg::defaultButton() const
{
    for (QPushButton* button : m_buttons) {
        if (button->isDefault())
            return button;
    }
    return nullptr;
}

QString TDlgMsg::messageText() const
{
    return m_message->toPlainText();
}

// Escape and the close box go through reject(), which answers Cancel's code whatever buttons are
// shown.
void TDlgMsg::reject()
{
    done(MsgCodeCancel);
}

} // namespace kiro
