/*
 * Tests the XML template format. The first test builds a template with XML-special characters,
 * page and printer settings, title, detail and child bands, and label, image, shape and rich-text
 * controls. It requires writeTemplate with readTemplate, and saveTemplate with loadTemplate, to
 * give back an equal value. The second test feeds readTemplate faulty documents. Each must raise a
 * TemplateError whose message starts with the given file name and contains the expected reason.
 */
#include "ReportFixture.h"

#include <QTemporaryDir>

using namespace kiro::report;

TEST(ReportTemplate, SavedAndReadBackEqual)
{
    ReportTemplate t;
    // The title and the label hold characters that XML must escape, so equality after the round
    // trip shows they are escaped and restored.
    t.title = "Round trip <&> \"quoted\"";
    t.page.paper = "Letter";
    t.page.landscape = true;
    t.printer.printer = "office";
    t.printer.copies = 2;
    t.printer.usePrinterSettings = false;
    t.printIfEmpty = false;
    Band title;
    title.kind = BandKind::Title;
    title.name = "Title";
    title.height = 20;
    Control label;
    label.text = "A & B <1 bar>";
    label.rect = QRectF(1.5, 2, 30, 5);
    label.font = FontSpec{"Liberation Serif", 12, true, true, false};
    label.align = HAlign::Right;
    label.color = QColor(10, 20, 30);
    Control image;
    image.kind = ControlKind::Image;
    image.name = "Logo";
    image.rect = QRectF(40, 0, 20, 10);
    // The explicit length keeps the embedded zero byte and the bytes after it, which a C string
    // constructor would cut off. The picture must come back from the XML byte for byte.
    image.picture = QByteArray("\x89PNG\r\n\x1a\n binary \0 bytes", 24);
    Control shape;
    shape.kind = ControlKind::Shape;
    shape.shape = ShapeKind::Ellipse;
    shape.fill = true;
    // The alpha of 128 checks that colour transparency survives as well.
    shape.fillColor = QColor(200, 0, 0, 128);
    shape.rect = QRectF(0, 10, 5, 5);
    title.controls = {label, image, shape};
    Band detail;
    detail.name = "Products";
    detail.dataset = "TableProducts";
    detail.filter = "Show = true";
    detail.condition = "Qty > 0";
    detail.keepTogether = true;
    Control memo;
    memo.kind = ControlKind::RichText;
    memo.field = "PRINTOUT_SELECTION";
    memo.rect = QRectF(0, 0, 100, 5);
    memo.wordWrap = true;
    memo.stretch = true;
    detail.controls = {memo};
    Band child;
    child.kind = BandKind::Child;
    child.name = "More";
    // The child refers to its parent band by name only. The parent-loop cases of the next test
    // show that readTemplate checks such references.
    child.parent = "Products";
    child.newPage = true;
    t.bands = {title, detail, child};

    const ReportTemplate back = readTemplate(writeTemplate(t), "x.QR2");
    // The comparison uses ReportTemplate's equality operator, so every field it compares must
    // survive the XML.
    EXPECT_EQ(back, t);

    QTemporaryDir dir;
    const QString path = dir.filePath("Saved.QR2");
    saveTemplate(t, path);
    EXPECT_EQ(loadTemplate(path), t);
    // Saving into a folder that does not exist must raise TemplateError.
    EXPECT_THROW(saveTemplate(t, dir.filePath("missing/dir/x.QR2")), TemplateError);
}

TEST(ReportTemplate, UnusableTemplatesAreNamedWithTheirProblem)
{
    // A valid prologue, a version 1 root and an A4 page, spread over three lines. Cases built on
    // it append their faulty part and close the root themselves.
    const QByteArray head = "<?xml version=\"1.0\"?>\n<report version=\"1\">\n<page paper=\"A4\"/>\n";
    struct Case {
        const char* what;
        QByteArray data;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty", "", "empty"},
        {"blank", "  \n ", "empty"},
        {"binary", QByteArray("TPF0\x0bTQuickRep\x00\x01", 16), "not a report template in XML"},
        {"not xml", "<report version=\"1\"><band", "truncated"},
        {"broken xml", head + "<band kind=\"title\" name=\"T\"></wrong></report>", "line 4"},
        {"other root", "<html/>", "<html>"},
        {"no version", "<report/>", "no valid format version"},
        {"newer version", "<report version=\"7\"/>", "format version 7"},
        {"unknown element", head + "<script/></report>", "unknown element <script>"},
        {"unknown band kind", head + "<band kind=\"sidebar\" name=\"S\"/></report>", "unknown band kind \"sidebar\""},
        {"unknown control", head + "<band kind=\"title\" name=\"T\"><button/></band></report>", "unknown control <button>"},
        {"band without name", head + "<band kind=\"title\"/></report>", "has no name"},
        {"detail without dataset", head + "<band kind=\"detail\" name=\"D\"/></report>", "has no dataset"},
        {"own parent", head + "<band kind=\"child\" name=\"C\" parent=\"C\"/></report>", "its own parent"},
        {"parent loop",
         head + "<band kind=\"subDetail\" name=\"A\" dataset=\"X\" master=\"B\"/>"
                "<band kind=\"subDetail\" name=\"B\" dataset=\"Y\" master=\"A\"/></report>",
         "its own parent"},
        {"unknown master", head + "<band kind=\"subDetail\" name=\"A\" dataset=\"X\" master=\"Z\"/></report>",
         "unknown band \"Z\""},
        {"band taller than the page", head + "<band kind=\"title\" name=\"Huge\" height=\"400\"/></report>",
         "taller than the page"},
        {"bad number", head + "<band kind=\"title\" name=\"T\" height=\"tall\"/></report>", "invalid height"},
        {"bad picture", head + "<band kind=\"title\" name=\"T\"><image name=\"P\">%%%</image></band></report>",
         "not valid base64"},
        {"field without name", head + "<band kind=\"title\" name=\"T\"><field/></band></report>", "names no field"},
        {"duplicate band", head + "<band kind=\"title\" name=\"T\"/><band kind=\"summary\" name=\"t\"/></report>",
         "two bands"},
        {"unknown paper", "<report version=\"1\"><page paper=\"B17\"/></report>", "unknown paper"},
    };
    for (const Case& c : cases) {
        try {
            readTemplate(c.data, "Bad.QR2");
            ADD_FAILURE() << c.what << ": read without complaint";
        } catch (const TemplateError& e) {
            // Every message must begin with the name passed to readTemplate, here Bad.QR2.
            EXPECT_TRUE(e.message().startsWith("Bad.QR2")) << c.what << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.message)) << c.what << ": " << e.message().toStdString();
        }
    }
    // A path that cannot be opened raises the same error type as a faulty document.
    EXPECT_THROW(loadTemplate("/nonexistent/x.QR2"), TemplateError);
}
