/*
 * Tests the address dialog TDlgAddr and PickAddress against the shipped address database, extended
 * in SetUp with four customers whose IDs, names, references and countries the search cases rely
 * on. Each test opens a TFormData session and drives the dialog through its search field, grid,
 * tabs, navigator and buttons. It then checks the dataset's filter, sort order, state and stored
 * values. ScriptedInteraction handles the modal parts: tests register callbacks by dialog name and
 * expected messages with the code that answers them. The cases cover search matching, switching
 * tabs, refused posts, picking a row, and the detail dialogs reached through the More button.
 */
#include "controls/DBControls.h"
#include "controls/ThmDBGrid.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "dialogs/DlgAddr.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace kiro::test {
namespace {

// Decodes the literal as UTF-8. Several customer names and search texts carry letters such as ö
// and Ä, which must survive the conversion to QString.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The shipped address database with a few customers of our own, whose
// names and IDs the search cases need.
class AddressBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        app().setCurrentUserID(s("ANNA"));
        m_data.FormDataCreate();
        // The && chain stops at the first session that fails to open, and the ASSERT then ends the
        // test before any customer is added.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenLang() && m_data.OpenAddress());
        // UK is the language that DetailDialogs later expects as the list field of each terms box.
        m_data.SetLangSystem(s("UK"));
        // SAB01 matches "ab" through its ID and C9001 through its name. C9002 covers the country
        // "SE", the Ö in its reference and the name searches. C9003 holds quotes and a percent
        // sign for the cases that match text literally.
        addCustomer("SAB01", "Nordic Valves", "", "NO");
        addCustomer("C9001", "Abbott Industrial", "", "US");
        addCustomer("C9002", "Ström Pumpar AB", "Pär Öberg", "SE");
        addCustomer("C9003", "Quotes 'n \"Co\" 100%", "", "DK");
    }

    db::Dataset& customers() { return m_data.table(s("TableCustomers")); }

    // Appends, fills and posts one customer row. An ASSERT failure inside this void helper returns
    // only from the helper, and gtest still marks the test as failed.
    void addCustomer(const char* id, const char* name, const char* reference, const char* country)
    {
        db::Dataset& t = customers();
        ASSERT_TRUE(t.append());
        t.fieldByName(s("ID")).setValue(s(id));
        t.fieldByName(s("Name")).setValue(s(name));
        t.fieldByName(s("Reference")).setValue(s(reference));
        t.fieldByName(s("Country")).setValue(s(country));
        t.fieldByName(s("Commission")).setValue(7.5);
        ASSERT_TRUE(t.post());
    }

    // Reads every row the current filter lets through by row index. A set is used so that the
    // checks depend on which IDs are shown, not on their sort order.
    static std::set<QString> shownIDs(db::Dataset& t)
    {
        std::set<QString> ids;
        const int idField = t.fieldByName(s("ID")).index();
        for (int row = 0; row < t.recordCount(); ++row)
            ids.insert(t.rowValue(row, idField).toString());
        return ids;
    }

    TestWorkspace m_ws;
    TFormData m_data;
};

TEST_F(AddressBook, SearchFoldsCaseOverTheFourColumns)
{
    // The count is taken before any filter, so clearing the search can be checked against the full
    // table.
    const int all = customers().recordCount();
    TDlgAddr dialog(m_data);
    dialog.SetAddressKind(TDlgAddr::KindCustomers);
    ASSERT_EQ(dialog.addressTable(), &customers());

    struct Case {
        const char* text;
        std::vector<const char*> found;
        std::vector<const char*> notFound;
    };
    // "100_" must find nothing, although C9003's name contains "100%": the underscore is matched
    // as a letter, not as a one-character wildcard.
    const Case cases[] = {
        {"ab", {"SAB01", "C9001", "C9002"}, {"C9003"}}, // ID, name, name
        {"se", {"C9002"}, {"SAB01", "C9001"}},          // the country alone
        {"ö", {"C9002"}, {"SAB01", "C9001", "C9003"}},  // the reference's Ö
        {"STRÖM", {"C9002"}, {"SAB01"}},
        {"'n \"co\" 100%", {"C9003"}, {"C9001"}}, // no wildcards, quotes are letters
        {"100_", {}, {"C9003"}},
        {"zzz", {}, {"SAB01", "C9001", "C9002", "C9003"}},
    };
    for (const Case& c : cases) {
        // Rows are read right after setText, so the filter is expected to apply at once, with no
        // key events or event processing in between.
        dialog.searchField()->setText(s(c.text));
        const std::set<QString> ids = shownIDs(customers());
        for (const char* id : c.found)
            EXPECT_TRUE(ids.count(s(id))) << c.text << " should find " << id;
        for (const char* id : c.notFound)
            EXPECT_FALSE(ids.count(s(id))) << c.text << " should not find " << id;
    }
    // Clearing the field must lift the filter entirely, not leave a filter that happens to match
    // every row.
    dialog.searchField()->clear();
    EXPECT_FALSE(customers().isFiltered());
    EXPECT_EQ(customers().recordCount(), all);
}

TEST_F(AddressBook, TabChangeKeepsSearchAndSort)
{
    TDlgAddr dialog(m_data);
    dialog.SetAddressKind(TDlgAddr::KindCustomers);
    dialog.searchField()->setText(s("ab"));
    // The sorted column is also stored in the grid's Tag property, which the next check reads.
    dialog.DlgAddrGridTitleClick(1);
    dialog.DlgAddrGridTitleClick(1); // no descending order
    EXPECT_EQ(dialog.sortColumn(), 1);
    EXPECT_EQ(dialog.grid()->property("Tag").toInt(), 1);

    // Switching to suppliers must carry over the search text and the sort. The table becomes
    // filtered and is ordered by Name, and only header 1 is bold.
    dialog.tabs()->setCurrentIndex(TDlgAddr::KindSuppliers);
    db::Dataset& suppliers = m_data.table(s("TableSuppliers"));
    ASSERT_EQ(dialog.addressTable(), &suppliers);
    EXPECT_TRUE(suppliers.isFiltered());
    EXPECT_EQ(suppliers.indexFieldNames(), s("Name"));
    EXPECT_TRUE(dialog.grid()->model()->headerData(1, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(dialog.grid()->model()->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    // previous starts empty, so the first name always compares as not smaller. After that, each
    // name must be greater than or equal to the one before it, ignoring case.
    QString previous;
    for (int row = 0; row < suppliers.recordCount(); ++row) {
        const QString id = suppliers.rowValue(row, suppliers.fieldByName(s("ID")).index()).toString();
        const QString name = suppliers.rowValue(row, suppliers.fieldByName(s("Name")).index()).toString();
        EXPECT_TRUE(
            dialog.MatchesSearch(id) || dialog.MatchesSearch(name) ||
            dialog.MatchesSearch(suppliers.rowValue(row, suppliers.fieldByName(s("Reference")).index()).toString()) ||
            dialog.MatchesSearch(suppliers.rowValue(row, suppliers.fieldByName(s("Country")).index()).toString()));
        EXPECT_LE(previous.compare(name, Qt::CaseInsensitive), 0) << name.toStdString();
        previous = name;
    }
    // Without at least one supplier, the loop above would pass without checking anything.
    EXPECT_GT(suppliers.recordCount(), 0);
    // The customers the dialog left are read unfiltered again.
    EXPECT_FALSE(customers().isFiltered());

    // The More button is disabled on the sales tab and enabled again on returning to customers.
    EXPECT_TRUE(dialog.moreButton()->isEnabled());
    dialog.tabs()->setCurrentIndex(TDlgAddr::KindSales);
    EXPECT_FALSE(dialog.moreButton()->isEnabled());
    dialog.tabs()->setCurrentIndex(TDlgAddr::KindCustomers);
    EXPECT_TRUE(dialog.moreButton()->isEnabled());
}

TEST_F(AddressBook, DuplicateOrEmptyIDIsToldOnceAndTheRecordStaysInEdit)
{
    TDlgAddr dialog(m_data);
    dialog.SetAddressKind(TDlgAddr::KindCustomers);
    EXPECT_EQ(dialog.idField()->maxLength(), 10);
    // The first pass uses an existing ID (SAB01) and the second an empty one; both must be refused
    // with the same message.
    for (const char* id : {"SAB01", ""}) {
        ScriptedInteraction script;
        dialog.navigator()->doAction(TDBNavigator::Button::Insert);
        ASSERT_EQ(customers().state(), db::DatasetState::Insert);
        customers().fieldByName(s("ID")).setValue(s(id));
        customers().fieldByName(s("Name")).setValue(s("Typed name"));
        // The message is declared before Post so that the script can answer it with OK while the
        // post is handled.
        script.expectMessage(s("Could not save record. Check that ID is unique!"), MsgCodeOK);
        EXPECT_TRUE(dialog.navigator()->button(TDBNavigator::Button::Post)->isEnabled());
        dialog.navigator()->doAction(TDBNavigator::Button::Post);
        EXPECT_TRUE(script.done()) << customers().fieldByName(s("ID")).asString().toStdString()
                                   << customers().recordCount();
        // Exactly one message: the refusal must not be reported a second time.
        EXPECT_EQ(script.messages().size(), 1);
        EXPECT_EQ(customers().state(), db::DatasetState::Insert) << id;
        EXPECT_EQ(customers().fieldByName(s("Name")).asString(), s("Typed name"));
        // Corrected, it posts.
        customers().fieldByName(s("ID")).setValue(s("NEW") + QString::number(qstrlen(id)));
        dialog.navigator()->doAction(TDBNavigator::Button::Post);
        EXPECT_EQ(customers().state(), db::DatasetState::Browse);
    }
}

TEST_F(AddressBook, FilteredPickLeavesTheTableUnfilteredOnTheChosenID)
{
    for (const bool doubleClick : {false, true}) {
        // The cursor is moved to the first row so that ending up on C9002 proves the pick moved
        // it.
        customers().first();
        QString chosen;
        {
            ScriptedInteraction script;
            script.expect(s("DlgAddr"), [&](QDialog& d) {
                auto& dialog = dynamic_cast<TDlgAddr&>(d);
                EXPECT_TRUE(dialog.searchField()->hasFocus());
                // The lower-case "ström pumpar" must match "Ström Pumpar AB", which leaves exactly
                // one row. Grid row 0 is therefore C9002.
                dialog.searchField()->insert(s("ström pumpar"));
                ASSERT_EQ(customers().recordCount(), 1);
                if (doubleClick) {
                    // What a window system delivers: press, release, double click, release.
                    const QPoint at = dialog.grid()->visualRect(dialog.grid()->model()->index(0, 1)).center();
                    QTest::mouseClick(dialog.grid()->viewport(), Qt::LeftButton, {}, at);
                    QTest::mouseDClick(dialog.grid()->viewport(), Qt::LeftButton, {}, at);
                } else {
                    clickButton(d, s("BtnOK"));
                }
            });
            // The callback runs with the dataset on the chosen row; the ID is copied out for the
            // checks after the dialog closes.
            EXPECT_TRUE(PickAddress(m_data, TDlgAddr::KindCustomers,
                                    [&](db::Dataset& t) { chosen = t.fieldByName(s("ID")).asString(); }));
        }
        EXPECT_EQ(chosen, s("C9002"));
        EXPECT_FALSE(customers().isFiltered());
        EXPECT_EQ(customers().fieldByName(s("ID")).asString(), s("C9002"));
        // What order creation does with the project's customer ID.
        EXPECT_TRUE(customers().locate(s("ID"), s("SAB01")));
    }
}

TEST_F(AddressBook, PendingEditsArePostedByOKAndCancelledOtherwise)
{
    struct Case {
        const char* button;
        const char* id;
        bool refused;
        const char* nameAfter;
    };
    const Case cases[] = {
        {"BtnOK", "C9001", false, "Abbott Renamed"},
        {"BtnCancel", "C9001", false, "Abbott Industrial"},
    };
    for (const Case& c : cases) {
        ScriptedInteraction script;
        script.expect(s("DlgAddr"), [&](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgAddr&>(d);
            ASSERT_TRUE(customers().locate(s("ID"), s(c.id)));
            ASSERT_TRUE(customers().edit());
            customers().fieldByName(s("Name")).setValue(s("Abbott Renamed"));
            clickButton(dialog, s(c.button));
        });
        PickAddress(m_data, TDlgAddr::KindCustomers, {});
        ASSERT_TRUE(customers().locate(s("ID"), s(c.id)));
        EXPECT_EQ(customers().fieldByName(s("Name")).asString(), s(c.nameAfter)) << c.button;
        EXPECT_EQ(customers().state(), db::DatasetState::Browse);
        // After refresh the name is read back from the database, not from the dataset's buffer, so
        // the OK case shows the edit was stored.
        customers().refresh();
        ASSERT_TRUE(customers().locate(s("ID"), s(c.id)));
        EXPECT_EQ(customers().fieldByName(s("Name")).asString(), s(c.nameAfter)) << c.button;
        // The OK case leaves the name renamed; restoring it lets the Cancel case start from
        // "Abbott Industrial" again.
        if (customers().fieldByName(s("Name")).asString() != s("Abbott Industrial")) {
            customers().edit();
            customers().fieldByName(s("Name")).setValue(s("Abbott Industrial"));
            customers().post();
        }
    }

    // A refused post keeps the dialog open with what was typed.
    ScriptedInteraction script;
    // Inserting a second C9001 is refused on OK. The dialog stays visible with the row still in
    // insert until Cancel, and PickAddress then returns false.
    script.expect(s("DlgAddr"), [&](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgAddr&>(d);
        dialog.navigator()->doAction(TDBNavigator::Button::Insert);
        customers().fieldByName(s("ID")).setValue(s("C9001"));
        script.expectMessage(s("Could not save record. Check that ID is unique!"), MsgCodeOK);
        clickButton(dialog, s("BtnOK"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(customers().state(), db::DatasetState::Insert);
        clickButton(dialog, s("BtnCancel"));
    });
    EXPECT_FALSE(PickAddress(m_data, TDlgAddr::KindCustomers, {}));
    EXPECT_EQ(customers().state(), db::DatasetState::Browse);
}

TEST_F(AddressBook, DetailDialogsPostOnOKAndCancelOtherwise)
{
    struct Case {
        int kind;
        const char* dialogName;
        const char* id;
        const char* button;
        bool saved;
    };
    const Case cases[] = {
        {TDlgAddr::KindCustomers, "DlgDetCust", "C9002", "BtnOK", true},
        {TDlgAddr::KindCustomers, "DlgDetCust", "C9002", "BtnCancel", false},
        {TDlgAddr::KindSuppliers, "DlgDetSupp", nullptr, "BtnOK", true},
        {TDlgAddr::KindSuppliers, "DlgDetSupp", nullptr, "BtnCancel", false},
    };
    for (const Case& c : cases) {
        // The kind chooses the table: customers are tested on C9002, suppliers on whatever row
        // comes first.
        db::Dataset& table = m_data.table(s(c.kind == TDlgAddr::KindCustomers ? "TableCustomers" : "TableSuppliers"));
        if (c.id)
            ASSERT_TRUE(table.locate(s("ID"), s(c.id)));
        else
            table.first();
        const QString id = table.fieldByName(s("ID")).asString();
        // Stores 30N first so that a later value of 60N can only come from the detail dialog.
        ASSERT_TRUE(table.edit());
        table.fieldByName(s("TermsPayment")).setValue(s("30N"));
        ASSERT_TRUE(table.post());
        ScriptedInteraction script;
        script.expect(s("DlgAddr"), [&](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgAddr&>(d);
            ASSERT_TRUE(table.locate(s("ID"), id));
            // The inner expectation handles the detail dialog opened by DlgAddrBtnMoreClick while
            // the address dialog is still showing.
            script.expect(s(c.dialogName), [&](QDialog& details) {
                auto& det = dynamic_cast<TDlgDetAddr&>(details);
                // The detail dialog puts the current record into edit before any box is changed.
                EXPECT_EQ(table.state(), db::DatasetState::Edit);
                ASSERT_EQ(det.termsBoxes().size(), 3);
                for (TDBLookupComboBox* box : det.termsBoxes()) {
                    // The list is 170 pixels wide at least; the box shows a long term whole.
                    EXPECT_GE(box->view()->minimumWidth(), 170);
                    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(s("10 days 2 % discount, 30 days net")));
                    EXPECT_EQ(box->listField(), s("UK"));
                }
                det.termsBoxes().at(0)->setCurrentIndex(det.termsBoxes().at(0)->findText(s("60 days net")));
                // setCurrentIndex alone does not emit activated, so the signal is emitted by hand
                // to act as a user's choice; the field must then hold 60N.
                emit det.termsBoxes().at(0)->activated(det.termsBoxes().at(0)->currentIndex());
                EXPECT_EQ(table.fieldByName(s("TermsPayment")).asString(), s("60N"));
                clickButton(details, s(c.button));
            });
            dialog.DlgAddrBtnMoreClick();
            // The address dialog is always cancelled, so whether 60N is saved depends only on the
            // detail dialog's button.
            clickButton(dialog, s("BtnCancel"));
        });
        PickAddress(m_data, c.kind, {});
        table.refresh();
        ASSERT_TRUE(table.locate(s("ID"), id));
        EXPECT_EQ(table.fieldByName(s("TermsPayment")).asString() == s("60N"), c.saved) << c.dialogName << c.button;
    }
}

} // namespace
} // namespace kiro::test
