#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

class QPainter;
class QRectF;

// A vector drawing as the stand-in TORVA hands its curves over: recorded
// once, written as a Windows metafile (placeable WMF, the performance
// curve) or an enhanced metafile (EMF, the motor curve) through libuemf.
// Logical units are tenths of a millimetre, y pointing down.
namespace trva {

class Picture {
public:
    Picture(int width, int height)
        : m_width(width)
        , m_height(height)
    {
    }

    enum class Align { Left, Center, Right };

    void line(const QList<QPoint>& points, QRgb color, int width = 3, bool dashed = false);
    void fillRect(const QRect& rect, QRgb fill);
    void frameRect(const QRect& rect, QRgb color, int width = 3);
    // Text on a baseline at point; height is the character height.
    void text(const QPoint& point, const QString& text, int height, QRgb color = qRgb(0, 0, 0),
              Align align = Align::Left, bool bold = false);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Draws the picture scaled into the painter's target rectangle (the
    // stand-in's own preview).
    void paint(QPainter& painter, const QRectF& target) const;

    // Writes the file; false with the reason when it could not be written.
    bool saveWmf(const QString& path, QString* error) const;
    bool saveEmf(const QString& path, QString* error) const;

private:
    struct Op {
        enum Kind { Line, Fill, Frame, Text } kind = Line;
        QList<QPoint> points;
        QRect rect;
        QRgb color = 0;
        int width = 1;
        bool dashed = false;
        QString text;
        int height = 0;
        Align align = Align::Left;
        bool bold = false;
    };
    int m_width;
    int m_height;
    QList<Op> m_ops;
};

// Text as a Windows program of the old kind writes it: Windows-1252, every
// character it cannot hold as "?".
QByteArray toWindows1252(const QString& text);
QString fromWindows1252(const QByteArray& bytes);

} // namespace trva
