/*
 * Implements the grid editing rules as plain functions. A row's flags pick its kind, and the kind
 * decides which cells may be edited and where the cursor lands. A fixed column table for each grid
 * supplies the indexes that those decisions compare against.
 */
#include "data/TechDataRules.h"

namespace kiro {

// User wins over PDB and PDB over TORVA, so a row flagged both user and pdb is a User row.
TechRowKind TechDataRowKind(bool user, bool pdb, bool torva)
{
    if (user)
        return TechRowKind::User;
    if (pdb)
        return TechRowKind::PDB;
    if (torva)
        return TechRowKind::TORVA;
    return TechRowKind::Plain;
}

const TechGridColumns& ProductTechColumns()
{
    static const TechGridColumns columns{0, 1, 2, 3, 4, 5};
    return columns;
}

const TechGridColumns& AccessoryTechColumns()
{
    // A torva index of -1 never equals a column, and every later index is one lower than in the
    // product table.
    static const TechGridColumns columns{0, -1, 1, 2, 3, 4};
    return columns;
}

TechCellAccess TechDataCellAccess(TechRowKind kind, bool hasUnit)
{
    switch (kind) {
    case TechRowKind::User: return {false, true, true, hasUnit};
    case TechRowKind::PDB: return {true, false, false, hasUnit};
    case TechRowKind::TORVA:
    case TechRowKind::Plain: break;
    }
    return {true, false, true, hasUnit};
}

int GetTechDataColumn(const TechGridColumns& grid, TechRowKind kind, bool hasUnit, int column)
{
    const int value = grid.value;
    const int unit = grid.unit;
    switch (kind) {
    // Example on the product grid (value 4, unit 5): a User row clicked on column 2 or column 5
    // lands on 4, and column 4 stays on 4.
    case TechRowKind::User: return column < value || column == unit ? value : column;
    case TechRowKind::PDB:
        if (column < unit)
            return hasUnit ? unit : value;
        return column == unit && !hasUnit ? value : column;
    case TechRowKind::TORVA:
    case TechRowKind::Plain: break;
    }
    if (column < value)
        return value;
    return column == unit && !hasUnit ? value : column;
}

QString MarkApplFilter(const QString& segment)
{
    if (segment == QLatin1String("1.1"))
        return QStringLiteral("((Keyword>='10') AND (Keyword<='19')) OR (Keyword='99')");
    if (segment == QLatin1String("1.2"))
        return QStringLiteral("((Keyword>='20') AND (Keyword<='29')) OR (Keyword='99')");
    if (QString::compare(segment, QLatin1String("1.3")) >= 0 && QString::compare(segment, QLatin1String("3.4")) <= 0)
        return QStringLiteral("((Keyword>='30') AND (Keyword<='59')) OR (Keyword='99')");
    return QStringLiteral("(Keyword='99')");
}

} // namespace kiro
