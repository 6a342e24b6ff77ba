// The storage engine on a PostgreSQL server against the same work on SQLite,
// in the same run: `ratio` is server time / SQLite time, `round_trips` the
// statements sent to the server for one repetition (SQLite has none).
// The server is the benchmark's own, on a Unix socket of this machine.
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/PostgresDriver.h"
#include "db/Query.h"
#include "support/PgServer.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

using namespace kiro::db;

namespace {

using Clock = std::chrono::steady_clock;

// As many tables as a project database, each with a project-like shape.
constexpr int kTables = 24;
// Table0 holds 20 000 rows for the query benchmark. Every other table holds 200.
constexpr int kRowsPerTable = 200;
constexpr int kQueryRows = 20000;

// Every table has the same ten fields, the primary key ID, the index Project on (ProjectID, Order)
// and the index ByName on Name. DBVer's default "1.4" is the marker openAll checks.
TableDef projectTable(int n)
{
    TableDef t;
    t.name = QStringLiteral("Table%1").arg(n);
    t.fields = {FieldDef::text("ID", 33).asRequired(),  FieldDef::text("ProjectID", 33),
                FieldDef::integer("Order"),             FieldDef::text("Name", 50),
                FieldDef::floating("Price"),            FieldDef::boolean("Latest").withDefault("False"),
                FieldDef::dateTime("Created"),          FieldDef::memo("Notes"),
                FieldDef::shortInt("Status"),           FieldDef::text("DBVer", 10).withDefault("1.4")};
    t.primaryKey = {"ID"};
    t.indexes = {IndexDef{"Project", {"ProjectID", "Order"}}, IndexDef{"ByName", {"Name"}, false, true}};
    return t;
}

// A database in its own temporary directory. On the server side, the benchmark's PostgreSQL server
// is attached to that directory before it is opened.
struct Database {
    QTemporaryDir dir;
    Connection db;
    bool server = false;

    explicit Database(bool onServer)
        : server(onServer)
    {
        if (onServer) {
            // Committing as durably as SQLite does (synchronous=FULL).
            kiro::test::PgServer::setDurable(true);
            // An empty text means the directory was attached, and any other text is thrown as the
            // error.
            const QString error = kiro::test::PgServer::instance().attachDirectory(dir.path());
            if (!error.isEmpty())
                throw std::runtime_error(error.toStdString());
        }
        db.open(dir.path(), Connection::OpenMode::CreateIfMissing);
        // Each database gets its own generator with the same seed 7, so the fills draw the same
        // sequence and both backends hold the same rows.
        QRandomGenerator rng(7);
        Transaction t(db);
        for (int n = 0; n < kTables; ++n) {
            const TableDef def = projectTable(n);
            db.createTable(def);
            fill(def.name, n == 0 ? kQueryRows : kRowsPerTable, rng);
        }
        t.commit();
        // A server database in use has its statistics (autovacuum gathers
        // them within a minute of a bulk change); without them the planner
        // may sort what an index gives in order, and the figures would depend
        // on whether autovacuum came by during the run.
        if (onServer)
            db.exec(QStringLiteral("ANALYZE"));
    }

    void fill(const QString& table, int rows, QRandomGenerator& rng)
    {
        auto st = db.statement(
            QStringLiteral("INSERT INTO %1 (ID, ProjectID, \"Order\", Name, Price, Latest, Created, Status) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(table));
        // One statement is bound, stepped and reset per row. IDs are ID00000000 upward, project
        // IDs P0000 to P0499, orders 0 to 99, and names cycle over 97 texts.
        for (int i = 0; i < rows; ++i) {
            st->bind(0, QStringLiteral("ID%1").arg(i, 8, 10, QLatin1Char('0')));
            st->bind(1, QStringLiteral("P%1").arg(int(rng.bounded(500)), 4, 10, QLatin1Char('0')));
            st->bind(2, int(rng.bounded(100)));
            st->bind(3, QStringLiteral("Pump series %1 with motor").arg(i % 97));
            st->bind(4, rng.bounded(10000.0));
            st->bind(5, rng.bounded(2) == 1);
            st->bind(6, QStringLiteral("2024-01-%1 10:00:00.000").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
            st->bind(7, int(rng.bounded(5)));
            st->step();
            st->reset();
        }
    }

    // The Postgres driver's count of round trips so far, or 0 on any other driver.
    qint64 roundTrips()
    {
        auto* pg = dynamic_cast<PostgresDriver*>(&db.driver());
        return pg ? pg->roundTrips() : 0;
    }
};

// Function-local statics: both databases are built on the first call, only once per process, and
// shared by all three benchmarks. Rows that postRows adds stay for later iterations.
Database& database(bool server)
{
    static Database sqlite(false);
    static Database postgres(true);
    return server ? postgres : sqlite;
}

// Opening the database and every table in it, as the project database is opened at start.
double openAll(Database& d, qint64& trips, double& connect)
{
    const QString dir = d.dir.path();
    const auto t0 = Clock::now();
    Connection c;
    c.open(dir);
    connect += std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<std::unique_ptr<Dataset>> tables;
    for (int n = 0; n < kTables; ++n) {
        auto ds = std::make_unique<Dataset>(c, QStringLiteral("Table%1").arg(n));
        ds->setIndexName("Project");
        ds->open();
        // A table whose DBVer default is not "1.4" throws and ends the run.
        if (c.declaredDefault(ds->tableName(), "DBVer") != QStringLiteral("1.4"))
            throw std::runtime_error("wrong schema marker");
        tables.push_back(std::move(ds));
    }
    const auto t1 = Clock::now();
    auto* pg = dynamic_cast<PostgresDriver*>(&c.driver());
    trips = pg ? pg->roundTrips() : 0;
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ServerOpenAllTables(benchmark::State& state)
{
    double onSqlite = 0;
    double onServer = 0;
    double connectSqlite = 0;
    double connectServer = 0;
    qint64 trips = 0;
    Database& sqlite = database(false);
    Database& server = database(true);
    for (auto _ : state) {
        // SQLite has no round trips, so its count is discarded.
        qint64 unused = 0;
        onSqlite += openAll(sqlite, unused, connectSqlite);
        onServer += openAll(server, trips, connectServer);
    }
    state.counters["connect_sqlite_ms"] = 1e3 * connectSqlite / double(state.iterations());
    state.counters["connect_server_ms"] = 1e3 * connectServer / double(state.iterations());
    state.counters["sqlite_ms"] = 1e3 * onSqlite / double(state.iterations());
    state.counters["server_ms"] = 1e3 * onServer / double(state.iterations());
    state.counters["ratio"] = onServer / onSqlite;
    // Taken from the last iteration only, not summed.
    state.counters["round_trips"] = double(trips);
    state.counters["tables"] = kTables;
}
BENCHMARK(BM_ServerOpenAllTables)->Unit(benchmark::kMillisecond)->Iterations(10);

// A query over many rows, every column of every row read.
double queryAll(Database& d, qint64& trips, double& checksum)
{
    // Prices are drawn from [0, 10000), so `Price >= 0` matches all 20 000 rows. The ORDER BY
    // follows the Project index.
    Query q(d.db, "SELECT ID, Name, Price, Latest, Created FROM Table0 WHERE Price >= ? ORDER BY ProjectID, \"Order\"");
    q.bindValue(0, 0.0);
    // Counted from before open, so the round trips include those made by open and by fetching the
    // rows.
    const qint64 before = d.roundTrips();
    const auto t0 = Clock::now();
    for (q.open(); !q.eof(); q.next()) {
        // Every column of every row is read, and the sum is kept with DoNotOptimize below, so no
        // read can be dropped.
        checksum += q.field(0).asString().size() + q.field(1).asString().size() + q.field(2).asFloat() +
                    (q.field(3).asBoolean() ? 1 : 0) + q.field(4).asString().size();
    }
    const auto t1 = Clock::now();
    trips = d.roundTrips() - before;
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ServerQueryManyRows(benchmark::State& state)
{
    double onSqlite = 0;
    double onServer = 0;
    qint64 trips = 0;
    double checksum = 0;
    Database& sqlite = database(false);
    Database& server = database(true);
    for (auto _ : state) {
        qint64 unused = 0;
        onSqlite += queryAll(sqlite, unused, checksum);
        onServer += queryAll(server, trips, checksum);
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["sqlite_ms"] = 1e3 * onSqlite / double(state.iterations());
    state.counters["server_ms"] = 1e3 * onServer / double(state.iterations());
    state.counters["ratio"] = onServer / onSqlite;
    state.counters["round_trips"] = double(trips);
    state.counters["rows"] = kQueryRows;
}
BENCHMARK(BM_ServerQueryManyRows)->Unit(benchmark::kMillisecond)->Iterations(10);

// Posting rows one by one through a dataset, in one transaction, as a pasted project is written.
double postRows(Database& d, int round, qint64& trips)
{
    // The dataset is opened before the clock starts. Only the appends, posts and commit are timed.
    Dataset ds(d.db, "Table1");
    ds.open();
    const qint64 before = d.roundTrips();
    const auto t0 = Clock::now();
    Transaction t(d.db);
    for (int i = 0; i < 200; ++i) {
        ds.append();
        // IDs carry the round number, so rows posted in later rounds never collide with earlier
        // ones on the primary key.
        ds.fieldByName("ID").setValue(QStringLiteral("R%1-%2").arg(round).arg(i));
        ds.fieldByName("ProjectID").setValue("P0001");
        ds.fieldByName("Order").setValue(i);
        ds.fieldByName("Name").setValue("Posted");
        ds.post();
    }
    t.commit();
    const auto t1 = Clock::now();
    trips = d.roundTrips() - before;
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ServerPostRows(benchmark::State& state)
{
    double onSqlite = 0;
    double onServer = 0;
    qint64 trips = 0;
    int round = 0;
    for (auto _ : state) {
        qint64 unused = 0;
        ++round;
        onSqlite += postRows(database(false), round, unused);
        onServer += postRows(database(true), round, trips);
    }
    state.counters["sqlite_ms"] = 1e3 * onSqlite / double(state.iterations());
    state.counters["server_ms"] = 1e3 * onServer / double(state.iterations());
    state.counters["ratio"] = onServer / onSqlite;
    state.counters["round_trips"] = double(trips);
    state.counters["rows"] = 200;
}
// Five rounds, each adding 200 rows to Table1 on both backends.
BENCHMARK(BM_ServerPostRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
