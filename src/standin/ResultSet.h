#pragma once

#include "standin/Selection.h"

#include <QString>

#include <optional>

// The files the stand-in TORVA hands to KIRO, written exactly as the
// outside program writes them: a result file (.CEF, or .ZEK), beside it the
// data file (.INI), the performance curve (.WMF) and the motor curve (.MOT,
// an enhanced metafile), all under one unique name in the user's own
// temporary folder, text in Windows-1252 with CR LF line ends. Also what the
// stand-in reads back: a result file handed to it for editing, and its own
// profile (trva.INI beside the program).
namespace trva {

enum class Format { Cef, Zek };

struct ResultSet {
    QString resultFile;
    QString dataFile;
    QString performanceFile;
    QString motorFile;
    QStringList all() const { return {resultFile, dataFile, performanceFile, motorFile}; }
};

// The user's own folder for result sets (created owner-only).
QString selectionsFolder(QString* error);

// Writes one complete set; the result file is written last, so a set is
// complete once its result file exists. Empty result file with the reason
// when writing failed (nothing half-written is left).
ResultSet writeResultSet(const Pick& pick, Format format, const QString& folder, QString* error);

// The duty and pump of a result file written by writeResultSet (.CEF or
// .ZEK, by content); empty with the reason when the file is not one.
std::optional<Duty> readSelection(const QString& resultFile, QString* error);

// trva.INI beside the program: the version it reports (About / Vers) and
// the partner program registered by KIRO (TRVA / PM20).
struct Profile {
    QString version;
    QString partner;
};
Profile readProfile(const QString& iniFile);

// The link service of the partner program named in the profile.
QString partnerService(const Profile& profile);

} // namespace trva
