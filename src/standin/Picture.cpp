/*
 * Records drawing operations as a list of Op values and replays that list in one of three ways:
 * onto a QPainter for the preview, as a placeable WMF, or as an EMF through libuemf. The recording
 * methods only append, while paint, saveWmf and saveEmf are const and can be called any number of
 * times once recording is done. Both writers create, select and delete a pen, brush or font around
 * every operation, so at most two objects sit in the handle table at once. WMF text goes out as
 * Windows-1252 bytes. EMF text goes out as UTF-16 with per-character advances estimated by
 * advance().
 */
#include "standin/Picture.h"

#include <QFile>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <uemf.h>
#include <uemf_utf.h>
#include <uwmf.h>
}

namespace trva {

namespace {

// Windows-1252 places of the characters that Latin-1 puts among its controls.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Alpha is dropped, because metafile colours carry only red, green and blue; a half-transparent
// QRgb is written fully opaque.
U_COLORREF colorOf(QRgb c) { return colorref3_set(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))); }

// WMF coordinates are signed 16-bit, so a value of 40000 is written as 32000 rather than wrapping
// to a negative number.
int16_t clamp16(int v) { return int16_t(std::clamp(v, -32000, 32000)); }

// Advance of a character in thousandths of the character height, as the
// sans-serif face of the readers has it; an enhanced metafile's text record
// must give every character's advance.
int advance(QChar ch)
{
    static const QString narrow = QStringLiteral(" .,:;/[]!|'ijlftIJ");
    static const QString wide = QStringLiteral("mwMW%");
    static const QString round = QStringLiteral("CDGHNOQRUØ");
    const char16_t c = ch.unicode();
    // The tests run in order and the first hit wins. So 'I' and 'J' get the narrow 278 before the
    // upper-case rule is reached, and 'M' and 'W' get 860.
    if (narrow.contains(ch))
        return 278;
    if (c == '-' || c == '(' || c == ')' || c == 'r' || c == u'³')
        return 333;
    if (wide.contains(ch))
        return 860;
    if (c == u'°')
        return 400;
    if (ch.isDigit())
        return 556;
    if (round.contains(ch))
        return 740;
    if (ch.isUpper())
        return 667;
    if (c == 's' || c == 'c' || c == 'k' || c == 'v' || c == 'x' || c == 'y' || c == 'z')
        return 500;
    // Anything not listed falls back to the digit width, including most lower-case letters and any
    // non-Latin character.
    return 556;
}

} // namespace

// Produces one output byte per UTF-16 code unit, so the byte count equals text.size(); a character
// outside the Basic Multilingual Plane becomes two '?' bytes.
QByteArray toWindows1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // ASCII and the printable Latin-1 range have the same codes in Windows-1252 and are copied
        // unchanged; for example 'é' (0xE9) stays byte 0xE9.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char mapped = '?';
        // A code point found at index i of kHigh becomes byte 0x80 + i. Zero entries mark bytes
        // with no character and are skipped, and anything not found stays '?'.
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] && kHigh[i] == u)
                mapped = char(0x80 + i);
        out.append(mapped);
    }
    return out;
}

QString fromWindows1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const uchar u = uchar(c);
        // Bytes 0x80–0x9F are looked up in kHigh, and those whose entry is zero read as '?'. Every
        // other byte becomes the Latin-1 code point of the same value, so text written by
        // toWindows1252 reads back unchanged apart from characters already replaced by '?'.
        text.append(u >= 0x80 && u < 0xA0 ? QChar(kHigh[u - 0x80] ? kHigh[u - 0x80] : u'?') : QChar(u));
    }
    return text;
}

void Picture::line(const QList<QPoint>& points, QRgb color, int width, bool dashed)
{
    // A polyline needs two points. Rejecting shorter lists here also lets saveEmf read
    // op.points[0] of every Line without a check.
    if (points.size() < 2)
        return;
    Op op;
    op.kind = Op::Line;
    op.points = points;
    op.color = color;
    op.width = dashed ? 1 : width; // a dashed pen is one unit wide in a metafile
    op.dashed = dashed;
    m_ops.append(op);
}

void Picture::fillRect(const QRect& rect, QRgb fill)
{
    Op op;
    op.kind = Op::Fill;
    op.rect = rect;
    op.color = fill;
    m_ops.append(op);
}

void Picture::frameRect(const QRect& rect, QRgb color, int width)
{
    Op op;
    op.kind = Op::Frame;
    op.rect = rect;
    op.color = color;
    op.width = width;
    m_ops.append(op);
}

void Picture::text(const QPoint& point, const QString& text, int height, QRgb color, Align align, bool bold)
{
    Op op;
    op.kind = Op::Text;
    // The anchor is stored as the single element of points, which paint and both writers read as
    // points[0].
    op.points = {point};
    op.color = color;
    op.text = text;
    op.height = height;
    op.align = align;
    op.bold = bold;
    m_ops.append(op);
}

void Picture::paint(QPainter& painter, const QRectF& target) const
{
    // The save and restore around the whole replay leave the caller's transform, pen, brush and
    // font as they were.
    painter.save();
    painter.translate(target.topLeft());
    // One factor for both axes keeps the aspect ratio. For example, a 2100 × 1480 picture in a 700
    // × 700 target gets min(0.333, 0.473) = 0.333 and fills 700 × 493 from the top left.
    const double scale = std::min(target.width() / m_width, target.height() / m_height);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Op& op : m_ops) {
        switch (op.kind) {
        case Op::Line:
            painter.setPen(QPen(QColor(op.color), op.width, op.dashed ? Qt::DashLine : Qt::SolidLine));
            painter.drawPolyline(QPolygon(op.points));
            break;
        case Op::Fill:
            painter.fillRect(op.rect, QColor(op.color));
            break;
        case Op::Frame:
            painter.setPen(QPen(QColor(op.color), op.width));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(op.rect);
            break;
        case Op::Text: {
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(op.height);
            font.setBold(op.bold);
            painter.setFont(font);
            painter.setPen(QColor(op.color));
            const int w = painter.fontMetrics().horizontalAdvance(op.text);
            // drawText with a QPoint puts the baseline at y, matching the baseline alignment the
            // writers request. Only x moves, by the full measured width for Right and half of it
            // for Center.
            const int x = op.align == Align::Center ? op.points[0].x() - w / 2
                          : op.align == Align::Right ? op.points[0].x() - w
                                                     : op.points[0].x();
            painter.drawText(QPoint(x, op.points[0].y()), op.text);
            break;
        }
        }
    }
    painter.restore();
}

bool Picture::saveWmf(const QString& path, QString* error) const
{
    const QByteArray name = QFile::encodeName(path);
    WMFTRACK* wt = nullptr;
    WMFHANDLES* wht = nullptr;
    // Record buffers start at 256 KiB and grow in 64 KiB steps; the handle table starts with 64
    // slots and grows by 32. If either start fails, nothing is written.
    if (wmf_start(name.constData(), 262144, 65536, &wt) || wmf_htable_create(64, 32, &wht)) {
        if (error)
            *error = QStringLiteral("Cannot write %1").arg(path);
        return false;
    }
    bool ok = true;
    // Once ok is false, later records are no longer appended, and a null record from a setter also
    // counts as failure. U_REC_FREE hands each appended record to the tracker for freeing.
    auto put = [&](char* rec) {
        ok = ok && rec && !wmf_append(reinterpret_cast<U_METARECORD*>(rec), wt, U_REC_FREE);
    };
    // Placeable header: the size in inches at 254 units an inch (0.1 mm).
    U_PAIRF* size = U_PAIRF_set(float(m_width) / 254.0f, float(m_height) / 254.0f);
    char* header = U_WMRHEADER_set(size, 254);
    // The header goes through wmf_header_append rather than put, and its result sets ok afresh.
    ok = header && !wmf_header_append(reinterpret_cast<U_METARECORD*>(header), wt, U_REC_FREE);
    std::free(size);
    // Origin and extent make one logical unit one picture unit. The anisotropic mode lets a reader
    // stretch that window onto the inch size given in the placeable header.
    put(U_WMRSETWINDOWORG_set(point16_set(0, 0)));
    put(U_WMRSETWINDOWEXT_set(point16_set(clamp16(m_width), clamp16(m_height))));
    put(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
    // Transparent mode keeps text and the gaps of dashed lines from painting a background box over
    // what lies beneath.
    put(U_WMRSETBKMODE_set(U_TRANSPARENT));

    for (const Op& op : m_ops) {
        uint32_t pen = 0;
        uint32_t brush = 0;
        uint32_t font = 0;
        switch (op.kind) {
        case Op::Line: {
            put(wcreatepenindirect_set(&pen, wht, U_PEN_set(op.dashed ? U_PS_DASH : U_PS_SOLID, uint16_t(op.width),
                                                            colorOf(op.color))));
            put(wselectobject_set(pen, wht));
            std::vector<U_POINT16> points;
            for (const QPoint& p : op.points)
                points.push_back(point16_set(clamp16(p.x()), clamp16(p.y())));
            put(U_WMRPOLYLINE_set(uint16_t(points.size()), points.data()));
            put(wdeleteobject_set(&pen, wht));
            break;
        }
        case Op::Fill:
        case Op::Frame: {
            const bool fill = op.kind == Op::Fill;
            // A fill uses a null pen with a solid brush, and a frame uses a solid pen of op.width
            // with a null brush. One rectangle record thus serves both, and a frame's inside stays
            // see-through.
            put(wcreatepenindirect_set(&pen, wht, U_PEN_set(fill ? U_PS_NULL : U_PS_SOLID, uint16_t(op.width),
                                                            colorOf(op.color))));
            put(wselectobject_set(pen, wht));
            put(wcreatebrushindirect_set(&brush, wht,
                                         U_WLOGBRUSH_set(fill ? U_BS_SOLID : U_BS_NULL, colorOf(op.color), 0)));
            put(wselectobject_set(brush, wht));
            // QRect's right() and bottom() are inclusive (left + width − 1), while the metafile's
            // lower-right corner is exclusive. For example, QRect(100, 100, 50, 20) has right()
            // 149 and is written as 150.
            put(U_WMRRECTANGLE_set(U_RECT16_set(point16_set(clamp16(op.rect.left()), clamp16(op.rect.top())),
                                                point16_set(clamp16(op.rect.right() + 1), clamp16(op.rect.bottom() + 1)))));
            put(wdeleteobject_set(&brush, wht));
            put(wdeleteobject_set(&pen, wht));
            break;
        }
        case Op::Text: {
            char face[] = "Arial";
            // A negative height asks for that character height rather than a cell height, matching
            // the height passed to Picture::text.
            U_FONT* f = U_FONT_set(int16_t(-op.height), 0, 0, 0, op.bold ? U_FW_BOLD : U_FW_NORMAL, 0, 0, 0,
                                   U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                                   U_DEFAULT_PITCH | U_FF_SWISS, face);
            put(wcreatefontindirect_set(&font, wht, f));
            std::free(f);
            put(wselectobject_set(font, wht));
            put(U_WMRSETTEXTCOLOR_set(colorOf(op.color)));
            const uint16_t align = op.align == Align::Center ? U_TA_CENTER : op.align == Align::Right ? U_TA_RIGHT : U_TA_LEFT;
            // Baseline alignment makes the record's point the text baseline, as in paint. The
            // horizontal flag does the work of the preview's width shift.
            put(U_WMRSETTEXTALIGN_set(uint16_t(U_TA_BASELINE | align)));
            // The font declares the ANSI character set, so the string goes out as Windows-1252
            // bytes.
            QByteArray bytes = toWindows1252(op.text);
            put(U_WMRTEXTOUT_set(point16_set(clamp16(op.points[0].x()), clamp16(op.points[0].y())), bytes.data()));
            put(wdeleteobject_set(&font, wht));
            break;
        }
        }
    }
    put(U_WMREOF_set());
    // wmf_finish writes the collected records to the file; the tracker and handle table are freed
    // whether or not it succeeded.
    ok = ok && !wmf_finish(wt);
    wmf_free(&wt);
    wmf_htable_free(&wht);
    if (!ok && error)
        *error = QStringLiteral("Cannot write the metafile %1").arg(path);
    return ok;
}

bool Picture::saveEmf(const QString& path, QString* error) const
{
    const QByteArray name = QFile::encodeName(path);
    EMFTRACK* et = nullptr;
    EMFHANDLES* eht = nullptr;
    if (emf_start(name.constData(), 262144, 65536, &et) || emf_htable_create(64, 32, &eht)) {
        if (error)
            *error = QStringLiteral("Cannot write %1").arg(path);
        return false;
    }
    bool ok = true;
    auto put = [&](char* rec) {
        ok = ok && rec && !emf_append(reinterpret_cast<U_ENHMETARECORD*>(rec), et, U_REC_FREE);
    };
    // Ten device units a millimetre: a logical unit is one device pixel.
    U_RECTL bounds;
    U_RECTL frame;
    U_SIZEL device;
    U_SIZEL millimetres;
    // drawing_size takes millimetres, so the picture's tenths are divided with integer division; a
    // width of 2105 becomes 210 mm. The reference device is 216 × 279 mm at the same 10 units per
    // millimetre.
    drawing_size(m_width / 10, m_height / 10, 10.0f, &bounds, &frame);
    device_size(216, 279, 10.0f, &device, &millimetres);
    put(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, device, millimetres, 0));
    // MM_TEXT maps one logical unit to one device unit, so picture coordinates go into the records
    // unscaled and are not clamped.
    put(U_EMRSETMAPMODE_set(U_MM_TEXT));
    // An inverted rectangle, passed as the bounds and clip rectangle of each text record; with
    // U_ETO_NONE no clipping is requested.
    const U_RECTL noBounds = rectl_set(point32_set(0, 0), point32_set(-1, -1));
    put(U_EMRSETBKMODE_set(U_TRANSPARENT));

    for (const Op& op : m_ops) {
        uint32_t pen = 0;
        uint32_t brush = 0;
        uint32_t font = 0;
        switch (op.kind) {
        case Op::Line: {
            put(createpen_set(&pen, eht, logpen_set(op.dashed ? U_PS_DASH : U_PS_SOLID, point32_set(op.width, op.width),
                                                    colorOf(op.color))));
            put(selectobject_set(pen, eht));
            std::vector<U_POINTL> points;
            // EMR_POLYLINE carries the bounding box of its points, which is gathered in the same
            // pass that converts them.
            int left = op.points[0].x(), right = left, top = op.points[0].y(), bottom = top;
            for (const QPoint& p : op.points) {
                points.push_back(point32_set(p.x(), p.y()));
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
            }
            put(U_EMRPOLYLINE_set(rectl_set(point32_set(left, top), point32_set(right, bottom)), uint32_t(points.size()),
                                  points.data()));
            put(deleteobject_set(&pen, eht));
            break;
        }
        case Op::Fill:
        case Op::Frame: {
            const bool fill = op.kind == Op::Fill;
            put(createpen_set(&pen, eht, logpen_set(fill ? U_PS_NULL : U_PS_SOLID, point32_set(op.width, op.width),
                                                    colorOf(op.color))));
            put(selectobject_set(pen, eht));
            put(createbrushindirect_set(&brush, eht, logbrush_set(fill ? U_BS_SOLID : U_BS_NULL, colorOf(op.color), 0)));
            put(selectobject_set(brush, eht));
            put(U_EMRRECTANGLE_set(rectl_set(point32_set(op.rect.left(), op.rect.top()),
                                             point32_set(op.rect.right() + 1, op.rect.bottom() + 1))));
            put(deleteobject_set(&brush, eht));
            put(deleteobject_set(&pen, eht));
            break;
        }
        case Op::Text: {
            uint16_t* face = U_Utf8ToUtf16le("Arial", 0, nullptr);
            U_LOGFONT lf = logfont_set(-op.height, 0, 0, 0, op.bold ? U_FW_BOLD : U_FW_NORMAL, 0, 0, 0, U_ANSI_CHARSET,
                                       U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                                       U_DEFAULT_PITCH | U_FF_SWISS, face);
            std::free(face);
            put(extcreatefontindirectw_set(&font, eht, reinterpret_cast<const char*>(&lf), nullptr));
            put(selectobject_set(font, eht));
            put(U_EMRSETTEXTCOLOR_set(colorOf(op.color)));
            const uint32_t align = op.align == Align::Center ? U_TA_CENTER : op.align == Align::Right ? U_TA_RIGHT : U_TA_LEFT;
            put(U_EMRSETTEXTALIGN_set(U_TA_BASELINE | align));
            const QByteArray utf8 = op.text.toUtf8();
            size_t length = 0;
            // length receives the number of UTF-16 code units, which is the character count the
            // text record declares.
            uint16_t* text = U_Utf8ToUtf16le(utf8.constData(), 0, &length);
            std::vector<uint32_t> dx;
            for (QChar c : op.text)
                dx.push_back(uint32_t(std::lround(advance(c) * op.height * (op.bold ? 1.05 : 1.0) / 1000.0)));
            // The resize makes the advance array exactly as long as the declared count, padding
            // with zeros or cutting off if the QChar count and length differ.
            dx.resize(length);
            // The 2 is the byte size of one UTF-16 character.
            char* emrtext = emrtext_set(point32_set(op.points[0].x(), op.points[0].y()), uint32_t(length), 2, text,
                                        U_ETO_NONE, noBounds, dx.data());
            put(U_EMREXTTEXTOUTW_set(noBounds, U_GM_COMPATIBLE, 1.0f, 1.0f, reinterpret_cast<U_EMRTEXT*>(emrtext)));
            std::free(emrtext);
            std::free(text);
            put(deleteobject_set(&font, eht));
            break;
        }
        }
    }
    put(U_EMREOF_set(0, nullptr, et));
    ok = ok && !emf_finish(et, eht);
    emf_free(&et);
    emf_htable_free(&eht);
    if (!ok && error)
        *error = QStringLiteral("Cannot write the metafile %1").arg(path);
    return ok;
}

} // namespace trva
