/*
 * Announces each running instance by a session file in a folder under the lock directory, so
 * others can see who is working on the data. open writes that file with the user, host, process id
 * and start time; close and the destructor remove it. otherSessions lists every session except
 * this one's own file. When the directory holds a server address, the PostgreSQL driver reports
 * the connected sessions instead, and no files are used.
 */
#include "data/SessionRegistry.h"

#include "db/DatabaseError.h"
#include "db/PostgresDriver.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace kiro {

namespace {

QString hostName()
{
    const QString name = QSysInfo::machineHostName();
    // An empty host name falls back to "localhost", so session file names and host comparisons
    // never use an empty host.
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

// Parses key=value lines. An unreadable file yields a Session whose file is empty; unknown keys
// are ignored, and a pid that does not parse becomes 0.
SessionRegistry::Session readSession(const QString& path)
{
    SessionRegistry::Session s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // Skips lines with no '=' and lines with an empty key before the '='.
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (key == "user")
            s.user = value;
        else if (key == "host")
            s.host = value;
        else if (key == "pid")
            s.pid = value.toLongLong();
        else if (key == "started")
            s.started = QDateTime::fromString(value, Qt::ISODate);
    }
    s.file = path;
    return s;
}

bool processGone(const SessionRegistry::Session& s)
{
    // Only a process on this host can be checked. Signal 0 sends nothing, and ESRCH means there is
    // no such process; a permission error means it still exists, so its file is kept.
    return s.host == hostName() && s.pid > 0 && ::kill(pid_t(s.pid), 0) != 0 && errno == ESRCH;
}

} // namespace

SessionRegistry::~SessionRegistry()
{
    close();
}

void SessionRegistry::open(const QString& lockDirectory, const QString& user)
{
    // Reopening first removes the session file written before.
    close();
    QDir dir(lockDirectory);
    if (lockDirectory.isEmpty() || !dir.exists())
        throw db::DatabaseError(QStringLiteral("The lock directory '%1' does not exist.").arg(lockDirectory));
    const QString folder = dir.absoluteFilePath(folderName());
    if (!QDir().mkpath(folder))
        throw db::DatabaseError(QStringLiteral("Could not write to the lock directory '%1'.").arg(lockDirectory));

    // Named host-pid, for example "ws1-4821.session", one per process on each host.
    const QString file = folder + QStringLiteral("/%1-%2.session").arg(hostName()).arg(QCoreApplication::applicationPid());
    QSaveFile out(file);
    const QByteArray text = "user=" + user.toUtf8() + "\nhost=" + hostName().toUtf8()
                            + "\npid=" + QByteArray::number(QCoreApplication::applicationPid()) + "\nstarted="
                            + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + "\n";
    // QSaveFile replaces the target only on commit, so a reader never sees a half-written session.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw db::DatabaseError(
            QStringLiteral("Could not write to the lock directory '%1': %2").arg(lockDirectory, out.errorString()));
    // Set only after the file is written, so a failed open leaves otherSessions empty.
    m_directory = dir.absolutePath() + QLatin1Char('/');
    m_file = file;
}

void SessionRegistry::close()
{
    if (!m_file.isEmpty())
        QFile::remove(m_file);
    m_file.clear();
    m_directory.clear();
}

QList<SessionRegistry::Session> SessionRegistry::otherSessions() const
{
    if (m_directory.isEmpty())
        return {};
    return sessionsIn(m_directory, m_file);
}

QList<SessionRegistry::Session> SessionRegistry::sessionsIn(const QString& lockDirectory, const QString& except)
{
    QList<Session> result;
    if (db::ServerAddress::presentIn(lockDirectory)) {
        // A server knows who is connected: no files, and nothing left over
        // by a run that crashed.
        try {
            for (const auto& s : db::PostgresDriver::sessionsOn(lockDirectory))
                result.append(Session{s.user, s.host, s.pid, s.started, QString()});
        } catch (const db::DatabaseError&) {
            // A server that cannot be reached has no one working on it
            // either; opening the database then says why it failed.
        }
        return result;
    }
    QDir folder(QDir(lockDirectory).absoluteFilePath(folderName()));
    for (const QString& name : folder.entryList({QStringLiteral("*.session")}, QDir::Files)) {
        const QString path = folder.absoluteFilePath(name);
        // Both paths come from absoluteFilePath on the same folder, so this instance's own file
        // compares equal and is skipped.
        if (path == except)
            continue;
        Session s = readSession(path);
        if (processGone(s)) {
            QFile::remove(path); // left behind by a run that crashed
            continue;
        }
        result.append(s);
    }
    return result;
}

} // namespace kiro
