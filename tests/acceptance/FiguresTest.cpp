/*
 * Checks how prices follow currencies on the demonstration data. A product is copied or cut from
 * the SEK project into the EUR project, a project's quotation currency is switched and back, and
 * margins of 150 and contribution of 100 are refused. The fixture finds nodes by caption fragment
 * and reads single figures straight from the projects database. expectFiguresInProjectCurrency
 * recomputes each line's conversion factor from the project's own rate table and checks that the
 * project's stored sums equal those of its lines. Each test drives the window as a user would and
 * calls expectPagesShowSelection after every step so the pages never drift from the tree's
 * selection.
 */
#include "app/FormMain.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/OptCurr.h"
#include "dialogs/OptDiscMarg.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace kiro::test {
namespace {

// Figures across currencies, as a salesperson meets them on the
// demonstration data: the SEK project "Provköping DH network pumps" and the
// EUR project "Musterstadt school HVAC circulation".
class FiguresTest : public UserSession {
protected:
    // A null node, or one without item info, gives an empty string.
    QString idOf(QTreeWidgetItem* n) const
    {
        const auto* info = n ? NodeInfoAs<TItemInfo>(n) : nullptr;
        return info ? info->ID : QString();
    }

    // The product node of a project whose caption contains `name`.
    QTreeWidgetItem* product(const QString& project, const QString& name) const
    {
        // Looks under the project's "Products" group and returns the first child whose caption
        // contains `name` as a substring. "EG-PT" therefore picks the first product whose caption
        // contains it.
        QTreeWidgetItem* group = node({project, QStringLiteral("Products")});
        for (int i = 0; group && i < group->childCount(); ++i)
            if (group->child(i)->text(0).contains(name))
                return group->child(i);
        ADD_FAILURE() << "no product " << name.toStdString() << " in " << project.toStdString();
        return nullptr;
    }

    // Binds `id` to the single placeholder and returns the first column of the first row as a
    // double; with no row the result is 0.0.
    double figure(const QString& sql, const QString& id) const
    {
        db::Query q(data().database(QStringLiteral("DatabaseProjects")), sql);
        q.bindValue(0, id);
        q.open();
        return q.eof() ? 0.0 : q.field(0).asFloat();
    }

    // Every quotation line of the project is in the project's currency at
    // the rate of the project's own table, and the project's sums, as the
    // quotation page shows them, are those of its lines.
    void expectFiguresInProjectCurrency(const QString& projectID) const
    {
        // The project's currency is read first, then every rate of the project's own currency
        // table keyed by name. Each line's factor is its own currency's OneToOne divided by the
        // project currency's OneToOne.
        db::Connection& c = data().database(QStringLiteral("DatabaseProjects"));
        db::Query project(c, QStringLiteral("SELECT ProjCurrency FROM Projects WHERE ID = ?"));
        project.bindValue(0, projectID);
        project.open();
        ASSERT_FALSE(project.eof());
        const QString currency = project.field(0).asString();
        QHash<QString, double> rate;
        db::Query rates(c, QStringLiteral("SELECT Name, OneToOne FROM ProjCurrencies WHERE ProjectID = ?"));
        rates.bindValue(0, projectID);
        for (rates.open(); !rates.eof(); rates.next())
            rate.insert(rates.field(0).asString(), rates.field(1).asFloat());
        // Without a rate for the project's own currency the factor would divide by a missing
        // value, so the check stops here.
        ASSERT_TRUE(rate.contains(currency));

        db::Query lines(c, QStringLiteral("SELECT Name, ProdCurrency, TotalCurrency, TotalPriceCurrFact, Qty, "
                                          "TotalProdPriceNLLC, TotalPriceQuotNLLC FROM Products WHERE ProjectID = ?"));
        lines.bindValue(0, projectID);
        int count = 0;
        // count advances together with next(), so a project without lines fails the EXPECT_GT
        // below.
        for (lines.open(); !lines.eof(); lines.next(), ++count) {
            SCOPED_TRACE(lines.field(0).asString().toStdString());
            const QString own = lines.field(1).asString();
            EXPECT_EQ(lines.field(2).asString(), currency) << "the line is in the project's currency";
            ASSERT_TRUE(rate.contains(own)) << "the project has no rate for " << own.toStdString();
            // Example: a factor of 0.087 with Qty 2 and TotalProdPriceNLLC 10000 requires
            // TotalPriceQuotNLLC of 2 × 10000 × 0.087 = 1740, within 1e-6.
            const double f = rate.value(own) / rate.value(currency);
            EXPECT_NEAR(lines.field(3).asFloat(), f, 1e-9);
            EXPECT_NEAR(lines.field(6).asFloat(), lines.field(4).asFloat() * lines.field(5).asFloat() * f, 1e-6);
        }
        EXPECT_GT(count, 0);
        // Alternates and add-options are left out of both sums. The price sum is compared with
        // ProjPriceProducts and the NLLC sum with ProjPriceProductsNLLC.
        const QString sums = QStringLiteral("SELECT SUM(%1) FROM Products WHERE ProjectID = ? AND Alternate = false "
                                            "AND AddOption = false");
        const double price = figure(sums.arg(QStringLiteral("TotalPriceQuotPriceSum")), projectID);
        const double nllc = figure(sums.arg(QStringLiteral("TotalPriceQuotNLLC")), projectID);
        EXPECT_NEAR(figure(QStringLiteral("SELECT ProjPriceProducts FROM Projects WHERE ID = ?"), projectID), price,
                    1e-6);
        EXPECT_NEAR(figure(QStringLiteral("SELECT ProjPriceProductsNLLC FROM Projects WHERE ID = ?"), projectID), nllc,
                    1e-6);
        // What the quotation page shows of the project standing selected.
        db::Dataset& projects = data().table(QStringLiteral("TableProjects"));
        // The label is checked only when this project is the current TableProjects record and the
        // quotation tab is active. Otherwise the label is showing another selection, or nothing.
        if (projects.fieldByName(QStringLiteral("ID")).asString() == projectID &&
            main().activeTabName() == QStringLiteral("TabQuotation")) {
            const double shownNllc = projects.fieldByName(QStringLiteral("_TOTAL_PROJ_NLLC")).asFloat();
            EXPECT_EQ(widgetAs<QLabel>(QStringLiteral("TabQuotDataNLLC"))->text(),
                      FormatFloat(QString::fromLatin1(kProjectTotalFormat), shownNllc));
        }
    }

    // Opens a drop-down list with a click and picks an entry with the arrow
    // keys and Return.
    void pickWithKeys(const QString& objectName, const QString& entry)
    {
        auto* combo = widgetAs<QComboBox>(objectName);
        ASSERT_NE(combo, nullptr);
        // Clicks 6 px inside the right edge, at half the height, to open the list the way a mouse
        // user does.
        QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() - 6, combo->height() / 2));
        settle();
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(view && view->isVisible()) << "the list did not open";
        QTest::keyClick(view, Qt::Key_Home);
        // Home moves to the first entry. Down is then pressed at most count() times until an entry
        // starts with `entry`; the ASSERT after the loop catches a prefix that never matched.
        for (int i = 0; i < combo->count() && !view->currentIndex().data().toString().startsWith(entry); ++i)
            QTest::keyClick(view, Qt::Key_Down);
        ASSERT_TRUE(view->currentIndex().data().toString().startsWith(entry)) << "no entry " << entry.toStdString();
        QTest::keyClick(view, Qt::Key_Return);
        settle();
    }

    // Caption fragments of the SEK and the EUR project, matched as substrings by node() and
    // product().
    const QString sek = QStringLiteral("Provk");
    const QString eur = QStringLiteral("Musterstadt");
};

TEST_F(FiguresTest, AProductCopiedIntoAProjectOfAnotherCurrencyIsPricedInIt)
{
    QTreeWidgetItem* pump = product(sek, QStringLiteral("District heating circulation pump"));
    ASSERT_NE(pump, nullptr);
    clickNode(pump);
    expectPagesShowSelection();
    chooseMenu(QStringLiteral("MenuEditCopy"));
    expectPagesShowSelection();

    QTreeWidgetItem* target = node({eur});
    ASSERT_NE(target, nullptr);
    const QString targetID = idOf(target);
    clickNode(target);
    expectPagesShowSelection();
    chooseMenu(QStringLiteral("MenuEditPaste"));
    expectPagesShowSelection();
    // After the paste the selection must be the new product, and its root must be the EUR project.
    ASSERT_EQ(NodeKindOf(selectedNode()), NodeKindProduct) << "the pasted product is selected";
    EXPECT_EQ(idOf(RootNodeOf(selectedNode())), targetID);
    db::Dataset& products = data().table(QStringLiteral("TableProducts"));
    EXPECT_EQ(products.fieldByName(QStringLiteral("TotalCurrency")).asString(), QStringLiteral("EUR"));
    // The pasted line keeps SEK as its own currency and gets the EUR project's factor, which on
    // this data is 0.087.
    EXPECT_NEAR(products.fieldByName(QStringLiteral("TotalPriceCurrFact")).asFloat(), 0.087, 1e-9)
        << "SEK at the EUR project's rate";
    // Selecting the project again makes it the current project record before its figures are
    // checked.
    clickNode(target);
    expectPagesShowSelection();
    expectFiguresInProjectCurrency(targetID);
    shot(QStringLiteral("pasted-product-in-EUR-project"));
}

TEST_F(FiguresTest, AProductCutAndPastedIntoAProjectOfAnotherCurrencyMovesConverted)
{
    QTreeWidgetItem* part = product(sek, QStringLiteral("EG-PT"));
    ASSERT_NE(part, nullptr);
    const QString sourceID = idOf(RootNodeOf(part));
    const double before = figure(QStringLiteral("SELECT COUNT(*) FROM Products WHERE ProjectID = ?"), sourceID);
    clickNode(part);
    // Cutting asks message 21 and is answered Yes. The product leaves the source at once, so its
    // count drops by one before anything is pasted.
    m_script.expectMessage(QStringLiteral("21"), MsgCodeYes); // delete the product?
    chooseMenu(QStringLiteral("MenuEditCut"));
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_EQ(figure(QStringLiteral("SELECT COUNT(*) FROM Products WHERE ProjectID = ?"), sourceID), before - 1);
    expectFiguresInProjectCurrency(sourceID);

    QTreeWidgetItem* target = node({eur});
    ASSERT_NE(target, nullptr);
    clickNode(target);
    chooseMenu(QStringLiteral("MenuEditPaste"));
    expectPagesShowSelection();
    // The project is selected again so the figures are checked with it as the current record.
    clickNode(target);
    expectPagesShowSelection();
    expectFiguresInProjectCurrency(idOf(target));
}

TEST_F(FiguresTest, SwitchingTheQuotationCurrencyConvertsTheCustomerPrice)
{
    QTreeWidgetItem* project = node({sek});
    ASSERT_NE(project, nullptr);
    const QString projectID = idOf(project);
    clickNode(project);
    expectPagesShowSelection();
    auto* grid = widgetAs<ThmDBGrid>(QStringLiteral("TabQuotGridProducts"));
    ASSERT_NE(grid, nullptr);
    db::Dataset& products = data().table(QStringLiteral("TableProducts"));
    // The row and ID are taken from the grid's current line, so the typed customer price and the
    // later database reads refer to the same product.
    const int row = grid->gridModel()->currentRow();
    const QString line = products.fieldByName(QStringLiteral("ID")).asString();
    typeIntoCell(*grid, row, QStringLiteral("TotalPriceQuotRounded"), QStringLiteral("60000"));
    expectPagesShowSelection();
    const QString rounded = QStringLiteral("SELECT TotalPriceQuotRounded FROM Products WHERE ID = ?");
    ASSERT_NEAR(figure(rounded, line), 60000, 1e-9);
    expectFiguresInProjectCurrency(projectID);

    // Picked with the keyboard, like a user. The customer price converts with its line: 60000 SEK
    // × 0.087 = 5220 EUR.
    pickWithKeys(QStringLiteral("TabQuotDataCurrency"), QStringLiteral("EUR"));
    expectPagesShowSelection();
    db::Dataset& projects = data().table(QStringLiteral("TableProjects"));
    ASSERT_EQ(projects.fieldByName(QStringLiteral("ProjCurrency")).asString(), QStringLiteral("EUR"));
    EXPECT_NEAR(figure(rounded, line), 60000 * 0.087, 1e-6) << "the customer price is converted with its line";
    expectFiguresInProjectCurrency(projectID);
    // The contribution percent after the switch is kept so the switch back can be compared against
    // it.
    const double percent = projects.fieldByName(QStringLiteral("_TOTAL_CONTRIB_PERCENT")).asFloat();
    EXPECT_LT(percent, 60.0) << "a customer price in SEK read as EUR gave more than 90 %";

    pickWithKeys(QStringLiteral("TabQuotDataCurrency"), QStringLiteral("SEK"));
    expectPagesShowSelection();
    // After switching back to SEK the line again holds 60000 and the percent is unchanged, so the
    // round trip loses nothing beyond 1e-6.
    EXPECT_NEAR(figure(rounded, line), 60000, 1e-6);
    EXPECT_NEAR(projects.fieldByName(QStringLiteral("_TOTAL_CONTRIB_PERCENT")).asFloat(), percent, 1e-6);
}

TEST_F(FiguresTest, AnImpossibleMarginIsRefusedWhereItIsTyped)
{
    QTreeWidgetItem* pump = product(sek, QStringLiteral("District heating circulation pump"));
    ASSERT_NE(pump, nullptr);
    clickNode(pump);
    expectPagesShowSelection();

    // Options ▸ Discounts and margins: a margin of 150 for ES.
    db::Dataset& discMarg = data().table(QStringLiteral("TableDiscMarg"));
    ASSERT_TRUE(discMarg.locate(QStringLiteral("Series"), QStringLiteral("ES")));
    // The global ES margin is remembered so it can be checked after the refused edit.
    const double margin = discMarg.fieldByName(QStringLiteral("Margin")).asFloat();
    // In the dialog's project copy every ES row gets 150 typed into Margin, then the dialog is
    // cancelled. The message expected next must appear during that typing.
    m_script.expect(QStringLiteral("DlgOptDiscMarg"), [](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgOptDiscMarg&>(d);
        ASSERT_NE(dialog.projectCopy(), nullptr) << "the discounts open without the project's page";
        db::Dataset& copy = *dialog.projectCopy();
        for (int r = 0; r < copy.recordCount(); ++r)
            if (copy.rowValue(r, copy.fieldByName(QStringLiteral("Series")).index()) == QStringLiteral("ES"))
                dialog.projectGrid()->enterValue(r, QStringLiteral("Margin"), QStringLiteral("150"));
        kiro::test::clickButton(d, QStringLiteral("BtnCancel"));
    });
    m_script.expectMessage(QStringLiteral("150 cannot be used in 'Margin'"), MsgCodeOK);
    chooseMenu(QStringLiteral("MenuOptionsDiscounts"));
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    ASSERT_TRUE(discMarg.locate(QStringLiteral("Series"), QStringLiteral("ES")));
    // Neither the refused value nor the cancel changes the global ES margin.
    EXPECT_DOUBLE_EQ(discMarg.fieldByName(QStringLiteral("Margin")).asFloat(), margin);

    // Cont% = 100 on a sales row of the detailed price.
    clickTab(QStringLiteral("TabDetailedPrice"));
    auto* pages = widgetAs<QTabWidget>(QStringLiteral("TabDetPricePages"));
    ASSERT_NE(pages, nullptr);
    // Clicks the centre of tab index 1 of the detailed-price pages, where the sales rows are.
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
    settle();
    auto* grid = widgetAs<ThmDBGrid>(QStringLiteral("TabDetPriceSalesGridProds"));
    ASSERT_NE(grid, nullptr);
    db::Dataset& prices = data().table(QStringLiteral("TableProdPrices"));
    const double price = prices.fieldByName(QStringLiteral("QuotPrice")).asFloat();
    ASSERT_GT(price, 0.0);
    // Typing 100 into Contribution must raise this message, and QuotPrice must keep the value it
    // had before.
    m_script.expectMessage(QStringLiteral("100 cannot be used in 'Cont%'"), MsgCodeOK);
    typeIntoCell(*grid, grid->gridModel()->currentRow(), QStringLiteral("Contribution"), QStringLiteral("100"));
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_DOUBLE_EQ(prices.fieldByName(QStringLiteral("QuotPrice")).asFloat(), price) << "the price is kept";
}

} // namespace
} // namespace kiro::test
