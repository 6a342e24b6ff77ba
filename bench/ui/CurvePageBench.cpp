// The Curve tab on a product switch, as the user meets it: the tab shown,
// the current product changed between the demonstration's two TORVA pumps
// (their curves as the build draws them with the stand-in TORVA: a placeable
// WMF performance curve and an EMF motor curve each), both panels filled and
// painted. Offscreen.
//
//   CurvePageSwitch  first_ms   both curves of the product switched to, the
//                               conversions in the converter process
//                               included (target: 150 ms)
//                    cached_ms  the same switch again, the pictures kept by
//                               content and their renderings by size
//                               (target: 20 ms)
//                    png_ms     the same two pictures decoded from PNG and
//                               drawn into panels of the same size,
//                               in-process: the baseline of the ratios
//
// Medians over the rounds.

#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "platform/picture/CurvePicture.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"
#include "tree/pages/CurvePage.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kiro;

namespace {

const QString kPumps[2] = {QStringLiteral("202608241330382861482DE3000000116"),
                           QStringLiteral("202608241330322849108DE300000014C")};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Both picture areas painted, as the screen gets them.
void paintPanels(TCurvePage& page)
{
    for (TCurveView* view : {page.performanceView(), page.motorView()}) {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        view->render(&image);
    }
}

void CurvePageSwitch(benchmark::State& state)
{
    test::TestWorkspace ws;
    ws.layOutDatabases(test::TestWorkspace::Projects::Demo);
    settings().open(ws.workIni());
    test::RecordingInteraction messages;
    TFormData data;
    data.FormDataCreate();
    if (!data.OpenSession() || !data.OpenSystem() || !data.OpenLang() || !data.OpenProjects()) {
        state.SkipWithError("the demonstration databases do not open");
        return;
    }
    db::Dataset& projects = data.table(QStringLiteral("TableProjects"));
    db::Dataset& products = data.table(QStringLiteral("TableProducts"));
    projects.setFiltered(false);
    if (!projects.locate(QStringLiteral("ID"), QStringLiteral("202608241330258058535DE3000000109")) ||
        !products.locate(QStringLiteral("ID"), kPumps[0])) {
        state.SkipWithError("the demonstration TORVA pumps are missing");
        return;
    }
    picture::CurvePictures& pictures = picture::CurvePictures::instance();
    pictures.setConverterProgram(QStringLiteral(KIRO_CURVECONV_PROGRAM));

    TCurvePage page(data);
    page.resize(1100, 650);
    page.show();
    QApplication::processEvents();
    if (!page.performanceView()->hasPicture() || !page.motorView()->hasPicture()) {
        state.SkipWithError("the demonstration pump shows no curves");
        return;
    }

    // The PNG baseline: the same pictures, rendered once at the panels' size.
    QByteArray pngs[2];
    {
        int i = 0;
        for (TCurveView* view : {page.performanceView(), page.motorView()}) {
            QBuffer buffer(&pngs[i++]);
            buffer.open(QIODevice::WriteOnly);
            view->picture().toImage(view->size()).save(&buffer, "PNG");
        }
    }
    const QSize panel = page.performanceView()->size();

    std::vector<double> first, cached, png;
    int next = 1;
    auto switchProduct = [&] {
        QElapsedTimer t;
        t.start();
        products.locate(QStringLiteral("ID"), kPumps[next]);
        next = 1 - next;
        paintPanels(page);
        return t.nsecsElapsed() / 1e6;
    };
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            pictures.clearCache();
            first.push_back(switchProduct());
        }
        for (int round = 0; round < 31; ++round)
            cached.push_back(switchProduct());
        for (int round = 0; round < 31; ++round) {
            QElapsedTimer t;
            t.start();
            for (const QByteArray& bytes : pngs) {
                const QImage decoded = QImage::fromData(bytes);
                QImage target(panel, QImage::Format_ARGB32_Premultiplied);
                target.fill(Qt::white);
                QPainter painter(&target);
                painter.drawImage(QRect(QPoint(0, 0), panel), decoded);
            }
            png.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const double pngMs = median(png);
    state.counters["first_ms"] = median(first);
    state.counters["cached_ms"] = median(cached);
    state.counters["png_ms"] = pngMs;
    state.counters["first_ratio"] = pngMs > 0 ? median(first) / pngMs : 0;
    state.counters["cached_ratio"] = pngMs > 0 ? median(cached) / pngMs : 0;
    state.counters["target_first_ms"] = 150;
    state.counters["target_cached_ms"] = 20;
    data.CloseProjects();
    data.CloseSystem();
    data.CleanupPrivateDir();
    settings().close();
}
BENCHMARK(CurvePageSwitch)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
