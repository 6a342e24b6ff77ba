#include "controls/ThmDBGrid.h"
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

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The shipped catalogues and address book, an empty project in SEK, and one
// article of our own whose group alone says what it is.
class CatalogueDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        app().setCurrentUserID(s("ANNA"));
        m_data.FormDataCreate();
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenLang() && m_data.OpenAddress() &&
                    m_data.OpenProjects() && m_data.OpenExternal() && m_data.OpenSpares());
        m_data.SetLangSystem(s("UK"));
        db::Dataset& projects = m_data.table(s("TableProjects"));
        projects.append();
        projects.fieldByName(s("Name")).setValue(s("Catalogue picks"));
        projects.fieldByName(s("ProjCurrency")).setValue(s("SEK"));
        ASSERT_TRUE(projects.post());
        m_data.CopySystemCurrencies(projects.fieldByName(s("ID")).asString());
        m_data.table(s("TableCurrencies")).refresh();
        db::Dataset& external = m_data.table(s("TableExternalProducts"));
        ASSERT_TRUE(external.append());
        external.fieldByName(s("Name")).setValue(s("XD-DOSE-1"));
        external.fieldByName(s("Description")).setValue(s("Dosing unit"));
        external.fieldByName(s("Group")).setValue(s("PUMPS"));
        external.fieldByName(s("Price")).setValue(99.5);
        external.fieldByName(s("Currency")).setValue(s("EUR"));
        ASSERT_TRUE(external.post());
    }

    db::Dataset& external() { return m_data.table(s("TableExternalProducts")); }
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
    const int all = external().recordCount();
    ScriptedInteraction script;
    script.expect(s("DlgExtProds"), [&](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgExtProds&>(d);
        EXPECT_TRUE(dialog.txtSearch()->hasFocus());
        QTest::keyClicks(dialog.txtSearch(), s("pump"));
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        // Ours by its group alone, and the one shipped article that says "pump".
        ASSERT_EQ(external().recordCount(), 2);
        EXPECT_TRUE(external().locate(s("Name"), s("XD-DOSE-1")));

        dialog.txtSearch()->setText(s("AV-GATE"));
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
        EXPECT_EQ(external().recordCount(), 2);
        const QString first = external().fieldByName(s("Name")).asString();
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Down);
        EXPECT_NE(external().fieldByName(s("Name")).asString(), first);
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Up);
        EXPECT_EQ(external().fieldByName(s("Name")).asString(), first);

        dialog.txtSearch()->clear();
        QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
        EXPECT_EQ(external().recordCount(), all);
        EXPECT_TRUE(dialog.isVisible());
        d.reject();
    });
    EXPECT_TRUE(PickCatalogueItem(m_data, false, false).isEmpty());
    EXPECT_EQ(productCount(), 0);
    EXPECT_FALSE(external().isFiltered());
}

TEST_F(CatalogueDialog, EnterOnTheGridOrADoubleClickChoosesTheRow)
{
    for (const bool doubleClick : {false, true}) {
        ScriptedInteraction script;
        script.expect(s("DlgExtProds"), [&](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgExtProds&>(d);
            dialog.txtSearch()->setText(s("av-gate-dn100"));
            QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
            ASSERT_EQ(external().recordCount(), 1);
            ThmDBGrid& grid = *dialog.grid();
            const QPoint at = grid.visualRect(grid.model()->index(0, 0)).center();
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
            if (doubleClick) {
                QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
            } else {
                grid.setFocus();
                QTest::keyClick(&grid, Qt::Key_Return);
            }
        });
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
    EXPECT_TRUE(PickCatalogueItem(m_data, false, false).isEmpty());
    EXPECT_EQ(productCount(), 0);
}

TEST_F(CatalogueDialog, MaintenanceRefusesWhatWouldSpoilTheCatalogue)
{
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
    TDlgExtProds dialog(m_data, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInteraction script;
        ASSERT_TRUE(external().append());
        external().fieldByName(s("Name")).setValue(s(c.name));
        external().fieldByName(s("Description")).setValue(s("Typed"));
        external().fieldByName(s("Price")).setValue(c.price);
        external().fieldByName(s("Currency")).setValue(s(c.currency));
        bool posted = false;
        try {
            posted = external().post();
        } catch (const db::DatabaseError& e) {
            ASSERT_TRUE(c.refusal) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(s(c.refusal))) << e.message().toStdString();
        }
        EXPECT_EQ(posted, c.refusal == nullptr);
        if (!posted) {
            EXPECT_EQ(external().state(), db::DatasetState::Insert);
            EXPECT_EQ(external().fieldByName(s("Description")).asString(), s("Typed"));
            external().cancel();
        }
    }
    // The quoted name is found by the search and picked as it is.
    dialog.txtSearch()->setText(s("'a\" 5%_"));
    dialog.txtSearchEnter();
    ASSERT_EQ(external().recordCount(), 1);
    EXPECT_EQ(dialog.chosenItem()->name, s("NEW-3 'a\" 5%_"));
}

TEST_F(CatalogueDialog, PriceCellTakesNumbersInTheUsersLocaleOnly)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    TDlgExtProds dialog(m_data, false);
    ASSERT_TRUE(external().locate(s("Name"), s("XD-DOSE-1")));
    GridModel& model = *dialog.grid()->gridModel();
    const int row = model.currentRow();
    EXPECT_EQ(model.cellText(row, 3), s("99,50"));
    EXPECT_TRUE(model.writeCell(row, 3, s("12,50")));
    EXPECT_EQ(external().fieldByName(s("Price")).asFloat(), 12.5);
    EXPECT_THROW(model.writeCell(row, 3, s("twelve")), db::FieldValueError);
    EXPECT_EQ(external().fieldByName(s("Price")).asFloat(), 12.5);
    external().cancel();
    QLocale::setDefault(previous);
}

TEST_F(CatalogueDialog, SupplierButtonTakesTheSupplierFromTheAddressBook)
{
    TDlgExtProds dialog(m_data, false);
    ASSERT_TRUE(external().locate(s("Name"), s("XD-DOSE-1")));
    ScriptedInteraction script;
    script.expect(s("DlgAddr"), [&](QDialog& d) {
        auto& addresses = dynamic_cast<TDlgAddr&>(d);
        EXPECT_EQ(addresses.addressKind(), TDlgAddr::KindSuppliers);
        addresses.searchField()->setText(s("GAUGECO"));
        clickButton(d, s("BtnOK"));
    });
    dialog.DlgExtProdsGridSupplierEditButtonClick();
    EXPECT_EQ(external().fieldByName(s("Supplier")).asString(), s("GAUGECO"));
    EXPECT_TRUE(external().post());
}

} // namespace
} // namespace kiro::test
