/*
 * Tests the reader for semicolon-keyed quotation files and the import that turns such a file into
 * a priced project. The reader tests pass raw bytes to PopFile::parse and query the result with
 * FindPOPValue and findAll, covering trimming, the length cap, text encodings and refused input.
 * The import tests use a fixture that lays out a workspace, adds field mappings to its ini file
 * and opens the databases. Each test writes work/order.quo, runs ImportPOPFile, and checks the
 * rows with SQL and the messages through RecordingInteraction. The failure tests inject errors
 * through the import hooks or the progress display, and expect nothing to remain afterwards.
 */
#include "pop/PopFile.h"
#include "pop/PopImport.h"

#include "core/Cp1252.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kiro::pop {
namespace {

using test::RecordingInteraction;
using test::TestWorkspace;

// Test literals hold non-ASCII text such as "für", so they are read as UTF-8 and not as Latin-1.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Parses under the name "test.quo". A failed parse is recorded as a non-fatal failure that shows
// the error text, and the object is still returned, so the test that called it goes on and fails
// at its own checks.
PopFile parsed(const QByteArray& bytes)
{
    PopFile f;
    QString error;
    EXPECT_TRUE(f.parse(bytes, s("test.quo"), &error)) << error.toStdString();
    return f;
}

// --- the reader, without a database -------------------------------------------------------

TEST(PopReader, KeysGiveTheirValues)
{
    // Each line is a key ending in ';' followed by its value. Product 12 and accessory 12 sit
    // among products 1 and 2, so that a key match on a prefix would be caught.
    QByteArray bytes = "Q;E100;Q-4711   \r\n"
                       "1;P;N;Pump A   \r\n"
                       "Q;M170;Water Works \r\n"
                       "Q;M170;  Main Street 1\r\n"
                       "1;P;L151;first\r\n"
                       "1;P;L151;second  \r\n"
                       "12;P;N;Pump twelve\r\n"
                       "1;12;N;Accessory twelve\r\n"
                       "Q;E105;";
    // The value of Q;E105; is 300 bytes long. The expectation below is kMaxValue x's, so the check
    // means something only while kMaxValue is at most 300.
    bytes += QByteArray(300, 'x') + "\r\n";
    const PopFile f = parsed(bytes);
    const struct {
        const char* key;
        const char* value; // null: no line has the key
    } single[] = {
        {"Q;E100;", "Q-4711"},           // trailing blanks go
        {"1;P;N;", "Pump A"},
        {"12;P;N;", "Pump twelve"},      // numbers from 10 on are found
        {"1;12;N;", "Accessory twelve"}, //   for accessories too
        {"2;P;N;", nullptr},             // product 12 is not product 1 or 2
        {"1;1;N;", nullptr},             // nor accessory 12 accessory 1
        {"Q;E102;", nullptr},
    };
    // Each case checks the found flag, and checks the value only when a line is expected to have
    // the key.
    for (const auto& c : single) {
        QString value;
        EXPECT_EQ(FindPOPValue(f, s(c.key), value), c.value != nullptr) << c.key;
        if (c.value) {
            EXPECT_EQ(value, s(c.value)) << c.key;
        }
    }
    // A value longer than the cap comes back cut to exactly kMaxValue characters, not refused.
    QString capped;
    ASSERT_TRUE(FindPOPValue(f, s("Q;E105;"), capped));
    EXPECT_EQ(capped, QString(PopFile::kMaxValue, u'x'));

    // findAll returns every line with the key, in file order, with the text untrimmed and its line
    // number.
    const QList<PopFile::Value> address = f.findAll(s("Q;M170;"));
    ASSERT_EQ(address.size(), 2);
    EXPECT_EQ(address[0].text, s("Water Works ")); // list values stay as written
    EXPECT_EQ(address[1].text, s("  Main Street 1"));
    // "  Main Street 1" is the fourth line of the bytes, so line numbers count from 1.
    EXPECT_EQ(address[1].line, 4);
    const QList<PopFile::Value> prices = f.findAll(s("1;P;L151;"));
    ASSERT_EQ(prices.size(), 2);
    EXPECT_EQ(prices[1].text, s("second  "));
}

// Text that is valid UTF-8 is read as UTF-8, and any other text as Windows-1252. A leading byte
// order mark is dropped and does not become part of the first key.
TEST(PopReader, TextIsUtf8OnlyWhenValidElseWindows1252)
{
    const struct {
        QByteArray bytes;
        const char* name;
    } cases[] = {
        {"1;P;N;Pumpe f\xC3\xBCr K\xC3\xA4lte\n", "Pumpe für Kälte"},      // UTF-8, LF
        {"1;P;N;Pumpe f\xFCr K\xE4lte \x80\r\n", "Pumpe für Kälte €"},     // Windows-1252, CR LF
        {"\xEF\xBB\xBF" "1;P;N;\xC3\x85sa\r\n", "Åsa"},                   // with a byte order mark
    };
    for (const auto& c : cases) {
        QString value;
        EXPECT_TRUE(FindPOPValue(parsed(c.bytes), s("1;P;N;"), value));
        EXPECT_EQ(value, s(c.name));
    }
}

// Each refused input must give a message that names both the path and the problem, and must leave
// no lines behind. The case with embedded zero bytes passes an explicit length of 17, because the
// char* constructor would stop at the first zero.
TEST(PopReader, BadInputIsRefusedNamingFileAndLine)
{
    const struct {
        QByteArray bytes;
        const char* expected; // in the message
    } cases[] = {
        {"", "is empty"},
        {"\r\n  \r\n", "is empty"},
        {QByteArray("1;P;N;Pump\r\n\x00\x01\x02\r\n", 17), "not a text file (line 2)"},
        {"1;P;N;Pump\r\n1;P;S101;ES-1", "middle of line 2"},
        {"1;P;N;Pump\r\nno key here\r\n", "no key and value in line 2"},
        {"1;P;N;Pump\r\n2;P;N;   \r\n", "line 2: the key 2;P;N; has no value"},
        {"1;P;N;Pump\r\n1;3;N;\r\n", "line 2: the key 1;3;N; has no value"},
    };
    for (const auto& c : cases) {
        PopFile f;
        QString error;
        EXPECT_FALSE(f.parse(c.bytes, s("/data/bad.quo"), &error)) << c.expected;
        EXPECT_TRUE(error.contains(s("/data/bad.quo"))) << error.toStdString();
        EXPECT_TRUE(error.contains(s(c.expected))) << error.toStdString();
        // A refused file keeps nothing from the lines it read before the error.
        EXPECT_EQ(f.lineCount(), 0);
    }
}

// --- importing into a project database ----------------------------------------------------

// Two pumps of the demonstration series, the first with two accessories.
const char* const kQuotation = "Q;E100;Q-2026-0815\r\n"
                               "Q;E101;2026-11-30\r\n"
                               "Q;E102;Anna Berg\r\n"
                               "Q;M170;Exempelby Vatten AB\r\n"
                               "Q;M170;Box 12\r\n"
                               "Q;E105;Your ref 42\r\n"
                               "1;P;N;Pump A   \r\n"
                               "1;P;S101;AB-123.4\r\n"
                               "1;P;S102;K1\r\n"
                               "1;P;?;2\r\n"
                               "1;P;M900;Drinking water\r\n"
                               "1;P;T001;37.5\r\n"
                               "1;P;L156;Data sheet\r\n"
                               "1;P;L157;ES25_DS.pdf\r\n"
                               "1;P;L156;Manual without a name\r\n"
                               "1;P;L151;Pump\r\n"
                               "1;P;L162;EUR\r\n"
                               "1;P;L152;1000\r\n"
                               "1;P;L153;10\r\n"
                               "1;P;L151;Motor\r\n"
                               "1;P;L162;EUR\r\n"
                               "1;P;L152;500\r\n"
                               "1;P;L153;abc\r\n"
                               "1;P;L151;Seal without a price\r\n"
                               "1;P;L162;EUR\r\n"
                               "1;1;N;Baseplate\r\n"
                               "1;1;S101;BC-1\r\n"
                               "1;1;?;1\r\n"
                               "1;1;L151;Baseplate\r\n"
                               "1;1;L162;EUR\r\n"
                               "1;1;L152;200\r\n"
                               "1;1;L153;0\r\n"
                               "1;2;N;Coupling\r\n"
                               "2;P;N;Pump B\r\n"
                               "2;P;S101;ES-100.250\r\n"
                               "2;P;?;many\r\n"
                               "2;P;L151;Pump\r\n"
                               "2;P;L162;EUR\r\n"
                               "2;P;L152;3000\r\n"
                               "2;P;L153;0\r\n";

// SetUp order: lay out the databases, add the mappings to work.ini, then open and load the
// settings, set up the form data and its handlers, and open the three databases. A failed ASSERT
// in SetUp ends the test before its body runs.
class PopImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        QFile ini(m_ws.workIni());
        ASSERT_TRUE(ini.open(QIODevice::Append));
        // Maps the product fields TechDataPumpLiq, ID and NoSuchField to key M900, and the
        // technical property Flow to T001. The main test expects the mapping to ID to be refused
        // and the unknown field to be reported.
        ini.write("[POPImpProducts]\nTechDataPumpLiq=M900\nID=M900\nNoSuchField=M900\n"
                  "[POPImpTechData]\nFlow=T001\n");
        ini.close();
        // The file must be opened before the system and project settings are loaded from it.
        settings().open(m_ws.workIni());
        settings().LoadSystemSettings();
        settings().LoadProjectSettings();
        m_data.FormDataCreate();
        m_data.bindPricingHandlers();
        m_data.bindItemRuleHandlers();
        // All three must open. The && stops at the first database that fails.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenProjects());
    }

    QString write(const QByteArray& bytes)
    {
        // Always the same path, so every test's messages can be matched on "order.quo".
        const QString path = m_ws.path("work") + s("/order.quo");
        QFile f(path);
        // WriteOnly truncates the file, and the QFile closes when the function returns, so the
        // bytes are on disk before the import reads the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Returns the first column of the first row, or a null QVariant when the query gives no row.
    QVariant sql(const QString& query)
    {
        db::Query q(m_data.database(s("DatabaseProjects")), query);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    // The table name is put into the SQL text as given. The result is a total for the whole table,
    // not for one project.
    int count(const char* table) { return sql(s("SELECT COUNT(*) FROM %1").arg(s(table))).toInt(); }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    TFormData m_data;
};

TEST_F(PopImport, TheQuotationBecomesAPricedProject)
{
    QStringList pdbCalls;
    PopImportHooks hooks;
    // Records each call as series/code. The expected "AB/AB1234" comes from S101 "AB-123.4": the
    // series is the part before the hyphen, and the code keeps only its letters and digits.
    hooks.pdbValues = [&](const QString& series, const QString& code) { pdbCalls << series + u'/' + code; };
    const QString id = ImportPOPFile(m_data, write(kQuotation), s("Imported"), hooks);
    // An empty ID means the import failed, and the messages it gave are printed.
    ASSERT_FALSE(id.isEmpty()) << m_messages.messages().join(u'\n').toStdString();

    auto project = [&](const char* field) {
        return sql(s("SELECT %1 FROM Projects WHERE ID = '%2'").arg(s(field), id));
    };
    EXPECT_EQ(project("Name").toString(), s("Imported"));
    EXPECT_EQ(project("Revision").toInt(), 1);
    EXPECT_EQ(project("QuotNumber").toString(), s("Q-2026-0815"));
    EXPECT_TRUE(project("QuotDate").toString().startsWith(s("2026-11-30")));
    // The two M170 lines are joined as written, each followed by CR LF.
    EXPECT_EQ(project("QuotCustAddress").toString(), s("Exempelby Vatten AB\r\nBox 12\r\n"));
    EXPECT_EQ(project("ProjCurrency").toString(), s("EUR"));
    EXPECT_EQ(project("ProjectStatus").toString(), s("1"));
    EXPECT_GT(sql(s("SELECT COUNT(*) FROM ProjCurrencies WHERE ProjectID = '%1'").arg(id)).toInt(), 0);
    EXPECT_GT(sql(s("SELECT COUNT(*) FROM ProjDiscMarg WHERE ProjectID = '%1'").arg(id)).toInt(), 0);

    const QString p1 = sql(s("SELECT ID FROM Products WHERE Tag = '1'")).toString();
    const QString p2 = sql(s("SELECT ID FROM Products WHERE Tag = '2'")).toString();
    auto product = [&](const QString& pid, const char* field) {
        return sql(s("SELECT %1 FROM Products WHERE ID = '%2'").arg(s(field), pid));
    };
    EXPECT_EQ(count("Products"), 2);
    EXPECT_EQ(product(p1, "Name").toString(), s("Pump A"));
    EXPECT_EQ(product(p1, "ProductSeries").toString(), s("AB"));
    EXPECT_EQ(product(p1, "ProductCode").toString(), s("AB-123.4"));
    // The quantity comes from the value 2 of the key 1;P;?;.
    EXPECT_EQ(product(p1, "Qty").toInt(), 2);
    EXPECT_EQ(product(p1, "TechDataPumpLiq").toString(), s("Drinking water")); // a mapped field
    // One call for each product, in file order.
    EXPECT_EQ(pdbCalls, (QStringList{s("AB/AB1234"), s("ES/ES100250")}));
    // The mapped ID is refused, the product keeps its identity; the unknown field is told too.
    EXPECT_EQ(m_messages.keys().count(s("10")), 4);
    EXPECT_EQ(product(p1, "ProjectID").toString(), id);
    // "many" is no quantity: told, the default stays.
    EXPECT_EQ(product(p2, "Qty").toInt(), 1);
    EXPECT_TRUE(m_messages.messages().join(u'\n').contains(s("Could not convert value: many to field: Qty")));

    // Documents and price rows from complete pairs only, in file order.
    EXPECT_EQ(sql(s("SELECT COUNT(*) FROM ProdDocuments WHERE ProductID = '%1'").arg(p1)).toInt(), 1);
    EXPECT_EQ(sql(s("SELECT Name FROM ProdDocuments WHERE ProductID = '%1'").arg(p1)).toString(), s("ES25_DS.pdf"));
    // Takes the product's own price rows, leaving out accessory rows (AccessoryID null or empty),
    // in the order they were inserted.
    db::Query rows(m_data.database(s("DatabaseProjects")),
                   s("SELECT Description, ListPrice, Discount, NetPrice FROM DetailPrices WHERE ProductID = :p AND "
                     "COALESCE(AccessoryID, '') = '' ORDER BY rowid"));
    rows.bindValue(s("p"), p1);
    QStringList seen;
    for (rows.open(); !rows.eof(); rows.next())
        seen << s("%1 %2 %3 %4").arg(rows.field(0).asString(), rows.field(1).asString())
                    .arg(rows.field(2).asFloat())
                    .arg(rows.field(3).asFloat());
    // Pump: 1000 list price at 10 discount gives a net of 900. Motor: the discount "abc" becomes
    // 0, so the net stays 500. "Seal without a price" has no L152, so it gives no row.
    EXPECT_EQ(seen, (QStringList{s("Pump 1000 10 900"), s("Motor 500 0 500")}));

    // Accessories with their own price rows.
    EXPECT_EQ(sql(s("SELECT COUNT(*) FROM Accessories WHERE ProductID = '%1'").arg(p1)).toInt(), 2);
    const QString baseplate = sql(s("SELECT ID FROM Accessories WHERE Name = 'Baseplate'")).toString();
    EXPECT_EQ(sql(s("SELECT Description FROM Accessories WHERE ID = '%1'").arg(baseplate)).toString(), s("Baseplate"));
    // The accessory's L151 to L153 lines become one price row of its own.
    EXPECT_EQ(sql(s("SELECT COUNT(*) FROM DetailPrices WHERE AccessoryID = '%1'").arg(baseplate)).toInt(), 1);

    // Technical data: the mapped property of the file.
    EXPECT_EQ(sql(s("SELECT Value FROM ProdTechData WHERE ProductID = '%1' AND Property = 'Flow'").arg(p1)).toString(),
              s("37.5"));
    EXPECT_GT(sql(s("SELECT COUNT(*) FROM ProdTechData WHERE ProductID = '%1'").arg(p2)).toInt(), 1); // ES rows

    // The totals are the ones pricing gives: the project sums its products.
    const double products =
        sql(s("SELECT SUM(TotalPriceQuotPriceSum) FROM Products WHERE ProjectID = '%1'").arg(id)).toDouble();
    EXPECT_GT(products, 0.0);
    // The project's product total must equal the sum of its products' totals.
    EXPECT_DOUBLE_EQ(project("ProjPriceProducts").toDouble(), products);
}

// Numbers 10 to 12 are two digits long, so they check that two-digit product numbers are not
// mistaken for products 1 and 2.
TEST_F(PopImport, TwelveProductsAreAllImported)
{
    QByteArray bytes;
    for (int n = 1; n <= 12; ++n)
        bytes += QByteArray::number(n) + ";P;N;Pump " + QByteArray::number(n) + "\r\n";
    // No hooks are passed here, so the default hooks are used.
    ASSERT_FALSE(ImportPOPFile(m_data, write(bytes), s("Twelve")).isEmpty());
    EXPECT_EQ(count("Products"), 12);
    EXPECT_EQ(sql(s("SELECT Name FROM Products WHERE Tag = '12'")).toString(), s("Pump 12"));
}

TEST_F(PopImport, AFailureAtTheLastProductLeavesNoProject)
{
    PopImportHooks hooks;
    int calls = 0;
    hooks.pdbValues = [&](const QString&, const QString&) {
        if (++calls == 2)
            throw db::DatabaseError(s("disk I/O error"));
    };
    const int projectsBefore = count("Projects");
    EXPECT_TRUE(ImportPOPFile(m_data, write(kQuotation), s("Broken"), hooks).isEmpty());
    // The counts cover whole tables. The checks rely on the fixture's project database having none
    // of these rows before the import.
    EXPECT_EQ(count("Projects"), projectsBefore);
    for (const char* table : {"Products", "Accessories", "DetailPrices", "ProdDocuments", "ProdTechData",
                              "ProjCurrencies", "ProjDiscMarg"})
        EXPECT_EQ(count(table), 0) << table;
    const QString message = m_messages.messages().last();
    EXPECT_TRUE(message.contains(s("order.quo")) && message.contains(s("line 34")) &&
                message.contains(s("disk I/O error")))
        << message.toStdString();
    // The open TableProjects dataset must not show the project either, not just the database.
    EXPECT_FALSE(m_data.table(s("TableProjects")).locate(s("Name"), s("Broken")));
}

// The display is global, and it points to a local object, so it is reset to nullptr right after
// the import, before any check can end the test.
TEST_F(PopImport, AFailingRecalculationIsOneMessageNamingFileLineAndField)
{
    // The price rows refuse every change from the recalculation on (the
    // trigger is made inside the import's transaction and goes with it).
    struct RefusePricesAt85 : ProgressDisplay {
        TFormData& data;
        explicit RefusePricesAt85(TFormData& d) : data(d) {}
        void showProgress(const QString&, int position) override
        {
            // The trigger is created when the progress reaches 85, so the steps before that point
            // run normally, and only the later updates of DetailPrices abort.
            if (position == 85)
                data.database(s("DatabaseProjects"))
                    .exec(s("CREATE TRIGGER refuse BEFORE UPDATE ON DetailPrices "
                            "BEGIN SELECT RAISE(ABORT, 'price refused'); END"));
        }
        void hideProgress() override {}
    } display(m_data);
    setProgressDisplay(&display);
    const int projectsBefore = count("Projects");
    const QString id = ImportPOPFile(m_data, write(kQuotation), s("Refused"));
    setProgressDisplay(nullptr);
    EXPECT_TRUE(id.isEmpty());
    EXPECT_EQ(count("Projects"), projectsBefore);
    // The rows inserted before the trigger fired are rolled back together with the project.
    EXPECT_EQ(count("DetailPrices"), 0);
    // The soft messages of the quotation's mapped fields come first; the
    // recalculation adds none of its own.
    for (const QString& m : m_messages.messages())
        EXPECT_FALSE(m.contains(s("recalculate"))) << m.toStdString();
    const int productLine = int(QByteArray(kQuotation).left(QByteArray(kQuotation).indexOf("1;P;N;")).count('\n')) + 1;
    const QString message = m_messages.messages().last();
    EXPECT_TRUE(message.contains(s("order.quo")) && message.contains(s("line %1,").arg(productLine)) &&
                message.contains(s("DetailPrices")) && message.contains(s("price refused")))
        << message.toStdString();
}

// The first file is empty. The second ends in the middle of a line, with no line end after "ES".
// Each must be refused with exactly one message, and no project may be created.
TEST_F(PopImport, BadFilesCreateNothing)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray("1;P;N;Pump A\r\n1;P;S101;ES")})
        EXPECT_TRUE(ImportPOPFile(m_data, write(bytes), s("Bad")).isEmpty());
    EXPECT_EQ(count("Projects"), 0);
    EXPECT_EQ(m_messages.messages().size(), 2);
}

} // namespace
} // namespace kiro::pop
