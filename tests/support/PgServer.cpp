/*
 * Runs one private PostgreSQL 15 server per test process and gives tests fresh databases on it.
 * instance() creates the server on first use and registers stop() for process exit. start() builds
 * a data folder under /tmp, copying a cached initialized cluster when one exists, starts the
 * server on a Unix socket only, and launches a detached shell that cleans up if this process dies.
 * A failed start leaves its reason in m_error, which execute() and restart() report instead of
 * trying. attachDirectory() creates a uniquely named database and writes a database.server file
 * that points a project directory at it.
 */
#include "support/PgServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <libpq-fe.h>

#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kiro::test {

namespace {

const char* const kBinDir = "/usr/lib/postgresql/15/bin";
// The user and group id the tools switch to when this program runs as root; see run().
constexpr uid_t kNobody = 65534;

} // namespace

// Only start() reads this, so setDurable must be called before the first instance().
bool PgServer::s_durable = false;

void PgServer::setDurable(bool durable)
{
    s_durable = durable;
}

PgServer& PgServer::instance()
{
    // Never destroyed: a child process made by fork() that leaves with _exit()
    // must not stop its parent's server. The parent stops it at exit.
    static PgServer* server = [] {
        auto* s = new PgServer;
        // Registered inside the one-time initializer, so stop() is queued once per process.
        std::atexit([] { PgServer::instance().stop(); });
        return s;
    }();
    return *server;
}

PgServer::PgServer()
{
    start();
}

QString PgServer::run(const QStringList& command) const
{
    QStringList args = command;
    QString program = args.takeFirst();
    // setpriv switches to that account and clears supplementary groups before it runs the tool.
    if (m_asNobody) {
        args = QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                           QStringLiteral("--clear-groups"), program} +
               args;
        program = QStringLiteral("setpriv");
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_root);
    p.start(program, args);
    // A tool that hangs for 60 s is killed and reported under its program path.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("%1 did not finish: %2").arg(command.first(), p.errorString());
    }
    // An empty string means success, the convention all the QString-returning methods here follow;
    // failures carry the tool's merged output.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(command.first(), QString::fromLocal8Bit(p.readAll()));
    return {};
}

// Copies a folder with owners and modes (as the server wants its data folder).
QString PgServer::copyTree(const QString& from, const QString& to) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("Could not copy %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(p.readAll()));
    return {};
}

void PgServer::start()
{
    const QString bin = QString::fromLatin1(kBinDir);
    // Without the binaries the server stays down, and the reason in m_error is reported by later
    // calls.
    if (!QFile::exists(bin + QStringLiteral("/initdb"))) {
        m_error = QStringLiteral("PostgreSQL 15 is not installed (%1/initdb is missing; scripts/setup.sh installs it)")
                      .arg(bin);
        return;
    }
    // Not under TMPDIR: a test's workspace points it into its own folder,
    // which goes with the test (and is closed to the server's account),
    // while the server serves the whole program.
    const QString base = QStringLiteral("/tmp");
    QTemporaryDir dir(base + QStringLiteral("/kiro-pg-XXXXXX"));
    if (!dir.isValid()) {
        m_error = QStringLiteral("Could not make a folder for the server: %1").arg(dir.errorString());
        return;
    }
    // The folder outlives this object; stop() or the watcher removes it.
    dir.setAutoRemove(false);
    m_root = dir.path();
    m_dataDir = m_root + QStringLiteral("/data");
    m_socketDir = m_root;
    // As root, the folder is handed to the tools' account so that initdb can create the data
    // folder inside it.
    m_asNobody = geteuid() == 0;
    if (m_asNobody && chown(QFile::encodeName(m_root).constData(), kNobody, kNobody) != 0) {
        m_error = QStringLiteral("Could not hand %1 to the server's account").arg(m_root);
        return;
    }
    // A fresh cluster takes initdb a second or more; every test process
    // needs one, so the first keeps a copy for the others (per user and
    // server build), published whole by a rename.
    const QString cached = QStringLiteral("%1/kiro-pg-cluster-%2-%3")
                               .arg(base)
                               .arg(geteuid())
                               .arg(QFileInfo(bin + QStringLiteral("/initdb")).lastModified().toSecsSinceEpoch());
    // The cache name carries the user id and the time initdb was modified, so another user or a
    // new server build gets a new cache; PG_VERSION marks a finished cluster.
    if (QFile::exists(cached + QStringLiteral("/PG_VERSION"))) {
        if (QString e = copyTree(cached, m_dataDir); !e.isEmpty()) {
            m_error = e;
            return;
        }
    } else {
        if (QString e = run({bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_dataDir, QStringLiteral("-U"),
                             user(), QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
                             QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")});
            !e.isEmpty()) {
            m_error = e;
            return;
        }
        // Copying to a name of this process and renaming it into place keeps other processes from
        // seeing a half-copied cache; if the rename fails because the cache already exists, the
        // copy is dropped.
        const QString staging = cached + QStringLiteral(".%1").arg(getpid());
        if (copyTree(m_dataDir, staging).isEmpty() &&
            rename(QFile::encodeName(staging).constData(), QFile::encodeName(cached).constData()) != 0) {
            QDir(staging).removeRecursively(); // another process was first
        }
    }
    // By default the server skips flushing to disk, which test data can do without;
    // setDurable(true) turns flushing back on.
    const QString writes = s_durable ? QStringLiteral("-c fsync=on -c synchronous_commit=on -c full_page_writes=on")
                                     : QStringLiteral("-c fsync=off -c synchronous_commit=off -c full_page_writes=off");
    // An empty listen_addresses turns TCP off, so clients reach the server only through the socket
    // in m_socketDir.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses='' %3 -c max_connections=50")
                                .arg(m_socketDir)
                                .arg(m_port)
                                .arg(writes);
    // -w waits up to 60 s for the server to accept connections; on failure the server log is
    // appended to the error.
    if (QString e = run({bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dataDir, QStringLiteral("-l"),
                         m_root + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                         QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start")});
        !e.isEmpty()) {
        QFile log(m_root + QStringLiteral("/server.log"));
        log.open(QIODevice::ReadOnly);
        m_error = e + QString::fromLocal8Bit(log.readAll());
        return;
    }
    // Should this program die without stopping the server, the watcher does.
    const QString pidFile = m_dataDir + QStringLiteral("/postmaster.pid");
    QProcess watcher;
    watcher.setProgram(QStringLiteral("sh"));
    // The shell checks once a second whether this process is still alive; once it is gone, it
    // signals the process named in the first line of postmaster.pid, waits 2 s and deletes the
    // whole root.
    watcher.setArguments({QStringLiteral("-c"),
                          QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                                         "[ -f '%2' ] && kill -QUIT $(head -1 '%2') 2>/dev/null; sleep 2; rm -rf '%3'")
                              .arg(getpid())
                              .arg(pidFile, m_root)});
    // Not holding the test runner's output open.
    watcher.setStandardInputFile(QProcess::nullDevice());
    watcher.setStandardOutputFile(QProcess::nullDevice());
    watcher.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so it keeps running after this process exits.
    watcher.startDetached();
}

void PgServer::stop()
{
    // An empty data path means never started or already stopped, so a second call returns at once.
    if (m_dataDir.isEmpty())
        return;
    const QString pidFile = m_dataDir + QStringLiteral("/postmaster.pid");
    QFile f(pidFile);
    if (f.open(QIODevice::ReadOnly)) {
        // The first line of postmaster.pid is the server's process id.
        const pid_t pid = pid_t(f.readLine().trimmed().toInt());
        f.close();
        if (pid > 0 && kill(pid, SIGQUIT) == 0) {
            // Immediate shutdown: nothing of the test data is worth a checkpoint.
            QElapsedTimer t;
            t.start();
            // The server deletes its pid file as it exits; after at most 10 s the folder is
            // removed regardless.
            while (QFile::exists(pidFile) && t.elapsed() < 10000)
                QThread::msleep(20);
        }
    }
    QDir(m_root).removeRecursively();
    m_dataDir.clear();
}

QString PgServer::execute(const QString& database, const QString& sql)
{
    if (!m_error.isEmpty())
        return QStringLiteral("The test database server is not running: ") + m_error;
    // Each call opens its own connection over the socket, runs the SQL once and closes it again.
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                    .arg(m_socketDir)
                                    .arg(m_port)
                                    .arg(user(), database)
                                    .toUtf8();
    PGconn* conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString e = QString::fromUtf8(PQerrorMessage(conn));
        PQfinish(conn);
        return QStringLiteral("Could not reach the test database server: ") + e;
    }
    PGresult* r = PQexec(conn, sql.toUtf8().constData());
    QString e;
    // Both command results and returned rows count as success; the rows themselves are discarded.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        e = QStringLiteral("%1: %2").arg(sql, QString::fromUtf8(PQresultErrorMessage(r)));
    PQclear(r);
    PQfinish(conn);
    return e;
}

QString PgServer::createDatabase(QString& name)
{
    // The process id and a counter keep names apart across parallel test processes and repeated
    // calls, e.g. kiro_test_4242_1 and then kiro_test_4242_2; the chosen name is handed back
    // through name.
    name = QStringLiteral("kiro_test_%1_%2").arg(getpid()).arg(++m_counter);
    return execute(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name));
}

QString PgServer::terminateConnections(const QString& database)
{
    // Waits up to 5 s for each to end, so the next use finds it gone.
    return execute(QStringLiteral("postgres"),
                   QStringLiteral("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                                  "WHERE datname = '%1' AND pid <> pg_backend_pid()")
                       .arg(database));
}

// Fast mode cuts off connected clients, then the server starts again on the same data folder.
QString PgServer::restart()
{
    if (!m_error.isEmpty())
        return QStringLiteral("The test database server is not running: ") + m_error;
    // The options of the first start are kept by the server (postmaster.opts).
    return run({QString::fromLatin1(kBinDir) + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_dataDir,
                QStringLiteral("-l"), m_root + QStringLiteral("/server.log"), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                QStringLiteral("restart")});
}

QString PgServer::attachDirectory(const QString& directory)
{
    QString name;
    if (QString e = createDatabase(name); !e.isEmpty())
        return e;
    // The directory must already exist; "password = none" works here because the cluster was made
    // with trust authentication.
    QFile f(QDir(directory).filePath(QStringLiteral("database.server")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return QStringLiteral("Could not write %1: %2").arg(f.fileName(), f.errorString());
    f.write(QStringLiteral("# the test program's own server\nhost = %1\nport = %2\ndatabase = %3\nuser = %4\n"
                           "password = none\n")
                .arg(m_socketDir)
                .arg(m_port)
                .arg(name, user())
                .toUtf8());
    return {};
}

} // namespace kiro::test
