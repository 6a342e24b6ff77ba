#pragma once

#include "core/IniFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <utility>

namespace kiro {
class TFormData;
namespace db {
class Connection;
}
} // namespace kiro

// The link to TORVA, the outside pump-selection program, without any window:
// starting it, checking its version, registering KIRO in its profile, and
// reading what it hands back (the result set) into values the main window
// turns into a product. Main thread only.
namespace kiro::torva {

inline constexpr int kCodeLength = 16;

// --- starting TORVA ---------------------------------------------------------------

// How a program is started, so that tests see what would be run. The real
// one starts the program directly (no shell), detached, with the arguments
// as given.
class ProgramStarter {
public:
    virtual ~ProgramStarter();
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};
ProgramStarter& programStarter();
// Installs a starter and returns the previous one; the caller keeps ownership.
ProgramStarter* setProgramStarter(ProgramStarter* starter);

// The TORVA program to run: the setting TORVA / Path, else QUENTO.INI's
// entry, else the stand-in TORVA/trva beside the program.
QString torvaProgramPath();
// The stand-in beside the program.
QString standInProgramPath();
// TORVA's profile: the program file's name with the extension ".INI", in
// its folder; an existing file of that name in any letter case is taken
// (the exact spelling first). The upper-case ".INI" name when none exists.
QString torvaProfilePath(const QString& programFile);

struct TORVAVersion {
    int result = -1;
    QString major;
    QString minor;
    QString expectedMajor;
    QString expectedMinor;
    QString found() const { return major + QLatin1Char('.') + minor; }
    QString expected() const { return expectedMajor + QLatin1Char('.') + expectedMinor; }
};
// 0 when TORVA's version (About / Vers of its profile) is the one expected
// (the settings TORVA / ExpectedVersionMajor and ExpectedVersionMinor).
// -1: no program or no version; -5: the version starts with a dot; -4: it
// has no dot or ends with one; -3 / -2: no expected major / minor. Versions
// compare as upper-cased text, part by part: 1 when TORVA's is newer (one
// part greater, the other not smaller), 2 when older, -1 when one part is
// greater and the other smaller.
TORVAVersion CheckTORVAVersion(const QString& programFile);

// Starts TORVA on a file to edit (empty: a new selection). Message "12" when
// the program does not exist, "5" naming the file when the file to edit is
// missing, the version question (No by default) when the version does not
// match, "13" when the program could not be started. True when started.
bool StartTORVA(const QString& file = QString());

// Registers KIRO's program file as TORVA's partner (TRVA / PM20 of TORVA's
// profile). A different earlier value is kept as the comment line
// ";PM20=...", replacing an earlier such line; every other byte of the
// profile stays as it was. Message "5" naming the profile when it is
// missing; a profile that cannot be written is reported. False on failure.
bool SetupTORVA(const QString& programFile, const QString& kiroProgramFile);

// --- reading what TORVA wrote -----------------------------------------------------

// The value of a key in a section of a CEF file (Windows-1252 lines; a line
// "$NAME" opens a section, the others are key TAB value); the value runs to
// the end of its line. `def` when the section or the key is missing.
QString ReadCEFValue(const QByteArray& cef, const QString& section, const QString& key, const QString& def);

// The 16-character code of a TORVA data file: PDB1..PDB16 of section PDB,
// each missing or empty value "?", with the rules of table PDBOverride
// (system database) applied for the series. Each value must be one
// character of the code alphabet or "?": otherwise nothing, with `fault`
// naming the key and its value. No PDBOverride table means no rules.
std::optional<QString> ReadTORVACode(const IniFile& dataFile, db::Connection& system, QString* faultKey = nullptr,
                                     QString* faultValue = nullptr);

// "T" at each position TORVA fixed, "F" elsewhere; always 16 characters.
QString TORVALockMask(const QString& code);

// The old code with every position the new one fixes (not "?") written over
// it; a shorter old code is lengthened with "?".
QString MergeProductCode(const QString& oldCode, const QString& newCode);

// A code's series: its first two characters, or nothing when either is "?"
// or missing (TORVA delivered no series).
std::optional<QString> SeriesOfCode(const QString& code);

// --- the result set ---------------------------------------------------------------

// Why a result set was not taken: a message key and its arguments, the
// first being the result file as poked.
struct ResultSetError {
    QString key;
    QVariantList args;
};
// Shows it (an OK box).
void ShowResultSetError(const ResultSetError& error);

// Files larger than these are refused.
inline constexpr qint64 kMaxTextFileBytes = 1 << 20;
inline constexpr qint64 kMaxPictureBytes = 16 << 20;

// One result set as TORVA handed it over: everything the main window needs
// to append or update a product, read once and checked.
struct ResultSet {
    QString resultPath; // as poked
    QString wmfPath;    // the siblings as found on disk, in whatever letter case
    QString dataPath;
    QString motPath;    // empty when there is no motor curve
    bool isCEF = false; // otherwise the result goes to TORVA_ZEK
    QByteArray result;  // the result file, byte for byte
    QByteArray wmf;
    QByteArray mot;
    QString name;        // CEF: $PUMP / ID up to its first tab; ZEK: TORVA / PumpName
    QString description; // ZEK: TORVA / Description; CEF: empty
    QString code;        // 16 characters, the PDBOverride rules applied
    QString locks;       // TORVALockMask(code)
    QString performanceID;
    QString motorPerformanceID;
    QList<std::pair<QString, QString>> techData; // section TechData, in file order

    std::optional<QString> series() const { return SeriesOfCode(code); }
    // The files of the set that exist, to delete once it has been handled.
    QStringList files() const;
};

// Reads the result set a poke names. The path must be absolute and name a
// regular .CEF or .ZEK file (any letter case); the .WMF and .INI siblings
// must exist and the .MOT sibling may, each found in any letter case;
// every file must be a regular file within its size limit (a FIFO or a
// device is never opened for a blocking read). Nothing and `error` set
// when the set is incomplete, unreadable or malformed.
std::optional<ResultSet> ReadResultSet(const QString& pokedPath, db::Connection& system, ResultSetError* error);

// The existing files of the set a poke names (the result file and each
// sibling found), whatever state the set is in.
QStringList ResultSetFiles(const QString& pokedPath);

// Reads a regular file of at most `limit` bytes without blocking on a FIFO
// or device. False with `why` a message key ("missing", "not a regular
// file", "too large", "unreadable") otherwise.
bool ReadRegularFile(const QString& path, qint64 limit, QByteArray& bytes, QString* why);

// --- technical data ---------------------------------------------------------------

// Imports section TechData of a result into the product's technical data,
// in file order: each property gets its row (a new one shown unless the
// project options hide technical data, else as UnitTypes says), its value
// converted from TORVA's unit (UnitTypes.UnitTORVA, else the type's base
// unit) into the row's unit (UnitTypes.Unit), TORVAValue equal to Value,
// and the TORVA flag. A value that is not a number, or without a
// conversion between the two units, is stored as given. Written with
// statements in the caller's transaction, so that neither the value-change
// log nor the TORVA guard takes part. Throws db::DatabaseError.
void ImportTORVATechData(TFormData& data, const QString& productID,
                         const QList<std::pair<QString, QString>>& values);

// The technical data of a new or updated TORVA product: every property of
// the series, then the imported values. An update first removes the rows
// the product had from the configurator and from TORVA, keeping the user's
// own rows. In one transaction on the project database; throws
// db::DatabaseError (nothing written then).
void TORVATechData(TFormData& data, const QString& productID, const QString& series,
                   const QList<std::pair<QString, QString>>& values, bool update);

} // namespace kiro::torva

namespace kiro::torva {

// The user's own folder for the files handed to TORVA ("~KIRO.CEF",
// "~KIRO.ZEK"): <temporary directory>/kiro-torva-<uid>, made owner-only;
// empty when it cannot be made or somebody else owns it or opened it up.
QString ExchangeDir();

// --- the product of a result set ------------------------------------------------

// What writing a result set into a product gave: its ID, and for an update
// the name and code it had before and the code it has now.
struct WrittenProduct {
    QString id;
    QString oldName;
    QString oldCode;
    QString code;
    bool oldPDB = false;
};

// A new product of the current project (TableProjects stands on it) from a
// result set whose code has a series: the product row with TORVA's files
// and curves, its technical data (the series' properties, then TORVA's
// values) and, when the project options ask for it, the marking data of the
// product before it. TableProducts stands on the new row afterwards.
// Written in the caller's transaction on the project database (one of its
// own when there is none); throws db::DatabaseError, leaving the
// rollback and the tables' re-reading to the caller.
WrittenProduct WriteNewTORVAProduct(TFormData& data, const ResultSet& set);

// The current product of TableProducts overwritten with a result set: the
// name, the old code merged with TORVA's, the TORVA flag, files, curves and
// locks, the technical data renewed (the user's own rows kept), and the
// product log entry "TORVA data overwritten". The description, the curve
// comments and everything else stay. Nothing is written when the merged
// code has no series (the caller says so). Throws db::DatabaseError, as
// WriteNewTORVAProduct.
WrittenProduct WriteUpdatedTORVAProduct(TFormData& data, const ResultSet& set, const QString& user);

} // namespace kiro::torva
