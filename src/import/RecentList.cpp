/*
 * Keeps the files of recent imports in the Recent section of an INI file, one key per file name,
 * with the last use stored as an ISO time with milliseconds. encodeKey escapes file names before
 * they become keys, and decodeKey restores them when they are read. entries() rereads and sorts
 * the list, newest first, on every call. touch and trim write through IniFile and turn its
 * SettingsError into ImportError.
 */
#include "import/RecentList.h"

#include "core/IniFile.h"
#include "import/ImportData.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace kiro::import {

namespace {
const QString kRecent = QStringLiteral("Recent");
} // namespace

// The default file lies in the user's generic configuration location.
RecentList::RecentList()
    : RecentList(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/Halvmark/VUVedezo.ini"))
{
}

RecentList::RecentList(QString iniPath)
    : m_path(std::move(iniPath))
{
}

// Escapes use %XX in upper-case hex. '%' itself is escaped so that decodeKey can reverse every
// escape: "50%=half" becomes "50%25%3Dhalf". Characters above 0x7f pass unchanged.
QString RecentList::encodeKey(const QString& fileName)
{
    // A key cannot hold '=', a leading '[' or ';', line breaks or surrounding blanks.
    QString key;
    for (const QChar c : fileName) {
        if (c == QLatin1Char('%') || c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
            c == QLatin1Char(';') || c == QLatin1Char('#') || c.unicode() < 0x20 || c == QChar(0x7f)) {
            key += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            key += c;
        }
    }
    if (key.startsWith(QLatin1Char(' ')))
        key.replace(0, 1, QStringLiteral("%20"));
    if (key.endsWith(QLatin1Char(' ')))
        key.replace(key.size() - 1, 1, QStringLiteral("%20"));
    return key;
}

QString RecentList::decodeKey(const QString& key)
{
    QString out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        // A '%' that is not followed by two hex digits is kept as it is.
        if (key[i] == QLatin1Char('%') && i + 2 < key.size()) {
            bool ok = false;
            const int code = key.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += key[i];
    }
    return out;
}

QList<RecentList::Entry> RecentList::entries() const
{
    IniFile ini(m_path);
    QList<Entry> list;
    for (const QString& key : ini.keys(kRecent)) {
        QDateTime used = QDateTime::fromString(ini.readString(kRecent, key), Qt::ISODateWithMs);
        list.append({decodeKey(key), used});
    }
    // Newest first; an unreadable time counts as oldest.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        // A valid time sorts before an invalid one; because the sort is stable, equal times keep
        // the order read from the file.
        if (a.used.isValid() != b.used.isValid())
            return a.used.isValid();
        return a.used > b.used;
    });
    return list;
}

QStringList RecentList::files() const
{
    QStringList names;
    for (const Entry& e : entries())
        names << e.file;
    return names;
}

void RecentList::touch(const QString& fileName, const QDateTime& when)
{
    try {
        // The folder is created first so the INI file can be written where its directory does not
        // exist yet.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        IniFile ini(m_path);
        ini.writeString(kRecent, encodeKey(fileName), when.toString(Qt::ISODateWithMs));
    } catch (const SettingsError& e) {
        throw ImportError(QStringLiteral("The list of recent imports could not be saved: %1").arg(e.message()));
    }
}

// Deletes every entry after the newest `keep` entries in one batch; a negative keep removes all
// entries.
void RecentList::trim(int keep)
{
    const QList<Entry> list = entries();
    if (list.size() <= keep)
        return;
    try {
        IniFile ini(m_path);
        IniFile::Batch batch(ini);
        for (qsizetype i = std::max(keep, 0); i < list.size(); ++i)
            ini.deleteKey(kRecent, encodeKey(list[i].file));
        batch.commit();
    } catch (const SettingsError& e) {
        throw ImportError(QStringLiteral("The list of recent imports could not be saved: %1").arg(e.message()));
    }
}

} // namespace kiro::import
