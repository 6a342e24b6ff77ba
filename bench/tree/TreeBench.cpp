// Benchmark of the project tree's full rebuild (DBGetProjects) on a project
// database of 5 000 projects with 10 products of 3 accessories each, drawn
// offscreen. Beside it, in the same run, the time of reading the same rows
// with one SQL query per table; `ratio` is rebuild / SQL.
#include "../support/LargeProjectDatabase.h"
#include "../support/QueryCount.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/TestWorkspace.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/TreeHost.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace kiro;

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

struct Installation {
    explicit Installation(test::Backend backend = test::Backend::Sqlite)
    {
        bench::countQueries();
        ws.layOutDatabases(test::TestWorkspace::Projects::Empty, backend);
        settings().open(ws.workIni());
        data = std::make_unique<TFormData>();
        data->FormDataCreate();
        data->bindItemRuleHandlers();
        data->bindPricingHandlers();
        if (!data->OpenSession() || !data->OpenSystem() || !data->OpenLang() || !data->OpenProjects())
            throw std::runtime_error("the databases did not open");
        fill();
        data->table(s("TableProjects")).refresh();
    }

    db::Connection& db() { return data->database(s("DatabaseProjects")); }

    void fill()
    {
        bench::fillLargeProjectDatabase(db());
        // A server plans from its statistics, which its autovacuum gathers
        // within a minute of a bulk load; without them it scans whole
        // tables for one project's rows. Measured as a server runs: with them.
        if (dynamic_cast<db::PostgresDriver*>(&db().driver()))
            db().exec(s("ANALYZE"));
    }

    // The same rows, one query per table, each value read once.
    void readWithSql()
    {
        const char* queries[] = {
            "SELECT ID, Name, Revision, Latest, QuotCustName FROM Projects ORDER BY ID",
            "SELECT ID, ProjectID, \"Order\", Name, Tag, Description, Qty, PDB, TORVA, External, Spare, Alternate, "
            "AddOption, Complex FROM Products ORDER BY ProjectID, \"Order\"",
            "SELECT ID, ProductID, \"Order\", Name, Tag, Description, Qty, PDB, External, Spare, Alternate, AddOption "
            "FROM Accessories ORDER BY ProductID, \"Order\"",
            "SELECT ID, ProjectID, Name FROM Documents ORDER BY ProjectID",
            "SELECT ID, ProductID, Name FROM ProdDocuments ORDER BY ProductID",
        };
        for (const char* sql : queries) {
            db::Query q(db(), s(sql));
            q.open();
            const int n = q.fieldCount();
            std::vector<db::Field> fields;
            for (int i = 0; i < n; ++i)
                fields.push_back(q.field(i));
            for (; !q.eof(); q.next()) {
                for (const db::Field& f : fields)
                    benchmark::DoNotOptimize(f.value());
            }
        }
    }

    test::TestWorkspace ws;
    std::unique_ptr<TFormData> data;
};

Installation& installation(test::Backend backend = test::Backend::Sqlite)
{
    if (backend == test::Backend::Postgres) {
        static Installation onServer(backend);
        return onServer;
    }
    static Installation inst;
    return inst;
}

double secondsOf(const std::function<void()>& work, int runs)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        work();
    return double(timer.nsecsElapsed()) / 1e9 / runs;
}

void BM_DBGetProjects(benchmark::State& state)
{
    Installation& inst = installation();
    ThmTreeView view;
    view.resize(300, 800);
    view.show();
    TreeHost host;
    TProjectTree tree(*inst.data, view, host);
    tree.viewState() = TTreeViewState{};
    QElapsedTimer timer;
    qint64 total = 0;
    std::clock_t cpu = 0;
    for (auto _ : state) {
        timer.start();
        const std::clock_t c0 = std::clock();
        tree.DBGetProjects();
        QApplication::processEvents(); // the first paint of the rebuilt tree
        total += timer.nsecsElapsed();
        cpu += std::clock() - c0;
    }
    const double rebuild = double(total) / 1e9 / double(state.iterations());
    const double rebuildCpu = double(cpu) / CLOCKS_PER_SEC / double(state.iterations());
    const std::clock_t c0 = std::clock();
    const double sql = secondsOf([&] { inst.readWithSql(); }, 3);
    const double sqlCpu = double(std::clock() - c0) / CLOCKS_PER_SEC / 3;
    state.counters["nodes"] = double(view.topLevelItemCount());
    state.counters["rebuild_s"] = rebuild;
    state.counters["sql_s"] = sql;
    state.counters["ratio"] = rebuild / sql;
    state.counters["cpu_ratio"] = rebuildCpu / sqlCpu;

    // What the user waits for afterwards: the lookup of the last accessory
    // of the last project (the deepest node of the tree, reached from the
    // top), and opening a project that was not opened yet.
    const QString last = QStringLiteral("P%1").arg(bench::kProjects - 1, 6, 10, QLatin1Char('0'));
    timer.start();
    QTreeWidgetItem* deepest = FindNodeByKindAndID(
        view, NodeKindAccessory, QStringLiteral("%1-%2-%3").arg(last).arg(bench::kProducts).arg(bench::kAccessories));
    state.counters["find_ms"] = double(timer.nsecsElapsed()) / 1e6;
    if (!deepest)
        state.SkipWithError("the last accessory is not in the tree");
    timer.start();
    view.expandItem(view.topLevelItem(view.topLevelItemCount() / 2));
    QApplication::processEvents();
    state.counters["expand_ms"] = double(timer.nsecsElapsed()) / 1e6;
}
BENCHMARK(BM_DBGetProjects)->Unit(benchmark::kMillisecond)->Iterations(5);

// The rebuild after the projects are read again from the database (as
// after a refresh: the rebuild alone reads nothing), then a project opened,
// with the project database on a local server beside the same on SQLite in
// the same run: `ratio` is server / SQLite, `queries_*` what one rebuild
// sends to either.
void BM_DBGetProjectsServerToSqlite(benchmark::State& state)
{
    struct Side {
        explicit Side(Installation& inst)
            : inst(inst)
            , tree(*inst.data, view, host)
        {
            view.resize(300, 800);
            tree.viewState() = TTreeViewState{};
        }
        void rebuild()
        {
            const qint64 before = bench::queriesSoFar(inst.db());
            QElapsedTimer timer;
            timer.start();
            inst.data->table(s("TableProjects")).refresh();
            tree.DBGetProjects();
            view.expandItem(view.topLevelItem(view.topLevelItemCount() / 2));
            seconds += double(timer.nsecsElapsed()) / 1e9;
            queries = bench::queriesSoFar(inst.db()) - before;
        }
        Installation& inst;
        ThmTreeView view;
        TreeHost host;
        TProjectTree tree;
        double seconds = 0;
        qint64 queries = 0;
    };
    Side sqlite(installation(test::Backend::Sqlite));
    Side server(installation(test::Backend::Postgres));
    for (auto _ : state) {
        sqlite.rebuild();
        server.rebuild();
    }
    if (sqlite.view.topLevelItemCount() != server.view.topLevelItemCount())
        state.SkipWithError("the two trees differ");
    const double n = double(state.iterations());
    state.counters["nodes"] = double(server.view.topLevelItemCount());
    state.counters["sqlite_ms"] = 1e3 * sqlite.seconds / n;
    state.counters["server_ms"] = 1e3 * server.seconds / n;
    state.counters["ratio"] = server.seconds / sqlite.seconds;
    state.counters["queries_sqlite"] = double(sqlite.queries);
    state.counters["queries_server"] = double(server.queries);
}
BENCHMARK(BM_DBGetProjectsServerToSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same tree sorted by customer (the dataset's own index order).
void BM_DBGetProjectsSorted(benchmark::State& state)
{
    Installation& inst = installation();
    ThmTreeView view;
    TreeHost host;
    TProjectTree tree(*inst.data, view, host);
    tree.viewState() = TTreeViewState{};
    inst.data->table(s("TableProjects")).setIndexFieldNames(s("QuotCustName"));
    for (auto _ : state)
        tree.DBGetProjects();
    inst.data->table(s("TableProjects")).setIndexName(QString());
}
BENCHMARK(BM_DBGetProjectsSorted)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
