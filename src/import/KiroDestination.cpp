/*
 * Writes imported rows into one table of a KIRO database, and reads such a table back as a source.
 * A KiroDestination reads the table's fields once in load(). For each row the copy then calls
 * append(), setValue() per field and post(), which inserts the values set so far through a
 * prepared statement that is kept while the set fields stay the same. begin(), commit() and
 * rollback() bracket all rows in one transaction. openKiroDestination() reuses a connection the
 * program already holds on the directory and, after a commit, re-reads the program's datasets on
 * that table; otherwise the destination opens and owns a connection of its own.
 */
#include "import/KiroDestination.h"

#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseDirectory.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/DatabaseError.h"
#include "db/FieldValueError.h"
#include "db/Value.h"

#include <QDir>
#include <QFileInfo>

namespace kiro::import {

namespace {

QString shownDir(const QString& directory)
{
    return QDir::toNativeSeparators(directory);
}

// Gives one spelling per directory so two paths to it compare equal; canonicalFilePath() is empty
// for a path that does not exist, and then the cleaned absolute path is used instead.
QString canonical(const QString& directory)
{
    const QString c = QFileInfo(directory).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(directory).absoluteFilePath()) : c;
}

} // namespace

KiroDestination::KiroDestination(db::Connection& connection, const QString& table)
    : m_connection(&connection)
    , m_table(table)
{
    load();
}

KiroDestination::KiroDestination(const QString& directory, const QString& table)
    : m_own(std::make_unique<db::Connection>())
    , m_table(table)
{
    // An empty or foreign directory is caught before the open and gets its own message;
    // m_connection points at the owned connection only once the open succeeded, and load() needs
    // it.
    if (!isDatabaseDirectory(directory))
        throw ImportError(QStringLiteral("%1 holds no KIRO database.").arg(shownDir(directory)));
    try {
        m_own->open(directory);
    } catch (const db::DatabaseError& e) {
        throw ImportError(QStringLiteral("The database in %1 could not be opened: %2")
                              .arg(shownDir(directory), QString::fromStdString(e.what())));
    }
    m_connection = m_own.get();
    load();
}

KiroDestination::~KiroDestination()
{
    // The prepared insert goes before the transaction, and both go before m_own closes the
    // connection they were made on.
    m_insert = {};
    m_transaction.reset();
}

bool KiroDestination::isDatabaseDirectory(const QString& directory)
{
    return db::holdsDatabase(directory);
}

QStringList KiroDestination::tableNames(const QString& directory)
{
    if (!isDatabaseDirectory(directory))
        throw ImportError(QStringLiteral("%1 holds no KIRO database.").arg(shownDir(directory)));
    try {
        db::Connection connection;
        connection.open(directory);
        QStringList names = connection.tableNames();
        names.sort(Qt::CaseInsensitive);
        return names;
    } catch (const db::DatabaseError& e) {
        throw ImportError(QStringLiteral("The database in %1 could not be opened: %2")
                              .arg(shownDir(directory), QString::fromStdString(e.what())));
    }
}

void KiroDestination::load()
{
    try {
        if (!m_connection->tableExists(m_table))
            throw ImportError(QStringLiteral("The table %1 is not in the database in %2.")
                                  .arg(m_table, shownDir(m_connection->directory())));
        const db::TableDef def = m_connection->tableDef(m_table);
        // The table's spelling from the schema replaces the one asked for, so messages and the
        // after-commit refresh use it.
        m_table = def.name;
        for (const db::FieldDef& f : def.fields) {
            // The schema-version marker keeps its declared default.
            if (f.name.compare(QLatin1String("DBVer"), Qt::CaseInsensitive) == 0)
                continue;
            // Only Text fields carry a size, so nothing else is cut; a field with a declared
            // default does not count as required, as an insert that leaves it out gets the
            // default.
            m_fields.append({f.name, f.type, f.type == db::FieldType::Text ? f.size : 0,
                             f.required && !f.defaultValue});
        }
        m_values.resize(m_fields.size());
        m_set.assign(size_t(m_fields.size()), false);
    } catch (const db::DatabaseError& e) {
        throw ImportError(QStringLiteral("The table %1 could not be read: %2")
                              .arg(m_table, QString::fromStdString(e.what())));
    }
}

QString KiroDestination::description() const
{
    return QStringLiteral("Paradox, %1, %2").arg(shownDir(m_connection->directory()), m_table);
}

void KiroDestination::begin()
{
    try {
        m_transaction = std::make_unique<db::Transaction>(*m_connection);
    } catch (const db::DatabaseError& e) {
        throw ImportError(QStringLiteral("The database in %1 cannot be written now: %2")
                              .arg(shownDir(m_connection->directory()), QString::fromStdString(e.what())));
    }
}

void KiroDestination::commit()
{
    // The kept insert is dropped before the commit, and m_afterCommit runs only when the commit
    // did not throw.
    m_insert = {};
    try {
        if (m_transaction)
            m_transaction->commit();
    } catch (const db::DatabaseError& e) {
        throw ImportError(QStringLiteral("The copied rows could not be saved in %1: %2")
                              .arg(m_table, QString::fromStdString(e.what())));
    }
    m_transaction.reset();
    if (m_afterCommit)
        m_afterCommit();
}

void KiroDestination::rollback()
{
    // Without a begin() there is no transaction and only the row state is reset.
    m_insert = {};
    clearRow();
    if (m_transaction)
        m_transaction->rollback();
    m_transaction.reset();
}

void KiroDestination::clearRow()
{
    std::fill(m_set.begin(), m_set.end(), false);
    for (QVariant& v : m_values)
        v = QVariant();
}

void KiroDestination::append()
{
    clearRow();
}

int KiroDestination::fieldIndex(const QString& fieldName) const
{
    // A copy sets the same fields in the same order on every row: the one
    // after the last is tried first, then any in any case.
    if (m_nextField < m_fields.size() && m_fields[m_nextField].name == fieldName)
        return m_nextField++;
    // Example with fields A, B, C: setValue(A) finds A here and leaves m_nextField at 1, so
    // setValue(B) matches on the first test and moves it to 2. An exact spelling wins over a
    // case-insensitive match.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name == fieldName) {
            m_nextField = int(i) + 1;
            return int(i);
        }
    }
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0) {
            m_nextField = int(i) + 1;
            return int(i);
        }
    }
    throw ImportError(QStringLiteral("The field %1 is not in the table %2.").arg(fieldName, m_table));
}

namespace {

// "yyyy-MM-dd hh:mm:ss.zzz", written digit by digit: a copy stores one per
// date field and row, and formatting through printf cost more than the insert.
QString wallClockStorage(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Years outside 0..9999 do not fit four digits, so only they take the slower formatted path.
    if (d.year() < 0 || d.year() > 9999)
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                 t.minute(), t.second(), t.msec());
    // Four year digits, 2+2 date digits, 2+2+2 time digits, 3 of milliseconds and 6 separators
    // make exactly 23 characters, so every slot is written.
    QString text(23, Qt::Uninitialized);
    QChar* out = text.data();
    // Fills its slots right to left with zero padding, then moves past them: put(7, 2) writes "07"
    // and put(45, 3) writes "045".
    const auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = QChar(u'0' + value % 10);
            value /= 10;
        }
        out += digits;
    };
    put(d.year(), 4);
    *out++ = u'-';
    put(d.month(), 2);
    *out++ = u'-';
    put(d.day(), 2);
    *out++ = u' ';
    put(t.hour(), 2);
    *out++ = u':';
    put(t.minute(), 2);
    *out++ = u':';
    put(t.second(), 2);
    *out++ = u'.';
    put(t.msec(), 3);
    return text;
}

} // namespace

void KiroDestination::setValue(const QString& fieldName, const QVariant& value)
{
    const int index = fieldIndex(fieldName);
    const DestField& field = m_fields[index];
    QVariant stored;
    try {
        // A DateTime field given a QDateTime keeps the clock reading as it came, with no time-zone
        // conversion; any other pairing goes through toStorage, and its FieldValueError becomes an
        // ImportError.
        if (field.type == db::FieldType::DateTime && value.typeId() == QMetaType::QDateTime) {
            // The wall-clock time as it came, in the storage form.
            stored = wallClockStorage(value.toDateTime());
        } else {
            stored = db::value::toStorage(value, field.type, field.size, field.name);
        }
    } catch (const db::FieldValueError& e) {
        throw ImportError(QString::fromStdString(e.what()));
    }
    m_values[index] = std::move(stored);
    m_set[size_t(index)] = true;
}

void KiroDestination::post()
{
    try {
        // The statement is prepared again only when this row sets other fields than the ones it
        // was prepared for.
        if (!m_insert || m_set != m_insertSet) {
            m_insert = {};
            m_insert = m_connection->statement(insertSql());
            m_insertSet = m_set;
        }
        // Parameters are bound over the set fields in field order, the order in which insertSql()
        // lists the columns, so parameter n meets the n-th set column.
        int parameter = 0;
        for (size_t i = 0; i < m_set.size(); ++i)
            if (m_set[i])
                m_insert->bind(parameter++, m_values[qsizetype(i)]);
        m_insert->step();
        m_insert->reset();
    } catch (const db::DatabaseError& e) {
        // After a failure the next post() starts with a fresh statement and no values left from
        // this row.
        m_insert = {};
        clearRow();
        throw ImportError(QStringLiteral("The row could not be stored in %1: %2")
                              .arg(m_table, QString::fromStdString(e.what())));
    }
    clearRow();
}

// Example: with fields A, B, C of which A and C are set, this gives INSERT INTO t (A,C) VALUES
// (?,?) with the names quoted; with none set, the row takes every column's default.
QString KiroDestination::insertSql() const
{
    QStringList quoted, marks;
    for (size_t i = 0; i < m_set.size(); ++i) {
        if (m_set[i]) {
            quoted << m_connection->quote(m_fields[qsizetype(i)].name);
            marks << QStringLiteral("?");
        }
    }
    if (quoted.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_connection->quote(m_table));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(m_connection->quote(m_table), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}

void KiroDestination::cancel()
{
    clearRow();
}

// The query stays open for the life of the source; the schema-version field is left out of the
// names, as the destination leaves it out of its fields.
KiroTableSource::KiroTableSource(db::Connection& connection, const QString& table)
    : m_connection(connection)
    , m_table(table)
{
    try {
        m_query = std::make_unique<db::Query>(connection, QStringLiteral("SELECT * FROM %1").arg(connection.quote(table)));
        m_query->open();
        for (const QString& name : m_query->fieldNames())
            if (name.compare(QLatin1String("DBVer"), Qt::CaseInsensitive) != 0)
                m_names << name;
    } catch (const db::DatabaseError& e) {
        throw ImportError(QStringLiteral("The table %1 could not be read: %2").arg(table, QString::fromStdString(e.what())));
    }
}

KiroTableSource::~KiroTableSource() = default;

int KiroTableSource::recordCount()
{
    db::Query count(m_connection, QStringLiteral("SELECT COUNT(*) AS n FROM %1").arg(m_connection.quote(m_table)));
    count.open();
    return count.value(QStringLiteral("n")).toInt();
}

void KiroTableSource::first()
{
    // Reopening puts the query back at its first row, and the row label counts from 1 again.
    m_query->close();
    m_query->open();
    m_record = 0;
}

bool KiroTableSource::atEnd() const
{
    return m_query->eof();
}

void KiroTableSource::next()
{
    m_query->next();
    ++m_record;
}

ImportValue KiroTableSource::value(const QString& fieldName) const
{
    // Only dates and bytes keep their type; numbers, booleans and all else reach the copy as text.
    const QVariant v = m_query->value(fieldName);
    if (!v.isValid() || v.isNull())
        return ImportValue::null();
    if (v.typeId() == QMetaType::QDateTime)
        return ImportValue::dateTime(v.toDateTime());
    if (v.typeId() == QMetaType::QByteArray)
        return ImportValue::bytes(v.toByteArray());
    return ImportValue::text(v.toString());
}

// Returns the first of these program databases that is open on the same directory; a name that
// throws DatabaseError is skipped.
db::Connection* programConnectionOn(const TFormData& data, const QString& directory)
{
    const QString wanted = canonical(directory);
    for (const char* name : {"DatabaseSystem", "DatabaseLanguage", "DatabaseAddress", "DatabaseProjects",
                             "DatabaseExternal", "DatabaseSpares", "DatabasePrivate"}) {
        try {
            db::Connection& c = data.database(QString::fromLatin1(name));
            if (c.isOpen() && canonical(c.directory()) == wanted)
                return &c;
        } catch (const db::DatabaseError&) {
        }
    }
    return nullptr;
}

void refreshTablesOf(const TFormData& data, const db::Connection& connection, const QString& table)
{
    for (db::Dataset* dataset : data.tablesOf(connection)) {
        if (dataset->isActive() && dataset->tableName().compare(table, Qt::CaseInsensitive) == 0)
            dataset->refresh();
    }
}

std::unique_ptr<KiroDestination> openKiroDestination(const TFormData* data, const QString& directory,
                                                     const QString& table)
{
    if (data) {
        if (db::Connection* shared = programConnectionOn(*data, directory)) {
            auto destination = std::make_unique<KiroDestination>(*shared, table);
            // The refresh captures the shared connection and the table's spelling from load(), so
            // after a commit the program's active datasets on that table re-read the copied rows.
            destination->setAfterCommit([data, shared, t = destination->table()] { refreshTablesOf(*data, *shared, t); });
            return destination;
        }
    }
    return std::make_unique<KiroDestination>(directory, table);
}

} // namespace kiro::import
