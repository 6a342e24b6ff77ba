#pragma once

#include <QString>

namespace kiro::report {

class ReportDocument;

// Sends a PDF to a CUPS queue with `lp` (the chosen queue, else the
// default). Success is lp's exit status; `error` says what went wrong,
// naming the file. With no printer set up at all the message points to
// the printer settings.
bool printPdfFile(const QString& path, const QString& queue, int copies, QString* error);
// Writes the pages to a private temporary PDF, prints it and removes it.
bool printDocument(const ReportDocument& document, const QString& queue, int copies, QString* error);

} // namespace kiro::report
