/*
 * Tests the import path into a KIRO database. convertForField turns one ImportValue into the
 * QVariant a destination field stores, or throws ImportError with a reason. ImportCopy drives a
 * source, a KiroDestination and a FieldMap through preview and run. The CopyIntoKiro fixture
 * creates a Spares table in a temporary directory in SetUp and builds in-memory sheets whose first
 * row holds the headers the map names. run returns Done, Failed or Canceled, and the tests count
 * the rows the destination's connection sees after each outcome.
 */
#include "db/Connection.h"
#include "db/Query.h"
#include "import/ImportCopy.h"
#include "import/KiroDestination.h"
#include "import/Workbook.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kiro;
using namespace kiro::import;

TEST(ImportConversion, TextBecomesTheFieldsTypeOrAnError)
{
    using db::FieldType;
    struct Case {
        ImportValue value;
        DestField field;
        QVariant expected; // invalid: null
        const char* error; // part of the reason, or nullptr
    };
    const DestField text5{QStringLiteral("T"), FieldType::Text, 5};
    const DestField integer{QStringLiteral("I"), FieldType::Integer};
    const DestField shortInt{QStringLiteral("S"), FieldType::Short};
    const DestField number{QStringLiteral("F"), FieldType::Float};
    const DestField flag{QStringLiteral("B"), FieldType::Boolean};
    const DestField date{QStringLiteral("D"), FieldType::DateTime};
    const DestField blob{QStringLiteral("X"), FieldType::Binary};
    // Integer text is trimmed, and empty text gives null without an error; Integer refuses
    // 3000000000 and Short refuses 40000. Numbers take a decimal point and an exponent, but not a
    // thousands separator, a decimal comma or 1e999, which is beyond a double. Dates take ISO form
    // or month/day with a four-digit year, with an optional time or AM/PM, and come back in UTC.
    const Case cases[] = {
        {ImportValue::text(QStringLiteral(" 42 ")), integer, 42, nullptr},
        {ImportValue::text(QStringLiteral("4.5")), integer, {}, "not a whole number"},
        {ImportValue::text(QStringLiteral("abc")), integer, {}, "not a whole number"},
        {ImportValue::text(QStringLiteral("40000")), shortInt, {}, "outside the field's range"},
        {ImportValue::text(QStringLiteral("3000000000")), integer, {}, "outside the field's range"},
        {ImportValue::text(QString()), integer, {}, nullptr},
        {ImportValue::text(QStringLiteral("1234.5")), number, 1234.5, nullptr},
        {ImportValue::text(QStringLiteral("-1e3")), number, -1000.0, nullptr},
        {ImportValue::text(QStringLiteral("1,234.50")), number, {}, "not a number"},
        {ImportValue::text(QStringLiteral("12,5")), number, {}, "not a number"},
        {ImportValue::text(QStringLiteral("1e999")), number, {}, "not a number"},
        {ImportValue::number(7.25), number, 7.25, nullptr},
        {ImportValue::text(QStringLiteral("Yes")), flag, true, nullptr},
        {ImportValue::text(QStringLiteral("0")), flag, false, nullptr},
        {ImportValue::text(QStringLiteral("maybe")), flag, {}, "not a yes/no value"},
        {ImportValue::text(QStringLiteral("2024-03-05")), date, QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC), nullptr},
        {ImportValue::text(QStringLiteral("03/05/2024 13:45:00")), date, QDateTime(QDate(2024, 3, 5), QTime(13, 45), Qt::UTC), nullptr},
        {ImportValue::text(QStringLiteral("3/5/2024")), date, QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC), nullptr},
        {ImportValue::text(QStringLiteral("3/5/2024 1:45 PM")), date, QDateTime(QDate(2024, 3, 5), QTime(13, 45), Qt::UTC), nullptr},
        {ImportValue::text(QStringLiteral("3/5/24")), date, {}, "not a date"},
        {ImportValue::text(QStringLiteral("13/45/2024")), date, {}, "not a date"},
        {ImportValue::text(QStringLiteral("45356")), date, {}, "not a date"},
        {ImportValue::number(12), text5, QStringLiteral("12"), nullptr},
        {ImportValue::text(QStringLiteral("abcdefg")), text5, QStringLiteral("abcde"), nullptr},
        {ImportValue::text(QStringLiteral("abc")), blob, {}, "field of bytes"},
        {ImportValue::bytes(QByteArray("\x01\x02", 2)), blob, QByteArray("\x01\x02", 2), nullptr},
    };
    for (const Case& c : cases) {
        // Labels each failure with the value's text and the field name.
        const std::string what = c.value.toText().toStdString() + " -> " + c.field.name.toStdString();
        try {
            // Passing false and nullptr lets text be cut without reporting it; the checks after
            // the loop try the other two settings.
            const QVariant got = convertForField(c.value, c.field, false, nullptr);
            // Reaching this line with c.error set means a value the case expects to fail was
            // accepted.
            EXPECT_EQ(c.error, nullptr) << what << " gave " << got.toString().toStdString();
            EXPECT_EQ(got, c.expected) << what;
        } catch (const ImportError& e) {
            // ASSERT stops the test at the first conversion that failed unexpectedly.
            ASSERT_NE(c.error, nullptr) << what << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.error))) << what << ": " << e.message().toStdString();
        }
    }
    // With a flag pointer, cutting abcdefg to five characters sets the flag; with the third
    // argument true, the same cut throws instead.
    bool cut = false;
    convertForField(ImportValue::text(QStringLiteral("abcdefg")), text5, false, &cut);
    EXPECT_TRUE(cut);
    EXPECT_THROW(convertForField(ImportValue::text(QStringLiteral("abcdefg")), text5, true, nullptr), ImportError);
}

// A destination directory holds its tables in a file or names a server that
// holds them; anything else is not a KIRO database.
TEST(ImportDestination, ADatabaseDirectoryHoldsTheFileOrNamesAServer)
{
    // Only the file name present decides: a journal file alone or an empty directory is not a
    // database.
    const struct {
        const char* file;
        bool isDatabase;
    } cases[] = {{"database.sqlite", true}, {"database.server", true}, {"database.sqlite-journal", false},
                 {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "empty directory");
        QTemporaryDir dir;
        if (c.file) {
            QFile f(dir.filePath(QString::fromLatin1(c.file)));
            // Opening for writing creates the file empty, and its presence is all this test needs.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(KiroDestination::isDatabaseDirectory(dir.path()), c.isDatabase);
    }
    // An empty path is not a database directory either.
    EXPECT_FALSE(KiroDestination::isDatabaseDirectory(QString()));
}

TEST(ImportConversion, ColumnLettersGoOnPastZZ)
{
    // The letters are base 26 with no zero digit: 27 = 1*26 + 1 gives AA, 702 = 26*26 + 26 gives
    // ZZ, and 16384 = 24*676 + 6*26 + 4 gives XFD.
    const std::pair<int, const char*> cases[] = {{1, "A"},    {26, "Z"},    {27, "AA"},   {52, "AZ"},
                                                 {53, "BA"},  {702, "ZZ"},  {703, "AAA"}, {16384, "XFD"}};
    for (const auto& [n, letters] : cases) {
        EXPECT_EQ(columnLetters(n), QString::fromLatin1(letters)) << n;
        // Checking each pair both ways shows that columnNumber inverts columnLetters.
        EXPECT_EQ(columnNumber(QString::fromLatin1(letters)), n) << letters;
    }
}

namespace {

// A KIRO database directory with one table, and a sheet in memory as the source.
class CopyIntoKiro : public ::testing::Test {
protected:
    // Each test gets a fresh directory holding Spares. ID is a 33-wide text key, Name is 10 wide,
    // and DBVer has the default 1.0, which no map entry fills.
    void SetUp() override
    {
        db::Connection c;
        c.open(dir.path(), db::Connection::OpenMode::CreateIfMissing);
        db::TableDef def{QStringLiteral("Spares"),
                         {db::FieldDef::text(QStringLiteral("ID"), 33), db::FieldDef::text(QStringLiteral("Name"), 10),
                          db::FieldDef::floating(QStringLiteral("Price")),
                          db::FieldDef::memo(QStringLiteral("Note")),
                          db::FieldDef::text(QStringLiteral("DBVer"), 5).withDefault(QStringLiteral("1.0"))},
                         {QStringLiteral("ID")},
                         {}};
        c.createTable(def);
    }

    // Prepends the headers the map names and passes the row count including them as bottom, for
    // example 3 for two data rows.
    ExcelSource sheet(QList<QStringList> rows)
    {
        rows.prepend({QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("Price"), QStringLiteral("Note")});
        const int bottom = int(rows.size());
        return ExcelSource(QStringLiteral("/book.ods"), QStringLiteral("S"),
                           std::make_shared<const QList<QStringList>>(rows), SheetSelection{1, 1, 4, bottom}, true);
    }

    int rowsIn(db::Connection& c)
    {
        db::Query q(c, QStringLiteral("SELECT COUNT(*) AS n FROM Spares"));
        q.open();
        return q.value(QStringLiteral("n")).toInt();
    }

    // Pairs each destination field with a sheet header, leaving DBVer out.
    const FieldMap map{{QStringLiteral("ID"), QStringLiteral("Id")},
                       {QStringLiteral("Name"), QStringLiteral("Name")},
                       {QStringLiteral("Price"), QStringLiteral("Price")},
                       {QStringLiteral("Note"), QStringLiteral("Note")}};
    QTemporaryDir dir;
};

// Row i holds ID Ki, Name Part i, Price i.5 and an empty Note, so every row converts without an
// error.
QList<QStringList> numberedRows(int n)
{
    QList<QStringList> rows;
    for (int i = 1; i <= n; ++i)
        rows.append({QStringLiteral("K%1").arg(i), QStringLiteral("Part %1").arg(i), QStringLiteral("%1.5").arg(i), {}});
    return rows;
}

} // namespace

TEST_F(CopyIntoKiro, TokensGiveFreshIdentifiersAndLineBreaks)
{
    // Both ID cells hold the same token, and the Note cell holds another between its two words.
    ExcelSource source = sheet({{QStringLiteral("\u00A4id\u00A4"), QStringLiteral("A"), QStringLiteral("1"),
                                 QStringLiteral("one\u00A4n\u00A4two")},
                                {QStringLiteral("\u00A4id\u00A4"), QStringLiteral("B"), QStringLiteral("2"), {}}});
    KiroDestination destination(dir.path(), QStringLiteral("Spares"));
    // DBVer is not offered as a destination field, yet the stored row carries its default.
    EXPECT_FALSE(destination.fieldNames().contains(QStringLiteral("DBVer")));
    ImportCopy copy(source, destination, map);
    ASSERT_EQ(copy.run(), ImportCopy::Outcome::Done) << copy.error().message().toStdString();

    // Sorting by Name puts row A first.
    db::Query q(destination.connection(), QStringLiteral("SELECT ID, Note, DBVer FROM Spares ORDER BY Name"));
    q.open();
    const QString first = q.value(QStringLiteral("ID")).toString();
    EXPECT_EQ(q.value(QStringLiteral("Note")).toString(), QStringLiteral("one\r\ntwo"));
    EXPECT_EQ(q.value(QStringLiteral("DBVer")).toString(), QStringLiteral("1.0"));
    q.next();
    const QString second = q.value(QStringLiteral("ID")).toString();
    EXPECT_EQ(first.size(), 33);
    EXPECT_EQ(second.size(), 33);
    // The same token gave two different 33-character IDs.
    EXPECT_NE(first, second);
}

TEST_F(CopyIntoKiro, AnErrorAtRowSevenRollsBackAndNamesIt)
{
    QList<QStringList> rows = numberedRows(9);
    rows[6][2] = QStringLiteral("12,50 EUR"); // sheet row 8 (row 1 holds the headers)
    ExcelSource source = sheet(rows);
    KiroDestination destination(dir.path(), QStringLiteral("Spares"));
    ImportCopy copy(source, destination, map);
    EXPECT_EQ(copy.run(), ImportCopy::Outcome::Failed);
    const QString message = copy.error().message();
    for (const char* part : {"row 8", "Price", "12,50 EUR", "Nothing was imported"})
        EXPECT_TRUE(message.contains(QString::fromLatin1(part))) << message.toStdString();
    // None of the rows before the failing one remains, so the whole copy was rolled back.
    EXPECT_EQ(rowsIn(destination.connection()), 0);

    // Mended, the same copy goes through from the first record.
    rows[6][2] = QStringLiteral("12.50");
    ExcelSource mended = sheet(rows);
    // A new ImportCopy on the same destination copies all 9 rows, so the failed run left nothing
    // behind that blocks a retry.
    ImportCopy again(mended, destination, map);
    EXPECT_EQ(again.run(), ImportCopy::Outcome::Done);
    EXPECT_EQ(rowsIn(destination.connection()), 9);
}

TEST_F(CopyIntoKiro, CancelYesLeavesNothingAndNoGoesOnWithoutADuplicate)
{
    ExcelSource source = sheet(numberedRows(5));
    KiroDestination destination(dir.path(), QStringLiteral("Spares"));
    ImportCopy copy(source, destination, map);
    // askAt(at) builds a callback that asks to cancel only when position equals at; its second
    // argument is ignored.
    auto askAt = [](int at) { return [at](int position, int) { return position == at; }; };
    // The second callback answers the question: true cancels, and the copy leaves no rows.
    EXPECT_EQ(copy.run(askAt(3), [] { return true; }), ImportCopy::Outcome::Canceled);
    EXPECT_EQ(rowsIn(destination.connection()), 0);

    int asked = 0;
    // Answering false goes on: the question comes once, at position 3, and each of the five rows
    // arrives once.
    EXPECT_EQ(copy.run(askAt(3), [&] { ++asked; return false; }), ImportCopy::Outcome::Done);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rowsIn(destination.connection()), 5) << "a declined cancel copies no record twice (ID is the key)";
}

TEST_F(CopyIntoKiro, PreviewShowsCutTextsAndErrorsWithoutWriting)
{
    ExcelSource source = sheet({{QStringLiteral("K1"), QStringLiteral("A name far too long"), QStringLiteral("1"), {}},
                                {QStringLiteral("K2"), QStringLiteral("Short"), QStringLiteral("n/a"), {}},
                                {QStringLiteral("K3-0123456789-0123456789-0123456789"), QStringLiteral("Key"),
                                 QStringLiteral("3"), {}}});
    KiroDestination destination(dir.path(), QStringLiteral("Spares"));
    // The fourth argument names ID as a key field.
    ImportCopy copy(source, destination, map, {QStringLiteral("ID")});
    const QList<PreviewRow> preview = copy.preview();
    ASSERT_EQ(preview.size(), 3);
    // Name is 10 wide, so the text keeps its first ten characters and is flagged as cut.
    EXPECT_EQ(preview[0].cells[1].text, QStringLiteral("A name far"));
    EXPECT_TRUE(preview[0].cells[1].cut);
    EXPECT_TRUE(preview[1].cells[2].error.contains(QStringLiteral("not a number")));
    // This ID is 35 characters long against a width of 33, so it is reported as an error instead
    // of being cut.
    EXPECT_TRUE(preview[2].cells[0].error.contains(QStringLiteral("longer than")))
        << "a key is never cut: two keys would become one";
    // preview writes nothing to the table.
    EXPECT_EQ(rowsIn(destination.connection()), 0);
    // run then fails on these rows and still writes nothing.
    EXPECT_EQ(copy.run(), ImportCopy::Outcome::Failed);
    EXPECT_EQ(rowsIn(destination.connection()), 0);
}
