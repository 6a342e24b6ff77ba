/*
 * Builds a flat OpenDocument spreadsheet as one XML file for the workbook tests. cell and row wrap
 * text in table-cell and table-row markup. writeWorkbook joins such rows into three sheets,
 * declares the number and date styles the third sheet uses, and writes the whole document as UTF-8
 * to the given path.
 */
#pragma once

// A flat workbook written by the tests that read it through the office converter.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace kiro::test {

inline QString cell(const QString& text)
{
    QString t = text.toHtmlEscaped();
    t.replace(QLatin1Char('\n'), QStringLiteral("</text:p><text:p>"));
    return QStringLiteral("<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>").arg(t);
}

// The cells are inserted unescaped, so they must already be built with cell or be hand-written
// markup.
inline QString row(const QString& cells)
{
    return QStringLiteral("<table:table-row>%1</table:table-row>").arg(cells);
}

// A flat workbook of three sheets: a 10-row block in B2:D11, cells holding
// a quote, a tab and a line break, and the typed values whose text the
// conversion pins.
inline void writeWorkbook(const QString& path)
{
    // Row 1 has text only in column A, which falls outside the block. Each later row starts with
    // an empty cell, which puts the header in B2:D2 and nine data rows in rows 3 to 11.
    QString first = row(cell(QStringLiteral("ignored")));
    first += row(QStringLiteral("<table:table-cell/>") + cell(QStringLiteral("Code")) + cell(QStringLiteral("Name")) +
                 cell(QStringLiteral("Price")));
    // The price cells are floats with no displayed text; for i = 1 the value is 1.25, which the
    // test reads back as "1.25".
    for (int i = 1; i <= 9; ++i)
        first += row(QStringLiteral("<table:table-cell/>") + cell(QStringLiteral("C%1").arg(i)) +
                     cell(QStringLiteral("Part %1").arg(i)) +
                     QStringLiteral("<table:table-cell office:value-type=\"float\" office:value=\"%1.25\"/>").arg(i));
    // A quote and a tab share one cell and a line break sits in the next. All three must survive
    // the converter's text format as three cells.
    const QString second = row(cell(QStringLiteral("He said \"hi\"\tthere")) + cell(QStringLiteral("line 1\nline 2")) +
                               cell(QStringLiteral("after")));
    // Each typed cell carries both a stored value and a different displayed text, such as 1234.5
    // against "1,234.50", so the test can tell which one the conversion writes.
    const QString third = row(
        QStringLiteral("<table:table-cell table:style-name=\"thousands\" office:value-type=\"float\" office:value=\"1234.5\"><text:p>1,234.50</text:p></table:table-cell>"
                       "<table:table-cell table:style-name=\"date\" office:value-type=\"date\" office:date-value=\"2024-03-05\"><text:p>05.03.2024</text:p></table:table-cell>"
                       "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>"
                       "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"><text:p>25%</text:p></table:table-cell>"
                       "<table:table-cell table:formula=\"of:=2*3\" office:value-type=\"float\" office:value=\"6\"><text:p>6</text:p></table:table-cell>"
                       "<table:table-cell office:value-type=\"string\"><text:p>Ærø</text:p></table:table-cell>"));
    // The multi-argument arg fills %1 to %3 in a single pass. A percent sign inside the inserted
    // rows, as in "25%", is therefore never taken as a placeholder.
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
        "<office:automatic-styles>"
        "<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"
        "<number:date-style style:name=\"N2\"><number:day/><number:text>.</number:text><number:month/><number:text>.</number:text><number:year number:style=\"long\"/></number:date-style>"
        "<style:style style:name=\"thousands\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "<style:style style:name=\"date\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "</office:automatic-styles><office:body><office:spreadsheet>"
        "<table:table table:name=\"Prices\">%1</table:table>"
        "<table:table table:name=\"Second sheet\">%2</table:table>"
        "<table:table table:name=\"Drei\">%3</table:table>"
        "</office:spreadsheet></office:body></office:document>\n")
                            .arg(first, second, third);
    // If the open fails, ASSERT_TRUE only returns from this void function. The file is closed when
    // f goes out of scope.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml.toUtf8());
}


} // namespace kiro::test
