#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <memory>

struct zip;

namespace kiro {

// An office document (a zip package of XML parts) opened read-only as the
// template of a new file. Parts are read as they are needed and the changed
// ones staged; writeTo() makes the new package from the staged parts and
// copies every other entry unchanged. Throws ExportError naming the template.
class OfficePackage {
public:
    explicit OfficePackage(const QString& path);
    ~OfficePackage();
    OfficePackage(const OfficePackage&) = delete;
    OfficePackage& operator=(const OfficePackage&) = delete;

    const QString& path() const { return m_path; }
    bool has(const QString& part) const;
    QByteArray read(const QString& part) const;
    QStringList parts() const;

    // A part as XML, parsed once and kept: changes to the returned document
    // are written by writeTo(). Blanks between tags are kept, as a run whose
    // text is one blank must keep it. Throws when the part is missing or is
    // not well-formed.
    pugi::xml_document& xml(const QString& part);
    bool xmlLoaded(const QString& part) const { return m_xml.contains(part); }
    void remove(const QString& part);

    // The part a relationship of `source` ("" for the package) of the given
    // type suffix ("/officeDocument", "/header") points at, resolved to a
    // package path; all of them in relationship order.
    QStringList related(const QString& source, const QString& typeSuffix);
    // The relationships part of a part ("word/_rels/document.xml.rels").
    static QString relsOf(const QString& part);
    // A relationship target resolved against the folder of its source.
    static QString resolveTarget(const QString& source, const QString& target);

    // Writes the new package; `target` must not exist (it is never
    // overwritten). libzip writes into a temporary file beside it and renames
    // that at the end, so a failure leaves no file behind.
    void writeTo(const QString& target);

private:
    QString m_path;
    zip* m_zip = nullptr;
    QHash<QString, qint64> m_index;
    QHash<QString, std::shared_ptr<pugi::xml_document>> m_xml;
    QSet<QString> m_removed;
};

// XML helpers shared by the two exports.
namespace ooxml {
// Text as XML 1.0 allows it: control characters other than tab, line feed
// and carriage return are dropped, as are unpaired surrogates.
QString cleanText(const QString& text);
// Serialises a part as it was read (no indentation, UTF-8).
QByteArray serialise(const pugi::xml_document& document);
} // namespace ooxml

} // namespace kiro
