#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The stand-in TORVA's pumps: the pump series of the shipped product
// database with their sizes, impellers and the motor each pair requires,
// taken from the shipped data when the program is built (make_catalogue.py).
namespace trva {

struct Unit {
    QString series;
    QChar size;          // code position 3
    QString sizeText;
    QChar impeller;      // code position 4
    QString impellerText;
    QChar motor;         // code position 8
    QString motorText;
    QString motorPart;
};

struct Series {
    QString id;
    QString name;
    int positions = 0;      // code length of the series
    QStringList properties; // technical data the series carries
};

QList<Series> allSeries();
const Series* findSeries(const QString& id);

// The pump sizes of a series, in catalogue order: (code, text).
QList<QPair<QChar, QString>> sizesOf(const QString& series);

// The units of one pump size (its impeller choices).
QList<Unit> unitsOf(const QString& series, QChar size);

} // namespace trva
