// The Printout menu: its handlers and enabling, and the window's side of the
// printout controller (the tree's selection, the detail pages, the cursor,
// the preview or the printer for each finished report).

#include "app/FormMain.h"
#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "output/Printouts.h"
#include "output/designer/DlgDesigner.h"
#include "output/widgets/DlgPrintSel.h"
#include "output/widgets/PrintDocs.h"
#include "output/widgets/PrinterSettings.h"
#include "output/widgets/ReportPreview.h"
#include "platform/OfficePreview.h"
#include "pdb/DataPDB.h"
#include "platform/report/PrintJob.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>

namespace kiro {

namespace {

// The window's side of the printout controller. It reports and restores the tree selection, tells
// which order page is showing, sets the wait cursor, and sends each finished report to a preview
// window or the printer. beginOutput resets the per-run state: the preview and the printer message
// flag.
class MainWindowPrintoutHost : public output::PrintoutHost {
public:
    explicit MainWindowPrintoutHost(TFormMain& window)
        : m_window(window)
    {}

    // Returns the kind and ID of the project tree's current node. Without a current node or its
    // item info, the ID is empty.
    output::SelectedItem selectedItem() const override
    {
        QTreeWidget* tree = m_window.findChild<QTreeWidget*>(QStringLiteral("TreeProject"));
        QTreeWidgetItem* node = tree ? tree->currentItem() : nullptr;
        const auto* info = NodeInfoAs<TItemInfo>(node);
        return output::SelectedItem{NodeKindOf(node), info ? info->ID : QString()};
    }

    // Does nothing for an empty ID or a node that no longer exists. If the node is already
    // current, setCurrentItem would change nothing, so TreeProjectChange is called directly to
    // refill the pages.
    void reselect(const output::SelectedItem& item) override
    {
        QTreeWidget* tree = m_window.findChild<QTreeWidget*>(QStringLiteral("TreeProject"));
        if (!tree || item.id.isEmpty())
            return;
        QTreeWidgetItem* node = FindNodeByKindAndID(*tree, item.kind, item.id);
        if (!node)
            return;
        if (tree->currentItem() == node)
            m_window.TreeProjectChange(node); // the pages show its records again, as after a click
        else
            tree->setCurrentItem(node);
    }

    // Any page name other than "CustomerOrder" maps to the purchase order tab. The result is true
    // only when that tab is shown and is the current widget of the detail pages.
    bool detailPageShown(const QString& page) const override
    {
        const QString tab = page == QLatin1String("CustomerOrder") ? QStringLiteral("TabCustomerOrder")
                                                                   : QStringLiteral("TabPurchaseOrder");
        QTabWidget* pages = m_window.pageDetails();
        return pages && m_window.tabShown(tab) && pages->currentWidget()
               && pages->currentWidget()->objectName() == tab;
    }

    // The override cursor is a stack, so each busy call must be matched by a non-busy one or the
    // wait cursor stays.
    void setBusy(bool busy) override
    {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }

    // Without preview, m_preview stays null and output goes to the printer.
    void beginOutput(const QString& title, bool preview) override
    {
        m_printMessageShown = false;
        m_preview = nullptr;
        if (!preview)
            return;
        // One preview per command: its reports are pages of one window.
        m_preview = new output::TReportPreview(title, &m_window);
        m_preview->setWindowFlag(Qt::Window);
        // Opened from a modal dialog (the item number list), it takes the input until closed.
        if (QApplication::activeModalWidget())
            m_preview->setWindowModality(Qt::ApplicationModal);
        m_preview->showMaximizedOnScreen();
    }

    // Returns false when a document was neither shown nor printed: the preview is gone, there is
    // no printer, or printing failed.
    bool output(report::ReportDocument&& document, const report::ReportTemplate& templ, bool preview) override
    {
        if (preview) {
            // The QPointer becomes null once the preview is deleted, so a deleted preview counts
            // the same as a closed one.
            if (!m_preview || m_preview->closed())
                return false;
            m_preview->appendDocument(std::move(document));
            // The first pages show while the rest are made; no command is taken meanwhile.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // Checked again because the preview may have been closed or deleted while events were
            // processed.
            return m_preview && !m_preview->closed();
        }
        // One message per run: the first report that cannot print says why.
        const report::PrintOptions options = output::PrintOptionsFor(&templ);
        if (!report::printerSetUp(options.queue)) {
            if (!m_printMessageShown)
                MsgOK(report::noPrinterMessage());
            m_printMessageShown = true;
            return false;
        }
        QString error;
        // printDocument fills error on failure. The text is shown only for the first failure of
        // the run.
        if (report::printDocument(document, options, &error))
            return true;
        if (!m_printMessageShown)
            ShowPlainMessage(error);
        m_printMessageShown = true;
        return false;
    }

    // Offers the compiled-printout dialog every Printout menu action whose data is a kind from 1
    // to 6, together with its text. On cancel it returns false and leaves choice untouched.
    bool chooseCompiled(output::PrintoutController& controller, const QList<output::CompiledDocument>& documents,
                        output::CompiledChoice& choice) override
    {
        // The Printout menu's own items that carry a kind, in menu order.
        QList<QPair<int, QString>> printouts;
        if (QMenu* menu = m_window.findChild<QMenu*>(QStringLiteral("MenuPrintout")))
            for (QAction* a : menu->actions())
                if (const int kind = a->data().toInt(); kind >= 1 && kind <= 6)
                    printouts << qMakePair(kind, a->text());
        output::TDlgPrintDocs dialog(controller, printouts, documents, &m_window);
        TranslateForm(dialog);
        if (ExecDialog(dialog) != QDialog::Accepted)
            return false;
        choice = dialog.choice();
        return true;
    }

private:
    TFormMain& m_window;
    // A QPointer, so a preview the user closed and deleted leaves null rather than a dangling
    // pointer.
    QPointer<output::TReportPreview> m_preview;
    bool m_printMessageShown = false;
};

} // namespace

// Creates the controller on first use. The host is made first because the controller gets it by
// reference. m_data must already be set, since it is dereferenced here.
output::PrintoutController& TFormMain::printouts()
{
    if (!m_printouts) {
        m_printoutHost = std::make_unique<MainWindowPrintoutHost>(*this);
        m_printouts = std::make_unique<output::PrintoutController>(*m_data, *m_printoutHost);
        TFormDataPDB* pdb = m_pdb;
        // The data-module pointer is captured as it is at the first call. With no data module,
        // every lookup by name gives null.
        m_printouts->setDatasetFinders({}, [pdb](const QString& name) { return pdb ? pdb->findTable(name) : nullptr; });
        // Office documents print as the PDF the document previews make.
        report::setDocumentConverter([](const QString& file, QString* error) {
            // The conversion waits at most 120000 ms, that is two minutes, per document.
            return OfficePreview::convertAndWait(file, 120000, error);
        });
    }
    return *m_printouts;
}

// Each handler reads the preview setting at the time of the call, so a change in the settings
// applies to the next run.
void TFormMain::MenuPrintoutOverQuotClick() { printouts().PrintoutOverQuot(settings().printouts().Preview); }
void TFormMain::PrintoutDetQuot(bool selectedOnly) { printouts().PrintoutDetQuot(settings().printouts().Preview, selectedOnly); }
void TFormMain::PrintoutCustOrd(bool selectedOnly) { printouts().PrintoutCustOrd(settings().printouts().Preview, selectedOnly); }
void TFormMain::PrintoutPurchOrd(bool selectedOnly)
{
    printouts().PrintoutPurchOrd(settings().printouts().Preview, selectedOnly);
}
void TFormMain::PrintoutTechData(bool selectedOnly)
{
    printouts().PrintoutTechData(settings().printouts().Preview, selectedOnly);
}
void TFormMain::PrintoutCurve(bool selectedOnly) { printouts().PrintoutCurve(settings().printouts().Preview, selectedOnly); }

void TFormMain::ToolsDesignPrintout() { DesignPrintout(QString()); }

// Opens a separate designer window and returns it. It returns null when the named file cannot be
// opened, and an empty name opens an empty designer.
QWidget* TFormMain::DesignPrintout(const QString& file)
{
    auto* designer = new designer::TDlgDesigner(printouts(), this);
    designer->setWindowFlag(Qt::Window);
    designer->setDefaultFolder(app().printoutDir());
    // Opened from a modal dialog (Printout selection, the item number list),
    // it must take the input until it is closed.
    if (QApplication::activeModalWidget())
        designer->setWindowModality(Qt::ApplicationModal);
    // A designer whose file failed to open is deleted, so no empty window stays behind.
    if (!file.isEmpty() && !designer->OpenFile(file)) {
        delete designer;
        return nullptr;
    }
    designer->show();
    return designer;
}

// The caller's item list is registered under TableItemList only for this one run.
void TFormMain::PrintItemList(const QString& file, db::Dataset* itemList)
{
    output::PrintoutController& controller = printouts();
    controller.registerDataset(QStringLiteral("TableItemList"), itemList);
    controller.RunReport(file, settings().printouts().Preview);
    // The pages are made: the preview stays right after the table is gone.
    controller.registerDataset(QStringLiteral("TableItemList"), nullptr);
}

// Nothing happens without the data module. The callback lets the selection dialog open a file in
// the designer.
void TFormMain::PrintoutSelection()
{
    if (m_data)
        output::PrintoutSelection(*m_data, [this](const QString& file) { DesignPrintout(file); }, this);
}
void TFormMain::PrintoutCompiled() { printouts().PrintoutCompiled(); }
void TFormMain::PrintoutDocument() { printouts().PrintoutDocument(); }
void TFormMain::PrintoutSettings() { output::PrintoutSettings(this); }

// Sets every action whose key starts with MenuPrintout from the controller's map. A key missing
// from the map gives false, so without the projects table all these actions are disabled. Nothing
// changes if the MenuPrintout menu does not exist.
void TFormMain::MenuPrintoutEnable()
{
    QMenu* printout = m_menus.value(QStringLiteral("MenuPrintout"));
    if (!printout)
        return;
    // The controller is only asked, and so only created, when the projects table exists.
    const QHash<QString, bool> enabled = m_data && m_data->findTable(QStringLiteral("TableProjects"))
                                             ? printouts().MenuPrintoutEnable()
                                             : QHash<QString, bool>{};
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("MenuPrintout")))
            continue;
        it.value()->setEnabled(enabled.value(it.key()));
    }
}

void TFormMain::connectPrintoutMenu()
{
    // Connects an action only when it exists under that name; missing actions are skipped.
    auto on = [this](const char* name, auto handler) {
        if (QAction* a = m_actions.value(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, handler);
    };
    on("MenuPrintoutOverQuot", [this] { MenuPrintoutOverQuotClick(); });
    // The "Selected" items carry Tag 1: the selected-only flag.
    on("MenuPrintoutDetQuotAll", [this] { PrintoutDetQuot(false); });
    on("MenuPrintoutDetQuotSel", [this] { PrintoutDetQuot(true); });
    on("MenuPrintoutCustOrdAll", [this] { PrintoutCustOrd(false); });
    on("MenuPrintoutCustOrdSel", [this] { PrintoutCustOrd(true); });
    on("MenuPrintoutPurchOrdAll", [this] { PrintoutPurchOrd(false); });
    on("MenuPrintoutPurchOrdSel", [this] { PrintoutPurchOrd(true); });
    on("MenuPrintoutTechDataAll", [this] { PrintoutTechData(false); });
    on("MenuPrintoutTechDataSel", [this] { PrintoutTechData(true); });
    on("MenuPrintoutCurveAll", [this] { PrintoutCurve(false); });
    on("MenuPrintoutCurveSel", [this] { PrintoutCurve(true); });
    on("MenuPrintoutSelection", [this] { PrintoutSelection(); });
    on("MenuPrintoutCompiled", [this] { PrintoutCompiled(); });
    on("MenuPrintoutDocument", [this] { PrintoutDocument(); });
    on("MenuPrintoutSettings", [this] { PrintoutSettings(); });
    // The kinds are numbered 1 to 6 in this order, and chooseCompiled reads them back. For
    // example, MenuPrintoutCustOrd gets 3 and MenuPrintoutCurve gets 6.
    const char* kinds[] = {"MenuPrintoutOverQuot", "MenuPrintoutDetQuot", "MenuPrintoutCustOrd",
                           "MenuPrintoutPurchOrd", "MenuPrintoutTechData", "MenuPrintoutCurve"};
    for (int i = 0; i < 6; ++i)
        if (QAction* a = m_actions.value(QString::fromLatin1(kinds[i])))
            a->setData(i + 1); // the kind, as the compiled run reads it
    for (const char* sel : {"MenuPrintoutDetQuotSel", "MenuPrintoutCustOrdSel", "MenuPrintoutPurchOrdSel",
                            "MenuPrintoutTechDataSel", "MenuPrintoutCurveSel"})
        if (QAction* a = m_actions.value(QString::fromLatin1(sel)))
            a->setData(1);
}

} // namespace kiro
