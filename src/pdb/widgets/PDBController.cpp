/*
 * Connects the configurator engine, its store and the tab widget to the main window through
 * PDBHost. The constructor builds the PDBConfigurator, then the PDBStore with this object as its
 * host, then puts a TTabPDB into the "TabPDB" page and connects the tab's signals. The window's
 * handlers forward to the store and then call repaint, which refills the tab and, through
 * followState, any part list or selection information window that is open. The host callbacks let
 * the store read the selected tree node and update tree nodes after storing. They also let it
 * select newly created items and remember or restore a selection by node kind and ID.
 */
#include "pdb/widgets/PDBController.h"

#include "app/ui/DialogService.h"
#include "app/ui/InputText.h"
#include "app/ui/Translate.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "pdb/DataPDB.h"
#include "pdb/PDB.h"
#include "pdb/widgets/DlgOptPDB.h"
#include "pdb/widgets/DlgPDBSelInfo.h"
#include "pdb/widgets/DlgSelAcc.h"
#include "pdb/widgets/FormPartList.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "pdb/widgets/PDBHost.h"
#include "pdb/widgets/TabPDB.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace kiro {

// Parenting to the host window makes Qt delete the controller with that window. m_store is
// declared after m_cfg, so it is destroyed first while the configurator it refers to still exists.
TPDBController::TPDBController(PDBHost& host, TFormData& data, TFormDataPDB& dataPDB)
    : QObject(host.hostWindow())
    , m_host(host)
    , m_data(data)
    , m_dataPDB(dataPDB)
    , m_cfg(std::make_unique<pdb::PDBConfigurator>())
{
    setObjectName(QStringLiteral("PDBController"));
    // The prompt starts with `value` filled in; the edited text is returned only when InputText
    // reports acceptance, and std::nullopt means the user cancelled.
    m_cfg->setInputText([](const QString& prompt, const QString& value) -> std::optional<QString> {
        QString text = value;
        if (InputText(prompt, text))
            return text;
        return std::nullopt;
    });
    // The store is created after the input hook is set and gets *this as its PDBStoreHost, so its
    // callbacks land in the overrides below.
    m_store = std::make_unique<pdb::PDBStore>(data, dataPDB, *m_cfg, *this);

    // The sheet may be null; the tab is then created without a parent and is not placed in any
    // layout.
    QWidget* sheet = m_host.tabSheet(QStringLiteral("TabPDB"));
    m_tab = new TTabPDB(*m_cfg, sheet);
    if (sheet) {
        // An existing vertical layout on the sheet is reused; otherwise a new one is created on
        // it.
        auto* layout = qobject_cast<QVBoxLayout*>(sheet->layout());
        if (!layout)
            layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_tab);
    }
    connect(m_tab, &TTabPDB::updateClicked, this, &TPDBController::TabPDBBtnUpdateClick);
    connect(m_tab, &TTabPDB::undoClicked, this, &TPDBController::TabPDBBtnUndoClick);
    connect(m_tab, &TTabPDB::accessoriesClicked, this, &TPDBController::TabPDBBtnAccessoriesClick);
    connect(m_tab, &TTabPDB::viewPartListToggled, this, &TPDBController::ViewPartList);
    connect(m_tab, &TTabPDB::infoImageDoubleClicked, this, &TPDBController::TabPDBImgDblClick);
    // The tab emits refreshed after every PDARavova, including actions it runs on its own, so the
    // tool windows follow those too.
    connect(m_tab, &TTabPDB::refreshed, this, [this](int) { followState(); });

    // The menu action is looked up by object name anywhere under the host window; when it is
    // absent, nothing is connected.
    if (auto* options = m_host.hostWindow()->findChild<QAction*>(QStringLiteral("MenuOptionsPDB"))) {
        options->setEnabled(true);
        connect(options, &QAction::triggered, this, &TPDBController::OptionsPDB);
    }
}

TPDBController::~TPDBController() = default;

TFormPartList* TPDBController::partListWindow()
{
    // m_partList is a QPointer, so it becomes null once the window is deleted; the next call then
    // finds or creates the window again and reconnects it.
    if (!m_partList) {
        m_partList = m_host.hostWindow()->findChild<TFormPartList*>(QString(), Qt::FindDirectChildrenOnly);
        if (!m_partList) {
            m_partList = new TFormPartList(m_host.hostWindow());
            TranslateForm(*m_partList);
        }
        m_partList->setConfigurator(m_cfg.get());
        // Closing the window clears the configurator's flag and unticks the tab's checkbox with
        // its signals blocked, so ViewPartList does not run again.
        connect(m_partList, &TFormPartList::formClosed, this, [this] {
            m_cfg->setPartListVisible(false);
            m_tab->setViewPartListChecked(false);
        });
    }
    return m_partList;
}

TdlgPDBSelInfo* TPDBController::selectionInfoWindow()
{
    if (!m_selInfo) {
        m_selInfo = m_host.hostWindow()->findChild<TdlgPDBSelInfo*>(QString(), Qt::FindDirectChildrenOnly);
        if (!m_selInfo) {
            m_selInfo = new TdlgPDBSelInfo(m_host.hostWindow());
            TranslateForm(*m_selInfo);
        }
        m_selInfo->setTab(m_tab);
    }
    return m_selInfo;
}

QTreeWidgetItem* TPDBController::selectedNode() const
{
    // Null when the host has no tree view, so every caller that uses the node must accept null.
    return m_host.treeProject() ? m_host.treeProject()->currentItem() : nullptr;
}

bool TPDBController::tabActive() const
{
    return m_host.activeTabName() == QLatin1String("TabPDB");
}

void TPDBController::followState()
{
    // Only windows that are currently visible are refreshed; hidden ones are refreshed when they
    // are next shown.
    if (m_partList && m_partList->isVisible())
        m_partList->refreshFromModel();
    if (m_selInfo && m_selInfo->isVisible())
        m_selInfo->UpdateInfoList();
}

// --- the window's handlers -------------------------------------------------------

bool TPDBController::TabPDBCheckUpdate()
{
    // The tab is repainted whatever the store decides, so it shows any change the check made.
    const bool allowed = m_store->TabPDBCheckUpdate();
    repaint();
    return allowed;
}

void TPDBController::InitPDBTab(bool accessory)
{
    m_store->InitPDB(accessory, false);
}

void TPDBController::ResetPDBTab()
{
    m_store->ClearConfigurator();
    m_tab->disableButtons();
    // Empty version texts and false also hide the old-version warning.
    m_tab->showVersions(QString(), QString(), QString(), false);
    repaint();
}

void TPDBController::OptionsPDB()
{
    TDlgOptPDB dialog(m_host.hostWindow());
    TranslateForm(dialog);
    // Only an accepted dialog while the PDB page is active re-runs the engine with ActGoLive.
    if (ExecDialog(dialog) == QDialog::Accepted && tabActive())
        m_tab->PDARavova(pdb::ActGoLive);
}

void TPDBController::ProjectNewProductPDB()
{
    m_store->ProjectNewProductPDB(tabActive());
}

void TPDBController::ProjectNewAccPDB()
{
    m_store->ProjectNewAccPDB();
}

void TPDBController::ProjectNewProductExtComplex()
{
    m_store->ProjectNewProductExtComplex();
}

void TPDBController::QuickProd1Click()
{
    QList<pdb::QuickProductLine> lines;
    bool documents = false;
    bool techData = false;
    {
        TfrmQuickProd dialog(m_data, m_dataPDB, m_host.hostWindow());
        TranslateForm(dialog);
        // The dialog lives in this inner block, so it is destroyed before the possibly long
        // product creation starts. Lines that fail to parse are dropped without a message.
        if (ExecDialog(dialog) != QDialog::Accepted)
            return;
        for (const QString& line : dialog.selectedLines())
            if (const auto parsed = pdb::QuickProductLine::parse(line))
                lines << *parsed;
        documents = dialog.includeDocuments();
        techData = dialog.includeTechData();
    }
    // The window is repainted where the dialog covered it before the busy work begins.
    m_host.hostWindow()->repaint();
    if (lines.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_store->CreateQuickProducts(lines, documents, techData);
    QApplication::restoreOverrideCursor();
}

void TPDBController::TabPDBBtnAccessoriesClick()
{
    m_store->TabPDBBtnAccessoriesClick();
    repaint();
}

void TPDBController::TabPDBBtnUpdateClick()
{
    m_store->TabPDBBtnUpdateClick();
    repaint();
}

void TPDBController::TabPDBBtnUndoClick()
{
    m_store->TabPDBBtnUndoClick();
    repaint();
}

void TPDBController::ViewPartList(bool checked)
{
    // Asking for the window creates it even when the box is being unticked.
    TFormPartList* window = partListWindow();
    if (checked) {
        m_cfg->setPartListVisible(true);
        // The window is shown before ActPartList runs because followState, which the tab's
        // refreshed signal triggers, refreshes the part list only while it is visible.
        window->ShowAsForm();
        m_tab->PDARavova(pdb::ActPartList);
    } else {
        m_cfg->setPartListVisible(false);
        window->hide();
    }
}

void TPDBController::TabPDBImgDblClick(int n)
{
    try {
        TdlgPDBSelInfo* window = selectionInfoWindow();
        // n comes from the tab's event filter, so it lies between 1 and kRows. The window is
        // opened only when that row's icon is visible and the window is not already open.
        // Exceptions are shown in a message box.
        if (m_tab->infoImage(n)->isVisible() && !window->isVisible()) {
            window->show();
            window->raise();
        }
    } catch (const std::exception& e) {
        MsgOK(QString::fromUtf8(e.what()));
    }
}

// --- PDBStoreHost ----------------------------------------------------------------

int TPDBController::selectedNodeKind() const
{
    QTreeWidgetItem* node = selectedNode();
    // Returns 0 when no node is selected or the node carries no info.
    return NodeInfoOf(node) ? NodeKindOf(node) : 0;
}

void TPDBController::showPDBTab()
{
    m_host.showTab(QStringLiteral("TabPDB"));
}

void TPDBController::showVersions(const QString& storedVersion, const QString& currentVersion, const QString& directory,
                                  bool oldVersion)
{
    m_tab->showVersions(storedVersion, currentVersion, directory, oldVersion);
}

void TPDBController::enableButtons()
{
    m_tab->TabPDBEnableButtons();
}

void TPDBController::repaint()
{
    m_tab->refresh();
    followState();
}

bool TPDBController::showPartListDialog(int state)
{
    TFormPartList* window = partListWindow();
    // If the part list was open before the modal showing, the tab's checkbox is ticked again
    // afterwards without a signal, so the tick matches the window.
    const bool wasVisible = window->isVisible();
    const bool ok = window->ShowAsDialog(state);
    if (wasVisible)
        m_tab->setViewPartListChecked(true);
    return ok;
}

std::optional<QString> TPDBController::inputText(const QString& prompt, const QString& value)
{
    QString text = value;
    if (InputText(prompt, text))
        return text;
    return std::nullopt;
}

// Returns silently unless the selected node holds product info and a project tree exists. After
// the flags change, the node is redrawn from the products table, and its documents and image are
// reloaded.
void TPDBController::productNodeStored(bool valid, bool torva)
{
    QTreeWidgetItem* node = selectedNode();
    auto* info = NodeInfoAs<TProdInfo>(node);
    TProjectTree* tree = m_host.projectTree();
    if (!info || !tree)
        return;
    info->PDB = valid;
    info->TORVA = torva;
    tree->RefreshProductNode(node, m_data.table(QStringLiteral("TableProducts")));
    tree->DBGetProdDocs(node);
    tree->SetProductImage(RootNodeOf(node), node);
}

void TPDBController::accessoryNodeStored(bool valid)
{
    QTreeWidgetItem* node = selectedNode();
    auto* info = NodeInfoAs<TAccInfo>(node);
    TProjectTree* tree = m_host.projectTree();
    if (!info || !tree)
        return;
    info->PDB = valid;
    tree->RefreshAccessoryNode(node, m_data.table(QStringLiteral("TableAccessories")));
    tree->SetAccessoryImage(RootNodeOf(node), node);
}

bool TPDBController::hasProductsGroup() const
{
    return ProductGroupOf(selectedNode()) != nullptr;
}

bool TPDBController::hasAccessoriesGroup() const
{
    return AccessoryGroupOf(selectedNode()) != nullptr;
}

// The ID is not used; the new node comes from DBGetProduct on the group of the current selection.
// That node is then expanded into view, selected, and the PDB page is activated.
void TPDBController::productCreated(const QString& productID)
{
    Q_UNUSED(productID);
    TProjectTree* tree = m_host.projectTree();
    QTreeWidgetItem* group = ProductGroupOf(selectedNode());
    if (!tree || !group)
        return;
    QTreeWidgetItem* node = tree->DBGetProduct(group, m_data.table(QStringLiteral("TableProducts")));
    if (!node)
        return;
    group->setExpanded(true);
    m_host.treeProject()->scrollToItem(node);
    m_host.treeProject()->setCurrentItem(node);
    m_host.activateTab(QStringLiteral("TabPDB"));
}

// beginItemBatch and endItemBatch must come in pairs; they hold the host's detail pages while many
// items are created.
void TPDBController::beginItemBatch()
{
    m_host.holdPageViews(true);
}

void TPDBController::endItemBatch()
{
    m_host.holdPageViews(false);
}

void TPDBController::accessoryCreated(const QString& accessoryID)
{
    Q_UNUSED(accessoryID);
    TProjectTree* tree = m_host.projectTree();
    QTreeWidgetItem* group = AccessoryGroupOf(selectedNode());
    if (!tree || !group)
        return;
    // Works like productCreated, but with the accessories group and table.
    QTreeWidgetItem* node = tree->DBGetAccessory(group, m_data.table(QStringLiteral("TableAccessories")));
    if (!node)
        return;
    group->setExpanded(true);
    m_host.treeProject()->scrollToItem(node);
    m_host.treeProject()->setCurrentItem(node);
    m_host.activateTab(QStringLiteral("TabPDB"));
}

std::optional<QList<int>> TPDBController::chooseAccessories(const QStringList& texts)
{
    TDlgSelAcc dialog(m_host.hostWindow());
    TranslateForm(dialog);
    dialog.setTexts(texts);
    // std::nullopt means the dialog was cancelled; otherwise the result holds the ticked positions
    // in `texts`.
    if (ExecDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.tickedIndexes();
}

void TPDBController::rememberSelection()
{
    QTreeWidgetItem* node = selectedNode();
    // Only nodes whose info is a TItemInfo are remembered. Any other selection stores kind 0,
    // which makes restoreSelection do nothing.
    auto* info = dynamic_cast<TItemInfo*>(NodeInfoOf(node));
    m_rememberedNodeKind = info ? NodeKindOf(node) : 0;
    m_rememberedID = info ? info->ID : QString();
}

void TPDBController::restoreSelection()
{
    if (m_rememberedNodeKind == 0 || !m_host.treeProject())
        return;
    // If no node with the remembered kind and ID exists any more, the current selection is left
    // unchanged.
    if (QTreeWidgetItem* node = FindNodeByKindAndID(*m_host.treeProject(), m_rememberedNodeKind, m_rememberedID))
        m_host.treeProject()->setCurrentItem(node);
}

} // namespace kiro
