#include "platform/picture/CurvePicture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kiro::picture {
namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Curves as the stand-in TORVA draws them for the demonstration products
// (the build draws the same ones): placeable WMF performance curves, EMF
// motor curves.
QByteArray sample(const char* name)
{
    return readFile(s(KIRO_PICTURE_SAMPLES "/") + s(name));
}

// Pixels that are not (nearly) white.
int inkedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                ++n;
    return n;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class CurvePictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pictures.setConverterProgram(s(KIRO_CURVECONV_PROGRAM));
        m_pictures.setTimeoutMs(10000);
    }
    // A converter of a test's own: a shell script.
    void fakeConverter(const QByteArray& script)
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString path = m_dir.filePath(s("converter"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_pictures.setConverterProgram(path);
    }

    CurvePictures m_pictures;
    QTemporaryDir m_dir;
};

TEST_F(CurvePictureTest, EveryKindOfCurveIsDrawnAndBadOnesGiveThePlaceholder)
{
    const QByteArray placeable = sample("performance-es.wmf");
    ASSERT_FALSE(placeable.isEmpty());
    const QByteArray plain = placeable.mid(22); // the same metafile without its placeable header
    QImage raster(120, 80, QImage::Format_RGB32);
    raster.fill(Qt::white);
    for (int x = 10; x < 110; ++x)
        raster.setPixel(x, 40 + (x % 20), qRgb(0, 0, 200));
    QByteArray random(4096, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char& c : random)
        c = char(gen.bounded(256));

    const struct {
        const char* name;
        QByteArray bytes;
        PictureFormat format;
        bool drawn;
    } cases[] = {
        {"placeable WMF (ES)", placeable, PictureFormat::WmfPlaceable, true},
        {"placeable WMF (MS)", sample("performance-ms.wmf"), PictureFormat::WmfPlaceable, true},
        {"plain WMF", plain, PictureFormat::Wmf, true},
        {"EMF", readFile(s(KIRO_PICTURE_SAMPLES "/performance-es.emf")), PictureFormat::Emf, true},
        {"EMF motor curve", sample("motor-es.emf"), PictureFormat::Emf, true},
        {"PNG", pngOf(raster), PictureFormat::Raster, true},
        {"empty", QByteArray(), PictureFormat::Empty, false},
        {"truncated WMF", placeable.left(placeable.size() / 3), PictureFormat::WmfPlaceable, false},
        {"truncated EMF", readFile(s(KIRO_PICTURE_SAMPLES "/performance-es.emf")).left(300), PictureFormat::Emf, false},
        {"header only", placeable.left(40), PictureFormat::WmfPlaceable, false},
        {"random bytes", random, PictureFormat::Unknown, false},
        {"random bytes behind a WMF header", placeable.left(40) + random, PictureFormat::WmfPlaceable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recognisePicture(c.bytes), c.format);
        const CurvePicture picture = m_pictures.load(c.bytes);
        if (!c.drawn) {
            // A converter may turn a damaged picture into an empty drawing;
            // either way nothing of it reaches the paper.
            EXPECT_TRUE(picture.isNull() || inkedPixels(picture.toImage(QSize(200, 150))) == 0);
            if (picture.isNull()) {
                EXPECT_FALSE(picture.error().isEmpty());
            }
            continue;
        }
        ASSERT_FALSE(picture.isNull()) << picture.error().toStdString();
        EXPECT_GT(inkedPixels(picture.toImage(QSize(300, 220))), 200);
    }
}

// The selection program writes its labels in Windows-1252; both kinds of
// metafile must show "m³/h", "°C" and "Ø" as such, not as replacement
// characters.
TEST_F(CurvePictureTest, LabelsKeepTheirLettersBeyondAscii)
{
    for (const char* name : {"performance-es.wmf", "motor-es.emf"}) {
        SCOPED_TRACE(name);
        const QString svg = QString::fromUtf8(m_pictures.metafileToSvg(sample(name)));
        ASSERT_FALSE(svg.isEmpty());
        EXPECT_FALSE(svg.contains(QChar::ReplacementCharacter));
    }
    const QString wmf = QString::fromUtf8(m_pictures.metafileToSvg(sample("performance-es.wmf")));
    for (const QString& label : {QStringLiteral("m\u00b3"), QStringLiteral("\u00b0C"), QStringLiteral("\u00d8")})
        EXPECT_TRUE(wmf.contains(label)) << label.toStdString();
}

// The screen draws through kept renderings: the picture must come out as
// a direct drawing on the same paper puts it, at every size and fraction of
// a pixel, also when it comes back after another picture was drawn.
TEST_F(CurvePictureTest, AKeptDrawingLooksLikeADirectOne)
{
    auto paint = [](const CurvePicture& picture, const QSize& size, bool kept) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF target = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(4, 4, -4, -4);
        kept ? picture.drawKept(painter, target, Qt::white) : picture.draw(painter, target);
        return image;
    };
    // Pixels clearly apart (antialiasing may round a shade differently).
    auto apart = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40)
                    ++n;
        return n;
    };
    const CurvePicture performance = m_pictures.load(sample("performance-es.wmf"));
    const CurvePicture motor = m_pictures.load(sample("motor-es.emf"));
    ASSERT_FALSE(performance.isNull());
    ASSERT_FALSE(motor.isNull());
    for (const QSize size : {QSize(540, 620), QSize(301, 157), QSize(333, 700)}) {
        SCOPED_TRACE(size.width());
        const QImage direct = paint(performance, size, false);
        EXPECT_GT(inkedPixels(direct), 200);
        const QImage kept = paint(performance, size, true);
        EXPECT_LT(apart(kept, direct), inkedPixels(direct) / 50);
        EXPECT_LT(apart(paint(motor, size, true), paint(motor, size, false)), inkedPixels(direct) / 50);
        EXPECT_EQ(paint(performance, size, true), kept) << "back from the other picture";
    }
}

TEST_F(CurvePictureTest, APictureIsConvertedOnceWhileTheProgramRuns)
{
    const QByteArray curve = sample("performance-ms.wmf");
    const CurvePicture first = m_pictures.load(curve);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(m_pictures.conversions(), 1);
    const CurvePicture again = m_pictures.load(QByteArray(curve)); // same content, another buffer
    EXPECT_FALSE(again.isNull());
    EXPECT_EQ(m_pictures.conversions(), 1);
    // A failure is remembered too: a picture that broke the converter is not tried again.
    m_pictures.load(curve.left(60));
    m_pictures.load(curve.left(60));
    EXPECT_EQ(m_pictures.conversions(), 2);
    m_pictures.clearCache();
    m_pictures.load(curve);
    EXPECT_EQ(m_pictures.conversions(), 3);
}

TEST_F(CurvePictureTest, AConverterThatCrashesHangsOrTalksNonsenseGivesThePlaceholder)
{
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"crashes", "kill -SEGV $$"},
        {"exits with an error", "echo 'bad record' >&2; exit 1"},
        {"writes no SVG", "cat >/dev/null; echo 'not a drawing'"},
        {"writes a broken SVG", "cat >/dev/null; echo '<svg><g'"},
        {"hangs", "exec sleep 30"},
    };
    m_pictures.setTimeoutMs(1500);
    const QByteArray curve = sample("performance-es.wmf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeConverter(c.script);
        m_pictures.clearCache();
        QElapsedTimer clock;
        clock.start();
        const CurvePicture picture = m_pictures.load(curve);
        EXPECT_TRUE(picture.isNull());
        EXPECT_FALSE(picture.error().isEmpty());
        EXPECT_LT(clock.elapsed(), 5000);
    }
    m_pictures.setConverterProgram(m_dir.filePath(s("none")));
    m_pictures.clearCache();
    EXPECT_TRUE(m_pictures.load(curve).error().contains(s("missing")));
}

TEST_F(CurvePictureTest, TheConverterKeepsToItsMemoryLimit)
{
    // The converter limits itself: a picture that needs more than it may
    // use fails in the converter, not in KIRO. A limit too small to even
    // start the libraries shows it.
    m_pictures.setMemoryLimitMB(8);
    const CurvePicture picture = m_pictures.load(sample("performance-es.wmf"));
    EXPECT_TRUE(picture.isNull());
}

} // namespace
} // namespace kiro::picture
