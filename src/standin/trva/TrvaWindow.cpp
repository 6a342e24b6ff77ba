/*
 * Runs the pump-selection dialog: it gathers a duty point, re-runs pickPump on every change, shows
 * the picked impeller, motor, code and operating point beside a curve preview, and hands the pick
 * over to KIRO on request. The last pick lives in m_pick, which recompute fills and send reads,
 * and the send button is enabled only while it holds a value. fillSizes must run before recompute,
 * because the duty's size is read from the size list it fills. sendToKiro is a free function, so
 * the scripted command line can use the same path as the window.
 */
#include "standin/trva/TrvaWindow.h"

#include "platform/link/LinkClient.h"
#include "standin/Curves.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace trva {

// Draws a performance picture scaled to fit the widget while keeping its aspect ratio, or a
// placeholder sentence when there is no pick.
class CurvePreview : public QWidget {
public:
    explicit CurvePreview(QWidget* parent)
        : QWidget(parent)
    {
        setMinimumSize(420, 390);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void show(std::optional<Picture> picture)
    {
        m_picture = std::move(picture);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        if (!m_picture) {
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No pump for this duty point"));
            return;
        }
        // Fits the picture to the 6-pixel-inset area: for a 400x300 picture (ratio 1.33) and a
        // 600x300 target, 2 > 1.33, so the width shrinks to 400. The top-left corner stays put, so
        // the picture sits at the top-left rather than centred.
        const double ratio = double(m_picture->width()) / m_picture->height();
        QRectF target = QRectF(rect()).adjusted(6, 6, -6, -6);
        if (target.width() / target.height() > ratio)
            target.setWidth(target.height() * ratio);
        else
            target.setHeight(target.width() / ratio);
        m_picture->paint(painter, target);
    }

private:
    std::optional<Picture> m_picture;
};

TrvaWindow::TrvaWindow(const QString& profileFile, Format format, QWidget* parent)
    : QDialog(parent)
    , m_profileFile(profileFile)
{
    setWindowTitle(QStringLiteral("TORVA - Pump selection"));
    setObjectName(QStringLiteral("TrvaWindow"));

    auto* duty = new QGroupBox(QStringLiteral("Duty point"), this);
    auto* form = new QFormLayout(duty);
    m_series = new QComboBox(duty);
    for (const Series& s : allSeries())
        m_series->addItem(s.name, s.id);
    m_size = new QComboBox(duty);
    // Keyboard tracking is off, so valueChanged, and with it recompute, fires only when an entry
    // is finished, not for each digit typed.
    auto spin = [duty](double min, double max, double value, const QString& suffix, int decimals) {
        auto* box = new QDoubleSpinBox(duty);
        box->setRange(min, max);
        box->setDecimals(decimals);
        box->setValue(value);
        box->setSuffix(suffix);
        box->setKeyboardTracking(false);
        return box;
    };
    m_flow = spin(0.1, 500, 20, QStringLiteral(" m³/h"), 1);
    m_head = spin(0.1, 300, 30, QStringLiteral(" m"), 1);
    m_temperature = spin(0, 120, 20, QStringLiteral(" °C"), 0);
    m_format = new QComboBox(duty);
    m_format->addItem(QStringLiteral("Selection file (.CEF)"));
    m_format->addItem(QStringLiteral("Project file (.ZEK)"));
    // The combo index follows the order of the two items above: 0 is CEF and 1 is ZEK, which send
    // relies on.
    m_format->setCurrentIndex(format == Format::Cef ? 0 : 1);
    form->addRow(QStringLiteral("Series:"), m_series);
    form->addRow(QStringLiteral("Pump:"), m_size);
    form->addRow(QStringLiteral("Flow:"), m_flow);
    form->addRow(QStringLiteral("Head:"), m_head);
    form->addRow(QStringLiteral("Liquid temperature:"), m_temperature);
    form->addRow(QStringLiteral("Hand over as:"), m_format);

    auto* result = new QGroupBox(QStringLiteral("Selected pump"), this);
    auto* resultForm = new QFormLayout(result);
    m_impeller = new QLabel(result);
    m_motor = new QLabel(result);
    m_code = new QLabel(result);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_point = new QLabel(result);
    m_point->setWordWrap(true);
    resultForm->addRow(QStringLiteral("Impeller:"), m_impeller);
    resultForm->addRow(QStringLiteral("Motor:"), m_motor);
    resultForm->addRow(QStringLiteral("Code:"), m_code);
    resultForm->addRow(QStringLiteral("Operating point:"), m_point);

    auto* left = new QVBoxLayout;
    left->addWidget(duty);
    left->addWidget(result);
    left->addStretch();

    m_preview = new CurvePreview(this);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 0);
    top->addWidget(m_preview, 1);

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    m_send = buttons->addButton(QStringLiteral("Send to KIRO"), QDialogButtonBox::AcceptRole);
    m_send->setDefault(true);
    buttons->addButton(QDialogButtonBox::Close);
    // Accept is routed to send rather than to accept, so the dialog stays open after a handover
    // and its status line can show the outcome.
    connect(buttons, &QDialogButtonBox::accepted, this, &TrvaWindow::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    // fillSizes blocks the size list's signals, so a change of series recomputes once, here, and
    // not again for the cleared and refilled size list.
    connect(m_series, &QComboBox::currentIndexChanged, this, [this] {
        fillSizes();
        recompute();
    });
    connect(m_size, &QComboBox::currentIndexChanged, this, &TrvaWindow::recompute);
    for (QDoubleSpinBox* box : {m_flow, m_head, m_temperature})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TrvaWindow::recompute);
    fillSizes();
    // Takes the second size when there are at least two. With one size it takes the first, and
    // with none it gets min(1, -1) = -1, which leaves nothing selected.
    m_size->setCurrentIndex(std::min(1, m_size->count() - 1));
    recompute();
    resize(1000, 560);
}

void TrvaWindow::fillSizes()
{
    const QSignalBlocker block(m_size);
    m_size->clear();
    // The size code is stored as a one-character string, so load and recompute can look it up and
    // read it back by its data.
    for (const auto& [code, text] : sizesOf(m_series->currentData().toString()))
        m_size->addItem(text, QString(code));
}

void TrvaWindow::load(const Duty& duty)
{
    // Changing the series fires currentIndexChanged, which refills the sizes before the size
    // lookup below. An unknown series or size keeps the current choice. The duty's impeller is not
    // read, because recompute always lets the selection pick one.
    const int series = m_series->findData(duty.series);
    if (series >= 0)
        m_series->setCurrentIndex(series);
    const int size = m_size->findData(QString(duty.size));
    if (size >= 0)
        m_size->setCurrentIndex(size);
    m_flow->setValue(duty.flow);
    m_head->setValue(duty.head);
    m_temperature->setValue(duty.temperature);
    // Each setValue may already have recomputed, but this call also covers a duty whose values all
    // equal the current ones.
    recompute();
}

void TrvaWindow::setStatus(const QString& text, bool fault)
{
    m_status->setText(text);
    // An empty style sheet returns the label to its default colour.
    m_status->setStyleSheet(fault ? QStringLiteral("color: #b00000;") : QString());
}

void TrvaWindow::recompute()
{
    Duty duty;
    duty.series = m_series->currentData().toString();
    const QString size = m_size->currentData().toString();
    // An empty size list gives a null QChar.
    duty.size = size.isEmpty() ? QChar() : size.at(0);
    duty.flow = m_flow->value();
    duty.head = m_head->value();
    duty.temperature = m_temperature->value();
    QString error;
    m_pick = pickPump(duty, &error);
    m_send->setEnabled(m_pick.has_value());
    if (!m_pick) {
        for (QLabel* l : {m_impeller, m_motor, m_code, m_point})
            l->setText(QStringLiteral("-"));
        m_preview->show(std::nullopt);
        setStatus(error, true);
        return;
    }
    const Pick& p = *m_pick;
    m_impeller->setText(QStringLiteral("%1 (%2)").arg(p.unit.impellerText, QString(p.unit.impeller)));
    m_motor->setText(QStringLiteral("%1, %2").arg(p.unit.motorText, p.unit.motorPart));
    m_code->setText(p.code);
    m_point->setText(QStringLiteral("%1 m³/h at %2 m, efficiency %3 %, shaft power %4 kW")
                         .arg(p.flow, 0, 'f', 1)
                         .arg(p.head, 0, 'f', 1)
                         .arg(p.efficiency * 100, 0, 'f', 1)
                         .arg(p.powerShaft, 0, 'f', 2));
    m_preview->show(performanceCurve(p));
    setStatus(QString(), false);
}

void TrvaWindow::send()
{
    // send is reached only through the button, which recompute disables without a pick. The check
    // guards any other caller.
    if (!m_pick)
        return;
    QString error;
    const Format format = m_format->currentIndex() == 0 ? Format::Cef : Format::Zek;
    const QString result = sendToKiro(*m_pick, format, m_profileFile, true, &error);
    if (result.isEmpty())
        setStatus(error, true);
    else
        setStatus(QStringLiteral("%1 handed over to KIRO.").arg(m_pick->pumpName), false);
}

QString sendToKiro(const Pick& pick, Format format, const QString& profileFile, bool send, QString* error,
                   bool* notAnswered)
{
    const Profile profile = readProfile(profileFile);
    const QString service = partnerService(profile);
    // Without send, a missing partner does not matter: the set is still written and its path
    // returned.
    if (send && service.isEmpty()) {
        if (notAnswered)
            *notAnswered = true;
        *error = QStringLiteral("No partner program is registered in %1. In KIRO, open Options - TORVA and "
                                "confirm with OK.")
                     .arg(profileFile);
        return {};
    }
    // selectionsFolder and writeResultSet fill error themselves, so an empty result here already
    // carries its reason.
    const QString folder = selectionsFolder(error);
    if (folder.isEmpty())
        return {};
    const ResultSet set = writeResultSet(pick, format, folder, error);
    // Without send, the written set is the result, and KIRO is never contacted.
    if (set.resultFile.isEmpty() || !send)
        return set.resultFile;
    const kiro::link::Answer answer = kiro::link::LinkClient(service).poke(set.resultFile);
    if (answer.acknowledged)
        return set.resultFile;
    // Nobody will ever pick this set up.
    for (const QString& f : set.all())
        QFile::remove(f);
    if (notAnswered)
        *notAnswered = true;
    *error = QStringLiteral("KIRO does not answer: %1 The selection was not handed over.").arg(answer.reason);
    return {};
}

} // namespace trva
