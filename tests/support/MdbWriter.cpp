/*
 * Builds a small Access database file in memory and saves it in one step. writeMdb turns the
 * public MdbTable descriptions into internal Tab and Col records and puts the catalogue table
 * listing them first. It then lays out the file page by page: an encrypted header, one shared page
 * of usage maps, and for each table a definition page from tableDefinition and a data page filled
 * by DataPage with rows from encodeRow. All multi-byte numbers go through the little-endian
 * helpers. A row or table that does not fit this one-page-per-table layout stops the write with a
 * reason, and no file is produced.
 */
#include "support/MdbWriter.h"

#include "core/Cp1252.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <array>
#include <cstring>

namespace kiro::test {

namespace {

// Every page, the header included, has this size, so a page starts at its number times kPage.
constexpr int kPage = 2048;
// 64 bytes cover pages 0 to 511, more than the two pages per table this writer makes.
constexpr int kMapBytes = 64; // one bit per page, page 0 upwards
// Both flags go into the flag byte of each column entry in tableDefinition.
constexpr int kFixedFlag = 0x01;
constexpr int kNullableFlag = 0x02;

// The reader's own column types.
enum : quint8 { Bool = 0x01, Int = 0x03, LongInt = 0x04, Double = 0x07, DateTime = 0x08, Text = 0x0a, Ole = 0x0b };

// Low byte first: put16(b, at, 0x0409) writes 09 then 04.
void put16(QByteArray& b, int at, quint16 v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    put32(b, 0, v);
    return b;
}

QByteArray le64(quint64 v)
{
    QByteArray b(8, '\0');
    for (int i = 0; i < 8; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// The raw IEEE bits are copied rather than converted, so the reader gets the exact double; memcpy
// avoids reading a double through an integer type.
QByteArray doubleBytes(double d)
{
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return le64(bits);
}

// The header page hides its block behind RC4 with a fixed key; with a
// database key of 0 the other pages stay plain.
void rc4(QByteArray& b, int at, int length)
{
    const std::array<quint8, 4> key{0xc7, 0xda, 0x39, 0x6b}; // 0x6b39dac7, little-endian
    std::array<quint8, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        b[at + n] = char(quint8(b[at + n]) ^ s[(s[i] + s[j]) & 0xff]);
    }
}

// size is the byte width for fixed types and the maximum encoded length for Text; Ole has no fixed
// part, so fixed() treats it like Text as variable.
struct Col {
    QByteArray name;
    quint8 type;
    int size;
    bool fixed() const { return type != Text && type != Ole; }
};

// rows hold values in column order; system marks the catalogue, which tableDefinition flags
// differently.
struct Tab {
    QByteArray name;
    QList<Col> cols;
    QList<QVariantList> rows;
    bool system = false;
};

// Data pages list their rows from the end of the page downwards; a data
// pointer is page << 8 | row.
class DataPage {
public:
    // Each data page starts with its type bytes and the page number of the table definition that
    // owns it.
    explicit DataPage(quint32 owner) : m_page(kPage, '\0')
    {
        m_page[0] = 0x01;
        m_page[1] = 0x01;
        put32(m_page, 4, owner);
    }
    // Rows fill from the end of the page downwards while the offset table grows up from byte 10,
    // and add refuses a row that would make the two meet. Example: on an empty page a 100-byte row
    // needs a header of 12, so it lands at 1948, slot 0 holds 1948, the count becomes 1 and the
    // free-space word at byte 2 becomes 1936.
    bool add(const QByteArray& row)
    {
        const int header = 10 + 2 * (m_count + 1);
        if (m_end - row.size() < header)
            return false;
        m_end -= int(row.size());
        std::memcpy(m_page.data() + m_end, row.constData(), size_t(row.size()));
        put16(m_page, 10 + 2 * m_count, quint16(m_end));
        put16(m_page, 8, quint16(++m_count));
        put16(m_page, 2, quint16(m_end - header));
        return true;
    }
    int count() const { return m_count; }
    const QByteArray& bytes() const { return m_page; }

private:
    QByteArray m_page;
    int m_end = kPage;
    int m_count = 0;
};

// A usage map of type 0: the map's first page, then one bit per page.
QByteArray usageMap(quint32 page)
{
    // Five header bytes (the type byte and the first page covered, here 0) and then the bitmap
    // with only the given page's bit set: page 5 sets bit 5 of byte 5, page 9 sets bit 1 of byte
    // 6.
    QByteArray map(5 + kMapBytes, '\0');
    map[0] = 0x00;
    put32(map, 1, 0);
    map[5 + int(page / 8)] = char(1 << (page % 8));
    return map;
}

// A row: its column count, the fixed columns at their offsets, the variable
// ones one after the other, then the end of data, the variable offsets in
// reverse, their count and the null mask (a set bit is a value; booleans
// are their bit).
QByteArray encodeRow(const Tab& t, const QVariantList& values, QString* error)
{
    // Fixed columns get a slot of their declared size even when null, so every row has the same
    // fixed part; a Bool has size 0 and takes no bytes.
    int fixedSize = 0;
    for (const Col& c : t.cols)
        if (c.fixed())
            fixedSize += c.size;
    QByteArray fixed(fixedSize, '\0');
    QByteArray var;
    QList<int> varOffsets;
    // One mask bit per column, rounded up to whole bytes: 6 columns need 1 byte, 9 need 2.
    QByteArray mask((t.cols.size() + 7) / 8, '\0');
    int fixedAt = 0;
    for (int i = 0; i < t.cols.size(); ++i) {
        const Col& c = t.cols[i];
        // Values missing at the end of a short list count as null.
        const QVariant v = i < values.size() ? values[i] : QVariant();
        // A false boolean leaves its bit clear, exactly like a null one, since the mask bit is the
        // boolean's value.
        const bool present = !v.isNull() && (c.type != Bool || v.toBool());
        if (present)
            mask[i / 8] = char(quint8(mask[i / 8]) | (1 << (i % 8)));
        QByteArray bytes;
        if (!v.isNull()) {
            switch (c.type) {
            // Int takes two bytes, so only the low half of the 32-bit value is kept.
            case Int: bytes = le32(quint32(v.toInt())).left(2); break;
            case LongInt: bytes = le32(quint32(v.toInt())); break;
            case Double: bytes = doubleBytes(v.toDouble()); break;
            case DateTime: {
                // Days since 30 December 1899, the time of day as the fraction.
                const QDateTime dt = v.toDateTime();
                // Example: 31 December 1999 at 13:30 is 36525 days after the base date plus
                // 48600000 / 86400000 = 0.5625, stored as 36525.5625.
                const double days = double(QDate(1899, 12, 30).daysTo(dt.date()))
                                    + dt.time().msecsSinceStartOfDay() / 86400000.0;
                bytes = doubleBytes(days);
                break;
            }
            case Text:
                bytes = toCp1252(v.toString());
                // The limit applies to the encoded bytes, not to the characters of the string.
                if (bytes.size() > c.size) {
                    if (error)
                        *error = QStringLiteral("text longer than column %1").arg(QString::fromLatin1(c.name));
                    return {};
                }
                break;
            default: break;
            }
        }
        if (c.fixed()) {
            // A value overwrites only the start of its slot; a null leaves the slot zeroed.
            fixed.replace(fixedAt, int(bytes.size()), bytes);
            fixedAt += c.size;
        } else {
            // Offsets count from the start of the row, past the column-count byte and the whole
            // fixed part.
            varOffsets.append(1 + fixedSize + int(var.size()));
            var += bytes;
        }
    }
    QByteArray row;
    row += char(t.cols.size());
    row += fixed;
    row += var;
    if (!varOffsets.isEmpty()) {
        row += char(1 + fixedSize + var.size()); // end of data
        // Written last column first, the reverse order the row layout expects.
        for (int i = int(varOffsets.size()) - 1; i >= 0; --i)
            row += char(varOffsets[i]);
        row += char(varOffsets.size());
    }
    row += mask;
    // Offsets are single bytes; longer rows would need a jump table.
    if (row.size() >= 256) {
        if (error)
            *error = QStringLiteral("row of %1 bytes in table %2").arg(row.size()).arg(QString::fromLatin1(t.name));
        return {};
    }
    return row;
}

// The table definition: header, one 18-byte entry per column, the names.
QByteArray tableDefinition(const Tab& t, quint32 usedMap, quint32 freeMap)
{
    // Type bytes and the 'VC' tag come first, the row count at 12, the column counts at 21 to 25,
    // the two usage-map pointers at 35 and 39, and column entries from 43.
    QByteArray page(kPage, '\0');
    page[0] = 0x02;
    page[1] = 0x01;
    page[2] = 'V';
    page[3] = 'C';
    int varCount = 0;
    for (const Col& c : t.cols)
        varCount += c.fixed() ? 0 : 1;
    put32(page, 12, quint32(t.rows.size()));
    page[20] = char(t.system ? 0x53 : 0x4e);
    put16(page, 21, quint16(t.cols.size()));
    put16(page, 23, quint16(varCount));
    put16(page, 25, quint16(t.cols.size()));
    put32(page, 35, usedMap);
    put32(page, 39, freeMap);
    // Each entry takes 18 bytes from 43 on, so the third column's entry begins at 43 + 2 * 18 =
    // 79.
    int at = 43;
    int fixedAt = 0, varAt = 0;
    for (int i = 0; i < t.cols.size(); ++i, at += 18) {
        const Col& c = t.cols[i];
        page[at] = char(c.type);
        put16(page, at + 1, quint16(i));
        // Variable columns are numbered among themselves in order; fixed ones get 0.
        put16(page, at + 3, quint16(c.fixed() ? 0 : varAt++));
        put16(page, at + 5, quint16(i));
        if (c.type == Text) {
            put16(page, at + 7, 0x409); // general sort order
            put16(page, at + 9, 1252);
        }
        page[at + 13] = char((c.fixed() ? kFixedFlag : 0) | kNullableFlag);
        // The fixed offset is the running sum of earlier fixed sizes: in the sample's Spare parts
        // table, Stock, Price, Delivered and Active get 0, 4, 12 and 20.
        put16(page, at + 14, quint16(c.fixed() ? fixedAt : 0));
        // Booleans store no bytes, so their length is written as 0.
        put16(page, at + 16, quint16(c.type == Bool ? 0 : c.size));
        if (c.fixed())
            fixedAt += c.size;
    }
    for (const Col& c : t.cols) {
        // Names follow the entries, each as a one-byte length and then its bytes.
        page[at++] = char(c.name.size());
        page.replace(at, int(c.name.size()), c.name);
        at += int(c.name.size());
    }
    // The word at 8 holds the length of the definition counted from byte 8 to the end of the
    // names.
    put32(page, 8, quint32(at - 8));
    return page;
}

// Maps the public column types to the reader's codes with their byte widths; only Text keeps the
// caller's size.
Col column(const MdbColumn& c)
{
    switch (c.type) {
    case MdbColumn::Type::Text: return {toCp1252(c.name), Text, c.size};
    case MdbColumn::Type::Long: return {toCp1252(c.name), LongInt, 4};
    case MdbColumn::Type::Double: return {toCp1252(c.name), Double, 8};
    case MdbColumn::Type::DateTime: return {toCp1252(c.name), DateTime, 8};
    case MdbColumn::Type::Boolean: return {toCp1252(c.name), Bool, 0};
    }
    return {};
}

} // namespace

bool writeMdb(const QString& path, const QList<MdbTable>& tables, QString* error)
{
    // Pages: 0 header, 1 usage maps, then definition and data page per
    // table, the catalogue first at page 2 where the reader looks for it.
    QList<Tab> tabs;
    // The catalogue is laid out like a user table as index 0, so it takes pages 2 and 3.
    Tab catalogue{"MSysObjects",
                  {{"Id", LongInt, 4},
                   {"ParentId", LongInt, 4},
                   {"Name", Text, 64},
                   {"Type", Int, 2},
                   {"Flags", LongInt, 4},
                   {"LvProp", Ole, 0}},
                  {},
                  true};
    const quint32 systemFlags = 0x80000002u;
    catalogue.rows.append({2, 0, QStringLiteral("MSysObjects"), 1, int(systemFlags), QVariant()});
    for (int i = 0; i < tables.size(); ++i)
        catalogue.rows.append({2 + 2 * (i + 1), 0, tables[i].name, 1, 0, QVariant()});
    tabs.append(catalogue);
    for (const MdbTable& t : tables) {
        Tab tab{toCp1252(t.name), {}, t.rows};
        for (const MdbColumn& c : t.columns)
            tab.cols.append(column(c));
        tabs.append(tab);
    }

    // The buffer is zero-filled; four tabs (the catalogue and three tables) give 2 + 8 = 10 pages.
    QByteArray file(kPage * (2 + 2 * tabs.size()), '\0');
    QByteArray header(kPage, '\0');
    header[1] = 0x01;
    // The 16 bytes include the trailing NUL, hence the explicit length.
    header.replace(4, 16, QByteArray("Standard Jet DB\0", 16));
    put32(header, 0x14, 0); // version 3
    put16(header, 0x3a, 0x409);
    put16(header, 0x3c, 1252);
    put32(header, 0x3e, 0); // database key: no encryption of the other pages
    // This must follow the field writes above, because it scrambles the header bytes from 0x18 on
    // in place, including the ones just set.
    rc4(header, 0x18, 126);
    file.replace(0, kPage, header);

    // The map page belongs to no table, so its owner is 0; each table adds two maps to it.
    DataPage maps(0);
    for (int i = 0; i < tabs.size(); ++i) {
        const quint32 defPage = quint32(2 + 2 * i);
        const quint32 dataPage = defPage + 1;
        // The used map is row usedRow and the free map usedRow + 1, and a pointer is page 1
        // shifted by 8 plus the row: the second table's maps are 0x102 and 0x103.
        const int usedRow = maps.count();
        // Each map takes 69 bytes plus a 2-byte slot, so the page holds 28 maps, 14 tables
        // counting the catalogue; one more triggers this error.
        if (!maps.add(usageMap(dataPage)) || !maps.add(usageMap(dataPage))) {
            if (error)
                *error = QStringLiteral("too many tables");
            return false;
        }
        file.replace(int(defPage) * kPage, kPage,
                     tableDefinition(tabs[i], 1u << 8 | quint32(usedRow), 1u << 8 | quint32(usedRow + 1)));
        DataPage data(defPage);
        for (const QVariantList& values : tabs[i].rows) {
            const QByteArray row = encodeRow(tabs[i], values, error);
            // An empty result always means failure, since a valid row holds at least the
            // column-count byte, and encodeRow has already set error.
            if (row.isEmpty())
                return false;
            if (!data.add(row)) {
                if (error)
                    *error = QStringLiteral("table %1 does not fit one page").arg(QString::fromLatin1(tabs[i].name));
                return false;
            }
        }
        // Pages are copied into the in-memory file only, so a later failure still writes nothing
        // to disk.
        file.replace(int(dataPage) * kPage, kPage, data.bytes());
    }
    // The map page is placed last because every table's maps must be added to it first.
    file.replace(kPage, kPage, maps.bytes());

    // QSaveFile replaces path only on commit, so a failed write leaves any existing file
    // untouched.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

QList<MdbTable> sampleMdbTables()
{
    using T = MdbColumn::Type;
    // Dates without hours are midnight, which gives whole-day values.
    const auto at = [](int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); };
    // The name has a space, the text is non-ASCII, and the third row leaves four columns null
    // while its boolean stays true.
    MdbTable spares{QStringLiteral("Spare parts"),
                    {{QStringLiteral("Name"), T::Text, 30},
                     {QStringLiteral("Description"), T::Text, 60},
                     {QStringLiteral("Stock"), T::Long},
                     {QStringLiteral("Price"), T::Double},
                     {QStringLiteral("Delivered"), T::DateTime},
                     {QStringLiteral("Active"), T::Boolean}},
                    {{QStringLiteral("ZEK-100"), QStringLiteral("Pumpenhäuse, Größe 2"), 12, 1234.5, at(2024, 3, 5), true},
                     {QStringLiteral("ZEK-200"), QStringLiteral("Joint d'étanchéité – 40 €"), -3, 0.25,
                      at(1999, 12, 31, 13, 30), false},
                     {QStringLiteral("ZEK-300"), QVariant(), QVariant(), QVariant(), QVariant(), true}}};
    MdbTable customers{QStringLiteral("Customers"),
                       {{QStringLiteral("ID"), T::Text, 33}, {QStringLiteral("Company"), T::Text, 50}},
                       {{QStringLiteral("C1"), QStringLiteral("Ærø Pumper A/S")}}};
    // A table with one column and no rows: its data page holds nothing, but the catalogue still
    // lists it.
    MdbTable empty{QStringLiteral("Empty"), {{QStringLiteral("Note"), T::Text, 20}}, {}};
    return {spares, customers, empty};
}

QString sampleMdbPath()
{
    return QStringLiteral(KIRO_TEST_SOURCE_DIR "/tests/import/samples/Parts.mdb");
}

} // namespace kiro::test
