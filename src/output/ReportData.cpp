/*
 * Prepares the rich-text memo fields the printout templates read, and supplies the report engine's
 * extra functions and band hook. Each Prep function walks a detail dataset with forEachRow and
 * pairs labels with values. It renders them through BuildRTFList and stores the result in the
 * owner's field with StoreFields. HM_PageNo, ResetPageNo and PageNo share one file-level counter,
 * which returns to 0 only through ResetPageNo. DlgDesignerBandBeforePrint puts the current
 * product's stored metafile curves into a band's image controls.
 */
#include "output/ReportData.h"

#include "core/Settings.h"
#include "data/Formula.h"
#include "db/Dataset.h"
#include "platform/report/Metafile.h"
#include "platform/report/ReportEngine.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace kiro::output {

namespace {

// Shared by HM_PageNo, ResetPageNo and PageNo and not tied to any report instance.
int g_pageNo = 0;

// Reads the rows of a detail dataset in their order and puts it back on its
// row. Its own details need not follow while it is walked.
template <typename Fn>
void forEachRow(db::Dataset& rows, Fn&& fn)
{
    // An inactive or empty dataset yields nothing and is left untouched.
    if (!rows.isActive() || rows.isEmpty())
        return;
    const db::Bookmark here = rows.bookmark();
    // Controls are switched back on and the row restored on both the normal and the exceptional
    // path; the bookmark is used only while it is still valid.
    rows.disableControls();
    try {
        for (rows.first(); !rows.eof(); rows.next())
            fn(rows);
    } catch (...) {
        rows.enableControls();
        if (rows.bookmarkValid(here))
            rows.gotoBookmark(here);
        throw;
    }
    rows.enableControls();
    if (rows.bookmarkValid(here))
        rows.gotoBookmark(here);
}

QString text(db::Dataset& ds, const char* field) { return ds.fieldByName(QString::fromLatin1(field)).asString(); }

QStringList memoLines(db::Dataset& ds, const char* field)
{
    QString memo = text(ds, field);
    memo.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CR LF is folded to LF before splitting. Trailing blank lines go but leading ones stay, so
    // "\r\nA\r\n\r\n" gives ["", "A"] and line i of Headers still pairs with line i of Selections.
    QStringList lines = memo.split(u'\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

QString percent(double discount) { return FormatFloat(QString::fromLatin1(kPercentFormat), discount); }

} // namespace

QString BuildRTFList(QStringList& labels, QStringList& values, const PrintoutSettings& s)
{
    // Pairs beyond the shorter list are dropped, though trimming still covers both whole lists.
    const qsizetype n = qMin(labels.size(), values.size());
    for (QString& l : labels)
        l = l.trimmed();
    for (QString& v : values)
        v = v.trimmed();
    QTextDocument doc;
    QTextCursor cursor(&doc);
    QTextCharFormat plain;
    plain.setFontFamilies({s.RTFFont});
    // A size of 0 or less falls back to 10 points.
    plain.setFontPointSize(s.RTFSize > 0 ? s.RTFSize : 10);
    plain.setFontWeight(QFont::Normal);
    plain.setFontItalic(false);
    QTextCharFormat head = plain;
    head.setFontWeight(s.RTFHBold ? QFont::Bold : QFont::Normal);
    head.setFontItalic(s.RTFHItalic);
    QTextCharFormat value = plain;
    value.setFontWeight(s.RTFVBold ? QFont::Bold : QFont::Normal);
    value.setFontItalic(s.RTFVItalic);
    bool first = true;
    for (qsizetype i = 0; i < n; ++i) {
        // A blank line on both sides (the configurator leaves the first
        // lines of a selection blank) would print a stray ": ".
        if (labels[i].isEmpty() && values[i].isEmpty())
            continue;
        // The separator goes only between written pairs, so skipped blanks leave no leading ", ".
        // Labels ["", "Speed"] with values ["", "1450"] give "Speed: 1450".
        if (!first)
            cursor.insertText(QStringLiteral(", "), plain);
        first = false;
        cursor.insertText(labels[i], head);
        cursor.insertText(QStringLiteral(": "), plain);
        cursor.insertText(values[i], value);
    }
    return doc.toHtml();
}

QString SelectionList(db::Dataset& owner)
{
    // Line i of the Headers memo labels line i of Selections.
    QStringList labels = memoLines(owner, "Headers");
    QStringList values = memoLines(owner, "Selections");
    return BuildRTFList(labels, values, settings().printouts());
}

QString TechDataList(db::Dataset& techData)
{
    QStringList labels, values;
    forEachRow(techData, [&](db::Dataset& row) {
        const QString value = text(row, "Value");
        // Rows not marked Show, or with a blank value, are left out.
        if (!row.fieldByName(QStringLiteral("Show")).asBoolean() || value.trimmed().isEmpty())
            return;
        // User rows label with their own Property text; the others use _PROP.
        labels << (row.fieldByName(QStringLiteral("User")).asBoolean() ? text(row, "Property") : text(row, "_PROP"));
        const QString unit = text(row, "_UNIT");
        // The unit follows after a space, e.g. "1450" and "rpm" give "1450 rpm".
        values << (unit.isEmpty() ? value : value + u' ' + unit);
    });
    return BuildRTFList(labels, values, settings().printouts());
}

QString ProdDocsList(db::Dataset& documents)
{
    QStringList labels, values;
    forEachRow(documents, [&](db::Dataset& row) {
        if (row.fieldByName(QStringLiteral("External")).asBoolean())
            return;
        labels << text(row, "Description");
        values << text(row, "Name");
    });
    return BuildRTFList(labels, values, settings().printouts());
}

QString PricesList(db::Dataset& prices, db::Dataset& addCosts, bool includeAddCosts)
{
    QStringList labels, values;
    forEachRow(prices, [&](db::Dataset& row) {
        labels << text(row, "Description");
        const QString manual = text(row, "ManualPrice");
        // A non-blank ManualPrice overrides ListPrice. A blank ManualPrice with ListPrice " 1200 "
        // gives "1200 (" followed by the formatted discount and "%)".
        const QString price = manual.trimmed().isEmpty() ? text(row, "ListPrice") : manual;
        values << price.trimmed() + QStringLiteral(" (") + percent(row.fieldByName(QStringLiteral("Discount")).asFloat())
                      + QStringLiteral("%)");
    });
    // Additional costs follow all price rows and always use their ListPrice.
    if (includeAddCosts)
        forEachRow(addCosts, [&](db::Dataset& row) {
            labels << text(row, "Description");
            values << text(row, "ListPrice").trimmed() + QStringLiteral(" (")
                          + percent(row.fieldByName(QStringLiteral("Discount")).asFloat()) + QStringLiteral("%)");
        });
    return BuildRTFList(labels, values, settings().printouts());
}

QString PartList(db::Dataset& parts)
{
    QStringList labels, values;
    forEachRow(parts, [&](db::Dataset& row) {
        labels << text(row, "Name");
        values << text(row, "ItemNumber");
    });
    return BuildRTFList(labels, values, settings().printouts());
}

void StoreFields(db::Dataset& owner, const QList<std::pair<QString, QString>>& fields)
{
    // All fields are assigned in one edit and posted together; any exception cancels the edit,
    // dropping partial assignments, and is rethrown.
    owner.edit();
    try {
        for (const auto& [name, value] : fields)
            owner.fieldByName(name).setValue(value);
        owner.post();
    } catch (...) {
        owner.cancel();
        throw;
    }
}

void PrepSelection(db::Dataset& owner)
{
    // The list is built from the owner's memos before the owner is put in edit.
    StoreFields(owner, {{QStringLiteral("PRINTOUT_SELECTION"), SelectionList(owner)}});
}

void PrepTechData(db::Dataset& techData, db::Dataset& product)
{
    // The tech data rows are walked first, then the product record is edited.
    StoreFields(product, {{QStringLiteral("PRINTOUT_TECHDATA"), TechDataList(techData)}});
}

void PrepProdDocs(db::Dataset& documents, db::Dataset& product)
{
    StoreFields(product, {{QStringLiteral("PRINTOUT_PRODDOCS"), ProdDocsList(documents)}});
}

void PrepPrices(db::Dataset& prices, db::Dataset& product, db::Dataset& addCosts, bool includeAddCosts)
{
    StoreFields(product, {{QStringLiteral("PRINTOUT_PRICES"), PricesList(prices, addCosts, includeAddCosts)}});
}

void PrepPartList(db::Dataset& parts, db::Dataset& owner)
{
    StoreFields(owner, {{QStringLiteral("PRINTOUT_PARTLIST"), PartList(parts)}});
}

void ResetPageNo() { g_pageNo = 0; }
int PageNo() { return g_pageNo; }

void RegisterReportFunctions()
{
    auto& registry = report::FunctionRegistry::global();
    registry.add(report::ReportFunction{
        QStringLiteral("HM_Locate"), QStringLiteral("Halvmark"), QStringLiteral("4SSSSS"),
        QStringLiteral("HM_Locate(<DATASET>, <LOOKUPFIELD>, <VALUE>, <RESULTFIELD>, <DEFAULT>)|Locates a record and "
                       "returns specified field"),
        [](const QVariantList& args, report::EvalContext& ctx) -> QVariant {
            // A wrong count is reported through the context and yields an empty text instead of
            // failing the report.
            if (args.size() != 5) {
                ctx.message(QStringLiteral("HMLocate: Wrong number of parameters (%1 should be 5)!").arg(args.size()));
                return QString();
            }
            try {
                db::Dataset* ds = ctx.findDataset(report::displayText(args[0]));
                // An unknown dataset name yields an empty text without a message.
                if (!ds)
                    return QString();
                const db::Field result = ds->fieldByName(report::displayText(args[3]));
                ds->fieldByName(report::displayText(args[1]));
                // The dataset goes back to its row at once: a template that
                // looks up in a table it iterates neither skips nor repeats rows.
                const db::Bookmark here = ds->bookmark();
                QString value;
                // Matched case-insensitively; a found row's field is cut to 255 characters, while
                // the default in args[4] is returned as given.
                if (ds->locate(report::displayText(args[1]), report::displayText(args[2]),
                               db::LocateOption::CaseInsensitive))
                    value = result.asString().left(255);
                else
                    value = report::displayText(args[4]);
                // Back on the row it had before the locate, as long as that bookmark still holds.
                if (here.isValid() && ds->bookmarkValid(here))
                    ds->gotoBookmark(here);
                return value;
            } catch (const std::exception& e) {
                ctx.message(QStringLiteral("HMLocate: %1").arg(QString::fromUtf8(e.what())));
                return QString();
            }
        }});
    registry.add(report::ReportFunction{QStringLiteral("HM_PageNo"), QStringLiteral("Halvmark"), QStringLiteral("2"),
                                        QStringLiteral("HM_PageNo|Returns current pagenumber"),
                                        [](const QVariantList&, report::EvalContext&) -> QVariant {
                                            // Pre-increment: the first call after ResetPageNo
                                            // returns 1, and each further evaluation counts up by
                                            // one.
                                            return ++g_pageNo;
                                        }});
}

void DlgDesignerBandBeforePrint(report::BandInstance& band, db::Dataset& products,
                                const std::function<QImage(const QByteArray&)>& loader)
{
    // With products inactive every image keeps its design-time picture.
    if (!products.isActive())
        return;
    for (report::Control& control : band.controls) {
        // Only named image controls are considered; the name selects the blob field.
        if (control.kind != report::ControlKind::Image || control.name.isEmpty())
            continue;
        const db::Field field = products.findField(control.name);
        // Missing or non-binary fields leave the image alone.
        if (!field.isValid() || field.type() != db::FieldType::Binary)
            continue;
        // An empty dataset counts as an empty blob, which clears the picture.
        const QByteArray blob = products.isEmpty() ? QByteArray() : field.asBytes();
        if (blob.isEmpty()) {
            control.picture.clear();
            continue;
        }
        // Curves are metafiles; another kind of picture keeps the design-time one.
        if (report::isMetafile(blob) && !(loader ? loader(blob) : QImage()).isNull())
            control.picture = blob;
    }
}

} // namespace kiro::output
