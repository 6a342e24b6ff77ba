/*
 * Fills Excel quotation templates and checks the written package cell by cell. excelParts builds a
 * small workbook by hand that exercises the harder cases: a relative and an absolute relationship
 * target, the second sheet active, sheet-local and global defined names, a calculation chain and a
 * formula cell, and the defined names each test supplies. FillExcelQuotation writes into a
 * temporary folder; Package reads the result back, and Sheet resolves a cell's value and type from
 * the sheet XML and its font through the style sheet. The tests cover the shipped template, the
 * hand-built workbook, an empty product list, and templates that lack the list places and must be
 * refused with nothing written.
 */
#include "output/ExportError.h"
#include "output/QuotationExport.h"
#include "output/OfficeTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace kiro;
using namespace kiro::test;

namespace {

const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const QByteArray kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A workbook of two sheets whose second is active and kept in a part not
// called sheet1, with a calculation chain; `names` are its definedName
// elements, `second` the second sheet's rows.
QMap<QString, QByteArray> excelParts(const QByteArray& names, const QByteArray& second)
{
    // The two sheet relationships point at their parts in different ways: rA relative to xl/, rB
    // absolute from the package root.
    QMap<QString, QByteArray> parts;
    parts[s("[Content_Types].xml")] =
        kXml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
               "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
               "<Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
               "<Override PartName=\"/xl/calcChain.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/></Types>";
    parts[s("_rels/.rels")] =
        kXml + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"xl/workbook.xml\"/></Relationships>";
    parts[s("xl/_rels/workbook.xml.rels")] =
        kXml + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rA\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"sheets/first.xml\"/>"
               "<Relationship Id=\"rB\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"/xl/sheets/second.xml\"/>"
               "<Relationship Id=\"rS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
               "Target=\"styles.xml\"/>"
               "<Relationship Id=\"rC\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
               "Target=\"calcChain.xml\"/></Relationships>";
    // activeTab="1" makes "My list", the second sheet, the active one.
    parts[s("xl/workbook.xml")] = kXml + "<workbook " + kMain +
                                  "><bookViews><workbookView activeTab=\"1\"/></bookViews><sheets>"
                                  "<sheet name=\"First\" sheetId=\"1\" r:id=\"rA\"/>"
                                  "<sheet name=\"My list\" sheetId=\"2\" r:id=\"rB\"/></sheets><definedNames>" +
                                  names + "</definedNames></workbook>";
    // Style 1 is italic 8 pt with wrapping; it is what the list row's C5 to X5 carry.
    parts[s("xl/styles.xml")] =
        kXml + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"2\">"
               "<font><sz val=\"10\"/><name val=\"Liberation Sans\"/></font>"
               "<font><i/><sz val=\"8\"/><name val=\"Liberation Sans\"/></font></fonts>"
               "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" applyFont=\"1\">"
               "<alignment wrapText=\"1\"/></xf></cellXfs></styleSheet>";
    // The chain is also listed in the content types and the workbook relationships, so removing it
    // touches three parts.
    parts[s("xl/calcChain.xml")] = kXml + "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                          "<c r=\"B1\" i=\"2\"/></calcChain>";
    parts[s("xl/sheets/first.xml")] = kXml + "<worksheet " + kMain +
                                      "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>first "
                                      "sheet</t></is></c></row></sheetData></worksheet>";
    parts[s("xl/sheets/second.xml")] = kXml + "<worksheet " + kMain +
                                       "><sheetViews><sheetView workbookViewId=\"0\"><selection activeCell=\"A1\" "
                                       "sqref=\"A1\"/></sheetView></sheetViews><sheetData>" +
                                       second + "</sheetData></worksheet>";
    return parts;
}

// The list row of the fixture: C5 to X5 styled 1, a formula in B1 that
// the template's own sum is.
const QByteArray kSecondSheet = [] {
    // Row 1: text in A1 and a formula in B1, which Project names; row 5: "keep" in A5, then the 22
    // styled empty cells C5 to X5, 23 cells in all; row 20 must stay where it is.
    QByteArray row = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Project</t></is></c><c r=\"B1\"><f>1+1</f><v>2</v></c></row>"
                     "<row r=\"5\" spans=\"1:24\"><c r=\"A5\" t=\"inlineStr\"><is><t>keep</t></is></c>";
    for (char c = 'C'; c <= 'X'; ++c)
        row += QByteArray("<c r=\"") + c + "5\" s=\"1\"/>";
    return row + "</row><row r=\"20\"><c r=\"A20\" t=\"inlineStr\"><is><t>below</t></is></c></row>";
}();

// "liststart" is lower-case; ListStop has a sheet-local X5:X6 for sheet index 1 and a global one
// on First; OurReference lies on another sheet, OurDate points nowhere.
const QByteArray kFixtureNames = "<definedName name=\"liststart\">'My list'!$C$5</definedName>"
                                 "<definedName name=\"ListStop\" localSheetId=\"1\">'My list'!$X$5:$X$6</definedName>"
                                 "<definedName name=\"ListStop\">First!$A$1</definedName>"
                                 "<definedName name=\"Project\">'My list'!$B$1</definedName>"
                                 "<definedName name=\"OurReference\">First!$A$1</definedName>"
                                 "<definedName name=\"OurDate\">'My list'!#REF!</definedName>";

// One cell of a written sheet: its text or number and its font.
struct Cell {
    // Found from the cell's t attribute: inline text, read from is/t, or else the cached value in
    // v.
    QString value;
    bool formula = false;
    bool text = false;
    // ARGB text of the font colour; empty when the font has none.
    QString colour;
    bool bold = false;
    bool italic = false;
};

class Sheet {
public:
    Sheet(Package& package, const QString& part)
        : m_sheet(package.xml(part).child("worksheet"))
        , m_styles(package.xml(s("xl/styles.xml")).child("styleSheet"))
    {}

    pugi::xml_node node(const char* ref) const
    {
        // Looks up the cell by its r attribute; a cell that is not written gives an empty node.
        return m_sheet.select_node((std::string(".//c[@r='") + ref + "']").c_str()).node();
    }

    // Walks cellXfs to the entry at the cell's s index (0 without s), then walks fonts to the
    // entry at that entry's fontId. Example: C6 of the fixture with s="1" takes the second xf,
    // fontId 1, the italic font. A missing cell gives an empty value and all flags false.
    Cell cell(const char* ref) const
    {
        Cell c;
        const pugi::xml_node n = node(ref);
        c.formula = bool(n.child("f"));
        c.text = std::string(n.attribute("t").value()) == "inlineStr";
        c.value = QString::fromUtf8(c.text ? n.child("is").child("t").text().get() : n.child("v").text().get());
        const int xf = n.attribute("s").as_int();
        int i = 0;
        pugi::xml_node format;
        for (pugi::xml_node x : m_styles.child("cellXfs").children("xf")) {
            if (i++ == xf)
                format = x;
        }
        i = 0;
        for (pugi::xml_node f : m_styles.child("fonts").children("font")) {
            if (i++ == format.attribute("fontId").as_int()) {
                c.colour = QString::fromUtf8(f.child("color").attribute("rgb").value());
                c.bold = bool(f.child("b"));
                c.italic = bool(f.child("i"));
            }
        }
        return c;
    }

    pugi::xml_node worksheet() const { return m_sheet; }
    pugi::xml_node styles() const { return m_styles; }

private:
    pugi::xml_node m_sheet;
    pugi::xml_node m_styles;
};

QString shippedTemplate(const char* name)
{
    // The templates copied next to the test program at build time.
    return s(KIRO_TEST_EXE_DIR "/") + s(name);
}

class ExcelQuotationTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Output of every fill; the refusal test checks it never appears.
    QString target() const { return dir.filePath(s("out.xlsx")); }
    QString fixture(const QMap<QString, QByteArray>& parts)
    {
        // Every call writes to the same fixture.xlsx.
        const QString path = dir.filePath(s("fixture.xlsx"));
        writePackage(path, parts);
        return path;
    }
};

TEST_F(ExcelQuotationTest, ShippedTemplateTakesHeaderAndProductListAsTextAndNumbers)
{
    FillExcelQuotation(shippedTemplate("Quotation.xlsx"), sampleQuotation(), target());
    Package out(target());
    out.expectValid();
    // The shipped template keeps its list on the sheet in sheet1.xml.
    Sheet sheet(out, s("xl/worksheets/sheet1.xml"));

    struct Expected {
        const char* ref;
        const char* value; // nullptr: an empty cell
        bool text;
    };
    // Texts that start like a formula ("=", "+", "@", "-") stay inline text and never become
    // formulas; T8 to V8 and V11 are numbers.
    const Expected cells[] = {
        {"C3", "Pumps <&> \"Ödåker\" 'B'", true},
        {"C4", "=HYPERLINK(\"x\")", true}, // a text that looks like a formula stays text
        {"C5", nullptr, false},
        {"J4", "Anna\tBerg", true},
        {"J5", "2026-11-03", true},
        {"U6", "SEK", true},
        {"A8", "+P1", true},
        {"B8", "Booster pump\nLine 1\nLine 2", true},
        {"C8", "250 mm", true},
        {"G8", "P123, Manual.pdf", true},
        {"H8", "180 m3/h", true},
        {"O8", "22 kW\nIE3", true},
        {"R8", "40 %", true},
        {"T8", "2", false},
        {"U8", "1235", false},
        {"V8", "2469", false},
        {"A9", "@2", true},
        {"U9", nullptr, false}, // hidden
        {"V9", nullptr, false},
        {"A10", "-3", true},
        {"U10", nullptr, false}, // rounds to nothing
        {"U11", "Sum", true},
        {"V11", "2469", false},
    };
    for (const Expected& e : cells) {
        const Cell c = sheet.cell(e.ref);
        EXPECT_FALSE(c.formula) << e.ref;
        EXPECT_EQ(c.value, e.value ? s(e.value) : QString()) << e.ref;
        EXPECT_EQ(c.text, e.text) << e.ref;
    }
    const struct {
        const char* ref;
        const char* colour;
        bool bold;
    } fonts[] = {{"A8", "FF000000", false}, {"V8", "FF000000", false}, {"B9", "FF0000FF", false},
                 {"V9", "FF0000FF", false}, {"A10", "FF00FF00", false}, {"U11", "FF000000", true},
                 {"V11", "FF000000", true}};
    // Each row's font colour follows its row; only the total row's label and sum are bold.
    for (const auto& f : fonts) {
        EXPECT_EQ(sheet.cell(f.ref).colour, s(f.colour)) << f.ref;
        EXPECT_EQ(sheet.cell(f.ref).bold, f.bold) << f.ref;
    }
    // One format per combination, the counts right.
    const pugi::xml_node styles = sheet.styles();
    // The new formats and fonts added for each combination must leave each count attribute equal
    // to the number of entries.
    EXPECT_EQ(styles.child("cellXfs").attribute("count").as_int(),
              int(styles.child("cellXfs").select_nodes("xf").size()));
    EXPECT_EQ(styles.child("fonts").attribute("count").as_int(), int(styles.child("fonts").select_nodes("font").size()));
    // Rows with two lines are made high enough; the cursor stands on ListStart.
    EXPECT_TRUE(sheet.worksheet().select_node(".//row[@r='8']").node().attribute("customHeight").as_bool());
    EXPECT_GT(sheet.worksheet().select_node(".//row[@r='8']").node().attribute("ht").as_double(), 30.0);
    // The cursor moves to where the list starts, A8 in the shipped template.
    EXPECT_STREQ(sheet.worksheet().select_node(".//selection").node().attribute("activeCell").value(), "A8");
    // Makes the office program recalculate the template's formulas when the file is opened.
    EXPECT_TRUE(out.xml(s("xl/workbook.xml")).child("workbook").child("calcPr").attribute("fullCalcOnLoad").as_bool());
}

TEST_F(ExcelQuotationTest, ActiveSheetFoundThroughRelationshipsAndListStartingInColumnC)
{
    Quotation q = sampleQuotation();
    // Two rows: they take rows 5 and 6, and the total goes into row 7.
    q.rows.resize(2);
    FillExcelQuotation(fixture(excelParts(kFixtureNames, kSecondSheet)), q, target());
    Package out(target());
    out.expectValid();
    // The active sheet is found through the workbook relationships, not by its part name.
    Sheet sheet(out, s("xl/sheets/second.xml"));
    // The place's formula gives way to the text; places on another sheet or
    // pointing nowhere count as missing.
    EXPECT_FALSE(sheet.cell("B1").formula);
    EXPECT_EQ(sheet.cell("B1").value, q.project);
    Sheet first(out, s("xl/sheets/first.xml"));
    EXPECT_EQ(first.cell("A1").value, s("first sheet"));

    // Every row starts in ListStart's column; the total in ListStop's.
    const struct {
        const char* ref;
        const char* value;
    } cells[] = {{"A5", "keep"}, {"C5", "+P1"}, {"C6", "@2"}, {"B6", ""}, {"W7", "Sum"}, {"X7", "2469"},
                 {"X5", "2469"}, {"V5", "2"}, {"A20", "below"}};
    for (const auto& c : cells)
        EXPECT_EQ(sheet.cell(c.ref).value, s(c.value)) << c.ref;
    // B6, left of the list start, is not created at all.
    EXPECT_FALSE(sheet.node("B6"));
    // The column's list-row style (italic, 8 pt) under the row's font.
    EXPECT_TRUE(sheet.cell("C6").italic);
    EXPECT_EQ(sheet.cell("C6").colour, s("FF0000FF"));
    // Bold from the total row, italic from the column's style.
    EXPECT_TRUE(sheet.cell("X7").bold && sheet.cell("X7").italic);
    // Cells stay in column order within their rows.
    QStringList order;
    for (pugi::xml_node c : sheet.worksheet().select_node(".//row[@r='5']").node().children("c"))
        order << QString::fromUtf8(c.attribute("r").value());
    EXPECT_EQ(order.first(), s("A5"));
    EXPECT_EQ(order.last(), s("X5"));
    // The 23 cells of A5 and C5 to X5: the new values go into the existing cells instead of adding
    // more.
    EXPECT_EQ(order.size(), 23);
    // ListStart is C5 in this workbook.
    EXPECT_STREQ(sheet.worksheet().select_node(".//selection").node().attribute("activeCell").value(), "C5");
    // The stale calculation chain is gone with its relationship and type.
    EXPECT_FALSE(out.has(s("xl/calcChain.xml")));
    EXPECT_FALSE(out.raw(s("xl/_rels/workbook.xml.rels")).contains("calcChain"));
    EXPECT_FALSE(out.raw(s("[Content_Types].xml")).contains("calcChain"));
}

TEST_F(ExcelQuotationTest, EmptyProjectPutsTheTotalRowBelowTheEmptyListRow)
{
    Quotation q = sampleQuotation();
    // With no products, the list row (row 8) stays empty and the total moves to the row below it.
    q.rows.clear();
    FillExcelQuotation(shippedTemplate("Quotation.xlsx"), q, target());
    Package out(target());
    Sheet sheet(out, s("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(sheet.cell("A8").value, QString());
    EXPECT_EQ(sheet.cell("U9").value, s("Sum"));
    // The sum cell is written even though there is nothing to sum.
    EXPECT_TRUE(sheet.node("V9"));
    EXPECT_EQ(sheet.cell("V9").value, QString());
}

TEST_F(ExcelQuotationTest, TemplatesWithoutTheListPlacesAreRefusedAndNothingIsWritten)
{
    const struct {
        const char* what;
        QByteArray names;
        const char* message;
        const char* place;
    } cases[] = {
        {"no ListStart", "<definedName name=\"ListStop\">'My list'!$X$5</definedName>", "no place", "ListStart"},
        {"no ListStop", "<definedName name=\"ListStart\">'My list'!$C$5</definedName>", "no place", "ListStop"},
        {"ListStart on another sheet",
         "<definedName name=\"ListStart\">First!$C$5</definedName><definedName name=\"ListStop\">'My "
         "list'!$X$5</definedName>",
         "no place", "ListStart"},
        {"ListStop left of ListStart",
         "<definedName name=\"ListStart\">'My list'!$C$5</definedName><definedName name=\"ListStop\">'My "
         "list'!$B$5</definedName>",
         "lies left of", nullptr},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so one case's names cannot leak into the next.
        const QString path = fixture(excelParts(c.names, kSecondSheet));
        try {
            FillExcelQuotation(path, sampleQuotation(), target());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ExportError& e) {
            EXPECT_TRUE(e.key().contains(s(c.message))) << c.what << ": " << str(e.key());
            // The first argument is the template's path; the second, where given, is the missing
            // place's name.
            EXPECT_EQ(e.args().value(0).toString(), path) << c.what;
            if (c.place)
                EXPECT_EQ(e.args().value(1).toString(), s(c.place)) << c.what;
        }
        // A refused template leaves no output file behind.
        EXPECT_FALSE(QFileInfo::exists(target())) << c.what;
    }
}

} // namespace
