#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QSvgRenderer;

// The pictures of the product curves (TORVA's performance and motor curves)
// and any other picture a product carries, ready to draw, without widgets.
//
// The format is recognised by content, never by a name: Windows metafiles
// (placeable or plain WMF, EMF) are converted to SVG by the converter program
// kiro_curveconv (libwmf and libemf2svg) in a short-lived process of its own
// with a time and a memory limit, so a malformed picture gives a null
// picture (the caller shows its placeholder) and never takes KIRO down; SVG
// is drawn as it is; everything else goes to QImage. Converted pictures are
// kept by the hash of their content while the program runs.
//
// Main thread only (the cache and the renderers are not shared).
namespace kiro::picture {

enum class PictureFormat {
    Empty,
    WmfPlaceable,
    Wmf,
    Emf,
    Svg,
    Raster, // a format QImage reads
    Unknown,
};

PictureFormat recognisePicture(const QByteArray& bytes);
inline bool isMetafileFormat(PictureFormat f)
{
    return f == PictureFormat::WmfPlaceable || f == PictureFormat::Wmf || f == PictureFormat::Emf;
}

// A loaded picture. Copies share the drawing; a null one carries why.
class CurvePicture {
public:
    bool isNull() const { return !m_svg && m_image.isNull(); }
    QString error() const { return m_error; }
    PictureFormat format() const { return m_format; }
    // The picture's own size (SVG: its view box; raster: pixels).
    QSizeF size() const;
    // Drawn into the target, aspect ratio kept, centred; nothing when null.
    void draw(QPainter& painter, const QRectF& target) const;
    // The same on paper of that colour, for a screen that repaints: a
    // drawing is rendered once per size and kept (a few, the last used), so
    // that a repaint or a switch back to a product shown before costs a
    // copy, not a new rendering.
    void drawKept(QPainter& painter, const QRectF& target, const QColor& paper) const;
    // Drawn on white into an image of that size.
    QImage toImage(const QSize& size) const;

private:
    friend class CurvePictures;
    std::shared_ptr<QSvgRenderer> m_svg;
    quint64 m_id = 0; // the service's number of the drawing, shared by copies
    QImage m_image;
    QString m_error;
    PictureFormat m_format = PictureFormat::Empty;
};

// The service that loads pictures and keeps them.
class CurvePictures {
public:
    static CurvePictures& instance();

    CurvePictures();
    ~CurvePictures();
    CurvePictures(const CurvePictures&) = delete;
    CurvePictures& operator=(const CurvePictures&) = delete;

    // The picture of these bytes, from the cache when the same content was
    // loaded before (also a failed one: a picture that crashed the
    // converter is not converted again).
    CurvePicture load(const QByteArray& bytes);
    // The SVG of a metafile; empty, with `error` naming the cause, when it
    // cannot be converted (not a metafile, converter missing, crashed, too
    // slow or over its memory).
    QByteArray metafileToSvg(const QByteArray& bytes, QString* error = nullptr);

    // The converter program; by default kiro_curveconv beside the program
    // (in a build tree: in the bin folder beside the program's folder).
    QString converterProgram() const;
    void setConverterProgram(const QString& program) { m_program = program; }
    // Limits of one conversion.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setMemoryLimitMB(int mb) { m_memoryMB = mb; }
    int timeoutMs() const { return m_timeoutMs; }

    void clearCache();
    // Converter processes started so far (the cache's effect is visible).
    int conversions() const { return m_conversions; }

private:
    struct Entry {
        QByteArray svg;
        QString error;
        CurvePicture picture;
        bool pictureMade = false;
    };
    Entry& entry(const QByteArray& bytes);
    QByteArray convert(const QByteArray& bytes, QString* error);
    friend class CurvePicture;
    // The drawing rendered into `area` of an image of `pixels`, from the
    // kept renderings.
    QImage rendered(const CurvePicture& picture, const QRectF& area, const QSize& pixels, qreal ratio,
                    const QColor& paper, QPainter::RenderHints hints);

    QHash<QByteArray, Entry> m_cache;
    qint64 m_cachedBytes = 0;
    struct Rendering {
        quint64 id;
        QRectF area;
        QSize pixels;
        QRgb paper;
        QImage image;
    };
    std::vector<Rendering> m_renderings; // the most recently used last
    QString m_program;
    int m_timeoutMs = 10000;
    int m_memoryMB = 512;
    int m_conversions = 0;
};

} // namespace kiro::picture
