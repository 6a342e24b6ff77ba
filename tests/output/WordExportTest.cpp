/*
 * Tests FillWordQuotation, which fills a Word template with a Quotation's header fields and
 * product rows and writes the result to a new package. Most fixtures are built in memory with
 * wordParts, cells and table, written with writePackage, and the output is reopened as a Package
 * whose XML parts are queried through pugixml XPath. The helpers textOf, runColours and
 * allRunsBold reduce output nodes to text or formatting facts that the tests compare. One test
 * uses the shipped template; the others cover a spanning header bookmark, a list starting mid-row,
 * an empty project, and templates refused without creating the target file.
 */
#include "output/ExportError.h"
#include "output/QuotationExport.h"
#include "output/OfficeTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

using namespace kiro;
using namespace kiro::test;

namespace {

// Declares the w: and r: prefixes; it is spliced into the root element of both document.xml and
// header1.xml so that the prefixed names in fixture bodies resolve.
const char* const kNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A minimal Word package around a body (and a header, when given).
QMap<QString, QByteArray> wordParts(const QString& body, const QString& header = QString())
{
    QMap<QString, QByteArray> parts;
    // Only the rels and xml defaults plus an override for the main document are declared, so
    // header1.xml falls under the plain xml default.
    QString types = s("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                      "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
                      "ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    parts[s("[Content_Types].xml")] = types.toUtf8();
    parts[s("_rels/.rels")] =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    // The document relationships part is always written: with a header it holds one header
    // relationship, otherwise it is empty.
    QString rels = s("<?xml version=\"1.0\"?><Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    if (!header.isEmpty()) {
        rels += s("<Relationship Id=\"rId9\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
                  "Target=\"header1.xml\"/>");
        // The header body is wrapped in a w:hdr root carrying the same namespace declarations.
        parts[s("word/header1.xml")] = (s("<?xml version=\"1.0\"?><w:hdr ") + s(kNs) + u'>' + header + s("</w:hdr>")).toUtf8();
    }
    parts[s("word/_rels/document.xml.rels")] = (rels + s("</Relationships>")).toUtf8();
    parts[s("word/document.xml")] =
        (s("<?xml version=\"1.0\"?><w:document ") + s(kNs) + s("><w:body>") + body + s("</w:body></w:document>"))
            .toUtf8();
    return parts;
}

// Builds one w:tr of count cells, each with a fixed width, a left-aligned paragraph and a
// cantSplit row property, so tests can see whether copied rows keep these properties. The cell at
// listStartAt gets the liststart bookmark and no text; every other cell gets filler as a run when
// filler is non-empty. A listStartAt of -1 gives a row without the bookmark. Example: cells(17, 2,
// "keep") gives "keep" in cells 0, 1 and 3 to 16, and the bookmark in cell 2.
QString cells(int count, int listStartAt, const QString& filler = QString())
{
    QString row = s("<w:tr><w:trPr><w:cantSplit/></w:trPr>");
    for (int i = 0; i < count; ++i) {
        row += s("<w:tc><w:tcPr><w:tcW w:w=\"500\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>");
        if (i == listStartAt)
            row += s("<w:bookmarkStart w:id=\"7\" w:name=\"liststart\"/><w:bookmarkEnd w:id=\"7\"/>");
        else if (!filler.isEmpty())
            row += s("<w:r><w:t>") + filler + s("</w:t></w:r>");
        row += s("</w:p></w:tc>");
    }
    return row + s("</w:tr>");
}

QString table(const QString& rows)
{
    // The empty tblPr is kept so the table element has the usual properties child.
    return s("<w:tbl><w:tblPr/>") + rows + s("</w:tbl>");
}

// A cell's or paragraph's text: paragraphs joined by CR LF, w:br as LF.
QString textOf(pugi::xml_node node)
{
    QStringList paragraphs;
    // Walks every descendant of one paragraph in document order. A w:t adds its text and a w:br
    // adds a line feed. A w:tab adds a tab only when its parent is a run, so tab stops declared
    // under w:pPr/w:tabs add nothing.
    auto paragraphText = [](pugi::xml_node p) {
        struct Collect : pugi::xml_tree_walker {
            QString text;
            bool for_each(pugi::xml_node& n) override
            {
                if (std::strcmp(n.name(), "w:t") == 0)
                    text += QString::fromUtf8(n.text().get());
                else if (std::strcmp(n.name(), "w:br") == 0)
                    text += u'\n';
                else if (std::strcmp(n.name(), "w:tab") == 0 && std::strcmp(n.parent().name(), "w:r") == 0)
                    text += u'\t';
                // Returning true keeps the walk going through the whole subtree.
                return true;
            }
        } collect;
        p.traverse(collect);
        return collect.text;
    };
    if (std::strcmp(node.name(), "w:p") == 0)
        return paragraphText(node);
    for (pugi::xml_node p : node.children("w:p"))
        paragraphs << paragraphText(p);
    return paragraphs.join(s("\r\n"));
}

// Copies the direct children with the given name into a vector so that tests can index rows and
// cells by position.
std::vector<pugi::xml_node> children(pugi::xml_node node, const char* name)
{
    std::vector<pugi::xml_node> list;
    for (pugi::xml_node c : node.children(name))
        list.push_back(c);
    return list;
}

pugi::xml_node firstTable(Package& package)
{
    // Takes the first w:tbl in document order anywhere under the body, whether nested or not.
    return package.xml(s("word/document.xml")).select_node("//w:body//w:tbl").node();
}

// The colours and boldness of the runs in a row.
QSet<QString> runColours(pugi::xml_node row)
{
    // pugixml returns an empty value for a missing element or attribute, so a run without w:color
    // adds the empty string. A row of uncoloured runs therefore yields a set holding just "".
    QSet<QString> colours;
    for (const pugi::xpath_node& r : row.select_nodes(".//w:r"))
        colours << QString::fromUtf8(r.node().child("w:rPr").child("w:color").attribute("w:val").value());
    return colours;
}

bool allRunsBold(pugi::xml_node row)
{
    // Starts false so that a row without any runs is not reported as bold.
    bool any = false;
    for (const pugi::xpath_node& r : row.select_nodes(".//w:r")) {
        any = true;
        if (!r.node().child("w:rPr").child("w:b"))
            return false;
    }
    return any;
}

QString shippedTemplate(const char* name)
{
    // KIRO_TEST_EXE_DIR is pasted as a string literal in front of the name, giving the template's
    // path beside the test executable.
    return s(KIRO_TEST_EXE_DIR "/") + s(name);
}

class WordQuotationTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString target() const { return dir.filePath(s("out.docx")); }
    // Every call writes to the same fixture.docx, replacing the previous fixture; out.docx in the
    // same temporary directory is the export target.
    QString fixture(const QMap<QString, QByteArray>& parts)
    {
        const QString path = dir.filePath(s("fixture.docx"));
        writePackage(path, parts);
        return path;
    }
};

TEST_F(WordQuotationTest, ShippedTemplateTakesHeaderAndProductList)
{
    const Quotation q = sampleQuotation();
    FillWordQuotation(shippedTemplate("Quotation.docx"), q, target());
    Package out(target());
    out.expectValid();

    pugi::xml_document& document = out.xml(s("word/document.xml"));
    const QString all = textOf(document.child("w:document").child("w:body"));
    // Since textOf skips body-level tables here, these placeholders are looked for in the body's
    // top-level paragraphs only.
    for (const char* placeholder : {"PROJECT NAME", "YOUR REFERENCE", "YOUR DATE", "OUR REFERENCE", "OUR DATE", "CUR"})
        EXPECT_FALSE(all.contains(s(placeholder))) << placeholder << " is left";
    // The trailing '..' step selects the parent of the named bookmarkStart, so this reads the
    // whole paragraph the bookmark sits in, label included.
    auto paragraphOf = [&](const char* bookmark) {
        return textOf(document.select_node((std::string("//w:bookmarkStart[@w:name='") + bookmark + "']/..").c_str())
                          .node());
    };
    EXPECT_EQ(paragraphOf("Project"), s("Project:\t") + q.project);
    // Control characters dropped, the tab kept, the formula-looking text kept as it is.
    EXPECT_EQ(paragraphOf("YourReference"), s("Your reference:\t=HYPERLINK(\"x\")\tOur reference:\tAnna\tBerg"));
    EXPECT_EQ(paragraphOf("YourDate"), s("Your date:\t\tOur date:\t2026-11-03"));
    EXPECT_TRUE(paragraphOf("CurrencyEach").endsWith(s("SEK")));

    const std::vector<pugi::xml_node> rows = children(firstTable(out), "w:tr");
    ASSERT_EQ(rows.size(), 5u); // header, three products, total
    struct Expected {
        int row;
        QStringList cells;
        QSet<QString> colours;
    };
    const QString none;
    // Each entry lists all 15 cell texts of one product row in order; none marks an empty cell.
    // The colour sets are as runColours reports them, where "" stands for runs with no colour.
    const std::vector<Expected> expected{
        {1,
         {s("+P1"), s("Booster pump\r\nLine 1\nLine 2"), s("40 %"), none, s("P123, Manual.pdf"), s("180 m3/h"),
          s("32 m"), none, none, s("22 kW"), none, none, s("2"), s("1235"), s("2469")},
         {none}},
        {2, {s("@2"), s("Alternative pump\r\n"), none, none, none, none, none, none, none, none, none, none, s("1"), none, none},
         {s("0000FF")}},
        {3, {s("-3"), s("Spare seal\r\n") + QString(500, u'x'), none, none, none, none, none, none, none, none, none, none,
             s("1"), none, none},
         {s("008000")}},
    };
    for (const Expected& e : expected) {
        // Every copied row must keep the template's 15 cells; the ASSERT stops before indexing a
        // shorter row.
        const std::vector<pugi::xml_node> tcs = children(rows[size_t(e.row)], "w:tc");
        ASSERT_EQ(tcs.size(), 15u);
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(str(textOf(tcs[size_t(i)])), str(e.cells[i])) << "row " << e.row << " cell " << i + 1;
        EXPECT_EQ(runColours(rows[size_t(e.row)]), e.colours) << "row " << e.row;
        // Copies keep the cell and paragraph properties.
        EXPECT_TRUE(tcs[0].child("w:tcPr").child("w:tcW")) << "row " << e.row;
        // The last cell's paragraph keeps its right alignment from the template in every product
        // row.
        EXPECT_STREQ(tcs[14].child("w:p").child("w:pPr").child("w:jc").attribute("w:val").value(), "right");
    }
    // The alternative and the option stay out of the sum; the hidden price counts.
    const std::vector<pugi::xml_node> total = children(rows[4], "w:tc");
    EXPECT_EQ(textOf(total[14]), s("2469"));
    EXPECT_EQ(textOf(total[13]), s("Sum"));
    EXPECT_TRUE(allRunsBold(rows[4]));
    // The output gains a settings part whose view is set to print.
    EXPECT_STREQ(out.xml(s("word/settings.xml")).child("w:settings").child("w:view").attribute("w:val").value(), "print");
}

TEST_F(WordQuotationTest, PlacesSpanningRunsInHeadersAndAListStartingInTheThirdColumn)
{
    // The PROJECT bookmark spans two differently formatted runs, followed by an unbookmarked run
    // that must survive. The table row has 17 cells with the list bookmark in cell 2, so cells 2
    // to 16 are exactly 15 list columns.
    const QString body =
        s("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"PROJECT\"/><w:r><w:rPr><w:i/><w:sz w:val=\"30\"/></w:rPr><w:t>Old "
          "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>name</w:t></w:r><w:bookmarkEnd w:id=\"1\"/><w:r><w:t> "
          "stays</w:t></w:r></w:p>") +
        table(cells(17, 2, s("keep"))) + s("<w:p/>");
    // The header bookmark sits after a preserved "Ref: " run, which must stay in front of the
    // filled reference.
    const QString header = s("<w:p><w:r><w:t xml:space=\"preserve\">Ref: </w:t></w:r><w:bookmarkStart w:id=\"1\" "
                             "w:name=\"OurReference\"/><w:r><w:t>x</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p>");
    Quotation q = sampleQuotation();
    // Two products give the template row, one copy and the total row.
    q.rows.resize(2);
    FillWordQuotation(fixture(wordParts(body, header)), q, target());
    Package out(target());
    out.expectValid();

    pugi::xml_node p = out.xml(s("word/document.xml")).select_node("//w:body/w:p").node();
    EXPECT_EQ(textOf(p), q.project + s(" stays"));
    // One run in place of the two, formatted as the first; its bold is not spread.
    pugi::xml_node run = p.child("w:bookmarkStart").next_sibling();
    EXPECT_STREQ(run.name(), "w:r");
    EXPECT_TRUE(run.child("w:rPr").child("w:i"));
    EXPECT_FALSE(run.child("w:rPr").child("w:b"));
    EXPECT_STREQ(run.next_sibling().name(), "w:bookmarkEnd");
    EXPECT_EQ(textOf(out.xml(s("word/header1.xml")).select_node("//w:p").node()), s("Ref: Anna\tBerg"));

    const std::vector<pugi::xml_node> rows = children(firstTable(out), "w:tr");
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<pugi::xml_node> first = children(rows[0], "w:tc"), second = children(rows[1], "w:tc"),
                                      total = children(rows[2], "w:tc");
    // The template row keeps what stands before the list; copies start empty.
    EXPECT_EQ(textOf(first[0]), s("keep"));
    // List columns are shifted by the bookmark's cell index of 2: list column 1 is cell 2, the
    // price is cell 15 and the amount is cell 16.
    EXPECT_EQ(textOf(first[2]), s("+P1"));
    EXPECT_EQ(textOf(first[16]), s("2469"));
    EXPECT_EQ(textOf(second[0]), QString());
    EXPECT_EQ(textOf(second[2]), s("@2"));
    EXPECT_EQ(textOf(second[15]), QString()); // hidden price
    EXPECT_EQ(textOf(total[16]), s("2469"));
    EXPECT_EQ(textOf(total[15]), s("Sum"));
    // Cells before the list are left empty in the total row as well.
    EXPECT_EQ(textOf(total[0]), QString());
    // The list's bookmark stays in the first row only.
    EXPECT_EQ(out.xml(s("word/document.xml")).select_nodes("//w:bookmarkStart[@w:name='liststart']").size(), 1u);
}

TEST_F(WordQuotationTest, EmptyProjectKeepsTheListRowAndAddsAnEmptyTotal)
{
    Quotation q = sampleQuotation();
    q.rows.clear();
    // A row of exactly 15 cells with the bookmark in the first cell is the narrowest list the
    // export accepts.
    FillWordQuotation(fixture(wordParts(table(cells(15, 0)) + s("<w:p/>"))), q, target());
    Package out(target());
    const std::vector<pugi::xml_node> rows = children(firstTable(out), "w:tr");
    // With no products, the template row stays, emptied, and a total row is still added after it.
    ASSERT_EQ(rows.size(), 2u);
    for (pugi::xml_node tc : children(rows[0], "w:tc"))
        EXPECT_EQ(textOf(tc), QString());
    EXPECT_TRUE(rows[0].select_node(".//w:bookmarkStart[@w:name='liststart']"));
    const std::vector<pugi::xml_node> total = children(rows[1], "w:tc");
    EXPECT_EQ(textOf(total[13]), s("Sum"));
    EXPECT_EQ(textOf(total[14]), QString());
}

TEST_F(WordQuotationTest, TemplatesWithoutAUsableListAreRefusedAndNothingIsWritten)
{
    // message is a fragment expected in the error key. Empty parts means that non-zip bytes are
    // written in place of a package.
    struct Case {
        const char* what;
        QMap<QString, QByteArray> parts;
        const char* message;
    };
    const QString list = table(cells(15, 0));
    // The 16-cell row with the bookmark in cell 2 leaves 14 cells from the bookmark on, one short
    // of the 15 the list needs.
    const std::vector<Case> cases{
        {"no ListStart", wordParts(table(cells(15, -1)) + s("<w:p/>")), "it has no place '%s'"},
        {"ListStart outside a table",
         wordParts(s("<w:p><w:bookmarkStart w:id=\"1\" w:name=\"ListStart\"/><w:bookmarkEnd w:id=\"1\"/></w:p>") +
                   table(cells(15, -1))),
         "is not in the first table"},
        {"ListStart in the second table", wordParts(table(cells(15, -1)) + s("<w:p/>") + list + s("<w:p/>")),
         "is not in the first table"},
        {"14 cells from ListStart on", wordParts(table(cells(16, 2)) + s("<w:p/>")), "fewer than %s cells"},
        {"not a zip package", {}, "is damaged"},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same fixture path, which is also the path expected as the
        // error's first argument.
        QString path = dir.filePath(s("fixture.docx"));
        if (c.parts.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("this is no office document");
        } else {
            writePackage(path, c.parts);
        }
        try {
            FillWordQuotation(path, sampleQuotation(), target());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ExportError& e) {
            EXPECT_TRUE(e.key().contains(s(c.message))) << c.what << ": " << str(e.key());
            EXPECT_EQ(e.args().value(0).toString(), path) << c.what;
        }
        // The target is never created in this fixture, so any file here would be output left
        // behind by a refused template.
        EXPECT_FALSE(QFileInfo::exists(target())) << c.what;
    }
    try {
        FillWordQuotation(dir.filePath(s("missing.docx")), sampleQuotation(), target());
        ADD_FAILURE() << "a missing template was accepted";
    } catch (const ExportError& e) {
        // A template that does not exist also raises ExportError, checked here only by its key.
        EXPECT_EQ(e.key(), s("5"));
    }
}

} // namespace
