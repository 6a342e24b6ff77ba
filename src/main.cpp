#include "app/FormMain.h"
#include "app/Program.h"
#include "app/UserData.h"
#include "app/ui/DialogService.h"
#include "core/AppContext.h"
#include "platform/AppIcon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KIRO"));
    QApplication::setApplicationVersion(kiro::programVersion());
    QApplication::setDesktopFileName(QStringLiteral("example.zek.kiro"));
    QApplication::setWindowIcon(kiro::applicationIcon());
    const QString programDir = QApplication::applicationDirPath();
    const QString exeDir = kiro::locateExeDir(programDir);
    kiro::app().setExeDir(exeDir);

    kiro::DialogService dialogs;
    kiro::setInteraction(&dialogs);

    // The start directory holds KIRO.INI. An installed KIRO cannot keep the
    // user's data beside the program, so it starts in the user's data folder:
    // always from the desktop menu (--user-data), and from a shell unless the
    // current directory was set up as a start directory of its own.
    std::unique_ptr<kiro::UserDataFolder> userData;
    const bool askedForUserData = QApplication::arguments().contains(QStringLiteral("--user-data"));
    if (askedForUserData ||
        (kiro::isInstalledTree(programDir, exeDir) && !QFileInfo::exists(QStringLiteral("KIRO.INI")))) {
        userData = std::make_unique<kiro::UserDataFolder>(kiro::userDataFolder(), exeDir);
        if (!userData->prepare() || !QDir::setCurrent(userData->folder())) {
            kiro::setInteraction(nullptr);
            return 1;
        }
    }

    kiro::ProgramParts parts;
    if (!kiro::StartProgram(parts)) {
        kiro::setInteraction(nullptr);
        return 0;
    }
    parts.main->show();
    const int rc = QApplication::exec();
    kiro::setInteraction(nullptr);
    return rc;
}
