/*
 * Tests of TProjectTree, which fills a ThmTreeView from the project, product, accessory and
 * document tables of a TFormData session and reports status to a TreeHost. Each test builds a tree
 * over the same small fixture and drives it through the tree's own calls, the view's keys and
 * mouse, the data module's datasets or plain SQL. It then checks nodes, captions, image indexes
 * and stored rows. Two tests add sixty projects to reach the size at which nodes below a project
 * are made only when needed, and compare the results with a tree built whole.
 */
#include "tree/ProjectTree.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "platform/Shell.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"
#include "tree/DlgDateSelect.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/TreeHost.h"
#include "tree/TreeImages.h"

#include <QDateEdit>
#include <QFile>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kiro;
using kiro::test::ScriptedInteraction;
using kiro::test::TestWorkspace;

namespace {

// Converts as UTF-8, so literals such as Seán arrive intact.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Records what the tree tells its host. filter starts as <unset> so that a test can tell an empty
// filter from one never reported. A hide is logged as <hide> in the same list as the shown
// actions, which keeps their order, and hidden counts how often the detail pages were hidden.
struct RecordingHost : TreeHost {
    void StatusSetFilter(const QString& text) override { filter = text; }
    void StatusSetSorting(const QString& text) override { sorting = text; }
    void StatusShowAction(const QString& text) override { actions << text; }
    void StatusHideAction() override { actions << s("<hide>"); }
    void HideDetailPages() override { ++hidden; }
    QString filter = s("<unset>");
    QString sorting;
    QStringList actions;
    int hidden = 0;
};

// The session of the program with the project database emptied and filled
// with a small fixture:
//   Station rev 1 (older): products P1 (TORVA, PDB) with accessory A1, P2 (external)
//   Station rev 2 (latest, customer K1): product P3 with a product document, a project document
//   Well rev 1 (latest, handled by O'Brien)
class ProjectTreeTest : public ::testing::Test {
protected:
    // Order matters here, because the datasets are linked master to detail and each row joins the
    // current row of its master. The accessory therefore joins P1, and P2 joins the older Station.
    // P3 joins the latest Station, the product document joins P3 and the project document joins
    // the latest Station.
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        settings().resetToDefaults();
        app().setCurrentUserID(s("ANNA"));
        app().setCurrentUserName(s("Anna Berg"));
        m_data.FormDataCreate();
        m_data.bindItemRuleHandlers();
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenLang() && m_data.OpenProjects());
        // The rows are deleted by SQL, past the datasets, so the project dataset is refreshed
        // before rows are appended through it.
        for (const char* t : {"Projects", "Products", "Accessories", "Documents", "ProdDocuments", "DetailPrices"})
            db().exec(s("DELETE FROM %1").arg(s(t)));
        t("TableProjects").refresh();

        // No ID is given for any row; addRow returns the one the post stored.
        oldStation =
            addRow("TableProjects",
                   {{"Name", s("Station")}, {"Revision", 1}, {"Latest", false}, {"QuotHandledBy", s("Anna Berg")}});
        p1 = addRow("TableProducts", {{"Name", s("Booster")},
                                      {"Tag", s("P1")},
                                      {"Order", 1},
                                      {"Description", s("Main")},
                                      {"TORVA", true},
                                      {"PDB", true},
                                      {"Alternate", false}});
        a1 = addRow("TableAccessories", {{"Name", s("Valve")}, {"Tag", s("1")}, {"Order", 1}, {"PDB", true}});
        p2 = addRow("TableProducts",
                    {{"Name", s("Mixer")}, {"Tag", s("P2")}, {"Order", 2}, {"External", true}, {"AddOption", true}});
        station = addRow("TableProjects", {{"Name", s("Station")},
                                           {"Revision", 2},
                                           {"Latest", true},
                                           {"QuotCustID", s("K1")},
                                           {"QuotCustName", s("Water Works")}});
        p3 = addRow("TableProducts", {{"Name", s("Dosing")}, {"Tag", s("P3")}, {"Order", 1}});
        addRow("TableProdDocuments", {{"Name", s("/docs/curve.pdf")}});
        addRow("TableDocuments", {{"Name", s("/docs/offer.pdf")}});
        well = addRow("TableProjects", {{"Name", s("Well")},
                                        {"Revision", 1},
                                        {"Latest", true},
                                        {"QuotHandledBy", s("Seán O'Brien")},
                                        {"ProjectStatus", s("2")}});
        // A fixed size gives the nodes a visible area for the mouse clicks on visualItemRect.
        m_view.resize(400, 600);
    }
    // Clears the opener installed by the documents test, whose lambda refers to a local of that
    // test.
    void TearDown() override { setShellOpener({}); }

    db::Dataset& t(const char* component) { return m_data.table(s(component)); }
    db::Connection& db() { return m_data.database(s("DatabaseProjects")); }

    QString addRow(const char* component, const std::initializer_list<std::pair<const char*, QVariant>>& values)
    {
        db::Dataset& d = t(component);
        EXPECT_TRUE(d.append()) << component;
        for (const auto& [field, value] : values)
            d.fieldByName(s(field)).setValue(value);
        EXPECT_TRUE(d.post()) << component;
        return d.fieldByName(s("ID")).asString();
    }
    // Reads a field straight from the database, past the datasets, so the tests see what was
    // written; returns an invalid QVariant when no row has the ID.
    QVariant stored(const char* table, const QString& id, const char* field)
    {
        db::Query q(db(), s("SELECT \"%1\" FROM %2 WHERE ID = :id").arg(s(field), s(table)));
        q.bindValue(s("id"), id);
        q.open();
        return q.eof() ? QVariant() : q.value(s(field));
    }
    QStringList captions(QTreeWidgetItem* parent)
    {
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(0);
        return out;
    }
    QStringList topCaptions()
    {
        QStringList out;
        for (int i = 0; i < m_view.topLevelItemCount(); ++i)
            out << m_view.topLevelItem(i)->text(0);
        return out;
    }
    QTreeWidgetItem* node(int kind, const QString& id) { return FindNodeByKindAndID(m_view, kind, id); }
    // The index the view would draw now, which can differ from the stored imageIndex until the
    // node is painted.
    int drawn(QTreeWidgetItem* n) { return TreeNodeOf(n)->effectiveImageIndex(); }
    // The whole subtree of a node as text, made as it is walked.
    QString shape(QTreeWidgetItem* n)
    {
        EnsureChildren(n);
        QString out = s("%1|%2|%3|%4|%5[")
                          .arg(NodeKindOf(n))
                          .arg(n->text(0))
                          .arg(drawn(n))
                          .arg(TreeNodeOf(n)->overlayIndex())
                          .arg(TreeNodeOf(n)->isCut());
        for (int i = 0; i < n->childCount(); ++i)
            out += shape(n->child(i));
        return out + s("]");
    }

    TestWorkspace m_ws;
    ScriptedInteraction m_dialogs;
    TFormData m_data;
    ThmTreeView m_view;
    RecordingHost m_host;
    QString oldStation, station, well, p1, p2, p3, a1;
};

TEST_F(ProjectTreeTest, BuildsTheShapeCaptionsAndImages)
{
    // Building the tree selects the first project, hides the detail pages and reports an empty
    // filter, since none is set.
    TProjectTree tree(m_data, m_view, m_host);
    tree.ViewSort(s("Name"));

    EXPECT_EQ(topCaptions(), (QStringList{s("Station:1"), s("Station:2"), s("Well:1")}));
    EXPECT_EQ(m_view.currentItem(), m_view.topLevelItem(0)) << "the first project is selected";
    EXPECT_GE(m_host.hidden, 1);
    EXPECT_EQ(m_host.filter, QString());

    QTreeWidgetItem* older = m_view.topLevelItem(0);
    // Both groups exist under a project, even with no documents below them.
    EXPECT_EQ(captions(older), (QStringList{s("Products"), s("Documents")}));
    QTreeWidgetItem* booster = node(NodeKindProduct, p1);
    ASSERT_TRUE(booster);
    EXPECT_EQ(booster->text(0), s("P1 - Booster (Main)"));
    EXPECT_EQ(NodeKindOf(booster->child(0)), NodeKindProdDocGroup) << "documents before accessories";
    EXPECT_EQ(NodeKindOf(booster->child(1)), NodeKindAccGroup);
    // Captions read Tag - Name (Description); an accessory without a description ends in ().
    EXPECT_EQ(booster->child(1)->child(0)->text(0), s("1 - Valve ()"));

    // An older revision draws the odd twins, its project and groups included.
    EXPECT_EQ(drawn(older), 1);
    EXPECT_EQ(drawn(older->child(0)), 1);
    // Each latest-revision image has a twin one index higher for an older revision: a closed
    // project is 0 and 1, an open one 2 and 3, the Booster 10 and 11.
    EXPECT_EQ(drawn(booster), 11);
    EXPECT_EQ(drawn(node(NodeKindAccessory, a1)), 21);
    QTreeWidgetItem* mixer = node(NodeKindProduct, p2);
    // Mixer's flags give it an image of its own and an overlay.
    EXPECT_EQ(drawn(mixer), 13);
    EXPECT_EQ(TreeNodeOf(mixer)->overlayIndex(), 1);

    QTreeWidgetItem* latest = m_view.topLevelItem(1);
    EXPECT_EQ(drawn(node(NodeKindProduct, p3)), 4);
    EXPECT_EQ(drawn(DocGroupOf(latest)->child(0)), 16);
    EXPECT_EQ(ProdDocGroupOf(node(NodeKindProduct, p3))->child(0)->text(0), s("/docs/curve.pdf"));

    // Expanding opens the folder; the icon the view draws follows.
    m_view.expandItem(older);
    EXPECT_EQ(drawn(older), 3);
    m_view.collapseItem(older);
    EXPECT_EQ(drawn(older), 1);
}

TEST_F(ProjectTreeTest, LatestFlagSwitchesImagesAtPaintWithoutRebuild)
{
    TProjectTree tree(m_data, m_view, m_host);
    tree.DBGetProjects();
    QTreeWidgetItem* booster = node(NodeKindProduct, p1);
    // The icon's cacheKey shows whether the view gets a new icon while the node stays the same
    // object.
    const qint64 before = booster->data(0, Qt::DecorationRole).value<QIcon>().cacheKey();
    EXPECT_EQ(drawn(booster), 11);

    // Marks revision 1 of Station as latest in the database without a rebuild, so the same node
    // must now draw the latest image, 10 instead of 11, and its project 0.
    tree.FixLatestProject(s("Station"), 1);

    EXPECT_TRUE(stored("Projects", oldStation, "Latest").toBool());
    EXPECT_EQ(node(NodeKindProduct, p1), booster) << "no rebuild";
    EXPECT_EQ(drawn(booster), 10);
    EXPECT_EQ(drawn(RootNodeOf(booster)), 0);
    EXPECT_NE(booster->data(0, Qt::DecorationRole).value<QIcon>().cacheKey(), before);
    EXPECT_EQ(TreeNodeOf(booster)->imageIndex(), 11) << "the stored index is corrected only when drawn";
}

TEST_F(ProjectTreeTest, FixLatestProjectRestoresFilterAndPosition)
{
    TProjectTree tree(m_data, m_view, m_host);
    // With only the latest revisions shown, the older Station is filtered out and two projects
    // remain.
    tree.viewState().FilterRevisionLast = true;
    tree.DBGetProjects();
    EXPECT_EQ(m_view.topLevelItemCount(), 2);
    db::Dataset& projects = t("TableProjects");
    // Well is made current so the test can check that the dataset keeps its position across the
    // update.
    ASSERT_TRUE(projects.locate(s("ID"), well));

    tree.FixLatestProject(s("Station"), 1);
    EXPECT_TRUE(stored("Projects", oldStation, "Latest").toBool());
    EXPECT_EQ(projects.filter(), s("(Latest)"));
    EXPECT_TRUE(projects.isFiltered());
    EXPECT_EQ(projects.fieldByName(s("ID")).asString(), well);

    tree.FixLatestProject(s("Nowhere"), 7); // nothing to mark: nothing changes
    EXPECT_EQ(projects.filter(), s("(Latest)"));
    EXPECT_EQ(projects.fieldByName(s("ID")).asString(), well);
}

TEST_F(ProjectTreeTest, FilterHidesProjectsAndTellsWhyOneIsMissing)
{
    TProjectTree tree(m_data, m_view, m_host);
    // The apostrophe is doubled in the SQL filter the host receives.
    tree.viewState().FilterUser = s("Seán O'Brien");
    tree.DBGetProjects();
    EXPECT_EQ(topCaptions(), QStringList{s("Well:1")}) << "a name with an apostrophe filters";
    EXPECT_EQ(m_host.filter, s("(QuotHandledBy = 'Seán O''Brien')"));

    // Station is not in this filtered tree, so adding it shows a message naming the project and
    // returns no node.
    m_dialogs.expectMessage(s("Station"), MsgCodeOK);
    EXPECT_EQ(tree.AddProjectToTree(station), nullptr);
    EXPECT_EQ(m_view.topLevelItemCount(), 1);

    // Every part of the filter is accepted by the table, the status one on a text field too.
    tree.viewState() = TTreeViewState{};
    tree.viewState().FilterStatus = 2;
    tree.viewState().FilterValDate = true;
    tree.viewState().FilterValDateFrom = QDate(2000, 1, 1);
    tree.viewState().FilterValDateTo = QDate(2000, 1, 2);
    tree.viewState().FilterCustomer = true;
    tree.viewState().FilterRevisionLast = true;
    // hidden grows when a rebuild leaves no project to show.
    const int hiddenBefore = m_host.hidden;
    tree.DBGetProjects();
    EXPECT_EQ(m_view.topLevelItemCount(), 0);
    EXPECT_GT(m_host.hidden, hiddenBefore) << "the detail pages stay hidden";
    EXPECT_TRUE(m_host.filter.endsWith(s("(Latest)"))) << m_host.filter.toStdString();
    EXPECT_EQ(m_view.currentItem(), nullptr);

    // With status 2 alone, only Well remains, since its ProjectStatus is the text 2.
    tree.viewState() = TTreeViewState{};
    tree.viewState().FilterStatus = 2;
    tree.DBGetProjects();
    EXPECT_EQ(topCaptions(), QStringList{s("Well:1")});
}

TEST_F(ProjectTreeTest, AddProjectToTreeSeesRowsWrittenBySql)
{
    TProjectTree tree(m_data, m_view, m_host);
    tree.DBGetProjects();
    // The row is inserted by SQL after the tree was built, so AddProjectToTree must read it from
    // the database rather than from the dataset's rows.
    db::Query insert(db(), s("INSERT INTO Projects (ID, Name, Revision, Latest) VALUES ('X1', 'Imported', 4, 1)"));
    insert.execSql();
    QTreeWidgetItem* added = tree.AddProjectToTree(s("X1"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->text(0), s("Imported:4"));
    // The new project goes to the end of the list, not to its sorted place.
    EXPECT_EQ(m_view.topLevelItem(m_view.topLevelItemCount() - 1), added);
    EXPECT_EQ(captions(added), (QStringList{s("Products"), s("Documents")})) << "groups also when empty";
}

TEST_F(ProjectTreeTest, ShiftArrowsMoveItemsAndKeepTheSelection)
{
    TProjectTree tree(m_data, m_view, m_host);
    tree.DBGetProjects();
    QTreeWidgetItem* booster = node(NodeKindProduct, p1);
    QTreeWidgetItem* group = booster->parent();
    // The node is expanded and made current so the test can check that both survive the move.
    m_view.expandItem(booster);
    m_view.setCurrentItem(booster);
    QSignalSpy changed(&m_view, &ThmTreeView::nodeChanged);

    QTest::keyClick(&m_view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(stored("Products", p1, "Order").toInt(), 1) << "the first product stays first";
    EXPECT_EQ(m_view.currentItem(), booster);

    // Shift+Down swaps the Order values of P1 and P2 in the table and the two nodes in the group.
    QTest::keyClick(&m_view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(stored("Products", p1, "Order").toInt(), 2);
    EXPECT_EQ(stored("Products", p2, "Order").toInt(), 1);
    EXPECT_EQ(captions(group), (QStringList{s("P2 - Mixer ()"), s("P1 - Booster (Main)")}));
    EXPECT_EQ(m_view.currentItem(), booster) << "the moved node stays selected";
    EXPECT_TRUE(booster->isExpanded());
    EXPECT_TRUE(booster->isSelected());
    EXPECT_EQ(changed.count(), 0) << "no node change is announced for a move";

    // On a node that cannot move the keys are taken all the same.
    m_view.setCurrentItem(group);
    changed.clear();
    // The key is consumed although a group cannot move, so the selection does not step to the next
    // node.
    QTest::keyClick(&m_view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(m_view.currentItem(), group);
}

TEST_F(ProjectTreeTest, ChangingGuardRefusesAChange)
{
    TProjectTree tree(m_data, m_view, m_host);
    tree.DBGetProjects();
    m_view.show();
    QTreeWidgetItem* first = m_view.topLevelItem(0);
    QTreeWidgetItem* second = m_view.topLevelItem(1);
    ASSERT_EQ(m_view.currentItem(), first);
    QList<QTreeWidgetItem*> asked;
    bool allow = false;
    // The handler is asked before each change of the current node; returning false keeps the old
    // node.
    m_view.setChangingHandler([&](QTreeWidgetItem* to) {
        asked << to;
        return allow;
    });
    QSignalSpy changed(&m_view, &ThmTreeView::nodeChanged);

    // A change from code, a key press and a click are all refused; each asks the handler, the
    // first with the second project.
    m_view.setCurrentItem(second);
    QTest::keyClick(&m_view, Qt::Key_Down);
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, m_view.visualItemRect(second).center());
    EXPECT_EQ(m_view.currentItem(), first);
    EXPECT_TRUE(first->isSelected());
    EXPECT_FALSE(second->isSelected());
    EXPECT_EQ(changed.count(), 0);
    ASSERT_GE(asked.size(), 3);
    EXPECT_EQ(asked.first(), second);

    allow = true;
    // Once allowed, the click changes the node and announces it exactly once.
    QTest::mouseClick(m_view.viewport(), Qt::LeftButton, {}, m_view.visualItemRect(second).center());
    EXPECT_EQ(m_view.currentItem(), second);
    EXPECT_TRUE(second->isSelected());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QTreeWidgetItem*>(), second);
}

TEST_F(ProjectTreeTest, ProdDocsAreRefilledInTheirGroup)
{
    TProjectTree tree(m_data, m_view, m_host);
    tree.DBGetProjects();
    QTreeWidgetItem* dosing = node(NodeKindProduct, p3);
    QTreeWidgetItem* group = ProdDocGroupOf(dosing);
    ASSERT_TRUE(group);
    // A second document, inserted by SQL; DBGetProdDocs must read it and refill the existing group
    // instead of adding another.
    db::Query q(db(), s("INSERT INTO ProdDocuments (ID, ProductID, Name) VALUES ('D2', :p, '/docs/b.pdf')"));
    q.bindValue(s("p"), p3);
    q.execSql();

    tree.DBGetProdDocs(dosing);
    EXPECT_EQ(ProdDocGroupOf(dosing), group) << "the group is reused";
    // The document group stays first under the product, ahead of the accessory group, which exists
    // although P3 has no accessories.
    EXPECT_EQ(dosing->indexOfChild(group), 0);
    EXPECT_EQ(dosing->childCount(), 2);
    EXPECT_EQ(captions(group), (QStringList{s("/docs/curve.pdf"), s("/docs/b.pdf")}));
    EXPECT_EQ(NodeKindOf(group->child(1)), NodeKindProdDoc);
}

TEST_F(ProjectTreeTest, LabelsFollowTheDataModule)
{
    TProjectTree tree(m_data, m_view, m_host);
    tree.DBGetProjects();
    db::Dataset& projects = t("TableProjects");
    db::Dataset& products = t("TableProducts");
    // Both datasets are positioned first, since the product dataset shows only the products of the
    // current project.
    ASSERT_TRUE(projects.locate(s("ID"), oldStation));
    ASSERT_TRUE(products.locate(s("ID"), p1));
    m_view.setCurrentItem(node(NodeKindProduct, p1));

    // Edits made through the data module update the node's caption without a rebuild.
    products.edit();
    products.fieldByName(s("Name")).setValue(s("Big booster"));
    products.post();
    EXPECT_EQ(node(NodeKindProduct, p1)->text(0), s("P1 - Big booster (Main)"));

    // Choosing an item to be an alternative for marks the node as alternate.
    products.edit();
    products.fieldByName(s("AlternateFor")).setValue(p2);
    products.post();
    EXPECT_EQ(TreeNodeOf(node(NodeKindProduct, p1))->overlayIndex(), 0);
    EXPECT_EQ(node(NodeKindProduct, p1)->text(0), s("P2 - Big booster (Main)")) << "an alternative takes the tag";
}

TEST_F(ProjectTreeTest, DocumentsAreAddedAndOpened)
{
    TProjectTree tree(m_data, m_view, m_host);
    tree.DBGetProjects();
    QTreeWidgetItem* latest = node(NodeKindProject, station);
    // An empty file with a space in its name, created in the workspace's temporary directory so
    // that the path exists when opened.
    const QString file = m_ws.tmpDir() + s("/spec sheet.pdf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // The document is stored as an external Documents row with the full path as its Name, and its
    // node goes under the project's documents group.
    QTreeWidgetItem* added = tree.AddDocToTree(latest, {file});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->parent(), DocGroupOf(latest));
    EXPECT_EQ(added->text(0), file);
    const QString id = NodeInfoAs<TDocInfo>(added)->ID;
    EXPECT_EQ(stored("Documents", id, "Name").toString(), file);
    EXPECT_TRUE(stored("Documents", id, "External").toBool());

    // A path longer than the field is refused instead of being cut.
    m_dialogs.expectMessage(s("too long"), MsgCodeOK);
    // The path is 301 characters long; the refusal leaves the group at two documents, offer.pdf
    // and the new one.
    EXPECT_EQ(tree.AddDocToTree(latest, {s("/") + QString(300, QLatin1Char('x'))}), nullptr);
    EXPECT_EQ(DocGroupOf(latest)->childCount(), 2);

    QStringList opened;
    // Replaces the opener so that nothing is launched; it records the path and reports success.
    setShellOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    // Double-clicking a document opens its file, with a status action naming the file before it
    // and a hide after it.
    tree.TreeProjectDblClick(added);
    EXPECT_EQ(opened, QStringList{file});
    ASSERT_EQ(m_host.actions.size(), 2);
    EXPECT_TRUE(m_host.actions.at(0).contains(file));
    EXPECT_EQ(m_host.actions.at(1), s("<hide>"));

    tree.TreeProjectDblClick(node(NodeKindProduct, p3)); // other kinds: nothing
    m_dialogs.expectMessage(s("/docs/offer.pdf"), MsgCodeOK);
    // offer.pdf does not exist on disk, so a message names it and the opener is not called.
    tree.TreeProjectDblClick(DocGroupOf(latest)->child(0)); // a file that is not there
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ProjectTreeTest, ViewMenuChecksAndValidityDialog)
{
    TProjectTree tree(m_data, m_view, m_host);
    QMenu menu;
    // The menu is built before the tree is filled, so viewAction can find its actions.
    tree.BuildViewMenu(menu);
    tree.DBGetProjects();

    // Latest revisions combined with the customer-order status leave only Well.
    tree.viewAction(s("MenuViewLatestRevisions"))->trigger();
    tree.viewAction(s("MenuViewProjectStatusCustomerOrder"))->trigger();
    EXPECT_EQ(topCaptions(), QStringList{s("Well:1")});
    EXPECT_EQ(settings().project().FilterStatus, 2) << "the view state goes to the settings";
    // MenuViewEnable brings the check marks in line with the view state.
    tree.MenuViewEnable();
    EXPECT_TRUE(tree.viewAction(s("MenuViewLatestRevisions"))->isChecked());
    EXPECT_FALSE(tree.viewAction(s("MenuViewAllRevisions"))->isChecked());
    EXPECT_TRUE(tree.viewAction(s("MenuViewProjectStatusCustomerOrder"))->isChecked());
    EXPECT_TRUE(tree.viewAction(s("MenuViewSortNothing"))->isChecked());
    EXPECT_TRUE(tree.viewAction(s("MenuViewSort"))->isEnabled());
    EXPECT_EQ(tree.viewAction(s("MenuViewUpdateTree"))->shortcut(), QKeySequence(Qt::Key_F5));

    tree.viewAction(s("MenuViewSortName"))->trigger();
    EXPECT_EQ(m_host.sorting, MsgText(s("36")));

    // The dialog proposes today for a bound of 0 and filters on OK.
    tree.viewAction(s("MenuViewProjectStatusAll"))->trigger();
    tree.viewAction(s("MenuViewAllRevisions"))->trigger();
    // The scripted dialog checks its defaults, switches to filtering and sets January 2001. No
    // project has a validity date in that range, so the tree ends empty.
    m_dialogs.expect(s("DlgDateSelect"), [](QDialog& d) {
        auto& dlg = dynamic_cast<TDlgDateSelect&>(d);
        EXPECT_TRUE(dlg.radioNoFilter()->isChecked());
        EXPECT_FALSE(dlg.dateFrom()->isEnabled());
        EXPECT_EQ(dlg.dateFrom()->date(), QDate::currentDate());
        dlg.radioFilter()->setChecked(true);
        EXPECT_TRUE(dlg.dateFrom()->isEnabled());
        dlg.dateFrom()->setDate(QDate(2001, 1, 1));
        dlg.dateTo()->setDate(QDate(2001, 1, 31));
        d.accept();
    });
    tree.viewAction(s("MenuViewValidityDate"))->trigger();
    EXPECT_TRUE(tree.viewState().FilterValDate);
    EXPECT_EQ(tree.viewState().FilterValDateTo, QDate(2001, 1, 31));
    EXPECT_EQ(m_view.topLevelItemCount(), 0);
    tree.MenuViewEnable();
    EXPECT_TRUE(tree.viewAction(s("MenuViewValidityDate"))->isChecked());
    EXPECT_FALSE(tree.viewAction(s("MenuViewSort"))->isEnabled()) << "nothing to sort";
}

// Above a few dozen projects the nodes below a project are made when first
// needed. Every answer must be the one a tree built whole gives: the same
// nodes, captions and images, found by the same lookups, following the same
// label events, template changes and cut marks.
TEST_F(ProjectTreeTest, LargeTreeAnswersAsIfEveryNodeWereMade)
{
    // Shapes of the fixture projects from a tree of three projects, which is built whole; the
    // block destroys that tree before the view is used again.
    const QStringList fixture{oldStation, station, well};
    QStringList whole;
    {
        TProjectTree tree(m_data, m_view, m_host);
        tree.ViewSort(s("Name"));
        for (const QString& id : fixture)
            whole << shape(node(NodeKindProject, id));
    }

    // Filler projects without rows below them, sorted after the fixture.
    db::Query insert(db(), s("INSERT INTO Projects (ID, Name, Revision, Latest) VALUES (:id, :name, 1, 1)"));
    // The names Zone 000 to Zone 059 sort after Station and Well, so the fixture keeps the first
    // three places.
    for (int i = 0; i < 60; ++i) {
        insert.bindValue(s("id"), s("F%1").arg(i, 3, 10, QLatin1Char('0')));
        insert.bindValue(s("name"), s("Zone %1").arg(i, 3, 10, QLatin1Char('0')));
        insert.execSql();
    }
    t("TableProjects").refresh();
    TProjectTree tree(m_data, m_view, m_host);
    tree.ViewSort(s("Name"));
    ASSERT_EQ(m_view.topLevelItemCount(), 63);
    // True while the project's children have not been made yet.
    auto pending = [&](const QString& project) {
        return TreeNodeOf(node(NodeKindProject, project))->pendingChildren() != nullptr;
    };
    for (int i = 0; i < m_view.topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_view.topLevelItem(i);
        ASSERT_EQ(top->childCount(), 0) << "nothing below the projects is made yet";
        EXPECT_TRUE(m_view.model()->hasChildren(m_view.indexFromItem(top))) << "yet each shows its expander";
    }

    // A lookup of an item that is nowhere makes nothing; one that is found
    // makes its own project only.
    for (int kind : {NodeKindProduct, NodeKindAccessory, NodeKindProjDoc, NodeKindProdDoc})
        EXPECT_EQ(node(kind, s("nowhere")), nullptr);
    for (const QString& id : fixture)
        EXPECT_TRUE(pending(id));
    // Finding the accessory makes the nodes of its own project, the older Station; the other
    // projects stay pending.
    QTreeWidgetItem* valve = node(NodeKindAccessory, a1);
    ASSERT_TRUE(valve);
    EXPECT_EQ(RootNodeOf(valve), node(NodeKindProject, oldStation));
    EXPECT_TRUE(pending(station) && pending(well));

    // A project opened by the user shows what the whole tree showed.
    QTreeWidgetItem* latest = node(NodeKindProject, station);
    // Expanding makes the children. The shape comparison that follows makes the rest through
    // EnsureChildren, and each result must equal the whole tree's.
    m_view.expandItem(latest);
    EXPECT_FALSE(pending(station));
    EXPECT_EQ(latest->childCount(), 2);
    EXPECT_EQ(drawn(latest), 2) << "the open folder";
    m_view.collapseItem(latest);
    for (int i = 0; i < fixture.size(); ++i)
        EXPECT_EQ(shape(node(NodeKindProject, fixture[i])), whole[i]) << fixture[i].toStdString();

    // Captions follow a template change, on nodes made before and after it;
    // a cut project passes the mark to the nodes made below it later.
    TTreeNode* zone = TreeNodeOf(node(NodeKindProject, s("F000")));
    ASSERT_TRUE(zone->pendingChildren());
    SetSubtreeCut(zone, true);
    // The template puts the name before the tag, so Booster's caption becomes Booster/P1.
    settings().project().ProdViewStr = s("@N/@T");
    tree.RetextTree();
    EXPECT_EQ(node(NodeKindProduct, p1)->text(0), s("Booster/P1"));
    // ChildOfKind makes the pending groups, which take the cut mark from their project.
    EXPECT_EQ(ChildOfKind(zone, NodeKindProductGroup)->text(0), s("Products"));
    EXPECT_TRUE(TreeNodeOf(ProductGroupOf(zone))->isCut());
    EXPECT_TRUE(TreeNodeOf(DocGroupOf(zone))->isCut());

    // A label event reaches a product whose project nobody opened.
    tree.DBGetProjects();
    ASSERT_TRUE(pending(station));
    ASSERT_TRUE(t("TableProjects").locate(s("ID"), station));
    db::Dataset& products = t("TableProducts");
    ASSERT_TRUE(products.locate(s("ID"), p3));
    products.edit();
    products.fieldByName(s("Name")).setValue(s("Big dosing"));
    products.post();
    EXPECT_EQ(node(NodeKindProduct, p3)->text(0), s("Big dosing/P3"));
}

// A large tree reads the rows below a project when the project is first
// needed: by its ID for the first ones, every table at once when a walk goes
// through many. Both give the same nodes, and a row written after the
// rebuild is there once, also when the command that wrote it adds its node.
TEST_F(ProjectTreeTest, LargeTreeReadsTheRowsOfAProjectWhenFirstNeeded)
{
    // All 180 filler rows go into one transaction, committed before the dataset refresh.
    db::Transaction fill(db());
    db::Query project(db(), s("INSERT INTO Projects (ID, Name, Revision, Latest) VALUES (:id, :name, 1, 1)"));
    db::Query product(db(), s("INSERT INTO Products (ID, ProjectID, \"Order\", Name, Tag, Description, Qty, PDB, "
                              "TORVA, External, Spare, Alternate, AddOption, Complex) "
                              "VALUES (:id, :project, 1, 'Pump', :tag, 'Filler', 1, 1, 0, 0, 0, 0, 0, 0)"));
    db::Query accessory(db(), s("INSERT INTO Accessories (ID, ProductID, \"Order\", Name, Tag, Description, Qty, "
                                "PDB, External, Spare, Alternate, AddOption) "
                                "VALUES (:id, :product, 1, 'Valve', 'V', 'Filler', 1, 0, 0, 0, 0, 0)"));
    for (int i = 0; i < 60; ++i) {
        const QString id = s("F%1").arg(i, 3, 10, QLatin1Char('0'));
        project.bindValue(s("id"), id);
        project.bindValue(s("name"), s("Zone %1").arg(i, 3, 10, QLatin1Char('0')));
        project.execSql();
        product.bindValue(s("id"), id + s("P"));
        product.bindValue(s("project"), id);
        // Tags repeat every seven products, T0 to T6.
        product.bindValue(s("tag"), s("T%1").arg(i % 7));
        product.execSql();
        accessory.bindValue(s("id"), id + s("A"));
        accessory.bindValue(s("product"), id + s("P"));
        accessory.execSql();
    }
    fill.commit();
    t("TableProjects").refresh();
    TProjectTree tree(m_data, m_view, m_host);
    tree.ViewSort(s("Name"));
    const int count = m_view.topLevelItemCount();
    ASSERT_EQ(count, 63);

    // Top down the first projects are read by their IDs and the later ones
    // from the whole tables; bottom up the other way round.
    auto walk = [&](bool topDown) {
        QMap<QString, QString> shapes;
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* top = m_view.topLevelItem(topDown ? i : count - 1 - i);
            shapes.insert(NodeInfoAs<TProjInfo>(top)->ID, shape(top));
        }
        return shapes;
    };
    const QMap<QString, QString> downwards = walk(true);
    // A rebuild between the walks makes the bottom-up walk start again from pending projects.
    tree.DBGetProjects();
    EXPECT_EQ(walk(false), downwards);
    // The last filler project's dump includes its accessory.
    EXPECT_TRUE(downwards.value(s("F059")).contains(s("Valve"))) << downwards.value(s("F059")).toStdString();

    // A product written (as a transfer file inserts one) into a project
    // nobody opened since the rebuild.
    tree.DBGetProjects();
    // Inserted by SQL after the rebuild, into Well with Order 9.
    db().exec(s("INSERT INTO Products (ID, ProjectID, \"Order\", Name, Tag, Qty, PDB, TORVA, External, Spare, "
                "Alternate, AddOption, Complex) VALUES ('NEW', '%1', 9, 'Inserted', 'N', 1, 0, 0, 1, 0, 0, 0, 0)")
                .arg(well));
    EXPECT_TRUE(TreeNodeOf(node(NodeKindProject, well))->pendingChildren());
    QTreeWidgetItem* found = node(NodeKindProduct, s("NEW"));
    ASSERT_TRUE(found) << "a lookup reads the file as it is now";
    QTreeWidgetItem* group = ProductGroupOf(node(NodeKindProject, well));
    // Well is located first so the product dataset shows Well's products, and the refresh picks up
    // the row written by SQL.
    db::Dataset& products = t("TableProducts");
    ASSERT_TRUE(t("TableProjects").locate(s("ID"), well));
    products.refresh();
    ASSERT_TRUE(products.locate(s("ID"), s("NEW")));
    // Adding the node for a row whose node the lookup already made returns that node rather than a
    // second one.
    EXPECT_EQ(tree.DBGetProduct(group, products), found);
    int shown = 0;
    for (int i = 0; i < group->childCount(); ++i)
        shown += NodeInfoAs<TProdInfo>(group->child(i))->ID == s("NEW");
    EXPECT_EQ(shown, 1);
}

} // namespace
