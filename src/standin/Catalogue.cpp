/*
 * Turns the row tables kSeriesRows and kUnitRows into Qt values: series with their space-separated
 * property lists, the distinct pump sizes of a series, and the units of one size. Series ids are
 * compared without regard to case. Sizes, impellers and motors each take the first character of
 * their row text.
 */
#include "standin/Catalogue.h"

namespace trva {

namespace {

struct SeriesRow {
    const char* id;
    const char* name;
    int positions;
    const char* properties;
};

struct UnitRow {
    const char* series;
    const char* size;
    const char* sizeText;
    const char* impeller;
    const char* impellerText;
    const char* motor;
    const char* motorText;
    const char* motorPart;
};

#include "TrvaCatalogue.inc"

QString s(const char* text) { return QString::fromUtf8(text); }

} // namespace

QList<Series> allSeries()
{
    QList<Series> list;
    for (const SeriesRow& row : kSeriesRows)
        list.append({s(row.id), s(row.name), row.positions, s(row.properties).split(QLatin1Char(' '), Qt::SkipEmptyParts)});
    return list;
}

// Scans a list built on the first call and kept for the program's life, so the returned pointer
// stays valid. Returns null when no id matches, ignoring case.
const Series* findSeries(const QString& id)
{
    static const QList<Series> series = allSeries();
    for (const Series& one : series)
        if (one.id.compare(id, Qt::CaseInsensitive) == 0)
            return &one;
    return nullptr;
}

// Keeps the first text seen for each size character, so later rows of the same size add nothing
// and the result follows row order.
QList<QPair<QChar, QString>> sizesOf(const QString& series)
{
    QList<QPair<QChar, QString>> sizes;
    for (const UnitRow& row : kUnitRows) {
        if (series.compare(s(row.series), Qt::CaseInsensitive) != 0)
            continue;
        const QChar code = s(row.size).at(0);
        bool known = false;
        for (const auto& size : sizes)
            known = known || size.first == code;
        if (!known)
            sizes.append({code, s(row.sizeText)});
    }
    return sizes;
}

QList<Unit> unitsOf(const QString& series, QChar size)
{
    QList<Unit> units;
    for (const UnitRow& row : kUnitRows)
        if (series.compare(s(row.series), Qt::CaseInsensitive) == 0 && s(row.size).at(0) == size)
            units.append({s(row.series), size, s(row.sizeText), s(row.impeller).at(0), s(row.impellerText),
                          s(row.motor).at(0), s(row.motorText), s(row.motorPart)});
    return units;
}

} // namespace trva
