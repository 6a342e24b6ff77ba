// Benchmarks of the price calculation: RecalculateAllProducts followed by
// RecalculateProject through the data module's event-driven handlers, on a
// project of N products with 20 price rows each (10 of the product, 10 of
// its two accessories). Beside it, in the same run, the same arithmetic as
// one pass of SQL UPDATE statements; `ratio` is handlers / SQL.
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/TestWorkspace.h"
#include "../support/QueryCount.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

using namespace kiro;

namespace {

using Clock = std::chrono::steady_clock;

// Turns a Latin-1 literal into a QString for table, column and SQL texts.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Each product gets 10 price rows of its own plus 5 for each of its 2 accessories, so 20 rows per
// product. `price_rows` is computed from these three constants.
constexpr int kOwnRows = 10;
constexpr int kAccessories = 2;
constexpr int kRowsPerAccessory = 5;

// A laid-out installation with one project of `products` products, opened
// by the data module and standing on that project.
struct Installation {
    // bench::countQueries runs before any database is laid out or opened.
    // PriceChangeServerToSqlite later reads per-connection counts through bench::queriesSoFar.
    explicit Installation(int products, test::Backend backend = test::Backend::Sqlite)
    {
        bench::countQueries();
        // The workspace starts with no projects, so the single project inserted by fill is the one
        // first() lands on.
        ws.layOutDatabases(test::TestWorkspace::Projects::Empty, backend);
        settings().open(ws.workIni());
        data = std::make_unique<TFormData>();
        data->FormDataCreate();
        data->bindPricingHandlers();
        if (!data->OpenSession() || !data->OpenSystem() || !data->OpenProjects())
            throw std::runtime_error("the databases did not open");
        fill(products);
        data->table(s("TableProjects")).refresh();
        data->table(s("TableProjects")).first();
    }

    // Binds `values` positionally from 0 after clearing the previous bindings. The count must
    // match the statement's `?` marks.
    void exec(db::Query& q, const QVariantList& values)
    {
        q.clearBindings();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        q.execSql();
    }

    void fill(int products)
    {
        db::Connection& c = data->database(s("DatabaseProjects"));
        db::Transaction t(c);
        db::Query q(c);
        q.setSql(s("INSERT INTO Projects (ID, Name, ProjCurrency, PriceManual) VALUES (?, ?, ?, ?)"));
        exec(q, {projectID, s("Bench"), s("EUR"), 0});
        q.setSql(
            s("INSERT INTO ProjCurrencies (ID, ProjectID, Name, Factor, Rate, OneToOne) VALUES (?, ?, ?, ?, ?, ?)"));
        // OneToOne is what the factor F divides. EUR is 1, USD 0.9 and SEK 0.1 (rate 10 over
        // factor 100), so F(USD, EUR) = 0.9 / 1 = 0.9 and F(EUR, USD) ≈ 1.111.
        exec(q, {s("C1"), projectID, s("EUR"), 1, 1.0, 1.0});
        exec(q, {s("C2"), projectID, s("USD"), 1, 0.9, 0.9});
        exec(q, {s("C3"), projectID, s("SEK"), 100, 10.0, 0.1});
        db::Query product(c, s("INSERT INTO Products (ID, ProjectID, \"Order\", Name, ProdCurrency, TotalCurrency, "
                               "Qty, TotalPriceComm) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        db::Query accessory(
            c, s("INSERT INTO Accessories (ID, ProductID, \"Order\", Name, Qty, AddOption) VALUES (?, ?, ?, ?, ?, ?)"));
        db::Query price(c, s("INSERT INTO DetailPrices (ID, ProductID, AccessoryID, Keyword, ListPrice, ListCurrency, "
                             "NetCurrency, QuotCurrency, Discount, FreightFactor, Contribution, Discount2, Qty, "
                             "AddOption) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        int rowNo = 0;
        for (int p = 0; p < products; ++p) {
            const QString pid = QStringLiteral("P%1").arg(p, 5, 10, QLatin1Char('0'));
            // Each third product from P00000 is priced in USD and the rest in EUR, all totalled in
            // EUR. Qty cycles 1 to 4 and TotalPriceComm cycles 0 to 9.
            exec(product, {pid, projectID, p + 1, s("Pump"), p % 3 == 0 ? s("USD") : s("EUR"), s("EUR"), 1 + p % 4,
                           double(p % 10)});
            // rowNo runs across all products, so price row IDs R0000001, R0000002, … never repeat.
            // List prices are texts 100 to 136, in EUR on odd rows and USD on even ones. The first
            // discount is 10 to 14, and freight 5, contribution 20 and second discount 5 are
            // fixed.
            auto addRow = [&](const QString& accessoryID, int qty, bool addOption) {
                ++rowNo;
                exec(price, {QStringLiteral("R%1").arg(rowNo, 7, 10, QLatin1Char('0')), pid, accessoryID,
                             QStringLiteral("K%1").arg(rowNo % 20), QString::number(100 + rowNo % 37),
                             rowNo % 2 ? s("EUR") : s("USD"), s("EUR"), s("EUR"), 10.0 + rowNo % 5, 5.0, 20.0, 5.0, qty,
                             addOption});
            };
            for (int r = 0; r < kOwnRows; ++r)
                addRow(QString(), 1, false);
            for (int a = 0; a < kAccessories; ++a) {
                const QString aid = pid + QStringLiteral("A%1").arg(a);
                // Only the second accessory of every fifth product is an add option. Its rows
                // carry AddOption, so the product totals leave them out.
                const bool option = a == 1 && p % 5 == 0;
                exec(accessory, {aid, pid, a + 1, s("Coupling"), 2, option});
                for (int r = 0; r < kRowsPerAccessory; ++r)
                    addRow(aid, 2, option);
            }
        }
        t.commit();
    }

    // Reads ProjPriceProducts straight from the project database, so both ways of calculating are
    // compared on what they stored, not on a dataset's buffer.
    double projectPrice()
    {
        db::Query q(data->database(s("DatabaseProjects")), s("SELECT ProjPriceProducts FROM Projects WHERE ID = ?"));
        q.bindValue(0, projectID);
        q.open();
        return q.field(0).asFloat();
    }

    test::TestWorkspace ws;
    std::unique_ptr<TFormData> data;
    const QString projectID = s("BENCHPROJECT");
};

// The same arithmetic as the handlers, for every row of the project at
// once. F(a, b) is OneToOne(a) / OneToOne(b) in the project's currencies.
void sqlPass(db::Connection& c, const QString& projectID)
{
    // Template of F for two currency-name expressions, filled in through %1 and %2. NULLIF turns a
    // zero divisor into NULL, and COALESCE then yields 0, as it does when either currency is not
    // one of the project's.
    const QString f = s("COALESCE((SELECT a.OneToOne / NULLIF(b.OneToOne, 0) FROM ProjCurrencies a, ProjCurrencies b "
                        "WHERE a.ProjectID = :p AND b.ProjectID = :p AND a.Name = %1 AND b.Name = %2), 0)");
    // Limits a DetailPrices or Accessories update to the rows whose product belongs to the
    // project.
    const QString ofProject = s("ProductID IN (SELECT ID FROM Products WHERE ProjectID = :p)");
    // Order matters: each statement reads columns the earlier ones wrote. The row prices go first,
    // then accessory and product totals, then the product's quote price, and last the project sum.
    // Example, an all-EUR row listing 100: NetPrice 0.9 × 100 = 90; NLLC 90 / 0.95 ≈ 94.74;
    // BasePrice 94.74 / 0.8 ≈ 118.42; QuotPrice 0.95 × 118.42 = 112.50 when LocalListPrice is 0.
    const QStringList statements{
        s("UPDATE DetailPrices SET QuotCurrency = (SELECT ProdCurrency FROM Products WHERE Products.ID = "
          "DetailPrices.ProductID) WHERE ") +
            ofProject,
        s("UPDATE DetailPrices SET NetCurrFact = %1, QuotCurrFact = %2 WHERE %3")
            .arg(f.arg(s("DetailPrices.ListCurrency"), s("DetailPrices.NetCurrency")),
                 f.arg(s("DetailPrices.NetCurrency"), s("DetailPrices.QuotCurrency")), ofProject),
        s("UPDATE DetailPrices SET NetPrice = (1 - Discount / 100.0) * CAST(COALESCE(NULLIF(ManualPrice, ''), "
          "ListPrice) AS REAL) * NetCurrFact WHERE ") +
            ofProject,
        s("UPDATE DetailPrices SET NLLC = COALESCE(NetPrice * QuotCurrFact / NULLIF((100 - FreightFactor) / 100.0, 0), "
          "0) WHERE ") +
            ofProject,
        s("UPDATE DetailPrices SET BasePrice = COALESCE(NLLC / NULLIF((100 - Contribution) / 100.0, 0), 0) WHERE ") +
            ofProject,
        s("UPDATE DetailPrices SET QuotPrice = (1 - Discount2 / 100.0) * (CASE WHEN LocalListPrice <> 0 THEN "
          "LocalListPrice ELSE BasePrice END) WHERE ") +
            ofProject,
        s("UPDATE DetailPrices SET SumNLLC = Qty * NLLC, SumQuotPrice = Qty * QuotPrice WHERE ") + ofProject,
        s("UPDATE Accessories SET ProdPrice = (SELECT COALESCE(SUM(QuotPrice), 0) FROM DetailPrices d WHERE "
          "d.ProductID = Accessories.ProductID AND d.AccessoryID = Accessories.ID) WHERE ") +
            ofProject,
        s("UPDATE Products SET TotalPrice = (SELECT COALESCE(SUM(SumQuotPrice), 0) FROM DetailPrices d WHERE "
          "d.ProductID = Products.ID AND d.Alternate = 0 AND d.AddOption = 0), TotalPriceNLLC = (SELECT "
          "COALESCE(SUM(SumNLLC), 0) FROM DetailPrices d WHERE d.ProductID = Products.ID AND d.Alternate = 0 AND "
          "d.AddOption = 0), NetPrice = (SELECT COALESCE(SUM(NetPrice * QuotCurrFact), 0) FROM DetailPrices d WHERE "
          "d.ProductID = Products.ID AND d.Alternate = 0 AND d.AddOption = 0), ProdPrice = (SELECT "
          "COALESCE(SUM(QuotPrice), 0) FROM DetailPrices d WHERE d.ProductID = Products.ID AND (d.AccessoryID IS NULL "
          "OR d.AccessoryID = '')) WHERE ProjectID = :p"),
        s("UPDATE Products SET TotalProdPrice = TotalPrice + TotalAddCost + TotalPackTrans, TotalProdPriceNLLC = "
          "TotalPriceNLLC + TotalAddCostNLLC + TotalPackTransNLLC, TotalCurrency = (SELECT ProjCurrency FROM "
          "Projects WHERE ID = :p) WHERE ProjectID = :p"),
        s("UPDATE Products SET TotalPriceCurrFact = %1 WHERE ProjectID = :p")
            .arg(f.arg(s("Products.ProdCurrency"), s("Products.TotalCurrency"))),
        s("UPDATE Products SET TotalPriceQuotPrice = COALESCE(TotalProdPrice / NULLIF((100 - TotalPriceComm) / 100.0, "
          "0) / NULLIF((100 - TotalPriceFactorA) / 100.0, 0) / NULLIF((100 - TotalPriceFactorB) / 100.0, 0) * "
          "TotalPriceCurrFact, 0) WHERE ProjectID = :p"),
        s("UPDATE Products SET TotalPriceQuotPriceSum = Qty * (CASE WHEN ABS(TotalPriceQuotRounded) <= 0.000001 THEN "
          "TotalPriceQuotPrice ELSE TotalPriceQuotRounded END), TotalPriceQuotNLLC = Qty * TotalProdPriceNLLC * "
          "TotalPriceCurrFact WHERE ProjectID = :p"),
        s("UPDATE Projects SET ProjPriceProducts = (SELECT COALESCE(SUM(TotalPriceQuotPriceSum), 0) FROM Products "
          "WHERE ProjectID = :p AND Alternate = 0 AND AddOption = 0), ProjPriceProductsNLLC = (SELECT "
          "COALESCE(SUM(TotalPriceQuotNLLC), 0) FROM Products WHERE ProjectID = :p AND Alternate = 0 AND AddOption "
          "= 0) WHERE ID = :p"),
    };
    // All statements go through one query in one transaction. `:p` is bound again after each
    // setSql.
    db::Transaction t(c);
    db::Query q(c);
    for (const QString& sql : statements) {
        q.setSql(sql);
        q.bindValue(s(":p"), projectID);
        q.execSql();
    }
    t.commit();
}

void RecalculateAllAndProject(benchmark::State& state)
{
    const int products = int(state.range(0));
    Installation inst(products);
    TFormData& data = *inst.data;
    db::Connection& c = data.database(s("DatabaseProjects"));

    // Both ways must agree before either is timed.
    sqlPass(c, inst.projectID);
    // The SQL pass writes first, then the handlers recalculate the same columns, and the two
    // project sums are compared before timing.
    const double bySql = inst.projectPrice();
    if (!data.RecalculateAllProducts() || !data.RecalculateProject()) {
        state.SkipWithError("the recalculation failed");
        return;
    }
    const double byHandlers = inst.projectPrice();
    // The tolerance is relative, with a floor of 1. A sum of 50 000 may differ by 0.05, and sums
    // below 1 only by 0.000001.
    if (std::fabs(bySql - byHandlers) > 1e-6 * std::max(1.0, std::fabs(bySql))) {
        state.SkipWithError(QStringLiteral("handlers %1, SQL %2").arg(byHandlers).arg(bySql).toStdString().c_str());
        return;
    }

    double handlerSeconds = 0;
    double sqlSeconds = 0;
    std::clock_t handlerCpu = 0;
    std::clock_t sqlCpu = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        // std::clock counts this process's processor time, so `cpu_ms` leaves out time spent
        // waiting, unlike the steady-clock figures.
        const std::clock_t ca = std::clock();
        data.RecalculateAllProducts();
        data.RecalculateProject();
        const auto b = Clock::now();
        const std::clock_t cb = std::clock();
        // The SQL pass runs with the framework's clock paused, so its reported time is the
        // handlers'. The SQL pass's own wall and processor times are still collected by hand.
        state.PauseTiming();
        sqlPass(c, inst.projectID);
        const auto d = Clock::now();
        sqlCpu += std::clock() - cb;
        handlerCpu += cb - ca;
        state.ResumeTiming();
        handlerSeconds += std::chrono::duration<double>(b - a).count();
        sqlSeconds += std::chrono::duration<double>(d - b).count();
    }
    state.counters["cpu_ms"] = double(handlerCpu) * 1000.0 / CLOCKS_PER_SEC / double(state.iterations());
    state.counters["cpu_ratio"] = sqlCpu > 0 ? double(handlerCpu) / double(sqlCpu) : 0;
    // Example: 500 products give 500 × (10 + 2 × 5) = 10 000 price rows.
    state.counters["price_rows"] = products * (kOwnRows + kAccessories * kRowsPerAccessory);
    state.counters["sql_ms"] = sqlSeconds / double(state.iterations()) * 1000;
    state.counters["ratio"] = sqlSeconds > 0 ? handlerSeconds / sqlSeconds : 0;
}

// One price change as a user makes it: a discount typed into a price row
// and posted, which recomputes the row, its product, the product's line and
// the project. With the project database on a local server beside the same
// on SQLite, in the same run: `ratio` is server / SQLite, `queries_*` what
// one change sends to either.
void PriceChangeServerToSqlite(benchmark::State& state)
{
    const int products = int(state.range(0));
    // One full installation per backend, each with its own workspace and data module.
    struct Side {
        Side(int products, test::Backend backend)
            : inst(products, backend)
        {
            TFormData& data = *inst.data;
            data.table(s("TableProducts")).last();
        }
        // Only the edit and post are timed. `seconds` adds up over the rounds, but `queries` keeps
        // just the last change's count.
        void change(int round)
        {
            db::Dataset& prices = inst.data->table(s("TableProdPrices"));
            db::Connection& c = inst.data->database(s("DatabaseProjects"));
            const qint64 before = bench::queriesSoFar(c);
            const auto t0 = Clock::now();
            prices.edit();
            // Round 1 sets 11, round 2 sets 10, and so on. Each post therefore changes the
            // discount and triggers a recalculation.
            prices.fieldByName(s("Discount")).setValue(10 + round % 2);
            prices.post();
            seconds += std::chrono::duration<double>(Clock::now() - t0).count();
            queries = bench::queriesSoFar(c) - before;
        }
        Installation inst;
        double seconds = 0;
        qint64 queries = 0;
    };
    // Both sides are built before the loop, and each round changes SQLite first and then the
    // server with the same round number. The two projects therefore stay equal.
    Side sqlite(products, test::Backend::Sqlite);
    Side server(products, test::Backend::Postgres);
    int round = 0;
    for (auto _ : state) {
        ++round;
        sqlite.change(round);
        server.change(round);
    }
    const double onSqlite = sqlite.inst.projectPrice();
    const double onServer = server.inst.projectPrice();
    // Checked after the timed rounds: both backends must end with the same project sum, within the
    // same relative tolerance as above.
    if (std::fabs(onSqlite - onServer) > 1e-6 * std::max(1.0, std::fabs(onSqlite))) {
        state.SkipWithError(QStringLiteral("server %1, SQLite %2").arg(onServer).arg(onSqlite).toStdString().c_str());
        return;
    }
    const double n = double(state.iterations());
    state.counters["sqlite_ms"] = 1e3 * sqlite.seconds / n;
    state.counters["server_ms"] = 1e3 * server.seconds / n;
    state.counters["ratio"] = server.seconds / sqlite.seconds;
    state.counters["queries_sqlite"] = double(sqlite.queries);
    state.counters["queries_server"] = double(server.queries);
}

} // namespace

// 20 changes on a project of 50 products.
BENCHMARK(PriceChangeServerToSqlite)->Arg(50)->ArgName("products")->Unit(benchmark::kMillisecond)->Iterations(20);

// Two project sizes of 5 iterations each: 1 000 and 10 000 price rows.
BENCHMARK(RecalculateAllAndProject)
    ->Arg(50)
    ->Arg(500)
    ->ArgName("products")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Supplies main, which initialises the framework and runs the benchmarks registered above.
BENCHMARK_MAIN();
