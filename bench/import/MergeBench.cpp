// The merge of a spares import: 100 000 staged rows into a Spares table
// holding 50 000, half of the staged rows updating a row and half new, five
// fields mapped (target 3 s), against the one statement a database would run
// for it, INSERT ... ON CONFLICT DO UPDATE from the staging table, measured in
// the same run (ratio_to_upsert). The merge is what ImportData does once the
// wizard has filled the staging table: the key check and count behind the
// summary question, then the merge in one transaction.
#include "data/Schema.h"
#include "db/Connection.h"
#include "import/Merge.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace kiro;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kExisting = 50000;
constexpr int kStaged = 100000;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The catalogue with its 50 000 articles, and the staging table with 100 000
// rows: every second one an article the catalogue holds, the others new.
void layOut(db::Connection& target, db::Connection& staging)
{
    const db::TableDef spares = schema::table(s("Spares"));
    target.createTable(spares, true);
    staging.createTable(import::stagingTableDef(spares, s("Name")), true);
    {
        db::Transaction tx(target);
        db::StatementHandle insert = target.statement(
            s("INSERT INTO Spares (Name, Description, \"Group\", Segment, Price, Currency, Supplier, \"24h\") "
              "VALUES (?, ?, 'Old group', 'Water', ?, 'SEK', 'SEP', 1)"));
        for (int i = 0; i < kExisting; ++i) {
            insert->bind(0, s("SP-%1").arg(i * 2, 6, 10, QLatin1Char('0')));
            insert->bind(1, s("Spare part %1").arg(i));
            insert->bind(2, 100.0 + i % 900);
            insert->step();
            insert->reset();
        }
        tx.commit();
    }
    db::Transaction tx(staging);
    db::StatementHandle insert = staging.statement(
        s("INSERT INTO Spares (Name, Description, \"Group\", Price, Currency) VALUES (?, ?, 'Group', ?, 'EUR')"));
    for (int i = 0; i < kStaged; ++i) {
        insert->bind(0, s("SP-%1").arg(i, 6, 10, QLatin1Char('0'))); // even numbers are in the catalogue
        insert->bind(1, s("Spare part %1, new price list").arg(i));
        insert->bind(2, 50.0 + i % 700);
        insert->step();
        insert->reset();
    }
    tx.commit();
}

void BM_MergeSpares100kInto50k(benchmark::State& state)
{
    QTemporaryDir targetDir, stagingDir;
    const QStringList mapped{s("Name"), s("Description"), s("Group"), s("Price"), s("Currency")};
    double mergeMs = 0, planMs = 0, upsertMs = 0, mergeCpu = 0, upsertCpu = 0;
    int iterations = 0;
    for (auto _ : state) {
        {
            db::Connection target, staging;
            target.open(targetDir.path(), db::Connection::OpenMode::CreateIfMissing);
            staging.open(stagingDir.path(), db::Connection::OpenMode::CreateIfMissing);
            layOut(target, staging);
            const auto t0 = Clock::now();
            const double c0 = cpuMs();
            import::TableMerge merge(staging, target, s("Spares"), s("Name"), mapped);
            const import::MergeCounts counts = merge.plan();
            planMs += msSince(t0);
            int shown = -1;
            merge.run([&](int number, int count) {
                const int position = import::mergeProgressPosition(number, count);
                if (position != shown)
                    shown = position;
            });
            mergeMs += msSince(t0);
            mergeCpu += cpuMs() - c0;
            if (counts.added != kStaged - kExisting || counts.updated != kExisting)
                state.SkipWithError("the staged rows were not counted as half new, half updated");
        }
        {
            db::Connection target, staging;
            target.open(targetDir.path(), db::Connection::OpenMode::CreateIfMissing);
            staging.open(stagingDir.path(), db::Connection::OpenMode::CreateIfMissing);
            layOut(target, staging);
            staging.close();
            const auto t1 = Clock::now();
            const double c1 = cpuMs();
            target.exec(s("ATTACH DATABASE '%1' AS staged").arg(QString(stagingDir.path() + s("/database.sqlite"))));
            {
                db::Transaction tx(target);
                target.exec(s("INSERT INTO Spares (Name, Description, \"Group\", Price, Currency) "
                              "SELECT Name, Description, \"Group\", Price, Currency FROM staged.Spares WHERE true "
                              "ON CONFLICT (Name) DO UPDATE SET Description = excluded.Description, "
                              "\"Group\" = excluded.\"Group\", Price = excluded.Price, Currency = excluded.Currency"));
                tx.commit();
            }
            upsertMs += msSince(t1);
            upsertCpu += cpuMs() - c1;
            target.exec(s("DETACH DATABASE staged"));
        }
        ++iterations;
    }
    state.counters["merge_ms"] = mergeMs / iterations;
    // The key check and count behind the summary question, part of merge_ms.
    state.counters["plan_ms"] = planMs / iterations;
    state.counters["upsert_ms"] = upsertMs / iterations;
    state.counters["ratio_to_upsert"] = mergeMs / std::max(upsertMs, 1e-6);
    // On a loaded machine processor time compares more fairly than wall time.
    state.counters["merge_cpu_ms"] = mergeCpu / iterations;
    state.counters["cpu_ratio_to_upsert"] = mergeCpu / std::max(upsertCpu, 1e-6);
    state.counters["target_ms"] = 3000;
}

} // namespace

BENCHMARK(BM_MergeSpares100kInto50k)->Unit(benchmark::kMillisecond)->Iterations(3);
