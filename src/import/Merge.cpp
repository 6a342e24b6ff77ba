/*
 * Merges rows that were imported into a staging copy of a table back into the program's target
 * table, matched on one key field. ImportData() creates the staging table in the private database
 * from the target's definition and lets the wizard fill it. A TableMerge then plan()s the counts
 * of new and updated rows for the user's yes or no, and run()s one insert-or-update per staged row
 * inside a single target transaction. The staging table is dropped on every way out of
 * ImportData().
 */
#include "import/Merge.h"

#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Progress.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/DatabaseError.h"
#include "import/ImportData.h"

#include <QDir>
#include <QSet>

namespace kiro::import {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QString keyText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

QString told(const char* key, const QVariantList& args)
{
    return formatMessage(MsgText(s(key)), args);
}

} // namespace

// Percent done, rounded half to even: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38, 5
// of 8 is 62.5 and gives 62. A count of zero or less gives 0.
int mergeProgressPosition(int number, int count)
{
    if (count <= 0)
        return 0;
    const qint64 scaled = qint64(number) * 100;
    qint64 position = scaled / count;
    const qint64 twiceRest = 2 * (scaled % count);
    if (twiceRest > count || (twiceRest == count && position % 2 != 0))
        ++position;
    return int(position);
}

// The staging copy has no key, no indexes and no required fields, so the wizard can store any row.
// Its key field becomes a Memo without size or default, so an overlong or missing key reaches
// checkKey() rather than being cut or filled in.
db::TableDef stagingTableDef(const db::TableDef& target, const QString& keyField)
{
    db::TableDef staging = target;
    staging.primaryKey.clear();
    staging.indexes.clear();
    for (db::FieldDef& f : staging.fields) {
        f.required = false;
        if (f.name.compare(keyField, Qt::CaseInsensitive) == 0) {
            f.type = db::FieldType::Memo;
            f.size = 0;
            f.defaultValue.reset();
        }
    }
    return staging;
}

TableMerge::TableMerge(db::Connection& staging, db::Connection& target, QString table, QString keyField,
                       QStringList fields)
    : m_staging(staging)
    , m_target(target)
    , m_table(std::move(table))
    , m_key(std::move(keyField))
{
    const db::TableDef def = m_target.tableDef(m_table);
    // A key field the target lacks keeps the given name and no width limit.
    if (const db::FieldDef* key = def.field(m_key)) {
        m_key = key->name;
        m_keyWidth = key->type == db::FieldType::Text ? key->size : 0;
    }
    // Only names the target has, in its spelling, once each.
    for (const QString& wanted : fields) {
        const db::FieldDef* f = def.field(wanted);
        if (f && !m_fields.contains(f->name))
            m_fields << f->name;
    }
}

void TableMerge::checkKey(int row, const QString& key) const
{
    // A key of spaces only counts as empty.
    if (key.trimmed().isEmpty())
        throw ImportError(told("Row %d has no %s; nothing was merged.", {row, m_key}));
    // Cut to the field, the key could be another row's.
    if (m_keyWidth > 0 && key.size() > m_keyWidth)
        throw ImportError(
            told("Row %d: the %s '%s' is longer than %d characters; nothing was merged.", {row, m_key, key, m_keyWidth}));
}

QStringList TableMerge::writtenFields() const
{
    QStringList fields = m_fields;
    fields.removeAll(m_key);
    return fields;
}

MergeCounts TableMerge::plan()
{
    MergeCounts counts;
    QSet<QString> staged;
    // One lock for all look-ups: without a transaction each of them would
    // take and drop the file's lock and re-check its cache.
    db::Transaction reading(m_target);
    db::StatementHandle exists =
        m_target.statement(s("SELECT 1 FROM %1 WHERE %2 = ?").arg(m_target.quote(m_table), m_target.quote(m_key)));
    db::StatementHandle read =
        m_staging.statement(s("SELECT %1 FROM %2 ORDER BY rowid").arg(m_staging.quote(m_key), m_staging.quote(m_table)));
    while (read->step()) {
        ++counts.rows;
        const QString key = keyText(read->naturalValue(0));
        checkKey(counts.rows, key);
        // A key repeated in the staging table is looked up once. Keys X, X, Y with only Y in the
        // target give rows 3, added 1, updated 2, since the second X updates the row the first X
        // adds.
        bool known = staged.contains(key);
        if (!known) {
            staged.insert(key);
            exists->bind(0, key);
            known = exists->step();
            exists->reset();
        }
        ++(known ? counts.updated : counts.added);
    }
    return counts;
}

void TableMerge::run(const std::function<void(int, int)>& progress)
{
    int count = 0;
    {
        // Read once, only for the progress.
        db::StatementHandle c = m_staging.statement(s("SELECT COUNT(*) FROM %1").arg(m_staging.quote(m_table)));
        if (c->step())
            count = c->naturalValue(0).toInt();
    }
    const QStringList fields = writtenFields();
    const QString table = m_target.quote(m_table);
    const QString key = m_target.quote(m_key);

    // With key Id and written fields Name and City, the statement is INSERT INTO t (Id, Name,
    // City) VALUES (?, ?, ?) ON CONFLICT (Id) DO UPDATE SET Name = excluded.Name, City =
    // excluded.City, with the names quoted. The read columns come in the same order, so column i
    // feeds parameter i.
    QStringList readColumns{m_staging.quote(m_key)};
    QStringList assignments, insertColumns{key}, marks{s("?")};
    for (const QString& f : fields) {
        readColumns << m_staging.quote(f);
        assignments << s("%1 = excluded.%1").arg(m_target.quote(f));
        insertColumns << m_target.quote(f);
        marks << s("?");
    }
    // One statement per row, finding the row through the key's index: an
    // existing one takes the mapped fields only, a new one the declared
    // defaults for the rest. Without a mapped field besides the key an
    // existing row has nothing to change.
    const QString mergeSql =
        s("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO ")
            .arg(table, insertColumns.join(s(", ")), marks.join(s(", ")), key) +
        (assignments.isEmpty() ? s("NOTHING") : s("UPDATE SET ") + assignments.join(s(", ")));

    int number = 0;
    QString current;
    try {
        // All rows go into one transaction that is committed only after the last row. An engine
        // error is reported with the row number and key reached; checkKey()'s ImportError also
        // leaves before the commit.
        db::Transaction transaction(m_target);
        db::StatementHandle read = m_staging.statement(
            s("SELECT %1 FROM %2 ORDER BY rowid").arg(readColumns.join(s(", ")), m_staging.quote(m_table)));
        db::StatementHandle write = m_target.statement(mergeSql);
        const int n = int(fields.size());
        while (read->step()) {
            ++number;
            if (progress)
                progress(number, count);
            current = keyText(read->naturalValue(0));
            checkKey(number, current);
            write->bind(0, current);
            for (int i = 0; i < n; ++i)
                write->bind(i + 1, read->naturalValue(i + 1));
            write->step();
            write->reset();
        }
        transaction.commit();
    } catch (const db::DatabaseError& e) {
        throw ImportError(told("Row %d (%s '%s') could not be merged; nothing was changed.", {number, m_key, current}) +
                          u'\n' + e.message());
    }
}

bool ImportData(TFormData& data, const QString& tableComponent, const QString& keyField,
                const std::function<WizardRun(const QStringList&)>& runWizard)
{
    db::Dataset& dataset = data.table(tableComponent);
    db::Connection* target = dataset.connection();
    const QString table = dataset.tableName();

    db::TableDef targetDef;
    try {
        // A closed connection is turned into a DatabaseError, so it gets the same message as an
        // unreadable definition.
        if (!target || !target->isOpen())
            throw db::DatabaseError(s("closed"));
        targetDef = target->tableDef(table);
    } catch (const db::DatabaseError&) {
        const QString where = target ? QDir(target->directory()).filePath(table) : table;
        MsgOK(s("Could not retrieve table structure (%s)!"), {QDir::toNativeSeparators(where + s(".DB"))});
        return false;
    }

    const QString stagingPath = QDir::toNativeSeparators(QDir(data.privateDir()).filePath(table + s(".DB")));
    db::Connection* staging = nullptr;
    try {
        staging = &data.privateDatabase();
        staging->createTable(stagingTableDef(targetDef, keyField), true);
    } catch (const db::DatabaseError&) {
        MsgOK(s("Could not create temporary table (%s)!"), {stagingPath});
        return false;
    }

    // The staging table goes whatever happens below, an exception included.
    struct DropStaging {
        // Holds references to table and stagingPath, which are declared before it and so outlive
        // it. A failed drop is shown, not thrown, since the destructor may run while another
        // exception is leaving.
        db::Connection& connection;
        const QString& table;
        const QString& path;
        ~DropStaging()
        {
            try {
                connection.dropTable(table);
            } catch (const db::DatabaseError&) {
                MsgOK(s("Could not delete temporary table (%s)!"), {path});
            }
        }
    } drop{*staging, table, stagingPath};

    // The wizard is pointed at the private directory and the table name, so its import lands in
    // the staging table.
    const WizardRun wizard = runWizard({s("DatabaseName=") + QDir::toNativeSeparators(data.privateDir()),
                                        s("Table=") + table});
    if (!wizard.ok)
        return false;

    TableMerge merge(*staging, *target, table, keyField, wizard.mappedFields);
    try {
        const MergeCounts counts = merge.plan();
        // An empty staging table or a refused prompt ends without touching the target.
        if (counts.rows == 0)
            return false;
        if (MsgYesNo(s("%d rows for %s: %d new, %d updated"), {counts.rows, table, counts.added, counts.updated}) !=
            MsgCodeYes)
            return false;
        int shown = -1;
        merge.run([&](int number, int count) {
            // The display is redrawn only when its bar moves: a redraw per row
            // would cost more than the merge.
            const int position = mergeProgressPosition(number, count);
            // Only a new whole percent below 100 is drawn; HideProgress() clears the bar after the
            // last row.
            if (position != shown && position < 100) {
                shown = position;
                ShowProgress(s("Importing data (%d/%d) ..."), {number, count}, position);
            }
        });
        HideProgress();
    } catch (const ImportError& e) {
        HideProgress();
        ShowPlainMessage(e.message());
        return false;
    }
    return true;
}

} // namespace kiro::import
