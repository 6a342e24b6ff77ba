/*
 * Tests reading TORVA result sets, reporting refusals, and importing technical data. The fixture
 * uses the workspace's shipped system database and a project database holding one project and one
 * product, P-200. resultSet writes a main file into a temporary folder, together with WMF, INI
 * and, optionally, MOT siblings. The tests then check the parsed fields, each refusal's message
 * key and arguments, and the ProdTechData rows, read back through SQL.
 */
#include "torva/Torva.h"

#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kiro::torva {
namespace {

using test::RecordingInteraction;
using test::TestWorkspace;

// Turns a UTF-8 literal into a QString.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // ASSERT in a void helper returns only from the helper, so the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The shipped system database, an empty project with one product.
class TorvaDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        // The workspace's settings file is opened before the data module is created and its
        // databases are opened.
        settings().open(m_ws.workIni());
        m_data.FormDataCreate();
        m_data.bindPricingHandlers();
        m_data.bindItemRuleHandlers();
        // The && stops at the first open that fails, and the assertion then ends SetUp.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenProjects());
        app().setCurrentUserID(s("tester"));
        db::Dataset& projects = m_data.table(s("TableProjects"));
        projects.append();
        projects.fieldByName(s("Name")).setValue(s("TORVA"));
        projects.fieldByName(s("ProjCurrency")).setValue(s("EUR"));
        ASSERT_TRUE(projects.post());
        db::Dataset& products = m_data.table(s("TableProducts"));
        products.append();
        products.fieldByName(s("Name")).setValue(s("P-200"));
        ASSERT_TRUE(products.post());
        // The product's ID is read after post, and it keys every ProdTechData query below.
        m_product = products.fieldByName(s("ID")).asString();
        m_set = m_ws.tmpDir() + s("/set");
        QDir().mkpath(m_set);
        // Messages recorded during set-up are discarded so that tests count only their own.
        m_ui.clear();
    }

    db::Connection& system() { return m_data.database(s("DatabaseSystem")); }
    db::Connection& projects() { return m_data.database(s("DatabaseProjects")); }

    // Property -> "Value|TORVAValue|Unit|OldUnit|TORVA|Show|User" of the product.
    QMap<QString, QString> techRows()
    {
        QMap<QString, QString> rows;
        // Column 0, Property, is the map key, and the other columns are joined. "User" is quoted
        // as an identifier. A second row with the same property would overwrite the first in the
        // map.
        db::Query q(projects(), s("SELECT Property, Value, TORVAValue, Unit, OldUnit, TORVA, Show, \"User\" "
                                  "FROM ProdTechData WHERE ProductID = :id"));
        q.bindValue(s("id"), m_product);
        for (q.open(); !q.eof(); q.next()) {
            QStringList cells;
            for (int i = 1; i < q.fieldCount(); ++i)
                cells << q.field(i).asString();
            rows.insert(q.field(0).asString(), cells.join(u'|'));
        }
        return rows;
    }
    int logRows()
    {
        db::Query q(projects(), s("SELECT COUNT(*) FROM ProdLog"));
        q.open();
        return q.field(0).asInteger();
    }
    void unitFor(const char* property, const char* unit)
    {
        // Changes the unit the system database gives a property, so that a following import
        // converts into it.
        db::Query q(system(), s("UPDATE UnitTypes SET Unit = :unit WHERE Property = :p"));
        q.bindValue(s("unit"), s(unit));
        q.bindValue(s("p"), s(property));
        q.execSql();
    }

    // A complete result set "name.ext" in the set folder.
    QString resultSet(const char* name, const char* ext, const QByteArray& data, bool motor = true)
    {
        // The WMF and MOT files are each a 4-byte head plus 40 filler bytes, which is the 44 the
        // first test expects.
        const QString base = m_set + u'/' + s(name);
        writeFile(base + u'.' + s(ext), "$PUMP\r\nID\tP-200\tES 100-250\r\n");
        writeFile(base + s(".WMF"), QByteArray("\xD7\xCD\xC6\x9A", 4) + QByteArray(40, 'w'));
        writeFile(base + s(".INI"), data);
        if (motor)
            writeFile(base + s(".MOT"), QByteArray("\x01\0\0\0", 4) + QByteArray(40, 'm'));
        return base + u'.' + s(ext);
    }

    TestWorkspace m_ws;
    RecordingInteraction m_ui;
    TFormData m_data;
    QString m_product;
    QString m_set;
};

// The data file: a TORVA section with name and description, the PDB code letters, the curve IDs
// and four technical values, one of which the system does not know.
const QByteArray kData = "[TORVA]\r\n"
                         "PumpName=ES 100-250\r\n"
                         "Description=Pump for \xE9tage \x80\r\n"
                         "[PDB]\r\nPDB1=E\r\nPDB2=S\r\nPDB3=1\r\nPDB4=\r\nPDB5=S\r\n"
                         "[Curve]\r\nPerformanceID=PC-17\r\nMotorPerformanceID=MC-4\r\n"
                         "[TechData]\r\nHead=31.5\r\nFlow=100\r\nShaftSeal=Mechanical\r\nMyOwnNote=A1\r\n";

// --- reading a result set -------------------------------------------------------------------

TEST_F(TorvaDataTest, ACompleteSetIsReadWithEverythingAProductNeeds)
{
    const QString cef = resultSet("R1", "CEF", kData);
    ResultSetError error;
    const std::optional<ResultSet> set = ReadResultSet(cef, system(), &error);
    ASSERT_TRUE(set) << error.key.toStdString();
    EXPECT_TRUE(set->isCEF);
    EXPECT_EQ(set->name, s("P-200"));
    EXPECT_EQ(set->description, QString());
    // PDB1 to PDB5 are E, S, 1, empty and S. The empty fourth one becomes "?", and the remaining
    // positions up to 16 are "?" too.
    EXPECT_EQ(set->code, s("ES1?S???????????"));
    // The locks have T where a PDB entry had a value and F elsewhere.
    EXPECT_EQ(set->locks, s("TTTFTFFFFFFFFFFF"));
    EXPECT_EQ(set->series(), std::optional<QString>(s("ES")));
    EXPECT_EQ(set->performanceID, s("PC-17"));
    EXPECT_EQ(set->motorPerformanceID, s("MC-4"));
    EXPECT_EQ(set->result, QByteArray("$PUMP\r\nID\tP-200\tES 100-250\r\n"));
    EXPECT_EQ(set->wmf.size(), 44);
    EXPECT_EQ(set->mot.size(), 44);
    ASSERT_EQ(set->techData.size(), 4);
    // The technical data keeps the data file's order: Head comes first and MyOwnNote fourth.
    EXPECT_EQ(set->techData.at(0), std::make_pair(s("Head"), s("31.5")));
    EXPECT_EQ(set->techData.at(3), std::make_pair(s("MyOwnNote"), s("A1")));
    // Four files: the main file plus the WMF, INI and MOT siblings.
    EXPECT_EQ(set->files().size(), 4);
}

TEST_F(TorvaDataTest, AZekSetTakesNameAndDescriptionFromTheDataFileAndSiblingsInAnyCase)
{
    const QString base = m_set + s("/Sel 7");
    // The main file has NUL and 0xFF bytes, and the siblings use other letter cases than the main
    // file.
    writeFile(base + s(".zek"), QByteArray("\0\1binary\xFF", 9));
    writeFile(base + s(".wmf"), "W");
    writeFile(base + s(".Ini"), kData);
    ResultSetError error;
    const std::optional<ResultSet> set = ReadResultSet(base + s(".zek"), system(), &error);
    ASSERT_TRUE(set) << error.key.toStdString();
    EXPECT_FALSE(set->isCEF);
    EXPECT_EQ(set->result, QByteArray("\0\1binary\xFF", 9)); // byte for byte
    EXPECT_EQ(set->name, s("ES 100-250"));
    EXPECT_EQ(set->description, s("Pump for \u00e9tage \u20ac"));
    EXPECT_EQ(set->dataPath, base + s(".Ini"));
    EXPECT_TRUE(set->motPath.isEmpty());
    EXPECT_TRUE(set->mot.isEmpty());
    // No MOT file exists, so the set has three files.
    EXPECT_EQ(ResultSetFiles(base + s(".zek")).size(), 3);
}

TEST_F(TorvaDataTest, BadInputIsRefusedWithTheFileAndTheFault)
{
    const QString good = resultSet("Good", "CEF", kData);
    const QString noWmf = resultSet("NoWmf", "CEF", kData);
    QFile::remove(m_set + s("/NoWmf.WMF"));
    const QString noIni = resultSet("NoIni", "ZEK", kData, false);
    QFile::remove(m_set + s("/NoIni.INI"));
    // PDB2 has two characters, which makes this code invalid.
    const QString badCode = resultSet("Bad", "CEF", "[PDB]\r\nPDB1=E\r\nPDB2=SX\r\n");
    // A NUL byte in the data file.
    const QString binaryData = resultSet("Bin", "CEF", QByteArray("[PDB]\0PDB1=E", 12));
    QDir().mkpath(m_set + s("/Dir.CEF"));
    const QString fifo = m_set + s("/Fifo.CEF");
    // A FIFO is used as the main file, so a check that only asks whether the file exists would
    // pass it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeFile(m_set + s("/Fifo.WMF"), "W");
    writeFile(m_set + s("/Fifo.INI"), kData);
    const QString fifoIni = resultSet("FifoIni", "CEF", kData);
    QFile::remove(m_set + s("/FifoIni.INI"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_set + s("/FifoIni.INI")).constData(), 0600), 0);
    const QString big = resultSet("Big", "CEF", kData);
    // One byte over kMaxTextFileBytes.
    writeFile(big, QByteArray(kMaxTextFileBytes + 1, 'x'));
    const QString other = resultSet("Other", "TXT", kData);

    const struct {
        QString path;
        const char* messageStart;
        QString names; // the file the message names beside the result
    } cases[] = {
        {s("set/Good.CEF"), "The TORVA result '%s' was not taken: it is not the full path", QString()},
        {other, "The TORVA result '%s' was not taken: it is not the full path", QString()},
        {m_set + s("/Gone.CEF"), "The TORVA result '%s' was not taken: '%s' is missing.", m_set + s("/Gone.CEF")},
        {noWmf, "The TORVA result '%s' was not taken: '%s' is missing.", m_set + s("/NoWmf.WMF")},
        {noIni, "The TORVA result '%s' was not taken: '%s' is missing.", m_set + s("/NoIni.INI")},
        {m_set + s("/Dir.CEF"), "The TORVA result '%s' was not taken: '%s' is not a regular", m_set + s("/Dir.CEF")},
        {fifo, "The TORVA result '%s' was not taken: '%s' is not a regular", fifo},
        {fifoIni, "The TORVA result '%s' was not taken: '%s' is not a regular", m_set + s("/FifoIni.INI")},
        {big, "The TORVA result '%s' was not taken: '%s' is larger than", big},
        {badCode, "The TORVA result '%s' was not taken: in '%s', %s is '%s'", m_set + s("/Bad.INI")},
        {binaryData, "The TORVA result '%s' was not taken: '%s' is not a text file.", m_set + s("/Bin.INI")},
    };
    for (const auto& c : cases) {
        ResultSetError error;
        EXPECT_FALSE(ReadResultSet(c.path, system(), &error)) << c.path.toStdString();
        // Only the start of the message key is compared. The first argument is always the path as
        // given.
        EXPECT_TRUE(error.key.startsWith(s(c.messageStart))) << c.path.toStdString() << ": " << error.key.toStdString();
        ASSERT_FALSE(error.args.isEmpty());
        EXPECT_EQ(error.args.at(0).toString(), c.path);
        if (!c.names.isEmpty()) {
            ASSERT_GE(error.args.size(), 2);
            EXPECT_EQ(error.args.at(1).toString(), c.names) << c.path.toStdString();
        }
        // One message, and it can be shown with its arguments.
        m_ui.clear();
        // Each refusal shows exactly one message through the recording interaction.
        ShowResultSetError(error);
        EXPECT_EQ(m_ui.messages().size(), 1);
    }
    ResultSetError error;
    // For a bad code, arguments 2 and 3 name the PDB entry and its value.
    ReadResultSet(badCode, system(), &error);
    EXPECT_EQ(error.args.mid(2), (QVariantList{s("PDB2"), s("SX")}));
    // Nothing was deleted on the way.
    EXPECT_TRUE(QFileInfo::exists(good));
    EXPECT_TRUE(QFileInfo::exists(m_set + s("/NoWmf.INI")));
}

// --- technical data --------------------------------------------------------------------------

TEST_F(TorvaDataTest, TechDataOfASeriesThenTorvasValuesInTheRowsUnits)
{
    // Both units are changed before the import, so Flow and Head arrive converted.
    unitFor("Flow", "USgpm");
    unitFor("Head", "ft");
    const QList<std::pair<QString, QString>> values = {
        {s("Flow"), s("100")},       {s("Head"), s("31.5")},   {s("Speed"), s("2900")},
        {s("ShaftSeal"), s("Mechanical")}, {s("Efficiency"), s("n/a")}, {s("MyOwnNote"), s("A1")},
    };
    TORVATechData(m_data, m_product, s("ES"), values, false);
    const QMap<QString, QString> rows = techRows();
    // Converted into the units the options chose; TORVAValue is what is stored.
    EXPECT_EQ(rows.value(s("Flow")), s("440.286753930247|440.286753930247|USgpm|USgpm|True|True|False"));
    EXPECT_EQ(rows.value(s("Head")), s("103.346456692913|103.346456692913|ft|ft|True|True|False"));
    EXPECT_EQ(rows.value(s("Speed")), s("2900|2900|rpm|rpm|True|True|False"));
    // Text stays text, never "0".
    EXPECT_EQ(rows.value(s("ShaftSeal")), s("Mechanical|Mechanical|||True|True|False"));
    EXPECT_EQ(rows.value(s("Efficiency")), s("n/a|n/a|%|%|True|True|False"));
    // A property the system does not know is kept and shown.
    EXPECT_EQ(rows.value(s("MyOwnNote")), s("A1|A1|||True|True|False"));
    // Every property of the series has its row.
    db::Query q(system(), s("SELECT COUNT(*) FROM TechData WHERE Series = 'ES' AND Property NOT IN "
                            "('Flow','Head','Speed','ShaftSeal','Efficiency')"));
    q.open();
    // This counts the series' properties other than the five imported ones, plus the six imported
    // values. A match therefore means one row for each property and no duplicates.
    EXPECT_EQ(rows.size(), q.field(0).asInteger() + 6);
    // The import writes nothing to ProdLog.
    EXPECT_EQ(logRows(), 0);

    // The grid's guard finds nothing violated on any imported row.
    db::Dataset& tech = m_data.table(s("TableProdTechData"));
    tech.refresh();
    int seen = 0;
    // Walks the grid's dataset so that the guard is asked on each row in turn. The count shows the
    // dataset holds the same rows as the query.
    for (tech.first(); !tech.eof(); tech.next(), ++seen)
        EXPECT_FALSE(m_data.TORVAIsViolated()) << tech.fieldByName(s("Property")).asString().toStdString();
    EXPECT_EQ(seen, rows.size());
}

TEST_F(TorvaDataTest, HiddenTechDataAndHiddenPropertiesStayHidden)
{
    // A series without properties of its own: the rows are the import's.
    TORVATechData(m_data, m_product, s("XX"), {{s("Weight"), s("120")}, {s("Flow"), s("50")}}, false);
    EXPECT_TRUE(techRows().value(s("Weight")).endsWith(s("|False|False"))); // UnitTypes says not shown
    EXPECT_TRUE(techRows().value(s("Flow")).endsWith(s("|True|False")));

    // With HideTechData set, every row is imported unshown. The DELETE ensures only the second
    // import's rows are checked.
    settings().project().HideTechData = true;
    db::Query drop(projects(), s("DELETE FROM ProdTechData"));
    drop.execSql();
    TORVATechData(m_data, m_product, s("ES"), {{s("Flow"), s("50")}, {s("MyOwnNote"), s("x")}}, false);
    for (const QString& row : techRows())
        EXPECT_TRUE(row.endsWith(s("|False|False"))) << row.toStdString();
}

TEST_F(TorvaDataTest, AnUpdateReplacesTorvasRowsAndKeepsTheUsersOwn)
{
    TORVATechData(m_data, m_product, s("ES"), {{s("Flow"), s("50")}, {s("Note"), s("old")}}, false);
    db::Query user(projects(), s("INSERT INTO ProdTechData (ID, ProductID, \"User\", Property, Value, Show) "
                                 "VALUES ('u1', :id, 1, 'Installed by', 'Customer', 1)"));
    user.bindValue(s("id"), m_product);
    user.execSql();
    // The second import passes true, which replaces TORVA's rows: Flow becomes 60 and Note, absent
    // from the new values, is removed.
    TORVATechData(m_data, m_product, s("ES"), {{s("Flow"), s("60")}}, true);
    const QMap<QString, QString> rows = techRows();
    EXPECT_TRUE(rows.value(s("Flow")).startsWith(s("60|60|")));
    EXPECT_FALSE(rows.contains(s("Note")));
    // The user's row survives untouched, with TORVA False, User True and no TORVAValue or units.
    EXPECT_EQ(rows.value(s("Installed by")), s("Customer||||False|True|True"));
}

TEST_F(TorvaDataTest, AFailingImportLeavesTheTechDataAsBefore)
{
    TORVATechData(m_data, m_product, s("ES"), {{s("Flow"), s("50")}}, false);
    const QMap<QString, QString> before = techRows();
    // The trigger aborts any update of Value, so the second import fails after it has started
    // writing.
    projects().exec(s("CREATE TRIGGER fail BEFORE UPDATE OF Value ON ProdTechData "
                      "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // The failure reaches the caller as an exception, and the rows must match the earlier read
    // exactly.
    EXPECT_ANY_THROW(TORVATechData(m_data, m_product, s("ES"), {{s("Flow"), s("70")}}, true));
    EXPECT_EQ(techRows(), before);
}

} // namespace
} // namespace kiro::torva
