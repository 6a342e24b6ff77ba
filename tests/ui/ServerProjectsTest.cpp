/*
 * Tests that emptying a project database on a server is refused while another connection to that
 * database is open, and that the refusal names who holds it. SetUp attaches a temporary directory
 * to the test server, creates each project table there from the templates, and selects the
 * directory through its dialog, so the window works on the server database. otherWorkstation opens
 * a separate libpq connection whose application name is built from a user name, and the expected
 * message pairs that name with this machine's host name. Once that connection is closed, the test
 * waits for the server to drop the session before emptying again.
 */
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/PostgresDriver.h"
#include "dialogs/SelDir.h"
#include "support/PgServer.h"
#include "support/WorkingMainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <memory>

using namespace kiro;
using kiro::test::clickButton;
using kiro::test::PgServer;

namespace {

// The main window working on a project database on the test program's own
// server, made from the templates as Database > Create new project database makes it.
class ServerProjectsTest : public kiro::test::WorkingMainWindow {
protected:
    void SetUp() override
    {
        WorkingMainWindow::SetUp();
        // The base SetUp runs first; a temporary directory that could not be made ends the test
        // here.
        ASSERT_TRUE(m_dir.isValid());
        const QString error = PgServer::instance().attachDirectory(m_dir.path());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        db::Connection templates;
        templates.open(app().templateDir());
        db::Connection server;
        server.open(m_dir.path());
        // Each project table of the window's data module is created on the server from the
        // template of the same name.
        for (db::Dataset* t : m_data.projectTableComponents())
            server.createTableFrom(templates, t->tableName(), true);

        // Queued before DatabaseProjectSelect, whose directory dialog this handler fills with the
        // attached directory.
        m_script.expect(QStringLiteral("DlgSelDir"), [this](QDialog& d) {
            dynamic_cast<TDlgSelDir&>(d).listDirectory(m_dir.path());
            clickButton(d, QStringLiteral("BtnOK"));
        });
        m_main->DatabaseProjectSelect();
        ASSERT_TRUE(m_data.projectsConnected());
        ASSERT_TRUE(m_main->workspaceVisible());
    }

    // Another workstation connected to the same database, logged on as `user`.
    std::unique_ptr<PGconn, void (*)(PGconn*)> otherWorkstation(const QString& user)
    {
        // The three-argument arg fills %3, %4 and %5 in order; the application name is quoted so
        // that spaces in it stay one libpq value.
        const QByteArray conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4 application_name='%5'")
                                        .arg(PgServer::instance().socketDirectory())
                                        .arg(PgServer::instance().port())
                                        .arg(PgServer::instance().user(), db::ServerAddress::read(m_dir.path()).database,
                                             db::PostgresDriver::applicationName(user))
                                        .toUtf8();
        // PQfinish is the deleter, so the connection closes when the returned pointer is
        // destroyed.
        std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.constData()), PQfinish);
        // EXPECT rather than ASSERT, so a failed connection is still returned and closed by its
        // deleter.
        EXPECT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
        return conn;
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ServerProjectsTest, EmptyingRefusesWhileAnotherWorkstationIsConnectedAndNamesIt)
{
    db::Dataset& projects = m_data.table(QStringLiteral("TableProjects"));
    ASSERT_TRUE(projects.append());
    projects.fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("Kept"));
    ASSERT_TRUE(projects.post());
    {
        auto other = otherWorkstation(QStringLiteral("BO"));
        m_script.expectMessage(QStringLiteral("31"), MsgCodeYes);
        // The refusal must name BO together with this machine's host name; it is answered OK.
        m_script.expectMessage(QStringLiteral("BO (%1)").arg(QSysInfo::machineHostName()), MsgCodeOK);
        m_main->DatabaseProjectEmpty();
        EXPECT_EQ(projects.recordCount(), 1) << "nothing is emptied while BO works";
        ASSERT_FALSE(m_script.messages().isEmpty());
        EXPECT_TRUE(m_script.messages().last().contains(QStringLiteral("is in use by")))
            << m_script.messages().last().toStdString();
    }
    // The server notices the end of a connection a moment after it.
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms for at most 5 seconds until no session is registered for the directory; if
    // time runs out, the second emptying below is still tried.
    while (!SessionRegistry::sessionsIn(m_dir.path()).isEmpty() && clock.elapsed() < 5000)
        QThread::msleep(20);
    m_script.expectMessage(QStringLiteral("31"), MsgCodeYes);
    m_main->DatabaseProjectEmpty();
    EXPECT_EQ(projects.recordCount(), 0) << "alone, this workstation may empty it";
    EXPECT_TRUE(m_data.projectsConnected());
}
