// Champion access: the spares catalogue takes this year's prices from the
// shipped price list through a definition made in the wizard, then again from
// the recent list, then through the definition shipped with the list; the
// customers take the rows of an old installation's Paradox table with the
// fields mapped by their names. Every merge says what it will do first, and
// the catalogue and the address book show the result.

#include "../import/ParadoxFixture.h"
#include "app/FormMain.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "dialogs/DlgAddr.h"
#include "import/RecentList.h"
#include "links/DlgExtProds.h"
#include "links/ImportPages.h"
#include "links/ImportSourcePages.h"
#include "links/ImportWizard.h"
#include "support/UserSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

namespace kiro::test {
namespace {

// Drives the import wizard end to end through scripted dialogs, then checks the databases and the
// screens that show the result. The fixture logs in with the champion password and deletes the
// recent-definitions file before and after each test, so a recent entry can come only from an
// earlier step of the same test. Each step queues its dialog handlers, expected file choices and
// message answers on m_script before the menu that opens them, then requires m_script.done(). The
// spares test runs three wizard passes over one price list. The customers test first writes a
// Paradox table with pxlib and maps its fields by equal names.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void dialogShot(QWidget& dialog, const QString& name)
{
    // Screenshots are optional: with KIRO_SHOTS unset or its folder not creatable, nothing is
    // written and the test runs the same.
    const QString folder = qEnvironmentVariable("KIRO_SHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        // Pending events are processed first so the grab shows the widget's latest state, not the
        // last painted one.
        QApplication::processEvents();
        dialog.grab().save(folder + u'/' + name + s(".png"));
    }
}

// The wizard page the window shows now, as the kind of page expected.
template <class Page>
Page* shownPage(QDialog& window)
{
    // A wrong window type is recorded as a failure but not fatal here; returning nullptr lets the
    // caller's ASSERT_NE end the handler.
    auto* main = dynamic_cast<TfrmImportMain*>(&window);
    EXPECT_NE(main, nullptr);
    return main ? dynamic_cast<Page*>(main->currentPage()) : nullptr;
}

// CUSTOMER.DB of an old installation: field names in its own letter case,
// Windows-1252 names, one customer KIRO knows with a new telephone number,
// a field KIRO has no place for.
QString writeLegacyCustomers(const QString& dir)
{
    // QFile::encodeName gives the local 8-bit bytes of the path, which pxlib needs as a char
    // pointer.
    const QByteArray path = QFile::encodeName(QDir(dir).filePath(s("CUSTOMER.DB")));
    pxdoc_t* doc = PX_new();
    const char* names[] = {"ID", "NAME", "Country", "TEL1", "Discount", "Turnover"};
    // The field array comes from the document's own allocator and is handed to PX_create_file.
    pxfield_t* fields = static_cast<pxfield_t*>(doc->malloc(doc, 6 * sizeof(pxfield_t), "test"));
    // Each entry is name, type, length and decimals: four Alpha fields of 10, 50, 30 and 30 bytes
    // and two 8-byte Number fields.
    fields[0] = {PX_strdup(doc, names[0]), pxfAlpha, 10, 0};
    fields[1] = {PX_strdup(doc, names[1]), pxfAlpha, 50, 0};
    fields[2] = {PX_strdup(doc, names[2]), pxfAlpha, 30, 0};
    fields[3] = {PX_strdup(doc, names[3]), pxfAlpha, 30, 0};
    fields[4] = {PX_strdup(doc, names[4]), pxfNumber, 8, 0};
    fields[5] = {PX_strdup(doc, names[5]), pxfNumber, 8, 0};
    // The table is created without a primary index; pxlib returns 0 on success.
    EXPECT_EQ(PX_create_file(doc, fields, 6, path.constData(), pxfFileTypNonIndexDB), 0);
    // The codepage is set on the open document before any record is inserted.
    PX_set_value(doc, "codepage", 1252);
    struct Row {
        const char *id, *name, *country, *tel;
        double discount, turnover;
    };
    const Row rows[] = {
        {"TESTBRUK", "Testfors Bruk AB", "SE", "+46 70 174 99 00", 8, 120000},
        {"AEROPUMP", "Ærø Pumper A/S", "DK", "+45 62 52 00 00", 4, 5000},
        {"SOCGEN", "Société des Eaux", "FR", "+33 1 44 00 00 00", 0, 250},
    };
    for (const Row& r : rows) {
        // These byte arrays must live until PX_insert_record returns, because the Alpha values
        // below only point into them.
        const QByteArray text[] = {toCp1252(s(r.id)), toCp1252(s(r.name)), toCp1252(s(r.country)),
                                   toCp1252(s(r.tel))};
        pxval_t* values[6];
        for (int i = 0; i < 6; ++i) {
            // Each value is zeroed so the members not set below stay zero.
            values[i] = static_cast<pxval_t*>(doc->malloc(doc, sizeof(pxval_t), "test"));
            std::memset(values[i], 0, sizeof(pxval_t));
        }
        for (int i = 0; i < 4; ++i) {
            values[i]->type = pxfAlpha;
            // pxval_t takes a non-const pointer; the bytes are still owned by text and are not
            // freed here.
            values[i]->value.str.val = const_cast<char*>(text[i].constData());
            values[i]->value.str.len = int(text[i].size());
        }
        values[4]->type = pxfNumber;
        values[4]->value.dval = r.discount;
        values[5]->type = pxfNumber;
        values[5]->value.dval = r.turnover;
        EXPECT_GE(PX_insert_record(doc, values), 0);
        // Only the value structs are freed after each insert; the strings belong to text.
        for (pxval_t* v : values)
            doc->free(doc, v);
    }
    // Close writes out the file; delete then releases the document.
    PX_close(doc);
    PX_delete(doc);
    // The path goes back as a QString so it can be queued as the file the wizard's open dialog
    // returns.
    return QFile::decodeName(path);
}

class ImportMerge : public UserSession {
protected:
    ImportMerge() { m_password = s("champion"); }
    void SetUp() override
    {
        // Removal comes before UserSession::SetUp, so the application starts with no recent
        // definition.
        QFile::remove(import::RecentList().path());
        UserSession::SetUp();
    }
    void TearDown() override
    {
        UserSession::TearDown();
        // Removed again after the session ends, so the definition saved here does not reach later
        // tests.
        QFile::remove(import::RecentList().path());
    }

    // Reads only the first matching row, with key bound to the first placeholder; no match gives
    // an empty list, so size checks tell "missing" from "present".
    QStringList row(const char* database, const QString& sql, const QString& key)
    {
        db::Query q(data().database(s(database)), sql);
        q.bindValue(0, key);
        q.open();
        QStringList out;
        for (int i = 0; !q.eof() && i < q.fieldCount(); ++i)
            out << q.field(i).asString();
        return out;
    }
    QStringList spare(const char* name)
    {
        // "24h" is quoted because the column name starts with a digit; the six columns come back
        // in this order, index 0 to 5.
        return row("DatabaseSpares", s("SELECT Description, Price, Currency, Segment, Supplier, \"24h\" FROM Spares "
                                       "WHERE Name = ?"),
                   s(name));
    }
    int count(const char* database, const char* table)
    {
        // The table name is pasted into the SQL, so only the literal names used here belong in it.
        db::Query q(data().database(s(database)), s("SELECT COUNT(*) FROM ") + s(table));
        q.open();
        return q.field(0).asInteger();
    }
    // The wizard loads rows into a Spares table in the private database; after a finish or a
    // cancel this table must be gone.
    bool stagingLeft() { return data().privateDatabase().tableExists(s("Spares")); }

    // Copies on the copy page and leaves the wizard with Done; the questions
    // after it (save the definition, the merge summary) are queued first.
    void copyAndFinish(QDialog& window, const char* shotName)
    {
        auto* copy = shownPage<TImportCopyDataFrame>(window);
        ASSERT_NE(copy, nullptr);
        copy->btnOK()->click();
        // On any status but "Done!" the copy page's conclusion text is printed so the cause shows.
        ASSERT_EQ(copy->lblStatus()->text(), s("Done!")) << copy->mmoConclusion()->toPlainText().toStdString();
        dialogShot(window, s(shotName));
        copy->btnDone()->click();
    }

    // The spares catalogue as a user opens it for a new product: the
    // article is found by a search and shows its price; nothing is picked.
    void lookUpSpare(const char* article, double price, const char* shotName)
    {
        // The handler is queued first because the menu below opens the catalogue modally.
        m_script.expect(s("DlgExtProds"), [=](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgExtProds&>(d);
            QTest::keyClicks(dialog.txtSearch(), s(article));
            // Return runs the search; the loop keeps the last row whose Name matches exactly.
            QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
            ThmDBGrid& grid = *dialog.grid();
            int found = -1;
            for (int r = 0; r < grid.model()->rowCount(); ++r)
                if (grid.rowValue(r, s("Name")).toString() == s(article))
                    found = r;
            ASSERT_GE(found, 0) << article;
            EXPECT_DOUBLE_EQ(grid.rowValue(found, s("Price")).toDouble(), price);
            dialogShot(d, s(shotName));
            // Rejecting closes the catalogue without picking a product.
            d.reject();
        });
        chooseMenu(s("MenuProjectNewProdSpare"));
        ASSERT_TRUE(m_script.done());
    }
};

TEST_F(ImportMerge, SparesComeFromThePriceListThroughANewDefinitionTheRecentListAndTheShippedOne)
{
    ASSERT_TRUE(menuEnabled(s("MenuToolsImportSpares"))) << "champion access shows the Tools menu";
    clickNode({s("Voorbeeld dairy")});
    expectPagesShowSelection();
    const int before = count("DatabaseSpares", "Spares");
    // The seal's six columns before the import, used later to prove which ones changed.
    const QStringList sealBefore = spare("SP-SEAL-28-CSIC");
    ASSERT_EQ(sealBefore.size(), 6) << "the shipped catalogue holds the seal";

    const QString book = TestWorkspace::resourcesDir() + s("/Import/Spare parts price list 2027.fods");
    // The start page gets the name without an extension; the saved definition and its recent entry
    // carry ".DBI", as checked after pass 2.
    const QString definition = m_ws.tmpDir() + s("/Spares 2027.DBI");

    // 1. A new definition: the price sheet's block with its header row, the fields mapped by hand.
    m_script.expect(s("frmImportMain"), [&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), s("KIRO - Import spares"));
        auto* start = shownPage<TfrmImportStartFrame>(window);
        ASSERT_NE(start, nullptr);
        start->rbNew()->click();
        start->edtNew()->setText(m_ws.tmpDir() + s("/Spares 2027"));
        dialogShot(window, s("merge-1-start"));
        start->btnNext()->click();

        auto* type = shownPage<TfrmImportSourceTypeFrame>(window);
        ASSERT_NE(type, nullptr);
        // Row 0 of the type list must be Excel; the queued file answers the open dialog that Next
        // brings up.
        type->lstType()->setCurrentRow(0);
        ASSERT_EQ(type->lstType()->currentItem()->text(), s("Excel"));
        m_script.expectFiles({book});
        type->btnNext()->click();

        auto* excel = shownPage<TImportDataSourceExcelFrame>(window);
        ASSERT_NE(excel, nullptr);
        // The workbook loads in the background; polling every 100 ms for at most 600 turns allows
        // 60 seconds.
        for (int waited = 0; excel->loading() && waited < 600; ++waited)
            QTest::qWait(100);
        ASSERT_FALSE(excel->loading());
        ASSERT_EQ(excel->tabsSource()->count(), 2);
        EXPECT_EQ(excel->tabsSource()->tabText(0), s("Read me"));
        excel->tabsSource()->setCurrentIndex(1);
        // The block is columns 1 to 6 and rows 3 to 15, shown as A3:F15; with row 3 as the header,
        // 13 rows leave the 12 data rows the preview must show.
        excel->setSelection({1, 3, 6, 15});
        excel->chkHeader()->setChecked(true);
        EXPECT_EQ(excel->lblSelection()->text(), s("A3:F15"));
        dialogShot(window, s("merge-2-price-sheet"));
        excel->btnNext()->click();

        auto* fields = shownPage<TImportFieldsMapFrame>(window);
        ASSERT_NE(fields, nullptr) << "the staging table's pages fill themselves";
        // Each call names the catalogue field first and the sheet column that feeds it second.
        fields->setSourceFor(s("Name"), s("Article no."));
        fields->setSourceFor(s("Description"), s("Description"));
        fields->setSourceFor(s("Group"), s("Group"));
        fields->setSourceFor(s("Price"), s("List price"));
        fields->setSourceFor(s("Currency"), s("Currency"));
        dialogShot(window, s("merge-3-fields"));
        fields->btnNext()->click();

        auto* copy = shownPage<TImportCopyDataFrame>(window);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->tblPreview()->rowCount(), 12);
        EXPECT_EQ(copy->tblPreview()->item(0, 0)->text(), s("SP-IMP-ES65-160"));
        dialogShot(window, s("merge-4-preview"));
        // Both answers are queued before the copy: Yes saves the definition and puts it on the
        // recent list, which pass 2 relies on; the summary's 5 new rows are why the count rises by
        // 5.
        m_script.expectMessage(s("Save changes for the import?"), MsgCodeYes);
        m_script.expectMessage(s("12 rows for Spares: 5 new, 7 updated"), MsgCodeYes);
        copyAndFinish(window, "merge-5-copied");
    });
    chooseMenu(s("MenuToolsImportSpares"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_FALSE(stagingLeft());
    EXPECT_EQ(count("DatabaseSpares", "Spares"), before + 5);
    // The mapped fields changed; segment, supplier and 24-hour service were not mapped and stay.
    EXPECT_EQ(spare("SP-SEAL-28-CSIC"),
              (QStringList{sealBefore[0], s("1220"), s("DKK"), sealBefore[3], sealBefore[4], sealBefore[5]}));
    // A new article has no segment or supplier, and its 24-hour flag reads back as "False".
    EXPECT_EQ(spare("SP-GSK-ES80-SET"),
              (QStringList{s("Gasket set ES 80, casing and cover"), s("64"), s("EUR"), QString(), QString(), s("False")}));
    lookUpSpare("SP-GSK-ES80-SET", 64, "merge-6-catalogue");
    expectPagesShowSelection();

    // 2. The same definition from the recent list, straight to the copy with OK: all 12 are known now.
    m_script.expect(s("frmImportMain"), [&](QDialog& window) {
        auto* start = shownPage<TfrmImportStartFrame>(window);
        ASSERT_NE(start, nullptr);
        // Recent is preselected because pass 1 saved the definition; OK goes straight to the copy
        // page.
        ASSERT_TRUE(start->rbRecent()->isChecked());
        start->btnOK()->click();
        // All 12 articles now exist, so the summary expects 0 new and the count stays at before +
        // 5.
        m_script.expectMessage(s("12 rows for Spares: 0 new, 12 updated"), MsgCodeYes);
        copyAndFinish(window, "merge-7-again");
    });
    chooseMenu(s("MenuToolsImportSpares"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_EQ(count("DatabaseSpares", "Spares"), before + 5);
    EXPECT_EQ(import::RecentList().files().value(0), definition);

    // 3. The definition shipped with the list, copied away with it: it finds
    // the workbook beside itself. Cancelled on the copy page: nothing merged.
    const QString away = m_ws.tmpDir() + s("/mail");
    ASSERT_TRUE(QDir().mkpath(away));
    // The workbook and its shipped definition are copied together into one folder away from the
    // resources, so the definition has to find the workbook beside itself.
    QFile::copy(book, away + s("/Spare parts price list 2027.fods"));
    QFile::copy(TestWorkspace::resourcesDir() + s("/Import/Spare parts price list 2027.dbi"),
                away + s("/Spare parts price list 2027.dbi"));
    data().database(s("DatabaseSpares")).exec(s("UPDATE Spares SET Price = 1 WHERE Name = 'SP-WR-ES65'"));
    m_script.expect(s("frmImportMain"), [&](QDialog& window) {
        auto* start = shownPage<TfrmImportStartFrame>(window);
        ASSERT_NE(start, nullptr);
        start->rbExisting()->click();
        start->edtExisting()->setText(away + s("/Spare parts price list 2027.dbi"));
        start->btnOK()->click();
        auto* copy = shownPage<TImportCopyDataFrame>(window);
        ASSERT_NE(copy, nullptr) << "the shipped definition is complete";
        EXPECT_EQ(copy->tblPreview()->rowCount(), 12);
        // Cancel on the copy page, with no message queued, must leave both the catalogue and the
        // staging table untouched.
        copy->btnCancel()->click();
    });
    chooseMenu(s("MenuToolsImportSpares"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_EQ(spare("SP-WR-ES65").value(1), s("1")) << "cancelled: nothing merged";
    EXPECT_FALSE(stagingLeft());
}

TEST_F(ImportMerge, CustomersComeFromALegacyParadoxTableMappedByEqualNames)
{
    ASSERT_TRUE(QDir().mkpath(m_ws.tmpDir() + s("/legacy")));
    const QString table = writeLegacyCustomers(m_ws.tmpDir() + s("/legacy"));
    // Address, commission and currency are absent from the Paradox table, so an update must keep
    // these values.
    const QStringList before = row("DatabaseAddress", s("SELECT Address, Commission, Currency FROM Customers WHERE ID = ?"),
                                   s("TESTBRUK"));
    ASSERT_EQ(before.size(), 3);
    const int customers = count("DatabaseAddress", "Customers");

    m_script.expect(s("frmImportMain"), [&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), s("KIRO - Import customers"));
        auto* start = shownPage<TfrmImportStartFrame>(window);
        ASSERT_NE(start, nullptr);
        start->rbNew()->click();
        start->edtNew()->setText(m_ws.tmpDir() + s("/customers"));
        start->btnNext()->click();
        auto* type = shownPage<TfrmImportSourceTypeFrame>(window);
        ASSERT_NE(type, nullptr);
        // The Paradox row is looked up by its name in the type list instead of a fixed position.
        type->lstType()->setCurrentRow(int(import::sourceTypeNames().indexOf(s("Paradox"))));
        m_script.expectFiles({table});
        type->btnNext()->click();
        // The Paradox source shows a plain page with only Next to press.
        auto* legacy = shownPage<TImportPageFrame>(window);
        ASSERT_NE(legacy, nullptr);
        dialogShot(window, s("merge-customers-1-legacy"));
        legacy->btnNext()->click();

        auto* fields = shownPage<TImportFieldsMapFrame>(window);
        ASSERT_NE(fields, nullptr);
        // Equal names match whatever the letter case: Name takes NAME and Tel1 takes TEL1, while
        // Address finds no source and stays empty.
        fields->btnMapEqualClick();
        EXPECT_EQ(fields->sourceFor(s("ID")), s("ID"));
        EXPECT_EQ(fields->sourceFor(s("Name")), s("NAME"));
        EXPECT_EQ(fields->sourceFor(s("Tel1")), s("TEL1"));
        EXPECT_EQ(fields->sourceFor(s("Address")), QString());
        dialogShot(window, s("merge-customers-2-equal-names"));
        fields->btnNext()->click();
        // No here means no definition is saved; TESTBRUK already exists, so of 3 rows 1 is updated
        // and 2 are new, and the count rises by 2.
        m_script.expectMessage(s("Save changes for the import?"), MsgCodeNo);
        m_script.expectMessage(s("3 rows for Customers: 2 new, 1 updated"), MsgCodeYes);
        copyAndFinish(window, "merge-customers-3-copied");
    });
    chooseMenu(s("MenuToolsImportCustomers"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_EQ(count("DatabaseAddress", "Customers"), customers + 2);
    // The telephone number and discount 8 come from the table; the other three columns must equal
    // the values read before.
    EXPECT_EQ(row("DatabaseAddress", s("SELECT Tel1, Discount, Address, Commission, Currency FROM Customers WHERE ID = ?"),
                  s("TESTBRUK")),
              (QStringList{s("+46 70 174 99 00"), s("8")} + before))
        << "the unmapped address, commission and currency stay";
    // The accented name, stored as Windows-1252 bytes, must read back unchanged.
    EXPECT_EQ(row("DatabaseAddress", s("SELECT Name, Country FROM Customers WHERE ID = ?"), s("AEROPUMP")),
              (QStringList{s("Ærø Pumper A/S"), s("DK")}));

    // The address book shows the new customer.
    m_script.expect(s("DlgAddr"), [](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgAddr&>(d);
        // Typing part of the name is enough to bring SOCGEN into the grid.
        QTest::keyClicks(dialog.searchField(), s("Soci"));
        ThmDBGrid& grid = *dialog.grid();
        bool found = false;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            found = found || grid.rowValue(r, s("ID")).toString() == s("SOCGEN");
        EXPECT_TRUE(found);
        dialogShot(d, s("merge-customers-4-address-book"));
        d.reject();
    });
    chooseMenu(s("MenuToolsEditCust"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
