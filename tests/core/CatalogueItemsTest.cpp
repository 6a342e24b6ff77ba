/*
 * Tests CreateCatalogueItem, which turns a catalogue article into a product, or into an accessory
 * of the product the products table stands on, and gives it a DetailPrices row. SetUp builds fresh
 * databases and opens FormData with its pricing and item-rule handlers. It then appends a SEK
 * project, three currencies, four products and one accessory. The first product's ID is kept so
 * that tests can return the table to that product before adding accessories. RecordingInteraction
 * collects the messages the code shows; tests expect none, or exactly the error.
 */
#include "data/CatalogueItems.h"

#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::RecordingInteraction;
using kiro::test::TestWorkspace;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A project in SEK (EUR and USD beside it) with four products; the first
// has one accessory.
class CatalogueItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        m_data.FormDataCreate();
        m_data.bindPricingHandlers();
        m_data.bindItemRuleHandlers();
        // All three opens must succeed before any rows are appended.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenProjects());
        db::Dataset& projects = t("TableProjects");
        projects.append();
        projects.fieldByName(s("Name")).setValue(s("Catalogue"));
        projects.fieldByName(s("ProjCurrency")).setValue(s("SEK"));
        ASSERT_TRUE(projects.post());
        // Three currencies are added, each with factor 1 and its own rate.
        for (const auto& [name, rate] : {std::pair{"EUR", 1.0}, {"SEK", 0.087}, {"USD", 0.92}}) {
            db::Dataset& c = t("TableCurrencies");
            c.append();
            c.fieldByName(s("Name")).setValue(s(name));
            c.fieldByName(s("Factor")).setValue(1);
            c.fieldByName(s("Rate")).setValue(rate);
            ASSERT_TRUE(c.post());
        }
        // The products get Order and Tag 1 to 4 and markings WATER1 to WATER4.
        for (int i = 1; i <= 4; ++i) {
            db::Dataset& products = t("TableProducts");
            products.append();
            products.fieldByName(s("Order")).setValue(i);
            products.fieldByName(s("Tag")).setValue(QString::number(i));
            products.fieldByName(s("Name")).setValue(s("Pump %1").arg(i));
            products.fieldByName(s("ProdCurrency")).setValue(s("SEK"));
            products.fieldByName(s("TotalCurrency")).setValue(s("SEK"));
            products.fieldByName(s("TechDataMarkSeg")).setValue(s("WATER%1").arg(i));
            ASSERT_TRUE(products.post());
        }
        t("TableProducts").first();
        m_firstProduct = str("TableProducts", "ID");
        // The accessory is appended while the products table stands on its first record.
        db::Dataset& accessories = t("TableAccessories");
        accessories.append();
        accessories.fieldByName(s("Order")).setValue(1);
        accessories.fieldByName(s("Name")).setValue(s("Coupling"));
        ASSERT_TRUE(accessories.post());
    }

    db::Dataset& t(const char* name) { return m_data.table(s(name)); }
    QString str(const char* table, const char* field) { return t(table).fieldByName(s(field)).asString(); }
    QVariant sql(const QString& query)
    {
        db::Query q(m_data.database(s("DatabaseProjects")), query);
        q.open();
        // Gives the first column of the first row, or a null QVariant when the query returns
        // nothing.
        return q.eof() ? QVariant() : q.field(0).value();
    }

    static CatalogueItem article(bool spare)
    {
        CatalogueItem item;
        item.spare = spare;
        // The name mixes quote, double-quote, percent and underscore characters, and the
        // description holds non-ASCII text, so both must pass through unchanged; the long price
        // must come back exactly.
        item.name = s("AV-GATE-DN100 'x\" 5%_");
        item.description = s("Gate valve DN100 – ström");
        item.supplier = s("ACMEVALVE");
        item.price = 1234.5678901234567;
        item.currency = s("USD");
        return item;
    }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    TFormData m_data;
    QString m_firstProduct;
};

TEST_F(CatalogueItems, ArticleBecomesAProductOrAccessoryWithItsPriceRow)
{
    struct Case {
        bool spare;
        bool accessory;
    };
    // Cases add up: the product cases raise the count from 4 to 5 and then to 6, and the accessory
    // cases raise the first product's count from 1 to 2 and then to 3.
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "spare " << c.spare << " accessory " << c.accessory);
        // Each pass returns to the first product, because the previous case moved the table to the
        // new item.
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), m_firstProduct));
        const char* table = c.accessory ? "TableAccessories" : "TableProducts";
        const int before =
            sql(c.accessory ? s("SELECT COUNT(*) FROM Accessories WHERE ProductID = '%1'").arg(m_firstProduct)
                            : s("SELECT COUNT(*) FROM Products"))
                .toInt();
        const QString id = CreateCatalogueItem(m_data, article(c.spare), c.accessory);
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(str(table, "ID"), id); // the tables stand on the new item
        // Order and Tag are one more than the count found before, so the new item goes to the end.
        EXPECT_EQ(t(table).fieldByName(s("Order")).asInteger(), before + 1);
        EXPECT_EQ(str(table, "Tag"), QString::number(before + 1));
        EXPECT_EQ(str(table, "Name"), article(c.spare).name);
        EXPECT_EQ(str(table, "Description"), article(c.spare).description);
        EXPECT_EQ(str(table, "TechDataProductCentre"), s("ACMEVALVE"));
        EXPECT_EQ(t(table).fieldByName(s("Qty")).asFloat(), 1);
        EXPECT_FALSE(t(table).fieldByName(s("PDB")).asBoolean());
        EXPECT_EQ(t(table).fieldByName(s("Spare")).asBoolean(), c.spare);
        // An external item is exactly one that is not a spare.
        EXPECT_EQ(t(table).fieldByName(s("External")).asBoolean(), !c.spare);
        if (!c.accessory) {
            EXPECT_FALSE(t(table).fieldByName(s("TORVA")).asBoolean());
            EXPECT_EQ(str(table, "ProdCurrency"), s("SEK"));
            EXPECT_EQ(str(table, "TotalCurrency"), s("SEK"));
        }

        // The price row, its text reading back as the same number.
        db::Query row(m_data.database(s("DatabaseProjects")),
                      s("SELECT ListPrice, ListCurrency, NetCurrency, Description, AccessoryID, ProductID FROM "
                        "DetailPrices WHERE %1 = :id")
                          .arg(s(c.accessory ? "AccessoryID" : "ProductID")));
        row.bindValue(s("id"), id);
        row.open();
        ASSERT_FALSE(row.eof());
        // The price is stored as text, and parsed with the C locale it must equal the same double.
        EXPECT_EQ(QLocale::c().toDouble(row.field(0).asString()), article(c.spare).price);
        EXPECT_EQ(row.field(1).asString(), s("USD"));
        EXPECT_EQ(row.field(2).asString(), s("USD"));
        EXPECT_EQ(row.field(3).asString(), article(c.spare).description);
        // An accessory's price row also carries the product it belongs to.
        if (c.accessory)
            EXPECT_EQ(row.field(5).asString(), m_firstProduct);

        // The product is priced: USD converted into the project's SEK.
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), c.accessory ? m_firstProduct : id));
        EXPECT_GT(t("TableProducts").fieldByName(s("TotalProdPriceNLLC")).asFloat(), 0);
    }
    EXPECT_TRUE(m_messages.messages().isEmpty()) << m_messages.messages().join(s("\n")).toStdString();
}

TEST_F(CatalogueItems, FifthProductOrderCountsFilteredProductsToo)
{
    // The products view shows one product; the count is the project's.
    t("TableProducts").setFilter(s("Name = 'Pump 1'"));
    t("TableProducts").setFiltered(true);
    const QString id = CreateCatalogueItem(m_data, article(false), false);
    t("TableProducts").setFiltered(false);
    ASSERT_TRUE(t("TableProducts").locate(s("ID"), id));
    EXPECT_EQ(t("TableProducts").fieldByName(s("Order")).asInteger(), 5);
    EXPECT_EQ(str("TableProducts", "Tag"), s("5"));
}

TEST_F(CatalogueItems, PreviousProductsMarkingIsCopiedWhenTheSettingAsks)
{
    // The first pass runs with copying off and then marks the item it created; Pump 4 has no
    // liquid, so a 9999 in the second pass can only come from that item.
    for (const bool previous : {false, true}) {
        settings().project().PrevProdUse = previous;
        const QString id = CreateCatalogueItem(m_data, article(true), false);
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), id));
        EXPECT_EQ(str("TableProducts", "TechDataMarkSeg"), previous ? s("WATER4") : QString());
        // A liquid of the user's own comes with its name.
        EXPECT_EQ(str("TableProducts", "TechDataPumpLiq"), previous ? s("9999") : QString());
        EXPECT_EQ(str("TableProducts", "TechDataPumpLiqOther"), previous ? s("Brine 20 %") : QString());
        if (!previous) {
            // The next one copies from this one: give it the marking.
            t("TableProducts").edit();
            t("TableProducts").fieldByName(s("TechDataMarkSeg")).setValue(s("WATER4"));
            t("TableProducts").fieldByName(s("TechDataPumpLiq")).setValue(s("9999"));
            t("TableProducts").fieldByName(s("TechDataPumpLiqOther")).setValue(s("Brine 20 %"));
            t("TableProducts").post();
        }
    }
}

TEST_F(CatalogueItems, FailedPriceRowLeavesNothingBehind)
{
    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    // The trigger aborts any insert into DetailPrices, so the price row fails after the product
    // has been started.
    db::Query(projects, s("CREATE TRIGGER NoPrices BEFORE INSERT ON DetailPrices BEGIN SELECT RAISE(ABORT, "
                          "'price rows are locked'); END"))
        .execSql();
    // These values are read before the call, so the call is shown to leave both the product count
    // and the project total as they were.
    const QVariant products = sql(s("SELECT COUNT(*) FROM Products"));
    const QVariant total = sql(s("SELECT ProjPriceProducts FROM Projects"));
    // An empty ID reports the failure.
    EXPECT_TRUE(CreateCatalogueItem(m_data, article(false), false).isEmpty());
    EXPECT_EQ(sql(s("SELECT COUNT(*) FROM Products")), products);
    EXPECT_EQ(sql(s("SELECT ProjPriceProducts FROM Projects")), total);
    // The dataset's count matches the database, so no unsaved product is left in the table.
    EXPECT_EQ(t("TableProducts").recordCount(), products.toInt());
    // The one message carries the trigger's text.
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages().first().contains(s("price rows are locked")));
}

} // namespace
