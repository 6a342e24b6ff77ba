// The external catalogue with 50 000 articles from a deterministic generator:
// showing the catalogue dialog (its FormShow re-reads the catalogue) and one
// Enter-search in it, each beside the bare SQLite query through the C API,
// measured in the same run (ratio_to_sql). Target: 200 ms each. Offscreen;
// the application object comes from the program's main.
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "links/DlgExtProds.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

using namespace kiro;

namespace {

using Clock = std::chrono::steady_clock;
// Row count of the generated catalogue; both benchmarks run against this one size, so the bare
// query always reads the same 50 000 rows.
constexpr int kArticles = 50000;

// Converts from UTF-8 because some generated texts carry non-ASCII letters, such as "Ström pump"
// and "Flänsad ventil".
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// std::clock gives the process's processor time in ticks, scaled here to milliseconds: with
// CLOCKS_PER_SEC at 1 000 000, a clock of 2 500 000 gives 2500 ms.
double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// The opening order matters: the workspace's databases are laid out and the settings opened before
// the data module is created, and the external database must be open before generate() writes into
// it.
struct Catalogue {
    Catalogue()
    {
        ws.layOutDatabases();
        settings().open(ws.workIni());
        app().setCurrentUserID(s("ANNA"));
        data.FormDataCreate();
        data.OpenSession();
        data.OpenSystem();
        data.OpenLang();
        data.OpenAddress();
        data.OpenExternal();
        generate();
        // Refreshed after the inserts so that the dataset holds the 50 000 generated rows.
        data.table(s("TableExternalProducts")).refresh();
    }

    void generate()
    {
        const QStringList groups{s("PUMPS"), s("VALVES"), s("GAUGES"), s("MOTORS"), s("SEALS"), s("FILTERS")};
        const QStringList words{s("Gate valve"), s("Pressure gauge"), s("Ström pump"), s("Motor"),
                                s("Mechanical seal"), s("Strainer"), s("Flänsad ventil"), s("Impeller")};
        const QStringList suppliers{s("ACMEVALVE"), s("GAUGECO"), s("SEP"), s("NORDMOTOR"), s("SEALTEC")};
        const QStringList currencies{s("SEK"), s("EUR"), s("GBP"), s("USD")};
        // A fixed seed and a linear congruential step modulo 2^32 give the same catalogue on every
        // run; the shift drops the low bits, whose periods are short in such a generator. The
        // first call returns 1037292.
        quint32 seed = 4711;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        db::Connection& external = data.database(s("DatabaseExternal"));
        // All 50 000 inserts share this one transaction and are committed together after the loop.
        db::Transaction transaction(external);
        // "Group" and "24h" are quoted because one is an SQL keyword and the other starts with a
        // digit.
        db::Query insert(external, s("INSERT INTO ExternalProducts (Name, Description, \"Group\", Segment, Price, "
                                     "Currency, Supplier, \"24h\") VALUES (:n, :d, :g, :sg, :p, :c, :s, :h)"));
        for (int i = 0; i < kArticles; ++i) {
            // Zero-padded to six digits, so row 42 is named "ART-000042".
            insert.bindValue(s("n"), s("ART-%1").arg(i, 6, 10, QLatin1Char('0')));
            // The size suffix is 25 times 1 to 12, so it runs from DN25 to DN300.
            insert.bindValue(s("d"), words.at(int(next() % words.size())) + s(" DN%1").arg(25 * (1 + next() % 12)));
            insert.bindValue(s("g"), groups.at(int(next() % groups.size())));
            insert.bindValue(s("sg"), s("S%1").arg(next() % 20));
            // Prices from 0.00 to 9999.99 in steps of one hundredth.
            insert.bindValue(s("p"), double(next() % 1000000) / 100.0);
            insert.bindValue(s("c"), currencies.at(int(next() % currencies.size())));
            insert.bindValue(s("s"), suppliers.at(int(next() % suppliers.size())));
            insert.bindValue(s("h"), next() % 2 == 0);
            insert.execSql();
        }
        transaction.commit();
    }

    // The database file itself, which bareQueryMs opens on its own connection, apart from the
    // application's.
    QString file() const { return data.database(s("DatabaseExternal")).directory() + s("/database.sqlite"); }

    test::TestWorkspace ws;
    test::RecordingInteraction messages;
    TFormData data;
};

// Built on the first benchmark that needs it and shared by both, so the 50 000 inserts happen once
// per run.
std::unique_ptr<Catalogue> g_catalogue;

Catalogue& catalogue()
{
    if (!g_catalogue) {
        g_catalogue = std::make_unique<Catalogue>();
        // Post routines run when the application object is destroyed, so the catalogue and its
        // data module go while it still exists.
        qAddPostRoutine([] { g_catalogue.reset(); });
    }
    return *g_catalogue;
}

// The bare query through the C API: every column of the matching rows read.
double bareQueryMs(const QString& databaseFile, const QByteArray& sql, const QByteArray& search = {})
{
    sqlite3* db = nullptr;
    // Opened read-only and before the clock starts, so the opening is not part of the figure.
    sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto t0 = Clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    // The one binding serves every ?1 in the statement; SQLITE_TRANSIENT makes SQLite take its own
    // copy of the text.
    if (!search.isEmpty())
        sqlite3_bind_text(st, 1, search.constData(), -1, SQLITE_TRANSIENT);
    int rows = 0;
    // Each column is fetched as text so that every value of every matching row is converted and
    // read, as the dialog has to do; the values themselves are discarded.
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            sqlite3_column_text(st, c);
        ++rows;
    }
    sqlite3_finalize(st);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    sqlite3_close(db);
    // Keeps the row count, and with it the loop, from being optimised away.
    benchmark::DoNotOptimize(rows);
    return ms;
}

// Takes a copy so the caller's samples keep their order; for an even count it picks the upper
// middle value, so {1, 2, 3, 4} gives 3, and none gives 0.
double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.empty() ? 0 : runs[runs.size() / 2];
}

void report(benchmark::State& state, const std::vector<double>& wall, const std::vector<double>& cpu,
            const std::vector<double>& bare)
{
    state.counters["median_ms"] = median(wall);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["sql_ms"] = median(bare);
    // The floor of 1e-6 keeps the division finite when the bare median is 0: a 120 ms wall median
    // beside an 8 ms bare one gives 15.
    state.counters["ratio_to_sql"] = median(wall) / std::max(median(bare), 1e-6);
    state.counters["target_ms"] = 200;
}

// Opening the dialog until it is on screen: FormShow re-reads the catalogue.
void BM_CatalogueFormShow(benchmark::State& state)
{
    Catalogue& c = catalogue();
    std::vector<double> wall, cpu, bare;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        // The dialog is built, shown and destroyed inside each iteration, so its construction is
        // part of the wall and CPU figures.
        TDlgExtProds dialog(c.data, false);
        dialog.show();
        // Lets the show and paint events run, so the timed span covers the form until it is drawn.
        QApplication::processEvents();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
        // Overwritten on every iteration, so it holds the record count after the last opening.
        state.counters["shown"] = c.data.table(s("TableExternalProducts")).recordCount();
        dialog.hide();
        // Measured after the dialog's figures are taken, so the bare query's own time stays out of
        // them.
        bare.push_back(bareQueryMs(c.file(), "SELECT * FROM ExternalProducts"));
    }
    report(state, wall, cpu, bare);
}

// One Enter in the search field until the filtered grid is drawn, beside the
// bare query over the five searched columns.
void BM_CatalogueEnterSearch(benchmark::State& state)
{
    Catalogue& c = catalogue();
    // One dialog for all iterations: only the search is timed, not the opening.
    TDlgExtProds dialog(c.data, false);
    dialog.show();
    QApplication::processEvents();
    // upper() on both sides makes the match case-insensitive for ASCII letters, so "gate" finds
    // every "Gate valve".
    const QByteArray sql = "SELECT * FROM ExternalProducts WHERE instr(upper(Name), upper(?1)) > 0 OR "
                           "instr(upper(Description), upper(?1)) > 0 OR instr(upper(\"Group\"), upper(?1)) > 0 OR "
                           "instr(upper(Supplier), upper(?1)) > 0 OR instr(upper(Segment), upper(?1)) > 0";
    std::vector<double> wall, cpu, bare;
    for (auto _ : state) {
        // An empty search first puts the grid back in its unfiltered state, so that each timed
        // search starts from the same state; this reset is outside the wall and CPU figures.
        dialog.txtSearch()->clear();
        dialog.txtSearchEnter();
        QApplication::processEvents();
        // The text is set before the clock starts, so only the Enter and the redraw are timed.
        dialog.txtSearch()->setText(s("gate"));
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        dialog.txtSearchEnter();
        QApplication::processEvents();
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
        bare.push_back(bareQueryMs(c.file(), sql, "gate"));
    }
    // Read once after the loop, with "gate" still in the search field.
    state.counters["shown"] = c.data.table(s("TableExternalProducts")).recordCount();
    report(state, wall, cpu, bare);
}

} // namespace

// Fixed, small iteration counts, since each iteration takes a whole opening or search.
BENCHMARK(BM_CatalogueFormShow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CatalogueEnterSearch)->Unit(benchmark::kMillisecond)->Iterations(10);
