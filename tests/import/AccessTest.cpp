// Access databases through the read-only driver, on the committed sample and
// on files the test writes.
#include "import/OdbcData.h"
#include "OdbcFixture.h"
#include "support/MdbWriter.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kiro;
using namespace kiro::import;

namespace {

// Builds a source on the committed sample file. When sql is given, its rows are read in place of
// the whole table.
OdbcSource sample(const QString& table, const QString& sql = {})
{
    return OdbcSource(QStringLiteral("Access"), odbc::accessConnectionString(test::sampleMdbPath()),
                      test::sampleMdbPath(), table, sql);
}

} // namespace

TEST(AccessSource, TheSampleReadsWithItsTypesAndItsWindows1252Text)
{
    test::OdbcEnvironment odbc;
    odbc::Connection c;
    c.open(odbc::accessConnectionString(test::sampleMdbPath()), true);
    EXPECT_EQ(c.tables(), (QStringList{QStringLiteral("Spare parts"), QStringLiteral("Customers"), QStringLiteral("Empty")}))
        << "user tables only, in catalogue order";

    OdbcSource spares = sample(QStringLiteral("Spare parts"));
    EXPECT_EQ(spares.fieldNames(), (QStringList{QStringLiteral("Name"), QStringLiteral("Description"), QStringLiteral("Stock"),
                                                QStringLiteral("Price"), QStringLiteral("Delivered"), QStringLiteral("Active")}));
    EXPECT_EQ(spares.recordCount(), 3);
    spares.first();
    EXPECT_EQ(spares.value(QStringLiteral("Description")).toText(), QStringLiteral("Pumpenhäuse, Größe 2"));
    EXPECT_EQ(spares.value(QStringLiteral("Stock")).kind, ImportValue::Kind::Number);
    EXPECT_EQ(spares.value(QStringLiteral("Stock")).value.toLongLong(), 12);
    EXPECT_DOUBLE_EQ(spares.value(QStringLiteral("Price")).value.toDouble(), 1234.5);
    // A date stored without a time reads back at midnight.
    EXPECT_EQ(spares.value(QStringLiteral("Delivered")).value.toDateTime(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(spares.value(QStringLiteral("Active")).value, QVariant(true));
    spares.next();
    EXPECT_EQ(spares.value(QStringLiteral("Description")).toText(), QStringLiteral("Joint d'étanchéité – 40 €"));
    EXPECT_EQ(spares.value(QStringLiteral("Stock")).value.toLongLong(), -3);
    EXPECT_EQ(spares.value(QStringLiteral("Delivered")).value.toDateTime(), QDateTime(QDate(1999, 12, 31), QTime(13, 30)));
    EXPECT_EQ(spares.value(QStringLiteral("Active")).value, QVariant(false));
    spares.next();
    // The third row leaves these four fields empty, and each reads as null.
    for (const char* field : {"Description", "Stock", "Price", "Delivered"})
        EXPECT_TRUE(spares.value(QString::fromLatin1(field)).isNull()) << field;
    spares.next();
    // The table has three rows, so this fourth next moves past the end.
    EXPECT_TRUE(spares.atEnd());

    OdbcSource query = sample(QStringLiteral("Spare parts"), QStringLiteral("SELECT [Name] FROM [Spare parts]"));
    EXPECT_EQ(query.recordCount(), 3);
    query.first();
    EXPECT_EQ(query.value(QStringLiteral("Name")).toText(), QStringLiteral("ZEK-100"));

    OdbcSource empty = sample(QStringLiteral("Empty"));
    EXPECT_EQ(empty.recordCount(), 0);
    empty.first();
    // On an empty table, first() leaves the source at the end at once.
    EXPECT_TRUE(empty.atEnd());
}

TEST(AccessSource, TheDriverOnlyReads)
{
    test::OdbcEnvironment odbc;
    // What the wizard's Access destination stands on: nothing that writes goes through.
    odbc::Connection c;
    c.open(odbc::accessConnectionString(test::sampleMdbPath()), false);
    odbc::Statement insert(c);
    // The test passes whether prepare or execute throws the ImportError.
    EXPECT_THROW(
        {
            insert.prepare(QStringLiteral("INSERT INTO [Customers] ([ID], [Company]) VALUES ('C2', 'Nord AB')"));
            insert.execute();
        },
        ImportError);

    AccessDestination destination(test::sampleMdbPath(), QStringLiteral("Customers"));
    // The destination still reads the two fields of Customers; only begin is refused, with the
    // message from accessReadOnlyMessage.
    ASSERT_EQ(destination.fields().size(), 2);
    try {
        destination.begin();
        ADD_FAILURE() << "an Access destination began a copy";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.message(), accessReadOnlyMessage());
    }
}

TEST(AccessSource, AFileThatIsNoDatabaseIsRefused)
{
    test::OdbcEnvironment odbc;
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.mdb"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A file with the .mdb name but only 4096 bytes of x, which is no database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    const QString noTables = dir.filePath(QStringLiteral("none.mdb"));
    // writeMdb with an empty table list gives a database file that holds no tables.
    ASSERT_TRUE(test::writeMdb(noTables, {}));

    odbc::Connection c;
    // The text file fails to open with ImportError, while the database without tables opens and
    // lists nothing.
    EXPECT_THROW(c.open(odbc::accessConnectionString(text), true), ImportError);
    c.open(odbc::accessConnectionString(noTables), true);
    EXPECT_TRUE(c.tables().isEmpty());
}
