#include "db/Connection.h"
#include "db/Query.h"
#include "import/ImportCopy.h"
#include "import/OdbcData.h"
#include "import/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kiro;
using namespace kiro::import;

namespace {

QString sqliteDriver()
{
    for (const QString& pattern : {QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"), QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
                                   QStringLiteral("/usr/lib/odbc"), QStringLiteral("/usr/lib64")}) {
        const QString candidate = pattern + QStringLiteral("/libsqlite3odbc.so");
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// Data sources of the SQLite ODBC driver on databases of the test's own:
// the machine's files in ODBCSYSINI, the user's at ODBCINI.
class OdbcSources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const QString driver = sqliteDriver();
        ASSERT_FALSE(driver.isEmpty()) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        const QString sys = dir->filePath(QStringLiteral("sys"));
        QDir().mkpath(sys);
        QDir().mkpath(dir->filePath(QStringLiteral("source")));
        QDir().mkpath(dir->filePath(QStringLiteral("target")));
        writeText(sys + QStringLiteral("/odbcinst.ini"),
                  QStringLiteral("[SQLite3]\nDescription=SQLite3\nDriver=%1\n\n[Gone]\nDriver=/nowhere/libgone.so\n").arg(driver));
        const QString source = dir->filePath(QStringLiteral("source/database.sqlite"));
        const QString target = dir->filePath(QStringLiteral("target/database.sqlite"));
        writeText(sys + QStringLiteral("/odbc.ini"),
                  QStringLiteral("[Both]\nDriver=SQLite3\nDatabase=%1\n\n[Orders]\nDriver=SQLite3\nDatabase=%2\n\n"
                                 "[Broken]\nDriver=Gone\n")
                      .arg(source, target));
        writeText(dir->filePath(QStringLiteral("user.ini")),
                  QStringLiteral("[Both]\nDriver=SQLite3\nDatabase=%1\n\n[Mine]\nDriver=SQLite3\nDatabase=%1\n").arg(source));
        qputenv("ODBCSYSINI", QFile::encodeName(sys));
        qputenv("ODBCINI", QFile::encodeName(dir->filePath(QStringLiteral("user.ini"))));

        db::Connection c;
        c.open(dir->filePath(QStringLiteral("source")), db::Connection::OpenMode::CreateIfMissing);
        c.exec(QStringLiteral("CREATE TABLE \"Old customers\" (No INTEGER, Name VARCHAR(40), Turnover DOUBLE);"
                              "INSERT INTO \"Old customers\" VALUES (1, 'Ærø Pumper', 1234.5);"
                              "INSERT INTO \"Old customers\" VALUES (2, 'Nord AB', NULL);"
                              "INSERT INTO \"Old customers\" VALUES (3, 'Line\nbreak', 7);"));
        db::Connection t;
        t.open(dir->filePath(QStringLiteral("target")), db::Connection::OpenMode::CreateIfMissing);
        t.exec(QStringLiteral("CREATE TABLE Lines (Code VARCHAR(10), Qty INTEGER CHECK (Qty < 100))"));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    static int targetRows()
    {
        db::Connection t;
        t.open(dir->filePath(QStringLiteral("target")));
        db::Query q(t, QStringLiteral("SELECT COUNT(*) AS n FROM Lines"));
        q.open();
        return q.value(QStringLiteral("n")).toInt();
    }

    static QTemporaryDir* dir;
};

QTemporaryDir* OdbcSources::dir = nullptr;

} // namespace

TEST_F(OdbcSources, TheMachinesNamesComeFirstAndANameInBothTwice)
{
    const QList<odbc::DataSourceName> sources = odbc::dataSources();
    QStringList system, user;
    for (const auto& s : sources)
        (s.system ? system : user) << s.name;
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
    EXPECT_EQ(table.value(QStringLiteral("No")).kind, ImportValue::Kind::Number);
    EXPECT_EQ(table.value(QStringLiteral("Name")).toText(), QStringLiteral("Ærø Pumper"));
    EXPECT_DOUBLE_EQ(table.value(QStringLiteral("turnover")).value.toDouble(), 1234.5);
    table.next();
    EXPECT_TRUE(table.value(QStringLiteral("Turnover")).isNull());
    EXPECT_EQ(table.rowLabel(), QStringLiteral("record 2 (No 2)"));
    table.next();
    EXPECT_EQ(table.value(QStringLiteral("Name")).toText(), QStringLiteral("Line\nbreak"));
    table.next();
    EXPECT_TRUE(table.atEnd());

    const QString sql = QStringLiteral("SELECT Name FROM \"Old customers\"\r\nWHERE No > 1");
    OdbcSource query(QStringLiteral("ODBC"), odbc::dsnConnectionString(QStringLiteral("Both")), QStringLiteral("Both"),
                     QStringLiteral("Old customers"), sql);
    EXPECT_EQ(query.recordCount(), 2);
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
    OdbcSource still(QStringLiteral("ODBC"), odbc::dsnConnectionString(QStringLiteral("Mine")), QStringLiteral("Mine"),
                     QStringLiteral("Old customers"), {});
    EXPECT_EQ(still.recordCount(), 3);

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
    EXPECT_TRUE(copy.error().rowLabel.contains(QStringLiteral("row 4"))) << copy.error().message().toStdString();
    EXPECT_EQ(targetRows(), 0);

    rows[3][1] = QStringLiteral("3");
    ExcelSource mended(QStringLiteral("/lines.ods"), QStringLiteral("S"), std::make_shared<const QList<QStringList>>(rows),
                       SheetSelection{1, 1, 2, 5}, true);
    ImportCopy again(mended, destination, map);
    EXPECT_EQ(again.run(), ImportCopy::Outcome::Done) << again.error().message().toStdString();
    EXPECT_EQ(targetRows(), 4);
}
