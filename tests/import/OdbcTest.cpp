/*
 * Tests the ODBC side of the import against SQLite ODBC data sources that the suite defines in its
 * own `OdbcEnvironment`. It covers the order in which system and user data sources are listed and
 * reading a table or a query through `OdbcSource` with typed values and row labels. It also covers
 * the errors for non-query statements and broken data sources, and an `OdbcDestination` that keeps
 * no rows when a copy fails partway through.
 */
#include "db/Connection.h"
#include "db/Query.h"
#include "import/ImportCopy.h"
#include "import/OdbcData.h"
#include "import/Workbook.h"
#include "OdbcFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kiro;
using namespace kiro::import;

namespace {

// Data sources of the SQLite ODBC driver on databases of the test's own.
class OdbcSources : public ::testing::Test {
protected:
    // Runs once for the whole suite. The system sources are Both, Orders and Broken (Broken names
    // the "Gone" driver, whose library does not exist). The user sources are Both and Mine, both
    // on the source database.
    static void SetUpTestSuite()
    {
        // The environment rewrites the ODBC ini files and points `ODBCINI` at the suite's user
        // file, so it must exist before any source is opened.
        env = new kiro::test::OdbcEnvironment;
        dir = new QTemporaryDir;
        QDir().mkpath(dir->filePath(QStringLiteral("source")));
        QDir().mkpath(dir->filePath(QStringLiteral("target")));
        const QString source = dir->filePath(QStringLiteral("source/database.sqlite"));
        const QString target = dir->filePath(QStringLiteral("target/database.sqlite"));
        env->setSystemSources(QStringLiteral("[Both]\nDriver=SQLite3\nDatabase=%1\n\n[Orders]\nDriver=SQLite3\nDatabase=%2\n\n"
                                             "[Broken]\nDriver=Gone\n")
                                  .arg(source, target));
        env->setUserSources(
            QStringLiteral("[Both]\nDriver=SQLite3\nDatabase=%1\n\n[Mine]\nDriver=SQLite3\nDatabase=%1\n").arg(source));

        // The data sources name `database.sqlite` inside the same directories that these
        // `db::Connection` objects open.
        db::Connection c;
        c.open(dir->filePath(QStringLiteral("source")), db::Connection::OpenMode::CreateIfMissing);
        // Three rows give a non-ASCII name, a NULL turnover and a name with an embedded line
        // break.
        c.exec(QStringLiteral("CREATE TABLE \"Old customers\" (No INTEGER, Name VARCHAR(40), Turnover DOUBLE);"
                              "INSERT INTO \"Old customers\" VALUES (1, 'Ærø Pumper', 1234.5);"
                              "INSERT INTO \"Old customers\" VALUES (2, 'Nord AB', NULL);"
                              "INSERT INTO \"Old customers\" VALUES (3, 'Line\nbreak', 7);"));
        db::Connection t;
        t.open(dir->filePath(QStringLiteral("target")), db::Connection::OpenMode::CreateIfMissing);
        // The CHECK constraint makes any Qty of 100 or more fail, which the last test uses to
        // break a copy partway through.
        t.exec(QStringLiteral("CREATE TABLE Lines (Code VARCHAR(10), Qty INTEGER CHECK (Qty < 100))"));
    }
    // The directory goes first; deleting `env` then clears the system sources and restores the
    // earlier `ODBCINI`.
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
        delete env;
        env = nullptr;
    }

    // Counts the rows in Lines through a fresh connection, not through ODBC, so it sees only what
    // was committed.
    static int targetRows()
    {
        db::Connection t;
        t.open(dir->filePath(QStringLiteral("target")));
        db::Query q(t, QStringLiteral("SELECT COUNT(*) AS n FROM Lines"));
        q.open();
        return q.value(QStringLiteral("n")).toInt();
    }

    // Static because the suite-level setup and teardown cannot reach members of a test instance.
    static QTemporaryDir* dir;
    static kiro::test::OdbcEnvironment* env;
};

QTemporaryDir* OdbcSources::dir = nullptr;
kiro::test::OdbcEnvironment* OdbcSources::env = nullptr;

} // namespace

TEST_F(OdbcSources, TheMachinesNamesComeFirstAndANameInBothTwice)
{
    const QList<odbc::DataSourceName> sources = odbc::dataSources();
    QStringList system, user;
    for (const auto& s : sources)
        (s.system ? system : user) << s.name;
    // System sources come in the order of their `odbc.ini`, and a name defined in both files is
    // listed once for each.
    EXPECT_EQ(system, (QStringList{QStringLiteral("Both"), QStringLiteral("Orders"), QStringLiteral("Broken")}));
    EXPECT_EQ(user, (QStringList{QStringLiteral("Both"), QStringLiteral("Mine")}));
    EXPECT_EQ(odbc::dataSourceNames().count(QStringLiteral("Both")), 2);
    EXPECT_TRUE(sources.first().system);
}

TEST_F(OdbcSources, ATableWithASpaceAndAQueryReadWithTheirTypes)
{
    OdbcSource table(QStringLiteral("ODBC"), odbc::dsnConnectionString(QStringLiteral("Mine")), QStringLiteral("Mine"),
                     QStringLiteral("Old customers"), {});
    EXPECT_EQ(table.fieldNames(), (QStringList{QStringLiteral("No"), QStringLiteral("Name"), QStringLiteral("Turnover")}));
    EXPECT_EQ(table.recordCount(), 3);
    EXPECT_EQ(table.description(), QStringLiteral("ODBC, Mine, Old customers"));
    table.first();
    // An INTEGER column yields a Number value, not text.
    EXPECT_EQ(table.value(QStringLiteral("No")).kind, ImportValue::Kind::Number);
    EXPECT_EQ(table.value(QStringLiteral("Name")).toText(), QStringLiteral("Ærø Pumper"));
    // Field lookup ignores case: "turnover" finds Turnover.
    EXPECT_DOUBLE_EQ(table.value(QStringLiteral("turnover")).value.toDouble(), 1234.5);
    table.next();
    EXPECT_TRUE(table.value(QStringLiteral("Turnover")).isNull());
    // The label gives the record number and the value of the first field.
    EXPECT_EQ(table.rowLabel(), QStringLiteral("record 2 (No 2)"));
    table.next();
    EXPECT_EQ(table.value(QStringLiteral("Name")).toText(), QStringLiteral("Line\nbreak"));
    table.next();
    EXPECT_TRUE(table.atEnd());

    const QString sql = QStringLiteral("SELECT Name FROM \"Old customers\"\r\nWHERE No > 1");
    OdbcSource query(QStringLiteral("ODBC"), odbc::dsnConnectionString(QStringLiteral("Both")), QStringLiteral("Both"),
                     QStringLiteral("Old customers"), sql);
    EXPECT_EQ(query.recordCount(), 2);
    // With a query, the description carries the SQL after a line break instead of the table name.
    EXPECT_EQ(query.description(), QStringLiteral("ODBC, Both, \r\n") + sql);
    query.first();
    EXPECT_EQ(query.value(QStringLiteral("Name")).toText(), QStringLiteral("Nord AB"));
}

TEST_F(OdbcSources, OnlyAQueryCanBeASourceAndDriverFailuresAreTheDriversWords)
{
    try {
        OdbcSource source(QStringLiteral("ODBC"), odbc::dsnConnectionString(QStringLiteral("Mine")), QStringLiteral("Mine"),
                          {}, QStringLiteral("DELETE FROM \"Old customers\""));
        ADD_FAILURE() << "a statement without rows was taken as a source";
    } catch (const ImportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Only a query"))) << e.message().toStdString();
    }
    // The table still holds its three rows after the refused DELETE.
    OdbcSource still(QStringLiteral("ODBC"), odbc::dsnConnectionString(QStringLiteral("Mine")), QStringLiteral("Mine"),
                     QStringLiteral("Old customers"), {});
    EXPECT_EQ(still.recordCount(), 3);

    // Broken fails on its missing driver library and Nobody because no such source exists; both
    // must raise `ImportError` with some message.
    for (const QString& name : {QStringLiteral("Broken"), QStringLiteral("Nobody")}) {
        try {
            odbc::Connection c;
            c.open(odbc::dsnConnectionString(name), true);
            ADD_FAILURE() << name.toStdString();
        } catch (const ImportError& e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

TEST_F(OdbcSources, ADestinationFailingAtRowThreeKeepsNothing)
{
    // A header row plus four rows: the third data row (C, Qty 100) breaks the CHECK on the target.
    QList<QStringList> rows{{QStringLiteral("Code"), QStringLiteral("Qty")},
                            {QStringLiteral("A"), QStringLiteral("1")},
                            {QStringLiteral("B"), QStringLiteral("2")},
                            {QStringLiteral("C"), QStringLiteral("100")},
                            {QStringLiteral("D"), QStringLiteral("4")}};
    ExcelSource source(QStringLiteral("/lines.ods"), QStringLiteral("S"), std::make_shared<const QList<QStringList>>(rows),
                       SheetSelection{1, 1, 2, 5}, true);
    OdbcDestination destination(QStringLiteral("Orders"), QStringLiteral("Lines"));
    EXPECT_TRUE(destination.transactional());
    EXPECT_EQ(destination.fieldNames(), (QStringList{QStringLiteral("Code"), QStringLiteral("Qty")}));
    const FieldMap map{{QStringLiteral("Code"), QStringLiteral("Code")}, {QStringLiteral("Qty"), QStringLiteral("Qty")}};
    ImportCopy copy(source, destination, map);
    EXPECT_EQ(copy.run(), ImportCopy::Outcome::Failed);
    // The failing row is the sheet's fourth line, counting the header.
    EXPECT_TRUE(copy.error().rowLabel.contains(QStringLiteral("row 4"))) << copy.error().message().toStdString();
    EXPECT_EQ(targetRows(), 0);

    // Mends Qty to 3 and reuses the same destination, which must accept a second copy after the
    // failed one.
    rows[3][1] = QStringLiteral("3");
    ExcelSource mended(QStringLiteral("/lines.ods"), QStringLiteral("S"), std::make_shared<const QList<QStringList>>(rows),
                       SheetSelection{1, 1, 2, 5}, true);
    ImportCopy again(mended, destination, map);
    EXPECT_EQ(again.run(), ImportCopy::Outcome::Done) << again.error().message().toStdString();
    EXPECT_EQ(targetRows(), 4);
}
