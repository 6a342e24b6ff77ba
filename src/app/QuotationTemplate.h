#pragma once

#include "output/QuotationExport.h"

#include <QString>

namespace kiro {

// A user's legacy template (Quotation.DOC/.XLS) converted into the present
// format by LibreOffice, once: the result is cached by the template's path,
// size and time, and the event loop keeps running (no user input) while it
// converts. Empty when it cannot be converted (the user was told).
QString ConvertedQuotationTemplate(const QString& legacy, QuotationFormat format);

} // namespace kiro
