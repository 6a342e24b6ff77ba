// A new user fills a new project from the catalogues and takes its customer
// from the address book: each article is found by a search and picked, the
// new product is the node selected, and the customer's commission reaches
// every product when the user says so. Then the quotation becomes the
// customer order and one purchase order per supplier, each in the
// supplier's currency, and the project shows them.

#include "app/FormMain.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/DlgAddr.h"
#include "links/DlgExtProds.h"
#include "controls/ThmGroupGrid.h"
#include "tree/pages/DlgSelProd.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QTabBar>
#include <QTest>
#include <QTreeWidgetItem>

namespace kiro::test {
namespace {

// Literals go through UTF-8, so text with non-ASCII characters, such as the Swedish titles checked
// below, compares equal to what the widgets hold.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A dialog's picture in the folder KIRO_SHOTS names (none without it).
void dialogShot(QWidget& dialog, const char* name)
{
    const QString folder = qEnvironmentVariable("KIRO_SHOTS");
    // Without the variable, or if the folder cannot be made, no picture is saved and the test goes
    // on.
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        QApplication::processEvents(); // the layout follows what just changed
        dialog.grab().save(folder + QLatin1Char('/') + s(name) + s(".png"));
    }
}

// Returns the index of the grid column bound to `field`, or -1 when there is none. Callers either
// assert on the result or, like groupBy below, check the grid's state afterwards.
int columnOf(const ThmDBGrid& grid, const char* field)
{
    for (int c = 0; c < grid.columns().size(); ++c)
        if (grid.gridColumn(c).field == s(field))
            return c;
    return -1;
}

class CataloguesTest : public UserSession {
protected:
    // Opens `sql` on the projects database with `id` bound to its single placeholder, and gives
    // the first column of the first row. With no row it gives an invalid QVariant, which converts
    // to an empty string or 0, so the comparisons fail instead of crashing.
    QVariant stored(const QString& sql, const QString& id) const
    {
        db::Query q(data().database(s("DatabaseProjects")), sql);
        q.bindValue(0, id);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }

    // The catalogue dialog: the article's name typed into the search and
    // Enter pressed, its row clicked, Enter pressed on the grid.
    void answerPick(const char* article, bool groupFirst = false)
    {
        // The handler is queued before the menu choice that opens the dialog. `article` is
        // captured as a pointer to a string literal, which outlives the loop.
        m_script.expect(s("DlgExtProds"), [article, groupFirst](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgExtProds&>(d);
            if (groupFirst) {
                // A look at the catalogue by supplier first.
                ThmGroupGrid& panel = *dialog.groupGrid();
                panel.groupBy(columnOf(*dialog.grid(), "Supplier"));
                ASSERT_GE(panel.groupColumn(), 0);
                dialogShot(d, "catalogue-grouped-by-supplier");
                // Grouping is undone so that the grid holds plain rows again before the search.
                // Focus goes back to the search field, away from the panel.
                panel.groupBy(-1);
                dialog.txtSearch()->setFocus();
            }
            QTest::keyClicks(dialog.txtSearch(), s(article));
            QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
            // Enter in the search field has to filter the catalogue, not close the dialog.
            ASSERT_TRUE(dialog.isVisible());
            ThmDBGrid& grid = *dialog.grid();
            // The match is on the exact name, because the search may list several articles
            // containing the text. When more than one row matches, the last one is kept.
            int row = -1;
            for (int r = 0; r < grid.model()->rowCount(); ++r)
                if (grid.rowValue(r, s("Name")).toString() == s(article))
                    row = r;
            ASSERT_GE(row, 0) << article;
            // Clicking the centre of the row's first cell makes it the current row, as a user's
            // click would. Enter on the grid then takes the pick.
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                              grid.visualRect(grid.model()->index(row, 0)).center());
            grid.setFocus();
            QTest::keyClick(&grid, Qt::Key_Return);
        });
    }

    // Returns an empty ID when the selected node carries no TItemInfo.
    QString selectedID() const
    {
        auto* info = NodeInfoAs<TItemInfo>(selectedNode());
        return info ? info->ID : QString();
    }

    int rowsOf(const QString& gridName) const
    {
        auto* grid = qobject_cast<QAbstractItemView*>(widget(gridName));
        // A result of -1 tells a missing or model-less grid apart from an empty one.
        return grid && grid->model() ? grid->model()->rowCount() : -1;
    }
};

TEST_F(CataloguesTest, ANewProjectGoesFromTheCataloguesToItsOrders)
{
    // 1. A new project.
    clickNode({s("Voorbeeld dairy")});
    m_script.expect(s("DlgInput"), [](QDialog& d) {
        d.findChild<QLineEdit*>(s("Input"))->setText(s("Testfors valve station"));
        d.accept();
    });
    chooseMenu(s("MenuProjectNewProject"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
    // Creating the project leaves the data module's projects table standing on the new row, so its
    // ID is read from there.
    const QString project = data().table(s("TableProjects")).fieldByName(s("ID")).asString();

    // 2. Three articles, each found by a search; the new product is selected.
    struct Pick {
        const char* menu;
        const char* article;
        bool spare;
        const char* currency;
    };
    // The currencies are those of each article's supplier, as the purchase orders confirm later.
    const Pick picks[] = {
        {"MenuProjectNewExtSimple", "AV-GATE-DN100", false, "GBP"},
        {"MenuProjectNewExtSimple", "EG-PT-4-20-16", false, "USD"},
        {"MenuProjectNewProdSpare", "SP-IMP-ES80-200", true, "SEK"},
    };
    int order = 0;
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.article);
        // Only the first pick also groups the catalogue by supplier.
        answerPick(p.article, order == 0);
        chooseMenu(s(p.menu));
        ASSERT_TRUE(m_script.done());
        // The counter is raised before the checks, so the first product must be stored with Order
        // 1, the next with 2, and so on.
        ++order;
        EXPECT_TRUE(selectedCaption().contains(s(p.article))) << selectedCaption().toStdString();
        expectPagesShowSelection();
        const QString product = selectedID();
        EXPECT_EQ(stored(s("SELECT Name FROM Products WHERE ID = ?"), product).toString(), s(p.article));
        EXPECT_EQ(stored(s("SELECT \"Order\" FROM Products WHERE ID = ?"), product).toInt(), order);
        EXPECT_EQ(stored(s("SELECT Spare FROM Products WHERE ID = ?"), product).toBool(), p.spare);
        EXPECT_EQ(stored(s("SELECT ListCurrency FROM DetailPrices WHERE ProductID = ?"), product).toString(),
                  s(p.currency));
        EXPECT_GT(stored(s("SELECT TotalProdPriceNLLC FROM Products WHERE ID = ?"), product).toDouble(), 0);
    }

    // One quantity set to 2 in the quotation's product list.
    clickNode({s("Testfors valve station")});
    clickTab(s("TabQuotation"));
    auto* grid = widgetAs<ThmDBGrid>(s("TabQuotGridProducts"));
    ASSERT_NE(grid, nullptr);
    int qtyColumn = -1;
    for (int c = 0; c < grid->columns().size(); ++c)
        if (grid->gridColumn(c).field == s("Qty"))
            qtyColumn = c;
    ASSERT_GE(qtyColumn, 0);
    // Row 0 is whichever product the grid shows first. The check further down uses MAX(Qty), so it
    // does not depend on which product that is.
    const QModelIndex cell = grid->model()->index(0, qtyColumn);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    // The editor appears asynchronously, so events are settled before the viewport is searched for
    // the QLineEdit.
    grid->edit(cell);
    settle();
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Selecting all makes "2" replace the quantity instead of being appended to it.
    editor->selectAll();
    QTest::keyClicks(editor, s("2"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(stored(s("SELECT MAX(Qty) FROM Products WHERE ProjectID = ?"), project).toDouble(), 2);
    expectPagesShowSelection();

    // 3. The customer from the address book; its commission for every product.
    m_script.expect(s("DlgAddr"), [](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgAddr&>(d);
        QTest::keyClicks(dialog.searchField(), s("bruk"));
        ThmDBGrid& grid = *dialog.grid();
        // Sorted by name with a click on its title.
        QHeaderView* header = grid.horizontalHeader();
        const int name = columnOf(grid, "Name");
        // The click lands 5 pixels into the Name section's title, halfway down the header. The
        // grid then records the sorted column in its "Tag" property.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(name) + 5, header->height() / 2));
        EXPECT_EQ(grid.property("Tag").toInt(), name);
        int row = -1;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            if (grid.rowValue(r, s("Name")).toString() == s("Testfors Bruk AB"))
                row = r;
        ASSERT_GE(row, 0);
        const QPoint at = grid.visualRect(grid.model()->index(row, 1)).center();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
        dialogShot(d, "address-book-filtered-and-sorted");
        // The customer's details, looked at and left as they are.
        kiro::test::clickButton(d, s("DlgAddrBtnMore"));
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    });
    m_script.expect(s("DlgDetCust"), [](QDialog& d) {
        dialogShot(d, "customer-details");
        kiro::test::clickButton(d, s("BtnCancel"));
    });
    // The text is the message's template, with %f left unfilled. Answering Yes is what gives all
    // three products TotalPriceComm 5, as checked below.
    m_script.expectMessage(s("Apply the customers commission of %f%% to the project?"), MsgCodeYes);
    clickButton(s("TabQuotBtnAddress"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_EQ(stored(s("SELECT QuotCustID FROM Projects WHERE ID = ?"), project).toString(), s("TESTBRUK"));
    EXPECT_EQ(stored(s("SELECT QuotCustName FROM Projects WHERE ID = ?"), project).toString(), s("Testfors Bruk AB"));
    EXPECT_EQ(stored(s("SELECT Commission FROM Projects WHERE ID = ?"), project).toDouble(), 5);
    EXPECT_EQ(stored(s("SELECT COUNT(*) FROM Products WHERE ProjectID = ? AND TotalPriceComm = 5"), project).toInt(),
              3);
    EXPECT_EQ(widget(s("TabQuotDataReference")), main().focusWidget());
    // The address book is read unfiltered again.
    EXPECT_FALSE(data().table(s("TableCustomers")).isFiltered());
    // Both totals are kept for later. The customer order's sum must equal `quoted`, and the
    // purchase orders, once converted, must add up to `cost`.
    const double quoted = stored(s("SELECT ProjPriceProducts FROM Projects WHERE ID = ?"), project).toDouble();
    const double cost = stored(s("SELECT ProjPriceProductsNLLC FROM Projects WHERE ID = ?"), project).toDouble();
    ASSERT_GT(quoted, 0.0);

    // 4. The customer order with every product.
    m_script.expect(s("DlgSelProdCust"), [](QDialog& dialog) {
        // All three products are offered for the customer order.
        ASSERT_EQ(dialog.findChild<QAbstractItemView*>(s("DlgSelProdCustGrid"))->model()->rowCount(), 3);
        kiro::test::clickButton(dialog, s("DlgSelProdCustBtnAll"));
        dialogShot(dialog, "select-products-customer-order");
        kiro::test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuProjectCustomerOrder"));
    ASSERT_TRUE(m_script.done());
    EXPECT_EQ(activeTab(), s("TabCustomerOrder"));
    expectPagesShowSelection();
    shot(s("customer-order-tab"));
    ASSERT_EQ(stored(s("SELECT COUNT(*) FROM CustomerOrders WHERE ProjectID = ?"), project).toInt(), 1);
    // The customer order takes the quotation's number.
    EXPECT_EQ(stored(s("SELECT OrderNumber FROM CustomerOrders WHERE ProjectID = ?"), project),
              stored(s("SELECT QuotNumber FROM Projects WHERE ID = ?"), project));
    EXPECT_TRUE(stored(s("SELECT InvoiceAddress FROM CustomerOrders WHERE ProjectID = ?"), project)
                    .toString()
                    .startsWith(s("Testfors Bruk AB\r\n")));
    db::Dataset& customers = data().table(s("TableCustomers"));
    // The payment and delivery terms must be copied from the TESTBRUK record in the address book.
    for (const char* terms : {"TermsPayment", "TermsDelivery"})
        EXPECT_EQ(stored(s("SELECT %1 FROM CustomerOrders WHERE ProjectID = ?").arg(s(terms)), project).toString(),
                  customers.lookup(s("ID"), s("TESTBRUK"), s(terms)).toString())
            << terms;
    // The tolerance of 0.005 is half of 0.01, so the sums must agree to two decimals.
    EXPECT_NEAR(stored(s("SELECT OrderSum FROM CustomerOrders WHERE ProjectID = ?"), project).toDouble(), quoted,
                0.005);
    EXPECT_EQ(rowsOf(s("TabCustDataRowsGrid")), 3);

    // 5. The purchase orders: every product on each of the three supplier tabs.
    QStringList tabs;
    m_script.expect(s("DlgSelProdPurch"), [&tabs](QDialog& dialog) {
        auto& purchase = dynamic_cast<TDlgSelProdPurch&>(dialog);
        // The dialog has one tab per supplier, and All is clicked on each tab in turn so that
        // every product is taken.
        for (int i = 0; i < purchase.tabs()->count(); ++i) {
            purchase.tabs()->setCurrentIndex(i);
            tabs << purchase.tabs()->tabText(i);
            kiro::test::clickButton(dialog, s("DlgSelProdPurchBtnAll"));
        }
        dialogShot(dialog, "select-products-purchase-orders");
        kiro::test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuProjectPurchaseOrder"));
    ASSERT_TRUE(m_script.done());
    shot(s("purchase-order-tab"));
    EXPECT_EQ(tabs, QStringList({s("ACMEVALVE"), s("GAUGECO"), s("SEP")}));
    EXPECT_EQ(activeTab(), s("TabPurchaseOrder"));
    expectPagesShowSelection();
    QStringList currencies;
    {
        db::Query q(data().database(s("DatabaseProjects")),
                    s("SELECT Supplier || ' ' || OrderCurrency FROM PurchaseOrders WHERE ProjectID = ? ORDER BY 1"));
        q.bindValue(0, project);
        for (q.open(); !q.eof(); q.next())
            currencies << q.field(0).asString();
    }
    EXPECT_EQ(currencies, QStringList({s("ACMEVALVE GBP"), s("GAUGECO USD"), s("SEP SEK")}));
    // Converted to the project's currency, the orders add up to the cost.
    const double converted =
        stored(s("SELECT SUM(o.OrderSum * c.OneToOne / p.OneToOne) FROM PurchaseOrders o "
                 "JOIN ProjCurrencies c ON c.ProjectID = o.ProjectID AND c.Name = o.OrderCurrency "
                 "JOIN Projects j ON j.ID = o.ProjectID "
                 "JOIN ProjCurrencies p ON p.ProjectID = o.ProjectID AND p.Name = j.ProjCurrency "
                 "WHERE o.ProjectID = ?"),
               project)
            .toDouble();
    EXPECT_NEAR(converted, cost, 0.005);
    EXPECT_EQ(rowsOf(s("TabPurchDataOrderGrid")), 3);

    // 6. The project: status 3, the log, and all four orders on its information page.
    EXPECT_EQ(stored(s("SELECT ProjectStatus FROM Projects WHERE ID = ?"), project).toString(), s("3"));
    // Four log entries are expected: one for the customer order and three for the purchase orders.
    EXPECT_EQ(stored(s("SELECT COUNT(*) FROM ProjLog WHERE ParentID = ? AND Description IN "
                       "('A customer order was created', 'A purchase order was created')"),
                     project)
                  .toInt(),
              4);
    clickTab(s("TabProjectInformation"));
    expectPagesShowSelection();
    shot(s("project-information-page"));
    // The first grid lists the single customer order and the second lists the three purchase
    // orders.
    EXPECT_EQ(rowsOf(s("HMDBGrid1")), 1);
    EXPECT_EQ(rowsOf(s("HMDBGrid2")), 3);
}

TEST_F(CataloguesTest, TheCatalogueDialogSpeaksSwedish)
{
    // The language is picked by the code stored under Qt::UserRole, not by its shown name.
    m_script.expect(s("DlgLang"), [](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(s("DlgLangList"));
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == s("SE"))
                list->setCurrentRow(i);
        kiro::test::clickButton(d, s("BtnOK"));
    });
    // The handler is queued before OptionsLanguages is called directly, because the call opens the
    // dialog at once.
    main().OptionsLanguages();
    ASSERT_TRUE(m_script.done());
    clickNode({s("Testfors PM3")});
    m_script.expect(s("DlgExtProds"), [](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgExtProds&>(d);
        // The window title, the group panel's hint, the new-row line and the column headers must
        // all come in Swedish.
        EXPECT_EQ(d.windowTitle(), s("Välj produkt"));
        ThmGroupGrid& panel = *dialog.groupGrid();
        EXPECT_EQ(panel.findChild<QLabel*>(s("GroupPanelHint"))->text(),
                  s("Dra en kolumnrubrik hit för att gruppera efter den kolumnen"));
        EXPECT_EQ(panel.newItemRow()->text(), s("Klicka här för att lägga till en ny rad"));
        const int supplier = columnOf(*dialog.grid(), "Supplier");
        EXPECT_EQ(dialog.grid()->model()->headerData(supplier, Qt::Horizontal).toString(), s("Leverantör"));
        dialogShot(d, "catalogue-in-swedish");
        // Cancel leaves the project unchanged. done() only confirms that the handler ran.
        kiro::test::clickButton(d, s("BtnCancel"));
    });
    chooseMenu(s("MenuProjectNewExtSimple"));
    EXPECT_TRUE(m_script.done());
}

} // namespace
} // namespace kiro::test
