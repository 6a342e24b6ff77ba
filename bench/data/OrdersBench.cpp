// Benchmarks of the order commands' engine with every row selected: the
// candidate rows made in the private database, all selected, and the one
// write transaction (orders, rows with their totals and the order sums
// through the data module's handlers, the project's status, the log).
// Beside it, in the same run, the same orders and rows as bare SQL inserts in
// one transaction; `ratio` is engine / SQL. `limit_ms` is the time a command
// may take at this size (100 ms at 50 products, 1 s at 500).
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Orders.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/TestWorkspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace kiro;

namespace {

using Clock = std::chrono::steady_clock;

// Turns a Latin-1 literal into a QString; every table, column and SQL text in this file goes
// through it.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// One laid-out workspace, opened by the data module with its pricing and item-rule handlers bound.
// It holds `suppliers` suppliers and one customer in the address database, and one project of
// `products` products in the project database. It stands on that project in TableProjects.
struct Installation {
    Installation(int products, int suppliers)
        : products(products)
        , suppliers(suppliers)
    {
        ws.layOutDatabases();
        settings().open(ws.workIni());
        app().setCurrentUserID(s("BENCH"));
        app().setCurrentUserName(s("Bench User"));
        data = std::make_unique<TFormData>();
        data->FormDataCreate();
        data->bindPricingHandlers();
        data->bindItemRuleHandlers();
        // If any of the four databases fails to open, the constructor throws, so nothing is timed
        // against a half-opened installation. The address database is opened because the suppliers
        // and the customer are written there.
        if (!data->OpenSession() || !data->OpenSystem() || !data->OpenAddress() || !data->OpenProjects())
            throw std::runtime_error("the databases did not open");
        // The rows are inserted by bare SQL, outside the datasets, so TableProjects is refreshed
        // before the locate can find the new project.
        fill();
        data->table(s("TableProjects")).refresh();
        data->table(s("TableProjects")).locate(s("ID"), projectID);
    }

    // Binds `values` positionally from 0 after clearing the previous statement's bindings. Their
    // count and order must match the statement's `?` marks.
    static void exec(db::Query& q, const QVariantList& values)
    {
        q.clearBindings();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        q.execSql();
    }

    void fill()
    {
        db::Connection& address = data->database(s("DatabaseAddress"));
        {
            db::Transaction t(address);
            db::Query q(address, s("INSERT INTO Suppliers (ID, Name, Address, Currency) VALUES (?, ?, ?, ?)"));
            // Supplier IDs run SUP0, SUP1, … Odd indexes get EUR and even ones SEK, so with 3
            // suppliers SUP1 is in EUR and SUP0 and SUP2 are in SEK.
            for (int i = 0; i < suppliers; ++i)
                exec(q, {supplier(i), s("Supplier %1").arg(i), s("Street %1\r\nTown").arg(i),
                         i % 2 ? s("EUR") : s("SEK")});
            q.setSql(s("INSERT INTO Customers (ID, Name, Address) VALUES (?, ?, ?)"));
            exec(q, {s("BENCHCUST"), s("Bench Customer"), s("Road 1")});
            t.commit();
        }
        data->table(s("TableSuppliers")).refresh();
        data->table(s("TableCustomers")).refresh();

        // The project, its two currencies and its products go in one transaction on the project
        // database.
        db::Connection& c = data->database(s("DatabaseProjects"));
        db::Transaction t(c);
        db::Query q(c, s("INSERT INTO Projects (ID, Name, ProjCurrency, QuotCustID, QuotNumber) VALUES (?, ?, ?, ?, ?)"));
        exec(q, {projectID, s("Bench"), s("SEK"), s("BENCHCUST"), s("Q-1")});
        q.setSql(s("INSERT INTO ProjCurrencies (ID, ProjectID, Name, Factor, Rate, OneToOne) VALUES (?, ?, ?, ?, ?, ?)"));
        exec(q, {s("C1"), projectID, s("SEK"), 1, 1.0, 1.0});
        exec(q, {s("C2"), projectID, s("EUR"), 1, 11.5, 11.5});
        q.setSql(s("INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, Description, ProdCurrency, "
                   "TotalCurrency, Qty, TotalProdPriceNLLC, TotalPriceQuotPrice, TechDataProductCentre) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // Products are P00000, P00001, … Each third one from P00000 is priced in EUR, and Qty
        // cycles 1 to 4. The centre goes round-robin over the suppliers: with 3 suppliers product
        // 4 goes to SUP1.
        for (int p = 0; p < products; ++p)
            exec(q, {s("P%1").arg(p, 5, 10, QLatin1Char('0')), projectID, p + 1, QString::number(p + 1),
                     s("Product %1").arg(p), s("Description"), p % 3 ? s("SEK") : s("EUR"), s("SEK"), 1 + p % 4,
                     100.0 + p, 150.0 + p, supplier(p % suppliers)});
        t.commit();
    }

    static QString supplier(int i) { return s("SUP%1").arg(i); }

    // The command's engine part.
    bool command(TOrderRun::Kind kind)
    {
        // The timed part is the rows built for the project, every row selected, and the one write.
        // The result is the write's `written` flag.
        TOrderRun run(*data, kind);
        run.BuildRows(projectID);
        run.SelectAll(true);
        return run.Write().written;
    }

    // The same orders and rows by bare SQL inserts, in one transaction.
    void bareInserts(bool purchase)
    {
        db::Connection& c = data->database(s("DatabaseProjects"));
        db::Transaction t(c);
        const QString orders = purchase ? s("PurchaseOrders") : s("CustomerOrders");
        const QString rows = purchase ? s("PurchaseOrderRows") : s("CustomerOrderRows");
        db::Query order(c, s("INSERT INTO %1 (ID, ProjectID, OrderNumber, OrderCurrency, InvoiceAddress, OrderSum) "
                             "VALUES (?, ?, ?, ?, ?, ?)")
                               .arg(orders));
        db::Query row(c, s("INSERT INTO %1 (ID, OrderID, ProductID, \"Select\", Tag, Name, Description, Price, "
                           "Currency, Qty, TotalPrice) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(rows));
        // A purchase run writes one order per supplier and deals the products round-robin over
        // them. With 50 products and 3 suppliers, orders 0 and 1 get 17 rows and order 2 gets 16.
        // A customer run writes one order with every product. Each row's TotalPrice is price times
        // quantity: product 5 gives 105 × 2 = 210.
        const int orderCount = purchase ? suppliers : 1;
        for (int o = 0; o < orderCount; ++o) {
            const QString orderID = TFormData::SetUniqueID();
            exec(order, {orderID, projectID, s("XXXXXX"), s("SEK"), s("Address"), 0.0});
            for (int p = o; p < products; p += orderCount)
                exec(row, {TFormData::SetUniqueID(), orderID, s("P%1").arg(p), QString::number(p + 1),
                           s("Product %1").arg(p), s("Description"), 100.0 + p, s("SEK"), 1 + p % 4,
                           (100.0 + p) * (1 + p % 4)});
        }
        t.commit();
    }

    // The workspace is declared before the data module, so the data module is destroyed first,
    // while the workspace still exists.
    test::TestWorkspace ws;
    std::unique_ptr<TFormData> data;
    QString projectID = s("BENCHPROJECT");
    int products;
    int suppliers;
};

// Each iteration writes into the same tables as the one before, through both the engine and the
// bare inserts, so later rounds run against more rows.
void OrderCommand(benchmark::State& state, TOrderRun::Kind kind)
{
    const int products = int(state.range(0));
    const int suppliers = int(state.range(1));
    Installation inst(products, suppliers);
    const bool purchase = kind == TOrderRun::Kind::Purchase;
    double engineSeconds = 0;
    double sqlSeconds = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        if (!inst.command(kind)) {
            state.SkipWithError("the write failed");
            return;
        }
        const auto b = Clock::now();
        // The bare inserts run with the framework's clock paused, so its reported time is the
        // engine's alone. The steady clock still measures them for `sql_ms`.
        state.PauseTiming();
        inst.bareInserts(purchase);
        const auto d = Clock::now();
        state.ResumeTiming();
        engineSeconds += std::chrono::duration<double>(b - a).count();
        sqlSeconds += std::chrono::duration<double>(d - b).count();
    }
    state.counters["limit_ms"] = products <= 50 ? 100 : 1000;
    state.counters["sql_ms"] = sqlSeconds / double(state.iterations()) * 1000;
    // If the SQL side took no measurable time, the ratio is 0 rather than a division by zero.
    state.counters["ratio"] = sqlSeconds > 0 ? engineSeconds / sqlSeconds : 0;
}

void CustomerOrderCommand(benchmark::State& state)
{
    OrderCommand(state, TOrderRun::Kind::Customer);
}

void PurchaseOrderCommand(benchmark::State& state)
{
    OrderCommand(state, TOrderRun::Kind::Purchase);
}

} // namespace

// Each size runs a fixed 5 iterations. The first pair is the 100 ms case and the second the 1 s
// case.
BENCHMARK(CustomerOrderCommand)
    ->Args({50, 3})
    ->Args({500, 10})
    ->ArgNames({"products", "suppliers"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(PurchaseOrderCommand)
    ->Args({50, 3})
    ->Args({500, 10})
    ->ArgNames({"products", "suppliers"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
