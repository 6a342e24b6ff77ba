#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// The report template: a page, bands in print order and the controls on
// them, read from and written to a ".QR2" file (XML, UTF-8; the short
// reference of the format lives beside the shipped templates). Lengths are
// millimetres, font sizes points. Widget-free: the batch tool and the
// benchmarks use it headless.
namespace kiro::report {

// The current format version. A file of a newer version is refused with a
// message rather than read half.
inline constexpr int kTemplateVersion = 1;

// A template that cannot be used: the message names the file and where
// (line, element, name) the problem is.
class TemplateError : public std::runtime_error {
public:
    explicit TemplateError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

enum class BandKind {
    Title,
    PageHeader,
    PageFooter,
    ColumnHeader, // repeated on every page its detail band runs on
    Detail,       // one instance per row of a master dataset
    SubDetail,    // one instance per row of a detail dataset, under its master band
    GroupHeader,  // before the rows of its master band that share the group expression's value
    GroupFooter,  // after them; without an expression once after all the master band's rows
    Summary,
    Child, // printed right after its parent band's instance
};

enum class ControlKind {
    Label,
    DataField,  // the display text of dataset.field
    Expression, // an expression's result
    Memo,       // plain text that wraps and stretches the band
    RichText,   // a memo field holding rich text (Qt's HTML subset)
    Image,      // an embedded picture
    DataImage,  // a picture held in a blob field
    Line,
    Shape,
    Date,
    Time,
    PageNumber,
};

enum class ShapeKind { Rectangle, Ellipse };
enum class HAlign { Left, Center, Right };

struct FontSpec {
    QString family; // empty: the template's default font
    double size = 0; // points; 0: the template's default size
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const FontSpec&) const = default;
};

struct Control {
    ControlKind kind = ControlKind::Label;
    QString name;
    QRectF rect; // mm, relative to the band's top left corner
    QString text;       // Label, Memo; the format of Date and Time; PageNumber's text ("Page %1")
    QString dataset;    // DataField, Memo, RichText, DataImage (empty: the band's dataset)
    QString field;      // DataField, Memo, RichText, DataImage
    QString expression; // Expression
    QString format;     // a number picture (FormatFloat) for numeric results
    FontSpec font;
    QColor color = Qt::black;
    HAlign align = HAlign::Left;
    bool wordWrap = false;
    bool stretch = false; // the band grows with the text (Memo, RichText, wrapping fields)
    ShapeKind shape = ShapeKind::Rectangle;
    double penWidth = 0.2; // mm
    bool fill = false;
    QColor fillColor = Qt::transparent;
    QByteArray picture; // Image: the picture file's bytes (PNG, JPEG, SVG, ...)
    bool keepAspect = true;
    bool operator==(const Control&) const = default;
};

struct Band {
    BandKind kind = BandKind::Detail;
    QString name;
    double height = 10; // mm
    QString dataset;    // Detail, SubDetail
    QString master;     // SubDetail, ColumnHeader, GroupHeader, GroupFooter: the band it belongs to
    QString parent;     // Child: the band it follows
    QString expression; // GroupHeader, GroupFooter: the group's expression
    QString condition;  // print condition: the band prints when it is true
    QString filter;     // Detail, SubDetail: a filter ANDed with the dataset's own for the run
    bool newPage = false;
    bool keepTogether = false;
    std::vector<Control> controls;
    bool operator==(const Band&) const = default;
};

struct PageSetup {
    QString paper = QStringLiteral("A4"); // A4, A3, A5, Letter, Legal
    bool landscape = false;
    double left = 15, top = 12, right = 12, bottom = 12; // margins, mm
    bool operator==(const PageSetup&) const = default;
    // The paper's size in mm, portrait or landscape as set.
    QSizeF size() const;
};

// The printer set-up kept with the template.
struct PrinterSetup {
    bool saveLoad = true;           // SaveLoadPrinterSetup: the template carries it
    bool usePrinterSettings = true; // UsePrinterSettings: the program's printer set-up wins
    QString printer;                // a CUPS queue; empty: the default
    int copies = 1;
    bool operator==(const PrinterSetup&) const = default;
};

struct ReportTemplate {
    int version = kTemplateVersion;
    QString title;
    PageSetup page;
    PrinterSetup printer;
    FontSpec font{QStringLiteral("Arial"), 10};
    bool printIfEmpty = true; // PrintIfEmpty: the report prints when its master dataset is empty
    std::vector<Band> bands;   // in print order among siblings
    bool operator==(const ReportTemplate&) const = default;

    const Band* band(const QString& name) const;
    // The dataset names the template uses (bands, controls), for checks.
    QStringList datasetNames() const;
};

QString bandKindName(BandKind kind);
QString controlKindName(ControlKind kind);

// Reads a template. `fileName` names the source in messages. Throws
// TemplateError: empty, not XML, truncated, a binary template of another
// program, a newer version, unknown kinds, a band that is its own parent
// (directly or through others), a band or control that does not fit the
// page, an oversized picture.
ReportTemplate readTemplate(const QByteArray& data, const QString& fileName);
ReportTemplate loadTemplate(const QString& path);
QByteArray writeTemplate(const ReportTemplate& report);
// Writes through a temporary file and a rename, so a failed save leaves the
// former file. Throws TemplateError naming the file.
void saveTemplate(const ReportTemplate& report, const QString& path);

} // namespace kiro::report
