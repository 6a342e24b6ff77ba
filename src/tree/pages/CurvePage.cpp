/*
 * Curve tab of the product page: two splitter panels, one for the performance curve and one for
 * the motor curve. Each panel has an ID field, a picture view, a hidden violation warning and a
 * comment editor, all bound to SourceProducts. Two check boxes choose which panels are shown and
 * write the choice to the curve settings. A FunctionLink calls ViewCurve whenever the current
 * product changes or one of its TORVA fields changes, and ViewCurve only acts while the page is
 * visible. Splitter widths are kept only once the user has dragged the splitter; before that, a
 * resize splits the width in half.
 */
#include "tree/pages/CurvePage.h"

#include "controls/DBControls.h"
#include "controls/FieldLink.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/DataSource.h"
#include "db/Dataset.h"
#include "tree/pages/PageWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace kiro {

namespace {

// Short helper that turns the Latin-1 literals used for object names, field names and captions
// into a QString.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Used both as the handle width and as the amount layoutPanels subtracts before sharing out the
// width.
constexpr int kSplitterWidth = 3;

} // namespace

// --- the picture area --------------------------------------------------------------

TCurveView::TCurveView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(40, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TCurveView::setPicture(const picture::CurvePicture& picture)
{
    m_picture = picture;
    update();
}

void TCurveView::clear()
{
    m_picture = picture::CurvePicture();
    update();
}

void TCurveView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The picture is drawn on the Base colour inside a 4-pixel margin, and that same colour is
    // passed to drawKept as the paper.
    if (!m_picture.isNull()) {
        const QColor paper = palette().color(QPalette::Base);
        painter.fillRect(rect(), paper);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        m_picture.drawKept(painter, QRectF(rect()).adjusted(4, 4, -4, -4), paper);
        return;
    }
    // No picture: the placeholder shape, cross-hatched, on button face.
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // The shape is inset 8 pixels on the top and left and 9 on the bottom and right; at the 40 x
    // 40 minimum size it is 23 x 23.
    const QRect shape = rect().adjusted(8, 8, -9, -9);
    if (shape.width() > 0 && shape.height() > 0) {
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(QBrush(palette().color(QPalette::Mid), Qt::DiagCrossPattern));
        painter.drawRect(shape);
    }
}

// --- the page ----------------------------------------------------------------------

TCurvePage::TCurvePage(TFormData& data, QWidget* parent)
    : QWidget(parent)
    , m_data(data)
{
    setObjectName(s("TabCurvePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(s("TabCurveSplitter"));
    m_splitter->setHandleWidth(kSplitterWidth);
    m_splitter->setChildrenCollapsible(true);
    // Curve is built first, so it is splitter index 0 and motor is index 1; the stretch factors
    // give all spare width to the motor panel.
    m_panelCurve = buildPanel(false);
    m_panelMotor = buildPanel(true);
    m_splitter->addWidget(m_panelCurve);
    m_splitter->addWidget(m_panelMotor);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Records the widths the user picks, which layoutPanels then restores.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { TabCurveSplitterMoved(); });
    layout->addWidget(m_splitter, 1);

    auto* boxes = new QHBoxLayout;
    m_chkPreview = new QCheckBox(s("Preview performance curve"), this);
    m_chkPreview->setObjectName(s("TabCurveChkPreview"));
    m_chkPreviewMotor = new QCheckBox(s("Preview motor curve"), this);
    m_chkPreviewMotor->setObjectName(s("TabCurveChkPreviewMotor"));
    m_chkPreview->setChecked(settings().curves().PreviewCurve);
    m_chkPreviewMotor->setChecked(settings().curves().PreviewCurveMotor);
    // clicked, not toggled: loading the boxes from the settings writes nothing.
    connect(m_chkPreview, &QCheckBox::clicked, this, [this] { TabCurveChkPreviewClick(); });
    connect(m_chkPreviewMotor, &QCheckBox::clicked, this, [this] { TabCurveChkPreviewMotorClick(); });
    boxes->addWidget(m_chkPreview);
    boxes->addSpacing(16);
    boxes->addWidget(m_chkPreviewMotor);
    boxes->addStretch(1);
    layout->addLayout(boxes);

    // The page follows the current product: another record, or the one
    // shown changed (the violation watch clears its TORVA flag).
    m_productLink = std::make_unique<db::FunctionLink>();
    m_productLink->onDataChanged = [this](const QString& field) {
        // An empty field name stands for a whole-record change; TORVA_ fields cover the images,
        // IDs and comments of both panels.
        if (field.isEmpty() || field == QLatin1String("TORVA") || field.startsWith(QLatin1String("TORVA_")))
            ViewCurve();
    };
    m_productLink->onStateChanged = [this] { ViewCurve(); };
    // The data source is attached last, after both handlers are set, so the first notification
    // already finds them.
    m_productLink->setDataSource(&data.source(s("SourceProducts")));
}

TCurvePage::~TCurvePage() = default;

QWidget* TCurvePage::buildPanel(bool motor)
{
    db::DataSource& products = m_data.source(s("SourceProducts"));
    const QString name = motor ? s("TabCurvePanelCurveMotor") : s("TabCurvePanelCurve");
    // The "Mot" suffix keeps the object names of the two panels apart; the bound fields differ as
    // TORVA_MOT_* versus TORVA_WMF_*.
    const QString suffix = motor ? s("Mot") : QString();
    auto* panel = new QWidget(m_splitter);
    panel->setObjectName(name);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);

    auto* idRow = new QHBoxLayout;
    ThmDBStatic* id = FieldText(s("TabCurveDataCurveID") + suffix, products,
                                motor ? s("TORVA_MOT_ID") : s("TORVA_WMF_ID"), panel);
    idRow->addWidget(Caption(s("TabCurveLblCurveID") + suffix,
                             motor ? s("Motor curve ID") : s("Performance curve ID"), panel, id));
    idRow->addWidget(id, 1);
    column->addLayout(idRow);

    auto* view = new TCurveView(panel);
    view->setObjectName(s("TabCurveImgCurve") + suffix);
    auto* warning = new QLabel(s("TORVA selection is violated!"), panel);
    warning->setObjectName(s("TabCurveLblViolated") + suffix);
    warning->setAlignment(Qt::AlignCenter);
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    QPalette red = warning->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    warning->setPalette(red);
    warning->setVisible(false);
    // The warning sits above the picture and stays hidden until fillPanel finds a picture on a
    // product that is violated.
    column->addWidget(warning);
    column->addWidget(view, 1);

    auto* commentRow = new QHBoxLayout;
    TDBEdit* comment = FieldEdit(s("TabCurveTxtCurveComment") + suffix, products,
                                 motor ? s("TORVA_MOT_Comment") : s("TORVA_WMF_Comment"), panel);
    commentRow->addWidget(Caption(s("TabCurveLblCurveComment") + suffix, s("Curve comment"), panel, comment));
    commentRow->addWidget(comment, 1);
    column->addLayout(commentRow);

    (motor ? m_viewMotor : m_viewCurve) = view;
    (motor ? m_violatedMotor : m_violatedCurve) = warning;
    // The view and warning pointers were just stored in the members for this side, which fillPanel
    // and ViewCurve use later.
    return panel;
}

void TCurvePage::TabCurveChkPreviewClick()
{
    // The setting is changed in memory first; it is saved only when the settings store is open,
    // and a failed save still lets the view update.
    settings().curves().PreviewCurve = m_chkPreview->isChecked();
    runGuarded([] {
        if (settings().isOpen())
            settings().SaveCurveSettings();
    });
    ViewCurve();
}

void TCurvePage::TabCurveChkPreviewMotorClick()
{
    settings().curves().PreviewCurveMotor = m_chkPreviewMotor->isChecked();
    runGuarded([] {
        if (settings().isOpen())
            settings().SaveCurveSettings();
    });
    ViewCurve();
}

void TCurvePage::TabCurveSplitterMoved()
{
    // Size changes made by layoutPanels itself are not taken as the user's choice.
    if (m_laying)
        return;
    const QList<int> sizes = m_splitter->sizes();
    // value() gives 0 for a missing entry, so an empty size list records 0 rather than failing.
    m_curveWidth = sizes.value(0);
    m_motorWidth = sizes.value(1);
}

void TCurvePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ViewCurve();
}

void TCurvePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Half the tab until the user moved the splitter.
    if (m_curveWidth < 0 && isVisible())
        layoutPanels(m_chkPreview->isChecked(), m_chkPreviewMotor->isChecked());
}

void TCurvePage::layoutPanels(bool curve, bool motor)
{
    m_laying = true;
    m_panelCurve->setVisible(curve);
    m_panelMotor->setVisible(motor);
    if (curve && motor) {
        const int total = m_splitter->width() - kSplitterWidth;
        // Example: a splitter 603 wide gives a total of 600; with no recorded width that is
        // 300/300, a recorded 450 gives 450/150, and a recorded 700 is capped to 600/0.
        const int left = m_curveWidth >= 0 ? std::min(m_curveWidth, total) : total / 2;
        m_splitter->setSizes({left, std::max(0, total - left)});
    }
    // Sizes are only set when both panels are shown; a single visible panel takes the whole
    // splitter.
    m_laying = false;
}

bool TCurvePage::productViolated() const
{
    db::Dataset* products = m_data.source(s("SourceProducts")).dataset();
    // Violated means there is an active, non-empty record whose TORVA flag is false.
    return products && products->isActive() && !products->isEmpty() &&
           !products->fieldByName(s("TORVA")).asBoolean();
}

bool TCurvePage::LoadCurveImage(const QString& field, TCurveView& image)
{
    // The blob goes to the picture service straight from memory: no file
    // of a fixed name in a shared folder, and a picture that cannot be read
    // is a null one (the placeholder), never a failure of the page.
    db::Dataset* products = m_data.source(s("SourceProducts")).dataset();
    QByteArray bytes;
    runGuarded([&] {
        // With no active record the bytes stay empty, and the result is the placeholder.
        if (products && products->isActive() && !products->isEmpty())
            bytes = products->fieldByName(field).asBytes();
    });
    const picture::CurvePicture loaded = picture::CurvePictures::instance().load(bytes);
    image.setPicture(loaded);
    // The return value tells fillPanel whether a real picture is shown, which sets the background
    // role and the warning.
    return !loaded.isNull();
}

void TCurvePage::fillPanel(bool motor)
{
    TCurveView& view = motor ? *m_viewMotor : *m_viewCurve;
    QLabel& warning = motor ? *m_violatedMotor : *m_violatedCurve;
    const bool loaded = LoadCurveImage(motor ? s("TORVA_MOT") : s("TORVA_WMF"), view);
    view.setBackgroundRole(loaded ? QPalette::Base : QPalette::Button);
    // The warning appears only when a picture was actually loaded.
    warning.setVisible(loaded && productViolated());
}

void TCurvePage::ViewCurve()
{
    // A curve is shown only on the page the user looks at.
    if (!isVisible())
        return;
    const bool curve = m_chkPreview->isChecked();
    const bool motor = m_chkPreviewMotor->isChecked();
    layoutPanels(curve, motor);
    // A panel whose box is unchecked drops its picture and warning, so it shows nothing stale when
    // it is turned on again.
    for (bool isMotor : {false, true}) {
        if (isMotor ? motor : curve) {
            fillPanel(isMotor);
        } else {
            (isMotor ? m_viewMotor : m_viewCurve)->clear();
            (isMotor ? m_violatedMotor : m_violatedCurve)->setVisible(false);
        }
    }
}

} // namespace kiro
