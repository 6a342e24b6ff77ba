#include "core/OfficeConverter.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace kiro {

QString officeConverterProgram()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void prepareOfficeConversion(QProcess& process, const QString& program, const QString& profileDir,
                             const QString& convertTo, const QString& outDir, const QString& document,
                             bool plainLocale)
{
    process.setProgram(program);
    process.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileDir).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                          convertTo, QStringLiteral("--outdir"), outDir, QFileInfo(document).absoluteFilePath()});
    if (plainLocale) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process.setProcessEnvironment(env);
    }
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The launcher hands the work to an office process of its own; a group
    // of their own lets a stop reach that one too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killOfficeConversion(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    if (const qint64 pid = process.processId(); pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
}

void stopOfficeConversion(QPointer<QProcess>& process, QObject* receiver)
{
    if (process) {
        process->disconnect(receiver);
        const qint64 group = process->state() != QProcess::NotRunning ? process->processId() : 0;
        killOfficeConversion(*process);
        process->waitForFinished(2000);
        // The office process is not our child: wait until the kill has
        // reached it, or it could still write into the directories the
        // caller is about to remove.
        for (int waited = 0; group > 0 && waited < 100 && ::kill(-pid_t(group), 0) == 0; ++waited)
            ::usleep(20000);
        process->deleteLater();
    }
    process = nullptr;
}

} // namespace kiro
