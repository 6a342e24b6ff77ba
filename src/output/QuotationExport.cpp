/*
 * Locates the quotation templates, reads the export settings and picks a free target name.
 * ExportQuotation ties these together. It collects the quotation with the configured keywords,
 * creates the export folder and chooses the file name from project and revision. It then hands
 * over to the Word or Excel filler.
 */
#include "output/QuotationExport.h"

#include "core/AppContext.h"
#include "core/Settings.h"
#include "output/ExportError.h"
#include "tree/transfer/DumpFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kiro {

QString QuotationTemplate(QuotationFormat format)
{
    // The file name is appended to exeDir() as it stands; no separator is added here.
    return app().exeDir() +
           (format == QuotationFormat::Word ? QStringLiteral("Quotation.docx") : QStringLiteral("Quotation.xlsx"));
}

QString LegacyQuotationTemplate(QuotationFormat format)
{
    const QString wanted = format == QuotationFormat::Word ? QStringLiteral("Quotation.DOC") : QStringLiteral("Quotation.XLS");
    const QDir exe(app().exeDir());
    // Returns the first file in the listing whose name equals the wanted one, ignoring case.
    for (const QString& name : exe.entryList(QDir::Files)) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return exe.filePath(name);
    }
    return {};
}

QString ExportDirectory()
{
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/KIRO");
    // Without open settings the documents-folder default is used and nothing is read.
    if (!settings().isOpen())
        return fallback;
    return settings().ReadSettingDefault(QStringLiteral("Export"), QStringLiteral("Directory"), fallback);
}

QHash<QString, QString> ExportTechKeywords()
{
    QHash<QString, QString> keywords;
    // No settings means no mapping, so every export name stands for itself.
    if (!settings().isOpen())
        return keywords;
    const QString section = QStringLiteral("ExportTechData");
    const IniFile& ini = settings().file();
    for (const QString& key : ini.keys(section)) {
        const QString keyword = ini.readString(section, key).trimmed();
        if (!keyword.isEmpty())
            keywords.insert(key.trimmed().toUpper(), keyword);
    }
    return keywords;
}

QString ExportFileName(const QString& directory, const QString& name, int revision, const QString& suffix)
{
    // The transfer file's replacement of the characters a file name cannot hold.
    const QString base = dumpfile::transferFileName(name + u' ' + QString::number(revision), 0, directory);
    // Tries the plain name first, then " (2)", " (3)" and on until one is free: with "Pump 3.docx"
    // taken, the result is "Pump 3 (2).docx".
    for (int n = 1;; ++n) {
        const QString candidate =
            n == 1 ? base + suffix : base + QStringLiteral(" (%1)").arg(n) + suffix;
        const QFileInfo info(candidate);
        // An office program that has a file open keeps a lock file beside it.
        const QString lock = info.path() + QStringLiteral("/.~lock.") + info.fileName() + u'#';
        // isSymLink catches a dangling link, which exists() reports as absent.
        if (!info.exists() && !info.isSymLink() && !QFileInfo::exists(lock))
            return candidate;
    }
}

QString ExportQuotation(TFormData& data, const QString& projectID, QuotationFormat format, const QString& templateGiven)
{
    const QString templatePath = templateGiven.isEmpty() ? QuotationTemplate(format) : templateGiven;
    // The quotation is collected before the folder is made, so a database error creates no folder.
    const Quotation quotation = CollectQuotation(data, projectID, ExportTechKeywords());
    const QString directory = ExportDirectory();
    if (!QDir().mkpath(directory))
        throw ExportError(QStringLiteral("The export folder '%s' could not be created."), {directory});
    const QString suffix = format == QuotationFormat::Word ? QStringLiteral(".docx") : QStringLiteral(".xlsx");
    const QString target = ExportFileName(directory, quotation.project, quotation.revision, suffix);
    if (format == QuotationFormat::Word)
        FillWordQuotation(templatePath, quotation, target);
    else
        FillExcelQuotation(templatePath, quotation, target);
    return target;
}

} // namespace kiro
