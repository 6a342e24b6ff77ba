/*
 * Turns values read from an import source into values for a destination field, refusing with an
 * ImportError whose message says why. convertForField treats empty text as null, then lets the
 * field's type decide which kinds of value are accepted and how text is read. Numbers go through
 * strictNumber; dates go through the database layer's parser and then slashDate.
 * ImportValue::toText gives each kind the text form used for text fields, messages and previews.
 * The file also holds the two token strings and converts between spreadsheet column letters and
 * numbers.
 */
#include "import/ImportData.h"

#include "db/Value.h"

#include <QLocale>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace kiro::import {

QString ImportValue::toText() const
{
    switch (kind) {
    case Kind::Null:
        return {};
    case Kind::Text:
        return value.toString();
    case Kind::Number:
        // Integers print without a decimal point. Other numbers use the shortest form that reads
        // back as the same double, so 0.1 prints as "0.1".
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
            return QString::number(value.toLongLong());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case Kind::DateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case Kind::Boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Bytes:
        return QStringLiteral("(%1 bytes)").arg(value.toByteArray().size());
    }
    return {};
}

QStringList IDataDestination::fieldNames() const
{
    QStringList names;
    for (const DestField& f : fields())
        names << f.name;
    return names;
}

QString lineBreakToken()
{
    // The tokens are matched as exact text by encodeLines, decodeLines and the copy, so changing
    // either changes how stored definitions read.
    return QStringLiteral("\u00A4n\u00A4");
}

QString identifierToken()
{
    return QStringLiteral("\u00A4id\u00A4");
}

namespace {

// Text that is empty or contains a comma or space gives no value; any other text goes to the
// database layer's number reader.
std::optional<double> strictNumber(const QString& text)
{
    // The project's one reading of number text, without the decimal comma:
    // "1,250" from a sheet is a thousands separator as often as a decimal mark.
    if (text.isEmpty() || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char(' ')))
        return std::nullopt;
    return db::value::readNumber(text);
}

// Reads at most maxDigits digits and moves pos past them; returns false when none were read. For
// example, "123" with maxDigits 2 gives 12 and leaves pos on the "3".
bool readInt(QStringView text, qsizetype& pos, int maxDigits, int& out)
{
    const qsizetype start = pos;
    out = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos].isDigit())
        out = out * 10 + text[pos++].digitValue();
    return pos > start;
}

// The converter's dates, M/D/YYYY with a time when the cell had one
// ("h:mm[:ss]", maybe AM/PM), as a wall-clock date and time.
QDateTime slashDate(const QString& text)
{
    const QStringView t(text);
    qsizetype pos = 0;
    int month = 0, day = 0, year = 0;
    // Month and day take one or two digits and the year exactly four, so "3/7/" followed by a
    // four-digit year gives March 7.
    if (!readInt(t, pos, 2, month) || pos >= t.size() || t[pos++] != QLatin1Char('/') || !readInt(t, pos, 2, day) ||
        pos >= t.size() || t[pos++] != QLatin1Char('/'))
        return {};
    const qsizetype yearStart = pos;
    if (!readInt(t, pos, 4, year) || pos - yearStart != 4)
        return {};
    int hour = 0, minute = 0, second = 0;
    if (pos < t.size()) {
        // The time may follow a space or a 'T'.
        if (t[pos] != QLatin1Char(' ') && t[pos] != QLatin1Char('T'))
            return {};
        ++pos;
        if (!readInt(t, pos, 2, hour) || pos >= t.size() || t[pos++] != QLatin1Char(':') || !readInt(t, pos, 2, minute))
            return {};
        if (pos < t.size() && t[pos] == QLatin1Char(':')) {
            ++pos;
            if (!readInt(t, pos, 2, second))
                return {};
        }
        // The rest is compared in upper case after trimming. Anything other than AM, PM or nothing
        // is refused. For example, 1:05 PM gives 13:05, 12:30 AM gives 00:30, and 12:30 PM stays
        // 12:30.
        const QString rest = t.mid(pos).trimmed().toString().toUpper();
        if (rest == QLatin1String("PM") && hour < 12)
            hour += 12;
        else if (rest == QLatin1String("AM") && hour == 12)
            hour = 0;
        else if (!rest.isEmpty() && rest != QLatin1String("AM") && rest != QLatin1String("PM"))
            return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // QDate refuses impossible days such as 2/30, and QTime refuses hours above 23.
    if (!date.isValid() || !time.isValid())
        return {};
    // Built as UTC so that the wall-clock reading is kept without any shift, like the other dates
    // convertForField returns.
    return QDateTime(date, time, Qt::UTC);
}

[[noreturn]] void refuse(const QString& reason)
{
    throw ImportError(reason);
}

QString quoted(const QString& text)
{
    // Long texts are cut to 60 characters plus "..." so that messages stay short.
    return QLatin1Char('"') + (text.size() > 60 ? text.left(60) + QStringLiteral("...") : text) + QLatin1Char('"');
}

} // namespace

// When cut is given, it tells whether text was shortened; mustNotCut turns shortening into an
// error instead.
QVariant convertForField(const ImportValue& value, const DestField& field, bool mustNotCut, bool* cut)
{
    using db::FieldType;
    if (cut)
        *cut = false;
    ImportValue v = value;
    // Only truly empty text becomes null. For an Integer or Float field, text of only spaces trims
    // to empty and is refused as not a number.
    if (v.kind == ImportValue::Kind::Text && v.value.toString().isEmpty())
        v = ImportValue::null();
    if (v.isNull()) {
        if (field.required)
            refuse(QStringLiteral("a value is required"));
        return {};
    }
    // Number, boolean and date readings use the trimmed text; text fields use the untrimmed toText
    // form.
    const QString text = v.kind == ImportValue::Kind::Text ? v.value.toString().trimmed() : QString();
    switch (field.type) {
    case FieldType::Text:
    case FieldType::Memo: {
        if (v.kind == ImportValue::Kind::Bytes)
            refuse(QStringLiteral("bytes cannot go into a text field"));
        QString t = v.toText();
        // Only Text fields with a positive size are limited; Memo fields and size 0 take any
        // length. For example, "abcdefg" into size 5 is shortened by cutText and sets cut.
        if (field.type == FieldType::Text && field.size > 0 && t.size() > field.size) {
            if (mustNotCut)
                refuse(QStringLiteral("%1 is longer than the field's %2 characters").arg(quoted(t)).arg(field.size));
            t = db::value::cutText(t, field.size);
            if (cut)
                *cut = true;
        }
        return t;
    }
    case FieldType::Integer:
    case FieldType::Short: {
        double d = 0;
        if (v.kind == ImportValue::Kind::Text) {
            const auto n = strictNumber(text);
            if (!n)
                refuse(QStringLiteral("%1 is not a whole number").arg(quoted(text)));
            d = *n;
        } else if (v.kind == ImportValue::Kind::Number) {
            d = v.value.toDouble();
        } else if (v.kind == ImportValue::Kind::Boolean) {
            d = v.value.toBool() ? 1 : 0;
        } else {
            refuse(QStringLiteral("%1 is not a whole number").arg(quoted(v.toText())));
        }
        // Fractions are refused rather than rounded, so a number 2.5 fails and 2.0 gives 2.
        if (d != std::floor(d))
            refuse(QStringLiteral("%1 is not a whole number").arg(quoted(v.toText())));
        // Short fields take -32768 to 32767 and Integer fields the range of int. The check runs on
        // the double, so an out-of-range value never reaches the int cast.
        const double lo = field.type == FieldType::Short ? -32768.0 : double(std::numeric_limits<int>::min());
        const double hi = field.type == FieldType::Short ? 32767.0 : double(std::numeric_limits<int>::max());
        if (d < lo || d > hi)
            refuse(QStringLiteral("%1 is outside the field's range %2 to %3")
                       .arg(quoted(v.toText()))
                       .arg(qlonglong(lo))
                       .arg(qlonglong(hi)));
        return int(d);
    }
    case FieldType::Float: {
        if (v.kind == ImportValue::Kind::Number)
            return v.value.toDouble();
        if (v.kind == ImportValue::Kind::Text) {
            const auto n = strictNumber(text);
            if (!n)
                refuse(QStringLiteral("%1 is not a number (decimals follow a \".\", without thousands separators)")
                           .arg(quoted(text)));
            return *n;
        }
        refuse(QStringLiteral("%1 is not a number").arg(quoted(v.toText())));
    }
    case FieldType::Boolean: {
        if (v.kind == ImportValue::Kind::Boolean)
            return v.value.toBool();
        // Text is trimmed and lower-cased, so " Yes " is true. Numbers compare by their toText
        // form, so 1.0 also reads as "1" and gives true.
        const QString t = v.kind == ImportValue::Kind::Text ? text.toLower() : v.toText();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes"))
            return true;
        if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no"))
            return false;
        refuse(QStringLiteral("%1 is not a yes/no value (1, 0, true, false, yes or no)").arg(quoted(v.toText())));
    }
    case FieldType::DateTime: {
        if (v.kind == ImportValue::Kind::DateTime) {
            const QDateTime dt = v.value.toDateTime();
            // A date that is not UTC keeps its wall-clock date and time and is relabelled UTC, not
            // converted.
            return dt.timeSpec() == Qt::UTC ? dt : QDateTime(dt.date(), dt.time(), Qt::UTC);
        }
        if (v.kind == ImportValue::Kind::Text) {
            // The database layer's format is tried first; m/d/yyyy is only the fallback.
            QDateTime dt = db::value::parseDateTime(text, Qt::UTC);
            if (!dt.isValid())
                dt = slashDate(text);
            if (dt.isValid())
                return dt;
        }
        refuse(QStringLiteral("%1 is not a date (yyyy-mm-dd or m/d/yyyy)").arg(quoted(v.toText())));
    }
    case FieldType::Binary:
    case FieldType::Bytes:
        if (v.kind != ImportValue::Kind::Bytes)
            refuse(QStringLiteral("%1 cannot go into a field of bytes").arg(quoted(v.toText())));
        return v.value.toByteArray();
    }
    refuse(QStringLiteral("the field's type is not supported"));
}

// Bijective base 26: 1 is A, 26 is Z, 27 is AA and 28 is AB. Zero or a negative number gives an
// empty string.
QString columnLetters(int column)
{
    QString letters;
    while (column > 0) {
        const int rem = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rem));
        column = (column - 1) / 26;
    }
    return letters;
}

// The inverse of columnLetters, ignoring case. Empty text, more than six letters or any non-letter
// returns 0. "ab" gives 1×26+2 = 28, and six letters keep the result within int.
int columnNumber(const QString& letters)
{
    if (letters.isEmpty() || letters.size() > 6)
        return 0;
    int n = 0;
    for (const QChar c : letters) {
        const QChar u = c.toUpper();
        if (u < QLatin1Char('A') || u > QLatin1Char('Z'))
            return 0;
        n = n * 26 + (u.unicode() - u'A' + 1);
    }
    return n;
}

} // namespace kiro::import
