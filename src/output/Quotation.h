#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace kiro {

class TFormData;

// What a quotation export writes: the project's header places and one row per
// product, collected from the project database so that the template fillers
// need neither the data module nor a database.
struct QuotationRow {
    QString tag;
    QString name;
    QString description;
    double qty = 0;
    double unitPrice = 0; // the rounded quotation price, else the unrounded one
    double lineSum = 0;
    bool show = true;
    bool alternate = false;
    bool addOption = false;
    // TechDataText by the export's property name ("P_DPQ", "MED%", ...).
    QHash<QString, QString> techData;
    QString curveDocList;

    QString tech(const char* name) const { return techData.value(QString::fromLatin1(name)); }
    // The total counts every product that is neither an alternative nor an
    // additional option, hidden ones included.
    bool countsInTotal() const { return !alternate && !addOption; }
};

struct Quotation {
    QString project;
    int revision = 1;
    QString yourReference;
    QString ourDate;
    QString ourReference;
    QString currency;
    std::vector<QuotationRow> rows;

    double total() const;
};

// The property names the two list rows show, in no particular order.
const QStringList& quotationTechDataNames();

// Reads the quotation of a project from the project database, the products
// in their order whatever the tables show. `techKeywords` maps an export
// property name to this database's keyword; a name without an entry stands
// for itself. Throws db::DatabaseError.
Quotation CollectQuotation(TFormData& data, const QString& projectID, const QHash<QString, QString>& techKeywords);

// An amount in the number format "#": rounded to whole units, no
// separators, empty for zero.
QString FormatWholeUnits(double amount);
// A quantity as typed: no trailing zeros.
QString FormatQuantity(double qty);

} // namespace kiro
