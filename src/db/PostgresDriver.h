#pragma once

#include "db/SqlDriver.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <memory>

namespace kiro::db {

// Where a database directory's server database lives: the text file
// `<directory>/database.server`, lines of "key = value" ('#' starts a
// comment):
//   host      a host name, an address, or the directory of a Unix socket
//   port      default 5432
//   database  the database on that server (required)
//   user      the role to log on as (default: the login name)
//   password  the name of a file whose first line is the password, relative
//             to the directory unless absolute; "none" or missing means peer
//             or ~/.pgpass authentication. A password itself never stands in
//             this file or in the settings.
struct ServerAddress {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString passwordFile;

    static QString fileName() { return QStringLiteral("database.server"); }
    // True when the directory names a server database instead of holding a file.
    static bool presentIn(const QString& directory);
    // Throws DatabaseError naming the file and the line that is wrong.
    static ServerAddress read(const QString& directory);
    // Writes the file into the directory in one piece (a file that was there
    // stays as it was when writing fails); read() gives the address back.
    // Throws DatabaseError.
    void write(const QString& directory) const;
    // "host:port/database", for messages and databasePath().
    QString describe() const;
};

// The PostgreSQL implementation of the driver seam, over libpq.
//
// Types. Every column carries a comment "kiro:<type>" that records its
// declared type, so that a structure read back equals its declaration:
//   text(n)   text COLLATE "C"  (cut to n characters by the table's width
//                                trigger, as SQLite's triggers cut it)
//   memo      text COLLATE "C"
//   short     smallint
//   integer   integer
//   float     double precision
//   boolean   smallint 0/1, as SQLite keeps booleans, so that the callers'
//             `Flag = 0` and `Flag = false` mean the same on both
//   date-time timestamp(3) without time zone; the engine has no separate
//             date or time type: a date is a date-time at midnight and a time
//             is kept in a date-time, as on SQLite
//   binary    bytea
//   bytes(n)  bytea (the dataset pads and cuts to n bytes)
// Text compares and sorts by code point (collation "C"), as SQLite's BINARY
// does, whatever the server's locale. A case-insensitive index or order is
// lower(column COLLATE "C"): A-Z folded only, like SQLite's NOCASE. Nulls
// sort first, as on SQLite: the order clauses of every statement say so.
//
// Row identity. Each table gets a hidden column `rowid`, a bigint identity
// with a unique index; it is numbered by the server, copied over by a
// restructure (the sequence then continues after the highest), and hidden
// from "SELECT *" unless the result columns name rowid (a rowid in a
// condition or an order leaves it hidden, as on SQLite). The server's ctid changes
// with every update and never identifies a row.
//
// Names. Tables and columns keep the declaration's mixed case and are always
// quoted. Statements are written once, in the dialect the callers write for
// SQLite; the driver translates before preparing:
//   - "?", "?NNN", ":name", "@name" parameters become $n;
//   - a bare name that is a table or column of the database (any case)
//     becomes its quoted name, as SQLite resolves names ignoring case;
//   - true/false become 1/0 (booleans are 0/1);
//   - LIKE becomes ILIKE (SQLite's LIKE ignores the case of A-Z), with no
//     escape character unless the statement names one, as on SQLite;
//   - casefold(x) becomes lower() under a Unicode collation; instr() is
//     strpos(), ifnull() is coalesce();
//   - every ORDER BY item gets SQLite's place for nulls.
// The driver's own DDL runs as written. What does not translate: a quoted
// name is taken as written (write it as declared); the
// server is strict about types, so an expression must not mix text and
// numbers (ifnull(DateField, 'none')), and a boolean column is a number
// (write `Flag = 1` or `Flag = true`, not a bare `Flag`).
//
// Sessions. Every connection names itself to the server as
// "KIRO <user>@<host>" (application_name; the user set by setUserName(),
// else the login name), so that sessionsOn() can tell who else works on a
// database from the server's list of connections.
//
// Locks. A statement waits for a lock the busy timeout long (lock_timeout)
// and then fails with a message that names who holds it: the holders of the
// writers' lock or of a lock on the table the server names, looked up on a
// connection of its own.
//
// A lost connection (the server restarted, the session ended by an
// administrator, the network) fails what was running with a message that
// says so; the transaction is gone with it, so nothing of it is written.
// The next use outside a transaction connects again and prepares its
// statements afresh; inside a transaction every use fails until the
// rollback. A connection the server closed while idle is noticed before the
// next statement is sent, and that statement simply runs on a new one.
//
// Transactions. begin() takes a database-wide advisory lock inside the
// transaction, so two writers queue as they do on SQLite (BEGIN IMMEDIATE)
// and a read-then-write sequence never loses an update; the lock waits for
// the busy timeout (lock_timeout) and then fails with a message that says
// the database is locked. Plain statements outside a transaction lock only
// their rows. Inside a transaction every statement runs under a savepoint
// of its own (sent in the same round trip), so that a failing statement is
// undone alone and the transaction goes on, as on SQLite.
//
// Round trips. A statement is prepared once, together with its first use
// (one round trip for both), and kept by the connection's cache; executing
// it again is one round trip that brings all its rows (no round trip per
// row). An INSERT into a table with a row identity returns the new
// rowid in the same round trip. Statements given up are deallocated in one
// go at the next begin().
// Main thread only.
class PostgresDriver : public SqlDriver {
public:
    PostgresDriver();
    ~PostgresDriver() override;
    PostgresDriver(const PostgresDriver&) = delete;
    PostgresDriver& operator=(const PostgresDriver&) = delete;

    // `create` is not used: a server database is made by its administrator.
    void open(const QString& directory, bool create) override;
    void close() override;
    bool isOpen() const override;
    QString databasePath() const override { return m_path; }
    void setBusyTimeout(int milliseconds) override;
    void setUserName(const QString& user) override;

    // A KIRO session on a server database: the logon user and workstation
    // its connection names, the server's process and when it connected
    // (invalid when the server does not show it to this role).
    struct ServerSession {
        QString user;
        QString host;
        qint64 pid = 0;
        QDateTime started;
    };
    // The KIRO sessions on the server database a directory names, but for
    // this process's own connections; one per user and workstation. Throws
    // DatabaseError when the server cannot be reached.
    static QList<ServerSession> sessionsOn(const QString& directory);
    // The name a connection of `user` gives itself, and back.
    static QString applicationName(const QString& user);
    static std::optional<ServerSession> parseApplicationName(const QString& name);

    std::unique_ptr<SqlStatement> prepare(const QString& sql) override;
    void exec(const QString& sql) override;
    qint64 lastInsertId() const override;
    int changes() const override;

    void begin() override;
    void commit() override;
    void rollback() override;
    void savepoint(const QString& name) override;
    void release(const QString& name) override;
    void rollbackTo(const QString& name) override;

    QString quoteIdentifier(const QString& name) const override;
    QString rowIdColumn() const override { return QStringLiteral("rowid"); }
    QString caseInsensitive(const QString& expression) const override;
    QString caseInsensitiveParameter() const override;

    bool tableExists(const QString& table) override;
    QStringList tableNames() override;
    TableDef readTable(const QString& table) override;
    QStringList createStatements(const TableDef& def) override;
    QStringList createTableOnly(const TableDef& def, const QString& physicalName) override;
    QStringList createIndexesAndRules(const TableDef& def) override;

    // The statement as it is sent to the server, and its parameter names by
    // position (empty for positional ones). For tests and diagnostics.
    struct Translation {
        QString sql;
        QStringList parameterNames;
        bool namesRowId = false;
    };
    Translation translate(const QString& sql);

    // Statements sent to the server since open (each one round trip).
    qint64 roundTrips() const;

    struct Session;

private:
    void loadNames();
    // Declarations with the version of their structure, by table name.
    QHash<QString, QPair<QString, TableDef>> readDefinitions(const QString& table);
    // Adds "RETURNING rowid" to an INSERT into a table with a row identity.
    bool addReturning(Translation& translation) const;

    std::shared_ptr<Session> m_session;
    QString m_path;
};

} // namespace kiro::db
