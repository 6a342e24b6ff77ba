/*
 * Builds and runs the main window: menus, a workspace of the project tree beside a tabbed detail
 * area, and a bottom strip that shows either the status panels or a progress bar. The constructor
 * builds the widgets and loads the settings file, and attachDataModules wires in the data modules;
 * until then m_data is null and the menu handlers return early. On the first show the workspace is
 * closed and a posted event runs SetupMain, which opens the databases in a fixed order and stops
 * at the first failure. SetupTitle, SetupMenus and SetupAppMode set the title and menu visibility
 * from whether projects are connected and from the access mode. Closing passes through
 * FormCloseQuery and then FormClose, which saves the settings only once.
 */
#include "app/FormMain.h"
#include "platform/link/LinkServer.h"
#include "output/Printouts.h"

#include "app/ui/DialogService.h"
#include "app/ui/FormTranslation.h"
#include "app/ui/InputText.h"
#include "app/ui/LanguageSource.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "dialogs/Lang.h"
#include "dialogs/OptCurr.h"
#include "dialogs/OptDiscMarg.h"
#include "dialogs/OptMail.h"
#include "dialogs/OptProj.h"
#include "dialogs/OptUnits.h"
#include "dialogs/UserInfo.h"
#include "links/LogView.h"
#include "pdb/DataPDB.h"
#include "platform/ThmMAPI.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/pages/OrderPages.h"
#include "tree/pages/QuotationPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kiro {

namespace {

// A private event type used to run SetupMain from the event loop after the first show.
const QEvent::Type SetupEventType = static_cast<QEvent::Type>(QEvent::User + 101);

// Object name and default caption of one detail tab; the name is the key the tab is stored under
// in m_tabs.
struct TabSheet {
    const char* name;
    const char* caption;
};

// The detail pages in page order; each node kind shows a subset of them.
constexpr TabSheet DetailTabs[] = {
    {"TabQuotation", "Quotation"},
    {"TabOverview", "Overview"},
    {"TabCustomerOrder", "Customer Order"},
    {"TabPurchaseOrder", "Purchase Order"},
    {"TabProjectInformation", "Project information"},
    {"TabProdList", "Product list"},
    {"TabProjDocs", "Project documents"},
    {"TabPDB", "PDB"},
    {"TabTechProd", "Technical Data - Product"},
    {"TabTechAcc", "Technical Data - Accessory"},
    {"TabDetailedPrice", "Detailed Price"},
    {"TabCurve", "Curve"},
    {"TabProdDocs", "Documents"},
    {"TabAccList", "Accessory List"},
    {"TabViewOLE", "View - OLE"},
    {"TabViewPDF", "View - PDF"},
    {"TabViewPict", "View - Picture"},
    {"TabViewNothing", "View - Unknown"},
};

// Fixed widths of status panels 0 to 4. Panel 5, the filter text, has no fixed width and takes the
// remaining space.
constexpr int StatusPanelWidths[] = {60, 120, 60, 120, 60, 600};

// The one source of the base title, shared by the window title, the application title and the
// About text.
QString baseTitle()
{
    return QStringLiteral("ZEK - KIRO");
}

} // namespace

// The order matters: buildWorkspace creates the tree and the tab widget that FormCreate clears.
// The menus must exist before attachDataModules fills MenuView.
TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(baseTitle());
    // Indices 0 to 2 are products, documents and accessories; SetLangApplication replaces them by
    // the same indices.
    m_folderCaptions = {QStringLiteral("Products"), QStringLiteral("Documents"), QStringLiteral("Accessories")};
    // The main window is the first form in m_forms, so TranslateAllForms translates it too.
    m_forms.append(this);
    // Room for the quotation page's three groups side by side with their
    // captions whole, in every language.
    resize(1200, 800);
    buildMenus();
    buildWorkspace();
    FormCreate();
}

TFormMain::~TFormMain()
{
    // Also called in FormClose; the destructor covers a window destroyed without being closed.
    RemoveTransferFiles();
    // The translator lambda holds a raw pointer into m_languageSource, and that member is
    // destroyed after this body runs. Clearing the translator first leaves no translator pointing
    // at a freed source.
    if (m_languageSource)
        setFormTranslator({});
    setProgressDisplay(nullptr);
    // Pops the wait cursor if a status action or progress display was still showing.
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

// With a null data module only the two pointers are stored, and the tree, pages and translator
// stay unbuilt. With data, the order matters: the project tree needs m_treeProject from
// buildWorkspace, and its view menu needs MenuView from buildMenus.
void TFormMain::attachDataModules(TFormData* data, TFormDataPDB* pdb)
{
    m_data = data;
    m_pdb = pdb;
    if (data) {
        data->setTextInput([](const QString& prompt, QString& value) { return InputText(prompt, value); });
        m_languageSource = std::make_unique<LanguageSource>(*data);
        setFormTranslator([source = m_languageSource.get()](QWidget& form) { translateForm(form, *source); });
        m_projectTree = std::make_unique<TProjectTree>(*data, *m_treeProject, *this);
        m_projectTree->BuildViewMenu(*m_menus.value(QStringLiteral("MenuView")));
        connectTree();
        buildPages();
    }
}

void TFormMain::connectTree()
{
    // TreeProjectChanging is asked before the selection moves, and its result can keep the current
    // node.
    m_treeProject->setChangingHandler([this](QTreeWidgetItem* to) { return TreeProjectChanging(to); });
    m_treeProject->setDragDropHandler(this);
    connect(m_treeProject, &ThmTreeView::nodeChanged, this, &TFormMain::TreeProjectChange);
    // A right-click first selects the node under the cursor, so the popup acts on that node. A
    // click on empty space keeps the old selection and still opens the menu.
    connect(m_treeProject, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* node = m_treeProject->itemAt(pos))
            m_treeProject->setCurrentItem(node);
        m_popupTree->popup(m_treeProject->viewport()->mapToGlobal(pos));
    });
}

// If no node of that kind and ID exists, the current selection stays as it is.
void TFormMain::selectNodeOfKind(int kind, const QString& id)
{
    if (QTreeWidgetItem* node = FindNodeByKindAndID(*m_treeProject, kind, id))
        m_treeProject->setCurrentItem(node);
}

// Forms added here are translated by TranslateAllForms; a form destroyed since then is skipped
// there.
void TFormMain::registerForm(QWidget* form)
{
    m_forms.append(form);
}

// Both the menu and its menu action carry the name, and the menu is registered by name so
// SetupMenus and SetupAppMode can show or hide it later.
QMenu* TFormMain::addMenu(const QString& name, const QString& caption)
{
    QMenu* m = menuBar()->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    m_menus.insert(name, m);
    return m;
}

// Registers the action by name; the Setup methods look actions up by these names, so renaming one
// here means renaming it there too.
QAction* TFormMain::addAction(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    m_actions.insert(name, a);
    return a;
}

void TFormMain::buildMenus()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu"));

    QMenu* project = addMenu(QStringLiteral("MenuProject"), QStringLiteral("&Project"));
    QAction* projectExit = addAction(project, QStringLiteral("MenuProjectExit"), QStringLiteral("E&xit"));
    connect(projectExit, &QAction::triggered, this, &TFormMain::ProjectExit);
    buildProjectMenu();

    addMenu(QStringLiteral("MenuEdit"), QStringLiteral("&Edit"));
    buildEditMenu();
    addMenu(QStringLiteral("MenuView"), QStringLiteral("&View"));
    addMenu(QStringLiteral("MenuPrintout"), QStringLiteral("P&rintout"));
    buildPrintoutMenu();
    ClearOutgoingMail();
    QMenu* tools = addMenu(QStringLiteral("MenuTools"), QStringLiteral("&Tools"));
    connect(addAction(tools, QStringLiteral("MenuToolsLog"), QStringLiteral("View &log ...")), &QAction::triggered,
            this, [this] {
                // Without connected projects there is nothing to list, and the command does
                // nothing.
                if (!m_data || !m_data->projectsConnected())
                    return;
                // The projects the Projects table shows, as the tree would.
                QList<LogTreeNode> nodes;
                db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
                const int id = projects.fieldByName(QStringLiteral("ID")).index();
                const int name = projects.fieldByName(QStringLiteral("Name")).index();
                const int revision = projects.fieldByName(QStringLiteral("Revision")).index();
                // One log node per row of the Projects table, captioned name and revision, so name
                // "Main" with revision "2" becomes "Main:2".
                for (int r = 0; r < projects.recordCount(); ++r)
                    nodes.append({projects.rowValue(r, id).toString(),
                                  QStringLiteral("%1:%2").arg(projects.rowValue(r, name).toString(),
                                                              projects.rowValue(r, revision).toString()),
                                  QIcon(),
                                  {}});
                ToolsViewLogs(*m_data, nodes, this);
            });
    buildToolsMenu();

    QMenu* db = addMenu(QStringLiteral("MenuDB"), QStringLiteral("&Database"));
    connect(addAction(db, QStringLiteral("MenuDBDirectories"), QStringLiteral("&Directories ...")), &QAction::triggered,
            this, &TFormMain::DatabaseDirectories);
    connect(addAction(db, QStringLiteral("MenuDBProjectSelect"), QStringLiteral("&Select project database ...")),
            &QAction::triggered, this, &TFormMain::DatabaseProjectSelect);
    connect(addAction(db, QStringLiteral("MenuDBProjectNew"), QStringLiteral("Create &new project database ...")),
            &QAction::triggered, this, &TFormMain::DatabaseProjectNew);
    connect(addAction(db, QStringLiteral("MenuDBProjectNewServer"),
                      QStringLiteral("Create new project database on a ser&ver ...")),
            &QAction::triggered, this, &TFormMain::DatabaseProjectNewServer);
    QAction* sep1 = db->addSeparator();
    sep1->setObjectName(QStringLiteral("MenuDB_1"));
    // Separators are registered like actions so SetupMenus and SetupAppMode can hide them by name.
    m_actions.insert(sep1->objectName(), sep1);
    connect(addAction(db, QStringLiteral("MenuDBProjectEmpty"), QStringLiteral("&Empty project database ...")),
            &QAction::triggered, this, &TFormMain::DatabaseProjectEmpty);
    connect(addAction(db, QStringLiteral("MenuDBProjectCopyServer"),
                      QStringLiteral("C&opy project database to a server ...")),
            &QAction::triggered, this, &TFormMain::DatabaseProjectCopyToServer);
    connect(addAction(db, QStringLiteral("MenuDBProjectClose"), QStringLiteral("&Close project database")),
            &QAction::triggered, this, &TFormMain::DatabaseProjectClose);
    QAction* sep2 = db->addSeparator();
    sep2->setObjectName(QStringLiteral("MenuDB_2"));
    m_actions.insert(sep2->objectName(), sep2);
    connect(addAction(db, QStringLiteral("MenuDBRepairTable"), QStringLiteral("&Repair table ...")),
            &QAction::triggered, this, &TFormMain::DatabaseRepair);
    QAction* sep3 = db->addSeparator();
    sep3->setObjectName(QStringLiteral("MenuDB_3"));
    m_actions.insert(sep3->objectName(), sep3);
    QAction* dbExit = addAction(db, QStringLiteral("MenuDBExit"), QStringLiteral("E&xit"));
    connect(dbExit, &QAction::triggered, this, &TFormMain::ProjectExit);

    QMenu* options = addMenu(QStringLiteral("MenuOptions"), QStringLiteral("&Options"));
    connect(addAction(options, QStringLiteral("MenuOptionsUserInfo"), QStringLiteral("User &information ...")),
            &QAction::triggered, this, &TFormMain::OptionsUserInfo);
    connect(addAction(options, QStringLiteral("MenuOptionsLanguage"), QStringLiteral("&Language ...")),
            &QAction::triggered, this, &TFormMain::OptionsLanguages);
    options->addSeparator();
    // The price options edit the selected project's own rates, discounts and
    // margins beside the system's; without a selected node only the system's.
    connect(addAction(options, QStringLiteral("MenuOptionsCurrencies"), QStringLiteral("&Currencies ...")),
            &QAction::triggered, this, [this] {
                // Passes whether a tree node is selected, so the dialog knows whether the
                // project's own values apply.
                if (m_data)
                    OptionsCurrencies(*m_data, selectedNode() != nullptr, this);
            });
    connect(addAction(options, QStringLiteral("MenuOptionsDiscounts"), QStringLiteral("Di&scounts and margins ...")),
            &QAction::triggered, this, [this] {
                if (m_data)
                    OptionsDiscounts(*m_data, selectedNode() != nullptr, NodeKindOf(selectedNode()) == NodeKindProduct,
                                     this);
            });
    connect(addAction(options, QStringLiteral("MenuOptionsUnits"), QStringLiteral("U&nits ...")), &QAction::triggered,
            this, [this] {
                if (!m_data)
                    return;
                // The tables stand on the selected node, so "this product" and
                // "this project" apply to what the user sees selected.
                const int kind = NodeKindOf(selectedNode());
                // A project counts as selected only if a node is selected and the Projects table
                // has rows. The item and accessory flags are passed only together with that, so
                // with an empty Projects table all three are false.
                const bool projectSelected = selectedNode() != nullptr
                    && !m_data->table(QStringLiteral("TableProjects")).isEmpty();
                const bool itemSelected = kind == NodeKindProduct || kind == NodeKindAccessory;
                OptionUnits(*m_data, projectSelected, projectSelected && itemSelected,
                            projectSelected && kind == NodeKindAccessory, this);
            });
    connect(addAction(options, QStringLiteral("MenuOptionsProject"), QStringLiteral("&Project ...")),
            &QAction::triggered, this, [this] {
                OptionsProject(
                    [this] {
                        // The tree is retitled only if it exists, because project options can
                        // change how nodes are captioned.
                        if (m_projectTree)
                            m_projectTree->RetextTree();
                    },
                    this);
            });
    connect(addAction(options, QStringLiteral("MenuOptionsMail"), QStringLiteral("&E-mail and export ...")),
            &QAction::triggered, this, [this] { OptionsMail(this); });
    options->addSeparator();
    // The options of the configurator and of the links to other programs
    // come with those functions.
    for (const auto& item : {std::pair{"MenuOptionsPDB", "&Manufacturing plant ..."},
                             std::pair{"MenuOptionsTORVA", "&TORVA ..."}, std::pair{"MenuOptionsDOV", "&DOV ..."}})
        addAction(options, QString::fromLatin1(item.first), QString::fromUtf8(item.second))->setEnabled(false);
    // Of the three items added disabled, the DOV and TORVA items are switched back on and
    // connected; MenuOptionsPDB stays disabled.
    m_actions.value(QStringLiteral("MenuOptionsDOV"))->setEnabled(true);
    connect(m_actions.value(QStringLiteral("MenuOptionsDOV")), &QAction::triggered, this, [this] { OptionsDOV(); });
    QAction* optionsTorva = m_actions.value(QStringLiteral("MenuOptionsTORVA"));
    optionsTorva->setEnabled(true);
    connect(optionsTorva, &QAction::triggered, this, &TFormMain::OptionsTORVA);

    QMenu* help = addMenu(QStringLiteral("MenuHelp"), QStringLiteral("&Help"));
    QAction* index = addAction(help, QStringLiteral("MenuHelpIndex"), QStringLiteral("&Index ..."));
    index->setShortcut(QKeySequence(Qt::Key_F1));
    connect(index, &QAction::triggered, this, [] { OpenHelp(); });
    QAction* about = addAction(help, QStringLiteral("MenuHelpAbout"), QStringLiteral("&About ..."));
    connect(about, &QAction::triggered, this, [this] {
        // The About dialog lives on the stack and is translated before it is shown, like other
        // dialogs.
        QDialog dialog(this);
        dialog.setObjectName(QStringLiteral("DlgAbout"));
        dialog.setWindowTitle(QStringLiteral("About"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* text = new QLabel(QStringLiteral("<h3>%1</h3><p>%2 %3</p><p>Sales tool for the pumps and "
                                               "accessories of the ZEK range.</p>")
                                    .arg(baseTitle(), programName(), programVersion()),
                                &dialog);
        text->setObjectName(QStringLiteral("DlgAboutText"));
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        layout->addWidget(buttons);
        TranslateForm(dialog);
        ExecDialog(dialog);
    });

    // Top-level commands beside the menus.
    QAction* quick = menuBar()->addAction(QStringLiteral("QuickProd!"));
    // The quick command is registered by name because SetupMenus shows it only while projects are
    // connected.
    quick->setObjectName(QStringLiteral("QuickProd1"));
    m_actions.insert(quick->objectName(), quick);
    connect(quick, &QAction::triggered, this, &TFormMain::QuickProd1Click);
    // Test1 gets the caption "Test!" and Overview1 gets "Overview!". Both stay hidden and are
    // registered only so they can be found by name.
    for (const char* hidden : {"Test1", "Overview1"}) {
        QAction* a =
            menuBar()->addAction(QString::fromLatin1(hidden) == QLatin1String("Test1") ? QStringLiteral("Test!")
                                                                                       : QStringLiteral("Overview!"));
        a->setObjectName(QString::fromLatin1(hidden));
        a->setVisible(false);
        m_actions.insert(a->objectName(), a);
    }
}

void TFormMain::buildWorkspace()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("PanelMain"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // This panel and m_panelWorkspace share the central layout, and SetupMain and CloseMain keep
    // exactly one of them visible.
    m_panelEmptyWorkspace = new QWidget(central);
    m_panelEmptyWorkspace->setObjectName(QStringLiteral("PanelEmptyWorkspace"));
    m_panelEmptyWorkspace->setAutoFillBackground(true);
    {
        QPalette pal = m_panelEmptyWorkspace->palette();
        // Takes the palette's Dark and BrightText roles, so the hint stays readable under any
        // style.
        pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
        pal.setColor(QPalette::WindowText, pal.color(QPalette::BrightText));
        m_panelEmptyWorkspace->setPalette(pal);
        auto* emptyLayout = new QVBoxLayout(m_panelEmptyWorkspace);
        auto* hint = new QLabel(QStringLiteral("No project database is open.\n"
                                               "Choose the databases in the Database menu."),
                                m_panelEmptyWorkspace);
        hint->setObjectName(QStringLiteral("LblEmptyWorkspace"));
        hint->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(hint);
    }
    layout->addWidget(m_panelEmptyWorkspace, 1);

    m_panelWorkspace = new QWidget(central);
    m_panelWorkspace->setObjectName(QStringLiteral("PanelWorkspace"));
    auto* workLayout = new QHBoxLayout(m_panelWorkspace);
    workLayout->setContentsMargins(0, 0, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, m_panelWorkspace);
    m_splitter->setObjectName(QStringLiteral("Splitter"));
    m_splitter->setChildrenCollapsible(false);

    auto* panelTree = new QWidget(m_splitter);
    panelTree->setObjectName(QStringLiteral("PanelTree"));
    panelTree->setMinimumWidth(60);
    auto* treeLayout = new QVBoxLayout(panelTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    m_toolBar = new QToolBar(panelTree);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setFixedHeight(28);
    m_toolBar->setIconSize(QSize(17, 17));
    // Nine buttons share the tree's width; tight buttons keep them all in view.
    m_toolBar->setContentsMargins(0, 0, 0, 0);
    m_toolBar->layout()->setSpacing(0);
    m_toolBar->setStyleSheet(QStringLiteral("QToolButton { padding: 1px; margin: 0px; }"));
    treeLayout->addWidget(m_toolBar);
    m_treeProject = new ThmTreeView(panelTree);
    m_treeProject->setObjectName(QStringLiteral("TreeProject"));
    m_treeProject->setHeaderHidden(true);
    m_treeProject->setContextMenuPolicy(Qt::CustomContextMenu);
    treeLayout->addWidget(m_treeProject, 1);
    // Called after the tree exists because the toolbar sits above it in the same panel.
    buildToolBar();

    auto* panelDetails = new QWidget(m_splitter);
    panelDetails->setObjectName(QStringLiteral("PanelDetails"));
    panelDetails->setMinimumWidth(60);
    auto* detailsLayout = new QVBoxLayout(panelDetails);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    m_pageDetails = new QTabWidget(panelDetails);
    m_pageDetails->setObjectName(QStringLiteral("PageDetails"));
    m_pageDetails->setFocusPolicy(Qt::NoFocus);
    // One empty sheet per DetailTabs entry, in that order, each stored in m_tabs under its object
    // name for buildPages and buildViewers to fill.
    for (const TabSheet& tab : DetailTabs) {
        auto* sheet = new QWidget(m_pageDetails);
        sheet->setObjectName(QString::fromLatin1(tab.name));
        m_pageDetails->addTab(sheet, QString::fromLatin1(tab.caption));
        m_tabs.insert(sheet->objectName(), sheet);
    }
    detailsLayout->addWidget(m_pageDetails);

    // The viewers go onto the tabs just created, so this call must follow the loop.
    buildViewers();
    connect(m_pageDetails, &QTabWidget::currentChanged, this, [this](int) {
        QWidget* now = m_pageDetails->currentWidget();
        // While a refused switch is being undone, the page set back is only recorded and no
        // handler runs.
        if (m_revertingPage) {
            m_lastPage = now;
            return;
        }
        if (now == m_lastPage)
            return;
        // The tab row has no "changing" notice; a refused switch goes back
        // to the page that was left.
        if (!PageDetailsChanging(m_lastPage)) {
            m_revertingPage = true;
            m_pageDetails->setCurrentWidget(m_lastPage);
            m_revertingPage = false;
            return;
        }
        m_lastPage = now;
        PageDetailsChange();
    });
    buildPopupTree();

    m_splitter->addWidget(panelTree);
    m_splitter->addWidget(panelDetails);
    // Only the details side stretches, so widening the window leaves the tree width as set.
    m_splitter->setStretchFactor(1, 1);
    // Wide enough for the nine toolbar buttons and the usual captions.
    m_splitter->setSizes({250, 774});
    workLayout->addWidget(m_splitter);
    layout->addWidget(m_panelWorkspace, 1);

    buildBottomPanel();
    // buildBottomPanel returns nothing, so the panel is found by its object name and moved into
    // the central layout.
    layout->addWidget(findChild<QWidget*>(QStringLiteral("PanelBottom")));
    setCentralWidget(central);
}

void TFormMain::buildBottomPanel()
{
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PanelBottom"));
    auto* layout = new QVBoxLayout(bottom);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The progress panel starts hidden; showProgress swaps it in for the status bar and
    // hideProgress swaps it back.
    m_panelProgress = new QWidget(bottom);
    m_panelProgress->setObjectName(QStringLiteral("FormMainPanelProgress"));
    auto* progressLayout = new QHBoxLayout(m_panelProgress);
    progressLayout->setContentsMargins(4, 1, 4, 1);
    m_lblProgress = new QLabel(QStringLiteral("Working ..."), m_panelProgress);
    m_lblProgress->setObjectName(QStringLiteral("FormMainLblProgress"));
    m_lblProgress->setFixedWidth(400);
    m_progressBar = new QProgressBar(m_panelProgress);
    m_progressBar->setObjectName(QStringLiteral("FormMainProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    progressLayout->addWidget(m_lblProgress);
    progressLayout->addWidget(m_progressBar, 1);
    m_panelProgress->setVisible(false);
    layout->addWidget(m_panelProgress);

    m_statusBar = new QStatusBar(bottom);
    m_statusBar->setObjectName(QStringLiteral("FormMainStatusBar"));
    m_statusBar->setSizeGripEnabled(true);
    // Even indices are captions without a frame. Odd indices are sunken value panels: 1 holds the
    // user, 3 the sorting and 5 the filter, the indices the StatusSet methods use.
    const char* labels[] = {"User", "", "Sorting", "", "Filter", ""};
    for (int i = 0; i < 6; ++i) {
        auto* panel = new QLabel(QString::fromLatin1(labels[i]), m_statusBar);
        panel->setObjectName(QStringLiteral("FormMainStatusPanel%1").arg(i));
        const bool bevel = (i % 2) == 1;
        if (bevel) {
            panel->setFrameShape(QFrame::Panel);
            panel->setFrameShadow(QFrame::Sunken);
        }
        // The flag is stored on the label as a dynamic property, readable by style sheets or other
        // code.
        panel->setProperty("bevel", bevel);
        // Panels 0 to 4 take their widths from StatusPanelWidths. Panel 5 gets a minimum of 120
        // and stretch 1, so it takes the remaining width.
        if (i < 5)
            panel->setFixedWidth(StatusPanelWidths[i]);
        else
            panel->setMinimumWidth(120);
        m_statusBar->addWidget(panel, i == 5 ? 1 : 0);
        m_statusPanels.append(panel);
    }
    layout->addWidget(m_statusBar);
    // The progress panel takes the status bar's place at the same height:
    // the panes above (the configurator lays its rows out anew on every
    // resize) are not resized whenever work starts or ends.
    bottom->setFixedHeight(std::max(m_panelProgress->sizeHint().height(), m_statusBar->sizeHint().height()));
}

void TFormMain::FormCreate()
{
    app().setWorkDir(QDir::currentPath());
    app().setApplicationTitle(baseTitle());

    // The tree and every tab start empty and hidden; the pages are shown again later by the code
    // that handles tree selection.
    m_treeProject->clear();
    for (int i = 0; i < m_pageDetails->count(); ++i)
        m_pageDetails->setTabVisible(i, false);
    m_pageDetails->setVisible(false);

    // The settings file lives in the start directory; a first run there
    // starts from the defaults shipped beside the program, and an existing
    // file is never overwritten.
    const QString iniName = QStringLiteral("KIRO.INI");
    const QString target = app().workDir() + iniName;
    const QString shipped = app().exeDir() + iniName;
    // The shipped file is copied only if no settings file exists yet, the program directory is
    // known, a shipped file exists, and it is not the target file itself. The last check stops
    // copying a file onto itself when the program starts in its own directory.
    if (!QFile::exists(target) && !app().exeDir().isEmpty() && QFile::exists(shipped) &&
        QFileInfo(shipped).canonicalFilePath() != QFileInfo(target).absoluteFilePath()) {
        if (!QFile::copy(shipped, target))
            ShowPlainMessage(QStringLiteral("Could not copy default settings!"));
        else
            QFile(target).setPermissions(QFile(target).permissions() | QFileDevice::WriteOwner);
    }
    settings().open(target);

    // All eight groups are loaded in this order from the file opened above.
    settings().LoadSystemSettings();
    settings().LoadSpecialSettings();
    settings().LoadProjectSettings();
    settings().LoadPDBSettings();
    settings().LoadPrintoutSettings();
    settings().LoadPrinterSettings();
    settings().LoadCurveSettings();
    settings().LoadTORVASettings();

    setAcceptDrops(true);
    // Makes the main window the display that progress reports go to; the destructor and FormClose
    // clear it again.
    setProgressDisplay(this);
}

void TFormMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // showEvent also comes on restore after minimizing; the flag limits FormShow to the first
    // show.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TFormMain::FormShow()
{
    // The access mode is known from the logon by now, so menu visibility is set before anything
    // opens.
    SetupAppMode();
    StatusSetUser(app().currentUserID());
    // Starts from the closed state: empty workspace visible, any session closed, and title and
    // menus matching.
    CloseMain();
    // The databases open after the window has painted: the event is
    // delivered by the event loop, never from inside the show.
    QCoreApplication::postEvent(this, new QEvent(SetupEventType));
}

bool TFormMain::event(QEvent* event)
{
    // Consumes the event posted by FormShow; every other event goes to the base class.
    if (event->type() == SetupEventType) {
        SetupMain();
        return true;
    }
    return QMainWindow::event(event);
}

void TFormMain::SetupMain()
{
    // Each step runs only if every earlier one succeeded, so the first failure stops the rest. If
    // the data modules are missing, nothing is opened.
    bool ok = m_data && m_pdb;
    const QString language = GetLangID();
    ok = ok && m_data->OpenSession() && m_data->OpenSystem();
    // The champion password is tested once the system data is open, and it is cleared whether it
    // matches or not. A match switches to champion mode and reapplies the menus; a mismatch only
    // informs the user, and standard access remains.
    if (ok && !m_championPassword.isEmpty()) {
        const bool granted = m_data->ChampionPasswordMatches(m_championPassword);
        m_championPassword.clear();
        if (granted) {
            app().setAppMode(AppContext::Champion);
            SetupAppMode();
        } else {
            MsgOK(QStringLiteral("The password for champion access is not correct. You work with standard access."));
        }
    }
    ok = ok && m_data->OpenLang();
    // The application language is set as soon as the language tables are open, before the
    // remaining databases.
    if (ok)
        SetLangApplication(language);
    ok = ok && m_data->OpenAddress() && m_data->OpenProjects() && m_data->OpenExternal() && m_data->OpenSpares() &&
         m_pdb->OpenPDB(settings().databases().PDB);

    // On any failure the session is closed and the empty workspace stays visible.
    if (!ok) {
        if (m_data)
            m_data->CloseSession();
    } else {
        SetLangOther(language);
        m_panelEmptyWorkspace->setVisible(false);
        m_panelWorkspace->setVisible(true);
        repaint();
        // m_projectTree exists here, because ok implies a data module, and attachDataModules
        // builds the tree whenever it gets one.
        m_projectTree->ViewFilter();
        m_projectTree->ViewSort(settings().project().Sorting);
        QString id = app().currentUserID();
        QString name = app().currentUserName();
        QString company = app().currentUserCompany();
        // A user found in the users table supplies the name and company. Otherwise the user-info
        // dialog is run with the true flag, where OptionsUserInfo passes false. If both fail, the
        // current user details are kept.
        if (m_data->UsersFindFullName(id, name, company) || ExecuteUserInfo(*m_data, id, name, company, true)) {
            app().setCurrentUserID(id);
            app().setCurrentUserName(name);
            app().setCurrentUserCompany(company);
        }
        StatusSetSorting();
    }
    // The title and menus are set on both paths, so they reflect whether projects are connected.
    SetupTitle();
    SetupMenus();

    // The startup displays below need an open settings file, not a successful open. The DOV
    // display is on unless the settings file says otherwise.
    if (ok)
        startTORVALink();
    if (settings().isOpen()) {
        if (settings().torva().DisplayAtStart)
            OptionsTORVA();
        if (settings().file().readBool(QStringLiteral("DOV"), QStringLiteral("DisplayAtStart"), true))
            OptionsDOV();
    }
}

void TFormMain::CloseMain()
{
    m_panelWorkspace->setVisible(false);
    m_panelEmptyWorkspace->setVisible(true);
    // Repaints at once so the empty panel is drawn before the session is closed.
    repaint();
    if (m_data)
        m_data->CloseSession();
    SetupTitle();
    SetupMenus();
}

void TFormMain::SetupTitle()
{
    QString title = baseTitle();
    // With projects connected the directory is appended in native form, for example base title
    // followed by " : [/data/projects]".
    if (m_data && m_data->projectsConnected())
        title = QStringLiteral("%1 : [%2]").arg(baseTitle(), QDir::toNativeSeparators(m_data->projectsDirectory()));
    app().setApplicationTitle(title);
    setWindowTitle(title);
}

void TFormMain::SetupMenus()
{
    const bool connected = m_data && m_data->projectsConnected();
    // Without connected projects only the Database menu remains in the menu bar.
    for (const char* name : {"MenuProject", "MenuEdit", "MenuView", "MenuPrintout", "MenuOptions", "MenuHelp"})
        m_menus.value(QString::fromLatin1(name))->menuAction()->setVisible(connected);
    m_actions.value(QStringLiteral("QuickProd1"))->setVisible(connected);
    // The maintenance commands are for champion access only.
    m_menus.value(QStringLiteral("MenuTools"))
        ->menuAction()
        ->setVisible(connected && app().appMode() == AppContext::Champion);
    // The empty and close commands need an open project database; repairing a table is offered
    // only while none is open.
    m_actions.value(QStringLiteral("MenuDBProjectEmpty"))->setEnabled(connected);
    m_actions.value(QStringLiteral("MenuDBProjectClose"))->setEnabled(connected);
    // The Database menu's own exit item and its separator appear only while the Project menu, with
    // its exit item, is hidden.
    m_actions.value(QStringLiteral("MenuDB_3"))->setVisible(!connected);
    m_actions.value(QStringLiteral("MenuDBRepairTable"))->setEnabled(!connected);
    m_actions.value(QStringLiteral("MenuDBExit"))->setVisible(!connected);
    // Alt+X exits from whichever Exit item is on offer; two actions holding
    // the same shortcut would make it ambiguous.
    const QKeySequence exitKey(Qt::ALT | Qt::Key_X);
    m_actions.value(QStringLiteral("MenuProjectExit"))->setShortcut(connected ? exitKey : QKeySequence());
    m_actions.value(QStringLiteral("MenuDBExit"))->setShortcut(connected ? QKeySequence() : exitKey);
}

void TFormMain::SetupAppMode()
{
    // The champion-only Database items are hidden in standard mode. The Tools menu follows the
    // same rule as in SetupMenus, so the result does not depend on which of the two ran last.
    const bool champion = app().appMode() == AppContext::Champion;
    for (const char* name : {"MenuDBProjectEmpty", "MenuDBProjectCopyServer", "MenuDB_2", "MenuDBRepairTable"})
        m_actions.value(QString::fromLatin1(name))->setVisible(champion);
    m_menus.value(QStringLiteral("MenuTools"))
        ->menuAction()
        ->setVisible(champion && m_data && m_data->projectsConnected());
}

void TFormMain::ProjectExit()
{
    // If an embedded document was open, the first Exit only closes it and the window stays open.
    if (closeEmbeddedDocument())
        return;
    close();
}

bool TFormMain::closeEmbeddedDocument()
{
    // The embedded document viewer comes with the detail pages; until then
    // nothing is ever open in place.
    return false;
}


bool TFormMain::FormCloseQuery()
{
    // Nothing the user typed or chose is lost by closing: the pending
    // configuration is asked about wherever it is, and what the controls
    // hold is posted; a refusal keeps the window open.
    if (m_closed || !m_data || !m_data->projectsConnected())
        return true;
    // SettlePendingChanges decides; a false result keeps the window open.
    return SettlePendingChanges();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // A refused close query ignores the event, and FormClose does not run.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TFormMain::FormClose()
{
    // FormClose can be reached more than once; the flag makes only the first call do the work.
    if (m_closed)
        return;
    m_closed = true;
    RemoveTransferFiles();
    if (m_data) {
        // The session is closed before the private directory is cleaned up.
        m_data->CloseSession();
        m_data->CleanupPrivateDir();
    }
    if (settings().isOpen()) {
        // A SettingsError stops the remaining saves and is reported, and the settings file is
        // still closed afterwards.
        try {
            // The Databases group belongs to a logged-on session only.
            if (m_data)
                settings().SaveDatabaseSettings();
            settings().SaveSpecialSettings();
            settings().SaveProjectSettings();
            settings().SaveCurveSettings();
            settings().SaveSystemSettings();
        } catch (const SettingsError& e) {
            ShowPlainMessage(QStringLiteral("Could not save the settings:\n%1").arg(e.message()));
        }
        settings().close();
    }
    setProgressDisplay(nullptr);
}

bool TFormMain::workspaceVisible() const
{
    // Checks the panel's own hidden flag rather than isVisible, so the answer does not depend on
    // whether the main window itself is shown.
    return !m_panelWorkspace->isHidden();
}

void TFormMain::StatusSetUser(const QString& text)
{
    m_statusPanels.at(1)->setText(text);
}

void TFormMain::StatusSetSorting()
{
    const QString& sorting = settings().project().Sorting;
    QString text;
    // Each known sort key maps to a message text; any other value leaves the text empty, which
    // clears the sorting panel.
    if (sorting.isEmpty())
        text = MsgText(QStringLiteral("35"));
    else if (sorting == QLatin1String("Name"))
        text = MsgText(QStringLiteral("36"));
    else if (sorting == QLatin1String("QuotCustName"))
        text = MsgText(QStringLiteral("37"));
    StatusSetSorting(text);
}

void TFormMain::StatusSetSorting(const QString& text)
{
    m_statusPanels.at(3)->setText(text);
}

void TFormMain::StatusSetFilter(const QString& text)
{
    m_statusPanels.at(5)->setText(text);
}

void TFormMain::StatusShowAction(const QString& text)
{
    // Shows the status bar with the message in place of the progress panel.
    m_panelProgress->setVisible(false);
    m_statusBar->setVisible(true);
    // Override cursors stack, so the flag makes sure the wait cursor is set at most once until
    // StatusHideAction or hideProgress restores it.
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busyCursor = true;
    }
    m_statusBar->showMessage(text);
    // Repaints at once so the message shows before the work, which keeps the event loop from
    // drawing.
    m_statusBar->repaint();
}

void TFormMain::StatusHideAction()
{
    m_panelProgress->setVisible(false);
    m_statusBar->setVisible(true);
    m_statusBar->clearMessage();
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
}

void TFormMain::showProgress(const QString& text, int position)
{
    // The panel is drawn at once, as nothing else draws while the work goes
    // on, but at most every tenth of a second: an operation of many short
    // steps (a store, a language switch) would spend its time drawing. What
    // is not drawn at once is drawn with the next paint.
    static QElapsedTimer drawn;
    // The timer is static and shared by every call. Example: a call at 0 ms draws, one at 40 ms
    // only schedules an update, and one at 120 ms draws again and restarts the timer.
    const bool drawNow = !drawn.isValid() || drawn.hasExpired(100);
    auto draw = [drawNow](QWidget* w) {
        if (drawNow)
            w->repaint();
        else
            w->update();
    };
    if (m_panelProgress->isHidden()) {
        m_statusBar->setVisible(false);
        m_panelProgress->setVisible(true);
        draw(m_panelProgress);
    }
    if (m_lblProgress->text() != text) {
        m_lblProgress->setText(text);
        draw(m_lblProgress);
    }
    if (m_progressBar->value() != position) {
        // The bar draws itself at once when its value changes.
        m_progressBar->setUpdatesEnabled(drawNow);
        m_progressBar->setValue(position);
        m_progressBar->setUpdatesEnabled(true);
    }
    // The timer restarts only after a drawing call, so the interval is measured from the last
    // actual draw.
    if (drawNow)
        drawn.start();
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busyCursor = true;
    }
}

void TFormMain::hideProgress()
{
    // The same teardown as StatusHideAction, without clearing the status message.
    m_panelProgress->setVisible(false);
    m_statusBar->setVisible(true);
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
}

} // namespace kiro

namespace kiro {

QString TFormMain::GetLangID() const
{
    const QString language = settings().system().Language;
    // An empty language setting falls back to "UK".
    return language.isEmpty() ? QStringLiteral("UK") : language;
}

void TFormMain::TranslateAllForms()
{
    QList<QWidget*> forms;
    // Only live forms are collected first, so positions are spread over the forms that still
    // exist.
    for (const QPointer<QWidget>& f : std::as_const(m_forms)) {
        if (f)
            forms.append(f);
    }
    for (int i = 0; i < forms.size(); ++i) {
        // Progress runs evenly from 0 to 100: three forms give 0, 50 and 100, and a single form
        // gives 100.
        const int position = forms.size() > 1 ? i * 100 / (forms.size() - 1) : 100;
        ShowProgress(QStringLiteral("Translating application"), {}, position);
        TranslateForm(*forms.at(i));
    }
    HideProgress();
}

void TFormMain::SetLangApplication(const QString& language)
{
    SetHelpFile(language);
    if (m_data)
        m_data->SetLangSystem(language);
    TranslateAllForms();
    if (m_data) {
        const char* columns[] = {"TreeProjectProducts", "TreeProjectDocuments", "TreeProjectAccessories"};
        // A caption is replaced only when the language table has a non-empty text for that column;
        // otherwise the previous caption stays.
        for (int i = 0; i < 3; ++i) {
            if (auto text = m_data->interfaceText(QStringLiteral("TableLangMain"), QString::fromLatin1(columns[i]));
                text && !text->isEmpty())
                m_folderCaptions[i] = *text;
        }
    }
    // The tree is notified after the folder captions are updated.
    if (m_projectTree)
        m_projectTree->LanguageChanged();
    StatusSetSorting();
}

// The language for everything opened after the language tables: project data, the quotation and
// order pages, and the PDB module. Each is skipped if it does not exist.
void TFormMain::SetLangOther(const QString& language)
{
    if (m_data)
        m_data->SetLangProject(language);
    if (m_quotationPage)
        m_quotationPage->setLanguage(language);
    for (TOrderPage* page : {m_custOrderPage, m_purchOrderPage}) {
        if (page)
            page->setLanguage(language);
    }
    if (m_pdb)
        m_pdb->SetActiveLanguage(language);
    SetHelpFile(language);
}

void TFormMain::OptionsLanguages()
{
    if (!m_data)
        return;
    const QString current = GetLangID();
    TDlgLang dialog(*m_data, current, this);
    TranslateForm(dialog);
    // An accepted dialog with no language chosen is handled like Cancel.
    if (ExecDialog(dialog) == QDialog::Accepted && !dialog.chosen().isEmpty()) {
        // The project tables are opened again on the new language: what is
        // pending goes in first, and the tables come back to the selection.
        if (!SettlePendingChanges())
            return;
        const TablesFollowSelection keep(*this);
        // The new language is written to the system settings before GetLangID reads it back, so an
        // empty choice would fall back to "UK".
        settings().system().Language = dialog.chosen();
        const QString language = GetLangID();
        SetLangApplication(language);
        SetLangOther(language);
        return;
    }
    // Cancel: the tables go back to the language in use.
    for (const char* t : {"TableLangDialogs", "TableLangMain"}) {
        // Each active table is relocated to the current language ID, case-insensitively.
        db::Dataset& table = m_data->table(QString::fromLatin1(t));
        if (table.isActive())
            table.locate(QStringLiteral("ID"), current, db::LocateOption::CaseInsensitive);
    }
}

void TFormMain::OptionsUserInfo()
{
    if (!m_data)
        return;
    QString id = app().currentUserID();
    QString name = app().currentUserName();
    QString company = app().currentUserCompany();
    // Only an accepted dialog changes the current user's details.
    if (ExecuteUserInfo(*m_data, id, name, company, false)) {
        app().setCurrentUserID(id);
        app().setCurrentUserName(name);
        app().setCurrentUserCompany(company);
    }
}

} // namespace kiro
