#pragma once

#include <QString>

namespace kiro {

class TFormData;

// One article of the external or spare catalogue, as it becomes a product
// or an accessory of the project.
struct CatalogueItem {
    bool spare = false; // the spare catalogue; otherwise the external one
    QString name;
    QString description;
    QString supplier;
    double price = 0;
    QString currency;
};

// Copies market segment, application and pumped liquid from the product
// before `productID` in the current project (the PrevProdUse setting).
// Throws db::DatabaseError.
void GetPreviousMarkInfo(TFormData& data, const QString& productID);

// Makes a catalogue article a product of the current project (accessory
// false) or an accessory of the current product: the item with its order
// and tag after the last one, its price row, the marking data of the
// previous product when the setting asks for it, and the product's prices
// recalculated, all in one transaction on the project database. The tables
// stand on the new item afterwards. Returns its ID; empty when nothing was
// created (no project or product, or a failure, which is reported after the
// rollback).
QString CreateCatalogueItem(TFormData& data, const CatalogueItem& item, bool accessory);

} // namespace kiro
