/*
 * Tests the project tree's pages against the demonstration project fixture. A parameterised suite
 * builds each page over the fixture's form data. It checks that every listed control and grid uses
 * the expected data source, field, column list and per-column access. The individual tests then
 * drive the quotation, project information, product documents and detailed price pages through
 * simulated keys, clicks and combo activations. They check the resulting dataset values, dataset
 * states and label texts. The helpers in the anonymous namespaces resolve a control's binding
 * whatever its class, find grid cells by field name, and read label texts and float fields.
 */
#include "pages/DemoProject.h"

#include "controls/DBControls.h"
#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "db/DataSource.h"
#include "tree/pages/DetailedPricePage.h"
#include "tree/pages/DocumentPages.h"
#include "tree/pages/ItemListPages.h"
#include "tree/pages/PageWidgets.h"
#include "tree/pages/ProjectInfoPage.h"
#include "tree/pages/QuotationPage.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <functional>
#include <memory>

using namespace kiro;
using namespace kiro::test;

namespace {

// Adds nothing to DemoProject; it names the fixture for the TEST_F cases below and is the base of
// the parameterised suite.
class PagesTest : public DemoProject {};

// The source and field of a bound control, whatever its class.
std::pair<db::DataSource*, QString> binding(QWidget* w)
{
    if (auto* c = qobject_cast<TDBEdit*>(w))
        return {c->dataSource(), c->dataField()};
    if (auto* c = qobject_cast<TDBMemo*>(w))
        return {c->dataSource(), c->dataField()};
    if (auto* c = qobject_cast<ThmDBStatic*>(w))
        return {c->dataSource(), c->dataField()};
    if (auto* c = qobject_cast<ThmDBDateTime*>(w))
        return {c->dataSource(), c->dataField()};
    if (auto* c = qobject_cast<TDBRadioGroup*>(w))
        return {c->dataSource(), c->dataField()};
    if (auto* c = qobject_cast<TDBLookupComboBox*>(w))
        return {c->dataSource(), c->dataField()};
    // TDBListCombo exposes its source through its link object rather than a dataSource() accessor,
    // so it needs its own branch.
    if (auto* c = qobject_cast<TDBListCombo*>(w))
        return {c->link().dataSource(), c->dataField()};
    // Any other widget class yields a null source and an empty field, so the test's source and
    // field checks fail for an unbound control instead of crashing.
    return {nullptr, QString()};
}

// Collects each column's field name in display order, for comparison with a GridShape's fields
// list.
QStringList gridFields(const ThmDBGrid& grid)
{
    QStringList fields;
    for (const GridColumn& c : grid.columns())
        fields << c.field;
    return fields;
}

// Read-only flags of a grid's columns, as "R" and "E" in column order.
QString access(const ThmDBGrid& grid)
{
    QString flags;
    for (const GridColumn& c : grid.columns())
        flags += c.readOnly ? QLatin1Char('R') : QLatin1Char('E');
    return flags;
}

// One expected binding: the control's object name, the name under which m_data holds its data
// source, and the field; all three are converted with s() before comparison.
struct Bound {
    const char* control;
    const char* source;
    const char* field;
};

// Expected shape of one grid; access holds one R or E per entry in fields, in the same order as
// access() produces them, so both lists must have equal length.
struct GridShape {
    const char* grid;
    const char* source;
    QStringList fields;
    const char* access;
};

// One page under test; name is also the gtest parameter name through the instantiation's name
// generator, so it must be unique and a valid test-name identifier.
struct PageCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>(TFormData&)> make;
    std::vector<Bound> controls;
    std::vector<GridShape> grids;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Defers construction so each case builds its page inside the running test from the fixture's
// data; Page needs a constructor taking TFormData&.
template <typename Page>
std::function<std::unique_ptr<QWidget>(TFormData&)> maker()
{
    return [](TFormData& data) { return std::make_unique<Page>(data); };
}

// Turns literal field names into a QStringList through s(), matching how the grid helpers return
// their names.
QStringList l(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* i : items)
        list << s(i);
    return list;
}

// Columns shared by the quotation's three line grids; index 4 is the currency column.
const QStringList kLineFields =
    l({"Show", "Tag", "Name", "TotalProdPrice", "ProdCurrency", "TotalPriceComm", "TotalPriceFactorA",
       "TotalPriceFactorB", "TotalPriceQuotPrice", "TotalPriceQuotRounded", "Qty", "TotalPriceQuotPriceSum"});
// The add-cost and pack-transport grids show the same columns, except that index 4 holds the
// currency lookup field instead of ProdCurrency.
QStringList ownLineFields()
{
    QStringList f = kLineFields;
    f[4] = s("_CURR_LOOKUP");
    return f;
}

// Combines the demonstration fixture with a PageCase parameter, so each test runs once per page in
// the instantiation below.
class PageBindings : public PagesTest, public ::testing::WithParamInterface<PageCase> {};

// Every named control of a page is there, bound to its source and field;
// every grid shows its table's columns in order with the access stated.
TEST_P(PageBindings, NamedControlsAreBound)
{
    // The page is owned here and destroyed when the test ends, before the fixture tears down
    // m_data.
    std::unique_ptr<QWidget> page = GetParam().make(m_data);
    for (const Bound& b : GetParam().controls) {
        auto* w = page->findChild<QWidget*>(s(b.control));
        // ASSERT stops the case at the first missing control, because the checks below dereference
        // w.
        ASSERT_NE(w, nullptr) << b.control;
        const auto [source, field] = binding(w);
        // Compares addresses: the control must use the very DataSource object that m_data holds,
        // not merely one bound to the same table.
        EXPECT_EQ(source, &m_data.source(s(b.source))) << b.control;
        EXPECT_EQ(field, s(b.field)) << b.control;
        EXPECT_TRUE(w->isEnabled()) << b.control << ": the field is there";
    }
    for (const GridShape& g : GetParam().grids) {
        auto* grid = page->findChild<ThmDBGrid*>(s(g.grid));
        ASSERT_NE(grid, nullptr) << g.grid;
        // As with controls, the grid must share m_data's DataSource object, so a grid with its own
        // source fails even when that source shows the same table.
        EXPECT_EQ(grid->dataSource(), &m_data.source(s(g.source))) << g.grid;
        EXPECT_EQ(gridFields(*grid), g.fields) << g.grid;
        EXPECT_EQ(access(*grid), s(g.access)) << g.grid;
        // Every listed grid must refuse new rows and must use a custom context menu.
        EXPECT_TRUE(grid->preventAdding()) << g.grid;
        EXPECT_EQ(grid->contextMenuPolicy(), Qt::CustomContextMenu) << g.grid << ": PopupGrid";
    }
}

// Seven pages. In the quotation products grid, "EERRREEEREER" makes Show, Tag, the three factor
// columns, Rounded and Qty editable. The own-line grids' "EEEEEEEEREER" leaves only QuotPrice and
// the sum read-only. Test names end in each case's name, for example /Quotation.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageBindings,
    ::testing::Values(
        PageCase{"Quotation",
                 maker<TQuotationPage>(),
                 {{"TabQuotDataNumber", "SourceProjects", "QuotNumber"},
                  {"TabQuotDataHandledBy", "SourceProjects", "QuotHandledBy"},
                  {"TabQuotDataDate", "SourceProjects", "QuotDate"},
                  {"TabQuotDataValidDate", "SourceProjects", "QuotValidDate"},
                  {"TabQuotDataCustomer", "SourceProjects", "QuotCustName"},
                  {"TabQuotDataCustomerID", "SourceProjects", "QuotCustID"},
                  {"TabQuotDataAddress", "SourceProjects", "QuotCustAddress"},
                  {"TabQuotDataAttention", "SourceProjects", "QuotCustAttention"},
                  {"TabQuotDataReference", "SourceProjects", "QuotCustReference"},
                  {"TabQuotDataCommission", "SourceProjects", "Commission"},
                  {"TabDataGrpStatus", "SourceProjects", "QuotStatus"},
                  {"TabQuotDataComments", "SourceProjects", "QuotComments"},
                  {"TabQuotDataInternalComments", "SourceProjects", "QuotCommentsInternal"},
                  {"TabQuotProductsDataSum", "SourceProjects", "ProjPriceProducts"},
                  {"TabQuotAddCostsDataSum", "SourceProjects", "ProjPriceAddCost"},
                  {"TabQuotPackTransDataSum", "SourceProjects", "ProjPricePackTrans"},
                  {"TabQuotDataTotalPrice", "SourceProjects", "_TOTAL_PROJ_PRICE"},
                  {"TabQuotDataPriceManual", "SourceProjects", "PriceManual"},
                  {"TabQuotDataNLLC", "SourceProjects", "_TOTAL_PROJ_NLLC"},
                  {"TabQuotDataContribPercent", "SourceProjects", "_TOTAL_CONTRIB_PERCENT"},
                  {"TabQuotDataContrib", "SourceProjects", "_TOTAL_CONTRIB"},
                  {"TabQuotDataCurrency", "SourceProjects", "ProjCurrency"}},
                 {{"TabQuotGridProducts", "SourceProducts", kLineFields, "EERRREEEREER"},
                  {"TabQuotGridAddCosts", "SourceProjAddCosts", ownLineFields(), "EEEEEEEEREER"},
                  {"TabQuotGridPackTrans", "SourceProjPackTrans", ownLineFields(), "EEEEEEEEREER"}}},
        PageCase{"ProjectInformation",
                 maker<TProjectInfoPage>(),
                 {{"TabProjInfoRadioStatus", "SourceProjects", "ProjectStatus"},
                  {"TabProjInfoDataQuotStat", "SourceProjects", "_QUOTSTATUS"},
                  {"TabProjInfoDataQuotDate", "SourceProjects", "ProjectStatusDateQuot"},
                  {"TabProjInfoDataRevision", "SourceProjects", "Revision"},
                  {"TabProjInfoDataCreated", "SourceProjects", "ProjectCreated"},
                  {"TabProjInfoDataCreatedBy", "SourceProjects", "ProjectCreatedBy"},
                  {"TabProjInfoDataModified", "SourceProjects", "ProjectModified"},
                  {"TabProjInfoDataModifiedBy", "SourceProjects", "ProjectModifiedBy"}},
                 {{"HMDBGrid1", "SourceCustOrders", l({"_STATUS", "StatusDate", "OrderNumber"}), "RRR"},
                  {"HMDBGrid2", "SourcePurchOrders", l({"_STATUS", "StatusDate", "OrderNumber"}), "RRR"}}},
        PageCase{"ProductList",
                 maker<TProductListPage>(),
                 {},
                 {{"TabProdListGrid", "SourceProducts",
                   l({"Tag", "Name", "Description", "Class", "Qty", "TORVA", "PDB", "External", "Alternate",
                      "_ALTER_PROD", "AddOption"}),
                   "ERERERRRERE"}}},
        PageCase{"AccessoryList",
                 maker<TAccessoryListPage>(),
                 {},
                 {{"TabAccListGrid", "SourceAccessories",
                   l({"Tag", "Name", "Description", "Class", "Qty", "PDB", "External", "Alternate", "_ALTER_ACC",
                      "AddOption"}),
                   "ERERERRERE"}}},
        PageCase{
            "ProjectDocuments", maker<TProjDocsPage>(), {}, {{"TabProjDocsGrid", "SourceDocuments", l({"Name"}), "R"}}},
        PageCase{"ProductDocuments",
                 maker<TProdDocsPage>(),
                 {},
                 {{"TabProdDocsGrid", "SourceProdDocuments", l({"Name", "Description", "Author", "Date", "Version"}),
                   "RERRR"}}},
        PageCase{"DetailedPrice",
                 maker<TDetailedPricePage>(),
                 {{"TabDetPriceCostDataUnit", "SourceProducts", "TotalProdPriceNLLC"},
                  {"TabDetPriceDataProdCurr1", "SourceProducts", "ProdCurrency"},
                  {"TabDetPriceCostProdsDataSum", "SourceProducts", "TotalPriceNLLC"},
                  {"TabDetPriceCostAddsDataSum", "SourceProducts", "TotalAddCostNLLC"},
                  {"TabDetPriceSalesDataUnit", "SourceProducts", "TotalProdPrice"},
                  {"TabDetPriceDataProdCurr2", "SourceProducts", "ProdCurrency"},
                  {"TabDetPriceSalesProdsDataSum", "SourceProducts", "TotalPrice"},
                  {"TabDetPriceSalesAddsDataSum", "SourceProducts", "TotalAddCost"}},
                 {{"TabDetPriceCostGridProds", "SourceProdPrices",
                   l({"Description", "ListPrice", "ManualPrice", "ListCurrency", "Discount", "NetPrice", "_NET_CURR",
                      "FreightFactor", "NLLC", "Qty", "SumNLLC"}),
                   "RREREREERRR"},
                  {"TabDetPriceSalesGridProds", "SourceProdPrices",
                   l({"Show", "Description", "_ACC_NAME", "NLLC", "Contribution", "BasePrice", "LocalListPrice",
                      "Discount2", "QuotPrice", "Qty", "SumQuotPrice"}),
                   "ERRREREERRR"},
                  {"TabDetPriceCostGridAdds", "SourceAddCosts",
                   l({"Show", "Description", "ListPrice", "_LIST_CURR", "Discount", "NetPrice", "_NET_CURR",
                      "FreightFactor", "NLLC"}),
                   "EEEEEREER"},
                  {"TabDetPriceSalesGridAdds", "SourceAddCosts",
                   l({"Show", "Description", "Comment", "NLLC", "Contribution", "BasePrice", "LocalListPrice",
                      "Discount2", "QuotPrice"}),
                   "EEEREREER"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Scans the columns for the field and returns the model index at that row. When no column matches,
// it records a non-fatal failure and returns an invalid index, so the test goes on and later
// checks on that cell fail visibly.
QModelIndex cellOf(ThmDBGrid& grid, int row, const char* field)
{
    for (int c = 0; c < grid.columns().size(); ++c)
        if (grid.gridColumn(c).field == s(field))
            return grid.model()->index(row, c);
    ADD_FAILURE() << "no column " << field;
    return {};
}

// Returns "<missing>" when no QLabel has the name, so an equality check reports the absent label
// instead of dereferencing null.
QString textOf(QWidget& page, const char* name)
{
    auto* label = page.findChild<QLabel*>(s(name));
    return label ? label->text() : s("<missing>");
}

// Reads the dataset's current record, so the result depends on where the dataset's cursor stands.
double num(db::Dataset& d, const char* field)
{
    return d.fieldByName(s(field)).asFloat();
}

// A rounded price typed into "Cust.pr/unit" replaces the calculated unit
// price of the line; once the line is posted the products sum and the
// project figures follow.
TEST_F(PagesTest, CustomerPriceOfAProductLineReachesTheProjectFigures)
{
    TQuotationPage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.productsGrid();
    db::Dataset& products = t("TableProducts");
    db::Dataset& projects = t("TableProjects");
    // Both figures are captured before the edit, so the expected project total is before -
    // lineBefore + 3000, whatever else the project contains.
    const double before = num(projects, "_TOTAL_PROJ_PRICE");
    const double lineBefore = num(products, "TotalPriceQuotPriceSum");

    const QModelIndex rounded = cellOf(grid, 0, "TotalPriceQuotRounded");
    grid.setFocus();
    // The cell must be current and the grid focused before typing. The first keystroke '1' opens
    // the editor, and "500" continues it, giving 1500.
    grid.setCurrentIndex(rounded);
    QTest::keyClick(&grid, '1');
    auto* editor = grid.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "typing opens the cell editor";
    QTest::keyClicks(editor, s("500"));
    // Return commits the editor and posts the line; the Browse check below confirms the post.
    QTest::keyClick(editor, Qt::Key_Return);

    EXPECT_EQ(products.state(), db::DatasetState::Browse);
    // With a quantity of 2, the sum is 2 × 1500 = 3000.
    EXPECT_DOUBLE_EQ(num(products, "TotalPriceQuotPriceSum"), 3000.0) << "two units at 1500";
    EXPECT_DOUBLE_EQ(num(projects, "ProjPriceProducts"), 3000.0);
    EXPECT_NEAR(num(projects, "_TOTAL_PROJ_PRICE"), before - lineBefore + 3000.0, 1e-6);
    EXPECT_EQ(textOf(page, "TabQuotProductsDataSum"), s("3,000"));
    // Per the message, 3000 products + 500 additional cost + 300 freight = 3800 in the total
    // label.
    EXPECT_EQ(textOf(page, "TabQuotDataTotalPrice"), s("3,800")) << "with 500 additional cost and 300 freight";
    EXPECT_EQ(grid.model()->data(cellOf(grid, 0, "TotalPriceQuotPriceSum")).toString(), s("3,000"));
    // Landed costs stay: the contribution is the difference.
    EXPECT_NEAR(num(projects, "_TOTAL_CONTRIB"), 3800.0 - num(projects, "_TOTAL_PROJ_NLLC"), 1e-6);
}

// The fixture's current project has products, so the panel starts shown.
TEST_F(PagesTest, ProductsPanelOnlyForAProjectWithProducts)
{
    TQuotationPage page(m_data);
    EXPECT_TRUE(page.productsPanelShown());

    addRow("TableProjects", {{s("Name"), s("Empty quotation")}, {s("ProjCurrency"), s("EUR")}});
    // After each data change the test calls UpdateProductsPanel itself before checking, so it
    // tests how the panel follows the data, not when the update is triggered.
    page.UpdateProductsPanel();
    EXPECT_FALSE(page.productsPanelShown());
    // Only the panel is hidden; the products tab widget remains a child of the page.
    EXPECT_TRUE(page.findChild<QWidget*>(s("TabQuotTabProducts"))) << "the tab stays";

    addRow("TableProducts", {{s("Name"), s("First pump")}, {s("Order"), 1}});
    page.UpdateProductsPanel();
    EXPECT_TRUE(page.productsPanelShown());
}

TEST_F(PagesTest, DoubleClickOnAProductLineAsksForItsNode)
{
    TQuotationPage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.productsGrid();
    QSignalSpy activated(&page, &TQuotationPage::productActivated);
    // Row 1 is the second products line; clicking before the double-click makes it the current
    // line first.
    const QPoint at = grid.visualRect(cellOf(grid, 1, "Name")).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(activated.count(), 1);
    // The signal's single argument must be m_alternative, the ID the fixture holds for that line.
    EXPECT_EQ(activated.at(0).at(0).toString(), m_alternative);
}

// Picking a quotation currency re-prices every line in it and converts the
// manual price; the list is sorted and read when it opens.
TEST_F(PagesTest, QuotationCurrencyRepricesTheProject)
{
    db::Dataset& projects = t("TableProjects");
    projects.edit();
    // The manual price is set and posted before the page exists, so the page starts from 1000 in
    // the project's current currency.
    projects.fieldByName(s("PriceManual")).setValue(1000);
    projects.post();
    TQuotationPage page(m_data);
    auto* currency = page.findChild<TDBListCombo*>(s("TabQuotDataCurrency"));
    ASSERT_NE(currency, nullptr);
    // The list is read only when it opens, so it is filled explicitly before the entries are read;
    // the expected order is alphabetical.
    currency->fillList();
    QStringList entries;
    for (int i = 0; i < currency->count(); ++i)
        entries << currency->itemText(i);
    EXPECT_EQ(entries, l({"DKK", "EUR", "GBP", "NOK", "SEK", "USD"}));

    // Emitting activated simulates a pick without opening the popup; the index comes from the
    // entries read above.
    emit currency->activated(entries.indexOf(s("SEK")));
    EXPECT_EQ(projects.fieldByName(s("ProjCurrency")).asString(), s("SEK"));
    EXPECT_EQ(currency->currentText(), s("SEK"));
    EXPECT_EQ(t("TableProjAddCosts").fieldByName(s("TotalCurrency")).asString(), s("SEK"));
    // The manual price and the add-cost sum are both expected to be divided by the same 0.087
    // factor after the switch.
    EXPECT_NEAR(num(projects, "PriceManual"), 1000 / 0.087, 1e-6);
    EXPECT_NEAR(num(t("TableProjAddCosts"), "TotalPriceQuotPriceSum"), 500 / 0.087, 1e-6);
}

// "Handled by" offers the users of the system table, read when it opens,
// and takes a picked name or a typed one.
TEST_F(PagesTest, HandledByOffersTheUsersAndTakesAnyName)
{
    TQuotationPage page(m_data);
    show(page);
    auto* handledBy = page.findChild<TDBListCombo*>(s("TabQuotDataHandledBy"));
    ASSERT_NE(handledBy, nullptr);
    // An unfilled list has no entries at all, even though the page is shown.
    EXPECT_EQ(handledBy->count(), 0) << "nothing is read before the list opens";
    handledBy->fillList();
    ASSERT_EQ(handledBy->count(), 3);
    // After filling, the combo shows the value already stored in QuotHandledBy.
    EXPECT_EQ(handledBy->currentText(), s("Anna Exempelsson"));

    db::Dataset& projects = t("TableProjects");
    emit handledBy->activated(handledBy->findText(s("Demo User")));
    EXPECT_EQ(projects.fieldByName(s("QuotHandledBy")).asString(), s("Demo User"));
    // The pick is posted first, so the typed name below starts a new edit, which the Edit state
    // check then detects.
    projects.post();

    handledBy->setFocus();
    handledBy->lineEdit()->selectAll();
    // The whole text is selected before typing, so the typed name replaces the old one rather than
    // adding to it.
    QTest::keyClicks(handledBy->lineEdit(), s("Sales office"));
    EXPECT_EQ(projects.state(), db::DatasetState::Edit);
    projects.post();
    EXPECT_EQ(projects.fieldByName(s("QuotHandledBy")).asString(), s("Sales office"));
}

TEST_F(PagesTest, ReturnInTheRoundedPricePostsTheProject)
{
    TQuotationPage page(m_data);
    show(page);
    auto* manual = page.findChild<TDBEdit*>(s("TabQuotDataPriceManual"));
    ASSERT_NE(manual, nullptr);
    manual->setFocus();
    manual->selectAll();
    QTest::keyClicks(manual, s("4000"));
    // Return alone is expected to post the project record, without leaving the field.
    QTest::keyClick(manual, Qt::Key_Return);
    db::Dataset& projects = t("TableProjects");
    EXPECT_EQ(projects.state(), db::DatasetState::Browse);
    EXPECT_DOUBLE_EQ(num(projects, "PriceManual"), 4000.0);
    EXPECT_NEAR(num(projects, "_TOTAL_CONTRIB"), 4000.0 - num(projects, "_TOTAL_PROJ_NLLC"), 1e-6);
    // After posting, the whole text is selected again, ready for the next entry.
    EXPECT_EQ(manual->selectedText(), manual->text());
}

// One line per order with its translated status; the status group shows the
// project's state and no click changes it.
TEST_F(PagesTest, ProjectInformationShowsOrdersAndKeepsItsStatus)
{
    // Adds a second customer order with status "40"; the grid then lists both orders, with one
    // line per order.
    addRow("TableCustOrders", {{s("Status"), s("40")}, {s("OrderNumber"), s("CO-7790")}});
    TProjectInfoPage page(m_data);
    show(page);
    ThmDBGrid& orders = *page.customerOrdersGrid();
    ASSERT_EQ(orders.model()->rowCount(), 2);
    EXPECT_EQ(orders.model()->data(orders.model()->index(0, 0)).toString(), s("Confirmed"));
    EXPECT_EQ(orders.model()->data(orders.model()->index(1, 0)).toString(), s("Delivered"));
    EXPECT_EQ(page.purchaseOrdersGrid()->model()->rowCount(), 1);
    // The label shows the translated quotation status, not a stored code.
    EXPECT_EQ(textOf(page, "TabProjInfoDataQuotStat"), s("In progress"));

    TDBRadioGroup& status = *page.statusGroup();
    EXPECT_EQ(status.itemIndex(), 1);
    QRadioButton* quotation = status.items().at(0);
    // The click lands 8 pixels in from the left, near the radio indicator. Afterwards neither the
    // group's index nor the stored ProjectStatus may change, and the record must not be left in
    // edit.
    QTest::mouseClick(quotation, Qt::LeftButton, {}, QPoint(8, quotation->height() / 2));
    EXPECT_EQ(status.itemIndex(), 1);
    EXPECT_EQ(t("TableProjects").fieldByName(s("ProjectStatus")).asString(), s("2"));
    EXPECT_EQ(t("TableProjects").state(), db::DatasetState::Browse);
}

// Only the user's own documents can be deleted from the product's list.
TEST_F(PagesTest, ProductDocumentsDeleteOnlyTheUsersOwn)
{
    TProdDocsPage page(m_data);
    show(page);
    ThmDBGrid& grid = *page.grid();
    db::Dataset& documents = t("TableProdDocuments");
    QSignalSpy deleted(&page, &TProdDocsPage::documentDeleted);
    grid.setFocus();

    // Row 0's External flag is false, and the expectation below is that such a row survives both
    // Delete and Ctrl+Delete without any message.
    ASSERT_TRUE(grid.moveToRow(0));
    ASSERT_FALSE(documents.fieldByName(s("External")).asBoolean());
    QTest::keyClick(&grid, Qt::Key_Delete);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(documents.recordCount(), 2) << "a document of the product database stays, without a question";

    ASSERT_TRUE(grid.moveToRow(1));
    // The ID is read before deleting, because the record is gone afterwards and the signal is
    // checked against it.
    const QString id = documents.fieldByName(s("ID")).asString();
    // Message "22" is answered No first, which keeps the row, then Yes, which deletes it;
    // m_script.done() confirms both answers were used.
    m_script.expectMessage(s("22"), MsgCodeNo);
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_EQ(documents.recordCount(), 2);
    m_script.expectMessage(s("22"), MsgCodeYes);
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(documents.recordCount(), 1);
    ASSERT_EQ(deleted.count(), 1);
    // The signal carries the product's ID first and the deleted document's ID second.
    EXPECT_EQ(deleted.at(0).at(0).toString(), m_pump);
    EXPECT_EQ(deleted.at(0).at(1).toString(), id);
}

// A product currency picked on the detailed price page becomes the currency
// of every price row; a product without price rows shows no price-row panels.
TEST_F(PagesTest, DetailedPriceCurrencyAndPanels)
{
    TDetailedPricePage page(m_data);
    EXPECT_TRUE(page.priceRowPanelsShown());
    auto* costs = page.findChild<TDBListCombo*>(s("TabDetPriceDataProdCurr1"));
    auto* sales = page.findChild<TDBListCombo*>(s("TabDetPriceDataProdCurr2"));
    ASSERT_TRUE(costs && sales);
    EXPECT_EQ(costs->toolTip(), s("Qutotation currency"));
    costs->fillList();
    const int sek = costs->findText(s("SEK"));
    ASSERT_GE(sek, 0);
    // The pick is made on the cost selector; the sales selector is then expected to follow without
    // being touched.
    emit costs->activated(sek);

    db::Dataset& products = t("TableProducts");
    db::Dataset& prices = t("TableProdPrices");
    EXPECT_EQ(products.fieldByName(s("ProdCurrency")).asString(), s("SEK"));
    EXPECT_EQ(sales->currentText(), s("SEK")) << "both selectors show the product's currency";
    // Walks every price row, because each one must take the product currency.
    for (prices.first(); !prices.eof(); prices.next())
        EXPECT_EQ(prices.fieldByName(s("QuotCurrency")).asString(), s("SEK"));
    EXPECT_EQ(t("TableAddCosts").fieldByName(s("QuotCurrency")).asString(), s("SEK"));
    // The pump's own row: 800 EUR net is 800 / 0.087 SEK landed.
    ASSERT_TRUE(prices.locate(s("Description"), s("Pump ES 80-200")));
    EXPECT_NEAR(num(prices, "NLLC"), 800 / 0.087, 1e-6);

    // The alternative product has no price rows, so refreshing the panels after moving to it is
    // expected to hide them.
    ASSERT_TRUE(products.locate(s("ID"), m_alternative));
    page.UpdatePriceRowPanels();
    EXPECT_FALSE(page.priceRowPanelsShown());
}

} // namespace
