// Benchmarks of the printouts on a project of 200 products (20 price rows,
// 10 technical-data rows, 5 parts and 2 accessories each; every field set,
// as the transfer benchmark fills them):
//
//   DetailedQuotationToPdf  "All products" of the detailed quotation through
//                           PrintProduct, preparations included, written to
//                           one PDF (target: 10 s). Reports pages per second
//                           and the ratio to bare QPainter drawing of the same
//                           text runs at the same places into a QPdfWriter.
//   Preparations            the preparations alone (target: 1.5 s)
//   PreviewPageTurn         drawing one finished page for the screen, as a
//                           page turn in the preview does (target: 30 ms)
//   QuietWalk               the detailed quotation of every product laid out
//                           with grids bound to the tables the main window
//                           shows, the datasets walked quietly (as shipped)
//                           and, in the same run, not; `ratio` is quiet / not.
//                           The grids are stand-ins that read their visible
//                           rows whenever told, as a grid's repaint reads them
//                           (the painting itself is not counted).
//   ControllerWalk          "All products" through the printout controller
//                           with those grids bound and, in the same run,
//                           without grids: what the controller's own walk
//                           costs the grids (notices, processor time).
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/Dataset.h"
#include "platform/report/ReportEngine.h"
#include "platform/report/ReportTemplate.h"
#include "output/Printouts.h"
#include "output/ReportData.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"
#include "transfer/TransferSupport.h"

#include "../support/TransferProject.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <ctime>
#include <map>
#include <memory>
#include <vector>

using namespace kiro;
using kiro::test::s;

namespace {

constexpr int kProducts = 200;

class PdfHost : public output::PrintoutHost {
public:
    report::ReportDocument all;
    output::SelectedItem selection;
    // Set while a first page is timed: when the first finished page arrives
    // it is drawn as the preview would draw it, and the time noted.
    const QElapsedTimer* firstPageClock = nullptr;
    double firstPageMs = -1;
    std::clock_t firstPageCpuStart = 0;
    double firstPageCpuMs = -1;
    output::SelectedItem selectedItem() const override { return selection; }
    void reselect(const output::SelectedItem&) override {}
    bool detailPageShown(const QString&) const override { return false; }
    void setBusy(bool) override {}
    bool output(report::ReportDocument&& d, const report::ReportTemplate&, bool) override
    {
        all.append(std::move(d));
        if (firstPageClock && firstPageMs < 0 && all.pageCount() > 0) {
            const QImage image = all.renderImage(0, 120); // about "Page width" on a 1280 pixel screen
            benchmark::DoNotOptimize(image.constBits());
            firstPageMs = double(firstPageClock->nsecsElapsed()) / 1e6;
            firstPageCpuMs = double(std::clock() - firstPageCpuStart) * 1000.0 / CLOCKS_PER_SEC;
        }
        return true;
    }
};

// The data module on a project database holding the bench project.
struct BenchProject {
    kiro::test::TestWorkspace ws;
    kiro::test::RecordingInteraction quiet;
    TFormData data;
    PdfHost host;
    output::PrintoutController controller{data, host};

    BenchProject()
    {
        ws.layOutDatabases();
        QDir().mkpath(ws.exeDir() + s("/Printouts"));
        const QDir shipped(kiro::test::TestWorkspace::resourcesDir() + s("/Printouts"));
        for (const QString& f : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(f), ws.exeDir() + s("/Printouts/") + f);
        settings().open(ws.workIni());
        settings().resetToDefaults();
        data.FormDataCreate();
        if (!(data.OpenSession() && data.OpenSystem() && data.OpenLang() && data.OpenAddress() && data.OpenProjects()))
            std::abort();
        data.SetLangSystem(s("UK"));
        data.SetLangProject(s("UK"));
        output::RegisterReportFunctions();
        fill(data.database(s("DatabaseProjects")));
        db::Dataset& projects = data.table(s("TableProjects"));
        projects.refresh();
        projects.setFiltered(false);
        if (!projects.locate(s("ID"), s("BENCH")))
            std::abort();
    }

    static void fill(db::Connection& c)
    {
        db::Transaction t(c);
        kiro::bench::FullRowInserter insert(c);
        insert("Projects", {{s("ID"), s("BENCH")}, {s("Name"), s("Bench")}, {s("Revision"), 1}, {s("Latest"), true}});
        for (int p = 0; p < kProducts; ++p) {
            const QString product = QStringLiteral("BENCHP%1").arg(p);
            insert("Products", {{s("ID"), product}, {s("ProjectID"), s("BENCH")}, {s("Order"), p + 1},
                                {s("AlternateFor"), QString()}, {s("Alternate"), false}, {s("Show"), true},
                                {s("Spare"), false}, {s("External"), false}, {s("ProductSeries"), s("ES")},
                                {s("TORVA_WMF"), QByteArray()}, {s("TORVA_MOT"), QByteArray()}});
            for (int i = 0; i < 20; ++i)
                insert("DetailPrices", {{s("ProductID"), product}, {s("AccessoryID"), QString()}});
            for (int i = 0; i < 10; ++i)
                insert("ProdTechData", {{s("ProductID"), product}});
            for (int i = 0; i < 5; ++i)
                insert("ProdParts", {{s("ParentID"), product}});
            for (int a = 0; a < 2; ++a) {
                const QString accessory = product + QStringLiteral("A%1").arg(a);
                insert("Accessories", {{s("ID"), accessory}, {s("ProductID"), product}, {s("Order"), a + 1},
                                       {s("AlternateFor"), QString()}, {s("Alternate"), false}});
            }
        }
        t.commit();
    }
};

BenchProject& project()
{
    static BenchProject p;
    return p;
}

// The same text runs at the same places, drawn with nothing else around them.
double barePainterMs(const report::ReportDocument& doc, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    p.scale(1200.0 / report::kLayoutDpi, 1200.0 / report::kLayoutDpi);
    for (int i = 0; i < doc.pageCount(); ++i) {
        if (i)
            writer.newPage();
        for (const report::PageItem& item : doc.pages[size_t(i)].items)
            if (item.kind == report::PageItem::Kind::Text) {
                p.setFont(item.font);
                p.drawText(QPointF(report::mmToLayout(item.baseline.x()), report::mmToLayout(item.baseline.y())),
                           item.text);
            }
    }
    p.end();
    return double(timer.nsecsElapsed()) / 1e6;
}

void DetailedQuotationToPdf(benchmark::State& state)
{
    BenchProject& b = project();
    QTemporaryDir dir;
    int pages = 0;
    double ms = 0, bareMs = 0;
    for (auto _ : state) {
        b.host.all = report::ReportDocument{};
        QElapsedTimer timer;
        timer.start();
        b.controller.PrintProduct(false, s("DetailedQuotation"), false);
        b.host.all.writePdf(dir.filePath(s("all.pdf")));
        ms = double(timer.nsecsElapsed()) / 1e6;
        pages = b.host.all.pageCount();
        bareMs = barePainterMs(b.host.all, dir.filePath(s("bare.pdf")));
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] = pages / (ms / 1000.0);
    state.counters["ms"] = ms;
    state.counters["bare_painter_ms"] = bareMs;
    state.counters["ratio_to_bare"] = ms / bareMs;
    state.counters["target_ms"] = 10000;
}
BENCHMARK(DetailedQuotationToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

void Preparations(benchmark::State& state)
{
    BenchProject& b = project();
    db::Dataset& products = b.data.table(s("TableProducts"));
    QStringList ids;
    for (products.first(); !products.eof(); products.next())
        ids << products.fieldByName(s("ID")).asString();
    for (auto _ : state)
        b.controller.PrepareProducts(ids, true);
    state.counters["products"] = products.recordCount();
    state.counters["target_ms"] = 1500;
}
BENCHMARK(Preparations)->Unit(benchmark::kMillisecond)->Iterations(1);

void PreviewPageTurn(benchmark::State& state)
{
    BenchProject& b = project();
    if (b.host.all.pageCount() == 0)
        b.controller.PrintProduct(false, s("DetailedQuotation"), false);
    int page = 0;
    for (auto _ : state) {
        const QImage image = b.host.all.renderImage(page, 96);
        benchmark::DoNotOptimize(image.constBits());
        page = (page + 1) % b.host.all.pageCount();
    }
    state.counters["target_ms"] = 30;
}
BENCHMARK(PreviewPageTurn)->Unit(benchmark::kMillisecond);

// From the command to the first page drawn in the preview: "Selected
// product" on one pump (target: 500 ms) and "All products" of the 200
// (target: 1 s). The preparations of every product asked for come first, in
// one transaction, so they are part of it.
void PreviewFirstPage(benchmark::State& state)
{
    BenchProject& b = project();
    const bool selectedOnly = state.range(0) == 1;
    b.host.selection = selectedOnly ? output::SelectedItem{2, s("BENCHP7")} : output::SelectedItem{};
    double ms = 0, cpuMs = 0;
    for (auto _ : state) {
        b.host.all = report::ReportDocument{};
        b.host.firstPageMs = -1;
        QElapsedTimer timer;
        timer.start();
        const std::clock_t c0 = std::clock();
        b.host.firstPageCpuStart = c0;
        b.host.firstPageClock = &timer;
        b.controller.PrintProduct(true, s("DetailedQuotation"), selectedOnly);
        b.host.firstPageClock = nullptr;
        ms = b.host.firstPageMs;
        cpuMs = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
        if (ms < 0)
            state.SkipWithError("no page came");
    }
    b.host.selection = {};
    state.counters["first_page_ms"] = ms;
    state.counters["first_page_cpu_ms"] = b.host.firstPageCpuMs;
    state.counters["whole_run_cpu_ms"] = cpuMs;
    state.counters["pages"] = b.host.all.pageCount();
    state.counters["target_ms"] = selectedOnly ? 500 : 1000;
}
BENCHMARK(PreviewFirstPage)->Arg(1)->Arg(kProducts)->ArgName("products")->Unit(benchmark::kMillisecond)->Iterations(1);

// A grid of the main window as far as the data goes: told of a change, it
// reads the rows it has room for.
class GridStandIn : public db::FunctionLink {
public:
    explicit GridStandIn(db::Dataset& d)
        : m_source(&d)
    {
        onDataChanged = [this](const QString&) { readVisibleRows(); };
        onStateChanged = [this] { readVisibleRows(); };
        setDataSource(&m_source);
    }
    int told = 0;

private:
    void readVisibleRows()
    {
        ++told;
        db::Dataset* d = dataset();
        if (!d || !d->isActive())
            return;
        const int fields = d->fieldCount();
        for (int row = 0; row < std::min(d->recordCount(), 25); ++row)
            for (int f = 0; f < fields; ++f)
                benchmark::DoNotOptimize(d->rowValue(row, f));
    }
    db::DataSource m_source;
};

void QuietWalk(benchmark::State& state)
{
    BenchProject& b = project();
    db::Dataset& products = b.data.table(s("TableProducts"));
    QStringList ids;
    for (products.first(); !products.eof(); products.next())
        ids << products.fieldByName(s("ID")).asString();
    ids = b.controller.PrepareProducts(ids.mid(0, int(state.range(0))), true);
    std::vector<std::unique_ptr<GridStandIn>> grids;
    for (const char* name : {"TableProjects", "TableProducts", "TableProdPrices", "TableProdTechData", "TableProdParts",
                             "TableAccessories", "TableAccPrices", "TableAccTechData", "TableProdDocuments"})
        if (db::Dataset* d = b.data.findTable(s(name)); d && d->isActive())
            grids.push_back(std::make_unique<GridStandIn>(*d));
    std::map<QString, report::ReportTemplate> templates;
    auto runAll = [&](bool quiet, double& ms, double& cpuMs, int& told, int& pages) {
        for (auto& g : grids)
            g->told = 0;
        pages = 0;
        QElapsedTimer timer;
        timer.start();
        const std::clock_t c0 = std::clock();
        // One product at a time, as printing all products runs them.
        for (const QString& id : std::as_const(ids)) {
            products.setFiltered(false);
            products.setFilter(QString());
            if (!products.locate(s("ID"), id))
                continue;
            products.setFilter(QStringLiteral("(ID = '%1')").arg(id));
            products.setFiltered(true);
            const QString file = b.controller.ProductTemplate(s("DetailedQuotation"), products);
            auto it = templates.find(file);
            if (it == templates.end())
                it = templates.emplace(file, report::loadTemplate(file)).first;
            report::RunOptions options;
            options.datasets = [&b](const QString& name) { return b.data.findTable(name); };
            options.quiet = quiet;
            pages += report::runReport(it->second, options).pageCount();
        }
        ms = double(timer.nsecsElapsed()) / 1e6;
        cpuMs = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
        products.setFiltered(false);
        products.setFilter(QString());
        told = 0;
        for (auto& g : grids)
            told += g->told;
    };
    double quietMs = 0, quietCpu = 0, loudMs = 0, loudCpu = 0;
    int quietTold = 0, loudTold = 0, quietPages = 0, loudPages = 0;
    for (auto _ : state) {
        runAll(true, quietMs, quietCpu, quietTold, quietPages);
        state.PauseTiming();
        runAll(false, loudMs, loudCpu, loudTold, loudPages);
        state.ResumeTiming();
    }
    if (quietPages != loudPages)
        state.SkipWithError("the two ways laid out different pages");
    state.counters["products"] = ids.size();
    state.counters["pages"] = quietPages;
    state.counters["quiet_ms"] = quietMs;
    state.counters["quiet_cpu_ms"] = quietCpu;
    state.counters["not_quiet_ms"] = loudMs;
    state.counters["not_quiet_cpu_ms"] = loudCpu;
    state.counters["ratio"] = loudMs > 0 ? quietMs / loudMs : 0;
    state.counters["cpu_ratio"] = loudCpu > 0 ? quietCpu / loudCpu : 0;
    state.counters["grid_notices_quiet"] = quietTold;
    state.counters["grid_notices_not_quiet"] = loudTold;
}
BENCHMARK(QuietWalk)->Arg(20)->Arg(kProducts)->ArgName("products")->Unit(benchmark::kMillisecond)->Iterations(1);

// "All products" of the detailed quotation through the printout controller
// (its own walk over the products: the preparations and one report per
// product), with the stand-in grids bound to the tables the main window
// shows and, in the same run, without any grid; `cpu_ratio` is with / without.
void ControllerWalk(benchmark::State& state)
{
    BenchProject& b = project();
    auto run = [&b](double& ms, double& cpuMs) {
        b.host.all = report::ReportDocument{};
        QElapsedTimer timer;
        timer.start();
        const std::clock_t c0 = std::clock();
        b.controller.PrintProduct(false, s("DetailedQuotation"), false);
        ms = double(timer.nsecsElapsed()) / 1e6;
        cpuMs = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
        return b.host.all.pageCount();
    };
    double gridMs = 0, gridCpu = 0, bareMs = 0, bareCpu = 0;
    int told = 0, gridPages = 0, barePages = 0;
    for (auto _ : state) {
        {
            std::vector<std::unique_ptr<GridStandIn>> grids;
            for (const char* name : {"TableProjects", "TableProducts", "TableProdPrices", "TableProdTechData",
                                     "TableProdParts", "TableAccessories", "TableAccPrices", "TableAccTechData",
                                     "TableProdDocuments"})
                if (db::Dataset* d = b.data.findTable(s(name)); d && d->isActive())
                    grids.push_back(std::make_unique<GridStandIn>(*d));
            gridPages = run(gridMs, gridCpu);
            for (auto& g : grids)
                told += g->told;
        }
        state.PauseTiming();
        barePages = run(bareMs, bareCpu);
        state.ResumeTiming();
    }
    if (gridPages != barePages)
        state.SkipWithError("the two runs laid out different pages");
    state.counters["pages"] = gridPages;
    state.counters["grid_notices"] = told;
    state.counters["with_grids_ms"] = gridMs;
    state.counters["with_grids_cpu_ms"] = gridCpu;
    state.counters["no_grids_ms"] = bareMs;
    state.counters["no_grids_cpu_ms"] = bareCpu;
    state.counters["cpu_ratio"] = bareCpu > 0 ? gridCpu / bareCpu : 0;
}
BENCHMARK(ControllerWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
