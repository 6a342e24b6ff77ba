/*
 * Builds the import wizard's window and steps through its pages. TVUVedezoDialog keeps an ordered
 * list of pages and an index into it. nextPage and previousPage move that index, asking
 * OnPageChanging before leaving a page and OnPageChange before showing one, and they pass through
 * pages flagged automatic without placing them in the window. TfrmImportMain hosts one page widget
 * at a time, and TImportPageFrame gives each page its header and the Back, Next and Cancel
 * buttons, which call back into the controller. Execute creates the work directory, window and
 * pages, runs the wizard either interactively or unattended, then saves the definition and tears
 * everything down.
 */
#include "links/ImportWizard.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/Messages.h"
#include "import/ImportData.h"
#include "import/RecentList.h"
#include "links/ImportPages.h"
#include "platform/AppIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiro {

namespace {
// Converts a UTF-8 literal to a QString.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

TImportPageFrame::TImportPageFrame(IMainController& main, const QString& objectName, const QString& caption,
                                   const QString& instruction, QWidget* parent)
    : QWidget(parent)
    , m_main(main)
{
    setObjectName(objectName);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* top = new QFrame(this);
    top->setObjectName(s("panInstruction"));
    top->setAutoFillBackground(true);
    top->setBackgroundRole(QPalette::Base);
    top->setFrameShape(QFrame::StyledPanel);
    auto* topLayout = new QHBoxLayout(top);
    auto* texts = new QVBoxLayout;
    m_caption = new QLabel(caption, top);
    // Named after the page: every page's texts have a translation of their own.
    m_caption->setObjectName(objectName + s("Caption"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_instruction = new QLabel(instruction, top);
    m_instruction->setObjectName(objectName + s("Instruction"));
    m_instruction->setWordWrap(true);
    texts->addWidget(m_caption);
    texts->addWidget(m_instruction);
    topLayout->addLayout(texts, 1);
    auto* icon = new QLabel(top);
    icon->setObjectName(s("imgIcon"));
    icon->setPixmap(main.icon().pixmap(32, 32));
    topLayout->addWidget(icon, 0, Qt::AlignTop);
    outer->addWidget(top);

    auto* body = new QWidget(this);
    m_client = new QVBoxLayout(body);
    outer->addWidget(body, 1);

    auto* bottom = new QFrame(this);
    bottom->setObjectName(s("panCommand"));
    bottom->setFrameShape(QFrame::StyledPanel);
    auto* buttons = new QHBoxLayout(bottom);
    buttons->addStretch(1);
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, bottom);
        b->setObjectName(s(name));
        buttons->addWidget(b);
        return b;
    };
    m_ok = button("btnOK", s("OK"));
    m_back = button("btnBack", s("&Back"));
    m_next = button("btnNext", s("&Next"));
    m_done = button("btnDone", s("&Done"));
    m_cancel = button("btnCancel", s("Cancel"));
    // OK and Done start hidden and have no connection here; only Back, Next and Cancel are wired
    // to the controller.
    m_ok->hide();
    m_done->hide();
    outer->addWidget(bottom);
    connect(m_back, &QPushButton::clicked, this, [this] { m_main.previousPage(); });
    connect(m_next, &QPushButton::clicked, this, [this] { m_main.nextPage(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_main.cancelWizard(); });
}

void TImportPageFrame::setDefaultButton(QPushButton* button)
{
    // Auto-default is turned off on all buttons so focus cannot move the default; only `button`
    // becomes default, and none does when it is null.
    for (QPushButton* b : {m_ok, m_back, m_next, m_done, m_cancel}) {
        b->setAutoDefault(false);
        b->setDefault(b == button);
    }
}

TfrmImportMain::TfrmImportMain(IMainController& main, QWidget* parent)
    : QDialog(parent)
    , m_main(main)
{
    setObjectName(s("frmImportMain"));
    setWindowIcon(main.icon());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    resize(640, 480);
    setMinimumSize(520, 400);
}

void TfrmImportMain::place(QWidget* page)
{
    // Placing the current page again does nothing, which keeps it from being added to the layout
    // twice.
    if (m_current == page)
        return;
    // The property marks a page as translated, so a page that is placed many times is translated
    // only once.
    if (!page->property("translated").toBool()) {
        page->setProperty("translated", true);
        TranslateForm(*page);
    }
    page->setParent(this);
    m_layout->addWidget(page);
    page->show();
    m_current = page;
}

void TfrmImportMain::detach(QWidget* page)
{
    if (!page)
        return;
    m_layout->removeWidget(page);
    page->hide();
    if (m_current == page)
        m_current = nullptr;
}

void TfrmImportMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first show starts the wizard by moving from index -1 to the start page; a later show
    // after a hide does not start it again.
    if (!m_started) {
        m_started = true;
        m_main.nextPage();
    }
}

void TfrmImportMain::reject()
{
    // The close box and Escape: as Cancel on the page (a running copy asks first).
    if (auto* page = qobject_cast<TImportPageFrame*>(m_current.data()); page && page->btnCancel()->isEnabled()) {
        page->btnCancel()->click();
        return;
    }
    // With no page placed, the dialog closes; when the page's Cancel is disabled, the close box
    // and Escape do nothing.
    if (!m_current)
        QDialog::reject();
}

TVUVedezoDialog::TVUVedezoDialog(QObject* parent)
    : QObject(parent)
{
}

TVUVedezoDialog::~TVUVedezoDialog()
{
    // The later pages were built with references to m_start, so they are freed before it; the
    // window goes last.
    freeLaterPages();
    delete m_start;
    delete m_window;
}

void TVUVedezoDialog::setDialogCaption(const QString& caption)
{
    m_caption = caption;
    if (m_window)
        m_window->setWindowTitle(caption);
}

QIcon TVUVedezoDialog::icon() const
{
    return applicationIcon();
}

QString TVUVedezoDialog::workDirectory() const
{
    // Outside Execute there is no work directory, and the system temporary directory is used.
    return m_work ? m_work->path() : QDir::tempPath();
}

IPage* TVUVedezoDialog::currentPage() const
{
    // Null while the index is -1, that is, before the first page and after teardown.
    return m_index >= 0 && m_index < int(m_pages.size()) ? m_pages[size_t(m_index)] : nullptr;
}

IPage* TVUVedezoDialog::page(TPageType type) const
{
    const size_t i = size_t(type);
    return i < m_pages.size() ? m_pages[i] : nullptr;
}

void TVUVedezoDialog::buildLaterPages()
{
    // The construction order follows the dependencies: the controllers need the type pages, and
    // the field and copy pages need both controllers.
    m_sourceType = new TfrmImportSourceTypeFrame(*this, *m_start);
    m_sources = std::make_unique<TSourceDataController>(*this, *m_start, *m_sourceType);
    m_destType = new TImportDestTypeFrame(*this, *m_start);
    m_destinations = std::make_unique<TDestDataController>(*this, *m_start, *m_destType);
    auto* fields = new TImportFieldsMapFrame(*this, *m_start, *m_sources, *m_destinations);
    auto* copy = new TImportCopyDataFrame(*this, *m_start, *m_sources, *m_destinations);
    // The order must match TPageType, because page(type) indexes this list by the enum's value.
    m_pages = {m_start, m_sourceType, m_sources.get(), m_destType, m_destinations.get(), fields, copy};
}

void TVUVedezoDialog::freeLaterPages()
{
    // Index 0 is the start frame; it is kept here and deleted separately.
    for (size_t i = 1; i < m_pages.size(); ++i) {
        if (i == size_t(TPageType::ptSourceSelect) || i == size_t(TPageType::ptDestinationSelect))
            continue; // the controllers own their plug-ins
        delete dynamic_cast<QWidget*>(m_pages[i]);
    }
    m_sources.reset();
    m_destinations.reset();
    // Keeps only the start frame, so that buildLaterPages can append a fresh set of later pages
    // after it.
    m_pages.resize(m_pages.empty() ? 0 : 1);
    m_sourceType = nullptr;
    m_destType = nullptr;
}

void TVUVedezoDialog::rebuildPages()
{
    freeLaterPages();
    buildLaterPages();
}

bool TVUVedezoDialog::fireChange(IPage* page)
{
    bool automatic = false;
    if (OnPageChange)
        OnPageChange(page->pageType(), page, automatic);
    // Unattended runs treat every page as automatic, whatever the handler says.
    return automatic || UnattendedImport;
}

void TVUVedezoDialog::show(IPage* page, bool automatic)
{
    // An automatic page is activated without being placed, so it never appears in the window.
    if (!automatic && m_window)
        m_window->place(page->control());
    page->activate(automatic);
}

void TVUVedezoDialog::hide(IPage* page)
{
    if (!page)
        return;
    page->deactivate();
    if (m_window)
        m_window->detach(page->control());
}

void TVUVedezoDialog::nextPage()
{
    for (;;) {
        if (m_closing)
            return;
        // Moving past the last page closes a visible window as accepted; m_closing is set either
        // way, so an unattended run, which has no window, ends the same way and later calls do
        // nothing.
        if (m_index + 1 >= int(m_pages.size())) {
            if (m_window && m_window->isVisible())
                m_window->done(QDialog::Accepted);
            m_closing = true;
            return;
        }
        if (IPage* current = currentPage()) {
            bool allow = true;
            if (OnPageChanging)
                OnPageChanging(current->pageType(), current, allow);
            // The handler vetoed leaving the page, so the wizard stays on it.
            if (!allow)
                return;
            hide(current);
        }
        ++m_index;
        IPage* page = currentPage();
        const bool automatic = fireChange(page);
        show(page, automatic);
        // The loop keeps moving while pages are automatic; in an unattended run it goes from -1
        // through the copy page and past the end in a single call.
        if (!automatic)
            return;
    }
}

void TVUVedezoDialog::previousPage()
{
    while (m_index > 0) {
        hide(currentPage());
        --m_index;
        IPage* page = currentPage();
        // The start page at index 0 is never treated as automatic, so going back always stops
        // there at the latest.
        const bool automatic = fireChange(page) && m_index > 0;
        show(page, automatic);
        if (!automatic)
            return;
    }
}

void TVUVedezoDialog::runToLastPage()
{
    // Stops at the second-to-last page, activating each page on the way as automatic without
    // placing it or calling the page handlers; nextPage then moves to the last page in the normal
    // way.
    while (m_index + 2 < int(m_pages.size())) {
        hide(currentPage());
        ++m_index;
        currentPage()->activate(true);
    }
    nextPage();
}

void TVUVedezoDialog::cancelWizard()
{
    if (IPage* current = currentPage())
        current->deactivate();
    m_closing = true;
    if (m_window && m_window->isVisible())
        m_window->done(QDialog::Rejected);
}

bool TVUVedezoDialog::reportCopyingProgress(int position, int total)
{
    bool cancel = false;
    if (OnCopyingProgress)
        OnCopyingProgress(position, total, cancel);
    // True when the handler asks to cancel the copy.
    return cancel;
}

bool TVUVedezoDialog::Execute()
{
    // An unattended run needs a definition file that exists once its name is resolved; otherwise
    // it throws before anything is built.
    if (UnattendedImport && (ImportFile.isEmpty() || !QFileInfo::exists(import::TConfigFile::resolveName(ImportFile))))
        throw import::ImportError(s("Invalid import file"));
    if (!ImportFile.isEmpty())
        ImportFile = import::TConfigFile::resolveName(ImportFile);

    // QTemporaryDir fills in the XXXXXX part of the name, giving each run its own directory.
    m_work = std::make_unique<QTemporaryDir>(QDir::tempPath() + s("/kiro-wizard-XXXXXX"));
    m_window = new TfrmImportMain(*this);
    m_window->setWindowTitle(m_caption);
    m_start = new TfrmImportStartFrame(*this);
    buildLaterPages();
    // At -1, the first nextPage call (from showEvent or the unattended branch) lands on the start
    // page.
    m_index = -1;
    m_closing = false;
    TranslateForm(*m_window);

    bool result = false;
    if (!UnattendedImport) {
        result = ExecDialog(*m_window) == QDialog::Accepted;
    } else if (m_start->validate(ImportFile)) {
        nextPage();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(page(TPageType::ptCopy));
        // Success requires that the copy page exists, that it recorded no error and that the
        // wizard moved past the last page.
        result = copy && copy->lastError().isEmpty() && m_closing;
    } else {
        MsgOK(s("One or more settings for the import is missing!"));
    }

    m_mappedFields.clear();
    // m_mappedFields collects every destination field that has a source field assigned.
    if (import::TConfigFile* def = m_start->configFile()) {
        for (const auto& [destination, source] : def->fields()) {
            if (!source.isEmpty())
                m_mappedFields << destination;
        }
        try {
            // The save question is asked whatever the result was; if write throws, the recent list
            // is left untouched, as both share the catch.
            if (def->modified() && MsgYesNo(s("Save changes for the import?")) == MsgCodeYes)
                def->write();
            import::RecentList recent;
            recent.touch(def->fileName());
            recent.trim(RecentListItems);
        } catch (const import::ImportError& e) {
            ShowPlainMessage(e.message());
        }
        // ImportFile reports the definition that was used, whether the run succeeded or was
        // cancelled.
        ImportFile = def->fileName();
    }

    // Teardown mirrors the build: the later pages first, then the start frame, then the window.
    freeLaterPages();
    delete m_start;
    m_start = nullptr;
    m_pages.clear();
    delete m_window;
    m_work.reset(); // the sheet files of the run go with it
    m_index = -1;
    return result;
}

} // namespace kiro
