// The Printout menu's office exports.

#include "app/FormMain.h"

#include "app/QuotationTemplate.h"

#include "controls/FieldLink.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "output/ExportError.h"
#include "output/QuotationExport.h"
#include "platform/Shell.h"

#include <QStatusBar>

namespace kiro {


void TFormMain::PrintoutExportToWord()
{
    exportQuotation(0);
}

void TFormMain::PrintoutExportToExcel()
{
    exportQuotation(1);
}

// Word is 0 and Excel is 1; any value other than 0 falls through to Excel.
void TFormMain::exportQuotation(int format)
{
    // Pending edits are posted first, so the export reads what the pages show; without data, or
    // when posting fails, nothing happens.
    if (!m_data || !PostPendingEdits())
        return;
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    // With no active or non-empty projects table there is no current row to export, so the command
    // returns silently.
    if (!projects.isActive() || projects.isEmpty())
        return;
    const QString projectID = projects.fieldByName(QStringLiteral("ID")).asString();
    const QuotationFormat kind = format == 0 ? QuotationFormat::Word : QuotationFormat::Excel;
    QString templatePath;
    // Only a legacy template is converted; otherwise templatePath stays empty. An empty converted
    // path stops the export.
    if (const QString legacy = LegacyQuotationTemplate(kind); !legacy.isEmpty()) {
        StatusShowAction(formatMessage(MsgText(QStringLiteral("Converting the template %s ...")), {legacy}));
        templatePath = ConvertedQuotationTemplate(legacy, kind);
        StatusHideAction();
        if (templatePath.isEmpty())
            return;
    }
    QString written;
    StatusShowAction(MsgText(QStringLiteral("Exporting the quotation ...")));
    // An ExportError carries its own message key and arguments. Any other std::exception goes to
    // showDataError. Each path hides the status action before its box appears.
    try {
        written = ExportQuotation(*m_data, projectID, kind, templatePath);
    } catch (const ExportError& e) {
        StatusHideAction();
        MsgOK(e.key(), e.args());
        return;
    } catch (const std::exception& e) {
        StatusHideAction();
        showDataError(e);
        return;
    }
    StatusHideAction();
    m_statusBar->showMessage(formatMessage(MsgText(QStringLiteral("Quotation written to %s")), {written}));
    // The document is the user's to edit and keep; a desktop without an
    // office program is told with the file's name.
    OpenInItsApplication(written);
}

} // namespace kiro
