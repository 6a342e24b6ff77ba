/*
 * Implements a window for designing printout templates: a main window holds a DesignerModel, draws
 * its bands and controls on a zoomable DesignCanvas inside a scroll area, and shows a
 * PropertyPanel in a fixed dock. Menu and toolbar actions, built once, call the model's editing
 * methods or the window's file commands, which load, save and preview templates through the report
 * library and the printout controller. Each change the model reports through its changed callback
 * runs refresh, which checks names against the datasets, lays out and repaints the canvas, and
 * updates the panel, title, undo state and status line. Copy and paste carry controls through the
 * clipboard as a one-band template.
 */
#include "output/designer/DlgDesigner.h"

#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "db/Dataset.h"
#include "output/Printouts.h"
#include "platform/Shell.h"
#include "platform/report/ReportExpression.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace kiro::designer {

using report::Band;
using report::BandKind;
using report::Control;
using report::ControlKind;
using report::ReportTemplate;

namespace {

// Pairs a band kind with its English menu text; the table order is also the order of the Insert >
// Band menu.
struct BandKindText {
    BandKind kind;
    const char* text;
};
// Looked up by linear search in bandText, and the source of both the band actions' texts and,
// through bandActionName, their object names.
constexpr BandKindText kBandTexts[] = {
    {BandKind::Title, "Title"},
    {BandKind::PageHeader, "Page header"},
    {BandKind::ColumnHeader, "Column header"},
    {BandKind::GroupHeader, "Group header"},
    {BandKind::Detail, "Detail"},
    {BandKind::SubDetail, "Sub-detail"},
    {BandKind::Child, "Child"},
    {BandKind::GroupFooter, "Group footer"},
    {BandKind::Summary, "Summary"},
    {BandKind::PageFooter, "Page footer"},
};

// Pairs a control kind with the object name of its insert action and its English text, so that
// armInsert can find an action from a kind.
struct ControlKindText {
    ControlKind kind;
    const char* action;
    const char* text;
};
// Drives the insert actions in buildMenus, controlKindText and armInsert; a kind missing here gets
// no insert action and an empty kind text.
constexpr ControlKindText kControlTexts[] = {
    {ControlKind::Label, "DesignInsertLabel", "Label"},
    {ControlKind::DataField, "DesignInsertField", "Data field"},
    {ControlKind::Expression, "DesignInsertExpression", "Expression"},
    {ControlKind::Memo, "DesignInsertMemo", "Memo"},
    {ControlKind::RichText, "DesignInsertRichText", "Rich text"},
    {ControlKind::Image, "DesignInsertImage", "Image"},
    {ControlKind::DataImage, "DesignInsertDataImage", "Data image"},
    {ControlKind::Line, "DesignInsertLine", "Line"},
    {ControlKind::Shape, "DesignInsertShape", "Shape"},
    {ControlKind::Date, "DesignInsertDate", "Date"},
    {ControlKind::Time, "DesignInsertTime", "Time"},
    {ControlKind::PageNumber, "DesignInsertPageNumber", "Page number"},
};

// Returns the untranslated English text, or an empty string for a kind not in kBandTexts.
QString bandText(BandKind kind)
{
    // Linear search; the table has ten entries.
    for (const auto& t : kBandTexts)
        if (t.kind == kind)
            return QString::fromLatin1(t.text);
    // An empty result gives bandActionName just "DesignBand" and bandKindText an empty text.
    return {};
}

// The action names of the band kinds ("DesignBandPageHeader").
QString bandActionName(BandKind kind)
{
    // Each word of the English text, split at spaces and hyphens, is added with a capital first
    // letter: "Sub-detail" gives "DesignBandSubDetail".
    QString name = QStringLiteral("DesignBand");
    for (const QString& word : bandText(kind).split(QRegularExpression(QStringLiteral("[ -]")), Qt::SkipEmptyParts))
        name += word.left(1).toUpper() + word.mid(1);
    return name;
}

// The band's label on the canvas: kind, dataset, name.
QString bandLabel(const Band& band)
{
    // Starts from the translated kind, then adds the dataset and expression only when set: a
    // detail band on dataset "Orders" named "Band3" reads "Detail: Orders   (Band3)".
    QString text = bandKindText(band.kind);
    if (!band.dataset.isEmpty())
        text += QStringLiteral(": ") + band.dataset;
    if (!band.expression.isEmpty())
        text += QStringLiteral(" [") + band.expression + u']';
    // The name is always shown, even when empty, so the label always ends with the parentheses.
    return text + QStringLiteral("   (") + band.name + u')';
}

// What a control shows at design time.
QString designText(const Control& c)
{
    // A field is shown alone when the control has no dataset, otherwise as "dataset.field".
    auto ref = [&c] { return c.dataset.isEmpty() ? c.field : c.dataset + u'.' + c.field; };
    switch (c.kind) {
    case ControlKind::Label: return c.text;
    case ControlKind::DataField: return u'[' + ref() + u']';
    case ControlKind::Expression: return u'{' + c.expression + u'}';
    // A memo bound to a field shows the field reference; an unbound memo shows its own text.
    case ControlKind::Memo: return c.field.isEmpty() ? c.text : u'[' + ref() + u']';
    case ControlKind::RichText: return u'[' + designerText("rich text") + QStringLiteral(": ") + ref() + u']';
    case ControlKind::DataImage: return u'[' + designerText("picture") + QStringLiteral(": ") + ref() + u']';
    // An image with a picture shows no text, since paintEvent draws the picture itself; without
    // one it shows a placeholder.
    case ControlKind::Image: return c.picture.isEmpty() ? u'(' + designerText("image") + u')' : QString();
    case ControlKind::Date: return u'[' + designerText("date") + u']';
    case ControlKind::Time: return u'[' + designerText("time") + u']';
    // A page number with a format text is shown as page 1: "Page %1" gives "Page 1".
    case ControlKind::PageNumber: return c.text.isEmpty() ? u'[' + designerText("page") + u']' : c.text.arg(1);
    // Lines and shapes have no text; paintEvent draws them without calling this.
    default: return {};
    }
}

// Collects the messages whose band and control both match and joins them with newlines; control -1
// asks for the band's own problems, not its controls'.
QString problemsOf(const QList<NameProblem>& problems, int band, int control)
{
    // An empty result is how callers learn that the band or control has no problem.
    QStringList out;
    for (const NameProblem& p : problems)
        if (p.band == band && p.control == control)
            out << p.text;
    return out.join(u'\n');
}

// The file filter used by both Open and SaveAs, so both dialogs offer the same extensions.
QString reportFilter() { return designerText("Reports (*.qr2 *.QR2)"); }

// Whether a file or folder may be written: a folder made read-only keeps its
// templates even from a user whom the system would let write (root).
bool writable(const QFileInfo& info)
{
    // Any one of the owner, group or other write bits counts: a folder with mode 0555 has none, so
    // it is treated as read-only even where isWritable is true.
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.isWritable() && (info.permissions() & anyWrite);
}

} // namespace

// Passes the English text through MsgText; all texts of the designer go through here or through
// controlKindText and bandKindText.
QString designerText(const char* english) { return MsgText(QString::fromUtf8(english)); }

// Passes the English band text through MsgText, so an unknown kind gives MsgText an empty string.
QString bandKindText(BandKind kind) { return MsgText(bandText(kind)); }

// Same lookup as bandText but on the control table, and the text goes through MsgText.
QString controlKindText(ControlKind kind)
{
    // Linear search over the twelve control kinds.
    for (const auto& t : kControlTexts)
        if (t.kind == kind)
            return MsgText(QString::fromLatin1(t.text));
    return {};
}

// Returns a new QMimeData object that the caller owns; CopyToClipboard hands it to the clipboard,
// which then owns it.
QMimeData* controlsToMime(const std::vector<Control>& controls)
{
    // With no controls the object is returned without either format, so controlsFromMime on it
    // gives nothing.
    auto* data = new QMimeData;
    if (controls.empty())
        return data;
    // A template of its own with one band, so that the reader that checks
    // every template also checks what comes back from the clipboard.
    ReportTemplate holder = DesignerModel::emptyTemplate();
    // The empty template's own bands are dropped, so the clipboard template has exactly the one
    // band built here.
    holder.bands.clear();
    Band band;
    band.kind = BandKind::Title;
    band.name = QStringLiteral("Clipboard");
    // The band is made tall enough for the lowest control, and at least 1: controls ending at 12.5
    // and 8 give a height of 12.5.
    double bottom = 1;
    for (const Control& c : controls)
        bottom = std::max(bottom, c.rect.bottom());
    band.height = bottom;
    // The controls keep their rectangles unchanged, relative to the band they were copied from.
    band.controls = controls;
    holder.bands.push_back(std::move(band));
    // The controls' own format carries the whole template as written by writeTemplate.
    data->setData(QString::fromLatin1(kControlsMimeType), report::writeTemplate(holder));
    // A plain text form goes along too, one design text per line; controls that show no text, such
    // as lines and shapes, are left out.
    QStringList text;
    for (const Control& c : controls) {
        const QString shown = designText(c);
        if (!shown.isEmpty())
            text << shown;
    }
    data->setText(text.join(u'\n'));
    return data;
}

// Returns an empty list for null data, data without the controls format, a template with no band,
// or one that fails to read.
std::vector<Control> controlsFromMime(const QMimeData* data)
{
    const QString mime = QString::fromLatin1(kControlsMimeType);
    if (!data || !data->hasFormat(mime))
        return {};
    try {
        // The same reader as for template files, so clipboard data passes the same checks as a
        // file would.
        const ReportTemplate holder = report::readTemplate(data->data(mime), QStringLiteral("clipboard"));
        if (holder.bands.empty())
            return {};
        // Only the first band counts, which is the one controlsToMime wrote.
        return holder.bands.front().controls;
    } catch (const report::TemplateError&) {
        return {}; // not ours after all: nothing to paste
    }
}

// ------------------------------------------------------------------ designer --

TDlgDesigner::TDlgDesigner(output::PrintoutController& printouts, QWidget* parent)
    : QMainWindow(parent)
    , m_printouts(printouts)
    , m_folder(app().printoutDir())
{
    // Object names throughout the window are what findChild in action() and TranslateForm go by.
    setObjectName(QStringLiteral("DlgDesigner"));
    // The window deletes itself once closed; closeEvent can still stop the close when the user
    // cancels.
    setAttribute(Qt::WA_DeleteOnClose);
    // Within the screen, also on a small one, and in front of the window it
    // was opened from.
    QSize size(1100, 800);
    // Stays invalid when no screen is found, in which case the window keeps the default size and
    // is not moved.
    QRect screenArea;
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        screenArea = screen->availableGeometry();
        // Leaves a 40 by 60 pixel margin: on an available area of 1366 by 728 the window becomes
        // 1100 by 668.
        size = size.boundedTo(screenArea.size() - QSize(40, 60));
    }
    resize(size);
    if (screenArea.isValid())
        move(screenArea.center() - QPoint(size.width() / 2, size.height() / 2 + 15));

    // The canvas and the panel both get references to m_model, so they read and edit the one
    // template the window holds.
    m_canvas = new DesignCanvas(*this, m_model);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("DesignScroll"));
    m_scroll->setWidget(m_canvas);
    m_scroll->setBackgroundRole(QPalette::Dark);
    setCentralWidget(m_scroll);

    m_properties = new PropertyPanel(*this, m_model);
    auto* dock = new QDockWidget(designerText("Properties"), this);
    dock->setObjectName(QStringLiteral("DesignPropertiesDock"));
    // The dock cannot be closed, moved or floated, so the properties always stay beside the
    // canvas.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    auto* propScroll = new QScrollArea(dock);
    propScroll->setWidgetResizable(true);
    propScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    propScroll->setWidget(m_properties);
    // Together with the horizontal scroll bar turned off, the panel never gets narrower than 360
    // pixels and scrolls only up and down.
    propScroll->setMinimumWidth(360);
    dock->setWidget(propScroll);
    addDockWidget(Qt::RightDockWidgetArea, dock);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("DesignStatus"));
    // The stretch of 1 lets the status label take the whole width of the status bar.
    statusBar()->addWidget(m_status, 1);

    // Built before the changed callback is set, because refresh looks up the undo and redo actions
    // and the first setZoom needs m_zoomBox.
    buildMenus();
    // Installed only after the canvas, panel and status label exist, since refresh uses all three.
    m_model.changed = [this] { refresh(); };
    m_model.reset(DesignerModel::emptyTemplate(), QString());
    // Translation runs after every action and menu exists, since it goes by their object names.
    TranslateForm(*this);
    // The insert commands' hints name the translated control.
    for (QAction* a : m_insertGroup->actions())
        a->setToolTip(formatMessage(designerText("Click on a band to insert: %s"), {QString(a->text()).remove(u'&')}));
    // Also syncs the zoom box and the zoom actions' enabled state to 100%.
    setZoom(1.0);
}

// Cleared first so that nothing the model reports from here on reaches refresh on a window being
// destroyed.
TDlgDesigner::~TDlgDesigner() { m_model.changed = nullptr; }

// Finds an action by object name; Qt returns null when there is none, which each caller checks.
QAction* TDlgDesigner::action(const QString& name) const { return findChild<QAction*>(name); }

DatasetFinder TDlgDesigner::datasetFinder() const
{
    // The lambda captures the controller, not the window, so it stays usable as long as the
    // controller lives.
    output::PrintoutController* printouts = &m_printouts;
    return [printouts](const QString& name) { return printouts->findDataset(name); };
}

QStringList TDlgDesigner::datasetNames() const { return m_printouts.datasetNames(); }

void TDlgDesigner::buildMenus()
{
    // Creates one named action, sets the shortcut only when a key is given, connects it to the
    // slot and adds it to the menu; the action is returned so a caller can add more shortcuts.
    auto add = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& key, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        menu->addAction(a);
        return a;
    };
    // Menus are translated through their own actions' names.
    auto menu = [](QMenu* parent, QMenuBar* bar, const char* name, const QString& title) {
        QMenu* m = parent ? parent->addMenu(title) : bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        // The menu action gets the same object name as the menu, so translation by action name
        // also reaches the menu title.
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    QMenu* file = menu(nullptr, menuBar(), "DesignMenuFile", QStringLiteral("&File"));
    add(file, "DesignNew", QStringLiteral("&New"), QKeySequence::New, [this] { New(); });
    add(file, "DesignOpen", QStringLiteral("&Open..."), QKeySequence::Open, [this] { Open(); });
    add(file, "DesignSave", QStringLiteral("&Save"), QKeySequence::Save, [this] { Save(); });
    add(file, "DesignSaveAs", QStringLiteral("Save &as..."), QKeySequence(), [this] { SaveAs(); });
    file->addSeparator();
    add(file, "DesignPageSetup", QStringLiteral("Page set&up..."), QKeySequence(), [this] { PageSetup(); });
    add(file, "DesignPreview", QStringLiteral("Pre&view"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { Preview(); });
    file->addSeparator();
    add(file, "DesignClose", QStringLiteral("&Close"), QKeySequence(), [this] { close(); });

    QMenu* edit = menu(nullptr, menuBar(), "DesignMenuEdit", QStringLiteral("&Edit"));
    add(edit, "DesignUndo", QStringLiteral("&Undo"), QKeySequence::Undo, [this] { m_model.undo(); });
    add(edit, "DesignRedo", QStringLiteral("&Redo"), QKeySequence::Redo, [this] { m_model.redo(); });
    edit->addSeparator();
    // Cut copies first and deletes after, and does nothing with no control selected, so a band is
    // never deleted through Cut.
    add(edit, "DesignCut", QStringLiteral("Cu&t"), QKeySequence::Cut, [this] {
        if (m_model.selectedControls().isEmpty())
            return;
        CopyToClipboard();
        m_model.deleteSelected();
    });
    add(edit, "DesignCopy", QStringLiteral("&Copy"), QKeySequence::Copy, [this] { CopyToClipboard(); });
    add(edit, "DesignPaste", QStringLiteral("&Paste"), QKeySequence::Paste, [this] { PasteFromClipboard(); });
    // Deletes the selected controls when there are any; otherwise, after a confirmation, the
    // selected band with its controls. Delete on the canvas triggers this action too.
    add(edit, "DesignDelete", QStringLiteral("&Delete"), QKeySequence(), [this] {
        if (!m_model.selectedControls().isEmpty())
            m_model.deleteSelected();
        else if (m_model.selectedBand() >= 0
                 && MsgYesNo(QStringLiteral("Delete the band %s with its controls?"),
                             {m_model.report().bands[size_t(m_model.selectedBand())].name})
                        == MsgCodeYes)
            m_model.deleteSelectedBand();
    });
    QMenu* align = menu(edit, nullptr, "DesignMenuAlign", QStringLiteral("A&lign"));
    // Each entry gives an action name, its English text and the alignment the model applies to the
    // selection.
    const std::pair<const char*, std::pair<const char*, AlignKind>> aligns[] = {
        {"DesignAlignLeft", {"&Left edges", AlignKind::Left}},
        {"DesignAlignRight", {"&Right edges", AlignKind::Right}},
        {"DesignAlignTop", {"&Top edges", AlignKind::Top}},
        {"DesignAlignBottom", {"&Bottom edges", AlignKind::Bottom}},
        {"DesignAlignCenter", {"&Centres", AlignKind::HorizontalCenter}},
        {"DesignSameWidth", {"Same &width", AlignKind::SameWidth}},
        {"DesignSameHeight", {"Same &height", AlignKind::SameHeight}},
    };
    for (const auto& [name, what] : aligns) {
        const AlignKind kind = what.second;
        // The kind is captured by value, so each action keeps its own alignment after the loop
        // ends.
        add(align, name, QString::fromLatin1(what.first), QKeySequence(), [this, kind] { m_model.alignSelected(kind); });
    }

    QMenu* view = menu(nullptr, menuBar(), "DesignMenuView", QStringLiteral("&View"));
    // The enabled state of this action and of zoom out is kept by setZoom.
    QAction* zoomIn = add(view, "DesignZoomIn", QStringLiteral("Zoom &in"), QKeySequence::ZoomIn, [this] { zoomStep(1); });
    // Ctrl++ is Ctrl+Shift+= on most keyboards: Ctrl+= and the keypad's plus do as well.
    zoomIn->setShortcuts(QKeySequence::keyBindings(QKeySequence::ZoomIn)
                         << QKeySequence(Qt::CTRL | Qt::Key_Equal) << QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)));
    add(view, "DesignZoomOut", QStringLiteral("Zoom &out"), QKeySequence::ZoomOut, [this] { zoomStep(-1); });
    add(view, "DesignZoom100", QStringLiteral("&Actual size"), QKeySequence(Qt::CTRL | Qt::Key_0), [this] { setZoom(1.0); });

    QMenu* insert = menu(nullptr, menuBar(), "DesignMenuInsert", QStringLiteral("&Insert"));
    QMenu* bands = menu(insert, nullptr, "DesignMenuBand", QStringLiteral("&Band"));
    // Band actions are built here rather than through add: they get no shortcut and take their
    // object names from bandActionName.
    for (const auto& t : kBandTexts) {
        const BandKind kind = t.kind;
        auto* a = new QAction(QString::fromLatin1(t.text), this);
        a->setObjectName(bandActionName(kind));
        connect(a, &QAction::triggered, this, [this, kind] { m_model.addBand(kind); });
        bands->addAction(a);
    }
    insert->addSeparator();
    QToolBar* tools = addToolBar(designerText("Controls"));
    tools->setObjectName(QStringLiteral("DesignToolBar"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // One group for all insert actions, shared by the Insert menu and the toolbar so both show the
    // same checked state.
    m_insertGroup = new QActionGroup(this);
    // At most one insert action is checked, and clicking the checked one unchecks it again.
    m_insertGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const auto& t : kControlTexts) {
        auto* a = new QAction(QString::fromLatin1(t.text), this);
        a->setObjectName(QString::fromLatin1(t.action));
        a->setCheckable(true);
        const int kind = int(t.kind);
        // When the user switches from one kind to another, the old action's toggled(false) can
        // arrive after the new one's toggled(true); clearing m_armed only when it still holds the
        // old kind keeps the new choice.
        connect(a, &QAction::toggled, this, [this, kind](bool on) {
            if (on)
                m_armed = kind;
            else if (m_armed == kind)
                m_armed = -1;
        });
        m_insertGroup->addAction(a);
        insert->addAction(a);
        tools->addAction(a);
    }
    tools->addSeparator();
    m_zoomBox = new QComboBox(tools);
    m_zoomBox->setObjectName(QStringLiteral("DesignZoom"));
    m_zoomBox->setToolTip(designerText("Zoom"));
    // Each item keeps its percent as item data, which setZoom looks up with findData.
    for (int percent : zoomSteps())
        m_zoomBox->addItem(QStringLiteral("%1 %").arg(percent), percent);
    // activated fires only for the user's choice, so setZoom setting the current index does not
    // call back into itself.
    connect(m_zoomBox, &QComboBox::activated, this,
            [this](int index) { setZoom(m_zoomBox->itemData(index).toInt() / 100.0); });
    tools->addWidget(m_zoomBox);

    QMenu* help = menu(nullptr, menuBar(), "DesignMenuHelp", QStringLiteral("&Help"));
    add(help, "DesignHelp", QStringLiteral("&Help"), QKeySequence::HelpContents, [this] { ShowHelp(); });
}

// The only zoom levels offered; DesignCanvas::setZoom also takes the first and last as its limits,
// 50% and 200%.
const QList<int>& TDlgDesigner::zoomSteps()
{
    static const QList<int> steps{50, 75, 100, 125, 150, 200};
    return steps;
}

// Keeps the point in the middle of the view in place while the canvas is scaled.
void TDlgDesigner::setZoom(double zoom)
{
    // The point in the middle of the view stays in the middle.
    QScrollBar* h = m_scroll->horizontalScrollBar();
    QScrollBar* v = m_scroll->verticalScrollBar();
    const double old = m_canvas->zoom();
    // Converts the middle of the viewport into unzoomed canvas units: scrolled to 200 with a 600
    // pixel wide viewport at zoom 1, the centre is at 500.
    const QPointF centre((h->value() + m_scroll->viewport()->width() / 2.0) / old,
                         (v->value() + m_scroll->viewport()->height() / 2.0) / old);
    // The canvas clamps the zoom, so the value read back can differ from the one asked for.
    m_canvas->setZoom(zoom);
    const double now = m_canvas->zoom();
    // Scrolls so that the same point is back in the middle: the centre at 500 with zoom 2 gives
    // 1000 - 300, a scroll value of 700.
    h->setValue(int(centre.x() * now - m_scroll->viewport()->width() / 2.0));
    v->setValue(int(centre.y() * now - m_scroll->viewport()->height() / 2.0));
    // The box only follows levels in its list; a zoom between steps leaves it showing the last
    // selection.
    const int percent = qRound(now * 100);
    const int index = m_zoomBox->findData(percent);
    if (index >= 0)
        m_zoomBox->setCurrentIndex(index);
    // Zoom in is disabled at the highest step and zoom out at the lowest, so the shortcuts cannot
    // go past the limits.
    if (QAction* a = action(QStringLiteral("DesignZoomIn")))
        a->setEnabled(percent < zoomSteps().last());
    if (QAction* a = action(QStringLiteral("DesignZoomOut")))
        a->setEnabled(percent > zoomSteps().first());
}

// Moves to the next step above (direction above 0) or below the current zoom; a zoom between steps
// moves to its neighbour, 110% going up to 125%.
void TDlgDesigner::zoomStep(int direction)
{
    const int percent = qRound(m_canvas->zoom() * 100);
    const QList<int>& steps = zoomSteps();
    int next = percent;
    if (direction > 0) {
        for (int s : steps)
            if (s > percent) {
                next = s;
                break;
            }
    } else {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            if (*it < percent) {
                next = *it;
                break;
            }
    }
    // At 200% going up, or 50% going down, no step is found and nothing happens.
    if (next != percent)
        setZoom(next / 100.0);
}

void TDlgDesigner::CopyToClipboard()
{
    // The model gives the controls to copy; with nothing selected the clipboard keeps what it had.
    const std::vector<Control> controls = m_model.copySelected();
    if (!controls.empty())
        QGuiApplication::clipboard()->setMimeData(controlsToMime(controls));
}

// A clipboard without the controls format gives an empty list, which is what the model's paste
// receives.
void TDlgDesigner::PasteFromClipboard() { m_model.paste(controlsFromMime(QGuiApplication::clipboard()->mimeData())); }

// Arms the control kind for the next click on a band, or, with -1 or a kind without an action,
// disarms every insert action.
void TDlgDesigner::armInsert(int controlKind)
{
    // Each uncheck runs the toggled handler, which clears m_armed only for the kind that was
    // armed.
    for (QAction* a : m_insertGroup->actions())
        a->setChecked(false);
    // Reset explicitly in case no action was checked while m_armed still held a kind.
    m_armed = -1;
    for (const auto& t : kControlTexts)
        if (int(t.kind) == controlKind)
            if (QAction* a = action(QString::fromLatin1(t.action)))
                a->setChecked(true);
}

QString TDlgDesigner::displayName() const
{
    // A template without a file name is shown as Untitled; otherwise only the file name, without
    // the folder.
    return m_model.fileName().isEmpty() ? designerText("Untitled") : QFileInfo(m_model.fileName()).fileName();
}

void TDlgDesigner::updateTitle()
{
    // The title has the file name, then " *" for unsaved changes, then the read-only note.
    QString title = formatMessage(designerText("Design printout - %s"), {displayName()});
    if (m_model.modified())
        title += QStringLiteral(" *");
    if (m_readOnly)
        title += QStringLiteral(" (") + designerText("read-only") + u')';
    setWindowTitle(title);
}

void TDlgDesigner::refresh()
{
    // Names are checked again on each change, and the result is kept for paintEvent and the
    // tooltips, which mark problems in red.
    m_problems = checkNames(m_model.report(), datasetFinder());
    // Relayout comes before the repaint, since band heights can change the canvas size.
    m_canvas->relayout();
    m_canvas->update();
    m_properties->refresh();
    updateTitle();
    if (QAction* a = action(QStringLiteral("DesignUndo")))
        a->setEnabled(m_model.canUndo());
    if (QAction* a = action(QStringLiteral("DesignRedo")))
        a->setEnabled(m_model.canRedo());
    QStringList status;
    // The status line joins the problem count and the read-only notice with "; " and is empty when
    // neither applies.
    if (!m_problems.isEmpty())
        status << formatMessage(designerText("%d unknown name(s) are marked in red"), {int(m_problems.size())});
    if (m_readOnly)
        status << designerText("The printout folder is read-only: save under another name with \"Save as\"");
    m_status->setText(status.join(QStringLiteral("; ")));
}

// Returns true when the caller may discard the template: nothing to save, the user said No, or the
// save succeeded.
bool TDlgDesigner::ConfirmLoseChanges()
{
    if (!m_model.modified())
        return true;
    switch (MsgYesNoCancel(QStringLiteral("Save the changes to %s?"), {displayName()})) {
    // A failed or cancelled save also returns false, so the caller keeps the template open.
    case MsgCodeYes: return Save();
    case MsgCodeNo: return true;
    // Cancel, or any other answer, stops the caller.
    default: return false;
    }
}

bool TDlgDesigner::New()
{
    if (!ConfirmLoseChanges())
        return false;
    // A new template has no file yet, so it is not read-only.
    m_readOnly = false;
    m_model.reset(DesignerModel::emptyTemplate(), QString());
    return true;
}

bool TDlgDesigner::Open()
{
    if (!ConfirmLoseChanges())
        return false;
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFile;
    request.caption = designerText("Open printout");
    // Always starts in the printout folder given at construction.
    request.directory = m_folder;
    request.filter = reportFilter();
    request.defaultSuffix = QStringLiteral("QR2");
    const QStringList files = interaction().chooseFiles(request);
    // A cancelled dialog returns false, with the current template already confirmed but left as it
    // was.
    if (files.isEmpty())
        return false;
    return OpenFile(files.first());
}

bool TDlgDesigner::OpenFile(const QString& path)
{
    try {
        // On any TemplateError the model and the read-only flag are left as they were.
        ReportTemplate report = report::loadTemplate(path);
        const QFileInfo info(path);
        // Read-only when the file or its folder is not writable; the file is still opened and Save
        // then asks for another name.
        m_readOnly = !writable(info) || !writable(QFileInfo(info.absolutePath()));
        // The absolute path is stored, so later saves do not depend on the working folder.
        m_model.reset(std::move(report), info.absoluteFilePath());
        return true;
    } catch (const report::TemplateError& e) {
        ShowPlainMessage(e.message()); // names the file and the place
    }
    return false;
}

bool TDlgDesigner::Save()
{
    // A template that was never saved goes through Save as.
    if (m_model.fileName().isEmpty())
        return SaveAs();
    const QFileInfo info(m_model.fileName());
    // The folder must be writable; the file only counts when it already exists, so a deleted file
    // in a writable folder is written anew.
    if (!writable(QFileInfo(info.absolutePath())) || (info.exists() && !writable(info))) {
        if (MsgYesNo(QStringLiteral("%s cannot be written: the folder or the file is read-only. "
                                    "Save the printout under another name?"),
                     {m_model.fileName()})
            != MsgCodeYes)
            return false;
        // The user agreed, so the choice now goes to the save dialog; declining returns false.
        return SaveAs();
    }
    return SaveTo(m_model.fileName());
}

bool TDlgDesigner::SaveAs()
{
    FileRequest request;
    request.kind = FileRequest::Kind::SaveFile;
    request.caption = designerText("Save printout as");
    // A read-only or untitled template starts in the printout folder, so the user is not led back
    // to the read-only place.
    request.directory = m_model.fileName().isEmpty() || m_readOnly ? m_folder : m_model.fileName();
    request.filter = reportFilter();
    request.defaultSuffix = QStringLiteral("QR2");
    request.mustExist = false;
    const QStringList files = interaction().chooseFiles(request);
    if (files.isEmpty())
        return false;
    QString path = files.first();
    // Only a name with no extension gets ".QR2": "invoice" becomes "invoice.QR2", while
    // "invoice.txt" is saved as given.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".QR2");
    return SaveTo(path);
}

bool TDlgDesigner::SaveTo(const QString& path)
{
    try {
        // On failure the message is shown and the model keeps its old file name and modified
        // state.
        report::saveTemplate(m_model.report(), path);
    } catch (const report::TemplateError& e) {
        ShowPlainMessage(e.message());
        return false;
    }
    // A successful write shows the path is writable, so the read-only note goes away.
    m_readOnly = false;
    m_model.markSaved(QFileInfo(path).absoluteFilePath());
    return true;
}

void TDlgDesigner::Preview()
{
    // An untitled template is previewed under its display name, otherwise under its full path.
    m_printouts.PreviewTemplate(m_model.report(), m_model.fileName().isEmpty() ? displayName() : m_model.fileName());
}

void TDlgDesigner::ShowHelp() { OpenInItsApplication(DesignerHelpFile()); }

void TDlgDesigner::PageSetup()
{
    // A modal dialog on the stack; its widgets are children of the dialog, so they are deleted
    // with it when the function returns.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("DlgDesignPageSetup"));
    dialog.setWindowTitle(designerText("Page set-up"));
    auto* form = new QFormLayout(&dialog);
    const ReportTemplate& r = m_model.report();
    auto* paper = new QComboBox(&dialog);
    paper->setObjectName(QStringLiteral("PagePaper"));
    paper->addItems({QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("A5"), QStringLiteral("Letter"),
                     QStringLiteral("Legal")});
    // This combo box is not editable, so a paper name not in the list leaves A4 shown, and
    // accepting then stores A4.
    paper->setCurrentText(r.page.paper);
    form->addRow(designerText("&Paper"), paper);
    auto* landscape = new QCheckBox(designerText("&Landscape"), &dialog);
    landscape->setObjectName(QStringLiteral("PageLandscape"));
    landscape->setChecked(r.page.landscape);
    form->addRow(QString(), landscape);
    // Builds a margin box with a range of 0 to 80 mm in tenths, starting from the template's
    // value.
    auto margin = [&](const char* name, const QString& label, double value) {
        auto* spin = new QDoubleSpinBox(&dialog);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(0, 80);
        spin->setDecimals(1);
        spin->setSuffix(QStringLiteral(" mm"));
        spin->setValue(value);
        form->addRow(label, spin);
        return spin;
    };
    auto* left = margin("PageLeft", designerText("Left margin"), r.page.left);
    auto* top = margin("PageTop", designerText("Top margin"), r.page.top);
    auto* right = margin("PageRight", designerText("Right margin"), r.page.right);
    auto* bottom = margin("PageBottom", designerText("Bottom margin"), r.page.bottom);
    auto* usePrinter = new QCheckBox(designerText("Use the program's &printer settings"), &dialog);
    usePrinter->setObjectName(QStringLiteral("PageUsePrinterSettings"));
    usePrinter->setChecked(r.printer.usePrinterSettings);
    form->addRow(QString(), usePrinter);
    auto* queue = new QLineEdit(r.printer.printer, &dialog);
    queue->setObjectName(QStringLiteral("PagePrinter"));
    form->addRow(designerText("Printer &queue"), queue);
    auto* copies = new QSpinBox(&dialog);
    copies->setObjectName(QStringLiteral("PageCopies"));
    // The copy count stays between 1 and 99.
    copies->setRange(1, 99);
    copies->setValue(r.printer.copies);
    form->addRow(designerText("&Copies"), copies);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    TranslateForm(dialog);
    // Cancel leaves the template unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // All page and printer values are applied in the single change call, and only once the dialog
    // is accepted.
    m_model.change([&](ReportTemplate& t) {
        t.page.paper = paper->currentText();
        t.page.landscape = landscape->isChecked();
        t.page.left = left->value();
        t.page.top = top->value();
        t.page.right = right->value();
        t.page.bottom = bottom->value();
        t.printer.usePrinterSettings = usePrinter->isChecked();
        // Spaces around the queue name are dropped before it is stored.
        t.printer.printer = queue->text().trimmed();
        t.printer.copies = copies->value();
    });
}

void TDlgDesigner::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open, which also stops WA_DeleteOnClose from deleting
    // it.
    if (!ConfirmLoseChanges()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// -------------------------------------------------------------------- canvas --

DesignCanvas::DesignCanvas(TDlgDesigner& designer, DesignerModel& model)
    : m_designer(designer)
    , m_model(model)
{
    setObjectName(QStringLiteral("DesignCanvas"));
    // Strong focus lets the canvas take the arrow, Delete and Escape keys handled in
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking makes mouseMoveEvent run without a pressed button, which is how the cursor
    // shows the resize handles.
    setMouseTracking(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

double DesignCanvas::scale() const { return m_zoom * 96.0 / 25.4; }

void DesignCanvas::setZoom(double zoom)
{
    // Clamped to the first and last zoom steps, 50% to 200%.
    m_zoom = std::clamp(zoom, TDlgDesigner::zoomSteps().first() / 100.0, TDlgDesigner::zoomSteps().last() / 100.0);
    relayout();
    update();
}

double DesignCanvas::contentWidth() const
{
    const auto& page = m_model.report().page;
    // Page width less both margins, in the same millimetres as the margins, and never under 10: A4
    // at 210 with 20 mm margins gives 170.
    return std::max(10.0, page.size().width() - page.left - page.right);
}

void DesignCanvas::relayout()
{
    // Each band in print order takes a header strip, its rounded-up height in pixels and one pixel
    // of gap.
    int height = 0;
    for (int b : m_model.printOrder())
        height += kHeaderHeight + int(std::ceil(m_model.report().bands[size_t(b)].height * scale())) + 1;
    // The canvas is sized exactly, at least 50 pixels tall, so the scroll area's scroll bars
    // follow the layout.
    setFixedSize(int(std::ceil(contentWidth() * scale())) + 1, std::max(height, 50));
}

// Returns the pixel y where the band's body starts, below its header, or -1 when the band is not
// in the print order.
int DesignCanvas::bandTop(int band) const
{
    int y = 0;
    for (int b : m_model.printOrder()) {
        // The header comes before the band's body, so the returned top is already past it.
        y += kHeaderHeight;
        if (b == band)
            return y;
        // Adds the same rounded height and one-pixel gap as relayout: with header H and a first
        // band of 20 mm at 100% (ceil of 75.6, so 76), the second band's body starts at 2H + 77.
        y += int(std::ceil(m_model.report().bands[size_t(b)].height * scale())) + 1;
    }
    return -1;
}

// Maps a control's millimetre rectangle, relative to its band, to canvas pixels.
QRect DesignCanvas::controlRect(int band, int control) const
{
    const QRectF& r = m_model.report().bands[size_t(band)].controls[size_t(control)].rect;
    const double s = scale();
    // At least 2 pixels each way, so a line of height 0 can still be seen and clicked.
    return QRect(int(r.left() * s), bandTop(band) + int(r.top() * s), std::max(2, int(r.width() * s)),
                 std::max(2, int(r.height() * s)));
}

// Finds the band under a point, then a resize handle of a selected control, then any control; Hit
// holds -1 values where nothing was found.
DesignCanvas::Hit DesignCanvas::hitTest(const QPoint& pos) const
{
    Hit hit;
    const auto& bands = m_model.report().bands;
    for (int b : m_model.printOrder()) {
        const int top = bandTop(b);
        const int bottom = top + int(std::ceil(bands[size_t(b)].height * scale()));
        // A band's range runs from the top of its header to one pixel past its body, so a click on
        // the header selects the band.
        if (pos.y() < top - kHeaderHeight || pos.y() > bottom + 1)
            continue;
        hit.band = b;
        // The lowest three pixels and the one-pixel gap act as the grip for the band's height.
        if (pos.y() >= bottom - 2 && pos.y() <= bottom + 1)
            hit.bandBottom = true;
        // Handles are tried before the controls themselves, so a handle over a neighbouring
        // control still resizes the selected one.
        if (b == m_model.selectedBand())
            for (int c : m_model.selectedControls()) {
                const QRect r = controlRect(b, c);
                // A 9 by 9 pixel area around the bottom-right corner, a little larger than the 7
                // by 7 square paintEvent draws.
                if (QRect(r.bottomRight() - QPoint(4, 4), QSize(9, 9)).contains(pos)) {
                    hit.control = c;
                    hit.handle = true;
                    hit.bandBottom = false;
                    return hit;
                }
            }
        const auto& controls = bands[size_t(b)].controls;
        // Searched from last to first because later controls are painted on top, so the one seen
        // on top wins; a 2-pixel margin makes thin controls easier to hit.
        for (int c = int(controls.size()) - 1; c >= 0; --c)
            if (controlRect(b, c).adjusted(-2, -2, 2, 2).contains(pos)) {
                hit.control = c;
                hit.bandBottom = false;
                return hit;
            }
        // Bands do not overlap, so the first band whose range holds the point is the answer even
        // when no control was hit.
        return hit;
    }
    return hit;
}

void DesignCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const ReportTemplate& r = m_model.report();
    const double s = scale();
    const auto& problems = m_designer.problems();
    const int width = int(contentWidth() * s);
    for (int b : m_model.printOrder()) {
        const Band& band = r.bands[size_t(b)];
        const int top = bandTop(b);
        const int height = int(std::ceil(band.height * s));
        // A band shows as selected only when none of its controls are, so the blue header and the
        // control frames never appear together.
        const bool selected = b == m_model.selectedBand() && m_model.selectedControls().isEmpty();
        // The header turns red and bold when the band itself has name problems.
        const bool bad = !problemsOf(problems, b, -1).isEmpty();
        // The header strip names the band.
        const QRect header(0, top - kHeaderHeight, width, kHeaderHeight);
        p.fillRect(header, selected ? QColor(0x3d, 0x7e, 0xc9) : QColor(0xd8, 0xdd, 0xe6));
        p.setPen(bad ? QColor(Qt::red) : selected ? QColor(Qt::white) : QColor(0x20, 0x20, 0x20));
        QFont hf = font();
        hf.setPixelSize(11);
        hf.setBold(bad);
        p.setFont(hf);
        p.drawText(header.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, bandLabel(band));
        // The white body with a dotted frame marks the band's printable area.
        p.fillRect(QRect(0, top, width, height), Qt::white);
        p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 1, Qt::DotLine));
        p.drawRect(QRect(0, top, width - 1, height));
        for (int c = 0; c < int(band.controls.size()); ++c) {
            const Control& control = band.controls[size_t(c)];
            const QRect rect = controlRect(b, c);
            QFont f;
            // An empty family or size on the control falls back to the template's, and the size to
            // 10 points when that is not set either.
            f.setFamily(control.font.family.isEmpty() ? r.font.family : control.font.family);
            const double pt = control.font.size > 0 ? control.font.size : (r.font.size > 0 ? r.font.size : 10);
            // Points to pixels at 96 pixels per inch, scaled by the zoom and at least 4: 10 points
            // at 100% gives 13 pixels.
            f.setPixelSize(std::max(4, int(pt * 96.0 / 72.0 * m_zoom)));
            f.setBold(control.font.bold);
            f.setItalic(control.font.italic);
            f.setUnderline(control.font.underline);
            p.setFont(f);
            // The pen width is in millimetres and is drawn at least one pixel wide.
            const QPen pen(control.color, std::max(1.0, control.penWidth * s));
            switch (control.kind) {
            case ControlKind::Line:
                p.setPen(pen);
                // A flat or wider-than-tall line is drawn along the top edge; otherwise it is
                // drawn down the left edge.
                if (rect.height() <= 2 || rect.width() >= rect.height())
                    p.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
                else
                    p.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
                break;
            case ControlKind::Shape:
                p.setPen(pen);
                p.setBrush(control.fill ? QBrush(control.fillColor) : Qt::NoBrush);
                if (control.shape == report::ShapeKind::Ellipse)
                    p.drawEllipse(rect);
                else
                    p.drawRect(rect);
                // The brush is reset so later frames and rectangles are not filled.
                p.setBrush(Qt::NoBrush);
                break;
            case ControlKind::Image:
                // The picture is decoded on each paint; an empty or undecodable one falls through
                // to the frame and text below.
                if (!control.picture.isEmpty()) {
                    const QImage image = QImage::fromData(control.picture);
                    if (!image.isNull()) {
                        p.drawImage(rect, image);
                        break;
                    }
                }
                [[fallthrough]];
            default: {
                p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1, Qt::DashLine));
                p.drawRect(rect);
                // Labels keep their own colour, while other controls show their texts in blue.
                p.setPen(control.kind == ControlKind::Label ? control.color : QColor(0x1a, 0x4f, 0x8a));
                const Qt::Alignment h = control.align == report::HAlign::Right    ? Qt::AlignRight
                                        : control.align == report::HAlign::Center ? Qt::AlignHCenter
                                                                                  : Qt::AlignLeft;
                // Clipped to its frame, so that long expressions do not cover their neighbours.
                p.save();
                p.setClipRect(rect);
                p.drawText(rect.adjusted(1, 0, -1, 0), int(h | Qt::AlignTop) | (control.wordWrap ? Qt::TextWordWrap : 0),
                           designText(control));
                p.restore();
            }
            }
            // Problems on a control get a red tint and a red frame drawn over it.
            if (!problemsOf(problems, b, c).isEmpty()) {
                p.setPen(QPen(Qt::red, 2));
                p.fillRect(rect, QColor(255, 0, 0, 40));
                p.drawRect(rect.adjusted(-1, -1, 1, 1));
            }
        }
        // Selected controls get a blue frame and a filled square at the bottom-right corner, the
        // handle that hitTest checks.
        if (b == m_model.selectedBand())
            for (int c : m_model.selectedControls()) {
                const QRect rect = controlRect(b, c);
                p.setPen(QPen(QColor(0x3d, 0x7e, 0xc9), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(rect.adjusted(-2, -2, 2, 2));
                p.fillRect(QRect(rect.bottomRight() - QPoint(3, 3), QSize(7, 7)), QColor(0x3d, 0x7e, 0xc9));
            }
    }
}

bool DesignCanvas::event(QEvent* event)
{
    // Tooltips show a band's or control's name problems, or the control's name when there are
    // none.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Hit hit = hitTest(help->pos());
        QString text;
        if (hit.band >= 0) {
            text = problemsOf(m_designer.problems(), hit.band, hit.control);
            if (text.isEmpty() && hit.control >= 0)
                text = m_model.report().bands[size_t(hit.band)].controls[size_t(hit.control)].name;
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // The tooltip event is taken here in every case, so an empty text hides any tooltip
        // instead of showing a default one.
        return true;
    }
    return QWidget::event(event);
}

void DesignCanvas::mousePressEvent(QMouseEvent* event)
{
    // Focus goes to the canvas on any press, so the keys work afterwards.
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const Hit hit = hitTest(pos);
    // A click outside every band clears the selection.
    if (hit.band < 0) {
        m_model.clearSelection();
        return;
    }
    const double s = scale();
    // The click in millimetres relative to the top of the band's body, used to place an inserted
    // control.
    const QPointF mm((pos.x()) / s, (pos.y() - bandTop(hit.band)) / s);
    // Inserting needs a click in the band's body; a click on its header selects instead.
    if (m_designer.armedInsert() >= 0 && pos.y() >= bandTop(hit.band)) {
        Control control;
        control.kind = ControlKind(m_designer.armedInsert());
        // Default sizes in millimetres: 40 by 5 for most controls, with other sizes for lines,
        // shapes, images and memos.
        QSizeF size(40, 5);
        switch (control.kind) {
        case ControlKind::Line: size = {40, 0}; break;
        case ControlKind::Shape: size = {30, 15}; break;
        case ControlKind::Image:
        case ControlKind::DataImage: size = {30, 20}; break;
        case ControlKind::Memo:
        case ControlKind::RichText: size = {80, 10}; break;
        default: break;
        }
        if (control.kind == ControlKind::Label)
            control.text = designerText("Label");
        if (control.kind == ControlKind::Date)
            control.text = QStringLiteral("yyyy-MM-dd");
        if (control.kind == ControlKind::Time)
            control.text = QStringLiteral("HH:mm");
        if (control.kind == ControlKind::PageNumber)
            control.text = designerText("Page") + QStringLiteral(" %1");
        // The top-left corner snaps to the nearest half millimetre: 12.3 becomes 12.5.
        control.rect = QRectF(QPointF(std::round(mm.x() * 2) / 2, std::round(mm.y() * 2) / 2), size);
        m_model.insertControl(hit.band, control);
        // Disarms after one insert, so each insert needs the action again.
        m_designer.armInsert(-1);
        return;
    }
    if (hit.control >= 0) {
        // The selection carries over only within the same band; a click in another band starts
        // afresh.
        QList<int> selection = hit.band == m_model.selectedBand() ? m_model.selectedControls() : QList<int>{};
        // Shift or Ctrl adds or removes the control without starting a drag.
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
            if (selection.contains(hit.control))
                selection.removeAll(hit.control);
            else
                selection << hit.control;
            m_model.select(hit.band, selection);
            return;
        }
        // A plain click on an already selected control keeps the whole selection, so a group can
        // be dragged together.
        if (!selection.contains(hit.control))
            selection = {hit.control};
        m_model.select(hit.band, selection);
        // Pressing a handle resizes, anywhere else on the control moves.
        m_drag = hit.handle ? Drag::Resize : Drag::Move;
    } else {
        m_model.select(hit.band);
        // A click on a band's bottom edge starts a height drag; elsewhere it only selects the
        // band.
        m_drag = hit.bandBottom ? Drag::BandHeight : Drag::None;
    }
    // The press in millimetres from the canvas origin; only differences from it are used.
    m_pressMm = QPointF(pos.x() / s, pos.y() / s);
    m_applied = QPointF();
    // Only a drag opens a gesture, and mouseReleaseEvent closes it only in that case.
    if (m_drag != Drag::None)
        m_model.beginGesture();
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Without a drag the cursor only shows what a press here would do.
    if (m_drag == Drag::None) {
        const Hit hit = hitTest(pos);
        setCursor(hit.handle ? Qt::SizeFDiagCursor : hit.bandBottom ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return;
    }
    const double s = scale();
    // Half millimetre steps, applied as the difference to what was applied.
    const QPointF total(std::round((pos.x() / s - m_pressMm.x()) * 2) / 2, std::round((pos.y() / s - m_pressMm.y()) * 2) / 2);
    // Only the change since the last move is applied: from a press at 10.0 mm, moving to 10.8
    // gives 1.0 (a step of 1.0), to 11.1 still 1.0 (nothing), to 11.3 1.5 (a step of 0.5).
    const QPointF step = total - m_applied;
    if (step.isNull())
        return;
    m_applied = total;
    switch (m_drag) {
    case Drag::Move: m_model.moveSelected(step.x(), step.y()); break;
    case Drag::Resize: m_model.resizeSelected(step.x(), step.y()); break;
    case Drag::BandHeight: {
        const int band = m_model.selectedBand();
        // The band's height follows the mouse but never goes below 2 mm or the bottom of its
        // lowest control.
        m_model.live([&](ReportTemplate& r) {
            Band& b = r.bands[size_t(band)];
            double lowest = 0;
            for (const Control& c : b.controls)
                lowest = std::max(lowest, c.rect.bottom());
            b.height = std::max({2.0, lowest, b.height + step.y()});
        });
        break;
    }
    case Drag::None: break;
    }
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent*)
{
    // Closes the gesture opened in mousePressEvent.
    if (m_drag != Drag::None)
        m_model.endGesture();
    m_drag = Drag::None;
}

void DesignCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    const Hit hit = hitTest(event->position().toPoint());
    // Double-clicking a control moves focus to the panel's text editor, if it has one.
    if (hit.control >= 0)
        if (QWidget* editor = m_designer.properties()->editor(QStringLiteral("PropText")))
            editor->setFocus();
}

void DesignCanvas::wheelEvent(QWheelEvent* event)
{
    // Ctrl with the wheel zooms; the wheel alone scrolls the page.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // Ignoring passes the wheel on to the scroll area, which scrolls.
        event->ignore();
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0)
        m_designer.zoomStep(delta > 0 ? 1 : -1);
    event->accept();
}

void DesignCanvas::keyPressEvent(QKeyEvent* event)
{
    // Arrows move the selection by half a millimetre (Ctrl: 5 mm), with
    // Shift they resize it.
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Delete:
        // Goes through the same action as the menu, so deleting a band still asks for
        // confirmation.
        if (QAction* a = m_designer.action(QStringLiteral("DesignDelete")))
            a->trigger();
        return;
    case Qt::Key_Escape:
        // Escape both disarms the insert and clears the selection.
        m_designer.armInsert(-1);
        m_model.clearSelection();
        return;
    // Other keys go to the base class.
    default: QWidget::keyPressEvent(event); return;
    }
    // Each arrow press moves or resizes by 0.5 mm, or by 5 mm with Ctrl.
    const double step = event->modifiers() & Qt::ControlModifier ? 5.0 : 0.5;
    if (event->modifiers() & Qt::ShiftModifier)
        m_model.resizeSelected(dx * step, dy * step);
    else
        m_model.moveSelected(dx * step, dy * step);
}

} // namespace kiro::designer
