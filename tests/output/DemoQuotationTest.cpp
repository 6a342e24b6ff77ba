/*
 * Tests quotation export against the demonstration projects database. SetUp lays out the
 * databases, copies the shipped INI and both templates into a fresh workspace, and points the
 * export folder there; the settings are opened and the user set before the data module opens its
 * databases. The tests check CollectQuotation's rows, technical values, document lists and total,
 * then check that ExportQuotation's Word and Excel files, converted to PDF by soffice and read
 * back with pdftotext, show every value in order and no placeholder left. Further tests cover
 * ExportFileName and the error raised when the export folder cannot be made.
 */
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Field.h"
#include "db/Query.h"
#include "output/ExportError.h"
#include "output/OfficeTestSupport.h"
#include "output/QuotationExport.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

using namespace kiro;
using namespace kiro::test;

namespace {

// A project of the demonstration data; exported files are named after it.
const char* const kSampleton = "Sampleton booster station upgrade";

// The data module on the demonstration projects, with the shipped settings
// and templates beside the program.
class DemoQuotationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws.layOutDatabases(TestWorkspace::Projects::Demo);
        ASSERT_TRUE(QFile::copy(TestWorkspace::resourcesDir() + s("/KIRO.INI"), ws.workIni()));
        // Owner read and write, so the settings can later be written into the copy.
        QFile::setPermissions(ws.workIni(), QFile::ReadOwner | QFile::WriteOwner);
        for (const char* name : {"Quotation.docx", "Quotation.xlsx"})
            ASSERT_TRUE(QFile::copy(s(KIRO_TEST_EXE_DIR "/") + s(name), ws.exeDir() + u'/' + s(name)));
        settings().open(ws.workIni());
        // Exports go into the workspace, never into a shared folder.
        settings().file().writeString(s("Export"), s("Directory"), ws.path("exports"));
        app().setCurrentUserID(s("DEMO"));
        data.FormDataCreate();
        // Whichever open fails, the messages recorded so far show why.
        ASSERT_TRUE(data.OpenSession() && data.OpenSystem() && data.OpenLang() && data.OpenProjects())
            << str(messages.messages().join(u'\n'));
        // Every test works on this one project's ID.
        projectID = value(s("SELECT ID FROM Projects WHERE Name = :v"), s(kSampleton)).toString();
        ASSERT_FALSE(projectID.isEmpty());
    }

    // First column of the first row, or an invalid QVariant when there is none; `:v` is bound only
    // when a value is given, so queries without it can leave it out.
    QVariant value(const QString& sql, const QVariant& bound = {})
    {
        db::Query q(data.database(s("DatabaseProjects")), sql);
        if (bound.isValid())
            q.bindValue(s("v"), bound);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    void exec(const QString& sql)
    {
        db::Query q(data.database(s("DatabaseProjects")), sql);
        q.execSql();
    }

    TestWorkspace ws;
    RecordingInteraction messages;
    TFormData data;
    QString projectID;
};

TEST_F(DemoQuotationTest, CollectsTheProjectsProductsInTheirOrderWithMappedTechnicalData)
{
    // Documents of the product's own (not linked ones) follow its curve ID.
    const QString first = value(s("SELECT ID FROM Products WHERE ProjectID = :v AND \"Order\" = 1"), projectID).toString();
    const QString fourth = value(s("SELECT ID FROM Products WHERE ProjectID = :v AND \"Order\" = 4"), projectID).toString();
    exec(s("UPDATE Products SET TORVA_WMF_ID = 'P123' WHERE ID = '%1'").arg(first));
    // The first product gets A, an external document Linked, and B; the fourth gets only C.
    for (const auto& [product, name, external] : {std::tuple{first, "A", 0}, std::tuple{first, "Linked", 1},
                                                   std::tuple{first, "B", 0}, std::tuple{fourth, "C", 0}})
        exec(s("INSERT INTO ProdDocuments (ID, ProductID, Name, External) VALUES ('%1', '%2', '%3', %4)")
                 .arg(TFormData::SetUniqueID(), product, s(name))
                 .arg(external));
    // Whatever the products table shows at the moment.
    db::Dataset& products = data.table(s("TableProducts"));
    // A filter that hides rows of the open table; the collection must neither depend on it nor
    // clear it (checked at once after).
    products.setFilter(s("Tag = '3'"));
    products.setFiltered(true);

    QHash<QString, QString> keywords = ExportTechKeywords();
    // Adds a keyword to the standard mapping: M_TYP is read from MotorIEClass.
    keywords.insert(s("M_TYP"), s("MotorIEClass"));
    const Quotation q = CollectQuotation(data, projectID, keywords);
    EXPECT_TRUE(products.isFiltered());

    EXPECT_EQ(q.project, s(kSampleton));
    EXPECT_EQ(q.currency, value(s("SELECT ProjCurrency FROM Projects WHERE ID = :v"), projectID).toString());
    // Five rows, in product order, alternatives and options included.
    ASSERT_EQ(q.rows.size(), 5u);
    QStringList names;
    for (const QuotationRow& row : q.rows)
        names << row.name;
    EXPECT_EQ(names, (QStringList{s("Booster pump"), s("Booster pump, larger motor"), s("Standby booster pump"),
                                  s("IEM-PRESSVES-100L"), s("AV-BFLY-DN150")}));
    EXPECT_TRUE(q.rows[1].alternate);
    EXPECT_TRUE(q.rows[2].addOption);
    const QuotationRow& pump = q.rows[0];
    const struct {
        const char* name;
        const char* text;
    } tech[] = {{"P_DPQ", "32 m3/h"}, {"P_SPEED", "2920 rpm"}, {"MEDT", "12 °C"}, {"MEDD", ""},
                {"M_TYP", "IE3"},     {"BEARING", ""}};
    for (const auto& t : tech)
        EXPECT_EQ(pump.tech(t.name), s(t.text)) << t.name;
    // The configurator's own documents of the pump stand between.
    EXPECT_TRUE(pump.curveDocList.startsWith(s("P123, "))) << str(pump.curveDocList);
    EXPECT_TRUE(pump.curveDocList.endsWith(s(", A, B"))) << str(pump.curveDocList);
    EXPECT_FALSE(pump.curveDocList.contains(s("Linked")));
    // The fourth product has only its own document.
    EXPECT_EQ(q.rows[3].curveDocList, s("C"));
    // The total counts neither the alternative nor the option.
    const double expected =
        value(s("SELECT SUM(TotalPriceQuotPriceSum) FROM Products WHERE ProjectID = :v AND Alternate = 0 AND "
                "AddOption = 0"),
              projectID)
            .toDouble();
    // Guards against both sides being zero, which would make the equality pass with nothing
    // summed.
    EXPECT_GT(expected, 0);
    EXPECT_DOUBLE_EQ(q.total(), expected);
    EXPECT_GT(pump.unitPrice, 0);
}

// Runs a program to its end; its standard output.
QString run(const QString& program, const QStringList& args)
{
    // Waits up to 180 s; a timeout or a failing exit code is recorded, but whatever it wrote is
    // still returned.
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(180000)) << str(program);
    EXPECT_EQ(p.exitCode(), 0) << str(program) << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The document as LibreOffice lays it out, as text.
QString renderedText(const QString& document, const QString& workDir, int lastPage = 0)
{
    // soffice is looked up on PATH; its own profile folder under workDir keeps conversions away
    // from the user's profile.
    const QString office = QStandardPaths::findExecutable(s("soffice"));
    EXPECT_FALSE(office.isEmpty()) << "LibreOffice is not installed";
    const QString out = workDir + s("/pdf");
    run(office, {s("-env:UserInstallation=") + QUrl::fromLocalFile(workDir + s("/profile")).toString(),
                 s("--headless"), s("--convert-to"), s("pdf"), s("--outdir"), out, document});
    // The PDF is named after the document's complete base name, in the "pdf" folder.
    const QString pdf = out + u'/' + QFileInfo(document).completeBaseName() + s(".pdf");
    EXPECT_TRUE(QFileInfo::exists(pdf)) << str(pdf);
    // -layout keeps columns side by side, so the values of one row stay on one line.
    QStringList args{s("-layout")};
    if (lastPage > 0)
        args << s("-f") << s("1") << s("-l") << QString::number(lastPage);
    return run(s("pdftotext"), args << pdf << s("-"));
}

// Each text found after the one before it.
void expectInOrder(const QString& text, const QStringList& parts, const char* what)
{
    // Each part is searched from just past the previous match; a missing part leaves `at` where it
    // was, so the parts after it are still looked for. Example: in "a b a", {"b", "a"} finds "b"
    // at 2 and then "a" at 4.
    qsizetype at = 0;
    for (const QString& part : parts) {
        const qsizetype found = text.indexOf(part, at);
        EXPECT_GE(found, 0) << what << ": '" << str(part) << "' not found in order in\n" << str(text);
        if (found >= 0)
            at = found + part.size();
    }
}

TEST_F(DemoQuotationTest, ExportsBothFormatsAsNewFilesThatLibreOfficeShowsInFull)
{
    // The expected values come from the same collection the export uses.
    const Quotation q = CollectQuotation(data, projectID, ExportTechKeywords());
    const QString exports = ws.path("exports");
    const QString word = ExportQuotation(data, projectID, QuotationFormat::Word);
    const QString excel = ExportQuotation(data, projectID, QuotationFormat::Excel);
    // Project name, then " 1", then the format's extension.
    EXPECT_EQ(word, exports + s("/Sampleton booster station upgrade 1.docx"));
    EXPECT_EQ(excel, exports + s("/Sampleton booster station upgrade 1.xlsx"));
    // Never over an earlier export.
    EXPECT_EQ(ExportQuotation(data, projectID, QuotationFormat::Word),
              exports + s("/Sampleton booster station upgrade 1 (2).docx"));

    // Header values, then every row's tag and name, in row order.
    QStringList expected{q.project, q.yourReference, q.ourDate};
    for (const QuotationRow& row : q.rows)
        expected << row.tag << row.name;
    const QuotationRow& pump = q.rows[0];
    ASSERT_FALSE(pump.tech("P_DPQ").isEmpty());
    const QStringList pumpFigures{pump.tech("P_DPQ"), pump.tech("P_DPH"), FormatWholeUnits(pump.unitPrice),
                                  FormatWholeUnits(pump.lineSum)};
    // Template texts that must all be replaced in the output.
    const QStringList placeholders{s("PROJECT NAME"), s("YOUR REFERENCE"), s("YOUR DATE"), s("OUR DATE"), s("CUR ")};

    const QString wordText = renderedText(word, ws.path("lo"));
    expectInOrder(wordText, expected, "Word");
    expectInOrder(wordText, QStringList{pump.name} << pumpFigures, "Word");
    expectInOrder(wordText, {s("Sum"), FormatWholeUnits(q.total())}, "Word");
    for (const QString& p : placeholders)
        EXPECT_FALSE(wordText.contains(p)) << str(p);

    // The sheet prints one page wide: its last column is on the first page.
    const QString excelText = renderedText(excel, ws.path("lo"), 1);
    // Only page 1 is read, so the checks below also prove the last column is on the first page.
    expectInOrder(excelText, expected, "Excel");
    expectInOrder(excelText, {pump.tech("P_DPQ"), pump.tech("P_DPH")}, "Excel");
    expectInOrder(excelText, {s("Unit price"), s("Sum"), FormatWholeUnits(pump.unitPrice), FormatWholeUnits(pump.lineSum)},
                  "Excel");
    expectInOrder(excelText, {s("Sum"), FormatWholeUnits(q.total())}, "Excel");
    for (const QString& p : placeholders)
        EXPECT_FALSE(excelText.contains(p)) << str(p);
}

TEST(ExportFileName, ReplacesWhatAFileNameCannotHoldAndNeverTakesAUsedName)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    // '/', ':', '"' and '?' each become '_', spaces stay: "A/B: \"C\"?" with number 2 gives "A_B_
    // _C__ 2.docx".
    EXPECT_EQ(ExportFileName(d, s("A/B: \"C\"?"), 2, s(".docx")), d + s("/A_B_ _C__ 2.docx"));
    QFile(d + s("/P 1.xlsx")).open(QIODevice::WriteOnly);
    EXPECT_EQ(ExportFileName(d, s("P"), 1, s(".xlsx")), d + s("/P 1 (2).xlsx"));
    // A document open in an office program (only its lock file is seen).
    QFile(d + s("/.~lock.P 1 (2).xlsx#")).open(QIODevice::WriteOnly);
    // The lock file alone marks "P 1 (2).xlsx" as taken, so the next free name is "(3)".
    EXPECT_EQ(ExportFileName(d, s("P"), 1, s(".xlsx")), d + s("/P 1 (3).xlsx"));
    // Names are taken per extension: the .xlsx files do not block "P 1.docx".
    EXPECT_EQ(ExportFileName(d, s("P"), 1, s(".docx")), d + s("/P 1.docx"));
}

TEST_F(DemoQuotationTest, AnExportFolderThatCannotBeMadeIsToldAndNothingIsWritten)
{
    // A plain file where the export folder's parent should be, so "blocker/exports" cannot be
    // created.
    QFile blocker(ws.path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings().file().writeString(s("Export"), s("Directory"), ws.path("blocker") + s("/exports"));
    try {
        ExportQuotation(data, projectID, QuotationFormat::Excel);
        ADD_FAILURE() << "exported into a folder that cannot exist";
    } catch (const ExportError& e) {
        // The error carries the folder it could not make as its first argument.
        EXPECT_TRUE(e.key().contains(s("could not be created")));
        EXPECT_EQ(e.args().value(0).toString(), ws.path("blocker") + s("/exports"));
    }
}

} // namespace
