/*
 * Drives the database menu commands of the main window and then checks the database they leave on
 * disk. Each fixture test queues in `m_script` the dialogs and messages it expects, with their
 * answers, before calling the command that opens them. The `rowCount` helper reads a table back
 * through a connection of its own. The last two tests exercise the directory chooser and the
 * database options dialog on their own, outside the main window.
 */
#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "dialogs/OptDB.h"
#include "dialogs/SelDir.h"
#include "pdb/DataPDB.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"
#include "support/WorkingMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::clickButton;
using kiro::test::ScriptedInteraction;
using kiro::test::TestWorkspace;

namespace {

// The main window in the working state on the shipped databases.
class DatabaseMenuTest : public kiro::test::WorkingMainWindow {
protected:
    // Answers the directory dialog with `path`.
    static void chooseDirectory(ScriptedInteraction& script, const QString& path)
    {
        // The expectation is only registered here and runs when the next command opens a dialog
        // named "DlgSelDir". Listing the path first makes it the chosen directory before OK
        // accepts the dialog.
        script.expect(QStringLiteral("DlgSelDir"), [path](QDialog& d) {
            auto& dlg = dynamic_cast<TDlgSelDir&>(d);
            dlg.listDirectory(path);
            clickButton(d, QStringLiteral("BtnOK"));
        });
    }

    // Counts rows through a new connection and dataset rather than the main window's data module,
    // so the number reflects what the command stored in that folder.
    int rowCount(const QString& dir, const QString& table)
    {
        db::Connection c;
        c.open(dir);
        db::Dataset t(c, table);
        t.open();
        return t.recordCount();
    }
};

} // namespace

TEST_F(DatabaseMenuTest, NewProjectDatabaseReplacesEveryProjectTable)
{
    const QString target = m_ws.root() + QStringLiteral("/NewProjects");
    ASSERT_TRUE(QDir().mkpath(target));
    {
        // An older database there, with rows and an odd table structure.
        db::Connection c;
        // CreateIfMissing lets this setup build a database in the freshly made empty folder.
        c.open(target, db::Connection::OpenMode::CreateIfMissing);
        // A one-field Projects table holding a row stands for an outdated database, so the checks
        // below can tell the command replaced the table rather than kept it.
        c.createTable({QStringLiteral("Projects"), {db::FieldDef::text(QStringLiteral("Name"), 10)}, {}, {}});
        c.exec(QStringLiteral("INSERT INTO Projects (Name) VALUES ('old')"));
    }
    chooseDirectory(m_script, target);
    m_main->DatabaseProjectNew();

    db::Connection c;
    c.open(target);
    // Every table the project schema declares must exist with exactly the declared fields and a
    // DBVer default of "1.4", whatever the folder held before.
    for (const db::TableDef& declared : schema::projectTables()) {
        SCOPED_TRACE(declared.name.toStdString());
        ASSERT_TRUE(c.tableExists(declared.name));
        EXPECT_EQ(c.tableDef(declared.name).fields, declared.fields);
        EXPECT_EQ(c.declaredDefault(declared.name, QStringLiteral("DBVer")), QStringLiteral("1.4"));
    }
    // Zero rows shows the old row went with the old table instead of being carried over.
    EXPECT_EQ(rowCount(target, QStringLiteral("Projects")), 0);
    // Creating a project database does not switch the open projects directory to it.
    EXPECT_TRUE(m_data.projectsDirectory() != AppContext::withSlash(target)) << "the new database is not opened";
}

TEST_F(DatabaseMenuTest, RepairRestructuresATableKeepingItsRows)
{
    const QString dir = m_ws.root() + QStringLiteral("/Damaged");
    ASSERT_TRUE(QDir().mkpath(dir));
    {
        db::Connection c;
        c.open(dir, db::Connection::OpenMode::CreateIfMissing);
        // This Documents table lacks fields of the declared one and has DBVer defaulting to
        // "1.22", so repair has to change both the structure and the default.
        db::TableDef old{QStringLiteral("Documents"),
                         {db::FieldDef::text(QStringLiteral("ID"), 50), db::FieldDef::text(QStringLiteral("Name"), 20),
                          db::FieldDef::text(QStringLiteral("DBVer"), 10).withDefault(QStringLiteral("1.22"))},
                         {},
                         {}};
        c.createTable(old);
        c.exec(QStringLiteral("INSERT INTO Documents (ID, Name) VALUES ('d1', 'Data sheet'), ('d2', 'Drawing')"));
    }
    // Closing leaves no project database open, which the repair command needs before it offers
    // itself.
    m_main->CloseMain(); // repair is offered without an open project database
    // The file chooser is answered with the database file in the damaged folder.
    m_script.expectFiles({dir + QStringLiteral("/database.sqlite")});
    // Picks Documents by exact match. If the item is missing, ASSERT_EQ records the failure and
    // returns from this lambda before OK is clicked.
    m_script.expect(QStringLiteral("DlgChooseItem"), [](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("DlgChooseItemList"));
        const auto found = list->findItems(QStringLiteral("Documents"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        clickButton(d, QStringLiteral("BtnOK"));
    });
    // Yes lets the repair go ahead, and the plain success notice is then expected.
    m_script.expectMessage(QStringLiteral("Do you want to repair table:"), MsgCodeYes);
    m_script.expectPlainMessage(QStringLiteral("Successfully repaired!"));
    m_main->DatabaseRepair();

    db::Connection c;
    c.open(dir);
    EXPECT_EQ(c.tableDef(QStringLiteral("Documents")).fields, schema::table(QStringLiteral("Documents")).fields);
    EXPECT_EQ(c.declaredDefault(QStringLiteral("Documents"), QStringLiteral("DBVer")), QStringLiteral("1.4"));
    // Both rows inserted before the repair survive the restructuring.
    EXPECT_EQ(rowCount(dir, QStringLiteral("Documents")), 2);
}

TEST_F(DatabaseMenuTest, SelectingAFolderWithoutTablesLeavesNoProjectDatabase)
{
    const QString empty = m_ws.root() + QStringLiteral("/Empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    // An empty folder with no tables is chosen, and the failure message that follows is
    // acknowledged with OK.
    chooseDirectory(m_script, empty);
    m_script.expectMessage(QStringLiteral("Failed to open project database!"), MsgCodeOK);
    m_main->DatabaseProjectSelect();
    // After the failure, nothing is connected, the title is the bare program title, the exit menu
    // entry stays visible and no database file appears in the folder.
    EXPECT_FALSE(m_data.projectsConnected());
    EXPECT_EQ(m_main->windowTitle(), QStringLiteral("ZEK - KIRO"));
    EXPECT_TRUE(m_main->action(QStringLiteral("MenuDBExit"))->isVisible());
    EXPECT_FALSE(QFileInfo::exists(empty + QStringLiteral("/database.sqlite"))) << "nothing is created there";
}

TEST_F(DatabaseMenuTest, EmptyingAsksFirstAndKeepsTheTablesOpen)
{
    // Adds one posted row through the main data module's projects dataset, so emptying has
    // something to remove.
    db::Dataset& projects = m_data.table(QStringLiteral("TableProjects"));
    ASSERT_TRUE(projects.append());
    projects.fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("To go"));
    ASSERT_TRUE(projects.post());

    // The confirmation with text "31" is answered No first. The row must then remain.
    m_script.expectMessage(QStringLiteral("31"), MsgCodeNo);
    m_main->DatabaseProjectEmpty();
    EXPECT_EQ(projects.recordCount(), 1) << "No keeps everything";

    // Answered Yes, emptying removes the row but leaves the dataset active and the projects
    // database connected.
    m_script.expectMessage(QStringLiteral("31"), MsgCodeYes);
    m_main->DatabaseProjectEmpty();
    EXPECT_TRUE(projects.isActive());
    EXPECT_EQ(projects.recordCount(), 0);
    EXPECT_TRUE(m_data.projectsConnected());
}

// The directory a chooser starts in is shown, not only named in the path
// field: it was listed before the dialog had a size to scroll in.
TEST(SelDirDialog, TheListedDirectoryIsScrolledIntoView)
{
    TestWorkspace ws;
    QString deep = ws.root();
    // Builds four nested levels. Each holds 30 siblings a00 to a29 next to the next z folder, so
    // the deepest folder lies well below the first rows of the tree.
    for (int i = 0; i < 4; ++i) {
        for (int sibling = 0; sibling < 30; ++sibling)
            QDir(deep).mkdir(QStringLiteral("a%1").arg(sibling, 2, 10, QLatin1Char('0')));
        deep += QStringLiteral("/z%1").arg(i);
        QDir().mkpath(deep);
    }
    TDlgSelDir dialog;
    dialog.listDirectory(deep); // before it is shown, as every command does
    dialog.show();
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("DlgSelDirTree"));
    ASSERT_NE(tree, nullptr);
    // The current row counts as shown once its rectangle is valid and its centre lies inside the
    // viewport.
    auto shown = [&] {
        const QRect row = tree->visualRect(tree->currentIndex());
        return row.isValid() && tree->viewport()->rect().contains(row.center());
    };
    // qWaitFor keeps processing events for up to 5000 ms, because the scroll can only happen after
    // the shown dialog has been laid out.
    EXPECT_TRUE(QTest::qWaitFor(shown, 5000));
    // The reported directory ends with a slash, so the path built without one gets it appended for
    // the comparison.
    EXPECT_EQ(QDir::fromNativeSeparators(dialog.directory()), deep + QLatin1Char('/'));
}

TEST(OptDBDialog, EveryDirectoryMustExistAndTheLockDirectoryFollowsProjects)
{
    TestWorkspace ws;
    ScriptedInteraction script;
    DatabaseSettings s;
    // All nine directory fields start out pointing at a folder that exists, written with a
    // trailing slash.
    const QString existing = ws.exeDir() + QLatin1Char('/');
    for (QString* dir :
         {&s.Projects, &s.PDB, &s.Address, &s.ExtProds, &s.ExtComplex, &s.Spares, &s.System, &s.Language, &s.NetDir})
        *dir = existing;
    // Only PDB then points at a missing folder, so validation must fail on it alone.
    s.PDB = ws.root() + QStringLiteral("/no-such-pdb/");
    // With this flag set, NetDir is read-only and mirrors Projects.
    s.UseProjDirAsNetDir = true;

    TDlgOptDB dialog;
    dialog.load(s, ws.tmpDir());
    dialog.show();
    EXPECT_TRUE(dialog.field(QStringLiteral("NetDir"))->isReadOnly());
    dialog.field(QStringLiteral("Projects"))->setText(ws.workDir());
    // Editing Projects updates NetDir at once, without waiting for the dialog to be accepted.
    EXPECT_EQ(dialog.field(QStringLiteral("NetDir"))->text(), ws.workDir()) << "follows at once";

    // Accepting with a missing folder brings up the message, which is acknowledged with OK.
    script.expectMessage(QStringLiteral("does not exist!"), MsgCodeOK);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    // Either PDB has the focus or no widget has it, since a dialog in a test run may not be the
    // active window.
    EXPECT_TRUE(dialog.field(QStringLiteral("PDB"))->hasFocus() || QApplication::focusWidget() == nullptr ||
                QApplication::focusWidget() == dialog.field(QStringLiteral("PDB")));
    // The last message names the missing folder.
    EXPECT_TRUE(script.messages().last().contains(QStringLiteral("no-such-pdb")));

    // Unchecking the box releases NetDir for editing.
    dialog.sameAsProjects()->click();
    EXPECT_FALSE(dialog.field(QStringLiteral("NetDir"))->isReadOnly());
    dialog.field(QStringLiteral("PDB"))->setText(existing);
    dialog.accept();
    // Once every folder exists, accepting closes the dialog with Accepted.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    DatabaseSettings stored;
    dialog.store(stored);
    // The stored Projects path equals the entered folder after AppContext::withSlash.
    EXPECT_EQ(stored.Projects, AppContext::withSlash(ws.workDir()));
    EXPECT_FALSE(stored.UseProjDirAsNetDir);
}
