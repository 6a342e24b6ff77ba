/*
 * Reads and checks a TORVA result set: the poked .CEF or .ZEK file together with its .WMF and .INI
 * siblings and an optional .MOT, each found beside it in any letter case. ReadResultSet reads
 * every file through ReadRegularFile with a size limit and rejects NUL bytes in the text files. It
 * then parses the INI as Windows-1252 and builds the product code through ReadTORVACode, which may
 * apply PDBOverride rules from the system database. Each refusal is a message key plus arguments
 * for ShowResultSetError. ReadCEFValue reads single values from the CEF's "$" sections.
 */
#include "torva/Torva.h"

#include "core/Cp1252.h"
#include "core/Messages.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "pdb/Conditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiro::torva {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// The messages of a result set that is not taken; the first argument is
// always the result file as poked.
const char* const kNotAbsoluteCefOrZek =
    "The TORVA result '%s' was not taken: it is not the full path of a .CEF or .ZEK file.";
const char* const kMissing = "The TORVA result '%s' was not taken: '%s' is missing.";
const char* const kNotRegular = "The TORVA result '%s' was not taken: '%s' is not a regular file.";
const char* const kTooLarge = "The TORVA result '%s' was not taken: '%s' is larger than %s.";
const char* const kUnreadable = "The TORVA result '%s' was not taken: '%s' could not be read.";
const char* const kNotText = "The TORVA result '%s' was not taken: '%s' is not a text file.";
const char* const kBadCode =
    "The TORVA result '%s' was not taken: in '%s', %s is '%s', which is not one code character or '?'.";

// ReadRegularFile reports these words, and ReadResultSet's read lambda maps them back to messages
// by comparing the text; any other reason becomes kUnreadable.
const char* const kWhyMissing = "missing";
const char* const kWhyNotRegular = "not a regular file";
const char* const kWhyTooLarge = "too large";
const char* const kWhyUnreadable = "unreadable";

// Sizes are truncated to whole units: 3,500,000 bytes gives "3 MB", and 900,000 bytes gives "878
// KB".
QString sizeText(qint64 bytes)
{
    return bytes >= (1 << 20) ? QStringLiteral("%1 MB").arg(bytes >> 20) : QStringLiteral("%1 KB").arg(bytes >> 10);
}

// Entries of a ";"-separated list after the spaces were removed.
bool listHolds(const QString& list, const QString& value)
{
    // Empty entries are skipped and the comparison ignores case, so "a;;B" holds "b".
    for (const QString& entry : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (entry.compare(value, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString withoutSpaces(QString text)
{
    return text.remove(QLatin1Char(' '));
}

// The sibling of a result file with another extension, in any letter case
// (the exact spelling first); empty when there is none.
QString findSibling(const QFileInfo& result, const QString& extension)
{
    // completeBaseName keeps the inner dots: for "P.1.CEF" the sibling looked for is "P.1.WMF".
    const QString name = result.completeBaseName() + extension;
    const QDir dir = result.absoluteDir();
    const QString exact = dir.filePath(name);
    struct stat st {};
    // lstat accepts any entry under the exact name, a dangling link included; its type is checked
    // by the callers.
    if (::lstat(QFile::encodeName(exact).constData(), &st) == 0)
        return exact;
    // Otherwise the directory is listed in name order, and the first entry that matches ignoring
    // case wins.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return QString();
}

bool hasExtension(const QFileInfo& file, const char* extension)
{
    // A file whose base name is empty is not taken, whatever its extension.
    return file.suffix().compare(QLatin1String(extension), Qt::CaseInsensitive) == 0 &&
           !file.completeBaseName().isEmpty();
}

} // namespace

// --- the CEF file --------------------------------------------------------------------

QString ReadCEFValue(const QByteArray& cef, const QString& section, const QString& key, const QString& def)
{
    // Walks the bytes line by line, dropping a trailing CR. A line starting with "$" opens a
    // section, and it is compared trimmed and with its "$", so callers pass "$PUMP". Within the
    // section, the first line whose text before the first tab matches the key returns the rest
    // after that tab, untrimmed. A matching line with no tab gives an empty string, and def is
    // returned only when no line matches.
    bool inSection = false;
    qsizetype start = 0;
    while (start < cef.size()) {
        qsizetype end = cef.indexOf('\n', start);
        if (end < 0)
            end = cef.size();
        QByteArray raw = cef.mid(start, end - start);
        start = end + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.startsWith('$') && raw.size() > 1) {
            inSection = fromCp1252(raw).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype tab = raw.indexOf('\t');
        const QString lineKey = fromCp1252(tab < 0 ? raw : raw.left(tab)).trimmed();
        if (lineKey.compare(key, Qt::CaseInsensitive) == 0)
            return tab < 0 ? QString() : fromCp1252(raw.mid(tab + 1));
    }
    return def;
}

// --- the code ------------------------------------------------------------------------

std::optional<QString> ReadTORVACode(const IniFile& dataFile, db::Connection& system, QString* faultKey,
                                     QString* faultValue)
{
    // Each position comes from key PDB<n> of section PDB, and a missing or empty value becomes
    // '?'.
    QString code;
    for (int i = 1; i <= kCodeLength; ++i) {
        const QString key = QStringLiteral("PDB%1").arg(i);
        const QString value = dataFile.readString(s("PDB"), key);
        if (value.isEmpty()) {
            code += QLatin1Char('?');
            continue;
        }
        // Each value is one position: a longer one would shift every later
        // position of the code.
        if (value.size() != 1 || (value.at(0) != QLatin1Char('?') && !pdb::isCodeChar(value.at(0)))) {
            if (faultKey)
                *faultKey = key;
            if (faultValue)
                *faultValue = value;
            return std::nullopt;
        }
        code += value.at(0);
    }

    // Overrides apply only when the INI has a PDBOverride section and the system database has that
    // table.
    const QStringList keys = dataFile.keys(s("PDBOverride"));
    if (keys.isEmpty() || !system.tableExists(s("PDBOverride")))
        return code;
    QList<std::pair<QString, QString>> conditions;
    for (const QString& key : keys)
        conditions.append({key, withoutSpaces(dataFile.readString(s("PDBOverride"), key))});

    // Rules run in rowid order and write into a separate mask. A later matching rule for the same
    // position replaces an earlier one, and positions no rule sets keep the code's own character.
    QString override(kCodeLength, QLatin1Char('?'));
    bool matched = false;
    db::Query rules(system, s("SELECT * FROM PDBOverride WHERE Series = :series ORDER BY rowid"));
    // The rules are chosen by the code's first two characters as read from the INI.
    rules.bindValue(s("series"), code.left(2));
    rules.open();
    // The table's own columns beyond the rule's are the conditions; a key
    // naming no column is no condition.
    static const QSet<QString> ruleColumns = {s("series"), s("selection"), s("result"), s("pdb"), s("dbver")};
    QHash<QString, int> conditionColumns;
    const QStringList names = rules.fieldNames();
    for (int i = 0; i < names.size(); ++i) {
        if (!ruleColumns.contains(names.at(i).toLower()))
            conditionColumns.insert(names.at(i).toLower(), i);
    }
    for (; !rules.eof(); rules.next()) {
        bool ok = false;
        // Selection is the 1-based position the rule sets. A value that is not a number or lies
        // outside the code is skipped.
        const int selection = rules.fieldByName(s("Selection")).asString().trimmed().toInt(&ok);
        if (!ok || selection < 1 || selection > kCodeLength)
            continue;
        // An empty PDB column accepts any character. The check uses the code as read, since the
        // mask is only applied after the loop, so rules never see each other's results.
        const QString pdbList = withoutSpaces(rules.fieldByName(s("PDB")).asString());
        if (!pdbList.isEmpty() && !listHolds(pdbList, code.at(selection - 1)))
            continue;
        bool all = true;
        // Each INI key is matched to a column ignoring case, and its value is compared with spaces
        // removed. For example, "Voltage=400 V" becomes "400V" and passes a column holding "230V;
        // 400V", while an empty column accepts any value.
        for (const auto& [key, value] : conditions) {
            const auto column = conditionColumns.constFind(key.toLower());
            if (column == conditionColumns.constEnd())
                continue;
            const QString accepted = withoutSpaces(rules.field(*column).asString());
            if (!accepted.isEmpty() && !listHolds(accepted, value)) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        // Only the first character of Result is used.
        const QString result = rules.fieldByName(s("Result")).asString().trimmed();
        // A rule forcing a character outside the code alphabet would write
        // a code no configurator can load; it is not applied.
        if (result.isEmpty() || !pdb::isCodeChar(result.at(0)))
            continue;
        override[selection - 1] = result.at(0);
        matched = true;
    }
    if (matched) {
        for (int i = 0; i < kCodeLength; ++i) {
            if (override.at(i) != QLatin1Char('?'))
                code[i] = override.at(i);
        }
    }
    return code;
}

// --- files ---------------------------------------------------------------------------

bool ReadRegularFile(const QString& path, qint64 limit, QByteArray& bytes, QString* why)
{
    auto fail = [&](const char* reason) {
        if (why)
            *why = s(reason);
        return false;
    };
    // Non-blocking: opening a FIFO for reading would otherwise wait for a
    // writer. What is opened is checked, not the name, so a file swapped
    // after a check is never read blindly.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // ENOENT and ENOTDIR both count as missing; every other open failure counts as unreadable.
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? kWhyMissing : kWhyUnreadable);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(kWhyUnreadable);
    // Directories, FIFOs and devices are refused after opening, by what fstat reports for the open
    // descriptor.
    if (!S_ISREG(st.st_mode))
        return fail(kWhyNotRegular);
    if (st.st_size > limit)
        return fail(kWhyTooLarge);
    // The output is cleared only after these checks pass. A file that grows past the limit during
    // the read leaves part of its bytes in it.
    bytes.clear();
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried, not treated as a failure.
            if (errno == EINTR)
                continue;
            return fail(kWhyUnreadable);
        }
        if (n == 0)
            break;
        if (bytes.size() + n > limit) // grew while being read
            return fail(kWhyTooLarge);
        bytes.append(buffer, n);
    }
    return true;
}

// Returns nothing for a relative path. The poked path is listed when any entry other than a
// directory exists under it, and a sibling is left out when it is a directory or is the poked path
// itself: for a poked "A.INI", the .INI sibling found is that same file.
QStringList ResultSetFiles(const QString& pokedPath)
{
    QStringList files;
    if (!QDir::isAbsolutePath(pokedPath))
        return files;
    const QFileInfo result(pokedPath);
    struct stat st {};
    if (::lstat(QFile::encodeName(pokedPath).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        files << pokedPath;
    for (const char* extension : {".WMF", ".INI", ".MOT"}) {
        const QString sibling = findSibling(result, s(extension));
        if (!sibling.isEmpty() && !QFileInfo(sibling).isDir() && sibling != pokedPath)
            files << sibling;
    }
    return files;
}

// Lists only the paths that are set and still exist when called.
QStringList ResultSet::files() const
{
    QStringList out;
    for (const QString& path : {resultPath, wmfPath, dataPath, motPath}) {
        if (!path.isEmpty() && QFileInfo::exists(path))
            out << path;
    }
    return out;
}

void ShowResultSetError(const ResultSetError& error)
{
    MsgOK(error.key, error.args);
}

std::optional<ResultSet> ReadResultSet(const QString& pokedPath, db::Connection& system, ResultSetError* error)
{
    auto fail = [&](const char* key, QVariantList more) -> std::optional<ResultSet> {
        if (error) {
            error->key = s(key);
            error->args = QVariantList{pokedPath} + more;
        }
        return std::nullopt;
    };
    const QFileInfo info(pokedPath);
    // Absolute here means starting with "/", and the extension check ignores case.
    if (!pokedPath.startsWith(QLatin1Char('/')) || !(hasExtension(info, "CEF") || hasExtension(info, "ZEK")))
        return fail(kNotAbsoluteCefOrZek, {});

    auto read = [&](const QString& path, qint64 limit, QByteArray& bytes) -> const char* {
        QString why;
        if (ReadRegularFile(path, limit, bytes, &why))
            return nullptr;
        if (why == QLatin1String(kWhyMissing))
            return kMissing;
        if (why == QLatin1String(kWhyNotRegular))
            return kNotRegular;
        if (why == QLatin1String(kWhyTooLarge))
            return kTooLarge;
        return kUnreadable;
    };
    auto failRead = [&](const char* key, const QString& path, qint64 limit) {
        return key == kTooLarge ? fail(key, {path, sizeText(limit)}) : fail(key, {path});
    };

    ResultSet set;
    set.resultPath = pokedPath;
    set.isCEF = hasExtension(info, "CEF");
    // The result file is read first, so a fault in it is reported before anything about its
    // siblings.
    if (const char* fault = read(pokedPath, kMaxTextFileBytes, set.result))
        return failRead(fault, pokedPath, kMaxTextFileBytes);

    set.wmfPath = findSibling(info, s(".WMF"));
    set.dataPath = findSibling(info, s(".INI"));
    set.motPath = findSibling(info, s(".MOT"));
    // The name given for a missing sibling is the expected upper-case spelling, since no spelling
    // of it was found.
    const QString expected = info.absoluteDir().filePath(info.completeBaseName());
    if (set.wmfPath.isEmpty())
        return fail(kMissing, {expected + s(".WMF")});
    if (set.dataPath.isEmpty())
        return fail(kMissing, {expected + s(".INI")});
    // All files are read before the NUL checks, so a read fault in any of them is reported ahead
    // of a text fault.
    if (const char* fault = read(set.wmfPath, kMaxPictureBytes, set.wmf))
        return failRead(fault, set.wmfPath, kMaxPictureBytes);
    QByteArray data;
    if (const char* fault = read(set.dataPath, kMaxTextFileBytes, data))
        return failRead(fault, set.dataPath, kMaxTextFileBytes);
    if (!set.motPath.isEmpty()) {
        if (const char* fault = read(set.motPath, kMaxPictureBytes, set.mot))
            return failRead(fault, set.motPath, kMaxPictureBytes);
    }
    if (data.contains('\0'))
        return fail(kNotText, {set.dataPath});
    // Only a CEF is checked for NUL bytes, since a ZEK is stored as raw bytes.
    if (set.isCEF && set.result.contains('\0'))
        return fail(kNotText, {pokedPath});

    const IniFile dataFile = IniFile::fromBytes(data, IniFile::Encoding::Cp1252);
    QString faultKey;
    QString faultValue;
    const std::optional<QString> code = ReadTORVACode(dataFile, system, &faultKey, &faultValue);
    if (!code)
        return fail(kBadCode, {set.dataPath, faultKey, faultValue});
    set.code = *code;
    // The locks come from the code after any overrides were applied.
    set.locks = TORVALockMask(set.code);

    if (set.isCEF) {
        // For a CEF, the name is the first tab-separated field of ID in $PUMP, or "?" when there
        // is none, and the description stays empty.
        const QString id = ReadCEFValue(set.result, s("$PUMP"), s("ID"), s("?"));
        set.name = id.section(QLatin1Char('\t'), 0, 0);
    } else {
        set.name = dataFile.readString(s("TORVA"), s("PumpName"));
        set.description = dataFile.readString(s("TORVA"), s("Description"));
    }
    set.performanceID = dataFile.readString(s("Curve"), s("PerformanceID"));
    set.motorPerformanceID = dataFile.readString(s("Curve"), s("MotorPerformanceID"));
    // Technical data keeps the key order of the INI's TechData section.
    for (const QString& key : dataFile.keys(s("TechData")))
        set.techData.append({key, dataFile.readString(s("TechData"), key)});
    return set;
}

} // namespace kiro::torva
