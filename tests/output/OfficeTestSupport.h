/*
 * Shared helpers for the output tests. They convert between UTF-8 literals, QString and
 * std::string, and they write zip packages from named byte parts to serve as template fixtures.
 * Package opens a written package through OfficePackage and checks it as an office program would:
 * every XML part parses, every part has a content type and relationships resolve. sampleQuotation
 * builds one fixed Quotation whose texts carry markup characters, control characters, a newline, a
 * long text and a tiny price. Tests can write a package, construct Package on its path and call
 * expectValid before checking single parts.
 */
#pragma once

#include "output/OfficePackage.h"
#include "output/Quotation.h"
#include "support/QtPrinters.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <memory>
#include <ostream>

namespace kiro::test {

// Source literals are read as UTF-8, so non-ASCII text such as the project name in sampleQuotation
// keeps its letters.
inline QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Converts for gtest failure messages, which stream std::string rather than QString.
inline std::string str(const QString& text)
{
    return text.toStdString();
}

// Writes a zip package of the given parts (a template fixture).
inline void writePackage(const QString& path, const QMap<QString, QByteArray>& parts)
{
    int error = 0;
    // ZIP_TRUNCATE discards any archive already at the path, so each call starts from an empty
    // package; encodeName gives the path in the local file-name encoding.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(z);
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // zip_close reads the buffers, so they must live until then.
        auto* copy = static_cast<char*>(malloc(size_t(it.value().size()) + 1));
        // Only the part's own bytes are copied; the one extra allocated byte keeps the malloc size
        // above zero for an empty part.
        memcpy(copy, it.value().constData(), size_t(it.value().size()));
        // The final 1 hands the buffer to libzip, which frees it with the source, so no free
        // follows here.
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(it.value().size()), 1);
        // Part names are passed as UTF-8 and flagged so, keeping non-ASCII names intact; a
        // negative result means the add failed.
        ASSERT_GE(zip_file_add(z, it.key().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    // The archive is only written out at zip_close, so a failure to write the file shows up here
    // rather than at zip_file_add.
    ASSERT_EQ(zip_close(z), 0);
}

// A written package, its parts parsed.
class Package {
public:
    // Opening and parsing are left to OfficePackage; every accessor below forwards to it.
    explicit Package(const QString& path)
        : m_package(path)
    {}
    QStringList parts() const { return m_package.parts(); }
    bool has(const QString& part) const { return m_package.has(part); }
    // The returned reference belongs to m_package, so it must not be used after this Package is
    // gone.
    pugi::xml_document& xml(const QString& part) { return m_package.xml(part); }
    // Gives the part's bytes unparsed, which expectValid uses to check parsing per part itself.
    QByteArray raw(const QString& part) const { return m_package.read(part); }

    // What an office program needs to open it: every XML part parses, the
    // content types cover every part, each relationship's part exists, and
    // bookmark ids are unique per part.
    void expectValid()
    {
        // Default entries match by file extension, compared in lowercase; Override PartName values
        // start with a slash, dropped by mid(1) so they compare with names from parts() such as
        // "word/document.xml".
        pugi::xml_node types = xml(s("[Content_Types].xml")).child("Types");
        QSet<QString> defaults, overrides;
        for (pugi::xml_node d : types.children("Default"))
            defaults << QString::fromUtf8(d.attribute("Extension").value()).toLower();
        for (pugi::xml_node o : types.children("Override"))
            overrides << QString::fromUtf8(o.attribute("PartName").value()).mid(1);
        for (const QString& part : parts()) {
            // Names ending in a slash are directory records inside the zip, not parts, and need no
            // content type.
            if (part.endsWith(u'/'))
                continue;
            // section(u'.', -1) takes the text after the last dot, so "word/media/image1.PNG"
            // gives "png"; a name without any dot yields the whole name.
            EXPECT_TRUE(defaults.contains(part.section(u'.', -1).toLower()) || overrides.contains(part))
                << "no content type for " << str(part);
            if (part.endsWith(s(".xml")) || part.endsWith(s(".rels"))) {
                pugi::xml_document doc;
                const QByteArray bytes = raw(part);
                // Each part is parsed afresh from its bytes, so a failure names the exact part
                // that does not parse.
                EXPECT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size())))
                    << str(part) << " does not parse";
                // The set starts empty for each part, so one bookmark id used in two different
                // parts is accepted.
                QSet<QString> ids;
                for (const pugi::xpath_node& b : doc.select_nodes("//w:bookmarkStart")) {
                    const QString id = QString::fromUtf8(b.node().attribute("w:id").value());
                    EXPECT_FALSE(ids.contains(id)) << "bookmark id " << str(id) << " twice in " << str(part);
                    ids << id;
                }
            }
            if (part.endsWith(s(".rels"))) {
                // A relationship file's source is the part it describes: "_rels/.rels" belongs to
                // the package root (empty source), while "word/_rels/document.xml.rels" loses
                // "_rels/" and then its five-character ".rels" to give "word/document.xml".
                const QString source = part == s("_rels/.rels")
                                           ? QString()
                                           : QString(part).remove(s("_rels/")).chopped(5);
                pugi::xml_document doc;
                const QByteArray bytes = raw(part);
                // This part was parsed and its result checked in the branch above, so the result
                // is not checked again here.
                doc.load_buffer(bytes.constData(), size_t(bytes.size()));
                for (pugi::xml_node r : doc.child("Relationships").children("Relationship")) {
                    // External targets point outside the package and cannot be looked up as parts.
                    if (QString::fromUtf8(r.attribute("TargetMode").value()) == s("External"))
                        continue;
                    // Relative targets are resolved against the location of the source part, with
                    // the root's empty source for package-level relationships.
                    const QString target =
                        OfficePackage::resolveTarget(source, QString::fromUtf8(r.attribute("Target").value()));
                    EXPECT_TRUE(has(target)) << str(part) << " points at missing " << str(target);
                }
            }
        }
        // Checks the other direction after the loop: an Override naming a part that was never
        // written is reported once per name.
        for (const QString& part : overrides)
            EXPECT_TRUE(has(part)) << "content type for missing part " << str(part);
    }

private:
    OfficePackage m_package;
};

// A quotation of three products: an ordinary one, a hidden alternative and
// an additional option, with the texts that break careless writers.
inline Quotation sampleQuotation()
{
    // Each text field holds a case a writer must escape or keep: XML markup characters and quotes
    // with non-ASCII letters, a reference that starts like a spreadsheet formula, and a tab plus a
    // control character.
    Quotation q;
    q.project = s("Pumps <&> \"Ödåker\" 'B'");
    q.revision = 3;
    q.yourReference = s("=HYPERLINK(\"x\")");
    q.ourDate = s("2026-11-03");
    q.ourReference = s("Anna\tBerg\x01");
    q.currency = s("SEK");
    // The first row has a two-line description and six technical data pairs, exercising multi-line
    // text and the data table.
    QuotationRow pump;
    pump.tag = s("+P1");
    pump.name = s("Booster pump");
    pump.description = s("Line 1\nLine 2");
    pump.qty = 2;
    pump.unitPrice = 1234.5;
    pump.lineSum = 2469;
    pump.techData = {{s("P_DPQ"), s("180 m3/h")}, {s("P_DPH"), s("32 m")}, {s("MED%"), s("40 %")},
                     {s("M_REC"), s("22 kW")},    {s("M_TYP"), s("IE3")},  {s("P_IMP"), s("250 mm")}};
    pump.curveDocList = s("P123, Manual.pdf");
    // The second row is both hidden and marked alternate, so a writer must decide whether to show
    // it.
    QuotationRow alternative;
    alternative.tag = s("@2");
    alternative.name = s("Alternative pump");
    alternative.qty = 1;
    alternative.unitPrice = 900;
    alternative.lineSum = 900;
    alternative.show = false;
    alternative.alternate = true;
    QuotationRow option;
    option.tag = s("-3");
    option.name = s("Spare seal");
    // A 500-character description checks that long text survives without being cut by the writer.
    option.description = QString(500, u'x');
    option.qty = 1;
    option.unitPrice = 0.4; // rounds to nothing
    option.lineSum = 0.4;
    option.addOption = true;
    q.rows = {pump, alternative, option};
    return q;
}

} // namespace kiro::test
