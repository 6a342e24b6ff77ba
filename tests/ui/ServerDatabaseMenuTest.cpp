// The Database menu on a server: creating the project tables there, copying
// a project database onto it, and the commands that work on a directory
// whatever it holds.

#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/PostgresDriver.h"
#include "dialogs/DlgServer.h"
#include "dialogs/SelDir.h"
#include "support/PgServer.h"
#include "support/ScriptedInteraction.h"
#include "support/WorkingMainWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::clickButton;
using kiro::test::PgServer;
using kiro::test::ScriptedInteraction;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// alike; the test below pairs it with an existence check to tell them apart.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The table name is quoted through the connection; a statement that yields no row gives -1 rather
// than a count.
qint64 rowCount(db::Connection& c, const QString& table)
{
    auto st = c.statement(QStringLiteral("SELECT count(*) FROM ") + c.quote(table));
    return st->step() ? st->naturalValue(0).toLongLong() : -1;
}

// Fixture for the Database menu on a server: the main window from WorkingMainWindow, with dialogs
// and messages answered through m_script and the test server reached through PgServer::instance().
class ServerDatabaseMenuTest : public kiro::test::WorkingMainWindow {
protected:
    // m_projects is set in the constructor, so it is already in place when the base class's SetUp
    // runs from SetUp below.
    ServerDatabaseMenuTest() { m_projects = kiro::test::TestWorkspace::Projects::Demo; }

    void SetUp() override
    {
        // Stops the test before any window is built if the test server reported an error, and
        // prints that error.
        ASSERT_TRUE(PgServer::instance().error().isEmpty()) << PgServer::instance().error().toStdString();
        WorkingMainWindow::SetUp();
    }

    QString newDirectory(const char* name)
    {
        // A fresh directory under the workspace root; mkpath also reports success when the
        // directory already exists.
        const QString dir = m_ws.root() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QDir().mkpath(dir));
        return dir;
    }
    QString newDatabase()
    {
        QString name;
        // The new database's name comes back through the out-parameter; a non-empty error string
        // means it was not made.
        const QString error = PgServer::instance().createDatabase(name);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return name;
    }
    // With `title`, the window must say which directory it asks for.
    void chooseDirectory(const QString& path, const QString& title = QString())
    {
        // Queues a handler for the next DlgSelDir dialog, so it must be called before the menu
        // command that opens that dialog; the title check tells apart commands that ask for more
        // than one directory.
        m_script.expect(QStringLiteral("DlgSelDir"), [path, title](QDialog& d) {
            if (!title.isEmpty())
                EXPECT_EQ(d.windowTitle(), title);
            // A reference dynamic_cast throws std::bad_cast if the dialog is of another class.
            dynamic_cast<TDlgSelDir&>(d).listDirectory(path);
            clickButton(d, QStringLiteral("BtnOK"));
        });
    }
    // Types the test server's address with this database into the dialog.
    void enterServer(const QString& database)
    {
        m_script.expect(QStringLiteral("DlgServer"), [database](QDialog& d) {
            auto& dlg = dynamic_cast<TDlgServer&>(d);
            // The host field gets the server's socket directory, which libpq takes as a local
            // socket connection rather than a network host.
            dlg.host()->setText(PgServer::instance().socketDirectory());
            dlg.port()->setValue(PgServer::instance().port());
            dlg.database()->setText(database);
            dlg.user()->setText(PgServer::instance().user());
            // Cleared so that no password file is named; the first test checks the written server
            // file for exactly that.
            dlg.passwordFile()->clear();
            clickButton(d, QStringLiteral("BtnOK"));
        });
    }
};

} // namespace

// DatabaseProjectNewServer asks first for a directory, then for the server, so the directory
// handler is queued before the server one.
TEST_F(ServerDatabaseMenuTest, NewOnAServerMakesEveryProjectTableThereAndNamesItInTheDirectory)
{
    const QString dir = newDirectory("Shared");
    const QString database = newDatabase();
    chooseDirectory(dir);
    enterServer(database);
    m_main->DatabaseProjectNewServer();
    // done() checks that every queued dialog was shown; the empty message list shows no error was
    // reported along the way.
    ASSERT_TRUE(m_script.done());
    ASSERT_TRUE(m_script.messages().isEmpty()) << m_script.messages().join(u'\n').toStdString();

    // The server file written into the directory is read back and must name the database, the
    // socket directory and no password file.
    const db::ServerAddress written = db::ServerAddress::read(dir);
    EXPECT_EQ(written.database, database);
    EXPECT_EQ(written.host, PgServer::instance().socketDirectory());
    EXPECT_TRUE(written.passwordFile.isEmpty());
    db::Connection c;
    c.open(dir);
    // Every declared project table must exist on the server with the declared fields and a DBVer
    // default of 1.4.
    for (const db::TableDef& declared : schema::projectTables()) {
        SCOPED_TRACE(declared.name.toStdString());
        ASSERT_TRUE(c.tableExists(declared.name));
        EXPECT_EQ(c.tableDef(declared.name).fields, declared.fields);
        EXPECT_EQ(c.declaredDefault(declared.name, QStringLiteral("DBVer")), QStringLiteral("1.4"));
    }

    // The directory is then selected like any other, and the plain "new"
    // command, on a directory that names a server, makes the tables there.
    chooseDirectory(dir);
    m_main->DatabaseProjectSelect();
    ASSERT_TRUE(m_data.projectsConnected());
    EXPECT_EQ(m_data.projectsDirectory(), AppContext::withSlash(dir));
    // One table is dropped so that the plain new command has something to create in the already
    // selected server directory.
    c.exec(QStringLiteral("DROP TABLE \"Documents\""));
    chooseDirectory(dir);
    m_main->DatabaseProjectNew();
    EXPECT_TRUE(m_data.projectsConnected()) << "opened again after its tables were made";
    EXPECT_TRUE(c.tableExists(QStringLiteral("Documents")));
    // No SQLite file appears, so the command followed the directory's server file instead of
    // making a local database.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/database.sqlite")));
}

// A database the server does not have: the user is told so, and the
// directory holds exactly what it held before, with or without a server file.
TEST_F(ServerDatabaseMenuTest, ADatabaseTheServerLacksLeavesTheDirectoryAsItWas)
{
    // Runs once on a bare directory and once on one whose database.server already names a server
    // database, made by attachDirectory.
    for (const bool hadFile : {false, true}) {
        SCOPED_TRACE(hadFile ? "a server file was there" : "no server file before");
        const QString dir = newDirectory(hadFile ? "WithFile" : "Bare");
        const QString file = dir + QStringLiteral("/database.server");
        if (hadFile) {
            ASSERT_TRUE(PgServer::instance().attachDirectory(dir).isEmpty());
        }
        const QByteArray before = contents(file);
        chooseDirectory(dir);
        enterServer(QStringLiteral("nowhere_to_be_found"));
        m_script.expectMessage(QStringLiteral("could not be opened"), MsgCodeOK);
        m_main->DatabaseProjectNewServer();
        ASSERT_TRUE(m_script.done());
        EXPECT_TRUE(m_script.messages().last().contains(QStringLiteral("nowhere_to_be_found")));
        EXPECT_EQ(QFileInfo::exists(file), hadFile);
        EXPECT_EQ(contents(file), before);
        // Hidden files are listed too, so any leftover, visible or hidden, fails the test; only
        // the server file that was there before may remain.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), hadFile ? QStringList{"database.server"} : QStringList{});
    }
}

// The demonstration projects copied onto a server, row for row, the file
// untouched; then selected there, the program shows the same projects.
TEST_F(ServerDatabaseMenuTest, CopyToAServerTakesEveryRowAndLeavesTheFileAlone)
{
    app().setAppMode(AppContext::Champion);
    m_main->SetupAppMode();
    // The projects directory ends with a slash, as the withSlash comparison in the first test
    // shows, so file names are appended to it without a separator.
    const QString source = m_data.projectsDirectory();
    const QByteArray before = contents(source + QStringLiteral("database.sqlite"));
    // The number of projects shown now is compared with what the window shows once the server copy
    // is selected.
    const int projectsShown = m_main->treeProject()->topLevelItemCount();
    const QString target = newDirectory("OnServer");
    const QString database = newDatabase();

    // The two directory dialogs are told apart by their titles: the source comes first, then the
    // target.
    chooseDirectory(source, QStringLiteral("Select the database to copy"));
    chooseDirectory(target, QStringLiteral("Select the directory of the copy"));
    enterServer(database);
    // Replacing the target's tables is confirmed with Yes; the closing message is answered No in
    // this pass and Yes in the second.
    m_script.expectMessage(QStringLiteral("are replaced by those of"), MsgCodeYes);
    m_script.expectMessage(QStringLiteral("was copied to the server database"), MsgCodeNo);
    m_main->DatabaseProjectCopyToServer();
    ASSERT_TRUE(m_script.done());
    EXPECT_EQ(contents(source + QStringLiteral("database.sqlite")), before);
    EXPECT_EQ(db::ServerAddress::read(target).database, database);

    db::Connection file;
    file.open(source);
    db::Connection server;
    server.open(target);
    // rows adds up every project table; requiring more than 100 keeps an empty copy from passing,
    // and the closing message must state this total.
    qint64 rows = 0;
    for (const db::TableDef& t : schema::projectTables()) {
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_EQ(rowCount(server, t.name), rowCount(file, t.name));
        rows += rowCount(file, t.name);
    }
    EXPECT_GT(rows, 100) << "the demonstration has rows to copy";
    EXPECT_TRUE(m_script.messages().last().contains(QString::number(rows)));

    // Copied once more onto the same server directory, then selected.
    chooseDirectory(source);
    chooseDirectory(target);
    m_script.expectMessage(QStringLiteral("are replaced by those of"), MsgCodeYes);
    m_script.expectMessage(QStringLiteral("was copied to the server database"), MsgCodeYes);
    m_main->DatabaseProjectCopyToServer();
    ASSERT_TRUE(m_script.done());
    // Had the second copy added rows instead of replacing them, Projects on the server would hold
    // twice the file's count, e.g. 2n for n.
    EXPECT_EQ(rowCount(server, QStringLiteral("Projects")), rowCount(file, QStringLiteral("Projects")))
        << "replaced, not added";
    // After the second copy, answered Yes at its closing message, the window is on the target
    // directory and shows as many projects as it did on the file.
    ASSERT_TRUE(m_data.projectsConnected());
    EXPECT_EQ(m_data.projectsDirectory(), AppContext::withSlash(target));
    EXPECT_EQ(m_main->treeProject()->topLevelItemCount(), projectsShown);
}

// Emptying and repairing do not care where the directory keeps its tables.
TEST_F(ServerDatabaseMenuTest, EmptyAndRepairWorkOnAServerDirectory)
{
    // Unlike the copy test, SetupAppMode is not called after setting the mode here.
    app().setAppMode(AppContext::Champion);
    const QString dir = newDirectory("Repairable");
    chooseDirectory(dir);
    enterServer(newDatabase());
    m_main->DatabaseProjectNewServer();
    ASSERT_TRUE(m_script.done());
    chooseDirectory(dir);
    m_main->DatabaseProjectSelect();
    ASSERT_TRUE(m_data.projectsConnected());
    // A row added through the open dataset gives the emptying command something to remove.
    db::Dataset& projects = m_data.table(QStringLiteral("TableProjects"));
    ASSERT_TRUE(projects.append());
    projects.fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("To go"));
    ASSERT_TRUE(projects.post());

    // The emptying confirmation is identified by this text and answered Yes; afterwards both the
    // dataset and the server table hold no rows.
    m_script.expectMessage(QStringLiteral("31"), MsgCodeYes);
    m_main->DatabaseProjectEmpty();
    ASSERT_TRUE(m_script.done());
    EXPECT_EQ(projects.recordCount(), 0);
    db::Connection c;
    c.open(dir);
    EXPECT_EQ(rowCount(c, QStringLiteral("Projects")), 0);

    // A table of an older structure, repaired through the directory's server file.
    c.exec(QStringLiteral("INSERT INTO \"Documents\" (\"ID\", \"Name\") VALUES ('d1', 'Data sheet')"));
    c.restructureTable({QStringLiteral("Documents"),
                        {db::FieldDef::text(QStringLiteral("ID"), 50), db::FieldDef::text(QStringLiteral("Name"), 20)},
                        {},
                        {}});
    // The main window is closed, so the repair reaches the tables through the file chosen below,
    // the directory's database.server.
    m_main->CloseMain();
    m_script.expectFiles({dir + QStringLiteral("/database.server")});
    // Documents is picked by its exact name; a fatal assertion inside this lambda only returns
    // from the lambda.
    m_script.expect(QStringLiteral("DlgChooseItem"), [](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("DlgChooseItemList"));
        const auto found = list->findItems(QStringLiteral("Documents"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        clickButton(d, QStringLiteral("BtnOK"));
    });
    m_script.expectMessage(QStringLiteral("Do you want to repair table:"), MsgCodeYes);
    m_script.expectPlainMessage(QStringLiteral("Successfully repaired!"));
    m_main->DatabaseRepair();
    ASSERT_TRUE(m_script.done());
    // After the repair the structure matches the schema again and the inserted row is still there.
    EXPECT_EQ(c.tableDef(QStringLiteral("Documents")).fields, schema::table(QStringLiteral("Documents")).fields);
    EXPECT_EQ(rowCount(c, QStringLiteral("Documents")), 1);
}
