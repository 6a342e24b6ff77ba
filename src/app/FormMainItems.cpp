// Commands that create, rename, delete and find the items of the project
// tree. Each ends with the tree and the tables in step: a created item is
// selected, a deleted one's node is gone and the next selection is shown.

#include "app/FormMain.h"

#include "app/ui/DialogService.h"
#include "app/ui/FormTranslation.h"
#include "app/ui/InputText.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "platform/Clipboard.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/transfer/DumpFile.h"
#include "tree/transfer/DumpFileDocument.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

namespace kiro {

namespace {

// Switches the Projects table's filtering off for one command and back in
// every path; the expression itself stays. Filtering moves the table to its
// first row, and the detail pages show whatever row the table stands on, so
// the record it stood on is found again afterwards.
class ProjectsFilterOff {
public:
    // Remembers whether filtering was on and the ID of the record the table stands on, then turns
    // filtering off and moves back to that record. The ID is empty when the table is closed or has
    // no rows.
    explicit ProjectsFilterOff(db::Dataset& projects)
        : m_projects(projects)
        , m_filtered(projects.isFiltered())
        , m_id(projects.isActive() && !projects.isEmpty() ? projects.fieldByName(QStringLiteral("ID")).asString()
                                                          : QString())
    {
        // Only a filter that was on is switched off, so the destructor restores only what this
        // guard changed.
        if (m_filtered)
            m_projects.setFiltered(false);
        // Unfiltering moves the cursor to the first row, so locateAgain puts it back on the
        // remembered ID.
        locateAgain();
    }
    // Runs on every exit from the command's scope, including early returns and caught exceptions,
    // so the filter comes back even when creating or renaming failed.
    ~ProjectsFilterOff()
    {
        // A destructor must not let an exception out, because it may already be running while
        // another one unwinds; database errors are swallowed here.
        try {
            // isFiltered is checked again, so nothing is done when filtering is already back on.
            if (m_filtered && !m_projects.isFiltered())
                m_projects.setFiltered(true);
            locateAgain();
        } catch (const db::DatabaseError&) {
            // The command's own message says what failed; the caller puts the
            // tables back on the selection.
        }
    }
    // Copying is forbidden so that two guards never both restore the same filter.
    ProjectsFilterOff(const ProjectsFilterOff&) = delete;
    ProjectsFilterOff& operator=(const ProjectsFilterOff&) = delete;

private:
    // Moves only when there is a remembered ID, the table is in Browse state (a row being edited
    // or appended is never moved away from), and the cursor is not already on that ID. An empty
    // table is searched too.
    void locateAgain()
    {
        if (!m_id.isEmpty() && m_projects.state() == db::DatasetState::Browse &&
            (m_projects.isEmpty() || m_projects.fieldByName(QStringLiteral("ID")).asString() != m_id))
            m_projects.locate(QStringLiteral("ID"), m_id);
    }

    // A reference, so the guard must not outlive the dataset it was built on.
    db::Dataset& m_projects;
    // Filter state at construction, restored by the destructor.
    bool m_filtered;
    // Empty means there is nothing to return to, and locateAgain then does nothing.
    QString m_id;
};

// Counts the rows with exactly this name through a bound parameter, so quotes in the name need no
// escaping. Returns true for any count above zero.
bool projectNameExists(TFormData& data, const QString& name)
{
    db::Query q(data.database(QStringLiteral("DatabaseProjects")),
                QStringLiteral("SELECT COUNT(*) AS N FROM Projects WHERE Name = :name"));
    q.bindValue(QStringLiteral("name"), name);
    q.open();
    return q.value(QStringLiteral("N")).toInt() > 0;
}

// A name a project may take: not empty and not another project's. A refused
// name is told to the user.
bool projectNameAcceptable(TFormData& data, const QString& name)
{
    // A name made only of spaces counts as empty. Any other name is kept untrimmed, spaces
    // included.
    if (name.trimmed().isEmpty()) {
        MsgOK(QStringLiteral("The project name cannot be empty"));
        return false;
    }
    // Queries the Projects table in the database, not the possibly filtered dataset, so a project
    // hidden by the filter still blocks the name.
    if (projectNameExists(data, name)) {
        MsgOK(QStringLiteral("2"), {name});
        return false;
    }
    return true;
}

// Text and memo fields of the current record, for the search.
bool recordMatches(db::Dataset& table, const QString& text, bool matchCase, bool wholeWord)
{
    // Tries the fields in order and returns at the first text or memo field that matches. Numeric,
    // date and other fields are never searched.
    for (int i = 0; i < table.fieldCount(); ++i) {
        const db::FieldType type = table.field(i).type();
        if (type != db::FieldType::Text && type != db::FieldType::Memo)
            continue;
        const QString value = table.field(i).asString();
        bool match = false;
        // With both options the field must equal the text exactly. With matchCase the text must
        // occur in it. With wholeWord the whole value must equal it ignoring case: 'Pump' matches
        // 'PUMP' but not 'Pump A'. With neither the text must occur ignoring case: 'pump' is found
        // in 'Main PUMP 2'.
        if (matchCase && wholeWord)
            match = value == text;
        else if (matchCase)
            match = value.contains(text);
        else if (wholeWord)
            match = value.toUpper() == text.toUpper();
        else
            match = value.toUpper().contains(text.toUpper());
        if (match)
            return true;
    }
    return false;
}

// Returns the node after node in pre-order (a node, then its children, then the next sibling of it
// or of an ancestor). A null node gives the first top-level item, and the last node gives null.
QTreeWidgetItem* nextInTreeOrder(QTreeWidget& tree, QTreeWidgetItem* node)
{
    if (!node)
        return tree.topLevelItem(0);
    // Called before childCount is read, so the count covers whatever EnsureChildren adds.
    EnsureChildren(node);
    if (node->childCount() > 0)
        return node->child(0);
    // Climbs from the node upward, and the first node on that path with a later sibling gives the
    // result. Example: for the last child of the second project, the child has no later sibling,
    // so the third project is returned.
    for (QTreeWidgetItem* n = node; n; n = n->parent()) {
        QTreeWidgetItem* parent = n->parent();
        // Top-level items have no parent, so their index and count come from the tree itself.
        const int index = parent ? parent->indexOfChild(n) : tree.indexOfTopLevelItem(n);
        const int count = parent ? parent->childCount() : tree.topLevelItemCount();
        if (index + 1 < count)
            return parent ? parent->child(index + 1) : tree.topLevelItem(index + 1);
    }
    // Reached only past the last node of the tree.
    return nullptr;
}

} // namespace

// --- new project --------------------------------------------------------------

void TFormMain::ProjectNewProject()
{
    // Leaves without a change when there is no data module, the projects database is not
    // connected, or pending edits could not be settled.
    if (!m_data || !m_data->projectsConnected() || !SettlePendingChanges())
        return;
    const TablesFollowSelection keep(*this);
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    // The suggested name comes from a message text, and the user may change it.
    QString name = MsgText(QStringLiteral("40"));
    QString newID;
    {
        // The filter stays off while the name is asked and the row is appended and located. The
        // scope ends before the node is added, so the table is filtered again by then.
        ProjectsFilterOff filterOff(projects);
        // Asks again until the name is accepted. Cancelling the input leaves the command, and the
        // guard still restores the filter.
        do {
            if (!InputText(MsgText(QStringLiteral("41")), name))
                return;
        } while (!projectNameAcceptable(*m_data, name));
        // Progress moves through 0, 25, 50, 75 and 100 at fixed points of the work.
        ShowProgress(QStringLiteral("42"), {name}, 0);
        try {
            // The new row and the copied currencies and discounts are committed together. An
            // exception before commit leaves the transaction uncommitted.
            db::Transaction transaction(m_data->database(QStringLiteral("DatabaseProjects")));
            const QDate today = QDate::currentDate();
            const QString user = app().currentUserName();
            projects.append();
            auto set = [&](const char* field, const QVariant& value) {
                projects.fieldByName(QString::fromLatin1(field)).setValue(value);
            };
            set("Latest", true);
            set("ProjectCreated", today);
            set("ProjectModified", today);
            set("QuotDate", today);
            set("ProjectStatusDateQuot", today);
            set("ProjectCreatedBy", user);
            set("ProjectModifiedBy", user);
            set("QuotHandledBy", user);
            set("QuotValidDate", today.addDays(settings().project().QuotValTime));
            set("ProjCurrency", settings().system().DefaultCurrency);
            set("QuotNumber", name);
            set("QuotStatus", QStringLiteral("10"));
            // Posting first gives the row its ID, which the copies below use as their project key.
            projects.post();
            newID = projects.fieldByName(QStringLiteral("ID")).asString();
            ShowProgress(QStringLiteral("42"), {name}, 25);
            // The copies may move the table, which is why the new row is located again below
            // before Name and Revision are written.
            m_data->CopySystemCurrencies(newID);
            ShowProgress(QStringLiteral("42"), {name}, 50);
            m_data->CopySystemDiscounts(newID);
            ShowProgress(QStringLiteral("42"), {name}, 75);
            projects.locate(QStringLiteral("ID"), newID);
            projects.edit();
            projects.fieldByName(QStringLiteral("Name")).setValue(name);
            // A new project starts at revision 1, and ProjectNewRevision counts up from the
            // highest stored revision.
            projects.fieldByName(QStringLiteral("Revision")).setValue(1);
            projects.post();
            transaction.commit();
        } catch (const db::DatabaseError& e) {
            // A row still being inserted or edited is cancelled, and refresh reloads what the
            // database holds without the uncommitted work.
            if (projects.state() != db::DatasetState::Browse)
                projects.cancel();
            projects.refresh();
            HideProgress();
            MsgOK(QStringLiteral("The project could not be created:\n%s"), {e.message()});
            return;
        }
    }
    // Runs after the guard has restored the filter. A null node means none was made, and then the
    // selection is left as it was.
    QTreeWidgetItem* node = m_projectTree->AddProjectToTree(newID);
    ShowProgress(QStringLiteral("42"), {name}, 100);
    HideProgress();
    if (node) {
        node->setExpanded(true);
        m_treeProject->setCurrentItem(node);
    }
}

// --- new revision -------------------------------------------------------------

void TFormMain::ProjectNewRevision()
{
    // Any node inside a project works, because the command acts on its root project node.
    QTreeWidgetItem* node = RootNodeOf(selectedNode());
    auto* info = NodeInfoAs<TProjInfo>(node);
    if (!info || !m_data || !SettlePendingChanges())
        return;
    const TablesFollowSelection keep(*this);
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    // The Latest check below reads the Projects table, so the table must first stand on this
    // project.
    SyncProjectRecord(node);
    // Only the latest revision can be copied, and both the node's cached flag and the stored field
    // must say so.
    if (!info->Latest || !projects.fieldByName(QStringLiteral("Latest")).asBoolean()) {
        MsgOK(QStringLiteral("3"), {QString()});
        return;
    }
    // Copied out because info belongs to the node, which is changed further down.
    const QString oldID = info->ID;
    const QString name = info->Name;
    db::Connection& connection = m_data->database(QStringLiteral("DatabaseProjects"));

    // The whole project as a transfer file, also left on the clipboard.
    QString file;
    // The transfer file is made before any database change, so a failure here leaves everything as
    // it was.
    try {
        file = CreateKIROFile(*m_data, dumpfile::KindProject, oldID, node->text(0));
        rememberTransferFile(file);
    } catch (const TDumpFileError& e) {
        MsgOK(QStringLiteral("The new revision could not be made:\n%s"), {e.message()});
        return;
    }
    PutFileOnClipboard(file);

    // The old revision gives up Latest and the copy takes it with the next
    // number: both happen or neither.
    QString newID;
    // Set only after the commit succeeds; it decides between refreshing and updating the tree.
    bool committed = false;
    try {
        db::Transaction transaction(connection);
        {
            // The filter is off only while the old row is located and edited, and it is restored
            // before the copy is inserted.
            ProjectsFilterOff filterOff(projects);
            // When the old row is not found, the command ends without committing.
            if (!projects.locate(QStringLiteral("ID"), oldID))
                return;
            projects.edit();
            projects.fieldByName(QStringLiteral("Latest")).setValue(false);
            projects.post();
        }
        // The copy is read back from what the clipboard now holds; when
        // another program took the clipboard in between, from the file.
        QStringList files = GetClipboardFiles();
        // Falls back to the file made above when the clipboard holds no files or its first file
        // lacks the transfer extension.
        if (files.isEmpty() || !dumpfile::hasTransferExtension(files.first()))
            files = {file};
        TInsertOptions options;
        // The insert asks no questions, so the copy goes in as it is.
        options.ask = false;
        const TInsertResult inserted = InsertDocument(*m_data, {NodeKindProject, oldID, {}}, files.first(), options);
        // Any outcome other than Inserted throws with an empty message. This rolls back the Latest
        // change without a second message.
        if (inserted.outcome != TInsertResult::Outcome::Inserted)
            throw db::DatabaseError(QString());
        newID = inserted.id;
        // The number counts every revision of the name: if 3 is the highest stored, the copy gets
        // 4.
        const int revision = m_data->MaxRevision(name) + 1;
        db::Query update(connection,
                         QStringLiteral("UPDATE Projects SET Latest = 1, Revision = :revision, "
                                        "ProjectModified = :today, ProjectModifiedBy = :user WHERE ID = :id"));
        update.bindValue(QStringLiteral("revision"), revision);
        // Today's date at midnight, without the time of day.
        update.bindValue(QStringLiteral("today"), QDateTime(QDate::currentDate(), QTime(0, 0)));
        update.bindValue(QStringLiteral("user"), app().currentUserName());
        update.bindValue(QStringLiteral("id"), newID);
        update.execSql();
        transaction.commit();
        committed = true;
    } catch (const db::DatabaseError& e) {
        // An empty message: the insert has told the user already.
        if (!e.message().isEmpty())
            MsgOK(QStringLiteral("The new revision could not be made:\n%s"), {e.message()});
    }
    if (!committed) {
        // The rolled-back Latest flag is read back into the table.
        projects.refresh();
        return;
    }
    // The old node loses Latest, and its text is rebuilt from the changed info.
    info->Latest = false;
    node->setText(0, ProjectNodeText(*info));
    // All five tables reread the database, where the insert and the UPDATE wrote past the
    // datasets.
    for (const char* t : {"TableProjects", "TableProducts", "TableAccessories", "TableDocuments", "TableProdDocuments"})
        m_data->table(QString::fromLatin1(t)).refresh();
    m_treeProject->viewport()->update();
    // The new node is refreshed from the Projects row located on its ID, which now carries the new
    // revision and Latest.
    if (QTreeWidgetItem* copy = m_projectTree->AddProjectToTree(newID)) {
        projects.locate(QStringLiteral("ID"), newID);
        m_projectTree->RefreshProjectNode(copy, projects);
        m_treeProject->setCurrentItem(copy);
    }
}

// --- add document ---------------------------------------------------------------

void TFormMain::ProjectAddDocument()
{
    QTreeWidgetItem* node = selectedNode();
    const int kind = NodeKindOf(node);
    // A project, a project document or a document group adds to the project, and the product kinds
    // add to the product. Every other node is ignored.
    const bool toProject = kind == NodeKindProject || kind == NodeKindProjDoc || kind == NodeKindDocGroup;
    const bool toProduct = kind == NodeKindProduct || kind == NodeKindProdDoc || kind == NodeKindProdDocGroup;
    if (!toProject && !toProduct)
        return;
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFiles;
    request.caption = QStringLiteral("Add document");
    request.filter = QStringLiteral(
        "Viewable files (*.xls *.doc *.pdf *.bmp *.ico *.wmf *.emf *.docx *.xlsx *.odt *.ods *.png *.jpg);;"
        "Office files (*.xls *.doc *.docx *.xlsx *.odt *.ods);;Acrobat Reader (*.pdf);;"
        "Pictures (*.bmp *.ico *.wmf *.emf *.png *.jpg);;All files (*)");
    // Files are chosen before pending edits are settled, so cancelling the file dialog changes
    // nothing.
    const QStringList files = interaction().chooseFiles(request);
    if (files.isEmpty() || !SettlePendingChanges())
        return;
    const TablesFollowSelection keep(*this);
    // The last node added is selected. If no node was added, the selection stays.
    if (QTreeWidgetItem* last = m_projectTree->AddDocToTree(node, files))
        m_treeProject->setCurrentItem(last);
}

// --- delete -------------------------------------------------------------------

void TFormMain::DeleteSelectedItem()
{
    // Deleting from the command always asks first.
    DeleteItem(selectedNode(), true);
}

// Returns node itself when it still exists after a refusal or failure, and otherwise the node
// selected afterwards.
QTreeWidgetItem* TFormMain::DeleteItem(QTreeWidgetItem* node, bool confirm)
{
    if (!node || !m_data)
        return selectedNode();
    const int kind = NodeKindOf(node);
    auto* item = NodeInfoAs<TItemInfo>(node);
    if (!item)
        return selectedNode();
    // Without confirm every question counts as answered yes.
    auto ask = [&](const char* key) {
        return !confirm || MsgYesNo(QString::fromLatin1(key), {item->Name}) == MsgCodeYes;
    };
    // The node's tables must stand on it, whatever was selected before; when
    // the selection may not move there, nothing is deleted.
    if (node != selectedNode()) {
        // Selecting the node positions its tables. If the tree does not accept the change, node is
        // not current and nothing is deleted.
        m_treeProject->setCurrentItem(node);
        if (node != selectedNode())
            return selectedNode();
    } else if (!SettlePendingChanges()) {
        // When the node is already selected, pending edits are settled here instead, and a refusal
        // keeps the node.
        return node;
    }
    const TablesFollowSelection keep(*this);
    auto removeNode = [&] {
        // The flag is set only around deleting the tree item and is reset right after.
        m_suspendChangeCheck = true;
        delete node;
        m_suspendChangeCheck = false;
        // With the last top-level node gone, no view is left and all tabs are hidden. Otherwise
        // the new current item is shown.
        if (m_treeProject->topLevelItemCount() == 0) {
            m_viewKind = 0;
            HideAllTabs();
        } else if (QTreeWidgetItem* now = m_treeProject->currentItem()) {
            TreeProjectChange(now);
        }
    };
    switch (kind) {
    case NodeKindProject: {
        if (!ask("20"))
            return node;
        auto* project = NodeInfoAs<TProjInfo>(node);
        const QString name = project->Name;
        // The row deleted is the one the Projects table stands on, so the table is moved to this
        // project first.
        SyncProjectRecord(node);
        if (!m_data->DeleteProjectRow())
            return node;
        removeNode();
        // After a revision is deleted, the highest remaining revision of the name is marked latest
        // in the tree; 0 means none is left. Example: deleting revision 3 of revisions 1 to 3
        // gives 2.
        const int highest = m_data->MaxRevision(name);
        if (highest > 0)
            m_projectTree->FixLatestProject(name, highest);
        break;
    }
    case NodeKindProduct: {
        if (!ask("21"))
            return node;
        // The products follow the project row, so the project is positioned before the product.
        SyncProjectRecord(RootNodeOf(node));
        SyncProductRecord(node);
        m_suspendChangeCheck = true;
        const bool deleted = m_data->DeleteProductRow(m_data->table(QStringLiteral("TableProducts")));
        m_suspendChangeCheck = false;
        if (!deleted)
            return node;
        removeNode();
        break;
    }
    case NodeKindProjDoc: {
        if (!ask("22"))
            return node;
        db::Dataset& docs = m_data->table(QStringLiteral("TableDocuments"));
        SyncDocumentRecord(node);
        if (!docs.deleteRecord())
            return node;
        removeNode();
        break;
    }
    case NodeKindAccessory: {
        if (!ask("23"))
            return node;
        // Project, product and accessory are positioned in that order, outermost first.
        SyncProjectRecord(RootNodeOf(node));
        SyncProductRecord(ProductNodeOf(node));
        SyncAccessoryRecord(node);
        m_suspendChangeCheck = true;
        const bool deleted = m_data->DeleteAccessoryRow(m_data->table(QStringLiteral("TableAccessories")));
        m_suspendChangeCheck = false;
        if (!deleted)
            return node;
        removeNode();
        break;
    }
    case NodeKindProdDoc: {
        db::Dataset& docs = m_data->table(QStringLiteral("TableProdDocuments"));
        SyncProdDocRecord(node);
        // Documents the product database gave the product stay with it.
        if (docs.isEmpty() || !docs.fieldByName(QStringLiteral("External")).asBoolean())
            return node;
        if (!ask("22"))
            return node;
        if (!docs.deleteRecord())
            return node;
        removeNode();
        break;
    }
    // Other kinds, such as groups, are never deleted here.
    default: return node;
    }
    return selectedNode();
}

// --- rename ---------------------------------------------------------------------

void TFormMain::ProjectRenameItem()
{
    // The command acts on the selected node, from the menu as from the tree.
    QTreeWidgetItem* node = selectedNode();
    // Only project nodes can be renamed.
    auto* info = NodeInfoAs<TProjInfo>(node);
    if (!info || !m_data || !SettlePendingChanges())
        return;
    const TablesFollowSelection keep(*this);
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    SyncProjectRecord(node);
    // Only the latest revision may be renamed.
    if (!projects.fieldByName(QStringLiteral("Latest")).asBoolean())
        return;
    const QString oldName = info->Name;
    QString newName = oldName;
    do {
        // Cancelling, or keeping the old name, ends the command without a change.
        if (!InputText(QStringLiteral("Enter a new project name"), newName) || newName == oldName)
            return;
    } while (!projectNameAcceptable(*m_data, newName));
    {
        ProjectsFilterOff filterOff(projects);
        try {
            db::Transaction transaction(m_data->database(QStringLiteral("DatabaseProjects")));
            // Every revision carrying the old name is renamed, not only this one. The filter is
            // off, so hidden revisions are included.
            for (projects.first(); !projects.eof(); projects.next()) {
                if (projects.fieldByName(QStringLiteral("Name")).asString() != oldName)
                    continue;
                projects.edit();
                projects.fieldByName(QStringLiteral("Name")).setValue(newName);
                projects.post();
            }
            transaction.commit();
        } catch (const db::DatabaseError& e) {
            if (projects.state() != db::DatasetState::Browse)
                projects.cancel();
            projects.refresh();
            MsgOK(QStringLiteral("The project could not be renamed:\n%s"), {e.message()});
            return;
        }
        // The tree is updated only after the commit, and every top-level node with the old name
        // gets the new name and text.
        for (int i = 0; i < m_treeProject->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = m_treeProject->topLevelItem(i);
            if (auto* p = NodeInfoAs<TProjInfo>(top); p && p->Name == oldName) {
                p->Name = newName;
                top->setText(0, ProjectNodeText(*p));
            }
        }
    }
}

// --- search ---------------------------------------------------------------------

void TFormMain::ProjectSearch()
{
    // Without projects there is nothing to search.
    if (!hasProjects())
        return;
    // Built once and kept, so later calls show it again with the text and options as the user left
    // them.
    if (!m_searchDialog) {
        auto* dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("DlgSearch"));
        dialog->setWindowTitle(QStringLiteral("Search"));
        auto* layout = new QGridLayout(dialog);
        auto* label = new QLabel(QStringLiteral("Fi&nd what:"), dialog);
        auto* text = new QLineEdit(dialog);
        text->setObjectName(QStringLiteral("DlgSearchText"));
        label->setBuddy(text);
        auto* matchCase = new QCheckBox(QStringLiteral("Match &case"), dialog);
        matchCase->setObjectName(QStringLiteral("DlgSearchMatchCase"));
        auto* wholeWord = new QCheckBox(QStringLiteral("Match &whole word only"), dialog);
        wholeWord->setObjectName(QStringLiteral("DlgSearchWholeWord"));
        auto* find = new QPushButton(QStringLiteral("&Find Next"), dialog);
        find->setObjectName(QStringLiteral("DlgSearchFind"));
        find->setDefault(true);
        auto* close = new QPushButton(QStringLiteral("Close"), dialog);
        close->setObjectName(QStringLiteral("DlgSearchClose"));
        layout->addWidget(label, 0, 0);
        layout->addWidget(text, 0, 1);
        layout->addWidget(find, 0, 2);
        layout->addWidget(wholeWord, 1, 0, 1, 2);
        layout->addWidget(close, 1, 2);
        layout->addWidget(matchCase, 2, 0, 1, 2);
        // Each press searches onward from the current selection.
        connect(find, &QPushButton::clicked, this, [this, text, matchCase, wholeWord] {
            DlgSearchFind(text->text(), matchCase->isChecked(), wholeWord->isChecked());
        });
        connect(close, &QPushButton::clicked, dialog, &QDialog::close);
        TranslateForm(*dialog);
        m_searchDialog = dialog;
    }
    // It stays open beside the window, like every find dialog.
    m_searchDialog->show();
    // Brings an already open dialog to the front and gives it focus.
    m_searchDialog->raise();
    m_searchDialog->activateWindow();
}

bool TFormMain::DlgSearchFind(const QString& text, bool matchCase, bool wholeWord)
{
    // Empty text finds nothing and returns false.
    if (!m_data || text.isEmpty() || !SettlePendingChanges())
        return false;
    // The search walks the tables through every item; they end on the
    // selection, the found node or the one the search started from.
    const TablesFollowSelection keep(*this);
    StatusShowAction(QStringLiteral("Searching ..."));
    QTreeWidgetItem* before = selectedNode();
    // Starts after the selected node, so pressing Find Next again moves past the last hit.
    QTreeWidgetItem* start = nextInTreeOrder(*m_treeProject, before);
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    db::Dataset& products = m_data->table(QStringLiteral("TableProducts"));
    db::Dataset& accessories = m_data->table(QStringLiteral("TableAccessories"));
    // Only project, product and accessory nodes are tested, and document and group nodes never
    // match. The record is located first, then its text fields are compared.
    auto matches = [&](QTreeWidgetItem* n) {
        auto* info = NodeInfoAs<TItemInfo>(n);
        if (!info)
            return false;
        db::Dataset* table = nullptr;
        switch (NodeKindOf(n)) {
        case NodeKindProject: table = &projects; break;
        case NodeKindProduct:
            // The products follow the project located before them.
            if (auto* project = NodeInfoAs<TProjInfo>(RootNodeOf(n)))
                projects.locate(QStringLiteral("ID"), project->ID);
            table = &products;
            break;
        case NodeKindAccessory:
            if (auto* project = NodeInfoAs<TProjInfo>(RootNodeOf(n)))
                projects.locate(QStringLiteral("ID"), project->ID);
            if (auto* product = NodeInfoAs<TProdInfo>(ProductNodeOf(n)))
                products.locate(QStringLiteral("ID"), product->ID);
            table = &accessories;
            break;
        default: return false;
        }
        // A record that cannot be located counts as no match.
        return table->locate(QStringLiteral("ID"), info->ID) && recordMatches(*table, text, matchCase, wholeWord);
    };
    QTreeWidgetItem* found = nullptr;
    // Paired with endUpdate below. Nothing in between returns, so every search reaches it.
    m_treeProject->beginUpdate();
    for (QTreeWidgetItem* n = start; n && !found; n = nextInTreeOrder(*m_treeProject, n)) {
        if (matches(n))
            found = n;
    }
    // One more pass from the top, up to where the first one began.
    if (!found && start != m_treeProject->topLevelItem(0)) {
        for (QTreeWidgetItem* n = m_treeProject->topLevelItem(0); n && !found; n = nextInTreeOrder(*m_treeProject, n)) {
            if (matches(n))
                found = n;
            // Checked after testing, so the selected node itself is the last candidate.
            if (n == before)
                break;
        }
    }
    m_treeProject->endUpdate();
    StatusHideAction();
    if (found) {
        // The tables go back to the current selection before the selection moves to the found
        // node.
        PositionTablesOnSelection();
        m_treeProject->setCurrentItem(found);
        m_treeProject->scrollToItem(found);
        // False when the tree did not accept the new selection.
        return m_treeProject->currentItem() == found;
    }
    PositionTablesOnSelection();
    MsgOK(QStringLiteral("5"), {text});
    return false;
}

} // namespace kiro
