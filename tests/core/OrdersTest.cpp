/*
 * Tests the order step in two layers. First come two pure functions that pick an order's address
 * text and its currency. Then TOrderRun runs against a real project database laid out by
 * TestWorkspace. Each run builds its rows from the project's products with BuildRows, and the
 * user's choice is set on run.rows(), either directly or through SelectAll and FilterSupplier.
 * Write then returns an Outcome, and the tests compare it with what plain SQL reads back from
 * DatabaseProjects. The last two tests start a second process, kiro_order_writer, so that two
 * writers meet on one project database.
 */
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Orders.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

using namespace kiro;
using kiro::test::RecordingInteraction;
using kiro::test::TestWorkspace;

namespace {

// Reads the literal as UTF-8, so the non-ASCII letters in the expected addresses compare equal as
// characters.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// --- the pure steps ----------------------------------------------------------------------

TEST(OrderAddress, NameAndAddressComeFromTheProjectAndWhatIsMissingFromTheCustomer)
{
    // The customer's name is padded and its address ends in a space, so the cases show both come
    // out trimmed, "Box 1\r\nÖrebro " becoming "Box 1\r\nÖrebro".
    const AddressRecord customer{s("C1"), s("  Ström Pumpar AB "), s("Box 1\r\nÖrebro "), {}, {}, {}, {}};
    // Each case gives the project's name and address, whether a customer record was found, and the
    // exact text CustomerOrderAddress must return, with its lines joined by CR LF.
    struct Case {
        const char* name;
        const char* address;
        bool found;
        const char* expected;
    } cases[] = {
        {"Acme", "Street 1", true, "Acme\r\nStreet 1"},
        {" Acme ", "", true, "Acme\r\nBox 1\r\nÖrebro"},
        {"", "", true, "Ström Pumpar AB\r\nBox 1\r\nÖrebro"},
        {"", " Street 1 ", true, "Street 1"}, // an address without a name stays as it is
        {"", "", false, ""},
        {"Acme", "", false, "Acme\r\n"},
        {"O'Neil \"Quote\"", "Gata 5", false, "O'Neil \"Quote\"\r\nGata 5"},
    };
    // Traced for the padded name with an empty address and a record found: the name is trimmed
    // and, since the project gives no address, the customer's trimmed address follows after CR LF.
    // With no record and an empty address, the name is still followed by an empty address line.
    for (const Case& c : cases) {
        // A missing customer is passed as std::nullopt, not an empty record. The quoted-name case
        // among these checks that apostrophes and double quotes pass through unchanged.
        const std::optional<AddressRecord> record = c.found ? std::optional(customer) : std::nullopt;
        EXPECT_EQ(CustomerOrderAddress(s(c.name), s(c.address), record), s(c.expected)) << c.name << "|" << c.address;
    }
}

TEST(OrderCurrency, SupplierThenProjectThenDefaultAndOnlyCurrenciesTheProjectKnows)
{
    // The predicate accepts only SEK, EUR and GBP, so NOK, DKK and CHF in the cases count as
    // unknown.
    const auto known = [](const QString& c) { return c == s("SEK") || c == s("EUR") || c == s("GBP"); };
    // Order traced from the cases: a known supplier currency wins (GBP). An empty or unknown one
    // falls to a known project currency (NOK gives SEK), then to the fallback. The fallback must
    // be known too: NOK, empty and CHF give an empty string, not CHF.
    struct Case {
        const char* supplier;
        const char* project;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"GBP", "SEK", "EUR", "GBP"}, {"", "SEK", "EUR", "SEK"},   {"NOK", "SEK", "EUR", "SEK"},
        {"", "", "EUR", "EUR"},       {"NOK", "DKK", "EUR", "EUR"}, {"", "", "", ""},
        {"NOK", "", "CHF", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrderCurrency(s(c.supplier), s(c.project), s(c.fallback), known), s(c.expected))
            << c.supplier << "|" << c.project << "|" << c.fallback;
}

// --- the runs on a real project database -----------------------------------------------------

// A project in SEK with EUR (11.5), GBP (13) and USD (10), customer C1 and
// suppliers GBPSUP (GBP), O'SUP (an apostrophe, no currency) and NOCUR
// (NOK, which the project does not know); the user works for S1.
class OrdersTest : public ::testing::Test {
public:
    // Every test starts from freshly laid-out databases and the workspace's settings file, with
    // the current user working for S1. The purchase orders later take S1 as SalesID and its
    // address as the invoice address.
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        app().setCurrentUserID(s("JD"));
        app().setCurrentUserName(s("Jane Doe"));
        app().setCurrentUserCompany(s("S1"));
        m_data.FormDataCreate();
        m_data.bindItemRuleHandlers();
        m_data.bindPricingHandlers();
        // A failed ASSERT in SetUp ends the test before its body runs, so no test works on a
        // database that did not open.
        ASSERT_TRUE(m_data.OpenSession());
        ASSERT_TRUE(m_data.OpenSystem());
        ASSERT_TRUE(m_data.OpenAddress());
        ASSERT_TRUE(m_data.OpenProjects());

        // The customer's payment terms, delivery terms and delivery mode are copied into the
        // customer order ("30 days/EXW/Truck"). GBPSUP's 60-day payment terms reach its purchase
        // order the same way.
        add("TableCustomers", {{"ID", "C1"}, {"Name", "Ström Pumpar AB"}, {"Address", "Box 1\r\nÖrebro"},
                               {"TermsPayment", "30 days"}, {"TermsDelivery", "EXW"}, {"ModeDelivery", "Truck"}});
        add("TableSuppliers", {{"ID", "GBPSUP"}, {"Name", "Valves Ltd"}, {"Address", "1 High St"}, {"Currency", "GBP"},
                               {"TermsPayment", "60 days"}});
        // O'SUP's ID holds an apostrophe, so suppliers must be matched by value when rows are
        // filtered and orders written. It has no currency, so its purchase order falls back to the
        // project's SEK.
        add("TableSuppliers", {{"ID", "O'SUP"}, {"Name", "O'Neil & Co"}, {"Address", "Quay 2"}});
        // NOCUR's NOK has no row in TableCurrencies, so the order currency choice treats it as
        // unknown.
        add("TableSuppliers", {{"ID", "NOCUR"}, {"Name", "Nordic"}, {"Currency", "NOK"}});
        add("TableSales", {{"ID", "S1"}, {"Name", "Our Sales AB"}, {"Address", "Torget 1"}});

        // The project quotes to C1 under Q-26-001, which becomes the customer order's OrderNumber
        // and the Comment of its ProjLog entry.
        db::Dataset& projects = t("TableProjects");
        projects.append();
        setAll(projects, {{"Name", "Orders"}, {"ProjCurrency", "SEK"}, {"QuotNumber", "Q-26-001"},
                          {"QuotCustID", "C1"}, {"QuotCustReference", "PO 77"}});
        projects.post();
        // The ID is read after post(); every SQL check below filters the project on it.
        m_project = str(projects, "ID");
        // Rates are SEK per unit with Factor 1. A 100 EUR cost is therefore 1150 SEK, and EUR
        // converts to GBP by 11.5/13.
        for (const auto& [name, rate] : {std::pair{"SEK", 1.0}, {"EUR", 11.5}, {"GBP", 13.0}, {"USD", 10.0}})
            add("TableCurrencies", {{"Name", name}, {"Factor", 1}, {"Rate", rate}});
        // Messages recorded while seeding are dropped, so each test sees only its own.
        m_messages.clear();
    }

    // Shorthands over m_data's tables. str and num read the dataset's current record.
    db::Dataset& t(const char* name) { return m_data.table(s(name)); }
    static QString str(db::Dataset& d, const char* field) { return d.fieldByName(s(field)).asString(); }
    static double num(db::Dataset& d, const char* field) { return d.fieldByName(s(field)).asFloat(); }
    static void setAll(db::Dataset& d, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        for (const auto& [field, value] : values)
            d.fieldByName(s(field)).setValue(value);
    }
    // Appends one row to the named table, fills it and posts it.
    void add(const char* table, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        db::Dataset& d = t(table);
        d.append();
        setAll(d, values);
        d.post();
    }

    // One quotation line. Its cost goes into both TotalProdPrice and TotalProdPriceNLLC in
    // prodCurrency, while every line is totalled in SEK.
    struct Product {
        const char* name;
        const char* prodCurrency; // of the cost prices
        double cost;              // TotalProdPrice and TotalProdPriceNLLC
        int qty;
        const char* supplier;
        double rounded = 0; // the quoted rounded price, 0 for none
        // An additional option is listed by the customer run but left out of ProjPriceProducts,
        // which is why 3800 matches the project price without the 90 EUR option.
        bool addOption = false;
    };
    QString addProduct(const Product& p)
    {
        db::Dataset& products = t("TableProducts");
        products.append();
        // Order and Tag both follow the row count, so lines keep the order they were added in. The
        // customer rows are later compared sorted by Tag.
        setAll(products, {{"Order", products.recordCount() + 1},
                          {"Tag", QString::number(products.recordCount() + 1)},
                          {"Name", s(p.name)},
                          {"Description", s(p.name) + s(" desc")},
                          {"ProdCurrency", p.prodCurrency},
                          {"TotalCurrency", "SEK"},
                          {"TotalProdPriceNLLC", p.cost},
                          {"TechDataProductCentre", s(p.supplier)},
                          {"AddOption", p.addOption},
                          {"Qty", p.qty},
                          {"TotalProdPrice", p.cost}});
        // TotalPriceQuotRounded is written only when a rounded price is given; other lines keep
        // the field as append left it.
        if (p.rounded != 0)
            products.fieldByName(s("TotalPriceQuotRounded")).setValue(p.rounded);
        products.post();
        return str(products, "ID");
    }

    // A value through SQL, as another workstation would read it.
    QVariant sql(const QString& statement, const QVariant& parameter = QVariant())
    {
        // Goes past m_data's datasets straight to the tables on the DatabaseProjects connection. A
        // parameter is bound only when one is given, and an empty result gives an invalid
        // QVariant.
        db::Query q(m_data.database(s("DatabaseProjects")), statement);
        if (parameter.isValid())
            q.bindValue(0, parameter);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    // The table name is pasted into the SQL, so count takes only the fixture's own literal table
    // names.
    int count(const char* table) { return sql(s("SELECT COUNT(*) FROM %1").arg(s(table))).toInt(); }
    // ProjectStatus is read as text. The tests compare it with "1", "2" or "3".
    QString status() { return sql(s("SELECT ProjectStatus FROM Projects WHERE ID = ?"), m_project).toString(); }

    // Selects the rows whose Name is listed (all when the list is empty).
    static void choose(TOrderRun& run, const QStringList& names = {})
    {
        // Every row is edited and posted, so rows that are not named are set to false rather than
        // left as they were.
        db::Dataset& rows = run.rows();
        for (rows.first(); !rows.eof(); rows.next()) {
            rows.edit();
            rows.fieldByName(s("Select")).setValue(names.isEmpty() || names.contains(str(rows, "Name")));
            rows.post();
        }
    }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    TFormData m_data;
    QString m_project;
};

TEST_F(OrdersTest, CustomerOrderTakesTheQuotedPriceInItsCurrencyAndSumsToTheQuotation)
{
    // A EUR-costed pump quoted in SEK, one with a rounded price, and an
    // additional option the customer does not take.
    addProduct({"Pump", "EUR", 100, 2, "GBPSUP"});
    // The rounded 1500 replaces the computed price of the 1000 SEK motor on its order row.
    addProduct({"Motor", "SEK", 1000, 1, "GBPSUP", 1500});
    // The option has no supplier. It appears among the three rows but is not chosen below.
    addProduct({"Other pump", "EUR", 90, 1, "", 0, true});
    // A positive project price is required because the order sum is later compared with it.
    ASSERT_GT(num(t("TableProjects"), "ProjPriceProducts"), 0.0);

    // BuildRows only prepares the choice; the count below shows nothing reaches CustomerOrders
    // before Write.
    TOrderRun run(m_data, TOrderRun::Kind::Customer);
    run.BuildRows(m_project);
    ASSERT_EQ(run.rows().recordCount(), 3);
    EXPECT_EQ(count("CustomerOrders"), 0) << "nothing is written while the user chooses";
    choose(run, {s("Pump"), s("Motor")});
    // A customer run writes one order, so exactly one ID is expected.
    const TOrderRun::Outcome outcome = run.Write();
    ASSERT_TRUE(outcome.written) << outcome.error.toStdString();
    ASSERT_EQ(outcome.orderIDs.size(), 1);

    const QString order = outcome.orderIDs.first();
    EXPECT_EQ(sql(s("SELECT OrderNumber FROM CustomerOrders WHERE ID = ?"), order).toString(), s("Q-26-001"));
    EXPECT_EQ(sql(s("SELECT InvoiceAddress FROM CustomerOrders WHERE ID = ?"), order).toString(),
              s("Ström Pumpar AB\r\nBox 1\r\nÖrebro"));
    EXPECT_EQ(sql(s("SELECT DeliveryAddress FROM CustomerOrders WHERE ID = ?"), order).toString(),
              s("Ström Pumpar AB\r\nBox 1\r\nÖrebro"));
    // SQLite's || joins the three terms into one text, so a single comparison checks all of them.
    EXPECT_EQ(sql(s("SELECT TermsPayment || '/' || TermsDelivery || '/' || ModeDelivery FROM CustomerOrders "
                    "WHERE ID = ?"),
                  order)
                  .toString(),
              s("30 days/EXW/Truck"));
    EXPECT_EQ(sql(s("SELECT OrderCurrency FROM CustomerOrders WHERE ID = ?"), order).toString(), s("SEK"));
    // 2 x 1150 SEK (not converted a second time) and the rounded 1500.
    EXPECT_EQ(sql(s("SELECT group_concat(Currency || ':' || Price || ':' || TotalPrice, ' ') FROM "
                    "(SELECT * FROM CustomerOrderRows WHERE OrderID = ? ORDER BY Tag)"),
                  order)
                  .toString(),
              s("SEK:1150.0:2300.0 SEK:1500.0:1500.0"));
    // Worked: 2 x 1150 + 1500 = 3800. This sum must also equal ProjPriceProducts, so the order and
    // the quotation agree.
    const double orderSum = sql(s("SELECT OrderSum FROM CustomerOrders WHERE ID = ?"), order).toDouble();
    EXPECT_NEAR(orderSum, 3800.0, 1e-6);
    EXPECT_NEAR(orderSum, sql(s("SELECT ProjPriceProducts FROM Projects WHERE ID = ?"), m_project).toDouble(), 1e-6);
    // Writing a customer order moves ProjectStatus from "1" to "2" and stamps ProjectModifiedBy
    // with the current user's name.
    EXPECT_EQ(status(), s("2"));
    EXPECT_EQ(sql(s("SELECT ProjectModifiedBy FROM Projects WHERE ID = ?"), m_project).toString(), s("Jane Doe"));
    // One ProjLog row is expected. It holds the customer ID as Name, the current user's ID as User
    // and the quotation number as Comment.
    EXPECT_EQ(sql(s("SELECT Name || '/' || Source || '/' || Severity || '/' || User || '/' || Comment || '/' || "
                    "Description FROM ProjLog WHERE ParentID = ? AND Description LIKE '%order%'"),
                  m_project)
                  .toString(),
              s("C1/KIRO/Information/JD/Q-26-001/A customer order was created"));
}

TEST_F(OrdersTest, CustomerOrderWithNothingSelectedHasNoRowsAndStillSetsTheStatus)
{
    addProduct({"Pump", "SEK", 100, 1, ""});
    TOrderRun run(m_data, TOrderRun::Kind::Customer);
    run.BuildRows(m_project);
    // Nothing was chosen, yet Write still creates the order header, with OrderSum 0 and no rows,
    // and still moves the status.
    const TOrderRun::Outcome outcome = run.Write();
    ASSERT_TRUE(outcome.written);
    EXPECT_EQ(count("CustomerOrders"), 1);
    EXPECT_EQ(count("CustomerOrderRows"), 0);
    EXPECT_EQ(sql(s("SELECT OrderSum FROM CustomerOrders")).toDouble(), 0.0);
    EXPECT_EQ(status(), s("2"));
}

TEST_F(OrdersTest, PurchaseOrdersSplitBySupplierInTheSuppliersCurrencyOrTheProjects)
{
    addProduct({"Valve", "GBP", 10, 2, "GBPSUP"});
    addProduct({"Bolt", "SEK", 5, 4, "O'SUP"});
    addProduct({"Flange", "EUR", 20, 1, "GBPSUP"});
    addProduct({"Sticker", "SEK", 1, 1, ""});
    addProduct({"Ski", "SEK", 50, 1, "NOCUR"});

    TOrderRun run(m_data, TOrderRun::Kind::Purchase);
    run.BuildRows(m_project);
    // Suppliers are listed in the order the products first name them. The product without one
    // appears as an empty string.
    EXPECT_EQ(run.Suppliers(), (QStringList{s("GBPSUP"), s("O'SUP"), s(""), s("NOCUR")}));

    // Each supplier's rows, found by value whatever characters its ID has.
    for (const auto& [supplier, rows] : {std::pair{"O'SUP", 1}, {"GBPSUP", 2}, {"", 1}}) {
        // O'SUP, apostrophe and all, finds its one row, and the empty string finds only the row
        // without a supplier.
        run.FilterSupplier(s(supplier));
        EXPECT_EQ(run.rows().recordCount(), rows) << supplier;
    }
    run.FilterSupplier(s("GBPSUP"));
    // SelectAll acts on the filtered rows only, so only GBPSUP's two rows are selected.
    run.SelectAll(true); // the current tab only
    EXPECT_EQ(run.SelectedCount(), 2);
    // std::nullopt lifts the filter, so the next SelectAll reaches all five rows.
    run.FilterSupplier(std::nullopt);
    run.SelectAll(true);

    const TOrderRun::Outcome outcome = run.Write();
    ASSERT_TRUE(outcome.written) << outcome.error.toStdString();
    // Four orders: GBPSUP, O'SUP, no supplier and NOCUR. withoutCurrency stays empty because the
    // project's SEK is there for every supplier without a known currency.
    ASSERT_EQ(outcome.orderIDs.size(), 4);
    EXPECT_TRUE(outcome.withoutCurrency.isEmpty());

    // Each order becomes supplier, currency, number, row count and sum in rowid order. The sum is
    // rounded to six places to match the six-decimal formatting of the expected GBP figure.
    const QString listing = sql(s("SELECT group_concat(x, ' | ') FROM (SELECT o.Supplier || ':' || o.OrderCurrency "
                                  "|| ':' || o.OrderNumber || ':' || (SELECT COUNT(*) FROM PurchaseOrderRows r "
                                  "WHERE r.OrderID = o.ID) || ':' || round(o.OrderSum, 6) AS x FROM PurchaseOrders o ORDER BY "
                                  "o.rowid)"))
                                .toString();
    // GBP: 2 x 10 + 20 EUR at 11.5/13; the apostrophe's supplier has no
    // currency and the NOK of NOCUR is unknown to the project: both take
    // the project's, as does the row without a supplier.
    const double gbpSum = 20 + 20 * 11.5 / 13;
    // Worked: 2 x 10 GBP = 20. The 20 EUR flange is 230 SEK, and 230/13 = 17.692308 GBP, so GBPSUP
    // sums to 37.692308. The bolts are 4 x 5 = 20 SEK.
    EXPECT_EQ(listing, s("GBPSUP:GBP:XXXXXX:2:%1 | O'SUP:SEK:XXXXXX:1:20.0 | :SEK:XXXXXX:1:1.0 | NOCUR:SEK:XXXXXX:1:50.0")
                           .arg(gbpSum, 0, 'f', 6));
    // A purchase order's invoice side is the user's sales company S1, while its payment terms are
    // the supplier's own.
    EXPECT_EQ(sql(s("SELECT SupplierAddress || '/' || InvoiceAddress || '/' || SalesID || '/' || TermsPayment FROM "
                    "PurchaseOrders WHERE Supplier = 'GBPSUP'"))
                  .toString(),
              s("Valves Ltd\r\n1 High St/Our Sales AB\r\nTorget 1/S1/60 days"));
    // Here the apostrophe goes in as a bound value, while the GBPSUP query above can inline its
    // plain literal.
    EXPECT_EQ(sql(s("SELECT SupplierAddress FROM PurchaseOrders WHERE Supplier = ?"), s("O'SUP")).toString(),
              s("O'Neil & Co\r\nQuay 2"));
    // One log row per purchase order in the order written, named by supplier. The supplier-less
    // order leaves an empty name between two commas.
    EXPECT_EQ(sql(s("SELECT group_concat(Name, ',') FROM ProjLog WHERE Description = 'A purchase order was created'"))
                  .toString(),
              s("GBPSUP,O'SUP,,NOCUR"));
    // After purchase orders are written, ProjectStatus is "3".
    EXPECT_EQ(status(), s("3"));
}

TEST_F(OrdersTest, APurchaseRunThatMakesNoOrderLeavesTheProjectAlone)
{
    addProduct({"Valve", "GBP", 10, 1, "GBPSUP"});
    addProduct({"Ski", "SEK", 50, 1, "NOCUR"});
    settings().system().DefaultCurrency = s("CHF"); // nor does the last resort exist
    t("TableProjects").edit();
    // With the project currency cleared as well, a supplier without a known currency has nothing
    // left to fall back on.
    t("TableProjects").fieldByName(s("ProjCurrency")).clear();
    t("TableProjects").post();
    // The stamp is read first, so each case can show Write left the project row untouched.
    const QVariant stamped = sql(s("SELECT ProjectModified FROM Projects WHERE ID = ?"), m_project);
    struct Case {
        const char* name;
        QStringList chosen;
        QStringList withoutCurrency;
    } cases[] = {
        {"nothing chosen", {}, {}},
        {"no currency", {s("Ski")}, {s("NOCUR")}},
    };
    // Each case builds a fresh run. An empty chosen list skips choose(), so the rows keep the
    // selection BuildRows gave them and no order results.
    for (const Case& c : cases) {
        TOrderRun run(m_data, TOrderRun::Kind::Purchase);
        run.BuildRows(m_project);
        if (!c.chosen.isEmpty())
            choose(run, c.chosen);
        const TOrderRun::Outcome outcome = run.Write();
        // Write still reports written when no order is made. A chosen supplier with no usable
        // currency gets no order and is named in withoutCurrency, and neither status nor stamp
        // changes.
        EXPECT_TRUE(outcome.written) << c.name;
        EXPECT_TRUE(outcome.orderIDs.isEmpty()) << c.name;
        EXPECT_EQ(outcome.withoutCurrency, c.withoutCurrency) << c.name;
        EXPECT_EQ(count("PurchaseOrders"), 0) << c.name;
        EXPECT_EQ(status(), s("1")) << c.name;
        EXPECT_EQ(sql(s("SELECT ProjectModified FROM Projects WHERE ID = ?"), m_project), stamped) << c.name;
    }
}

TEST_F(OrdersTest, AFailedWriteLeavesEverythingAsBeforeAndKeepsTheChoices)
{
    addProduct({"A", "SEK", 1, 1, "GBPSUP"});
    addProduct({"B", "SEK", 2, 1, "GBPSUP"});
    addProduct({"C", "SEK", 3, 1, "O'SUP"});
    // Another project's order stays what it was.
    TOrderRun first(m_data, TOrderRun::Kind::Purchase);
    // The first run writes one order with row A, so PurchaseOrderRows already holds one row before
    // the trigger exists.
    first.BuildRows(m_project);
    choose(first, {s("A")});
    ASSERT_TRUE(first.Write().written);
    const int orders = count("PurchaseOrders");
    const int logs = count("ProjLog");

    // Traced: the next run inserts A while the table has 1 row and B while it has 2. C, for O'SUP,
    // meets a count of 3 and aborts, so the whole write must roll back to the single earlier row.
    m_data.database(s("DatabaseProjects"))
        .exec(s("CREATE TRIGGER third_row BEFORE INSERT ON PurchaseOrderRows "
                "WHEN (SELECT COUNT(*) FROM PurchaseOrderRows) >= 3 BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    TOrderRun run(m_data, TOrderRun::Kind::Purchase);
    run.BuildRows(m_project);
    choose(run);
    const TOrderRun::Outcome failed = run.Write();
    EXPECT_FALSE(failed.written);
    EXPECT_TRUE(failed.error.contains(s("disk full"))) << failed.error.toStdString();
    // Unchanged counts in orders, rows and ProjLog show the failed write is all-or-nothing.
    EXPECT_EQ(count("PurchaseOrders"), orders);
    EXPECT_EQ(count("PurchaseOrderRows"), 1);
    EXPECT_EQ(count("ProjLog"), logs);
    // The dataset must also be read again from the file, not keep rows the rollback removed.
    EXPECT_EQ(t("TablePurchOrders").recordCount(), orders) << "the view is back with the file";
    EXPECT_EQ(run.SelectedCount(), 3) << "the user's choices are kept for another try";

    // With the trigger gone, the same run writes again from its kept choices: two orders, bringing
    // the rows to 4.
    m_data.database(s("DatabaseProjects")).exec(s("DROP TRIGGER third_row"));
    const TOrderRun::Outcome retried = run.Write();
    ASSERT_TRUE(retried.written) << retried.error.toStdString();
    EXPECT_EQ(count("PurchaseOrders"), orders + 2);
    EXPECT_EQ(count("PurchaseOrderRows"), 4);
}

TEST_F(OrdersTest, ARunThatIsNotWrittenLeavesNothing)
{
    addProduct({"A", "SEK", 1, 1, "GBPSUP"});
    for (TOrderRun::Kind kind : {TOrderRun::Kind::Customer, TOrderRun::Kind::Purchase}) {
        {
            // The run lives in its own block, so it is destroyed before the checks without ever
            // calling Write.
            TOrderRun run(m_data, kind);
            run.BuildRows(m_project);
            choose(run);
        }
        // Neither kind of run may leave its selection table in the private database once destroyed
        // unwritten.
        EXPECT_FALSE(m_data.privateDatabase().tableExists(s("SelProdCust")));
        EXPECT_FALSE(m_data.privateDatabase().tableExists(s("SelProdPurch")));
    }
    EXPECT_EQ(count("CustomerOrders") + count("CustomerOrderRows") + count("PurchaseOrders") +
                  count("PurchaseOrderRows"),
              0);
    EXPECT_EQ(status(), s("1"));
}

// --- two workstations ------------------------------------------------------------------------

QString writerProgram()
{
    // The helper program is expected next to the test executable.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kiro_order_writer");
}

TEST_F(OrdersTest, TwoWorkstationsCreatingOrdersAtOnceQueueAndLeaveOnlyWholeOrders)
{
    addProduct({"Valve", "GBP", 10, 2, "GBPSUP"});
    addProduct({"Bolt", "SEK", 5, 4, "O'SUP"});
    addProduct({"Flange", "EUR", 20, 1, "GBPSUP"});
    // Each run of a kind writes, per workstation: one customer order of three rows, or two
    // purchase orders, GBPSUP's with two rows and O'SUP's with one.
    constexpr int kRuns = 20;

    QProcess other;
    other.setWorkingDirectory(QDir::currentPath()); // where the settings' relative paths start
    // The child opens the same workspace and settings and creates orders on this project kRuns
    // times while this process does the same.
    other.start(writerProgram(), {m_ws.exeDir(), m_ws.workIni(), s("create"), m_project, QString::number(kRuns)});
    ASSERT_TRUE(other.waitForStarted(10000)) << other.errorString().toStdString();
    QStringList errors;
    // A failed Write is collected rather than stopping the loop, so every error shows at the end.
    for (int i = 0; i < kRuns; ++i) {
        for (TOrderRun::Kind kind : {TOrderRun::Kind::Customer, TOrderRun::Kind::Purchase}) {
            TOrderRun run(m_data, kind);
            run.BuildRows(m_project);
            run.SelectAll(true);
            const TOrderRun::Outcome outcome = run.Write();
            if (!outcome.written)
                errors << outcome.error;
        }
    }
    ASSERT_TRUE(other.waitForFinished(100000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    // Both workstations' orders, every one whole.
    EXPECT_EQ(count("CustomerOrders"), 2 * kRuns);
    // Two suppliers per purchase run give twice as many purchase orders as customer orders.
    EXPECT_EQ(count("PurchaseOrders"), 2 * kRuns * 2);
    // Per run there are 1 customer order, 2 purchase orders, 3 customer rows and 3 purchase rows,
    // so 2 x 20 x 9 = 360. Any ID handed out twice, even in different tables, lowers the distinct
    // count.
    EXPECT_EQ(sql(s("SELECT COUNT(DISTINCT ID) FROM (SELECT ID FROM CustomerOrders UNION ALL SELECT ID FROM "
                    "PurchaseOrders UNION ALL SELECT ID FROM CustomerOrderRows UNION ALL SELECT ID FROM "
                    "PurchaseOrderRows)"))
                  .toInt(),
              2 * kRuns * (1 + 2 + 3 + 3));
    for (const char* kind : {"Customer", "Purchase"}) {
        // An order is incomplete if it has no rows, if its OrderSum differs from its rows'
        // TotalPrice by more than 1e-6, or if its invoice address is empty. None may exist.
        const QString incomplete =
            s("SELECT COUNT(*) FROM %1Orders o WHERE (SELECT COUNT(*) FROM %1OrderRows r WHERE r.OrderID = o.ID) = 0 "
              "OR abs(o.OrderSum - (SELECT SUM(TotalPrice) FROM %1OrderRows r WHERE r.OrderID = o.ID)) > 1e-6 "
              "OR coalesce(o.InvoiceAddress, '') = ''")
                .arg(s(kind));
        EXPECT_EQ(sql(incomplete).toInt(), 0) << kind;
    }
    EXPECT_EQ(sql(s("SELECT COUNT(*) FROM PurchaseOrders WHERE coalesce(SupplierAddress, '') = ''")).toInt(), 0);
    // A creation shows the orders the other workstation made meanwhile.
    TOrderRun last(m_data, TOrderRun::Kind::Customer);
    last.BuildRows(m_project);
    ASSERT_TRUE(last.Write().written);
    // 2 x 20 + 1 = 41 holds only if the dataset was read again and includes the other process's
    // orders.
    EXPECT_EQ(t("TableCustOrders").recordCount(), 2 * kRuns + 1);
}

TEST_F(OrdersTest, AWriteWaitsForAnotherWorkstationsLockOrGivesUpWithoutWriting)
{
    addProduct({"Valve", "GBP", 10, 2, "GBPSUP"});
    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    struct Case {
        const char* name;
        int busyTimeout;
        bool written;
    } cases[] = {{"waits", 10000, true}, {"gives up", 200, false}};
    // Each case starts a second process with hold and 2000 on the projects directory. It waits for
    // that process to print "locked" before writing.
    for (const Case& c : cases) {
        const int before = count("CustomerOrders");
        TOrderRun run(m_data, TOrderRun::Kind::Customer);
        run.BuildRows(m_project);
        run.SelectAll(true);

        QProcess other;
        other.setWorkingDirectory(QDir::currentPath());
        other.start(writerProgram(), {m_ws.exeDir(), m_ws.workIni(), s("hold"), s("2000"), projects.directory()});
        ASSERT_TRUE(other.waitForReadyRead(10000)) << c.name << other.readAllStandardError().toStdString();
        ASSERT_EQ(other.readLine().trimmed(), QByteArray("locked")) << c.name;
        // A 10000 ms busy timeout outlasts the hold, so Write waits and succeeds. A 200 ms one
        // runs out first, so Write gives up with an error mentioning the lock and writes nothing.
        projects.setBusyTimeout(c.busyTimeout);
        QElapsedTimer clock;
        clock.start();
        const TOrderRun::Outcome outcome = run.Write();
        // The timeout is restored before the SQL checks that follow, which would otherwise run
        // under the 200 ms limit.
        projects.setBusyTimeout(10000);
        ASSERT_TRUE(other.waitForFinished(10000)) << c.name;
        EXPECT_EQ(other.exitCode(), 0) << c.name;

        EXPECT_EQ(outcome.written, c.written) << c.name << " " << outcome.error.toStdString();
        EXPECT_EQ(count("CustomerOrders"), before + (c.written ? 1 : 0)) << c.name;
        if (c.written) {
            EXPECT_GE(clock.elapsed(), 1000) << "it waited for the lock";
        } else {
            EXPECT_TRUE(outcome.error.contains(s("locked"))) << outcome.error.toStdString();
            EXPECT_EQ(run.SelectedCount(), 1) << "the choice is kept for another try";
        }
    }
}

} // namespace
