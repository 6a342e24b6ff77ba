#include "platform/report/PrintJob.h"

#include "platform/report/ReportDocument.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kiro::report {

bool printPdfFile(const QString& path, const QString& queue, int copies, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        return fail(QStringLiteral("%1: no printing system is installed (lp is missing)").arg(QFileInfo(path).fileName()));
    QStringList args;
    if (!queue.trimmed().isEmpty())
        args << QStringLiteral("-d") << queue.trimmed();
    if (copies > 1)
        args << QStringLiteral("-n") << QString::number(copies);
    args << QStringLiteral("--") << path;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(lp, args);
    if (!process.waitForStarted(10000))
        return fail(QStringLiteral("%1: lp could not be started").arg(QFileInfo(path).fileName()));
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(2000);
        return fail(QStringLiteral("%1: the printing system did not answer").arg(QFileInfo(path).fileName()));
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (queue.trimmed().isEmpty() && output.contains(QLatin1String("no default destination"), Qt::CaseInsensitive))
            return fail(QStringLiteral("%1: no printer is set up. Choose one in \"Printer settings\".")
                            .arg(QFileInfo(path).fileName()));
        return fail(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), output));
    }
    return true;
}

bool printDocument(const ReportDocument& document, const QString& queue, int copies, QString* error)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        if (error)
            *error = dir.errorString();
        return false;
    }
    QString name = document.title.isEmpty() ? QStringLiteral("Printout") : document.title;
    name.replace(QRegularExpression(QStringLiteral("[^\\w\\- ]")), QStringLiteral("_"));
    const QString path = dir.filePath(name + QStringLiteral(".pdf"));
    if (!document.writePdf(path, error))
        return false;
    return printPdfFile(path, queue, copies, error);
}

} // namespace kiro::report
