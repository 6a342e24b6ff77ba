// Benchmarks of the POP import and the DOV reindex, each beside a bare
// baseline measured in the same run; `ratio` is engine / baseline and
// `limit_ms` the time the operation may take at this size.
//
// - ImportPOPFile of 20 products with 9 accessories each and 5 price rows
//   per item: the project, its items, prices and documents through the data
//   module, priced and totalled in one transaction. Baseline: the same rows
//   as bare SQL inserts in one transaction.
// - Reindex of 20 000 PDF files in 2 000 folders. Baseline: a bare walk of
//   the tree and one insert transaction of the same rows.
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/Dov.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "pop/PopFile.h"
#include "pop/PopImport.h"
#include "support/TestWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace kiro;

namespace {

using Clock = std::chrono::steady_clock;

// Builds a QString from Latin-1 text; it is used for SQL, paths and names throughout the file.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Each line is `owner;field;value` ending in CRLF. For 20, 9 and 5 the file has 4643 lines: each
// product has 5 lines plus 5 price rows × 4 = 25, each accessory has 3 + 20 = 23, and 25 + 9 × 23
// = 232 per product, times 20, plus the 3 header lines.
QByteArray popFile(int products, int accessories, int prices)
{
    QByteArray out = "Q;E100;BENCH-1\r\nQ;E101;2026-12-01\r\nQ;M170;Bench customer\r\n";
    // Captures `out` by reference and appends four lines per price row to it; `owner` selects a
    // product or an accessory.
    auto priceLines = [&](const QByteArray& owner) {
        for (int r = 1; r <= prices; ++r)
            out += owner + ";L151;Row " + QByteArray::number(r) + "\r\n" + owner + ";L162;EUR\r\n" + owner +
                   ";L152;" + QByteArray::number(100 * r) + "\r\n" + owner + ";L153;10\r\n";
    };
    for (int n = 1; n <= products; ++n) {
        // A product's lines are keyed `n;P`.
        const QByteArray p = QByteArray::number(n) + ";P";
        out += p + ";N;Pump " + QByteArray::number(n) + "\r\n" + p + ";S101;ES-3ACC15.P2\r\n" + p + ";?;1\r\n" + p +
               ";L156;Manual\r\n" + p + ";L157;ES_IOM.pdf\r\n";
        priceLines(p);
        for (int m = 1; m <= accessories; ++m) {
            // An accessory's lines are keyed `n;m`, with the product number first, so accessory 3
            // of product 7 is keyed `7;3`.
            const QByteArray a = QByteArray::number(n) + ";" + QByteArray::number(m);
            out += a + ";N;Accessory " + QByteArray::number(m) + "\r\n" + a + ";S101;BC-21E111\r\n" + a + ";?;1\r\n";
            priceLines(a);
        }
    }
    return out;
}

// It is not static: each benchmark function that builds one gets a fresh workspace and fresh
// databases.
struct Installation {
    Installation()
    {
        ws.layOutDatabases();
        settings().open(ws.workIni());
        settings().LoadSystemSettings();
        settings().LoadProjectSettings();
        data = std::make_unique<TFormData>();
        data->FormDataCreate();
        data->bindPricingHandlers();
        data->bindItemRuleHandlers();
        if (!data->OpenSession() || !data->OpenSystem() || !data->OpenProjects())
            throw std::runtime_error("the databases did not open");
    }
    test::TestWorkspace ws;
    std::unique_ptr<TFormData> data;
};

// The same rows as the import writes, as bare inserts.
void bareInserts(db::Connection& c, int products, int accessories, int prices, int run)
{
    // All rows go into one transaction, committed at the end, to match the import, which also
    // writes everything in one transaction.
    db::Transaction t(c);
    // Each prepared query is reused: its bindings are cleared, then values are bound by position
    // and the statement runs.
    auto exec = [](db::Query& q, const QVariantList& values) {
        q.clearBindings();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        q.execSql();
    };
    // The run number makes the project ID unique, so repeated iterations in the same database do
    // not clash: run 2 gives BARE2.
    const QString project = s("BARE%1").arg(run);
    db::Query proj(c, s("INSERT INTO Projects (ID, Name, Revision, Latest, QuotNumber) VALUES (?, ?, 1, 1, ?)"));
    exec(proj, {project, project, s("BENCH-1")});
    db::Query prod(c, s("INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, ProductCode, ProductSeries, Qty) "
                        "VALUES (?, ?, ?, ?, ?, ?, 'ES', 1)"));
    db::Query acc(c, s("INSERT INTO Accessories (ID, ProductID, \"Order\", Name, Description, ProductCode, Qty) "
                       "VALUES (?, ?, ?, ?, ?, ?, 1)"));
    db::Query price(c, s("INSERT INTO DetailPrices (ID, ProductID, AccessoryID, Description, ListPrice, ListCurrency, "
                         "NetCurrency, Discount, NetPrice, QuotCurrency) VALUES (?, ?, ?, ?, ?, 'EUR', 'EUR', 10, ?, 'EUR')"));
    db::Query doc(c, s("INSERT INTO ProdDocuments (ID, ProductID, Name, Description) VALUES (?, ?, 'ES_IOM.pdf', 'Manual')"));
    for (int n = 1; n <= products; ++n) {
        // A new ID for each row, so the document, the prices and the accessories below can refer
        // to this product.
        const QString pid = TFormData::SetUniqueID();
        exec(prod, {pid, project, n, QString::number(n), s("Pump %1").arg(n), s("ES-3ACC15.P2")});
        exec(doc, {TFormData::SetUniqueID(), pid});
        for (int r = 1; r <= prices; ++r)
            exec(price, {TFormData::SetUniqueID(), pid, QVariant(), s("Row %1").arg(r), QString::number(100 * r), 90.0 * r});
        for (int m = 1; m <= accessories; ++m) {
            const QString aid = TFormData::SetUniqueID();
            exec(acc, {aid, pid, m, s("Accessory %1").arg(m), s("Accessory %1").arg(m), s("BC-21E111")});
            // Accessory prices carry both the product ID and the accessory ID. For 20, 9 and 5 the
            // function writes 1221 rows: 1 + 1 + 5 + 9 × 6 = 61 per product, times 20, plus the
            // project.
            for (int r = 1; r <= prices; ++r)
                exec(price, {TFormData::SetUniqueID(), pid, aid, s("Row %1").arg(r), QString::number(100 * r), 90.0 * r});
        }
    }
    t.commit();
}

void ImportPOP(benchmark::State& state)
{
    const int products = int(state.range(0));
    const int accessories = int(state.range(1));
    const int prices = int(state.range(2));
    Installation inst;
    const QString path = inst.ws.workDir() + s("/bench.quo");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(popFile(products, accessories, prices));
    }
    double engineSeconds = 0;
    double sqlSeconds = 0;
    int run = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        // Each run imports under its own name, "Bench 0", "Bench 1" and so on. An empty result
        // counts as a failure and ends the benchmark.
        if (pop::ImportPOPFile(*inst.data, path, s("Bench %1").arg(run)).isEmpty()) {
            state.SkipWithError("the import failed");
            return;
        }
        const auto b = Clock::now();
        // The baseline runs with timing paused, so only the import is reported as the benchmark's
        // time; both parts are timed on their own clock.
        state.PauseTiming();
        // The baseline writes into the same project database as the import, so both see the rows
        // left by earlier iterations.
        bareInserts(inst.data->database(s("DatabaseProjects")), products, accessories, prices, run);
        const auto d = Clock::now();
        state.ResumeTiming();
        ++run;
        engineSeconds += std::chrono::duration<double>(b - a).count();
        sqlSeconds += std::chrono::duration<double>(d - b).count();
    }
    state.counters["limit_ms"] = 1000;
    state.counters["sql_ms"] = sqlSeconds / double(state.iterations()) * 1000;
    // Guarded so that a zero baseline time gives 0 instead of a division by zero.
    state.counters["ratio"] = sqlSeconds > 0 ? engineSeconds / sqlSeconds : 0;
}

void ReindexDov(benchmark::State& state)
{
    const int folders = int(state.range(0));
    const int perFolder = int(state.range(1));
    test::TestWorkspace ws;
    const QString root = ws.root() + s("/DOV");
    QDir().mkpath(root);
    // An empty DOV.PDF at the root is the file handed to the reindex. The bare walk's `*.PDF`
    // filter also picks it up, giving 20 001 rows for 2000 × 10.
    QFile(root + s("/DOV.PDF")).open(QIODevice::WriteOnly);
    for (int f = 0; f < folders; ++f) {
        // The folders are grouped 50 to a parent folder: f = 123 goes to S2/F123, so 2000 folders
        // give S0 to S39.
        const QString dir = root + s("/S%1/F%2").arg(f / 50).arg(f);
        QDir().mkpath(dir);
        for (int i = 0; i < perFolder; ++i)
            QFile(dir + s("/DOC%1_%2.pdf").arg(f).arg(i)).open(QIODevice::WriteOnly);
    }
    db::Connection system;
    QDir().mkpath(ws.root() + s("/system"));
    QDir().mkpath(ws.root() + s("/bare"));
    // Separate databases, so the engine and the bare walk never see each other's rows.
    system.open(ws.root() + s("/system"), db::Connection::OpenMode::CreateIfMissing);
    system.exec(s("CREATE TABLE DOV (Name TEXT, Path TEXT, DBVer TEXT)"));
    db::Connection bare;
    bare.open(ws.root() + s("/bare"), db::Connection::OpenMode::CreateIfMissing);
    bare.exec(s("CREATE TABLE DOV (Name TEXT, Path TEXT, DBVer TEXT)"));
    double engineSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        if (!ReindexDOV(system, root + s("/DOV.PDF"), {})) {
            state.SkipWithError("the reindex failed");
            return;
        }
        const auto b = Clock::now();
        state.PauseTiming();
        {
            db::Transaction t(bare);
            // The table is emptied first, so each bare run writes the full set again instead of
            // adding to the last one.
            bare.exec(s("DELETE FROM DOV"));
            db::Query q(bare, s("INSERT INTO DOV (Name, Path) VALUES (?, ?)"));
            QDirIterator it(root, {s("*.pdf"), s("*.PDF")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                q.clearBindings();
                q.bindValue(0, it.fileInfo().completeBaseName());
                q.bindValue(1, it.filePath());
                q.execSql();
            }
            t.commit();
        }
        const auto d = Clock::now();
        state.ResumeTiming();
        engineSeconds += std::chrono::duration<double>(b - a).count();
        bareSeconds += std::chrono::duration<double>(d - b).count();
    }
    state.counters["limit_ms"] = 2000;
    state.counters["bare_ms"] = bareSeconds / double(state.iterations()) * 1000;
    state.counters["ratio"] = bareSeconds > 0 ? engineSeconds / bareSeconds : 0;
}

} // namespace

BENCHMARK(ImportPOP)
    ->Args({20, 9, 5})
    ->ArgNames({"products", "accessories", "prices"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(ReindexDov)->Args({2000, 10})->ArgNames({"folders", "per_folder"})->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // The application object is created before any benchmark runs, so every benchmark runs with a
    // Qt application in place.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
