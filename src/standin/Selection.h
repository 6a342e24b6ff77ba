#pragma once

#include "standin/Catalogue.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The stand-in TORVA's selection: a duty point, the pump size the user
// chose, and the impeller and motor picked for it from simple hydraulics
// (a parabolic head curve per impeller, affinity-scaled from its diameter
// and its motor). Plausible figures for a demonstration, not engineering.
namespace trva {

struct Duty {
    QString series;
    QChar size;
    double flow = 0;        // m³/h
    double head = 0;        // m
    double temperature = 20; // °C
    // An impeller the caller fixes (drawing the curves of a known pump);
    // null: the selection picks one.
    QChar impeller;
};

// Head, efficiency and NPSH of one impeller over its flow range.
struct PumpCurve {
    double q0 = 0;   // flow at best efficiency, m³/h
    double h0 = 0;   // head at best efficiency, m
    double eta0 = 0; // best efficiency, 0..1
    double npsh0 = 0;
    double qMax() const { return 1.35 * q0; }
    double head(double q) const;
    double efficiency(double q) const;
    double npsh(double q) const;
    // Shaft power in kW for a liquid of this density.
    double power(double q, double density) const;
};

struct MotorData {
    double kw = 0;
    int poles = 2;
    int speed = 2900;       // rated speed, rpm
    QString ieClass;
    double efficiency = 0;  // at rated load, 0..1
    double cosPhi = 0;
    double voltage = 400;
    double frequency = 50;
    double current = 0;     // rated, A
    // Efficiency and current at a load of 0..1.25 of rated power.
    double efficiencyAt(double load) const;
    double currentAt(double load) const;
};

PumpCurve curveOf(const Unit& unit);
MotorData motorOf(const Unit& unit);
double waterDensity(double celsius);
double waterViscosity(double celsius);

struct Pick {
    Duty duty;
    Unit unit;
    PumpCurve curve;
    MotorData motor;
    QList<QPair<Unit, PumpCurve>> others; // the other impellers of the size
    double flow = 0;  // operating point on the picked curve, m³/h
    double head = 0;
    double efficiency = 0;
    double powerShaft = 0; // kW
    double density = 0;
    QString pumpName;
    QString description;
    // The code of the series' length: series, size, impeller and motor
    // fixed, every other position "?".
    QString code;
    QString performanceId;
    QString motorPerformanceId;
    // The section TechData: keyword and value as written, in SI units.
    QList<QPair<QString, QString>> techData;
};

// Picks the smallest impeller of the size that reaches the duty point (or
// takes the one the duty fixes, wherever its curve runs). Empty, with a
// sentence for the user, when the duty cannot be met.
std::optional<Pick> pickPump(const Duty& duty, QString* error);

} // namespace trva
