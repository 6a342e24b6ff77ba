// The import wizard driven through its real pages offscreen: a legacy
// Paradox table (written by the test with pxlib) copied into a KIRO
// database, with the destination fixed as the program's imports fix it.
#include "../import/OdbcFixture.h"
#include "../import/ParadoxFixture.h"
#include "../import/WorkbookFixture.h"
#include "core/Messages.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "import/ConfigFile.h"
#include "import/ImportData.h"
#include "import/OdbcData.h"
#include "import/RecentList.h"
#include "links/ImportDestPages.h"
#include "links/ImportPages.h"
#include "links/ImportSourcePages.h"
#include "links/ImportWizard.h"
#include "support/MdbWriter.h"
#include "support/ScriptedInteraction.h"
#include "support/UserSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::clickButton;
using kiro::test::ScriptedInteraction;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class ImportWizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Test mode has to be on before RecentList().path() is asked for, so that the removed file
        // is the test's recent list and not the user's. Clearing it gives every test an empty
        // recent list, and the first test relies on that when it expects the New choice checked
        // and Recent disabled.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(import::RecentList().path());
        // The returned path of the written Paradox table is later handed to expectFiles, so the
        // scripted file prompt answers with it.
        legacyTable = kiro::test::writeCustomers(legacy.path());
        db::Connection c;
        // The destination directory is a fresh temporary one, so the database has to be created
        // here.
        c.open(kiroDir.path(), db::Connection::OpenMode::CreateIfMissing);
        // These four fields are what the field map shows as its four rows. Name, Since and Active
        // have equally named source fields. Comment has none and is mapped to Notes by hand.
        c.createTable({s("Customers"),
                       {db::FieldDef::text(s("Name"), 40), db::FieldDef::dateTime(s("Since")),
                        db::FieldDef::boolean(s("Active")), db::FieldDef::memo(s("Comment"))},
                       {},
                       {}});
    }
    void TearDown() override
    {
        // The file is removed while test mode is still on, so the path is again the test's own.
        QFile::remove(import::RecentList().path());
        QStandardPaths::setTestModeEnabled(false);
    }

    // The wizard as the program's merges set it up: the destination fixed,
    // its two pages automatic.
    void fixDestination(TVUVedezoDialog& wizard)
    {
        // With DefaultDestType and DefaultDestParameters set, the destination comes from the
        // wizard and not from the definition, which is why a saved definition has an empty
        // destination type.
        wizard.DefaultDestType = s("Paradox");
        wizard.DefaultDestParameters = {s("DatabaseName=") + kiroDir.path(), s("Table=Customers")};
        // Only the destination type and destination select pages are marked automatic, every other
        // page type is shown. The first test checks that Next and Back both pass over the
        // automatic pages.
        wizard.OnPageChange = [](TPageType type, IPage*, bool& automatic) {
            automatic = type == TPageType::ptDestinationType || type == TPageType::ptDestinationSelect;
        };
    }

    // Opens its own connection on each call, so it counts whatever the wizard's copy has put into
    // Customers by then.
    int rows()
    {
        db::Connection c;
        c.open(kiroDir.path());
        // Each copy of the two legacy records adds two rows, so the first test expects 2, then 4,
        // then 6.
        db::Query q(c, s("SELECT COUNT(*) AS n FROM Customers"));
        q.open();
        return q.value(s("n")).toInt();
    }

    // dynamic_cast gives nullptr when the current page is not a TImportPageFrame. Callers that
    // chain a button call straight onto the result assume the page is one.
    static TImportPageFrame* shown(TVUVedezoDialog& wizard)
    {
        return dynamic_cast<TImportPageFrame*>(wizard.window()->currentPage());
    }

    // With KIRO_SHOTS_DIR set, the window as it is now, for the eye.
    static void shot(TVUVedezoDialog& wizard, const char* name)
    {
        const QString dir = qEnvironmentVariable("KIRO_SHOTS_DIR");
        // Without KIRO_SHOTS_DIR nothing is grabbed, so the shots never affect a test's outcome.
        if (dir.isEmpty())
            return;
        // Pending events are processed first so the grab shows the window after its latest
        // changes.
        QApplication::processEvents();
        // The file lands at KIRO_SHOTS_DIR/<name>.png, for example "1-start-new.png".
        wizard.window()->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name) + s(".png"));
    }

    // odbc.path and setSystemSources/setUserSources on this member are what the ODBC test uses.
    kiro::test::OdbcEnvironment odbc;
    // legacy holds the Paradox source, kiroDir the destination database and defs the import
    // definitions. Each is a new temporary directory per test.
    QTemporaryDir legacy, kiroDir, defs;
    QString legacyTable;
};

} // namespace

TEST_F(ImportWizard, ANewDefinitionWalksThePagesMapsEqualNamesAndCopies)
{
    // The handler given to expect runs while Execute shows the window with that object name.
    // expectMessage and expectFiles queue the answers for the next message and file prompt, so
    // each one is queued before the click that raises it.
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    const QString definition = defs.filePath(s("customers.dbi"));
    script.expect(s("frmImportMain"), [&](QDialog&) {
        auto* start = dynamic_cast<TfrmImportStartFrame*>(shown(wizard));
        ASSERT_NE(start, nullptr);
        EXPECT_TRUE(start->rbNew()->isChecked()) << "no recent definitions: a new one";
        shot(wizard, "1-start-new");
        EXPECT_FALSE(start->rbRecent()->isEnabled());
        EXPECT_FALSE(start->btnOK()->isEnabled());
        // Next with an empty file name is refused with this message, and the wizard stays on its
        // first page.
        script.expectMessage(s("Filename is missing."), MsgCodeOK);
        start->btnNext()->click();
        EXPECT_EQ(wizard.currentIndex(), 0);
        start->edtNew()->setText(definition);
        start->btnNext()->click();

        auto* type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        ASSERT_NE(type, nullptr);
        // Next stays disabled until a source type is chosen.
        EXPECT_FALSE(type->btnNext()->isEnabled());
        // The row is looked up from sourceTypeNames, so the test does not depend on the order of
        // the list.
        type->lstType()->setCurrentRow(int(import::sourceTypeNames().indexOf(s("Paradox"))));
        shot(wizard, "2-source-type");
        script.expectFiles({legacyTable});
        type->btnNext()->click();

        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptSourceSelect);
        shot(wizard, "3-source-paradox");
        // With the destination pages automatic, one Next from the source page lands on the field
        // map, and one Back returns to the source page.
        shown(wizard)->btnNext()->click();
        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptFields) << "the destination pages run by themselves";
        shown(wizard)->btnBack()->click();
        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptSourceSelect) << "and Back passes them too";
        shown(wizard)->btnNext()->click();

        auto* fields = dynamic_cast<TImportFieldsMapFrame*>(shown(wizard));
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->dxTreeFields()->topLevelItemCount(), 4);
        // Next is disabled while no field is mapped.
        EXPECT_FALSE(fields->btnNext()->isEnabled());
        // Map-equal pairs each destination field with a source field of the same name. Comment has
        // no such source, so it stays empty until it is set to Notes.
        fields->btnMapEqualClick();
        EXPECT_EQ(fields->sourceFor(s("Since")), s("Since"));
        EXPECT_EQ(fields->sourceFor(s("Comment")), QString());
        fields->setSourceFor(s("Comment"), s("Notes"));
        shot(wizard, "5-fields");
        // Once all four fields are mapped Next becomes enabled. ASSERT stops the handler here,
        // because the steps below need the copy page.
        ASSERT_TRUE(fields->btnNext()->isEnabled());
        fields->btnNext()->click();

        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        const QString conclusion = copy->mmoConclusion()->toPlainText();
        // The summary lists source, destination (with the platform's path separators) and the
        // mapping in destination field order, each block separated by a blank line.
        EXPECT_TRUE(conclusion.startsWith(s("Source:\nParadox, "))) << conclusion.toStdString();
        EXPECT_TRUE(conclusion.contains(s("\n\nDestination:\nParadox, ") + QDir::toNativeSeparators(kiroDir.path()) +
                                        s(", Customers\n\nFields mapping:\nName = Name\nSince = Since\nActive = Active\n"
                                          "Comment = Notes")))
            << conclusion.toStdString();
        // The preview shows the two records of the legacy table before anything is copied.
        EXPECT_EQ(copy->tblPreview()->rowCount(), 2);
        EXPECT_FALSE(copy->btnDone()->isVisible());
        shot(wizard, "6-copy-preview");
        // The copy finishes inside the click, because the status reads Done! right after it and OK
        // is hidden while Done appears.
        copy->btnOK()->click();
        EXPECT_EQ(copy->lblStatus()->text(), s("Done!"));
        shot(wizard, "7-copy-done");
        EXPECT_FALSE(copy->btnOK()->isVisible());
        ASSERT_TRUE(copy->btnDone()->isVisible());
        // Done on a definition changed in this run asks to save it, and Yes writes the file.
        script.expectMessage(s("Save changes for the import?"), MsgCodeYes);
        copy->btnDone()->click();
    });
    EXPECT_TRUE(wizard.Execute());
    EXPECT_TRUE(script.done());
    EXPECT_EQ(rows(), 2);
    // After the run ImportFile holds the definition path, and the recent list holds exactly that
    // one file.
    EXPECT_EQ(wizard.ImportFile, definition);
    EXPECT_EQ(import::RecentList().files(), QStringList{definition});

    import::TConfigFile saved(definition);
    saved.read();
    EXPECT_EQ(saved.sourceType(), s("Paradox"));
    // The saved source keeps the Paradox table name CUSTOMER and all four field pairs. The
    // destination type is empty because the destination was the wizard's default.
    EXPECT_EQ(saved.sourceParameter(s("Table")), s("CUSTOMER"));
    EXPECT_EQ(saved.destinationType(), QString()) << "the fixed destination is not the definition's";
    EXPECT_EQ(saved.fields().size(), 4);

    // The same definition again, from the recent list with OK: straight to the copy page.
    TVUVedezoDialog again;
    fixDestination(again);
    script.expect(s("frmImportMain"), [&](QDialog&) {
        auto* start = dynamic_cast<TfrmImportStartFrame*>(shown(again));
        ASSERT_TRUE(start->rbRecent()->isChecked());
        EXPECT_TRUE(start->btnOK()->isDefault());
        start->btnOK()->click();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(again));
        ASSERT_NE(copy, nullptr);
        copy->btnOK()->click();
        copy->btnDone()->click();
    });
    EXPECT_TRUE(again.Execute());
    EXPECT_EQ(rows(), 4);

    // Unattended, the same definition runs without a page.
    TVUVedezoDialog unattended;
    fixDestination(unattended);
    // Unattended with ImportFile set, Execute runs the saved definition without showing a page. A
    // definition file that does not exist makes it throw ImportError.
    unattended.UnattendedImport = true;
    unattended.ImportFile = definition;
    EXPECT_TRUE(unattended.Execute());
    EXPECT_EQ(rows(), 6);
    unattended.ImportFile = defs.filePath(s("nothing.dbi"));
    EXPECT_THROW(unattended.Execute(), import::ImportError);
}

TEST_F(ImportWizard, OKNeedsAMappedFieldAndAnotherDefinitionStartsTheLaterPagesAfresh)
{
    // A definition with a source type and directory but no table and no fields: too little for OK.
    const QString empty = defs.filePath(s("EMPTY.DBI"));
    {
        import::TConfigFile def(empty);
        def.setSourceType(s("Paradox"));
        def.setSourceParameter(s("DatabaseName"), legacy.path());
        // Written and closed before the wizard opens it.
        def.write();
    }
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    // A preset ImportFile makes the start page select the existing-definition choice.
    wizard.ImportFile = empty;
    script.expect(s("frmImportMain"), [&](QDialog&) {
        auto* start = dynamic_cast<TfrmImportStartFrame*>(shown(wizard));
        ASSERT_TRUE(start->rbExisting()->isChecked());
        // OK on the incomplete definition shows this message, and the wizard stays on the start
        // page.
        script.expectMessage(s("One or more settings for the import is missing!"), MsgCodeOK);
        start->btnOK()->click();
        ASSERT_EQ(wizard.currentIndex(), 0) << "refused: the page stays";

        start->btnNext()->click();
        auto* type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->lstType()->currentItem()->text(), s("Paradox"));
        type->lstType()->setCurrentRow(0); // Excel, then back
        type->btnBack()->click();
        // Leaving and returning with the same definition keeps the later pages as they were, so
        // the Excel choice is still current.
        start->btnNext()->click(); // the same definition: the choice stays
        type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        EXPECT_EQ(type->lstType()->currentItem()->text(), s("Excel"));
        type->btnBack()->click();

        // A new definition name resets the later pages: no source type is selected and Next is off
        // again.
        start->rbNew()->click();
        start->edtNew()->setText(defs.filePath(s("other")));
        start->btnNext()->click();
        type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->lstType()->currentRow(), -1) << "another definition: the later pages start afresh";
        EXPECT_FALSE(type->btnNext()->isEnabled());
        // Nothing was changed in the new definition, so Cancel asks nothing and writes no file.
        type->btnCancel()->click();
    });
    EXPECT_FALSE(wizard.Execute());
    EXPECT_TRUE(script.done());
    // The given name "other" gets the extension .DBI appended, the same as "spares" becomes
    // spares.DBI later.
    EXPECT_EQ(wizard.ImportFile, defs.filePath(s("other.DBI")));
    EXPECT_FALSE(QFileInfo::exists(defs.filePath(s("other.DBI")))) << "nothing changed in the new one, nothing asked";
}

TEST_F(ImportWizard, CancelYesLeavesNothingAndNoGoesOnWithoutADuplicate)
{
    // A complete definition mapping two fields, so OK can go straight to the copy page.
    const QString def = defs.filePath(s("run.dbi"));
    {
        import::TConfigFile d(def);
        d.setSourceType(s("Paradox"));
        d.setSourceParameter(s("DatabaseName"), legacy.path());
        d.setSourceParameter(s("Table"), s("CUSTOMER"));
        d.setFields({{s("Name"), s("Name")}, {s("Since"), s("Since")}});
        d.write();
    }
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    wizard.ImportFile = def;
    bool askOnce = true;
    // The progress callback asks for a cancel whenever the copy reports position 1. The wizard
    // then asks "Cancel import?" before stopping.
    wizard.OnCopyingProgress = [&](int position, int, bool& cancel) { cancel = askOnce && position == 1; };
    script.expect(s("frmImportMain"), [&](QDialog&) {
        shown(wizard)->btnOK()->click();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        script.expectMessage(s("Cancel import?"), MsgCodeYes);
        copy->btnOK()->click();
        EXPECT_EQ(copy->lblStatus()->text(), s("Canceled!"));
        // Answering Yes stops the copy and leaves the table empty; the record already copied is
        // not kept.
        EXPECT_EQ(rows(), 0);
        // OK is enabled again after a cancel, so the copy can be started once more.
        ASSERT_TRUE(copy->btnOK()->isEnabled());
        script.expectMessage(s("Cancel import?"), MsgCodeNo);
        // The second run hits the same cancel request at position 1. This time No is answered and
        // the copy carries on to Done.
        copy->btnOK()->click();
        EXPECT_EQ(copy->lblStatus()->text(), s("Done!"));
        copy->btnDone()->click();
    });
    EXPECT_TRUE(wizard.Execute());
    EXPECT_TRUE(script.done());
    // Two rows, not three: neither the cancelled run nor the continued one writes a record twice.
    EXPECT_EQ(rows(), 2) << "declined: the copy goes on, no record twice";
}

TEST_F(ImportWizard, ASheetRangeWithItsHeaderRowGoesIntoAKiroTable)
{
    // A workbook file written by the fixture, used as the Excel source.
    const QString book = defs.filePath(s("Spare prices.fods"));
    kiro::test::writeWorkbook(book);
    {
        db::Connection c;
        c.open(kiroDir.path());
        // Description is only 4 characters wide, so longer sheet text has to be cut in the
        // preview.
        c.createTable({s("Spares"),
                       {db::FieldDef::text(s("Name"), 10), db::FieldDef::text(s("Description"), 4),
                        db::FieldDef::floating(s("Price"))},
                       {},
                       {}});
    }
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    wizard.setDialogCaption(s("Import spares"));
    // The default destination is set but OnPageChange is not, so both destination pages are shown
    // this time.
    wizard.DefaultDestType = s("Paradox");
    wizard.DefaultDestParameters = {s("DatabaseName=") + kiroDir.path(), s("Table=Spares")};
    QString sheets;
    script.expect(s("frmImportMain"), [&](QDialog& window) {
        EXPECT_EQ(window.windowTitle(), s("Import spares"));
        auto* start = dynamic_cast<TfrmImportStartFrame*>(shown(wizard));
        start->edtNew()->setText(defs.filePath(s("spares")));
        start->btnNext()->click();
        auto* type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        type->lstType()->setCurrentRow(0);
        script.expectFiles({book});
        type->btnNext()->click();

        auto* excel = dynamic_cast<TImportDataSourceExcelFrame*>(shown(wizard));
        ASSERT_NE(excel, nullptr);
        EXPECT_FALSE(excel->btnNext()->isEnabled()) << "not before the workbook is loaded";
        // The workbook is converted in the background. This waits at most 600 × 100 ms, 60
        // seconds, for loading to end.
        for (int waited = 0; excel->loading() && waited < 600; ++waited)
            QTest::qWait(100);
        ASSERT_FALSE(excel->loading());
        ASSERT_EQ(excel->tabsSource()->count(), 3);
        EXPECT_EQ(excel->tabsSource()->tabText(1), s("Second sheet"));
        // The directory of converted sheets is kept to check afterwards that the wizard removed
        // it.
        sheets = excel->sheetDirectory();
        // The rectangle is left column, top row, right column, bottom row: columns 2..4 are B..D
        // and rows 2..11, giving B2:D11.
        excel->setSelection({2, 2, 4, 11});
        EXPECT_EQ(excel->lblSelection()->text(), s("B2:D11"));
        excel->tabsSource()->setCurrentIndex(1);
        // A selection does not follow a tab change, so after returning to the first sheet it is
        // set again.
        EXPECT_EQ(excel->lblSelection()->text(), s("A1:A1")) << "another sheet starts at A1";
        excel->tabsSource()->setCurrentIndex(0);
        excel->setSelection({2, 2, 4, 11});
        // With the header box checked, row 2 gives the field names and rows 3 to 11 are data. That
        // is the 9 preview rows, the first of them labelled row 3.
        EXPECT_TRUE(excel->chkHeader()->isChecked());
        shot(wizard, "3-source-excel");
        excel->btnNext()->click();

        // The destination pages, shown this time.
        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptDestinationType);
        shot(wizard, "4a-destination-type");
        shown(wizard)->btnNext()->click();
        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptDestinationSelect);
        shot(wizard, "4b-destination-kiro");
        shown(wizard)->btnNext()->click();

        auto* fields = dynamic_cast<TImportFieldsMapFrame*>(shown(wizard));
        ASSERT_NE(fields, nullptr);
        // The source names here are the header-row texts of the selected range.
        fields->setSourceFor(s("Name"), s("Code"));
        fields->setSourceFor(s("Description"), s("Name"));
        fields->setSourceFor(s("Price"), s("Price"));
        fields->btnNext()->click();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->tblPreview()->rowCount(), 9);
        EXPECT_EQ(copy->tblPreview()->verticalHeaderItem(0)->text(), s("sheet Prices, row 3"));
        // The cell is cut to Description's width of 4 and a marker is added to show it was cut.
        // The stored value is plain "Part".
        EXPECT_EQ(copy->tblPreview()->item(0, 1)->text(), s("Part \u2702")) << "cut to the field's width and marked";
        shot(wizard, "6-copy-preview-excel");
        copy->btnOK()->click();
        ASSERT_EQ(copy->lblStatus()->text(), s("Done!"));
        // No means the new definition is not saved, while the copied rows stay.
        script.expectMessage(s("Save changes for the import?"), MsgCodeNo);
        copy->btnDone()->click();
    });
    EXPECT_TRUE(wizard.Execute());
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(sheets.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sheets)) << "the sheet files go when the wizard ends";
    EXPECT_FALSE(QFileInfo::exists(defs.filePath(s("spares.DBI")))) << "not saved on No";
    db::Connection c;
    c.open(kiroDir.path());
    // Ordered by Name so that C1, the first code, is the row checked.
    db::Query q(c, s("SELECT Name, Description, Price FROM Spares ORDER BY Name"));
    q.open();
    EXPECT_EQ(q.value(s("Name")).toString(), s("C1"));
    EXPECT_EQ(q.value(s("Description")).toString(), s("Part"));
    EXPECT_DOUBLE_EQ(q.value(s("Price")).toDouble(), 1.25);
}

namespace {

QString cell(QTableView* grid, int row, int column)
{
    // Reads the model's display data for the cell, so it sees what the grid shows.
    return grid->model()->index(row, column).data().toString();
}

QStringList items(QComboBox* combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

// Walks the start and type pages of a new definition to the source page of `type`.
void startNew(TVUVedezoDialog& wizard, const QString& definition, const QString& type)
{
    // The page is cast twice, first to the frame base and then to the start page, the same as
    // shown() does.
    auto* start = dynamic_cast<TfrmImportStartFrame*>(dynamic_cast<TImportPageFrame*>(wizard.window()->currentPage()));
    // An ASSERT failing inside this void helper returns only from the helper. That is why each
    // caller checks its own page again afterwards.
    ASSERT_NE(start, nullptr);
    start->edtNew()->setText(definition);
    start->btnNext()->click();
    auto* types = dynamic_cast<TfrmImportSourceTypeFrame*>(dynamic_cast<TImportPageFrame*>(wizard.window()->currentPage()));
    ASSERT_NE(types, nullptr);
    // A type missing from sourceTypeNames gives index -1, which leaves no row selected.
    types->lstType()->setCurrentRow(int(import::sourceTypeNames().indexOf(type)));
    types->btnNext()->click();
}

} // namespace

TEST_F(ImportWizard, AnAccessDatabaseShowsItsTablesAndItsTextArrivesWhole)
{
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    const QString definition = defs.filePath(s("access.dbi"));
    script.expect(s("frmImportMain"), [&](QDialog&) {
        // The file prompt comes on Next from the type page, inside startNew, so its answer is
        // queued first.
        script.expectFiles({kiro::test::sampleMdbPath()});
        startNew(wizard, definition, s("Access"));
        auto* access = dynamic_cast<TDataSourceAccessFrame*>(shown(wizard));
        ASSERT_NE(access, nullptr);
        // The tables are listed and the first one is selected and loaded into the grid as soon as
        // the page opens.
        EXPECT_EQ(items(access->cmbSource()), (QStringList{s("Spare parts"), s("Customers"), s("Empty")}));
        EXPECT_EQ(access->cmbSource()->currentText(), s("Spare parts"));
        EXPECT_EQ(access->tabsSelectionType()->tabText(0), s("Tables"));
        EXPECT_EQ(access->tabsSelectionType()->tabText(1), s("SQL"));
        ASSERT_EQ(access->grid()->model()->rowCount(), 3);
        EXPECT_EQ(cell(access->grid(), 0, 1), s("Pumpenhäuse, Größe 2"));
        EXPECT_EQ(cell(access->grid(), 1, 1), s("Joint d'étanchéité – 40 €"));
        EXPECT_TRUE(access->btnNext()->isEnabled());
        shot(wizard, "3-source-access");

        // Another table through the list, back again, then a query on the SQL tab.
        access->cmbSource()->setFocus();
        // The combo needs focus for the key to reach it. Down loads the next table into the grid,
        // and Up restores the first table's three rows.
        QTest::keyClick(access->cmbSource(), Qt::Key_Down);
        EXPECT_EQ(cell(access->grid(), 0, 1), s("Ærø Pumper A/S"));
        QTest::keyClick(access->cmbSource(), Qt::Key_Up);
        EXPECT_EQ(access->grid()->model()->rowCount(), 3);
        // On the SQL tab the query, not the selected table, becomes the source. It is saved as
        // AdvancedSelect=1.
        access->tabsSelectionType()->setCurrentIndex(1);
        access->mmoSqlSelect()->setPlainText(
            s("SELECT [Description], [Delivered], [Active] FROM [Spare parts] WHERE [Stock] > 0"));
        access->btnNext()->click();

        auto* fields = dynamic_cast<TImportFieldsMapFrame*>(shown(wizard));
        ASSERT_NE(fields, nullptr) << "the query's fields go on to the map";
        fields->setSourceFor(s("Name"), s("Description"));
        fields->setSourceFor(s("Since"), s("Delivered"));
        fields->setSourceFor(s("Active"), s("Active"));
        fields->btnNext()->click();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        // Only one record matches the query's Stock > 0 condition.
        EXPECT_EQ(copy->tblPreview()->rowCount(), 1);
        copy->btnOK()->click();
        ASSERT_EQ(copy->lblStatus()->text(), s("Done!"));
        script.expectMessage(s("Save changes for the import?"), MsgCodeYes);
        copy->btnDone()->click();
    });
    EXPECT_TRUE(wizard.Execute());
    EXPECT_TRUE(script.done());

    db::Connection c;
    c.open(kiroDir.path());
    db::Query q(c, s("SELECT Name, Since, Active FROM Customers"));
    q.open();
    // The non-ASCII text of the Access table arrives in the database unchanged.
    EXPECT_EQ(q.value(s("Name")).toString(), s("Pumpenhäuse, Größe 2"));
    EXPECT_EQ(q.value(s("Since")).toDateTime().date(), QDate(2024, 3, 5));
    EXPECT_TRUE(q.value(s("Active")).toBool());
    import::TConfigFile saved(definition);
    saved.read();
    // Table still holds the table that was current on the Tables tab, even though the copy used
    // the SQL query.
    EXPECT_EQ(saved.sourceParameter(s("DatabasePath")), kiro::test::sampleMdbPath());
    EXPECT_EQ(saved.sourceParameter(s("AdvancedSelect")), s("1"));
    EXPECT_EQ(saved.sourceParameter(s("Table")), s("Spare parts"));
}

TEST_F(ImportWizard, AnAccessFileWithoutTablesOrNoDatabaseAtAllIsToldAndNextStaysOff)
{
    const QString none = defs.filePath(s("none.mdb"));
    // An Access file with no tables in it.
    ASSERT_TRUE(kiro::test::writeMdb(none, {}));
    const QString notes = defs.filePath(s("notes.mdb"));
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes that are not a database, used to make the open fail.
        f.write(QByteArray(4096, 'x'));
    }
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    script.expect(s("frmImportMain"), [&](QDialog&) {
        script.expectFiles({none});
        // Opening the empty database shows this message, and the page is left with an empty list
        // and Next off.
        script.expectMessage(s("No tables found!"), MsgCodeOK);
        startNew(wizard, defs.filePath(s("a.dbi")), s("Access"));
        auto* access = dynamic_cast<TDataSourceAccessFrame*>(shown(wizard));
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->cmbSource()->count(), 0);
        EXPECT_FALSE(access->btnNext()->isEnabled());

        script.expectFiles({notes});
        // Failing to open the file shows a message containing its path with native separators.
        script.expectPlainMessage(QDir::toNativeSeparators(notes));
        // The Open button is found by its object name, so its click goes through the same file
        // prompt.
        access->findChild<QPushButton*>(s("btnOpen"))->click();
        EXPECT_FALSE(access->btnNext()->isEnabled());

        script.expectFiles({kiro::test::sampleMdbPath()});
        access->findChild<QPushButton*>(s("btnOpen"))->click();
        // A good file opened after a bad one enables Next again.
        EXPECT_TRUE(access->btnNext()->isEnabled()) << "a good file after a bad one";
        // The source type was chosen in this run, so Cancel asks whether to save, and No leaves no
        // file.
        script.expectMessage(s("Save changes for the import?"), MsgCodeNo);
        access->btnCancel()->click();
    });
    EXPECT_FALSE(wizard.Execute());
    EXPECT_TRUE(script.done());
}

TEST_F(ImportWizard, AnAccessDestinationShowsItsTablesButIsNeverWritten)
{
    const QString def = defs.filePath(s("to-access.dbi"));
    {
        import::TConfigFile d(def);
        d.setSourceType(s("Paradox"));
        d.setSourceParameter(s("DatabaseName"), legacy.path());
        d.setSourceParameter(s("Table"), s("CUSTOMER"));
        d.setDestinationType(s("Access"));
        d.setDestParameter(s("DatabasePath"), kiro::test::sampleMdbPath());
        d.setDestParameter(s("Table"), s("Customers"));
        d.setFields({{s("Company"), s("Name")}});
        d.write();
    }
    // The bytes of the sample database before the run. An unreadable file gives an empty array and
    // then the final comparison fails.
    const QByteArray before = [] {
        QFile f(kiro::test::sampleMdbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    // Without fixDestination the Access destination comes from the definition, and its pages are
    // shown.
    wizard.ImportFile = def;
    script.expect(s("frmImportMain"), [&](QDialog&) {
        // Start, source type and source select each take one Next before the destination type
        // page.
        for (int page = 0; page < 3; ++page)
            shown(wizard)->btnNext()->click();
        ASSERT_EQ(wizard.currentPage()->pageType(), TPageType::ptDestinationType);
        shown(wizard)->btnNext()->click();
        auto* access = dynamic_cast<TImportDestDataAccessFrame*>(shown(wizard));
        ASSERT_NE(access, nullptr);
        ASSERT_NE(access->lblReadOnly(), nullptr);
        // The destination page shows the read-only text, lists the file's tables with the
        // definition's table selected, and makes its grid non-editable.
        EXPECT_TRUE(access->lblReadOnly()->isVisible());
        EXPECT_EQ(access->lblReadOnly()->text(), import::accessReadOnlyMessage());
        EXPECT_EQ(items(access->cmbDestination()), (QStringList{s("Spare parts"), s("Customers"), s("Empty")}));
        EXPECT_EQ(access->cmbDestination()->currentText(), s("Customers"));
        auto* grid = access->findChild<QTableView*>(s("grdDestination"));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(cell(grid, 0, 1), s("Ærø Pumper A/S"));
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Next stays off, so the wizard cannot reach a copy into Access.
        EXPECT_FALSE(access->btnNext()->isEnabled());
        shot(wizard, "4-destination-access");
        access->btnCancel()->click();
    });
    EXPECT_FALSE(wizard.Execute());
    EXPECT_TRUE(script.done());

    TVUVedezoDialog unattended;
    unattended.UnattendedImport = true;
    unattended.ImportFile = def;
    // Unattended, the same definition only shows the read-only text, and Execute returns false.
    script.expectPlainMessage(import::accessReadOnlyMessage());
    EXPECT_FALSE(unattended.Execute());
    EXPECT_TRUE(script.done());
    QFile after(kiro::test::sampleMdbPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Byte equality with the earlier snapshot shows that neither run wrote to the file.
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(ImportWizard, OdbcAliasesListANameOfBothFilesTwiceAndTheLastOpenedTableIsKept)
{
    const QString dir = odbc.path(s("source"));
    QDir().mkpath(dir);
    {
        db::Connection c;
        c.open(dir, db::Connection::OpenMode::CreateIfMissing);
        // Several statements run in one exec call to create and fill the two source tables.
        c.exec(s("CREATE TABLE \"Old customers\" (No INTEGER, Name VARCHAR(40));"
                 "INSERT INTO \"Old customers\" VALUES (1, 'Ærø Pumper');"
                 "INSERT INTO \"Old customers\" VALUES (2, 'Nord AB');"
                 "CREATE TABLE Prices (Code VARCHAR(10), Price DOUBLE);"
                 "INSERT INTO Prices VALUES ('A', 1.5);"));
    }
    const QString db = dir + s("/database.sqlite");
    // Both ini texts point every alias at the same SQLite file through %1. Both is defined as a
    // system source and as a user source.
    odbc.setSystemSources(s("[Both]\nDriver=SQLite3\nDatabase=%1\n\n[Machine]\nDriver=SQLite3\nDatabase=%1\n").arg(db));
    odbc.setUserSources(s("[Both]\nDriver=SQLite3\nDatabase=%1\n\n[Mine]\nDriver=SQLite3\nDatabase=%1\n").arg(db));

    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    const QString definition = defs.filePath(s("odbc.dbi"));
    script.expect(s("frmImportMain"), [&](QDialog&) {
        // The alias dialog opens on the way to the ODBC source page, so its handler is registered
        // before startNew. The list shows system sources, then user sources, with Both twice. Row
        // 3 is Mine.
        script.expect(s("dlgImportODBCAliases"), [&](QDialog& aliases) {
            auto* list = aliases.findChild<QListWidget*>(s("lstAliases"));
            ASSERT_NE(list, nullptr);
            QStringList names;
            for (int i = 0; i < list->count(); ++i)
                names << list->item(i)->text();
            EXPECT_EQ(names, (QStringList{s("Both"), s("Machine"), s("Both"), s("Mine")}));
            list->setCurrentRow(3);
            clickButton(aliases, s("btnOK"));
        });
        startNew(wizard, definition, s("ODBC"));
        auto* odbcPage = dynamic_cast<TDataSourceOdbcFrame*>(shown(wizard));
        ASSERT_NE(odbcPage, nullptr);
        // The tables of the chosen source fill the combo, and the first one, Old customers, is
        // loaded.
        EXPECT_EQ(items(odbcPage->cmbSource()), (QStringList{s("Old customers"), s("Prices")}));
        EXPECT_EQ(cell(odbcPage->grid(), 0, 1), s("Ærø Pumper"));
        odbcPage->cmbSource()->setFocus();
        // Down selects Prices, whose first column, Code, holds A.
        QTest::keyClick(odbcPage->cmbSource(), Qt::Key_Down);
        EXPECT_EQ(cell(odbcPage->grid(), 0, 0), s("A"));
        odbcPage->tabsSelectionType()->setCurrentIndex(1);
        // The query is typed with bare line feeds. The saved SelectionSql below has CR LF line
        // ends.
        odbcPage->mmoSqlSelect()->setPlainText(s("SELECT Name\nFROM \"Old customers\""));
        odbcPage->btnNext()->click();

        auto* fields = dynamic_cast<TImportFieldsMapFrame*>(shown(wizard));
        ASSERT_NE(fields, nullptr);
        fields->setSourceFor(s("Name"), s("Name"));
        fields->btnNext()->click();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        copy->btnOK()->click();
        ASSERT_EQ(copy->lblStatus()->text(), s("Done!"));
        script.expectMessage(s("Save changes for the import?"), MsgCodeYes);
        copy->btnDone()->click();
    });
    EXPECT_TRUE(wizard.Execute());
    EXPECT_TRUE(script.done());
    // The query returns both Old customers rows, so two rows are copied.
    EXPECT_EQ(rows(), 2);
    import::TConfigFile saved(definition);
    saved.read();
    EXPECT_EQ(saved.sourceParameter(s("OdbcSourceName")), s("Mine"));
    EXPECT_EQ(saved.sourceParameter(s("AdvancedSelect")), s("1"));
    EXPECT_EQ(saved.sourceParameter(s("SelectionSql")), s("SELECT Name\r\nFROM \"Old customers\""));
    // Prices stays the saved table, as the last one shown on the Tables tab, while the copy used
    // the query.
    EXPECT_EQ(saved.sourceParameter(s("Table")), s("Prices")) << "the last table opened on the Tables tab";
}

namespace {

// Processes whose command line mentions `text` (the converter is handed the workbook's path).
int processesMentioning(const QString& text)
{
    // Reads each numeric /proc entry's command line, so it only works where /proc exists, as on
    // Linux.
    int found = 0;
    const QByteArray needle = text.toUtf8();
    for (const QString& pid : QDir(s("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The test's own process is skipped, as are entries that are not process ids.
        if (!pid.front().isDigit() || pid.toLongLong() == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(s("/proc/") + pid + s("/cmdline"));
        // cmdline holds the arguments separated by NUL bytes, so this matches the path anywhere in
        // them.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            ++found;
    }
    return found;
}

} // namespace

TEST_F(ImportWizard, CancelWhileAWorkbookConvertsStopsTheConverterAndTheWizardGoesOn)
{
    const QString book = defs.filePath(s("Spare prices.fods"));
    kiro::test::writeWorkbook(book);
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    script.expect(s("frmImportMain"), [&](QDialog&) {
        script.expectFiles({book});
        startNew(wizard, defs.filePath(s("book.dbi")), s("Excel"));
        auto* excel = dynamic_cast<TImportDataSourceExcelFrame*>(shown(wizard));
        ASSERT_NE(excel, nullptr);
        // Loading is already on when the page opens, because conversion starts right after the
        // file is chosen.
        ASSERT_TRUE(excel->loading());
        // Kept to check that the cancel removes the half-built sheet directory.
        const QString sheets = excel->sheetDirectory();
        ASSERT_FALSE(sheets.isEmpty());
        // Until the office process itself runs, not only its launcher.
        for (int waited = 0; processesMentioning(book) < 2 && excel->loading() && waited < 200; ++waited)
            QTest::qWait(50);
        // Had the conversion finished already, the cancel below would test nothing.
        ASSERT_TRUE(excel->loading()) << "converted before it could be cancelled";

        // Cancel while loading stops the conversion and keeps the wizard on the source page. It
        // also removes the sheet directory, leaves no converter process and no override cursor,
        // and keeps Next off.
        excel->btnCancel()->click();
        EXPECT_FALSE(excel->loading());
        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptSourceSelect) << "Cancel stops the conversion only";
        EXPECT_FALSE(QFileInfo::exists(sheets));
        EXPECT_EQ(processesMentioning(book), 0) << "no office process left behind";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(excel->btnNext()->isEnabled());

        script.expectFiles({book});
        // The Open button starts a new conversion of the same workbook, which can run to its end
        // this time.
        excel->btnOpen()->click();
        for (int waited = 0; excel->loading() && waited < 600; ++waited)
            QTest::qWait(100);
        EXPECT_EQ(excel->tabsSource()->count(), 3);
        EXPECT_TRUE(excel->btnNext()->isEnabled());
        script.expectMessage(s("Save changes for the import?"), MsgCodeNo);
        // Cancel with nothing loading ends the wizard, asking first about saving the definition
        // changed in this run.
        excel->btnCancel()->click();
    });
    EXPECT_FALSE(wizard.Execute());
    EXPECT_TRUE(script.done());
}

namespace {

// The wizard in a session of the program, whose language tables translate it.
class ImportWizardInLanguage : public kiro::test::UserSession {
protected:
    void SetUp() override
    {
        // The session is set up before test mode is switched on, and TearDown undoes both in the
        // reverse order.
        UserSession::SetUp();
        QStandardPaths::setTestModeEnabled(true);
        // Cleared so that the start page offers a new definition.
        QFile::remove(import::RecentList().path());
    }
    void TearDown() override
    {
        QFile::remove(import::RecentList().path());
        QStandardPaths::setTestModeEnabled(false);
        UserSession::TearDown();
    }
    void chooseLanguage(const QString& language)
    {
        // The handler selects the list entry whose UserRole data equals the language code, then
        // confirms with OK.
        m_script.expect(s("DlgLang"), [language](QDialog& d) {
            auto* list = d.findChild<QListWidget*>(s("DlgLangList"));
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == language)
                    list->setCurrentRow(i);
            kiro::test::clickButton(d, s("BtnOK"));
        });
        // The language dialog is opened through its menu entry. An ASSERT failing here returns
        // only from this helper.
        chooseMenu(s("MenuOptionsLanguage"));
        ASSERT_TRUE(m_script.done());
    }
};

} // namespace

TEST_F(ImportWizardInLanguage, SwedishTranslatesThePagesAndTheirMessages)
{
    chooseLanguage(s("SE"));
    QTemporaryDir defs;
    TVUVedezoDialog wizard;
    m_script.expect(s("frmImportMain"), [&](QDialog&) {
        auto* start = dynamic_cast<TfrmImportStartFrame*>(wizard.window()->currentPage());
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->lblCaption()->text(), s("Importera data."));
        EXPECT_EQ(start->rbNew()->text(), s("Skapa en ny import"));
        EXPECT_EQ(start->btnNext()->text(), s("&Nästa"));
        EXPECT_EQ(start->btnCancel()->text(), s("Avbryt"));
        // The message is expected by its untranslated text, while messages() records the text that
        // was actually shown. value(0) gives an empty string if none was shown.
        m_script.expectMessage(s("Filename is missing."), MsgCodeOK);
        start->btnNext()->click();
        EXPECT_EQ(m_script.messages().value(0), s("Ange namnet på importdefinitionens fil."));

        start->edtNew()->setText(defs.filePath(s("sv")));
        start->btnNext()->click();
        auto* type = dynamic_cast<TfrmImportSourceTypeFrame*>(wizard.window()->currentPage());
        ASSERT_NE(type, nullptr);
        // The caption and instruction labels change from page to page, and each one is translated.
        EXPECT_EQ(type->lblCaption()->text(), s("Välj typ")) << "each page its own caption";
        EXPECT_EQ(type->lblInstruction()->text(), s("Källtyp:"));
        EXPECT_EQ(type->btnBack()->text(), s("&Tillbaka"));
        // Cancel before anything was changed ends the wizard without a save prompt, so Execute
        // returns false.
        type->btnCancel()->click();
    });
    EXPECT_FALSE(wizard.Execute());
    EXPECT_TRUE(m_script.done());
}
