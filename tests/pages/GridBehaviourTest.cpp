/*
 * Tests the page grids against the demonstration project: keys that must not add product rows, row
 * colours by item role, text copies through the popup menu and ControlToText, the accessory
 * alternate flag and AlternateFor picker, a title click that sets a factor on every line, a column
 * dragged out of a grid, and picking a line currency. Pages are shown as real windows and driven
 * with synthesized mouse and key events. Dialogs and messages are answered by m_script from
 * expectations queued before the action, and done checks that all of them were used.
 */
#include "pages/DemoProject.h"

#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "db/DataSource.h"
#include "db/Query.h"
#include "tree/pages/DetailedPricePage.h"
#include "tree/pages/DocumentPages.h"
#include "tree/pages/GridBehaviour.h"
#include "tree/pages/ItemListPages.h"
#include "tree/pages/QuotationPage.h"

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

using namespace kiro;
using namespace kiro::test;

namespace {

// An empty subclass, so these tests are grouped under their own fixture name.
class GridBehaviourTest : public DemoProject {};

// Returns the index of the first column bound to the field at the given row. An unknown field
// records a non-fatal failure and returns an invalid index.
QModelIndex cell(ThmDBGrid& grid, int row, const char* field)
{
    for (int c = 0; c < grid.columns().size(); ++c)
        if (grid.gridColumn(c).field == s(field))
            return grid.model()->index(row, c);
    ADD_FAILURE() << "no column " << field;
    return {};
}

void click(ThmDBGrid& grid, const QModelIndex& index)
{
    // visualRect is in viewport coordinates, so the click goes to the viewport at the centre of
    // the cell.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
}

// Answers the value box of a title click with `text`.
ScriptedInteraction::Handler answer(const QString& text)
{
    // Captures the text by value because the handler runs later, when the dialog opens. A missing
    // input box ends only the handler, so OK is not clicked.
    return [text](QDialog& dialog) {
        auto* input = dialog.findChild<QLineEdit*>(s("Input"));
        ASSERT_NE(input, nullptr);
        input->setText(text);
        clickButton(dialog, s("BtnOK"));
    };
}

// Each case gives a zero-based start row and field, the key pressed, and the cell expected
// afterwards.
struct KeyCase {
    const char* name;
    int row;
    const char* field;
    Qt::Key key;
    int expectedRow;
    const char* expectedField;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreventAdding : public GridBehaviourTest, public ::testing::WithParamInterface<KeyCase> {};

// The product list never creates a product from the keyboard.
TEST_P(PreventAdding, KeysCreateNoRow)
{
    TProductListPage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.grid();
    // Only the column of this index is used. The row is set through moveToRow so that the dataset
    // cursor follows it.
    const QModelIndex start = cell(grid, GetParam().row, GetParam().field);
    grid.setFocus();
    ASSERT_TRUE(grid.moveToRow(GetParam().row));
    grid.setCurrentColumn(start.column());

    QTest::keyClick(&grid, GetParam().key);
    db::Dataset& products = t("TableProducts");
    // Three is the fixture's product count. recNo is one-based, hence the -1 before comparing with
    // the zero-based expected row.
    EXPECT_EQ(products.recordCount(), 3);
    EXPECT_EQ(products.state(), db::DatasetState::Browse);
    EXPECT_EQ(products.recNo() - 1, GetParam().expectedRow);
    EXPECT_EQ(grid.gridColumn(grid.currentColumn()).field, s(GetParam().expectedField));
}

// Each case is named after its own name field. For example, Tab on AddOption in row 2 should wrap
// back to Tag in the same row.
INSTANTIATE_TEST_SUITE_P(Pages, PreventAdding,
                         ::testing::Values(KeyCase{"InsertIgnored", 1, "Description", Qt::Key_Insert, 1, "Description"},
                                           KeyCase{"DownStopsAtTheLastRow", 2, "Qty", Qt::Key_Down, 2, "Qty"},
                                           KeyCase{"TabAtTheEndGoesBackToTheFirstEditableColumn", 2, "AddOption",
                                                   Qt::Key_Tab, 2, "Tag"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The SQL update writes straight to the database and skips the item rules, and the refresh reloads
// the rows. Row 0 is the pump, row 1 the alternative and row 2 the option that now carries both
// flags.
TEST_F(GridBehaviourTest, ItemRowsAreColouredByTheirRole)
{
    // The item rules never let a row be both; a row from elsewhere (an old
    // file, another program) still draws as an option.
    db::Query both(m_data.database(s("DatabaseProjects")),
                   s("UPDATE Products SET Alternate = 1, AddOption = 1 WHERE ID = :id"));
    both.bindValue(s("id"), m_option);
    both.execSql();
    t("TableProducts").refresh();

    TProductListPage page(m_data);
    auto foreground = [&](int row) {
        return page.grid()->model()->data(cell(*page.grid(), row, "Name"), Qt::ForegroundRole);
    };
    EXPECT_FALSE(foreground(0).isValid()) << "an ordinary row keeps the usual colour";
    EXPECT_EQ(foreground(1).value<QBrush>().color(), kAlternateTextColor);
    EXPECT_EQ(foreground(2).value<QBrush>().color(), kAddOptionTextColor);
}

// The normal copy writes one line per row. The transposed copy turns rows into columns. With the
// single Name column, the first is newline-separated and the second tab-separated.
TEST_F(GridBehaviourTest, PopupGridCopiesTheGridPlainAndTransposed)
{
    TProjDocsPage page(m_data);
    auto* menu = page.grid()->findChild<QMenu*>(s("PopupGrid"));
    ASSERT_NE(menu, nullptr);
    auto action = [&](const char* name) { return menu->findChild<QAction*>(s(name)); };
    ASSERT_NE(action("PopupGridCopyNormal"), nullptr);

    addRow("TableDocuments", {{s("Name"), s("/home/anna/layout.pdf")}});
    action("PopupGridCopyNormal")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), s("Name\n/home/anna/offer-request.pdf\n/home/anna/layout.pdf"));
    action("PopupGridCopyTransformed")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), s("Name\t/home/anna/offer-request.pdf\t/home/anna/layout.pdf"));

    // A grid without titles and rows gives no text: the clipboard keeps what it had.
    page.grid()->setOptions(page.grid()->options().setFlag(ThmDBGrid::Option::Titles, false));
    // Records are deleted one by one until the dataset is empty, so the grid has neither titles
    // nor rows.
    while (!t("TableDocuments").isEmpty())
        t("TableDocuments").deleteRecord();
    action("PopupGridCopyNormal")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), s("Name\t/home/anna/offer-request.pdf\t/home/anna/layout.pdf"));
}

// The Show column is boolean and is never copied. The Head value holds only spaces, so it survives
// the plain copy but is dropped when the second argument is true.
TEST_F(GridBehaviourTest, TechnicalDataCopyDropsRowsWithoutAValue)
{
    addRow("TableProdTechData", {{s("Property"), s("Flow")}, {s("Value"), s("120")}, {s("Show"), true}});
    addRow("TableProdTechData", {{s("Property"), s("Head")}, {s("Value"), s("  ")}, {s("Show"), true}});
    ThmDBGrid grid;
    grid.setColumns({GridColumn::of(s("Show")), GridColumn::of(s("Property")), GridColumn::of(s("Value"))});
    grid.setDataSource(&m_data.source(s("SourceProdTechData")));
    EXPECT_EQ(ControlToText(grid), s("Property\tValue\nFlow\t120\nHead\t  "));
    EXPECT_EQ(ControlToText(grid, true), s("Property\tValue\nFlow\t120"));
}

// An accessory's Alt box clears the flag of an alternative but never sets
// it: its column is read-only on the rows of ordinary accessories.
TEST_F(GridBehaviourTest, AccessoryAlternateCanOnlyBeCleared)
{
    // Row 1 is the spare accessory, which is not an alternative. Clicking its Alternate cell only
    // moves to it (recNo 2, one-based) and leaves the flag unset because the column is read-only
    // there.
    TAccessoryListPage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.grid();
    db::Dataset& accessories = t("TableAccessories");
    const int altColumn = cell(grid, 0, "Alternate").column();

    click(grid, cell(grid, 1, "Alternate"));
    EXPECT_EQ(accessories.recNo(), 2);
    EXPECT_TRUE(grid.gridModel()->isColumnReadOnly(altColumn));
    EXPECT_FALSE(accessories.fieldByName(s("Alternate")).asBoolean());

    accessories.edit();
    accessories.fieldByName(s("AlternateFor")).setValue(m_accessory);
    accessories.post();
    // Setting AlternateFor was enough to make Alternate true, so the flag follows that field. The
    // next click clears both.
    ASSERT_TRUE(accessories.fieldByName(s("Alternate")).asBoolean());
    click(grid, cell(grid, 1, "Alternate"));
    EXPECT_FALSE(grid.gridModel()->isColumnReadOnly(altColumn));
    EXPECT_FALSE(accessories.fieldByName(s("Alternate")).asBoolean()) << "the click cleared it";
    EXPECT_TRUE(accessories.fieldByName(s("AlternateFor")).asString().isEmpty());
}

// Row 2 is the option. The handler collects every candidate the dialog lists, selects the pump and
// confirms. The option then points at the pump, and its record has been posted back to Browse.
TEST_F(GridBehaviourTest, AlternateForCellChoosesTheItemStoodIn)
{
    TProductListPage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.grid();
    QStringList offered;
    m_script.expect(s("DlgAltProdAcc"), [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), s("Select alternative product"));
        db::Dataset& candidates = t("TableAltProducts");
        for (candidates.first(); !candidates.eof(); candidates.next())
            offered << candidates.fieldByName(s("Name")).asString();
        ASSERT_TRUE(candidates.locate(s("Name"), s("ES 80-200")));
        clickButton(dialog, s("BtnOK"));
    });

    click(grid, cell(grid, 2, "_ALTER_PROD"));
    EXPECT_TRUE(m_script.done());
    // Neither the option itself nor the pump's alternative can be stood in for.
    EXPECT_EQ(offered, QStringList{s("ES 80-200")});
    db::Dataset& products = t("TableProducts");
    EXPECT_EQ(products.fieldByName(s("Name")).asString(), s("VL 65-160"));
    EXPECT_EQ(products.fieldByName(s("AlternateFor")).asString(), m_pump);
    EXPECT_EQ(products.state(), db::DatasetState::Browse);
}

// The first answer is not a number, so a message is expected before the box asks again, and the
// second answer of 10 is accepted. The click lands 5 pixels into the section at half height, on
// the title and not its edge.
TEST_F(GridBehaviourTest, TitleClickSetsAFactorOnEveryProductLine)
{
    TQuotationPage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.productsGrid();
    m_script.expect(s("DlgInput"), answer(s("ten")));
    m_script.expectMessage(s("19"), MsgCodeOK);
    m_script.expect(s("DlgInput"), answer(s("10")));

    QHeaderView* header = grid.horizontalHeader();
    const int column = cell(grid, 0, "TotalPriceFactorA").column();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    EXPECT_TRUE(m_script.done());
    db::Dataset& products = t("TableProducts");
    for (products.first(); !products.eof(); products.next())
        EXPECT_DOUBLE_EQ(products.fieldByName(s("TotalPriceFactorA")).asFloat(), 10.0);
    // Price/unit 1364 through factor A of 10 %, two units.
    ASSERT_TRUE(products.locate(s("ID"), m_pump));
    // A factor of 10 % divides the line price by 1 − 0.10 = 0.9, and the pump's quantity of 2
    // doubles it.
    EXPECT_NEAR(products.fieldByName(s("TotalPriceQuotPriceSum")).asFloat(),
                2 * products.fieldByName(s("TotalProdPrice")).asFloat() / 0.9, 1e-6);
}

// A title dropped left of the cost price grid takes its column away.
TEST_F(GridBehaviourTest, ColumnDraggedOutOfTheCostGridIsRemoved)
{
    // Mouse events go straight to the header viewport: press 10 pixels inside section 1, move 30
    // pixels left of the grid, and release there. processEvents lets the removal finish before the
    // columns are counted. Section 1 is the ListPrice column.
    TDetailedPricePage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.costPriceGrid();
    QWidget* header = grid.horizontalHeader()->viewport();
    const int count = int(grid.columns().size());
    const QPoint start(grid.horizontalHeader()->sectionViewportPosition(1) + 10, 5);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, header->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(header, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    const QPoint outside = header->mapFrom(&grid, QPoint(-30, 5));
    send(QEvent::MouseMove, outside, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, outside, Qt::NoButton);
    QApplication::processEvents();
    ASSERT_EQ(grid.columns().size(), count - 1);
    for (const GridColumn& c : grid.columns())
        EXPECT_NE(c.field, s("ListPrice"));

    // A drag that ends inside the grid only moves the column.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Moving 60 pixels to the right stays inside the header, so the column count is unchanged.
    send(QEvent::MouseMove, start + QPoint(60, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(60, 0), Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(grid.columns().size(), count - 1);
}

// The currency of a project line is picked from the project's currencies
// and prices the line in that currency.
TEST_F(GridBehaviourTest, PickedLineCurrencyRepricesTheLine)
{
    // After the pick, the line is back in Browse. The line total and the project's additional cost
    // both become 500 times the same factor, and the lookup cell shows the picked code.
    TQuotationPage page(m_data);
    ThmDBGrid& grid = *page.addCostsGrid();
    ASSERT_TRUE(PickLookupValue(grid, s("ProdCurrency"), s("SEK")));
    db::Dataset& lines = t("TableProjAddCosts");
    EXPECT_EQ(lines.state(), db::DatasetState::Browse);
    EXPECT_EQ(lines.fieldByName(s("ProdCurrency")).asString(), s("SEK"));
    EXPECT_NEAR(lines.fieldByName(s("TotalPriceQuotPriceSum")).asFloat(), 500 * 0.087, 1e-9);
    EXPECT_NEAR(t("TableProjects").fieldByName(s("ProjPriceAddCost")).asFloat(), 500 * 0.087, 1e-9);
    EXPECT_EQ(grid.model()->data(cell(grid, 0, "_CURR_LOOKUP")).toString(), s("SEK"));
}

} // namespace

namespace {

// Boolean columns are never copied and columns empty in every row are
// dropped; with nothing left, the copy is the title line of what is shown.
TEST_F(GridBehaviourTest, CopyOfAGridWithOnlyACheckBoxFilledIsItsTitleLine)
{
    // A second anonymous namespace with one more grid test. Show is a check column and is never
    // copied. Comment is empty on every row and is dropped while Description, titled "Other",
    // still holds "Crating".
    ThmDBGrid grid;
    grid.setColumns({CheckColumn(s("Show"), s("S")), PageColumn(s("Comment"), QString(), false),
                     PageColumn(s("Description"), s("Other"), false)});
    grid.setDataSource(&m_data.source(s("SourceAddCosts")));
    EXPECT_EQ(ControlToText(grid), s("Other\nCrating"));
    t("TableAddCosts").edit();
    t("TableAddCosts").fieldByName(s("Description")).clear();
    t("TableAddCosts").post();
    // With Description cleared, no copyable column has a value, so the copy is the tab-separated
    // titles of the non-check columns, and TransposeText turns it into one title per line.
    EXPECT_EQ(ControlToText(grid), s("Comment\tOther"));
    EXPECT_EQ(TransposeText(ControlToText(grid)), s("Comment\nOther"));
}

} // namespace
