#include "platform/Shell.h"

#include "core/Messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kiro {

namespace {

ShellOpener& opener()
{
    static ShellOpener current;
    return current;
}

} // namespace

bool ShellOpen(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (opener())
        return opener()(path);
    // A document name may also be a link (http:, mailto:); a plain path is a file.
    const QUrl url = path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path);
    return QDesktopServices::openUrl(url);
}

bool OpenInItsApplication(const QString& path)
{
    const bool link = path.contains(QLatin1String("://"));
    if (!link && !QFileInfo(path).isFile()) {
        MsgOK(QStringLiteral("Could not find the file '%s'!"), {QDir::toNativeSeparators(path)});
        return false;
    }
    if (!ShellOpen(path)) {
        MsgOK(QStringLiteral("Could not open '%s': the desktop has no application for this kind of file."),
              {link ? path : QDir::toNativeSeparators(path)});
        return false;
    }
    return true;
}

void setShellOpener(ShellOpener opener_)
{
    opener() = std::move(opener_);
}

} // namespace kiro
