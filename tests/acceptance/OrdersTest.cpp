/*
 * Acceptance tests that turn the demonstration project's quotation into customer and purchase
 * orders through the main window, then check the outcome both in the projects database and on the
 * order tabs. Each test first clicks the project node, then sets up the expected dialogs and
 * messages on m_script before choosing the command that raises them. After the command,
 * m_script.done() confirms every expectation was met. The fixture's helpers read single SQL values
 * and grid row counts, so the checks do not depend on where the table cursors stand.
 */
#include "app/FormMain.h"
#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"
#include "tree/pages/DlgSelProd.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QHash>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace kiro::test {
namespace {

// Converts UTF-8 literals such as "Bruksvägen" so that their non-ASCII characters reach QString
// intact.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Orders from a quotation on the demonstration data: the SEK project
// "Testfors PM3 stock pump overhaul" of customer Testfors Bruk AB (TESTBRUK),
// whose spare parts and motor come from five suppliers.
class OrdersTest : public UserSession {
protected:
    static constexpr const char* kProject = "Testfors PM3";

    // Yields an empty string when the node is missing or carries no TItemInfo, so callers assert
    // non-empty before binding it into a query.
    QString projectID() const
    {
        const auto* info = NodeInfoAs<TItemInfo>(node({s(kProject)}));
        return info ? info->ID : QString();
    }

    // An invalid parameter means nothing is bound, which lets parameterless queries such as the
    // orphaned-rows check share this helper. With no row it returns an invalid QVariant, so
    // toInt() gives 0 and toString() gives an empty string.
    QVariant value(const QString& sql, const QVariant& parameter = QVariant()) const
    {
        db::Query q(data().database(s("DatabaseProjects")), sql);
        if (parameter.isValid())
            q.bindValue(0, parameter);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }

    // Returns -1 when the widget is not an item view or has no model, a value no real row count
    // equals, so a missing grid fails the comparison instead of passing as zero.
    int rowsOf(const QString& gridName) const
    {
        auto* grid = qobject_cast<QAbstractItemView*>(widget(gridName));
        return grid && grid->model() ? grid->model()->rowCount() : -1;
    }
};

TEST_F(OrdersTest, QuotationBecomesCustomerAndPurchaseOrders)
{
    clickNode({s(kProject)});
    expectPagesShowSelection();
    const QString project = projectID();
    ASSERT_FALSE(project.isEmpty());
    // Both product totals are read before any order exists: the first must reappear as the
    // customer order's sum, the second as the converted sum of the purchase orders.
    const double quoted = value(s("SELECT ProjPriceProducts FROM Projects WHERE ID = ?"), project).toDouble();
    const double cost = value(s("SELECT ProjPriceProductsNLLC FROM Projects WHERE ID = ?"), project).toDouble();
    ASSERT_GT(quoted, 0.0);

    // The customer order, every product taken.
    m_script.expect(s("DlgSelProdCust"), [](QDialog& dialog) {
        // All, then OK, takes every product, which is why the row grid later holds one row per
        // product of the project.
        kiro::test::clickButton(dialog, s("DlgSelProdCustBtnAll"));
        kiro::test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuProjectCustomerOrder"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(activeTab(), s("TabCustomerOrder"));
    expectPagesShowSelection();
    ASSERT_EQ(value(s("SELECT COUNT(*) FROM CustomerOrders WHERE ProjectID = ?"), project).toInt(), 1);
    // The customer order is numbered with the project's quotation number.
    EXPECT_EQ(value(s("SELECT OrderNumber FROM CustomerOrders WHERE ProjectID = ?"), project),
              value(s("SELECT QuotNumber FROM Projects WHERE ID = ?"), project));
    EXPECT_TRUE(value(s("SELECT InvoiceAddress FROM CustomerOrders WHERE ProjectID = ?"), project)
                    .toString()
                    .startsWith(s("Testfors Bruk AB\r\nBruksvägen 1")));
    const QString terms = data().table(s("TableCustomers")).lookup(s("ID"), s("TESTBRUK"), s("TermsPayment")).toString();
    EXPECT_FALSE(terms.isEmpty());
    EXPECT_EQ(value(s("SELECT TermsPayment FROM CustomerOrders WHERE ProjectID = ?"), project).toString(), terms);
    EXPECT_NEAR(value(s("SELECT OrderSum FROM CustomerOrders WHERE ProjectID = ?"), project).toDouble(), quoted, 0.005);
    EXPECT_EQ(rowsOf(s("TabCustDataRowsGrid")),
              value(s("SELECT COUNT(*) FROM Products WHERE ProjectID = ?"), project).toInt());
    // ProjectStatus goes from "1" (checked in the later tests) to "2" after the customer order,
    // and to "3" once purchase orders exist.
    EXPECT_EQ(value(s("SELECT ProjectStatus FROM Projects WHERE ID = ?"), project).toString(), s("2"));

    // The purchase orders: every product on each supplier's tab.
    QStringList tabs;
    m_script.expect(s("DlgSelProdPurch"), [&tabs](QDialog& dialog) {
        auto& purchase = dynamic_cast<TDlgSelProdPurch&>(dialog);
        // Each supplier tab is made current before its All button is clicked, and its caption is
        // recorded. The number of tabs is compared below with the number of distinct
        // TechDataProductCentre values.
        for (int i = 0; i < purchase.tabs()->count(); ++i) {
            purchase.tabs()->setCurrentIndex(i);
            tabs << purchase.tabs()->tabText(i);
            kiro::test::clickButton(dialog, s("DlgSelProdPurchBtnAll"));
        }
        kiro::test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuProjectPurchaseOrder"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(activeTab(), s("TabPurchaseOrder"));
    expectPagesShowSelection();
    const int suppliers =
        value(s("SELECT COUNT(DISTINCT TechDataProductCentre) FROM Products WHERE ProjectID = ?"), project).toInt();
    EXPECT_EQ(tabs.size(), suppliers);
    ASSERT_EQ(value(s("SELECT COUNT(*) FROM PurchaseOrders WHERE ProjectID = ?"), project).toInt(), suppliers);
    // Each order in its own currency; in the project's they add up to the cost.
    const double converted =
        value(s("SELECT SUM(o.OrderSum * c.OneToOne / p.OneToOne) FROM PurchaseOrders o "
                "JOIN ProjCurrencies c ON c.ProjectID = o.ProjectID AND c.Name = o.OrderCurrency "
                "JOIN Projects j ON j.ID = o.ProjectID "
                "JOIN ProjCurrencies p ON p.ProjectID = o.ProjectID AND p.Name = j.ProjCurrency WHERE o.ProjectID = ?"),
              project)
            .toDouble();
    // Each order sum is scaled by its currency's OneToOne over the project currency's OneToOne.
    // For example, 100 in a currency with OneToOne 11, in a project whose currency has 1, counts
    // as 1100. The tolerance of 0.005 allows for cent rounding.
    EXPECT_NEAR(converted, cost, 0.005);
    // Every purchase order created here carries the literal OrderNumber 'XXXXXX'.
    EXPECT_EQ(value(s("SELECT COUNT(*) FROM PurchaseOrders WHERE ProjectID = ? AND OrderNumber = 'XXXXXX'"), project)
                  .toInt(),
              suppliers);
    EXPECT_EQ(rowsOf(s("TabPurchDataOrderGrid")), suppliers);

    // The project: status, log and the order lists of its information page.
    EXPECT_EQ(value(s("SELECT ProjectStatus FROM Projects WHERE ID = ?"), project).toString(), s("3"));
    // One log entry for the customer order plus one per supplier's purchase order.
    EXPECT_EQ(value(s("SELECT COUNT(*) FROM ProjLog WHERE ParentID = ? AND Description IN "
                      "('A customer order was created', 'A purchase order was created')"),
                    project)
                  .toInt(),
              1 + suppliers);
    clickTab(s("TabProjectInformation"));
    expectPagesShowSelection();
    // On the information page, the first grid lists the single customer order and the second lists
    // one purchase order per supplier.
    EXPECT_EQ(rowsOf(s("HMDBGrid1")), 1);
    EXPECT_EQ(rowsOf(s("HMDBGrid2")), suppliers);
}

TEST_F(OrdersTest, OrderTabsEditDeleteAndCreateThroughTheirNavigators)
{
    clickNode({s(kProject)});
    const QString project = projectID();
    m_script.expect(s("DlgSelProdCust"), [](QDialog& dialog) {
        kiro::test::clickButton(dialog, s("DlgSelProdCustBtnAll"));
        kiro::test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuProjectCustomerOrder"));
    ASSERT_EQ(activeTab(), s("TabCustomerOrder"));

    // A changed quantity reaches the row and the order's sum.
    db::Dataset& rows = data().table(s("TableCustOrdRows"));
    ASSERT_FALSE(rows.isEmpty());
    const double price = rows.fieldByName(s("Price")).asFloat();
    const double before = data().table(s("TableCustOrders")).fieldByName(s("OrderSum")).asFloat();
    const int oldQty = rows.fieldByName(s("Qty")).asInteger();
    auto* grid = qobject_cast<ThmDBGrid*>(widget(s("TabCustDataRowsGrid")));
    ASSERT_TRUE(grid);
    // Edits the Qty cell of the current row. With price 250 and an old quantity of 2, typing 7
    // must raise OrderSum by 5 × 250 = 1250.
    typeIntoCell(*grid, grid->gridModel()->currentRow(), s("Qty"), s("7"));
    EXPECT_EQ(rows.fieldByName(s("Qty")).asInteger(), 7);
    EXPECT_NEAR(data().table(s("TableCustOrders")).fieldByName(s("OrderSum")).asFloat(),
                before + (7 - oldQty) * price, 0.005);
    expectPagesShowSelection();

    auto* navigator = qobject_cast<TDBNavigator*>(widget(s("TabCustDataOrderNav")));
    ASSERT_TRUE(navigator);
    // Insert starts the command; cancelled, it leaves one order.
    m_script.expect(s("DlgSelProdCust"), [](QDialog& dialog) { kiro::test::clickButton(dialog, s("BtnCancel")); });
    // Insert on this navigator runs the customer order command again; cancelling its dialog must
    // leave the count at one.
    navigator->button(TDBNavigator::Button::Insert)->click();
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(value(s("SELECT COUNT(*) FROM CustomerOrders WHERE ProjectID = ?"), project).toInt(), 1);

    // Delete asks; No keeps the order, Yes removes it with its rows and the tab.
    for (const int answer : {int(MsgCodeNo), int(MsgCodeYes)}) {
        m_script.expectMessage(s("Delete selected customer order?"), answer);
        navigator->button(TDBNavigator::Button::Delete)->click();
        EXPECT_TRUE(m_script.done());
    }
    EXPECT_EQ(value(s("SELECT COUNT(*) FROM CustomerOrders WHERE ProjectID = ?"), project).toInt(), 0);
    // Deleting an order also removes its rows: no row may point at a missing order.
    EXPECT_EQ(value(s("SELECT COUNT(*) FROM CustomerOrderRows WHERE OrderID NOT IN (SELECT ID FROM CustomerOrders)")).toInt(), 0);
    EXPECT_EQ(activeTab(), s("TabQuotation"));
    EXPECT_FALSE(widget(s("TabQuotation"))->isHidden());
    expectPagesShowSelection();
}

TEST_F(OrdersTest, AFailedWriteKeepsTheDialogOpenWithTheChoicesAndWritesNothing)
{
    clickNode({s(kProject)});
    const QString project = projectID();
    db::Connection& projects = data().database(s("DatabaseProjects"));
    // The trigger aborts every insert into CustomerOrderRows with the engine's own error text, so
    // the write fails after the dialog's OK.
    projects.exec(s("CREATE TRIGGER refuse_rows BEFORE INSERT ON CustomerOrderRows "
                    "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
    bool stayedOpen = false;
    m_script.expect(s("DlgSelProdCust"), [&](QDialog& dialog) {
        kiro::test::clickButton(dialog, s("DlgSelProdCustBtnAll"));
        // Inside the dialog, no order header may remain and the status must still be "1", so the
        // failed write left nothing behind. Dropping the trigger before the second OK lets the
        // same choice be written.
        kiro::test::clickButton(dialog, s("BtnOK")); // refused: the message, and the dialog stays
        stayedOpen = dialog.isVisible();
        EXPECT_EQ(value(s("SELECT COUNT(*) FROM CustomerOrders WHERE ProjectID = ?"), project).toInt(), 0);
        EXPECT_EQ(value(s("SELECT ProjectStatus FROM Projects WHERE ID = ?"), project).toString(), s("1"));
        projects.exec(s("DROP TRIGGER refuse_rows"));
        kiro::test::clickButton(dialog, s("BtnOK")); // the same choice, written now
    });
    // The failure is reported once and confirmed with OK. The check below requires its text to
    // carry the engine's message.
    m_script.expectMessage(s("Could not create the customer order!"), MsgCodeOK);
    chooseMenu(s("MenuProjectCustomerOrder"));
    EXPECT_TRUE(m_script.done());
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(m_script.messages().value(0).contains(s("disk I/O error"))) << "the engine's text follows";
    // After the retry every product became a row, which shows that the selection survived the
    // failed attempt.
    EXPECT_EQ(value(s("SELECT COUNT(*) FROM CustomerOrderRows r JOIN CustomerOrders o ON o.ID = r.OrderID "
                      "WHERE o.ProjectID = ?"),
                    project)
                  .toInt(),
              value(s("SELECT COUNT(*) FROM Products WHERE ProjectID = ?"), project).toInt());
    EXPECT_EQ(activeTab(), s("TabCustomerOrder"));
    expectPagesShowSelection();
}

TEST_F(OrdersTest, FindOnAnOrderTabFillsTheAddressOfTheActiveSubTab)
{
    clickNode({s(kProject)});
    m_script.expect(s("DlgSelProdPurch"), [](QDialog& dialog) { kiro::test::clickButton(dialog, s("BtnOK")); });
    // OK with no product chosen creates no purchase order and leaves the status at "1".
    chooseMenu(s("MenuProjectPurchaseOrder")); // no product chosen: no purchase order
    EXPECT_EQ(data().table(s("TablePurchOrders")).recordCount(), 0);
    EXPECT_EQ(data().table(s("TableProjects")).fieldByName(s("ProjectStatus")).asString(), s("1"));
    m_script.expect(s("DlgSelProdCust"), [](QDialog& dialog) { kiro::test::clickButton(dialog, s("BtnOK")); });
    // Even with no product chosen, the customer order tab becomes active, and the address checks
    // below rely on it.
    chooseMenu(s("MenuProjectCustomerOrder"));
    ASSERT_EQ(activeTab(), s("TabCustomerOrder"));
    db::Dataset& orders = data().table(s("TableCustOrders"));
    auto* sheets = qobject_cast<QTabWidget*>(widget(s("TabCustPagesAddress")));
    ASSERT_TRUE(sheets);

    // Picks the customer `id` in the address dialog.
    const auto pick = [this](const char* id) {
        // Positions TableCustomers on the given ID, then presses OK. An ASSERT failure here
        // returns only from the lambda.
        m_script.expect(s("DlgAddr"), [this, id](QDialog& dialog) {
            ASSERT_TRUE(data().table(s("TableCustomers")).locate(s("ID"), s(id)));
            kiro::test::clickButton(dialog, s("BtnOK"));
        });
    };
    const QVariant terms = orders.fieldByName(s("TermsPayment")).value();
    const QString delivery = orders.fieldByName(s("DeliveryAddress")).asString();
    // The first other customer of the address book.
    db::Dataset& customers = data().table(s("TableCustomers"));
    QByteArray other;
    // Walks the address book from the first record and stops at the first ID other than TESTBRUK.
    // If there is none, other stays empty and the assertion below fails.
    for (customers.first(); !customers.eof(); customers.next()) {
        if (customers.fieldByName(s("ID")).asString() != s("TESTBRUK")) {
            other = customers.fieldByName(s("ID")).asString().toUtf8();
            break;
        }
    }
    ASSERT_FALSE(other.isEmpty());
    const QString otherName = customers.lookup(s("ID"), QString::fromUtf8(other), s("Name")).toString();

    // On the delivery sheet, only DeliveryAddress changes: the customer ID and payment terms keep
    // their values, and the order is posted back to Browse.
    sheets->setCurrentIndex(1); // "Delivery address": the address only
    pick(other.constData());
    clickButton(s("TabCustBtnFindAddress"));
    EXPECT_TRUE(m_script.done());
    EXPECT_TRUE(orders.fieldByName(s("DeliveryAddress")).asString().startsWith(otherName + s("\r\n")));
    EXPECT_EQ(orders.fieldByName(s("CustomerID")).asString(), s("TESTBRUK"));
    EXPECT_EQ(orders.fieldByName(s("TermsPayment")).value(), terms);
    EXPECT_EQ(orders.state(), db::DatasetState::Browse) << "the order is posted";

    // On the invoice sheet, the pick changes the customer ID, the invoice address and the terms.
    // DeliveryAddress still differs from its original value because of the earlier pick.
    sheets->setCurrentIndex(0); // "Invoice address": the customer, its address and terms
    pick(other.constData());
    clickButton(s("TabCustBtnFindAddress"));
    EXPECT_TRUE(m_script.done());
    EXPECT_TRUE(orders.fieldByName(s("InvoiceAddress")).asString().startsWith(otherName + s("\r\n")));
    EXPECT_EQ(orders.fieldByName(s("CustomerID")).asString(), QString::fromUtf8(other));
    EXPECT_EQ(orders.fieldByName(s("TermsPayment")).value(),
              customers.lookup(s("ID"), QString::fromUtf8(other), s("TermsPayment")));
    EXPECT_NE(orders.fieldByName(s("DeliveryAddress")).asString(), delivery);
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
