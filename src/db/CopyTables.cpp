#include "db/CopyTables.h"

#include "db/Connection.h"
#include "db/PostgresDriver.h"

#include <QDir>

namespace kiro::db {

namespace {

qint64 rowCount(Connection& connection, const QString& table)
{
    StatementHandle count = connection.statement(QStringLiteral("SELECT count(*) FROM ") + connection.quote(table));
    if (!count->step())
        return 0;
    return count->naturalValue(0).toLongLong();
}

QString where(const Connection& connection, const QString& table)
{
    return QDir::toNativeSeparators(connection.databasePath()) + QStringLiteral(" : ") + table;
}

} // namespace

void copyTables(Connection& source, Connection& target, const QStringList& tables,
                const std::function<bool(const CopyProgress&)>& progress)
{
    CopyProgress state;
    QList<qint64> expected;
    for (const QString& table : tables) {
        if (!source.tableExists(table))
            throw DatabaseError(QStringLiteral("Table '%1' does not exist in %2")
                                    .arg(table, QDir::toNativeSeparators(source.databasePath())));
        expected << rowCount(source, table);
        state.rowsTotal += expected.last();
    }
    auto report = [&] {
        if (progress && !progress(state))
            throw CopyCancelled();
    };

    Transaction transaction(target);
    for (int t = 0; t < tables.size(); ++t) {
        const QString& table = tables.at(t);
        state.table = table;
        report();
        const TableDef def = source.tableDef(table);
        target.createTable(def, true);

        QStringList columns;
        QStringList targetColumns;
        QStringList parameters;
        for (const FieldDef& f : def.fields) {
            columns << source.quote(f.name);
            targetColumns << target.quote(f.name);
            parameters << QStringLiteral("?");
        }
        const QString columnList = columns.join(QStringLiteral(", "));
        StatementHandle read = source.statement(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                                    .arg(columnList, source.quote(table),
                                                         source.driver().rowIdColumn()));
        StatementHandle write =
            target.statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                 .arg(target.quote(table), targetColumns.join(QStringLiteral(", ")),
                                      parameters.join(QStringLiteral(", "))));
        qint64 copied = 0;
        while (read->step()) {
            for (int c = 0; c < def.fields.size(); ++c)
                write->bind(c, read->value(c, def.fields.at(c).type));
            write->step();
            write->reset();
            ++copied;
            ++state.rowsDone;
            if (copied % 250 == 0)
                report();
        }
        read->reset();
        // Rows written meanwhile by another workstation, or rows the target
        // refused without an error, would make the copy a different database.
        const qint64 inTarget = rowCount(target, table);
        if (copied != expected.at(t) || inTarget != expected.at(t)) {
            throw DatabaseError(QStringLiteral("The copy of %1 holds %2 rows, the original %3; nothing was copied.")
                                    .arg(where(target, table))
                                    .arg(inTarget)
                                    .arg(expected.at(t)));
        }
    }
    state.table.clear();
    report();
    transaction.commit();

    // A server plans its queries from statistics it gathers on its own only
    // a while after a bulk load; until then opening a project reads whole
    // tables. The copy is such a load, so the statistics are gathered now.
    // The copy stands either way: without them the server is slow for a
    // minute, not wrong.
    if (dynamic_cast<PostgresDriver*>(&target.driver())) {
        try {
            for (const QString& table : tables)
                target.exec(QStringLiteral("ANALYZE ") + target.quote(table));
        } catch (const DatabaseError&) {
        }
    }
}

} // namespace kiro::db
