/*
 * Adds a catalogue article to the open project, either as a new product or as a new accessory of
 * the current product, together with its price row, by working on TFormData's named datasets.
 * CreateCatalogueItem numbers the new row by counting its siblings with SQL, appends and posts it,
 * and for a product may copy marking data from the product before it through GetPreviousMarkInfo.
 * Every post the dataset refuses becomes a db::DatabaseError. Inside CreateCatalogueItem that
 * error leaves the lambda handed to RunProductOperation, and the steps after it do not run.
 */
#include "data/CatalogueItems.h"

#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

QString str(db::Dataset& d, const char* name)
{
    return d.fieldByName(s(name)).asString();
}

void set(db::Dataset& d, const char* name, const QVariant& value)
{
    d.fieldByName(s(name)).setValue(value);
}

// A refused post throws instead of returning, so no later step of the same operation runs with a
// row that was never stored.
void postOrThrow(db::Dataset& d)
{
    if (!d.post())
        throw db::DatabaseError(QStringLiteral("%1: the new row was refused").arg(d.name()));
}

// Items of a parent, whatever filter the view of them has.
int countRows(TFormData& data, const char* table, const char* parentField, const QString& parentID)
{
    // The count runs as SQL on the project connection rather than on the dataset, so rows hidden
    // by the dataset's filter or master link are counted too. An empty result counts as 0.
    db::Query q(data.database(s("DatabaseProjects")),
                QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :parent").arg(s(table), s(parentField)));
    q.bindValue(s("parent"), parentID);
    q.open();
    return q.eof() ? 0 : q.field(0).asInteger();
}

} // namespace

void GetPreviousMarkInfo(TFormData& data, const QString& productID)
{
    db::Dataset& products = data.table(s("TableProducts"));
    // The row before the product is the one before it in the dataset's current order. FormData
    // orders products by ProjectID;Order, so this is the product with the next lower order.
    if (!products.locate(s("ID"), productID))
        return;
    // A failed prior, or one that leaves the cursor on the same ID, means the product is the first
    // row. Then there is nothing to copy and the product is left untouched.
    if (!products.prior() || str(products, "ID") == productID)
        return;
    const QString seg = str(products, "TechDataMarkSeg");
    const QString appl = str(products, "TechDataApplication");
    const QString liq = str(products, "TechDataPumpLiq");
    // "9999" is a liquid the user named: the name comes along with it.
    const QString other = liq == QLatin1String("9999") ? str(products, "TechDataPumpLiqOther") : QString();
    // The values were read from the previous row, so the cursor must return to the product before
    // it is edited. If the product cannot be found again, nothing is written.
    if (!products.locate(s("ID"), productID))
        return;
    products.edit();
    set(products, "TechDataMarkSeg", seg);
    set(products, "TechDataApplication", appl);
    set(products, "TechDataPumpLiq", liq);
    // The free-text liquid name is written only when the copied liquid carries one. Otherwise the
    // product keeps its own TechDataPumpLiqOther.
    if (!other.isEmpty())
        set(products, "TechDataPumpLiqOther", other);
    postOrThrow(products);
}

QString CreateCatalogueItem(TFormData& data, const CatalogueItem& item, bool accessory)
{
    db::Dataset& projects = data.table(s("TableProjects"));
    db::Dataset& products = data.table(s("TableProducts"));
    db::Dataset& accessories = data.table(s("TableAccessories"));
    // Without an active projects table that has a row, there is no project to attach to. An
    // accessory also needs a current product and an active accessories table. Each of these cases
    // returns an empty ID before any table is touched.
    if (!projects.isActive() || projects.isEmpty() || !products.isActive())
        return QString();
    if (accessory && (products.isEmpty() || !accessories.isActive()))
        return QString();
    const ProjectSettings& opt = settings().project();
    QString id;
    const QString operation = s(accessory ? "Could not create the accessory!" : "Could not create the product!");
    // The new product takes its place among all the project's products,
    // whatever the products view shows.
    const bool productsFiltered = products.isFiltered();
    // The filter is lifted only for a product, since the accessory path never reads the products
    // filter. Its previous state is remembered and restored after the operation, whether the
    // operation succeeded or not.
    if (!accessory && productsFiltered)
        products.setFiltered(false);
    const bool ok = data.RunProductOperation(operation, [&] {
        if (!accessory) {
            // The new item goes after the existing ones: with 3 products in the project, the new
            // one gets Order 4 and Tag "4".
            const int n = countRows(data, "Products", "ProjectID", str(projects, "ID")) + 1;
            // The project's currency becomes both the product currency and the total currency of
            // the new product.
            const QString currency = str(projects, "ProjCurrency");
            products.append();
            set(products, "Order", n);
            set(products, "Tag", QString::number(n));
            set(products, "Name", item.name);
            set(products, "Description", item.description);
            set(products, "TechDataProductCentre", item.supplier);
            set(products, "Qty", 1);
            set(products, "PDB", false);
            set(products, "TORVA", false);
            set(products, "Spare", item.spare);
            set(products, "External", !item.spare);
            set(products, "AddOption", opt.AddOption);
            set(products, "ProdCurrency", currency);
            set(products, "TotalCurrency", currency);
            postOrThrow(products);
            // The ID is read back after the post. The new-record handler that FormData binds to
            // project tables fills it in when the row is appended.
            id = str(products, "ID");
            if (opt.PrevProdUse)
                GetPreviousMarkInfo(data, id);
            // GetPreviousMarkInfo moves the cursor to the previous product and back, and it can
            // return early. If the cursor is not on the new product afterwards, it is located
            // again so the price row and the caller see the new product as current.
            if (str(products, "ID") != id && !products.locate(s("ID"), id))
                throw db::DatabaseError(QStringLiteral("TableProducts: the new product is not shown"));
        } else {
            // Accessories are numbered within the current product in the same way: a product with
            // two accessories gives the new one Order 3.
            const int n = countRows(data, "Accessories", "ProductID", str(products, "ID")) + 1;
            accessories.append();
            set(accessories, "Order", n);
            set(accessories, "Tag", QString::number(n));
            set(accessories, "Name", item.name);
            set(accessories, "Description", item.description);
            set(accessories, "TechDataProductCentre", item.supplier);
            set(accessories, "Qty", 1);
            set(accessories, "PDB", false);
            set(accessories, "Spare", item.spare);
            set(accessories, "External", !item.spare);
            set(accessories, "AddOption", opt.AddOption);
            postOrThrow(accessories);
            id = str(accessories, "ID");
        }
        // The price row goes to the detail price table of the new item. In FormData, product
        // prices follow the products source and accessory prices follow the accessories source.
        // Only the accessory row gets its key field set here.
        db::Dataset& prices = data.table(s(accessory ? "TableAccPrices" : "TableProdPrices"));
        prices.append();
        if (accessory)
            set(prices, "AccessoryID", id);
        set(prices, "Description", item.description);
        set(prices, "ListPrice", toNumberText(item.price));
        set(prices, "ListCurrency", item.currency);
        set(prices, "NetCurrency", item.currency);
        postOrThrow(prices);
    });
    // The filter comes back whatever the outcome. The new product is then located again so it
    // stays current in the filtered view. That step is skipped on failure, because the function
    // returns no ID then.
    if (!accessory && productsFiltered) {
        products.setFiltered(true);
        if (ok)
            products.locate(s("ID"), id);
    }
    return ok ? id : QString();
}

} // namespace kiro
