#pragma once

#include <QString>
#include <QStringList>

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

} // namespace kiro
