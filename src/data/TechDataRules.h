#pragma once

#include <QString>

namespace kiro {

// The editing rules of the technical property grids of products and
// accessories, without widgets: the grids apply them on every click, key and
// record change.

// What a property row is, decided from its flags in this order.
enum class TechRowKind { User, PDB, TORVA, Plain };
TechRowKind TechDataRowKind(bool user, bool pdb, bool torva);

// The column indexes of a property grid. The accessory grid has no TORVA
// column, so each later index is one lower.
struct TechGridColumns {
    int show;
    int torva; // -1: none
    int pdb;
    int property;
    int value;
    int unit;
};
const TechGridColumns& ProductTechColumns();
const TechGridColumns& AccessoryTechColumns();

// Which cells of a row may be edited (the A and P boxes never).
struct TechCellAccess {
    bool show;
    bool property;
    bool value;
    bool unit;
};
TechCellAccess TechDataCellAccess(TechRowKind kind, bool hasUnit);

// The column the cursor may stand on in a row of that kind, coming from
// `column`: never a check box or the property name, the unit only where the
// row has one, a fixed value skipped for its unit.
int GetTechDataColumn(const TechGridColumns& grid, TechRowKind kind, bool hasUnit, int column);

// The filter expression choosing the applications of a market segment
// (keywords compared as text).
QString MarkApplFilter(const QString& segment);

} // namespace kiro
