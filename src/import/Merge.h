#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kiro {
class TFormData;
namespace db {
class Connection;
struct TableDef;
} // namespace db
} // namespace kiro

namespace kiro::import {

// Position 0..100 of record `number` of `count` for the progress display:
// number × 100 / count to the nearest integer, a half to the even neighbour.
int mergeProgressPosition(int number, int count);

// The staging table an import fills before it is merged: the target's
// structure without its keys and indexes, so that a source holding a key
// twice still arrives (the second row updates the first), and with the key
// field unlimited in width, so that an overlong key reaches the merge whole
// and is refused there instead of being cut into another row's key.
db::TableDef stagingTableDef(const db::TableDef& target, const QString& keyField);

struct MergeCounts {
    int rows = 0;
    int added = 0;
    int updated = 0;
};

// Merges the rows of a staging table into the table of the same name in
// another database, by a key field: a row whose key the target holds updates
// that row, any other is appended. Only `fields` (those the user mapped, the
// key among them or not) are written; appended rows take the declared
// defaults for the rest, and updated rows keep them. The target row is found
// through its key index.
class TableMerge {
public:
    TableMerge(db::Connection& staging, db::Connection& target, QString table, QString keyField, QStringList fields);

    // Reads the staged keys and counts the rows that will be new and those
    // that update a row. Throws ImportError naming the row for an empty key
    // or one longer than the target's key field.
    MergeCounts plan();
    // Merges all rows in one transaction on the target: on any failure
    // nothing is kept. `progress(number, count)` is told before each row.
    // Throws ImportError naming the row and key.
    void run(const std::function<void(int number, int count)>& progress = {});

private:
    QStringList writtenFields() const;
    void checkKey(int row, const QString& key) const;

    db::Connection& m_staging;
    db::Connection& m_target;
    QString m_table;
    QString m_key;
    QStringList m_fields;
    int m_keyWidth = 0;
};

// What the import wizard reports back to a merge.
struct WizardRun {
    bool ok = false;           // ended with OK (not cancelled, not failed)
    QStringList mappedFields;  // destination fields a source field was mapped to
};

// The whole catalogue or customer import: the staging table in the private
// database, the wizard (run by `runWizard` with the default destination
// parameters it must be given), the summary question, the merge in one
// transaction, and the staging table dropped on every path. Each failure is
// told to the user. True when rows were merged; the caller re-reads the
// target's datasets then.
bool ImportData(TFormData& data, const QString& tableComponent, const QString& keyField,
                const std::function<WizardRun(const QStringList& defaultDestParameters)>& runWizard);

} // namespace kiro::import
