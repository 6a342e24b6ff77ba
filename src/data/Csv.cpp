/*
 * Splits delimited text into rows of fields in a single pass. parseCsv tracks whether it is inside
 * a quoted field and whether the current field has begun, and it closes fields at separators and
 * rows at line feeds. readCsvFile loads a file as UTF-8, drops a byte-order mark, and passes the
 * text to parseCsv, putting the file name in front of any error.
 */
#include "data/Csv.h"

#include <QFile>

#include <stdexcept>

namespace kiro {

QList<QStringList> parseCsv(const QString& text, QChar separator, bool keepBlankLines)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    int line = 1;
    // line counts every LF, including those inside quoted fields, so quoteLine names the physical
    // line where an unclosed quote began.
    int quoteLine = 0;
    const qsizetype n = text.size();

    auto endField = [&] {
        row.append(field);
        field.clear();
        fieldStarted = false;
    };
    auto endRow = [&] {
        // A line holding only "" also yields a single empty field, so it is dropped like a blank
        // line.
        endField();
        // A blank line is no record.
        if (keepBlankLines || !(row.size() == 1 && row.first().isEmpty()))
            rows.append(row);
        row.clear();
    };

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    // After the closing quote the field stays open and fieldStarted stays true.
                    // Characters up to the next separator are appended and any further quote is
                    // kept as text, so "ab"cd gives abcd.
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                // Inside quotes, a CR directly before an LF is dropped, so a CRLF break in a field
                // becomes a single LF. A lone CR is kept.
                if (!(c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')))
                    field += c;
            }
            continue;
        }
        // A quote opens a quoted field only as the first character of a field. A quote later in a
        // field is plain text: ab"c stays ab"c.
        if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            quoteLine = line;
        } else if (c == separator) {
            endField();
        } else if (c == QLatin1Char('\n')) {
            endRow();
            ++line;
        } else if (c == QLatin1Char('\r')) {
            // part of a CRLF line end
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        throw std::runtime_error(
            QStringLiteral("a quoted field that starts on line %1 is not closed").arg(quoteLine).toStdString());
    // The last line needs no line end and is closed here if it has any content. For a, the
    // trailing separator has already put "a" into the row, so the record becomes "a" and an empty
    // field.
    if (fieldStarted || !row.isEmpty())
        endRow();
    return rows;
}

QList<QStringList> readCsvFile(const QString& path, QChar separator, bool keepBlankLines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Could not read '%1': %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    // These three bytes are the UTF-8 byte-order mark. Removing them keeps it out of the first
    // field.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    try {
        return parseCsv(QString::fromUtf8(bytes), separator, keepBlankLines);
    } catch (const std::exception& e) {
        // The parse error is thrown again with the file's path in front, so the message names both
        // the file and the line.
        throw std::runtime_error(QStringLiteral("'%1': %2").arg(path, QString::fromUtf8(e.what())).toStdString());
    }
}

} // namespace kiro
