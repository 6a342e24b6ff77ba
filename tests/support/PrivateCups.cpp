/*
 * Runs a private cupsd inside the temporary folder. start() writes the two configuration files,
 * points CUPS_SERVER at the folder's socket, launches cupsd in the foreground, waits for the
 * socket to appear and then adds the raw queue with lpadmin. Jobs sent to that queue end up as
 * data files in the spool folder, which jobFiles() lists and waitForJobs() polls. stop(), also run
 * by the destructor, ends the process and puts CUPS_SERVER back as it was, but only after a
 * start() that got as far as launching cupsd.
 */
#include "support/PrivateCups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace kiro::test {

namespace {

// Replaces the file's whole content; false when the file cannot be opened or the write fails.
bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text.toUtf8()) >= 0;
}

} // namespace

// Stopping here ends cupsd and restores CUPS_SERVER even when a test returns early.
PrivateCups::~PrivateCups() { stop(); }

QString PrivateCups::socket() const { return m_dir.filePath(QStringLiteral("cups.sock")); }

// Runs a client tool to completion within 30 s. Output and errors are merged, so a failure message
// carries what the tool printed. Empty on success.
QString PrivateCups::run(const QString& program, const QStringList& args) const
{
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return program + QStringLiteral(" is not installed (scripts/setup.sh installs cups-client)");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(exe, args);
    if (!p.waitForFinished(30000)) {
        // A tool still running at the limit is killed and then reaped before the error is
        // returned.
        p.kill();
        p.waitForFinished();
        return program + QStringLiteral(" did not finish");
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()).trimmed();
    return {};
}

QString PrivateCups::start(bool queueIsDefault)
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder: ") + m_dir.errorString();
    // /usr/sbin is tried first because findExecutable searches only PATH, which may not include it
    // for a user other than root.
    const QString cupsd = QFileInfo::exists(QStringLiteral("/usr/sbin/cupsd"))
                              ? QStringLiteral("/usr/sbin/cupsd")
                              : QStandardPaths::findExecutable(QStringLiteral("cupsd"));
    if (cupsd.isEmpty())
        return QStringLiteral("cupsd is not installed (scripts/setup.sh installs cups)");
    const QString root = m_dir.path();
    // Run as root, cupsd hands the job to its own unprivileged user, which
    // must be able to reach the spool below this folder.
    QFile::setPermissions(root, QFile::permissions(root) | QFileDevice::ExeGroup | QFileDevice::ExeOther
                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The folders named in cups-files.conf below must exist before cupsd starts; creating
    // spool/tmp creates spool as well.
    for (const char* sub : {"spool/tmp", "cache", "state", "log"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // The jobs' files stay in the spool folder (PreserveJobFiles); the device
    // itself throws the data away.
    const QString conf = QStringLiteral("Listen %1\n"
                                        "LogLevel warn\n"
                                        "PreserveJobFiles Yes\n"
                                        "PreserveJobHistory Yes\n"
                                        "MaxJobs 0\n"
                                        "Browsing No\n"
                                        "WebInterface No\n"
                                        "DefaultAuthType None\n"
                                        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                                        "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                                        "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                             .arg(socket());
    const QString files = QStringLiteral("ServerRoot %1\n"
                                         "RequestRoot %1/spool\n"
                                         "TempDir %1/spool/tmp\n"
                                         "CacheDir %1/cache\n"
                                         "StateDir %1/state\n"
                                         "AccessLog %1/log/access_log\n"
                                         "ErrorLog %1/log/error_log\n"
                                         "PageLog %1/log/page_log\n"
                                         "Printcap %1/printcap\n"
                                         "FileDevice Yes\n")
                              .arg(root);
    const QString confPath = m_dir.filePath(QStringLiteral("cupsd.conf"));
    const QString filesPath = m_dir.filePath(QStringLiteral("cups-files.conf"));
    if (!writeFile(confPath, conf) || !writeFile(filesPath, files))
        return QStringLiteral("cannot write the server's configuration in ") + root;

    // The former CUPS_SERVER, or the fact that it was unset, is kept so that stop() can restore
    // exactly that state.
    m_hadFormerServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_formerServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", socket().toLocal8Bit());
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground, so this QProcess owns it and can terminate it; -c and -s
    // name the two files written above.
    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), confPath, QStringLiteral("-s"), filesPath});
    if (!m_cupsd.waitForStarted(10000))
        return QStringLiteral("cupsd could not be started: ") + m_cupsd.errorString();
    // Set as soon as the process runs, so stop() ends it even if the socket never appears in the
    // loop below.
    m_running = true;
    const QDeadlineTimer deadline(20000);
    // waitForStarted only means the process was launched; the socket file shows that cupsd is
    // listening. The loop polls every 50 ms for at most 20 s.
    while (!QFileInfo::exists(socket())) {
        // When cupsd exits or time runs out, the message joins cupsd's own output with its
        // error_log, where configuration errors are written.
        if (m_cupsd.state() != QProcess::Running || deadline.hasExpired()) {
            QFile log(m_dir.filePath(QStringLiteral("log/error_log")));
            log.open(QIODevice::ReadOnly);
            return QStringLiteral("cupsd did not start: ") + QString::fromLocal8Bit(m_cupsd.readAll())
                   + QString::fromLocal8Bit(log.readAll());
        }
        QThread::msleep(50);
    }
    // A raw queue: the printout's PDF is kept as it was sent.
    if (QString e = run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue(), QStringLiteral("-E"),
                                                    QStringLiteral("-v"), QStringLiteral("file:///dev/null"),
                                                    QStringLiteral("-m"), QStringLiteral("raw")});
        !e.isEmpty())
        return e;
    // As the default destination, the queue lets lp and Qt print without naming a destination.
    if (queueIsDefault)
        if (QString e = run(QStringLiteral("lpadmin"), {QStringLiteral("-d"), queue()}); !e.isEmpty())
            return e;
    return {};
}

void PrivateCups::stop()
{
    // A second call, or a call before start(), does nothing.
    if (m_running) {
        m_cupsd.terminate();
        // terminate() gives cupsd 10 s to shut down; after that it is killed.
        if (!m_cupsd.waitForFinished(10000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
        m_running = false;
        if (m_hadFormerServer)
            qputenv("CUPS_SERVER", m_formerServer);
        else
            qunsetenv("CUPS_SERVER");
    }
}

// Lists the spool's d*-* entries, the data files CUPS keeps for each job (its control files start
// with c), sorted by name.
QStringList PrivateCups::jobFiles() const
{
    const QDir spool(m_dir.filePath(QStringLiteral("spool")));
    QStringList out;
    for (const QString& name : spool.entryList({QStringLiteral("d*-*")}, QDir::Files, QDir::Name))
        out << spool.filePath(name);
    return out;
}

// Polls the spool every 50 ms. With the default 10000 ms and count 2, it gives up after about 200
// checks if fewer than two data files exist.
bool PrivateCups::waitForJobs(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (jobFiles().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace kiro::test
