/*
 * Drives the catalogue dialog the way a user would: searching with Return, choosing a row with
 * Return or a double click, OK on an empty result, refusals when malformed articles are posted,
 * price entry in the user's locale, picking a supplier from the address book, grouping by a
 * dragged column title, and the new-item row with its currency drop-down and confirmed delete.
 * SetUp lays out the databases, opens the form data and its tables, and adds one project and one
 * article of its own. Modal dialogs are answered by ScriptedInteraction callbacks keyed on the
 * dialog's name, and each callback is registered before the call that opens its dialog.
 * PickCatalogueItem returns the chosen product's ID, or an empty string. productCount reads the
 * project database directly to see whether a product row was written.
 */
#include "controls/ThmDBGrid.h"
#include "controls/ThmGroupGrid.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/FieldValueError.h"
#include "db/Query.h"
#include "dialogs/DlgAddr.h"
#include "links/DlgExtProds.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

// Builds a QString from UTF-8 bytes, so every literal here, including the quoted article name,
// arrives byte for byte.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A mouse drag as the user makes it: press on one widget, move, release
// where the pointer ends (the pressed widget keeps the mouse meanwhile).
void dragMouse(QWidget* from, QPoint at, QWidget* to, QPoint target)
{
    // Every event goes to the pressed widget, with its position mapped from global into that
    // widget's coordinates. A release over another widget therefore reaches the pressed widget at
    // a point outside its rectangle, as a grabbed mouse delivers it.
    const QPoint global = from->mapToGlobal(at);
    const QPoint end = to->mapToGlobal(target);
    auto send = [&](QEvent::Type type, QPoint g, Qt::MouseButtons buttons) {
        QMouseEvent e(type, from->mapFromGlobal(g), g, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(from, &e);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton);
    // The move to the midpoint lets the widget see the pointer travel in steps: from (100,10) to
    // (300,50) the pointer passes (200,30).
    send(QEvent::MouseMove, (global + end) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    // The release carries NoButton as the buttons still held, because the left button is up once
    // it is released.
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
}

// Types into the current cell (the first key opens its editor) and leaves
// it with Tab.
void typeInCell(ThmDBGrid& grid, const QString& text)
{
    // The text must not be empty. Its first character goes to the grid as a Latin-1 key, which
    // opens the editor and also types that character.
    QTest::keyClick(&grid, text.at(0).toLatin1());
    QLineEdit* editor = nullptr;
    // Several line edits can exist at once. The one taken is visible and overlaps the current
    // cell's rectangle, and the last such match wins.
    for (QLineEdit* e : grid.findChildren<QLineEdit*>())
        if (e->isVisible() && e->geometry().intersects(grid.visualRect(grid.currentIndex())))
            editor = e;
    // A failed ASSERT leaves only this helper, so a missing editor skips the remaining keys.
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Tab);
    // The closed editor goes now, so that the next cell's is the only one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Compares each grid column's bound field with the name and returns -1 when no column is bound to
// it.
int columnOf(const ThmDBGrid& grid, const char* field)
{
    for (int c = 0; c < grid.columns().size(); ++c)
        if (grid.gridColumn(c).field == s(field))
            return c;
    return -1;
}

// The shipped catalogues and address book, an empty project in SEK, and one
// article of our own whose group alone says what it is.
class CatalogueDialog : public ::testing::Test {
protected:
    // The databases, settings, user and form data are set up first, because the project and the
    // article below are appended through the tables opened here.
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        app().setCurrentUserID(s("ANNA"));
        m_data.FormDataCreate();
        // The opens are joined with &&, so the first one that fails skips the rest, and the
        // assertion ends SetUp.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenLang() && m_data.OpenAddress() &&
                    m_data.OpenProjects() && m_data.OpenExternal() && m_data.OpenSpares());
        m_data.SetLangSystem(s("UK"));
        db::Dataset& projects = m_data.table(s("TableProjects"));
        projects.append();
        projects.fieldByName(s("Name")).setValue(s("Catalogue picks"));
        projects.fieldByName(s("ProjCurrency")).setValue(s("SEK"));
        ASSERT_TRUE(projects.post());
        // The project's ID is read from the posted record, and the system currencies are copied
        // under it; the refresh makes the currencies table reread its rows.
        m_data.CopySystemCurrencies(projects.fieldByName(s("ID")).asString());
        m_data.table(s("TableCurrencies")).refresh();
        db::Dataset& external = m_data.table(s("TableExternalProducts"));
        ASSERT_TRUE(external.append());
        // Neither the name nor the description contains pump; only the group does, so a search hit
        // on this article must come from its group.
        external.fieldByName(s("Name")).setValue(s("XD-DOSE-1"));
        external.fieldByName(s("Description")).setValue(s("Dosing unit"));
        external.fieldByName(s("Group")).setValue(s("PUMPS"));
        external.fieldByName(s("Price")).setValue(99.5);
        external.fieldByName(s("Currency")).setValue(s("EUR"));
        ASSERT_TRUE(external.post());
    }

    db::Dataset& external() { return m_data.table(s("TableExternalProducts")); }
    // Counts the rows of Products with SQL, so only posted products count and no dataset filter
    // affects the result.
    int productCount()
    {
        db::Query q(m_data.database(s("DatabaseProjects")), s("SELECT COUNT(*) FROM Products"));
        q.open();
        return q.field(0).asInteger();
    }

    TestWorkspace m_ws;
    TFormData m_data;
};

TEST_F(CatalogueDialog, EnterInTheSearchFiltersAndKeepsTheDialogOpen)
{
    // Taken before the dialog opens, while the table is unfiltered, so the cleared search can be
    // compared with it.
    const int all = external().recordCount();
    ScriptedInteraction script;
    script.expect(s("DlgExtProds"), [&](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgExtProds&>(d);
        // The search box has the focus from the start, so typing needs no click first.
        EXPECT_TRUE(dialog.txtSearch()->hasFocus());
        QTest::keyClicks(dialog.txtSearch(), s("pump"));
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // Ours by its group alone, and the one shipped article that says "pump".
        ASSERT_EQ(external().recordCount(), 2);
        EXPECT_TRUE(external().locate(s("Name"), s("XD-DOSE-1")));

        dialog.txtSearch()->setText(s("AV-GATE"));
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
        // Two hits again, so Down and Up in the search box can be seen moving the table's cursor
        // to another record and back.
        EXPECT_EQ(external().recordCount(), 2);
        const QString first = external().fieldByName(s("Name")).asString();
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Down);
        EXPECT_NE(external().fieldByName(s("Name")).asString(), first);
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Up);
        EXPECT_EQ(external().fieldByName(s("Name")).asString(), first);

        dialog.txtSearch()->clear();
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
        // An empty search with Return lifts the filter, and the count equals the one taken before.
        EXPECT_EQ(external().recordCount(), all);
        EXPECT_TRUE(dialog.isVisible());
        d.reject();
    });
    // The dialog was rejected, so the pick returns an empty ID, no product row is written, and no
    // filter is left on the table.
    EXPECT_TRUE(PickCatalogueItem(m_data, false, false).isEmpty());
    EXPECT_EQ(productCount(), 0);
    EXPECT_FALSE(external().isFiltered());
}

TEST_F(CatalogueDialog, EnterOnTheGridOrADoubleClickChoosesTheRow)
{
    // Runs once with Return and once with a double click. Each pass picks the same article, so two
    // products exist at the end.
    for (const bool doubleClick : {false, true}) {
        ScriptedInteraction script;
        script.expect(s("DlgExtProds"), [&](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgExtProds&>(d);
            // The lower-case search finds the upper-case article, so the match ignores case.
            dialog.txtSearch()->setText(s("av-gate-dn100"));
            QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
            ASSERT_EQ(external().recordCount(), 1);
            ThmDBGrid& grid = *dialog.grid();
            const QPoint at = grid.visualRect(grid.model()->index(0, 0)).center();
            // The single click first makes the row current. Return then needs the focus on the
            // grid; the double click does not.
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
            if (doubleClick) {
                QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
            } else {
                grid.setFocus();
                QTest::keyClick(&grid, Qt::Key_Return);
            }
        });
        // After the pick, TableProducts is left on the new product, so its name can be read
        // directly.
        const QString id = PickCatalogueItem(m_data, false, false);
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(m_data.table(s("TableProducts")).fieldByName(s("Name")).asString(), s("AV-GATE-DN100"));
    }
    EXPECT_EQ(productCount(), 2);
}

TEST_F(CatalogueDialog, OKOnAnEmptyGridCreatesNothing)
{
    ScriptedInteraction script;
    script.expect(s("DlgExtProds"), [&](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgExtProds&>(d);
        dialog.txtSearch()->setText(s("no such article"));
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
        EXPECT_TRUE(external().isEmpty());
        // A click moves the focus to the button: now OK chooses.
        QTest::mouseClick(d.findChild<QPushButton*>(s("BtnOK")), Qt::LeftButton);
    });
    // OK with no row to choose returns an empty ID and writes no product.
    EXPECT_TRUE(PickCatalogueItem(m_data, false, false).isEmpty());
    EXPECT_EQ(productCount(), 0);
}

TEST_F(CatalogueDialog, MaintenanceRefusesWhatWouldSpoilTheCatalogue)
{
    // refusal is a text the DatabaseError message must contain; a null refusal means the post must
    // succeed.
    struct Case {
        const char* name;
        QVariant price;
        const char* currency;
        const char* refusal; // empty: accepted
    };
    const Case cases[] = {
        {"", 10.0, "EUR", "Every article needs a name"},
        {"AV-GATE-DN100", 10.0, "EUR", "is in the catalogue already"},
        {"NEW-1", QVariant(), "EUR", "Enter the price of the article NEW-1"},
        {"NEW-2", 0.0, "", "Enter the currency of the article NEW-2"},
        {"NEW-3 'a\" 5%_", 0.0, "EUR", nullptr}, // a typed 0 is a price
    };
    // The dialog lives through every case and is used after the loop for the search.
    TDlgExtProds dialog(m_data, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInteraction script;
        // Each case appends a fresh record. A refused record is cancelled below, so refused
        // records never pile up.
        ASSERT_TRUE(external().append());
        external().fieldByName(s("Name")).setValue(s(c.name));
        external().fieldByName(s("Description")).setValue(s("Typed"));
        external().fieldByName(s("Price")).setValue(c.price);
        external().fieldByName(s("Currency")).setValue(s(c.currency));
        bool posted = false;
        // A refusal may arrive as a thrown DatabaseError or as false from post; in both cases
        // posted stays false.
        try {
            posted = external().post();
        } catch (const db::DatabaseError& e) {
            // A throw in a case that should be accepted fails here, and the failure shows the
            // message.
            ASSERT_TRUE(c.refusal) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(s(c.refusal))) << e.message().toStdString();
        }
        EXPECT_EQ(posted, c.refusal == nullptr);
        // A refused record stays in Insert with what was typed, so it can be corrected; cancel
        // drops it before the next case.
        if (!posted) {
            EXPECT_EQ(external().state(), db::DatasetState::Insert);
            EXPECT_EQ(external().fieldByName(s("Description")).asString(), s("Typed"));
            external().cancel();
        }
    }
    // The quoted name is found by the search and picked as it is.
    dialog.txtSearch()->setText(s("'a\" 5%_"));
    // Runs the search handler directly, without a key event.
    dialog.txtSearchEnter();
    ASSERT_EQ(external().recordCount(), 1);
    EXPECT_EQ(dialog.chosenItem()->name, s("NEW-3 'a\" 5%_"));
}

TEST_F(CatalogueDialog, PriceCellTakesNumbersInTheUsersLocaleOnly)
{
    // The default locale is saved here and set back at the end, so later code formats numbers as
    // before.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    TDlgExtProds dialog(m_data, false);
    ASSERT_TRUE(external().locate(s("Name"), s("XD-DOSE-1")));
    GridModel& model = *dialog.grid()->gridModel();
    const int row = model.currentRow();
    // Column 3 is the price cell, as the Price field checks below show. 99.5 prints with two
    // decimals and the Swedish comma.
    EXPECT_EQ(model.cellText(row, 3), s("99,50"));
    // The text is parsed in the default locale: 12,50 becomes 12.5.
    EXPECT_TRUE(model.writeCell(row, 3, s("12,50")));
    EXPECT_EQ(external().fieldByName(s("Price")).asFloat(), 12.5);
    // Text that is not a number throws FieldValueError and leaves the field at its last good
    // value.
    EXPECT_THROW(model.writeCell(row, 3, s("twelve")), db::FieldValueError);
    EXPECT_EQ(external().fieldByName(s("Price")).asFloat(), 12.5);
    // The cancel drops the unposted price before the locale is set back.
    external().cancel();
    QLocale::setDefault(previous);
}

TEST_F(CatalogueDialog, SupplierButtonTakesTheSupplierFromTheAddressBook)
{
    // The dialog is never shown; the edit-button handler is called directly below.
    TDlgExtProds dialog(m_data, false);
    ASSERT_TRUE(external().locate(s("Name"), s("XD-DOSE-1")));
    ScriptedInteraction script;
    script.expect(s("DlgAddr"), [&](QDialog& d) {
        auto& addresses = dynamic_cast<TDlgAddr&>(d);
        // The address book opens on suppliers only. The search text decides which supplier OK
        // takes.
        EXPECT_EQ(addresses.addressKind(), TDlgAddr::KindSuppliers);
        addresses.searchField()->setText(s("GAUGECO"));
        clickButton(d, s("BtnOK"));
    });
    dialog.DlgExtProdsGridSupplierEditButtonClick();
    EXPECT_EQ(external().fieldByName(s("Supplier")).asString(), s("GAUGECO"));
    // The supplier was written into the record but not posted; this post stores it.
    EXPECT_TRUE(external().post());
}

TEST_F(CatalogueDialog, GroupPanelGroupsByADraggedTitleAndUngroupsWhenDraggedBack)
{
    // Shown, because the drags and clicks below need laid-out widgets.
    TDlgExtProds dialog(m_data, false);
    dialog.show();
    ThmGroupGrid& panel = *dialog.groupGrid();
    ThmDBGrid& grid = *dialog.grid();
    QHeaderView* header = grid.horizontalHeader();
    const int supplier = columnOf(grid, "Supplier");
    // A point 10 pixels into the Supplier title and halfway down the header, in the header
    // viewport's coordinates.
    const QPoint title(header->sectionViewportPosition(supplier) + 10, header->height() / 2);
    // Dropping the title on the group panel groups by that column, and the tree view takes the
    // flat grid's place.
    dragMouse(header->viewport(), title, panel.groupPanel(), QPoint(20, 10));
    ASSERT_EQ(panel.groupColumn(), supplier);
    EXPECT_TRUE(panel.groupView()->isVisible());
    EXPECT_FALSE(grid.isVisible());
    EXPECT_EQ(panel.groupTitle()->text(), s("Supplier"));

    // One group per supplier, each counting its articles.
    GroupRowsModel& groups = *panel.groupModel();
    int articles = 0;
    int acme = -1;
    // Sums each group's child rows, so the groups together must hold as many rows as the table.
    // The group whose text is the wanted supplier code is kept for the checks below.
    for (int g = 0; g < groups.groupCount(); ++g) {
        articles += groups.rowCount(groups.index(g, 0));
        if (groups.groupText(g) == s("ACMEVALVE"))
            acme = g;
    }
    EXPECT_EQ(articles, external().recordCount());
    ASSERT_GE(acme, 0);
    const QModelIndex acmeGroup = groups.index(acme, 0);
    // A group's display text starts with the column title, a colon, the value and an opening
    // parenthesis.
    EXPECT_TRUE(groups.data(acmeGroup).toString().startsWith(s("Supplier: ACMEVALVE (")));

    // A click on a row of a group moves the catalogue to that article.
    QTreeView& tree = *panel.groupView();
    // The first article under that group. Clicking it moves the table's cursor to that record.
    const QModelIndex leaf = groups.index(0, 0, acmeGroup);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(leaf).center());
    EXPECT_EQ(external().fieldByName(s("Supplier")).asString(), s("ACMEVALVE"));
    // Groups collapse and expand, and stay so when the rows change.
    tree.collapse(acmeGroup);
    external().refresh();
    EXPECT_FALSE(tree.isExpanded(groups.index(acme, 0)));
    // A group can also be opened by its value text, without a tree index.
    panel.setGroupExpanded(s("ACMEVALVE"), true);
    EXPECT_TRUE(tree.isExpanded(groups.index(acme, 0)));

    // A title click sorts in the grouped view too.
    const int name = columnOf(grid, "Name");
    // The tree header is clicked at the grid's Name column index, and the sort that follows is by
    // Name, so tree columns line up with grid columns.
    QHeaderView* treeHeader = tree.header();
    QTest::mouseClick(treeHeader->viewport(), Qt::LeftButton, {},
                      QPoint(treeHeader->sectionViewportPosition(name) + 10, treeHeader->height() / 2));
    EXPECT_EQ(external().indexFieldNames(), s("Name"));
    EXPECT_EQ(panel.groupColumn(), supplier);

    // Back from the panel onto the grid: ungrouped, still sorted, still on the article.
    const QString current = external().fieldByName(s("Name")).asString();
    // Dragging the panel's title back onto the tree ungroups.
    dragMouse(panel.groupTitle(), QPoint(5, 5), &tree, QPoint(60, 60));
    EXPECT_EQ(panel.groupColumn(), -1);
    EXPECT_TRUE(grid.isVisible());
    EXPECT_EQ(external().fieldByName(s("Name")).asString(), current);
    // The Name title is still bold after ungrouping, which marks the sorted column.
    EXPECT_TRUE(grid.gridModel()->headerData(name, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());

    // A plain click on a title sorts and does not group.
    const int group = columnOf(grid, "Group");
    // A click without a drag on the Group title sorts by Group and leaves the grid ungrouped. The
    // panel records the new sort column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(group) + 10, header->height() / 2));
    EXPECT_EQ(panel.groupColumn(), -1);
    EXPECT_EQ(external().indexFieldNames(), s("Group"));
    EXPECT_EQ(panel.sortColumn(), group);
}

TEST_F(CatalogueDialog, NewItemRowDropDownCurrencyAndDeleteWithConfirmation)
{
    TDlgExtProds dialog(m_data, false);
    dialog.show();
    ThmGroupGrid& panel = *dialog.groupGrid();
    ThmDBGrid& grid = *dialog.grid();
    const int before = external().recordCount();
    // A click on the panel's new-item row starts an insert, with the Name column current.
    ASSERT_TRUE(panel.newItemRow()->isVisible());
    QTest::mouseClick(panel.newItemRow(), Qt::LeftButton);
    ASSERT_EQ(external().state(), db::DatasetState::Insert);
    EXPECT_EQ(grid.currentColumn(), columnOf(grid, "Name"));
    typeInCell(grid, s("NEW-ROW-1"));
    grid.setCurrentColumn(columnOf(grid, "Price"));
    // Price is typed as 12 and is read back as 12.0 after the post.
    typeInCell(grid, s("12"));

    // The currency from the drop-down of the system's currencies.
    const int currency = columnOf(grid, "_CURR_LOOKUP");
    grid.setCurrentColumn(currency);
    // Moving to the column may already have opened its combo box. If it has not, edit opens it.
    if (!grid.findChild<QComboBox*>())
        grid.edit(grid.currentIndex());
    auto* combo = grid.findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    const int gbp = combo->findText(s("GBP"));
    ASSERT_GE(gbp, 0);
    EXPECT_GE(combo->findText(s("SEK")), 0);
    combo->setFocus();
    // The combo box is first set away from GBP, so reaching GBP by keys is a real change. With GBP
    // at index 0 it starts on 1, otherwise on 0.
    combo->setCurrentIndex(gbp == 0 ? 1 : 0);
    // Home goes to the first item and each Down moves one further: with GBP at index 2, Home and
    // then two Downs land on it.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < gbp; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    // The choice is written into the record as it changes, before Return.
    EXPECT_EQ(external().fieldByName(s("Currency")).asString(), s("GBP"));
    // Return in the combo box posts the new article.
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(external().state(), db::DatasetState::Browse);
    EXPECT_EQ(external().recordCount(), before + 1);
    ASSERT_TRUE(external().locate(s("Name"), s("NEW-ROW-1")));
    EXPECT_EQ(external().fieldByName(s("Price")).asFloat(), 12.0);
    EXPECT_EQ(grid.gridModel()->cellText(grid.gridModel()->currentRow(), currency), s("GBP"));

    // Down on the last row starts another new row; leaving it untouched drops it.
    external().last();
    grid.setFocus();
    // Down on the last row starts an insert. Escape abandons the untouched row, so the count
    // stays.
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(external().state(), db::DatasetState::Insert);
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(external().recordCount(), before + 1);

    // Ctrl+Delete asks; No keeps the article, Yes deletes it.
    for (const bool confirm : {false, true}) {
        ASSERT_TRUE(external().locate(s("Name"), s("NEW-ROW-1")));
        ScriptedInteraction script;
        script.expectMessage(s("Delete record?"), confirm ? MsgCodeOK : MsgCodeCancel);
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
        // done() confirms that the question was asked and answered.
        EXPECT_TRUE(script.done());
        EXPECT_EQ(external().locate(s("Name"), s("NEW-ROW-1")), !confirm);
    }
    // Back to the count from before the new row, because the one added article was deleted.
    EXPECT_EQ(external().recordCount(), before);
}

TEST_F(CatalogueDialog, SupplierCellsEditButtonPicksFromTheAddressBook)
{
    TDlgExtProds dialog(m_data, false);
    dialog.show();
    ThmDBGrid& grid = *dialog.grid();
    ASSERT_TRUE(external().locate(s("Name"), s("XD-DOSE-1")));
    const int row = grid.gridModel()->currentRow();
    const int supplier = columnOf(grid, "Supplier");
    // Scrolls the supplier cell into view first, so its rectangle is on screen for the click.
    grid.scrollTo(grid.model()->index(row, supplier));
    const QRect cell = grid.visualRect(grid.model()->index(row, supplier));
    ScriptedInteraction script;
    script.expect(s("DlgAddr"), [&](QDialog& d) {
        auto& addresses = dynamic_cast<TDlgAddr&>(d);
        EXPECT_EQ(addresses.addressKind(), TDlgAddr::KindSuppliers);
        addresses.searchField()->setText(s("GAUGECO"));
        clickButton(d, s("BtnOK"));
    });
    // A click on the cell's text edits; the button at its end opens the address book.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, ThmDBGrid::editButtonRect(cell).center());
    EXPECT_TRUE(script.done());
    EXPECT_EQ(external().fieldByName(s("Supplier")).asString(), s("GAUGECO"));
    EXPECT_TRUE(external().post());
    // The post leaves the cursor on the same article.
    EXPECT_EQ(external().fieldByName(s("Name")).asString(), s("XD-DOSE-1"));
}

} // namespace
} // namespace kiro::test
