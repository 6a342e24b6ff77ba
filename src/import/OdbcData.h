#pragma once

#include "import/ImportData.h"
#include "import/Odbc.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kiro::import {

// A table or the result of a query of an ODBC data source or an Access
// database, read through a read-only connection. SQL that returns no rows is
// refused before it runs.
class OdbcSource : public IDataSource {
public:
    // `typeName` "ODBC" or "Access"; `origin` the data source name or the
    // database's path, for the description (an Access database is opened
    // by its path). An empty `sql` reads `table`.
    OdbcSource(QString typeName, const QString& connectionString, QString origin, QString table, QString sql);

    QString typeName() const override { return m_typeName; }
    QString description() const override;
    QStringList fieldNames() const override { return m_names; }
    int recordCount() override;
    void first() override;
    bool atEnd() const override { return m_end; }
    void next() override;
    ImportValue value(const QString& fieldName) const override;
    QString rowLabel() const override;

private:
    void fetchRow();
    QString selectSql();

    QString m_typeName;
    QString m_origin;
    QString m_table;
    QString m_sql;
    odbc::Connection m_connection;
    std::unique_ptr<odbc::Statement> m_statement;
    QStringList m_names;
    QList<ImportValue> m_row;
    bool m_end = true;
    int m_record = 0;
    std::optional<int> m_count;
};

// A table of an ODBC data source as a destination: one transaction where the
// driver has them (transactional() tells the user beforehand otherwise).
class OdbcDestination : public IDataDestination {
public:
    OdbcDestination(const QString& dataSourceName, const QString& table);

    QString typeName() const override { return QStringLiteral("ODBC"); }
    QString description() const override;
    QList<DestField> fields() const override { return m_fields; }
    bool transactional() const override { return m_transactional; }
    void begin() override;
    void commit() override;
    void rollback() override;
    void append() override;
    void setValue(const QString& fieldName, const QVariant& value) override;
    void post() override;
    void cancel() override;

private:
    QString m_name;
    QString m_table;
    odbc::Connection m_connection;
    QList<DestField> m_fields;
    bool m_transactional = false;
    QStringList m_columns;
    QList<QVariant> m_values;
    QHash<QString, std::shared_ptr<odbc::Statement>> m_inserts;
};

// What the user is told of an Access destination.
QString accessReadOnlyMessage();

// An Access database named as a destination: its tables and fields are
// shown, but the driver reads only, so every copy is refused with
// accessReadOnlyMessage() before anything is written.
class AccessDestination : public IDataDestination {
public:
    AccessDestination(const QString& path, const QString& table);

    QString typeName() const override { return QStringLiteral("Access"); }
    QString description() const override;
    QList<DestField> fields() const override { return m_fields; }
    void begin() override;
    void commit() override {}
    void rollback() override {}
    void append() override {}
    void setValue(const QString&, const QVariant&) override {}
    void post() override {}
    void cancel() override {}

private:
    QString m_path;
    QString m_table;
    QList<DestField> m_fields;
};

} // namespace kiro::import
