/*
 * Gathers a project's quotation from the project database into plain Quotation values. One query
 * reads the header and one reads the products in list order. Two more read the products' technical
 * data and documents, which reach their rows through a map from product ID to row index. With no
 * project row, the header keeps its defaults. Details of products outside the list are ignored.
 * FormatWholeUnits and FormatQuantity turn numbers into the texts the template fillers write, and
 * total() sums the rows that count.
 */
#include "output/Quotation.h"

#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Field.h"
#include "db/Query.h"

#include <QDateTime>

#include <cmath>

namespace kiro {

namespace {

// Wraps a Latin-1 literal; every column, parameter and property name used here is plain ASCII.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

double Quotation::total() const
{
    // Adds lineSum of each counting row, hidden rows included; an empty list gives 0.
    double sum = 0;
    for (const QuotationRow& row : rows) {
        if (row.countsInTotal())
            sum += row.lineSum;
    }
    return sum;
}

const QStringList& quotationTechDataNames()
{
    // Built on the first call and returned by reference afterwards.
    static const QStringList names{
        s("MED%"),  s("BEARING"), s("P_DPQ"), s("P_DPH"),   s("P_SPEED"), s("P_DPP2"), s("M_REC"), s("MTRL_CODE"),
        s("P_IMP"), s("SEAL_TYPE"), s("P_DPETA"), s("P_IMPS"), s("P_DPP1"), s("M_TYP"),  s("MEDD"),  s("MEDV"),
        s("MEDT"),
    };
    return names;
}

QString FormatWholeUnits(double amount)
{
    const double rounded = std::round(amount);
    // std::round rounds halves away from zero, so 12.5 gives 13; anything within half a unit of
    // zero, NaN or infinity gives an empty text.
    if (rounded == 0 || !std::isfinite(rounded))
        return {};
    return QString::number(qint64(rounded));
}

QString FormatQuantity(double qty)
{
    // Up to 15 significant digits with trailing zeros dropped: 3.0 gives "3", 2.50 gives "2.5".
    return QString::number(qty, 'g', 15);
}

Quotation CollectQuotation(TFormData& data, const QString& projectID, const QHash<QString, QString>& techKeywords)
{
    db::Connection& projects = data.database(s("DatabaseProjects"));
    Quotation quotation;
    {
        db::Query q(projects, s("SELECT Name, Revision, QuotCustReference, QuotDate, QuotHandledBy, ProjCurrency "
                                "FROM Projects WHERE ID = :id"));
        q.bindValue(s("id"), projectID);
        q.open();
        // With no project row the header keeps its defaults (revision 1, empty texts) and the
        // products are still read.
        if (!q.eof()) {
            quotation.project = q.fieldByName(s("Name")).asString();
            quotation.revision = q.fieldByName(s("Revision")).asInteger();
            quotation.yourReference = q.fieldByName(s("QuotCustReference")).asString();
            // As the quotation page shows it.
            const QDateTime date = q.fieldByName(s("QuotDate")).asDateTime();
            // A null or invalid date becomes an empty text.
            quotation.ourDate = date.isValid() ? date.date().toString(s("yyyy-MM-dd")) : QString();
            quotation.ourReference = q.fieldByName(s("QuotHandledBy")).asString();
            quotation.currency = q.fieldByName(s("ProjCurrency")).asString();
        }
    }

    // Product ID to the index of its row in quotation.rows, used by the two detail queries below.
    QHash<QString, size_t> rowOf;
    {
        db::Query q(projects, s("SELECT ID, Tag, Name, Description, Qty, Show, Alternate, AddOption, "
                                "TotalPriceQuotRounded, TotalPriceQuotPrice, TotalPriceQuotPriceSum, TORVA_WMF_ID "
                                "FROM Products WHERE ProjectID = :id ORDER BY \"Order\", rowid"));
        q.bindValue(s("id"), projectID);
        for (q.open(); !q.eof(); q.next()) {
            QuotationRow row;
            row.tag = q.fieldByName(s("Tag")).asString();
            row.name = q.fieldByName(s("Name")).asString();
            row.description = q.fieldByName(s("Description")).asString();
            row.qty = q.fieldByName(s("Qty")).asFloat();
            const double rounded = q.fieldByName(s("TotalPriceQuotRounded")).asFloat();
            // A rounded price within 1e-6 of zero counts as unset: rounded 0 with price 123.4
            // gives 123.4, while rounded 120 gives 120.
            row.unitPrice =
                std::fabs(rounded) <= 1e-6 ? q.fieldByName(s("TotalPriceQuotPrice")).asFloat() : rounded;
            row.lineSum = q.fieldByName(s("TotalPriceQuotPriceSum")).asFloat();
            row.show = q.fieldByName(s("Show")).asBoolean();
            row.alternate = q.fieldByName(s("Alternate")).asBoolean();
            row.addOption = q.fieldByName(s("AddOption")).asBoolean();
            // Starts from the product's own field; the internal document names are appended after
            // it below.
            row.curveDocList = q.fieldByName(s("TORVA_WMF_ID")).asString().trimmed();
            // The index is the size before push_back; a repeated product ID maps to its last row.
            rowOf.insert(q.fieldByName(s("ID")).asString(), quotation.rows.size());
            quotation.rows.push_back(row);
        }
    }

    // Keyword of this database -> export names that stand for it.
    QHash<QString, QStringList> namesOfKeyword;
    // Several export names may share one keyword, so each keyword keeps a list. With P_DPQ mapped
    // to "Flow", the key "FLOW" lists P_DPQ, while an unmapped MEDT stands under "MEDT".
    for (const QString& name : quotationTechDataNames())
        namesOfKeyword[techKeywords.value(name, name).toUpper()] << name;
    {
        db::Query q(projects, s("SELECT t.ProductID, t.Property, t.Value, t.Unit FROM ProdTechData t "
                                "JOIN Products p ON p.ID = t.ProductID WHERE p.ProjectID = :id ORDER BY t.rowid"));
        q.bindValue(s("id"), projectID);
        for (q.open(); !q.eof(); q.next()) {
            // The property is trimmed and upper-cased, so keywords match in any letter case.
            const auto names = namesOfKeyword.constFind(q.fieldByName(s("Property")).asString().trimmed().toUpper());
            const auto row = rowOf.constFind(q.fieldByName(s("ProductID")).asString());
            if (names == namesOfKeyword.constEnd() || row == rowOf.constEnd())
                continue;
            QuotationRow& target = quotation.rows[*row];
            const QString value = q.fieldByName(s("Value")).asString().trimmed();
            const QString unit = q.fieldByName(s("Unit")).asString().trimmed();
            // A blank value gives an empty text even when a unit is set; "12" with "bar" gives "12
            // bar".
            const QString text = value.isEmpty() ? QString() : unit.isEmpty() ? value : value + u' ' + unit;
            for (const QString& name : *names) {
                // The first row of a property is the one the grid shows first.
                if (!target.techData.contains(name))
                    target.techData.insert(name, text);
            }
        }
    }
    {
        db::Query q(projects, s("SELECT d.ProductID, d.Name, d.External FROM ProdDocuments d "
                                "JOIN Products p ON p.ID = d.ProductID WHERE p.ProjectID = :id ORDER BY d.rowid"));
        q.bindValue(s("id"), projectID);
        for (q.open(); !q.eof(); q.next()) {
            const auto row = rowOf.constFind(q.fieldByName(s("ProductID")).asString());
            // External documents are left out, as are documents of products not in the list.
            if (row == rowOf.constEnd() || q.fieldByName(s("External")).asBoolean())
                continue;
            QString& list = quotation.rows[*row].curveDocList;
            const QString name = q.fieldByName(s("Name")).asString();
            // Names are joined with ", " in rowid order: "A" then "B" after an empty start gives
            // "A, B".
            list = list.isEmpty() ? name : list + s(", ") + name;
        }
    }
    return quotation;
}

} // namespace kiro
