#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;
class QPaintDevice;

// Finished pages of a report run. A run lays every band out once; the
// preview, the printer and the PDF replay these pages, so what they show
// cannot drift from one another or from the data after the run (filters
// restored, scratch tables gone, page counters advanced).
//
// Layout is device independent: positions are millimetres, text is measured
// on a fixed 720 dpi device with pixel-sized fonts (a tenth of a point), and
// drawn the same way on every device.
namespace kiro::report {

inline constexpr double kLayoutDpi = 720.0;
inline constexpr double kMmPerInch = 25.4;
inline double mmToLayout(double mm) { return mm * kLayoutDpi / kMmPerInch; }
inline double layoutToMm(double px) { return px * kMmPerInch / kLayoutDpi; }

// The device every text is measured on.
QPaintDevice* layoutDevice();
// A font of `points` size in layout units.
QFont layoutFont(const QString& family, double points, bool bold, bool italic, bool underline);

struct PageItem {
    enum class Kind { Text, RichText, Line, Rectangle, Ellipse, Image };
    Kind kind = Kind::Text;
    QRectF rect;       // mm on the page; a Line runs from topLeft to bottomRight
    QString text;      // Text: one line; RichText: HTML
    QPointF baseline;  // Text: the baseline's start, mm
    QFont font;        // Text, RichText: layout units
    QColor color = Qt::black;
    double penWidth = 0.2; // mm
    QColor fill = Qt::transparent;
    double clipTop = 0; // RichText: mm of the document above this piece (a split memo)
    QImage image;
    QByteArray svg; // Image: drawn as vectors when set
};

struct Page {
    QSizeF size; // mm
    std::vector<PageItem> items;
};

class ReportDocument {
public:
    QString title;
    std::vector<Page> pages;

    int pageCount() const { return int(pages.size()); }
    // All the text of a page in reading order (tests, search).
    QString pageText(int page) const;
    // Draws a page with its top left corner at the painter's origin, `dpi`
    // device pixels per inch.
    void render(QPainter& painter, int page, double dpi) const;
    QImage renderImage(int page, double dpi) const;
    // Writes all pages to a PDF; false and `error` set when the file cannot be written.
    bool writePdf(const QString& path, QString* error = nullptr) const;
    void append(ReportDocument&& other);
};

} // namespace kiro::report
