/*
 * Turns a legacy quotation template into a docx or xlsx file through LibreOffice, reusing the
 * cached result when its file already exists. It waits for the conversion in a local event loop.
 * Any failure tells the user and yields an empty string.
 */
#include "app/QuotationTemplate.h"

#include "core/Messages.h"
#include "platform/OfficePreview.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>

namespace kiro {

QString ConvertedQuotationTemplate(const QString& legacy, QuotationFormat format)
{
    OfficePreview converter;
    converter.setTarget(format == QuotationFormat::Word ? QStringLiteral("docx") : QStringLiteral("xlsx"),
                        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                            QStringLiteral("/KIRO/templates"));
    const QString cached = converter.cachedPdfFor(legacy);
    if (QFileInfo::exists(cached))
        return cached;
    if (OfficePreview::converterProgram().isEmpty()) {
        MsgOK(QStringLiteral("The template '%s' has an old format, and LibreOffice, which converts it, is not installed."),
              {legacy});
        return {};
    }
    // The window keeps painting while LibreOffice works.
    QEventLoop loop;
    bool converted = false;
    // Connected before request() so that neither outcome can be emitted unheard.
    QObject::connect(&converter, &OfficePreview::ready, &loop, [&] {
        converted = true;
        loop.quit();
    });
    QObject::connect(&converter, &OfficePreview::failed, &loop, [&] { loop.quit(); });
    converter.request(legacy);
    // Returns once either signal quits the loop; user input is not processed meanwhile.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!converted || !QFileInfo::exists(cached)) {
        MsgOK(QStringLiteral("The template '%s' could not be converted by LibreOffice."), {legacy});
        return {};
    }
    return cached;
}

} // namespace kiro
