// The link to TORVA in the main window: the link server the selection
// program pokes its results into, the commands that start it for a new or
// an edited product, and the product a result turns into. Reading and
// writing a result are the TORVA unit's; here are the tree, the
// configurator, the questions and the order in which results are taken.

#include "app/FormMain.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Cp1252.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/OptTORVA.h"
#include "pdb/Store.h"
#include "pdb/widgets/PDBController.h"
#include "platform/link/LinkServer.h"
#include "torva/Torva.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Messages of results that are not taken; the first argument is the
// result file as poked.
const char* const kNoProject =
    "The TORVA result '%s' was not taken: there is no current project. Select a project and send the result again.";
const char* const kPendingKept =
    "The TORVA result '%s' was not taken: the change on the detail pages was kept. Send the result again.";
const char* const kNotStored = "The TORVA result '%s' was not taken: the product could not be stored.";
const char* const kEditedGone =
    "The TORVA result '%s' was not taken: the product handed to TORVA (%s) no longer exists.";
const char* const kSelectionRefused =
    "The TORVA result '%s' was not taken: the product handed to TORVA could not be selected.";
const char* const kWaiting = "A TORVA result is waiting until the open dialog is closed.";

struct ProgressHidden {
    ~ProgressHidden() { HideProgress(); }
};

QString productIDOf(QTreeWidgetItem* node)
{
    auto* info = NodeInfoAs<TProdInfo>(node);
    return info ? info->ID : QString();
}

} // namespace

// --- the link server ------------------------------------------------------------

void TFormMain::startTORVALink()
{
    if (m_linkServer)
        return;
    m_linkServer = std::make_unique<link::LinkServer>();
    connect(m_linkServer.get(), &link::LinkServer::poked, this,
            [this](const link::Poke& poke) { DDEServerItemPokeData(poke.text); });
    const link::LinkServer::StartResult started =
        m_linkServer->start(link::serviceForProgram(QCoreApplication::applicationFilePath()));
    if (started != link::LinkServer::StartResult::Listening)
        m_statusBar->showMessage(m_linkServer->errorString());
}

void TFormMain::DDEServerItemPokeData(const QString& text)
{
    // The path is taken as poked: on this file system letter case matters.
    const QString path = link::Poke{QString(), QString(), text}.firstLine();
    if (path.isEmpty() || m_torvaPokes.contains(path))
        return;
    m_torvaPokes.append(path);
    handleTORVAResults();
}

void TFormMain::handleTORVAResults()
{
    if (m_torvaBusy || m_torvaPokes.isEmpty())
        return;
    // A result makes questions and selects nodes: it waits for an open
    // dialog, whose answer might otherwise land on another product.
    if (QApplication::activeModalWidget() || !m_data) {
        m_statusBar->showMessage(MsgText(s(kWaiting)));
        if (!m_torvaWait) {
            m_torvaWait = new QTimer(this);
            m_torvaWait->setSingleShot(true);
            m_torvaWait->setInterval(200);
            connect(m_torvaWait, &QTimer::timeout, this, &TFormMain::handleTORVAResults);
        }
        m_torvaWait->start();
        return;
    }
    m_torvaBusy = true;
    if (m_statusBar->currentMessage() == MsgText(s(kWaiting)))
        m_statusBar->clearMessage();
    while (!m_torvaPokes.isEmpty()) {
        const QString path = m_torvaPokes.takeFirst();
        HandleTORVAResult(path);
    }
    m_torvaBusy = false;
}

bool TFormMain::hasCurrentProject() const
{
    return m_data && m_data->projectsConnected() && selectedNode() && ProductGroupOf(selectedNode());
}

void TFormMain::HandleTORVAResult(const QString& path)
{
    // A result handled already, poked again: its files are gone, and it
    // counts once.
    if (m_torvaHandled.contains(path) && torva::ResultSetFiles(path).isEmpty())
        return;
    torvaStepDone("taken");
    const bool edit = m_torvaLinkMode == TORVALink::Edit;
    if (!edit && !hasCurrentProject()) {
        MsgOK(s(kNoProject), {path});
        return;
    }
    torva::ResultSetError error;
    std::optional<torva::ResultSet> set =
        torva::ReadResultSet(path, m_data->database(s("DatabaseSystem")), &error);
    if (!set) {
        torva::ShowResultSetError(error);
        return;
    }
    torvaStepDone("read");
    // What is pending on the detail pages is the user's: its question comes
    // first, and Cancel keeps it (and the result's files).
    if (!SettlePendingChanges()) {
        MsgOK(s(kPendingKept), {path});
        return;
    }
    const bool handled = edit ? UpdateTORVAProd(*set) : AppendTORVAProd(*set);
    // Whatever came of it, the next result is not this edit's.
    m_torvaLinkMode = TORVALink::Idle;
    m_torvaEditID.clear();
    if (!handled)
        return;
    for (const QString& file : set->files())
        QFile::remove(file);
    m_torvaHandled.append(path);
}

// --- a new product --------------------------------------------------------------

bool TFormMain::AppendTORVAProd(const torva::ResultSet& set)
{
    TPDBController* controller = pdbController();
    QTreeWidgetItem* before = selectedNode();
    if (!controller || !m_projectTree || !hasCurrentProject()) {
        MsgOK(s(kNoProject), {set.resultPath});
        return false;
    }
    if (!set.series()) {
        raise();
        activateWindow();
        MsgOK(s("6"));
        return true; // handled: nothing to create from it
    }
    const int beforeKind = NodeKindOf(before);
    const auto* beforeInfo = NodeInfoAs<TItemInfo>(before);
    const QString beforeID = beforeInfo ? beforeInfo->ID : QString();
    db::Connection& projects = m_data->database(s("DatabaseProjects"));
    ProgressHidden hideOnExit;
    ShowProgress(s("54"), {set.name}, 10);

    QTreeWidgetItem* node = nullptr;
    bool stored = false;
    {
        db::Transaction transaction(projects);
        try {
            const TablesFollowSelection keep(*this);
            SyncProjectRecord(RootNodeOf(before));
            ShowProgress(s("54"), {set.name}, 20);
            const torva::WrittenProduct written = torva::WriteNewTORVAProduct(*m_data, set);
            torvaStepDone("rows");
            ShowProgress(s("54"), {set.name}, 60);
            controller->productCreated(written.id);
            node = selectedNode();
            torvaStepDone("tree");
            ShowProgress(s("54"), {set.name}, 80);
            if (productIDOf(node) == written.id) {
                controller->store().InitPDB(false, true);
                stored = controller->store().StorePDB(pdb::StoreFlags::newFromTorva());
            }
            if (stored) {
                transaction.commit();
                torvaStepDone("store");
            }
        } catch (const db::DatabaseError& e) {
            HideProgress();
            MsgOK(s("%s\n\n%s"), {MsgText(s("Could not create the product!")), e.message()});
        }
    }
    if (stored)
        return true;

    // Nothing of it stays: the rows were rolled back, the node goes, the
    // tables and the selection are as before.
    m_suspendChangeCheck = true;
    if (node && productIDOf(node).size() && node != before && NodeKindOf(node) == NodeKindProduct)
        delete node;
    for (const QString& name : m_data->tableNames()) {
        if (db::Dataset* d = m_data->findTable(name); d && d->isActive()) {
            try {
                d->cancel();
                d->refresh();
            } catch (const db::DatabaseError&) {
            }
        }
    }
    if (beforeKind > 0 && !beforeID.isEmpty())
        selectNodeOfKind(beforeKind, beforeID);
    m_suspendChangeCheck = false;
    PositionTablesOnSelection();
    HideProgress();
    MsgOK(s(kNotStored), {set.resultPath});
    return false;
}

// --- the product handed out ----------------------------------------------------

bool TFormMain::UpdateTORVAProd(const torva::ResultSet& set)
{
    TPDBController* controller = pdbController();
    if (!controller || !m_projectTree)
        return false;
    const QString id = m_torvaEditID;
    QTreeWidgetItem* node = id.isEmpty() ? nullptr : FindNodeByKindAndID(*m_treeProject, NodeKindProduct, id);
    if (!node) {
        MsgOK(s(kEditedGone), {set.resultPath, id});
        return true; // nothing left to write it to
    }
    // The merged code decides; without a series nothing changes.
    {
        db::Query q(m_data->database(s("DatabaseProjects")), s("SELECT ProductCode FROM Products WHERE ID = :id"));
        q.bindValue(s("id"), id);
        q.open();
        if (q.eof()) {
            MsgOK(s(kEditedGone), {set.resultPath, id});
            return true;
        }
        if (!torva::SeriesOfCode(torva::MergeProductCode(q.field(0).asString(), set.code))) {
            raise();
            activateWindow();
            MsgOK(s("6"));
            return true;
        }
    }
    // The store works on the selected node: the product is selected first,
    // through the same checks as a click on it.
    if (selectedNode() != node) {
        m_treeProject->scrollToItem(node);
        m_treeProject->setCurrentItem(node);
        if (selectedNode() != node) {
            MsgOK(s(kSelectionRefused), {set.resultPath});
            return false;
        }
    }
    SyncProductRecord(node);

    db::Connection& projects = m_data->database(s("DatabaseProjects"));
    ProgressHidden hideOnExit;
    ShowProgress(s("54"), {set.name}, 10);
    bool stored = false;
    {
        db::Transaction transaction(projects);
        try {
            const torva::WrittenProduct written =
                torva::WriteUpdatedTORVAProduct(*m_data, set, app().currentUserName());
            ShowProgress(s("54"), {set.name}, 60);
            controller->store().InitPDB(false, true);
            // The product stays valid only when TORVA changed nothing of it.
            const bool valid = written.code == written.oldCode && written.oldPDB;
            stored = controller->store().StorePDB(pdb::StoreFlags::updatedFromTorva(valid));
            if (stored)
                transaction.commit();
        } catch (const db::DatabaseError& e) {
            HideProgress();
            MsgOK(s("%s\n\n%s"), {MsgText(s("Could not store the configuration!")), e.message()});
        }
    }
    if (!stored) {
        for (const QString& name : m_data->tableNames()) {
            if (db::Dataset* d = m_data->findTable(name); d && d->isActive()) {
                try {
                    d->cancel();
                    d->refresh();
                } catch (const db::DatabaseError&) {
                }
            }
        }
        PositionTablesOnSelection();
        m_suspendChangeCheck = true;
        TreeProjectChange(selectedNode());
        m_suspendChangeCheck = false;
        HideProgress();
        MsgOK(s(kNotStored), {set.resultPath});
        return false;
    }
    // The node shows what the row holds now.
    if (auto* info = NodeInfoAs<TProdInfo>(node)) {
        db::Dataset& products = m_data->table(s("TableProducts"));
        info->TORVA = products.fieldByName(s("TORVA")).asBoolean();
        info->PDB = products.fieldByName(s("PDB")).asBoolean();
        m_projectTree->RefreshProductNode(node, products);
        m_projectTree->SetProductImage(RootNodeOf(node), node);
    }
    TreeProjectChange(node);
    return true;
}

// --- the commands ---------------------------------------------------------------

void TFormMain::ProjectNewProductTORVA()
{
    if (tabShown(s("TabPDB")) && !TabPDBCheckUpdate())
        return;
    if (!selectedNode())
        return;
    if (torva::StartTORVA())
        m_torvaLinkMode = TORVALink::New;
}

void TFormMain::ProjectEditProductTORVA()
{
    if (tabShown(s("TabPDB")) && !TabPDBCheckUpdate())
        return;
    QTreeWidgetItem* node = selectedNode();
    auto* info = NodeInfoAs<TProdInfo>(node);
    if (!m_data || !info || info->External || info->Spare || info->Complex)
        return;
    SyncProductRecord(node);
    EditWithTORVA();
}

void TFormMain::EditWithTORVA()
{
    db::Dataset& products = m_data->table(s("TableProducts"));
    const QString id = products.fieldByName(s("ID")).asString();
    const QByteArray zek = products.fieldByName(s("TORVA_ZEK")).asBytes();
    const QString cef = products.fieldByName(s("TORVA_CEF")).asString();
    QString file;
    if (!zek.isEmpty() || !cef.isEmpty()) {
        // The user's own folder, never a shared one where another user could
        // have planted the name.
        const QString folder = torva::ExchangeDir();
        if (folder.isEmpty()) {
            MsgOK(s("There is no private folder to hand the selection to TORVA in."));
            return;
        }
        file = folder + (zek.isEmpty() ? s("~KIRO.CEF") : s("~KIRO.ZEK"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(zek.isEmpty() ? toCp1252(cef) : zek) < 0 || !out.flush()) {
            MsgOK(s("The selection of the product could not be written to '%s'."), {file});
            return;
        }
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    if (torva::StartTORVA(file)) {
        m_torvaLinkMode = TORVALink::Edit;
        m_torvaEditID = id;
    } else {
        // Not started: a later result is no answer to this edit.
        m_torvaLinkMode = TORVALink::Idle;
        m_torvaEditID.clear();
    }
}

void TFormMain::OptionsTORVA()
{
    TDlgOptTORVA dialog(this);
    TranslateForm(dialog);
    ExecDialog(dialog);
}

} // namespace kiro
