/*
 * Checks that parseCsv reads what spreadsheets write: LF and CRLF line ends, doubled quotes,
 * newlines and separators inside quotes, empty fields, non-ASCII text and empty input. It also
 * checks a tab separator with blank rows kept, and that an unterminated quote is reported with the
 * line where it opened.
 */
#include "data/Csv.h"

#include <gtest/gtest.h>

using kiro::parseCsv;

TEST(Csv, ParsesWhatSpreadsheetsWrite)
{
    struct Case {
        const char* text;
        QList<QStringList> rows;
    };
    const Case cases[] = {
        {"a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"x,\"say \"\"hi\"\"\",y", {{"x", "say \"hi\"", "y"}}},
        {"\"line 1\nline 2\",z\n", {{"line 1\nline 2", "z"}}},
        {"\"a,b\",,\n", {{"a,b", "", ""}}},
        {"a\n\nb\n", {{"a"}, {"b"}}},
        {"O'Brien,Ærø", {{"O'Brien", "Ærø"}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCsv(QString::fromUtf8(c.text)), c.rows) << c.text;
}

TEST(Csv, ASheetKeepsItsEmptyRowsInPlace)
{
    // The third argument keeps a blank line as a row with one empty field; by default such lines
    // are dropped.
    const QList<QStringList> rows = parseCsv(QStringLiteral("a\t\"x\ty\"\n\nb\n"), QLatin1Char('\t'), true);
    EXPECT_EQ(rows, (QList<QStringList>{{"a", "x\ty"}, {""}, {"b"}}));
}

TEST(Csv, AnUnterminatedQuoteNamesItsLine)
{
    try {
        parseCsv(QStringLiteral("a,b\n1,\"open\n2,3\n"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
}
