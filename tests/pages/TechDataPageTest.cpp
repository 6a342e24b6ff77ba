/*
 * Tests the technical-data rules and a product's technical-data page. Pure rule functions pick the
 * cursor column by row kind and build keyword filters for a segment. A fixture adds one property
 * row of each kind to the demonstration pump and shows a TTechDataPage over them. The page tests
 * check per-row editability, the cursor move when editing starts, the unit pick menu, S-box
 * toggling and the property-name prompt on insert. Two dialogs, one for segment applications and
 * one for pump liquids, are driven through their trees, tabs, search field and free-text option.
 */
#include "DemoProject.h"

#include "core/Messages.h"

#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "data/TechDataRules.h"
#include "dialogs/DlgProductUse.h"
#include "tree/pages/TechDataPage.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

namespace kiro::test {
namespace {

using Kind = TechRowKind;

// The cursor rule over row kind × the column clicked, on both grids (the
// accessory grid's indexes are one lower).
TEST(TechDataRules, CursorColumnByRowKind)
{
    // from is the product-grid column clicked and product is the column the cursor must land on;
    // for example, a PDB row with a unit clicked at 4 lands on 5.
    struct Case {
        Kind kind;
        bool hasUnit;
        int from;
        int product;
    } const cases[] = {
        {Kind::User, false, 0, 4},  {Kind::User, true, 3, 4},    {Kind::User, true, 5, 4},
        {Kind::User, false, 4, 4},  {Kind::PDB, true, 0, 5},     {Kind::PDB, true, 4, 5},
        {Kind::PDB, false, 3, 4},   {Kind::PDB, false, 5, 4},    {Kind::PDB, true, 5, 5},
        {Kind::TORVA, true, 1, 4},  {Kind::TORVA, true, 5, 5},   {Kind::TORVA, false, 5, 4},
        {Kind::Plain, false, 2, 4}, {Kind::Plain, false, 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetTechDataColumn(ProductTechColumns(), c.kind, c.hasUnit, c.from), c.product)
            << int(c.kind) << " unit " << c.hasUnit << " from " << c.from;
        // Column 0 exists in both grids, so it maps to itself; a click at column 4 becomes 3 on
        // the accessory grid, where 5 becomes 4.
        const int accFrom = c.from == 0 ? 0 : c.from - 1;
        EXPECT_EQ(GetTechDataColumn(AccessoryTechColumns(), c.kind, c.hasUnit, accFrom), c.product - 1)
            << "accessory " << int(c.kind) << " from " << accFrom;
    }
    // A first flag set gives User regardless of the others; otherwise the second gives PDB, and
    // only the third gives TORVA.
    EXPECT_EQ(TechDataRowKind(true, true, true), Kind::User);
    EXPECT_EQ(TechDataRowKind(false, true, true), Kind::PDB);
    EXPECT_EQ(TechDataRowKind(false, false, true), Kind::TORVA);
}

TEST(TechDataRules, ApplicationsOfASegment)
{
    // Segments 1.1 and 1.2 give the keyword ranges 10–19 and 20–29, and 1.3, 2.1 and 3.4 share
    // 30–59. Each filter also admits keyword 99. Any other segment, including an empty one or one
    // without a dot, gets 99 alone.
    EXPECT_EQ(MarkApplFilter(s("1.1")), s("((Keyword>='10') AND (Keyword<='19')) OR (Keyword='99')"));
    EXPECT_EQ(MarkApplFilter(s("1.2")), s("((Keyword>='20') AND (Keyword<='29')) OR (Keyword='99')"));
    for (const char* wide : {"1.3", "2.1", "3.4"})
        EXPECT_EQ(MarkApplFilter(s(wide)), s("((Keyword>='30') AND (Keyword<='59')) OR (Keyword='99')")) << wide;
    for (const char* other : {"3.5", "4.1", "", "1"})
        EXPECT_EQ(MarkApplFilter(s(other)), s("(Keyword='99')")) << other;
}

// The pump of the demonstration project with one property row of each kind.
class TechDataPageTest : public DemoProject {
protected:
    // The pump must be the current product before its rows are added. The page is built after
    // techData().first(), so it opens on the first row. The page is resized, shown and given
    // processed events so that cell rectangles and clicks have real geometry.
    void SetUp() override
    {
        DemoProject::SetUp();
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), m_pump));
        row({{s("User"), true}, {s("Property"), s("Paint")}, {s("Value"), s("RAL 5015")}});
        row({{s("PDB"), true}, {s("Property"), s("Flow")}, {s("Value"), s("120")}, {s("Unit"), s("m3/h")}});
        row({{s("PDB"), true}, {s("Property"), s("Efficiency")}, {s("Value"), s("81")}});
        row({{s("TORVA"), true}, {s("Property"), s("Head")}, {s("Value"), s("32")}, {s("TORVAValue"), s("32")},
             {s("Unit"), s("m")}});
        // A plain row that shares the name Efficiency with a PDB row; the value, not the name,
        // tells them apart.
        row({{s("Property"), s("Efficiency")}, {s("Value"), s("80")}});
        techData().first();
        m_page = std::make_unique<TTechDataPage>(m_data, TTechDataPage::Kind::Product);
        m_page->resize(1100, 700);
        m_page->show();
        QApplication::processEvents();
    }

    // Attaches every added row to the pump through ProductID.
    void row(const QVariantMap& values)
    {
        QVariantMap all = values;
        all.insert(s("ProductID"), m_pump);
        addRow("TableProdTechData", all);
    }
    db::Dataset& techData() { return t("TableProdTechData"); }
    ThmDBGrid& grid() { return *m_page->propertyGrid(); }
    // Rows are ordered by their identifiers, so each is found by its value.
    void go(int row)
    {
        // Indexed in the order SetUp adds the rows; the values are distinct, so locate finds
        // exactly one row each.
        static const char* const values[] = {"RAL 5015", "120", "81", "32", "80"};
        ASSERT_TRUE(techData().locate(s("Value"), s(values[row])));
    }

    // Built in SetUp after the rows exist and owned by the fixture for the whole test.
    std::unique_ptr<TTechDataPage> m_page;
};

TEST_F(TechDataPageTest, CellRulesAndCursorPerRowKind)
{
    // row, clicked column → editable S, Property, Value, Unit and the cursor's column.
    struct Case {
        int row;
        int clicked;
        bool show, property, value, unit;
        int cursor;
    } const cases[] = {
        {0, 3, false, true, true, false, 4}, // user
        {1, 3, true, false, false, true, 5}, // PDB with unit: to the unit
        {2, 4, true, false, false, false, 4}, // PDB without unit: stays on the fixed value
        {3, 0, true, false, true, true, 4},  // TORVA
        {4, 5, true, false, true, false, 4}, // plain, no unit
    };
    for (const Case& c : cases) {
        go(c.row);
        grid().setCurrentColumn(c.clicked);
        // The hook must allow editing; only after it runs are the column flags and the cursor
        // checked for that row.
        ASSERT_TRUE(m_page->GridSpecHMOnBeforeEditing(grid().gridModel()->field(c.clicked), c.clicked));
        auto editable = [&](int column) { return !grid().gridColumn(column).readOnly; };
        EXPECT_EQ(editable(0), c.show) << c.row;
        // Columns 1 and 2 are never editable on any row kind.
        EXPECT_FALSE(editable(1)) << c.row;
        EXPECT_FALSE(editable(2)) << c.row;
        EXPECT_EQ(editable(3), c.property) << c.row;
        EXPECT_EQ(editable(4), c.value) << c.row;
        EXPECT_EQ(editable(5), c.unit) << c.row;
        EXPECT_EQ(grid().currentColumn(), c.cursor) << c.row;
    }
}

TEST_F(TechDataPageTest, UnitListOffersTheUnitsOfTheRowsType)
{
    db::Dataset& units = t("TableUnitsTechData");
    // The unit table's filter state is remembered so the test can check that the pick leaves it as
    // it was.
    const bool filtered = units.isFiltered();
    go(1); // Flow in m3/h
    const int unit = ProductTechColumns().unit;
    grid().setCurrentColumn(unit);
    // recNo() is 1-based while model rows start at 0, hence the - 1.
    emit grid().clicked(grid().gridModel()->index(techData().recNo() - 1, unit));
    auto* menu = grid().findChild<QMenu*>(s("PopupLookupPick"));
    ASSERT_NE(menu, nullptr);
    QStringList offered;
    for (QAction* action : menu->actions())
        offered << action->text();
    // Closed after reading so the open popup does not outlive the test.
    menu->close();
    for (const char* flow : {"m3/h", "USgpm", "l/s"})
        EXPECT_TRUE(offered.contains(s(flow))) << flow;
    for (const char* other : {"bar", "m", "kW"})
        EXPECT_FALSE(offered.contains(s(other))) << other;
    EXPECT_EQ(units.isFiltered(), filtered) << "the data module's unit table is left as it was";
}

TEST_F(TechDataPageTest, ShowBoxTogglesWhereTheRowAllowsIt)
{
    // Clicks the cell centre on the model row of the located record; go() moves the cursor first,
    // so the row index matches.
    auto clickShow = [&](int row, int column) {
        go(row);
        const QRect cell = grid().visualRect(grid().gridModel()->index(techData().recNo() - 1, column));
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, cell.center());
    };
    auto flag = [&](int row, const char* field) {
        go(row);
        return techData().fieldByName(s(field)).asBoolean();
    };
    const bool userShow = flag(0, "Show");
    clickShow(0, 0);
    EXPECT_EQ(flag(0, "Show"), userShow) << "a user row's S box does not change";
    // Every row kind except User toggles its S box on one click, and the change is posted at once.
    for (int r : {1, 2, 3, 4}) {
        const bool before = flag(r, "Show");
        clickShow(r, 0);
        EXPECT_EQ(flag(r, "Show"), !before) << "row " << r;
        EXPECT_EQ(techData().state(), db::DatasetState::Browse) << "stored at once";
    }
    // The TORVA row's column 1 and the PDB row's column 2 are clicked, and their flags must stay
    // set.
    clickShow(3, 1);
    EXPECT_TRUE(flag(3, "TORVA")) << "the A box never changes by clicking";
    clickShow(1, 2);
    EXPECT_TRUE(flag(1, "PDB")) << "the P box never changes by clicking";
}

TEST_F(TechDataPageTest, AddingAPropertyAsksItsName)
{
    ScriptedInteraction script;
    // Queues the answer for the name prompt and, when the name already exists, an OK for the
    // "exists already" message, then presses the navigator's Insert.
    auto insert = [&](std::function<void(QDialog&)> answer, bool exists = false) {
        script.expect(s("DlgInput"), std::move(answer));
        if (exists)
            script.expectMessage(s("exists already"), MsgCodeOK);
        m_page->navigator()->doAction(TDBNavigator::Button::Insert);
        QApplication::processEvents();
    };
    const int before = techData().recordCount();

    insert([](QDialog& d) { d.reject(); });
    EXPECT_EQ(techData().state(), db::DatasetState::Browse);
    EXPECT_EQ(techData().recordCount(), before) << "a cancelled prompt adds nothing";

    insert([](QDialog& d) {
        d.findChild<QLineEdit*>(s("Input"))->setText(s("   "));
        d.accept();
    });
    EXPECT_EQ(techData().recordCount(), before) << "an empty name adds nothing";

    // "paint" matches the existing "Paint" regardless of case; nothing is added, and the cursor is
    // left on that row.
    insert(
        [](QDialog& d) {
            d.findChild<QLineEdit*>(s("Input"))->setText(s("paint"));
            d.accept();
        },
        true);
    EXPECT_EQ(techData().recordCount(), before) << "a name the item has is not added twice";
    EXPECT_EQ(techData().fieldByName(s("Property")).asString(), s("Paint"));

    insert([](QDialog& d) {
        d.findChild<QLineEdit*>(s("Input"))->setText(s("Coating thickness"));
        d.accept();
    });
    // A new name leaves the record open in Insert with the cursor on column 4, so the value can be
    // typed next.
    ASSERT_EQ(techData().state(), db::DatasetState::Insert) << "the user types the value next";
    EXPECT_TRUE(techData().fieldByName(s("User")).asBoolean());
    EXPECT_TRUE(techData().fieldByName(s("Show")).asBoolean()) << "it prints unless technical data is hidden";
    EXPECT_EQ(grid().currentColumn(), 4);
    techData().fieldByName(s("Value")).setValue(s("250 um"));
    ASSERT_TRUE(techData().post());
    EXPECT_EQ(techData().recordCount(), before + 1);
    // Confirms that every queued prompt and message was used.
    EXPECT_TRUE(script.done());
}

TEST_F(TechDataPageTest, SegmentOffersItsApplications)
{
    TdlgMarkApp dialog(m_data);
    dialog.SetupTree(s("SE"));
    // Top-level nodes carry a segment key in UserRole, and their children carry application
    // keywords.
    auto childrenOf = [&](const char* segment) {
        QStringList keys;
        for (int i = 0; i < dialog.tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* node = dialog.tree()->topLevelItem(i);
            if (node->data(0, Qt::UserRole).toString() != s(segment))
                continue;
            for (int j = 0; j < node->childCount(); ++j)
                keys << node->child(j)->data(0, Qt::UserRole).toString();
        }
        return keys;
    };
    const QStringList wide = childrenOf("2.1");
    ASSERT_FALSE(wide.isEmpty());
    for (const QString& k : wide)
        EXPECT_TRUE((k >= s("30") && k <= s("59")) || k == s("99")) << k.toStdString();
    EXPECT_TRUE(wide.contains(s("99")));
    // A 4.1 node may have no children; when it has any, 99 must be the only one.
    if (!childrenOf("4.1").isEmpty())
        EXPECT_EQ(childrenOf("4.1"), QStringList{s("99")});
    // The node text comes from the "SE" language column chosen in SetupTree.
    EXPECT_EQ(dialog.tree()->topLevelItem(0)->text(0), QStringLiteral("Vattenförsörjning")) << "the language's column";

    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // Selecting a segment node keeps OK disabled and shows that segment's key in the status bar.
    dialog.tree()->setCurrentItem(dialog.tree()->topLevelItem(0));
    EXPECT_FALSE(ok->isEnabled()) << "a segment alone cannot be confirmed";
    EXPECT_TRUE(dialog.statusBar()->currentMessage().contains(s("1.1")));
    // SearchTree selects the application node, which enables OK and sets both segment and
    // application. Keyword 12 lies outside 2.1's range, so the search returns null.
    ASSERT_NE(dialog.SearchTree(s("2.1"), wide.first()), nullptr);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dialog.segment(), s("2.1"));
    EXPECT_EQ(dialog.application(), wide.first());
    EXPECT_EQ(dialog.SearchTree(s("2.1"), s("12")), nullptr);

    // The product's looked-up texts never saw a filtered table.
    EXPECT_FALSE(t("TableLangStatAppl").isFiltered());
}

TEST_F(TechDataPageTest, LiquidDialogTabsSearchAndOtherLiquid)
{
    TdlgPumpLiq dialog(m_data);
    // SetupForm runs before SetInitLiq, and the initial keyword picks the tab from its first
    // digit.
    dialog.SetupForm(s("UK"));
    dialog.SetInitLiq(s("215"));
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1) << "PPI, from the first digit";
    EXPECT_EQ(dialog.liquids().fieldByName(s("Keyword")).asString(), s("215"));
    const int ppi = dialog.liquids().recordCount();
    for (int r = 0; r < ppi; ++r)
        EXPECT_TRUE(dialog.liquids().rowValue(r, 0).toString().startsWith(QLatin1Char('2')));
    // Searching narrows the rows, and clearing the search restores the full tab; a search with no
    // match disables OK.
    dialog.searchField()->setText(s("cool"));
    EXPECT_GE(dialog.liquids().recordCount(), 1);
    EXPECT_LT(dialog.liquids().recordCount(), ppi);
    dialog.searchField()->clear();
    EXPECT_EQ(dialog.liquids().recordCount(), ppi) << "an emptied search shows the whole tab again";
    dialog.searchField()->setText(s("zzz"));
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_FALSE(ok->isEnabled()) << "nothing to choose";
    dialog.searchField()->clear();

    // The other-liquid option needs a non-empty text before OK is enabled; it then reports keyword
    // 9999, and unticking it empties the text.
    dialog.otherBox()->setChecked(true);
    EXPECT_FALSE(ok->isEnabled()) << "an own liquid needs its text";
    dialog.otherField()->setText(s("Glycol 30 %"));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dialog.keyword(), s("9999"));
    dialog.otherBox()->setChecked(false);
    EXPECT_EQ(dialog.otherText(), QString()) << "an unticked choice clears the free text";

    TdlgPumpLiq other(m_data);
    // Giving 9999 together with a text opens the dialog with the other-liquid option ticked and
    // its text filled in, without calling SetupForm.
    other.SetInitLiq(s("9999"), s("Glycol 30 %"));
    other.show();
    QApplication::processEvents();
    EXPECT_TRUE(other.otherBox()->isChecked());
    EXPECT_EQ(other.otherField()->text(), s("Glycol 30 %"));
}

} // namespace
} // namespace kiro::test
