#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kiro {

// The desktop's "open" verb: shows a file in the application the desktop
// associates with it. Returns whether the desktop accepted the request.
bool ShellOpen(const QString& path);

// ShellOpen for a command the user gave: a file that is not there, or one
// the desktop has no application for, is told in a message that names the
// file, so that nothing fails silently. Returns whether it was opened.
bool OpenInItsApplication(const QString& path);

// The words of a command line as a POSIX shell quotes them ('...', "...",
// backslash), with no expansions. An unclosed quote runs to the end.
QStringList SplitCommandLine(const QString& commandLine);

// Starts a command line of the settings (split as a shell splits it, the
// program taken relative to `exeDir`) as a process of its own in `workDir`,
// not waited for. False with `error` naming the command and the reason when
// it cannot be started.
bool StartDetachedCommand(const QString& commandLine, const QString& exeDir, const QString& workDir,
                          QString* error);

// Who opens the files; tests install a recorder so that no program starts.
// An empty opener restores the desktop's. Main thread only.
using ShellOpener = std::function<bool(const QString& path)>;
void setShellOpener(ShellOpener opener);

} // namespace kiro
