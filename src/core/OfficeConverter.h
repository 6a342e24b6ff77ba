#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

class QObject;
class QProcess;

namespace kiro {

// The office converter (LibreOffice headless) as every part of KIRO runs it:
// with a private profile directory, so that an office session the user has
// open neither takes the job over nor is altered by it.

// The converter program; empty when none is installed.
QString officeConverterProgram();

// Sets program, arguments and environment of `process` for converting
// `document` with the filter `convertTo` ("pdf", "csv:...") into `outDir`,
// using `profileDir` (an empty directory that lives as long as the run).
// `plainLocale` runs it in the C locale with UTF-8 (text that a program
// reads back); a preview for the user keeps the user's locale.
void prepareOfficeConversion(QProcess& process, const QString& program, const QString& profileDir,
                             const QString& convertTo, const QString& outDir, const QString& document,
                             bool plainLocale = false);

// Kills a running conversion with the office process it spawned (a hung
// converter at its time limit); finished() follows as usual.
void killOfficeConversion(QProcess& process);

// Stops a conversion that `receiver` started: nothing of it reaches the
// receiver any more, and the converter with the office process it spawned
// is gone when this returns, so its profile and output directories can be
// removed. Clears `process`.
void stopOfficeConversion(QPointer<QProcess>& process, QObject* receiver);

} // namespace kiro
