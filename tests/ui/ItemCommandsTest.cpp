/*
 * Drives the main window's item commands against a real project database: deleting projects and
 * product documents, adding several documents at once, searching the tree, creating a project that
 * the view filter hides, and listing item numbers. Each test starts from the rows that SetUp
 * writes with plain SQL and then loads into the datasets and the project tree through rebuild.
 * Dialogs and message boxes are answered by m_script, so its expectations are queued before the
 * command that opens them. After each command, node looks items up again by kind and ID, and the
 * tests check both the tree and the stored rows.
 */
#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/WorkingMainWindow.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

// Three revisions of "Pump station" (3 the latest) with two products, one
// of them named "Booster", and a product document from the product database.
class ItemCommandsTest : public WorkingMainWindow {
protected:
    void SetUp() override
    {
        WorkingMainWindow::SetUp();
        // If the base setup failed fatally, there is nothing to insert into; returning leaves the
        // failure for gtest, which then skips the test body.
        if (HasFatalFailure())
            return;
        // The third bound value is the comparison revision == 3, so P1 and P2 are stored with
        // Latest false and only P3 with Latest true.
        for (int revision = 1; revision <= 3; ++revision)
            exec(QStringLiteral("INSERT INTO Projects (ID, Name, Revision, Latest, ProjectStatus, QuotHandledBy) "
                                "VALUES (?, 'Pump station', ?, ?, 1, 'Anna Andersson')"),
                 {QStringLiteral("P%1").arg(revision), revision, revision == 3});
        // Both products belong to P3. PR1's name only contains "Booster" while PR2's equals it,
        // and only PR2's description holds "Standby"; the search cases are built on exactly this.
        exec(QStringLiteral("INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, Description, Qty) VALUES "
                            "('PR1', 'P3', 1, 'P1', 'Booster set', 'Main pump', 1), "
                            "('PR2', 'P3', 2, 'P2', 'Booster', 'Standby pump', 1)"),
             {});
        // External 0 marks PD1 as a product-database document rather than an added file; the
        // deletion test and the External count both rely on it.
        exec(QStringLiteral("INSERT INTO ProdDocuments (ID, ProductID, Name, External) VALUES ('PD1', 'PR1', "
                            "'Datasheet ES', 0)"),
             {});
        // The inserts bypass the datasets, so no node exists until the datasets and the tree are
        // reloaded.
        rebuild();
    }

    // Binds the values by position in list order; statements with literal values pass an empty
    // list.
    void exec(const QString& sql, const QVariantList& values)
    {
        db::Query q(m_data.database(QStringLiteral("DatabaseProjects")), sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        q.execSql();
    }
    void rebuild()
    {
        // The datasets are refreshed before DBGetProjects so that the tree is built from the rows
        // just written.
        for (const char* t : {"TableProjects", "TableProducts", "TableProdDocuments"})
            m_data.table(QString::fromLatin1(t)).refresh();
        m_main->projectTree()->DBGetProjects();
    }
    // Yields null when no node of that kind and ID is in the tree, which is how the tests see a
    // node gone.
    QTreeWidgetItem* node(int kind, const QString& id) { return FindNodeByKindAndID(*m_main->treeProject(), kind, id); }
    // Reads the flag from the database, not from the tree node, so the stored value is checked on
    // its own.
    bool latest(const char* id)
    {
        db::Query q(m_data.database(QStringLiteral("DatabaseProjects")),
                    QStringLiteral("SELECT Latest FROM Projects WHERE ID = :id"));
        q.bindValue(QStringLiteral("id"), QString::fromLatin1(id));
        q.open();
        return q.value(QStringLiteral("Latest")).toBool();
    }
};

// Deleting P3 must move the flag to P2, the highest revision left, in both the row and the node's
// TProjInfo, while P1 stays not latest.
TEST_F(ItemCommandsTest, DeletingTheLatestRevisionMakesTheNextHighestTheLatest)
{
    // The confirmation is expected to carry the project's name and is answered yes.
    m_script.expectMessage(QStringLiteral("Pump station"), MsgCodeYes);
    m_main->DeleteItem(node(NodeKindProject, QStringLiteral("P3")), true);
    EXPECT_EQ(node(NodeKindProject, QStringLiteral("P3")), nullptr);
    EXPECT_TRUE(latest("P2"));
    EXPECT_TRUE(NodeInfoAs<TProjInfo>(node(NodeKindProject, QStringLiteral("P2")))->Latest);
    EXPECT_FALSE(latest("P1"));

    // Revision 1 goes without touching the latest one.
    m_script.expectMessage(QStringLiteral("Pump station"), MsgCodeYes);
    m_main->DeleteItem(node(NodeKindProject, QStringLiteral("P1")), true);
    EXPECT_TRUE(latest("P2"));

    // No keeps the project.
    m_script.expectMessage(QStringLiteral("Pump station"), MsgCodeNo);
    // Answering no must leave the node in the tree.
    m_main->DeleteItem(node(NodeKindProject, QStringLiteral("P2")), true);
    EXPECT_NE(node(NodeKindProject, QStringLiteral("P2")), nullptr);
}

TEST_F(ItemCommandsTest, ADocumentFromTheProductDatabaseStays)
{
    QTreeWidgetItem* doc = node(NodeKindProdDoc, QStringLiteral("PD1"));
    ASSERT_NE(doc, nullptr);
    // The delete command is called on the product-database document, yet the node must remain.
    m_main->DeleteItem(doc, true); // no question is expected
    EXPECT_NE(node(NodeKindProdDoc, QStringLiteral("PD1")), nullptr);
}

TEST_F(ItemCommandsTest, ThreeDocumentsAddedAtOnceToAProduct)
{
    QStringList files;
    // Three empty files in the workspace are enough; only their paths reach the scripted file
    // picker.
    for (int i = 1; i <= 3; ++i) {
        files << m_ws.path("work") + QStringLiteral("/sheet%1.pdf").arg(i);
        QFile f(files.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Selected: the product document; the documents go to its product.
    m_main->treeProject()->setCurrentItem(node(NodeKindProdDoc, QStringLiteral("PD1")));
    // The scripted picker returns all three paths in one choice.
    m_script.expectFiles(files);
    m_main->ProjectAddDocument();
    QTreeWidgetItem* group = ProdDocGroupOf(node(NodeKindProduct, QStringLiteral("PR1")));
    ASSERT_NE(group, nullptr);
    // Four children: PD1 plus the three added documents.
    EXPECT_EQ(group->childCount(), 4);
    // Only the added documents are External, so PD1 is left out and the count is 3.
    db::Query q(m_data.database(QStringLiteral("DatabaseProjects")),
                QStringLiteral("SELECT COUNT(*) AS N FROM ProdDocuments WHERE ProductID = 'PR1' AND External"));
    q.open();
    EXPECT_EQ(q.value(QStringLiteral("N")).toInt(), 3);
}

TEST_F(ItemCommandsTest, SearchHonoursCaseAndWholeWordAndWrapsOnce)
{
    struct Case {
        const char* text;
        bool matchCase;
        bool wholeWord;
        const char* found; // product ID, or null for none
    };
    // Worked case: with whole word set and case ignored, "booster" equals all of PR2's name
    // "Booster" but not all of "Booster set", so PR2 is found; without whole word, PR1 is checked
    // first and already contains the text.
    const Case cases[] = {
        {"Booster", true, true, "PR2"},   // only the exact name
        {"booster", true, true, nullptr}, // case matters
        {"booster", false, true, "PR2"},  // whole field without case
        {"Booster", true, false, "PR1"},  // contained
        {"STANDBY", false, false, "PR2"}, // description, any case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from the same node, so its result does not depend on the previous
        // case.
        m_main->treeProject()->setCurrentItem(node(NodeKindProject, QStringLiteral("P1")));
        // A miss shows a message naming the text, which is answered OK.
        if (!c.found)
            m_script.expectMessage(QString::fromLatin1(c.text), MsgCodeOK);
        const bool found = m_main->DlgSearchFind(QString::fromLatin1(c.text), c.matchCase, c.wholeWord);
        EXPECT_EQ(found, c.found != nullptr);
        if (c.found) {
            EXPECT_EQ(NodeInfoAs<TProdInfo>(m_main->treeProject()->currentItem())->ID, QString::fromLatin1(c.found));
        }
    }
    // Only the selected node holds the text: found on the second pass.
    m_main->treeProject()->setCurrentItem(node(NodeKindProduct, QStringLiteral("PR2")));
    EXPECT_TRUE(m_main->DlgSearchFind(QStringLiteral("Standby"), true, false));
    EXPECT_EQ(NodeInfoAs<TProdInfo>(m_main->treeProject()->currentItem())->ID, QStringLiteral("PR2"));
}

TEST_F(ItemCommandsTest, ANewProjectHiddenByTheFilterIsMadeButGetsNoNode)
{
    // No fixture project matches this filter user, so after rebuild the tree is empty.
    m_main->projectTree()->viewState().FilterUser = QStringLiteral("Somebody Else");
    rebuild();
    // The first name given is already taken by the fixture, so a message follows and the input
    // dialog opens a second time.
    m_script.expect(QStringLiteral("DlgInput"), [](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("Input"))->setText(QStringLiteral("Pump station"));
        d.accept();
    });
    m_script.expectMessage(QStringLiteral("Pump station"), MsgCodeOK); // the name is taken
    m_script.expect(QStringLiteral("DlgInput"), [](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("Input"))->setText(QStringLiteral("Boiler house"));
        d.accept();
    });
    // This expectation is given as the message's format text with %s, not with the filled-in name.
    m_script.expectMessage(QStringLiteral("Project %s is hidden by filter settings!"), MsgCodeOK);
    m_main->ProjectNewProject();
    db::Query q(
        m_data.database(QStringLiteral("DatabaseProjects")),
        QStringLiteral("SELECT Revision, Latest, QuotStatus, QuotNumber FROM Projects WHERE Name = 'Boiler house'"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.value(QStringLiteral("Revision")).toInt(), 1);
    EXPECT_TRUE(q.value(QStringLiteral("Latest")).toBool());
    // A new project gets revision 1, is latest, and its QuotNumber is set to the project name.
    EXPECT_EQ(q.value(QStringLiteral("QuotNumber")).toString(), QStringLiteral("Boiler house"));
    // The row exists, but the tree has no node for it because the filter still hides it.
    EXPECT_EQ(m_main->treeProject()->topLevelItemCount(), 0);
    EXPECT_TRUE(m_data.table(QStringLiteral("TableProjects")).isFiltered());
}

TEST_F(ItemCommandsTest, ItemNumbersListTheProductsPartsAndItsAccessories)
{
    // One accessory under PR1, with parts on both the product and the accessory.
    exec(QStringLiteral(
             "INSERT INTO Accessories (ID, ProductID, \"Order\", Name, Qty) VALUES ('A1', 'PR1', 1, 'Base', 1)"),
         {});
    exec(
        QStringLiteral("INSERT INTO ProdParts (ID, ParentID, Name, ItemNumber) VALUES ('X1', 'PR1', 'Casing', '4711'), "
                       "('X2', 'PR1', 'Impeller', '4712')"),
        {});
    exec(QStringLiteral("INSERT INTO AccParts (ID, ParentID, Name, ItemNumber) VALUES ('X3', 'A1', 'Frame', '5001')"),
         {});
    rebuild();
    m_main->treeProject()->setCurrentItem(node(NodeKindProduct, QStringLiteral("PR1")));
    // -1 stays if the dialog never opens.
    int rows = -1;
    m_script.expect(QStringLiteral("DlgPartInfo"), [&rows](QDialog& d) {
        rows = d.findChild<QTableWidget*>(QStringLiteral("DlgPartInfoGrid"))->rowCount();
        d.reject();
    });
    m_main->ProjectDisplayItemNumbers();
    // Two parts of PR1 plus one part of its accessory make three rows.
    EXPECT_EQ(rows, 3);
}

} // namespace
} // namespace kiro::test
