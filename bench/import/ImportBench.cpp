// The import wizard's copy and its sheet grid on large sheets, each beside
// the bare work it cannot avoid, measured in the same run:
// - 100 000 rows x 8 fields from a sheet's text file into a KIRO table,
//   with progress reported and events processed every 50 ms as the copy page
//   does (target 3 s), against a bare prepared INSERT of the same already
//   converted rows in one transaction (ratio_to_insert);
// - a 100 000 x 10 sheet text file into the grid's model with the column
//   widths taken (target 1 s), against reading and splitting the file alone
//   (ratio_to_split).
#include "db/Connection.h"
#include "db/Value.h"
#include "import/ImportCopy.h"
#include "import/KiroDestination.h"
#include "import/SheetModel.h"
#include "import/Workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace kiro;
using namespace kiro::import;
using Clock = std::chrono::steady_clock;

namespace {

// Processor time this process has used, in milliseconds, converted from std::clock ticks. The CPU
// counters only take differences of two readings, so where the clock starts does not matter.
double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// Wall time in milliseconds since t0, on the steady clock, which changes to the system clock
// cannot move backwards.
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Writes a header line Field1 to FieldN, then data rows numbered 1 to rows, all tab separated. The
// first 8 fields follow the Spares layout. For r = 1 the row is SP-1, "Spare part 1, size 1" in
// quotes, 1.1, 1, 2/2/2024, 1, Group 1, Note. The month is 1 + r % 12 and the day 1 + r % 28, so
// every date is a real one.
QString writeSheet(const QString& path, int rows, int columns)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray line;
    for (int c = 0; c < columns; ++c)
        line += (c ? "\t" : "") + QByteArray("Field") + QByteArray::number(c + 1);
    f.write(line + '\n');
    for (int r = 1; r <= rows; ++r) {
        line = "SP-" + QByteArray::number(r) + "\t\"Spare part " + QByteArray::number(r) + ", size " +
               QByteArray::number(r % 90) + "\"\t" + QByteArray::number(r % 1000) + "." + QByteArray::number(r % 100) +
               "\t" + QByteArray::number(r % 7) + "\t" + QByteArray::number(1 + r % 12) + "/" +
               QByteArray::number(1 + r % 28) + "/2024\t" + (r % 2 ? "1" : "0") + "\tGroup " + QByteArray::number(r % 40) +
               "\tNote";
        // With columns 10 this adds "extra 8" and "extra 9"; with columns 8 it adds nothing.
        for (int c = 8; c < columns; ++c)
            line += "\textra " + QByteArray::number(c);
        f.write(line + '\n');
    }
    // Returns the path it was given, so the caller can write the file and name it in one
    // expression.
    return path;
}

// Opens the database in dir, creating it if needed, and defines Spares with the eight fields the
// map fills, with Name given as its key field. Each timed part calls this first, outside its
// clock.
void createTable(const QString& dir)
{
    db::Connection c;
    c.open(dir, db::Connection::OpenMode::CreateIfMissing);
    c.createTable({QStringLiteral("Spares"),
                   {db::FieldDef::text(QStringLiteral("Name"), 33), db::FieldDef::text(QStringLiteral("Description"), 60),
                    db::FieldDef::floating(QStringLiteral("Price")), db::FieldDef::integer(QStringLiteral("Discount")),
                    db::FieldDef::dateTime(QStringLiteral("Changed")), db::FieldDef::boolean(QStringLiteral("Stock")),
                    db::FieldDef::text(QStringLiteral("SGroup"), 20), db::FieldDef::memo(QStringLiteral("Notes"))},
                   {QStringLiteral("Name")},
                   {}},
                  true);
}

void BM_WizardCopy100kRows(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString sheetFile = writeSheet(dir.filePath(QStringLiteral("book.1")), 100000, 8);
    const QStringList destFields{QStringLiteral("Name"), QStringLiteral("Description"), QStringLiteral("Price"),
                                 QStringLiteral("Discount"), QStringLiteral("Changed"), QStringLiteral("Stock"),
                                 QStringLiteral("SGroup"), QStringLiteral("Notes")};
    // Pairs each destination field with the header name writeSheet gives its column, so Name takes
    // Field1 and Notes takes Field8.
    FieldMap map;
    for (int i = 0; i < 8; ++i)
        map.append({destFields[i], QStringLiteral("Field%1").arg(i + 1)});
    double copyMs = 0, insertMs = 0, copyCpu = 0, insertCpu = 0;
    int iterations = 0;
    for (auto _ : state) {
        createTable(dir.path());
        // The clock starts before the sheet is read, so copy_ms covers reading the text file as
        // well as the copy. The bare INSERT below starts instead from rows already converted.
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        auto rows = std::make_shared<const QList<QStringList>>(readSheetText(sheetFile));
        ExcelSource source(QStringLiteral("book.ods"), QStringLiteral("S"), rows,
                           SheetSelection{1, 1, 8, int(rows->size())}, true);
        KiroDestination destination(dir.path(), QStringLiteral("Spares"));
        ImportCopy copy(source, destination, map);
        QElapsedTimer tick;
        tick.start();
        // The callback yields to the event loop at most once per 50 ms, so the cost of processing
        // events is part of copy_ms. It returns false on every call.
        const auto outcome = copy.run([&](int, int) {
            if (tick.elapsed() >= 50) {
                QCoreApplication::processEvents();
                tick.restart();
            }
            return false;
        });
        copyMs += msSince(t0);
        copyCpu += cpuMs() - c0;
        // A failed copy marks the run as an error with the copy's own message, but its time has
        // already been added.
        if (outcome != ImportCopy::Outcome::Done)
            state.SkipWithError(copy.error().message().toStdString().c_str());

        // The same rows, converted beforehand, through one prepared INSERT.
        QList<QList<QVariant>> converted;
        converted.reserve(rows->size());
        // Conversion happens here, off both clocks, so insert_ms measures only binding, stepping
        // and committing.
        const QList<DestField> fields = destination.fields();
        // Row 0 is the header line, so conversion starts at row 1 and covers the 100 000 data
        // rows.
        for (qsizetype r = 1; r < rows->size(); ++r) {
            QList<QVariant> values;
            for (int c = 0; c < 8; ++c) {
                // Each cell's field is looked up by name and its text is converted to the form the
                // table stores, ready to bind.
                const DestField& f = *std::find_if(fields.begin(), fields.end(),
                                                   [&](const DestField& d) { return d.name == destFields[c]; });
                values << db::value::toStorage(convertForField(ImportValue::text(rows->at(r).at(c)), f, false, nullptr),
                                               f.type, f.size, f.name);
            }
            converted << values;
        }
        // The table is laid out again before the INSERT, as it was before the copy, and off the
        // clock.
        createTable(dir.path());
        const auto t1 = Clock::now();
        const double c1 = cpuMs();
        {
            // The connection, transaction and statement live in this block. insertMs is taken only
            // after the block ends, so closing them is timed too.
            db::Connection c;
            c.open(dir.path());
            db::Transaction tx(c);
            db::StatementHandle insert = c.statement(QStringLiteral(
                "INSERT INTO Spares (Name, Description, Price, Discount, Changed, Stock, SGroup, Notes) VALUES (?,?,?,?,?,?,?,?)"));
            for (const QList<QVariant>& values : converted) {
                // Binds all eight values by position, then steps and resets, so the one prepared
                // statement serves every row.
                for (int i = 0; i < 8; ++i)
                    insert->bind(i, values[i]);
                insert->step();
                insert->reset();
            }
            tx.commit();
        }
        insertMs += msSince(t1);
        insertCpu += cpuMs() - c1;
        ++iterations;
    }
    // Averages over the iterations actually run, which is three as registered below.
    state.counters["copy_ms"] = copyMs / iterations;
    state.counters["insert_ms"] = insertMs / iterations;
    // Ratio of the totals, which equals the ratio of the averages because both sum the same
    // iterations. The 1e-6 floor keeps it finite if insert time were zero. For example, 2 400 ms
    // of copy against 800 ms of insert gives 3.
    state.counters["ratio_to_insert"] = copyMs / std::max(insertMs, 1e-6);
    // On a loaded machine processor time compares more fairly than wall time.
    state.counters["copy_cpu_ms"] = copyCpu / iterations;
    state.counters["cpu_ratio_to_insert"] = copyCpu / std::max(insertCpu, 1e-6);
    // The target is only reported, to be read beside copy_ms; nothing here checks it.
    state.counters["target_ms"] = 3000;
}

void BM_SheetIntoGrid100kRows(benchmark::State& state)
{
    QTemporaryDir dir;
    // Ten columns: the eight of the Spares layout plus two extra ones.
    const QString sheetFile = writeSheet(dir.filePath(QStringLiteral("book.1")), 100000, 10);
    double gridMs = 0, splitMs = 0;
    int iterations = 0;
    for (auto _ : state) {
        // grid_ms covers reading the file into rows, handing them to the model, taking the column
        // widths and reading one cell's data.
        const auto t0 = Clock::now();
        SheetModel model;
        model.setRows(std::make_shared<const QList<QStringList>>(readSheetText(sheetFile)));
        // DoNotOptimize keeps the widths and the cell value from being discarded as unused.
        benchmark::DoNotOptimize(model.columnTextWidths());
        benchmark::DoNotOptimize(model.data(model.index(0, 0)));
        gridMs += msSince(t0);

        // The floor: the whole file is read, decoded as UTF-8 and split at newlines and tabs, with
        // no notice taken of quotes.
        const auto t1 = Clock::now();
        QFile f(sheetFile);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        QList<QStringList> split;
        // Empty parts are kept, so the newline that ends the file yields a last line holding one
        // empty cell. With the header that makes 100 002 lines.
        for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
            QStringList cells;
            for (const QStringView cell : line.split(QLatin1Char('\t')))
                cells << cell.toString();
            split << cells;
        }
        benchmark::DoNotOptimize(split);
        splitMs += msSince(t1);
        ++iterations;
    }
    state.counters["grid_ms"] = gridMs / iterations;
    state.counters["split_ms"] = splitMs / iterations;
    // Built the same way as ratio_to_insert: total against total, with the same floor.
    state.counters["ratio_to_split"] = gridMs / std::max(splitMs, 1e-6);
    state.counters["target_ms"] = 1000;
}

} // namespace

// Each benchmark runs exactly three iterations, and its counters are averages over them.
BENCHMARK(BM_WizardCopy100kRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SheetIntoGrid100kRows)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs, since the copy's callback calls
    // QCoreApplication::processEvents.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
