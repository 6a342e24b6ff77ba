#include "platform/picture/CurvePicture.h"

#include "core/Cp1252.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace kiro::picture {

namespace {

constexpr qint64 kMaxSvgBytes = 64 << 20;
constexpr qint64 kMaxCachedBytes = 128 << 20;

quint32 le32(const QByteArray& b, int at)
{
    if (b.size() < at + 4)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& b, int at)
{
    if (b.size() < at + 2)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

bool looksLikeSvg(const QByteArray& b)
{
    const QByteArray head = b.left(512).trimmed();
    return head.startsWith("<svg") || (head.startsWith("<?xml") && b.left(4096).contains("<svg"));
}

// A metafile's polyline is a line, never an area, but libwmf writes it
// without a fill, which SVG fills black: a curve would show as a black
// wedge. Its polylines get "fill:none".
// libwmf copies a metafile's texts into the SVG byte for byte, in the
// metafile's ANSI code page, while SVG is read as UTF-8: "m³/h" and "°C"
// would show as replacement characters. Texts that are not UTF-8 are read
// as Windows-1252, the code page the selection program writes.
QByteArray unfilledPolylines(const QByteArray& svg)
{
    static const QRegularExpression polyline(QStringLiteral("(<polyline\\b[^>]*\\bstyle=\")([^\"]*)(\")"));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(svg);
    if (utf8.hasError())
        text = fromCp1252(svg);
    QString out;
    qsizetype last = 0;
    for (auto it = polyline.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        QString style = m.captured(2);
        if (!style.contains(QLatin1String("fill")))
            style += QStringLiteral("; fill:none");
        out += m.captured(1) + style + m.captured(3);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out.toUtf8();
}

// Numbers the drawings of every service alike, so that kept renderings
// never mistake one service's drawing for another's.
quint64 nextDrawingID()
{
    static quint64 last = 0;
    return ++last;
}

QRectF fitted(const QSizeF& size, const QRectF& target)
{
    if (size.isEmpty())
        return target;
    const QSizeF scaled = size.scaled(target.size(), Qt::KeepAspectRatio);
    return QRectF(target.x() + (target.width() - scaled.width()) / 2,
                  target.y() + (target.height() - scaled.height()) / 2, scaled.width(), scaled.height());
}

} // namespace

PictureFormat recognisePicture(const QByteArray& b)
{
    if (b.isEmpty())
        return PictureFormat::Empty;
    if (le32(b, 0) == 0x9AC6CDD7u)
        return PictureFormat::WmfPlaceable;
    if ((le16(b, 0) == 1 || le16(b, 0) == 2) && le16(b, 2) == 9 && (le16(b, 4) == 0x0300 || le16(b, 4) == 0x0100))
        return PictureFormat::Wmf;
    if (le32(b, 0) == 1 && b.mid(40, 4) == " EMF")
        return PictureFormat::Emf;
    if (looksLikeSvg(b))
        return PictureFormat::Svg;
    QBuffer buffer;
    buffer.setData(b);
    buffer.open(QIODevice::ReadOnly);
    if (!QImageReader::imageFormat(&buffer).isEmpty())
        return PictureFormat::Raster;
    return PictureFormat::Unknown;
}

// --- a loaded picture --------------------------------------------------------------

QSizeF CurvePicture::size() const
{
    if (m_svg)
        return m_svg->viewBoxF().size();
    return m_image.size();
}

void CurvePicture::draw(QPainter& painter, const QRectF& target) const
{
    if (m_svg) {
        m_svg->render(&painter, fitted(size(), target));
    } else if (!m_image.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(fitted(size(), target), m_image);
        painter.restore();
    }
}

void CurvePicture::drawKept(QPainter& painter, const QRectF& target, const QColor& paper) const
{
    if (!m_svg) {
        draw(painter, target); // a raster picture is drawn as it is anyway
        return;
    }
    // Rendered on the paper itself: antialiased lines and letters come out
    // as they would drawn straight onto it.
    const QRectF area = fitted(size(), target);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image starts on a whole pixel and keeps the drawing's fraction of
    // one, so that it comes out exactly as drawn straight onto the paper.
    const QPoint origin(int(std::floor(area.x())), int(std::floor(area.y())));
    const QRectF inImage = area.translated(-origin);
    const QSize pixels(int(std::ceil(inImage.right() * ratio)), int(std::ceil(inImage.bottom() * ratio)));
    if (area.isEmpty() || pixels.isEmpty())
        return;
    painter.drawImage(origin,
                      CurvePictures::instance().rendered(*this, inImage, pixels, ratio, paper, painter.renderHints()));
}

QImage CurvePicture::toImage(const QSize& size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

// --- the service -------------------------------------------------------------------

CurvePictures& CurvePictures::instance()
{
    static CurvePictures pictures;
    return pictures;
}

CurvePictures::CurvePictures() = default;
CurvePictures::~CurvePictures() = default;

QString CurvePictures::converterProgram() const
{
    if (!m_program.isEmpty())
        return m_program;
    // Beside the program; the test and benchmark programs of a build tree
    // sit in folders beside its bin folder.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString beside = dir + QStringLiteral("/kiro_curveconv");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString inBuildTree = dir + QStringLiteral("/../bin/kiro_curveconv");
    return QFileInfo(inBuildTree).isExecutable() ? QFileInfo(inBuildTree).canonicalFilePath() : beside;
}

void CurvePictures::clearCache()
{
    m_cache.clear();
    m_cachedBytes = 0;
    m_renderings.clear();
}

CurvePictures::Entry& CurvePictures::entry(const QByteArray& bytes)
{
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    if (auto it = m_cache.find(key); it != m_cache.end())
        return it.value();
    if (m_cachedBytes > kMaxCachedBytes)
        clearCache();
    Entry fresh;
    if (isMetafileFormat(recognisePicture(bytes)))
        fresh.svg = convert(bytes, &fresh.error);
    m_cachedBytes += fresh.svg.size() + bytes.size();
    return m_cache.insert(key, fresh).value();
}

QByteArray CurvePictures::metafileToSvg(const QByteArray& bytes, QString* error)
{
    if (!isMetafileFormat(recognisePicture(bytes))) {
        if (error)
            *error = QStringLiteral("the picture is not a metafile");
        return QByteArray();
    }
    const Entry& e = entry(bytes);
    if (error)
        *error = e.error;
    return e.svg;
}

QImage CurvePictures::rendered(const CurvePicture& picture, const QRectF& area, const QSize& pixels, qreal ratio,
                               const QColor& paper, QPainter::RenderHints hints)
{
    // A handful: both curves of the product shown and of the one before,
    // at a size or two; a panel's image is about a megabyte and a half.
    constexpr std::size_t kKept = 8;
    for (auto it = m_renderings.begin(); it != m_renderings.end(); ++it) {
        if (it->id == picture.m_id && it->area == area && it->pixels == pixels && it->paper == paper.rgba() &&
            it->image.devicePixelRatio() == ratio) {
            std::rotate(it, it + 1, m_renderings.end());
            return m_renderings.back().image;
        }
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(paper);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        painter.setRenderHints(hints);
        picture.m_svg->render(&painter, area);
    }
    if (picture.m_id == 0)
        return image; // not one of the service's pictures: nothing to keep it by
    if (m_renderings.size() >= kKept)
        m_renderings.erase(m_renderings.begin());
    m_renderings.push_back({picture.m_id, area, pixels, paper.rgba(), image});
    return image;
}

CurvePicture CurvePictures::load(const QByteArray& bytes)
{
    Entry& e = entry(bytes);
    if (e.pictureMade)
        return e.picture;
    CurvePicture picture;
    picture.m_format = recognisePicture(bytes);
    switch (picture.m_format) {
    case PictureFormat::Empty:
        picture.m_error = QStringLiteral("the picture is empty");
        break;
    case PictureFormat::WmfPlaceable:
    case PictureFormat::Wmf:
    case PictureFormat::Emf:
    case PictureFormat::Svg: {
        const QByteArray& svg = picture.m_format == PictureFormat::Svg ? bytes : e.svg;
        if (svg.isEmpty()) {
            picture.m_error = e.error;
            break;
        }
        auto renderer = std::make_shared<QSvgRenderer>(svg);
        if (renderer->isValid() && !renderer->viewBoxF().isEmpty()) {
            picture.m_svg = std::move(renderer);
            picture.m_id = nextDrawingID();
        }
        else
            picture.m_error = QStringLiteral("the drawing could not be read");
        break;
    }
    case PictureFormat::Raster:
    case PictureFormat::Unknown:
        picture.m_image = QImage::fromData(bytes);
        if (picture.m_image.isNull())
            picture.m_error = QStringLiteral("the picture is in no known format");
        break;
    }
    e.picture = picture;
    e.pictureMade = true;
    return picture;
}

QByteArray CurvePictures::convert(const QByteArray& bytes, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    const QString program = converterProgram();
    if (!QFileInfo(program).isExecutable())
        return fail(QStringLiteral("the picture converter %1 is missing").arg(program));
    ++m_conversions;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const int cpuSeconds = (m_timeoutMs + 999) / 1000;
    process.start(program, {QStringLiteral("--memory-mb"), QString::number(m_memoryMB), QStringLiteral("--cpu-seconds"),
                            QString::number(cpuSeconds)});
    if (!process.waitForStarted(m_timeoutMs))
        return fail(QStringLiteral("the picture converter could not be started"));
    process.write(bytes);
    process.closeWriteChannel();
    QByteArray svg;
    QElapsedTimer clock;
    clock.start();
    // Read as it comes, so that a converter writing without end is stopped
    // at the size limit rather than filling memory.
    auto timedOut = [&] {
        process.kill();
        process.waitForFinished(2000);
        return fail(QStringLiteral("the picture converter took longer than %1 ms and was stopped").arg(m_timeoutMs));
    };
    for (;;) {
        const qint64 left = m_timeoutMs - clock.elapsed();
        if (left <= 0)
            return timedOut();
        if (process.waitForReadyRead(int(left))) {
            svg += process.readAllStandardOutput();
            if (svg.size() > kMaxSvgBytes) {
                process.kill();
                process.waitForFinished(2000);
                return fail(QStringLiteral("the converted picture is too large"));
            }
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            break;
        // Its output closed, the converter still runs.
        if (!process.waitForFinished(int(std::max<qint64>(1, m_timeoutMs - clock.elapsed()))))
            return timedOut();
        break;
    }
    svg += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("the picture converter stopped abnormally"));
    if (process.exitCode() != 0 || !looksLikeSvg(svg)) {
        const QString reason = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return fail(reason.isEmpty() ? QStringLiteral("the picture could not be converted")
                                     : QStringLiteral("the picture could not be converted: %1").arg(reason));
    }
    return recognisePicture(bytes) == PictureFormat::Emf ? svg : unfilledPolylines(svg);
}

} // namespace kiro::picture
