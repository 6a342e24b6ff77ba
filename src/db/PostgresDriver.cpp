#include "db/PostgresDriver.h"

#include "db/DatabaseError.h"
#include "db/Value.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

#include <unistd.h>

namespace kiro::db {

namespace {

// Type numbers of the server's built-in types (pg_type.oid; fixed).
constexpr Oid kBool = 16;
constexpr Oid kBytea = 17;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kNumeric = 1700;
constexpr Oid kTimestamp = 1114;
constexpr Oid kDate = 1082;

// Writers queue on this advisory lock (per database on the server).
constexpr qint64 kWriterLock = 0x4b49524f;

const char* const kTypeComment = "kiro:";

// The version of a table's structure (of the table `c`): its number and the
// row versions of its catalogue rows, which any change of structure renews.
const char* const kVersionOfTable =
    "c.oid::text || ':' || c.xmin::text || ':' || "
    "COALESCE((SELECT max(a.xmin::text::bigint) FROM pg_attribute a WHERE a.attrelid = c.oid), 0)::text || ':' || "
    "COALESCE((SELECT max(d.xmin::text::bigint) FROM pg_attrdef d WHERE d.adrelid = c.oid), 0)::text || ':' || "
    "COALESCE((SELECT max(e.xmin::text::bigint) FROM pg_description e WHERE e.objoid = c.oid), 0)::text || ':' || "
    "COALESCE((SELECT string_agg(x.indexrelid::text || '/' || x.xmin::text, ',' ORDER BY x.indexrelid) "
    "FROM pg_index x WHERE x.indrelid = c.oid), '')";

QString quoteLiteral(const QString& text)
{
    QString s = text;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

// The client library indents a message's second line with a tab, which a
// message box shows as a stray gap: each line stands alone.
QString trimmedMessage(const char* message)
{
    return QString::fromUtf8(message).trimmed().replace(QStringLiteral("\n\t"), QStringLiteral("\n"));
}

// The text of a declared type, kept in the column's comment.
QString typeText(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Text: return QStringLiteral("text(%1)").arg(f.size);
    case FieldType::Bytes: return QStringLiteral("bytes(%1)").arg(f.size);
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::Short: return QStringLiteral("short");
    case FieldType::Float: return QStringLiteral("float");
    case FieldType::Boolean: return QStringLiteral("boolean");
    case FieldType::DateTime: return QStringLiteral("datetime");
    case FieldType::Memo: return QStringLiteral("memo");
    case FieldType::Binary: return QStringLiteral("binary");
    }
    return {};
}

QString columnType(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo: return QStringLiteral("text COLLATE \"C\"");
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::Short:
    case FieldType::Boolean: return QStringLiteral("smallint");
    case FieldType::Float: return QStringLiteral("double precision");
    case FieldType::DateTime: return QStringLiteral("timestamp(3)");
    case FieldType::Binary:
    case FieldType::Bytes: return QStringLiteral("bytea");
    }
    return {};
}

std::optional<FieldDef> fieldFromComment(const QString& name, const QString& comment)
{
    if (!comment.startsWith(QLatin1String(kTypeComment)))
        return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^kiro:([a-z]+)(?:\\((\\d+)\\))?$"));
    const auto m = re.match(comment.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QString t = m.captured(1);
    const int size = m.captured(2).toInt();
    static const QHash<QString, FieldType> types{
        {QStringLiteral("text"), FieldType::Text},       {QStringLiteral("bytes"), FieldType::Bytes},
        {QStringLiteral("integer"), FieldType::Integer}, {QStringLiteral("short"), FieldType::Short},
        {QStringLiteral("float"), FieldType::Float},     {QStringLiteral("boolean"), FieldType::Boolean},
        {QStringLiteral("datetime"), FieldType::DateTime}, {QStringLiteral("memo"), FieldType::Memo},
        {QStringLiteral("binary"), FieldType::Binary},
    };
    const auto it = types.constFind(t);
    if (it == types.cend())
        return std::nullopt;
    return FieldDef{name, *it, (*it == FieldType::Text || *it == FieldType::Bytes) ? size : 0, {}, false};
}

// A column made outside the engine: its type as the server names it.
FieldDef fieldFromServerType(const QString& name, const QString& serverType)
{
    FieldDef f{name, FieldType::Memo, 0, {}, false};
    static const QRegularExpression sized(QStringLiteral("^(?:character varying|character)\\((\\d+)\\)$"));
    if (const auto m = sized.match(serverType); m.hasMatch()) {
        f.type = FieldType::Text;
        f.size = m.captured(1).toInt();
    } else if (serverType == u"smallint") {
        f.type = FieldType::Short;
    } else if (serverType == u"integer" || serverType == u"bigint") {
        f.type = FieldType::Integer;
    } else if (serverType == u"boolean") {
        f.type = FieldType::Boolean;
    } else if (serverType == u"double precision" || serverType == u"real" || serverType.startsWith(u"numeric")) {
        f.type = FieldType::Float;
    } else if (serverType.startsWith(u"timestamp") || serverType == u"date") {
        f.type = FieldType::DateTime;
    } else if (serverType == u"bytea") {
        f.type = FieldType::Binary;
    }
    return f;
}

// A declared default as the server gives it back ("'1.4'::text", "0",
// "'-2'::integer") as the text of the declaration.
QString unquoteDefault(const QString& expression)
{
    QString s = expression.trimmed();
    if (s.startsWith(u'(') && s.endsWith(u')'))
        return unquoteDefault(s.mid(1, s.size() - 2));
    if (s.startsWith(u'\'')) {
        QString out;
        for (int i = 1; i < s.size(); ++i) {
            if (s[i] == u'\'') {
                if (i + 1 < s.size() && s[i + 1] == u'\'') {
                    out += u'\'';
                    ++i;
                    continue;
                }
                return out; // the cast after the literal is not part of the value
            }
            out += s[i];
        }
        return out;
    }
    const int cast = s.indexOf(QStringLiteral("::"));
    return cast >= 0 ? s.left(cast) : s;
}

QString defaultLiteral(const FieldDef& f)
{
    const QString& text = *f.defaultValue;
    const QVariant v = value::toStorage(text, f.type, f.size, f.name);
    if (!v.isValid())
        return QStringLiteral("NULL");
    switch (f.type) {
    case FieldType::Integer:
    case FieldType::Short: return QString::number(v.toInt());
    case FieldType::Float: return QString::number(v.toDouble(), 'g', 17);
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldType::Binary:
    case FieldType::Bytes: return quoteLiteral(text) + QStringLiteral("::bytea");
    default: return quoteLiteral(v.toString());
    }
}

// Numbers as the server writes them (digits, sign, point; "NaN" and
// "Infinity" for floats), read without a copy: a query reads thousands.
qlonglong integerOf(const char* text, int length)
{
    qlonglong v = 0;
    std::from_chars(text, text + length, v);
    return v;
}

double floatOf(const char* text, int length)
{
    double v = 0;
    if (std::from_chars(text, text + length, v).ec != std::errc())
        return QByteArray(text, length).toDouble();
    return v;
}

// "yyyy-MM-dd HH:mm:ss[.f]" from the server as the engine's storage text.
QString timestampToStorage(const char* text, int length)
{
    if (length == 23) // milliseconds already, as timestamp(3) mostly gives
        return QString::fromLatin1(text, length);
    QString s = QString::fromLatin1(text, length);
    if (s.size() == 10)
        return s + QStringLiteral(" 00:00:00.000");
    const int dot = s.indexOf(u'.');
    if (dot < 0)
        return s + QStringLiteral(".000");
    QString fraction = s.mid(dot + 1);
    fraction = (fraction + QStringLiteral("000")).left(3);
    return s.left(dot + 1) + fraction;
}

const QSet<QString>& keywords()
{
    // Words that stay as written even where a column of that name exists:
    // the statement's own structure.
    static const QSet<QString> words{
        "select", "from",  "where",  "and",    "or",     "not",      "null",   "is",     "in",     "as",
        "on",     "join",  "left",   "right",  "inner",  "outer",    "cross",  "full",   "order",  "by",
        "group",  "having", "asc",   "desc",   "limit",  "offset",   "distinct", "all",  "insert", "into",
        "values", "update", "set",   "delete", "case",   "when",     "then",   "else",   "end",    "between",
        "like",   "ilike", "escape", "exists", "union",  "intersect", "except", "collate", "cast", "default",
        "returning", "using", "nulls", "with", "create", "table",    "drop",   "alter",  "index",  "unique",
        "primary", "key",  "references", "begin", "commit", "rollback", "savepoint", "release", "to", "any",
        "some",   "true",  "false",
    };
    return words;
}

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

// How to reach a server: libpq's keywords and values.
using Parameters = QList<QPair<QByteArray, QByteArray>>;

PGconn* connectWith(const Parameters& parameters)
{
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : parameters) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return PQconnectdbParams(keys.data(), values.data(), 0);
}

// The server's notices (a warning, a shutdown announced) are not the
// user's business: what matters arrives with the result or as a failure.
void ignoreNotice(void*, const PGresult*) {}

QString readPassword(const ServerAddress& address)
{
    if (address.passwordFile.isEmpty())
        return {};
    QFile file(address.passwordFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw DatabaseError(QStringLiteral("Could not read the password file %1: %2")
                                .arg(QDir::toNativeSeparators(address.passwordFile), file.errorString()));
    }
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The address part of the parameters: everything but the options and the name.
Parameters addressParameters(const ServerAddress& address, const QString& password)
{
    Parameters p{{"dbname", address.database.toUtf8()},
                 {"port", QByteArray::number(address.port)},
                 {"client_encoding", "UTF8"},
                 {"connect_timeout", "10"}};
    if (!address.host.isEmpty())
        p.append({"host", address.host.toUtf8()});
    if (!address.user.isEmpty())
        p.append({"user", address.user.toUtf8()});
    if (!password.isEmpty())
        p.append({"password", password.toUtf8()});
    return p;
}

// The connections this process holds, by server address: they are not
// "someone else working". Keyed by process too, so that a child made by
// fork() does not count its parent's connections as its own.
QMultiHash<QString, int>& ownBackends()
{
    static QMultiHash<QString, int> backends;
    return backends;
}

QString ownKey(const QString& address)
{
    return address + u'|' + QString::number(getpid());
}

QString hostName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

// A connection that only looks something up: it has a name, but not one of
// a working session.
const char* const kLookupName = "KIRO lookup";

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

} // namespace

// --- The address of a server database ----------------------------------------

bool ServerAddress::presentIn(const QString& directory)
{
    return !directory.isEmpty() && QFileInfo::exists(QDir(directory).filePath(fileName()));
}

ServerAddress ServerAddress::read(const QString& directory)
{
    const QString path = QDir(directory).filePath(fileName());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw DatabaseError(QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    ServerAddress a;
    int lineNo = 0;
    while (!file.atEnd()) {
        ++lineNo;
        QString line = QString::fromUtf8(file.readLine());
        if (const int hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const int eq = line.indexOf(u'=');
        auto bad = [&](const QString& why) {
            return DatabaseError(
                QStringLiteral("%1, line %2: %3").arg(QDir::toNativeSeparators(path)).arg(lineNo).arg(why));
        };
        if (eq <= 0)
            throw bad(QStringLiteral("expected \"key = value\""));
        const QString key = line.left(eq).trimmed().toLower();
        const QString val = line.mid(eq + 1).trimmed();
        if (key == u"host") {
            a.host = val;
        } else if (key == u"port") {
            bool ok = false;
            a.port = val.toInt(&ok);
            if (!ok || a.port <= 0 || a.port > 65535)
                throw bad(QStringLiteral("the port must be a number from 1 to 65535"));
        } else if (key == u"database") {
            a.database = val;
        } else if (key == u"user") {
            a.user = val;
        } else if (key == u"password") {
            if (val.compare(u"none", Qt::CaseInsensitive) != 0 && !val.isEmpty())
                a.passwordFile = QDir::isAbsolutePath(val) ? val : QDir(directory).filePath(val);
        } else {
            throw bad(QStringLiteral("unknown key '%1' (host, port, database, user, password)").arg(key));
        }
    }
    if (a.database.isEmpty()) {
        throw DatabaseError(QStringLiteral("%1 names no database").arg(QDir::toNativeSeparators(path)));
    }
    return a;
}

void ServerAddress::write(const QString& directory) const
{
    const QString path = QDir(directory).filePath(fileName());
    QString text = QStringLiteral("# The project database of this directory, on a database server.\n");
    if (!host.isEmpty())
        text += QStringLiteral("host = %1\n").arg(host);
    text += QStringLiteral("port = %1\ndatabase = %2\n").arg(port).arg(database);
    if (!user.isEmpty())
        text += QStringLiteral("user = %1\n").arg(user);
    text += QStringLiteral("password = %1\n").arg(passwordFile.isEmpty() ? QStringLiteral("none") : passwordFile);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        throw DatabaseError(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

QString ServerAddress::describe() const
{
    return QStringLiteral("%1:%2/%3").arg(host.isEmpty() ? QStringLiteral("localhost") : host).arg(port).arg(database);
}

// --- Who is working ---------------------------------------------------------------

// The server keeps only printable ASCII of an application name: the user's
// name is percent-encoded (and so is an '@' in it).
QString PostgresDriver::applicationName(const QString& user)
{
    return QStringLiteral("KIRO %1@%2").arg(QString::fromLatin1(user.toUtf8().toPercentEncoding(" ")), hostName());
}

std::optional<PostgresDriver::ServerSession> PostgresDriver::parseApplicationName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^KIRO (.*)@([^@]*)$"));
    const auto m = pattern.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    ServerSession s;
    s.user = QString::fromUtf8(QByteArray::fromPercentEncoding(m.captured(1).toLatin1()));
    s.host = m.captured(2);
    return s;
}

// --- Session -------------------------------------------------------------------

// What the driver and its statements share: a statement may outlive a
// reconnection (then it must not touch the new connection).
struct PostgresDriver::Session {
    PGconn* conn = nullptr;
    // Renewed by every open and close: a statement of an earlier one is dead.
    quint64 generation = 0;
    // Renewed by every connection made, also when one is made again after
    // the first was lost: the server has forgotten the prepared statements.
    quint64 link = 0;
    int backendPid = 0;
    bool open = false;
    // Between begin() and commit() or rollback(): a connection lost then
    // took the transaction with it, and is not made again until the
    // rollback, so that nothing after it runs outside the transaction.
    bool inTransaction = false;
    QString lostBecause;
    QString address; // host:port/database
    Parameters reach;
    int lockTimeout = 10000;
    QString applicationName = PostgresDriver::applicationName(qEnvironmentVariable("USER"));
    qint64 lastInsertId = 0;
    int changes = 0;
    qint64 roundTrips = 0;
    int nextStatement = 0;
    QStringList unusedStatements;
    QString unicodeCollation;
    // Table and column names by lower case; tables with a row identity.
    QHash<QString, QString> names;
    QSet<QString> rowIdTables;
    bool namesStale = true;
    // Declared fields by table oid and column number, for result columns.
    QHash<Oid, QHash<int, FieldDef>> fieldsByOid;
    QString firstErrorInTransaction;
    QSet<QByteArray> planned; // the driver's own prepared catalogue queries
    // Declarations read before, by lower-case table name, with the version
    // of their catalogue rows; `unchecked` ones come from reading all tables.
    struct KnownTable {
        QString version;
        TableDef def;
        bool unchecked = false;
    };
    QHash<QString, KnownTable> tableDefs;
    bool definitionsRead = false;
    // Statements the driver made itself: they are sent as written.
    QSet<QString> ownStatements;
    // The text of a statement after the names were read again (another
    // workstation may have added a table or column since).
    std::function<QString(const QString&)> translateAfresh;

    QString errorOf(const PGresult* result)
    {
        QString message = result ? trimmedMessage(PQresultErrorMessage(result)) : QString();
        if (message.isEmpty())
            message = trimmedMessage(PQerrorMessage(conn));
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // Class 08 is a broken connection, 57P0x a server shutting down or
        // an administrator ending this session.
        if ((state && (qstrncmp(state, "08", 2) == 0 || qstrncmp(state, "57P0", 4) == 0)) ||
            (conn && PQstatus(conn) == CONNECTION_BAD)) {
            const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            return connectionLost(primary ? trimmedMessage(primary) : message);
        }
        if (state && qstrcmp(state, "25P02") == 0 && !firstErrorInTransaction.isEmpty()) {
            return QStringLiteral("The transaction was stopped by an earlier error: %1").arg(firstErrorInTransaction);
        }
        if (state && qstrcmp(state, "55P03") == 0) {
            const QString holders = lockHolders(result);
            return QStringLiteral("The database is locked: %1 is changing the same data and did not finish within "
                                  "%2 seconds, so this change was not made; try again when %1 is done.")
                .arg(holders.isEmpty() ? QStringLiteral("another workstation") : holders)
                .arg(lockTimeout / 1000.0);
        }
        return message;
    }

    // The message for a connection that broke; it is made again with the
    // next use outside a transaction.
    QString connectionLost(const QString& detail)
    {
        lostBecause = detail.isEmpty() ? QStringLiteral("no answer") : detail;
        return QStringLiteral("The connection to the database server %1 was lost (%2). What was being done did "
                              "not complete and was not saved; the next action connects again.")
            .arg(address, lostBecause);
    }

    // A failure of libpq itself (nothing sent or nothing came back).
    QString failureOf(const QString& detail)
    {
        if (!conn || PQstatus(conn) == CONNECTION_BAD)
            return connectionLost(detail);
        return detail;
    }

    // Who holds what a statement waited for in vain: the writers' lock of
    // begin(), or a lock on the table the server names. Asked on a
    // connection of its own, since this one may be inside a transaction
    // the failure has stopped. Empty when the holder is gone or unknown.
    QString lockHolders(const PGresult* result) const
    {
        QString table;
        static const QRegularExpression relation(QStringLiteral("relation \"((?:[^\"]|\"\")+)\""));
        for (int field : {PG_DIAG_CONTEXT, PG_DIAG_MESSAGE_PRIMARY}) {
            const auto m = relation.match(QString::fromUtf8(PQresultErrorField(result, field)));
            if (m.hasMatch()) {
                table = m.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
                break;
            }
        }
        Parameters parameters = reach;
        parameters.append(qMakePair(QByteArray("application_name"), QByteArray(kLookupName)));
        std::unique_ptr<PGconn, void (*)(PGconn*)> side(connectWith(parameters), PQfinish);
        if (PQstatus(side.get()) != CONNECTION_OK)
            return {};
        const QByteArray own = QByteArray::number(backendPid);
        const QByteArray name = table.toUtf8();
        const char* values[] = {own.constData(), name.constData()};
        std::unique_ptr<PGresult, void (*)(PGresult*)> r(
            PQexecParams(side.get(),
                         QStringLiteral(
                             "SELECT a.application_name, a.usename FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                             "WHERE l.granted AND l.pid <> $1::int AND l.pid <> pg_backend_pid() "
                             "AND a.datname = current_database() "
                             "AND ((l.locktype = 'advisory' AND l.classid = 0 AND l.objid = %1 AND l.objsubid = 1) "
                             "OR (l.locktype = 'relation' AND $2 <> '' AND l.mode <> 'AccessShareLock' "
                             "AND l.relation = (SELECT c.oid FROM pg_class c WHERE c.relname = $2 "
                             "AND c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())))) "
                             "GROUP BY 1, 2 ORDER BY 1, 2")
                             .arg(kWriterLock)
                             .toUtf8()
                             .constData(),
                         2, nullptr, values, nullptr, nullptr, 0),
            PQclear);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return {};
        QStringList names;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const QString application = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
            const QString role = QString::fromUtf8(PQgetvalue(r.get(), i, 1));
            QString who;
            if (const auto s = PostgresDriver::parseApplicationName(application))
                who = QStringLiteral("%1 (%2)").arg(s->user, s->host);
            else if (application == QLatin1String(kLookupName))
                continue;
            else
                who = application.isEmpty() ? role : QStringLiteral("%1 (%2)").arg(role, application);
            if (!names.contains(who))
                names << who;
        }
        return names.join(QStringLiteral(", "));
    }

    Parameters parameters() const
    {
        // Booleans and dates are exchanged as text the engine reads one way:
        // ISO dates whatever the server's default. A project database is
        // small and stays in the server's memory, where reading a table
        // through an index costs little more than reading it in order; at
        // the default cost (a spinning disk's) the planner sorted whole
        // tables that the datasets read in index order, several times slower.
        Parameters p = reach;
        p.append({"options",
                  QStringLiteral("-c DateStyle=ISO,YMD -c lock_timeout=%1 -c extra_float_digits=1 "
                                 "-c random_page_cost=1.1")
                      .arg(lockTimeout)
                      .toUtf8()});
        p.append({"application_name", applicationName.toUtf8()});
        return p;
    }

    // Makes the connection (again); what the server knew of the last one
    // (prepared statements) and what was read through it is forgotten.
    void connect()
    {
        PGconn* made = connectWith(parameters());
        if (PQstatus(made) != CONNECTION_OK) {
            const QString message = trimmedMessage(PQerrorMessage(made));
            PQfinish(made);
            throw DatabaseError(QStringLiteral("Could not open database %1: %2").arg(address, message));
        }
        PQsetNoticeReceiver(made, ignoreNotice, nullptr);
        disconnect();
        conn = made;
        backendPid = PQbackendPID(made);
        ownBackends().insert(ownKey(address), backendPid);
        ++link;
        lostBecause.clear();
        unusedStatements.clear();
        planned.clear();
        names.clear();
        rowIdTables.clear();
        namesStale = true;
        fieldsByOid.clear();
        tableDefs.clear();
        definitionsRead = false;
        firstErrorInTransaction.clear();
    }

    void disconnect()
    {
        if (!conn)
            return;
        ownBackends().remove(ownKey(address), backendPid);
        PQfinish(conn);
        conn = nullptr;
        backendPid = 0;
    }

    void noteFailure(const QString& message)
    {
        if (PQtransactionStatus(conn) == PQTRANS_INERROR && firstErrorInTransaction.isEmpty())
            firstErrorInTransaction = message;
    }

    // Before every use: the connection is there, or is made again when it
    // was lost outside a transaction.
    void checkOpen()
    {
        if (!open)
            throw DatabaseError(QStringLiteral("The database is not open"));
        if (conn && !inTransaction && PQtransactionStatus(conn) == PQTRANS_IDLE) {
            // A connection the server closed while it was idle (a restart,
            // an administrator) shows here, before anything is sent on it.
            PQconsumeInput(conn);
        }
        if (conn && PQstatus(conn) == CONNECTION_OK)
            return;
        if (inTransaction) {
            throw DatabaseError(connectionLost(!lostBecause.isEmpty() ? lostBecause
                                               : conn                  ? trimmedMessage(PQerrorMessage(conn))
                                                                       : QString()));
        }
        connect();
    }

    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

    // The result of a command that ran, or the error it gives.
    Result checked(PGresult* result)
    {
        Result r(result, PQclear);
        const auto status = PQresultStatus(r.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const QString message = errorOf(r.get());
            noteFailure(message);
            throw DatabaseError(message);
        }
        return r;
    }

    // Text parameters as libpq takes them: UTF-8 copies that live as long
    // as this, and pointers to them.
    struct TextParameters {
        explicit TextParameters(const QStringList& params)
        {
            for (const QString& p : params)
                utf8.push_back(p.toUtf8());
            for (const QByteArray& b : utf8)
                values.push_back(b.constData());
        }
        int count() const { return int(values.size()); }
        std::vector<QByteArray> utf8;
        std::vector<const char*> values;
    };

    // Runs simple-protocol text (one or several statements); the last result.
    Result run(const QString& sql)
    {
        checkOpen();
        ++roundTrips;
        return checked(PQexec(conn, sql.toUtf8().constData()));
    }

    // Runs simple-protocol text (one or several statements); notes the
    // rows changed by the last statement that changes rows.
    void runAll(const QString& sql)
    {
        checkOpen();
        ++roundTrips;
        if (PQsendQuery(conn, sql.toUtf8().constData()) != 1)
            throw DatabaseError(failureOf(trimmedMessage(PQerrorMessage(conn))));
        QString message;
        while (PGresult* r = PQgetResult(conn)) {
            const auto status = PQresultStatus(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
                if (message.isEmpty())
                    message = errorOf(r);
            } else {
                noteChanges(r);
            }
            PQclear(r);
        }
        if (!message.isEmpty()) {
            noteFailure(message);
            throw DatabaseError(message);
        }
    }

    // Runs one statement with text parameters.
    Result run(const QString& sql, const QStringList& params)
    {
        checkOpen();
        const TextParameters p(params);
        ++roundTrips;
        return checked(PQexecParams(conn, sql.toUtf8().constData(), p.count(), nullptr, p.values.data(), nullptr,
                                    nullptr, 0));
    }

    // Runs one of the driver's own catalogue queries, planned once per connection.
    Result runPlanned(const char* name, const QString& sql, const QStringList& params)
    {
        checkOpen();
        if (!planned.contains(QByteArray(name))) {
            ++roundTrips;
            checked(PQprepare(conn, name, sql.toUtf8().constData(), int(params.size()), nullptr));
            planned.insert(QByteArray(name));
        }
        const TextParameters p(params);
        ++roundTrips;
        return checked(PQexecPrepared(conn, name, p.count(), p.values.data(), nullptr, nullptr, 0));
    }

    void noteChanges(const PGresult* r)
    {
        const char* status = PQcmdStatus(const_cast<PGresult*>(r));
        if (qstrncmp(status, "INSERT", 6) == 0 || qstrncmp(status, "UPDATE", 6) == 0 ||
            qstrncmp(status, "DELETE", 6) == 0) {
            changes = QByteArray(PQcmdTuples(const_cast<PGresult*>(r))).toInt();
        }
    }

    // The declared fields of a table the server numbers `oid`.
    const QHash<int, FieldDef>& fieldsOf(Oid oid)
    {
        auto it = fieldsByOid.find(oid);
        if (it != fieldsByOid.end())
            return *it;
        QHash<int, FieldDef> fields;
        auto r = run(QStringLiteral("SELECT a.attnum, a.attname, format_type(a.atttypid, a.atttypmod), "
                                    "col_description(a.attrelid, a.attnum) FROM pg_attribute a "
                                    "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped"),
                     {QString::number(oid)});
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const QString name = QString::fromUtf8(PQgetvalue(r.get(), i, 1));
            const auto fromComment = fieldFromComment(name, QString::fromUtf8(PQgetvalue(r.get(), i, 3)));
            fields.insert(QByteArray(PQgetvalue(r.get(), i, 0)).toInt(),
                          fromComment ? *fromComment
                                      : fieldFromServerType(name, QString::fromUtf8(PQgetvalue(r.get(), i, 2))));
        }
        return *fieldsByOid.insert(oid, fields);
    }
};

// --- Statement -----------------------------------------------------------------

namespace {

class PostgresStatement : public SqlStatement {
public:
    using Session = PostgresDriver::Session;

    PostgresStatement(std::shared_ptr<Session> session, QString sql, QString name,
                      PostgresDriver::Translation translation, bool returnsRowId)
        : m_session(std::move(session))
        , m_generation(m_session->generation)
        , m_link(m_session->link)
        , m_sql(std::move(sql))
        , m_text(translation.sql)
        , m_name(std::move(name))
        , m_names(std::move(translation.parameterNames))
        , m_hideRowId(!translation.namesRowId)
        , m_returnsRowId(returnsRowId)
        , m_values(size_t(m_names.size()))
        , m_formats(size_t(m_names.size()), 0)
    {}

    ~PostgresStatement() override
    {
        clearResult();
        if (m_description)
            PQclear(m_description);
        if (m_prepared && m_session->conn && m_session->generation == m_generation && m_session->link == m_link)
            m_session->unusedStatements << m_name;
    }

    const QString& sql() const override { return m_sql; }
    int parameterCount() const override { return int(m_names.size()); }

    int parameterIndex(const QString& name) const override
    {
        QString n = name;
        if (n.startsWith(u':') || n.startsWith(u'@') || n.startsWith(u'$'))
            n = n.mid(1);
        return int(m_names.indexOf(n));
    }

    void bind(int index, const QVariant& v) override
    {
        if (index < 0 || index >= parameterCount()) {
            throw DatabaseError(QStringLiteral("Could not bind parameter %1: the statement has %2 parameters")
                                    .arg(index + 1)
                                    .arg(parameterCount()));
        }
        auto& slot = m_values[size_t(index)];
        int& format = m_formats[size_t(index)];
        format = 0;
        if (!v.isValid() || v.isNull()) {
            slot.reset();
            return;
        }
        switch (v.typeId()) {
        case QMetaType::Bool: slot = v.toBool() ? QByteArray("1") : QByteArray("0"); break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::ULongLong: slot = QByteArray::number(v.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: slot = QByteArray::number(v.toDouble(), 'g', 17); break;
        case QMetaType::QByteArray:
            slot = v.toByteArray();
            format = 1; // raw bytes
            break;
        case QMetaType::QDateTime: slot = value::dateTimeToStorage(v.toDateTime()).toUtf8(); break;
        case QMetaType::QDate: slot = value::dateTimeToStorage(QDateTime(v.toDate(), QTime(0, 0))).toUtf8(); break;
        default: slot = v.toString().toUtf8(); break;
        }
    }

    void clearBindings() override
    {
        for (auto& v : m_values)
            v.reset();
        std::fill(m_formats.begin(), m_formats.end(), 0);
    }

    bool step() override
    {
        if (m_done)
            reset(); // as SQLite: a finished statement runs again
        if (!m_result) {
            execute();
            if (m_done)
                return false;
            m_row = 0;
        } else {
            ++m_row;
        }
        if (m_row < PQntuples(m_result))
            return true;
        m_done = true;
        return false;
    }

    void reset() override
    {
        clearResult();
        m_done = false;
    }

    int columnCount() const override
    {
        describe();
        return int(m_columns.size());
    }

    QString columnName(int column) const override
    {
        describe();
        return QString::fromUtf8(PQfname(shape(), m_columns.at(size_t(column))));
    }

    std::optional<FieldDef> columnDeclaration(int column) const override
    {
        describe();
        const int c = m_columns.at(size_t(column));
        const Oid table = PQftable(shape(), c);
        const int number = PQftablecol(shape(), c);
        if (table == InvalidOid || number <= 0)
            return std::nullopt;
        const auto& fields = m_session->fieldsOf(table);
        const auto it = fields.constFind(number);
        if (it == fields.cend())
            return std::nullopt;
        FieldDef f = *it;
        f.name = columnName(column);
        return f;
    }

    QVariant value(int column, FieldType type) const override
    {
        const int c = m_columns.at(size_t(column));
        if (!m_result || PQgetisnull(m_result, m_row, c))
            return {};
        const char* text = PQgetvalue(m_result, m_row, c);
        const int length = PQgetlength(m_result, m_row, c);
        const Oid serverType = PQftype(m_result, c);
        switch (type) {
        case FieldType::Text:
        case FieldType::Memo: return QString::fromUtf8(text, length);
        case FieldType::DateTime:
            if (serverType == kTimestamp || serverType == kDate)
                return timestampToStorage(text, length);
            return QString::fromUtf8(text, length);
        case FieldType::Integer:
        case FieldType::Short:
        case FieldType::Float:
        case FieldType::Boolean:
            switch (serverType) {
            case kBool: return type == FieldType::Boolean ? QVariant(text[0] == 't') : QVariant(text[0] == 't' ? 1 : 0);
            case kInt2:
            case kInt4:
            case kInt8:
                if (type == FieldType::Boolean)
                    return integerOf(text, length) != 0;
                if (type == FieldType::Float)
                    return double(integerOf(text, length));
                return int(integerOf(text, length));
            case kFloat4:
            case kFloat8:
            case kNumeric:
                if (type == FieldType::Float)
                    return floatOf(text, length);
                break;
            case kBytea: return bytes(text);
            default: break;
            }
            return value::toStorage(QString::fromUtf8(text, length), type, 0, columnName(column));
        case FieldType::Binary:
        case FieldType::Bytes: break;
        }
        if (serverType == kBytea)
            return bytes(text);
        return naturalValue(column);
    }

    QVariant naturalValue(int column) const override
    {
        const int c = m_columns.at(size_t(column));
        if (!m_result || PQgetisnull(m_result, m_row, c))
            return {};
        const char* text = PQgetvalue(m_result, m_row, c);
        const int length = PQgetlength(m_result, m_row, c);
        switch (PQftype(m_result, c)) {
        case kInt2:
        case kInt4: return int(integerOf(text, length));
        case kInt8: {
            const qlonglong n = integerOf(text, length);
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
                return int(n);
            return n;
        }
        case kFloat4:
        case kFloat8:
        case kNumeric: return floatOf(text, length);
        case kBool: return text[0] == 't' ? 1 : 0;
        case kBytea: return bytes(text);
        case kTimestamp:
        case kDate: return timestampToStorage(text, length);
        default: return QString::fromUtf8(text, length);
        }
    }

private:
    static QByteArray bytes(const char* text)
    {
        size_t n = 0;
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        if (!raw)
            throw DatabaseError(QStringLiteral("Could not read a binary value"));
        QByteArray out(reinterpret_cast<const char*>(raw), qsizetype(n));
        PQfreemem(raw);
        return n > 0 ? out : QByteArray("", 0);
    }

    void checkConnection() const
    {
        if (m_session->generation != m_generation)
            throw DatabaseError(QStringLiteral("The database is not open"));
        m_session->checkOpen();
        if (m_link != m_session->link) {
            // Connected again since: the server no longer knows the statement.
            m_link = m_session->link;
            m_prepared = false;
        }
    }

    const PGresult* shape() const { return m_result ? m_result : m_description; }

    // The columns a caller sees: the row identity only where the statement names it.
    void mapColumns(const PGresult* r) const
    {
        m_columns.clear();
        bool rowIdShown = m_hideRowId;
        for (int i = 0; i < PQnfields(r); ++i) {
            if (qstrcmp(PQfname(r, i), "rowid") == 0) {
                // "*" brings the column once more after an explicit rowid.
                if (rowIdShown)
                    continue;
                rowIdShown = true;
            }
            m_columns.push_back(i);
        }
    }

    // One use of the statement (a description or an execution) in one
    // round trip, with what it needs around it:
    //   - its text, the first time (prepared with its first use);
    //   - inside a transaction, a savepoint around it, so that a failing
    //     statement is undone alone and the transaction goes on, as it does
    //     on SQLite (the server would otherwise refuse everything until the
    //     rollback).
    // A name the server does not know (yet) is looked up again once. Gives
    // the use's result, which the caller checks.
    PGresult* roundTrip(bool execute, const char* const* values, const int* lengths, const int* formats) const
    {
        checkConnection();
        PGconn* conn = m_session->conn;
        const QByteArray name = m_name.toUtf8();
        for (int attempt = 0;; ++attempt) {
            const bool guarded = PQtransactionStatus(conn) == PQTRANS_INTRANS;
            const bool preparing = !m_prepared;
            const QByteArray text = m_text.toUtf8();
            ++m_session->roundTrips;
            bool sent = PQenterPipelineMode(conn) == 1;
            int commands = 0;
            auto send = [&](bool ok) {
                sent = sent && ok;
                ++commands;
            };
            if (guarded)
                send(PQsendQueryParams(conn, "SAVEPOINT kiro_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1);
            if (preparing)
                send(PQsendPrepare(conn, name.constData(), text.constData(), parameterCount(), nullptr) == 1);
            const int use = commands;
            send((execute ? PQsendQueryPrepared(conn, name.constData(), parameterCount(), values, lengths, formats, 0)
                          : PQsendDescribePrepared(conn, name.constData())) == 1);
            if (guarded)
                send(PQsendQueryParams(conn, "RELEASE SAVEPOINT kiro_statement", 0, nullptr, nullptr, nullptr, nullptr,
                                       0) == 1);
            sent = sent && PQpipelineSync(conn) == 1;
            // Each command's result closed by a null, then the sync.
            std::vector<PGresult*> results(size_t(commands), nullptr);
            if (sent) {
                for (int i = 0; i < commands; ++i) {
                    results[size_t(i)] = PQgetResult(conn);
                    while (PGresult* extra = PQgetResult(conn))
                        PQclear(extra);
                }
                while (PGresult* sync = PQgetResult(conn)) {
                    const bool done = PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
                    PQclear(sync);
                    if (done)
                        break;
                }
            }
            const QString connectionError = trimmedMessage(PQerrorMessage(conn));
            PQexitPipelineMode(conn);
            PGresult* used = results[size_t(use)];
            results[size_t(use)] = nullptr;
            PGresult* prepared = preparing ? results[size_t(use - 1)] : nullptr;
            if (preparing)
                results[size_t(use - 1)] = nullptr;
            // The first failure among the commands says what went wrong.
            PGresult* failure = nullptr;
            for (PGresult* r : {results.empty() ? nullptr : results.front(), prepared, used}) {
                const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
                if (r && status == PGRES_FATAL_ERROR && !failure)
                    failure = r;
            }
            if (sent && prepared && PQresultStatus(prepared) == PGRES_COMMAND_OK)
                m_prepared = true;
            QString message;
            QByteArray state;
            if (!sent || !used) {
                message = m_session->failureOf(connectionError);
            } else if (failure) {
                message = m_session->errorOf(failure);
                if (const char* code = PQresultErrorField(failure, PG_DIAG_SQLSTATE))
                    state = code;
            }
            if (guarded && PQtransactionStatus(conn) == PQTRANS_INERROR) {
                ++m_session->roundTrips;
                PQclear(PQexec(conn, "ROLLBACK TO SAVEPOINT kiro_statement; RELEASE SAVEPOINT kiro_statement"));
            }
            for (PGresult* r : results)
                PQclear(r);
            if (message.isEmpty()) {
                PQclear(prepared);
                return used;
            }
            PQclear(prepared);
            PQclear(used);
            const bool unknownName = state == "42703" || state == "42P01";
            if (attempt == 0 && unknownName && preparing && m_session->translateAfresh &&
                PQtransactionStatus(conn) != PQTRANS_INERROR) {
                m_text = m_session->translateAfresh(m_sql);
                continue;
            }
            m_session->noteFailure(message);
            // The statement's text helps with a mistake in it, not with a lost connection.
            const bool lost = PQstatus(conn) != CONNECTION_OK;
            throw DatabaseError(preparing && !lost ? QStringLiteral("%1 in: %2").arg(message, m_sql) : message);
        }
    }

    void describe() const
    {
        if (m_result || m_description)
            return;
        m_description = roundTrip(false, nullptr, nullptr, nullptr);
        if (PQresultStatus(m_description) != PGRES_COMMAND_OK) {
            const QString message = m_session->errorOf(m_description);
            PQclear(m_description);
            m_description = nullptr;
            throw DatabaseError(message);
        }
        mapColumns(m_description);
    }

    void execute()
    {
        checkConnection();
        std::vector<const char*> values(m_values.size());
        std::vector<int> lengths(m_values.size());
        for (size_t i = 0; i < m_values.size(); ++i) {
            values[i] = m_values[i] ? m_values[i]->constData() : nullptr;
            lengths[i] = m_values[i] ? int(m_values[i]->size()) : 0;
        }
        PGresult* r = roundTrip(true, values.data(), lengths.data(), m_formats.data());
        const auto status = PQresultStatus(r);
        m_session->noteChanges(r);
        if (status == PGRES_COMMAND_OK) {
            PQclear(r);
            m_done = true;
            return;
        }
        if (m_returnsRowId) {
            const int n = PQntuples(r);
            if (n > 0)
                m_session->lastInsertId = QByteArray(PQgetvalue(r, n - 1, 0)).toLongLong();
            PQclear(r);
            m_done = true;
            return;
        }
        m_result = r;
        mapColumns(r);
    }

    void clearResult()
    {
        if (m_result) {
            PQclear(m_result);
            m_result = nullptr;
        }
        m_row = -1;
    }

    std::shared_ptr<Session> m_session;
    quint64 m_generation;
    mutable quint64 m_link;
    QString m_sql;
    mutable QString m_text; // as sent to the server
    QString m_name;
    mutable bool m_prepared = false;
    QStringList m_names;
    bool m_hideRowId;
    bool m_returnsRowId;
    std::vector<std::optional<QByteArray>> m_values;
    std::vector<int> m_formats;
    PGresult* m_result = nullptr;
    mutable PGresult* m_description = nullptr;
    mutable std::vector<int> m_columns;
    int m_row = -1;
    bool m_done = false;
};

} // namespace

// --- Driver --------------------------------------------------------------------

PostgresDriver::PostgresDriver()
    : m_session(std::make_shared<Session>())
{
    m_session->translateAfresh = [this](const QString& sql) {
        loadNames();
        Translation t = translate(sql);
        addReturning(t);
        return t.sql;
    };
}

PostgresDriver::~PostgresDriver()
{
    close();
    m_session->translateAfresh = nullptr;
}

bool PostgresDriver::isOpen() const
{
    return m_session->open;
}

qint64 PostgresDriver::roundTrips() const
{
    return m_session->roundTrips;
}

void PostgresDriver::open(const QString& directory, bool)
{
    close();
    const ServerAddress address = ServerAddress::read(directory);
    m_session->address = address.describe();
    m_session->reach = addressParameters(address, readPassword(address));
    m_session->connect();
    m_session->open = true;
    ++m_session->generation;
    m_session->roundTrips = 0;
    m_path = address.describe();
    try {
        // casefold() needs a collation that folds every letter; the
        // database's own may be "C", which folds A-Z only.
        auto r = m_session->run(QStringLiteral("SELECT collname FROM pg_collation WHERE collname IN "
                                               "('und-x-icu', 'C.utf8', 'C.UTF-8', 'en_US.utf8') ORDER BY 1 DESC"));
        m_session->unicodeCollation = PQntuples(r.get()) > 0 ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0)) : QString();
        loadNames();
    } catch (const DatabaseError& e) {
        close();
        throw DatabaseError(QStringLiteral("Could not open database %1: %2").arg(address.describe(), e.message()));
    }
}

void PostgresDriver::close()
{
    m_session->disconnect();
    m_session->open = false;
    m_session->inTransaction = false;
    m_session->lostBecause.clear();
    ++m_session->generation;
    m_session->unusedStatements.clear();
    m_session->names.clear();
    m_session->rowIdTables.clear();
    m_session->fieldsByOid.clear();
    m_session->namesStale = true;
    m_session->firstErrorInTransaction.clear();
    m_session->planned.clear();
    m_session->tableDefs.clear();
    m_session->definitionsRead = false;
    m_path.clear();
}

// Both settings are kept for a connection made again; a transaction would
// take a SET back with it, so a change inside one waits for the next connection.
void PostgresDriver::setBusyTimeout(int milliseconds)
{
    m_session->lockTimeout = milliseconds;
    if (m_session->conn && PQstatus(m_session->conn) == CONNECTION_OK && !m_session->inTransaction)
        m_session->run(QStringLiteral("SET lock_timeout = %1").arg(milliseconds));
}

void PostgresDriver::setUserName(const QString& user)
{
    m_session->applicationName = applicationName(user);
    if (m_session->conn && PQstatus(m_session->conn) == CONNECTION_OK && !m_session->inTransaction)
        m_session->run(QStringLiteral("SET application_name = %1").arg(quoteLiteral(m_session->applicationName)));
}

QList<PostgresDriver::ServerSession> PostgresDriver::sessionsOn(const QString& directory)
{
    const ServerAddress address = ServerAddress::read(directory);
    Parameters parameters = addressParameters(address, readPassword(address));
    parameters.append(qMakePair(QByteArray("application_name"), QByteArray(kLookupName)));
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(connectWith(parameters), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw DatabaseError(QStringLiteral("Could not open database %1: %2")
                                .arg(address.describe(), trimmedMessage(PQerrorMessage(conn.get()))));
    }
    QStringList own;
    for (int pid : ownBackends().values(ownKey(address.describe())))
        own << QString::number(pid);
    const QByteArray ownList = (u'{' + own.join(u',') + u'}').toUtf8();
    const char* values[] = {ownList.constData()};
    // Other roles' start times are hidden from an ordinary role: null then.
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(
        PQexecParams(conn.get(),
                     "SELECT application_name, pid, extract(epoch FROM backend_start)::bigint "
                     "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid() "
                     "AND pid <> ALL($1::int[]) ORDER BY backend_start NULLS LAST, pid",
                     1, nullptr, values, nullptr, nullptr, 0),
        PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw DatabaseError(trimmedMessage(PQresultErrorMessage(r.get())));
    QList<ServerSession> sessions;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        auto s = parseApplicationName(QString::fromUtf8(PQgetvalue(r.get(), i, 0)));
        if (!s)
            continue;
        const bool known = std::any_of(sessions.cbegin(), sessions.cend(), [&](const ServerSession& other) {
            return other.user == s->user && other.host == s->host;
        });
        if (known)
            continue; // one workstation's several connections
        s->pid = QByteArray(PQgetvalue(r.get(), i, 1)).toLongLong();
        if (!PQgetisnull(r.get(), i, 2))
            s->started = QDateTime::fromSecsSinceEpoch(QByteArray(PQgetvalue(r.get(), i, 2)).toLongLong(), QTimeZone::utc());
        sessions << *s;
    }
    return sessions;
}

void PostgresDriver::loadNames()
{
    auto r = m_session->run(QStringLiteral(
        "SELECT c.relname, a.attname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "WHERE c.relkind IN ('r', 'v', 'p') AND n.nspname = current_schema()"));
    m_session->names.clear();
    m_session->rowIdTables.clear();
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const QString table = QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        m_session->names.insert(table.toLower(), table);
        if (!PQgetisnull(r.get(), i, 1)) {
            const QString column = QString::fromUtf8(PQgetvalue(r.get(), i, 1));
            if (column == u"rowid")
                m_session->rowIdTables.insert(table.toLower());
            else
                m_session->names.insert(column.toLower(), column);
        }
    }
    m_session->namesStale = false;
}

PostgresDriver::Translation PostgresDriver::translate(const QString& sql)
{
    if (m_session->namesStale && m_session->conn)
        loadNames();
    Translation t;
    QStringList out;                  // pieces of the translated text
    QList<QString> closers;           // what each open parenthesis closes with
    int positional = 0;               // the last "?" number handed out
    // Open ORDER BY clauses: the parenthesis depth of each, and what its current item said of its order.
    struct OrderClause {
        int depth;
        qsizetype itemStart; // where the current item begins in `out`
        bool descending = false;
        bool nullsGiven = false;
    };
    QList<OrderClause> orders;
    bool pendingOrder = false; // saw ORDER, waiting for BY
    // The result columns are the first SELECT's list: the parenthesis depth
    // it stands at while it is open (until its FROM), else -1. Only a rowid
    // named there shows the row identity; one in a condition or an order
    // leaves "*" without it, as on SQLite.
    int firstSelectList = -1;
    bool firstSelectSeen = false;
    // The row identity is never null: an item of it alone keeps the
    // server's own order of nulls, which an index on it (and the rowid that
    // ends every other index) can give without a sort.
    auto ordersRowIdAlone = [&](const OrderClause& o) {
        static const QRegularExpression rowIdAlone(
            QStringLiteral("^\\s*(?:[\\w\"]+\\.)?rowid(?:\\s+(?:asc|desc))?\\s*$"), QRegularExpression::CaseInsensitiveOption);
        QString item;
        for (qsizetype k = o.itemStart; k < out.size(); ++k)
            item += out.at(k);
        return rowIdAlone.match(item).hasMatch();
    };
    auto endOrderItem = [&] {
        OrderClause& o = orders.last();
        if (!o.nullsGiven && !ordersRowIdAlone(o))
            out << (o.descending ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
        o.descending = false;
        o.nullsGiven = false;
    };
    auto parameter = [&](const QString& name) {
        if (name.isEmpty()) {
            t.parameterNames << QString();
            return int(t.parameterNames.size());
        }
        const int i = int(t.parameterNames.indexOf(name));
        if (i >= 0)
            return i + 1;
        t.parameterNames << name;
        return int(t.parameterNames.size());
    };

    const int n = int(sql.size());
    int i = 0;
    QString previousWord;
    // SQLite's LIKE has no escape character unless one is named; the
    // server's would take a backslash the user typed as one.
    bool likePattern = false;
    auto afterOperand = [&](int next) {
        if (!likePattern)
            return;
        likePattern = false;
        static const QRegularExpression escape(QStringLiteral("^\\s*ESCAPE\\b"), QRegularExpression::CaseInsensitiveOption);
        if (!escape.match(QStringView(sql).mid(next)).hasMatch())
            out << QStringLiteral(" ESCAPE ''");
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out << sql.mid(i, j + 1 - i);
            i = j + 1;
            if (c == u'\'')
                afterOperand(i);
            continue;
        }
        if (c == u'$') {
            // A dollar-quoted text ($tag$ ... $tag$) is copied whole.
            static const QRegularExpression tag(QStringLiteral("\\$[A-Za-z_]*\\$"));
            const auto m = tag.match(sql, i, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                const int close = sql.indexOf(m.captured(0), i + m.capturedLength());
                const int end = close < 0 ? n : close + m.capturedLength();
                out << sql.mid(i, end - i);
                i = end;
                continue;
            }
        }
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            int j = sql.indexOf(u'\n', i);
            if (j < 0)
                j = n;
            out << sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'?') {
            int j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            int number = j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : positional + 1;
            positional = std::max(positional, number);
            while (t.parameterNames.size() < number)
                t.parameterNames << QString();
            out << QStringLiteral("$%1").arg(number);
            i = j;
            afterOperand(i);
            continue;
        }
        // A name may be all digits (":1", as SQLite takes it: a name, not a position).
        if ((c == u':' || c == u'@' || c == u'$') && i + 1 < n &&
            (isWordStart(sql[i + 1]) || (c != u'$' && sql[i + 1].isDigit()))) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            const int number = parameter(sql.mid(i + 1, j - i - 1));
            positional = std::max(positional, number);
            out << QStringLiteral("$%1").arg(number);
            i = j;
            afterOperand(i);
            continue;
        }
        if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out << QStringLiteral("::");
            i += 2;
            continue;
        }
        if (c == u'(') {
            likePattern = false;
            closers << QStringLiteral(")");
            out << QStringLiteral("(");
            ++i;
            continue;
        }
        if (c == u')') {
            if (!orders.isEmpty() && orders.last().depth == closers.size()) {
                endOrderItem();
                orders.removeLast();
            }
            out << (closers.isEmpty() ? QStringLiteral(")") : closers.takeLast());
            if (closers.size() < firstSelectList)
                firstSelectList = -1; // "(SELECT ...)" closed without a FROM
            ++i;
            continue;
        }
        if (c == u',' && !orders.isEmpty() && orders.last().depth == closers.size()) {
            endOrderItem();
            out << QStringLiteral(",");
            orders.last().itemStart = out.size();
            ++i;
            continue;
        }
        if (c == u';') {
            while (!orders.isEmpty()) {
                endOrderItem();
                orders.removeLast();
            }
            out << QStringLiteral(";");
            ++i;
            continue;
        }
        if (isWordStart(c)) {
            likePattern = false; // the pattern is an expression: no place to name the escape
            int j = i + 1;
            while (j < n && isWordChar(sql[j]))
                ++j;
            const QString word = sql.mid(i, j - i);
            const QString lower = word.toLower();
            int k = j;
            while (k < n && sql[k].isSpace())
                ++k;
            // A table's column list after INTO, TABLE or ON is not a call.
            const bool call = k < n && sql[k] == u'(' && !keywords().contains(lower) &&
                              !(m_session->names.contains(lower) &&
                                (previousWord == u"into" || previousWord == u"table" || previousWord == u"on"));
            previousWord = lower;
            const bool qualified = !out.isEmpty() && out.last() == u".";
            i = j;
            if (lower == u"select" && !firstSelectSeen) {
                firstSelectSeen = true;
                firstSelectList = int(closers.size());
            } else if (lower == u"from" && firstSelectList == closers.size()) {
                firstSelectList = -1;
            }
            if (lower == u"rowid" && firstSelectList >= 0 && closers.size() >= firstSelectList)
                t.namesRowId = true;
            if (call && !qualified) {
                if (lower == u"casefold") {
                    // lower() of the argument under a collation that folds every letter.
                    out << QStringLiteral("lower((");
                    i = k + 1;
                    closers << (m_session->unicodeCollation.isEmpty()
                                    ? QStringLiteral(")::text)")
                                    : QStringLiteral(")::text COLLATE %1)").arg(quoteIdentifier(m_session->unicodeCollation)));
                    continue;
                }
                if (lower == u"instr") {
                    out << QStringLiteral("strpos");
                } else if (lower == u"ifnull") {
                    out << QStringLiteral("coalesce");
                } else {
                    out << word;
                }
                continue;
            }
            if (pendingOrder && lower == u"by") {
                pendingOrder = false;
                out << word;
                orders << OrderClause{int(closers.size()), out.size()};
                continue;
            }
            pendingOrder = lower == u"order";
            if (!orders.isEmpty() && orders.last().depth == closers.size()) {
                if (lower == u"desc") {
                    orders.last().descending = true;
                } else if (lower == u"nulls") {
                    orders.last().nullsGiven = true;
                } else if (lower == u"limit" || lower == u"offset" || lower == u"union" || lower == u"for") {
                    endOrderItem();
                    orders.removeLast();
                    out << QStringLiteral(" ");
                }
            }
            if (lower == u"true" || lower == u"false") {
                out << (lower == u"true" ? QStringLiteral("1") : QStringLiteral("0"));
            } else if (lower == u"like") {
                out << QStringLiteral("ILIKE");
                likePattern = true;
            } else if (!keywords().contains(lower) && m_session->names.contains(lower)) {
                out << quoteIdentifier(m_session->names.value(lower));
            } else {
                out << word;
            }
            continue;
        }
        out << QString(c);
        ++i;
    }
    while (!orders.isEmpty()) {
        endOrderItem();
        orders.removeLast();
    }
    t.sql = out.join(QString());
    return t;
}

std::unique_ptr<SqlStatement> PostgresDriver::prepare(const QString& sql)
{
    m_session->checkOpen();
    Translation t = translate(sql);
    const bool returnsRowId = addReturning(t);
    if (m_session->unusedStatements.size() >= 64 && PQtransactionStatus(m_session->conn) != PQTRANS_INERROR) {
        QString drop;
        for (const QString& unused : std::as_const(m_session->unusedStatements))
            drop += QStringLiteral("DEALLOCATE %1; ").arg(quoteIdentifier(unused));
        m_session->unusedStatements.clear();
        m_session->run(drop);
    }
    // Sent to the server with its first use, in the same round trip.
    const QString name = QStringLiteral("kiro_%1").arg(++m_session->nextStatement);
    return std::make_unique<PostgresStatement>(m_session, sql, name, std::move(t), returnsRowId);
}

bool PostgresDriver::addReturning(Translation& t) const
{
    static const QRegularExpression insertInto(
        QStringLiteral("^\\s*INSERT\\s+INTO\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z_][A-Za-z0-9_]*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression returning(QStringLiteral("\\bRETURNING\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = insertInto.match(t.sql);
    if (!m.hasMatch() || returning.match(t.sql).hasMatch())
        return false;
    QString table = m.captured(1);
    if (table.startsWith(u'"'))
        table = table.mid(1, table.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    if (!m_session->rowIdTables.contains(table.toLower()))
        return false;
    QString text = t.sql.trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    t.sql = text + QStringLiteral(" RETURNING rowid");
    return true;
}

void PostgresDriver::exec(const QString& sql)
{
    // The callers' statements are in their dialect; the driver's own DDL
    // (with its type names and function bodies) runs as written.
    const QString text = m_session->ownStatements.contains(sql) ? sql : translate(sql).sql;
    if (m_session->conn && PQtransactionStatus(m_session->conn) == PQTRANS_INTRANS) {
        // Undone alone when it fails, as a failing statement is on SQLite.
        try {
            m_session->runAll(QStringLiteral("SAVEPOINT kiro_statement; %1; RELEASE SAVEPOINT kiro_statement").arg(text));
        } catch (const DatabaseError&) {
            if (PQtransactionStatus(m_session->conn) == PQTRANS_INERROR) {
                m_session->firstErrorInTransaction.clear();
                PQclear(PQexec(m_session->conn, "ROLLBACK TO SAVEPOINT kiro_statement; RELEASE SAVEPOINT kiro_statement"));
            }
            throw;
        }
    } else {
        m_session->runAll(text);
    }
    static const QRegularExpression ddl(QStringLiteral("\\b(CREATE|DROP|ALTER)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (ddl.match(sql).hasMatch()) {
        m_session->namesStale = true;
        m_session->fieldsByOid.clear();
        m_session->definitionsRead = false;
    }
}

qint64 PostgresDriver::lastInsertId() const
{
    return m_session->lastInsertId;
}

int PostgresDriver::changes() const
{
    return m_session->changes;
}

void PostgresDriver::begin()
{
    QString sql;
    for (const QString& name : std::as_const(m_session->unusedStatements))
        sql += QStringLiteral("DEALLOCATE %1; ").arg(quoteIdentifier(name));
    m_session->unusedStatements.clear();
    m_session->firstErrorInTransaction.clear();
    sql += QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(%1)").arg(kWriterLock);
    try {
        m_session->run(sql);
    } catch (const DatabaseError&) {
        if (m_session->conn && PQstatus(m_session->conn) == CONNECTION_OK &&
            PQtransactionStatus(m_session->conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_session->conn, "ROLLBACK"));
        throw;
    }
    m_session->inTransaction = true;
}

void PostgresDriver::commit()
{
    // A commit that fails leaves the transaction to the rollback that follows.
    m_session->run(QStringLiteral("COMMIT"));
    m_session->inTransaction = false;
    m_session->firstErrorInTransaction.clear();
}

void PostgresDriver::rollback()
{
    m_session->fieldsByOid.clear();
    m_session->definitionsRead = false;
    m_session->namesStale = true;
    m_session->firstErrorInTransaction.clear();
    m_session->inTransaction = false;
    // A lost connection took its transaction with it: nothing to undo.
    if (m_session->conn && PQstatus(m_session->conn) == CONNECTION_OK &&
        PQtransactionStatus(m_session->conn) != PQTRANS_IDLE)
        m_session->run(QStringLiteral("ROLLBACK"));
}

void PostgresDriver::savepoint(const QString& name)
{
    m_session->run(QStringLiteral("SAVEPOINT ") + quoteIdentifier(name));
}

void PostgresDriver::release(const QString& name)
{
    m_session->run(QStringLiteral("RELEASE SAVEPOINT ") + quoteIdentifier(name));
}

void PostgresDriver::rollbackTo(const QString& name)
{
    m_session->fieldsByOid.clear();
    m_session->definitionsRead = false;
    m_session->namesStale = true;
    if (!m_session->conn || PQstatus(m_session->conn) != CONNECTION_OK)
        return; // the transaction is gone; its rollback says so
    m_session->run(QStringLiteral("ROLLBACK TO SAVEPOINT %1; RELEASE SAVEPOINT %1").arg(quoteIdentifier(name)));
    m_session->firstErrorInTransaction.clear();
}

QString PostgresDriver::quoteIdentifier(const QString& name) const
{
    QString s = name;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

QString PostgresDriver::caseInsensitive(const QString& expression) const
{
    return QStringLiteral("lower(%1 COLLATE \"C\")").arg(expression);
}

QString PostgresDriver::caseInsensitiveParameter() const
{
    return QStringLiteral("lower(CAST(? AS text) COLLATE \"C\")");
}

bool PostgresDriver::tableExists(const QString& table)
{
    auto r = m_session->run(QStringLiteral("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                           "WHERE lower(c.relname) = lower($1) AND c.relkind IN ('r', 'p') "
                                           "AND n.nspname = current_schema()"),
                            {table});
    return PQntuples(r.get()) > 0;
}

QStringList PostgresDriver::tableNames()
{
    auto r = m_session->run(QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                           "c.relnamespace WHERE c.relkind IN ('r', 'p') AND n.nspname = "
                                           "current_schema() ORDER BY c.relname COLLATE \"C\""));
    QStringList names;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        names << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    return names;
}

TableDef PostgresDriver::readTable(const QString& table)
{
    // Tables are opened again and again (a language switch reopens the
    // project tables). A declaration read before is used again while the
    // catalogue rows it came from are the same: any change of the table,
    // its columns, defaults, comments or indexes, made on any connection,
    // gives them new row versions (or the table a new number). The first
    // read after the connection opened (or after a change of structure made
    // here) reads every table at once, as a database is opened with all its
    // tables; each of those is handed out once without asking again.
    if (!m_session->definitionsRead) {
        m_session->tableDefs.clear();
        const auto all = readDefinitions(QString());
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const QString key = it.key().toLower();
            if (m_session->tableDefs.contains(key))
                m_session->tableDefs.remove(key); // names differing in case only: read each on its own
            else
                m_session->tableDefs.insert(key, {it->first, it->second, true});
        }
        m_session->definitionsRead = true;
    }
    const QString key = table.toLower();
    auto it = m_session->tableDefs.find(key);
    if (it != m_session->tableDefs.end() && it->unchecked) {
        it->unchecked = false;
        return it->def;
    }
    auto v = m_session->runPlanned("kiro_table_version",
                                   QStringLiteral("SELECT %1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                                  "WHERE lower(c.relname) = lower($1) AND c.relkind IN ('r', 'p') "
                                                  "AND n.nspname = current_schema() ORDER BY c.relname = $1 DESC LIMIT 1")
                                       .arg(QLatin1String(kVersionOfTable)),
                                   {table});
    if (PQntuples(v.get()) == 0) {
        m_session->tableDefs.remove(key);
        throw DatabaseError(QStringLiteral("Table '%1' does not exist in %2").arg(table, m_path));
    }
    const QString version = QString::fromUtf8(PQgetvalue(v.get(), 0, 0));
    if (it != m_session->tableDefs.end() && it->version == version)
        return it->def;
    const auto read = readDefinitions(table);
    if (read.isEmpty())
        throw DatabaseError(QStringLiteral("Table '%1' does not exist in %2").arg(table, m_path));
    const auto& [readVersion, def] = *read.cbegin();
    m_session->tableDefs.insert(key, {readVersion, def, false});
    return def;
}

QHash<QString, QPair<QString, TableDef>> PostgresDriver::readDefinitions(const QString& table)
{
    // One round trip: each table's columns, then its key and its indexes,
    // each row tagged with what it describes. No name: every table.
    auto r = m_session->runPlanned(
        table.isEmpty() ? "kiro_all_definitions" : "kiro_table_definition",
        QStringLiteral(
            "WITH t AS (SELECT c.oid, c.relname, %1 AS version FROM pg_class c "
            "JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE c.relkind IN ('r', 'p') AND n.nspname = current_schema() %2) "
            "SELECT 'c', t.relname, a.attnum, a.attname, format_type(a.atttypid, a.atttypmod), "
            "a.attnotnull::int::text, pg_get_expr(d.adbin, d.adrelid), col_description(t.oid, a.attnum), t.version "
            "FROM t JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped "
            "LEFT JOIN pg_attrdef d ON d.adrelid = t.oid AND d.adnum = a.attnum "
            "UNION ALL "
            "SELECT CASE WHEN x.indisprimary THEN 'p' ELSE 'i' END, t.relname, k.n, "
            "pg_get_indexdef(x.indexrelid, k.n, true), x.indisunique::int::text, "
            "(pg_get_indexdef(x.indexrelid, k.n, true) LIKE 'lower(%')::int::text, lpad(ic.oid::text, 12, '0'), "
            "ic.relname, NULL "
            "FROM t JOIN pg_index x ON x.indrelid = t.oid JOIN pg_class ic ON ic.oid = x.indexrelid "
            "CROSS JOIN LATERAL generate_series(1, x.indnatts) AS k(n) "
            "WHERE x.indisprimary OR ic.relname LIKE t.relname || '.%' "
            "ORDER BY 2, 1, 7, 3")
            .arg(QLatin1String(kVersionOfTable),
                 table.isEmpty() ? QString()
                                 : QStringLiteral("AND lower(c.relname) = lower($1) ORDER BY c.relname = $1 DESC LIMIT 1")),
        table.isEmpty() ? QStringList() : QStringList{table});
    const int rows = PQntuples(r.get());
    auto text = [&](int row, int col) { return QString::fromUtf8(PQgetvalue(r.get(), row, col)); };
    static const QRegularExpression firstName(QStringLiteral("\"((?:[^\"]|\"\")*)\"|([A-Za-z_][A-Za-z0-9_]*)"));
    auto columnOf = [](const QString& expression) {
        QString e = expression;
        if (e.startsWith(QStringLiteral("lower(")))
            e = e.mid(6);
        while (e.startsWith(u'('))
            e = e.mid(1);
        const auto m = firstName.match(e);
        if (!m.hasMatch())
            return expression;
        return m.captured(1).isEmpty() && !m.captured(2).isEmpty()
                   ? m.captured(2)
                   : m.captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    };
    QHash<QString, QPair<QString, TableDef>> out;
    auto finish = [&](TableDef& def, QList<QPair<int, FieldDef>>& fields, const QString& version) {
        // Columns come back in no set order from the union: sort by number.
        std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& f : fields)
            def.fields.append(f.second);
        // The key's and indexes' fields are named as declared.
        for (QString& k : def.primaryKey) {
            if (const FieldDef* f = def.field(k))
                k = f->name;
        }
        for (IndexDef& index : def.indexes) {
            for (QString& k : index.fields) {
                if (const FieldDef* f = def.field(k))
                    k = f->name;
            }
        }
        out.insert(def.name, {version, def});
    };
    TableDef def;
    QList<QPair<int, FieldDef>> fields;
    QString version;
    QString currentIndex;
    for (int row = 0; row < rows; ++row) {
        const QString tableName = text(row, 1);
        if (tableName != def.name) {
            if (!def.name.isEmpty())
                finish(def, fields, version);
            def = TableDef{};
            def.name = tableName;
            fields.clear();
            currentIndex.clear();
        }
        const QString kind = text(row, 0);
        if (kind == u"c") {
            version = text(row, 8);
            const QString name = text(row, 3);
            if (name == u"rowid")
                continue;
            const auto declared = fieldFromComment(name, text(row, 7));
            FieldDef f = declared ? *declared : fieldFromServerType(name, text(row, 4));
            f.required = text(row, 5) == u"1";
            if (!PQgetisnull(r.get(), row, 6)) {
                const QString expression = text(row, 6);
                if (!expression.contains(QStringLiteral("nextval("))) {
                    QString dflt = unquoteDefault(expression);
                    if (f.type == FieldType::Boolean)
                        dflt = dflt == u"0" ? QStringLiteral("False") : QStringLiteral("True");
                    if (dflt.compare(u"NULL", Qt::CaseInsensitive) != 0)
                        f.defaultValue = dflt;
                }
            }
            fields.append({text(row, 2).toInt(), f});
        } else if (kind == u"p") {
            def.primaryKey << columnOf(text(row, 3));
        } else {
            const QString physical = text(row, 7);
            if (physical != currentIndex) {
                currentIndex = physical;
                IndexDef index;
                index.name = physical.mid(tableName.size() + 1);
                index.unique = text(row, 4) == u"1";
                def.indexes.append(index);
            }
            const QString column = columnOf(text(row, 3));
            if (column == u"rowid")
                continue; // ends every index that allows equal keys
            def.indexes.last().fields << column;
            if (text(row, 5) == u"1")
                def.indexes.last().caseInsensitive = true;
        }
    }
    if (!def.name.isEmpty())
        finish(def, fields, version);
    return out;
}

QStringList PostgresDriver::createTableOnly(const TableDef& def, const QString& physicalName)
{
    def.validate();
    const QString table = quoteIdentifier(physicalName);
    QStringList columns;
    QStringList comments;
    for (const FieldDef& f : def.fields) {
        QString col = quoteIdentifier(f.name) + u' ' + columnType(f);
        if (f.required)
            col += QStringLiteral(" NOT NULL");
        if (f.defaultValue)
            col += QStringLiteral(" DEFAULT ") + defaultLiteral(f);
        columns << col;
        comments << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                        .arg(table, quoteIdentifier(f.name), quoteLiteral(QLatin1String(kTypeComment) + typeText(f)));
    }
    // Last, so that an INSERT without a column list fills the declared
    // columns, as it does on SQLite.
    columns << QStringLiteral("rowid bigint GENERATED BY DEFAULT AS IDENTITY UNIQUE");
    if (!def.primaryKey.isEmpty()) {
        QStringList keys;
        for (const QString& k : def.primaryKey)
            keys << quoteIdentifier(def.fields.at(def.fieldIndex(k)).name);
        columns << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", ")));
    }
    const QString statement = QStringLiteral("CREATE TABLE %1 (%2); %3")
                                  .arg(table, columns.join(QStringLiteral(", ")), comments.join(QStringLiteral("; ")));
    m_session->ownStatements.insert(statement);
    return {statement};
}

QStringList PostgresDriver::createIndexesAndRules(const TableDef& def)
{
    QStringList statements;
    const QString table = quoteIdentifier(def.name);
    for (const IndexDef& index : def.indexes) {
        QStringList cols;
        for (const QString& f : index.fields) {
            const QString c = quoteIdentifier(def.fields.at(def.fieldIndex(f)).name);
            cols << (index.caseInsensitive ? caseInsensitive(c) : c) + QStringLiteral(" NULLS FIRST");
        }
        // As SQLite's indexes do, equal keys follow the row identity, so
        // that the datasets' order (the keys, then rowid) is read from the
        // index instead of sorted.
        if (!index.unique)
            cols << QStringLiteral("rowid");
        statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                               quoteIdentifier(def.name + u'.' + index.name), table, cols.join(QStringLiteral(", ")));
    }
    // Width rules for writers that bypass the datasets (plain SQL): text is
    // cut to its width before the row is stored, as on SQLite. The datasets
    // cut already, so one test of all the widths comes first instead of an
    // assignment to every text column of every row written.
    QStringList cuts;
    QStringList tooLong;
    for (const FieldDef& f : def.fields) {
        if (f.type == FieldType::Text && f.size > 0) {
            const QString c = quoteIdentifier(f.name);
            cuts << QStringLiteral("NEW.%1 := left(NEW.%1, %2);").arg(c).arg(f.size);
            tooLong << QStringLiteral("length(NEW.%1) > %2").arg(c).arg(f.size);
        }
    }
    if (!cuts.isEmpty()) {
        const QString function = quoteIdentifier(def.name + QStringLiteral(".width"));
        statements << QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                                     "$kiro$ BEGIN IF %2 THEN %3 END IF; RETURN NEW; END $kiro$; "
                                     "CREATE OR REPLACE TRIGGER %1 BEFORE INSERT OR UPDATE ON %4 "
                                     "FOR EACH ROW EXECUTE FUNCTION %1()")
                          .arg(function, tooLong.join(QStringLiteral(" OR ")), cuts.join(u' '), table);
    }
    // Rows copied with their identity leave the numbering behind them.
    statements << QStringLiteral("SELECT setval(pg_get_serial_sequence(%1, 'rowid')::regclass, "
                                 "COALESCE(max(rowid), 0) + 1, false) FROM %2")
                      .arg(quoteLiteral(table), table);
    for (const QString& statement : std::as_const(statements))
        m_session->ownStatements.insert(statement);
    return statements;
}

QStringList PostgresDriver::createStatements(const TableDef& def)
{
    // One text, one round trip.
    const QString statement = (createTableOnly(def, def.name) + createIndexesAndRules(def)).join(QStringLiteral("; "));
    m_session->ownStatements.insert(statement);
    return {statement};
}

} // namespace kiro::db
