/*
 * Puts the ODBC wrapper behind the import's source and destination roles. OdbcSource runs one
 * SELECT, from SQL text or a whole table, on a read-only connection: its constructor learns the
 * column names, first() re-runs the query and reads one row, and next() steps on until m_end is
 * set. OdbcDestination writes rows on a writable DSN connection: begin(), then per row append(),
 * setValue() and post(), then commit() or rollback(); each post() runs an INSERT that is cached by
 * its column list. AccessDestination only reads the table's fields, and its begin() throws, so
 * nothing is ever written to Access.
 */
#include "import/OdbcData.h"

#include <QDir>

namespace kiro::import {

OdbcSource::OdbcSource(QString typeName, const QString& connectionString, QString origin, QString table,
                       QString sql)
    : m_typeName(std::move(typeName))
    , m_origin(std::move(origin))
    , m_table(std::move(table))
    , m_sql(std::move(sql))
{
    // The Access driver names no file when it fails; the origin is the path.
    if (m_typeName == QLatin1String("Access"))
        m_connection.openAccess(m_origin);
    else
        m_connection.open(connectionString, true);
    m_statement = std::make_unique<odbc::Statement>(m_connection);
    m_statement->prepare(selectSql());
    // With a SELECT that the driver describes only after running it, `n` is 0 at this point.
    int n = m_statement->columnCount();
    // A driver may describe the result only once the query has run (the
    // Access driver does); only a SELECT is run to ask, on this read-only
    // connection that is rolled back.
    const bool ask = n == 0 && selectSql().trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
    if (ask) {
        m_statement->execute();
        n = m_statement->columnCount();
    }
    // SQL text that is not a SELECT and has no result description is refused here without ever
    // being run.
    if (n == 0)
        throw ImportError(QStringLiteral("Only a query can be a source: the SQL text returns no rows."));
    for (int i = 0; i < n; ++i)
        m_names << m_statement->columnName(i);
    // The cursor opened to ask is closed so that first() can run the statement again.
    if (ask)
        m_statement->closeCursor();
}

// Non-blank SQL text is used exactly as written, untrimmed; otherwise every column of the quoted
// table is selected.
QString OdbcSource::selectSql()
{
    if (!m_sql.trimmed().isEmpty())
        return m_sql;
    return QStringLiteral("SELECT * FROM %1").arg(m_connection.quote(m_table));
}

// SQL text is put on its own line after a CR LF; a table name stays on the same line.
QString OdbcSource::description() const
{
    if (!m_sql.trimmed().isEmpty())
        return QStringLiteral("%1, %2, \r\n%3").arg(m_typeName, m_origin, m_sql);
    return QStringLiteral("%1, %2, %3").arg(m_typeName, m_origin, m_table);
}

// The count is cached after the first call. For SQL text the query runs a second time on its own
// statement and every row is fetched just to count it, so the cost grows with the number of rows.
int OdbcSource::recordCount()
{
    if (m_count)
        return *m_count;
    int count = 0;
    odbc::Statement counter(m_connection);
    if (m_sql.trimmed().isEmpty()) {
        counter.prepare(QStringLiteral("SELECT COUNT(*) FROM %1").arg(m_connection.quote(m_table)));
        counter.execute();
        if (counter.fetch())
            count = int(counter.value(0).value.toLongLong());
    } else {
        // A query of any shape: count its rows (a driver may not take it as a subquery).
        counter.prepare(m_sql);
        counter.execute();
        while (counter.fetch())
            ++count;
    }
    m_count = count;
    return count;
}

// Each row's columns are read in increasing order in one pass. At the end the row is left empty,
// so value() then gives null.
void OdbcSource::fetchRow()
{
    m_row.clear();
    if (!m_statement->fetch()) {
        m_end = true;
        return;
    }
    m_end = false;
    for (int i = 0; i < m_names.size(); ++i)
        m_row << m_statement->value(i);
}

void OdbcSource::first()
{
    // The cursor of an earlier pass may still be open, and executing again needs it closed.
    m_statement->closeCursor();
    m_statement->execute();
    m_record = 0;
    fetchRow();
}

void OdbcSource::next()
{
    // After the end, next() does nothing and the record number no longer advances.
    if (m_end)
        return;
    ++m_record;
    fetchRow();
}

// An exact name match comes first, then the first name that matches without regard to case.
ImportValue OdbcSource::value(const QString& fieldName) const
{
    qsizetype i = m_names.indexOf(fieldName);
    if (i < 0) {
        for (i = 0; i < m_names.size(); ++i)
            if (m_names[i].compare(fieldName, Qt::CaseInsensitive) == 0)
                break;
    }
    if (i < 0 || i >= m_names.size())
        throw ImportError(QStringLiteral("Field %1 not found in table!").arg(fieldName));
    return i < m_row.size() ? m_row[i] : ImportValue::null();
}

// Numbered from 1, with the first column's text cut to 40 characters, for example "record 3 (Code
// ABC)".
QString OdbcSource::rowLabel() const
{
    QString label = QStringLiteral("record %1").arg(m_record + 1);
    if (!m_row.isEmpty() && !m_names.isEmpty())
        label += QStringLiteral(" (%1 %2)").arg(m_names.first(), m_row.first().toText().left(40));
    return label;
}

OdbcDestination::OdbcDestination(const QString& dataSourceName, const QString& table)
    : m_name(dataSourceName)
    , m_table(table)
{
    // false opens the connection writable, so it gets no rollback on close.
    m_connection.open(odbc::dsnConnectionString(dataSourceName), false);
    // The table name is matched without regard to case.
    if (!m_connection.tables().contains(table, Qt::CaseInsensitive))
        throw ImportError(QStringLiteral("The data source %1 has no table %2.").arg(dataSourceName, table));
    for (const odbc::Connection::Column& c : m_connection.columns(table))
        m_fields.append({c.name, c.type, c.size, false});
    m_transactional = m_connection.supportsTransactions();
}

QString OdbcDestination::description() const
{
    return QStringLiteral("ODBC, %1, %2").arg(m_name, m_table);
}

void OdbcDestination::begin()
{
    if (m_transactional)
        m_connection.setAutoCommit(false);
}

// The cached INSERT statements are freed before the transaction ends.
void OdbcDestination::commit()
{
    m_inserts.clear();
    if (m_transactional) {
        m_connection.commit();
        m_connection.setAutoCommit(true);
    }
}

void OdbcDestination::rollback()
{
    m_inserts.clear();
    if (m_transactional) {
        m_connection.rollback();
        m_connection.setAutoCommit(true);
    }
}

void OdbcDestination::append()
{
    m_columns.clear();
    m_values.clear();
}

// The field is stored under the table's own spelling, so setting the same field twice replaces its
// value. The order of first setting gives the column order.
void OdbcDestination::setValue(const QString& fieldName, const QVariant& value)
{
    const auto it = std::find_if(m_fields.cbegin(), m_fields.cend(), [&](const DestField& f) {
        return f.name.compare(fieldName, Qt::CaseInsensitive) == 0;
    });
    if (it == m_fields.cend())
        throw ImportError(QStringLiteral("The field %1 is not in the table %2.").arg(fieldName, m_table));
    const qsizetype at = m_columns.indexOf(it->name);
    if (at >= 0) {
        m_values[at] = value;
    } else {
        m_columns << it->name;
        m_values << value;
    }
}

void OdbcDestination::post()
{
    // Joining with the 0x1f control character keeps distinct column lists apart: ["Code","Name"]
    // gives "Code\x1fName". Rows that set the same fields in the same order reuse one prepared
    // INSERT.
    const QString key = m_columns.join(QLatin1Char('\x1f'));
    std::shared_ptr<odbc::Statement> insert = m_inserts.value(key);
    if (!insert) {
        QStringList quoted, marks;
        for (const QString& c : m_columns) {
            quoted << m_connection.quote(c);
            marks << QStringLiteral("?");
        }
        insert = std::make_shared<odbc::Statement>(m_connection);
        insert->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(m_connection.quote(m_table), quoted.join(QLatin1Char(',')),
                                 marks.join(QLatin1Char(','))));
        m_inserts.insert(key, insert);
    }
    for (int i = 0; i < m_values.size(); ++i)
        insert->bind(i, m_values[i]);
    insert->execute();
    // The pending row is cleared after it runs, so the next row starts empty even without
    // append().
    m_columns.clear();
    m_values.clear();
}

void OdbcDestination::cancel()
{
    m_columns.clear();
    m_values.clear();
}

QString accessReadOnlyMessage()
{
    return QStringLiteral("This system reads Access databases but cannot write them. Choose another destination.");
}

AccessDestination::AccessDestination(const QString& path, const QString& table)
    : m_path(path)
    , m_table(table)
{
    // The connection is used only to read the fields and closes when the constructor returns.
    odbc::Connection connection;
    connection.openAccess(path);
    for (const odbc::Connection::Column& c : connection.columns(table))
        m_fields.append({c.name, c.type, c.size, false});
}

QString AccessDestination::description() const
{
    return QStringLiteral("Access, %1, %2").arg(QDir::toNativeSeparators(m_path), m_table);
}

// Throwing here stops a write before any row is posted.
void AccessDestination::begin()
{
    throw ImportError(accessReadOnlyMessage());
}

} // namespace kiro::import
