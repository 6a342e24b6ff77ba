/*
 * Runs a report template against live datasets and produces a ReportDocument of finished pages.
 * runReport builds a Run, whose prepare parses every band's expressions once, resolves datasets
 * and applies the template's filters. body then prints title bands, walks each detail band's rows
 * with group headers, footers and sub-details, and prints summaries, while place splits band
 * content across pages and startPage and endPage add page headers and footers. Run is also the
 * EvalContext that expressions call back for field values, aggregates and page numbers. Each
 * dataset touched is saved on first use and put back (filter, filtered flag, position, quiet mode)
 * when the run ends, also when it throws.
 */
#include "platform/report/ReportEngine.h"

#include "data/Formula.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "platform/report/Metafile.h"

#include <QCryptographicHash>
#include <QSvgRenderer>

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <utility>

namespace kiro::report {

// Case-insensitive linear search returning the first control of that name or nullptr, so a
// bandHook can reach and change a control in the copy it is given.
Control* BandInstance::control(const QString& name)
{
    for (Control& c : controls)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

namespace {

// Tolerance in mm for comparing positions, so rounding in mm and pixel conversions does not cause
// a page break or cut.
constexpr double kEps = 0.001;

// A laid-out item with its place in the band (mm from the band's top).
struct Placed {
    PageItem item;
    // Both are mm from the band's top and are shifted when place moves the item on to the next
    // page.
    double top = 0, bottom = 0;
    bool text = false;          // a text line: never cut through
    std::vector<double> breaks; // RichText: line bottoms from the item's top
};

// Running totals for one aggregate node: count counts every evaluated row, sum only numeric
// values; min and max stay invalid until the first valid value.
struct Accumulator {
    double sum = 0;
    double count = 0;
    QVariant min, max;
};

// What the run must put back on a dataset it touched: position, filter text and filtered flag, all
// captured before any change.
struct SavedDataset {
    db::Dataset* dataset;
    db::Bookmark bookmark;
    QString filter;
    bool filtered;
};

class Run : public EvalContext {
public:
    // The body runs from the top margin to the page height less the bottom margin and all page
    // footer heights; less than 5 mm throws a TemplateError before any dataset is touched.
    // Example: 297 mm page, margins 10 and 10, footers 15 mm: body from 10 to 272 mm.
    Run(const ReportTemplate& report, const RunOptions& options)
        : m_report(report)
        , m_opt(options)
        , m_file(options.fileName.isEmpty() ? report.title : options.fileName)
    {
        m_pageSize = report.page.size();
        m_bodyTop = report.page.top;
        double footer = 0;
        for (const Band& b : report.bands)
            if (b.kind == BandKind::PageFooter)
                footer += b.height;
        m_bodyBottom = m_pageSize.height() - report.page.bottom - footer;
        if (m_bodyBottom - m_bodyTop < 5)
            fail(QStringLiteral("the page footer leaves no room to print"));
    }

    // Only datasets still in m_quiet get endQuiet here; restore empties the list, so after a
    // normal run this does nothing. Exceptions are swallowed because a destructor must not throw.
    ~Run()
    {
        // A run that failed before it could put things back.
        for (db::Dataset* ds : m_quiet) {
            try {
                ds->endQuiet();
            } catch (const std::exception&) {
            }
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // prepare runs outside the try: it puts filters back itself when one fails, and datasets still
    // quiet are ended by the destructor.
    ReportDocument run()
    {
        prepare();
        try {
            body();
        } catch (...) {
            restore();
            throw;
        }
        restore();
        m_doc.title = m_report.title;
        return std::move(m_doc);
    }

    // --- EvalContext
    QVariant fieldValue(const QString& datasetName, const QString& fieldName) override
    {
        // A bare field name reads the current band's dataset; a qualified one is looked up without
        // being required, and an unknown dataset becomes an ExpressionError.
        db::Dataset* ds = datasetName.isEmpty() ? m_bandDataset : dataset(datasetName, false);
        if (!ds)
            throw ExpressionError(datasetName.isEmpty()
                                      ? QStringLiteral("the field \"%1\" needs a dataset; this band has none").arg(fieldName)
                                      : QStringLiteral("unknown dataset \"%1\"").arg(datasetName));
        const db::Field f = ds->findField(fieldName);
        if (!f.isValid())
            throw ExpressionError(QStringLiteral("the dataset \"%1\" has no field \"%2\"").arg(ds->name(), fieldName));
        // On an empty dataset a known field yields an invalid QVariant rather than a value.
        if (ds->isEmpty())
            return {};
        return f.value();
    }
    db::Dataset* findDataset(const QString& name) override { return dataset(name, false); }
    QVariant aggregateValue(const ExprNode* node) override
    {
        // An aggregate with no rows yet reads as zero sum and count and invalid min and max.
        const auto it = m_acc.find(node);
        const Accumulator a = it == m_acc.end() ? Accumulator{} : it->second;
        // The node's kind is found by a linear scan of all parsed aggregates; a node not listed
        // gives an invalid value. Average divides by every counted row: sum 30 over count 4 gives
        // 7.5, no rows give 0.0.
        for (const AggregateRef& ref : m_aggKinds)
            if (ref.node == node) {
                switch (ref.kind) {
                case AggregateKind::Sum: return a.sum;
                case AggregateKind::Count: return a.count;
                case AggregateKind::Min: return a.min;
                case AggregateKind::Max: return a.max;
                case AggregateKind::Average: return a.count > 0 ? QVariant(a.sum / a.count) : QVariant(0.0);
                }
            }
        return {};
    }
    void message(const QString& text) override
    {
        // Each distinct message reaches the callback once per run, so an error repeated on every
        // row is reported a single time.
        if (m_messages.contains(text))
            return;
        m_messages.insert(text);
        if (m_opt.message)
            m_opt.message(text);
    }
    // The page being filled is the last one, so its 1-based number is the page count; it is 0
    // before the first page starts.
    int pageNumber() const override { return int(m_doc.pages.size()); }

private:
    // Every template error carries the report's file name, or its title when none was given.
    [[noreturn]] void fail(const QString& what) const { throw TemplateError(QStringLiteral("%1: %2").arg(m_file, what)); }

    // --- datasets: found by name, remembered on first touch, restored at the end
    db::Dataset* dataset(const QString& name, bool required)
    {
        // Keys are lower-case, so names that differ only in case share one entry; a null result is
        // cached too, so an unknown optional name is asked for once.
        const QString key = name.toLower();
        if (m_datasets.contains(key))
            return m_datasets.value(key);
        db::Dataset* ds = m_opt.datasets ? m_opt.datasets(name) : nullptr;
        // An inactive dataset counts as unknown.
        if (ds && !ds->isActive())
            ds = nullptr;
        if (!ds && required)
            fail(QStringLiteral("the dataset \"%1\" is not known").arg(name));
        m_datasets.insert(key, ds);
        if (ds) {
            // Two names resolving to the same dataset are saved once, at the first touch, so
            // restore puts back its state from before the run.
            bool known = false;
            for (const SavedDataset& s : m_saved)
                known = known || s.dataset == ds;
            if (!known) {
                m_saved.push_back(SavedDataset{ds, ds->bookmark(), ds->filter(), ds->isFiltered()});
                // The run walks it: the windows bound to it (and to its
                // details) are told once, when the run is over.
                if (m_opt.quiet) {
                    ds->beginQuiet();
                    // Recorded so that restore, or the destructor after a failure, ends quiet mode
                    // once.
                    m_quiet.push_back(ds);
                }
            }
        }
        return ds;
    }

    void restore()
    {
        // Filters go back before positions, so the bookmarks are applied to the rows the dataset
        // had originally; each step is guarded on its own so one failing dataset does not stop the
        // others.
        for (const SavedDataset& s : m_saved) {
            try {
                if (s.dataset->filter() != s.filter)
                    s.dataset->setFilter(s.filter);
                if (s.dataset->isFiltered() != s.filtered)
                    s.dataset->setFiltered(s.filtered);
            } catch (const std::exception&) {
            }
        }
        // Masters first (they were touched first), so that their details are
        // on the right rows before these are put back on theirs.
        for (const SavedDataset& s : m_saved) {
            try {
                // A bookmark that is invalid or no longer valid in the dataset is skipped, leaving
                // the dataset where the run left it.
                if (s.bookmark.isValid() && s.dataset->bookmarkValid(s.bookmark))
                    s.dataset->gotoBookmark(s.bookmark);
            } catch (const std::exception&) {
            }
        }
        // std::exchange empties m_quiet first, so the destructor finds nothing left to end.
        for (db::Dataset* ds : std::exchange(m_quiet, {})) {
            try {
                ds->endQuiet();
            } catch (const std::exception&) {
            }
        }
    }

    // --- preparation: every expression parsed once, datasets resolved
    // Parsed once per band: the same text in two bands keeps two sets of
    // aggregates (a group's sum and the report's).
    const Expression& expression(const QString& text)
    {
        // Key is the band name, a 0x1f separator and the text; outside a band the name part is
        // empty. Example: "Sum(X)" in bands G and R gives two Expressions with distinct aggregate
        // nodes.
        const QString key = (m_band ? m_band->name : QString()) + QChar(0x1f) + text;
        auto it = m_exprs.find(key);
        if (it != m_exprs.end())
            return it->second;
        // m_opt.registry must be set; parse errors propagate as ExpressionError, which prepare
        // turns into a TemplateError naming the band.
        Expression e = Expression::parse(text, *m_opt.registry);
        // Each aggregate node is recorded with its kind for aggregateValue.
        for (const AggregateRef& a : e.aggregates())
            m_aggKinds.push_back(a);
        // std::map keeps element addresses stable, so the returned reference and the ExprNode
        // pointers inside stay valid as more expressions are added.
        return m_exprs.emplace(key, std::move(e)).first->second;
    }

    const Band* findBand(const QString& name) const { return m_report.band(name); }

    // The detail band whose rows a band's aggregates run over.
    const Band* aggregateSource(const Band& b) const
    {
        // Detail and SubDetail aggregate over their own rows; a Child follows its parent; group
        // bands and column headers use their master detail; any other kind (title, summary, page
        // bands) uses the template's first Detail band.
        switch (b.kind) {
        case BandKind::Detail:
        case BandKind::SubDetail:
            return &b;
        case BandKind::Child: {
            const Band* p = findBand(b.parent);
            return p ? aggregateSource(*p) : nullptr;
        }
        case BandKind::GroupFooter:
        case BandKind::GroupHeader:
        case BandKind::ColumnHeader:
            return findBand(b.master);
        default:
            for (const Band& d : m_report.bands)
                if (d.kind == BandKind::Detail)
                    return &d;
            return nullptr;
        }
    }

    // The dataset bare field names of a band read.
    db::Dataset* bandDataset(const Band& b)
    {
        // Same chain as aggregateSource, but kinds without a detail (title, summary, page bands)
        // have no dataset; a Detail's dataset must exist or the run fails.
        switch (b.kind) {
        case BandKind::Detail:
        case BandKind::SubDetail:
            return dataset(b.dataset, true);
        case BandKind::Child: {
            const Band* p = findBand(b.parent);
            return p ? bandDataset(*p) : nullptr;
        }
        case BandKind::GroupFooter:
        case BandKind::GroupHeader:
        case BandKind::ColumnHeader: {
            const Band* m = findBand(b.master);
            return m ? bandDataset(*m) : nullptr;
        }
        default:
            return nullptr;
        }
    }

    void prepare()
    {
        // m_band is set per band so that expression() keys each band's texts apart.
        for (const Band& b : m_report.bands) {
            m_band = &b;
            const QString where = QStringLiteral("band \"%1\"").arg(b.name);
            try {
                if (!b.dataset.isEmpty())
                    dataset(b.dataset, true);
                std::vector<const Expression*> exprs;
                // Only the condition and Expression controls feed aggregates; the band's own
                // expression (a group key) is parsed here, but its aggregates are never
                // accumulated.
                if (!b.condition.isEmpty())
                    exprs.push_back(&expression(b.condition));
                if (!b.expression.isEmpty())
                    expression(b.expression);
                for (const Control& c : b.controls) {
                    if (!c.dataset.isEmpty())
                        dataset(c.dataset, true);
                    if (c.kind == ControlKind::Expression)
                        exprs.push_back(&expression(c.expression));
                }
                // Each aggregate node is registered with the detail band whose rows feed it;
                // accumulate adds to these nodes after each printed row of that band.
                if (const Band* source = aggregateSource(b))
                    for (const Expression* e : exprs)
                        for (const AggregateRef& a : e->aggregates())
                            m_aggSources[source].push_back(a.node);
                // Aggregates shown in a group footer are zeroed after that footer prints, so the
                // next group starts from zero.
                if (b.kind == BandKind::GroupFooter)
                    for (const Expression* e : exprs)
                        for (const AggregateRef& a : e->aggregates())
                            m_resetAfter[&b].push_back(a.node);
            } catch (const ExpressionError& e) {
                // An expression error becomes a TemplateError naming the band.
                fail(QStringLiteral("%1: %2").arg(where, e.message()));
            }
        }
        m_band = nullptr;
        // Template filters are ANDed with the dataset's own for the run.
        for (const Band& b : m_report.bands) {
            if (b.filter.isEmpty())
                continue;
            db::Dataset* ds = dataset(b.dataset, true);
            // The dataset's own filter counts only while it is filtered. Example: own "Qty > 0"
            // and band "Kind = 'A'" give "(Qty > 0) AND (Kind = 'A')".
            const QString own = ds->isFiltered() ? ds->filter().trimmed() : QString();
            try {
                ds->setFilter(own.isEmpty() ? b.filter : QStringLiteral("(%1) AND (%2)").arg(own, b.filter));
                ds->setFiltered(true);
            } catch (const std::exception& e) {
                // Filters already changed are put back before failing, since prepare runs outside
                // run's catch.
                restore();
                fail(QStringLiteral("band \"%1\": the filter \"%2\" cannot be used (%3)")
                         .arg(b.name, b.filter, QString::fromUtf8(e.what())));
            }
        }
    }

    // --- evaluation helpers
    QVariant evaluate(const QString& text)
    {
        // Errors become messages and the expression yields an invalid value, so a bad expression
        // blanks its control without stopping the run.
        try {
            return expression(text).evaluate(*this);
        } catch (const ExpressionError& e) {
            message(e.message());
        } catch (const db::DatabaseError& e) {
            message(QStringLiteral("Expression \"%1\": %2").arg(text, QString::fromUtf8(e.what())));
        }
        return {};
    }

    QString fieldText(const Control& c)
    {
        // Resolved like fieldValue, but problems become messages and an empty text instead of
        // exceptions.
        db::Dataset* ds = c.dataset.isEmpty() ? m_bandDataset : dataset(c.dataset, false);
        if (!ds) {
            message(QStringLiteral("Field \"%1\": the band has no dataset").arg(c.field));
            return {};
        }
        const db::Field f = ds->findField(c.field);
        if (!f.isValid()) {
            message(QStringLiteral("The dataset \"%1\" has no field \"%2\"").arg(ds->name(), c.field));
            return {};
        }
        // An empty dataset or a null field prints nothing.
        if (ds->isEmpty() || f.isNull())
            return {};
        try {
            switch (f.type()) {
            case db::FieldType::Float:
            case db::FieldType::Integer:
            case db::FieldType::Short:
                // Numbers go through FormatFloat when the control has a format, otherwise through
                // displayText of the raw value.
                return c.format.isEmpty() ? displayText(f.value()) : FormatFloat(c.format, f.asFloat());
            case db::FieldType::DateTime: {
                const QDateTime dt = f.asDateTime();
                if (!c.format.isEmpty())
                    return QLocale::c().toString(dt, c.format);
                return displayText(QVariant(dt));
            }
            case db::FieldType::Boolean:
                return displayText(f.asBoolean());
            default:
                return f.asString();
            }
        } catch (const std::exception& e) {
            message(QStringLiteral("Field \"%1\": %2").arg(c.field, QString::fromUtf8(e.what())));
            return {};
        }
    }

    QString controlText(const Control& c)
    {
        switch (c.kind) {
        case ControlKind::Label:
            return c.text;
        case ControlKind::DataField:
            return fieldText(c);
        case ControlKind::Memo:
            return c.field.isEmpty() ? c.text : fieldText(c);
        case ControlKind::Expression: {
            const QVariant v = evaluate(c.expression);
            // A format applies to any valid value that is not text, bool or date/time, which goes
            // through FormatFloat as a double; a date/time uses the format as a date pattern.
            if (!c.format.isEmpty() && v.isValid() && v.typeId() != QMetaType::QString
                && v.typeId() != QMetaType::Bool && v.typeId() != QMetaType::QDateTime)
                return FormatFloat(c.format, v.toDouble());
            if (!c.format.isEmpty() && v.typeId() == QMetaType::QDateTime)
                return QLocale::c().toString(v.toDateTime(), c.format);
            return displayText(v);
        }
        case ControlKind::Date:
            // Date and Time controls print the moment of layout; c.text is the pattern, yyyy-MM-dd
            // and HH:mm when empty.
            return QLocale::c().toString(QDate::currentDate(),
                                         c.text.isEmpty() ? QStringLiteral("yyyy-MM-dd") : c.text);
        case ControlKind::Time:
            return QLocale::c().toString(QTime::currentTime(), c.text.isEmpty() ? QStringLiteral("HH:mm") : c.text);
        case ControlKind::PageNumber: {
            // Example: "Page %1" gives "Page 3"; "Page " gives "Page 3" by appending; empty gives
            // "3". In a page footer this is the footer's own page, since the page is pushed before
            // its bands are laid out.
            const QString n = QString::number(pageNumber());
            return c.text.contains(QLatin1String("%1")) ? QString(c.text).replace(QLatin1String("%1"), n)
                                                         : (c.text.isEmpty() ? n : c.text + n);
        }
        default:
            return {};
        }
    }

    QFont fontOf(const Control& c) const
    {
        const FontSpec& d = m_report.font;
        // Family and size fall back to the report's font one by one; the report's bold applies
        // only when the control's FontSpec equals a default FontSpec.
        return layoutFont(c.font.family.isEmpty() ? d.family : c.font.family, c.font.size > 0 ? c.font.size : d.size,
                          c.font.bold || (c.font == FontSpec{} && d.bold), c.font.italic, c.font.underline);
    }

    struct Picture {
        QImage image;
        QByteArray svg;
        QSizeF size;
        // A picture with an empty size counts as unreadable and is not laid out.
        bool isNull() const { return size.isEmpty(); }
    };

    // Pictures as Qt reads them; metafiles and SVG as vectors. A picture
    // that cannot be read draws nothing.
    Picture picture(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return {};
        // Cached by the SHA-1 of the bytes, so a picture repeated in every row is decoded or
        // converted once per run; failures are cached too.
        const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
        auto it = m_pictures.find(key);
        if (it != m_pictures.end())
            return it->second;
        Picture pic;
        if (isMetafile(bytes) || isSvg(bytes)) {
            QString error;
            // SVG bytes are used as they are; metafiles go through the converter, which gives an
            // empty result on failure.
            pic.svg = isSvg(bytes) ? bytes : metafileToSvg(bytes, &error);
            QSvgRenderer renderer(pic.svg);
            // Size comes from the viewBox, or the default size when the viewBox is empty; an SVG
            // Qt cannot render is dropped.
            if (renderer.isValid())
                pic.size = renderer.viewBoxF().size().isEmpty() ? QSizeF(renderer.defaultSize())
                                                                : renderer.viewBoxF().size();
            else
                pic.svg.clear();
            // Only a conversion error is reported; SVG that fails to parse is dropped without a
            // message.
            if (pic.svg.isEmpty() && !error.isEmpty())
                message(error);
        } else {
            // A caller-supplied loader is used in place of Qt's own decoding.
            pic.image = m_opt.pictureLoader ? m_opt.pictureLoader(bytes) : QImage::fromData(bytes);
            // Images over 10000 px on a side are scaled to fit 4000x4000 with their aspect ratio
            // kept; 12000x6000 becomes 4000x2000.
            if (!pic.image.isNull() && (pic.image.width() > 10000 || pic.image.height() > 10000))
                pic.image = pic.image.scaled(4000, 4000, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Pixel size; layoutImage uses it only for its aspect ratio.
            pic.size = pic.image.size();
        }
        m_pictures.emplace(key, pic);
        return pic;
    }

    // --- layout of one band instance: items relative to the band's top (mm)
    void layoutText(const Control& c, const QString& text, std::vector<Placed>& out, double& bottom)
    {
        // Empty text produces no items and leaves bottom unchanged.
        if (text.isEmpty())
            return;
        const QFont font = fontOf(c);
        const double width = mmToLayout(c.rect.width());
        QTextOption option;
        // Wrapping breaks at word boundaries, and anywhere inside a word wider than the control.
        option.setWrapMode(c.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        double y = 0;
        const QStringList paragraphs = text.split(u'\n');
        for (QString para : paragraphs) {
            para.remove(u'\r');
            // Without word wrap, a non-memo text of several lines prints as one line: newlines and
            // runs of whitespace collapse to single spaces, and the loop stops after this pass.
            if (!c.wordWrap && paragraphs.size() > 1 && c.kind != ControlKind::Memo)
                para = text.simplified(); // one line: the whole text
            QTextLayout layout(para, font, layoutDevice());
            layout.setTextOption(option);
            layout.beginLayout();
            for (;;) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                // Unwrapped lines get a practically unlimited width so the layout never breaks
                // them.
                line.setLineWidth(c.wordWrap ? width : 1e9);
                line.setPosition(QPointF(0, y));
                // y carries across paragraphs, so each paragraph's lines follow the previous
                // one's.
                y += line.height();
            }
            layout.endLayout();
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                // Each line becomes its own Text item, trimmed of the spaces left around the
                // break.
                const QString piece = para.mid(line.textStart(), line.textLength()).trimmed();
                const double lineWidth = line.naturalTextWidth();
                double x = 0;
                // Alignment uses the line's natural width: a 30 mm line in a 40 mm control starts
                // 10 mm in when right-aligned and 5 mm in when centred.
                if (c.align == HAlign::Right)
                    x = width - lineWidth;
                else if (c.align == HAlign::Center)
                    x = (width - lineWidth) / 2;
                Placed p;
                p.text = true;
                p.item.kind = PageItem::Kind::Text;
                p.item.text = piece;
                p.item.font = font;
                p.item.color = c.color;
                // Positions go back to mm relative to the band: the control's top plus the line's
                // offset.
                const double top = c.rect.top() + layoutToMm(line.y());
                // Baseline is the line top plus its ascent, the point drawText expects.
                p.item.baseline = QPointF(c.rect.left() + layoutToMm(x), top + layoutToMm(line.ascent()));
                p.item.rect = QRectF(c.rect.left() + layoutToMm(x), top, layoutToMm(lineWidth), layoutToMm(line.height()));
                p.top = top;
                p.bottom = top + layoutToMm(line.height());
                // Lines below the control's bottom (0.5 mm slack) are dropped unless the control
                // stretches or wraps; the first line always prints. Only a stretching control
                // makes the band taller.
                if (c.stretch || c.wordWrap || p.bottom <= c.rect.bottom() + 0.5 || i == 0) {
                    if (!piece.isEmpty())
                        out.push_back(p);
                    if (c.stretch)
                        bottom = qMax(bottom, p.bottom);
                }
            }
            if (!c.wordWrap && c.kind != ControlKind::Memo)
                break;
        }
    }

    void layoutRich(const Control& c, std::vector<Placed>& out, double& bottom)
    {
        QString html = fieldText(c);
        if (html.trimmed().isEmpty())
            return;
        // Rich text of another program's format (RTF from old transfer files) never prints as garbage.
        if (html.trimmed().startsWith(QLatin1String("{\\rtf")))
            return;
        const QFont font = fontOf(c);
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(layoutDevice());
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        // Text that does not look like HTML is set as plain text, keeping its line breaks.
        if (Qt::mightBeRichText(html))
            doc.setHtml(html);
        else
            doc.setPlainText(html);
        doc.setTextWidth(mmToLayout(c.rect.width()));
        Placed p;
        p.item.kind = PageItem::Kind::RichText;
        // The item stores the document re-exported as HTML; drawItem rebuilds it with the same
        // device, font and width so it lays out the same.
        p.item.text = doc.toHtml();
        p.item.font = font;
        p.item.color = c.color;
        const double h = layoutToMm(doc.documentLayout()->documentSize().height());
        // A stretching control grows to the document's height but never below its designed height;
        // otherwise the designed height is kept and the rest is clipped.
        const double height = c.stretch ? qMax(h, c.rect.height()) : c.rect.height();
        p.item.rect = QRectF(c.rect.left(), c.rect.top(), c.rect.width(), height);
        p.top = c.rect.top();
        p.bottom = c.rect.top() + height;
        // Every line's bottom, in mm from the document's top, is a cut point place may use when
        // the memo spans pages.
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            const QRectF br = doc.documentLayout()->blockBoundingRect(block);
            if (QTextLayout* layout = block.layout())
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    p.breaks.push_back(layoutToMm(br.top() + line.y() + line.height()));
                }
        }
        out.push_back(p);
        if (c.stretch)
            bottom = qMax(bottom, p.bottom);
    }

    void layoutImage(const Control& c, const Picture& image, std::vector<Placed>& out)
    {
        if (image.isNull() || c.rect.isEmpty())
            return;
        QRectF r = c.rect;
        if (c.keepAspect) {
            // With keepAspect the picture is scaled to fit and centred: a 200x100 picture in a
            // 50x50 mm box becomes 50x25 mm, 12.5 mm from the top.
            const QSizeF s = image.size.scaled(r.size(), Qt::KeepAspectRatio);
            r = QRectF(r.left() + (r.width() - s.width()) / 2, r.top() + (r.height() - s.height()) / 2, s.width(),
                       s.height());
        }
        Placed p;
        p.item.kind = PageItem::Kind::Image;
        p.item.rect = r;
        p.item.image = image.image;
        p.item.svg = image.svg;
        p.top = r.top();
        p.bottom = r.bottom();
        out.push_back(p);
    }

    // Lays out each control of a band instance in order and returns the band's height: its
    // designed height, raised by any stretching text or rich text that ends lower. Pictures and
    // shapes never raise it.
    double layoutBand(const Band& band, const std::vector<Control>& controls, std::vector<Placed>& out)
    {
        double bottom = band.height;
        for (const Control& c : controls) {
            switch (c.kind) {
            case ControlKind::Label:
            case ControlKind::DataField:
            case ControlKind::Expression:
            case ControlKind::Memo:
            case ControlKind::Date:
            case ControlKind::Time:
            case ControlKind::PageNumber:
                layoutText(c, controlText(c), out, bottom);
                break;
            case ControlKind::RichText:
                layoutRich(c, out, bottom);
                break;
            case ControlKind::Image:
                layoutImage(c, picture(c.picture), out);
                break;
            case ControlKind::DataImage: {
                // DataImage reads its bytes from the named or the band's dataset; with no dataset
                // nothing is drawn and no message is given.
                db::Dataset* ds = c.dataset.isEmpty() ? m_bandDataset : dataset(c.dataset, false);
                const db::Field f = ds ? ds->findField(c.field) : db::Field();
                if (ds && !f.isValid())
                    message(QStringLiteral("The dataset \"%1\" has no field \"%2\"").arg(ds->name(), c.field));
                if (f.isValid() && !ds->isEmpty())
                    layoutImage(c, picture(f.asBytes()), out);
                break;
            }
            case ControlKind::Line:
            case ControlKind::Shape: {
                Placed p;
                p.item.kind = c.kind == ControlKind::Line ? PageItem::Kind::Line
                              : c.shape == ShapeKind::Ellipse ? PageItem::Kind::Ellipse
                                                              : PageItem::Kind::Rectangle;
                p.item.rect = c.rect;
                p.item.color = c.color;
                p.item.penWidth = c.penWidth;
                // An unfilled shape gets a transparent fill, which drawItem skips.
                p.item.fill = c.fill ? c.fillColor : QColor(Qt::transparent);
                p.top = c.rect.top();
                p.bottom = c.rect.bottom();
                out.push_back(p);
                break;
            }
            }
        }
        return bottom;
    }

    // --- pages
    void addItems(const std::vector<Placed>& items, double offset)
    {
        // Items go onto the last page, shifted right by the left margin and down by offset, the
        // page position of the band's top.
        Page& page = m_doc.pages.back();
        for (const Placed& p : items) {
            PageItem item = p.item;
            item.rect.translate(m_report.page.left, offset);
            item.baseline += QPointF(m_report.page.left, offset);
            page.items.push_back(std::move(item));
        }
    }

    void startPage()
    {
        // The limit is checked before each new page, so a runaway report throws a TemplateError at
        // maxPages pages.
        if (int(m_doc.pages.size()) >= m_opt.maxPages)
            fail(QStringLiteral("the report runs past %1 pages; it was stopped").arg(m_opt.maxPages));
        m_doc.pages.push_back(Page{m_pageSize, {}});
        m_y = m_bodyTop;
        // m_inPageStart stops place from breaking pages while headers print, so a header taller
        // than the body cannot start another page from inside startPage.
        m_inPageStart = true;
        for (const Band& b : m_report.bands)
            if (b.kind == BandKind::PageHeader)
                printBand(b);
        // Column headers of the details being walked repeat on each continuation page.
        for (const Band* header : m_activeHeaders)
            printBand(*header);
        m_inPageStart = false;
        // m_contentTop marks the first position below the headers; atPageTop compares against it.
        m_contentTop = m_y;
    }

    void endPage()
    {
        // Footers stack down from the body's bottom in template order; their dataset is cleared,
        // so a bare field in a footer has none.
        double y = m_bodyBottom;
        // Band and dataset are saved and put back because endPage can run in the middle of
        // printing another band.
        db::Dataset* saved = m_bandDataset;
        const Band* outer = m_band;
        for (const Band& b : m_report.bands) {
            if (b.kind != BandKind::PageFooter)
                continue;
            m_bandDataset = nullptr;
            m_band = &b;
            std::vector<Control> controls = b.controls;
            BandInstance instance{b, controls, nullptr};
            if (m_opt.bandHook)
                m_opt.bandHook(instance);
            std::vector<Placed> items;
            // Footer height never stretches: layoutBand's result is ignored and y advances by the
            // designed height.
            layoutBand(b, controls, items);
            addItems(items, y);
            y += b.height;
        }
        m_bandDataset = saved;
        m_band = outer;
    }

    void newPage()
    {
        endPage();
        startPage();
    }

    bool atPageTop() const { return m_y <= m_contentTop + kEps; }

    void place(std::vector<Placed> items, double height, bool keepTogether)
    {
        // fresh is the height an empty page offers below its headers.
        const double fresh = m_bodyBottom - m_contentTop;
        // A band that does not fit starts a new page first when it would fit whole on an empty
        // page or must be kept together; at the page top or during page start it is split instead.
        if (m_y + height > m_bodyBottom + kEps && !m_inPageStart && !atPageTop()
            && (height <= fresh + kEps || keepTogether))
            newPage();
        while (m_y + height > m_bodyBottom + kEps && !m_inPageStart) {
            const double avail = m_bodyBottom - m_y;
            // Example: 30 mm left and a text line from 28 to 33 mm: the cut moves up to 28 mm and
            // that line goes to the next page.
            double cut = avail;
            // Never through a line of text or a picture: the cut moves up to its top.
            for (const Placed& p : items)
                if (p.top < cut - kEps && p.bottom > cut + kEps) {
                    // Rich text is cut at its lowest line bottom at or above the cut; with none,
                    // the cut moves to its top.
                    if (p.item.kind == PageItem::Kind::RichText) {
                        double best = 0;
                        for (double b : p.breaks)
                            if (p.top + b <= cut + kEps)
                                best = qMax(best, b);
                        cut = best > 0 ? p.top + best : qMin(cut, p.top);
                    } else {
                        cut = qMin(cut, p.top);
                    }
                }
            // Nothing fits above the cut: start a new page and retry, unless already at the top,
            // where cutting at the page end is the only way on.
            if (cut <= kEps) {
                if (!atPageTop()) {
                    newPage();
                    continue;
                }
                cut = avail; // nothing fits even on an empty page: cut where the page ends
            }
            std::vector<Placed> here, later;
            // Items wholly above the cut print here; items wholly below are shifted up by the cut
            // for the next page; straddling rich text is split; any other straddling item prints
            // here whole.
            for (Placed& p : items) {
                if (p.bottom <= cut + kEps)
                    here.push_back(p);
                else if (p.top >= cut - kEps) {
                    p.top -= cut;
                    p.bottom -= cut;
                    p.item.rect.translate(0, -cut);
                    p.item.baseline.ry() -= cut;
                    later.push_back(p);
                } else if (p.item.kind == PageItem::Kind::RichText) {
                    Placed first = p;
                    first.item.rect.setHeight(cut - p.top);
                    here.push_back(first);
                    Placed rest = p;
                    const double used = cut - p.top;
                    // The rest advances clipTop by the height already shown, starts at the top,
                    // and has its line breaks rebased. Example: a memo at 10 mm cut at 40 mm: used
                    // 30 mm, so clipTop grows by 30 and each break drops by 30.
                    rest.item.clipTop += used;
                    rest.item.rect = QRectF(p.item.rect.left(), 0, p.item.rect.width(), p.item.rect.height() - used);
                    rest.top = 0;
                    rest.bottom = rest.item.rect.height();
                    std::vector<double> breaks;
                    for (double b : p.breaks)
                        if (b > used + kEps)
                            breaks.push_back(b - used);
                    rest.breaks = breaks;
                    later.push_back(rest);
                } else {
                    here.push_back(p); // a shape or picture taller than the page: cut by the page
                }
            }
            addItems(here, m_y);
            items = std::move(later);
            // height now counts only what is left; the loop repeats while the remainder still
            // overflows the new page.
            height -= cut;
            newPage();
        }
        // What remains, or everything when it fit, goes at the current position, and m_y advances
        // by the remaining height.
        addItems(items, m_y);
        m_y += height;
    }

    // Sets the band's own dataset for bare fields while it prints and puts the outer one back
    // after.
    bool printBand(const Band& band)
    {
        db::Dataset* saved = m_bandDataset;
        m_bandDataset = bandDataset(band);
        const bool printed = printBandInstance(band);
        m_bandDataset = saved;
        return printed;
    }

    // Sets m_band, which keys expression lookup, around printing; runDetail and child bands call
    // this directly, keeping the dataset already current.
    bool printBandInstance(const Band& band)
    {
        const Band* outer = m_band;
        m_band = &band;
        const bool printed = printBandBody(band);
        m_band = outer;
        return printed;
    }

    bool printBandBody(const Band& band)
    {
        // A false condition skips the band and its children and returns false, so runDetail does
        // not accumulate that row.
        if (!band.condition.isEmpty() && !truthValue(evaluate(band.condition)))
            return false;
        // A newPage band forces a break unless already at the page top.
        if (band.newPage && !atPageTop() && !m_inPageStart)
            newPage();
        std::vector<Control> controls = band.controls;
        // The hook gets a copy of the controls, so its changes last for this instance only.
        BandInstance instance{band, controls, m_bandDataset};
        if (m_opt.bandHook)
            m_opt.bandHook(instance);
        std::vector<Placed> items;
        const double height = layoutBand(band, controls, items);
        place(std::move(items), height, band.keepTogether);
        // Child bands print right after their parent, in template order, with the parent's current
        // dataset.
        for (const Band& child : m_report.bands)
            if (child.kind == BandKind::Child && child.parent.compare(band.name, Qt::CaseInsensitive) == 0)
                printBandInstance(child);
        // Aggregates shown in this group footer restart after it.
        if (const auto reset = m_resetAfter.find(&band); reset != m_resetAfter.end())
            for (const ExprNode* node : reset->second)
                m_acc[node] = Accumulator{};
        return true;
    }

    void accumulate(const Band& band)
    {
        // Only bands with registered aggregate nodes do any work.
        const auto it = m_aggSources.find(&band);
        if (it == m_aggSources.end())
            return;
        for (const ExprNode* node : it->second) {
            QVariant v;
            try {
                // Only the aggregate's argument is evaluated, on the current row.
                v = Expression::evaluateAggregateArgument(node, *this);
            } catch (const ExpressionError& e) {
                message(e.message());
                continue;
            }
            Accumulator& a = m_acc[node];
            // Every row counts, numeric or not and even when invalid; only values convertible to a
            // number add to the sum.
            a.count += 1;
            bool numeric = false;
            const double d = v.toDouble(&numeric);
            if (numeric)
                a.sum += d;
            if (v.isValid()) {
                // Min and max compare as numbers unless the value is text, when display texts
                // compare: strings "10" and "9" compare as text, so "9" is the larger.
                const bool num = numeric && v.typeId() != QMetaType::QString;
                auto less = [&](const QVariant& x, const QVariant& y) {
                    return num ? x.toDouble() < y.toDouble() : displayText(x) < displayText(y);
                };
                if (!a.min.isValid() || less(v, a.min))
                    a.min = v;
                if (!a.max.isValid() || less(a.max, v))
                    a.max = v;
            }
        }
    }

    // Each header's expression is evaluated with m_band set to that header, so it finds the
    // expression parsed under that header.
    QVariantList groupKeys(const std::vector<const Band*>& headers)
    {
        QVariantList keys;
        const Band* outer = m_band;
        for (const Band* h : headers) {
            m_band = h;
            keys << evaluate(h->expression);
        }
        m_band = outer;
        return keys;
    }

    void printFooters(const std::vector<const Band*>& headers, int fromLevel, const Band& detail)
    {
        // Footers close from the innermost level outward down to fromLevel; a footer belongs to a
        // level by having the same expression text as its header.
        for (int level = int(headers.size()) - 1; level >= fromLevel; --level)
            for (const Band& b : m_report.bands)
                if (b.kind == BandKind::GroupFooter && b.master.compare(detail.name, Qt::CaseInsensitive) == 0
                    && b.expression == headers[size_t(level)]->expression)
                    printBand(b);
    }

    void runDetail(const Band& detail)
    {
        // A detail's dataset must exist; an empty one prints nothing, not even its headers or
        // footers.
        db::Dataset* ds = dataset(detail.dataset, true);
        if (ds->isEmpty())
            return;
        auto isMine = [&](const Band& b, BandKind kind) {
            return b.kind == kind && b.master.compare(detail.name, Qt::CaseInsensitive) == 0;
        };
        std::vector<const Band*> headers;
        for (const Band& b : m_report.bands)
            if (isMine(b, BandKind::GroupHeader))
                headers.push_back(&b);
        std::vector<const Band*> columnHeaders;
        for (const Band& b : m_report.bands)
            if (isMine(b, BandKind::ColumnHeader))
                columnHeaders.push_back(&b);

        db::Dataset* saved = m_bandDataset;
        m_bandDataset = ds;
        // Column headers print while the dataset is on its first row.
        ds->first();
        for (const Band* h : columnHeaders)
            printBand(*h);
        const size_t activeBefore = m_activeHeaders.size();
        // Pushed onto the active list so startPage repeats them; removed after the rows by
        // resizing back.
        m_activeHeaders.insert(m_activeHeaders.end(), columnHeaders.begin(), columnHeaders.end());

        QVariantList previous;
        // The engine keeps its own place: a function that moves the dataset
        // (HM_Locate on the same table) cannot make it skip or repeat rows.
        const int count = ds->recordCount();
        // count is fixed at the start and rows are 1-based; the loop also stops early if the
        // record count drops.
        for (int row = 1; row <= count && row <= ds->recordCount(); ++row) {
            ds->setRecNo(row);
            m_bandDataset = ds;
            if (!headers.empty()) {
                const QVariantList keys = groupKeys(headers);
                // On the first row every header prints (level 0); later, the first level whose key
                // differs prints with all levels inside it. Example: keys (A,1) then (A,2): level
                // 1 changed, so only the inner header prints.
                int changed = row == 1 ? 0 : -1;
                for (int l = 0; changed < 0 && l < int(keys.size()); ++l)
                    if (keys[l] != previous.value(l))
                        changed = l;
                if (changed >= 0)
                    for (int l = changed; l < int(headers.size()); ++l)
                        printBand(*headers[size_t(l)]);
                previous = keys;
            }
            // Only a printed row feeds the aggregates.
            if (printBandInstance(detail))
                accumulate(detail);
            for (const Band& sub : m_report.bands)
                if (isMine(sub, BandKind::SubDetail)) {
                    runDetail(sub);
                    // The row is set again after each sub-detail, so the rest of this row reads
                    // its own record.
                    ds->setRecNo(row);
                }
            m_bandDataset = ds;
            if (!headers.empty()) {
                // The last row closes every level (0); otherwise the next row's keys are read, the
                // row is put back, and footers close from the first level that changes. Example:
                // now (A,2), next (B,1): closing is 0, both footers print, inner first.
                int closing = 0;
                if (row < count && row < ds->recordCount()) {
                    ds->setRecNo(row + 1);
                    const QVariantList next = groupKeys(headers);
                    ds->setRecNo(row);
                    closing = -1;
                    for (int l = 0; closing < 0 && l < int(next.size()); ++l)
                        if (next[l] != previous.value(l))
                            closing = l;
                }
                if (closing >= 0)
                    printFooters(headers, closing, detail);
            }
        }
        m_activeHeaders.resize(activeBefore);
        // Footers with no expression are the detail's own closing footers, printed once after all
        // rows.
        for (const Band& b : m_report.bands)
            if (isMine(b, BandKind::GroupFooter) && b.expression.isEmpty())
                printBand(b);
        m_bandDataset = saved;
    }

    void body()
    {
        bool anyRows = false, anyDetail = false;
        for (const Band& b : m_report.bands)
            if (b.kind == BandKind::Detail) {
                anyDetail = true;
                // With required set, an unknown detail dataset fails here before anything prints.
                anyRows = anyRows || !dataset(b.dataset, true)->isEmpty();
            }
        // With detail bands but no rows in any, nothing is printed unless printIfEmpty; the
        // document then has no pages.
        if (anyDetail && !anyRows && !m_report.printIfEmpty)
            return;
        // Bands print by kind in template order: titles, then each detail with its groups, then
        // summaries; endPage adds the last page's footers.
        startPage();
        for (const Band& b : m_report.bands)
            if (b.kind == BandKind::Title)
                printBand(b);
        for (const Band& b : m_report.bands)
            if (b.kind == BandKind::Detail)
                runDetail(b);
        for (const Band& b : m_report.bands)
            if (b.kind == BandKind::Summary)
                printBand(b);
        endPage();
    }

    const ReportTemplate& m_report;
    const RunOptions& m_opt;
    QString m_file;
    ReportDocument m_doc;
    QSizeF m_pageSize;
    double m_bodyTop = 0, m_bodyBottom = 0, m_y = 0, m_contentTop = 0;
    bool m_inPageStart = false;
    db::Dataset* m_bandDataset = nullptr;
    const Band* m_band = nullptr; // the band whose expressions are evaluated
    // Column headers of the details in progress, outermost first, repeated by startPage.
    std::vector<const Band*> m_activeHeaders;

    // Lower-case names; a value is null for a dataset that was not found.
    QHash<QString, db::Dataset*> m_datasets;
    // In order of first touch, masters before their details.
    std::vector<SavedDataset> m_saved;
    std::vector<db::Dataset*> m_quiet; // quiet until the run is over
    std::map<QString, Expression> m_exprs;
    std::vector<AggregateRef> m_aggKinds;
    // The aggregate nodes each detail band feeds.
    std::map<const Band*, std::vector<const ExprNode*>> m_aggSources;
    std::map<const Band*, std::vector<const ExprNode*>> m_resetAfter;
    std::map<const ExprNode*, Accumulator> m_acc;
    QSet<QString> m_messages;
    // Pictures by the SHA-1 of their bytes.
    std::map<QByteArray, Picture> m_pictures;
};

} // namespace

// Each call builds a fresh Run, so caches, messages and aggregates never carry over between runs.
ReportDocument runReport(const ReportTemplate& report, const RunOptions& options)
{
    Run run(report, options);
    return run.run();
}

} // namespace kiro::report
