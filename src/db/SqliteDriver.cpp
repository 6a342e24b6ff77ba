#include "db/SqliteDriver.h"

#include "db/DatabaseError.h"
#include "db/Value.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringEncoder>

#include <sqlite3.h>

namespace kiro::db {

namespace {


// casefold(text): the text with Unicode case folding, as the searches in
// memory fold (SQLite's upper() and LIKE fold ASCII only, so "ström" would
// not find "STRÖM"). Null stays null; numbers are folded as their text.
void caseFoldFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // SQL NULL is returned as NULL rather than being folded into an empty string.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // sqlite3_value_text converts a number to its text first; sqlite3_value_bytes is called after
    // it, so the byte count is that of the UTF-8 text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray folded =
        QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toCaseFolded().toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since `folded` is destroyed when the function
    // returns.
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// Single quotes are doubled inside the literal, e.g. O'Neil becomes 'O''Neil'.
QString quoteLiteral(const QString& text)
{
    QString s = text;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

QString unquoteDefault(const QString& sqlDefault)
{
    QString s = sqlDefault.trimmed();
    if (s.size() >= 2 && s.startsWith(u'\'') && s.endsWith(u'\'')) {
        s = s.mid(1, s.size() - 2);
        s.replace(QStringLiteral("''"), QStringLiteral("'"));
        return s;
    }
    if (s.size() >= 2 && s.startsWith(u'(') && s.endsWith(u')')) {
        return unquoteDefault(s.mid(1, s.size() - 2));
    }
    return s;
}

// The SQL literal of a declared default. Numbers and booleans are checked
// here, so that a declaration with a wrong default fails when the table is
// created rather than on the first insert.
QString defaultLiteral(const FieldDef& f)
{
    // Dereferenced without a check: the only caller, createTableOnly, calls this only when
    // defaultValue is set.
    const QString& text = *f.defaultValue;
    switch (f.type) {
    case FieldType::Integer:
    case FieldType::Short:
    case FieldType::Float: {
        // A value that toStorage returns as invalid becomes the literal NULL.
        const QVariant v = value::toStorage(text, f.type, f.size, f.name);
        if (!v.isValid()) {
            return QStringLiteral("NULL");
        }
        // Doubles are written with 17 significant digits so that the stored default reads back as
        // the same double; Integer and Short go through toInt.
        return f.type == FieldType::Float ? QString::number(v.toDouble(), 'g', 17) : QString::number(v.toInt());
    }
    case FieldType::Boolean: {
        const QVariant v = value::toStorage(text, f.type, f.size, f.name);
        if (!v.isValid()) {
            return QStringLiteral("NULL");
        }
        // Booleans are stored as 1 and 0, the same form bind() writes and value() reads back as
        // nonzero.
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    }
    // Dates are written in their storage text form, the same text bind() produces for QDateTime.
    case FieldType::DateTime: return quoteLiteral(value::toStorage(text, f.type, f.size, f.name).toString());
    case FieldType::Text: return quoteLiteral(value::cutText(text, f.size));
    default: return quoteLiteral(text);
    }
}

// Index names are prefixed with their table, e.g. table Orders and index ByDate give
// Orders.ByDate; readTableFromSchema strips the prefix off again.
QString physicalIndexName(const QString& table, const QString& index)
{
    return table + u'.' + index;
}

// Owns one sqlite3_stmt and finalizes it on destruction. Parameter indexes are 0-based to callers
// and shifted to SQLite's 1-based numbering inside.
class SqliteStatement : public SqlStatement {
public:
    SqliteStatement(SqliteDriver& driver, sqlite3* db, sqlite3_stmt* stmt, const QString& sql)
        : m_driver(driver)
        , m_db(db)
        , m_stmt(stmt)
        , m_sql(sql)
    {}
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    const QString& sql() const override { return m_sql; }
    int parameterCount() const override { return sqlite3_bind_parameter_count(m_stmt); }

    // A bare name is tried with the prefixes ':', '@' and '$' in that order, and the first match
    // wins, e.g. "Id" in a statement that uses :Id gives SQLite index 1 and so returns 0. A name
    // that already has a prefix is looked up exactly as given.
    int parameterIndex(const QString& name) const override
    {
        QString n = name;
        if (!n.startsWith(u':') && !n.startsWith(u'@') && !n.startsWith(u'$')) {
            for (const char* prefix : {":", "@", "$"}) {
                const int i = sqlite3_bind_parameter_index(m_stmt, (QLatin1String(prefix) + n).toUtf8().constData());
                if (i > 0) {
                    return i - 1;
                }
            }
            return -1;
        }
        const int i = sqlite3_bind_parameter_index(m_stmt, n.toUtf8().constData());
        return i > 0 ? i - 1 : -1;
    }

    void bind(int index, const QVariant& v) override
    {
        // SQLite numbers parameters from 1.
        const int i = index + 1;
        int rc = SQLITE_OK;
        // Both an invalid QVariant and a null one of any type are bound as SQL NULL.
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, i);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool: rc = sqlite3_bind_int(m_stmt, i, v.toBool() ? 1 : 0); break;
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
            // Every integer type is bound through the 64-bit call.
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(m_stmt, i, v.toLongLong()); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(m_stmt, i, v.toDouble()); break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // An empty array is bound as a zero-length blob rather than NULL, so an empty
                // value stays distinct from a null one; value() reads it back as an empty,
                // non-null array.
                rc = b.isEmpty()
                         ? sqlite3_bind_zeroblob(m_stmt, i, 0)
                         : sqlite3_bind_blob64(m_stmt, i, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                break;
            }
            // Dates and date-times are bound as storage text; a QDate is taken at midnight.
            case QMetaType::QDateTime: rc = bindText(i, value::dateTimeToStorage(v.toDateTime())); break;
            case QMetaType::QDate:
                rc = bindText(i, value::dateTimeToStorage(QDateTime(v.toDate(), QTime(0, 0))));
                break;
            // A QString is read straight from the variant without a conversion.
            case QMetaType::QString: rc = bindText(i, *static_cast<const QString*>(v.constData())); break;
            // Any other type is bound as its QVariant string form.
            default: rc = bindText(i, v.toString()); break;
            }
        }
        if (rc != SQLITE_OK) {
            // The message shows SQLite's 1-based parameter number.
            throw DatabaseError(QStringLiteral("Could not bind parameter %1: %2").arg(i).arg(m_driver.errorText(rc)));
        }
    }

    void clearBindings() override { sqlite3_clear_bindings(m_stmt); }

    bool step() override
    {
        // The message is read before sqlite3_reset, so it describes the failed step; the reset
        // leaves the statement ready to run again and releases the locks it holds.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        const QString message = m_driver.errorText(rc);
        sqlite3_reset(m_stmt);
        throw DatabaseError(message);
    }

    void reset() override { sqlite3_reset(m_stmt); }

    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    QString columnName(int column) const override { return QString::fromUtf8(sqlite3_column_name(m_stmt, column)); }
    std::optional<FieldDef> columnDeclaration(int column) const override
    {
        const char* decl = sqlite3_column_decltype(m_stmt, column);
        if (!decl) {
            return std::nullopt;
        }
        return SqliteDriver::fieldFromType(columnName(column), QString::fromUtf8(decl));
    }

    QVariant value(int column, FieldType type) const override
    {
        // SQL NULL gives an invalid QVariant whatever type is asked for.
        const int storage = sqlite3_column_type(m_stmt, column);
        if (storage == SQLITE_NULL) {
            return {};
        }
        switch (type) {
        case FieldType::Text:
        case FieldType::Memo:
        case FieldType::DateTime: return text(column);
        case FieldType::Integer:
        case FieldType::Short:
            // Text written by plain SQL into a numeric column is parsed through convertText; text
            // that cannot be parsed becomes null.
            if (storage == SQLITE_TEXT) {
                return convertText(column, type);
            }
            // The value is read as 64-bit and returned as int.
            return int(sqlite3_column_int64(m_stmt, column));
        case FieldType::Float:
            if (storage == SQLITE_TEXT) {
                return convertText(column, type);
            }
            return sqlite3_column_double(m_stmt, column);
        case FieldType::Boolean:
            if (storage == SQLITE_TEXT) {
                return convertText(column, type);
            }
            return sqlite3_column_int64(m_stmt, column) != 0;
        case FieldType::Binary:
        case FieldType::Bytes: {
            const void* p = sqlite3_column_blob(m_stmt, column);
            const int n = sqlite3_column_bytes(m_stmt, column);
            // An empty blob gives a non-null empty array, matching what bind() writes for an empty
            // QByteArray.
            return n > 0 ? QByteArray(static_cast<const char*>(p), n) : QByteArray("", 0);
        }
        }
        // A FieldType not handled above falls back to the natural value.
        return naturalValue(column);
    }

    QVariant naturalValue(int column) const override
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER: {
            const sqlite3_int64 n = sqlite3_column_int64(m_stmt, column);
            // Integers that fit in int come back as int and larger ones as qlonglong, e.g.
            // 3000000000 becomes a qlonglong.
            if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
                return int(n);
            }
            return qlonglong(n);
        }
        case SQLITE_FLOAT: return sqlite3_column_double(m_stmt, column);
        case SQLITE_TEXT: return text(column);
        case SQLITE_BLOB: {
            const void* p = sqlite3_column_blob(m_stmt, column);
            const int n = sqlite3_column_bytes(m_stmt, column);
            return n > 0 ? QByteArray(static_cast<const char*>(p), n) : QByteArray("", 0);
        }
        default: return {};
        }
    }

private:
    // The UTF-8 text is written straight into a buffer SQLite takes over, so
    // that a bound string is converted once and copied by nobody.
    int bindText(int i, const QString& s)
    {
        const qsizetype n = s.size();
        // One UTF-16 unit never takes more than 3 bytes of UTF-8 (a surrogate pair is two units
        // and 4 bytes), plus 1 for the terminator, e.g. "Größe" has 5 units, so 16 bytes are
        // allocated and 7 are used.
        auto* buffer = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(n) * 3 + 1));
        if (!buffer)
            return SQLITE_NOMEM;
        const QChar* in = s.constData();
        qsizetype ascii = 0;
        // The leading ASCII run is copied byte for byte, and the encoder is only started for the
        // remainder.
        while (ascii < n && in[ascii].unicode() < 0x80) {
            buffer[ascii] = char(in[ascii].unicode());
            ++ascii;
        }
        char* end = buffer + ascii;
        if (ascii < n) {
            QStringEncoder toUtf8(QStringEncoder::Utf8);
            end = toUtf8.appendToBuffer(end, QStringView(s).mid(ascii));
        }
        *end = '\0';
        // The length passed excludes the terminator; sqlite3_free as destructor hands ownership of
        // the buffer to SQLite.
        return sqlite3_bind_text64(m_stmt, i, buffer, sqlite3_uint64(end - buffer), sqlite3_free, SQLITE_UTF8);
    }

    QString text(int column) const
    {
        // The byte count is read after sqlite3_column_text, so it is the length of the UTF-8 form.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        const int n = sqlite3_column_bytes(m_stmt, column);
        return QString::fromUtf8(p, n);
    }

    // Values written as text by plain SQL into a number or boolean column.
    QVariant convertText(int column, FieldType type) const
    {
        try {
            // Size 0 is passed because no declared width is known from the result column.
            return value::toStorage(text(column), type, 0, columnName(column));
        } catch (const DatabaseError&) {
            // Unparsable text reads as null instead of throwing out of a column read.
            return {};
        }
    }

    SqliteDriver& m_driver;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    QString m_sql;
};

} // namespace

SqliteDriver::SqliteDriver() = default;

SqliteDriver::~SqliteDriver()
{
    // The connection is closed on destruction; any SqliteStatement still alive refers to this
    // driver.
    close();
}

QString SqliteDriver::errorText(int code) const
{
    // When a connection is open, its last message is used; otherwise the generic text for the
    // code. Extended codes (enabled in open) keep the primary code in their low 8 bits, so the
    // mask groups, for example, every SQLITE_BUSY variant together.
    QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        // Busy and locked errors name the database file, since another connection holds the lock.
        message += QStringLiteral(" (another workstation or program is using the database %1)").arg(m_path);
    } else if (primary == SQLITE_READONLY ||
               (primary == SQLITE_CANTOPEN && !m_directory.isEmpty() && !QFileInfo(m_directory).isWritable())) {
        // A cannot-open error is only blamed on the directory when the directory itself is not
        // writable.
        message +=
            QStringLiteral(" (the database directory %1 is read-only)").arg(QDir::toNativeSeparators(m_directory));
    } else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        message += QStringLiteral(" (%1)").arg(m_path);
    }
    return message;
}

void SqliteDriver::open(const QString& directory, bool create)
{
    // Any earlier connection is closed first, so a failed open leaves the driver closed.
    close();
    const QFileInfo dirInfo(directory);
    if (directory.isEmpty() || !dirInfo.exists() || !dirInfo.isDir()) {
        throw DatabaseError(
            QStringLiteral("Database directory does not exist: %1").arg(QDir::toNativeSeparators(directory)));
    }
    const QString path = QDir(directory).filePath(SqliteDriver::fileName());
    // Without `create`, a missing file is reported instead of an empty database being made.
    if (!create && !QFileInfo::exists(path)) {
        throw DatabaseError(QStringLiteral("No database in directory %1 (%2 is missing)")
                                .arg(QDir::toNativeSeparators(directory), SqliteDriver::fileName()));
    }
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's per-connection mutex; the interface is used from the main thread
    // only.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // A failed open can still return a handle, which has to be closed.
        sqlite3_close_v2(db);
        if (!dirInfo.isWritable()) {
            message +=
                QStringLiteral(" (the database directory %1 is read-only)").arg(QDir::toNativeSeparators(directory));
        }
        throw DatabaseError(
            QStringLiteral("Could not open database %1: %2").arg(QDir::toNativeSeparators(path), message));
    }
    // The members are set only after the open succeeded, so errorText can use the connection's
    // message from here on.
    m_db = db;
    m_path = path;
    m_directory = directory;
    // Extended result codes are switched on here; errorText masks them back to primary codes.
    sqlite3_extended_result_codes(m_db, 1);
    // A timeout given through setBusyTimeout before open is applied here.
    sqlite3_busy_timeout(m_db, m_busyTimeout);
    // DETERMINISTIC and INNOCUOUS allow SQLite to use casefold in indexes and schema expressions
    // as well as in queries.
    sqlite3_create_function_v2(m_db, "casefold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               caseFoldFunction, nullptr, nullptr, nullptr);
    try {
        // The rollback journal (DELETE mode) relies only on file locks, which
        // network file systems provide; WAL needs shared memory between the
        // processes and so cannot work for workstations sharing a directory.
        // synchronous=FULL so that a committed transaction survives a crash
        // or power cut of the machine that wrote it. The first statement also
        // reads the file header, so a foreign or damaged file fails here,
        // not on the first query.
        exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // With recursive triggers off, the UPDATE run by a width trigger does not fire that same
        // trigger again.
        exec(QStringLiteral("PRAGMA recursive_triggers=OFF"));
        // The default 2 MiB page cache spills to the file in the middle of a
        // large transaction (a pasted project writes thousands of wide rows);
        // 32 MiB keeps such a transaction in memory until it commits.
        exec(QStringLiteral("PRAGMA cache_size=-32768"));
        // The step result is not needed: reading sqlite_master is enough to make a foreign or
        // damaged file fail here.
        auto probe = prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        probe->step();
    } catch (const DatabaseError& e) {
        // On any failure during setup the connection is closed and the members are cleared, so
        // isOpen() reports false.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        m_path.clear();
        m_directory.clear();
        throw DatabaseError(
            QStringLiteral("Could not open database %1: %2").arg(QDir::toNativeSeparators(path), e.message()));
    }
}

void SqliteDriver::close()
{
    // A statement of the connection goes before the connection.
    m_schemaVersionQuery.reset();
    // The cached table definitions belong to this connection; -1 marks the schema version as
    // unknown.
    m_tableDefs.clear();
    m_schemaVersion = -1;
    if (m_db) {
        // sqlite3_close_v2 defers the actual close while statements of the connection are still
        // unfinalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
    m_directory.clear();
}

void SqliteDriver::setBusyTimeout(int milliseconds)
{
    // The value is kept so that a later open() applies it as well.
    m_busyTimeout = milliseconds;
    if (m_db) {
        sqlite3_busy_timeout(m_db, milliseconds);
    }
}

std::unique_ptr<SqlStatement> SqliteDriver::prepare(const QString& sql)
{
    if (!m_db) {
        throw DatabaseError(QStringLiteral("The database is not open"));
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // PERSISTENT tells SQLite the statement is meant to be kept and reused.
    const int rc =
        sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) {
        throw DatabaseError(QStringLiteral("%1 in: %2").arg(errorText(rc), sql));
    }
    // SQL that is empty or only a comment compiles to no statement at all.
    if (!stmt) {
        throw DatabaseError(QStringLiteral("Empty statement: '%1'").arg(sql));
    }
    // Trailing text is accepted only if it is blank or a lone ';', e.g. "SELECT 1; SELECT 2" is
    // rejected before anything runs.
    if (tail && QByteArray(tail).trimmed().size() > 0 && QByteArray(tail).trimmed() != ";") {
        sqlite3_finalize(stmt);
        throw DatabaseError(QStringLiteral("Only one statement may be run at a time: %1").arg(sql));
    }
    return std::make_unique<SqliteStatement>(*this, m_db, stmt, sql);
}

void SqliteDriver::exec(const QString& sql)
{
    if (!m_db) {
        throw DatabaseError(QStringLiteral("The database is not open"));
    }
    char* err = nullptr;
    // sqlite3_exec runs every statement in the string; its own error text is freed and the
    // connection's message is used instead.
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        QString message = errorText(rc);
        if (err) {
            sqlite3_free(err);
        }
        throw DatabaseError(message);
    }
}

qint64 SqliteDriver::lastInsertId() const
{
    // Returns 0 when no database is open.
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int SqliteDriver::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

void SqliteDriver::releaseCache()
{
    if (m_db)
        sqlite3_db_release_memory(m_db);
}

void SqliteDriver::begin()
{
    // IMMEDIATE takes the write lock at once, so a wait for another writer happens here and not at
    // the first write.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqliteDriver::commit()
{
    exec(QStringLiteral("COMMIT"));
}

void SqliteDriver::rollback()
{
    // A schema changed and taken back counts its version back: another
    // change could then count to a version read before.
    m_tableDefs.clear();
    // ROLLBACK is only sent while a transaction is open, so calling rollback after a failed begin
    // or after SQLite has already rolled back does not throw.
    if (m_db && !sqlite3_get_autocommit(m_db)) {
        exec(QStringLiteral("ROLLBACK"));
    }
}

void SqliteDriver::savepoint(const QString& name)
{
    exec(QStringLiteral("SAVEPOINT ") + quoteIdentifier(name));
}

void SqliteDriver::release(const QString& name)
{
    exec(QStringLiteral("RELEASE ") + quoteIdentifier(name));
}

void SqliteDriver::rollbackTo(const QString& name)
{
    // The cache is cleared for the same reason as in rollback().
    m_tableDefs.clear();
    exec(QStringLiteral("ROLLBACK TO ") + quoteIdentifier(name));
    // ROLLBACK TO leaves the savepoint open, so it is released as well, e.g. savepoint("a") then
    // rollbackTo("a") leaves no savepoint named a.
    release(name);
}

QString SqliteDriver::quoteIdentifier(const QString& name) const
{
    QString s = name;
    // Embedded double quotes are doubled, e.g. a"b becomes "a""b".
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

bool SqliteDriver::tableExists(const QString& table)
{
    // Table names are compared ignoring the case of A-Z.
    auto st = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    st->bind(0, table);
    return st->step();
}

QStringList SqliteDriver::tableNames()
{
    // SQLite's internal sqlite_ tables are left out; the underscore is escaped because it is a
    // LIKE wildcard. The result is sorted by name.
    auto st = prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                     "'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    QStringList names;
    while (st->step()) {
        names << st->naturalValue(0).toString();
    }
    return names;
}

// Each declared type is read back by fieldFromType as the same type and size, e.g. VARCHAR(40)
// gives Text of 40, BLOB gives Binary and BLOB(16) gives Bytes of 16.
QString SqliteDriver::columnType(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Text: return QStringLiteral("VARCHAR(%1)").arg(f.size);
    case FieldType::Integer: return QStringLiteral("INTEGER");
    case FieldType::Short: return QStringLiteral("SMALLINT");
    case FieldType::Float: return QStringLiteral("DOUBLE");
    case FieldType::Boolean: return QStringLiteral("BOOLEAN");
    case FieldType::DateTime: return QStringLiteral("DATETIME");
    case FieldType::Memo: return QStringLiteral("TEXT");
    case FieldType::Binary: return QStringLiteral("BLOB");
    case FieldType::Bytes: return QStringLiteral("BLOB(%1)").arg(f.size);
    }
    return {};
}

std::optional<FieldDef> SqliteDriver::fieldFromType(const QString& name, const QString& declaredType)
{
    // The pattern takes a run of letters and spaces and an optional (n) or (n, m); a scale m is
    // matched but ignored. A column with no declared type does not match.
    static const QRegularExpression re(
        QStringLiteral("^\\s*([A-Za-z ]+?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*\\d+\\s*)?\\))?\\s*$"));
    const auto m = re.match(declaredType);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString base = m.captured(1).toUpper();
    const int size = m.captured(2).toInt();
    FieldDef f;
    f.name = name;
    // The order of tests matters: SMALLINT and BOOL are tested before the general INT test, so
    // BOOLEAN is not taken for Integer. Text without a width, such as CHAR, gets 255.
    if (base == u"VARCHAR" || base.contains(u"CHAR")) {
        f.type = FieldType::Text;
        f.size = size > 0 ? size : 255;
    } else if (base == u"TEXT" || base == u"CLOB" || base == u"MEMO") {
        f.type = FieldType::Memo;
    } else if (base == u"SMALLINT") {
        f.type = FieldType::Short;
    } else if (base.contains(u"BOOL")) {
        f.type = FieldType::Boolean;
    } else if (base.contains(u"INT")) {
        f.type = FieldType::Integer;
    } else if (base.contains(u"DOUB") || base.contains(u"REAL") || base.contains(u"FLOA") ||
               base.contains(u"NUMERIC") || base.contains(u"DECIMAL")) {
        f.type = FieldType::Float;
    } else if (base.contains(u"DATE") || base.contains(u"TIME")) {
        f.type = FieldType::DateTime;
    } else if (base == u"BLOB" || base.contains(u"BINARY")) {
        // BLOB(n) gives fixed-size Bytes, while a plain BLOB gives Binary of size 0.
        f.type = size > 0 ? FieldType::Bytes : FieldType::Binary;
        f.size = size;
    } else {
        // Unrecognised types return nullopt; readTableFromSchema then treats the column as Memo.
        return std::nullopt;
    }
    return f;
}

TableDef SqliteDriver::readTable(const QString& table)
{
    // Tables are opened again and again (a language switch reopens the
    // project tables); their declaration is read once per version of the
    // schema, which SQLite counts up at every change of it, made on any
    // connection.
    if (!m_schemaVersionQuery)
        m_schemaVersionQuery = prepare(QStringLiteral("PRAGMA schema_version"));
    // The version query is reset before and after each step, so it never holds a read lock between
    // calls.
    m_schemaVersionQuery->reset();
    const qint64 version = m_schemaVersionQuery->step() ? m_schemaVersionQuery->naturalValue(0).toLongLong() : -1;
    m_schemaVersionQuery->reset();
    // A version that cannot be read (-1) clears the cache every time, so nothing is served from
    // it.
    if (version != m_schemaVersion || version < 0) {
        m_tableDefs.clear();
        m_schemaVersion = version;
    }
    // The cache is keyed in lower case, because table lookups ignore case.
    const QString key = table.toLower();
    if (const auto it = m_tableDefs.constFind(key); it != m_tableDefs.cend())
        return *it;
    TableDef def = readTableFromSchema(table);
    m_tableDefs.insert(key, def);
    return def;
}

TableDef SqliteDriver::readTableFromSchema(const QString& table)
{
    TableDef def;
    {
        auto st =
            prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
        st->bind(0, table);
        if (!st->step()) {
            throw DatabaseError(
                QStringLiteral("Table '%1' does not exist in %2").arg(table, QDir::toNativeSeparators(m_path)));
        }
        def.name = st->naturalValue(0).toString();
    }
    QList<QPair<int, QString>> keyParts;
    {
        auto st = prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(def.name)));
        while (st->step()) {
            const QString name = st->naturalValue(1).toString();
            const QString type = st->naturalValue(2).toString();
            auto f = fieldFromType(name, type);
            // A column whose declared type is not recognised becomes Memo.
            FieldDef field = f ? *f : FieldDef{name, FieldType::Memo, 0, {}, false};
            // table_info columns: 1 name, 2 type, 3 notnull, 4 default, 5 position in the primary
            // key (0 when not part of it).
            field.required = st->naturalValue(3).toInt() != 0;
            const QVariant dflt = st->naturalValue(4);
            if (dflt.isValid() && dflt.toString().compare(u"NULL", Qt::CaseInsensitive) != 0) {
                QString text = unquoteDefault(dflt.toString());
                if (field.type == FieldType::Boolean) {
                    // Boolean defaults become "False" for 0 or false in any case and "True" for
                    // anything else, e.g. DEFAULT 1 gives "True".
                    text = (text == u"0" || text.compare(u"false", Qt::CaseInsensitive) == 0) ? QStringLiteral("False")
                                                                                              : QStringLiteral("True");
                }
                field.defaultValue = text;
            }
            const int pk = st->naturalValue(5).toInt();
            if (pk > 0) {
                keyParts.append({pk, name});
            }
            def.fields.append(field);
        }
    }
    // Sorting by key position restores the key's declared order, e.g. PRIMARY KEY (B, A) reports A
    // as 2 and B as 1, which gives [B, A].
    std::sort(keyParts.begin(), keyParts.end());
    for (const auto& part : keyParts) {
        def.primaryKey << part.second;
    }
    // sqlite_master keeps creation order, which makes a structure read back
    // compare equal to its declaration.
    QStringList indexNames;
    {
        auto st = prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 "
                                         "COLLATE NOCASE AND sql IS NOT NULL ORDER BY rowid"));
        st->bind(0, def.name);
        while (st->step()) {
            indexNames << st->naturalValue(0).toString();
        }
    }
    QHash<QString, bool> uniqueByName;
    {
        auto st = prepare(QStringLiteral("PRAGMA index_list(%1)").arg(quoteIdentifier(def.name)));
        while (st->step()) {
            // index_list column 1 is the index name and column 2 its unique flag.
            uniqueByName.insert(st->naturalValue(1).toString(), st->naturalValue(2).toInt() != 0);
        }
    }
    const QString prefix = def.name + u'.';
    for (const QString& physical : indexNames) {
        IndexDef index;
        // The table prefix added by physicalIndexName is removed, ignoring case.
        index.name = physical.startsWith(prefix, Qt::CaseInsensitive) ? physical.mid(prefix.size()) : physical;
        index.unique = uniqueByName.value(physical);
        auto st = prepare(QStringLiteral("PRAGMA index_xinfo(%1)").arg(quoteIdentifier(physical)));
        while (st->step()) {
            if (st->naturalValue(5).toInt() == 0) {
                continue; // the rowid tail of every index
            }
            index.fields << st->naturalValue(2).toString();
            // One NOCASE column marks the whole index case-insensitive, the same way
            // createIndexesAndRules applies the collation to every column.
            if (st->naturalValue(4).toString().compare(u"NOCASE", Qt::CaseInsensitive) == 0) {
                index.caseInsensitive = true;
            }
        }
        def.indexes.append(index);
    }
    return def;
}

QStringList SqliteDriver::createTableOnly(const TableDef& def, const QString& physicalName)
{
    def.validate();
    QStringList columns;
    for (const FieldDef& f : def.fields) {
        QString col = quoteIdentifier(f.name) + u' ' + columnType(f);
        if (f.required) {
            col += QStringLiteral(" NOT NULL");
        }
        if (f.defaultValue) {
            col += QStringLiteral(" DEFAULT ") + defaultLiteral(f);
        }
        columns << col;
    }
    if (!def.primaryKey.isEmpty()) {
        QStringList keys;
        for (const QString& k : def.primaryKey) {
            // Key columns are written with the field's own spelling, looked up through fieldIndex.
            keys << quoteIdentifier(def.fields.at(def.fieldIndex(k)).name);
        }
        columns << QStringLiteral("PRIMARY KEY (%1)").arg(keys.join(QStringLiteral(", ")));
    }
    // Only the table is created under `physicalName`; indexes and triggers name def.name, which is
    // why they come from createIndexesAndRules.
    return {
        QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(physicalName), columns.join(QStringLiteral(", ")))};
}

QStringList SqliteDriver::createIndexesAndRules(const TableDef& def)
{
    QStringList statements;
    const QString table = quoteIdentifier(def.name);
    for (const IndexDef& index : def.indexes) {
        QStringList cols;
        for (const QString& f : index.fields) {
            cols << quoteIdentifier(def.fields.at(def.fieldIndex(f)).name) +
                        (index.caseInsensitive ? QStringLiteral(" COLLATE NOCASE") : QString());
        }
        statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                               quoteIdentifier(physicalIndexName(def.name, index.name)), table,
                               cols.join(QStringLiteral(", ")));
    }
    // Width rules for writers that bypass the datasets (plain SQL). Only a
    // row that is too long is touched, so the usual insert pays one test.
    QStringList tooLong;
    QStringList cuts;
    for (const FieldDef& f : def.fields) {
        // Only Text fields with a positive width get a rule, e.g. Name of 30 gives the test
        // length(NEW."Name") > 30 and the cut "Name" = substr("Name", 1, 30).
        if (f.type == FieldType::Text && f.size > 0) {
            const QString c = quoteIdentifier(f.name);
            tooLong << QStringLiteral("length(NEW.%1) > %2").arg(c).arg(f.size);
            cuts << QStringLiteral("%1 = substr(%1, 1, %2)").arg(c).arg(f.size);
        }
    }
    if (!tooLong.isEmpty()) {
        // Two triggers, named "<table>.width_insert" and "<table>.width_update", run after the
        // write and shorten the row just written, found by NEW.rowid; any too-long field triggers
        // the cut of all Text fields.
        for (const char* when : {"INSERT", "UPDATE"}) {
            statements
                << QStringLiteral(
                       "CREATE TRIGGER %1 AFTER %2 ON %3 WHEN %4 BEGIN UPDATE %3 SET %5 WHERE rowid = NEW.rowid; END")
                       .arg(quoteIdentifier(def.name + QStringLiteral(".width_") +
                                            QLatin1String(when).toString().toLower()),
                            QLatin1String(when), table, tooLong.join(QStringLiteral(" OR ")),
                            cuts.join(QStringLiteral(", ")));
        }
    }
    return statements;
}

QStringList SqliteDriver::createStatements(const TableDef& def)
{
    // The table and its indexes and triggers under the declared name in one list: the table first,
    // so the later statements find it.
    return createTableOnly(def, def.name) + createIndexesAndRules(def);
}

} // namespace kiro::db
