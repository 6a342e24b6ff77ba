/*
 * Reads a POP file into memory and answers key lookups on its lines. load reads the bytes and
 * hands them to parse. parse strips a UTF-8 byte order mark and refuses empty, binary or
 * unterminated input. It then decodes the text as UTF-8, or else as Windows-1252, splits it into
 * lines, and checks that each non-blank line holds a semicolon and that no product or accessory
 * name key lacks a value. The kept lines, blank ones included, back find and findAll, which match
 * keys as line prefixes; productKey and accessoryKey build those keys.
 */
#include "pop/PopFile.h"

#include "core/Cp1252.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kiro::pop {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QString fail(const QString& key, const QVariantList& args)
{
    return formatMessage(MsgText(key), args);
}

bool isValidUtf8(const QByteArray& bytes)
{
    // One call over the whole buffer; any invalid sequence sets hasError, and the caller then
    // decodes the bytes as Windows-1252 instead.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(bytes));
    return !decoder.hasError();
}

QString rightTrimmed(const QString& text)
{
    qsizetype end = text.size();
    // Only spaces and tabs are dropped, so a value keeps its leading blanks.
    while (end > 0 && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.left(end);
}

bool isNameKey(const QString& line, qsizetype& keyLength)
{
    // "n;P;N;" and "n;m;N;": two numbers (or a number and P) and N.
    const QStringList parts = line.split(u';');
    if (parts.size() < 4 || parts.at(2) != u"N")
        return false;
    bool ok = false;
    parts.at(0).toInt(&ok);
    if (!ok)
        return false;
    if (parts.at(1) != u"P") {
        parts.at(1).toInt(&ok);
        if (!ok)
            return false;
    }
    // The key's length is the two parts plus "N" and three semicolons: for "12;P;N;Box", 2 + 1 + 4
    // = 7, so mid(7) is the value "Box".
    keyLength = parts.at(0).size() + parts.at(1).size() + 4; // "n;P;N;"
    return true;
}

} // namespace

bool PopFile::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = fail(s("The POP file %s could not be read:\n%s"), {QDir::toNativeSeparators(path), f.errorString()});
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A read can fail after a successful open; both cases give the same message.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = fail(s("The POP file %s could not be read:\n%s"), {QDir::toNativeSeparators(path), f.errorString()});
        return false;
    }
    return parse(bytes, path, error);
}

bool PopFile::parse(const QByteArray& raw, const QString& name, QString* error)
{
    m_path = name;
    m_lines.clear();
    // Every refusal passes the file's name as the first argument and leaves no lines behind, so a
    // failed parse never keeps a previous file's content.
    auto refuse = [&](const char* key, const QVariantList& more) {
        QVariantList args{QDir::toNativeSeparators(name)};
        args += more;
        if (error)
            *error = fail(s(key), args);
        m_lines.clear();
        return false;
    };
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.trimmed().isEmpty())
        return refuse("The POP file %s is empty.", {});
    // Text has no control characters but tab and the line ends.
    // A CR ends a line only before its LF.
    int line = 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto u = static_cast<unsigned char>(bytes.at(i));
        if (u == '\n')
            ++line;
        else if ((u < 0x20 && u != '\t' && u != '\r') || u == 0x7F ||
                 (u == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) != '\n'))
            return refuse("The POP file %s is not a text file (line %d).", {line});
    }
    if (!bytes.endsWith('\n'))
        return refuse("The POP file %s ends in the middle of line %d: it is incomplete.", {line});
    const QString text = isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromCp1252(bytes);
    QStringList lines = text.split(u'\n');
    // Blank lines are kept, so index i + 1 stays the line's number in the file.
    lines.removeLast(); // after the last line end
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString& l = lines[i];
        if (l.endsWith(u'\r'))
            l.chop(1);
        if (l.trimmed().isEmpty())
            continue;
        if (!l.contains(u';'))
            return refuse("The POP file %s holds no key and value in line %d.", {int(i + 1)});
        qsizetype keyLength = 0;
        if (isNameKey(l, keyLength) && l.mid(keyLength).trimmed().isEmpty())
            return refuse("The POP file %s names no product or accessory in line %d: the key %s has no value.",
                          {int(i + 1), l.left(keyLength)});
    }
    m_lines = lines;
    return true;
}

std::optional<PopFile::Value> PopFile::find(const QString& key) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString& l = m_lines.at(i);
        // The key must match at its full length: "1;1;N;" does not match "1;10;N;X", because the
        // fourth character is '0' there, not ';'.
        if (l.startsWith(key))
            return Value{rightTrimmed(l.mid(key.size(), kMaxValue)), int(i + 1)};
    }
    return std::nullopt;
}

QList<PopFile::Value> PopFile::findAll(const QString& key) const
{
    QList<Value> values;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString& l = m_lines.at(i);
        if (l.startsWith(key))
            values.append(Value{l.mid(key.size(), kMaxValue), int(i + 1)});
    }
    return values;
}

bool FindPOPValue(const PopFile& file, const QString& key, QString& value)
{
    const auto found = file.find(key);
    if (!found)
        return false;
    // value is left untouched when the key is missing.
    value = found->text;
    return true;
}

QString productKey(int n, const QString& suffix)
{
    // productKey(3, "S101") gives "3;P;S101;"; accessoryKey(3, 2, "N") gives "3;2;N;".
    return QStringLiteral("%1;P;%2;").arg(n).arg(suffix);
}

QString accessoryKey(int n, int m, const QString& suffix)
{
    return QStringLiteral("%1;%2;%3;").arg(n).arg(m).arg(suffix);
}

} // namespace kiro::pop
