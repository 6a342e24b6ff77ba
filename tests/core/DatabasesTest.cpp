/*
 * Exercises the TFormData data module on a workspace that TestWorkspace lays out, with settings
 * opened from the workspace's ini before FormDataCreate runs. RecordingInteraction collects the
 * messages a user would see, so a test can demand none or exactly one, and ProgressRecorder
 * collects every progress call. The tests cover nested ProgressBatch hiding, the order and
 * progress of opening each database, and refusal of spoiled databases without writing to them.
 * They also cover numbering of private temp folders, sessions in the lock directory and on a
 * server database, user lookup and master-detail links.
 */
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "support/PgServer.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::RecordingInteraction;
using kiro::test::TestWorkspace;

namespace {

// Installs itself as the global progress display for its lifetime and uninstalls itself on
// destruction. A hide is recorded as position -1, so shows and hides compare as one ordered list.
class ProgressRecorder : public ProgressDisplay {
public:
    ProgressRecorder() { setProgressDisplay(this); }
    ~ProgressRecorder() override { setProgressDisplay(nullptr); }
    void showProgress(const QString& text, int position) override
    {
        texts << text;
        positions << position;
    }
    void hideProgress() override { positions << -1; }
    QStringList texts;
    QList<int> positions;
};

// Gives the SHA-256 of the whole file, or an empty array when the file can't be opened, so a file
// that is absent both before and after compares equal.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class DatabasesTest : public ::testing::Test {
public:
    // Order matters: the databases are laid out and the settings opened before FormDataCreate
    // runs.
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        m_data.FormDataCreate();
    }

    QString dbFile(const char* folder) const
    {
        return m_ws.exeDir() + QLatin1Char('/') + QString::fromLatin1(folder) + QStringLiteral("/database.sqlite");
    }

    // Gives a table of a shipped database a structure of another version.
    void markTable(const char* folder, const QString& table, const QString& version)
    {
        // Rewrites the table with only the DBVer default changed, which the "older structure" case
        // below expects opening to refuse.
        db::Connection c;
        c.open(m_ws.exeDir() + QLatin1Char('/') + QString::fromLatin1(folder));
        db::TableDef def = c.tableDef(table);
        for (db::FieldDef& f : def.fields) {
            if (f.name == QLatin1String("DBVer"))
                f.defaultValue = version;
        }
        c.restructureTable(def);
    }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    TFormData m_data;
};

} // namespace

// A batch of stores keeps the display up between its steps and hides it once.
TEST(ProgressBatchTest, HidesOnceAtTheEndOfTheOutermost)
{
    ProgressRecorder progress;
    {
        const ProgressBatch outer;
        {
            const ProgressBatch inner;
            // Inside a batch the hide is held back, and position 100 is neither recorded nor
            // shown.
            ShowProgress(QStringLiteral("a"), {}, 10);
            HideProgress();
            ShowProgress(QStringLiteral("b"), {}, 100); // 100 hides as well
        }
        ShowProgress(QStringLiteral("c"), {}, 50);
        HideProgress();
        // Only the positions of the shows appear; the two held-back hides have not been emitted
        // yet.
        EXPECT_EQ(progress.positions, (QList<int>{10, 50}));
    }
    // Leaving the outermost batch emits the single held-back hide.
    EXPECT_EQ(progress.positions, (QList<int>{10, 50, -1}));

    // Shown again after the last hide of a batch: nothing is left to hide.
    progress.positions.clear();
    {
        const ProgressBatch batch;
        ShowProgress(QStringLiteral("d"), {}, 20);
    }
    // The batch saw no hide, so it emits none on exit; the hide outside any batch goes straight
    // through.
    EXPECT_EQ(progress.positions, (QList<int>{20}));
    HideProgress();
    EXPECT_EQ(progress.positions, (QList<int>{20, -1}));
}

TEST_F(DatabasesTest, EveryDatabaseOpensInOrderWithItsProgress)
{
    ProgressRecorder progress;
    ASSERT_TRUE(m_data.OpenSession());
    ASSERT_TRUE(m_data.OpenSystem());
    // The session reports 0 and 50 and hides, then the system database reports its steps from 0 to
    // 90 and hides.
    EXPECT_EQ(progress.positions, (QList<int>{0, 50, -1, 0, 10, 20, 40, 50, 55, 60, 65, 75, 85, 90, -1}));
    ASSERT_TRUE(m_data.OpenLang());
    ASSERT_TRUE(m_data.OpenAddress());
    progress.positions.clear();
    progress.texts.clear();
    ASSERT_TRUE(m_data.OpenProjects());
    // Projects reports 0, 5, every fifth step from 10 to 95, then a hide: 21 entries in all.
    QList<int> expected{0, 5};
    for (int p = 10; p <= 95; p += 5)
        expected << p;
    expected << -1;
    EXPECT_EQ(progress.positions, expected);
    EXPECT_EQ(progress.texts.first(), MsgText(QStringLiteral("Opening project database")));
    // The last text carries the projects database path with native separators in place of %s.
    EXPECT_EQ(progress.texts.last(), formatMessage(MsgText(QStringLiteral("Opening project database (%s)")),
                                                   {QDir::toNativeSeparators(settings().databases().Projects)}));
    ASSERT_TRUE(m_data.OpenExternal());
    ASSERT_TRUE(m_data.OpenSpares());
    EXPECT_TRUE(m_messages.messages().isEmpty()) << m_messages.messages().join(QLatin1Char('\n')).toStdString();

    for (const QString& name : m_data.tableNames()) {
        db::Dataset& t = m_data.table(name);
        // Temp tables and TableLogView are opened on demand, so they must stay inactive while
        // every other table is open.
        const bool onDemand = name.startsWith(QLatin1String("Temp")) || name == QLatin1String("TableLogView");
        EXPECT_EQ(t.isActive(), !onDemand) << name.toStdString();
    }
    EXPECT_TRUE(m_data.projectsConnected());
    EXPECT_EQ(m_data.projectTableComponents().size(), 27) << "24 tables, Products, Accessories and DetailPrices twice";

    EXPECT_TRUE(m_data.CloseSession());
    EXPECT_FALSE(m_data.projectsConnected());
    EXPECT_FALSE(m_data.table(QStringLiteral("TableUsers")).isActive());
}

TEST_F(DatabasesTest, BadDatabasesAreRefusedWithTheTableNamedAndLeftUntouched)
{
    // spoil damages one database, open tries to open it, failureLine must begin the single
    // message, and detail must appear in it; an empty detail matches any text.
    struct Case {
        const char* name;
        const char* folder;
        std::function<void(DatabasesTest&)> spoil;
        std::function<bool(TFormData&)> open;
        const char* failureLine;
        const char* detail;
    };
    const Case cases[] = {
        {"older structure", "System",
         [](DatabasesTest& t) { t.markTable("System", QStringLiteral("Users"), QStringLiteral("1.22")); },
         [](TFormData& d) { return d.OpenSystem(); }, "Failed to open system database!",
         "Could not open table 'Users'!"},
        {"missing table", "Address",
         [](DatabasesTest& t) {
             db::Connection c;
             c.open(t.m_ws.exeDir() + QStringLiteral("/Address"));
             c.dropTable(QStringLiteral("Customers"));
         },
         [](TFormData& d) { return d.OpenAddress(); }, "Failed to open address database!",
         "Could not open table 'Customers'!"},
        {"not a database", "Projects",
         [](DatabasesTest& t) {
             QFile f(t.dbFile("Projects"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // The SQLite file is truncated and overwritten with plain text.
             f.write("this is a text file, not a database\n");
         },
         [](TFormData& d) { return d.OpenProjects(); }, "Failed to open project database!", ""},
        {"no database at all", "Spares", [](DatabasesTest& t) { QFile::remove(t.dbFile("Spares")); },
         [](TFormData& d) { return d.OpenSpares(); }, "Failed to open spares database!", ""},
        {"a server that is down", "Projects",
         [](DatabasesTest& t) {
             // The folder itself as the server's socket folder: nothing listens there.
             const QString folder = t.m_ws.exeDir() + QStringLiteral("/Projects");
             QFile f(folder + QStringLiteral("/database.server"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QStringLiteral("host = %1\nport = 5999\ndatabase = projects\n").arg(folder).toUtf8());
         },
         [](TFormData& d) { return d.OpenProjects(); }, "Failed to open project database!",
         ":5999/projects: connection to server on socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(*this);
        // The hash is taken after spoiling, so the check is that the failed open writes nothing;
        // for the removed file both hashes are empty.
        const QByteArray before = fileHash(dbFile(c.folder));
        // Messages are cleared for each case, so each failed open must produce exactly one.
        m_messages.clear();
        EXPECT_FALSE(c.open(m_data));
        ASSERT_EQ(m_messages.messages().size(), 1);
        const QString text = m_messages.messages().first();
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.failureLine))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.detail))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("Please update databases with 'DARavova' !"))) << text.toStdString();
        EXPECT_EQ(fileHash(dbFile(c.folder)), before) << "nothing is written to a bad database";
    }
    // No case, the server one included, may leave the projects database connected.
    EXPECT_FALSE(m_data.projectsConnected());
}

TEST_F(DatabasesTest, PrivateDirectoriesTakeTheFirstFreeNumber)
{
    // The fixture's data module took 0001, the first free number in the workspace temp folder.
    EXPECT_TRUE(m_data.privateDir().endsWith(QStringLiteral("/KIRO0001/")));
    for (const char* used : {"KIRO0002", "KIRO0003"})
        ASSERT_TRUE(QDir(m_ws.tmpDir()).mkdir(QString::fromLatin1(used)));
    TFormData second;
    second.FormDataCreate();
    // With 0002 and 0003 taken, the next free number is 0004.
    EXPECT_TRUE(second.privateDir().endsWith(QStringLiteral("/KIRO0004/")));
    // Cleanup removes the folder this instance created, and only that one is checked.
    EXPECT_TRUE(second.CleanupPrivateDir());
    EXPECT_FALSE(QFileInfo::exists(m_ws.tmpDir() + QStringLiteral("/KIRO0004")));
}

TEST_F(DatabasesTest, SessionsInTheLockDirectoryAreRegistered)
{
    ASSERT_TRUE(m_data.OpenSession());
    const QString lockDir = settings().databases().NetDir;
    // The open session registers one entry in the NetDir lock directory, which the session does
    // not count among the others.
    EXPECT_EQ(SessionRegistry::sessionsIn(lockDir).size(), 1);
    EXPECT_TRUE(m_data.session().otherSessions().isEmpty()) << "this session is not another one";
    m_data.CloseSession();
    // Closing the session removes its entry.
    EXPECT_TRUE(SessionRegistry::sessionsIn(lockDir).isEmpty());

    settings().databases().NetDir = m_ws.root() + QStringLiteral("/missing/");
    // A lock directory that doesn't exist makes OpenSession fail with one message.
    EXPECT_FALSE(m_data.OpenSession());
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages().first().startsWith(QStringLiteral("Failed init BDE session!\n")));
}

// On a server database the server tells who else is working: every other
// process's KIRO connection to that database, by logon user and workstation.
TEST_F(DatabasesTest, OnAServerDatabaseTheServerTellsWhoElseIsWorking)
{
    QTemporaryDir dir;
    // An empty string means the temporary folder now names a database on the test server.
    const QString error = kiro::test::PgServer::instance().attachDirectory(dir.path());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString logon = app().currentUserID();
    // The logon user is switched to ANNA only while the session opens, and the previous ID is
    // restored before the assert, so a failed open cannot leak ANNA into other tests.
    app().setCurrentUserID(QStringLiteral("ANNA"));
    const bool opened = m_data.OpenSession();
    app().setCurrentUserID(logon);
    ASSERT_TRUE(opened);
    db::Connection& projects = m_data.database(QStringLiteral("DatabaseProjects"));
    projects.open(dir.path());
    EXPECT_TRUE(SessionRegistry::sessionsIn(dir.path()).isEmpty()) << "this process is not someone else";

    // Another workstation: a process of its own, logged on as BO.
    int seen[2];
    int done[2];
    // Two pipes synchronise the processes: seen carries the child's one-byte verdict, and done
    // tells the child to drop its connection.
    ASSERT_EQ(pipe(seen), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t other = fork();
    // In the child every path writes a verdict, so the parent's blocking read always returns;
    // _exit skips the parent's static destructors and gtest teardown.
    if (other == 0) {
        char answer = 'n';
        try {
            db::Connection c;
            c.setUserName(QStringLiteral("BO Ås@home"));
            c.open(dir.path());
            const auto sessions = SessionRegistry::sessionsIn(dir.path());
            // The child must see exactly one other session, the parent's, under the user name
            // ANNA.
            if (sessions.size() == 1 && sessions.first().user == QStringLiteral("ANNA"))
                answer = 'y';
            (void)!write(seen[1], &answer, 1);
            char x = 0;
            (void)!read(done[0], &x, 1); // holds the connection until told
        } catch (...) {
            (void)!write(seen[1], &answer, 1);
        }
        _exit(0);
    }
    char answer = 0;
    // Blocks until the child has connected and looked.
    ASSERT_EQ(read(seen[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y') << "the other process sees this one's data module as ANNA";
    const QList<SessionRegistry::Session> sessions = SessionRegistry::sessionsIn(dir.path());
    // From the parent the only other session is the child's, with its user name kept exactly as
    // given, including non-ASCII letters and '@', and this machine's host name.
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().user, QStringLiteral("BO Ås@home"));
    EXPECT_EQ(sessions.first().host, QSysInfo::machineHostName());
    EXPECT_TRUE(m_data.session().otherSessions().isEmpty()) << "the lock directory's registry is another matter";

    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(other, &status, 0);
    // The server notices the end of a connection a moment after it.
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms for at most 5000 ms; the expectation below fails if the session outlives
    // that.
    while (!SessionRegistry::sessionsIn(dir.path()).isEmpty() && clock.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(SessionRegistry::sessionsIn(dir.path()).isEmpty());
    for (int fd : {seen[0], seen[1], done[0], done[1]})
        close(fd);
    m_data.CloseSession();
}

TEST_F(DatabasesTest, UsersAreFoundByTheirExactLogonName)
{
    ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem());
    QString name, company;
    EXPECT_TRUE(m_data.UsersFindFullName(QStringLiteral("ANNA"), name, company));
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(company.isEmpty());
    QString other = QStringLiteral("unchanged");
    // The lookup compares letter case exactly and leaves the name argument untouched when no user
    // matches.
    EXPECT_FALSE(m_data.UsersFindFullName(QStringLiteral("anna"), other, company)) << "letter case counts";
    EXPECT_EQ(other, QStringLiteral("unchanged"));
}

TEST_F(DatabasesTest, ADetailRowTakesItsLinkFromTheMaster)
{
    ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenLang() && m_data.OpenProjects());
    db::Dataset& projects = m_data.table(QStringLiteral("TableProjects"));
    ASSERT_TRUE(projects.append());
    projects.fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("Pump station O'Hara"));
    ASSERT_TRUE(projects.post());
    const QString projectId = projects.fieldByName(QStringLiteral("ID")).asString();
    // Posting a new project gives it a generated ID of 33 characters.
    EXPECT_EQ(projectId.size(), 33);

    db::Dataset& products = m_data.table(QStringLiteral("TableProducts"));
    ASSERT_TRUE(products.append());
    // Appended detail rows take the current project's ID through the master link, and a log row
    // also gets a valid date when it is appended.
    EXPECT_EQ(products.fieldByName(QStringLiteral("ProjectID")).asString(), projectId);
    ASSERT_TRUE(products.post());
    db::Dataset& log = m_data.table(QStringLiteral("TableProjLog"));
    ASSERT_TRUE(log.append());
    EXPECT_EQ(log.fieldByName(QStringLiteral("ParentID")).asString(), projectId);
    EXPECT_TRUE(log.fieldByName(QStringLiteral("Date")).asDateTime().isValid());
    // Cancelling leaves the log row unposted.
    log.cancel();
}
