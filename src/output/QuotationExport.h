#pragma once

#include "output/Quotation.h"

#include <QHash>
#include <QString>

namespace kiro {

class TFormData;

// The quotation exports: a copy of the Word or Excel template filled with a
// project's header and product list, written as a new file. Nothing here
// shows a window; every failure is an ExportError and leaves no file.
// Main thread only (the settings are read).
enum class QuotationFormat { Word, Excel };

// Fills the template into `target`, which must not exist. The template must
// offer the place ListStart (and for Excel ListStop) and, in Word, a first
// table whose ListStart row has the list's cells from there on; the other
// places are filled where they exist.
void FillWordQuotation(const QString& templatePath, const Quotation& quotation, const QString& target);
void FillExcelQuotation(const QString& templatePath, const Quotation& quotation, const QString& target);

// Cells of the list rows.
inline constexpr int kWordListCells = 15;
inline constexpr int kExcelListCells = 22;

// The template beside the program: "Quotation.docx" / "Quotation.xlsx".
QString QuotationTemplate(QuotationFormat format);
// A user's own "Quotation.DOC" / "Quotation.XLS" beside the program, in any
// letter case; empty when there is none. It takes precedence over the
// shipped template once converted.
QString LegacyQuotationTemplate(QuotationFormat format);
// [Export] Directory, by default the folder KIRO in the user's documents.
QString ExportDirectory();
// [ExportTechData]: export property name -> this database's keyword.
QHash<QString, QString> ExportTechKeywords();
// "<Name> <Revision>.docx" in `directory`, with the characters a file name
// cannot hold replaced; " (2)", " (3)", ... before the suffix when the name
// is taken or an office program holds a lock on it.
QString ExportFileName(const QString& directory, const QString& name, int revision, const QString& suffix);

// Collects the project's quotation and writes it; returns the new file.
// The template is the shipped one unless another is given.
QString ExportQuotation(TFormData& data, const QString& projectID, QuotationFormat format,
                        const QString& templatePath = QString());

} // namespace kiro
