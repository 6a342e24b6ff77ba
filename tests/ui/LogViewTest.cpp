/*
 * Tests the log viewer dialog. The fixture lays out the workspace databases, opens the settings
 * and the form data tables, and sets the current user. A test adds components and log entries
 * through the data tables, then calls ToolsViewLogs with a tree of nodes. A scripted interaction
 * answers the dialog: it checks that only the nodes passed in appear, and that selecting a node
 * fills the grid with the entries of that node.
 */
#include "links/LogView.h"
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::clickButton;
using kiro::test::ScriptedInteraction;

namespace {

QString s(const char* text)
{
    // Short form for Latin-1 literals, used throughout the tests.
    return QString::fromLatin1(text);
}

class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        app().setCurrentUserID(s("ANNA"));
        m_data.FormDataCreate();
        m_data.bindItemRuleHandlers();
        // A fatal failure in SetUp keeps the test body from running against tables that did not
        // open.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenLang() && m_data.OpenProjects());
    }

    QString add(const char* component, const QString& name)
    {
        // `d` is the form data's named table; the appended row is posted before its ID is read, so
        // the returned ID is the stored one.
        db::Dataset& d = m_data.table(s(component));
        EXPECT_TRUE(d.append());
        d.fieldByName(s("Name")).setValue(name);
        EXPECT_TRUE(d.post());
        return d.fieldByName(s("ID")).asString();
    }
    void log(int kind, const QString& description)
    {
        // Only the kind and the description change between entries; the note column is checked as
        // "note" in the grid.
        ASSERT_TRUE(m_data.AddLogEntry(kind, s("item"), s("KIRO"), s("note"), s("ANNA"), description, s("Warning")));
    }
    static QStringList column(QTableWidget* grid, int column)
    {
        // Reads one grid column top to bottom, in the order the dialog shows the rows.
        QStringList texts;
        for (int row = 0; row < grid->rowCount(); ++row)
            texts << grid->item(row, column)->text();
        return texts;
    }

    // Members are built in declaration order, so the workspace exists before the form data and is
    // destroyed after it.
    test::TestWorkspace m_ws;
    ScriptedInteraction m_script;
    TFormData m_data;
};

} // namespace

TEST_F(LogViewTest, TheTreeOfTheMainWindowAndTheEntriesOfTheSelectedNode)
{
    const QString project = add("TableProjects", s("Station"));
    const QString product = add("TableProducts", s("Pump"));
    const QString valve = add("TableAccessories", s("Valve"));
    log(3, s("valve entry 1"));
    log(3, s("valve entry 2"));
    const QString motor = add("TableAccessories", s("Motor"));
    log(3, s("motor entry"));
    // This project and its entry are not in `shown`, so the dialog must leave them out.
    add("TableProjects", s("Hidden by the tree filter"));
    log(1, s("hidden entry"));

    // The tree passed to the viewer is the project, then the product, then the valve and the
    // motor; each node has its ID, its caption, an empty field and its children.
    const QList<LogTreeNode> shown{
        {project,
         s("Station:1"),
         {},
         {{product, s("1 - Pump"), {}, {{valve, s("1 - Valve"), {}, {}}, {motor, s("2 - Motor"), {}, {}}}}}}};
    // The handler is registered before ToolsViewLogs opens the dialog, and it runs while the
    // dialog is open.
    m_script.expect(s("dlgLogView"), [&](QDialog& d) {
        auto& view = dynamic_cast<TdlgLogView&>(d);
        QTreeWidget* tree = view.tree();
        ASSERT_EQ(tree->topLevelItemCount(), 1) << "only what the main tree shows";
        QTreeWidgetItem* projectNode = tree->topLevelItem(0);
        EXPECT_EQ(projectNode->text(0), s("Station:1"));
        ASSERT_EQ(projectNode->childCount(), 1);
        QTreeWidgetItem* productNode = projectNode->child(0);
        ASSERT_EQ(productNode->childCount(), 2);

        tree->setCurrentItem(productNode->child(0));
        // Entries are shown in the order of their IDs, which begin with the
        // time: two written within one tick may come either way.
        QStringList valveEntries = column(view.grid(), 4);
        // Sorting makes the check independent of the order the two entries come in.
        valveEntries.sort();
        EXPECT_EQ(valveEntries, (QStringList{s("valve entry 1"), s("valve entry 2")}));
        EXPECT_EQ(column(view.grid(), 6), (QStringList{s("note"), s("note")}));
        EXPECT_FALSE(view.grid()->item(0, 0)->text().isEmpty()) << "the date";
        tree->setCurrentItem(productNode->child(1));
        EXPECT_EQ(column(view.grid(), 4), QStringList{s("motor entry")});
        tree->setCurrentItem(productNode);
        // The product node shows the two entries written when the accessories were added below it,
        // not the accessories' own entries.
        EXPECT_EQ(column(view.grid(), 4), (QStringList{s("An accessory was added"), s("An accessory was added")}));
        tree->setCurrentItem(projectNode);
        // Column 2 of the project's entries names the product.
        EXPECT_EQ(column(view.grid(), 2), QStringList{s("Pump")});
        clickButton(d, s("BtnClose"));
    });

    ToolsViewLogs(m_data, shown);
    EXPECT_TRUE(m_script.done());
    // After the viewer returns, its data set must no longer be active.
    EXPECT_FALSE(m_data.table(s("TableLogView")).isActive()) << "the viewer's data set is closed again";
}
