#include "platform/Shell.h"

#include "core/Messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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

QStringList SplitCommandLine(const QString& commandLine)
{
    // The POSIX shell's quoting, without expansions: 'literal', "text" in
    // which a backslash escapes only $ ` " \ and a line break, and a
    // backslash outside quotes. Qt's own splitter knows double quotes only.
    QStringList words;
    QString word;
    bool inWord = false;
    enum class Quote { None, Single, Double } quote = Quote::None;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        switch (quote) {
        case Quote::Single:
            if (c == u'\'')
                quote = Quote::None;
            else
                word += c;
            break;
        case Quote::Double:
            if (c == u'"') {
                quote = Quote::None;
            } else if (c == u'\\' && i + 1 < commandLine.size()
                       && QStringLiteral("$`\"\\\n").contains(commandLine.at(i + 1))) {
                word += commandLine.at(++i);
            } else {
                word += c;
            }
            break;
        case Quote::None:
            if (c.isSpace()) {
                if (inWord)
                    words << word;
                word.clear();
                inWord = false;
                continue;
            }
            inWord = true;
            if (c == u'\'')
                quote = Quote::Single;
            else if (c == u'"')
                quote = Quote::Double;
            else if (c == u'\\' && i + 1 < commandLine.size())
                word += commandLine.at(++i);
            else
                word += c;
            break;
        }
    }
    if (inWord)
        words << word;
    return words;
}

bool StartDetachedCommand(const QString& commandLine, const QString& exeDir, const QString& workDir, QString* error)
{
    QStringList args = SplitCommandLine(commandLine);
    if (args.isEmpty()) {
        if (error)
            *error = QStringLiteral("No command is set up.");
        return false;
    }
    QString program = args.takeFirst();
    if (QFileInfo(program).isRelative()) {
        const QString beside = QDir(exeDir).filePath(program);
        // A bare command name not beside the program is looked up on PATH,
        // as a Linux user would expect of a command line.
        const QString onPath = program.contains(u'/') ? QString() : QStandardPaths::findExecutable(program);
        program = QFileInfo::exists(beside) || onPath.isEmpty() ? beside : onPath;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(workDir);
    if (process.startDetached())
        return true;
    if (error)
        *error = QStringLiteral("%1\n%2").arg(commandLine, process.errorString());
    return false;
}

} // namespace kiro
