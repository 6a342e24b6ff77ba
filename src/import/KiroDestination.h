#pragma once

#include "db/Connection.h"
#include "import/ImportData.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace kiro {
class TFormData;
namespace db {
class Connection;
class Query;
class Transaction;
} // namespace db
} // namespace kiro

namespace kiro::import {

// A table of a KIRO database directory (the destination type "Paradox" of
// the definitions). A directory the program has open is written through the
// program's own connection, never a second one; the copy is one transaction.
class KiroDestination : public IDataDestination {
public:
    // Writes through `connection` (kept open by its owner).
    KiroDestination(db::Connection& connection, const QString& table);
    // Opens a connection of its own on the directory. Throws ImportError
    // naming the directory when it holds no KIRO database or the table is missing.
    KiroDestination(const QString& directory, const QString& table);
    ~KiroDestination() override;

    // The tables of a KIRO database directory, without the engine's own. Throws ImportError.
    static QStringList tableNames(const QString& directory);
    static bool isDatabaseDirectory(const QString& directory);

    QString typeName() const override { return QStringLiteral("Paradox"); }
    QString description() const override;
    QList<DestField> fields() const override { return m_fields; }
    QString table() const { return m_table; }
    db::Connection& connection() const { return *m_connection; }

    void begin() override;
    void commit() override;
    void rollback() override;
    void append() override;
    void setValue(const QString& fieldName, const QVariant& value) override;
    void post() override;
    void cancel() override;

    // Runs after a committed copy: the program re-reads its datasets on the table.
    void setAfterCommit(std::function<void()> afterCommit) { m_afterCommit = std::move(afterCommit); }

private:
    void load();
    int fieldIndex(const QString& fieldName) const;
    QString insertSql() const;
    void clearRow();

    std::unique_ptr<db::Connection> m_own;
    db::Connection* m_connection = nullptr;
    QString m_table;
    QList<DestField> m_fields;
    std::unique_ptr<db::Transaction> m_transaction;
    // The row being written, by field; the insert of the last row is kept
    // while the next sets the same fields (a copy sets the same on every row).
    mutable int m_nextField = 0;
    QList<QVariant> m_values;
    std::vector<bool> m_set;
    std::vector<bool> m_insertSet;
    db::StatementHandle m_insert;
    std::function<void()> m_afterCommit;
};

// The rows of a KIRO table, read forwards (the destination page's grid).
class KiroTableSource : public IDataSource {
public:
    KiroTableSource(db::Connection& connection, const QString& table);
    ~KiroTableSource() override;

    QString typeName() const override { return QStringLiteral("Paradox"); }
    QString description() const override { return m_table; }
    QStringList fieldNames() const override { return m_names; }
    int recordCount() override;
    void first() override;
    bool atEnd() const override;
    void next() override;
    ImportValue value(const QString& fieldName) const override;
    QString rowLabel() const override { return QStringLiteral("record %1").arg(m_record + 1); }

private:
    db::Connection& m_connection;
    QString m_table;
    std::unique_ptr<db::Query> m_query;
    QStringList m_names;
    int m_record = 0;
};

// The connection the program keeps open on a directory, or null. Its
// datasets on `table` are re-read by refreshTablesOf().
db::Connection* programConnectionOn(const TFormData& data, const QString& directory);
void refreshTablesOf(const TFormData& data, const db::Connection& connection, const QString& table);

// The destination on a directory: through the program's connection when it has one there.
std::unique_ptr<KiroDestination> openKiroDestination(const TFormData* data, const QString& directory,
                                                     const QString& table);

} // namespace kiro::import
