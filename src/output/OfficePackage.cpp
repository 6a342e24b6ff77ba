/*
 * Opens an office template zip read-only, indexes its entries by name, and serves parts either as
 * raw bytes or as pugixml documents that are parsed once and cached in m_xml. Edits are made on
 * those cached documents, and removals are recorded in m_removed. writeTo() builds a new zip with
 * [Content_Types].xml first. Each cached document is serialised again, and every other entry that
 * is not removed is copied from the template. related() reads a part's relationships part and
 * resolves its targets through resolveTarget(). Failures throw ExportError, mostly with the
 * damaged-template message naming the template path.
 */
#include "output/OfficePackage.h"

#include "output/ExportError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <sstream>

namespace kiro {

namespace {

// The message for every structural failure of the template; its %s is filled from the args, which
// always hold the template path.
const QString kDamaged = QStringLiteral("The template '%s' is damaged or is not a Word or Excel document.");

// Deleter that closes an entry opened in read() on every exit, including the throws that follow
// zip_fopen_index.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

} // namespace

OfficePackage::OfficePackage(const QString& path)
    : m_path(path)
{
    // A missing path or a directory gets key "5" before libzip is tried, which tells it apart from
    // a file that exists but is not a usable package.
    if (!QFileInfo(path).isFile())
        throw ExportError(QStringLiteral("5"), {path});
    int error = 0;
    // ZIP_RDONLY keeps the template itself unchanged; libzip's error code lands in error but is
    // not put into the message.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!m_zip)
        throw ExportError(kDamaged, {path});
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // Entries whose name libzip cannot give are skipped, so has(), parts() and writeTo() never
        // see them and they are not copied.
        const char* name = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (name)
            m_index.insert(QString::fromUtf8(name), i);
    }
    // A zip without the content types part is rejected. The handle is discarded here because the
    // destructor does not run for an object whose constructor throws.
    if (!m_index.contains(QStringLiteral("[Content_Types].xml"))) {
        zip_discard(m_zip);
        m_zip = nullptr;
        throw ExportError(kDamaged, {path});
    }
}

OfficePackage::~OfficePackage()
{
    // zip_discard closes the template without writing anything back.
    if (m_zip)
        zip_discard(m_zip);
}

bool OfficePackage::has(const QString& part) const
{
    // A part counts as present if it came from the template or has been loaded, unless it was
    // removed; removal wins over both.
    return !m_removed.contains(part) && (m_index.contains(part) || m_xml.contains(part));
}

QStringList OfficePackage::parts() const
{
    QStringList names;
    // Only template entries are listed. This loses no staged part, because xml() loads only
    // through read(), which needs an m_index entry.
    for (auto it = m_index.begin(); it != m_index.end(); ++it) {
        if (!m_removed.contains(it.key()))
            names << it.key();
    }
    // Sorting gives the written package a stable entry order.
    names.sort();
    return names;
}

QByteArray OfficePackage::read(const QString& part) const
{
    const auto it = m_index.constFind(part);
    // A removed part is reported as damaged even though its entry is still in the zip.
    if (it == m_index.constEnd() || m_removed.contains(part))
        throw ExportError(kDamaged, {m_path});
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known and at most 1 GiB (1 << 30 bytes), which bounds the allocation and
    // the qsizetype cast below.
    if (zip_stat_index(m_zip, zip_uint64_t(*it), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > (zip_uint64_t(1) << 30))
        throw ExportError(kDamaged, {m_path});
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(m_zip, zip_uint64_t(*it), 0));
    if (!file)
        throw ExportError(kDamaged, {m_path});
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    // A short read also counts as damage; for example, an entry stated as 100 bytes that yields
    // only 90 bytes throws.
    if (zip_fread(file.get(), data.data(), st.size) != zip_int64_t(st.size))
        throw ExportError(kDamaged, {m_path});
    return data;
}

pugi::xml_document& OfficePackage::xml(const QString& part)
{
    auto it = m_xml.find(part);
    // The cached document is returned as it stands, so edits from earlier calls are kept and the
    // part is never parsed twice.
    if (it != m_xml.end())
        return **it;
    const QByteArray data = read(part);
    auto document = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result parsed =
        document->load_buffer(data.constData(), size_t(data.size()),
                              pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata);
    if (!parsed)
        throw ExportError(kDamaged, {m_path});
    // The document lives behind a shared_ptr, so the returned reference stays valid while the hash
    // grows; it lives until remove() drops the part.
    return *m_xml.insert(part, document).value();
}

void OfficePackage::remove(const QString& part)
{
    // Removing a part discards any edits to it, and a later xml() on that part throws because
    // read() treats it as missing.
    m_removed.insert(part);
    m_xml.remove(part);
}

QString OfficePackage::relsOf(const QString& part)
{
    // With no slash, lastIndexOf gives -1, so "a.xml" becomes "_rels/a.xml.rels";
    // "word/document.xml" becomes "word/_rels/document.xml.rels".
    const int slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

QString OfficePackage::resolveTarget(const QString& source, const QString& target)
{
    // A leading slash makes the target absolute from the package root, so only the slash is
    // dropped.
    if (target.startsWith(u'/'))
        return target.mid(1);
    // For example, source "word/document.xml" and target "../media/a.png" give
    // "word/../media/a.png", which cleanPath turns into "media/a.png"; a source of "" leaves the
    // target as it is.
    const QString folder = source.left(source.lastIndexOf(u'/') + 1);
    return QDir::cleanPath(folder + target);
}

QStringList OfficePackage::related(const QString& source, const QString& typeSuffix)
{
    const QString rels = source.isEmpty() ? QStringLiteral("_rels/.rels") : relsOf(source);
    QStringList found;
    // A part without a relationships part has no relationships, so the result is an empty list
    // rather than a throw.
    if (!has(rels))
        return found;
    for (pugi::xml_node r : xml(rels).child("Relationships").children("Relationship")) {
        const QString type = QString::fromUtf8(r.attribute("Type").value());
        // Only the end of Type is compared. External targets are not package parts, so they are
        // left out.
        if (type.endsWith(typeSuffix) && QString::fromUtf8(r.attribute("TargetMode").value()) != u"External")
            found << resolveTarget(source, QString::fromUtf8(r.attribute("Target").value()));
    }
    return found;
}

void OfficePackage::writeTo(const QString& target)
{
    int error = 0;
    // ZIP_EXCL makes the open fail when target already exists, so nothing is ever overwritten.
    zip_t* out = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!out) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw ExportError(QStringLiteral("Could not write '%s': %s"), {target, reason});
    }
    // Used only once out is open; it takes the archive's error text before discarding out.
    auto fail = [&]() {
        const QString reason = QString::fromLocal8Bit(zip_strerror(out));
        zip_discard(out); // libzip has created nothing at the target yet
        throw ExportError(QStringLiteral("Could not write '%s': %s"), {target, reason});
    };
    // The content types first, as office programs expect to find them early.
    QStringList names = parts();
    // Removing the name and prepending it places the content types part exactly once at the front,
    // whatever its place in the sorted list.
    names.removeAll(QStringLiteral("[Content_Types].xml"));
    names.prepend(QStringLiteral("[Content_Types].xml"));
    for (const QString& name : names) {
        zip_source_t* source = nullptr;
        const auto staged = m_xml.constFind(name);
        if (staged != m_xml.constEnd()) {
            // Staged parts are written from their current DOM; all other parts are copied
            // unchanged.
            const QByteArray bytes = ooxml::serialise(**staged);
            // libzip frees the copy once it has written it.
            void* copy = malloc(size_t(bytes.size()));
            if (!copy)
                fail();
            memcpy(copy, bytes.constData(), size_t(bytes.size()));
            source = zip_source_buffer(out, copy, zip_uint64_t(bytes.size()), 1);
            if (!source) {
                // When zip_source_buffer fails, the buffer has not passed to libzip, so it is
                // freed here.
                free(copy);
                fail();
            }
        } else {
            // The entry is copied straight from the template (a length of -1 means to its end);
            // m_zip must stay open until zip_close() below reads it.
            source = zip_source_zip(out, m_zip, zip_uint64_t(m_index.value(name)), 0, 0, -1);
            if (!source)
                fail();
        }
        if (zip_file_add(out, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A source that zip_file_add refused still belongs to the caller, so it is freed
            // before failing.
            zip_source_free(source);
            fail();
        }
    }
    // zip_close() does the real writing, so read or write errors from the sources show up only
    // here.
    if (zip_close(out) != 0)
        fail();
}

namespace ooxml {

QString cleanText(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // For example, U+0001 is dropped while a tab, line feed or carriage return is kept.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        // A valid pair is copied together and i steps past the low half; a high surrogate without
        // a following low one is dropped.
        if (c.isHighSurrogate()) {
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                clean += c;
                clean += text.at(++i);
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        clean += c;
    }
    return clean;
}

QByteArray serialise(const pugi::xml_document& document)
{
    std::ostringstream out;
    // An empty indent together with format_raw writes no added whitespace.
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string s = out.str();
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace ooxml

} // namespace kiro
