// Printouts and attached documents reaching a real print queue: a private
// cupsd of the test's own keeps every job as a file.

#include "OfficeTestSupport.h"
#include "PrintoutFixture.h"

#include "platform/OfficePreview.h"
#include "platform/report/PrintJob.h"
#include "support/PrivateCups.h"
#include "core/Progress.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

namespace kiro::output::test {

namespace {

// Runs pdftotext with "-" so the text arrives on standard output; if the tool is missing or runs
// past 30 seconds the failure is recorded and whatever output exists, possibly none, is returned.
QString pdfText(const QString& file)
{
    QProcess p;
    p.start(s("pdftotext"), {file, s("-")});
    EXPECT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) missing or hung";
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A file that cannot be opened gives empty bytes, so a missing job file fails the startsWith
// checks instead of stopping the test.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper only returns from the helper; the calling test goes on.
void writeBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A small text document in the open office format.
void writeOdt(const QString& file, const QString& text)
{
    // The text goes in through arg without escaping, so callers pass plain words without XML
    // markup characters.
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
    // The package holds a mimetype entry, the content and a manifest listing the content, which
    // the test's converter turns into a PDF.
    kiro::test::writePackage(file, {{s("mimetype"), "application/vnd.oasis.opendocument.text"},
                                    {s("content.xml"), content},
                                    {s("META-INF/manifest.xml"), manifest}});
}

} // namespace

// Each test runs against its own print server, and the settings' printer queue is pointed at that
// server's queue.
class PrintingFixture : public PrintoutFixture {
protected:
    void SetUp() override
    {
        // start returns an empty string on success and a description of the problem otherwise,
        // which is shown if the fixture cannot start.
        const QString problem = cups.start();
        ASSERT_TRUE(problem.isEmpty()) << "the test's print server: " << problem.toStdString();
        PrintoutFixture::SetUp();
        // Printouts default to this queue, so tests that pass PrintOptionsFor(nullptr) send their
        // jobs to the private server.
        settings().printer().Queue = cups.queue();
        ASSERT_TRUE(tmp.isValid());
    }
    void TearDown() override
    {
        // Tests that install a document converter rely on this reset, so the converter does not
        // carry over into later tests.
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
    // Selects the first product (kind 2 with its ID) so its detailed quotation is rendered; the
    // host keeps the report instead of printing it.
    host.selected = SelectedItem{2, products.fieldByName(s("ID")).asString()};
    controller.PrintoutDetQuot(false, true);
    ASSERT_EQ(host.reports.size(), 1);
    // The options come from the template that the product's detailed quotation uses; they must
    // name the fixture's queue.
    const QString file = controller.ProductTemplate(s("DetailedQuotation"), products);
    const report::ReportTemplate templ = report::loadTemplate(file);
    const report::PrintOptions options = PrintOptionsFor(&templ);
    EXPECT_EQ(options.queue, cups.queue());
    QString error;
    ASSERT_TRUE(report::printDocument(host.reports.first(), options, &error)) << error.toStdString();
    // Printing returns before the server has written the job, so the test waits for one job file
    // to appear.
    ASSERT_TRUE(cups.waitForJobs(1));
    const QString job = cups.jobFiles().first();
    EXPECT_TRUE(readAll(job).startsWith("%PDF"));
    // Finding the product's name in the job's text shows that the rendered report was printed, not
    // an empty page.
    EXPECT_TRUE(pdfText(job).contains(name)) << pdfText(job).toStdString();
}

TEST_F(PrintingFixture, WithoutAPrinterNothingIsSentAndTheUserIsToldWhereToChooseOne)
{
    // The private server has a queue but no default destination.
    settings().printer().Queue.clear();
    // An empty queue name is not a usable printer, while the server's queue is one and is listed
    // among the queues.
    EXPECT_FALSE(report::printerSetUp(QString()));
    EXPECT_TRUE(report::printerSetUp(cups.queue()));
    EXPECT_TRUE(report::printerQueues().contains(cups.queue()));
    const QString pdf = tmp.filePath(s("a.pdf"));
    // The file's content hardly matters here, since no job may be sent in this test.
    writeBytes(pdf, "%PDF-1.4\n%%EOF\n");
    QString error;
    // Without a printer the call fails and the error points the user at the printer settings.
    EXPECT_FALSE(report::printPdfFile(pdf, PrintOptionsFor(nullptr), &error));
    EXPECT_TRUE(error.contains(s("Printer settings"))) << error.toStdString();
    // An unknown queue fails as well, and its error names the file that was not printed.
    EXPECT_FALSE(report::printPdfFile(pdf, report::PrintOptions::toQueue(s("no_such_queue")), &error));
    EXPECT_TRUE(error.contains(s("a.pdf"))) << error.toStdString();
    // None of the failed calls may have left a job on the server.
    EXPECT_TRUE(cups.jobFiles().isEmpty());
}

TEST_F(PrintingFixture, AttachedDocumentsPrintByTheirKind)
{
    // Office documents print only after conversion to PDF; here the converter is the office
    // preview, allowed 120 seconds per file.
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
    // Ten fixed header bytes and 200 zero bytes make a file that is neither a document nor an
    // image.
    writeBytes(binary, QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + QByteArray(200, '\0'));

    struct Case {
        QString file;
        bool prints;
        const char* jobStartsWith; // the job's file as the queue keeps it
        QString text;              // its text, when a PDF
    };
    // The PDF is sent as it is, the office document arrives converted to PDF, and the image is
    // sent as an image. The binary file and a file that does not exist are refused, with errors
    // naming them.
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
        // The job count grows only on success, so each printed case waits for one more job and
        // checks the newest one.
        ASSERT_TRUE(cups.waitForJobs(++jobs));
        const QString job = cups.jobFiles().last();
        EXPECT_TRUE(readAll(job).startsWith(c.jobStartsWith));
        if (!c.text.isEmpty()) {
            EXPECT_TRUE(pdfText(job).contains(c.text)) << pdfText(job).toStdString();
        }
    }
    // None of the refused cases may have left a job behind.
    EXPECT_EQ(cups.jobFiles().size(), jobs);

    // Office documents without their conversion do not print.
    report::setDocumentConverter({});
    QString error;
    // With the converter cleared, the same .odt that printed above now fails, and its file name is
    // in the error.
    EXPECT_FALSE(report::PrintDocument(odt, true, PrintOptionsFor(nullptr), &error));
    EXPECT_TRUE(error.contains(s("Letter.odt")));
}

namespace {

// Where the progress of a run stood, as the status bar would show it.
class RecordingProgress : public ProgressDisplay {
public:
    // Registers itself through setProgressDisplay while it lives and clears that registration when
    // destroyed.
    RecordingProgress() { setProgressDisplay(this); }
    ~RecordingProgress() override { setProgressDisplay(nullptr); }
    // Each step is stored as text@position, such as "x@25", so a test compares whole strings.
    void showProgress(const QString& text, int position) override { steps << QStringLiteral("%1@%2").arg(text).arg(position); }
    void hideProgress() override { steps << s("hidden"); }
    QStringList steps;
};

} // namespace

TEST(CompiledRun, ProgressRoundsHalvesToTheEvenNeighbour)
{
    // The expected positions equal n*100/(count+1) with exact halves going to the even integer: 1
    // of 7 is 12.5 → 12, 3 of 7 is 37.5 → 38, 5 of 7 is 62.5 → 62, while 2 of 2 is 66.7 → 67.
    const struct {
        int n, count, position;
    } cases[] = {{1, 1, 50}, {1, 3, 25}, {1, 7, 12}, {3, 7, 38}, {5, 7, 62}, {2, 2, 67}, {4, 4, 80}};
    for (const auto& c : cases)
        EXPECT_EQ(PrintoutController::ProgressPosition(c.n, c.count), c.position) << c.n << "/" << c.count;
}

TEST_F(PrintingFixture, CompiledRunPrintsTheTickedPrintoutsThenEveryDocumentAndNamesWhatDidNot)
{
    // The compiled run prints the attached office document too, so it needs the same converter as
    // above.
    report::setDocumentConverter([](const QString& file, QString* error) {
        return OfficePreview::convertAndWait(file, 120000, error);
    });
    // A library document on the first product, its file's version older
    // than the one stored in the project.
    const QString dovFile = tmp.filePath(s("IM-ES-100.pdf"));
    {
        QPdfWriter writer(dovFile);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 200), s("Installation manual ES"));
    }
    {
        // The lines appended after the PDF's end form the information block that ReadPDFInfo
        // reads, giving the file version B while the project stores C.
        QFile f(dovFile);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("Author=ZEK\nVersion=B\n");
    }
    // The document enters the library table by name and path; the product row below refers to it
    // only by name.
    db::Dataset& dov = table("TableDOV");
    if (!dov.isActive())
        dov.open();
    ASSERT_TRUE(dov.append());
    dov.fieldByName(s("Name")).setValue(s("IM-ES-100"));
    dov.fieldByName(s("Path")).setValue(dovFile);
    dov.post();
    db::Dataset& products = table("TableProducts");
    products.first();
    db::Dataset& docs = table("TableProdDocuments");
    ASSERT_TRUE(docs.append());
    // The product refers to it in lowercase, and the split below must still resolve it to the
    // file, so library lookup ignores case.
    docs.fieldByName(s("Name")).setValue(s("im-es-100"));
    docs.fieldByName(s("Description")).setValue(s("Installation manual"));
    docs.fieldByName(s("External")).setValue(false);
    docs.fieldByName(s("Version")).setValue(s("C"));
    docs.post();

    // Lists what the compiled-run dialog offers; the loop ticks every row except the
    // demonstration's library documents whose files exist, checking the version columns along the
    // way.
    const QList<CompiledDocument> rows = controller.CompiledDocuments();
    QList<CompiledDocument> ticked;
    bool sawLibrary = false;
    int demoLibrary = 0;
    for (const CompiledDocument& d : rows) {
        if (d.path == s("im-es-100")) {
            sawLibrary = true;
            EXPECT_FALSE(d.print) << "library documents start unticked";
            EXPECT_EQ(d.versionProject, s("C"));
            EXPECT_EQ(d.versionDov, s("B"));
            EXPECT_TRUE(d.versionsDiffer());
        } else if (!d.external && d.versionDov != s("<file not found>")) {
            // The demonstration's library documents were stored with the
            // files' versions: only a real difference is red.
            ++demoLibrary;
            EXPECT_FALSE(d.versionsDiffer()) << d.path.toStdString() << ": " << d.versionProject.toStdString()
                                             << " / " << d.versionDov.toStdString();
            continue; // left unticked, as the dialog offers them
        }
        // External documents, the new library row and library rows whose file was not found are
        // all ticked, so the split below sees a missing file.
        ticked << d;
    }
    ASSERT_TRUE(sawLibrary);
    EXPECT_GE(demoLibrary, 2);
    EXPECT_EQ(rows.first().name, s("Exempelby WTP raw water pumps"));
    // The first row is the project itself, shown with image 0.
    EXPECT_EQ(rows.first().image, 0);

    CompiledChoice choice;
    QStringList missing;
    // Sorts the ticked rows into plain files, library files resolved to their paths, and names
    // whose file is missing.
    controller.SplitCompiledDocuments(ticked, choice.files, choice.dovFiles, missing);
    EXPECT_EQ(choice.dovFiles, QStringList{dovFile});
    // The demonstration's performance curve was never delivered.
    EXPECT_TRUE(missing.contains(s("Demo/Performance curve ES 80-200.pdf"))) << missing.join(',').toStdString();
    ASSERT_GE(choice.files.size(), 3);
    QStringList suffixes;
    for (const QString& f : choice.files)
        suffixes << QFileInfo(f).suffix().toLower();
    EXPECT_TRUE(suffixes.contains(s("odt")) && suffixes.contains(s("png")) && suffixes.contains(s("pdf")));

    // The overview and the detailed quotations, then the documents; one of
    // them has gone since the dialog closed.
    choice.kinds = {1, 2};
    // A file that no longer exists makes the run report one failure, so RunCompiled returns false.
    const QString gone = tmp.filePath(s("Gone.pdf"));
    choice.files << gone;
    settings().printouts().Preview = true; // a compiled run never previews
    RecordingProgress progress;
    messages.clear();
    EXPECT_FALSE(controller.RunCompiled(choice));
    // The printouts went to the host (here a recorder), the documents to the queue.
    EXPECT_EQ(host.reports.size(), 1 + products.recordCount());
    EXPECT_FALSE(host.previews.contains(true));
    // Every listed file except the gone one prints, plus the library document: files.size() - 1 +
    // 1, so 4 listed files with one gone give 4 jobs.
    const int expectedJobs = int(choice.files.size()) - 1 + 1;
    EXPECT_TRUE(cups.waitForJobs(expectedJobs));
    EXPECT_EQ(cups.jobFiles().size(), expectedJobs);
    // The library document comes last.
    EXPECT_TRUE(pdfText(cups.jobFiles().last()).contains(s("Installation manual ES")));
    // The run counts its steps as the two printout kinds, every listed file including the gone
    // one, and the library document; with 4 files that is 7, so the first step shows position
    // ProgressPosition(1, 7), which is 12.
    const int count = 2 + int(choice.files.size()) + 1;
    ASSERT_GE(progress.steps.size(), 3);
    EXPECT_EQ(progress.steps.at(0), MsgText(s("43")) + s("@") + QString::number(PrintoutController::ProgressPosition(1, count)));
    EXPECT_EQ(progress.steps.last(), s("hidden"));
    // Only the gone file is reported; the missing performance curve was left out by the split and
    // raises no message.
    ASSERT_EQ(messages.messages().size(), 1) << messages.messages().join('\n').toStdString();
    EXPECT_TRUE(messages.messages().first().contains(s("Gone.pdf")));
}

TEST_F(PrintingFixture, ALibraryDocumentAsksWhenItsVersionDiffersAndNoCancels)
{
    // Two library PDFs: one gets an information block giving version B, the other has no block, so
    // its version is missing.
    const QString withBlock = tmp.filePath(s("IM-ES-100.pdf"));
    const QString without = tmp.filePath(s("IM-ES-200.pdf"));
    for (const QString& file : {withBlock, without}) {
        QPdfWriter writer(file);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 200), QFileInfo(file).completeBaseName());
    }
    {
        QFile f(withBlock);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("Version=B\n");
    }
    db::Dataset& dov = table("TableDOV");
    if (!dov.isActive())
        dov.open();
    for (const QString& file : {withBlock, without}) {
        ASSERT_TRUE(dov.append());
        dov.fieldByName(s("Name")).setValue(QFileInfo(file).completeBaseName());
        dov.fieldByName(s("Path")).setValue(file);
        dov.post();
    }
    table("TableProducts").first();
    db::Dataset& docs = table("TableProdDocuments");
    // Each case adds a product document row and prints it. A stored version that differs from the
    // file's, or one missing on either side, raises a yes/no question whose message key must
    // contain the fragment. No cancels and Yes prints; the lowercase name with matching version B
    // prints without a question.
    const struct {
        const char* name;
        const char* stored;
        int answer;      // 0: no question
        const char* asks; // a part of the question's key
        bool prints;
    } cases[] = {
        {"IM-ES-100", "C", MsgCodeNo, "(%s) stored in the project database, differs from the DOV document (%s)", false},
        {"IM-ES-100", "C", MsgCodeYes, "(%s) stored in the project database, differs from the DOV document (%s)", true},
        {"IM-ES-100", "", MsgCodeYes, "(version is missing) stored in the project database, differs from the DOV document (%s)", true},
        {"IM-ES-200", "C", MsgCodeYes, "differs from the DOV document (version is missing)", true},
        {"im-es-100", "B", 0, nullptr, true},
    };
    int jobs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " stored " + c.stored);
        ASSERT_TRUE(docs.append());
        docs.fieldByName(s("Name")).setValue(s(c.name));
        docs.fieldByName(s("External")).setValue(false);
        docs.fieldByName(s("Version")).setValue(s(c.stored));
        docs.post();
        // Kind 5 with the new row's ID selects that document for PrintoutDocument.
        host.selected = SelectedItem{5, docs.fieldByName(s("ID")).asString()};
        messages.clear();
        // The case's reply is given to the message recorder before printing; cases without a
        // question give none.
        if (c.answer)
            messages.answer(c.answer);
        EXPECT_EQ(controller.PrintoutDocument(), c.prints);
        if (c.asks) {
            ASSERT_EQ(messages.keys().size(), 1);
            EXPECT_TRUE(messages.keys().first().contains(s(c.asks))) << messages.keys().first().toStdString();
            // Where the project stored no version, the message must still show the file's version
            // B.
            EXPECT_TRUE(messages.messages().first().contains(s("B")) || !QByteArray(c.stored).isEmpty());
        } else {
            EXPECT_TRUE(messages.messages().isEmpty());
        }
        if (c.prints)
            ++jobs;
        // Cancelled cases leave the count unchanged, so the queue must hold exactly as many jobs
        // as printed cases.
        EXPECT_TRUE(cups.waitForJobs(jobs));
        EXPECT_EQ(cups.jobFiles().size(), jobs);
    }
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
    // A small PDF body without any end marker; each case appends what follows it.
    const QByteArray body = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n";
    // Only the block after the last %%EOF counts, and a final marker with nothing after it hides
    // an earlier block. Empty blocks, unreadable bytes and unknown names alone give no result.
    // Author is cut to 50 characters and Version to 10. A non-numeric Date stays 0 while the other
    // fields are read, and a block of some 200000 bytes is not read.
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
        // Every case rewrites the same file in the temporary directory.
        const QString file = dir.filePath(s("doc.pdf"));
        writeBytes(file, c.bytes);
        report::PDFInfo info;
        // Presetting Version shows that ReadPDFInfo clears earlier values even when it finds no
        // block.
        info.Version = s("stale");
        EXPECT_EQ(report::ReadPDFInfo(file, info), c.has);
        EXPECT_EQ(info.Author, c.author);
        EXPECT_EQ(info.Version, c.version);
        EXPECT_EQ(info.Date, c.date);
    }
    report::PDFInfo info;
    // A file that does not exist gives false as well.
    EXPECT_FALSE(report::ReadPDFInfo(dir.filePath(s("missing.pdf")), info));
}

} // namespace kiro::output::test
