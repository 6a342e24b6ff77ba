/*
 * Replays finished report pages onto any painter. The preview, raster images and PDF files all go
 * through render, which scales from the fixed 720 dpi layout space to the target resolution and
 * draws each PageItem in stored order. Item positions are millimetres converted to layout pixels.
 * Text and rich text use fonts measured on a shared small image whose resolution is set to the
 * layout dpi, so line breaks come out the same wherever a page is drawn. pageText extracts text in
 * reading order, and append joins documents.
 */
#include "platform/report/ReportDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>

#include <algorithm>

namespace kiro::report {

QPaintDevice* layoutDevice()
{
    // The image serves only for metrics: its 4x4 size plays no part; its dots per metre make text
    // layout run at kLayoutDpi. It is built once, on the first call.
    static QImage device = [] {
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        // 720 dpi divided by 0.0254 m per inch is 28346.46, rounded to 28346 dots per metre.
        const int dpm = qRound(kLayoutDpi / 0.0254);
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        return image;
    }();
    return &device;
}

QFont layoutFont(const QString& family, double points, bool bold, bool italic, bool underline)
{
    // An empty family falls back to Arial.
    QFont font(family.isEmpty() ? QStringLiteral("Arial") : family);
    // Size is in layout pixels: 10 pt gives 10 * 720 / 72 = 100 px; anything rounding below 1
    // becomes 1.
    font.setPixelSize(qMax(1, qRound(points * kLayoutDpi / 72.0)));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    // Outlines without hinting: the same advances on screen, in PDF and on paper.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::PreferQuality));
    font.setKerning(true);
    return font;
}

namespace {

// Millimetres to layout pixels; 25.4 mm becomes 720 px.
QPointF toLayout(QPointF mm) { return {mmToLayout(mm.x()), mmToLayout(mm.y())}; }
QRectF toLayout(const QRectF& mm) { return {toLayout(mm.topLeft()), QSizeF(mmToLayout(mm.width()), mmToLayout(mm.height()))}; }

void drawItem(QPainter& p, const PageItem& item)
{
    const QRectF r = toLayout(item.rect);
    switch (item.kind) {
    case PageItem::Kind::Text:
        p.setFont(item.font);
        p.setPen(item.color);
        // drawText at a point puts the text's baseline there, matching the baseline stored at
        // layout.
        p.drawText(toLayout(item.baseline), item.text);
        break;
    case PageItem::Kind::RichText: {
        QTextDocument doc;
        // The document is laid out on the same device as during layout, so its line breaks match
        // the breaks recorded then.
        doc.documentLayout()->setPaintDevice(layoutDevice());
        doc.setDefaultFont(item.font);
        doc.setDocumentMargin(0);
        doc.setHtml(item.text);
        doc.setTextWidth(r.width());
        p.save();
        p.translate(r.topLeft());
        // The clip, set before the shift, bounds drawing to this piece's rectangle; translating by
        // clipTop then lifts earlier lines of a split memo above the clip. Example: clipTop 10 mm
        // moves the document up 283.46 layout px.
        p.setClipRect(QRectF(0, 0, r.width(), r.height()));
        const double offset = mmToLayout(item.clipTop);
        p.translate(0, -offset);
        QAbstractTextDocumentLayout::PaintContext ctx;
        // ctx.clip is in document coordinates, hence offset by the same amount as the translation.
        ctx.clip = QRectF(0, offset, r.width(), r.height());
        // The item colour becomes the palette's text colour, used where the HTML sets no colour of
        // its own.
        ctx.palette.setColor(QPalette::Text, item.color);
        doc.documentLayout()->draw(&p, ctx);
        p.restore();
        break;
    }
    case PageItem::Kind::Line:
        // The pen width in mm becomes layout px; a Line runs from the rect's top left to its
        // bottom right, so a horizontal line has zero height.
        p.setPen(QPen(item.color, mmToLayout(item.penWidth)));
        p.drawLine(r.topLeft(), r.bottomRight());
        break;
    case PageItem::Kind::Rectangle:
    case PageItem::Kind::Ellipse:
        // A zero or negative pen width draws no outline; a fill with zero alpha, such as the
        // transparent default, draws no fill.
        p.setPen(item.penWidth > 0 ? QPen(item.color, mmToLayout(item.penWidth)) : QPen(Qt::NoPen));
        p.setBrush(item.fill.alpha() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
        if (item.kind == PageItem::Kind::Rectangle)
            p.drawRect(r);
        else
            p.drawEllipse(r);
        break;
    case PageItem::Kind::Image:
        // SVG is drawn instead of the raster image when both are set; the renderer scales the
        // vector picture into r.
        if (!item.svg.isEmpty()) {
            QSvgRenderer renderer(item.svg);
            renderer.render(&p, r);
        } else if (!item.image.isNull())
            p.drawImage(r, item.image);
        break;
    }
}

} // namespace

QString ReportDocument::pageText(int page) const
{
    if (page < 0 || page >= pageCount())
        return {};
    // Only text items count; pointers avoid copying the page's items.
    std::vector<const PageItem*> texts;
    for (const PageItem& item : pages[size_t(page)].items)
        if (item.kind == PageItem::Kind::Text || item.kind == PageItem::Kind::RichText)
            texts.push_back(&item);
    // Sorted by vertical position (baseline for Text, top for RichText); items within 0.5 mm count
    // as one row and go left to right, and equal items keep page order.
    std::stable_sort(texts.begin(), texts.end(), [](const PageItem* a, const PageItem* b) {
        const double ya = a->kind == PageItem::Kind::Text ? a->baseline.y() : a->rect.top();
        const double yb = b->kind == PageItem::Kind::Text ? b->baseline.y() : b->rect.top();
        if (qAbs(ya - yb) > 0.5)
            return ya < yb;
        return a->rect.left() < b->rect.left();
    });
    QStringList lines;
    for (const PageItem* item : texts) {
        if (item->kind == PageItem::Kind::Text)
            lines << item->text;
        else {
            // Rich text is reduced to plain text through a QTextDocument.
            QTextDocument doc;
            doc.setHtml(item->text);
            lines << doc.toPlainText();
        }
    }
    return lines.join(u'\n');
}

void ReportDocument::render(QPainter& painter, int page, double dpi) const
{
    if (page < 0 || page >= pageCount())
        return;
    // save and restore keep the caller's painter state, including the scale set here.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Example: a 96 dpi screen scales by 96 / 720 = 0.1333; the PDF writer at 1200 dpi scales by
    // 1.6667.
    painter.scale(dpi / kLayoutDpi, dpi / kLayoutDpi);
    for (const PageItem& item : pages[size_t(page)].items)
        drawItem(painter, item);
    painter.restore();
}

QImage ReportDocument::renderImage(int page, double dpi) const
{
    if (page < 0 || page >= pageCount())
        return {};
    const QSizeF mm = pages[size_t(page)].size;
    // Page size in pixels: 210 mm at 150 dpi gives round(210 / 25.4 * 150) = 1240 px; each side is
    // at least 1 px.
    QImage image(qMax(1, qRound(mm.width() / kMmPerInch * dpi)), qMax(1, qRound(mm.height() / kMmPerInch * dpi)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    // White background, since a new QImage's pixels are not initialised and pages have no
    // background item.
    image.fill(Qt::white);
    QPainter painter(&image);
    render(painter, page, dpi);
    return image;
}

bool ReportDocument::writePdf(const QString& path, QString* error) const
{
    QPdfWriter writer(path);
    // A missing folder gets its own message rather than the generic cannot-be-written one.
    if (!QFileInfo(path).absoluteDir().exists()) {
        if (error)
            *error = QStringLiteral("%1: the folder does not exist").arg(path);
        return false;
    }
    writer.setCreator(QStringLiteral("KIRO"));
    writer.setTitle(title);
    // render then scales the 720 dpi layout by 1200 / 720 into the writer's device pixels.
    writer.setResolution(1200);
    QPainter painter;
    for (int i = 0; i < pageCount(); ++i) {
        const QSizeF mm = pages[size_t(i)].size;
        // Each page takes its own millimetre size with no margins before it is begun, so the
        // painter's origin is the paper's corner and mixed page sizes are kept.
        writer.setPageSize(QPageSize(mm, QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // begin on the first page opens the file; each later page calls newPage, which takes the
        // page size set just before.
        if (i == 0) {
            if (!painter.begin(&writer)) {
                if (error)
                    *error = QStringLiteral("%1: the file cannot be written").arg(path);
                return false;
            }
        } else {
            writer.newPage();
        }
        render(painter, i, writer.resolution());
    }
    // With no pages, the painter is still begun and ended so the file is created.
    if (pageCount() == 0) {
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("%1: the file cannot be written").arg(path);
            return false;
        }
    }
    painter.end();
    return true;
}

void ReportDocument::append(ReportDocument&& other)
{
    // This title is kept unless empty; other's pages are moved to the end, and other is left with
    // none.
    if (title.isEmpty())
        title = other.title;
    for (Page& p : other.pages)
        pages.push_back(std::move(p));
    other.pages.clear();
}

} // namespace kiro::report
