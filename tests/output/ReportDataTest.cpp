/*
 * Tests the pieces the printouts are built from, below the controller. These are BuildRTFList's
 * rich-text lists, the fields PrepareProduct fills, the HM_Locate and HM_PageNo report functions,
 * metafile to SVG conversion, and the band hook that puts curves into image controls. Helpers
 * build a placeable metafile and a PNG in memory and read rich text back into styled runs, so the
 * checks cover what a document shows rather than raw HTML. Report templates are inline XML, run
 * with report::runReport, with datasets looked up in the fixture's data module.
 */
#include "PrintoutFixture.h"

#include "platform/report/Metafile.h"
#include "platform/report/ReportEngine.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextDocument>
#include <QtEndian>

using namespace kiro;
using namespace kiro::output;
using kiro::output::test::PrintoutFixture;
using kiro::output::test::s;

namespace {

// A placeable metafile with a rectangle, a line and a curve (a polyline), as
// curve programs write them.
QByteArray smallWmf()
{
    QByteArray records;
    // Appends one little-endian record: a 32-bit size in 16-bit words (three for size and function
    // plus one per parameter), the 16-bit function, then the parameters. With two parameters the
    // record is 10 bytes and its size field is 5.
    auto rec = [&](quint16 func, std::initializer_list<qint16> params) {
        QByteArray r(6 + 2 * int(params.size()), '\0');
        qToLittleEndian<quint32>(quint32(3 + params.size()), r.data());
        qToLittleEndian<quint16>(func, r.data() + 4);
        int at = 6;
        for (qint16 p : params) {
            qToLittleEndian<qint16>(p, r.data() + at);
            at += 2;
        }
        records += r;
    };
    rec(0x020B, {0, 0});
    rec(0x020C, {500, 1000});
    rec(0x041B, {400, 900, 100, 100});
    rec(0x0213, {250, 900});
    rec(0x0325, {3, 100, 100, 900, 100, 900, 400}); // an open curve around (700, 200)
    rec(0x0000, {});
    // 18-byte header whose size field at offset 6 counts header and records in 16-bit words; 18
    // header bytes and 100 record bytes give 59.
    QByteArray header(18, '\0');
    qToLittleEndian<quint16>(1, header.data());
    qToLittleEndian<quint16>(9, header.data() + 2);
    qToLittleEndian<quint16>(0x0300, header.data() + 4);
    qToLittleEndian<quint32>(quint32((18 + records.size()) / 2), header.data() + 6);
    qToLittleEndian<quint32>(7, header.data() + 12);
    // A 22-byte block placed in front of the header; its last word holds the checksum.
    QByteArray placeable(22, '\0');
    qToLittleEndian<quint32>(0x9AC6CDD7u, placeable.data());
    qToLittleEndian<qint16>(1000, placeable.data() + 10);
    qToLittleEndian<qint16>(500, placeable.data() + 12);
    qToLittleEndian<quint16>(1440, placeable.data() + 14);
    // XOR of the first ten 16-bit words (offsets 0 to 18), stored at offset 20.
    quint16 checksum = 0;
    for (int i = 0; i < 10; ++i)
        checksum ^= qFromLittleEndian<quint16>(placeable.constData() + 2 * i);
    qToLittleEndian<quint16>(checksum, placeable.data() + 20);
    return placeable + header + records;
}

// An 8×8 solid blue PNG encoded in memory: a picture that is not a metafile.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One document fragment with the formatting the tests check; bold means a weight at or above
// QFont::Bold.
struct TextRun {
    QString text;
    bool bold;
    bool italic;
    QString family;
    double size;
};

// The text runs of rich text as a document reads them back.
QList<TextRun> runs(const QString& html)
{
    // Walks every block and fragment and takes only the first font family of each.
    QTextDocument doc;
    doc.setHtml(html);
    QList<TextRun> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            out << TextRun{f.text(), c.fontWeight() >= QFont::Bold, c.fontItalic(), c.fontFamilies().toStringList().value(0),
                       c.fontPointSize()};
        }
    return out;
}

} // namespace

TEST(BuildRTFList, PairsWithTheirStylesAndTextAsTyped)
{
    // Labels are set bold and upright, values italic and not bold, with one font and size for all.
    PrintoutSettings settings;
    settings.RTFFont = s("Liberation Serif");
    settings.RTFSize = 9;
    settings.RTFHBold = true;
    settings.RTFHItalic = false;
    settings.RTFVBold = false;
    settings.RTFVItalic = true;
    struct Case {
        QStringList labels, values;
        QString plain;
    };
    // Read from the expectations: labels and values are trimmed, and a label with no value is
    // dropped (NPSH). Markup in a value stays literal text, pairs with an empty label are skipped,
    // and a value with no label gives nothing.
    const std::vector<Case> cases = {
        {{s("Flow"), s("Head")}, {s("12 l/s"), s("8 m")}, s("Flow: 12 l/s, Head: 8 m")},
        {{s(" Flow "), s("Head"), s("NPSH")}, {s("12 l/s"), s(" 8 m ")}, s("Flow: 12 l/s, Head: 8 m")},
        {{s("Pressure"), s("Fluid")}, {s("<1 bar"), s("A & B <b>x</b>")}, s("Pressure: <1 bar, Fluid: A & B <b>x</b>")},
        {{QString(), QString(), s("Motor")}, {QString(), QString(), s("22 kW")}, s("Motor: 22 kW")},
        {{}, {s("lonely")}, QString()},
    };
    // Copied because BuildRTFList trims the lists it is given and cases is const.
    for (Case c : cases) {
        const QString html = BuildRTFList(c.labels, c.values, settings);
        QTextDocument doc;
        doc.setHtml(html);
        EXPECT_EQ(doc.toPlainText(), c.plain);
        // Runs of only whitespace are skipped; every other run must carry the configured font and
        // size.
        for (const TextRun& r : runs(html)) {
            if (r.text.trimmed().isEmpty())
                continue;
            EXPECT_EQ(r.family, s("Liberation Serif")) << r.text.toStdString();
            EXPECT_EQ(r.size, 9) << r.text.toStdString();
            // The separators ": " and ", " are neither bold nor italic; label text is bold and
            // value text italic.
            const bool separator = r.text == s(": ") || r.text == s(", ");
            const bool label = c.labels.contains(r.text);
            EXPECT_EQ(r.bold, label && !separator) << r.text.toStdString();
            EXPECT_EQ(r.italic, !label && !separator) << r.text.toStdString();
        }
    }
    // The lists are trimmed in place.
    QStringList labels{s(" a ")}, values{s(" b ")};
    BuildRTFList(labels, values, settings);
    EXPECT_EQ(labels, QStringList{s("a")});
    EXPECT_EQ(values, QStringList{s("b")});
}

TEST_F(PrintoutFixture, PreparationsFollowTheirRowRules)
{
    db::Dataset& products = table("TableProducts");
    ASSERT_FALSE(products.isEmpty());
    db::Dataset& tech = table("TableProdTechData");
    db::Dataset& prices = table("TableProdPrices");
    db::Dataset& docs = table("TableProdDocuments");
    // Unlike setRow, appends a new row, which then becomes current.
    auto add = [](db::Dataset& ds, const QVariantMap& values) {
        ds.append();
        for (auto it = values.begin(); it != values.end(); ++it)
            ds.fieldByName(it.key()).setValue(it.value());
        ds.post();
    };
    // Three tech rows: one hidden by Show, one with a blank value, and one that should print.
    add(tech, {{s("Show"), false}, {s("User"), true}, {s("Property"), s("Hidden row")}, {s("Value"), s("1")}});
    add(tech, {{s("Show"), true}, {s("User"), true}, {s("Property"), s("Empty row")}, {s("Value"), s(" ")}});
    add(tech, {{s("Show"), true}, {s("User"), true}, {s("Property"), s("Colour")}, {s("Value"), s("RAL 5002")}});
    // One price with only a list price and a 12.5 discount, and one whose manual price is printed
    // in place of the list price.
    add(prices, {{s("Description"), s("List only")}, {s("ListPrice"), s("1000")}, {s("ManualPrice"), QString()},
                 {s("Discount"), 12.5}});
    add(prices, {{s("Description"), s("Manual")}, {s("ListPrice"), s("1000")}, {s("ManualPrice"), s("900")},
                 {s("Discount"), 0}});
    add(docs, {{s("Description"), s("Outside")}, {s("Name"), s("/x/ext.pdf")}, {s("External"), true}});
    // The appended row's ID, used to check that PrepareProduct leaves tech on that row.
    const QString techRow = tech.fieldByName(s("ID")).asString();

    controller.PrepareProduct(true);

    // The prepared fields hold rich text; the checks read them as plain text.
    auto plain = [&](const char* field) {
        QTextDocument doc;
        doc.setHtml(products.fieldByName(QString::fromLatin1(field)).asString());
        return doc.toPlainText();
    };
    const QString techText = plain("PRINTOUT_TECHDATA");
    EXPECT_TRUE(techText.contains(s("Colour: RAL 5002"))) << techText.toStdString();
    EXPECT_FALSE(techText.contains(s("Hidden row")));
    EXPECT_FALSE(techText.contains(s("Empty row")));
    const QString priceText = plain("PRINTOUT_PRICES");
    // The #,##0.# pattern keeps one decimal of 12.5.
    EXPECT_TRUE(priceText.contains(s("List only: 1000 (%1%)").arg(FormatFloat(s("#,##0.#"), 12.5)))) << priceText.toStdString();
    EXPECT_TRUE(priceText.contains(s("Manual: 900 (0%)"))) << priceText.toStdString();
    EXPECT_FALSE(plain("PRINTOUT_PRODDOCS").contains(s("Outside")));
    EXPECT_TRUE(plain("PRINTOUT_SELECTION").startsWith(s("Pump size: ES 50-250"))) << plain("PRINTOUT_SELECTION").toStdString();
    EXPECT_FALSE(plain("PRINTOUT_PARTLIST").isEmpty());
    // The detail datasets stay on their rows.
    EXPECT_EQ(tech.fieldByName(s("ID")).asString(), techRow);
}

TEST_F(PrintoutFixture, HMLocateFindsWithoutMovingAndReportsItsFaults)
{
    db::Dataset& users = table("TableUsers");
    users.first();
    const QString firstUser = users.fieldByName(s("ID")).asString();
    struct Case {
        const char* expression;
        const char* result;
        const char* message;
    };
    // A hit returns the named field, and a miss returns the default. An unknown table gives empty
    // text, and a wrong parameter count or unknown field raises a message starting "HMLocate: ". A
    // nested call uses the inner result as the outer key.
    const std::vector<Case> cases = {
        {"HM_Locate('TableUsers', 'ID', 'bjorn', 'Name', 'none')", "Björn Provström", nullptr},
        {"HM_Locate('TableUsers', 'ID', 'NOBODY', 'Name', 'none')", "none", nullptr},
        {"HM_Locate('TableNowhere', 'ID', 'ANNA', 'Name', 'none')", "", nullptr},
        {"HM_Locate('TableUsers', 'ID', 'ANNA', 'Name')", "", "HMLocate: Wrong number of parameters (4 should be 5)!"},
        {"HM_Locate('TableUsers', 'ID', 'ANNA', 'NoSuchField', 'x')", "", "HMLocate: "},
        {"HM_Locate('TableSales', 'ID', HM_Locate('TableUsers', 'Name', 'Anna Exempelsson', 'CompanyID', ''), 'Name', '')",
         "ZEK Pumpar Sverige AB (demo)", nullptr},
    };
    for (const Case& c : cases) {
        // A one-band template whose single expression is the case's call, HTML-escaped to fit
        // inside the XML attribute.
        const QString xml = s("<report version=\"1\"><band kind=\"title\" name=\"T\" height=\"10\">"
                              "<expression x=\"0\" y=\"0\" width=\"150\" height=\"5\" expression=\"%1\"/></band></report>")
                                .arg(QString::fromUtf8(c.expression).toHtmlEscaped());
        QStringList raised;
        report::RunOptions o;
        o.datasets = [&](const QString& n) { return data.findTable(n); };
        // Messages are collected instead of shown, so each case can count them.
        o.message = [&](const QString& m) { raised << m; };
        const report::ReportDocument doc = report::runReport(report::readTemplate(xml.toUtf8(), s("t.QR2")), o);
        EXPECT_EQ(doc.pageText(0), QString::fromUtf8(c.result)) << c.expression;
        if (c.message) {
            ASSERT_EQ(raised.size(), 1) << c.expression;
            EXPECT_TRUE(raised.first().startsWith(QString::fromUtf8(c.message))) << raised.first().toStdString();
        } else {
            EXPECT_TRUE(raised.isEmpty()) << c.expression << raised.join('\n').toStdString();
        }
        // The users table must still be on its first row after every lookup.
        EXPECT_EQ(users.fieldByName(s("ID")).asString(), firstUser) << c.expression;
    }
}

TEST_F(PrintoutFixture, HMPageNoCountsPagesSinceTheLastReset)
{
    // Two HM_PageNo calls per page header over a detail band of height 200 for the users, giving
    // three pages.
    const QString xml = s("<report version=\"1\">"
                          "<band kind=\"pageHeader\" name=\"H\" height=\"10\">"
                          "<expression x=\"0\" y=\"0\" width=\"50\" height=\"5\" expression=\"'a' + HM_PageNo\"/>"
                          "<expression x=\"60\" y=\"0\" width=\"50\" height=\"5\" expression=\"'b' + HM_PageNo\"/></band>"
                          "<band kind=\"detail\" name=\"D\" dataset=\"TableUsers\" height=\"200\"/></report>");
    const report::ReportTemplate t = report::readTemplate(xml.toUtf8(), s("t.QR2"));
    report::RunOptions o;
    o.datasets = [&](const QString& n) { return data.findTable(n); };
    // The counter carries over between reports, as second shows, so it is reset before the first
    // run.
    ResetPageNo();
    const report::ReportDocument first = report::runReport(t, o);
    const report::ReportDocument second = report::runReport(t, o);
    ASSERT_EQ(first.pageCount(), 3);
    // Twice on a page advances twice; the next report goes on counting.
    EXPECT_EQ(first.pageText(0), s("a1\nb2"));
    // Page three with two calls per page: 5 and 6.
    EXPECT_EQ(first.pageText(2), s("a5\nb6"));
    EXPECT_EQ(second.pageText(0), s("a7\nb8"));
    // Pages are made once: drawing them again changes nothing.
    first.renderImage(0, 30);
    EXPECT_EQ(first.pageText(0), s("a1\nb2"));
    // Three pages each of first and second, two calls per page: 12.
    EXPECT_EQ(PageNo(), 12);
    ResetPageNo();
    EXPECT_EQ(report::runReport(t, o).pageText(0), s("a1\nb2"));
}

TEST(Metafile, ACurveIsALineNotAFilledArea)
{
    const QByteArray svg = report::metafileToSvg(smallWmf());
    ASSERT_FALSE(svg.isEmpty()) << "wmf2svg (libwmf-bin) must be installed";
    // Renders the SVG onto a white image, so any painted area shows up as non-white pixels.
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    // Inside the curve's bend, away from its lines: paper, not ink.
    const QPoint inside(image.width() * 7 / 10, image.height() * 2 / 5);
    EXPECT_EQ(image.pixelColor(inside), QColor(Qt::white)) << svg.toStdString();
}

TEST_F(PrintoutFixture, TheBandHookPutsCurvesIntoImagesNamedAfterBlobFields)
{
    db::Dataset& products = table("TableProducts");
    const QByteArray design = png();
    const QByteArray wmf = smallWmf();
    // Conversion must work here, or the metafile case could not be told apart from junk.
    ASSERT_TRUE(report::isMetafile(wmf));
    ASSERT_FALSE(report::metafileToSvg(wmf).isEmpty()) << "wmf2svg (libwmf-bin) must be installed";
    struct Case {
        const char* what;
        QByteArray blob;
        QByteArray expected;
    };
    // A metafile blob reaches the control as the blob itself, and an empty blob empties the
    // picture. A blob that is not a metafile leaves the design picture in place.
    const std::vector<Case> cases = {
        {"metafile", wmf, wmf},
        {"empty", QByteArray(), QByteArray()},
        {"another picture kind", png(), design},
        {"junk", QByteArray("not a picture"), design},
    };
    for (const Case& c : cases) {
        products.edit();
        products.fieldByName(s("TORVA_WMF")).setValue(c.blob);
        products.post();
        report::Band band;
        band.name = s("B");
        // Three image controls that all start with the design picture: one named after the blob
        // field, one after a field that is not a blob, and one after no field.
        std::vector<report::Control> controls(3);
        for (auto& ctl : controls) {
            ctl.kind = report::ControlKind::Image;
            ctl.picture = design;
        }
        controls[0].name = s("TORVA_WMF");
        controls[1].name = s("Name"); // a field, but not a blob
        controls[2].name = s("Logo"); // no field
        report::BandInstance instance{band, controls, &products};
        // The decoder turns any metafile into a 1×1 image and passes everything else to
        // QImage::fromData. Only the control named after the blob field may change.
        DlgDesignerBandBeforePrint(instance, products, [](const QByteArray& b) {
            return report::isMetafile(b) ? QImage(1, 1, QImage::Format_RGB32) : QImage::fromData(b);
        });
        EXPECT_EQ(controls[0].picture, c.expected) << c.what;
        EXPECT_EQ(controls[1].picture, design) << c.what;
        EXPECT_EQ(controls[2].picture, design) << c.what;
    }
}
