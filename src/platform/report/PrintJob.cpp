/*
 * Sends report output and attached files to CUPS by running its command-line clients (lpstat, lp)
 * as child processes and reading their merged output. printDocument writes a ReportDocument to a
 * PDF in a temporary folder and hands it to printPdfFile, which builds the lp arguments from
 * PrintOptions. ShellPrint and PrintDocument route attached files to printPdfFile too. Office
 * formats first pass through a converter function that setDocumentConverter installs into a
 * function-local static. ReadPDFInfo reads a name=value block that follows a PDF's last %%EOF, and
 * every failure returns false with a reason in the optional error string.
 */
#include "platform/report/PrintJob.h"

#include "platform/report/ReportDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kiro::report {

namespace {

// Runs a CUPS client program; its output, or nothing when it could not run.
bool runCups(const QString& program, const QStringList& args, QString* output, int timeoutMs = 60000)
{
    // findExecutable searches PATH; an empty result means the client is not installed, which is
    // reported as false with output left as the caller had it.
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        return false;
    QProcess process;
    // MergedChannels folds stderr into stdout, so the caller's output also carries lp's own error
    // messages, which printPdfFile shows the user.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(exe, args);
    // If the process never starts, output stays untouched; printPdfFile then sees it empty and
    // reports that lp could not be started.
    if (!process.waitForStarted(10000))
        return false;
    // On timeout the child is killed and given two seconds to exit; output gets a fixed message
    // instead of partial text.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        if (output)
            *output = QStringLiteral("the printing system did not answer");
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // A crash or a nonzero exit counts as failure even though output was captured, so callers can
    // still quote it.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

DocumentConverter& converter()
{
    // One converter shared by setDocumentConverter and PrintDocument; it holds an empty function
    // until something is installed.
    static DocumentConverter instance;
    return instance;
}

// Writes why into error when one is given and returns false, so callers can end with return
// fail(...).
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

QStringList printerQueues()
{
    QString out;
    // lpstat -e prints one destination name per line; if lpstat is missing or fails, the list is
    // empty.
    if (!runCups(QStringLiteral("lpstat"), {QStringLiteral("-e")}, &out, 15000))
        return {};
    QStringList queues = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& q : queues)
        q = q.trimmed();
    // Lines that were only whitespace are empty after trimming and are dropped here, since
    // SkipEmptyParts only caught lines that were empty to begin with.
    queues.removeAll(QString());
    return queues;
}

QString defaultQueue()
{
    QString out;
    if (!runCups(QStringLiteral("lpstat"), {QStringLiteral("-d")}, &out, 15000))
        return {};
    // "system default destination: NAME" or "no system default destination"
    const int colon = out.indexOf(QLatin1Char(':'));
    // Example: "system default destination: office" gives "office"; the text for no default has no
    // colon and gives an empty name.
    return colon < 0 ? QString() : out.mid(colon + 1).trimmed();
}

bool printerSetUp(const QString& queue)
{
    // A named queue counts as set up without asking CUPS whether it exists; only an empty or blank
    // name runs lpstat -d.
    return !queue.trimmed().isEmpty() || !defaultQueue().isEmpty();
}

QString noPrinterMessage()
{
    return QStringLiteral("No printer is set up. Choose one in \"Printer settings\" of the Printout menu.");
}

bool printPdfFile(const QString& path, const PrintOptions& options, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    // Checked up front so a missing lp gets its own message rather than the generic
    // could-not-start one.
    if (QStandardPaths::findExecutable(QStringLiteral("lp")).isEmpty())
        return fail(error, QStringLiteral("%1: no printing system is installed (lp is missing)").arg(name));
    QStringList args;
    // Queue and paper are trimmed; blank values add no option, leaving lp with the default
    // destination and the queue's own media.
    if (!options.queue.trimmed().isEmpty())
        args << QStringLiteral("-d") << options.queue.trimmed();
    // -n is added only for two or more copies; zero or negative counts add nothing, so lp prints
    // one.
    if (options.copies > 1)
        args << QStringLiteral("-n") << QString::number(options.copies);
    if (!options.paper.trimmed().isEmpty())
        args << QStringLiteral("-o") << QStringLiteral("media=") + options.paper.trimmed();
    // The MIME type is detected from the file; landscape is passed only for non-PDF input, since a
    // PDF's pages carry their own orientation.
    const bool pdf = QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("application/pdf"));
    if (options.landscape && !pdf)
        args << QStringLiteral("-o") << QStringLiteral("landscape");
    // -t names the job after the file without its last extension ("Report.v2.pdf" gives
    // "Report.v2"); -- ends the options so a path starting with a dash is read as a file.
    args << QStringLiteral("-t") << QFileInfo(path).completeBaseName() << QStringLiteral("--") << path;
    QString output;
    if (runCups(QStringLiteral("lp"), args, &output))
        return true;
    // When no queue was named and CUPS says there is no default destination, the user gets the
    // setup hint instead of lp's raw text.
    if (options.queue.trimmed().isEmpty() && output.contains(QLatin1String("no default destination"), Qt::CaseInsensitive))
        return fail(error, noPrinterMessage());
    // Otherwise the error is lp's own output after the file name, or a could-not-start text when
    // lp produced no output.
    return fail(error, QStringLiteral("%1: %2").arg(name, output.isEmpty() ? QStringLiteral("lp could not be started") : output));
}

bool printDocument(const ReportDocument& document, const PrintOptions& options, QString* error)
{
    // The folder and the PDF written into it are deleted when dir goes out of scope at the end of
    // this function, after lp has returned.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(error, dir.errorString());
    QString name = document.title.isEmpty() ? QStringLiteral("Printout") : document.title;
    // Anything but word characters, hyphens and spaces becomes an underscore, so a title like
    // "Q1/Q2 report" gives the file "Q1_Q2 report.pdf" and the job title "Q1_Q2 report".
    name.replace(QRegularExpression(QStringLiteral("[^\\w\\- ]")), QStringLiteral("_"));
    const QString path = dir.filePath(name + QStringLiteral(".pdf"));
    if (!document.writePdf(path, error))
        return false;
    return printPdfFile(path, options, error);
}

// ---- attached documents ------------------------------------------------

bool ReadPDFInfo(const QString& file, PDFInfo& info)
{
    // info is reset first, so a false return never leaves values from an earlier call.
    info = PDFInfo{};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The block is a few short lines at the end; only the file's tail is
    // read, so a block that never ends (or a huge file) costs nothing.
    constexpr qint64 kTail = 64 * 1024;
    const qint64 size = f.size();
    // Only the last 64 KiB are read: a 200 KiB file is read from offset 136 KiB, a smaller file
    // whole.
    if (size > kTail)
        f.seek(size - kTail);
    const QByteArray tail = f.read(kTail);
    const QByteArray marker("%%EOF");
    // lastIndexOf finds the final %%EOF in the tail, so only text after the last one is the block;
    // no marker means no block.
    const qsizetype at = tail.lastIndexOf(marker);
    if (at < 0)
        return false;
    const QByteArray block = tail.mid(at + marker.size());
    // A text block: no binary junk.
    for (const char c : block)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t')
            return false;
    // Bytes below 0x20 other than tab, CR and LF were refused above; invalid UTF-8 decodes to the
    // replacement character and is refused here.
    const QString text = QString::fromUtf8(block);
    if (text.contains(QChar::ReplacementCharacter))
        return false;
    bool found = false;
    // Lines may end in CRLF, CR or LF; empty lines are skipped.
    for (const QString& raw : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts)) {
        const int eq = raw.indexOf(QLatin1Char('='));
        // A line without '=' or beginning with it has no name and is ignored.
        if (eq <= 0)
            continue;
        const QString name = raw.left(eq).trimmed();
        const QString value = raw.mid(eq + 1).trimmed();
        // Names match case-insensitively and a repeated name overwrites the earlier value; Author
        // keeps 50 characters, Version 10, and a Date that is not an integer becomes 0.
        if (name.compare(QLatin1String("Author"), Qt::CaseInsensitive) == 0)
            info.Author = value.left(50);
        else if (name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0)
            info.Date = value.toInt();
        else if (name.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0)
            info.Version = value.left(10);
        else
            continue;
        // found is set only for a recognised name, so a block of unknown names gives false.
        found = true;
    }
    return found;
}

bool IsOfficeDocument(const QString& file)
{
    // Matching is on the last suffix, upper-cased: "a.Docx" matches, "a.doc.bak" does not.
    static const QStringList office{QStringLiteral("DOC"), QStringLiteral("DOCX"), QStringLiteral("DOT"),
                                    QStringLiteral("RTF"), QStringLiteral("ODT"),  QStringLiteral("XLS"),
                                    QStringLiteral("XLSX"), QStringLiteral("ODS"), QStringLiteral("PPT"),
                                    QStringLiteral("PPTX"), QStringLiteral("PPS"), QStringLiteral("ODP")};
    return office.contains(QFileInfo(file).suffix().toUpper());
}

// Replaces the shared converter; installing an empty function turns office printing off again.
void setDocumentConverter(DocumentConverter c) { converter() = std::move(c); }

bool ShellPrint(const QString& file, const PrintOptions& options, QString* error)
{
    const QFileInfo info(file);
    // isFile refuses directories and missing paths alike.
    if (!info.isFile())
        return fail(error, QStringLiteral("%1: the file was not found").arg(file));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // A type that inherits one of these also passes, so subtypes of plain text print as text;
    // images are matched by the image/ prefix.
    const bool printable = type.inherits(QStringLiteral("application/pdf"))
                           || type.inherits(QStringLiteral("application/postscript"))
                           || type.name().startsWith(QLatin1String("image/"))
                           || type.inherits(QStringLiteral("text/plain"));
    if (!printable)
        return fail(error, QStringLiteral("%1: a file of this kind (%2) cannot be printed")
                               .arg(info.fileName(), type.comment()));
    return printPdfFile(info.absoluteFilePath(), options, error);
}

bool PrintDocument(const QString& file, bool useConversion, const PrintOptions& options, QString* error)
{
    // Non-office files, missing ones included, go to ShellPrint, which makes its own not-found
    // check.
    if (!IsOfficeDocument(file))
        return ShellPrint(file, options, error);
    if (!QFileInfo(file).isFile())
        return fail(error, QStringLiteral("%1: the file was not found").arg(file));
    // The printing system cannot read office formats, so there is nothing to
    // fall back to when the conversion is not there or fails.
    if (!useConversion || !converter())
        return fail(error, QStringLiteral("%1: office documents cannot be printed here").arg(QFileInfo(file).fileName()));
    QString why;
    // The converter returns the PDF's path, or an empty string with why set; this function does
    // not remove the PDF.
    const QString pdf = converter()(file, &why);
    if (pdf.isEmpty())
        return fail(error, QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), why));
    return printPdfFile(pdf, options, error);
}

} // namespace kiro::report
