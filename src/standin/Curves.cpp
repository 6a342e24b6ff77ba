/*
 * Draws pump and motor data sheets as line charts onto a Picture. Plot ties a pixel rectangle to
 * rounded axis scales, draws the grid, tick labels and frame, and samples functions into
 * polylines. A right axis reuses the left axis's gridlines at its own scale. performanceCurve
 * stacks a head and efficiency chart over a power and NPSH chart for the chosen impeller, its
 * neighbours and the duty point. motorCurve plots efficiency and current against load and marks
 * the load the pump puts on the motor.
 */
#include "standin/Curves.h"

#include <algorithm>
#include <cmath>

namespace trva {

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kGrid = qRgb(200, 200, 200);
constexpr QRgb kBlue = qRgb(0, 70, 160);
constexpr QRgb kGreen = qRgb(0, 130, 60);
constexpr QRgb kRed = qRgb(190, 30, 30);
constexpr QRgb kGrey = qRgb(120, 120, 120);
constexpr QRgb kBrown = qRgb(150, 90, 20);

constexpr int kLabel = 28;  // tick labels, 2.8 mm
constexpr int kTitle = 40;

// Picks a tick step near range/ticks from 1, 2, 2.5, 5 or 10 times a power of ten, rounding up.
// Example: a range of 730 over 8 ticks gives raw 91.25 and power 10; only 10×10 = 100 covers it,
// so the step is 100.
double niceStep(double range, int ticks)
{
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (raw <= f * power)
            return f * power;
    return 10.0 * power;
}

// The number of decimals follows the step: none from 1 upwards, one below 1, two below 0.1.
QString tick(double v, double step)
{
    return QString::number(v, 'f', step < 1 ? (step < 0.1 ? 2 : 1) : 0);
}

// One plot area with its scales: x from 0 to xMax, left axis from 0 to
// yMax, optionally a right axis from 0 to y2Max.
struct Plot {
    Picture& picture;
    QRect area;
    double xMax;
    double yMax;
    double y2Max = 0;
    double xStep = 0;
    double yStep = 0;
    double y2Step = 0;

    // Each axis end is rounded up to a whole step, so 730 with step 100 ends at 800. The right
    // axis gets the same number of intervals as the left so both share gridlines. For example,
    // 0–60 in steps of 10 is 6 intervals, and a right maximum of 100 then gets step 20 and ends at
    // 120.
    Plot(Picture& p, QRect a, double xm, double ym, double y2m = 0)
        : picture(p)
        , area(a)
        , xStep(niceStep(xm, 8))
        , yStep(niceStep(ym, 6))
    {
        xMax = std::ceil(xm / xStep) * xStep;
        yMax = std::ceil(ym / yStep) * yStep;
        if (y2m > 0) {
            y2Step = niceStep(y2m, int(std::round(yMax / yStep)));
            y2Max = y2Step * std::round(yMax / yStep);
        }
    }
    // Screen y grows downward, so values are measured up from the bottom edge. y is clamped into
    // 0..yMax so curves stay inside the area; x is not clamped.
    QPoint at(double x, double y) const
    {
        return {area.left() + int(std::lround(x / xMax * area.width())),
                area.bottom() - int(std::lround(std::clamp(y, 0.0, yMax) / yMax * area.height()))};
    }
    // Converts a right-axis value to the left scale before placing it.
    QPoint at2(double x, double y) const { return at(x, y / y2Max * yMax); }

    void frame(const QString& xLabel, const QString& yLabel, QRgb yColor, const QString& y2Label = {},
               QRgb y2Color = kBlack, bool xTicks = true)
    {
        // The small tolerance keeps the last gridline at the axis end despite rounding in the
        // repeated additions.
        for (double x = 0; x <= xMax + 1e-9; x += xStep) {
            picture.line({at(x, 0), at(x, yMax)}, kGrid, 1);
            if (xTicks)
                picture.text(at(x, 0) + QPoint(0, kLabel + 8), tick(x, xStep), kLabel, kBlack, Picture::Align::Center);
        }
        for (double y = 0; y <= yMax + 1e-9; y += yStep) {
            picture.line({at(0, y), at(xMax, y)}, kGrid, 1);
            picture.text(at(0, y) + QPoint(-12, kLabel / 3), tick(y, yStep), kLabel, yColor, Picture::Align::Right);
            if (y2Max > 0) {
                const double y2 = y / yMax * y2Max;
                picture.text(at(xMax, y) + QPoint(12, kLabel / 3), tick(y2, y2Step), kLabel, y2Color);
            }
        }
        picture.frameRect(area, kBlack, 3);
        picture.text(area.topLeft() + QPoint(-12, -16), yLabel, kLabel, yColor, Picture::Align::Right, true);
        if (!y2Label.isEmpty())
            picture.text(area.topRight() + QPoint(12, -16), y2Label, kLabel, y2Color, Picture::Align::Left, true);
        if (xTicks)
            picture.text(QPoint(area.right(), area.bottom() + 2 * kLabel + 26), xLabel, kLabel, kBlack,
                         Picture::Align::Right, true);
    }

    template<typename F>
    void curve(F f, double from, double to, QRgb color, int width, bool dashed = false, bool right = false)
    {
        QList<QPoint> points;
        constexpr int n = 60;
        // Samples 61 evenly spaced points from `from` to `to` into one polyline; with `right` set,
        // the values are read on the right axis.
        for (int i = 0; i <= n; ++i) {
            const double x = from + (to - from) * i / n;
            points.append(right ? at2(x, f(x)) : at(x, f(x)));
        }
        picture.line(points, color, width, dashed);
    }
};

void marker(Picture& p, QPoint at, QRgb color)
{
    p.line({at + QPoint(-18, -18), at + QPoint(18, 18)}, color, 5);
    p.line({at + QPoint(-18, 18), at + QPoint(18, -18)}, color, 5);
}

} // namespace

Picture performanceCurve(const Pick& pick)
{
    Picture p(1600, 1500);
    p.fillRect(QRect(0, 0, p.width(), p.height()), qRgb(255, 255, 255));
    const PumpCurve& c = pick.curve;
    // The scales cover the chosen curve and every neighbouring impeller, and reach at least 10 %
    // past the duty flow. Head gets 10 % headroom above the highest of the zero-flow heads and the
    // duty head.
    double qMax = c.qMax();
    double hMax = c.head(0);
    for (const auto& other : pick.others) {
        qMax = std::max(qMax, other.second.qMax());
        hMax = std::max(hMax, other.second.head(0));
    }
    qMax = std::max(qMax, pick.duty.flow * 1.1);
    hMax = std::max(hMax, pick.duty.head) * 1.1;

    p.text(QPoint(120, 80), QStringLiteral("%1   %2").arg(pick.pumpName, pick.unit.impellerText), kTitle, kBlack,
           Picture::Align::Left, true);
    p.text(QPoint(120, 130),
           QStringLiteral("%1 rpm, water %2 °C, %3 kg/m³   Curve %4")
               .arg(pick.motor.speed)
               .arg(pick.duty.temperature, 0, 'f', 0)
               .arg(pick.density, 0, 'f', 0)
               .arg(pick.performanceId),
           kLabel, kGrey);

    // Head and efficiency over flow.
    Plot head(p, QRect(170, 230, 1230, 620), qMax, hMax, 100.0);
    head.frame(QStringLiteral("Q [m³/h]"), QStringLiteral("H [m]"), kBlue, QStringLiteral("Eff. [%]"), kGreen, false);
    for (const auto& other : pick.others) {
        head.curve([&](double q) { return other.second.head(q); }, 0, other.second.qMax(), kGrey, 1, true);
        const QPoint end = head.at(other.second.qMax(), other.second.head(other.second.qMax()));
        p.text(end + QPoint(10, -8), QString(other.first.impeller), kLabel, kGrey);
    }
    head.curve([&](double q) { return c.head(q); }, 0, c.qMax(), kBlue, 8);
    p.text(head.at(c.qMax(), c.head(c.qMax())) + QPoint(10, -8), QString(pick.unit.impeller), kLabel, kBlue,
           Picture::Align::Left, true);
    head.curve([&](double q) { return c.efficiency(q) * 100.0; }, 0, c.qMax(), kGreen, 5, false, true);
    // The system curve H = k·Q² passes through the duty point and is drawn until it leaves the top
    // of the plot. Example: a duty of 50 m³/h at 20 m gives k = 0.008; with yMax 60 it ends at
    // √7500 ≈ 86.6 m³/h, or at qMax if that is smaller.
    const double k = pick.duty.head / (pick.duty.flow * pick.duty.flow);
    head.curve([&](double q) { return k * q * q; }, 0, std::min(qMax, std::sqrt(head.yMax / k)), kRed, 1, true);
    marker(p, head.at(pick.duty.flow, pick.duty.head), kRed);
    // The operating point (pick.flow, pick.head) is drawn separately from the duty marker, with a
    // dashed line dropping from it to the flow axis.
    const QPoint op = head.at(pick.flow, pick.head);
    p.line({op, QPoint(op.x(), head.area.bottom())}, kBlue, 1, true);
    // The operating point in words, in a corner where no curve runs: the
    // head curves fall to the right, the efficiency rises from the left.
    const QString point = QStringLiteral("Q = %1 m³/h   H = %2 m   Eff. = %3 %")
                              .arg(pick.flow, 0, 'f', 1)
                              .arg(pick.head, 0, 'f', 1)
                              .arg(pick.efficiency * 100.0, 0, 'f', 1);
    const QRect box(head.area.right() - 560, head.area.bottom() - 70, 545, 55);
    p.fillRect(box, qRgb(255, 255, 255));
    p.frameRect(box, kGrey, 1);
    p.text(QPoint(box.center().x(), box.bottom() - 16), point, kLabel, kBlack, Picture::Align::Center);

    // Shaft power and NPSH over flow.
    double pMax = 0;
    // Peak shaft power is sampled in steps of a fortieth of the curve's flow range. The power axis
    // also reaches the motor rating so the rating line stays in view.
    for (double q = 0; q <= c.qMax(); q += c.qMax() / 40)
        pMax = std::max(pMax, c.power(q, pick.density));
    Plot power(p, QRect(170, 930, 1230, 420), qMax, std::max(pMax, pick.motor.kw) * 1.1, c.npsh(c.qMax()) * 1.3);
    power.frame(QStringLiteral("Q [m³/h]"), QStringLiteral("P [kW]"), kBrown, QStringLiteral("NPSH [m]"), kRed);
    power.curve([&](double q) { return c.power(q, pick.density); }, 0, c.qMax(), kBrown, 6);
    power.curve([&](double q) { return c.npsh(q); }, 0, c.qMax(), kRed, 5, false, true);
    p.line({power.at(0, pick.motor.kw), power.at(power.xMax, pick.motor.kw)}, kGrey, 1, true);
    power.picture.text(power.at(0, pick.motor.kw) + QPoint(12, -10),
                       QStringLiteral("Motor %1 kW").arg(pick.motor.kw, 0, 'g', 3), kLabel, kGrey);
    return p;
}

Picture motorCurve(const Pick& pick)
{
    Picture p(1600, 1000);
    p.fillRect(QRect(0, 0, p.width(), p.height()), qRgb(255, 255, 255));
    const MotorData& m = pick.motor;
    p.text(QPoint(120, 80), QStringLiteral("Motor %1   %2").arg(pick.unit.motorPart, pick.unit.motorText), kTitle,
           kBlack, Picture::Align::Left, true);
    p.text(QPoint(120, 130),
           QStringLiteral("%1 V  %2 Hz  %3 rpm   Curve %4")
               .arg(m.voltage, 0, 'f', 0)
               .arg(m.frequency, 0, 'f', 0)
               .arg(m.speed)
               .arg(pick.motorPerformanceId),
           kLabel, kGrey);
    // The load axis runs to 125 % and efficiency to 100 %. Current runs to 10 % above its value at
    // 125 % load.
    Plot plot(p, QRect(170, 230, 1230, 620), 125.0, 100.0, m.currentAt(1.25) * 1.1);
    plot.frame(QStringLiteral("Load [%]"), QStringLiteral("Eff. [%]"), kGreen, QStringLiteral("I [A]"), kBlue);
    plot.curve([&](double load) { return m.efficiencyAt(load / 100.0) * 100.0; }, 2, 125, kGreen, 6);
    plot.curve([&](double load) { return m.currentAt(load / 100.0); }, 0, 125, kBlue, 6, false, true);
    // Motor load is shaft power over rated power, capped at the chart's 125 %. For example, 11 kW
    // on a 15 kW motor is about 73 %, and both markers sit on the efficiency and current curves at
    // that load.
    const double load = std::min(125.0, pick.powerShaft / m.kw * 100.0);
    const QPoint top = plot.at(load, plot.yMax);
    p.line({top, plot.at(load, 0)}, kRed, 1, true);
    p.text(top + QPoint(0, -14), QStringLiteral("%1 % load").arg(load, 0, 'f', 0), kLabel, kRed,
           Picture::Align::Center, true);
    marker(p, plot.at(load, m.efficiencyAt(load / 100.0) * 100.0), kRed);
    marker(p, plot.at2(load, m.currentAt(load / 100.0)), kRed);
    return p;
}

} // namespace trva
