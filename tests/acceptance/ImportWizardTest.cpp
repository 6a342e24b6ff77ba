// The import wizard driven through its real pages offscreen: a legacy
// Paradox table (written by the test with pxlib) copied into a KIRO
// database, with the destination fixed as the program's imports fix it.
#include "../import/ParadoxFixture.h"
#include "../import/WorkbookFixture.h"
#include "core/Messages.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "import/ConfigFile.h"
#include "import/ImportData.h"
#include "import/RecentList.h"
#include "links/ImportPages.h"
#include "links/ImportSourcePages.h"
#include "links/ImportWizard.h"
#include "support/ScriptedInteraction.h"

#include <QApplication>
#include <QCheckBox>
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
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(import::RecentList().path());
        legacyTable = kiro::test::writeCustomers(legacy.path());
        db::Connection c;
        c.open(kiroDir.path(), db::Connection::OpenMode::CreateIfMissing);
        c.createTable({s("Customers"),
                       {db::FieldDef::text(s("Name"), 40), db::FieldDef::dateTime(s("Since")),
                        db::FieldDef::boolean(s("Active")), db::FieldDef::memo(s("Comment"))},
                       {},
                       {}});
    }
    void TearDown() override
    {
        QFile::remove(import::RecentList().path());
        QStandardPaths::setTestModeEnabled(false);
    }

    // The wizard as the program's merges set it up: the destination fixed,
    // its two pages automatic.
    void fixDestination(TVUVedezoDialog& wizard)
    {
        wizard.DefaultDestType = s("Paradox");
        wizard.DefaultDestParameters = {s("DatabaseName=") + kiroDir.path(), s("Table=Customers")};
        wizard.OnPageChange = [](TPageType type, IPage*, bool& automatic) {
            automatic = type == TPageType::ptDestinationType || type == TPageType::ptDestinationSelect;
        };
    }

    int rows()
    {
        db::Connection c;
        c.open(kiroDir.path());
        db::Query q(c, s("SELECT COUNT(*) AS n FROM Customers"));
        q.open();
        return q.value(s("n")).toInt();
    }

    static TImportPageFrame* shown(TVUVedezoDialog& wizard)
    {
        return dynamic_cast<TImportPageFrame*>(wizard.window()->currentPage());
    }

    // With KIRO_SHOTS_DIR set, the window as it is now, for the eye.
    static void shot(TVUVedezoDialog& wizard, const char* name)
    {
        const QString dir = qEnvironmentVariable("KIRO_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QApplication::processEvents();
        wizard.window()->grab().save(dir + QLatin1Char('/') + QString::fromLatin1(name) + s(".png"));
    }

    QTemporaryDir legacy, kiroDir, defs;
    QString legacyTable;
};

} // namespace

TEST_F(ImportWizard, ANewDefinitionWalksThePagesMapsEqualNamesAndCopies)
{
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
        script.expectMessage(s("Filename is missing."), MsgCodeOK);
        start->btnNext()->click();
        EXPECT_EQ(wizard.currentIndex(), 0);
        start->edtNew()->setText(definition);
        start->btnNext()->click();

        auto* type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        ASSERT_NE(type, nullptr);
        EXPECT_FALSE(type->btnNext()->isEnabled());
        type->lstType()->setCurrentRow(int(import::sourceTypeNames().indexOf(s("Paradox"))));
        shot(wizard, "2-source-type");
        script.expectFiles({legacyTable});
        type->btnNext()->click();

        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptSourceSelect);
        shot(wizard, "3-source-paradox");
        shown(wizard)->btnNext()->click();
        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptFields) << "the destination pages run by themselves";
        shown(wizard)->btnBack()->click();
        EXPECT_EQ(wizard.currentPage()->pageType(), TPageType::ptSourceSelect) << "and Back passes them too";
        shown(wizard)->btnNext()->click();

        auto* fields = dynamic_cast<TImportFieldsMapFrame*>(shown(wizard));
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->dxTreeFields()->topLevelItemCount(), 4);
        EXPECT_FALSE(fields->btnNext()->isEnabled());
        fields->btnMapEqualClick();
        EXPECT_EQ(fields->sourceFor(s("Since")), s("Since"));
        EXPECT_EQ(fields->sourceFor(s("Comment")), QString());
        fields->setSourceFor(s("Comment"), s("Notes"));
        shot(wizard, "5-fields");
        ASSERT_TRUE(fields->btnNext()->isEnabled());
        fields->btnNext()->click();

        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        const QString conclusion = copy->mmoConclusion()->toPlainText();
        EXPECT_TRUE(conclusion.startsWith(s("Source:\nParadox, "))) << conclusion.toStdString();
        EXPECT_TRUE(conclusion.contains(s("\n\nDestination:\nParadox, ") + QDir::toNativeSeparators(kiroDir.path()) +
                                        s(", Customers\n\nFields mapping:\nName = Name\nSince = Since\nActive = Active\n"
                                          "Comment = Notes")))
            << conclusion.toStdString();
        EXPECT_EQ(copy->tblPreview()->rowCount(), 2);
        EXPECT_FALSE(copy->btnDone()->isVisible());
        shot(wizard, "6-copy-preview");
        copy->btnOK()->click();
        EXPECT_EQ(copy->lblStatus()->text(), s("Done!"));
        shot(wizard, "7-copy-done");
        EXPECT_FALSE(copy->btnOK()->isVisible());
        ASSERT_TRUE(copy->btnDone()->isVisible());
        script.expectMessage(s("Save changes for the import?"), MsgCodeYes);
        copy->btnDone()->click();
    });
    EXPECT_TRUE(wizard.Execute());
    EXPECT_TRUE(script.done());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(wizard.ImportFile, definition);
    EXPECT_EQ(import::RecentList().files(), QStringList{definition});

    import::TConfigFile saved(definition);
    saved.read();
    EXPECT_EQ(saved.sourceType(), s("Paradox"));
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
    unattended.UnattendedImport = true;
    unattended.ImportFile = definition;
    EXPECT_TRUE(unattended.Execute());
    EXPECT_EQ(rows(), 6);
    unattended.ImportFile = defs.filePath(s("nothing.dbi"));
    EXPECT_THROW(unattended.Execute(), import::ImportError);
}

TEST_F(ImportWizard, OKNeedsAMappedFieldAndAnotherDefinitionStartsTheLaterPagesAfresh)
{
    const QString empty = defs.filePath(s("EMPTY.DBI"));
    {
        import::TConfigFile def(empty);
        def.setSourceType(s("Paradox"));
        def.setSourceParameter(s("DatabaseName"), legacy.path());
        def.write();
    }
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    fixDestination(wizard);
    wizard.ImportFile = empty;
    script.expect(s("frmImportMain"), [&](QDialog&) {
        auto* start = dynamic_cast<TfrmImportStartFrame*>(shown(wizard));
        ASSERT_TRUE(start->rbExisting()->isChecked());
        script.expectMessage(s("One or more settings for the import is missing!"), MsgCodeOK);
        start->btnOK()->click();
        ASSERT_EQ(wizard.currentIndex(), 0) << "refused: the page stays";

        start->btnNext()->click();
        auto* type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->lstType()->currentItem()->text(), s("Paradox"));
        type->lstType()->setCurrentRow(0); // Excel, then back
        type->btnBack()->click();
        start->btnNext()->click(); // the same definition: the choice stays
        type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        EXPECT_EQ(type->lstType()->currentItem()->text(), s("Excel"));
        type->btnBack()->click();

        start->rbNew()->click();
        start->edtNew()->setText(defs.filePath(s("other")));
        start->btnNext()->click();
        type = dynamic_cast<TfrmImportSourceTypeFrame*>(shown(wizard));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->lstType()->currentRow(), -1) << "another definition: the later pages start afresh";
        EXPECT_FALSE(type->btnNext()->isEnabled());
        type->btnCancel()->click();
    });
    EXPECT_FALSE(wizard.Execute());
    EXPECT_TRUE(script.done());
    EXPECT_EQ(wizard.ImportFile, defs.filePath(s("other.DBI")));
    EXPECT_FALSE(QFileInfo::exists(defs.filePath(s("other.DBI")))) << "nothing changed in the new one, nothing asked";
}

TEST_F(ImportWizard, CancelYesLeavesNothingAndNoGoesOnWithoutADuplicate)
{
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
    wizard.OnCopyingProgress = [&](int position, int, bool& cancel) { cancel = askOnce && position == 1; };
    script.expect(s("frmImportMain"), [&](QDialog&) {
        shown(wizard)->btnOK()->click();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        script.expectMessage(s("Cancel import?"), MsgCodeYes);
        copy->btnOK()->click();
        EXPECT_EQ(copy->lblStatus()->text(), s("Canceled!"));
        EXPECT_EQ(rows(), 0);
        ASSERT_TRUE(copy->btnOK()->isEnabled());
        script.expectMessage(s("Cancel import?"), MsgCodeNo);
        copy->btnOK()->click();
        EXPECT_EQ(copy->lblStatus()->text(), s("Done!"));
        copy->btnDone()->click();
    });
    EXPECT_TRUE(wizard.Execute());
    EXPECT_TRUE(script.done());
    EXPECT_EQ(rows(), 2) << "declined: the copy goes on, no record twice";
}

TEST_F(ImportWizard, ASheetRangeWithItsHeaderRowGoesIntoAKiroTable)
{
    const QString book = defs.filePath(s("Spare prices.fods"));
    kiro::test::writeWorkbook(book);
    {
        db::Connection c;
        c.open(kiroDir.path());
        c.createTable({s("Spares"),
                       {db::FieldDef::text(s("Name"), 10), db::FieldDef::text(s("Description"), 4),
                        db::FieldDef::floating(s("Price"))},
                       {},
                       {}});
    }
    ScriptedInteraction script;
    TVUVedezoDialog wizard;
    wizard.setDialogCaption(s("Import spares"));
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
        for (int waited = 0; excel->loading() && waited < 600; ++waited)
            QTest::qWait(100);
        ASSERT_FALSE(excel->loading());
        ASSERT_EQ(excel->tabsSource()->count(), 3);
        EXPECT_EQ(excel->tabsSource()->tabText(1), s("Second sheet"));
        sheets = excel->sheetDirectory();
        excel->setSelection({2, 2, 4, 11});
        EXPECT_EQ(excel->lblSelection()->text(), s("B2:D11"));
        excel->tabsSource()->setCurrentIndex(1);
        EXPECT_EQ(excel->lblSelection()->text(), s("A1:A1")) << "another sheet starts at A1";
        excel->tabsSource()->setCurrentIndex(0);
        excel->setSelection({2, 2, 4, 11});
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
        fields->setSourceFor(s("Name"), s("Code"));
        fields->setSourceFor(s("Description"), s("Name"));
        fields->setSourceFor(s("Price"), s("Price"));
        fields->btnNext()->click();
        auto* copy = dynamic_cast<TImportCopyDataFrame*>(shown(wizard));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->tblPreview()->rowCount(), 9);
        EXPECT_EQ(copy->tblPreview()->verticalHeaderItem(0)->text(), s("sheet Prices, row 3"));
        EXPECT_EQ(copy->tblPreview()->item(0, 1)->text(), s("Part \u2702")) << "cut to the field's width and marked";
        shot(wizard, "6-copy-preview-excel");
        copy->btnOK()->click();
        ASSERT_EQ(copy->lblStatus()->text(), s("Done!"));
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
    db::Query q(c, s("SELECT Name, Description, Price FROM Spares ORDER BY Name"));
    q.open();
    EXPECT_EQ(q.value(s("Name")).toString(), s("C1"));
    EXPECT_EQ(q.value(s("Description")).toString(), s("Part"));
    EXPECT_DOUBLE_EQ(q.value(s("Price")).toDouble(), 1.25);
}
