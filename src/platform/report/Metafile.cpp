#include "platform/report/Metafile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kiro::report {

namespace {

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

bool isEmf(const QByteArray& b) { return le32(b, 0) == 1 && b.mid(40, 4) == " EMF"; }

} // namespace

bool isMetafile(const QByteArray& b)
{
    if (le32(b, 0) == 0x9AC6CDD7u) // placeable WMF
        return true;
    if ((le16(b, 0) == 1 || le16(b, 0) == 2) && le16(b, 2) == 9 && (le16(b, 4) == 0x0300 || le16(b, 4) == 0x0100))
        return true;
    return isEmf(b);
}

bool isSvg(const QByteArray& b)
{
    const QByteArray head = b.left(512).trimmed();
    return head.startsWith("<svg") || (head.startsWith("<?xml") && b.left(4096).contains("<svg"));
}

// A metafile's polyline is a line, never an area, but wmf2svg writes it
// without a fill, which SVG fills black: a curve would print as a black
// wedge. Its polylines get "fill:none".
static QByteArray unfilledPolylines(const QByteArray& svg)
{
    static const QRegularExpression polyline(QStringLiteral("(<polyline\\b[^>]*\\bstyle=\")([^\"]*)(\")"));
    QString text = QString::fromUtf8(svg);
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

QByteArray metafileToSvg(const QByteArray& bytes, QString* error, int timeoutMs)
{
    static QHash<QByteArray, QByteArray> cache;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    if (!isMetafile(bytes))
        return fail(QStringLiteral("the picture is not a metafile"));
    const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return it.value().isEmpty() ? fail(QStringLiteral("the metafile could not be converted")) : it.value();

    const bool emf = isEmf(bytes);
    const QString program = QStandardPaths::findExecutable(emf ? QStringLiteral("emf2svg-conv") : QStringLiteral("wmf2svg"));
    if (program.isEmpty())
        return fail(QStringLiteral("%1 is not installed").arg(emf ? QStringLiteral("emf2svg-conv") : QStringLiteral("wmf2svg")));
    // A private folder of its own: two users or two instances never read each other's pictures.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder: %1").arg(dir.errorString()));
    const QString in = dir.filePath(emf ? QStringLiteral("curve.emf") : QStringLiteral("curve.wmf"));
    const QString out = dir.filePath(QStringLiteral("curve.svg"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return fail(QStringLiteral("%1: %2").arg(in, file.errorString()));
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args = emf ? QStringList{QStringLiteral("-i"), in, QStringLiteral("-o"), out}
                                 : QStringList{QStringLiteral("-o"), out, in};
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs))
        return fail(QStringLiteral("%1 could not be started").arg(program));
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return fail(QStringLiteral("%1 took longer than %2 s and was stopped").arg(program).arg(timeoutMs / 1000));
    }
    QFile result(out);
    QByteArray svg;
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && result.open(QIODevice::ReadOnly))
        svg = result.readAll();
    if (!emf)
        svg = unfilledPolylines(svg);
    if (cache.size() > 200)
        cache.clear();
    cache.insert(key, isSvg(svg) ? svg : QByteArray());
    if (!isSvg(svg))
        return fail(QStringLiteral("%1 could not convert the metafile: %2")
                        .arg(program, QString::fromLocal8Bit(process.readAll()).trimmed()));
    return svg;
}

} // namespace kiro::report
