/*
 * Reads and writes an import definition as an INI file. A Settings section holds the two type
 * names, and three more sections hold the field map, the source parameters and the destination
 * parameters. read replaces all in-memory state from the file, and write rewrites those sections
 * in one batch. Each setter raises the modified flag only when something really changes. Parameter
 * values pass through encodeLines and decodeLines so that multi-line values fit on one INI line.
 * Key lookups ignore letter case and keep the order in which keys were read or added.
 */
#include "import/ConfigFile.h"

#include "core/IniFile.h"
#include "import/ImportData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kiro::import {

namespace {
// Section names shared by read and write.
const QString kSettings = QStringLiteral("Settings");
const QString kFields = QStringLiteral("Fields");
const QString kSource = QStringLiteral("SourceParameters");
const QString kDest = QStringLiteral("DestParameters");
} // namespace

// Built once on first call. read matches types against these lists ignoring case and stores the
// spelling given here.
const QStringList& sourceTypeNames()
{
    static const QStringList names{QStringLiteral("Excel"), QStringLiteral("Access"), QStringLiteral("ODBC"),
                                   QStringLiteral("Paradox")};
    return names;
}

const QStringList& destinationTypeNames()
{
    static const QStringList names{QStringLiteral("Paradox"), QStringLiteral("ODBC"), QStringLiteral("Access")};
    return names;
}

TConfigFile::TConfigFile(const QString& name)
    : m_fileName(resolveName(name))
{
}

// A blank name resolves to an empty file name. For example, "orders" in /work gives
// /work/orders.DBI, while "orders.ini" keeps its own extension; cleanPath removes "." and ".."
// segments.
QString TConfigFile::resolveName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return {};
    QFileInfo info(name);
    QString path = info.isAbsolute() ? name : QDir::current().absoluteFilePath(name);
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".DBI");
    return QDir::cleanPath(path);
}

QString TConfigFile::encodeLines(const QString& text)
{
    QString t = text;
    // CR LF is replaced first so that a Windows line break becomes one token rather than two; lone
    // LF and CR follow. For example, "a\r\nb\nc" becomes three parts joined by two tokens.
    t.replace(QStringLiteral("\r\n"), lineBreakToken());
    t.replace(QLatin1Char('\n'), lineBreakToken());
    t.replace(QLatin1Char('\r'), lineBreakToken());
    return t;
}

QString TConfigFile::decodeLines(const QString& text)
{
    QString t = text;
    // Every token becomes CR LF, so text that was written with bare LF comes back with CR LF.
    return t.replace(lineBreakToken(), QStringLiteral("\r\n"));
}

void TConfigFile::read()
{
    // State is cleared before any check. A missing file, or one refused below, therefore leaves an
    // empty definition rather than stale values.
    m_sourceType.clear();
    m_destType.clear();
    m_sourceParams.clear();
    m_destParams.clear();
    m_fields.clear();
    m_modified = false;
    if (!QFileInfo::exists(m_fileName))
        return;
    const QString shown = QDir::toNativeSeparators(m_fileName);
    QFile probe(m_fileName);
    if (!probe.open(QIODevice::ReadOnly))
        throw ImportError(QStringLiteral("The import definition %1 cannot be read.").arg(shown));
    // Only the first 4096 bytes are inspected. A NUL byte there, or non-blank content in which the
    // INI reader finds no section, marks the file as not a definition. An empty or whitespace-only
    // file passes and reads as empty.
    const QByteArray head = probe.read(4096);
    probe.close();
    IniFile ini(m_fileName);
    if (head.contains('\0') || (!head.trimmed().isEmpty() && ini.sections().isEmpty()))
        throw ImportError(QStringLiteral("%1 is not an import definition.").arg(shown));
    const QString source = ini.readString(kSettings, QStringLiteral("SourceType"));
    const QString dest = ini.readString(kSettings, QStringLiteral("DestinationType"));
    auto known = [](const QStringList& names, const QString& type) {
        for (const QString& n : names)
            if (n.compare(type, Qt::CaseInsensitive) == 0)
                return n;
        return QString();
    };
    // An empty type is allowed and leaves the type unset; only a named but unknown type is
    // refused. "excel" is accepted and stored as "Excel".
    if (!source.isEmpty() && known(sourceTypeNames(), source).isEmpty())
        throw ImportError(
            QStringLiteral("The import definition %1 names the source type \"%2\", which is not known here.")
                .arg(shown, source));
    if (!dest.isEmpty() && known(destinationTypeNames(), dest).isEmpty())
        throw ImportError(
            QStringLiteral("The import definition %1 names the destination type \"%2\", which is not known here.")
                .arg(shown, dest));
    m_sourceType = known(sourceTypeNames(), source);
    m_destType = known(destinationTypeNames(), dest);
    // Entries with an empty source are dropped, matching setFields, which never keeps an empty
    // side.
    for (const QString& key : ini.keys(kFields)) {
        const QString value = ini.readString(kFields, key);
        if (!value.isEmpty())
            m_fields.append({key, value});
    }
    for (const QString& key : ini.keys(kSource))
        m_sourceParams.append({key, decodeLines(ini.readString(kSource, key))});
    for (const QString& key : ini.keys(kDest))
        m_destParams.append({key, decodeLines(ini.readString(kDest, key))});
}

void TConfigFile::write()
{
    const QString shown = QDir::toNativeSeparators(m_fileName);
    try {
        IniFile ini(m_fileName);
        IniFile::Batch batch(ini);
        // Writes m_destType rather than destinationType(), so a default destination type never
        // reaches the file.
        ini.writeString(kSettings, QStringLiteral("DestinationType"), m_destType);
        ini.writeString(kSettings, QStringLiteral("SourceType"), m_sourceType);
        // Erasing first removes keys no longer held in memory; Settings is only overwritten key by
        // key.
        ini.eraseSection(kFields);
        ini.eraseSection(kSource);
        ini.eraseSection(kDest);
        for (const auto& [dest, source] : m_fields)
            ini.writeString(kFields, dest, source);
        for (const auto& [key, value] : m_sourceParams)
            ini.writeString(kSource, key, encodeLines(value));
        for (const auto& [key, value] : m_destParams)
            ini.writeString(kDest, key, encodeLines(value));
        batch.commit();
    } catch (const SettingsError& e) {
        throw ImportError(QStringLiteral("The import definition %1 could not be saved: %2").arg(shown, e.message()));
    }
    // Cleared only after commit returns; a SettingsError leaves the flag set.
    m_modified = false;
}

void TConfigFile::setSourceType(const QString& type)
{
    // The comparison is exact, so a change of letter case alone counts as a new type and clears
    // the parameters.
    if (type == m_sourceType)
        return;
    m_sourceType = type;
    m_sourceParams.clear();
    m_modified = true;
}

QString TConfigFile::destinationType() const
{
    return m_defaultDestType.isEmpty() ? m_destType : m_defaultDestType;
}

void TConfigFile::setDestinationType(const QString& type)
{
    if (!m_defaultDestType.isEmpty() || type == m_destType)
        return;
    m_destType = type;
    m_destParams.clear();
    m_modified = true;
}

QString TConfigFile::find(const Parameters& params, const QString& key)
{
    for (const auto& [k, v] : params)
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// Returns true when the list changed. An existing key, matched in any case, keeps its original
// spelling and position, and setting it to empty keeps the entry with an empty value.
bool TConfigFile::store(Parameters& params, const QString& key, const QString& value)
{
    for (auto& [k, v] : params) {
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            if (v == value)
                return false;
            v = value;
            return true;
        }
    }
    if (value.isEmpty())
        return false; // a missing key already reads as empty
    params.append({key, value});
    return true;
}

QString TConfigFile::sourceParameter(const QString& key) const
{
    return find(m_sourceParams, key);
}

void TConfigFile::setSourceParameter(const QString& key, const QString& value)
{
    if (store(m_sourceParams, key, value))
        m_modified = true;
}

QString TConfigFile::destParameter(const QString& key) const
{
    // While defaults exist, the file's own parameters are not consulted at all, even for keys the
    // defaults lack.
    return find(m_defaultDestParams.isEmpty() ? m_destParams : m_defaultDestParams, key);
}

void TConfigFile::setDestParameter(const QString& key, const QString& value)
{
    if (!m_defaultDestParams.isEmpty())
        return;
    if (store(m_destParams, key, value))
        m_modified = true;
}

void TConfigFile::setDefaultDestParameters(const QStringList& lines)
{
    m_defaultDestParams.clear();
    for (const QString& line : lines) {
        // Lines without '=' or starting with it are skipped. The name is trimmed but the value is
        // not: " Host = db1" gives "Host" and " db1".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            m_defaultDestParams.append({line.left(eq).trimmed(), line.mid(eq + 1)});
    }
}

void TConfigFile::setFields(const FieldMap& fields)
{
    FieldMap cleaned;
    for (const auto& entry : fields)
        if (!entry.first.isEmpty() && !entry.second.isEmpty())
            cleaned.append(entry);
    // The comparison is order-sensitive, so reordering the same pairs counts as a change.
    if (cleaned == m_fields)
        return;
    m_fields = cleaned;
    m_modified = true;
}

QString TConfigFile::sourceFieldFor(const QString& destinationField) const
{
    return find(m_fields, destinationField);
}

bool TConfigFile::isComplete() const
{
    // Uses destinationType(), so a default destination type satisfies the check.
    return !sourceType().isEmpty() && !destinationType().isEmpty() && !m_fields.isEmpty();
}

} // namespace kiro::import
