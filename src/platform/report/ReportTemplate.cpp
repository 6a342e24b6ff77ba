/*
 * Converts report templates between XML bytes and ReportTemplate values, in both directions.
 * readTemplate and loadTemplate run a Reader over one QXmlStreamReader: the root <report> gives
 * the format version, then its children <page>, <printer>, <font>, <options> and <band> fill the
 * template, and each <band> in turn reads its control elements. Every attribute is validated as it
 * is read and each fault throws TemplateError prefixed with the file name and current line; after
 * the whole document is read, check() tests the links and sizes across bands. writeTemplate emits
 * the same structure, leaving out many attributes whose absence the reader turns back into the
 * same default, and saveTemplate stores the result through QSaveFile.
 */
#include "platform/report/ReportTemplate.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>

namespace kiro::report {

namespace {

// Limit on the decoded bytes of an embedded picture; the reader compares the base64 text against
// kMaxPictureBytes * 4 / 3 + 4, which is 22369625 characters for 16 MB.
constexpr qsizetype kMaxPictureBytes = 16 * 1024 * 1024;

// One table row per band kind, read in both directions: name to kind in readBand, kind to name in
// bandKindName, so a kind without a row is written as an empty "kind" that the reader rejects.
struct KindName {
    BandKind kind;
    const char* name;
};
constexpr std::array kBandKinds{
    KindName{BandKind::Title, "title"},
    KindName{BandKind::PageHeader, "pageHeader"},
    KindName{BandKind::PageFooter, "pageFooter"},
    KindName{BandKind::ColumnHeader, "columnHeader"},
    KindName{BandKind::Detail, "detail"},
    KindName{BandKind::SubDetail, "subDetail"},
    KindName{BandKind::GroupHeader, "groupHeader"},
    KindName{BandKind::GroupFooter, "groupFooter"},
    KindName{BandKind::Summary, "summary"},
    KindName{BandKind::Child, "child"},
};

// Maps each control kind to its XML element name, used by readControl and by controlKindName when
// writing.
struct ControlName {
    ControlKind kind;
    const char* element;
};
constexpr std::array kControlKinds{
    ControlName{ControlKind::Label, "label"},
    ControlName{ControlKind::DataField, "field"},
    ControlName{ControlKind::Expression, "expression"},
    ControlName{ControlKind::Memo, "memo"},
    ControlName{ControlKind::RichText, "richtext"},
    ControlName{ControlKind::Image, "image"},
    ControlName{ControlKind::DataImage, "dataimage"},
    ControlName{ControlKind::Line, "line"},
    ControlName{ControlKind::Shape, "shape"},
    ControlName{ControlKind::Date, "date"},
    ControlName{ControlKind::Time, "time"},
    ControlName{ControlKind::PageNumber, "pagenumber"},
};

// Portrait sheet sizes in millimetres; landscape is produced by transposing in PageSetup::size.
struct Paper {
    const char* name;
    double width, height;
};
constexpr std::array kPapers{
    Paper{"A3", 297, 420}, Paper{"A4", 210, 297}, Paper{"A5", 148, 210},
    Paper{"Letter", 215.9, 279.4}, Paper{"Legal", 215.9, 355.6},
};

// Case-insensitive search, so "a4" finds A4; returns null for an unlisted name.
const Paper* findPaper(const QString& name)
{
    for (const Paper& p : kPapers)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Single-use parser: the stream is built on the bytes given to the constructor and m_file appears
// only in error messages.
class Reader {
public:
    Reader(const QByteArray& data, const QString& fileName)
        : m_xml(data)
        , m_file(fileName)
    {}

    // The empty and non-XML checks run on the raw bytes before any XML is parsed, so such files
    // get a clear message rather than a parser error.
    ReportTemplate read(const QByteArray& data)
    {
        if (data.trimmed().isEmpty())
            fail(QStringLiteral("the file is empty"));
        // Templates of the former report component are binary streams; say
        // so instead of reporting a puzzling XML error.
        if (!data.trimmed().startsWith('<'))
            fail(QStringLiteral("this is not a report template in XML (a binary template of another program "
                                "must be drawn again in the designer)"));
        // Cleared so the result holds only the bands read from this file, whatever a
        // default-constructed template holds.
        ReportTemplate report;
        report.bands.clear();
        if (!m_xml.readNextStartElement())
            failXml();
        if (m_xml.name() != QLatin1String("report"))
            fail(QStringLiteral("the root element is <%1>, not <report>").arg(m_xml.name().toString()));
        // A missing version attribute reads as an empty string, which toInt rejects, so version is
        // required.
        bool ok = false;
        report.version = attr("version").toInt(&ok);
        if (!ok || report.version < 1)
            fail(QStringLiteral("the element <report> has no valid format version"));
        if (report.version > kTemplateVersion)
            fail(QStringLiteral("the template has format version %1; this program reads up to version %2")
                     .arg(report.version)
                     .arg(kTemplateVersion));
        report.title = attr("title");
        // Each branch must leave the stream at the end of its element, or the next
        // readNextStartElement would descend into that element's children; a repeated element such
        // as a second <page> overwrites the first.
        while (m_xml.readNextStartElement()) {
            const QStringView n = m_xml.name();
            if (n == QLatin1String("page"))
                readPage(report.page);
            else if (n == QLatin1String("printer")) {
                report.printer.saveLoad = boolAttr("save-load", true);
                report.printer.usePrinterSettings = boolAttr("use-printer-settings", true);
                report.printer.printer = attr("queue");
                // Out-of-range counts are clamped rather than rejected: "0" gives 1 and "2.7"
                // gives 2, though numAttr still rejects anything beyond ±10000.
                report.printer.copies = qBound(1, intAttr("copies", 1), 999);
                m_xml.skipCurrentElement();
            } else if (n == QLatin1String("font")) {
                // The current report font is the fallback, so attributes left out keep their
                // earlier values.
                report.font = readFont(report.font);
                m_xml.skipCurrentElement();
            } else if (n == QLatin1String("options")) {
                report.printIfEmpty = boolAttr("print-if-empty", true);
                m_xml.skipCurrentElement();
            } else if (n == QLatin1String("band"))
                report.bands.push_back(readBand());
            else
                fail(QStringLiteral("unknown element <%1>").arg(n.toString()));
        }
        // The loop also ends on a parse error, which this distinguishes from reaching </report>.
        if (m_xml.hasError())
            failXml();
        check(report);
        return report;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        const qint64 line = m_xml.lineNumber();
        throw TemplateError(line > 0 ? QStringLiteral("%1, line %2: %3").arg(m_file).arg(line).arg(what)
                                     : QStringLiteral("%1: %2").arg(m_file, what));
    }
    // A truncated file gets its own message; any other parser fault shows Qt's error text.
    [[noreturn]] void failXml() const
    {
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            fail(QStringLiteral("the file ends too early (truncated)"));
        fail(QStringLiteral("not a valid XML file (%1)").arg(m_xml.errorString()));
    }

    // A missing attribute and an empty one both read as an empty string here; use has() when the
    // two must be told apart.
    QString attr(const char* name) const { return m_xml.attributes().value(QLatin1String(name)).toString(); }
    bool has(const char* name) const { return m_xml.attributes().hasAttribute(QLatin1String(name)); }
    // Missing gives the fallback, but a present value must parse: height="" or height="1e5" fails
    // rather than falling back.
    double numAttr(const char* name, double fallback) const
    {
        if (!has(name))
            return fallback;
        bool ok = false;
        const double v = attr(name).toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < -10000 || v > 10000)
            fail(QStringLiteral("<%1> has an invalid %2 \"%3\"").arg(m_xml.name().toString(), QLatin1String(name),
                                                                      attr(name)));
        return v;
    }
    // The double is truncated toward zero, so "3.9" reads as 3.
    int intAttr(const char* name, int fallback) const { return int(numAttr(name, fallback)); }
    // Accepts true/false/1/0 in any case; "yes" fails. The function ends in fail(), which never
    // returns.
    bool boolAttr(const char* name, bool fallback) const
    {
        if (!has(name))
            return fallback;
        const QString v = attr(name).toLower();
        if (v == QLatin1String("true") || v == QLatin1String("1"))
            return true;
        if (v == QLatin1String("false") || v == QLatin1String("0"))
            return false;
        fail(QStringLiteral("<%1> has an invalid %2 \"%3\"").arg(m_xml.name().toString(), QLatin1String(name),
                                                                  attr(name)));
    }
    // The writer stores colours as #AARRGGBB, which QColor::fromString reads back with their
    // alpha.
    QColor colorAttr(const char* name, QColor fallback) const
    {
        if (!has(name))
            return fallback;
        const QColor c = QColor::fromString(attr(name));
        if (!c.isValid())
            fail(QStringLiteral("<%1> has an invalid colour \"%2\"").arg(m_xml.name().toString(), attr(name)));
        return c;
    }

    // The paper changes only when the attribute is present, and the orientation is portrait unless
    // it is exactly "landscape" in any case, including when it is missing.
    void readPage(PageSetup& page)
    {
        page.paper = has("paper") ? attr("paper") : page.paper;
        if (!findPaper(page.paper))
            fail(QStringLiteral("unknown paper \"%1\"").arg(page.paper));
        page.landscape = attr("orientation").compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0;
        page.left = numAttr("left", page.left);
        page.top = numAttr("top", page.top);
        page.right = numAttr("right", page.right);
        page.bottom = numAttr("bottom", page.bottom);
        // Size is taken after the orientation is set, so margins are checked against the rotated
        // sheet; each pair must leave more than 10 mm, e.g. on A4 portrait left 100 plus right 100
        // is 200, not below 210 - 10, and fails, while 99 plus 100 passes.
        const QSizeF size = page.size();
        if (page.left < 0 || page.top < 0 || page.right < 0 || page.bottom < 0
            || page.left + page.right >= size.width() - 10 || page.top + page.bottom >= size.height() - 10)
            fail(QStringLiteral("the page margins leave no room to print"));
        m_xml.skipCurrentElement();
    }

    // Builds a fresh FontSpec in which each absent attribute keeps the fallback's value; size 0 is
    // allowed, anything outside 0 to 200 fails.
    FontSpec readFont(const FontSpec& fallback) const
    {
        FontSpec f;
        f.family = has("family") ? attr("family") : fallback.family;
        f.size = numAttr("size", fallback.size);
        if (f.size < 0 || f.size > 200)
            fail(QStringLiteral("<%1> has an invalid font size").arg(m_xml.name().toString()));
        f.bold = boolAttr("bold", fallback.bold);
        f.italic = boolAttr("italic", fallback.italic);
        f.underline = boolAttr("underline", fallback.underline);
        return f;
    }

    // The kind must match a table name exactly, case included, unlike paper names; detail and
    // sub-detail bands must name a dataset.
    Band readBand()
    {
        Band band;
        const QString kind = attr("kind");
        bool known = false;
        for (const KindName& k : kBandKinds)
            if (kind == QLatin1String(k.name)) {
                band.kind = k.kind;
                known = true;
            }
        if (!known)
            fail(QStringLiteral("unknown band kind \"%1\"").arg(kind));
        band.name = attr("name");
        if (band.name.isEmpty())
            fail(QStringLiteral("a %1 band has no name").arg(kind));
        band.height = numAttr("height", band.height);
        if (band.height < 0)
            fail(QStringLiteral("band \"%1\" has a negative height").arg(band.name));
        band.dataset = attr("dataset");
        band.master = attr("master");
        band.parent = attr("parent");
        band.expression = attr("expression");
        band.condition = attr("condition");
        band.filter = attr("filter");
        band.newPage = boolAttr("new-page", false);
        band.keepTogether = boolAttr("keep-together", false);
        if ((band.kind == BandKind::Detail || band.kind == BandKind::SubDetail) && band.dataset.isEmpty())
            fail(QStringLiteral("band \"%1\" has no dataset").arg(band.name));
        // Every child element of a band is taken as a control; readControl consumes each one to
        // its end tag, and the loop stops at </band>.
        while (m_xml.readNextStartElement())
            band.controls.push_back(readControl(band));
        if (m_xml.hasError())
            failXml();
        return band;
    }

    // The element name itself selects the control kind; position and size default to 0, and only a
    // negative width or height is refused.
    Control readControl(const Band& band)
    {
        Control c;
        bool known = false;
        for (const ControlName& k : kControlKinds)
            if (m_xml.name() == QLatin1String(k.element)) {
                c.kind = k.kind;
                known = true;
            }
        if (!known)
            fail(QStringLiteral("unknown control <%1> in band \"%2\"").arg(m_xml.name().toString(), band.name));
        c.name = attr("name");
        c.rect = QRectF(numAttr("x", 0), numAttr("y", 0), numAttr("width", 0), numAttr("height", 0));
        if (c.rect.width() < 0 || c.rect.height() < 0)
            fail(QStringLiteral("control \"%1\" has a negative size").arg(c.name));
        c.text = attr("text");
        c.dataset = attr("dataset");
        c.field = attr("field");
        c.expression = attr("expression");
        c.format = attr("format");
        // Starts from an empty family and size 0, the same values writeFont omits for controls, so
        // a control written without them reads back unchanged.
        c.font = readFont(FontSpec{QString(), 0});
        c.color = colorAttr("color", Qt::black);
        const QString align = attr("align");
        c.align = align == QLatin1String("right") ? HAlign::Right
                  : align == QLatin1String("center") ? HAlign::Center
                                                     : HAlign::Left;
        // Wrap and stretch default to true only for memo and rich-text controls, matching what
        // writeTemplate leaves out.
        c.wordWrap = boolAttr("wrap", c.kind == ControlKind::Memo || c.kind == ControlKind::RichText);
        c.stretch = boolAttr("stretch", c.kind == ControlKind::Memo || c.kind == ControlKind::RichText);
        // Any value other than "ellipse", or none, gives a rectangle.
        c.shape = attr("shape") == QLatin1String("ellipse") ? ShapeKind::Ellipse : ShapeKind::Rectangle;
        c.penWidth = numAttr("pen", c.penWidth);
        // Filling is switched on by the mere presence of the attribute, which also carries its
        // colour; without it the colour is transparent.
        c.fill = has("fill");
        c.fillColor = colorAttr("fill", Qt::transparent);
        c.keepAspect = boolAttr("keep-aspect", true);
        // Data fields and data images always need a field; memo and rich text need one only when
        // they carry no text of their own.
        if ((c.kind == ControlKind::DataField || c.kind == ControlKind::DataImage
             || ((c.kind == ControlKind::Memo || c.kind == ControlKind::RichText) && c.text.isEmpty()))
            && c.field.isEmpty())
            fail(QStringLiteral("control \"%1\" in band \"%2\" names no field").arg(c.name, band.name));
        if (c.kind == ControlKind::Image) {
            // readElementText consumes the element up to its end tag, so no skip is needed in this
            // branch; empty text yields an empty picture.
            const QString text = m_xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            if (m_xml.hasError())
                failXml();
            // The length is checked before decoding, so an oversized picture fails without being
            // decoded.
            if (text.size() > kMaxPictureBytes * 4 / 3 + 4)
                fail(QStringLiteral("the picture of \"%1\" is larger than %2 MB").arg(c.name).arg(kMaxPictureBytes >> 20));
            const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail(QStringLiteral("the picture of \"%1\" is not valid base64").arg(c.name));
            c.picture = *decoded;
        } else {
            // Skips any children so the band's loop resumes after this control.
            m_xml.skipCurrentElement();
        }
        return c;
    }

    // Validation across bands, run after the whole file has been read: unique names, required
    // master or parent links, no cycles, and band heights within the page.
    void check(const ReportTemplate& report) const
    {
        QHash<QString, const Band*> byName;
        for (const Band& b : report.bands) {
            // Keys are lower-cased, so "Detail" and "detail" count as the same name.
            if (byName.contains(b.name.toLower()))
                throw TemplateError(QStringLiteral("%1: two bands are named \"%2\"").arg(m_file, b.name));
            byName.insert(b.name.toLower(), &b);
        }
        // Printable height, e.g. A4 portrait with 10 mm margins top and bottom gives 297 - 10 - 10
        // = 277 mm.
        const double bodyHeight = report.page.size().height() - report.page.top - report.page.bottom;
        for (const Band& b : report.bands) {
            // Child bands link through parent, all other kinds through master.
            const QString& ref = b.kind == BandKind::Child ? b.parent : b.master;
            const bool needsRef = b.kind == BandKind::Child || b.kind == BandKind::SubDetail
                                  || b.kind == BandKind::ColumnHeader || b.kind == BandKind::GroupHeader
                                  || b.kind == BandKind::GroupFooter;
            if (needsRef) {
                if (ref.isEmpty())
                    throw TemplateError(QStringLiteral("%1: band \"%2\" (%3) names no %4 band")
                                            .arg(m_file, b.name, bandKindName(b.kind),
                                                 b.kind == BandKind::Child ? QStringLiteral("parent")
                                                                           : QStringLiteral("master")));
                if (!byName.contains(ref.toLower()))
                    throw TemplateError(
                        QStringLiteral("%1: band \"%2\" refers to the unknown band \"%3\"").arg(m_file, b.name, ref));
                const Band* target = byName.value(ref.toLower());
                // A child may hang under any band, but headers, footers and sub-details must point
                // at a detail or sub-detail band.
                if (b.kind != BandKind::Child && target->kind != BandKind::Detail
                    && target->kind != BandKind::SubDetail)
                    throw TemplateError(QStringLiteral("%1: band \"%2\" needs a detail band as its master, not \"%3\"")
                                            .arg(m_file, b.name, ref));
            }
            // A chain of parents or masters must end: a band reached twice is its own ancestor.
            QSet<const Band*> seen;
            // Follows the chain band by band, e.g. A with parent B and B with parent A visits A,
            // B, then A again and fails.
            for (const Band* p = &b; p;) {
                if (seen.contains(p))
                    throw TemplateError(QStringLiteral("%1: band \"%2\" is its own parent").arg(m_file, b.name));
                seen.insert(p);
                const QString& next = p->kind == BandKind::Child ? p->parent : p->master;
                // An unknown name yields null and ends the walk; for kinds that need a link such
                // names have already failed above.
                p = next.isEmpty() ? nullptr : byName.value(next.toLower());
            }
            if (b.height > bodyHeight)
                throw TemplateError(QStringLiteral("%1: band \"%2\" is %3 mm high, taller than the page's %4 mm")
                                        .arg(m_file, b.name)
                                        .arg(b.height)
                                        .arg(bodyHeight));
        }
    }

    QXmlStreamReader m_xml;
    QString m_file;
};

// For the report font every part except the flags is written; for controls an empty family and a
// size of 0 or less are left out, and flags appear only when true.
void writeFont(QXmlStreamWriter& xml, const FontSpec& f, bool always)
{
    if (always || !f.family.isEmpty())
        xml.writeAttribute(QStringLiteral("family"), f.family);
    if (always || f.size > 0)
        xml.writeAttribute(QStringLiteral("size"), QString::number(f.size));
    if (f.bold)
        xml.writeAttribute(QStringLiteral("bold"), QStringLiteral("true"));
    if (f.italic)
        xml.writeAttribute(QStringLiteral("italic"), QStringLiteral("true"));
    if (f.underline)
        xml.writeAttribute(QStringLiteral("underline"), QStringLiteral("true"));
}

// Empty values are left out; the reader's attr turns a missing attribute back into an empty
// string.
void writeIf(QXmlStreamWriter& xml, const char* name, const QString& value)
{
    if (!value.isEmpty())
        xml.writeAttribute(QLatin1String(name), value);
}

// Up to ten significant digits with no trailing zeros, e.g. 215.9 gives "215.9" and 12.0 gives
// "12".
QString num(double v) { return QString::number(v, 'g', 10); }

} // namespace

// An unknown paper measures as 210 x 297; landscape swaps the sides, so A4 becomes 297 x 210.
QSizeF PageSetup::size() const
{
    const Paper* p = findPaper(paper);
    const QSizeF portrait = p ? QSizeF(p->width, p->height) : QSizeF(210, 297);
    return landscape ? portrait.transposed() : portrait;
}

// Case-insensitive, returning the first match; templates read through check() have unique names in
// this sense.
const Band* ReportTemplate::band(const QString& name) const
{
    for (const Band& b : bands)
        if (b.name.compare(name, Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

// Names appear in order of first use, each band before its controls, and a later spelling
// differing only in case is dropped.
QStringList ReportTemplate::datasetNames() const
{
    QStringList names;
    for (const Band& b : bands) {
        if (!b.dataset.isEmpty() && !names.contains(b.dataset, Qt::CaseInsensitive))
            names << b.dataset;
        for (const Control& c : b.controls)
            if (!c.dataset.isEmpty() && !names.contains(c.dataset, Qt::CaseInsensitive))
                names << c.dataset;
    }
    return names;
}

// An empty string for a kind without a table row.
QString bandKindName(BandKind kind)
{
    for (const KindName& k : kBandKinds)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return {};
}

QString controlKindName(ControlKind kind)
{
    for (const ControlName& k : kControlKinds)
        if (k.kind == kind)
            return QLatin1String(k.element);
    return {};
}

// fileName serves only to label error messages.
ReportTemplate readTemplate(const QByteArray& data, const QString& fileName)
{
    Reader reader(data, fileName);
    return reader.read(data);
}

// The size limit is checked before readAll, so a file over 64 MB is refused without being read.
ReportTemplate loadTemplate(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (file.size() > 64 * 1024 * 1024)
        throw TemplateError(QStringLiteral("%1: the file is too large for a report template").arg(path));
    return readTemplate(file.readAll(), path);
}

// Writes the sections in the order page, printer, font, options, bands; the version is written as
// stored, and the reader refuses it when below 1 or above kTemplateVersion.
QByteArray writeTemplate(const ReportTemplate& report)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("report"));
    xml.writeAttribute(QStringLiteral("version"), QString::number(report.version));
    writeIf(xml, "title", report.title);

    // Attributes written after writeEmptyElement belong to that element until the next element
    // starts.
    xml.writeEmptyElement(QStringLiteral("page"));
    xml.writeAttribute(QStringLiteral("paper"), report.page.paper);
    xml.writeAttribute(QStringLiteral("orientation"),
                       report.page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    xml.writeAttribute(QStringLiteral("left"), num(report.page.left));
    xml.writeAttribute(QStringLiteral("top"), num(report.page.top));
    xml.writeAttribute(QStringLiteral("right"), num(report.page.right));
    xml.writeAttribute(QStringLiteral("bottom"), num(report.page.bottom));

    xml.writeEmptyElement(QStringLiteral("printer"));
    xml.writeAttribute(QStringLiteral("save-load"), report.printer.saveLoad ? QStringLiteral("true") : QStringLiteral("false"));
    xml.writeAttribute(QStringLiteral("use-printer-settings"),
                       report.printer.usePrinterSettings ? QStringLiteral("true") : QStringLiteral("false"));
    xml.writeAttribute(QStringLiteral("queue"), report.printer.printer);
    xml.writeAttribute(QStringLiteral("copies"), QString::number(report.printer.copies));

    xml.writeEmptyElement(QStringLiteral("font"));
    writeFont(xml, report.font, true);
    xml.writeEmptyElement(QStringLiteral("options"));
    xml.writeAttribute(QStringLiteral("print-if-empty"), report.printIfEmpty ? QStringLiteral("true") : QStringLiteral("false"));

    for (const Band& b : report.bands) {
        xml.writeStartElement(QStringLiteral("band"));
        xml.writeAttribute(QStringLiteral("kind"), bandKindName(b.kind));
        xml.writeAttribute(QStringLiteral("name"), b.name);
        xml.writeAttribute(QStringLiteral("height"), num(b.height));
        writeIf(xml, "dataset", b.dataset);
        writeIf(xml, "master", b.master);
        writeIf(xml, "parent", b.parent);
        writeIf(xml, "expression", b.expression);
        writeIf(xml, "condition", b.condition);
        writeIf(xml, "filter", b.filter);
        if (b.newPage)
            xml.writeAttribute(QStringLiteral("new-page"), QStringLiteral("true"));
        if (b.keepTogether)
            xml.writeAttribute(QStringLiteral("keep-together"), QStringLiteral("true"));
        for (const Control& c : b.controls) {
            // Unlike the band, the control's element name carries its kind.
            xml.writeStartElement(controlKindName(c.kind));
            writeIf(xml, "name", c.name);
            xml.writeAttribute(QStringLiteral("x"), num(c.rect.x()));
            xml.writeAttribute(QStringLiteral("y"), num(c.rect.y()));
            xml.writeAttribute(QStringLiteral("width"), num(c.rect.width()));
            xml.writeAttribute(QStringLiteral("height"), num(c.rect.height()));
            writeIf(xml, "text", c.text);
            writeIf(xml, "dataset", c.dataset);
            writeIf(xml, "field", c.field);
            writeIf(xml, "expression", c.expression);
            writeIf(xml, "format", c.format);
            writeFont(xml, c.font, false);
            // Black is the reader's default and is left out; other colours keep their alpha in
            // HexArgb form.
            if (c.color != QColor(Qt::black))
                xml.writeAttribute(QStringLiteral("color"), c.color.name(QColor::HexArgb));
            if (c.align != HAlign::Left)
                xml.writeAttribute(QStringLiteral("align"),
                                   c.align == HAlign::Right ? QStringLiteral("right") : QStringLiteral("center"));
            const bool memo = c.kind == ControlKind::Memo || c.kind == ControlKind::RichText;
            // Written only when it differs from the kind's default, e.g. a label with wrapping
            // writes wrap="true" and a memo without it writes wrap="false".
            if (c.wordWrap != memo)
                xml.writeAttribute(QStringLiteral("wrap"), c.wordWrap ? QStringLiteral("true") : QStringLiteral("false"));
            if (c.stretch != memo)
                xml.writeAttribute(QStringLiteral("stretch"), c.stretch ? QStringLiteral("true") : QStringLiteral("false"));
            // Shape and pen are stored only for shapes and lines; for other kinds the reader falls
            // back to its defaults.
            if (c.kind == ControlKind::Shape || c.kind == ControlKind::Line) {
                if (c.shape == ShapeKind::Ellipse)
                    xml.writeAttribute(QStringLiteral("shape"), QStringLiteral("ellipse"));
                xml.writeAttribute(QStringLiteral("pen"), num(c.penWidth));
            }
            // Written only when filling is on, since the reader sets fill from the attribute's
            // presence.
            if (c.fill)
                xml.writeAttribute(QStringLiteral("fill"), c.fillColor.name(QColor::HexArgb));
            if (!c.keepAspect)
                xml.writeAttribute(QStringLiteral("keep-aspect"), QStringLiteral("false"));
            // Character data as base64, the form readControl decodes for image controls.
            if (c.kind == ControlKind::Image && !c.picture.isEmpty())
                xml.writeCharacters(QString::fromLatin1(c.picture.toBase64()));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// QSaveFile writes to a temporary file and replaces the target only on a successful commit, so a
// failed save leaves any existing file unchanged.
void saveTemplate(const ReportTemplate& report, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TemplateError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    file.write(writeTemplate(report));
    if (!file.commit())
        throw TemplateError(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

} // namespace kiro::report
