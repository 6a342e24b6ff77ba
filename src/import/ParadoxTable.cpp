/*
 * Reads a legacy Paradox table for import. The constructor first checks the .DB header and its
 * chain of data blocks by hand, then opens the file with pxlib and collects the field names, types
 * and lengths. When any field is a memo or blob, it also loads the whole .MB memo file into
 * memory. record() has pxlib fill one fixed-size buffer per call and converts each field by
 * walking that buffer with the field lengths in order; memo and blob fields are resolved by
 * readBlob against the loaded memo bytes, and text goes through decode with the header's code
 * page. ParadoxSource wraps one table and keeps the current record index and its converted values.
 */
#include "import/ParadoxTable.h"

#include "core/Cp1252.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// pxlib declares its C functions without C linkage for C++.
extern "C" {
#include <paradox.h>
}

#include <iconv.h>

#include <cstring>

namespace kiro::import {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Little-endian 16-bit read at `at`; the caller must make sure at + 1 lies inside `b`. For the
// bytes 0x34 0x12 it gives 0x1234.
quint16 u16(const QByteArray& b, int at)
{
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

// Little-endian 32-bit read made of two u16 reads, with the lower half first.
quint32 u32(const QByteArray& b, int at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

QDate dayNumber(long days)
{
    // Day 1 is 1 January of year 1.
    if (days <= 0)
        return {};
    int y = 0, m = 0, d = 0;
    // The constant moves the table's day number onto the scale PX_SdnToGregorian takes; zero or
    // negative days return an invalid QDate, which callers treat as no value.
    PX_SdnToGregorian(days + 1721425L, &y, &m, &d);
    return QDate(y, m, d);
}

} // namespace

// pxlib's error callback; `data` is the ParadoxTable set as errorhandler_user_data. Only the first
// message since m_error was last cleared is kept, so later follow-up errors do not replace the
// cause.
void paradoxError(px_doc*, int, const char* message, void* data)
{
    auto* table = static_cast<ParadoxTable*>(data);
    if (table && table->m_error.isEmpty())
        table->m_error = QString::fromLocal8Bit(message).trimmed();
}

// The checks run in order and the first one that fails gives the message, so later checks can rely
// on earlier ones, for example a record size of at least 1 before it is divided by.
QString ParadoxTable::checkHeader(const QByteArray& head, qint64 fileSize)
{
    if (head.size() < 0x58 || fileSize < 0x58)
        return QStringLiteral("it is too short for a table");
    const int recordSize = u16(head, 0x00);
    const int headerSize = u16(head, 0x02);
    const int fileType = quint8(head[0x04]);
    const int maxTableSize = quint8(head[0x05]);
    const quint32 records = u32(head, 0x06);
    const int fileBlocks = u16(head, 0x0C);
    const int fields = u16(head, 0x21);
    if (fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB)
        return QStringLiteral("it is not a table");
    // The encryption key; 0xFF00FF00 there means "see the second key" (newer files).
    quint32 key = u32(head, 0x25);
    if (key == 0xff00ff00u)
        key = head.size() >= 0x60 ? u32(head, 0x5c) : 0;
    if (key != 0)
        return QStringLiteral("it is password-protected; remove the password in the old program first");
    if (maxTableSize < 1 || maxTableSize > 32)
        return QStringLiteral("its block size is not valid");
    // maxTableSize counts units of 0x400 bytes, so the accepted 1..32 gives blocks of 1 KiB to 32
    // KiB.
    const qint64 blockSize = qint64(maxTableSize) * 0x400;
    if (headerSize < 0x58 || headerSize > fileSize)
        return QStringLiteral("its header does not fit the file");
    // Each field needs two bytes after the fixed 0x58-byte part, so 255 fields need a header of at
    // least 0x58 + 510 bytes.
    if (fields < 1 || fields > 255 || 0x58 + fields * 2 > headerSize)
        return QStringLiteral("its number of fields is not valid");
    // Each block keeps 6 bytes for its own header, so at least one record must fit in the rest.
    if (recordSize < 1 || recordSize > blockSize - 6)
        return QStringLiteral("its record size is not valid");
    if (qint64(headerSize) + qint64(fileBlocks) * blockSize > fileSize)
        return QStringLiteral("it is cut short (%1 blocks announced)").arg(fileBlocks);
    // Example: 2 KiB blocks and 100-byte records give (2048 − 6) / 100 = 20 records per block, so
    // 5 blocks can hold at most 100 records.
    const qint64 perBlock = (blockSize - 6) / recordSize;
    if (qint64(records) > qint64(fileBlocks) * perBlock)
        return QStringLiteral("it claims %1 records, more than it can hold").arg(records);
    return {};
}

// Follows the blocks from the first block number in the header through each block's next-block
// number and sums their records. It must run only after checkHeader accepted `head`, because that
// guarantees a non-zero record size and block size.
QString ParadoxTable::checkBlocks(QFile& file, const QByteArray& head)
{
    // pxlib follows the chain of data blocks without checking it: a loop or
    // a block outside the file would keep it reading for ever.
    const int recordSize = u16(head, 0x00);
    const qint64 headerSize = u16(head, 0x02);
    const qint64 blockSize = qint64(quint8(head[0x05])) * 0x400;
    const quint32 records = u32(head, 0x06);
    const int fileBlocks = u16(head, 0x0C);
    int block = u16(head, 0x0E);
    // An empty table may have no blocks or no first block, and then there is no chain to walk.
    if (records == 0 && (fileBlocks == 0 || block == 0))
        return {};
    // Indexed by block number 1..fileBlocks; meeting a block a second time means the chain loops.
    QList<bool> seen(fileBlocks + 1, false);
    qint64 counted = 0;
    while (block != 0) {
        if (block > fileBlocks || seen[block])
            return QStringLiteral("its data blocks are not linked soundly");
        seen[block] = true;
        // Block n starts after the header, (n − 1) block sizes in.
        if (!file.seek(headerSize + qint64(block - 1) * blockSize))
            return QStringLiteral("its data blocks are not linked soundly");
        const QByteArray blockHead = file.read(6);
        if (blockHead.size() < 6)
            return QStringLiteral("it is cut short");
        // The records in a block are derived as addDataSize / recordSize + 1: with 100-byte
        // records, 400 counts 5, 0 counts 1 and −100 counts an empty block.
        const qint16 addDataSize = qint16(u16(blockHead, 4));
        // These bounds keep the derived count between 0 and the number of records a block can
        // hold.
        if (addDataSize < -recordSize || addDataSize > blockSize - 6 - recordSize)
            return QStringLiteral("a data block of it is damaged");
        counted += addDataSize / recordSize + 1;
        // The first word of a block header is the next block's number, and 0 ends the chain.
        block = u16(blockHead, 0);
    }
    if (counted != qint64(records))
        return QStringLiteral("it claims %1 records but holds %2").arg(records).arg(counted);
    return {};
}

// Up to 0x800 bytes of header are read. The block checks run only once the header has passed, and
// the QFile is closed before pxlib opens the file itself.
ParadoxTable::ParadoxTable(const QString& path)
    : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError(QStringLiteral("The table %1 cannot be read.").arg(shown(path)));
    const QByteArray head = file.read(0x800);
    QString bad = checkHeader(head, file.size());
    if (bad.isEmpty())
        bad = checkBlocks(file, head);
    file.close();
    if (!bad.isEmpty())
        throw ImportError(QStringLiteral("The table %1 cannot be read: %2.").arg(shown(path), bad));

    m_doc = PX_new2(paradoxError, nullptr, nullptr, nullptr);
    if (!m_doc)
        throw ImportError(QStringLiteral("The table %1 cannot be read.").arg(shown(path)));
    // This is set before PX_open_file so that paradoxError can record why opening fails.
    m_doc->errorhandler_user_data = this;
    if (PX_open_file(m_doc, QFile::encodeName(path).constData()) < 0) {
        // The message is copied before the document is deleted, so the thrown error keeps it.
        const QString why = m_error;
        PX_delete(m_doc);
        m_doc = nullptr;
        throw ImportError(QStringLiteral("The table %1 cannot be read: %2").arg(shown(path), why));
    }
    // A code page of 0 or less in the header leaves the default of 1252.
    if (m_doc->px_head && m_doc->px_head->px_doscodepage > 0)
        m_codePage = m_doc->px_head->px_doscodepage;
    const int n = PX_get_num_fields(m_doc);
    bool memo = false;
    // Names are decoded with the code page just read. m_types and m_lengths keep the field order
    // of the record buffer, which record() relies on to find each field's offset.
    for (int i = 0; i < n; ++i) {
        pxfield_t* f = PX_get_field(m_doc, i);
        m_names << decode(f->px_fname, qsizetype(std::strlen(f->px_fname)));
        m_types << int(f->px_ftype);
        m_lengths << f->px_flen;
        memo = memo || f->px_ftype == pxfMemoBLOb || f->px_ftype == pxfFmtMemoBLOb || f->px_ftype == pxfBLOb ||
               f->px_ftype == pxfGraphic || f->px_ftype == pxfOLE;
    }
    // A negative count from pxlib is taken as an empty table.
    m_records = std::max(0, PX_get_num_records(m_doc));
    m_buffer.resize(PX_get_recordsize(m_doc));
    if (memo) {
        const QFileInfo info(path);
        QString mb;
        // Matches NAME.MB in any letter case; if several files match, the last one listed wins.
        for (const QString& candidate : QDir(info.absolutePath()).entryList(QDir::Files)) {
            if (QFileInfo(candidate).completeBaseName().compare(info.completeBaseName(), Qt::CaseInsensitive) == 0 &&
                QFileInfo(candidate).suffix().compare(QLatin1String("MB"), Qt::CaseInsensitive) == 0)
                mb = QDir(info.absolutePath()).filePath(candidate);
        }
        // The memo file is read here, not by pxlib, whose reader of memo
        // files overruns its stack on files it wrote itself.
        QFile memoFile(mb);
        // A missing, unreadable or over-1-GiB memo file stops the import here rather than at the
        // first memo read. The pxlib document is freed by hand because the destructor does not run
        // when a constructor throws.
        if (mb.isEmpty() || !memoFile.open(QIODevice::ReadOnly) || memoFile.size() > (qint64(1) << 30)) {
            PX_delete(m_doc);
            m_doc = nullptr;
            throw ImportError(QStringLiteral("The table %1 has memo fields, but its memo file %2.MB is missing or "
                                             "cannot be read.")
                                  .arg(shown(path), info.completeBaseName()));
        }
        m_memo = memoFile.readAll();
        m_memoPath = mb;
    }
}

ParadoxTable::~ParadoxTable()
{
    // Closes the file and frees the document that pxlib opened.
    if (m_doc) {
        PX_close(m_doc);
        PX_delete(m_doc);
    }
}

QStringList ParadoxTable::tablesIn(const QString& directory)
{
    QStringList names;
    // The list is sorted by name ignoring case. Only the extension decides, so both Orders.db and
    // ORDERS.DB are listed.
    for (const QFileInfo& info : QDir(directory).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (info.suffix().compare(QLatin1String("DB"), Qt::CaseInsensitive) == 0)
            names << info.completeBaseName();
    return names;
}

QString ParadoxTable::fileOf(const QString& directory, const QString& table)
{
    // Returns the first match in the directory's listing order when several files differ only in
    // case.
    for (const QFileInfo& info : QDir(directory).entryInfoList(QDir::Files))
        if (info.suffix().compare(QLatin1String("DB"), Qt::CaseInsensitive) == 0 &&
            info.completeBaseName().compare(table, Qt::CaseInsensitive) == 0)
            return info.absoluteFilePath();
    return {};
}

// Code page 1252 goes straight to fromCp1252. Any other page goes through iconv as CP<number> to
// UTF-8, and when iconv does not know the page or fails on the bytes, the text falls back to 1252,
// so decoding never throws.
QString ParadoxTable::decode(const char* text, qsizetype length) const
{
    if (m_codePage == 1252)
        return fromCp1252(QByteArray(text, length));
    const QByteArray from = "CP" + QByteArray::number(m_codePage);
    iconv_t cd = iconv_open("UTF-8", from.constData());
    if (cd == iconv_t(-1))
        return fromCp1252(QByteArray(text, length));
    // One input byte becomes at most 4 UTF-8 bytes, so length × 4 + 4 is always enough: 10 bytes
    // get a 44-byte buffer.
    QByteArray out(length * 4 + 4, '\0');
    char* in = const_cast<char*>(text);
    size_t inLeft = size_t(length);
    char* o = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return fromCp1252(QByteArray(text, length));
    // outLeft is the part of the buffer iconv did not use, so the string holds exactly the
    // converted bytes.
    return QString::fromUtf8(out.constData(), out.size() - qsizetype(outLeft));
}

// Throws for an index outside 0..recordCount() − 1. Values come in field order, with a null
// ImportValue where a field is empty or pxlib cannot read it.
QList<ImportValue> ParadoxTable::record(int index)
{
    if (index < 0 || index >= m_records)
        throw ImportError(QStringLiteral("The table %1 has no record %2.").arg(shown(m_path)).arg(index + 1));
    // Cleared so that the message in an error below comes from this read and not an earlier one.
    m_error.clear();
    if (!PX_get_record(m_doc, index, m_buffer.data()))
        throw ImportError(QStringLiteral("Record %1 of the table %2 cannot be read%3")
                              .arg(index + 1)
                              .arg(shown(m_path), m_error.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + m_error));
    QList<ImportValue> values;
    int offset = 0;
    for (int i = 0; i < m_types.size(); ++i) {
        char* data = m_buffer.data() + offset;
        const int len = m_lengths[i];
        // Fields lie back to back, so a field's offset is the sum of the earlier lengths. The
        // check stops field lengths that add up to more than the record size from reading past the
        // buffer.
        offset += len;
        if (offset > m_buffer.size())
            throw ImportError(QStringLiteral("The table %1 cannot be read: its fields are longer than its records.")
                                  .arg(shown(m_path)));
        ImportValue v;
        switch (m_types[i]) {
        case pxfAlpha: {
            // Raw bytes, converted here from the table's code page.
            qsizetype n = 0;
            // The text ends at the first zero byte or at the field's length, whichever comes
            // first.
            while (n < len && data[n] != '\0')
                ++n;
            if (n > 0)
                v = ImportValue::text(decode(data, n));
            break;
        }
        case pxfDate: {
            long d = 0;
            if (PX_get_data_long(m_doc, data, len, &d) > 0) {
                const QDate date = dayNumber(d);
                if (date.isValid())
                    v = ImportValue::dateTime(QDateTime(date, QTime(0, 0)));
            }
            break;
        }
        case pxfShort: {
            short s = 0;
            if (PX_get_data_short(m_doc, data, len, &s) > 0)
                v = ImportValue::integer(s);
            break;
        }
        case pxfLong:
        case pxfAutoInc: {
            long l = 0;
            if (PX_get_data_long(m_doc, data, len, &l) > 0)
                v = ImportValue::integer(l);
            break;
        }
        case pxfNumber:
        case pxfCurrency: {
            double d = 0;
            if (PX_get_data_double(m_doc, data, len, &d) > 0)
                v = ImportValue::number(d);
            break;
        }
        case pxfLogical: {
            char b = 0;
            if (PX_get_data_byte(m_doc, data, len, &b) > 0)
                v = ImportValue::boolean(b != 0);
            break;
        }
        case pxfTime: {
            long ms = 0;
            if (PX_get_data_long(m_doc, data, len, &ms) > 0)
                v = ImportValue::text(QTime::fromMSecsSinceStartOfDay(int(ms % 86400000L)).toString(QStringLiteral("HH:mm:ss")));
            break;
        }
        case pxfTimestamp: {
            double ms = 0;
            if (PX_get_data_double(m_doc, data, len, &ms) > 0) {
                // Milliseconds are split into whole days for the date and the remainder for the
                // time of day: 3 days plus 3 600 000 ms gives day 3 at 01:00.
                const long days = long(ms / 86400000.0);
                const QDate date = dayNumber(days);
                if (date.isValid())
                    v = ImportValue::dateTime(
                        QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(std::fmod(ms, 86400000.0)))));
            }
            break;
        }
        case pxfBCD: {
            char* text = nullptr;
            if (PX_get_data_bcd(m_doc, reinterpret_cast<unsigned char*>(data), len, &text) > 0 && text) {
                // pxlib returns BCD as text, which is converted to a double and then released with
                // the document's own free function.
                v = ImportValue::number(QByteArray(text).toDouble());
                m_doc->free(m_doc, text);
            }
            break;
        }
        case pxfBytes: {
            char* bytes = nullptr;
            if (PX_get_data_bytes(m_doc, data, len, &bytes) > 0 && bytes) {
                // The bytes are copied into the QByteArray before pxlib's buffer is freed.
                v = ImportValue::bytes(QByteArray(bytes, len));
                m_doc->free(m_doc, bytes);
            }
            break;
        }
        case pxfMemoBLOb:
        case pxfFmtMemoBLOb:
        case pxfBLOb:
        case pxfGraphic:
        case pxfOLE: {
            bool ok = true;
            const QByteArray blob = readBlob(data, len, &ok);
            if (!ok)
                throw ImportError(QStringLiteral("The memo of field %1 in record %2 of the table %3 cannot be read "
                                                 "from %4.")
                                      .arg(m_names[i])
                                      .arg(index + 1)
                                      .arg(shown(m_path), shown(m_memoPath)));
            // Memo text drops trailing zero bytes before decoding; the other blob types keep their
            // bytes unchanged.
            if (!blob.isEmpty()) {
                if (m_types[i] == pxfMemoBLOb || m_types[i] == pxfFmtMemoBLOb) {
                    qsizetype n = blob.size();
                    while (n > 0 && blob[n - 1] == '\0')
                        --n;
                    v = ImportValue::text(decode(blob.constData(), n));
                } else {
                    v = ImportValue::bytes(blob);
                }
            }
            break;
        }
        default:
            break;
        }
        values << v;
    }
    return values;
}

// A size of 0 gives an empty array with *ok true. A blob no larger than the leader is taken from
// the leader, and only larger ones are read from the memo file: a 15-byte field has a 5-byte
// leader, so a 4-byte memo comes from the field itself.
QByteArray ParadoxTable::readBlob(const char* field, int length, bool* ok) const
{
    // The field: a leader (the blob's first bytes), then the blob's place in
    // the memo file (4 bytes: block offset, with the entry index in the low
    // byte), its size (4 bytes) and a modification number (2 bytes).
    *ok = true;
    const int leader = length - 10;
    if (leader < 0) {
        *ok = false;
        return {};
    }
    const auto* p = reinterpret_cast<const uchar*>(field) + leader;
    const quint32 offset = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    const quint32 size = quint32(p[4]) | quint32(p[5]) << 8 | quint32(p[6]) << 16 | quint32(p[7]) << 24;
    if (size == 0)
        return {};
    if (size <= quint32(leader))
        return QByteArray(field, qsizetype(size));
    // The low byte of the offset picks the entry, and the rest is the block's place in the memo
    // file.
    const qint64 block = qint64(offset & 0xffffff00u);
    const int entry = int(offset & 0xffu);
    const qint64 total = m_memo.size();
    auto byte = [&](qint64 at) { return quint8(m_memo[qsizetype(at)]); };
    qint64 start = 0;
    if (entry == 0xff) {
        // A blob of its own: type 2, blocks, length, modification number, then the data.
        if (block + 9 > total || byte(block) != 2) {
            *ok = false;
            return {};
        }
        start = block + 9;
    } else {
        // A block shared by small blobs: type 3, a table of 64 five-byte entries at 12.
        const qint64 at = block + 12 + qint64(entry) * 5;
        if (entry >= 64 || at + 5 > total || byte(block) != 3) {
            *ok = false;
            return {};
        }
        // The entry's first byte gives the data's offset inside the block in 16-byte units, so 3
        // means block + 48.
        start = block + qint64(byte(at)) * 16;
    }
    // The blob must end inside the loaded memo bytes before it is copied out.
    if (start + qint64(size) > total || start < block) {
        *ok = false;
        return {};
    }
    return m_memo.mid(qsizetype(start), qsizetype(size));
}

// The lambda looks up the table's file before m_table is built, so an unknown table throws naming
// the directory. load() then reads record 0, which makes the source start on its first record.
ParadoxSource::ParadoxSource(const QString& directory, const QString& table)
    : m_directory(directory)
    , m_name(table)
    , m_table([&] {
        const QString file = ParadoxTable::fileOf(directory, table);
        if (file.isEmpty())
            throw ImportError(QStringLiteral("The table %1 is not in %2.").arg(table, shown(directory)));
        return file;
    }())
{
    load();
}

QString ParadoxSource::description() const
{
    return QStringLiteral("Paradox, %1, %2").arg(shown(m_directory), m_name);
}

void ParadoxSource::load()
{
    // Past the last record m_row stays empty, which value() reports as null and rowLabel() shows
    // without a value.
    m_row.clear();
    if (m_index < m_table.recordCount())
        m_row = m_table.record(m_index);
}

void ParadoxSource::first()
{
    m_index = 0;
    load();
}

void ParadoxSource::next()
{
    ++m_index;
    load();
}

// Field names match in any letter case. An unknown name throws even when the source is past its
// last record.
ImportValue ParadoxSource::value(const QString& fieldName) const
{
    const QStringList names = m_table.fieldNames();
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].compare(fieldName, Qt::CaseInsensitive) == 0)
            return i < m_row.size() ? m_row[i] : ImportValue::null();
    throw ImportError(QStringLiteral("Field %1 not found in table!").arg(fieldName));
}

QString ParadoxSource::rowLabel() const
{
    // Labels are 1-based: index 4 gives "record 5 (Code A17)", with the first field's text cut to
    // 40 characters.
    QString label = QStringLiteral("record %1").arg(m_index + 1);
    if (!m_row.isEmpty())
        label += QStringLiteral(" (%1 %2)").arg(m_table.fieldNames().first(), m_row.first().toText().left(40));
    return label;
}

} // namespace kiro::import
