// A new user fills a new project from the catalogues and takes its customer
// from the address book: each article is found by a search and picked, the
// new product is the node selected, and the customer's commission reaches
// every product when the user says so.

#include "app/FormMain.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/DlgAddr.h"
#include "links/DlgExtProds.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidgetItem>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class CataloguesTest : public UserSession {
protected:
    QVariant stored(const QString& sql, const QString& id) const
    {
        db::Query q(data().database(s("DatabaseProjects")), sql);
        q.bindValue(0, id);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }

    // The catalogue dialog: the article's name typed into the search and
    // Enter pressed, its row clicked, Enter pressed on the grid.
    void answerPick(const char* article)
    {
        m_script.expect(s("DlgExtProds"), [article](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgExtProds&>(d);
            QTest::keyClicks(dialog.txtSearch(), s(article));
            QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
            ASSERT_TRUE(dialog.isVisible());
            ThmDBGrid& grid = *dialog.grid();
            int row = -1;
            for (int r = 0; r < grid.model()->rowCount(); ++r)
                if (grid.rowValue(r, s("Name")).toString() == s(article))
                    row = r;
            ASSERT_GE(row, 0) << article;
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                              grid.visualRect(grid.model()->index(row, 0)).center());
            grid.setFocus();
            QTest::keyClick(&grid, Qt::Key_Return);
        });
    }

    QString selectedID() const
    {
        auto* info = NodeInfoAs<TItemInfo>(selectedNode());
        return info ? info->ID : QString();
    }
};

TEST_F(CataloguesTest, ANewProjectGetsCatalogueProductsAndItsCustomer)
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
    const QString project = data().table(s("TableProjects")).fieldByName(s("ID")).asString();

    // 2. Three articles, each found by a search; the new product is selected.
    struct Pick {
        const char* menu;
        const char* article;
        bool spare;
        const char* currency;
    };
    const Pick picks[] = {
        {"MenuProjectNewExtSimple", "AV-GATE-DN100", false, "GBP"},
        {"MenuProjectNewExtSimple", "EG-PT-4-20-16", false, "USD"},
        {"MenuProjectNewProdSpare", "SP-IMP-ES80-200", true, "SEK"},
    };
    int order = 0;
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.article);
        answerPick(p.article);
        chooseMenu(s(p.menu));
        ASSERT_TRUE(m_script.done());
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
    const QModelIndex cell = grid->model()->index(0, qtyColumn);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    grid->edit(cell);
    settle();
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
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
        int row = -1;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            if (grid.rowValue(r, s("Name")).toString() == s("Testfors Bruk AB"))
                row = r;
        ASSERT_GE(row, 0);
        const QPoint at = grid.visualRect(grid.model()->index(row, 1)).center();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    });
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
}

} // namespace
} // namespace kiro::test
