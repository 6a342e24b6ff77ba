/*
 * Starts the outside TORVA program, checks its version, registers KIRO in TORVA's profile,
 * prepares a private exchange folder, and combines 16-character product codes. StartTORVA chains
 * the steps: resolve the program path from the settings with fallbacks, check the program and the
 * file to edit exist, compare the version read from the profile beside the program, then start it
 * through the replaceable ProgramStarter. That starter sits in a file-level pointer that is never
 * null and falls back to a QProcess-based detached starter, so tests can swap it and restore it.
 */
#include "torva/Torva.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kiro::torva {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// The question of a start on a TORVA of another version than expected.
const char* const kVersionQuestion = "The actual version of TORVA (%s) doesn't match the version KIRO expects (%s).\n"
                                     "Please check settings in Options|TORVA.\nContinue anyway?";

class DetachedStarter : public ProgramStarter {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
};

DetachedStarter g_detached;
// Never null: setProgramStarter puts the default back whenever it is given null.
ProgramStarter* g_starter = &g_detached;

// -1, 0 or 1 as a ordinal comparison of two texts.
int compareText(const QString& a, const QString& b)
{
    // Compares UTF-16 code units, not numbers, so "10" against "9" gives -1 because '1' sorts
    // before '9'.
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

ProgramStarter::~ProgramStarter() = default;

ProgramStarter& programStarter()
{
    return *g_starter;
}

ProgramStarter* setProgramStarter(ProgramStarter* starter)
{
    ProgramStarter* previous = g_starter;
    g_starter = starter ? starter : &g_detached;
    // The default is reported as nullptr, so passing the returned value back to setProgramStarter
    // restores the default too.
    return previous == &g_detached ? nullptr : previous;
}

QString standInProgramPath()
{
    return app().exeDir() + s("TORVA/trva");
}

QString torvaProgramPath()
{
    const QString configured = settings().torva().Path;
    if (!configured.isEmpty())
        return configured;
    const QString quento = settings().torvaDefaultPath();
    if (!quento.isEmpty())
        return quento;
    return standInProgramPath();
}

QString torvaProfilePath(const QString& programFile)
{
    const QFileInfo program(programFile);
    // completeBaseName drops only the last extension: "TRVA.EXE" gives "TRVA.INI", "a.b.exe" gives
    // "a.b.INI".
    const QString name = program.completeBaseName() + s(".INI");
    const QDir dir = program.absoluteDir();
    if (QFileInfo(dir.filePath(name)).isFile())
        return dir.filePath(name);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    // The path is returned even when no such file exists; callers check existence themselves.
    return dir.filePath(name);
}

TORVAVersion CheckTORVAVersion(const QString& programFile)
{
    TORVAVersion v;
    v.expectedMajor = settings().torva().ExpectedVersionMajor;
    v.expectedMinor = settings().torva().ExpectedVersionMinor;
    v.result = -1;
    if (programFile.isEmpty() || !QFileInfo(programFile).isFile())
        return v;
    const IniFile profile(torvaProfilePath(programFile), IniFile::Encoding::Cp1252);
    const QString version = profile.readString(s("About"), s("Vers"));
    if (version.isEmpty())
        return v;
    // Only the first dot splits: "5.2.1" gives major "5" and minor "2.1".
    const qsizetype dot = version.indexOf(QLatin1Char('.'));
    if (dot == 0) {
        v.result = -5;
        return v;
    }
    if (dot < 0 || dot == version.size() - 1) {
        v.result = -4;
        return v;
    }
    v.major = version.left(dot);
    v.minor = version.mid(dot + 1);
    if (v.expectedMajor.isEmpty()) {
        v.result = -3;
        return v;
    }
    if (v.expectedMinor.isEmpty()) {
        v.result = -2;
        return v;
    }
    // Example: found "5.3", expected "5.2" gives major 0 and minor 1, so result 1; found "6.1",
    // expected "5.2" gives 1 and -1, so result -1.
    const int major = compareText(v.major.toUpper(), v.expectedMajor.toUpper());
    const int minor = compareText(v.minor.toUpper(), v.expectedMinor.toUpper());
    if (major == 0 && minor == 0)
        v.result = 0;
    else if (major >= 0 && minor >= 0)
        v.result = 1;
    else if (major <= 0 && minor <= 0)
        v.result = 2;
    else
        v.result = -1;
    return v;
}

bool StartTORVA(const QString& file)
{
    const QString program = torvaProgramPath();
    if (!QFileInfo(program).isFile()) {
        MsgOK(s("12"), {program});
        return false;
    }
    if (!file.isEmpty() && !QFileInfo(file).isFile()) {
        MsgOK(s("5"), {file});
        return false;
    }
    const TORVAVersion version = CheckTORVAVersion(program);
    // Every nonzero result, error codes included, asks the question; only Yes goes on.
    if (version.result != 0 &&
        MsgNoYes(s(kVersionQuestion), {version.found(), version.expected()}) != MsgCodeYes)
        return false;
    // The file goes over as one argument, with no shell, so spaces in its path need no quoting.
    const QStringList arguments = file.isEmpty() ? QStringList() : QStringList{file};
    if (!programStarter().startDetached(program, arguments)) {
        MsgOK(s("13"), {program});
        return false;
    }
    return true;
}

bool SetupTORVA(const QString& programFile, const QString& kiroProgramFile)
{
    const QString profilePath = torvaProfilePath(programFile);
    IniFile profile(profilePath, IniFile::Encoding::Cp1252);
    if (!profile.exists()) {
        MsgOK(s("5"), {profilePath});
        return false;
    }
    // Paths are case-sensitive here: the partner's program file is written
    // and compared as it is, never upper-cased.
    const QString section = s("TRVA");
    const QString key = s("PM20");
    const QString old = profile.readString(section, key);
    // An identical entry is left alone, so the profile is not rewritten at all.
    if (old == kiroProgramFile)
        return true;
    try {
        // Both writes share one batch and are committed together; a SettingsError from any of them
        // is reported and gives false.
        IniFile::Batch batch(profile);
        profile.writeString(section, key, kiroProgramFile);
        if (!old.isEmpty())
            profile.writeCommentedKey(section, key, old);
        batch.commit();
    } catch (const SettingsError& e) {
        MsgOK(s("TORVA's settings file '%s' could not be written: %s"), {profilePath, e.message()});
        return false;
    }
    return true;
}

QString ExchangeDir()
{
    // One folder per user ID; an existing folder (EEXIST) is accepted here and checked below.
    const QString dir = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/kiro-torva-%1").arg(::getuid());
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {};
    // A name planted by somebody else, a link, or a folder opened up is
    // never written into.
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return QString();
    // The trailing slash lets callers append a file name directly.
    return dir + QLatin1Char('/');
}

// --- codes -------------------------------------------------------------------------

QString TORVALockMask(const QString& code)
{
    QString mask;
    mask.reserve(kCodeLength);
    for (int i = 0; i < kCodeLength; ++i)
        mask += i < code.size() && code.at(i) != QLatin1Char('?') ? QLatin1Char('T') : QLatin1Char('F');
    return mask;
}

QString MergeProductCode(const QString& oldCode, const QString& newCode)
{
    QString merged = oldCode;
    for (qsizetype i = 0; i < newCode.size(); ++i) {
        if (newCode.at(i) == QLatin1Char('?'))
            continue;
        if (merged.size() <= i)
            merged += QString(i + 1 - merged.size(), QLatin1Char('?'));
        merged[i] = newCode.at(i);
    }
    return merged;
}

std::optional<QString> SeriesOfCode(const QString& code)
{
    // Both of the first two characters must be present and fixed.
    if (code.size() < 2 || code.at(0) == QLatin1Char('?') || code.at(1) == QLatin1Char('?'))
        return std::nullopt;
    return code.left(2);
}

} // namespace kiro::torva
