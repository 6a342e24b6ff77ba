// Benchmarks of the quotation exports on projects of 50 and 500 products,
// each with 25 technical-data rows (all the exports show among them) and 2
// documents of its own:
//
//   ExportQuotation/<products>/<0 Word, 1 Excel>
//                     collect, fill and write, as the menu command does it
//                     (targets: 150 ms for 50 products, 1 s for 500), beside
//                     the baseline of the same values read by SQL and
//                     written as one CSV entry of a zip file
//   ExportWithLegacyTemplate
//                     a user's own Quotation.DOC beside the program: the
//                     first export converts it (first_export_ms), later ones
//                     use the converted copy and may cost at most 50 ms more
//                     than an export from the .docx (extra_over_docx_ms)
#include "app/QuotationTemplate.h"
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "output/QuotationExport.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <zip.h>

#include <algorithm>
#include <vector>

using namespace kiro;

namespace {

// Turns UTF-8 text into a QString.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QString kProject = s("BENCHPROJECT");

// Prepares one statement per call, binds the values by position starting at 0, and runs it.
void insert(db::Connection& c, const QString& sql, const QVariantList& values)
{
    db::Query q(c, sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    q.execSql();
}

// Lays out one project in a single transaction. Product p gets the ID P followed by p padded to
// six digits, so p = 7 gives P000007. Alternate is set where p % 7 == 3 and AddOption where p % 11
// == 5, so p = 3 and p = 5 are the first of each.
void fillProject(db::Connection& c, int products)
{
    db::Transaction transaction(c);
    insert(c, s("INSERT INTO Projects (ID, Name, Revision, ProjCurrency, QuotCustReference, QuotHandledBy) "
                "VALUES (?, ?, 1, 'EUR', 'Ref 1', 'Bench')"),
           {kProject, s("Bench project")});
    const QStringList keywords{s("Flow"),       s("Head"),     s("Speed"),      s("PowerShaft"), s("Efficiency"),
                               s("ImpellerDiam"), s("PowerMotor"), s("CasingMaterial"), s("ShaftSeal"), s("Density"),
                               s("Viscosity"),  s("LiquidTemp"), s("MED%"),       s("BEARING"),    s("P_IMPS"),
                               s("P_DPP1"),     s("M_TYP"),    s("Extra1"),     s("Extra2"),     s("Extra3"),
                               s("Extra4"),     s("Extra5"),   s("Extra6"),     s("Extra7"),     s("Extra8")};
    for (int p = 0; p < products; ++p) {
        const QString id = QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0'));
        insert(c, s("INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, Description, Qty, Alternate, AddOption, "
                    "TotalPriceQuotRounded, TotalPriceQuotPrice, TotalPriceQuotPriceSum, TORVA_WMF_ID) "
                    "VALUES (?, ?, ?, ?, ?, ?, 2, ?, ?, 0, ?, ?, 'P123')"),
               {id, kProject, p + 1, QString::number(p + 1), s("Pump %1").arg(p), s("Description of pump %1").arg(p),
                p % 7 == 3, p % 11 == 5, 1000.0 + p, 2000.0 + 2 * p});
        // A braced list is evaluated left to right, so k is read before its increment for the row
        // ID and after it for the value. The first keyword gets ID …T0 and value 11, the last gets
        // T24 and 35.
        int k = 0;
        for (const QString& keyword : keywords)
            insert(c, s("INSERT INTO ProdTechData (ID, ProductID, Property, Value, Unit) VALUES (?, ?, ?, ?, ?)"),
                   {id + s("T%1").arg(k++), id, keyword, QString::number(10 + k), s("unit")});
        // Two document rows per product, so 500 products give 12 500 technical-data rows and 1 000
        // documents.
        for (int d = 0; d < 2; ++d)
            insert(c, s("INSERT INTO ProdDocuments (ID, ProductID, Name, External) VALUES (?, ?, ?, 0)"),
                   {id + s("D%1").arg(d), id, s("Document %1.pdf").arg(d)});
    }
    transaction.commit();
}

// The same values by SQL into one CSV entry of a zip file.
void baselineExport(db::Connection& c, const QString& target)
{
    QByteArray csv;
    // The three queries read the products in order, their technical data and their documents, each
    // tied to the project through :id.
    const char* queries[] = {
        "SELECT Tag, Name, Description, Qty, TotalPriceQuotPrice, TotalPriceQuotPriceSum FROM Products "
        "WHERE ProjectID = :id ORDER BY \"Order\"",
        "SELECT t.ProductID, t.Property, t.Value, t.Unit FROM ProdTechData t JOIN Products p ON p.ID = t.ProductID "
        "WHERE p.ProjectID = :id",
        "SELECT d.ProductID, d.Name FROM ProdDocuments d JOIN Products p ON p.ID = d.ProductID WHERE p.ProjectID = :id",
    };
    for (const char* sql : queries) {
        db::Query q(c, s(sql));
        q.bindValue(s("id"), kProject);
        for (q.open(); !q.eof(); q.next()) {
            QStringList fields;
            for (int i = 0; i < q.fieldCount(); ++i)
                fields << q.field(i).asString();
            // One CSV line per result row, fields joined with semicolons, with all three queries
            // going into the same buffer.
            csv += fields.join(u';').toUtf8() + '\n';
        }
    }
    int error = 0;
    // ZIP_TRUNCATE empties any archive already at target.
    zip_t* z = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // With freep 0, libzip does not take ownership of the buffer. It reads csv when zip_close
    // writes the archive, and csv is still in scope then.
    zip_source_t* src = zip_source_buffer(z, csv.constData(), zip_uint64_t(csv.size()), 0);
    zip_file_add(z, "quotation.csv", src, 0);
    zip_close(z);
}

// Sets up a workspace with its databases, both shipped templates beside the program, a writable
// KIRO.INI and the filled project, ready for ExportQuotation.
class BenchSession {
public:
    explicit BenchSession(int products)
    {
        ws.layOutDatabases();
        for (const char* name : {"Quotation.docx", "Quotation.xlsx"})
            QFile::copy(s(KIRO_BENCH_EXE_DIR "/") + s(name), ws.exeDir() + u'/' + s(name));
        QFile::copy(test::TestWorkspace::resourcesDir() + s("/KIRO.INI"), ws.workIni());
        // Owner read and write, so the settings can store the export directory in the file.
        QFile::setPermissions(ws.workIni(), QFile::ReadOwner | QFile::WriteOwner);
        settings().open(ws.workIni());
        // Exports go to the workspace's exports directory, which ExportQuotation's callers later
        // clean file by file.
        settings().file().writeString(s("Export"), s("Directory"), ws.path("exports"));
        data.FormDataCreate();
        // The && chain stops at the first database that fails to open.
        data.OpenSession() && data.OpenSystem() && data.OpenLang() && data.OpenProjects();
        fillProject(projects(), products);
    }
    db::Connection& projects() { return data.database(s("DatabaseProjects")); }

    // Because of this declaration order, the workspace is constructed before the form data and
    // destroyed after it.
    test::TestWorkspace ws;
    test::RecordingInteraction messages;
    TFormData data;
};

// Runs work the given number of times and returns the middle of the sorted times in milliseconds.
// With 5 rounds that is the third fastest.
double medianMs(const std::function<void()>& work, int rounds = 5)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void ExportQuotation(benchmark::State& state)
{
    // range(0) is the product count; range(1) picks Word for 0 and Excel for 1.
    BenchSession session(int(state.range(0)));
    const QuotationFormat format = state.range(1) == 0 ? QuotationFormat::Word : QuotationFormat::Excel;
    const QString exports = session.ws.path("exports");
    // Numbers the baseline files, so each of the five rounds writes its own zip.
    int baselineRound = 0;
    const double baselineMs = medianMs([&] {
        baselineExport(session.projects(), session.ws.path("tmp") + s("/baseline%1.zip").arg(baselineRound++));
    });
    qint64 timedNs = 0;
    // Only the export is timed. Removing its file happens with timing paused, so written files do
    // not pile up.
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString written = kiro::ExportQuotation(session.data, kProject, format);
        timedNs += timer.nsecsElapsed();
        state.PauseTiming();
        QFile::remove(written);
        state.ResumeTiming();
    }
    state.counters["baseline_ms"] = baselineMs;
    if (state.iterations() > 0 && baselineMs > 0)
        state.counters["ratio_to_baseline"] = double(timedNs) / 1e6 / double(state.iterations()) / baselineMs;
}
// Four cases: 50 and 500 products, each in Word and in Excel. No iteration count is fixed, so the
// library chooses it.
BENCHMARK(ExportQuotation)
    ->ArgsProduct({{50, 500}, {0, 1}})
    ->ArgNames({"products", "excel"})
    ->Unit(benchmark::kMillisecond);

void ExportWithLegacyTemplate(benchmark::State& state)
{
    BenchSession session(50);
    // The .docx time to compare against, as a median of five. Here each file's removal is inside
    // the timed work.
    const double docxMs =
        medianMs([&] { QFile::remove(kiro::ExportQuotation(session.data, kProject, QuotationFormat::Word)); });

    // The user's own template: the shipped one saved as .doc by LibreOffice.
    const QString work = session.ws.path("legacy");
    QDir().mkpath(work);
    QProcess office;
    // LibreOffice runs headless with a profile inside the workspace, so it neither uses nor
    // changes the user's own profile. It writes Quotation.doc into work.
    office.start(QStandardPaths::findExecutable(s("soffice")),
                 {s("-env:UserInstallation=") + QUrl::fromLocalFile(work + s("/profile")).toString(), s("--headless"),
                  s("--convert-to"), s("doc"), s("--outdir"), work, session.ws.exeDir() + s("/Quotation.docx")});
    // Waits up to three minutes, then moves the result beside the program as Quotation.DOC. A
    // timeout or a failed rename skips the benchmark.
    if (!office.waitForFinished(180000)
        || !QFile::rename(work + s("/Quotation.doc"), session.ws.exeDir() + s("/Quotation.DOC"))) {
        state.SkipWithError("LibreOffice did not make the legacy template");
        return;
    }
    // Lists the cache directories before the first conversion, so that afterwards the ones this
    // run created can be told apart.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + s("/KIRO/templates");
    const QStringList before = QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot);

    // As the menu command does it: the legacy template found, converted
    // (or taken from the cache), then the export from the converted copy.
    auto exportFromLegacy = [&] {
        // Returns an empty string when no legacy template is found or the conversion yields
        // nothing; the first call treats that as failure.
        const QString legacy = LegacyQuotationTemplate(QuotationFormat::Word);
        const QString converted = legacy.isEmpty() ? QString() : ConvertedQuotationTemplate(legacy, QuotationFormat::Word);
        if (converted.isEmpty())
            return QString();
        return kiro::ExportQuotation(session.data, kProject, QuotationFormat::Word, converted);
    };
    // The first export, which is expected to convert, is timed on its own and kept out of the
    // loop's average.
    QElapsedTimer first;
    first.start();
    const QString firstWritten = exportFromLegacy();
    const double firstMs = double(first.nsecsElapsed()) / 1e6;
    if (firstWritten.isEmpty()) {
        state.SkipWithError("the legacy template was not converted");
        return;
    }
    QFile::remove(firstWritten);

    qint64 timedNs = 0;
    // The later exports, which take the converted copy; removing each file is again done with
    // timing paused.
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QString written = exportFromLegacy();
        timedNs += timer.nsecsElapsed();
        state.PauseTiming();
        QFile::remove(written);
        state.ResumeTiming();
    }
    // The conversion this run made is not left in the user's cache.
    const QStringList after = QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Removes only the directories that appeared since the earlier listing, leaving any the user
    // already had.
    for (const QString& made : QSet<QString>(after.begin(), after.end()) - QSet<QString>(before.begin(), before.end()))
        QDir(cache + u'/' + made).removeRecursively();

    state.counters["docx_ms"] = docxMs;
    state.counters["first_export_ms"] = firstMs;
    // The average loop time minus the .docx median. For example, 230 ms against 200 ms gives 30,
    // within the 50 ms the header allows.
    if (state.iterations() > 0)
        state.counters["extra_over_docx_ms"] = double(timedNs) / 1e6 / double(state.iterations()) - docxMs;
}
// Exactly five exports after the first one.
BENCHMARK(ExportWithLegacyTemplate)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // The conversion waits in an event loop, as it does in the window.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
