/*
 * Writes a product's technical-data rows into ProdTechData of the project database from TORVA's
 * property/value pairs, using the UnitTypes and Units tables of the system database to pick each
 * row's unit and convert the value. TORVATechData wraps everything in one project-database
 * transaction: on an update it first deletes the non-user rows, then pdb::TechDataForSeries writes
 * the series' properties, then ImportTORVATechData updates or inserts one row per property. A
 * value is converted only when it parses as a number and TORVA's unit differs from the row's unit.
 */
#include "torva/Torva.h"

#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "pdb/Store.h"

namespace kiro::torva {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Value and TORVAValue share their width; both are cut alike, so the guard
// never sees a difference the import made.
constexpr int kValueWidth = 40;

// One UnitTypes row; when the property has none, found stays false and show stays true, so the
// import falls back to the key as given and a shown row.
struct UnitType {
    bool found = false;
    QString property;
    QString unit;
    QString type;
    QString unitTorva;
    bool show = true;
};

// Matches the property case-insensitively through casefold and reads only the first row returned,
// so of several matching rows the query's first wins.
UnitType unitTypeOf(db::Connection& system, const QString& property)
{
    UnitType u;
    db::Query q(system, s("SELECT Property, Unit, Type, UnitTORVA, Show FROM UnitTypes "
                          "WHERE casefold(Property) = casefold(:property)"));
    q.bindValue(s("property"), property);
    q.open();
    if (q.eof())
        return u;
    u.found = true;
    u.property = q.field(0).asString();
    u.unit = q.field(1).asString();
    u.type = q.field(2).asString();
    u.unitTorva = q.field(3).asString();
    u.show = q.field(4).asBoolean();
    return u;
}

struct UnitRow {
    QString unit;
    QString toBase;
    QString fromBase;
};

// Every unit of the type, in query order, with the formulas that convert to and from the type's
// base unit.
QList<UnitRow> unitsOfType(db::Connection& system, const QString& type)
{
    QList<UnitRow> rows;
    db::Query q(system, s("SELECT Unit, ToBaseCalc, FromBaseCalc FROM Units WHERE UnitType = :type"));
    q.bindValue(s("type"), type);
    for (q.open(); !q.eof(); q.next())
        rows.append({q.field(0).asString(), q.field(1).asString(), q.field(2).asString()});
    return rows;
}

// Returns a pointer into `units`, valid only while that list lives; the first case-insensitive
// match wins.
const UnitRow* findUnit(const QList<UnitRow>& units, const QString& unit)
{
    for (const UnitRow& row : units) {
        if (row.unit.compare(unit, Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

void ImportTORVATechData(TFormData& data, const QString& productID, const QList<std::pair<QString, QString>>& values)
{
    db::Connection& projects = data.database(s("DatabaseProjects"));
    db::Connection& system = data.database(s("DatabaseSystem"));
    const bool hide = settings().project().HideTechData;
    for (const auto& [key, given] : values) {
        // A blank key gets no lookup and no row.
        if (key.trimmed().isEmpty())
            continue;
        const UnitType ut = unitTypeOf(system, key);
        // The property is cut to the same width as the values, so a later lookup by Property finds
        // the row that was stored.
        const QString property = (ut.found ? ut.property : key).left(kValueWidth);
        // Without a type there are no units, so the base unit stays empty and no conversion can
        // happen.
        const QList<UnitRow> units = ut.type.isEmpty() ? QList<UnitRow>() : unitsOfType(system, ut.type);
        QString baseUnit;
        // The base unit is the first unit whose FromBaseCalc is exactly the lowercase "x".
        for (const UnitRow& row : units) {
            if (row.fromBase == QLatin1String("x")) {
                baseUnit = row.unit;
                break;
            }
        }
        const QString torvaUnit = ut.unitTorva.isEmpty() ? baseUnit : ut.unitTorva;

        // TORVA states the value in its unit; the row shows it in the unit
        // the options chose. A text that is no number stays as given.
        QString value = given;
        // OldUnit records the unit the stored value is actually in: TORVA's unit, or the row's
        // unit once a conversion succeeds.
        QString oldUnit = torvaUnit;
        // Units compare case-insensitively, so "kW" against "KW" skips conversion; two empty units
        // also count as equal.
        if (const std::optional<double> number = toNumber(given);
            number && torvaUnit.compare(ut.unit, Qt::CaseInsensitive) != 0) {
            const UnitRow* from = findUnit(units, torvaUnit);
            const UnitRow* to = findUnit(units, ut.unit);
            // If either unit is missing from the type's list, or the conversion gives nothing, the
            // value stays as given and OldUnit stays TORVA's unit.
            if (from && to) {
                if (const std::optional<double> converted = ConvertUnitValue(*number, from->toBase, to->fromBase)) {
                    value = FormatGeneral(*converted);
                    oldUnit = ut.unit;
                }
            }
        }
        // Cut after conversion, so a formatted number is also held to the column width.
        value = value.left(kValueWidth);

        db::Query find(projects, s("SELECT ID FROM ProdTechData WHERE ProductID = :owner AND Property = :property"));
        find.bindValue(s("owner"), productID);
        find.bindValue(s("property"), property);
        find.open();
        const QString rowID = find.eof() ? QString() : find.field(0).asString();
        find.close();
        // An empty ID means the product has no row for this property yet, so a new one is
        // inserted.
        if (rowID.isEmpty()) {
            db::Query add(projects, s("INSERT INTO ProdTechData (ID, ProductID, Property, Show, \"User\", TORVA, "
                                      "TORVAValue, Value, Unit, OldUnit) "
                                      "VALUES (:id, :owner, :property, :show, 0, 1, :value, :value, :unit, :old)"));
            // A new row gets User 0 and TORVA 1; the one bound value fills both TORVAValue and
            // Value.
            add.bindValue(s("id"), TFormData::SetUniqueID());
            add.bindValue(s("owner"), productID);
            add.bindValue(s("property"), property);
            add.bindValue(s("show"), hide ? false : ut.show);
            add.bindValue(s("value"), value);
            add.bindValue(s("unit"), ut.unit);
            add.bindValue(s("old"), oldUnit);
            add.execSql();
        } else {
            // An update leaves Show and User as they were and rewrites only the TORVA flag, values
            // and units.
            db::Query upd(projects, s("UPDATE ProdTechData SET TORVA = 1, TORVAValue = :value, Value = :value, "
                                      "Unit = :unit, OldUnit = :old WHERE ID = :id"));
            upd.bindValue(s("value"), value);
            upd.bindValue(s("unit"), ut.unit);
            upd.bindValue(s("old"), oldUnit);
            upd.bindValue(s("id"), rowID);
            upd.execSql();
        }
    }
}

void TORVATechData(TFormData& data, const QString& productID, const QString& series,
                   const QList<std::pair<QString, QString>>& values, bool update)
{
    db::Connection& projects = data.database(s("DatabaseProjects"));
    // commit is the last step, so an exception from any earlier step never reaches it.
    db::Transaction transaction(projects);
    // NULL counts as 0 here, so rows with no User flag are deleted as well.
    if (update) {
        // The user's own rows are the user's: only what the configurator
        // and TORVA wrote is replaced.
        db::Query drop(projects, s("DELETE FROM ProdTechData WHERE ProductID = :owner AND COALESCE(\"User\", 0) = 0"));
        drop.bindValue(s("owner"), productID);
        drop.execSql();
    }
    pdb::TechDataForSeries(data, series, productID, false);
    // Runs after the series' rows are written, so any row with the same product and property that
    // exists by then is updated rather than duplicated.
    ImportTORVATechData(data, productID, values);
    transaction.commit();
}

} // namespace kiro::torva
