/*
 * Tests the report engine by running templates built from XML bands over the fixture's order, line
 * and part datasets, then checking the page text, the page layout and the messages. The cases
 * cover nested masters, groups, page breaks with repeated headers, memos that split across pages,
 * empty masters, restoring dataset positions and filters, the per-instance band hook, run errors
 * and PDF output. Each test builds its bands, passes them through templ and options to runReport,
 * and checks the ReportDocument it returns. Some tests change the fixture's datasets first: they
 * filter them, insert rows or re-key the lines.
 */
#include "ReportFixture.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QTemporaryDir>

using namespace kiro::report;
using kiro::report::test::ReportFixture;
using kiro::FormatFloat;

namespace {

// Four levels: orders, their lines, and the parts of each line, with a title and a summary.
// TableLines.Name in the parts band reads the line row that is current for the part.
const QString kNested = QStringLiteral(R"~(
  <band kind="title" name="Title" height="10"><label x="0" y="0" width="80" height="6" text="ORDER LIST"/></band>
  <band kind="detail" name="Orders" dataset="TableOrders" height="8">
    <field x="0" y="0" width="60" height="6" field="Name"/>
  </band>
  <band kind="subDetail" name="Lines" master="Orders" dataset="TableLines" height="6">
    <field x="10" y="0" width="60" height="5" field="Name"/>
    <field x="80" y="0" width="30" height="5" field="Price" format="#,##0.00" align="right"/>
  </band>
  <band kind="subDetail" name="Parts" master="Lines" dataset="TableParts" height="6">
    <expression x="20" y="0" width="60" height="5" expression="'- ' + Name + ' of ' + TableLines.Name"/>
  </band>
  <band kind="summary" name="Summary" height="8">
    <expression x="0" y="0" width="80" height="6" expression="'Lines: ' + COUNT + ', total ' + FORMATNUMERIC('0.00', SUM(TableLines.Price))"/>
  </band>)~");

} // namespace

TEST_F(ReportFixture, NestedDetailsPrintEveryRowUnderItsMaster)
{
    // Each line prints its name and then its formatted price on a separate text line, followed by
    // its parts.
    const ReportDocument doc = runReport(templ(kNested), options());
    ASSERT_EQ(doc.pageCount(), 1);
    // The summary's aggregates run over the top-level detail: three orders.
    // Its SUM reads the lines dataset at each order's row: the first line of each order.
    const QString expected = QStringLiteral("ORDER LIST\nAlpha\nPump\n%1\n- Impeller of Pump\n- Seal of Pump\nValve\n%2\n"
                                            "Beta\nMotor\n%3\n- Bearing of Motor\nGamma\nHose\n%4\nLines: 3, total 405.50")
                                 .arg(FormatFloat("#,##0.00", 100.5), FormatFloat("#,##0.00", 20),
                                      FormatFloat("#,##0.00", 300), FormatFloat("#,##0.00", 5));
    // Prices go through FormatFloat, so the expectation follows the same number format as the
    // engine. The total 405.50 is 100.5 (Pump) + 300 (Motor) + 5 (Hose). Valve's 20 is left out.
    EXPECT_EQ(doc.pageText(0), expected);
    // A clean run reports no field or expression failures.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The header and the footer change each time the Region value changes. The footer without an
// expression prints once after all orders. The child band prints only under Beta, where its
// condition holds.
TEST_F(ReportFixture, GroupsPrintHeadersFootersAndTheirOwnSums)
{
    const QString bands = QStringLiteral(R"~(
      <band kind="groupHeader" name="RegionHead" master="Orders" expression="Region" height="6">
        <expression x="0" y="0" width="80" height="5" expression="'Region ' + Region"/>
      </band>
      <band kind="detail" name="Orders" dataset="TableOrders" height="6">
        <field x="5" y="0" width="60" height="5" field="Name"/>
      </band>
      <band kind="child" name="OrderNote" parent="Orders" height="5" condition="Name = 'Beta'">
        <label x="5" y="0" width="60" height="5" text="(second of the north)"/>
      </band>
      <band kind="groupFooter" name="RegionFoot" master="Orders" expression="Region" height="6">
        <expression x="0" y="0" width="80" height="5" expression="'Orders in ' + Region + ': ' + COUNT"/>
      </band>
      <band kind="groupFooter" name="OrdersEnd" master="Orders" height="6">
        <expression x="0" y="0" width="80" height="5" expression="'All: ' + COUNT"/>
      </band>)~");
    const ReportDocument doc = runReport(templ(bands), options());
    EXPECT_EQ(doc.pageText(0), QStringLiteral("Region North\nAlpha\nBeta\n(second of the north)\nOrders in North: 2\n"
                                              "Region South\nGamma\nOrders in South: 1\nAll: 3"));
}

TEST_F(ReportFixture, PagesBreakWithRepeatedHeadersAndNumberedFooters)
{
    // Sixty rows X0 to X59 for order O1, at positions 10 to 69, each priced 1.
    for (int i = 0; i < 60; ++i)
        m_db.exec(QStringLiteral("INSERT INTO Lines (ID, OrderID, Pos, Name, Price) VALUES ('X%1', 'O1', %2, 'Row %1', 1)")
                      .arg(i)
                      .arg(10 + i));
    // The rows were inserted through m_db directly, so the dataset must be refreshed before it
    // shows them.
    lineTable.refresh();
    const QString bands = QStringLiteral(R"~(
      <band kind="pageHeader" name="Head" height="8"><label x="0" y="0" width="50" height="6" text="HEADER"/></band>
      <band kind="pageFooter" name="Foot" height="8"><pagenumber x="0" y="0" width="50" height="6" text="Page %1"/></band>
      <band kind="detail" name="Orders" dataset="TableOrders" height="6" condition="ID = 'O1'"><field x="0" y="0" width="50" height="5" field="Name"/></band>
      <band kind="columnHeader" name="Cols" master="Lines" height="6"><label x="0" y="0" width="50" height="5" text="NAME PRICE"/></band>
      <band kind="subDetail" name="Lines" master="Orders" dataset="TableLines" height="10"><field x="0" y="0" width="50" height="5" field="Name"/></band>)~");
    const ReportDocument doc = runReport(templ(bands), options());
    // Sixty rows 10 high cannot fit on fewer than three A4 pages.
    ASSERT_GE(doc.pageCount(), 3);
    QStringList rows;
    for (int p = 0; p < doc.pageCount(); ++p) {
        QStringList lines = doc.pageText(p).split('\n');
        ASSERT_EQ(lines.first(), "HEADER") << p;
        ASSERT_EQ(lines.last(), QStringLiteral("Page %1").arg(p + 1)) << p;
        // Page 1 need not show the column header. If it does, and on every page after it, the
        // header must be there.
        if (p > 0 || lines.contains("NAME PRICE"))
            ASSERT_TRUE(lines.contains("NAME PRICE")) << "column header missing on page " << p + 1;
        for (const QString& l : lines)
            if (l.startsWith("Row ") || l == "Pump" || l == "Valve")
                rows << l;
        // Nothing runs into the footer.
        for (const PageItem& item : doc.pages[size_t(p)].items)
            if (item.text.startsWith("Row "))
                EXPECT_LE(item.rect.bottom(), 297 - 12 - 8 + 0.01);
    }
    // 62 is the 60 added rows plus Pump and Valve, the lines that O1 already had.
    EXPECT_EQ(rows.size(), 62); // every row once: none lost at a break, none repeated
    EXPECT_EQ(rows.removeDuplicates(), 0);
}

// The memo of 120 lines is stored on line L1 and printed by a band only 6 high, so it must stretch
// and continue on later pages.
TEST_F(ReportFixture, AStretchingMemoSplitsAcrossPagesAndKeepsEveryLine)
{
    QStringList notes;
    for (int i = 1; i <= 120; ++i)
        notes << QStringLiteral("Note line %1").arg(i);
    ASSERT_TRUE(lineTable.locate("ID", "L1"));
    lineTable.edit();
    lineTable.fieldByName("Notes").setValue(notes.join('\n'));
    lineTable.post();
    const QString bands = QStringLiteral(R"~(
      <band kind="detail" name="Lines" dataset="TableLines" height="6" filter="ID = 'L1'">
        <memo x="0" y="0" width="120" height="5" field="Notes"/>
      </band>)~");
    const ReportDocument doc = runReport(templ(bands), options());
    ASSERT_GE(doc.pageCount(), 2);
    const QString text = allText(doc);
    for (int i = 1; i <= 120; ++i)
        EXPECT_EQ(text.count(QStringLiteral("Note line %1\n").arg(i)) + (text.endsWith(QStringLiteral("Note line %1").arg(i)) ? 1 : 0), 1) << i;
}

// The filter leaves no orders. With print-if-empty the title alone makes one page; without it the
// report has no pages at all.
TEST_F(ReportFixture, EmptyMasterPrintsOnlyWhenTheTemplateSaysSo)
{
    orderTable.setFilter("ID = 'none'");
    orderTable.setFiltered(true);
    const QString bands = QStringLiteral(R"~(<options print-if-empty="%1"/>
      <band kind="title" name="Title" height="10"><label x="0" y="0" width="80" height="6" text="NOTHING TO LIST"/></band>
      <band kind="detail" name="Orders" dataset="TableOrders" height="8"><field x="0" y="0" width="60" height="6" field="Name"/></band>)~");
    const ReportDocument shown = runReport(templ(bands.arg("true")), options());
    ASSERT_EQ(shown.pageCount(), 1);
    EXPECT_EQ(shown.pageText(0), "NOTHING TO LIST");
    EXPECT_EQ(runReport(templ(bands.arg("false")), options()).pageCount(), 0);
}

TEST_F(ReportFixture, PositionsAndFiltersAreRestoredAfterEveryRun)
{
    // A function that moves a dataset (as a look-up does) and one that fails.
    FunctionRegistry registry;
    // MOVE moves the named dataset to its last row and returns an empty string, so it prints
    // nothing.
    registry.add({"MOVE", "Test", "2S", "MOVE|moves", [](const QVariantList& a, EvalContext& ctx) {
                      if (kiro::db::Dataset* d = ctx.findDataset(a.value(0).toString()))
                          d->last();
                      return QVariant(QString());
                  }});
    // The state set up before the runs is the North filter, order O2 as the current row, and the
    // first line. Every run must give this state back.
    orderTable.setFilter("Region = 'North'");
    orderTable.setFiltered(true);
    ASSERT_TRUE(orderTable.locate("ID", "O2"));
    lineTable.first();
    // North leaves Alpha and Beta, and the band filter then removes Beta, so only Alpha and its
    // lines Pump and Valve should print.
    const QString bands = QStringLiteral(R"~(
      <band kind="detail" name="Orders" dataset="TableOrders" height="8" filter="Name &lt;&gt; 'Beta'">
        <field x="0" y="0" width="60" height="6" field="Name"/>
        <expression x="60" y="0" width="10" height="6" expression="MOVE('TableOrders')"/>
      </band>
      <band kind="subDetail" name="Lines" master="Orders" dataset="TableLines" height="6">
        <expression x="10" y="0" width="60" height="5" expression="MOVE('TableParts') + Name"/>
      </band>)~");
    struct Case {
        const char* what;
        bool fail;
    };
    for (const Case c : {Case{"a run", false}, Case{"a failing run", true}}) {
        RunOptions o = options();
        o.registry = &registry;
        if (c.fail)
            o.bandHook = [](BandInstance& b) {
                if (b.band.name == "Lines")
                    throw std::runtime_error("stop");
            };
        const ReportTemplate t = [&] {
            const QString xml = QStringLiteral("<report version=\"1\"><page paper=\"A4\"/>%1</report>").arg(bands);
            // Parsed with the registry that knows MOVE.
            ReportTemplate r = readTemplate(xml.toUtf8(), "Fixture.QR2");
            return r;
        }();
        // A run that completes must be the run without failure, and a throw must come from the
        // failing run.
        try {
            const ReportDocument doc = runReport(t, o);
            EXPECT_FALSE(c.fail);
            // MOVE on the iterated table made it neither skip nor repeat rows.
            EXPECT_EQ(doc.pageText(0), "Alpha\nPump\nValve");
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(c.fail);
        }
        // These checks run after both kinds of run, so the dataset state is restored even when the
        // run throws.
        EXPECT_EQ(orderTable.fieldByName("ID").asString(), "O2") << c.what;
        EXPECT_EQ(orderTable.filter(), "Region = 'North'") << c.what;
        EXPECT_TRUE(orderTable.isFiltered()) << c.what;
        EXPECT_EQ(orderTable.recordCount(), 2) << c.what;
        EXPECT_EQ(lineTable.fieldByName("ID").asString(), "L3") << c.what;
    }
}

// Draws a 20 by 10 red PNG into memory. The hook gives it to the Pump instance only, and every
// other instance must start with no picture.
TEST_F(ReportFixture, TheBandHookChangesOneInstanceOnly)
{
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QString bands = QStringLiteral(R"~(
      <band kind="detail" name="Lines" dataset="TableLines" height="12">
        <field x="0" y="0" width="50" height="5" field="Name"/>
        <image name="Curve" x="60" y="0" width="20" height="10"/>
      </band>)~");
    RunOptions o = options();
    QStringList seen;
    o.bandHook = [&](BandInstance& b) {
        // The control is named "Curve" in the template, so looking up "curve" must still find it.
        Control* curve = b.control("curve");
        ASSERT_NE(curve, nullptr);
        EXPECT_TRUE(curve->picture.isEmpty()) << "the previous instance's picture leaked";
        const QString name = b.dataset->fieldByName("Name").asString();
        seen << name;
        if (name == "Pump")
            curve->picture = png;
    };
    // Takes the lines out of the master link and orders them by ID, so all four lines print as one
    // list: Pump, Valve, Motor, Hose.
    lineTable.setMasterSource(nullptr);
    lineTable.setIndexFieldNames("ID");
    const ReportDocument doc = runReport(templ(bands), o);
    EXPECT_EQ(seen, QStringList({"Pump", "Valve", "Motor", "Hose"}));
    int images = 0;
    for (const PageItem& item : doc.pages[0].items)
        images += item.kind == PageItem::Kind::Image;
    // Only Pump's instance got a picture, so there is exactly one image.
    EXPECT_EQ(images, 1);
}

// Each case must throw a TemplateError whose message starts with the template name and names the
// problem. The page-limit case has three orders 200 high: two cannot share an A4 page, so they
// need three pages, past maxPages 2.
TEST_F(ReportFixture, RunFaultsNameTheTemplateAndTheProblem)
{
    struct Case {
        const char* what;
        QString bands;
        int maxPages;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"unknown dataset",
         R"~(<band kind="detail" name="D" dataset="TableNowhere" height="5"/>)~", 100, "\"TableNowhere\" is not known"},
        {"bad expression",
         R"~(<band kind="title" name="T" height="5"><expression x="0" y="0" width="5" height="5" expression="1 +* 2"/></band>)~",
         100, "band \"T\": Expression \"1 +* 2\""},
        {"unknown function",
         R"~(<band kind="title" name="T" height="5"><expression x="0" y="0" width="5" height="5" expression="NOPE(1)"/></band>)~",
         100, "unknown function \"NOPE\""},
        {"past the page limit",
         R"~(<band kind="detail" name="D" dataset="TableOrders" height="200"/>)~", 2, "runs past 2 pages"},
        {"bad filter",
         R"~(<band kind="detail" name="D" dataset="TableOrders" height="5" filter="Name = = 'x'"/>)~", 100, "the filter"},
    };
    for (const Case& c : cases) {
        RunOptions o = options();
        o.maxPages = c.maxPages;
        try {
            runReport(templ(c.bands), o);
            // Reached only when runReport returned without throwing.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TemplateError& e) {
            EXPECT_TRUE(e.message().startsWith("Fixture.QR2")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.message)) << c.what << ": " << e.message().toStdString();
        }
        // The orders must be left unfiltered after a run that threw, including after the bad
        // filter.
        EXPECT_FALSE(orderTable.isFiltered()) << c.what;
    }
}

// The missing field and the division by zero each print as empty on every order, but each is
// reported only once over the three rows, so there are two messages.
TEST_F(ReportFixture, AFailedFieldOrExpressionPrintsEmptyAndIsReportedOnce)
{
    const QString bands = QStringLiteral(R"~(
      <band kind="detail" name="Orders" dataset="TableOrders" height="8">
        <field x="0" y="0" width="30" height="6" field="Name"/>
        <field x="30" y="0" width="30" height="6" field="Missing"/>
        <expression x="60" y="0" width="30" height="6" expression="10 / 0"/>
      </band>)~");
    const ReportDocument doc = runReport(templ(bands), options());
    EXPECT_EQ(doc.pageText(0), "Alpha\nBeta\nGamma");
    EXPECT_EQ(messages.size(), 2) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.filter("Missing").size() == 1);
    EXPECT_TRUE(messages.filter("division by zero").size() == 1);
}

// Writes the nested report to PDF and reads it back to check its text and page size.
TEST_F(ReportFixture, PdfHoldsThePagesAsText)
{
    const ReportDocument doc = runReport(templ(kNested), options());
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    QString error;
    ASSERT_TRUE(doc.writePdf(path, &error)) << error.toStdString();
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 1);
    const QString text = pdf.getAllText(0).text();
    for (const char* word : {"ORDER LIST", "Alpha", "Impeller of Pump", "Lines: 3"})
        EXPECT_TRUE(text.contains(word)) << word << " in " << text.toStdString();
    const QSizeF points = pdf.pagePointSize(0);
    // A4 is 210 mm wide: 210 / 25.4 × 72 gives about 595.3 points.
    EXPECT_NEAR(points.width(), 210 / 25.4 * 72, 1);
    // Writing into a folder that does not exist must fail and report an error.
    EXPECT_FALSE(doc.writePdf(dir.filePath("no/such/folder/out.pdf"), &error));
}
