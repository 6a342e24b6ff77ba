/*
 * Writes a TORVA result set into the open project's product table, either as a new product row or
 * over the current row. Each writer opens a transaction on the project database and reaches its
 * commit only after the product row, its technical data and, for a new product, the previous-mark
 * lookup or, for an update, the log entry have all succeeded; every failure on the way is thrown
 * as a DatabaseError before that commit. The helpers look fields up by Latin-1 names and turn a
 * refused post into an exception, and setResultFiles keeps the TORVA file fields of both writers
 * alike.
 */
#include "torva/Torva.h"

#include "core/Cp1252.h"
#include "core/Settings.h"
#include "data/CatalogueItems.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"

namespace kiro::torva {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

void set(db::Dataset& d, const char* field, const QVariant& value)
{
    d.fieldByName(s(field)).setValue(value);
}

QString str(db::Dataset& d, const char* field)
{
    return d.fieldByName(s(field)).asString();
}

void postOrThrow(db::Dataset& d)
{
    if (!d.post())
        throw db::DatabaseError(QStringLiteral("%1: the row was refused").arg(d.name()));
}

// Counts the project's rows in the database itself, not in the dataset, so the number does not
// depend on any filter on TableProducts.
int productCount(TFormData& data, const QString& projectID)
{
    db::Query q(data.database(s("DatabaseProjects")), s("SELECT COUNT(*) FROM Products WHERE ProjectID = :project"));
    q.bindValue(s("project"), projectID);
    q.open();
    return q.eof() ? 0 : q.field(0).asInteger();
}

// TORVA's files as the product keeps them: the CEF as text (handed back
// byte for byte, its bytes being Windows-1252), anything else as it came;
// the other of the two is emptied, so that an edit hands out what TORVA
// sent last.
void setResultFiles(db::Dataset& products, const ResultSet& rs, bool update)
{
    // A CEF is stored as text converted from Windows-1252, and a ZEK is stored as the raw bytes it
    // came as.
    if (rs.isCEF) {
        set(products, "TORVA_CEF", fromCp1252(rs.result));
        // Only an update clears the other field. Without this, a product that goes from CEF to ZEK
        // would still hand out its old CEF.
        if (update)
            set(products, "TORVA_ZEK", QVariant());
    } else {
        set(products, "TORVA_ZEK", rs.result);
        if (update)
            set(products, "TORVA_CEF", QVariant());
    }
    set(products, "TORVA_WMF", rs.wmf);
    set(products, "TORVA_WMF_ID", rs.performanceID);
    // The MOT file is optional. Without one, an update leaves the stored TORVA_MOT and
    // TORVA_MOT_ID as they were.
    if (!rs.motPath.isEmpty()) {
        set(products, "TORVA_MOT", rs.mot);
        set(products, "TORVA_MOT_ID", rs.motorPerformanceID);
    }
}

} // namespace

// Needs an open project with a current row and an active product table. The series must come from
// the result itself, and both checks throw before any transaction is opened.
WrittenProduct WriteNewTORVAProduct(TFormData& data, const ResultSet& rs)
{
    const std::optional<QString> series = rs.series();
    if (!series)
        throw db::DatabaseError(s("The TORVA result has no series"));
    db::Dataset& projects = data.table(s("TableProjects"));
    db::Dataset& products = data.table(s("TableProducts"));
    if (!projects.isActive() || projects.isEmpty() || !products.isActive())
        throw db::DatabaseError(s("No project is open"));
    const ProjectSettings& opt = settings().project();
    db::Transaction transaction(data.database(s("DatabaseProjects")));
    WrittenProduct written;
    // The new product is numbered after the project's existing ones: with 3 products, Tag becomes
    // "4" and Order becomes 4.
    const int n = productCount(data, str(projects, "ID")) + 1;
    const QString currency = str(projects, "ProjCurrency");
    products.append();
    set(products, "Name", rs.name);
    set(products, "Description", rs.description);
    set(products, "Tag", QString::number(n));
    set(products, "Order", n);
    set(products, "ProductSeries", *series);
    set(products, "ProductCode", rs.code);
    set(products, "ProductCodeValid", rs.code);
    set(products, "Qty", 1);
    set(products, "TORVA", true);
    set(products, "PDB", false);
    set(products, "External", false);
    set(products, "Show", !opt.HidePrices);
    set(products, "AddOption", opt.AddOption);
    set(products, "ProdCurrency", currency);
    set(products, "TotalCurrency", currency);
    set(products, "TotalPriceComm", projects.fieldByName(s("Commission")).value());
    setResultFiles(products, rs, false);
    set(products, "TORVA_WMF_Comment", rs.description);
    set(products, "TORVA_Locks", rs.locks);
    postOrThrow(products);
    // The ID is read after the post, so it is whatever the post assigned to the new row.
    written.id = str(products, "ID");
    written.code = rs.code;
    TORVATechData(data, written.id, *series, rs.techData, false);
    if (opt.PrevProdUse)
        GetPreviousMarkInfo(data, written.id);
    // The technical data and previous-mark steps may move the dataset's current row, so the new
    // product is located again; if it cannot be found, the whole write is abandoned before the
    // commit.
    if (str(products, "ID") != written.id && !products.locate(s("ID"), written.id))
        throw db::DatabaseError(s("TableProducts: the new product is not shown"));
    transaction.commit();
    return written;
}

WrittenProduct WriteUpdatedTORVAProduct(TFormData& data, const ResultSet& rs, const QString& user)
{
    db::Dataset& products = data.table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        throw db::DatabaseError(s("No product to update"));
    WrittenProduct written;
    written.id = str(products, "ID");
    written.oldName = str(products, "Name");
    written.oldCode = str(products, "ProductCode");
    written.oldPDB = products.fieldByName(s("PDB")).asBoolean();
    // The stored code is the old code merged with TORVA's, and the series is taken from that
    // merged code, not from the result set.
    written.code = MergeProductCode(written.oldCode, rs.code);
    const std::optional<QString> series = SeriesOfCode(written.code);
    if (!series)
        throw db::DatabaseError(s("The merged code has no series"));
    db::Transaction transaction(data.database(s("DatabaseProjects")));
    products.edit();
    set(products, "Name", rs.name);
    set(products, "ProductSeries", *series);
    set(products, "ProductCode", written.code);
    set(products, "ProductCodeValid", written.code);
    set(products, "TORVA", true);
    setResultFiles(products, rs, true);
    // The locks are the positions TORVA fixed this time, not the merged code's.
    set(products, "TORVA_Locks", rs.locks);
    postOrThrow(products);
    TORVATechData(data, written.id, *series, rs.techData, true);
    // A failed log entry throws before the commit, so the overwrite does not stand without its
    // warning in the log.
    if (!data.AddLogEntry(2, written.oldName, s("TORVA"), QString(), user, s("TORVA data overwritten"),
                          s("Warning")))
        throw db::DatabaseError(s("Failed to add entry to log!"));
    transaction.commit();
    return written;
}

} // namespace kiro::torva
