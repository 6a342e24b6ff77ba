// Benchmarks of the transfer file on a project of 200 products, each with 20
// price rows, 10 technical-data rows, 5 parts and 2 accessories (with 2
// price rows each), every field of every row set:
//
//   WriteAndReadProject      the file written to disk and read back into
//                            another project database (the target: 300 ms),
//                            beside the bare SQL copy of the same rows
//                            between the two databases
//   CreateAndInsertDocument  the same through the data module, as a paste
//                            does it: CreateKIROFile, then InsertDocument
//                            with its re-reading of the tables and the
//                            recalculation of every product of the copy
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "support/RecordingInteraction.h"
#include "../support/TransferProject.h"
#include "support/TestWorkspace.h"
#include "transfer/TransferSupport.h"
#include "tree/transfer/DumpFileDocument.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kiro;
using kiro::test::s;
using kiro::bench::fillProject;

namespace {

// The floor of any copy: every row of the source read by one SELECT a table
// and inserted into the target as it stands, values as the database keeps
// them, no file in between. Milliseconds, the median of five rounds.
double bareSqlCopyMs(db::Connection& source, db::Connection& target)
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        db::Transaction scratch(target);
        for (const QString& table : source.tableNames()) {
            db::StatementHandle read = source.statement(QStringLiteral("SELECT * FROM %1").arg(source.quote(table)));
            std::unique_ptr<db::SqlStatement> write;
            while (read->step()) {
                const int columns = read->columnCount();
                if (!write) {
                    QStringList marks;
                    for (int c = 0; c < columns; ++c)
                        marks << s("?");
                    write = target.driver().prepare(
                        QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(target.quote(table), marks.join(u',')));
                }
                write->clearBindings();
                for (int c = 0; c < columns; ++c)
                    write->bind(c, read->naturalValue(c));
                write->step();
                write->reset();
            }
            read->reset();
        }
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6);
        scratch.rollback();
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

void WriteAndReadProject(benchmark::State& state)
{
    kiro::test::ProjectDb source;
    fillProject(source.connection(), s("PRJ"));
    kiro::test::ProjectDb target;
    QTemporaryDir dir;
    const QString path = dir.filePath(s("Bench.KIRO_PRJ"));
    const double baselineMs = bareSqlCopyMs(source.connection(), target.connection());
    qint64 bytes = 0;
    int rows = 0;
    qint64 timedNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TDumpFilePut put(path);
        put.WriteHeader({1, s("Bench"), 1});
        put.WriteItem(source.connection(), 1, s("PRJ"));
        put.finish();
        bytes = put.bytes().size();
        // Read inside a transaction that is undone afterwards, so that every
        // round meets the same target.
        db::Transaction scratch(target.connection());
        TDumpFileGet get(path);
        rows = get.ReadDocument(target.connection(), {}).rows;
        timedNs += timer.nsecsElapsed();
        state.PauseTiming();
        scratch.rollback();
        state.ResumeTiming();
    }
    state.counters["file_kB"] = double(bytes) / 1024.0;
    state.counters["rows"] = rows;
    state.counters["sql_copy_ms"] = baselineMs;
    if (state.iterations() > 0 && baselineMs > 0)
        state.counters["ratio_to_sql_copy"] = double(timedNs) / 1e6 / double(state.iterations()) / baselineMs;
}
BENCHMARK(WriteAndReadProject)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The two halves apart, to see where the time goes.
void WriteProject(benchmark::State& state)
{
    kiro::test::ProjectDb source;
    fillProject(source.connection(), s("PRJ"));
    for (auto _ : state) {
        TDumpFilePut put(QString{});
        put.WriteHeader({1, s("Bench"), 1});
        put.WriteItem(source.connection(), 1, s("PRJ"));
        benchmark::DoNotOptimize(put.bytes().size());
    }
}
BENCHMARK(WriteProject)->Unit(benchmark::kMillisecond);

void ReadProject(benchmark::State& state)
{
    kiro::test::ProjectDb source;
    fillProject(source.connection(), s("PRJ"));
    TDumpFilePut put(QString{});
    put.WriteHeader({1, s("Bench"), 1});
    put.WriteItem(source.connection(), 1, s("PRJ"));
    kiro::test::ProjectDb target;
    for (auto _ : state) {
        db::Transaction scratch(target.connection());
        TDumpFileGet get(put.bytes(), s("Bench.KIRO_PRJ"));
        benchmark::DoNotOptimize(get.ReadDocument(target.connection(), {}).rows);
        state.PauseTiming();
        scratch.rollback();
        state.ResumeTiming();
    }
}
BENCHMARK(ReadProject)->Unit(benchmark::kMillisecond);

void CreateAndInsertDocument(benchmark::State& state)
{
    kiro::test::TestWorkspace ws;
    ws.layOutDatabases();
    settings().open(ws.workIni());
    kiro::test::RecordingInteraction messages;
    TFormData data;
    data.FormDataCreate();
    if (!data.OpenSession() || !data.OpenSystem() || !data.OpenLang() || !data.OpenProjects()) {
        state.SkipWithError("the databases did not open");
        return;
    }
    db::Connection& projects = data.database(s("DatabaseProjects"));
    fillProject(projects, s("PRJ"));
    data.table(s("TableProjects")).refresh();
    TInsertOptions options;
    options.ask = false;
    for (auto _ : state) {
        const QString path = CreateKIROFile(data, 1, s("PRJ"));
        const TInsertResult r = InsertDocument(data, {}, path, options);
        state.PauseTiming();
        if (r.outcome != TInsertResult::Outcome::Inserted) {
            state.SkipWithError("not inserted");
            break;
        }
        data.table(s("TableProjects")).locate(s("ID"), r.id);
        data.DeleteProjectRow();
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(CreateAndInsertDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
