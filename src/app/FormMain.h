#pragma once

#include "core/Progress.h"
#include "pdb/widgets/PDBHost.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeHost.h"

#include <QHash>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QPdfDocument;
class QPdfView;

namespace kiro {

class TFormData;
namespace db {
class Dataset;
struct ServerAddress;
} // namespace db
namespace link {
class LinkServer;
struct Poke;
} // namespace link
namespace torva {
struct ResultSet;
}
namespace output {
class PrintoutController;
class PrintoutHost;
} // namespace output
class TFormDataPDB;
class LanguageSource;
class OfficePreview;
class ThmMAPI;
class TProjectTree;
class ThmTreeView;
class TQuotationPage;
class TOrderPage;
class TDetailedPricePage;

// The main window: project tree, detail pages, menus and the status bar.
// It owns the order of the program's life: settings at creation, the
// deferred opening of the databases after it is first shown, and the
// orderly shutdown. Main thread only.
class TFormMain : public QMainWindow,
                  public ProgressDisplay,
                  public TreeHost,
                  public PDBHost,
                  public ThmTreeView::DragDropHandler {
    Q_OBJECT
public:
    static constexpr int SetupMessage = 1000 + 101; // offset of the deferred set-up event

    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The data modules exist only after a successful logon; the window
    // works without them until then.
    void attachDataModules(TFormData* data, TFormDataPDB* pdb);

    void FormCreate();
    void SetupMain();
    void CloseMain();
    void SetupTitle();
    void SetupMenus();
    void SetupAppMode();
    void ProjectExit();
    // Starts the price export program of [Tools] ExportPrices.
    void ToolsExportPrices();
    // The imports and the DOV library (FormMainImport.cpp).
    void ToolsImportPOP();
    void ToolsImportCustomers();
    void ToolsImportExternals();
    void ToolsImportSpares();
    void ToolsDOV();

    // Language (the interface follows the chosen language everywhere).
    QString GetLangID() const;
    void SetLangApplication(const QString& language);
    void SetLangOther(const QString& language);
    void TranslateAllForms();
    void OptionsLanguages();
    // The windows translated with the main window, in creation order.
    void registerForm(QWidget* form);
    // Captions of the tree's folder nodes: products, documents, accessories.
    const QStringList& folderCaptions() const { return m_folderCaptions; }

    // Users.
    void OptionsUserInfo();
    // The password typed at logon; checked against the system database
    // when it is open, then forgotten.
    void setChampionPassword(const QString& password) { m_championPassword = password; }

    // The Database menu.
    void DatabaseDirectories();
    void DatabaseProjectSelect();
    void DatabaseProjectNew();
    void DatabaseProjectNewServer();
    void DatabaseProjectCopyToServer();
    void DatabaseProjectEmpty();
    void DatabaseProjectClose();
    void DatabaseRepair();
    // Whether the project database may close: what is pending on the
    // detail pages is settled first (asking); false when the user stays.
    bool mayCloseProjects();

    // Status bar (also what the tree reports through TreeHost).
    void StatusSetUser(const QString& text);
    void StatusSetSorting();
    void StatusSetSorting(const QString& text) override;
    void StatusSetFilter(const QString& text) override;
    void StatusShowAction(const QString& text) override;
    void StatusHideAction() override;
    void HideDetailPages() override;

    // --- detail tabs and the selection -------------------------------------
    // Which set of tabs is on screen: 0 none yet, 1 project, 2 product, 3
    // external or spare product, 5 accessory, 6 external or spare accessory,
    // 7 Products group, 8 Accessories group, 9 project Documents group, 10
    // product Documents group, 11 project document, 12 product document.
    int ViewKind() const { return m_viewKind; }
    void TreeProjectChange(QTreeWidgetItem* node);
    bool TreeProjectChanging(QTreeWidgetItem* to);
    // Settles what is pending on the detail pages before the selection, the
    // tables or the window go away: the configurator's change and the
    // technical data are asked about, then every record being edited is
    // posted (with what its controls hold). False when the user cancels or a
    // post fails (its message shown): then everything stays as it is.
    bool SettlePendingChanges();
    // Posts every record of the data module being edited, as leaving it
    // does: the controls write what they hold first. The first failure is
    // shown and gives false, the record staying in its editing state.
    bool PostPendingEdits();
    // Puts the tables the detail pages are bound to back on the selected node
    // and its parents where a command left them elsewhere.
    void PositionTablesOnSelection();
    bool PageDetailsChanging(QWidget* leaving);
    void PageDetailsChange();
    void HideAllTabs();
    void showTab(const QString& name) override;
    void setTabShown(const QString& name, bool shown);
    void restoreActiveOr(const QString& fallback);
    bool tabShown(const QString& name) const;
    void activateTab(const QString& name) override;
    void holdPageViews(bool hold) override;
    QString activeTabName() const override;

    void ViewProject(QTreeWidgetItem* node);
    void ViewProductList();
    void ViewProduct();
    void ViewProdExt();
    void ViewAccessoryList();
    void ViewAccessory();
    void ViewAccExt();
    void ViewProjDocList();
    void ViewProdDocList();
    void ViewDoc(const QString& file);
    void ViewDOV(const QString& name);
    void SelectActiveTab() {}

    void SyncProjectRecord(QTreeWidgetItem* node);
    void SyncProductRecord(QTreeWidgetItem* node);
    void SyncAccessoryRecord(QTreeWidgetItem* node);
    void SyncDocumentRecord(QTreeWidgetItem* node);
    void SyncProdDocRecord(QTreeWidgetItem* node);

    bool TabTechDataCheckUpdate();
    // The watch on TORVA values when the value column of the product's
    // property grid is left; false keeps the cursor in it.
    bool TabTechProdGridSpecColExit(int column);
    void FillOverview();
    // What the "nothing" viewer says, and which document the viewers show.
    QString viewerNothingText() const;
    QString viewedDocument() const { return m_viewedDocument; }
    // Opens the previewed office document in its own application.
    void ViewerOLEOpen();

    // --- menus and commands -----------------------------------------------
    void MenuProjectEnable();
    void MenuEditEnable();
    void MenuPrintoutEnable();
    // Printout > Export to Word / Excel: the current project's quotation as a
    // new document in the export folder, opened in its application.
    void PrintoutExportToWord();
    void PrintoutExportToExcel();
    // --- printouts (FormMainPrintout.cpp): the operations delegate to the controller.
    output::PrintoutController& printouts();
    void MenuPrintoutOverQuotClick();
    void PrintoutDetQuot(bool selectedOnly);
    void PrintoutCustOrd(bool selectedOnly);
    void PrintoutPurchOrd(bool selectedOnly);
    void PrintoutTechData(bool selectedOnly);
    void PrintoutCurve(bool selectedOnly);
    // The report designer, non-modal: empty (Tools > Design printout) or on
    // a template; null when the template cannot be opened (told already).
    void ToolsDesignPrintout();
    // The item number list of the dialog's scratch table, lent to the
    // template by name for the run.
    void PrintItemList(const QString& file, db::Dataset* itemList);
    // Printout > Printout selection.
    void PrintoutSelection();
    QWidget* DesignPrintout(const QString& file);
    void PrintoutCompiled();
    void PrintoutDocument();
    void PrintoutSettings();
    void PopupTreePopup();
    void EditUndo();
    void EditCut();
    void EditCopy();
    void EditCopyText();
    void EditPaste();
    void EditDelete();
    void EditSelAll();
    // The edit requests sent to a focused control other than the tree.
    enum class EditRequest { Undo, Cut, Copy, Paste, SelectAll };
    void sendEditRequest(EditRequest request);
    // Transfer files of tree items (FormMainTransfer.cpp): the file of a
    // project, product or accessory node (empty when none could be
    // written), and a file inserted below a node, giving the new node.
    QString CreateKIROFileOf(QTreeWidgetItem* node);
    QTreeWidgetItem* InsertDocumentAt(QTreeWidgetItem* target, const QString& file, bool ask);
    // The transfer files this window wrote stay while the program runs
    // (another program may have been handed one through the clipboard or a
    // drag) and are removed when it ends; the clipboard is emptied when it
    // still names one of them.
    void rememberTransferFile(const QString& path);
    void RemoveTransferFiles();
    // Whether the tree is the control the edit commands act on.
    bool treeIsActiveControl() const;
    // Whether the clipboard offers transfer files of this program.
    static bool clipboardHasTransferFiles();

    // --- drag and drop on the tree (FormMainDragDrop.cpp) --------------------
    // What is being dragged over the tree: -3 a file named as a transfer file
    // whose header is damaged, -2 no file, -1 not yet known, 0 an ordinary
    // file, 1 project, 2 product, 4 accessory.
    enum DropKind : int { DropDamagedFile = -3, DropNoFile = -2, DropUnknown = -1, DropPlainFile = 0 };
    // The effect a drop of the current drag gives over `over` (null: the
    // empty area) when `requested` is asked for and the source allows
    // `possible`, and what the status bar says.
    struct DropVerdict {
        Qt::DropAction effect = Qt::IgnoreAction;
        QString status;
    };
    DropVerdict DragOverAction(QTreeWidgetItem* over, Qt::DropAction requested,
                               Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) const;
    int dropKind() const { return m_dropKind; }
    QString dropFile() const { return m_dropFile; }
    // The drag source: a project, product or accessory node leaves as its
    // transfer file.
    void TreeProjectStartDrag(QTreeWidgetItem* node);
    Qt::DropAction StartDragOperation(QMimeData* mime);
    void UOSourceGiveFeedback(Qt::DropAction proposed);
    bool UOSourceBeforeDrop(Qt::DropAction effect);
    void UOSourceAfterDrop(bool succeeded, Qt::DropAction effect);
    void UOSourceCancelDrop();
    // The transfer file of the drag under way (empty when none).
    QString draggedFile() const { return m_dragFile; }
    // The drop target on the tree.
    void UOTargetDragEnter(const QMimeData* mime);
    void UOTargetDragOver(QDragMoveEvent* event);
    void UOTargetDragLeave();
    // A drop of `files` (the first is the drop file) of `kind` on `target`
    // (null: the empty area) with `effect`: true when something was inserted.
    bool UOTargetDrop(QTreeWidgetItem* target, int kind, const QStringList& files, Qt::DropAction effect);
    // The file a drag offers: the first of its file list, or the attachment
    // it offers as data saved to a new temporary file; empty when none.
    QString GetFileNameFromDrag(const QMimeData* mime);
    // Runs the drag of a content (borrowed for the call) and gives the effect
    // the drop had. The window system's drag by default; tests put a scripted
    // drop in its place.
    using DragPerformer = std::function<Qt::DropAction(QMimeData* mime, Qt::DropActions allowed)>;
    void setDragPerformer(DragPerformer performer) { m_dragPerformer = std::move(performer); }

    // ThmTreeView::DragDropHandler.
    void treeStartDrag(QTreeWidgetItem* node) override { TreeProjectStartDrag(node); }
    void treeDragEnter(QDragEnterEvent* event) override;
    void treeDragMove(QDragMoveEvent* event) override { UOTargetDragOver(event); }
    void treeDragLeave() override { UOTargetDragLeave(); }
    void treeDrop(QDropEvent* event) override;

    // Item commands (each belongs to the item, order, link or configurator
    // functions that carry it out).
    void ProjectNewProject();
    void ProjectNewProductPDB();
    void ProjectNewAccPDB();
    void ProjectNewAccExtSimple();
    void ProjectNewAccSpare();
    void ProjectNewProductTORVA();
    void ProjectEditProductTORVA();
    void ProjectNewProductExtSimple();
    void ProjectNewProductExtComplex();
    void ProjectNewProductSpare();
    void ProjectAddDocument();
    void ProjectNewRevision();
    // A product of the selected node's project, or an accessory of its
    // product, picked from the spare or the external catalogue.
    void ProjectCreateExtSpareProduct(bool spare);
    void ProjectCreateExtSpareAccessory(bool spare);
    void ProjectCustomerOrder();
    // "Find ..." beside the quotation's customer: the customer from the
    // address book, and its commission for the products when asked.
    void TabQuotGetCustomer();
    void ProjectPurchaseOrder();
    void ProjectRenameItem();
    void ProjectSearch();
    void ProjectSendAsEmail();
    void ProjectSendPurchaseOrder();
    void ProjectDisplayItemNumbers();
    // The item number information of the selected item: 0 the product's
    // parts, 1 the accessory's, 2 the product's with its accessories'.
    void ShowItemInfo(int kind);
    void DeleteSelectedItem();
    // Deletes the item of a node (asking first when confirm is set) and
    // gives the node selected afterwards.
    QTreeWidgetItem* DeleteItem(QTreeWidgetItem* node, bool confirm);
    // One press of the search dialog's find button; true when found.
    bool DlgSearchFind(const QString& text, bool matchCase, bool wholeWord);
    void QuickProd1Click();

    // --- the TORVA link (FormMainTorva.cpp) ----------------------------------
    // What the window waits for from TORVA: nothing (a result appends a
    // product), a new product, or the update of the product handed out.
    enum class TORVALink { Idle = 0, New = 1, Edit = 2 };
    TORVALink TORVALinkMode() const { return m_torvaLinkMode; }
    // The product handed out for editing, by ID: a tree rebuild keeps it.
    QString torvaEditProductID() const { return m_torvaEditID; }
    void EditWithTORVA();
    // A poke on the link: its result path is queued and handled from the
    // event loop once no modal dialog is open, one result after another.
    void DDEServerItemPokeData(const QString& text);
    // Handles the queued results now unless a dialog or a result is open.
    void handleTORVAResults();
    // One poked result: read, checked, appended or updated; the set's
    // files are deleted once it was handled, kept when it was not taken.
    void HandleTORVAResult(const QString& path);
    // True when the product was written (files may go); false when the
    // result was not taken.
    bool AppendTORVAProd(const torva::ResultSet& set);
    bool UpdateTORVAProd(const torva::ResultSet& set);
    link::LinkServer* linkServer() const { return m_linkServer.get(); }
    // Results waiting for a dialog to close.
    int waitingTORVAResults() const { return int(m_torvaPokes.size()); }
    // Told as a result goes through its steps ("taken" from the queue,
    // "read", "rows", "tree", "store"), each when it is done; for
    // measuring them.
    void setTORVAStepObserver(std::function<void(const char* step)> observer)
    {
        m_torvaStep = std::move(observer);
    }

    // --- the configurator in the window (FormMainPDB.cpp) -------------------
    // Whether the configurator's pending change may be left (asks first).
    bool TabPDBCheckUpdate();
    // The configurator tab shows the selected product or accessory.
    void InitPDBTab(bool accessory);
    // The node changed: the configurator forgets its working state.
    void ResetPDBTab();
    void OptionsPDB();
    // Builds the configurator tab's contents (once the data modules exist).
    void buildPDBTab();
    // The configurator's state, store and tab; null before buildPDBTab.
    class TPDBController* pdbController() const;

    // ProgressDisplay.
    void showProgress(const QString& text, int position) override;
    void hideProgress() override;

    // Named parts of the window, for the code that fills them.
    QAction* action(const QString& name) const { return m_actions.value(name); }
    QMenu* menu(const QString& name) const { return m_menus.value(name); }
    QTabWidget* pageDetails() const { return m_pageDetails; }
    ThmTreeView* treeProject() const override { return m_treeProject; }
    TProjectTree* projectTree() const override { return m_projectTree.get(); }
    QWidget* hostWindow() override { return this; }
    QToolBar* toolBar() const { return m_toolBar; }
    QMenu* popupTree() const { return m_popupTree; }
    QWidget* tabSheet(const QString& name) const override { return m_tabs.value(name); }

    bool workspaceVisible() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Makes the project tables in the database of `path`; on `server` when
    // given, whose address is written into `path` only when they are made.
    void createProjectDatabase(const QString& path, const db::ServerAddress* server);
    void buildMenus();
    void buildProjectMenu();
    void buildEditMenu();
    void buildPrintoutMenu();
    void connectPrintoutMenu();
    void buildToolsMenu();
    void buildPopupTree();
    void buildToolBar();
    void buildWorkspace();
    void buildViewers();
    void buildPages();
    void connectTree();
    void selectNodeOfKind(int kind, const QString& id);
    void showNothingViewer(const QString& path);
    void showPdf(const QString& path, const QString& tab);
    bool hasProjects() const;
    QTreeWidgetItem* selectedNode() const;
    void commandComesLater(const QString& what);
    // Merges the rows the import wizard brings into a catalogue or the
    // customers (the table component), by its key field.
    bool ImportData(const QString& tableComponent, const QString& keyField, const QString& caption);
    // Connects an action of the Tools menu's imports; false for any other.
    bool connectImportCommand(QAction* action);
    // [Tools] ExportPrices: the price export program's command line.
    QString exportPricesCommand() const;
    // format: 0 Word, 1 Excel.
    void exportQuotation(int format);
    ThmMAPI& mapiMain();
    // The order commands (FormMainOrders.cpp): purchase or customer orders
    // from the project of the selected node; the address picked for an
    // order tab's "Find ...".
    void createOrders(bool purchase);
    void orderFindAddress(TOrderPage& page, int addressBook);
    void lastOrderDeleted(bool purchase);
    bool copySelectedToClipboard();
    void buildBottomPanel();
    QAction* addAction(QMenu* menu, const QString& name, const QString& caption);
    QMenu* addMenu(const QString& name, const QString& caption);

    // Commands that move the tables for their work leave them on the
    // selection again, whichever way they end.
    class TablesFollowSelection {
    public:
        explicit TablesFollowSelection(TFormMain& main)
            : m_main(main)
        {}
        ~TablesFollowSelection() { m_main.PositionTablesOnSelection(); }
        TablesFollowSelection(const TablesFollowSelection&) = delete;
        TablesFollowSelection& operator=(const TablesFollowSelection&) = delete;

    private:
        TFormMain& m_main;
    };

    void FormShow();
    bool FormCloseQuery();
    void FormClose();

    // The tree and the options that later parts of the program fill in.
    bool closeEmbeddedDocument();
    void OptionsTORVA();
    void OptionsDOV();
    // The link server, started once the databases are open; its failure
    // is said in the status bar.
    void startTORVALink();
    // Whether there is a project for a new product (an open project
    // database and a selected node).
    bool hasCurrentProject() const;

    std::unique_ptr<link::LinkServer> m_linkServer;
    TORVALink m_torvaLinkMode = TORVALink::Idle;
    QString m_torvaEditID;
    QStringList m_torvaPokes;
    QStringList m_torvaHandled; // results handled in this session (a repeated poke counts once)
    bool m_torvaBusy = false;
    class QTimer* m_torvaWait = nullptr;
    std::function<void(const char*)> m_torvaStep;
    void torvaStepDone(const char* step)
    {
        if (m_torvaStep)
            m_torvaStep(step);
    }

    TFormData* m_data = nullptr;
    TFormDataPDB* m_pdb = nullptr;
    std::unique_ptr<output::PrintoutHost> m_printoutHost;
    std::unique_ptr<output::PrintoutController> m_printouts;
    std::unique_ptr<LanguageSource> m_languageSource;
    QList<QPointer<QWidget>> m_forms;
    QStringList m_folderCaptions;
    QString m_championPassword;
    bool m_shownOnce = false;
    bool m_closed = false;

    QHash<QString, QAction*> m_actions;
    QHash<QString, QMenu*> m_menus;
    QHash<QString, QWidget*> m_tabs;

    QWidget* m_panelEmptyWorkspace = nullptr;
    QWidget* m_panelWorkspace = nullptr;
    QToolBar* m_toolBar = nullptr;
    ThmTreeView* m_treeProject = nullptr;
    std::unique_ptr<TProjectTree> m_projectTree;
    QMenu* m_popupTree = nullptr;
    int m_viewKind = 0;
    bool m_suspendChangeCheck = false;
    QString m_activeBeforeView;
    QPointer<QDialog> m_searchDialog;
    QWidget* m_lastPage = nullptr;
    bool m_revertingPage = false;
    int m_pageViewsHeld = 0;
    bool m_pageViewPending = false;
    QString m_viewedDocument;
    QLabel* m_viewerNothing = nullptr;
    QLabel* m_viewPictImage = nullptr;
    QPdfView* m_viewerPdf = nullptr; // created on first use
    QPdfDocument* m_pdfDocument = nullptr;
    QPdfView* m_viewerOle = nullptr;
    QPdfDocument* m_oleDocument = nullptr;
    QLabel* m_oleStatus = nullptr;
    OfficePreview* m_officePreview = nullptr;
    ThmMAPI* m_mapiMain = nullptr; // the mail session, opened on first use
    QTreeWidget* m_overviewGrid = nullptr;
    TQuotationPage* m_quotationPage = nullptr;
    TDetailedPricePage* m_detailedPricePage = nullptr;
    TOrderPage* m_custOrderPage = nullptr;
    TOrderPage* m_purchOrderPage = nullptr;
    QSplitter* m_splitter = nullptr;
    QTabWidget* m_pageDetails = nullptr;
    QWidget* m_panelProgress = nullptr;
    QLabel* m_lblProgress = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QList<QLabel*> m_statusPanels;
    bool m_busyCursor = false;

    // Drag state: the node dragged out (kind and ID, found again when
    // needed: the tree may change under a drag) and its file; what is dragged
    // over the tree.
    QTreeWidgetItem* draggedNode() const;
    void clearDragSource();
    void statusDragText(const QString& text);
    QTreeWidgetItem* dropTargetAt(const QPoint& pos);
    int m_dragNodeKind = 0;
    QString m_dragNodeID;
    QString m_dragFile;
    const QMimeData* m_dragMime = nullptr;
    DragPerformer m_dragPerformer;
    bool m_overTarget = false;
    int m_dropKind = DropUnknown;
    QString m_dropFile;
    QStringList m_dropFiles;
    QString m_dropName;      // the item name of the drop header
    QString m_dropSavedFile; // an attachment saved for this drag, removed unless it is dropped
    QPersistentModelIndex m_lastExpandButton;
    // Transfer files written by this window: path -> size and modification
    // time as written, so that a file another program has replaced since is
    // left alone.
    QHash<QString, std::pair<qint64, qint64>> m_transferFiles;
    // A drop of our own drag on the tree, carried out once the drag is over.
    struct OwnDrop {
        QPersistentModelIndex target;
        bool onEmptyArea = false;
        int kind = 0;
        QStringList files;
        Qt::DropAction effect = Qt::IgnoreAction;
    };
    std::optional<OwnDrop> m_ownDrop;
};

} // namespace kiro
