/*
 * Shows the finished pages of a report run in a non-modal window and prints them or saves them as
 * PDF. TReportPreview owns the ReportDocument, and pages can be appended while the window is open.
 * Toolbar actions, the zoom box and keys go through showPage, setZoom, fitWidth and fitPage, which
 * update m_page, m_zoom and m_fit. Each of these calls PreviewPage::refresh, which drops the
 * cached image and resizes the page widget, and then updateState, which syncs the page label, the
 * navigation actions and the zoom box. m_fit remembers a fitted zoom so that a resize or the first
 * appended pages fit the page again.
 */
#include "output/widgets/ReportPreview.h"

#include "core/Interaction.h"
#include "app/ui/Translate.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

namespace kiro::output {

namespace {
// "Page width", "Whole page" and the five fixed percentages.
constexpr int kFixedZoomItems = 7;
} // namespace

// The page on screen, drawn from the finished page at the preview's zoom.
class PreviewPage : public QWidget {
public:
    // Keeps a reference to the preview and reads the document, page and zoom from it on every
    // refresh and paint, so it holds no copy of the pages.
    explicit PreviewPage(TReportPreview& preview)
        : m_preview(preview)
    {
        setObjectName(QStringLiteral("PreviewPage"));
        setBackgroundRole(QPalette::Dark);
    }
    // Screen pixels per inch for the current zoom: zoom 1 gives 96 and zoom 1.5 gives 144.
    double dpi() const { return 96.0 * m_preview.zoom(); }
    // Drops the cached image so the next paint renders again, and sizes the widget to the page
    // plus a 10-pixel border on each side. For A4 at zoom 1: 210 mm / 25.4 × 96 ≈ 793.7, rounded
    // to 794, plus 20 gives 814 wide; 297 mm gives 1123 + 20 = 1143 high. A page index out of
    // range keeps the old size.
    void refresh()
    {
        m_image = QImage();
        const report::ReportDocument& doc = m_preview.document();
        const int page = m_preview.currentPage();
        if (page >= 0 && page < doc.pageCount()) {
            const QSizeF mm = doc.pages[size_t(page)].size;
            setFixedSize(QSize(qRound(mm.width() / 25.4 * dpi()) + 20, qRound(mm.height() / 25.4 * dpi()) + 20));
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        const report::ReportDocument& doc = m_preview.document();
        const int page = m_preview.currentPage();
        if (page < 0 || page >= doc.pageCount())
            return;
        // One picture per page and zoom: a repaint or a scroll never lays anything out again.
        if (m_image.isNull()) {
            // Rendering at dpi × device pixel ratio and then setting that ratio on the image keeps
            // it sharp on dense screens, while its device-independent size still matches the size
            // refresh gave the widget. With a ratio of 2 at zoom 1, it renders at 192 dpi.
            const qreal ratio = devicePixelRatioF();
            m_image = doc.renderImage(page, dpi() * ratio);
            m_image.setDevicePixelRatio(ratio);
        }
        p.drawImage(QPoint(10, 10), m_image);
        p.setPen(Qt::black);
        // The frame uses the device-independent size; adjusting by -1 keeps the frame on the
        // image's last row and column instead of just outside it.
        p.drawRect(QRect(QPoint(10, 10), m_image.deviceIndependentSize().toSize()).adjusted(0, 0, -1, -1));
    }

private:
    TReportPreview& m_preview;
    QImage m_image;
};

TReportPreview::TReportPreview(const QString& title, QWidget* parent)
    : QMainWindow(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ReportPreview"));
    // The window deletes itself once closed, so no one may keep a pointer to it beyond the closing
    // signal.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title.isEmpty() ? MsgText(QStringLiteral("Print preview"))
                                   : formatMessage(MsgText(QStringLiteral("Print preview - %s")), {title}));
    m_document.title = title;

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("PreviewScroll"));
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PreviewPage(*this);
    m_scroll->setWidget(m_view);
    setCentralWidget(m_scroll);

    QToolBar* bar = addToolBar(QStringLiteral("Preview"));
    bar->setObjectName(QStringLiteral("PreviewToolBar"));
    bar->setMovable(false);
    // Creates a named toolbar action, sets a shortcut only when one is given, connects the slot
    // and returns the action so the navigation actions can be kept for updateState.
    auto add = [&](const char* name, const QString& text, QKeySequence key, auto slot) {
        QAction* a = bar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("PreviewPrint", QStringLiteral("&Print ..."), QKeySequence::Print, [this] { Print(); });
    add("PreviewSavePDF", QStringLiteral("Save as P&DF ..."), QKeySequence::Save, [this] { SaveAsPDF(); });
    bar->addSeparator();
    m_first = add("PreviewFirst", QStringLiteral("|<"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(0); });
    // showPage clamps its argument, so Prior on the first page or Next on the last stays in range;
    // updateState also disables those actions there.
    m_prior = add("PreviewPrior", QStringLiteral("<"), QKeySequence(Qt::Key_PageUp), [this] { showPage(m_page - 1); });
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("PreviewPageLabel"));
    m_pageLabel->setMinimumWidth(110);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_pageLabel);
    m_next = add("PreviewNext", QStringLiteral(">"), QKeySequence(Qt::Key_PageDown), [this] { showPage(m_page + 1); });
    m_last = add("PreviewLast", QStringLiteral(">|"), QKeySequence(Qt::CTRL | Qt::Key_End),
                 [this] { showPage(pageCount() - 1); });
    bar->addSeparator();
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("PreviewZoom"));
    // The fitted zooms, then fixed ones by their percentage (the item data);
    // any other zoom shows as an item of its own at the end.
    m_zoomBox->addItem(MsgText(QStringLiteral("Page width")), 0);
    m_zoomBox->addItem(MsgText(QStringLiteral("Whole page")), 0);
    for (int percent : {50, 75, 100, 150, 200})
        m_zoomBox->addItem(QStringLiteral("%1%").arg(percent), percent);
    m_zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Items 0 and 1 carry data 0, so they are told apart by index first. Every other item,
    // including the extra one added by updateState, carries its percentage and goes to setZoom.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            fitWidth();
        else if (index == 1)
            fitPage();
        else if (const int percent = m_zoomBox->itemData(index).toInt(); percent > 0)
            setZoom(percent / 100.0);
    });
    bar->addWidget(m_zoomBox);
    // Each step multiplies or divides by 1.25, giving 100% → 125% → 156%. Because this goes
    // through setZoom, it ends any fitted mode.
    add("PreviewZoomIn", QStringLiteral("+"), QKeySequence::ZoomIn, [this] { setZoom(m_zoom * 1.25); });
    add("PreviewZoomOut", QStringLiteral("-"), QKeySequence::ZoomOut, [this] { setZoom(m_zoom / 1.25); });
    bar->addSeparator();
    add("PreviewClose", QStringLiteral("&Close"), QKeySequence(Qt::Key_Escape), [this] { close(); });
    TranslateForm(*this);
    // With no pages yet, the label reads "No pages" and all four navigation actions start
    // disabled.
    updateState();
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::appendDocument(report::ReportDocument&& document)
{
    // A fit needs a page size, so the fitted zoom is worked out only when the first pages arrive.
    // Later appends keep the current page and zoom.
    const bool wasEmpty = m_document.pageCount() == 0;
    m_document.append(std::move(document));
    if (wasEmpty && m_document.pageCount() > 0) {
        if (m_fit == Fit::Width)
            fitWidth();
        else if (m_fit == Fit::Page)
            fitPage();
        showPage(0);
    }
    updateState();
}

void TReportPreview::showPage(int page)
{
    if (pageCount() == 0)
        return;
    // Clamped into the existing pages: showPage(-1) gives page 0, and showPage(pageCount()) gives
    // the last page.
    m_page = qBound(0, page, pageCount() - 1);
    m_view->refresh();
    // A new page is always shown from its top.
    m_scroll->verticalScrollBar()->setValue(0);
    updateState();
}

void TReportPreview::setZoom(double zoom)
{
    // Zoom is kept between 10% and 800%. Any explicit zoom ends the fitted mode, so a resize no
    // longer changes it.
    m_zoom = qBound(0.1, zoom, 8.0);
    m_fit = Fit::None;
    m_view->refresh();
    updateState();
}

void TReportPreview::fitWidth()
{
    if (pageCount() > 0) {
        const double widthInch = m_document.pages[size_t(m_page)].size.width() / 25.4;
        // Fits the current page's width. With a viewport 834 pixels wide and A4 (210 mm = 793.7
        // pixels at 96 dpi), (834 − 40) / 793.7 ≈ 1.0. The 40 pixels cover at least the 20 that
        // PreviewPage adds around the page. With no pages, the zoom is left alone, but the mode is
        // still recorded so the first append fits.
        m_zoom = qBound(0.1, (m_scroll->viewport()->width() - 40) / (widthInch * 96.0), 8.0);
    }
    m_fit = Fit::Width;
    m_view->refresh();
    updateState();
}

void TReportPreview::fitPage()
{
    if (pageCount() > 0) {
        const QSizeF mm = m_document.pages[size_t(m_page)].size;
        // Takes the smaller of the width and height ratios so the whole page fits both ways, then
        // clamps it like setZoom.
        const double byWidth = (m_scroll->viewport()->width() - 40) / (mm.width() / 25.4 * 96.0);
        const double byHeight = (m_scroll->viewport()->height() - 40) / (mm.height() / 25.4 * 96.0);
        m_zoom = qBound(0.1, qMin(byWidth, byHeight), 8.0);
    }
    m_fit = Fit::Page;
    m_view->refresh();
    updateState();
}

void TReportPreview::updateState()
{
    const int count = pageCount();
    m_pageLabel->setText(count ? formatMessage(MsgText(QStringLiteral("Page %d of %d")), {m_page + 1, count})
                               : MsgText(QStringLiteral("No pages")));
    m_first->setEnabled(m_page > 0);
    m_prior->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < count);
    m_last->setEnabled(m_page + 1 < count);
    if (m_fit == Fit::Width)
        m_zoomBox->setCurrentIndex(0);
    else if (m_fit == Fit::Page)
        m_zoomBox->setCurrentIndex(1);
    else {
        // A zoom of 1.25 gives 125, which no fixed item carries, so it shows as an extra item.
        // Pressing "-" then gives 100, which findData finds at index 4.
        const int percent = qRound(m_zoom * 100);
        int index = m_zoomBox->findData(percent);
        // Indexes above 6 are treated as not found, so the extra item at index 7 is always
        // rewritten with the current percentage. At most one extra item is ever added.
        if (index < 0 || index > kFixedZoomItems - 1) {
            // Not one of the fixed steps: the last item shows it.
            if (m_zoomBox->count() == kFixedZoomItems)
                m_zoomBox->addItem(QString());
            index = kFixedZoomItems;
            m_zoomBox->setItemText(index, QStringLiteral("%1%").arg(percent));
            m_zoomBox->setItemData(index, percent);
        }
        m_zoomBox->setCurrentIndex(index);
    }
}

bool TReportPreview::SaveAsPDF()
{
    FileRequest request;
    request.kind = FileRequest::Kind::SaveFile;
    request.caption = MsgText(QStringLiteral("Save as PDF"));
    request.filter = MsgText(QStringLiteral("PDF files (*.pdf)"));
    request.defaultSuffix = QStringLiteral("pdf");
    request.mustExist = false;
    // The suggested file name is the title, or "Printout" when the title is empty, with characters
    // not allowed in file names replaced by "_". For example, "Orders 1/2" becomes "Orders
    // 1_2.pdf".
    QString name = m_document.title.isEmpty() ? QStringLiteral("Printout") : m_document.title;
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("_"));
    request.directory = name + QStringLiteral(".pdf");
    const QStringList files = interaction().chooseFiles(request);
    if (files.isEmpty())
        return false;
    QString error;
    if (!m_document.writePdf(files.first(), &error)) {
        ShowPlainMessage(error);
        return false;
    }
    return true;
}

bool TReportPreview::Print()
{
    if (pageCount() == 0)
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_document.title);
    printer.setFullPage(true);
    if (!m_queue.isEmpty())
        printer.setPrinterName(m_queue);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PreviewPrintDialog"));
    // The dialog's page range is 1-based and limited to the existing pages.
    dialog.setMinMax(1, pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Converts the dialog's 1-based range to page indexes; 0 means no range was chosen, so the
    // loop covers every page. A choice of pages 2–3 gives from = 1 and to = 2.
    int from = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    int to = printer.toPage() > 0 ? printer.toPage() - 1 : pageCount() - 1;
    QPainter painter;
    for (int i = from; i <= to; ++i) {
        const QSizeF mm = m_document.pages[size_t(i)].size;
        // Each page's own size is set before painter.begin for the first page and before newPage
        // for the rest, so pages of mixed sizes each print on matching paper. Zero margins
        // together with full-page mode put the painter's origin at the paper corner.
        printer.setPageSize(QPageSize(mm, QPageSize::Millimeter));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (i == from) {
            if (!painter.begin(&printer)) {
                ShowPlainMessage(formatMessage(MsgText(QStringLiteral("%s: the printer could not be opened")), {m_document.title}));
                return false;
            }
        } else {
            printer.newPage();
        }
        // Renders at the printer's resolution, so the same page description fills the paper at any
        // device resolution.
        m_document.render(painter, i, printer.resolution());
    }
    painter.end();
    return true;
}

void TReportPreview::closeEvent(QCloseEvent* event)
{
    // Set before emitting closing, so slots connected to it already see closed() as true.
    m_closed = true;
    emit closing();
    QMainWindow::closeEvent(event);
}

void TReportPreview::resizeEvent(QResizeEvent* event)
{
    // The base class handles the resize first, so the viewport already has its new size when the
    // fit is worked out again.
    QMainWindow::resizeEvent(event);
    // A fitted zoom follows the window.
    if (m_fit == Fit::Width)
        fitWidth();
    else if (m_fit == Fit::Page)
        fitPage();
}

void TReportPreview::showMaximizedOnScreen()
{
    // Sets the geometry to the screen's free area first, so a window manager that ignores maximise
    // still shows the window at full size.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    showMaximized();
}

void TReportPreview::keyPressEvent(QKeyEvent* event)
{
    // Home, End, Plus and Minus without modifiers act as page and zoom keys; any other key goes to
    // QMainWindow.
    switch (event->key()) {
    case Qt::Key_Home: showPage(0); return;
    case Qt::Key_End: showPage(pageCount() - 1); return;
    case Qt::Key_Plus: setZoom(m_zoom * 1.25); return;
    case Qt::Key_Minus: setZoom(m_zoom / 1.25); return;
    default: QMainWindow::keyPressEvent(event);
    }
}

} // namespace kiro::output
