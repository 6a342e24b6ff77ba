/*
 * Tests TFormData's pricing chain on a project in EUR. Each price row is recalculated on post into
 * net, landed (NLLC), base and quoted prices. These are summed into product lines and then into
 * project totals, with conversions through the project's currency rows at each step.
 * PricingFixture seeds the project, three currencies, one discount series and one product. Its
 * stored() helper reads columns with SQL, so a test can tell what reached the file from what a
 * dataset shows. Percentage refusal, typed input and locale-independent number reading are tested
 * without a fixture.
 */
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/FieldValueError.h"
#include "db/Query.h"
#include "support/Backends.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QLocale>
#include <QMap>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::Backend;
using kiro::test::RecordingInteraction;
using kiro::test::TestWorkspace;

namespace {

// Latin-1 is enough here because every literal in this file is ASCII.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// A project in EUR with EUR, SEK (0.1) and USD (0.9), one product and
// nothing else; the tables stand on it. The project database is a file or
// lives on a server, as backend() says.
class PricingFixture : public ::testing::Test {
public:
    // Each concrete fixture names its backend, and SetUp passes it to the workspace when laying
    // out the databases.
    virtual Backend backend() const = 0;

    void SetUp() override
    {
        m_ws.layOutDatabases(TestWorkspace::Projects::Empty, backend());
        settings().open(m_ws.workIni());
        m_data.FormDataCreate();
        // Only the pricing handlers are bound. The two deletion tests at the end bind the
        // item-rule handlers themselves.
        m_data.bindPricingHandlers();
        ASSERT_TRUE(m_data.OpenSession());
        ASSERT_TRUE(m_data.OpenSystem());
        ASSERT_TRUE(m_data.OpenProjects());

        db::Dataset& projects = t("TableProjects");
        projects.append();
        set(projects, {{"Name", "Pricing"}, {"ProjCurrency", "EUR"}});
        projects.post();
        // Rates are EUR per unit with Factor 1, so 10 SEK make 1 EUR and 1 USD is 0.9 EUR. The
        // expected figures below rely on these factors.
        for (const auto& [name, rate] : {std::pair{"EUR", 1.0}, {"SEK", 0.1}, {"USD", 0.9}}) {
            db::Dataset& c = t("TableCurrencies");
            c.append();
            set(c, {{"Name", name}, {"Factor", 1}, {"Rate", rate}});
            c.post();
        }
        // Series ES gives discount 35 at level 1 and 30 at level 2 with margin 25.
        // ApplyDiscMargToProject and UpdatePrice read these.
        db::Dataset& discMarg = t("TableDiscMarg");
        discMarg.append();
        set(discMarg, {{"Series", "ES"}, {"DiscLevel1", 35}, {"DiscLevel2", 30}, {"Margin", 25}});
        discMarg.post();
        // Every price row and line total below belongs to this single product unless a test adds
        // another.
        m_product = addProduct(1);
        m_messages.clear();
    }

    db::Dataset& t(const char* name) { return m_data.table(s(name)); }

    static void set(db::Dataset& d, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        for (const auto& [field, value] : values)
            d.fieldByName(s(field)).setValue(value);
    }
    static double num(db::Dataset& d, const char* field) { return d.fieldByName(s(field)).asFloat(); }
    static QString str(db::Dataset& d, const char* field) { return d.fieldByName(s(field)).asString(); }

    // ProdCurrency is the cost currency and TotalCurrency the currency the line is totalled in;
    // both default to EUR.
    QString addProduct(int order, const char* currency = "EUR")
    {
        db::Dataset& products = t("TableProducts");
        products.append();
        set(products, {{"Order", order}, {"Name", "Pump"}, {"ProdCurrency", currency}, {"TotalCurrency", "EUR"}});
        products.post();
        return str(products, "ID");
    }

    // An additional-option accessory keeps its price rows out of the product total.
    QString addAccessory(bool addOption = false)
    {
        db::Dataset& accessories = t("TableAccessories");
        accessories.append();
        set(accessories, {{"Order", accessories.recordCount() + 1}, {"Name", "Coupling"}, {"AddOption", addOption}});
        accessories.post();
        return str(accessories, "ID");
    }

    // A typical row: 100, 10 %, no freight, 20 % margin, 5 % sales
    // discount, quantity 2, all in EUR.
    void addPriceRow(const QString& accessoryID = QString(), bool addOption = false, const char* keyword = "P1")
    {
        // Worked: 100 less 10 % is a net of 90. No freight leaves NLLC at 90, and 90/(1 − 0.20)
        // gives a base of 112.5. Less 5 % that is 106.875 quoted, or 213.75 for two. Most figures
        // below start here. ListPrice is given as text and so goes through number reading.
        db::Dataset& prices = t("TableProdPrices");
        prices.append();
        set(prices, {{"Qty", 2},
                     {"Keyword", keyword},
                     {"AccessoryID", accessoryID},
                     {"AddOption", addOption},
                     {"ListCurrency", "EUR"},
                     {"NetCurrency", "EUR"},
                     {"QuotCurrency", "EUR"},
                     {"ListPrice", "100"},
                     {"Discount", 10},
                     {"FreightFactor", 0},
                     {"Contribution", 20},
                     {"Discount2", 5}});
        prices.post();
    }

    // A column as the file holds it, through SQL.
    double stored(const char* table, const char* field, const QString& id)
    {
        // Table and field names are pasted into the SQL and only the ID is bound. A missing row
        // gives −1e9, so any expectation on it fails plainly.
        db::Query q(m_data.database(s("DatabaseProjects")),
                    QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?").arg(s(field), s(table)));
        q.bindValue(0, id);
        q.open();
        return q.eof() ? -1e9 : q.field(0).value().toDouble();
    }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    TFormData m_data;
    QString m_product;
};

// The TEST_Ps on this class are instantiated by KIRO_ON_EACH_BACKEND at the end of the file.
class PricingTest : public kiro::test::OnEachBackend<PricingFixture> {};

// --- price rows ---------------------------------------------------------------------------

struct PriceRowCase {
    // change edits the open price row. The four figures are the prices the row must hold after
    // posting; the sums expected are twice these because the row's quantity is 2.
    const char* name;
    std::function<void(db::Dataset&)> change;
    double netPrice, nllc, basePrice, quotPrice;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PriceRowCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the fixture with one PriceRowCase per instantiation.
class PriceRowTest : public kiro::test::CasesOnEachBackend<PricingFixture, PriceRowCase> {};

TEST_P(PriceRowTest, RowIsRecalculatedStoredAndSummed)
{
    addPriceRow();
    db::Dataset& prices = t("TableProdPrices");
    // change runs inside edit(), and checkBrowseMode then leaves edit mode, so each case is one
    // change to one row.
    prices.edit();
    param().change(prices);
    prices.checkBrowseMode();
    const QString id = str(prices, "ID");
    const PriceRowCase& c = param();
    EXPECT_NEAR(stored("DetailPrices", "NetPrice", id), c.netPrice, 1e-9);
    EXPECT_NEAR(stored("DetailPrices", "NLLC", id), c.nllc, 1e-9);
    EXPECT_NEAR(stored("DetailPrices", "BasePrice", id), c.basePrice, 1e-9);
    EXPECT_NEAR(stored("DetailPrices", "QuotPrice", id), c.quotPrice, 1e-9);
    EXPECT_NEAR(stored("DetailPrices", "SumQuotPrice", id), 2 * c.quotPrice, 1e-9);
    EXPECT_NEAR(stored("DetailPrices", "SumNLLC", id), 2 * c.nllc, 1e-9);
    // The product totals and its line follow at once.
    EXPECT_NEAR(stored("Products", "TotalPrice", m_product), 2 * c.quotPrice, 1e-9);
    EXPECT_NEAR(stored("Products", "TotalPriceNLLC", m_product), 2 * c.nllc, 1e-9);
    EXPECT_NEAR(stored("Products", "TotalPriceQuotPriceSum", m_product), 2 * c.quotPrice, 1e-9);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 2 * c.quotPrice, 1e-9);
    // Not even the cases that end at zero may show a message.
    EXPECT_TRUE(m_messages.messages().isEmpty());
}

// Worked against 90/90/112.5/106.875: a manual price of 80 gives net 72, base 90 and quote 85.5.
// Freight of 10 % gives NLLC 90/0.9 = 100, base 125 and quote 118.75. At 100 % freight or margin
// the divisor is zero and the result is 0, not an error. A list price of 100 SEK is 10 EUR, so net
// 9. An unknown quotation currency keeps net 90 but zeroes the rest.
KIRO_CASES_ON_EACH_BACKEND(
    Cases, PriceRowTest, PriceRowCase,
    ::testing::Values(
        PriceRowCase{"AsEntered", [](db::Dataset&) {}, 90, 90, 112.5, 106.875},
        PriceRowCase{"ManualPriceReplacesListPrice",
                     [](db::Dataset& d) { d.fieldByName(s("ManualPrice")).setValue(s("80")); }, 72, 72, 90, 85.5},
        PriceRowCase{"ClearedManualPriceBringsListPriceBack",
                     [](db::Dataset& d) {
                         // Clearing the manual price with an empty string brings back the list
                         // price and the plain row's figures.
                         d.fieldByName(s("ManualPrice")).setValue(s("80"));
                         d.fieldByName(s("ManualPrice")).setValue(s(""));
                     },
                     90, 90, 112.5, 106.875},
        PriceRowCase{"LocalListPriceWhateverTheMargin",
                     [](db::Dataset& d) {
                         // The local list price alone sets the quote, 150 less 10 % = 135. The
                         // base still follows the margin: 90/(1 − 0.60) = 225.
                         d.fieldByName(s("LocalListPrice")).setValue(150);
                         d.fieldByName(s("Discount2")).setValue(10);
                         d.fieldByName(s("Contribution")).setValue(60);
                     },
                     90, 90, 225, 135},
        PriceRowCase{"FreightShare", [](db::Dataset& d) { d.fieldByName(s("FreightFactor")).setValue(10); }, 90, 100,
                     125, 118.75},
        PriceRowCase{"FullFreightGivesZeroNotAnError",
                     [](db::Dataset& d) { d.fieldByName(s("FreightFactor")).setValue(100); }, 90, 0, 0, 0},
        PriceRowCase{"FullMarginGivesZeroNotAnError",
                     [](db::Dataset& d) { d.fieldByName(s("Contribution")).setValue(100); }, 90, 90, 0, 0},
        PriceRowCase{"UnconvertibleListPriceCountsAsZero",
                     [](db::Dataset& d) { d.fieldByName(s("ListPrice")).setValue(s("12,3x")); }, 0, 0, 0, 0},
        PriceRowCase{"ListCurrencyConverted",
                     [](db::Dataset& d) {
                         d.fieldByName(s("ListCurrency")).setValue(s("SEK"));
                         d.fieldByName(s("Discount")).setValue(10); // ListCurrency alone recalculates nothing
                     },
                     9, 9, 11.25, 10.6875},
        PriceRowCase{"MissingCurrencyConvertsToZeroAndStillPosts",
                     [](db::Dataset& d) { d.fieldByName(s("QuotCurrency")).setValue(s("XXX")); }, 90, 0, 0, 0}));

TEST_P(PricingTest, AdditionalOptionAccessoryLeavesTheProductTotalButKeepsItsOwnPrice)
{
    addPriceRow();
    const QString option = addAccessory(true);
    addPriceRow(option, true, "A1");
    db::Dataset& products = t("TableProducts");
    // Two rows of 213.75: the product's own and the option's. Only the first counts in TotalPrice,
    // and in TotalPriceNLLC as 2 x 90 = 180.
    EXPECT_NEAR(num(products, "TotalPrice"), 213.75, 1e-9);
    EXPECT_NEAR(num(products, "TotalPriceNLLC"), 180, 1e-9);
    EXPECT_NEAR(num(products, "ProdPrice"), 106.875, 1e-9) << "own rows, without quantities";
    // The option still gets its own ProdPrice, both stored and shown.
    EXPECT_NEAR(stored("Accessories", "ProdPrice", option), 106.875, 1e-9);
    EXPECT_NEAR(num(t("TableAccessories"), "ProdPrice"), 106.875, 1e-9);

    // An ordinary accessory counts.
    const QString plain = addAccessory(false);
    addPriceRow(plain, false, "A2");
    // An ordinary accessory's 213.75 is added, which doubles the total.
    EXPECT_NEAR(num(products, "TotalPrice"), 2 * 213.75, 1e-9);
    EXPECT_NEAR(stored("Accessories", "ProdPrice", plain), 106.875, 1e-9);
}

TEST_P(PricingTest, DeletedPriceRowsLeaveTheTotals)
{
    addPriceRow();
    const QString accessory = addAccessory();
    addPriceRow(accessory, false, "A1");
    db::Dataset& prices = t("TableProdPrices");
    ASSERT_TRUE(prices.locate(s("Keyword"), s("P1")));
    // Deleting the product's own row leaves the accessory row's 213.75. ProdPrice, which counts
    // only own rows, drops to 0.
    prices.deleteRecord();
    db::Dataset& products = t("TableProducts");
    EXPECT_NEAR(num(products, "TotalPrice"), 213.75, 1e-9);
    EXPECT_NEAR(num(products, "ProdPrice"), 0, 1e-9);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 213.75, 1e-9);

    // Rows removed behind the views' back: the product is totalled on request.
    m_data.database(s("DatabaseProjects")).exec(s("DELETE FROM DetailPrices"));
    // Rows deleted in SQL pass no dataset, so the totals are only brought back in line by the
    // explicit UpdateProductTotals, here to 0.
    m_data.UpdateProductTotals();
    EXPECT_NEAR(num(products, "TotalPrice"), 0, 1e-9);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 0, 1e-9);
}

TEST_P(PricingTest, AccessoryQuantityIsCopiedIntoItsPriceRows)
{
    const QString accessory = addAccessory();
    addPriceRow(accessory, false, "A1");
    addPriceRow(QString(), false, "P1");
    db::Dataset& accessories = t("TableAccessories");
    accessories.edit();
    set(accessories, {{"Qty", 3}});
    // Posting the accessory with Qty 3 copies the quantity into its own rows only. The product's
    // row keeps 2, so the total is (3 + 2) x 106.875.
    accessories.post();
    db::Dataset& prices = t("TableProdPrices");
    for (prices.first(); !prices.eof(); prices.next()) {
        const bool own = str(prices, "AccessoryID") == accessory;
        EXPECT_EQ(prices.fieldByName(s("Qty")).asInteger(), own ? 3 : 2);
        EXPECT_NEAR(num(prices, "SumQuotPrice"), (own ? 3 : 2) * 106.875, 1e-9);
    }
    EXPECT_NEAR(num(t("TableProducts"), "TotalPrice"), 5 * 106.875, 1e-9);
}

// --- quotation lines and project totals ---------------------------------------------------------

TEST_P(PricingTest, QuotationLineWithCommissionAndRoundedPrice)
{
    db::Dataset& products = t("TableProducts");
    QStringList relabelled;
    // Collects every productLabelChanged ID, expecting one per line change.
    QObject::connect(&m_data, &TFormData::productLabelChanged, &m_data,
                     [&relabelled](const QString& id) { relabelled << id; });
    // Every change of a line's input posts the line.
    for (const auto& [field, value] : {std::pair{"Qty", 3}, {"TotalProdPrice", 100}, {"TotalPriceComm", 10}}) {
        // No post() is called; the Browse state right after the set is what shows the line posted
        // itself.
        products.edit();
        set(products, {{field, value}});
        EXPECT_EQ(products.state(), db::DatasetState::Browse);
    }
    // Worked: a 10 % commission divides the cost of 100 by 0.9, giving 111.111111; three units
    // give 333.333333. A rounded 110 later gives 3 x 110 = 330.
    EXPECT_NEAR(num(products, "TotalPriceQuotPrice"), 111.111111, 1e-5);
    EXPECT_NEAR(stored("Products", "TotalPriceQuotPriceSum", m_product), 333.333333, 1e-5);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 333.333333, 1e-5);
    EXPECT_EQ(relabelled, QStringList(3, m_product)) << "the tree label follows each line change";

    products.edit();
    set(products, {{"TotalPriceQuotRounded", 110}});
    products.checkBrowseMode();
    EXPECT_NEAR(stored("Products", "TotalPriceQuotPriceSum", m_product), 330, 1e-9);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 330, 1e-9);
}

TEST_P(PricingTest, LineLandedCostIsInTheProjectCurrency)
{
    // A product costed in USD (0.9 EUR) quoted in EUR: its landed cost and
    // its price reach the project converted alike.
    db::Dataset& products = t("TableProducts");
    products.edit();
    set(products, {{"ProdCurrency", "USD"}});
    products.post();
    db::Dataset& prices = t("TableProdPrices");
    prices.append();
    set(prices,
        {{"Qty", 1}, {"ListCurrency", "USD"}, {"NetCurrency", "USD"}, {"QuotCurrency", "USD"}, {"ListPrice", "100"}});
    prices.post();
    // TotalProdPriceNLLC stays in the USD cost currency at 100. The quotation-side NLLC and the
    // line sum are converted at 0.9 to 90 EUR, and the project takes the converted figure.
    EXPECT_NEAR(num(products, "TotalProdPriceNLLC"), 100, 1e-9);
    EXPECT_NEAR(num(products, "TotalPriceQuotNLLC"), 90, 1e-9);
    EXPECT_NEAR(num(products, "TotalPriceQuotPriceSum"), 90, 1e-9);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProductsNLLC"), 90, 1e-9);
}

TEST_P(PricingTest, ProjectContributionAgainstComputedOrManualPrice)
{
    db::Dataset& projects = t("TableProjects");
    projects.edit();
    set(projects, {{"ProjPriceProducts", 1100},
                   {"ProjPriceProductsNLLC", 700},
                   {"ProjPriceAddCost", 100},
                   {"ProjPriceAddCostNLLC", 100},
                   {"PriceManual", 0}});
    projects.post();
    // Worked: 1100 + 100 = 1200 price and 700 + 100 = 800 landed, so the contribution is 400 and
    // 400/1200 is 33.3 %. A manual 1000 replaces the computed price, giving 200 and 20 %.
    EXPECT_NEAR(num(projects, "_TOTAL_PROJ_PRICE"), 1200, 1e-9);
    EXPECT_NEAR(num(projects, "_TOTAL_PROJ_NLLC"), 800, 1e-9);
    EXPECT_NEAR(num(projects, "_TOTAL_CONTRIB"), 400, 1e-9) << "against the computed total";
    EXPECT_NEAR(num(projects, "_TOTAL_CONTRIB_PERCENT"), 100.0 / 3, 1e-9);

    projects.edit();
    set(projects, {{"PriceManual", 1000}});
    projects.post();
    EXPECT_NEAR(num(projects, "_TOTAL_CONTRIB"), 200, 1e-9);
    EXPECT_NEAR(num(projects, "_TOTAL_CONTRIB_PERCENT"), 20, 1e-9);

    projects.edit();
    set(projects, {{"PriceManual", 0}, {"ProjPriceProducts", 0}, {"ProjPriceAddCost", 0}});
    projects.post();
    // With both price and manual price at 0 the percentage has no divisor, so it is null rather
    // than 0.
    EXPECT_TRUE(projects.fieldByName(s("_TOTAL_CONTRIB_PERCENT")).isNull()) << "no base, no percent";
}

TEST_P(PricingTest, ProjectCostLinesGetDefaultsAndTotals)
{
    for (const auto& [component, price, nllc] :
         {std::tuple{"TableProjAddCosts", "ProjPriceAddCost", "ProjPriceAddCostNLLC"},
          std::tuple{"TableProjPackTrans", "ProjPricePackTrans", "ProjPricePackTransNLLC"}}) {
        db::Dataset& lines = t(component);
        // A new line takes the project's EUR for both currencies and quantity 1 before any value
        // is set.
        lines.append();
        EXPECT_EQ(str(lines, "ProdCurrency"), s("EUR"));
        EXPECT_EQ(str(lines, "TotalCurrency"), s("EUR"));
        EXPECT_EQ(lines.fieldByName(s("Qty")).asInteger(), 1);
        set(lines, {{"Qty", 2}, {"TotalProdPrice", 50}, {"TotalPriceComm", 50}});
        lines.post();
        db::Dataset& projects = t("TableProjects");
        // Worked: 2 x 50 = 100 landed, and a 50 % commission doubles that to 200. Deleting the
        // only line brings the sum back to 0.
        EXPECT_NEAR(num(projects, price), 200, 1e-9) << component;
        EXPECT_NEAR(num(projects, nllc), 100, 1e-9) << component;
        lines.deleteRecord();
        EXPECT_NEAR(num(projects, price), 0, 1e-9) << component << ": a sum over no rows";
    }
}

TEST_P(PricingTest, AdditionalCostsOfAProduct)
{
    db::Dataset& addCosts = t("TableAddCosts");
    addCosts.append();
    // A new additional cost takes the project's EUR as both its quotation and net currency.
    EXPECT_EQ(str(addCosts, "QuotCurrency"), s("EUR"));
    EXPECT_EQ(str(addCosts, "NetCurrency"), s("EUR"));
    set(addCosts, {{"ListPrice", "100"}, {"Discount", 10}, {"Contribution", 20}});
    addCosts.post();
    db::Dataset& products = t("TableProducts");
    // 100 less 10 % = 90 landed, and 90/(1 − 0.20) = 112.5. The additional cost also becomes the
    // product's cost TotalProdPrice and reaches the line sum.
    EXPECT_NEAR(num(products, "TotalAddCost"), 112.5, 1e-9);
    EXPECT_NEAR(num(products, "TotalAddCostNLLC"), 90, 1e-9);
    EXPECT_NEAR(num(products, "TotalProdPrice"), 112.5, 1e-9);
    EXPECT_NEAR(stored("Products", "TotalPriceQuotPriceSum", m_product), 112.5, 1e-9);

    addCosts.edit();
    set(addCosts, {{"Discount2", 20}});
    addCosts.checkBrowseMode();
    // A 20 % second discount takes 112.5 down to 90.
    EXPECT_NEAR(num(products, "TotalAddCost"), 90, 1e-9);

    addCosts.deleteRecord();
    // With its only cost deleted and no price rows, the product and the project both return to 0.
    EXPECT_NEAR(num(products, "TotalAddCost"), 0, 1e-9);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 0, 1e-9);
}

TEST_P(PricingTest, OrderRowsAndOrderSum)
{
    db::Dataset& orders = t("TableCustOrders");
    orders.append();
    set(orders, {{"Name", "Order"}, {"OrderCurrency", "SEK"}});
    orders.post();
    db::Dataset& rows = t("TableCustOrdRows");
    // EUR row: 2 x 50 = 100 EUR, and at 10 SEK per EUR that is 1000 in the SEK order. The XXX row
    // converts to 0, so OrderSum is 1000.
    for (const char* currency : {"EUR", "XXX"}) {
        rows.append();
        set(rows, {{"Currency", currency}, {"Qty", 2}, {"Price", 50}});
        rows.checkBrowseMode();
    }
    rows.first();
    EXPECT_NEAR(num(rows, "TotalPrice"), 1000, 1e-9);
    rows.next();
    EXPECT_NEAR(num(rows, "TotalPrice"), 0, 1e-9) << "a missing currency converts to 0";
    EXPECT_NEAR(num(orders, "OrderSum"), 1000, 1e-9);
}

// --- the currency of the project ---------------------------------------------------------------------

TEST_P(PricingTest, ChangingTheProjectCurrencyConvertsLinesAndManualPrice)
{
    addPriceRow();
    db::Dataset& lines = t("TableProjAddCosts");
    lines.append();
    set(lines, {{"TotalProdPrice", 10}});
    lines.post();
    db::Dataset& projects = t("TableProjects");
    projects.edit();
    set(projects, {{"PriceManual", 1000}});
    projects.post();

    // Switching to SEK multiplies every EUR amount by 10. The manual price goes from 1000 to
    // 10000, the line from 213.75 to 2137.5, and the 10 EUR cost line to 100.
    EXPECT_TRUE(m_data.TabQuotDataCurrencyClick(s("SEK")));
    EXPECT_EQ(str(projects, "ProjCurrency"), s("SEK"));
    EXPECT_NEAR(stored("Projects", "PriceManual", str(projects, "ID")), 10000, 1e-9);
    EXPECT_EQ(str(t("TableProducts"), "TotalCurrency"), s("SEK"));
    EXPECT_NEAR(num(t("TableProducts"), "TotalPriceQuotPriceSum"), 2137.5, 1e-9);
    EXPECT_NEAR(num(projects, "ProjPriceProducts"), 2137.5, 1e-9);
    EXPECT_NEAR(num(projects, "ProjPriceAddCost"), 100, 1e-9);
    // The currency list of the project is the same after the switch.
    EXPECT_EQ(m_data.GetProjCurrencies(), (QStringList{s("EUR"), s("SEK"), s("USD")}));
}

// The customer price of a line is an amount in the line's currency: it
// moves with the currency, there and back.
TEST_P(PricingTest, ChangingTheProjectCurrencyConvertsTheCustomerPrices)
{
    addPriceRow();
    db::Dataset& products = t("TableProducts");
    // Every change of a line's input posts the line.
    for (const auto& [field, value] : {std::pair{"Qty", 2}, {"TotalPriceQuotRounded", 600}}) {
        products.edit();
        set(products, {{field, value}});
    }
    db::Dataset& lines = t("TableProjAddCosts");
    lines.append();
    set(lines, {{"TotalProdPrice", 10}});
    lines.edit();
    set(lines, {{"TotalPriceQuotRounded", 50}});
    lines.checkBrowseMode();
    db::Dataset& projects = t("TableProjects");

    // Worked in SEK: rounded 600 x 10 = 6000, times 2 units = 12000, and with the cost line's 500
    // the project price is 12500. Landed costs are 3600 + 100, so the contribution is (1 −
    // 3700/12500) x 100 = 70.4 %.
    ASSERT_TRUE(m_data.TabQuotDataCurrencyClick(s("SEK")));
    EXPECT_NEAR(stored("Products", "TotalPriceQuotRounded", m_product), 6000, 1e-9);
    EXPECT_NEAR(num(products, "TotalPriceQuotPriceSum"), 12000, 1e-9);
    EXPECT_NEAR(num(lines, "TotalPriceQuotRounded"), 500, 1e-9);
    // NLLC 90 per row, two rows' worth, two units: 360 EUR is 3600 SEK.
    EXPECT_NEAR(num(projects, "_TOTAL_PROJ_PRICE"), 12500, 1e-9);
    EXPECT_NEAR(num(projects, "ProjPriceProductsNLLC"), 3600, 1e-9);
    EXPECT_NEAR(num(projects, "_TOTAL_CONTRIB_PERCENT"), (1 - (3600 + 100) / 12500.0) * 100, 1e-9);

    // Switching back to EUR returns the rounded prices exactly to 600 and 50.
    ASSERT_TRUE(m_data.TabQuotDataCurrencyClick(s("EUR")));
    EXPECT_NEAR(stored("Products", "TotalPriceQuotRounded", m_product), 600, 1e-9);
    EXPECT_NEAR(num(lines, "TotalPriceQuotRounded"), 50, 1e-9);
}

// A product from a project in GBP whose rows are priced in NOK arrives in
// this EUR project, whose currency table has neither: both come from the
// system table, the line is converted into EUR and every figure follows
// this project's rates. A currency known nowhere is named to the user.
TEST_P(PricingTest, AProductFromAnotherProjectIsTakenIntoItsCurrency)
{
    db::Dataset& products = t("TableProducts");
    // Each field is set and posted on its own, so the line is already a GBP line before its rows
    // are added.
    for (const auto& [field, value] : std::initializer_list<std::pair<const char*, QVariant>>{
             {"ProdCurrency", "GBP"}, {"TotalCurrency", "GBP"}, {"Qty", 1}, {"TotalPriceQuotRounded", 100}}) {
        products.edit();
        set(products, {{field, value}});
        products.checkBrowseMode();
    }
    db::Dataset& prices = t("TableProdPrices");
    // The NOK and XXX rows are both quoted in GBP; the project's currency table holds neither NOK
    // nor XXX.
    for (const char* currency : {"NOK", "XXX"}) {
        prices.append();
        set(prices, {{"Qty", 2},
                     {"Keyword", currency},
                     {"ListCurrency", currency},
                     {"NetCurrency", currency},
                     {"QuotCurrency", "GBP"},
                     {"ListPrice", "1000"},
                     {"Discount", 10}});
        prices.post();
    }
    // Set-up messages are dropped, so the single message left is the one naming XXX.
    m_messages.clear();

    QStringList missing;
    // Traced: the rounded 100 GBP becomes 117 EUR at 1.17. Each NOK row nets 900, so two units
    // make 1800 NOK, which the expected 153 EUR puts at 0.085 EUR per krone. The cost side stays
    // in GBP, hence 153/1.17.
    ASSERT_TRUE(m_data.TakeProductIntoProject(&missing));
    EXPECT_EQ(missing, QStringList{s("XXX")});
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages().first().contains(s("XXX"))) << m_messages.messages().first().toStdString();
    QStringList names = m_data.GetProjCurrencies();
    names.sort();
    EXPECT_EQ(names, (QStringList{s("EUR"), s("GBP"), s("NOK"), s("SEK"), s("USD")}));
    EXPECT_NEAR(m_data.GetCurrFact(s("GBP"), s("EUR")), 1.17, 1e-12);

    EXPECT_EQ(str(products, "TotalCurrency"), s("EUR"));
    EXPECT_EQ(str(products, "ProdCurrency"), s("GBP")) << "the cost side keeps its currency";
    EXPECT_NEAR(stored("Products", "TotalPriceCurrFact", m_product), 1.17, 1e-12);
    EXPECT_NEAR(stored("Products", "TotalPriceQuotRounded", m_product), 117, 1e-9);
    // 900 NOK landed, two of them: 1800 NOK = 153 EUR; the XXX row counts 0.
    EXPECT_NEAR(stored("Products", "TotalPriceQuotNLLC", m_product), 153, 1e-9);
    EXPECT_NEAR(stored("Products", "TotalProdPriceNLLC", m_product), 153 / 1.17, 1e-9);
    db::Dataset& projects = t("TableProjects");
    EXPECT_NEAR(num(projects, "ProjPriceProducts"), 117, 1e-9);
    EXPECT_NEAR(num(projects, "ProjPriceProductsNLLC"), 153, 1e-9);
}

// --- percentages the calculation cannot take ---------------------------------------------------------

TEST(PercentRefusal, DivisorsStayBelowAHundredDiscountsAtMostAHundred)
{
    struct Case {
        const char* field;
        double value;
        bool refused;
    };
    // Fields that divide the price are refused at 100 or more in these cases (99.9 passes).
    // Discount fields are refused only above 100. Negative values and fields that are not
    // percentages pass.
    const Case cases[] = {
        {"Contribution", 99.9, false},     {"Contribution", 100, true},    {"Margin", 150, true},
        {"FreightFactor", 100, true},      {"TotalPriceComm", 100, true},  {"TotalPriceFactorA", 101, true},
        {"TotalPriceFactorB", -20, false}, {"Commission", 100, true},      {"Discount", 100, false},
        {"Discount", 100.5, true},         {"Discount2", 150, true},       {"DiscLevel3", 120, true},
        {"DiscLevel1", -5, false},         {"LocalListPrice", 150, false}, {"Qty", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        // A non-empty text is the refusal reason, and an empty one means the value is accepted.
        EXPECT_EQ(!TFormData::PercentRefusal(s(c.field), c.value).isEmpty(), c.refused);
    }
    try {
        // Typed text is trimmed before the check, so " 150 " is refused and reported as 150. The
        // caption given to withCaption names the column in the message.
        TFormData::TypedPriceInput(s("Margin"), s(" 150 "));
        ADD_FAILURE() << "a margin of 150 is taken";
    } catch (const db::FieldValueError& e) {
        EXPECT_EQ(e.fieldName(), s("Margin"));
        EXPECT_EQ(e.value(), s("150"));
        EXPECT_EQ(e.withCaption(s("Margin %")).message(),
                  s("150 cannot be used in 'Margin %': the price would be divided by zero or turn negative. "
                    "Enter a value below 100."));
    }
    EXPECT_THROW(TFormData::TypedPriceInput(s("Discount"), s("ten")), db::FieldValueError);
    // A blank entry gives an invalid QVariant, meaning no value, rather than 0 or an error.
    EXPECT_FALSE(TFormData::TypedPriceInput(s("Discount"), s(" ")).isValid());
    EXPECT_DOUBLE_EQ(TFormData::TypedPriceInput(s("Discount"), s("12.5")).toDouble(), 12.5);
}

TEST_P(PricingTest, AColumnWideValueTheCalculationCannotTakeIsAskedAgain)
{
    // The first answer, 100, is refused for the commission column with one message and the
    // question comes again; the second answer, 5, is set. Returning false would end the questions.
    QStringList answers{s("100"), s("5")};
    auto input = [&](const QString&, const QString&, QString& value) {
        if (answers.isEmpty())
            return false;
        value = answers.takeFirst();
        return true;
    };
    EXPECT_EQ(m_data.SetProjectFactor(TFormData::PriceGrid::QuotationProducts, s("TotalPriceComm"), s("Com."), input),
              TFormData::ColumnAction::ValuesSet);
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages().first().startsWith(s("100 cannot be used in 'Com.'")))
        << m_messages.messages().first().toStdString();
    EXPECT_NEAR(num(t("TableProducts"), "TotalPriceComm"), 5, 1e-9);
}

// --- one reading of a number ---------------------------------------------------------------------------

// Puts the default locale back after a test that changes it.
class DefaultLocale {
public:
    // QLocale's default constructor takes the default locale current when the guard is made, and
    // the destructor puts it back.
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

const QLocale kSwedish{QLocale::Swedish, QLocale::Sweden};
const QLocale kAmerican{QLocale::English, QLocale::UnitedStates};

TEST(NumberReading, StoredTextsReadAlikeEverywhereTypedOnesInTheUsersLocale)
{
    DefaultLocale restore;
    using N = std::optional<double>;
    struct Case {
        const char* text;
        N stored, typedSwedish, typedAmerican;
    };
    // toNumber reads alike under every locale, taking '.' or ',' as the decimal mark, so "1,250"
    // is 1.25; grouped or mixed texts fail. typedNumber follows the locale: Swedish reads "60
    // 000", American reads "1,250" as 1250 yet "12,50" as 12.5. Infinity, a lone comma, a bare
    // exponent and empty text fail everywhere.
    const Case cases[] = {
        {"12.50", 12.5, 12.5, 12.5}, {"12,50", 12.5, 12.5, 12.5},
        {" -7 ", -7, -7, -7},        {".5", 0.5, 0.5, 0.5},
        {"1,250", 1.25, 1.25, 1250}, {"1 250,5", {}, 1250.5, {}},
        {"1,250.00", {}, {}, 1250},  {"2.5e3", 2500, 2500, 2500},
        {"60 000", {}, 60000, {}},   {"12,3x", {}, {}, {}},
        {",", {}, {}, {}},           {"1e", {}, {}, {}},
        {"inf", {}, {}, {}},         {"", {}, {}, {}},
    };
    for (const bool swedish : {true, false}) {
        const QLocale& locale = swedish ? kSwedish : kAmerican;
        QLocale::setDefault(locale);
        for (const Case& c : cases) {
            SCOPED_TRACE(locale.name().toStdString() + " '" + c.text + "'");
            EXPECT_EQ(toNumber(s(c.text)), c.stored);
            EXPECT_EQ(typedNumber(s(c.text)), swedish ? c.typedSwedish : c.typedAmerican);
        }
    }
    // toNumberText writes a decimal point and enough digits for 0.1 + 0.2 to read back exactly.
    EXPECT_EQ(toNumberText(1250.5), s("1250.5"));
    EXPECT_EQ(toNumber(toNumberText(0.1 + 0.2)), 0.1 + 0.2);
}

// The same database prices alike on every workstation: a list price stored
// as "12,50" is 12.5 under a decimal-comma locale and under a decimal-point
// one, and so is a number given to a float field as text.
TEST_P(PricingTest, StoredPriceTextsPriceAlikeUnderEveryLocale)
{
    DefaultLocale restore;
    addPriceRow();
    db::Dataset& prices = t("TableProdPrices");
    const QString id = str(prices, "ID");
    for (const QLocale& locale : {kSwedish, kAmerican}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        // Both list-price texts, with a discount written "10,0", give 12.5 less 10 % = 11.25 under
        // both locales.
        for (const char* text : {"12,50", "12.50"}) {
            prices.edit();
            set(prices, {{"ListPrice", s(text)}, {"Discount", s("10,0")}});
            prices.checkBrowseMode();
            EXPECT_NEAR(stored("DetailPrices", "NetPrice", id), 11.25, 1e-9) << text;
        }
    }
    // Text that is no number, set on a float field, throws from setValue with the field's name;
    // cancel() then drops the edit.
    prices.edit();
    try {
        set(prices, {{"Discount2", s("abc")}});
        ADD_FAILURE() << "'abc' taken as a number";
    } catch (const db::FieldValueError& e) {
        EXPECT_EQ(e.fieldName(), s("Discount2"));
        EXPECT_EQ(e.reasonKey(), db::FieldValueError::notANumber());
        EXPECT_EQ(e.withCaption(s("Disc%")).message(), s("'abc' is not a number. Enter a number in 'Disc%'."));
    }
    prices.cancel();
}

TEST_P(PricingTest, ProjectWithoutLinesKeepsItsManualPrice)
{
    db::Dataset& products = t("TableProducts");
    // With the only product deleted there is no line to sum, so the manual price stays 1000 even
    // though the currency was set to SEK directly.
    products.deleteRecord();
    db::Dataset& projects = t("TableProjects");
    projects.edit();
    set(projects, {{"PriceManual", 1000}, {"ProjCurrency", "SEK"}});
    projects.post();
    EXPECT_TRUE(m_data.RecalculateProject());
    EXPECT_NEAR(num(projects, "PriceManual"), 1000, 1e-9);
}

TEST_P(PricingTest, ManualPriceThatCannotBeConvertedIsKept)
{
    db::Dataset& projects = t("TableProjects");
    projects.edit();
    set(projects, {{"PriceManual", 1000}});
    projects.post();
    // XXX has no currency row. The switch still reports success, the manual price stays at 1000
    // unconverted, and the lines' factor is 0.
    EXPECT_TRUE(m_data.TabQuotDataCurrencyClick(s("XXX")));
    EXPECT_NEAR(stored("Projects", "PriceManual", str(projects, "ID")), 1000, 1e-9);
    EXPECT_NEAR(num(t("TableProducts"), "TotalPriceCurrFact"), 0, 1e-9) << "the lines convert to 0";
}

TEST_P(PricingTest, RowPostedThroughTheAccessoryViewTotalsTheProduct)
{
    const QString accessory = addAccessory();
    db::Dataset& accPrices = t("TableAccPrices");
    // Appending through the accessory view fills AccessoryID with the current accessory. A 50 list
    // price with no discounts totals 50 in both the product and the accessory.
    accPrices.append();
    set(accPrices,
        {{"Qty", 1}, {"ListCurrency", "EUR"}, {"NetCurrency", "EUR"}, {"QuotCurrency", "EUR"}, {"ListPrice", "50"}});
    accPrices.post();
    EXPECT_EQ(str(accPrices, "AccessoryID"), accessory);
    EXPECT_NEAR(stored("Products", "TotalPrice", m_product), 50, 1e-9);
    EXPECT_NEAR(stored("Accessories", "ProdPrice", accessory), 50, 1e-9);

    // A change through the product's view reaches the accessory's view, so
    // that its next recalculation starts from the new discount.
    db::Dataset& prices = t("TableProdPrices");
    ASSERT_EQ(prices.recordCount(), 1);
    prices.edit();
    set(prices, {{"Discount", 50}});
    prices.checkBrowseMode();
    // Worked: 50 less 50 % less 10 % = 22.5, a result that needs the product view's discount to be
    // present in this view.
    EXPECT_NEAR(num(accPrices, "Discount"), 50, 1e-9);
    accPrices.edit();
    set(accPrices, {{"Discount2", 10}});
    accPrices.checkBrowseMode();
    EXPECT_NEAR(stored("DetailPrices", "QuotPrice", str(accPrices, "ID")), 22.5, 1e-9);
}

TEST_P(PricingTest, CurrencyFactorOfZeroIsRefused)
{
    db::Dataset& currencies = t("TableCurrencies");
    ASSERT_TRUE(currencies.locate(s("Name"), s("SEK")));
    currencies.edit();
    set(currencies, {{"Factor", 100}, {"Rate", 8.7}});
    // OneToOne is Rate over Factor, 8.7/100 = 0.087, recalculated while the row is still being
    // edited.
    EXPECT_NEAR(num(currencies, "OneToOne"), 0.087, 1e-12);
    currencies.post();
    currencies.edit();
    set(currencies, {{"Factor", 0}});
    // A factor of 0 is refused with one message and the field returns to 100.
    EXPECT_EQ(m_messages.messages().size(), 1);
    EXPECT_EQ(currencies.fieldByName(s("Factor")).asInteger(), 100) << "the factor it had";
    EXPECT_NEAR(num(currencies, "OneToOne"), 0.087, 1e-12);
    currencies.post();
    // GetCurrFact divides the source's OneToOne by the target's, so EUR (1) to SEK is 1/0.087.
    EXPECT_NEAR(m_data.GetCurrFact(s("EUR"), s("SEK")), 1 / 0.087, 1e-9);
}

// The factors are kept between calls: every way the currency rows change
// must show in the next one.
TEST_P(PricingTest, CurrencyFactorFollowsEveryChangeOfTheCurrencyRows)
{
    db::Dataset& currencies = t("TableCurrencies");
    // The first call fills the kept factors: SEK to EUR is 0.1/1.
    EXPECT_NEAR(m_data.GetCurrFact(s("SEK"), s("EUR")), 0.1, 1e-12);

    // Edited, not yet posted: the stored rate still counts.
    ASSERT_TRUE(currencies.locate(s("Name"), s("SEK")));
    currencies.edit();
    set(currencies, {{"Rate", 0.2}});
    // An edit that is not yet posted is not seen.
    EXPECT_NEAR(m_data.GetCurrFact(s("SEK"), s("EUR")), 0.1, 1e-12);
    currencies.post();
    EXPECT_NEAR(m_data.GetCurrFact(s("SEK"), s("EUR")), 0.2, 1e-12);

    // Written beside the table and read again.
    db::Query q(m_data.database(s("DatabaseProjects")), s("UPDATE ProjCurrencies SET OneToOne = 0.3 WHERE Name = 'SEK'"));
    // An UPDATE made behind the dataset shows once the table is refreshed.
    q.execSql();
    currencies.refresh();
    EXPECT_NEAR(m_data.GetCurrFact(s("SEK"), s("EUR")), 0.3, 1e-12);

    // A currency asked for before it exists, then added.
    EXPECT_EQ(m_data.GetCurrFact(s("NOK"), s("EUR")), 0.0);
    // NOK was asked for before it existed and gave 0; after the append it must not keep that 0.
    currencies.append();
    set(currencies, {{"Name", "NOK"}, {"Factor", 1}, {"Rate", 0.09}});
    currencies.post();
    EXPECT_NEAR(m_data.GetCurrFact(s("NOK"), s("EUR")), 0.09, 1e-12);

    // Deleted, and the table closed and opened on other rows.
    currencies.deleteRecord();
    // Once deleted, NOK is unknown again and gives 0.
    EXPECT_EQ(m_data.GetCurrFact(s("NOK"), s("EUR")), 0.0);
    q.setSql(s("UPDATE ProjCurrencies SET OneToOne = 0.4 WHERE Name = 'SEK'"));
    q.execSql();
    // Closing and reopening on rows changed in SQL must also renew the factors.
    currencies.close();
    currencies.open();
    EXPECT_NEAR(m_data.GetCurrFact(s("SEK"), s("EUR")), 0.4, 1e-12);
}

// --- bulk operations -------------------------------------------------------------------------------------

TEST_P(PricingTest, RecalculateAllProductsTakesTheProductCurrencyIntoEveryRow)
{
    addPriceRow();
    db::Dataset& addCosts = t("TableAddCosts");
    addCosts.append();
    set(addCosts, {{"ListPrice", "10"}});
    addCosts.post();
    db::Dataset& products = t("TableProducts");
    products.edit();
    set(products, {{"ProdCurrency", "SEK"}});
    products.post();

    // The product's SEK cost currency is pulled into every row's quotation currency. The 106.875
    // EUR row becomes 1068.75 SEK and the 10 EUR cost 100 SEK. The product cost is 2137.5 + 100,
    // while the line, in EUR, holds 223.75.
    EXPECT_TRUE(m_data.RecalculateAllProducts());
    db::Dataset& prices = t("TableProdPrices");
    EXPECT_EQ(str(prices, "QuotCurrency"), s("SEK"));
    EXPECT_NEAR(num(prices, "QuotPrice"), 1068.75, 1e-9);
    EXPECT_EQ(str(addCosts, "QuotCurrency"), s("SEK"));
    EXPECT_NEAR(num(addCosts, "QuotPrice"), 100, 1e-9);
    EXPECT_NEAR(num(products, "TotalProdPrice"), 2137.5 + 100, 1e-9);
    EXPECT_NEAR(num(products, "TotalPriceQuotPriceSum"), 213.75 + 10, 1e-9) << "the line is in EUR";
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 223.75, 1e-9);
}

TEST_P(PricingTest, FailedRecalculationLeavesDatabaseAndTablesAsBefore)
{
    addPriceRow();
    // Two products with one row each. The first is switched to SEK so the recalculation has
    // changes to write.
    addProduct(2);
    addPriceRow();
    db::Dataset& products = t("TableProducts");
    products.first();
    products.edit();
    set(products, {{"ProdCurrency", "SEK"}});
    products.post();
    const double before = stored("Products", "TotalPrice", m_product);
    int posts = 0;
    // The third product post throws a DatabaseError. RecalculateAllProducts must then return false
    // and show one message naming it.
    products.setHandler(db::DatasetEvent::BeforePost, [&posts](db::Dataset&) {
        if (++posts == 3)
            throw db::DatabaseError(s("disk full"));
    });
    EXPECT_FALSE(m_data.RecalculateAllProducts());
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages().first().contains(s("disk full")));
    products.setHandler(db::DatasetEvent::BeforePost, {});
    // The stored total, the re-read table and the row's currency all show the state from before
    // the call, so the whole recalculation was undone together.
    EXPECT_NEAR(stored("Products", "TotalPrice", m_product), before, 1e-9);
    products.first();
    EXPECT_NEAR(num(products, "TotalPrice"), before, 1e-9) << "the table was read again";
    EXPECT_EQ(str(t("TableProdPrices"), "QuotCurrency"), s("EUR"));
}

TEST_P(PricingTest, DiscountLevelsAndMarginsAreApplied)
{
    addPriceRow();
    db::Dataset& prices = t("TableProdPrices");
    prices.edit();
    set(prices, {{"Series", "ES"}, {"Level", "2"}});
    prices.post();
    addPriceRow(QString(), false, "P2");
    prices.edit();
    set(prices, {{"Series", "ES"}, {"Level", "7"}});
    prices.post();
    // Level 2 of series ES sets discount 30 and margin 25, so 100 less 30 % is 70. Level 7 does
    // not exist: the discount falls to 0, but the series margin of 25 still applies. The NLLC
    // total is 2 x 70 + 2 x 100.
    EXPECT_TRUE(m_data.ApplyDiscMargToProject());
    prices.first();
    EXPECT_NEAR(num(prices, "Discount"), 30, 1e-9);
    EXPECT_NEAR(num(prices, "Contribution"), 25, 1e-9);
    EXPECT_NEAR(num(prices, "NetPrice"), 70, 1e-9);
    prices.next();
    EXPECT_NEAR(num(prices, "Discount"), 0, 1e-9) << "no level 7";
    EXPECT_NEAR(num(prices, "Contribution"), 25, 1e-9);
    EXPECT_NEAR(num(t("TableProducts"), "TotalPriceNLLC"), 2 * 70 + 2 * 100, 1e-9);
}

TEST_P(PricingTest, ColumnTitleClicks)
{
    addPriceRow();
    addPriceRow(QString(), false, "P2");
    QStringList asked;
    QStringList answers{s("abc"), s("15")};
    auto input = [&](const QString& caption, const QString& prompt, QString& value) {
        asked << caption + s("|") + prompt + s("|") + value;
        if (answers.isEmpty())
            return false;
        value = answers.takeFirst();
        return true;
    };
    using G = TFormData::PriceGrid;
    using A = TFormData::ColumnAction;
    // The discount and contribution columns of product prices open the discounts. The project-cost
    // commission and a text column do nothing. The local list price asks for an external price
    // with one message. None of these call input.
    EXPECT_EQ(m_data.SetProjectFactor(G::ProductPrices, s("Discount"), s("Disc."), input), A::OpenDiscounts);
    EXPECT_EQ(m_data.SetProjectFactor(G::ProductPrices, s("Contribution"), s("CM"), input), A::OpenDiscounts);
    EXPECT_EQ(m_data.SetProjectFactor(G::ProjAddCosts, s("TotalPriceComm"), s("Comm."), input), A::None);
    EXPECT_EQ(m_data.SetProjectFactor(G::ProductPrices, s("Description"), s("Text"), input), A::None);
    EXPECT_EQ(m_data.SetProjectFactor(G::ProductPrices, s("LocalListPrice"), s("Local"), input), A::ExternalPrice);
    EXPECT_EQ(m_messages.messages(), QStringList{s("Get price!")});
    EXPECT_TRUE(asked.isEmpty());

    m_messages.clear();
    // "abc" is not a number, so Discount2 is asked for again, with the current 5 shown. 15 is then
    // set in every row: 112.5 x 0.85.
    EXPECT_EQ(m_data.SetProjectFactor(G::ProductPrices, s("Discount2"), s("Disc.2"), input), A::ValuesSet);
    ASSERT_EQ(asked.size(), 2) << "asked again after a value that is not a number";
    EXPECT_EQ(asked.first(), s("Disc.2|Enter a value to be set in all entries for this column:|5"));
    EXPECT_EQ(m_messages.keys(), QStringList{s("19")});
    db::Dataset& prices = t("TableProdPrices");
    for (prices.first(); !prices.eof(); prices.next()) {
        EXPECT_NEAR(num(prices, "Discount2"), 15, 1e-9);
        EXPECT_NEAR(num(prices, "QuotPrice"), 112.5 * 0.85, 1e-9);
    }
    // With no answers left, input returns false and the action is Cancelled.
    EXPECT_EQ(m_data.SetProjectFactor(G::QuotationProducts, s("TotalPriceComm"), s("Comm."), input), A::Cancelled);
}

// --- prices of the configurator ------------------------------------------------------------------------------

TEST_P(PricingTest, UpdatePriceReplacesTheItemsRowsOnly)
{
    db::Dataset& products = t("TableProducts");
    products.edit();
    set(products, {{"ProductSeries", "ES"}});
    products.post();
    addPriceRow(QString(), false, "KEEP");
    db::Dataset& prices = t("TableProdPrices");
    prices.edit();
    set(prices, {{"Discount", 3}, {"Show", false}});
    prices.post();
    addPriceRow(QString(), false, "GONE");
    const QString accessory = addAccessory();
    addPriceRow(accessory, false, "GONE");

    // Items are matched to rows by keyword: KEEP exists, NEW does not, and GONE has no item.
    const QList<TFormData::PriceItem> items{{s("KEEP"), s("1"), s("Kept"), s("200"), s("EUR")},
                                            {s("NEW"), s("2"), s("Added"), s("1000"), s("SEK")}};
    // With false, only the product's own rows change. GONE goes, KEEP keeps its own discount,
    // margin and Show, NEW is added, and the accessory's GONE row stays.
    EXPECT_TRUE(m_data.UpdatePrice(false, [&] { return std::optional(items); }));
    QMap<QString, QStringList> rows;
    for (prices.first(); !prices.eof(); prices.next())
        rows[str(prices, "AccessoryID") + s("/") + str(prices, "Keyword")]
            << str(prices, "Discount") << str(prices, "Contribution") << str(prices, "Show")
            << str(prices, "QuotPrice");
    EXPECT_EQ(rows.keys(), (QStringList{s("/KEEP"), s("/NEW"), accessory + s("/GONE")}));
    EXPECT_EQ(rows[s("/KEEP")].mid(0, 3), (QStringList{s("3"), s("20"), s("False")})) << "the row's own values stay";
    EXPECT_EQ(rows[s("/NEW")].mid(0, 3), (QStringList{s("30"), s("25"), s("True")}));
    // Worked: 1000 SEK is 100 EUR; less 30 % that is 70, and 70/(1 − 0.25) gives 93.33 EUR.
    EXPECT_NEAR(rows[s("/NEW")][3].toDouble(), 1000 * 0.1 * 0.7 / 0.75, 1e-9) << "recalculated in the product currency";

    // An option's new rows carry its flag and stay out of the product total.
    db::Dataset& accessories = t("TableAccessories");
    accessories.edit();
    set(accessories, {{"AddOption", true}});
    accessories.post();
    const double total = num(products, "TotalPrice");
    // With true, the option accessory's GONE row is replaced by both items. They carry AddOption,
    // so the product total does not move.
    EXPECT_TRUE(m_data.UpdatePrice(true, [&] { return std::optional(items); }));
    int optionRows = 0;
    for (prices.first(); !prices.eof(); prices.next()) {
        if (str(prices, "AccessoryID") == accessory) {
            ++optionRows;
            EXPECT_TRUE(prices.fieldByName(s("AddOption")).asBoolean());
        }
    }
    EXPECT_EQ(optionRows, 2) << "the accessory's GONE row went, its two items came";
    EXPECT_NEAR(num(products, "TotalPrice"), total, 1e-9);

    m_messages.clear();
    // A provider that returns no list makes UpdatePrice fail with one message and leaves the four
    // rows as they are.
    EXPECT_FALSE(m_data.UpdatePrice(false, [] { return std::optional<QList<TFormData::PriceItem>>(); }));
    EXPECT_EQ(m_messages.keys(), QStringList{s("8")});
    EXPECT_EQ(prices.recordCount(), 4);
}

// --- each handler once ------------------------------------------------------------------------------------------

TEST_P(PricingTest, AChangeRunsEveryLevelOnce)
{
    addPriceRow();
    db::Dataset& addCosts = t("TableAddCosts");
    addCosts.append();
    set(addCosts, {{"ListPrice", "10"}});
    addCosts.post();

    QMap<QString, int> posts;
    // Each AfterPost handler is wrapped to count posts and then call the handler bound before, so
    // the pricing chain still runs.
    for (const char* name : {"TableProdPrices", "TableAddCosts", "TableProducts", "TableProjects"}) {
        db::Dataset& d = t(name);
        const db::DatasetHandler bound = d.handler(db::DatasetEvent::AfterPost);
        d.setHandler(db::DatasetEvent::AfterPost, [bound, &posts, name](db::Dataset& x) {
            ++posts[s(name)];
            if (bound)
                bound(x);
        });
    }
    struct Change {
        const char* table;
        const char* field;
        QVariant value;
        QMap<QString, int> expected;
    };
    // A row change must post its own table, the product and the project once each. A line change
    // starts at the product level.
    const Change changes[] = {
        {"TableProdPrices",
         "Discount",
         20,
         {{s("TableProdPrices"), 1}, {s("TableProducts"), 1}, {s("TableProjects"), 1}}},
        {"TableAddCosts", "Discount", 20, {{s("TableAddCosts"), 1}, {s("TableProducts"), 1}, {s("TableProjects"), 1}}},
        {"TableProducts", "TotalPriceComm", 5, {{s("TableProducts"), 1}, {s("TableProjects"), 1}}},
    };
    for (const Change& c : changes) {
        posts.clear();
        db::Dataset& d = t(c.table);
        d.edit();
        d.fieldByName(s(c.field)).setValue(c.value);
        d.checkBrowseMode();
        EXPECT_EQ(posts, c.expected) << c.table << "." << c.field;
    }
}

// --- units ----------------------------------------------------------------------------------------------------------

class UnitChangeTest : public kiro::test::CasesOnEachBackend<PricingFixture, const char*> {};

TEST_P(UnitChangeTest, ValueFollowsTheUnitAndBack)
{
    // Two units of one type: ToBaseCalc x*1000 on the first, FromBaseCalc
    // x/250 on the second.
    db::Connection& system = m_data.database(s("DatabaseSystem"));
    // Traced: 2 big is 2 x 1000 = 2000 in the base unit, and 2000/250 = 8 small.
    system.exec(s("INSERT INTO Units (Unit, UnitType, ToBaseCalc, FromBaseCalc) VALUES "
                  "('big', 'Test', 'x*1000', 'x/1000'), ('small', 'Test', 'x*250', 'x/250')"));
    system.exec(s("INSERT INTO UnitTypes (Property, Type, Unit, Format) VALUES ('Probe', 'Test', 'big', '0.00')"));
    // Both unit datasets are refreshed so they see the rows inserted straight into the system
    // database.
    for (const char* name : {"TableUnitTypes", "TableUnitsTechData"})
        t(name).refresh();
    // The accessory case needs an accessory to exist before the row is appended.
    if (QByteArray(param()) == "TableAccTechData")
        addAccessory();
    db::Dataset& tech = t(param());
    tech.append();
    set(tech, {{"Property", "Probe"}, {"Value", "2"}, {"Unit", "big"}, {"OldUnit", "big"}});
    tech.post();

    tech.edit();
    set(tech, {{"Unit", "small"}});
    tech.post();
    EXPECT_EQ(str(tech, "Value"), s("8"));
    EXPECT_EQ(str(tech, "OldUnit"), s("small"));
    if (tech.findField(s("TORVAValue")).isValid()) {
        EXPECT_EQ(str(tech, "TORVAValue"), s("8"));
    }
    // The display text uses the unit type's format 0.00.
    EXPECT_EQ(m_data.TableProdTechDataValueGetText(tech), s("8.00"));

    tech.edit();
    set(tech, {{"Unit", "BIG"}});
    tech.post();
    EXPECT_EQ(str(tech, "Value"), s("2"));
    EXPECT_FALSE(t("TableUnitsTechData").isFiltered()) << "the filter is restored";

    tech.edit();
    set(tech, {{"Value", "n/a"}, {"Unit", "small"}});
    tech.post();
    EXPECT_EQ(str(tech, "Value"), s("0")) << "a value that is not a number converts as 0";
    EXPECT_EQ(m_data.TableProdTechDataValueGetText(tech), s("0.00"));

    tech.edit();
    set(tech, {{"Value", "5"}, {"Unit", "nosuch"}});
    tech.post();
    EXPECT_EQ(str(tech, "Value"), s("5")) << "an unknown unit converts nothing";
    EXPECT_EQ(str(tech, "OldUnit"), s("small"));
}

// Both technical-data tables go through the same unit test.
KIRO_CASES_ON_EACH_BACKEND(Rows, UnitChangeTest, const char*, ::testing::Values("TableProdTechData", "TableAccTechData"));

} // namespace

TEST_P(PricingTest, DeletingAnAccessoryTakesItsPricesOutOfTheTotals)
{
    // Deletions go through the item-rule handlers, which SetUp does not bind.
    m_data.bindItemRuleHandlers();
    addPriceRow();
    const QString accessory = addAccessory();
    addPriceRow(accessory, false, "A1");
    db::Dataset& products = t("TableProducts");
    const double withAccessory = num(products, "TotalPrice");
    ASSERT_NEAR(withAccessory, 2 * 213.75, 1e-9);

    db::Dataset& accessories = t("TableAccessories");
    ASSERT_TRUE(accessories.locate(s("ID"), accessory));
    // DeleteAccessoryRow takes the accessory's 213.75 out of the product and the project.
    ASSERT_TRUE(m_data.DeleteAccessoryRow(accessories));
    EXPECT_NEAR(num(products, "TotalPrice"), 213.75, 1e-9);
    EXPECT_NEAR(num(t("TableProjects"), "ProjPriceProducts"), 213.75, 1e-9);
}

TEST_P(PricingTest, DeletingAProductTakesItOutOfTheProjectTotals)
{
    m_data.bindItemRuleHandlers();
    addPriceRow();
    db::Dataset& projects = t("TableProjects");
    ASSERT_NEAR(num(projects, "ProjPriceProducts"), 213.75, 1e-9);
    // Deleting the only product brings the project price back to 0.
    ASSERT_TRUE(m_data.DeleteProductRow(t("TableProducts")));
    EXPECT_NEAR(num(projects, "ProjPriceProducts"), 0, 1e-9);
}

// Instantiates the PricingTest cases, including the two deletion tests defined after the
// namespace.
KIRO_ON_EACH_BACKEND(PricingTest);
