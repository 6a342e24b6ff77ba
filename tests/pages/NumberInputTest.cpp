/*
 * Drives typed numbers through real key events into grid cell editors, a quotation edit field and
 * the discount options dialog, and checks the message each refused value raises. Every expected
 * message is registered on m_script before typing. After a refusal the test makes the page active
 * again and cancels any edit left open, so the stored values can be compared with those from
 * before. TearDown restores the default locale because one test switches it to Swedish, and
 * QLocale::setDefault applies to the whole process.
 */
#include "pages/DemoProject.h"

#include "controls/DBControls.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "dialogs/OptCurr.h"
#include "dialogs/OptDiscMarg.h"
#include "tree/pages/DetailedPricePage.h"
#include "tree/pages/QuotationPage.h"

#include <QLineEdit>
#include <QLocale>

using namespace kiro;
using namespace kiro::test;

namespace {

// Numbers typed into the pages: read in the user's locale, refused with a
// message that names the column or field as the user sees it, never the
// field behind it.
class NumberInputTest : public DemoProject {
protected:
    // m_locale is default-constructed with the fixture, so it holds the default locale from before
    // the test.
    void TearDown() override { QLocale::setDefault(m_locale); }

    static QModelIndex cell(ThmDBGrid& grid, int row, const char* field)
    {
        for (int c = 0; c < grid.columns().size(); ++c)
            if (grid.gridColumn(c).field == s(field))
                return grid.model()->index(row, c);
        ADD_FAILURE() << "no column " << field;
        return {};
    }

    // Types a text into a cell as the user does: the first key opens the
    // editor, Return leaves it.
    static void type(ThmDBGrid& grid, const QModelIndex& index, const QString& text)
    {
        // An editor closed before is gone first, so that the one found is new.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        grid.setFocus();
        grid.setCurrentIndex(index);
        // The first character goes to the grid as a key press, which opens the editor. The text
        // must not be empty, and its first character must fit in Latin-1.
        QTest::keyClick(&grid, text.at(0).toLatin1());
        QLineEdit* editor = nullptr;
        // The last visible line edit found is taken as the open cell editor.
        for (QLineEdit* each : grid.findChildren<QLineEdit*>())
            if (each->isVisible())
                editor = each;
        ASSERT_NE(editor, nullptr) << "typing opens the cell editor";
        QTest::keyClicks(editor, text.mid(1));
        // Return commits the text to the cell and closes the editor.
        QTest::keyClick(editor, Qt::Key_Return);
    }

    double num(const char* component, const char* field) { return t(component).fieldByName(s(field)).asFloat(); }

    // The page is the active window again after a message took it over.
    static void backTo(QWidget& page)
    {
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    }

    QLocale m_locale;
};

TEST_F(NumberInputTest, GridCellsRefuseWhatTheCalculationCannotTakeAndSayWhichColumn)
{
    TDetailedPricePage page(m_data);
    show(page);
    // Page index 1 holds the sales price grid, which must be visible before it can be typed into.
    page.pages()->setCurrentIndex(1);
    ThmDBGrid& grid = *page.salesPriceGrid();
    db::Dataset& prices = t("TableProdPrices");
    const double contribution = num("TableProdPrices", "Contribution");
    const double price = num("TableProdPrices", "QuotPrice");
    ASSERT_GT(price, 0.0);

    struct Case {
        const char* field;
        const char* typed;
        const char* message;
    };
    // Messages name the column titles Cont% and Disc%. A contribution of 100 leaves nothing to
    // divide the price by, and larger values turn it negative.
    const Case cases[] = {
        {"Contribution", "100", "100 cannot be used in 'Cont%': the price would be divided by zero or turn negative."},
        {"Contribution", "150", "150 cannot be used in 'Cont%'"},
        {"Discount2", "120", "120 cannot be used in 'Disc%': the price would turn negative."},
        {"Discount2", "abc", "'abc' is not a number. Enter a number in 'Disc%'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        m_script.expectMessage(s(c.message), MsgCodeOK);
        type(grid, cell(grid, grid.gridModel()->currentRow(), c.field), s(c.typed));
        EXPECT_TRUE(m_script.done());
        backTo(page);
        // A refused value can leave the dataset in an edit state. Cancelling returns it to the
        // stored values before they are compared.
        if (prices.state() != db::DatasetState::Browse)
            prices.cancel();
        EXPECT_DOUBLE_EQ(num("TableProdPrices", "Contribution"), contribution);
        EXPECT_DOUBLE_EQ(num("TableProdPrices", "QuotPrice"), price);
    }
    // No message may show the field names behind the columns or the word "float".
    for (const QString& shown : m_script.messages()) {
        EXPECT_FALSE(shown.contains(s("Discount2")) || shown.contains(s("Contribution")) || shown.contains(s("float")))
            << shown.toStdString();
    }

    // A possible value goes in as before.
    type(grid, cell(grid, grid.gridModel()->currentRow(), "Contribution"), s("50"));
    EXPECT_DOUBLE_EQ(num("TableProdPrices", "Contribution"), 50.0);
    // A contribution of 50 % divides NLLC by 1 − 0.5, giving twice NLLC.
    EXPECT_NEAR(num("TableProdPrices", "QuotPrice"), num("TableProdPrices", "NLLC") * 2, 1e-6);
}

// A price kept as text is typed in the user's locale and stored in the form
// every machine reads alike.
TEST_F(NumberInputTest, ATypedManualPriceIsStoredInTheOneFormEveryMachineReads)
{
    // In Swedish the typed "1 250,5" uses a space between thousands and a decimal comma. It is
    // stored with a dot and no grouping.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    TDetailedPricePage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.costPriceGrid();
    db::Dataset& prices = t("TableProdPrices");
    ASSERT_TRUE(prices.locate(s("Description"), s("Pump ES 80-200")));
    const int row = grid.gridModel()->currentRow();
    type(grid, cell(grid, row, "ManualPrice"), s("1 250,5"));
    EXPECT_EQ(prices.fieldByName(s("ManualPrice")).asString(), s("1250.5"));
    EXPECT_NEAR(num("TableProdPrices", "NetPrice"), 1250.5 * 0.8, 1e-9) << "20 % purchase discount";

    m_script.expectMessage(s("'twelve' is not a number. Enter a number in 'List price'."), MsgCodeOK);
    type(grid, cell(grid, row, "ManualPrice"), s("twelve"));
    EXPECT_TRUE(m_script.done());
    backTo(page);
    if (prices.state() != db::DatasetState::Browse)
        prices.cancel();
    // The refused text leaves the previously stored price untouched.
    EXPECT_EQ(prices.fieldByName(s("ManualPrice")).asString(), s("1250.5"));
}

// The commission of the quotation divides every line's price.
TEST_F(NumberInputTest, TheCommissionFieldSaysWhichFieldRefusedTheValue)
{
    TQuotationPage page(m_data);
    show(page);
    auto* commission = page.findChild<TDBEdit*>(s("TabQuotDataCommission"));
    ASSERT_NE(commission, nullptr);
    auto* other = page.findChild<TDBEdit*>(s("TabQuotDataReference"));
    ASSERT_NE(other, nullptr);
    db::Dataset& projects = t("TableProjects");
    // selectAll makes the typed text replace the old value. Moving focus to the other edit is what
    // makes the field check the value and show the message.
    for (const auto& [typed, message] : {std::pair{"abc", "'abc' is not a number. Enter a number in 'Commission %'."},
                                         std::pair{"100", "100 cannot be used in 'Commission %'"}}) {
        SCOPED_TRACE(typed);
        m_script.expectMessage(s(message), MsgCodeOK);
        commission->setFocus();
        commission->selectAll();
        QTest::keyClicks(commission, s(typed));
        other->setFocus();
        EXPECT_TRUE(m_script.done());
        EXPECT_EQ(commission->text(), s(typed)) << "the text stays for the user to correct";
        backTo(page);
        // The refused value may leave the project in edit, so it is cancelled before the next
        // case.
        projects.cancel();
    }
    commission->setFocus();
    commission->selectAll();
    QTest::keyClicks(commission, s("7.5"));
    other->setFocus();
    EXPECT_DOUBLE_EQ(num("TableProjects", "Commission"), 7.5);
}

TEST_F(NumberInputTest, TheDiscountOptionsRefuseAnImpossibleMargin)
{
    // Entries go into the dialog's copy of the project options. The scan keeps the last ES row it
    // finds, and the margin is saved to check later that refused entries left it unchanged.
    TDlgOptDiscMarg dialog(m_data, true);
    TOptionGrid& grid = *dialog.projectGrid();
    db::Dataset& copy = *dialog.projectCopy();
    int es = -1;
    for (int r = 0; r < copy.recordCount(); ++r)
        if (copy.rowValue(r, copy.fieldByName(s("Series")).index()) == s("ES"))
            es = r;
    ASSERT_GE(es, 0);
    const QVariant margin = copy.rowValue(es, copy.fieldByName(s("Margin")).index());

    m_script.expectMessage(s("150 cannot be used in 'Margin'"), MsgCodeOK);
    grid.enterValue(es, s("Margin"), s("150"));
    // The message for DiscLevel1 names its column title, "Product".
    m_script.expectMessage(s("101 cannot be used in 'Product': the price would turn negative."), MsgCodeOK);
    grid.enterValue(es, s("DiscLevel1"), s("101"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(copy.rowValue(es, copy.fieldByName(s("Margin")).index()), margin);

    grid.enterValue(es, s("Margin"), s("30"));
    EXPECT_DOUBLE_EQ(copy.rowValue(es, copy.fieldByName(s("Margin")).index()).toDouble(), 30.0);
}

} // namespace
