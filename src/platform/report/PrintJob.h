#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kiro::report {

class ReportDocument;

// Where and how a print job goes.
struct PrintOptions {
    QString queue;          // a CUPS queue; empty: the system's default
    QString paper;          // a media name (A4, Letter ...); empty: the queue's own
    bool landscape = false; // for pictures and text; a PDF's pages carry their own orientation
    int copies = 1;

    static PrintOptions toQueue(const QString& queue)
    {
        PrintOptions o;
        o.queue = queue;
        return o;
    }
};

// The queues CUPS offers, and its default destination (empty when none).
QStringList printerQueues();
QString defaultQueue();
// Whether a job for this queue has somewhere to go: the queue named, or else
// the system's default.
bool printerSetUp(const QString& queue);
// What the user reads when no printer is set up.
QString noPrinterMessage();

// Sends a file that CUPS can print as it is (PDF, PostScript, a picture,
// plain text) to a queue with `lp`. Success is lp's exit status; `error`
// says what went wrong, naming the file.
bool printPdfFile(const QString& path, const PrintOptions& options, QString* error);
// Writes the pages to a private temporary PDF, prints it and removes it.
bool printDocument(const ReportDocument& document, const PrintOptions& options, QString* error);

// ---- attached documents ------------------------------------------------

// The information block of a library PDF: the "name=value" lines after the
// file's last "%%EOF".
struct PDFInfo {
    QString Author;  // at most 50 characters
    int Date = 0;    // a date number
    QString Version; // at most 10 characters
};
// True when the file has an information block with at least one entry.
bool ReadPDFInfo(const QString& file, PDFInfo& info);

// Office formats (Word, Excel, PowerPoint documents and their open
// siblings), which are made PDF before they print.
bool IsOfficeDocument(const QString& file);
// Makes a PDF of an office document and returns its path, or empty with the
// reason. The window layer installs the office conversion its previews use;
// without one, office documents do not print.
using DocumentConverter = std::function<QString(const QString& file, QString* error)>;
void setDocumentConverter(DocumentConverter converter);

// The file handed to the printing system as it is: PDF, PostScript,
// pictures and text; anything else is refused with a reason.
bool ShellPrint(const QString& file, const PrintOptions& options, QString* error);
// Prints an attached document: an office document through its conversion
// to PDF (when `useConversion`), anything else through ShellPrint.
bool PrintDocument(const QString& file, bool useConversion, const PrintOptions& options, QString* error);

} // namespace kiro::report
