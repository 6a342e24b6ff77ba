#include "import/KiroDestination.h"

#include "data/FormData.h"
#include "db/Connection.h"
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
    m_transaction.reset();
}

bool KiroDestination::isDatabaseDirectory(const QString& directory)
{
    return !directory.isEmpty() && QFileInfo(QDir(directory).filePath(QStringLiteral("database.sqlite"))).isFile();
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
        m_table = def.name;
        for (const db::FieldDef& f : def.fields) {
            // The schema-version marker keeps its declared default.
            if (f.name.compare(QLatin1String("DBVer"), Qt::CaseInsensitive) == 0)
                continue;
            m_fields.append({f.name, f.type, f.type == db::FieldType::Text ? f.size : 0,
                             f.required && !f.defaultValue});
        }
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
    if (m_transaction)
        m_transaction->rollback();
    m_transaction.reset();
}

void KiroDestination::append()
{
    m_columns.clear();
    m_values.clear();
}

void KiroDestination::setValue(const QString& fieldName, const QVariant& value)
{
    const auto it = std::find_if(m_fields.cbegin(), m_fields.cend(), [&](const DestField& f) {
        return f.name.compare(fieldName, Qt::CaseInsensitive) == 0;
    });
    if (it == m_fields.cend())
        throw ImportError(QStringLiteral("The field %1 is not in the table %2.").arg(fieldName, m_table));
    QVariant stored;
    try {
        if (it->type == db::FieldType::DateTime && value.typeId() == QMetaType::QDateTime) {
            // The wall-clock time as it came, in the storage form.
            const QDateTime dt = value.toDateTime();
            const QDate d = dt.date();
            const QTime t = dt.time();
            stored = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(),
                                       t.minute(), t.second(), t.msec());
        } else {
            stored = db::value::toStorage(value, it->type, it->size, it->name);
        }
    } catch (const db::FieldValueError& e) {
        throw ImportError(QString::fromStdString(e.what()));
    }
    const qsizetype at = m_columns.indexOf(it->name);
    if (at >= 0) {
        m_values[at] = stored;
    } else {
        m_columns << it->name;
        m_values << stored;
    }
}

void KiroDestination::post()
{
    if (m_columns != m_lastColumns || m_lastSql.isEmpty()) {
        m_lastColumns = m_columns;
        m_lastSql = insertSql();
    }
    try {
        db::StatementHandle statement = m_connection->statement(m_lastSql);
        for (int i = 0; i < m_values.size(); ++i)
            statement->bind(i, m_values[i]);
        statement->step();
    } catch (const db::DatabaseError& e) {
        throw ImportError(QStringLiteral("The row could not be stored in %1: %2")
                              .arg(m_table, QString::fromStdString(e.what())));
    }
    m_columns.clear();
    m_values.clear();
}

QString KiroDestination::insertSql() const
{
    QString sql;
    if (m_columns.isEmpty()) {
        sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_connection->quote(m_table));
    } else {
        QStringList quoted, marks;
        for (const QString& c : m_columns) {
            quoted << m_connection->quote(c);
            marks << QStringLiteral("?");
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(m_connection->quote(m_table), quoted.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }
    return sql;
}

void KiroDestination::cancel()
{
    m_columns.clear();
    m_values.clear();
}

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
    const QVariant v = m_query->value(fieldName);
    if (!v.isValid() || v.isNull())
        return ImportValue::null();
    if (v.typeId() == QMetaType::QDateTime)
        return ImportValue::dateTime(v.toDateTime());
    if (v.typeId() == QMetaType::QByteArray)
        return ImportValue::bytes(v.toByteArray());
    return ImportValue::text(v.toString());
}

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
            destination->setAfterCommit([data, shared, t = destination->table()] { refreshTablesOf(*data, *shared, t); });
            return destination;
        }
    }
    return std::make_unique<KiroDestination>(directory, table);
}

} // namespace kiro::import
