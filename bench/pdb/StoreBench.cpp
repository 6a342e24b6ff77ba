// Storing a configuration into a project: a demonstration product switched
// between ES1ASS12A4 and ES3BCC24P3, so that every store replaces the parts,
// documents, comments, technical data and price rows, writes a log entry and
// ends with the live reload of the item. The value change before each store
// is not timed. Target: at most 200 ms per store.
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "pdb/DataPDB.h"
#include "pdb/PDB.h"
#include "pdb/Store.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"
#include "../support/QueryCount.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <stdexcept>

using namespace kiro;
using namespace kiro::pdb;

namespace {

class ProductNode : public PDBStoreHost {
public:
    int selectedNodeKind() const override { return 2; }
};

struct StoreSetup {
    explicit StoreSetup(test::Backend backend = test::Backend::Sqlite)
    {
        // Query counting is switched on before any database opens, so the connections opened below
        // are the ones counted by `queriesSoFar`.
        bench::countQueries();
        ws.layOutDatabases(test::TestWorkspace::Projects::Empty, backend);
        settings().open(ws.workIni());
        data.FormDataCreate();
        data.bindPricingHandlers();
        data.bindItemRuleHandlers();
        // Session, system and projects are opened in that order, and the `&&` stops at the first
        // that fails, so the later ones are not tried.
        if (!(data.OpenSession() && data.OpenSystem() && data.OpenProjects()))
            throw std::runtime_error("the databases did not open");
        // The configurator looks up product data in this folder under the executable directory, so
        // it is set before a product is created.
        settings().databases().PDB = ws.exeDir() + QStringLiteral("/PDB_1.80/");
        db::Dataset& projects = data.table(QStringLiteral("TableProjects"));
        projects.append();
        projects.fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("Bench"));
        projects.fieldByName(QStringLiteral("ProjCurrency")).setValue(QStringLiteral("EUR"));
        projects.post();
        // The project above uses EUR as its currency, so a EUR row with factor and rate 1 is added
        // for the stores to price against.
        db::Dataset& c = data.table(QStringLiteral("TableCurrencies"));
        c.append();
        c.fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("EUR"));
        c.fieldByName(QStringLiteral("Factor")).setValue(1);
        c.fieldByName(QStringLiteral("Rate")).setValue(1);
        c.post();
        // An empty result from `CreateProductPDB` means no product was created, and setup stops
        // here.
        if (store.CreateProductPDB(false).isEmpty())
            throw std::runtime_error("no product");
        // One store is done during setup, so that even the first timed store replaces rows that
        // already exist.
        choose(QStringLiteral("ES1ASS12A4"));
        store.StorePDB(StoreFlags::updateComplete());
    }

    void choose(const QString& code)
    {
        cfg.setArtNrText(code);
        cfg.PDARavova(ActArticleNumber);
    }

    test::TestWorkspace ws;
    test::RecordingInteraction messages;
    TFormData data;
    TFormDataPDB dataPDB;
    PDBConfigurator cfg;
    ProductNode host;
    // Members are built in the order they are declared, so `store` must stay last: it takes
    // references to `data`, `dataPDB`, `cfg` and `host`.
    PDBStore store{data, dataPDB, cfg, host};
};

StoreSetup& setup()
{
    // The setup is built once, on first use, and both benchmarks share it, so the project keeps
    // the rows of every earlier store.
    static StoreSetup s;
    return s;
}

void BM_StoreConfiguration(benchmark::State& state)
{
    StoreSetup& s = setup();
    int n = 0;
    int failed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // With n = 0 the first code is ES3BCC24P3, which differs from the ES1ASS12A4 stored in
        // setup, so every timed store switches the code.
        s.choose(n++ % 2 ? QStringLiteral("ES1ASS12A4") : QStringLiteral("ES3BCC24P3"));
        state.ResumeTiming();
        // A failed store is counted and the loop goes on, so `failed` shows how many stores went
        // wrong and the timings still cover every iteration.
        if (!s.store.StorePDB(StoreFlags::updateComplete()))
            ++failed;
    }
    state.counters["failed"] = double(failed);
    state.counters["parts"] = double(s.data.table(QStringLiteral("TableProdParts")).recordCount());
}

} // namespace

BENCHMARK(BM_StoreConfiguration)->Unit(benchmark::kMillisecond)->Iterations(40);

// The same store with the project database on a local server, beside the
// store on SQLite in the same run: `ratio` is server / SQLite, `queries_*`
// what one store sends to either.
void BM_StoreConfigurationServerToSqlite(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    StoreSetup& sqlite = setup();
    // The server setup is also built only once, on the first call, and it is built outside the
    // timing loop.
    static StoreSetup server(test::Backend::Postgres);
    double seconds[2] = {0, 0};
    qint64 queries[2] = {0, 0};
    int failed = 0;
    int n = 0;
    for (auto _ : state) {
        const QString code = n++ % 2 ? QStringLiteral("ES1ASS12A4") : QStringLiteral("ES3BCC24P3");
        int side = 0;
        // Both setups store the same code in each iteration, so the two timings compare the same
        // work.
        for (StoreSetup* s : {&sqlite, &server}) {
            s->choose(code);
            db::Connection& c = s->data.database(QStringLiteral("DatabaseProjects"));
            const qint64 before = bench::queriesSoFar(c);
            const auto t0 = Clock::now();
            if (!s->store.StorePDB(StoreFlags::updateComplete()))
                ++failed;
            seconds[side] += std::chrono::duration<double>(Clock::now() - t0).count();
            // This is assigned, not added, so each `queries_*` counter holds what the last store
            // sent on that side.
            queries[side] = bench::queriesSoFar(c) - before;
            ++side;
        }
    }
    const double iterations = double(state.iterations());
    state.counters["failed"] = double(failed);
    // Totals are divided by the iteration count: 20 iterations totalling 3 s on SQLite give a
    // `sqlite_ms` of 150.
    state.counters["sqlite_ms"] = 1e3 * seconds[0] / iterations;
    state.counters["server_ms"] = 1e3 * seconds[1] / iterations;
    state.counters["ratio"] = seconds[1] / seconds[0];
    state.counters["queries_sqlite"] = double(queries[0]);
    state.counters["queries_server"] = double(queries[1]);
}
BENCHMARK(BM_StoreConfigurationServerToSqlite)->Unit(benchmark::kMillisecond)->Iterations(20);
