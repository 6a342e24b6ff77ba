// The Curve tab's pictures on a product switch: a performance curve
// (placeable WMF) and a motor curve (EMF) of the demonstration ES pump as the
// stand-in TORVA draws them, each loaded and drawn into a panel of the tab's
// size. The tab itself on a product switch: kiro_bench_ui, CurvePageSwitch.
//
//   CurveTab   first_ms   both curves the first time, the conversion in the
//                         converter process included (target: 150 ms)
//              cached_ms  both curves again, from the pictures kept by
//                         content (target: 20 ms)
//              png_ms     the same two pictures decoded from PNG and drawn,
//                         in-process: the baseline; the ratios divide by it
//
// Medians over the rounds.

#include "platform/picture/CurvePicture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using kiro::picture::CurvePicture;
using kiro::picture::CurvePictures;

const QSize kPanel(480, 360);

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Both panels drawn, as the tab paints them.
void drawBoth(const CurvePicture& performance, const CurvePicture& motor)
{
    QImage panel(kPanel, QImage::Format_ARGB32_Premultiplied);
    for (const CurvePicture* p : {&performance, &motor}) {
        panel.fill(Qt::white);
        QPainter painter(&panel);
        painter.setRenderHint(QPainter::Antialiasing);
        p->draw(painter, QRectF(QPointF(0, 0), QSizeF(kPanel)));
    }
}

void CurveTab(benchmark::State& state)
{
    CurvePictures pictures;
    pictures.setConverterProgram(QStringLiteral(KIRO_CURVECONV_PROGRAM));
    const QByteArray performance = readFile(QStringLiteral(KIRO_BENCH_SOURCE_DIR "/tests/picture/samples/performance-es.wmf"));
    const QByteArray motor = readFile(QStringLiteral(KIRO_BENCH_SOURCE_DIR "/tests/picture/samples/motor-es.emf"));
    if (performance.isEmpty() || motor.isEmpty()) {
        state.SkipWithError("the sample curves are missing");
        return;
    }
    // The PNG baseline: the same pictures, rendered once.
    QByteArray pngs[2];
    {
        int i = 0;
        for (const QByteArray* bytes : {&performance, &motor}) {
            QBuffer buffer(&pngs[i++]);
            buffer.open(QIODevice::WriteOnly);
            pictures.load(*bytes).toImage(kPanel).save(&buffer, "PNG");
        }
    }
    std::vector<double> first, cached, png;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            pictures.clearCache();
            QElapsedTimer t;
            t.start();
            drawBoth(pictures.load(performance), pictures.load(motor));
            first.push_back(t.nsecsElapsed() / 1e6);
        }
        for (int round = 0; round < 31; ++round) {
            QElapsedTimer t;
            t.start();
            drawBoth(pictures.load(performance), pictures.load(motor));
            cached.push_back(t.nsecsElapsed() / 1e6);
        }
        for (int round = 0; round < 31; ++round) {
            QElapsedTimer t;
            t.start();
            QImage a = QImage::fromData(pngs[0]);
            QImage b = QImage::fromData(pngs[1]);
            QImage panel(kPanel, QImage::Format_ARGB32_Premultiplied);
            for (const QImage* img : {&a, &b}) {
                panel.fill(Qt::white);
                QPainter painter(&panel);
                painter.drawImage(QRect(QPoint(0, 0), kPanel), *img);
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
}
BENCHMARK(CurveTab)->Unit(benchmark::kMillisecond)->Iterations(1);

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
