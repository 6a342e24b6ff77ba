/*
 * Tests WorkbookConverter and ExcelSource. The converter turns every sheet of a workbook into a
 * numbered text file in a directory of its own. ExcelSource reads a rectangular selection of such
 * a sheet as records. The first test converts the fixture, checks the names, the pinned text and
 * both header modes, and checks that the files vanish with the converter. The second checks that a
 * corrupt file and a missing file are reported by name and leave no sheets and no directory.
 */
#include "WorkbookFixture.h"
#include "import/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kiro::import;

using kiro::test::writeWorkbook;

TEST(ImportWorkbook, EverySheetBecomesANumberedTextFileGoneAfterwards)
{
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("Spare prices.fods"));
    writeWorkbook(book);
    QString directory;
    {
        WorkbookConverter converter;
        converter.convertAndWait(book);
        const QList<SheetFile> sheets = converter.sheets();
        ASSERT_EQ(sheets.size(), 3);
        const QStringList names{QStringLiteral("Prices"), QStringLiteral("Second sheet"), QStringLiteral("Drei")};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sheets[i].name, names[i]);
            // Files are named after the workbook's base name plus the 1-based sheet number, such
            // as "Spare prices.1".
            EXPECT_EQ(QFileInfo(sheets[i].path).fileName(), QStringLiteral("Spare prices.%1").arg(i + 1));
            EXPECT_TRUE(QFileInfo::exists(sheets[i].path));
        }
        directory = converter.directory();
        EXPECT_EQ(QDir(directory).entryList(QDir::Files).size(), 3);

        // The text the converter writes is pinned: raw numbers, M/D/YYYY
        // dates, 1/0 booleans, fractions, formula results, UTF-8.
        QFile third(sheets[2].path);
        ASSERT_TRUE(third.open(QIODevice::ReadOnly));
        // trimmed drops the line ending the converter writes after the single row.
        EXPECT_EQ(QString::fromUtf8(third.readAll()).trimmed(),
                  QStringLiteral("1234.5\t03/05/2024\t1\t0.25\t6\tÆrø"));

        // Quoted cells stay one cell each.
        const QList<QStringList> quoted = readSheetText(sheets[1].path);
        ASSERT_EQ(quoted.size(), 1);
        EXPECT_EQ(quoted[0], (QStringList{QStringLiteral("He said \"hi\"\tthere"), QStringLiteral("line 1\nline 2"),
                                          QStringLiteral("after")}));

        // B2:D11 with and without the header row.
        auto rows = std::make_shared<const QList<QStringList>>(readSheetText(sheets[0].path));
        // With a header row, row 2 gives the field names and rows 3 to 11 the nine records, so the
        // first record is labelled row 3.
        ExcelSource withHeader(book, names[0], rows, SheetSelection{2, 2, 4, 11}, true);
        EXPECT_EQ(withHeader.fieldNames(), (QStringList{QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Price")}));
        EXPECT_EQ(withHeader.recordCount(), 9);
        withHeader.first();
        EXPECT_EQ(withHeader.value(QStringLiteral("Price")).toText(), QStringLiteral("1.25"));
        EXPECT_EQ(withHeader.rowLabel(), QStringLiteral("sheet Prices, row 3"));
        // Without a header, fields are named by column letter and all ten rows are records, the
        // header text included.
        ExcelSource plain(book, names[0], rows, SheetSelection{2, 2, 4, 11}, false);
        EXPECT_EQ(plain.fieldNames(), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
        EXPECT_EQ(plain.recordCount(), 10);
        // No first() call comes before this read, because a new source already stands on its first
        // row.
        EXPECT_EQ(plain.value(QStringLiteral("B")).toText(), QStringLiteral("Code"));
        int seen = 0;
        for (plain.first(); !plain.atEnd(); plain.next())
            ++seen;
        EXPECT_EQ(seen, 10);
        // Column E lies outside B:D and must be refused with the fixed "not found" message.
        try {
            plain.value(QStringLiteral("E"));
            ADD_FAILURE() << "no error for a column outside the selection";
        } catch (const ImportError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Field E not found in table!"));
        }
    }
    // The directory lives only as long as the converter that created it.
    EXPECT_FALSE(QFileInfo::exists(directory)) << "the sheet files go with the converter";
}

TEST(ImportWorkbook, AFileTheConverterCannotReadIsNamed)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("broken.xlsx"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04 this is not a workbook");
    f.close();
    // A file that starts like a zip archive but is no workbook, and a path that does not exist,
    // must both fail with the file's name in the message.
    for (const QString& path : {bad, dir.filePath(QStringLiteral("missing.xls"))}) {
        WorkbookConverter converter;
        try {
            converter.convertAndWait(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const ImportError& e) {
            EXPECT_TRUE(e.message().contains(QFileInfo(path).fileName())) << e.message().toStdString();
        }
        // A failed conversion leaves neither sheets nor a directory behind.
        EXPECT_TRUE(converter.sheets().isEmpty());
        EXPECT_TRUE(converter.directory().isEmpty());
    }
}
