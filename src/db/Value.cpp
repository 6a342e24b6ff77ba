/*
 * Converts values three ways: what callers assign into the storage form a row keeps, stored values
 * back into typed accessor results, and stored values into an ordering that matches SQLite's.
 * toStorage and the as* accessors share the same helpers (parseNumberText, readNumber,
 * boolFromText, parseDateTime), so text is read the same way on the way in and out. Every failed
 * conversion goes through conversionError, which throws FieldValueError carrying the field name
 * and the offending text. compare ranks values by sortClass before comparing within a class, so
 * mixed types order as null, number, text, blob.
 */
#include "db/Value.h"

#include "db/DatabaseError.h"
#include "db/FieldValueError.h"

#include <cstring>
#include <optional>

#include <cmath>
#include <limits>

namespace kiro::db::value {

namespace {

// Picks the reason from the type name: "integer" and "float" give notANumber, "date-time" gives
// notADate, and anything else, such as "boolean", gives notAValue. It never returns.
[[noreturn]] void conversionError(const QVariant& input, const QString& typeName, const QString& fieldName)
{
    QString reason = FieldValueError::notAValue();
    if (typeName == QLatin1String("integer") || typeName == QLatin1String("float"))
        reason = FieldValueError::notANumber();
    else if (typeName == QLatin1String("date-time"))
        reason = FieldValueError::notADate();
    throw FieldValueError(fieldName, input.toString(), reason);
}

// Bool counts as a number, so a boolean sorts among numbers and converts as 0 or 1 (true compared
// with 2 gives -1).
bool isNumberType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: return true;
    default: return false;
    }
}

// Dates and times sort with text because they are compared through their storageText form.
bool isStringType(int id)
{
    return id == QMetaType::QString || id == QMetaType::QDateTime || id == QMetaType::QDate || id == QMetaType::QTime;
}

// Booleans become "True"/"False". Doubles use 15 significant digits, so 0.1 gives "0.1" and 1e20
// gives "1e+20". Types not listed, such as QTime, fall back to QVariant::toString.
QString storageText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDateTime: return dateTimeToStorage(v.toDateTime());
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

// Maps UTF-16 code units so that comparing them orders by code point:
// surrogates (U+D800..DFFF, which encode code points above U+FFFF) must sort
// after U+E000..U+FFFF.
inline char16_t codePointOrder(char16_t u)
{
    // Worked values: U+E000 maps to 0xD800 and U+FFFF to 0xF7FF, while U+D800 maps to 0xF800 and
    // U+DFFF to 0xFFFF. All surrogates therefore land above every other unit, and units below
    // U+D800 stay as they are.
    if (u >= 0xD800) {
        return u >= 0xE000 ? char16_t(u - 0x800) : char16_t(u + 0x2000);
    }
    return u;
}

// Walks both views up to the shorter length. Folding happens only after a mismatch, and it moves
// only ASCII A-Z down to a-z, so "Apple" and "apple" give 0 when caseInsensitive is set. When one
// view is a prefix of the other it is smaller: "ab" against "abc" gives -1.
int compareText(QStringView a, QStringView b, bool caseInsensitive)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = pa[i];
        char16_t cb = pb[i];
        if (ca == cb) {
            continue;
        }
        if (caseInsensitive) {
            if (ca >= 'A' && ca <= 'Z') {
                ca += 32;
            }
            if (cb >= 'A' && cb <= 'Z') {
                cb += 32;
            }
            if (ca == cb) {
                continue;
            }
        }
        return codePointOrder(ca) < codePointOrder(cb) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The rank of the SQLite class: 0 null, 1 number, 2 text or date, 3 anything else (byte arrays and
// other types).
int sortClass(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return 0;
    }
    const int id = v.typeId();
    if (isNumberType(id)) {
        return 1;
    }
    if (isStringType(id)) {
        return 2;
    }
    return 3;
}

// Sets ok and returns an invalid QVariant on failure. For integers, plain toLongLong is tried
// first. The readNumber fallback accepts only whole values, so "12,0" gives 12 while "12.5" fails.
QVariant parseNumberText(const QString& text, bool integer, bool& ok)
{
    const QString t = text.trimmed();
    if (integer) {
        const qlonglong n = t.toLongLong(&ok);
        if (ok) {
            return n;
        }
        // "12.0" from a restructured float column is a fine integer.
        const std::optional<double> d = readNumber(t);
        ok = d && *d == std::floor(*d);
        return ok ? QVariant(static_cast<qlonglong>(*d)) : QVariant();
    }
    const std::optional<double> d = readNumber(t);
    ok = d.has_value();
    return ok ? QVariant(*d) : QVariant();
}

// Empty or blank text gives null rather than 0. Doubles are rounded half away from zero by llround
// (2.5 gives 3, -2.5 gives -3). The 9.2e18 bound keeps llround within long long. The result must
// then fit the field: Short allows -32768..32767 and every other type the int32 range, so 40000
// assigned to a Short throws outOfRange with "40000".
QVariant toIntegerStorage(const QVariant& input, FieldType type, const QString& fieldName)
{
    qlonglong n = 0;
    const int id = input.typeId();
    if (id == QMetaType::QString || id == QMetaType::QByteArray) {
        const QString text = input.toString();
        if (text.trimmed().isEmpty()) {
            return {};
        }
        bool ok = false;
        const QVariant v = parseNumberText(text, true, ok);
        if (!ok) {
            conversionError(input, QStringLiteral("integer"), fieldName);
        }
        n = v.toLongLong();
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
        const double d = input.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) {
            conversionError(input, QStringLiteral("integer"), fieldName);
        }
        n = std::llround(d);
    } else if (isNumberType(id)) {
        n = input.toLongLong();
    } else {
        conversionError(input, QStringLiteral("integer"), fieldName);
    }
    // Only Short narrows the range; Integer, and asInteger's calls, use the full int32 limits.
    const qlonglong lo =
        type == FieldType::Short ? std::numeric_limits<qint16>::min() : std::numeric_limits<qint32>::min();
    const qlonglong hi =
        type == FieldType::Short ? std::numeric_limits<qint16>::max() : std::numeric_limits<qint32>::max();
    if (n < lo || n > hi) {
        throw FieldValueError(fieldName, QString::number(n), FieldValueError::outOfRange());
    }
    return int(n);
}

// Words compare case-insensitively, but the digits must be exactly "1" or "0", so "2" or "10"
// gives nullopt and the caller throws.
std::optional<bool> boolFromText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t.compare(u"t", Qt::CaseInsensitive) == 0 ||
        t.compare(u"yes", Qt::CaseInsensitive) == 0 || t.compare(u"y", Qt::CaseInsensitive) == 0 || t == u"1") {
        return true;
    }
    if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t.compare(u"f", Qt::CaseInsensitive) == 0 ||
        t.compare(u"no", Qt::CaseInsensitive) == 0 || t.compare(u"n", Qt::CaseInsensitive) == 0 || t == u"0") {
        return false;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> readNumber(QStringView text)
{
    const QStringView t = text.trimmed();
    QString canonical;
    canonical.reserve(t.size());
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype start = i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
            canonical += t[i++];
        return i - start;
    };
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        canonical += t[i++];
    qsizetype mantissa = digits();
    if (i < t.size() && (t[i] == u'.' || t[i] == u',')) {
        canonical += u'.';
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        canonical += u'e';
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            canonical += t[i++];
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" fail.
        if (digits() == 0)
            return std::nullopt;
    }
    // Anything left over rejects the whole text. In "1,250.00" the scan stops at the second mark.
    if (i != t.size())
        return std::nullopt;
    bool ok = false;
    const double v = canonical.toDouble(&ok); // QString's own conversion is the C locale's
    // Values too large for a double, such as "1e400", are rejected here instead of becoming
    // infinity.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A width of 0 or less means no limit.
QString cutText(const QString& text, int width)
{
    // Code points never outnumber UTF-16 units, so text with no more units than the width never
    // needs cutting.
    if (width <= 0 || text.size() <= width) {
        return text;
    }
    // Count code points: a character beyond U+FFFF takes two UTF-16 units.
    qsizetype units = 0;
    int points = 0;
    while (units < text.size() && points < width) {
        // A high surrogate followed by another unit is one point that uses two units. Example with
        // width 2 and "a😀b" (4 units): a takes 1 unit, the emoji takes 2 more, points reaches 2,
        // so the result is left(3) = "a😀". A high surrogate in the last unit counts alone.
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
        ++points;
    }
    return units >= text.size() ? text : text.left(units);
}

// Invalid input gives an empty string. Other specs are converted to local time first, so a UTC
// value is stored as the local wall clock. The fixed layout with three fraction digits keeps
// stored texts sorting chronologically.
QString dateTimeToStorage(const QDateTime& dt)
{
    if (!dt.isValid()) {
        return {};
    }
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Fields are read at fixed positions, and digits() checks the length itself before reading. Any
// deviation, including trailing characters, gives an invalid QDateTime instead of a partial
// result.
QDateTime parseDateTime(QStringView t, Qt::TimeSpec spec)
{
    auto digits = [&](qsizetype pos, int count, int& out) {
        if (pos + count > t.size()) {
            return false;
        }
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const char16_t c = t[pos + i].unicode();
            if (c < '0' || c > '9') {
                return false;
            }
            v = v * 10 + (c - '0');
        }
        out = v;
        return true;
    };
    // The lambda captures t by reference, so trimming here also shifts the positions it reads.
    t = t.trimmed();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (!digits(0, 4, y) || t.size() < 10 || t[4] != u'-' || !digits(5, 2, mo) || t[7] != u'-' || !digits(8, 2, d)) {
        return {};
    }
    if (t.size() > 10) {
        if ((t[10] != u' ' && t[10] != u'T') || !digits(11, 2, h) || t.size() < 16 || t[13] != u':' ||
            !digits(14, 2, mi)) {
            return {};
        }
        qsizetype pos = 16;
        if (t.size() > pos) {
            if (t[pos] != u':' || !digits(pos + 1, 2, s)) {
                return {};
            }
            pos += 3;
            if (t.size() > pos) {
                if (t[pos] != u'.' && t[pos] != u',') {
                    return {};
                }
                // Any number of fraction digits is accepted, but only the first three count,
                // padded on the right: ".5" gives 500 ms and ".1234" gives 123 ms.
                int frac = 0;
                int n = 0;
                for (qsizetype i = pos + 1; i < t.size(); ++i) {
                    const char16_t c = t[i].unicode();
                    if (c < '0' || c > '9') {
                        return {};
                    }
                    if (n < 3) {
                        frac = frac * 10 + (c - '0');
                        ++n;
                    }
                }
                while (n < 3) {
                    frac *= 10;
                    ++n;
                }
                ms = frac;
            }
        }
    }
    // Values that pass the digit checks but are not real, such as month 13 or hour 24, are
    // rejected by QDate/QTime validation.
    const QDate date(y, mo, d);
    const QTime time(h, mi, s, ms);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time, spec);
}

// Null input is null for every type. Text is cut to size and Memo is never cut. For Boolean, any
// nonzero number is true, so 0.5 stores true.
QVariant toStorage(const QVariant& input, FieldType type, int size, const QString& fieldName)
{
    if (!input.isValid() || input.isNull()) {
        return {};
    }
    const int id = input.typeId();
    switch (type) {
    case FieldType::Text: return cutText(storageText(input), size);
    case FieldType::Memo: return storageText(input);
    case FieldType::Integer:
    case FieldType::Short: return toIntegerStorage(input, type, fieldName);
    case FieldType::Float: {
        if (id == QMetaType::QString || id == QMetaType::QByteArray) {
            const QString text = input.toString();
            if (text.trimmed().isEmpty()) {
                return {};
            }
            bool ok = false;
            const QVariant v = parseNumberText(text, false, ok);
            if (!ok) {
                conversionError(input, QStringLiteral("float"), fieldName);
            }
            return v;
        }
        if (!isNumberType(id)) {
            conversionError(input, QStringLiteral("float"), fieldName);
        }
        const double d = input.toDouble();
        if (!std::isfinite(d)) {
            conversionError(input, QStringLiteral("float"), fieldName);
        }
        return d;
    }
    case FieldType::Boolean: {
        if (id == QMetaType::QString || id == QMetaType::QByteArray) {
            const QString text = input.toString();
            if (text.trimmed().isEmpty()) {
                return {};
            }
            if (const auto b = boolFromText(text)) {
                return *b;
            }
            conversionError(input, QStringLiteral("boolean"), fieldName);
        }
        if (!isNumberType(id)) {
            conversionError(input, QStringLiteral("boolean"), fieldName);
        }
        return input.toDouble() != 0.0;
    }
    case FieldType::DateTime: {
        if (id == QMetaType::QDateTime) {
            const QDateTime dt = input.toDateTime();
            if (!dt.isValid()) {
                return {};
            }
            return dateTimeToStorage(dt);
        }
        if (id == QMetaType::QDate) {
            const QDate date = input.toDate();
            if (!date.isValid()) {
                return {};
            }
            // A bare date is stored as local midnight.
            return dateTimeToStorage(QDateTime(date, QTime(0, 0)));
        }
        if (id == QMetaType::QString) {
            const QString text = input.toString();
            if (text.trimmed().isEmpty()) {
                return {};
            }
            const QDateTime dt = parseDateTime(text);
            if (!dt.isValid()) {
                conversionError(input, QStringLiteral("date-time"), fieldName);
            }
            return dateTimeToStorage(dt);
        }
        // conversionError does not return, so control never falls into the Binary case.
        conversionError(input, QStringLiteral("date-time"), fieldName);
    }
    case FieldType::Binary:
        if (id == QMetaType::QString) {
            return input.toString().toUtf8();
        }
        return input.toByteArray();
    // Bytes are made exactly size long. With size 4, "abcdef" gives "abcd" and "ab" gives "ab"
    // followed by two zero bytes.
    case FieldType::Bytes: {
        QByteArray b = id == QMetaType::QString ? input.toString().toUtf8() : input.toByteArray();
        if (size > 0 && b.size() != size) {
            b.resize(size, '\0');
        }
        return b;
    }
    }
    // Reached only for a type value outside the enumerators handled above.
    return input;
}

// Unlike asDateTime, text that does not parse gives null here instead of throwing.
QVariant fromStorage(const QVariant& stored, FieldType type)
{
    if (type == FieldType::DateTime && stored.typeId() == QMetaType::QString) {
        const QDateTime dt = parseDateTime(stored.toString());
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    return stored;
}

QString asString(const QVariant& stored, FieldType type)
{
    if (!stored.isValid() || stored.isNull()) {
        return {};
    }
    // Only an all-zero fraction is dropped: a time ending "12:30:00.000" reads "12:30:00", while
    // ".250" is kept.
    if (type == FieldType::DateTime && stored.typeId() == QMetaType::QString) {
        // Drop a zero fraction so that dates read as people write them.
        QString s = stored.toString();
        if (s.endsWith(u".000")) {
            s.chop(4);
        }
        return s;
    }
    return storageText(stored);
}

// Int is returned as is. Doubles must lie within ±2147483647 before rounding. Text and other
// number types go through toIntegerStorage with the Integer range, so "12.0" gives 12 and "3e9"
// throws outOfRange.
int asInteger(const QVariant& stored, FieldType type, const QString& fieldName)
{
    if (!stored.isValid() || stored.isNull()) {
        return 0;
    }
    Q_UNUSED(type);
    const int id = stored.typeId();
    if (id == QMetaType::Int) {
        return stored.toInt();
    }
    if (id == QMetaType::Double) {
        const double d = stored.toDouble();
        if (std::fabs(d) > 2147483647.0) {
            conversionError(stored, QStringLiteral("integer"), fieldName);
        }
        return int(std::llround(d));
    }
    if (id == QMetaType::QString) {
        if (stored.toString().trimmed().isEmpty()) {
            return 0;
        }
        return toIntegerStorage(stored, FieldType::Integer, fieldName).toInt();
    }
    if (isNumberType(id)) {
        return toIntegerStorage(stored, FieldType::Integer, fieldName).toInt();
    }
    conversionError(stored, QStringLiteral("integer"), fieldName);
}

// Every number type, including Bool, converts directly (true gives 1.0). Text is read by
// readNumber. Any other type throws.
double asFloat(const QVariant& stored, FieldType type, const QString& fieldName)
{
    if (!stored.isValid() || stored.isNull()) {
        return 0.0;
    }
    Q_UNUSED(type);
    const int id = stored.typeId();
    if (isNumberType(id)) {
        return stored.toDouble();
    }
    if (id == QMetaType::QString) {
        if (stored.toString().trimmed().isEmpty()) {
            return 0.0;
        }
        bool ok = false;
        const QVariant v = parseNumberText(stored.toString(), false, ok);
        if (!ok) {
            conversionError(stored, QStringLiteral("float"), fieldName);
        }
        return v.toDouble();
    }
    conversionError(stored, QStringLiteral("float"), fieldName);
}

// Text that is not one of boolFromText's words falls through to the throw below, as do non-text,
// non-number types.
bool asBoolean(const QVariant& stored, FieldType type, const QString& fieldName)
{
    if (!stored.isValid() || stored.isNull()) {
        return false;
    }
    Q_UNUSED(type);
    const int id = stored.typeId();
    if (isNumberType(id)) {
        return stored.toDouble() != 0.0;
    }
    if (id == QMetaType::QString) {
        if (stored.toString().trimmed().isEmpty()) {
            return false;
        }
        if (const auto b = boolFromText(stored.toString())) {
            return *b;
        }
    }
    conversionError(stored, QStringLiteral("boolean"), fieldName);
}

// A QDateTime is returned unchanged. Text that does not parse throws, whereas fromStorage turns it
// into null.
QDateTime asDateTime(const QVariant& stored, FieldType type, const QString& fieldName)
{
    if (!stored.isValid() || stored.isNull()) {
        return {};
    }
    Q_UNUSED(type);
    if (stored.typeId() == QMetaType::QDateTime) {
        return stored.toDateTime();
    }
    if (stored.typeId() == QMetaType::QString) {
        if (stored.toString().trimmed().isEmpty()) {
            return {};
        }
        const QDateTime dt = parseDateTime(stored.toString());
        if (dt.isValid()) {
            return dt;
        }
    }
    conversionError(stored, QStringLiteral("date-time"), fieldName);
}

// Text is returned as its UTF-8 bytes, which matches how toStorage stores text given to Binary.
QByteArray asBytes(const QVariant& stored, FieldType type)
{
    Q_UNUSED(type);
    if (!stored.isValid() || stored.isNull()) {
        return {};
    }
    if (stored.typeId() == QMetaType::QString) {
        return stored.toString().toUtf8();
    }
    return stored.toByteArray();
}

// Values of different classes order by rank alone, so any number is below any text.
int compare(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    const int ca = sortClass(a);
    const int cb = sortClass(b);
    if (ca != cb) {
        return ca < cb ? -1 : 1;
    }
    switch (ca) {
    case 0: return 0;
    case 1: {
        const int ia = a.typeId();
        const int ib = b.typeId();
        // A pair of Int, LongLong or Bool values is compared exactly as long long, since doubles
        // lose precision above 2^53. Every other pair of numbers is compared as doubles.
        if ((ia == QMetaType::Int || ia == QMetaType::LongLong || ia == QMetaType::Bool) &&
            (ib == QMetaType::Int || ib == QMetaType::LongLong || ib == QMetaType::Bool)) {
            const qlonglong x = a.toLongLong();
            const qlonglong y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
            // Two QStrings are compared in place without copying. Dates are compared through their
            // stored ISO text.
            return compareText(*static_cast<const QString*>(a.constData()), *static_cast<const QString*>(b.constData()),
                               caseInsensitive);
        }
        return compareText(storageText(a), storageText(b), caseInsensitive);
    }
    default: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        // Blobs compare bytewise over the common length, and the shorter blob is smaller when one
        // is a prefix of the other.
        const int c = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    }
}

} // namespace kiro::db::value
