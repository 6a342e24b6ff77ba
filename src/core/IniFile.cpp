/*
 * Keeps a settings file as a vector of parsed lines, each holding the bytes as read and the
 * decoded text, so that lines nobody changed are written back byte for byte. Every read goes
 * through refresh(), which reloads the file when its stat stamp differs from the one recorded by
 * load() or save(). Every write checks its names, refreshes, edits lines marked changed and calls
 * modified(), which saves at once or, inside a Batch, only records that a save is pending. save()
 * builds the whole file, replaces it through QSaveFile, then turns changed lines back into raw
 * ones and retakes the stamp. discardChanges() only clears m_loaded, so the next read reloads from
 * disk and drops edits not yet saved.
 */
#include "core/IniFile.h"

#include "core/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <sys/stat.h>

#include <cmath>

namespace kiro {

namespace {

// The UTF-8 byte order mark; parse() strips it only in Utf8 mode and save() writes it back when
// m_bom was set.
constexpr char kBom[] = "\xEF\xBB\xBF";

// Used for every section and key comparison, so "[Main]" and "[MAIN]" name the same section.
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Accepts what a profile reader accepts as a number: optional sign, decimal
// digits, nothing else.
bool parseInt(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // The value is written only on success, so callers keep their own default when parsing fails.
    if (ok)
        *value = v;
    return ok;
}

} // namespace

IniFile::IniFile(QString path, Encoding encoding)
    : m_path(std::move(path))
    , m_encoding(encoding)
{}

IniFile IniFile::fromBytes(const QByteArray& data, Encoding encoding)
{
    IniFile file(QString(), encoding);
    // Set before parse(), so that refresh() never goes to disk and save() always throws for this
    // file.
    file.m_inMemory = true;
    file.parse(data);
    return file;
}

bool IniFile::exists() const
{
    return m_inMemory || stamp().exists;
}

// ---------------------------------------------------------------- reading --

IniFile::Stamp IniFile::stamp() const
{
    Stamp s;
    struct stat st {};
    // A failed stat or a path that is not a regular file gives a default Stamp; two such stamps
    // compare equal, so a still-missing file is not reloaded on every read.
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.exists = true;
    s.size = st.st_size;
    // Seconds and nanoseconds folded into one count, e.g. 10 s and 5 ns give 10000000005.
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

void IniFile::refresh() const
{
    if (m_inMemory)
        return;
    // Inside a batch the lines hold writes not yet on disk.
    if (m_batchDepth > 0 && m_loaded)
        return;
    // Any difference in existence, size, either time or inode reloads; outside a batch no unsaved
    // lines exist, since each write saves at once.
    if (!m_loaded || stamp() != m_stamp)
        load();
}

void IniFile::load() const
{
    // Reset first, so that a missing or unreadable file reads as empty with default line ends.
    m_lines.clear();
    m_loaded = true;
    m_unreadable = false;
    m_readError.clear();
    m_bom = false;
    m_eol = "\n";
    // Taken before reading, so that a change made while reading is seen by
    // the next read rather than missed.
    m_stamp = stamp();
    // A missing path just reads as empty and can be created by a write; a path that exists but is
    // not a regular file, such as a folder, is marked unreadable.
    if (!m_stamp.exists) {
        if (QFileInfo(m_path).exists()) {
            m_unreadable = true;
            m_readError = QStringLiteral("it is not a file");
        }
        return;
    }

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Marked unreadable so that save() refuses to overwrite a file whose contents were never
        // seen.
        m_unreadable = true;
        m_readError = file.errorString();
        return;
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_unreadable = true;
        m_readError = file.errorString();
        return;
    }
    parse(std::move(data));
}

void IniFile::parse(QByteArray data) const
{
    m_lines.clear();
    m_loaded = true;
    // Only checked in Utf8 mode; in Cp1252 mode those bytes stay part of the first line's text.
    if (m_encoding == Encoding::Utf8 && data.startsWith(kBom)) {
        m_bom = true;
        data.remove(0, 3);
    }
    qsizetype start = 0;
    bool firstLine = true;
    // Each '\n' ends a line and a last segment without one is still a line, so "a\nb\n" and "a\nb"
    // both give the two lines "a" and "b"; a final '\n' adds no empty line.
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        const bool hasEnd = end >= 0;
        if (!hasEnd)
            end = data.size();
        QByteArray raw = data.mid(start, end - start);
        // Only the first line decides the line end used for new or changed lines, and only when it
        // was ended by '\n'.
        if (firstLine && hasEnd && raw.endsWith('\r'))
            m_eol = "\r\n";
        firstLine = false;
        // raw keeps its '\r' for writing back unchanged; the decoded text is taken without it.
        QByteArray content = raw.endsWith('\r') ? raw.left(raw.size() - 1) : raw;
        m_lines.push_back(parseLine(std::move(raw), decode(content)));
        start = end + 1;
    }
}

// Decodes one line at a time, so a line that is not valid UTF-8 falls back to Windows-1252 as a
// whole while other lines stay UTF-8.
QString IniFile::decode(const QByteArray& raw) const
{
    if (m_encoding == Encoding::Cp1252)
        return fromCp1252(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(raw);
    if (utf8.hasError())
        return fromCp1252(raw);
    return text;
}

QByteArray IniFile::encode(const QString& text) const
{
    // Changed lines of a Utf8 file are always written as UTF-8, even where the line was read
    // through the Windows-1252 fallback.
    return m_encoding == Encoding::Cp1252 ? toCp1252(text) : text.toUtf8();
}

// Classifies one line as it would be read: a section when it starts with '[', taking the name up
// to the first ']' or to the end; a key when it is no ';' or '#' comment and has '=' after its
// first character, e.g. "  Width = 80 " gives key "Width" and value "80"; anything else, such as
// "=x", is Other and is ignored by readers.
IniFile::Line IniFile::parseLine(QByteArray raw, QString text)
{
    Line line;
    line.raw = std::move(raw);
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('['))) {
        qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0)
            close = trimmed.size();
        line.kind = Kind::Section;
        line.name = trimmed.mid(1, close - 1).trimmed();
    } else if (!trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'))) {
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        if (eq > 0) {
            const QString key = trimmed.left(eq).trimmed();
            if (!key.isEmpty()) {
                line.kind = Kind::Key;
                line.name = key;
                line.value = trimmed.mid(eq + 1).trimmed();
            }
        }
    }
    line.text = std::move(text);
    return line;
}

// The first matching key wins; because inSection is set again at every header, a key is also found
// in a later block of the same section name when the first block lacks it.
qsizetype IniFile::findKey(const QString& section, const QString& key) const
{
    bool inSection = false;
    for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == Kind::Key && sameName(line.name, key))
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    refresh();
    const qsizetype i = findKey(section, key);
    // def only when the key is missing; a key with an empty value returns an empty string.
    return i < 0 ? def : m_lines[i].value;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    refresh();
    return findKey(section, key) >= 0;
}

QStringList IniFile::sections() const
{
    refresh();
    QStringList names;
    for (const Line& line : m_lines) {
        // Repeated names are listed once, in the spelling of their first occurrence.
        if (line.kind == Kind::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    }
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    refresh();
    QStringList names;
    bool inSection = false;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == Kind::Key && !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    }
    return names;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    int value = 0;
    // "1" or "-3" read as true, "0" as false, "yes" or an empty value as def.
    return parseInt(readString(section, key), &value) ? value != 0 : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int value = 0;
    return parseInt(readString(section, key), &value) ? value : def;
}

QDate IniFile::readDate(const QString& section, const QString& key, const QDate& def) const
{
    const QString text = readString(section, key);
    int day = 0;
    // A whole number is a day count from dayZero(), e.g. 2 gives 1900-01-01.
    if (parseInt(text, &day))
        return dayZero().addDays(day);
    // Date-time values of other programs carry the time as a fraction; the
    // whole part is the day, also for negative values.
    bool ok = false;
    const double value = text.toDouble(&ok);
    // trunc rounds toward zero, so -1.5 gives day -1, 1899-12-29; values of 3,000,000 days or more
    // either way read as def.
    if (ok && std::isfinite(value) && std::fabs(value) < 3.0e6)
        return dayZero().addDays(qint64(std::trunc(value)));
    return def;
}

// ---------------------------------------------------------------- writing --

void IniFile::checkName(const QString& what, const QString& name, bool isKey)
{
    // A name must survive the trimming and line splitting of parseLine: no surrounding spaces, no
    // line breaks; a key must not contain '=' or start like a section or comment, and a section
    // must not contain ']', which would end its header early.
    bool bad = name.trimmed().isEmpty() || name.trimmed() != name || name.contains(QLatin1Char('\n')) ||
               name.contains(QLatin1Char('\r'));
    if (isKey)
        bad = bad || name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('[')) ||
              name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#'));
    else
        bad = bad || name.contains(QLatin1Char(']'));
    if (bad)
        throw SettingsError(QStringLiteral("\"%1\" cannot be used as a %2 name in a settings file.").arg(name, what));
}

IniFile::Line IniFile::makeLine(const QString& text) const
{
    // Parsed through parseLine so that kind, name and value match what a re-read of the text
    // gives; raw stays empty until save().
    Line line = parseLine({}, text);
    line.changed = true;
    return line;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    checkName(QStringLiteral("section"), section, false);
    checkName(QStringLiteral("key"), key, true);
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw SettingsError(
            QStringLiteral("The value of %1 / %2 contains a line break, which a settings file cannot hold.")
                .arg(section, key));
    refresh();

    const qsizetype existing = findKey(section, key);
    if (existing >= 0) {
        Line& line = m_lines[existing];
        // An equal value saves nothing, so the file and its stamps stay untouched.
        if (line.value == value)
            return; // nothing to write; keeps the file and its time stamps
        // The key keeps the spelling the file gave it.
        line = makeLine(line.name + QLatin1Char('=') + value);
        modified();
        return;
    }

    insertIntoSection(section, makeLine(key + QLatin1Char('=') + value));
    modified();
}

// Uses only the first block of the section: the loop stops at the next header after it. The new
// line goes right after that block's last key, or after the header when it has none, so comments
// and blank lines after the keys stay below it; e.g. in "[A]", "x=1", "", "[B]" a new key of A
// goes between "x=1" and the blank line.
void IniFile::insertIntoSection(const QString& section, Line line)
{
    qsizetype header = -1;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
        const Line& l = m_lines[i];
        if (l.kind == Kind::Section) {
            if (header >= 0)
                break;
            if (sameName(l.name, section))
                header = insertAt = i;
        } else if (header >= 0 && l.kind == Kind::Key) {
            insertAt = i;
        }
    }
    if (header >= 0) {
        m_lines.insert(m_lines.begin() + insertAt + 1, std::move(line));
    } else {
        // A missing section goes at the end, after a blank separator unless the file is empty or
        // already ends with a blank line.
        if (!m_lines.empty() && !m_lines.back().text.trimmed().isEmpty())
            m_lines.push_back(makeLine(QString()));
        m_lines.push_back(makeLine(QLatin1Char('[') + section + QLatin1Char(']')));
        m_lines.push_back(std::move(line));
    }
}

void IniFile::writeCommentedKey(const QString& section, const QString& key, const QString& value)
{
    checkName(QStringLiteral("section"), section, false);
    checkName(QStringLiteral("key"), key, true);
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw SettingsError(
            QStringLiteral("The value of %1 / %2 contains a line break, which a settings file cannot hold.")
                .arg(section, key));
    refresh();
    const QString text = QLatin1Char(';') + key + QLatin1Char('=') + value;
    bool inSection = false;
    for (Line& line : m_lines) {
        if (line.kind == Kind::Section) {
            inSection = sameName(line.name, section);
            continue;
        }
        // Only lines that read as Other can be the commented key; real keys of the same name are
        // left alone.
        if (!inSection || line.kind != Kind::Other)
            continue;
        QString body = line.text.trimmed();
        if (!body.startsWith(QLatin1Char(';')))
            continue;
        body = body.mid(1);
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        // Skips comments without '=' and those starting with "=", and matches the key
        // case-insensitively after trimming.
        if (eq <= 0 || !sameName(body.left(eq).trimmed(), key))
            continue;
        if (line.text == text)
            return;
        line = makeLine(text);
        modified();
        return;
    }
    insertIntoSection(section, makeLine(text));
    modified();
}

// Removes every occurrence in every block of the section, unlike findKey's first match, so a later
// duplicate does not surface after the deletion.
void IniFile::deleteKey(const QString& section, const QString& key)
{
    refresh();
    bool inSection = false;
    bool removed = false;
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (it->kind == Kind::Section)
            inSection = sameName(it->name, section);
        if (inSection && it->kind == Kind::Key && sameName(it->name, key)) {
            it = m_lines.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        modified();
}

// Removes each header of that name together with every line up to the next header of another name,
// comments and blank lines included, in all blocks of that name.
void IniFile::eraseSection(const QString& section)
{
    refresh();
    bool inSection = false;
    bool removed = false;
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (it->kind == Kind::Section)
            inSection = sameName(it->name, section);
        if (inSection) {
            it = m_lines.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed)
        modified();
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeDate(const QString& section, const QString& key, const QDate& value)
{
    // An invalid date is written as "0", which reads back as dayZero().
    writeString(section, key, QString::number(value.isValid() ? dayZero().daysTo(value) : 0));
}

void IniFile::flush()
{
    // Inside a batch the lines hold writes not yet saved, so a reload here would lose them.
    if (m_batchDepth == 0)
        m_loaded = false;
}

void IniFile::modified()
{
    // Inside a batch only records that a save is due; Batch::commit() does it once.
    if (m_batchDepth > 0) {
        m_batchPending = true;
        return;
    }
    save();
}

void IniFile::discardChanges()
{
    m_loaded = false;
}

void IniFile::save()
{
    // Every failure discards the lines, so a write that did not reach the disk is not seen by the
    // next read either.
    const auto fail = [this](const QString& reason) {
        discardChanges();
        return SettingsError(QStringLiteral("Could not write the settings file \"%1\": %2").arg(m_path, reason));
    };
    if (m_inMemory) {
        discardChanges();
        throw SettingsError(QStringLiteral("A profile read from a handed-over file cannot be written."));
    }
    // A file that exists but could not be read is never replaced, even by a write that would
    // otherwise succeed.
    if (m_unreadable)
        throw fail(QStringLiteral("the file exists but could not be read (%1).").arg(m_readError));
    const QFileInfo info(m_path);
    // Checked here because QSaveFile does not create the folder.
    if (!info.absoluteDir().exists())
        throw fail(
            QStringLiteral("the folder \"%1\" does not exist.").arg(QDir::toNativeSeparators(info.absolutePath())));

    QByteArray data;
    if (m_bom)
        data.append(kBom);
    // Changed lines get the file's line end, unchanged ones their raw bytes plus '\n'; every line
    // is ended, so a file whose last line had no line end gains one.
    for (const Line& line : m_lines) {
        if (line.changed) {
            data.append(encode(line.text));
            data.append(m_eol);
        } else {
            data.append(line.raw); // keeps its own '\r' where it had one
            data.append('\n');
        }
    }

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw fail(file.errorString());
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        // Cancels the replacement so the target file is left as it was.
        file.cancelWriting();
        throw fail(reason);
    }
    if (!file.commit())
        throw fail(file.errorString());

    // After the commit, changed lines become raw bytes with '\r' in CRLF files, so the next save
    // writes them like lines that were read.
    for (Line& line : m_lines) {
        if (line.changed) {
            line.raw = encode(line.text);
            if (m_eol.size() == 2)
                line.raw.append('\r');
            line.changed = false;
        }
    }
    // Records the stamp of this program's own write, so refresh() does not reload for it.
    m_stamp = stamp();
}

// ------------------------------------------------------------------ Batch --

IniFile::Batch::Batch(IniFile& file)
    : m_file(file)
{
    // Only the outermost batch refreshes, before the depth rises, because refresh() no longer
    // reloads once a batch is open; nested batches only count.
    if (m_file.m_batchDepth == 0) {
        m_file.refresh();
        m_file.m_batchPending = false;
        m_file.m_batchAborted = false;
    }
    ++m_file.m_batchDepth;
}

IniFile::Batch::~Batch()
{
    if (m_done)
        return;
    // Marks the batch aborted so that an outer commit() throws rather than writing part of the
    // work; the outermost batch drops the pending writes.
    m_file.m_batchAborted = true;
    if (--m_file.m_batchDepth == 0 && m_file.m_batchPending) {
        m_file.m_batchPending = false;
        m_file.discardChanges();
    }
}

void IniFile::Batch::commit()
{
    if (m_done)
        return;
    // Set first, so the destructor does nothing after commit, even when commit throws.
    m_done = true;
    if (--m_file.m_batchDepth > 0)
        return;
    const bool pending = m_file.m_batchPending;
    m_file.m_batchPending = false;
    // A nested batch destroyed without commit poisons the whole batch: nothing is written and the
    // error is thrown here.
    if (m_file.m_batchAborted) {
        m_file.discardChanges();
        throw SettingsError(
            QStringLiteral("Settings for \"%1\" were not written: an earlier step failed.").arg(m_file.m_path));
    }
    if (pending)
        m_file.save();
}

} // namespace kiro
