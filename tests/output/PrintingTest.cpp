// Printouts and attached documents reaching a real print queue: a private
// cupsd of the test's own keeps every job as a file.

#include "OfficeTestSupport.h"
#include "PrintoutFixture.h"

#include "platform/OfficePreview.h"
#include "platform/report/PrintJob.h"
#include "support/PrivateCups.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

namespace kiro::output::test {

namespace {

QString pdfText(const QString& file)
{
    QProcess p;
    p.start(s("pdftotext"), {file, s("-")});
    EXPECT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) missing or hung";
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A small text document in the open office format.
void writeOdt(const QString& file, const QString& text)
{
    const QByteArray content = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
        "<office:body><office:text><text:p>%1</text:p></office:text></office:body></office:document-content>")
                                   .arg(text)
                                   .toUtf8();
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>";
    kiro::test::writePackage(file, {{s("mimetype"), "application/vnd.oasis.opendocument.text"},
                                    {s("content.xml"), content},
                                    {s("META-INF/manifest.xml"), manifest}});
}

} // namespace

class PrintingFixture : public PrintoutFixture {
protected:
    void SetUp() override
    {
        const QString problem = cups.start();
        ASSERT_TRUE(problem.isEmpty()) << "the test's print server: " << problem.toStdString();
        PrintoutFixture::SetUp();
        settings().printer().Queue = cups.queue();
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        report::setDocumentConverter({});
        cups.stop();
    }

    kiro::test::PrivateCups cups;
    QTemporaryDir tmp;
};

TEST_F(PrintingFixture, ASelectedProductPrintsToTheChosenQueueAsItsPdf)
{
    db::Dataset& products = table("TableProducts");
    products.first();
    const QString name = products.fieldByName(s("Name")).asString();
    host.selected = SelectedItem{2, products.fieldByName(s("ID")).asString()};
    controller.PrintoutDetQuot(false, true);
    ASSERT_EQ(host.reports.size(), 1);
    const QString file = controller.ProductTemplate(s("DetailedQuotation"), products);
    const report::ReportTemplate templ = report::loadTemplate(file);
    const report::PrintOptions options = PrintOptionsFor(&templ);
    EXPECT_EQ(options.queue, cups.queue());
    QString error;
    ASSERT_TRUE(report::printDocument(host.reports.first(), options, &error)) << error.toStdString();
    ASSERT_TRUE(cups.waitForJobs(1));
    const QString job = cups.jobFiles().first();
    EXPECT_TRUE(readAll(job).startsWith("%PDF"));
    EXPECT_TRUE(pdfText(job).contains(name)) << pdfText(job).toStdString();
}

TEST_F(PrintingFixture, WithoutAPrinterNothingIsSentAndTheUserIsToldWhereToChooseOne)
{
    // The private server has a queue but no default destination.
    settings().printer().Queue.clear();
    EXPECT_FALSE(report::printerSetUp(QString()));
    EXPECT_TRUE(report::printerSetUp(cups.queue()));
    EXPECT_TRUE(report::printerQueues().contains(cups.queue()));
    const QString pdf = tmp.filePath(s("a.pdf"));
    writeBytes(pdf, "%PDF-1.4\n%%EOF\n");
    QString error;
    EXPECT_FALSE(report::printPdfFile(pdf, PrintOptionsFor(nullptr), &error));
    EXPECT_TRUE(error.contains(s("Printer settings"))) << error.toStdString();
    EXPECT_FALSE(report::printPdfFile(pdf, report::PrintOptions::toQueue(s("no_such_queue")), &error));
    EXPECT_TRUE(error.contains(s("a.pdf"))) << error.toStdString();
    EXPECT_TRUE(cups.jobFiles().isEmpty());
}

TEST_F(PrintingFixture, AttachedDocumentsPrintByTheirKind)
{
    report::setDocumentConverter([](const QString& file, QString* error) {
        return OfficePreview::convertAndWait(file, 120000, error);
    });
    const QString pdf = tmp.filePath(s("Datasheet.pdf"));
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 200), s("Datasheet of the pump"));
    }
    const QString odt = tmp.filePath(s("Letter.odt"));
    writeOdt(odt, s("Letter to the customer"));
    const QString png = tmp.filePath(s("Site.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(png));
    const QString binary = tmp.filePath(s("Setup.bin"));
    writeBytes(binary, QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + QByteArray(200, '\0'));

    struct Case {
        QString file;
        bool prints;
        const char* jobStartsWith; // the job's file as the queue keeps it
        QString text;              // its text, when a PDF
    };
    const Case cases[] = {
        {pdf, true, "%PDF", s("Datasheet of the pump")},
        {odt, true, "%PDF", s("Letter to the customer")},
        {png, true, "\x89PNG", {}},
        {binary, false, nullptr, {}},
        {tmp.filePath(s("Gone.pdf")), false, nullptr, {}},
    };
    int jobs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString error;
        const bool printed = report::PrintDocument(c.file, true, PrintOptionsFor(nullptr), &error);
        EXPECT_EQ(printed, c.prints) << error.toStdString();
        if (!c.prints) {
            EXPECT_TRUE(error.contains(QFileInfo(c.file).fileName())) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(cups.waitForJobs(++jobs));
        const QString job = cups.jobFiles().last();
        EXPECT_TRUE(readAll(job).startsWith(c.jobStartsWith));
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(pdfText(job).contains(c.text)) << pdfText(job).toStdString();
        }
    }
    EXPECT_EQ(cups.jobFiles().size(), jobs);

    // Office documents without their conversion do not print.
    report::setDocumentConverter({});
    QString error;
    EXPECT_FALSE(report::PrintDocument(odt, true, PrintOptionsFor(nullptr), &error));
    EXPECT_TRUE(error.contains(s("Letter.odt")));
}

// The information block after a library PDF's last "%%EOF".
TEST(ReadPDFInfo, ReadsTheBlockAfterTheLastEndMarkerAndNothingElse)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray bytes;
        bool has;
        QString author, version;
        int date;
    };
    const QByteArray body = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n";
    const Case cases[] = {
        {"a block", body + "%%EOF\nAuthor=Anna Berg\r\nDate=45000\nVersion=2.1\n", true, s("Anna Berg"), s("2.1"),
         45000},
        {"no end marker", body + "Author=Anna\nVersion=2\n", false, {}, {}, 0},
        {"several markers: the last one's block", body + "%%EOF\nVersion=1.0\n" + body + "%%EOF\nVersion=3.0\n", true,
         {}, s("3.0"), 0},
        {"an earlier block is not read", body + "%%EOF\nVersion=1.0\n" + body + "%%EOF\n", false, {}, {}, 0},
        {"empty block", body + "%%EOF\r\n", false, {}, {}, 0},
        {"binary junk", body + "%%EOF\n" + QByteArray("\x01\x02\xff\xfe\0Version=9", 15), false, {}, {}, 0},
        {"unknown names only", body + "%%EOF\nTitle=x\n", false, {}, {}, 0},
        {"long values cut", body + "%%EOF\nAuthor=" + QByteArray(80, 'a') + "\nVersion=12345678901234\n", true,
         QString(50, u'a'), s("1234567890"), 0},
        {"a date that is no number", body + "%%EOF\nDate=yesterday\nVersion=1\n", true, {}, s("1"), 0},
        {"an endless block", body + "%%EOF\n" + QByteArray(200000, 'x') + "\nVersion=5\n", false, {}, {}, 0},
        {"empty file", QByteArray(), false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.filePath(s("doc.pdf"));
        writeBytes(file, c.bytes);
        report::PDFInfo info;
        info.Version = s("stale");
        EXPECT_EQ(report::ReadPDFInfo(file, info), c.has);
        EXPECT_EQ(info.Author, c.author);
        EXPECT_EQ(info.Version, c.version);
        EXPECT_EQ(info.Date, c.date);
    }
    report::PDFInfo info;
    EXPECT_FALSE(report::ReadPDFInfo(dir.filePath(s("missing.pdf")), info));
}

} // namespace kiro::output::test
