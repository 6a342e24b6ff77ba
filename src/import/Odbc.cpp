/*
 * Wraps the ODBC driver manager's wide-character C API for the import code. Free helpers turn
 * QString into UTF-16 buffers and back, gather a handle's diagnostic records into one message, and
 * map SQL type codes to db::FieldType. Connection owns an environment handle and a connection
 * handle: open() makes both anew, and close() and the destructor release them. Statement takes a
 * statement handle from an open Connection and is used as prepare, optionally bind, execute, then
 * fetch and read each column through value(). Failures become ImportError, carrying the driver's
 * diagnostics when it gives any and a fixed message otherwise.
 */
#include "import/Odbc.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kiro::import::odbc {

// The casts between SQLWCHAR and char16_t in wide, w and fromWide depend on this; a build whose
// SQLWCHAR has another width stops here instead of misreading text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

namespace {

// SQL_SUCCESS_WITH_INFO counts as success, while SQL_NO_DATA does not, so fetch and enumeration
// loops built on this end at the last row or entry.
bool ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Copies the UTF-16 code units with no terminator, so callers pass size() as the length; a
// character outside the BMP counts as two units.
std::u16string wide(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// Points into the string's own storage: valid only while `s` lives and is unchanged.
SQLWCHAR* w(std::u16string& s)
{
    return reinterpret_cast<SQLWCHAR*>(s.data());
}

// With the default length of -1 it reads up to the terminator, which suits the zero-filled fixed
// buffers used here.
QString fromWide(const SQLWCHAR* text, qsizetype length = -1)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

// Reads up to 10 records and stops at the first call that fails, which includes SQL_NO_DATA past
// the last one. Empty and repeated texts are dropped. With no records the result is empty, and
// callers then use their own fixed message.
QString diagnosticsOf(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList messages;
    for (SQLSMALLINT i = 1; i <= 10; ++i) {
        SQLWCHAR state[6] = {};
        SQLWCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // A message longer than the 1024-unit buffer comes back cut short, not as an error.
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, text, 1024, &length);
        if (!ok(rc))
            break;
        const QString message = fromWide(text).trimmed();
        if (!message.isEmpty() && !messages.contains(message))
            messages << message;
    }
    return messages.join(QLatin1Char('\n'));
}

SQLHENV newEnvironment()
{
    SQLHENV env = SQL_NULL_HENV;
    if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw ImportError(QStringLiteral("The ODBC driver manager could not be started."));
    // The ODBC 3 version must be set on the environment before any connection handle is allocated
    // from it; the result of the call is not checked.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return env;
}

// Returns the value unchanged unless it holds ';', '{' or '}' or has leading or trailing
// whitespace. Otherwise it is wrapped in braces with each '}' doubled: "a;b}" becomes "{a;b}}}".
QString braced(const QString& value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
        !value.contains(QLatin1Char('}')) && value.trimmed() == value)
        return value;
    QString v = value;
    return QLatin1Char('{') + v.replace(QStringLiteral("}"), QStringLiteral("}}")) + QLatin1Char('}');
}

// Both the ODBC 3 date codes and the older SQL_DATE and SQL_TIMESTAMP map to DateTime. Any code
// not listed falls to Text, so value() reads it as text.
db::FieldType fieldTypeOf(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return db::FieldType::Text;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return db::FieldType::Memo;
    case SQL_SMALLINT:
    case SQL_TINYINT:
        return db::FieldType::Short;
    case SQL_INTEGER:
    case SQL_BIGINT:
        return db::FieldType::Integer;
    case SQL_BIT:
        return db::FieldType::Boolean;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return db::FieldType::Float;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_TIME:
    case SQL_DATE:
    case SQL_TIMESTAMP:
        return db::FieldType::DateTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return db::FieldType::Binary;
    default:
        return db::FieldType::Text;
    }
}

} // namespace

// Lists the system data sources first and then the user's. Each pass starts with its FIRST
// direction and continues with SQL_FETCH_NEXT until a call does not succeed. A name longer than
// the 512-unit buffer is listed cut short.
QList<DataSourceName> dataSources()
{
    QList<DataSourceName> list;
    SQLHENV env = newEnvironment();
    for (const SQLUSMALLINT first : {SQLUSMALLINT(SQL_FETCH_FIRST_SYSTEM), SQLUSMALLINT(SQL_FETCH_FIRST_USER)}) {
        SQLUSMALLINT direction = first;
        for (;;) {
            SQLWCHAR name[512] = {};
            SQLWCHAR driver[512] = {};
            SQLSMALLINT nameLength = 0, driverLength = 0;
            const SQLRETURN rc = SQLDataSourcesW(env, direction, name, 512, &nameLength, driver, 512, &driverLength);
            if (!ok(rc))
                break;
            list.append({fromWide(name), fromWide(driver), first == SQL_FETCH_FIRST_SYSTEM});
            direction = SQL_FETCH_NEXT;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return list;
}

// Same order as dataSources(), so duplicates are kept.
QStringList dataSourceNames()
{
    QStringList names;
    for (const DataSourceName& d : dataSources())
        names << d.name;
    return names;
}

// "My DSN" gives "DSN=My DSN;", and " x" gives "DSN={ x};".
QString dsnConnectionString(const QString& name)
{
    return QStringLiteral("DSN=") + braced(name) + QLatin1Char(';');
}

QString accessConnectionString(const QString& path)
{
    return QStringLiteral("DRIVER={MDBTools};DBQ=") + braced(QDir::toNativeSeparators(path)) + QLatin1Char(';');
}

Connection::Connection() = default;

Connection::~Connection()
{
    close();
}

QString Connection::diagnostics(short handleType, void* handle) const
{
    return diagnosticsOf(handleType, handle);
}

// Closing first releases the handles of a previous open, and a new environment is made every time.
// The read-only access mode is set before connecting. The completed connection string the driver
// writes to `out` is not used.
void Connection::open(const QString& connectionString, bool readOnly)
{
    close();
    m_env = newEnvironment();
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
        close();
        throw ImportError(QStringLiteral("The ODBC driver manager could not make a connection."));
    }
    m_readOnly = readOnly;
    if (readOnly)
        SQLSetConnectAttrW(m_dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    // 15 seconds is the login timeout.
    SQLSetConnectAttrW(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    std::u16string in = wide(connectionString);
    SQLWCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, w(in), SQLSMALLINT(in.size()), out, 1024, &outLength,
                                           SQL_DRIVER_NOPROMPT);
    if (!ok(rc)) {
        // The diagnostics are read before the handle is freed. m_dbc is freed and nulled here so
        // that close() does not roll back and disconnect a connection that never connected.
        QString why = diagnosticsOf(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
        close();
        throw ImportError(why.isEmpty() ? QStringLiteral("The data source could not be connected.") : why);
    }
    // Autocommit is turned off only after connecting, so anything done on a read-only connection
    // stays open until close() rolls it back.
    if (readOnly)
        SQLSetConnectAttrW(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
}

void Connection::openAccess(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    // A missing file gets its own message before the driver is tried.
    if (!QFileInfo(path).isFile())
        throw ImportError(QStringLiteral("The Access database %1 does not exist.").arg(shown));
    try {
        open(accessConnectionString(path), true);
    } catch (const ImportError&) {
        throw ImportError(QStringLiteral("%1 could not be read as an Access database.").arg(shown));
    }
}

// Can be called more than once: each handle is released only when set and then nulled. A writable
// connection is disconnected without ending its transaction explicitly.
void Connection::close()
{
    if (m_dbc) {
        if (m_readOnly)
            SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = nullptr;
    }
    // The quote is cached per connection, and the next open() may reach another driver.
    m_quoteKnown = false;
}

// Reads the catalogue result, where column 3 is the table name and column 4 the type. A row whose
// type is null or unreadable is kept, and one whose name is null is skipped.
QStringList Connection::tables()
{
    QStringList names;
    SQLHSTMT stmt = nullptr;
    if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt)))
        throw ImportError(diagnosticsOf(SQL_HANDLE_DBC, m_dbc));
    std::u16string types = wide(QStringLiteral("TABLE,VIEW"));
    SQLRETURN rc = SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, w(types), SQLSMALLINT(types.size()));
    if (!ok(rc)) {
        const QString why = diagnosticsOf(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        throw ImportError(why);
    }
    while (ok(SQLFetch(stmt))) {
        SQLWCHAR name[512] = {};
        SQLWCHAR type[64] = {};
        SQLLEN length = 0, typeLength = 0;
        // Not every driver honours the type filter: the Access driver lists
        // its system tables as well.
        if (ok(SQLGetData(stmt, 4, SQL_C_WCHAR, type, sizeof type, &typeLength)) && typeLength != SQL_NULL_DATA) {
            const QString kind = fromWide(type);
            if (kind != QLatin1String("TABLE") && kind != QLatin1String("VIEW"))
                continue;
        }
        if (ok(SQLGetData(stmt, 3, SQL_C_WCHAR, name, sizeof name, &length)) && length != SQL_NULL_DATA)
            names << fromWide(name);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return names;
}

// Asks the driver once per connection and caches the answer. The answer's length is in bytes, so
// it is divided by the unit size and clamped to 7 units, one short of the buffer. A driver
// answering with a space trims to empty, and identifiers are then used bare. With '"' as the
// quote, a"b becomes "a""b".
QString Connection::quote(const QString& identifier)
{
    if (!m_quoteKnown) {
        SQLWCHAR q[8] = {};
        SQLSMALLINT length = 0;
        // By the length given: a driver manager converting a narrow driver's
        // answer may leave the rest of the buffer unterminated.
        if (ok(SQLGetInfoW(m_dbc, SQL_IDENTIFIER_QUOTE_CHAR, q, sizeof q, &length)))
            m_quote = fromWide(q, std::clamp<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 0, 7)).trimmed();
        m_quoteKnown = true;
    }
    if (m_quote.isEmpty())
        return identifier;
    QString inner = identifier;
    inner.replace(m_quote, m_quote + m_quote);
    return m_quote + inner + m_quote;
}

// A failed query counts as no transaction support.
bool Connection::supportsTransactions()
{
    SQLUSMALLINT capable = SQL_TC_NONE;
    if (!ok(SQLGetInfoW(m_dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr)))
        return false;
    return capable != SQL_TC_NONE;
}

// Off opens manual-commit mode, which commit() or rollback() then ends.
void Connection::setAutoCommit(bool on)
{
    const SQLRETURN rc = SQLSetConnectAttrW(
        m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    if (!ok(rc))
        throw ImportError(diagnosticsOf(SQL_HANDLE_DBC, m_dbc));
}

void Connection::commit()
{
    if (!ok(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT)))
        throw ImportError(diagnosticsOf(SQL_HANDLE_DBC, m_dbc));
}

void Connection::rollback()
{
    if (!ok(SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK)))
        throw ImportError(diagnosticsOf(SQL_HANDLE_DBC, m_dbc));
}

// The catalogue columns read are 4 for the name, 5 for the type, 7 for the size and 11 for
// nullability. The size is kept only for text fields, and 0 means it is unknown.
QList<Connection::Column> Connection::columns(const QString& table)
{
    QList<Column> list;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
    std::u16string t = wide(table);
    if (ok(SQLColumnsW(stmt, nullptr, 0, nullptr, 0, w(t), SQLSMALLINT(t.size()), nullptr, 0))) {
        while (ok(SQLFetch(stmt))) {
            SQLWCHAR name[512] = {};
            SQLLEN length = 0;
            SQLSMALLINT type = 0;
            SQLINTEGER size = 0;
            SQLSMALLINT nullable = SQL_NULLABLE;
            SQLGetData(stmt, 4, SQL_C_WCHAR, name, sizeof name, &length);
            SQLGetData(stmt, 5, SQL_C_SSHORT, &type, 0, &length);
            SQLGetData(stmt, 7, SQL_C_SLONG, &size, 0, &length);
            // `length` still holds the indicator of column 7 at this point, since each SQLGetData
            // call overwrites it.
            if (length == SQL_NULL_DATA)
                size = 0;
            SQLGetData(stmt, 11, SQL_C_SSHORT, &nullable, 0, &length);
            const db::FieldType ft = fieldTypeOf(type);
            // Nullability reported as unknown counts as nullable, because only SQL_NO_NULLS makes
            // a field not nullable.
            list.append({fromWide(name), ft, ft == db::FieldType::Text ? int(size) : 0, nullable != SQL_NO_NULLS});
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (list.isEmpty()) {
        // A driver without a catalogue: the result's own description.
        Statement statement(*this);
        statement.prepare(QStringLiteral("SELECT * FROM %1").arg(quote(table)));
        const int n = statement.columnCount();
        for (int i = 0; i < n; ++i)
            list.append({statement.columnName(i), db::FieldType::Text, 0, true});
    }
    return list;
}

// The buffer and indicator the driver reads at execute time. They are held through unique_ptr so
// their addresses stay put when m_params grows.
struct Statement::Param {
    std::vector<char> buffer;
    SQLLEN indicator = 0;
};

Statement::Statement(Connection& connection)
    : m_connection(connection)
{
    if (!connection.isOpen() || !ok(SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &m_stmt)))
        throw ImportError(QStringLiteral("The data source is not connected."));
}

Statement::~Statement()
{
    if (m_stmt)
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

// `rc` is not used: the message comes from the statement handle's diagnostics, or `what` when
// there are none.
void Statement::fail(const QString& what, short rc)
{
    Q_UNUSED(rc);
    QString why = diagnosticsOf(SQL_HANDLE_STMT, m_stmt);
    throw ImportError(why.isEmpty() ? what : why);
}

// Preparing drops the parameters kept for the previous statement.
void Statement::prepare(const QString& sql)
{
    m_sql = sql;
    m_params.clear();
    std::u16string text = wide(sql);
    const SQLRETURN rc = SQLPrepareW(m_stmt, w(text), SQLINTEGER(text.size()));
    if (!ok(rc))
        fail(QStringLiteral("The statement could not be prepared."), rc);
}

// A failed call also gives 0, so the caller cannot tell it from a statement that returns no rows.
int Statement::columnCount()
{
    SQLSMALLINT n = 0;
    if (!ok(SQLNumResultCols(m_stmt, &n)))
        return 0;
    return n;
}

// The 0-based column becomes ODBC's 1-based number. The label is the column's alias when the query
// gives one. It is cut at 512 units.
QString Statement::columnName(int column)
{
    SQLWCHAR name[512] = {};
    SQLSMALLINT length = 0;
    SQLColAttributeW(m_stmt, SQLUSMALLINT(column + 1), SQL_DESC_LABEL, name, sizeof name, &length, nullptr);
    return fromWide(name);
}

// Int and LongLong go as 64-bit integers and doubles as doubles. A bool goes as one BIT byte. A
// QDateTime goes to whole seconds with no fraction, and a QByteArray as binary. Any other type,
// including UInt or QDate, goes as text through toString().
void Statement::bind(int index, const QVariant& value)
{
    // Binding index 3 first makes four slots, and slots 0 to 2 stay empty until they are bound.
    if (size_t(index) >= m_params.size())
        m_params.resize(size_t(index) + 1);
    auto param = std::make_unique<Param>();
    SQLSMALLINT cType = SQL_C_WCHAR, sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    auto put = [&](const void* data, size_t size) {
        param->buffer.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        param->indicator = SQLLEN(size);
    };
    if (!value.isValid() || value.isNull()) {
        // A null still gets a small buffer, marked SQL_NULL_DATA, and is described as text of size
        // 1.
        param->buffer.resize(2, 0);
        param->indicator = SQL_NULL_DATA;
        columnSize = 1;
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong: {
            const SQLBIGINT v = value.toLongLong();
            put(&v, sizeof v);
            cType = SQL_C_SBIGINT;
            sqlType = SQL_BIGINT;
            columnSize = 19;
            break;
        }
        case QMetaType::Double: {
            const double v = value.toDouble();
            put(&v, sizeof v);
            cType = SQL_C_DOUBLE;
            sqlType = SQL_DOUBLE;
            columnSize = 15;
            break;
        }
        case QMetaType::Bool: {
            const unsigned char v = value.toBool() ? 1 : 0;
            put(&v, sizeof v);
            cType = SQL_C_BIT;
            sqlType = SQL_BIT;
            columnSize = 1;
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            SQL_TIMESTAMP_STRUCT ts{};
            ts.year = SQLSMALLINT(dt.date().year());
            ts.month = SQLUSMALLINT(dt.date().month());
            ts.day = SQLUSMALLINT(dt.date().day());
            ts.hour = SQLUSMALLINT(dt.time().hour());
            ts.minute = SQLUSMALLINT(dt.time().minute());
            ts.second = SQLUSMALLINT(dt.time().second());
            put(&ts, sizeof ts);
            cType = SQL_C_TYPE_TIMESTAMP;
            sqlType = SQL_TYPE_TIMESTAMP;
            columnSize = 19;
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            put(b.constData(), size_t(b.size()));
            cType = SQL_C_BINARY;
            sqlType = SQL_VARBINARY;
            columnSize = SQLULEN(std::max<qsizetype>(b.size(), 1));
            break;
        }
        default: {
            const QString s = value.toString();
            put(s.utf16(), size_t(s.size()) * sizeof(char16_t));
            // The terminator is added after put(), so the indicator counts the text's bytes
            // without it: "Ab" gives a 6-byte buffer, indicator 4 and column size 2.
            param->buffer.push_back(0);
            param->buffer.push_back(0);
            columnSize = SQLULEN(std::max<qsizetype>(s.size(), 1));
            break;
        }
        }
    }
    const SQLRETURN rc =
        SQLBindParameter(m_stmt, SQLUSMALLINT(index + 1), SQL_PARAM_INPUT, cType, sqlType, columnSize, digits,
                         param->buffer.data(), SQLLEN(param->buffer.size()), &param->indicator);
    // The parameter is stored even when binding failed, just before fail() throws.
    m_params[size_t(index)] = std::move(param);
    if (!ok(rc))
        fail(QStringLiteral("A value could not be handed to the data source."), rc);
}

// SQL_NO_DATA is accepted, as returned for example by an UPDATE or DELETE that touches no rows.
void Statement::execute()
{
    const SQLRETURN rc = SQLExecute(m_stmt);
    if (!ok(rc) && rc != SQL_NO_DATA)
        fail(QStringLiteral("The statement failed."), rc);
}

bool Statement::fetch()
{
    const SQLRETURN rc = SQLFetch(m_stmt);
    if (rc == SQL_NO_DATA)
        return false;
    if (!ok(rc))
        fail(QStringLiteral("The next row could not be read."), rc);
    return true;
}

// Discards pending results but keeps the prepared statement and its bindings, so execute() can run
// it again.
void Statement::closeCursor()
{
    SQLFreeStmt(m_stmt, SQL_CLOSE);
}

// The column's type is asked for on each call. A date, time or timestamp is read as a timestamp
// with the fraction dropped. Text, memo and unmapped types are read as text in pieces.
ImportValue Statement::value(int column)
{
    const SQLUSMALLINT col = SQLUSMALLINT(column + 1);
    SQLSMALLINT type = 0;
    SQLLEN typeValue = 0;
    SQLColAttributeW(m_stmt, col, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &typeValue);
    type = SQLSMALLINT(typeValue);
    SQLLEN length = 0;
    switch (fieldTypeOf(type)) {
    case db::FieldType::Integer:
    case db::FieldType::Short: {
        // Only a 64-bit column is read as one: not every driver converts to it.
        if (type == SQL_BIGINT) {
            SQLBIGINT v = 0;
            if (!ok(SQLGetData(m_stmt, col, SQL_C_SBIGINT, &v, 0, &length)))
                fail(QStringLiteral("A value could not be read."), 0);
            return length == SQL_NULL_DATA ? ImportValue::null() : ImportValue::integer(v);
        }
        // Short and other non-64-bit integers are all read as 32-bit values.
        SQLINTEGER v = 0;
        if (!ok(SQLGetData(m_stmt, col, SQL_C_SLONG, &v, 0, &length)))
            fail(QStringLiteral("A value could not be read."), 0);
        return length == SQL_NULL_DATA ? ImportValue::null() : ImportValue::integer(v);
    }
    case db::FieldType::Float: {
        double v = 0;
        if (!ok(SQLGetData(m_stmt, col, SQL_C_DOUBLE, &v, 0, &length)))
            fail(QStringLiteral("A value could not be read."), 0);
        return length == SQL_NULL_DATA ? ImportValue::null() : ImportValue::number(v);
    }
    case db::FieldType::Boolean: {
        unsigned char v = 0;
        if (!ok(SQLGetData(m_stmt, col, SQL_C_BIT, &v, 0, &length)))
            fail(QStringLiteral("A value could not be read."), 0);
        return length == SQL_NULL_DATA ? ImportValue::null() : ImportValue::boolean(v != 0);
    }
    case db::FieldType::DateTime: {
        SQL_TIMESTAMP_STRUCT ts{};
        if (!ok(SQLGetData(m_stmt, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &length)))
            fail(QStringLiteral("A value could not be read."), 0);
        if (length == SQL_NULL_DATA)
            return ImportValue::null();
        return ImportValue::dateTime(
            QDateTime(QDate(ts.year, ts.month, ts.day), QTime(ts.hour, ts.minute, ts.second)));
    }
    case db::FieldType::Binary:
    case db::FieldType::Bytes: {
        std::optional<std::vector<char>> all = readChunks<char>(col, SQL_C_BINARY);
        return all ? ImportValue::bytes(QByteArray(all->data(), qsizetype(all->size()))) : ImportValue::null();
    }
    default: {
        std::optional<std::vector<SQLWCHAR>> all = readChunks<SQLWCHAR>(col, SQL_C_WCHAR);
        return all ? ImportValue::text(fromWide(all->data(), qsizetype(all->size()))) : ImportValue::null();
    }
    }
}

// Each call fills at most one buffer. SQL_SUCCESS_WITH_INFO means more remains, and `length` is
// the total still left, or SQL_NO_TOTAL. For text of 10000 bytes the first piece takes 8190 bytes,
// 4095 units, and the second piece the remaining 1810 bytes, 905 units. An empty value gives an
// empty vector, not nullopt, so empty text stays distinct from null.
template <typename Unit>
std::optional<std::vector<Unit>> Statement::readChunks(unsigned short column, short cType)
{
    // Long values come in pieces; a text piece ends in a terminator the
    // driver counts out of the buffer, bytes have none.
    constexpr size_t kUnits = 4096;
    // Text pieces lose two bytes of room to the terminator the driver writes; binary pieces use
    // the whole 4096 bytes.
    const SQLLEN terminator = cType == SQL_C_BINARY ? 0 : SQLLEN(sizeof(Unit));
    std::vector<Unit> all;
    Unit chunk[kUnits];
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(m_stmt, column, cType, chunk, sizeof chunk, &length);
        if (rc == SQL_NO_DATA)
            break;
        if (!ok(rc))
            fail(QStringLiteral("A value could not be read."), rc);
        if (length == SQL_NULL_DATA)
            return std::nullopt;
        const SQLLEN room = SQLLEN(sizeof chunk) - terminator;
        // When the driver cannot say the total, or the total exceeds the room, the piece is taken
        // as full.
        const SQLLEN got = (length == SQL_NO_TOTAL || length > room) ? room : length;
        all.insert(all.end(), chunk, chunk + got / SQLLEN(sizeof(Unit)));
        if (rc == SQL_SUCCESS)
            break;
    }
    return all;
}

} // namespace kiro::import::odbc
