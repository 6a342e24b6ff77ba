/*
 * Keeps two process-wide settings in function-local statics: the installed form translator and the
 * chosen help file. TranslateForm calls the translator only when one is set. It logs a thrown
 * std::exception instead of passing it on, so a failing translation never keeps a window from
 * opening.
 */
#include "app/ui/Translate.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "platform/Shell.h"

#include <QDebug>
#include <QFile>
#include <QWidget>

namespace kiro {

namespace {
FormTranslator& translator()
{
    static FormTranslator fn;
    return fn;
}
QString& helpFile()
{
    static QString file;
    return file;
}
} // namespace

void setFormTranslator(FormTranslator fn)
{
    translator() = std::move(fn);
}

void TranslateForm(QWidget& form)
{
    if (!translator())
        return;
    try {
        translator()(form);
    } catch (const std::exception& e) {
        qWarning() << "Translating" << form.objectName() << "failed:" << e.what();
    }
}

void SetHelpFile(const QString& language)
{
    QString file = app().helpDir() + QStringLiteral("KIRO_%1.html").arg(language);
    // A language without its own page falls back to the UK page; "DE" with no KIRO_DE.html gives
    // KIRO_UK.html.
    if (!QFile::exists(file))
        file = app().helpDir() + QStringLiteral("KIRO_UK.html");
    helpFile() = file;
}

QString HelpFile()
{
    // Until a language is set, the UK page is chosen and remembered.
    if (helpFile().isEmpty())
        SetHelpFile(QStringLiteral("UK"));
    return helpFile();
}

QString DesignerHelpFile()
{
    const QString file = app().helpDir() + QStringLiteral("Designer_%1.html").arg(GetActiveLanguage());
    return QFile::exists(file) ? file : app().helpDir() + QStringLiteral("Designer_UK.html");
}

void OpenHelp()
{
    OpenInItsApplication(HelpFile());
}

} // namespace kiro
