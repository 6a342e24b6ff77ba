/*
 * Derives a model pump curve and motor from a Unit's catalogue texts, and uses them to choose and
 * describe a pump for a duty. curveOf turns size, impeller and motor text into the parameters of a
 * parabolic head curve with matching efficiency, NPSH and power curves; motorOf does the same for
 * the motor. pickPump checks the duty and takes either the fixed impeller or the one meeting the
 * head with the least surplus. It then finds where that curve crosses a system curve through the
 * duty point, and fills the Pick with figures, names, type code, curve ids and the tech data its
 * series lists.
 */
#include "standin/Selection.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace trva {

namespace {

constexpr double kG = 9.81;
constexpr double kPi = 3.14159265358979;

// Returns the first unsigned decimal number in text, or in the part from the first occurrence of
// after onward; it returns 0 if after is absent or no number follows. With after "-", "DN 80-200"
// gives 200.
double firstNumber(const QString& text, const QString& after = {})
{
    const qsizetype from = after.isEmpty() ? 0 : text.indexOf(after);
    if (from < 0)
        return 0;
    static const QRegularExpression number(QStringLiteral("(\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch m = number.match(text, from);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Hydraulic speed of the series, rpm: close-coupled two-pole pumps for end
// suction and multistage, slow four-pole for sewage and building services.
int seriesSpeed(const QString& series)
{
    return (series == QLatin1String("SU") || series == QLatin1String("VL")) ? 1450 : 2900;
}

// Impeller diameter in mm, where the catalogue names one.
double impellerDiameter(const Unit& unit)
{
    if (unit.series == QLatin1String("ES"))
        return firstNumber(unit.impellerText);
    if (unit.series == QLatin1String("VL")) {
        const double nominal = firstNumber(unit.sizeText, QStringLiteral("-")) ;
        // A nominal 200 gives 200 mm for impeller A and 180 mm otherwise.
        return unit.impeller == QLatin1Char('A') ? nominal : std::round(0.9 * nominal);
    }
    return 0;
}

double diameterForHead(double head, int speed)
{
    // Inverts u = π d n / 60 with u = √(2 g H) and converts metres to millimetres; 20 m at 2900
    // rpm gives 19.81 / 151.84 m, about 130 mm.
    return std::sqrt(2 * kG * head) / (kPi * speed / 60.0) * 1000.0;
}

} // namespace

double PumpCurve::head(double q) const
{
    const double r = q / q0;
    // 1.25 h0 at shut-off, h0 at q0 and 0.25 h0 at twice q0.
    return h0 * (1.25 - 0.25 * r * r);
}

double PumpCurve::efficiency(double q) const
{
    const double r = q / q0;
    // Peaks at eta0 at q0, is zero at no flow and at twice q0, and is held at zero beyond.
    return std::max(0.0, eta0 * (2 * r - r * r));
}

double PumpCurve::npsh(double q) const
{
    const double r = q / q0;
    // 0.45 npsh0 at no flow, rising to npsh0 at q0.
    return npsh0 * (0.45 + 0.55 * r * r);
}

double PumpCurve::power(double q, double density) const
{
    // Q / eta with eta = eta0 r (2 - r) stays finite at shut-off.
    const double r = std::min(q / q0, 1.9);
    // With that η, r cancels and the power is ρ g (q0/3600) H / (eta0 (2 − r)) in kW; the cap
    // keeps the divisor at least 0.1 eta0. For q = q0 = 36, H = 20, eta0 = 0.7 and ρ = 1000 this
    // gives 2.80 kW.
    return density * kG * (q0 / 3600.0) * head(q) / (eta0 * (2 - r)) / 1000.0;
}

double MotorData::efficiencyAt(double load) const
{
    if (load <= 0)
        return 0;
    // Flat above half load, falling steeply below a quarter.
    return efficiency * (1.0 - 0.9 * std::exp(-load * 7.0)) / (1.0 - 0.9 * std::exp(-7.0));
}

double MotorData::currentAt(double load) const
{
    // Magnetising current plus the load part.
    const double idle = 0.35 * current;
    // About 0.35 of rated current at no load and 0.96 at full load.
    return std::sqrt(idle * idle + std::pow(load * (current - idle * 0.3), 2));
}

double waterDensity(double t)
{
    // About 1000 at 4 °C and 998.2 at 20 °C.
    return 1000.0 * (1.0 - (t + 288.9414) / (508929.2 * (t + 68.12963)) * (t - 3.9863) * (t - 3.9863));
}

// 1.79 at 0 °C, falling to about 1.02 at 20 °C.
double waterViscosity(double t) { return 1.79 / (1.0 + 0.0337 * t + 0.000221 * t * t); }

PumpCurve curveOf(const Unit& unit)
{
    const int speed = seriesSpeed(unit.series);
    const double motorKw = firstNumber(unit.motorText);
    // A letter or '0' as the size counts as 1.
    const int sizeIndex = unit.size.digitValue() > 0 ? unit.size.digitValue() : 1;
    PumpCurve c;
    if (unit.series == QLatin1String("MS")) {
        c.eta0 = 0.55 + 0.03 * sizeIndex;
        c.q0 = firstNumber(unit.sizeText);
        // Impeller 4 with size 2 gives h0 = 4 × 9 = 36 m and eta0 0.61.
        c.h0 = unit.impeller.digitValue() * (7.0 + sizeIndex);
    } else if (unit.series == QLatin1String("SU")) {
        const double dn = firstNumber(unit.sizeText) / 1000.0;
        c.eta0 = unit.impeller == QLatin1Char('K') ? 0.62 : unit.impeller == QLatin1Char('V') ? 0.46 : 0.40;
        // Flow at 2.5 m/s through the nominal bore; 100 mm gives 70.7 m³/h. The next line spends
        // 80% of motor power at q0, so 4 kW with eta0 0.62 gives about 10.3 m.
        c.q0 = kPi / 4 * dn * dn * 2.5 * 3600.0;
        c.h0 = motorKw * 1000.0 * 0.8 * c.eta0 / (1000.0 * kG * c.q0 / 3600.0);
    } else {
        const double d = impellerDiameter(unit) / 1000.0;
        const double u = kPi * d * speed / 60.0;
        c.eta0 = (unit.series == QLatin1String("ES") ? 0.64 : 0.60) + 0.03 * sizeIndex;
        c.h0 = 0.9 * u * u / (2 * kG);
        // q0 comes from the same 80% power balance, taken at the tip-speed head.
        c.q0 = motorKw * 1000.0 * 0.8 * c.eta0 / (1000.0 * kG * c.h0) * 3600.0;
    }
    // A numeric impeller spreads the head over that many stages; the max with 1 keeps '0' from
    // dividing by zero.
    c.npsh0 = 1.0 + 0.03 * c.h0 / std::max(1, unit.impeller.isDigit() ? unit.impeller.digitValue() : 1);
    return c;
}

MotorData motorOf(const Unit& unit)
{
    MotorData m;
    m.kw = firstNumber(unit.motorText);
    m.poles = unit.motorText.contains(QLatin1String("4-pole")) ? 4 : 2;
    m.speed = m.poles == 4 ? 1450 : 2900;
    m.ieClass = unit.motorText.contains(QLatin1String("IE3")) ? QStringLiteral("IE3") : QStringLiteral("IE2");
    // Rated efficiency rising with size, as the efficiency classes have it.
    m.efficiency = std::min(0.95, 0.80 + 0.045 * std::log(m.kw / 0.75 + 1.0)) - (m.ieClass == QLatin1String("IE2") ? 0.015 : 0.0);
    m.cosPhi = std::min(0.88, 0.76 + 0.03 * std::log(m.kw + 1.0));
    // At 400 V with efficiency 0.883 and cos φ 0.808, 4 kW draws about 8.1 A.
    m.current = m.kw * 1000.0 / (std::sqrt(3.0) * m.voltage * m.efficiency * m.cosPhi);
    return m;
}

std::optional<Pick> pickPump(const Duty& duty, QString* error)
{
    auto refuse = [&](const QString& why) -> std::optional<Pick> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const Series* series = findSeries(duty.series);
    if (!series)
        return refuse(QStringLiteral("Unknown pump series \"%1\".").arg(duty.series));
    const QList<Unit> units = unitsOf(series->id, duty.size);
    if (units.isEmpty())
        return refuse(QStringLiteral("The series %1 has no pump size \"%2\".").arg(series->id, duty.size));
    // The negated comparisons refuse NaN as well.
    if (!(duty.flow > 0) || !(duty.head > 0))
        return refuse(QStringLiteral("Flow and head of the duty point must be above zero."));
    if (!(duty.temperature >= 0 && duty.temperature <= 120))
        return refuse(QStringLiteral("The liquid temperature must be between 0 and 120 °C."));

    const Unit* best = nullptr;
    PumpCurve bestCurve;
    double bestHead = 0;
    // With a fixed impeller, the last unit carrying it is taken and the search loop stops at once.
    if (!duty.impeller.isNull()) {
        for (const Unit& unit : units)
            if (unit.impeller == duty.impeller)
                best = &unit;
        if (!best)
            return refuse(QStringLiteral("%1 has no impeller \"%2\".").arg(units.first().sizeText, duty.impeller));
        bestCurve = curveOf(*best);
    }
    for (const Unit& unit : units) {
        if (!duty.impeller.isNull())
            break;
        const PumpCurve c = curveOf(unit);
        if (duty.flow > c.qMax())
            continue;
        const double h = c.head(duty.flow);
        // Keeps the unit with the least head above the duty, and strict < keeps the earlier one on
        // ties. best points into units, which lives until the end of the function.
        if (h >= duty.head && (!best || h < bestHead)) {
            best = &unit;
            bestCurve = c;
            bestHead = h;
        }
    }
    if (!best) {
        const PumpCurve top = curveOf(units.first());
        double maxFlow = 0;
        double maxHead = 0;
        for (const Unit& unit : units) {
            const PumpCurve c = curveOf(unit);
            maxFlow = std::max(maxFlow, c.qMax());
            maxHead = std::max(maxHead, c.head(0));
        }
        Q_UNUSED(top)
        return refuse(QStringLiteral("No impeller of %1 reaches %2 m at %3 m³/h (at most %4 m³/h, %5 m).")
                          .arg(units.first().sizeText, fixed(duty.head, 1), fixed(duty.flow, 1), fixed(maxFlow, 1),
                               fixed(maxHead, 1)));
    }

    Pick p;
    p.duty = duty;
    p.unit = *best;
    p.curve = bestCurve;
    p.motor = motorOf(*best);
    for (const Unit& unit : units)
        if (unit.impeller != best->impeller)
            p.others.append({unit, curveOf(unit)});
    // Operating point: the pump curve against a friction curve through the duty point.
    const PumpCurve& c = p.curve;
    const double k = duty.head / (duty.flow * duty.flow);
    // Equating k Q² with h0 (1.25 − 0.25 Q²/q0²) gives this. With h0 20 and q0 36, a duty of 30
    // m³/h at 15 m gives Q ≈ 34.9 and head ≈ 20.3. A searched unit always lands at or above the
    // duty flow.
    p.flow = std::sqrt(1.25 * c.h0 / (k + 0.25 * c.h0 / (c.q0 * c.q0)));
    // A fixed impeller whose curve ends before the duty's system curve
    // meets it would run off its curve: no efficiency, no figures worth
    // handing over.
    if (p.flow > c.qMax())
        return refuse(QStringLiteral("The duty point %1 m³/h at %2 m lies beyond the curve of impeller %3 of %4 "
                                     "(at most %5 m³/h).")
                          .arg(fixed(duty.flow, 1), fixed(duty.head, 1), QString(best->impeller),
                               best->sizeText, fixed(c.qMax(), 1)));
    p.head = c.head(p.flow);
    p.efficiency = c.efficiency(p.flow);
    p.density = waterDensity(duty.temperature);
    p.powerShaft = c.power(p.flow, p.density);

    const Unit& u = p.unit;
    const int speed = seriesSpeed(u.series);
    double diameter = impellerDiameter(u);
    if (diameter <= 0 && u.series == QLatin1String("SU"))
        diameter = std::round(diameterForHead(c.h0 / 0.9, speed));
    if (u.series == QLatin1String("ES") || u.series == QLatin1String("VL"))
        p.pumpName = QStringLiteral("%1/%2").arg(u.sizeText).arg(diameter, 0, 'f', 0);
    else if (u.series == QLatin1String("MS"))
        p.pumpName = QStringLiteral("%1-%2").arg(u.sizeText.section(QLatin1Char(' '), 0, 1), QString(u.impeller));
    else
        p.pumpName = QStringLiteral("%1 %2").arg(u.sizeText, QString(u.impeller));
    p.description = QStringLiteral("%1, %2 m³/h at %3 m").arg(series->name, fixed(p.flow, 1), fixed(p.head, 1));

    QString code = u.series + QString(u.size) + QString(u.impeller);
    while (code.size() < series->positions)
        code += QLatin1Char('?');
    code[7] = u.motor;
    p.code = code;
    p.performanceId = QStringLiteral("PC-%1%2%3-%4").arg(u.series, QString(u.size), QString(u.impeller)).arg(p.motor.speed);
    p.motorPerformanceId = QStringLiteral("MC-%1-50HZ").arg(u.motorPart);

    // The load (shaft power over motor power, capped at 1.25) sets the reported current and
    // efficiency.
    const double load = std::min(1.25, p.powerShaft / p.motor.kw);
    auto add = [&](const char* key, const QString& value) {
        // Only keys the series lists are handed over, in the order of the calls below.
        if (series->properties.contains(QLatin1String(key)))
            p.techData.append({QString::fromLatin1(key), value});
    };
    add("Flow", fixed(p.flow, 1));
    add("Head", fixed(p.head, 1));
    add("Efficiency", fixed(p.efficiency * 100.0, 1));
    add("PowerShaft", fixed(p.powerShaft, 2));
    add("PowerMotor", fixed(p.motor.kw, 2));
    add("Speed", QString::number(p.motor.speed));
    add("NPSHr", fixed(c.npsh(p.flow), 1));
    add("LiquidTemp", fixed(duty.temperature, 0));
    add("Density", fixed(p.density, 0));
    add("Viscosity", fixed(waterViscosity(duty.temperature), 2));
    add("PressureMax", fixed(u.series == QLatin1String("MS") ? 25.0 : u.series == QLatin1String("SU") ? 6.0 : 16.0, 1));
    if (diameter > 0)
        add("ImpellerDiam", fixed(diameter, 0));
    add("MotorVoltage", fixed(p.motor.voltage, 0));
    add("MotorFrequency", fixed(p.motor.frequency, 0));
    add("MotorCurrent", fixed(p.motor.currentAt(load), 1));
    add("MotorEfficiency", fixed(p.motor.efficiencyAt(load) * 100.0, 1));
    add("MotorPoles", QString::number(p.motor.poles));
    add("MotorIEClass", p.motor.ieClass);
    add("Enclosure", u.series == QLatin1String("SU") ? QStringLiteral("IP68") : QStringLiteral("IP55"));
    const double dn = firstNumber(u.sizeText);
    add("Connection", u.series == QLatin1String("MS") ? QStringLiteral("DN 32") : QStringLiteral("DN %1").arg(dn, 0, 'f', 0));
    add("Weight", fixed(12.0 + 5.5 * p.motor.kw + 0.4 * c.h0, 0));
    if (u.series == QLatin1String("MS"))
        add("Stages", QString(u.impeller));
    // The number after "passage"; if the word is missing this is 0 and no entry is added.
    const double passage = firstNumber(u.impellerText, QStringLiteral("passage"));
    if (passage > 0)
        add("FreePassage", fixed(passage, 0));
    return p;
}

} // namespace trva
