#pragma once

#include <QString>

namespace kiro::test {

// A PostgreSQL 15 server of the test program's own: a new cluster (initdb
// once per user, then a copy of it) in a temporary folder, listening only on a Unix socket in that folder (no TCP), with
// fsync off (unless setDurable). Started on first use, once per process, and stopped when the
// program ends; a watcher stops it too if the program dies first. As root
// (CI) the server runs as the unprivileged account nobody, since the server
// refuses root. The tests log on as the role `kiro`, without password.
//
// When the server cannot start, error() says why and every use fails: the
// server tests fail, they are never skipped.
class PgServer {
public:
    static PgServer& instance();
    // Before the first instance(): the server writes as a real one does
    // (fsync, synchronous commit, full pages), for benchmarks that compare
    // it with SQLite's durable commits. The tests leave it off.
    static void setDurable(bool durable);

    // Empty when the server runs, else what went wrong.
    const QString& error() const { return m_error; }
    const QString& socketDirectory() const { return m_socketDir; }
    int port() const { return m_port; }
    QString user() const { return QStringLiteral("kiro"); }

    // A new empty database (named after a counter); empty on success, else the message.
    QString createDatabase(QString& name);
    // Points `directory` at a new empty database: writes its database.server file.
    // Empty on success, else the message.
    QString attachDirectory(const QString& directory);

    // Ends every connection to `database` but this call's own, as an
    // administrator would, and waits until they are gone. Empty on success.
    QString terminateConnections(const QString& database);
    // Stops the server and starts it again (every connection is ended).
    // Empty on success.
    QString restart();

    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

private:
    PgServer();
    void start();
    void stop();
    QString run(const QStringList& command) const;
    QString copyTree(const QString& from, const QString& to) const;
    // Runs one statement as the test role on `database`; empty on success.
    QString execute(const QString& database, const QString& sql);

    QString m_root;
    QString m_dataDir;
    QString m_socketDir;
    QString m_error;
    int m_port = 5432;
    bool m_asNobody = false;
    int m_counter = 0;
    static bool s_durable;
};

} // namespace kiro::test
