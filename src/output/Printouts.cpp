/*
 * Runs the project printouts. It chooses a report template for each printout kind and product,
 * writes printout fields into the product records, and runs the report engine with datasets found
 * by name. Each finished document goes to a PrintoutHost to be previewed or printed.
 * PrintoutController shares m_stopped and m_failures across a run: each public entry resets them,
 * loops end once the host declines a document, and failed file or product names collect for the
 * compiled run's summary. Dataset filters, rows, event handlers and the host's busy state are
 * changed for a run and put back by scoped objects. The compiled run chains the printout kinds,
 * then external and library documents, showing progress.
 */
#include "output/Printouts.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/QuietWalk.h"
#include "output/ReportData.h"
#include "core/Progress.h"
#include "platform/report/Metafile.h"
#include "platform/report/ReportEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QSvgRenderer>

#include <array>
#include <initializer_list>
#include <cmath>
#include <vector>

namespace kiro::output {

namespace {

// printoutKindInfo() indexes this table by int(kind) - 1, so its order must follow the enum values
// starting at 1.
constexpr std::array kKinds{
    PrintoutKindInfo{PrintoutKind::OverQuot, "MenuPrintoutOverQuot", "OverviewQuotation", "OverQuot.QR2", nullptr},
    PrintoutKindInfo{PrintoutKind::DetQuot, "MenuPrintoutDetQuot", "DetailedQuotation", "DetQuot.QR2", "DetQuot"},
    PrintoutKindInfo{PrintoutKind::CustOrd, "MenuPrintoutCustOrd", "CustomerOrder", "CustOrd.QR2", nullptr},
    PrintoutKindInfo{PrintoutKind::PurchOrd, "MenuPrintoutPurchOrd", "PurchaseOrder", "PurchOrd.QR2", "PurchOrder"},
    PrintoutKindInfo{PrintoutKind::TechData, "MenuPrintoutTechData", "TechnicalData", "TechData.QR2", "TechData"},
    PrintoutKindInfo{PrintoutKind::Curve, "MenuPrintoutCurve", "Curve", "Curve.QR2", "Curve"},
};

// Maps a settings key to the matching field of the printout settings. An unknown key gives an
// empty string, which CompleteTemplatePath() returns unchanged.
QString setting(const QString& key)
{
    const PrintoutSettings& p = settings().printouts();
    const std::pair<const char*, const QString*> values[] = {
        {"OverviewQuotation", &p.OverviewQuotation}, {"DetailedQuotation", &p.DetailedQuotation},
        {"CustomerOrder", &p.CustomerOrder},         {"PurchaseOrder", &p.PurchaseOrder},
        {"TechnicalData", &p.TechnicalData},         {"Curve", &p.Curve},
        {"ItemNumberList", &p.ItemNumberList},       {"ExtDetQuot", &p.ExtDetQuot},
        {"ExtTechData", &p.ExtTechData},             {"SpareDetQuot", &p.SpareDetQuot},
        {"SpareTechData", &p.SpareTechData},
    };
    for (const auto& [name, value] : values)
        if (key == QLatin1String(name))
            return *value;
    return {};
}

bool flag(db::Dataset& ds, const char* field)
{
    // A table without the field counts as false, so a missing Spare, External, Complex or PDB
    // field reads as not set.
    const db::Field f = ds.findField(QString::fromLatin1(field));
    return f.isValid() && f.asBoolean();
}

QString str(db::Dataset& ds, const char* field) { return ds.fieldByName(QString::fromLatin1(field)).asString(); }

// The id is quoted through filterQuote(), so "O'Neil" gives (ID = 'O''Neil').
QString idFilter(const QString& id) { return QStringLiteral("(ID = %1)").arg(filterQuote(id)); }

// A dataset's filter, Filtered state and row, put back when it goes out of scope.
class KeepPlace {
public:
    // With row false, no ID is captured and the destructor restores only the filter and Filtered
    // state.
    explicit KeepPlace(db::Dataset& ds, bool row = true)
        : m_ds(ds)
        , m_filter(ds.filter())
        , m_filtered(ds.isFiltered())
        , m_id(row && ds.isActive() && !ds.isEmpty() && ds.findField(QStringLiteral("ID")).isValid()
                   ? ds.fieldByName(QStringLiteral("ID")).asString()
                   : QString())
    {}
    ~KeepPlace()
    {
        // The filter is restored before the row is located, so locate() searches the original
        // record set. Errors are swallowed because a throwing destructor during unwinding would
        // end the program.
        try {
            // Only values that differ are set back, which avoids needless refiltering.
            if (m_ds.filter() != m_filter)
                m_ds.setFilter(m_filter);
            if (m_ds.isFiltered() != m_filtered)
                m_ds.setFiltered(m_filtered);
            if (!m_id.isEmpty())
                m_ds.locate(QStringLiteral("ID"), m_id);
        } catch (const std::exception&) {
        }
    }
    KeepPlace(const KeepPlace&) = delete;
    KeepPlace& operator=(const KeepPlace&) = delete;

private:
    db::Dataset& m_ds;
    QString m_filter;
    bool m_filtered;
    QString m_id;
};

void filterTo(db::Dataset& ds, const QString& id)
{
    ds.setFilter(idFilter(id));
    // The filter text is set before filtering is switched on, so the dataset never filters with
    // the previous text.
    ds.setFiltered(true);
}

void unfilter(db::Dataset& ds)
{
    // Filtering is switched off before the text is cleared, the reverse order of filterTo().
    ds.setFiltered(false);
    ds.setFilter(QString());
}

// Converts metafiles to SVG; an SVG the renderer rejects gives a null image, and the image size is
// the SVG's default size but at least 1x1. Any other bytes go to QImage, which gives a null image
// for an unknown format.
QImage loadPicture(const QByteArray& bytes)
{
    if (report::isMetafile(bytes)) {
        const QByteArray svg = report::metafileToSvg(bytes);
        QSvgRenderer renderer(svg);
        if (!renderer.isValid())
            return {};
        QImage image(renderer.defaultSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    return QImage::fromData(bytes);
}

// Holds the host busy for one scope, clearing it even when the scope is left by an exception.
class Busy {
public:
    explicit Busy(PrintoutHost& host)
        : m_host(host)
    {
        m_host.setBusy(true);
    }
    ~Busy() { m_host.setBusy(false); }

private:
    PrintoutHost& m_host;
};

} // namespace

// Kind 1 maps to index 0.
const PrintoutKindInfo& printoutKindInfo(PrintoutKind kind) { return kKinds[size_t(int(kind) - 1)]; }

const PrintoutKindInfo* printoutKindByKey(const QString& key)
{
    for (const PrintoutKindInfo& k : kKinds)
        if (key.compare(QLatin1String(k.settingKey), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

report::PrintOptions PrintOptionsFor(const report::ReportTemplate* templ)
{
    const PrinterSettings& set = settings().printer();
    // The template's own printer, paper and orientation win only when it saves them and does not
    // defer to the printer settings. In both branches, copies below 1 become 1.
    if (templ && templ->printer.saveLoad && !templ->printer.usePrinterSettings)
        return report::PrintOptions{templ->printer.printer.trimmed(), templ->page.paper, templ->page.landscape,
                                    std::max(1, templ->printer.copies)};
    return report::PrintOptions{set.Queue, set.Paper, set.Landscape, std::max(1, set.Copies)};
}

QString filterQuote(const QString& value)
{
    // Single quotes are doubled inside the quoted value.
    return u'\'' + QString(value).replace(u'\'', QLatin1String("''")) + u'\'';
}

PrintoutController::PrintoutController(TFormData& data, PrintoutHost& host)
    : m_data(data)
    , m_host(host)
{}

void PrintoutController::setDatasetFinders(std::function<db::Dataset*(const QString&)> before,
                                           std::function<db::Dataset*(const QString&)> after,
                                           std::function<QStringList()> afterNames)
{
    m_before = std::move(before);
    m_after = std::move(after);
    m_afterNames = std::move(afterNames);
}

void PrintoutController::registerDataset(const QString& name, db::Dataset* dataset)
{
    // Names compare case-insensitively. An earlier entry under the same name is replaced, and a
    // null dataset only unregisters the name.
    m_registered.removeIf([&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (dataset)
        m_registered.prepend({name, dataset});
}

QStringList PrintoutController::datasetNames() const
{
    // Order: registered names, then form tables, then the after-finder's names. removeDuplicates()
    // keeps the first occurrence and compares case-sensitively.
    QStringList names;
    for (const auto& entry : m_registered)
        names << entry.first;
    names << m_data.tableNames();
    if (m_afterNames)
        names << m_afterNames();
    names.removeDuplicates();
    return names;
}

db::Dataset& PrintoutController::table(const char* name) const { return m_data.table(QString::fromLatin1(name)); }

// Lookup order: registered datasets first, then m_before, the form's tables and finally m_after;
// the first non-null result wins.
db::Dataset* PrintoutController::findDataset(const QString& name) const
{
    for (const auto& entry : m_registered)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    if (m_before)
        if (db::Dataset* d = m_before(name))
            return d;
    if (db::Dataset* d = m_data.findTable(name))
        return d;
    return m_after ? m_after(name) : nullptr;
}

QString CompleteTemplatePath(const QString& value)
{
    QString name = value.trimmed();
    // Backslashes are turned into slashes; a name without a slash is taken as a file in the
    // printout folder.
    name.replace(u'\\', u'/');
    if (name.isEmpty())
        return name;
    QString path = name.contains(u'/') ? name : app().printoutDir() + name;
    if (QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    // When the exact name does not exist, a case-insensitive match in the same folder is used, so
    // "detquot.qr2" finds "DetQuot.QR2".
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    // Returns the path even when no file exists, so callers' exists checks can report it by name.
    return path;
}

// The reverse of CompleteTemplatePath(): a file in the printout folder is stored as its bare name,
// any other file as a clean absolute path.
QString TemplateSettingValue(const QString& path)
{
    const QFileInfo info(path);
    if (QDir(info.absolutePath()) == QDir(app().printoutDir()))
        return info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

QString PrintoutController::CompleteTemplate(const QString& value) const { return CompleteTemplatePath(value); }

QString PrintoutController::GetPrintSeriesTemplate(const QString& series, const QString& column,
                                                   const QString& defaultValue)
{
    // The series table is opened only for this lookup and closed again only when it was closed
    // before.
    db::Dataset& ps = table("TablePrintSeries");
    const bool wasOpen = ps.isActive();
    QString result = defaultValue;
    try {
        if (!wasOpen)
            ps.open();
        const QVariant v = ps.lookup(QStringLiteral("Series"), series, column);
        // A blank or missing value keeps the default; both the default and a found value are
        // completed to a path.
        if (v.isValid() && !v.toString().trimmed().isEmpty())
            result = v.toString().trimmed();
    } catch (const std::exception&) {
        // A missing column gives the default.
    }
    if (!wasOpen && ps.isActive())
        ps.close();
    return CompleteTemplate(result);
}

// Spare products come first, then simple external products (External without Complex); both use
// fixed settings. Other products take the series table's column for the kind, with the kind's
// setting as the default.
QString PrintoutController::ProductTemplate(const QString& kindKey, db::Dataset& product)
{
    const QString series = str(product, "ProductSeries");
    const bool spare = flag(product, "Spare");
    const bool simpleExternal = flag(product, "External") && !flag(product, "Complex");
    if (kindKey == QLatin1String("DetailedQuotation")) {
        if (spare)
            return CompleteTemplate(setting(QStringLiteral("SpareDetQuot")));
        if (simpleExternal)
            return CompleteTemplate(setting(QStringLiteral("ExtDetQuot")));
        return GetPrintSeriesTemplate(series, QStringLiteral("DetQuot"), setting(kindKey));
    }
    if (kindKey == QLatin1String("TechnicalData")) {
        if (spare)
            return CompleteTemplate(setting(QStringLiteral("SpareTechData")));
        if (simpleExternal)
            return CompleteTemplate(setting(QStringLiteral("ExtTechData")));
        return GetPrintSeriesTemplate(series, QStringLiteral("TechData"), setting(kindKey));
    }
    // Only the two quotation and technical data kinds have spare and external variants; Curve and
    // PurchaseOrder always go through the series.
    if (kindKey == QLatin1String("Curve"))
        return GetPrintSeriesTemplate(series, QStringLiteral("Curve"), setting(kindKey));
    if (kindKey == QLatin1String("PurchaseOrder"))
        return GetPrintSeriesTemplate(series, QStringLiteral("PurchOrder"), setting(kindKey));
    return CompleteTemplate(setting(kindKey));
}

// A template that cannot be loaded is reported and recorded as a failure, but m_stopped is not
// set, so loops go on with the next item.
bool PrintoutController::PrintReport(const QString& file, bool preview)
{
    report::ReportTemplate templ;
    try {
        templ = report::loadTemplate(file);
    } catch (const report::TemplateError& e) {
        // The message names the file already.
        ShowPlainMessage(e.message());
        m_failures << QFileInfo(file).fileName();
        return false;
    }
    return PrintTemplate(templ, file, preview);
}

bool PrintoutController::RunReport(const QString& file, bool preview)
{
    // Entry for one report: it clears the run state and wraps the run in the host's begin and end
    // output.
    m_stopped = false;
    m_failures.clear();
    m_host.beginOutput(QFileInfo(file).completeBaseName(), preview);
    const bool ok = PrintReport(file, preview);
    m_host.endOutput();
    return ok;
}

bool PrintoutController::PreviewTemplate(const report::ReportTemplate& templ, const QString& fileName)
{
    m_stopped = false;
    m_failures.clear();
    m_host.beginOutput(QFileInfo(fileName).completeBaseName(), true);
    const bool ok = PrintTemplate(templ, fileName, true);
    m_host.endOutput();
    return ok;
}

bool PrintoutController::PrintTemplate(const report::ReportTemplate& templ, const QString& file, bool preview)
{
    try {
        report::RunOptions options;
        options.fileName = file;
        // Datasets named in the template are resolved through findDataset() at run time.
        options.datasets = [this](const QString& name) { return findDataset(name); };
        db::Dataset* products = m_data.findTable(QStringLiteral("TableProducts"));
        // The band hook is installed only as a no-op when the form has no products table.
        options.bandHook = [products](report::BandInstance& band) {
            if (products)
                DlgDesignerBandBeforePrint(band, *products, loadPicture);
        };
        options.message = [](const QString& text) { ShowPlainMessage(text); };
        report::ReportDocument doc = report::runReport(templ, options);
        if (doc.title.isEmpty())
            doc.title = QFileInfo(file).completeBaseName();
        // A document the host declines stops the run: m_stopped ends every loop, and the stop is
        // not counted as a failure.
        if (!m_host.output(std::move(doc), templ, preview)) {
            m_stopped = true;
            return false;
        }
        return true;
    } catch (const report::TemplateError& e) {
        // The message names the file already.
        ShowPlainMessage(e.message());
    } catch (const std::exception& e) {
        // Other errors are shown with the template path on the first line.
        ShowPlainMessage(file + u'\n' + QString::fromUtf8(e.what()));
    }
    m_failures << QFileInfo(file).fileName();
    return false;
}

bool PrintoutController::projectHasRecords() const
{
    const db::Dataset* projects = m_data.findTable(QStringLiteral("TableProjects"));
    return projects && projects->isActive() && !projects->isEmpty();
}

bool PrintoutController::IsInvalidProduct(db::Dataset& product)
{
    // A product is valid if it is spare, simple external or PDB; only the absence of all three
    // makes it invalid.
    return !flag(product, "Spare") && !(flag(product, "External") && !flag(product, "Complex")) && !flag(product, "PDB");
}

bool PrintoutController::GetInvalidProductsByList(const QStringList& productIds, QStringList& list)
{
    list.clear();
    db::Dataset& products = table("TableProducts");
    if (!products.isActive())
        return false;
    // Read without moving: the tree and the pages stay where they are.
    const int nameCol = products.fieldNames().indexOf(QStringLiteral("Name"));
    const QStringList names = products.fieldNames();
    auto col = [&](const char* f) { return names.indexOf(QString::fromLatin1(f)); };
    const int idCol = col("ID"), spare = col("Spare"), ext = col("External"), complex = col("Complex"), pdb = col("PDB");
    for (int row = 0; row < products.recordCount(); ++row) {
        // An empty id list means every row is checked.
        if (!productIds.isEmpty() && !productIds.contains(products.rowValue(row, idCol).toString()))
            continue;
        const bool invalid = !products.rowValue(row, spare).toBool()
                             && !(products.rowValue(row, ext).toBool() && !products.rowValue(row, complex).toBool())
                             && !products.rowValue(row, pdb).toBool();
        if (invalid)
            list << products.rowValue(row, nameCol).toString();
    }
    // Returns true exactly when at least one invalid name was found; an inactive products table
    // gives false and an empty list.
    return !list.isEmpty();
}

bool PrintoutController::GetInvalidProducts(QStringList& list) { return GetInvalidProductsByList({}, list); }

bool PrintoutController::ConfirmInvalid(const QStringList& names)
{
    // With no invalid products, nothing is asked.
    if (names.isEmpty())
        return true;
    return MsgYesNo(QStringLiteral("The following products is invalid:\r\n%s\r\nContinue anyway?"),
                    {names.join(QStringLiteral("\r\n"))})
           == MsgCodeYes;
}

void PrintoutController::PrepareProduct(bool full)
{
    // One post per record for all its fields: the same content as one
    // preparation after the other, without re-reading the record five times.
    db::Dataset& product = table("TableProducts");
    // The selection and tech data fields are always written; full adds documents, prices and the
    // part list.
    QList<std::pair<QString, QString>> fields{
        {QStringLiteral("PRINTOUT_SELECTION"), SelectionList(product)},
        {QStringLiteral("PRINTOUT_TECHDATA"), TechDataList(table("TableProdTechData"))},
    };
    if (full) {
        fields << std::pair{QStringLiteral("PRINTOUT_PRODDOCS"), ProdDocsList(table("TableProdDocuments"))}
               << std::pair{QStringLiteral("PRINTOUT_PRICES"),
                            PricesList(table("TableProdPrices"), table("TableAddCosts"), true)}
               << std::pair{QStringLiteral("PRINTOUT_PARTLIST"), PartList(table("TableProdParts"))};
    }
    StoreFields(product, fields);
    if (!full)
        return;
    db::Dataset& accessories = table("TableAccessories");
    if (accessories.isEmpty())
        return;
    // The current accessory is remembered and restored only if its bookmark is still valid after
    // the walk.
    const db::Bookmark here = accessories.bookmark();
    for (accessories.first(); !accessories.eof(); accessories.next())
        StoreFields(accessories, {{QStringLiteral("PRINTOUT_SELECTION"), SelectionList(accessories)},
                                  {QStringLiteral("PRINTOUT_PARTLIST"), PartList(table("TableAccParts"))}});
    if (accessories.bookmarkValid(here))
        accessories.gotoBookmark(here);
}

QStringList PrintoutController::PrepareProducts(const QStringList& ids, bool full)
{
    // All products in one transaction; each in a savepoint of its own, so a
    // product whose preparation fails is reported and left out, never
    // printed with the fields of an earlier run.
    db::Dataset& products = table("TableProducts");
    // The connection is taken from the products dataset and serves both the outer transaction and
    // each product's transaction.
    db::Connection& connection = *products.connection();
    QStringList prepared;
    bool rolledBack = false;
    // The prepared fields are read by no price rule: the lines' totals need
    // not be worked out again after each post.
    struct QuietAfterPost {
        db::Dataset& ds;
        db::DatasetHandler saved;
        // Saves the AfterPost handler and clears it for the lifetime of the object; the destructor
        // puts the saved handler back.
        explicit QuietAfterPost(db::Dataset& d)
            : ds(d)
            , saved(d.handler(db::DatasetEvent::AfterPost))
        {
            ds.setHandler(db::DatasetEvent::AfterPost, {});
        }
        ~QuietAfterPost() { ds.setHandler(db::DatasetEvent::AfterPost, saved); }
    } quietProducts(products), quietAccessories(table("TableAccessories"));
    db::QuietWalk walk{&products};
    db::Transaction all(connection);
    for (const QString& id : ids) {
        db::Transaction one(connection);
        try {
            // An id that is no longer found is skipped silently and is missing from the result.
            if (!products.locate(QStringLiteral("ID"), id))
                continue;
            PrepareProduct(full);
            one.commit();
            prepared << id;
        } catch (const std::exception& e) {
            one.rollback();
            rolledBack = true;
            // The product's Name is used when the field exists, otherwise its id.
            const QString name = products.findField(QStringLiteral("Name")).isValid() ? str(products, "Name") : id;
            ShowPlainMessage(QStringLiteral("The printout fields of %1 could not be prepared; it is not printed.\n%2")
                                 .arg(name, QString::fromUtf8(e.what())));
            m_failures << name;
        }
    }
    // The outer transaction commits even after failures, so the products that succeeded keep their
    // fields.
    all.commit();
    // After any rollback, every open table of the connection is refreshed so it shows what the
    // database holds.
    if (rolledBack) {
        for (db::Dataset* d : m_data.tablesOf(connection))
            if (d->isActive())
                d->refresh();
    }
    return prepared;
}

void PrintoutController::runProducts(bool preview, const QString& kindKey, const QStringList& ids)
{
    db::Dataset& products = table("TableProducts");
    for (const QString& id : ids) {
        if (m_stopped)
            break;
        // The previous product's one-row filter is cleared first; otherwise locate() could not
        // reach the next id.
        unfilter(products);
        if (!products.locate(QStringLiteral("ID"), id))
            continue;
        // Filtering to the one product makes the report see only that product.
        filterTo(products, id);
        const QString file = ProductTemplate(kindKey, products);
        if (QFileInfo::exists(file))
            PrintReport(file, preview);
        else {
            // A missing template is reported with key "5" and recorded; the loop continues.
            MsgOK(QStringLiteral("5"), {file});
            m_failures << QFileInfo(file).fileName();
        }
    }
}

void PrintoutController::PrintProduct(bool preview, const QString& kindKey, bool selectedOnly)
{
    // The page number is reset once per run, so a multi-product run numbers its pages
    // continuously.
    ResetPageNo();
    m_stopped = false;
    m_failures.clear();
    Busy busy(m_host);
    if (!projectHasRecords())
        return;
    db::Dataset& products = table("TableProducts");
    if (products.isEmpty())
        return;
    const SelectedItem selected = m_host.selectedItem();
    // Only a selection of kind 2 yields a product id; with selectedOnly and any other selection
    // nothing is printed.
    const QString selectedId = selected.kind == 2 ? selected.id : QString();
    if (selectedOnly && selectedId.isEmpty())
        return;
    {
        db::QuietWalk walk{&products};
        // Row restore is off here; the Reselect object restores the host's selection instead.
        // Locals are destroyed in reverse order, so the reselect runs before the filter is
        // restored.
        KeepPlace keep(products, false);
        struct Reselect {
            PrintoutHost& host;
            SelectedItem item;
            ~Reselect() { host.reselect(item); }
        } reselect{m_host, selected};
        if (selectedOnly)
            filterTo(products, selectedId);
        QStringList ids;
        for (int row = 0; row < products.recordCount(); ++row)
            ids << products.rowValue(row, products.fieldNames().indexOf(QStringLiteral("ID"))).toString();
        // Only products whose fields were prepared are printed.
        ids = PrepareProducts(ids, true);
        // The output is named after the kind's setting, not after each product's own template.
        m_host.beginOutput(QFileInfo(setting(kindKey)).completeBaseName(), preview);
        try {
            runProducts(preview, kindKey, ids);
        } catch (...) {
            m_host.endOutput();
            throw;
        }
        m_host.endOutput();
    }
}

void PrintoutController::PrintOverQuot(bool preview)
{
    ResetPageNo();
    m_stopped = false;
    m_failures.clear();
    // The template is checked before anything changes, so a missing file leaves the datasets
    // untouched.
    const QString file = CompleteTemplate(setting(QStringLiteral("OverviewQuotation")));
    if (!QFileInfo::exists(file)) {
        MsgOK(QStringLiteral("5"), {file});
        m_failures << QFileInfo(file).fileName();
        return;
    }
    Busy busy(m_host);
    db::Dataset& products = table("TableProducts");
    db::QuietWalk walk{&products, &table("TableProjAddCosts"), &table("TableProjPackTrans")};
    {
        // This KeepPlace is destroyed before the ones below capture their state, so the products
        // return to their row first.
        KeepPlace keep(products);
        QStringList ids;
        for (int row = 0; row < products.recordCount(); ++row)
            ids << products.rowValue(row, products.fieldNames().indexOf(QStringLiteral("ID"))).toString();
        // Preparation without full writes only the selection and tech data fields.
        PrepareProducts(ids, false);
    }
    // The former filters come back afterwards, not empty ones switched off.
    KeepPlace p(products), a(table("TableProjAddCosts")), t(table("TableProjPackTrans"));
    // Each of the three datasets gets an empty filter with Filtered on, whatever it had before.
    for (db::Dataset* d : {&products, &table("TableProjAddCosts"), &table("TableProjPackTrans")}) {
        d->setFilter(QString());
        d->setFiltered(true);
    }
    m_host.beginOutput(QFileInfo(file).completeBaseName(), preview);
    PrintReport(file, preview);
    m_host.endOutput();
}

void PrintoutController::PrintCustomerOrder(bool preview, bool selectedOnly)
{
    ResetPageNo();
    m_stopped = false;
    m_failures.clear();
    const QString file = CompleteTemplate(setting(QStringLiteral("CustomerOrder")));
    if (!QFileInfo::exists(file)) {
        MsgOK(QStringLiteral("5"), {file});
        m_failures << QFileInfo(file).fileName();
        return;
    }
    Busy busy(m_host);
    db::Dataset& orders = table("TableCustOrders");
    // With selectedOnly, the host must show the customer order page, whose current row is the
    // order printed.
    if (!projectHasRecords() || orders.isEmpty() || (selectedOnly && !m_host.detailPageShown(QStringLiteral("CustomerOrder"))))
        return;
    db::QuietWalk walk{&orders};
    KeepPlace keep(orders);
    if (selectedOnly)
        filterTo(orders, str(orders, "ID"));
    QStringList ids;
    for (int row = 0; row < orders.recordCount(); ++row)
        ids << orders.rowValue(row, orders.fieldNames().indexOf(QStringLiteral("ID"))).toString();
    m_host.beginOutput(QFileInfo(file).completeBaseName(), preview);
    for (const QString& id : ids) {
        if (m_stopped)
            break;
        // As in runProducts(): clear, locate, then filter to the one order before printing it.
        unfilter(orders);
        if (!orders.locate(QStringLiteral("ID"), id))
            continue;
        filterTo(orders, id);
        PrintReport(file, preview);
    }
    m_host.endOutput();
}

void PrintoutController::PrintPurchaseOrder(bool preview, bool selectedOnly)
{
    // Unlike the other kinds, the page number is reset for each order further down, not once per
    // run.
    m_stopped = false;
    m_failures.clear();
    db::Dataset& orders = table("TablePurchOrders");
    if (!projectHasRecords() || orders.isEmpty()
        || (selectedOnly && !m_host.detailPageShown(QStringLiteral("PurchaseOrder"))))
        return;
    Busy busy(m_host);
    db::Dataset& products = table("TableProducts");
    db::Dataset& rows = table("TablePurchOrdRows");
    db::QuietWalk walk{&orders, &products};
    KeepPlace keepOrder(orders), keepProduct(products);
    if (selectedOnly)
        filterTo(orders, str(orders, "ID"));
    QStringList ids;
    for (int row = 0; row < orders.recordCount(); ++row)
        ids << orders.rowValue(row, orders.fieldNames().indexOf(QStringLiteral("ID"))).toString();
    // One output spans all orders, named after the purchase order setting.
    m_host.beginOutput(QFileInfo(setting(QStringLiteral("PurchaseOrder"))).completeBaseName(), preview);
    for (const QString& id : ids) {
        if (m_stopped)
            break;
        unfilter(orders);
        ResetPageNo();
        if (!orders.locate(QStringLiteral("ID"), id))
            continue;
        filterTo(orders, id);
        // The rows are read first: each report may walk them itself.
        QList<std::pair<QString, QString>> orderRows;
        for (int row = 0; row < rows.recordCount(); ++row)
            orderRows << std::pair{rows.rowValue(row, rows.fieldNames().indexOf(QStringLiteral("ProductID"))).toString(),
                                   rows.rowValue(row, rows.fieldNames().indexOf(QStringLiteral("Name"))).toString()};
        for (const auto& [productId, name] : orderRows) {
            if (m_stopped)
                break;
            unfilter(products);
            // An empty product id or one that is not found is reported with the row's name and
            // recorded as a failure.
            if (productId.isEmpty() || !products.locate(QStringLiteral("ID"), productId)) {
                MsgOK(QStringLiteral("Could not find product: %s!"), {name});
                m_failures << name;
                continue;
            }
            filterTo(products, productId);
            // An empty result means preparation failed and was already reported, so the product is
            // skipped.
            if (PrepareProducts({productId}, true).isEmpty())
                continue;
            // The template is chosen per product, from its series.
            const QString file = ProductTemplate(QStringLiteral("PurchaseOrder"), products);
            if (QFileInfo::exists(file))
                PrintReport(file, preview);
            else {
                MsgOK(QStringLiteral("5"), {file});
                m_failures << QFileInfo(file).fileName();
            }
        }
    }
    m_host.endOutput();
}

void PrintoutController::PrintoutOverQuot(bool preview)
{
    QStringList invalid;
    // Printing goes ahead when there are no invalid products or the user agrees.
    if (GetInvalidProducts(invalid) && !ConfirmInvalid(invalid))
        return;
    PrintOverQuot(preview);
}

void PrintoutController::PrintoutDetQuot(bool preview, bool selectedOnly)
{
    if (selectedOnly) {
        // The selected product is judged by the same rule as all products:
        // spare and simple external products are valid without a configuration.
        const SelectedItem selected = m_host.selectedItem();
        // Only a product selection (kind 2) can be printed alone.
        if (selected.kind != 2)
            return;
        QStringList invalid;
        // The returned list is non-empty when the call gives true, so first() has a value.
        if (GetInvalidProductsByList({selected.id}, invalid)
            && MsgYesNo(QStringLiteral("This product (%s) is invalid\r\nContinue anyway?"), {invalid.first()}) != MsgCodeYes)
            return;
    } else {
        QStringList invalid;
        if (GetInvalidProducts(invalid) && !ConfirmInvalid(invalid))
            return;
    }
    PrintProduct(preview, QStringLiteral("DetailedQuotation"), selectedOnly);
}

namespace {

// The products on the rows of the orders to be printed.
QStringList orderProducts(TFormData& data, const char* ordersName, const char* rowsName, bool selectedOnly)
{
    db::Dataset& orders = data.table(QString::fromLatin1(ordersName));
    db::Dataset& rows = data.table(QString::fromLatin1(rowsName));
    QStringList ids;
    auto collect = [&] {
        for (int row = 0; row < rows.recordCount(); ++row)
            ids << rows.rowValue(row, rows.fieldNames().indexOf(QStringLiteral("ProductID"))).toString();
    };
    // When only the selected order counts, or there are no orders, the rows dataset is read once
    // as it stands.
    if (selectedOnly || orders.isEmpty()) {
        collect();
        return ids;
    }
    db::QuietWalk walk{&orders};
    // Otherwise the rows are collected once at each order position and the order row is restored,
    // if its bookmark is still valid.
    const db::Bookmark here = orders.bookmark();
    for (orders.first(); !orders.eof(); orders.next())
        collect();
    if (orders.bookmarkValid(here))
        orders.gotoBookmark(here);
    return ids;
}

} // namespace

void PrintoutController::PrintoutCustOrd(bool preview, bool selectedOnly)
{
    QStringList invalid;
    const QStringList ids = orderProducts(m_data, "TableCustOrders", "TableCustOrdRows", selectedOnly);
    // Without any product ids the check is skipped.
    if (!ids.isEmpty() && GetInvalidProductsByList(ids, invalid) && !ConfirmInvalid(invalid))
        return;
    PrintCustomerOrder(preview, selectedOnly);
}

void PrintoutController::PrintoutPurchOrd(bool preview, bool selectedOnly)
{
    QStringList invalid;
    const QStringList ids = orderProducts(m_data, "TablePurchOrders", "TablePurchOrdRows", selectedOnly);
    if (!ids.isEmpty() && GetInvalidProductsByList(ids, invalid) && !ConfirmInvalid(invalid))
        return;
    PrintPurchaseOrder(preview, selectedOnly);
}

void PrintoutController::PrintoutTechData(bool preview, bool selectedOnly)
{
    PrintProduct(preview, QStringLiteral("TechnicalData"), selectedOnly);
}

void PrintoutController::PrintoutCurve(bool preview, bool selectedOnly)
{
    PrintProduct(preview, QStringLiteral("Curve"), selectedOnly);
}

QHash<QString, bool> PrintoutController::MenuPrintoutEnable() const
{
    QHash<QString, bool> e;
    const bool project = projectHasRecords();
    // A table counts as non-empty only when the project has records and the table exists, is open
    // and has rows.
    auto nonEmpty = [&](const char* name) {
        const db::Dataset* d = m_data.findTable(QString::fromLatin1(name));
        return project && d && d->isActive() && !d->isEmpty();
    };
    const bool products = nonEmpty("TableProducts");
    const SelectedItem selected = m_host.selectedItem();
    const bool productSelected = products && selected.kind == 2;
    e.insert(QStringLiteral("MenuPrintoutCompiled"), project);
    e.insert(QStringLiteral("MenuPrintoutOverQuot"),
             project && !setting(QStringLiteral("OverviewQuotation")).trimmed().isEmpty() && products);
    // Each product kind gets three entries: the bare name, "All" and "Sel", where "Sel" also needs
    // a product selection (kind 2).
    for (const char* item : {"MenuPrintoutDetQuot", "MenuPrintoutTechData", "MenuPrintoutCurve"}) {
        const QString name = QString::fromLatin1(item);
        e.insert(name, products);
        e.insert(name + QStringLiteral("All"), products);
        e.insert(name + QStringLiteral("Sel"), productSelected);
    }
    const bool custOrders = nonEmpty("TableCustOrders");
    const bool purchOrders = nonEmpty("TablePurchOrders");
    e.insert(QStringLiteral("MenuPrintoutCustOrd"), custOrders);
    e.insert(QStringLiteral("MenuPrintoutCustOrdAll"), custOrders);
    e.insert(QStringLiteral("MenuPrintoutCustOrdSel"), custOrders && m_host.detailPageShown(QStringLiteral("CustomerOrder")));
    e.insert(QStringLiteral("MenuPrintoutPurchOrd"), purchOrders);
    e.insert(QStringLiteral("MenuPrintoutPurchOrdAll"), purchOrders);
    e.insert(QStringLiteral("MenuPrintoutPurchOrdSel"),
             purchOrders && m_host.detailPageShown(QStringLiteral("PurchaseOrder")));
    // Enabled for the same selection kinds (3 and 5) that PrintoutDocument() accepts.
    e.insert(QStringLiteral("MenuPrintoutDocument"), project && (selected.kind == 3 || selected.kind == 5));
    e.insert(QStringLiteral("MenuPrintoutSelection"), project);
    e.insert(QStringLiteral("MenuPrintoutSettings"), project);
    e.insert(QStringLiteral("MenuPrintoutExportToWord"), project);
    e.insert(QStringLiteral("MenuPrintoutExportToExcel"), project);
    return e;
}

// ---------------------------------------------------- compiled run, documents --

namespace {

// The tree image of a product's documents: the product's state image.
int productImage(db::Dataset& product)
{
    // Checked in order: TORVA only gives 6, PDB only 8, both 10, then External 12, otherwise 4;
    // CompiledDocuments() adds 1 for an older revision.
    const bool torva = flag(product, "TORVA"), pdb = flag(product, "PDB");
    if (torva && !pdb)
        return 6;
    if (pdb && !torva)
        return 8;
    if (pdb && torva)
        return 10;
    if (flag(product, "External"))
        return 12;
    return 4;
}

// A library document's version as the compiled dialog shows it.
QString dovVersionText(const QString& path)
{
    // The two placeholders are shown in the version column for a missing file and for a file whose
    // PDF info cannot be read.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QStringLiteral("<file not found>");
    report::PDFInfo info;
    if (!report::ReadPDFInfo(path, info))
        return QStringLiteral("<unknown>");
    return info.Version;
}

} // namespace

QString PrintoutController::DovPath(const QString& name)
{
    // An empty result means no library path: no DOV table, a blank name, or a lookup that threw.
    db::Dataset* dov = m_data.findTable(QStringLiteral("TableDOV"));
    if (!dov || name.trimmed().isEmpty())
        return {};
    const bool wasOpen = dov->isActive();
    QString path;
    try {
        // As in GetPrintSeriesTemplate(), the table is opened only for the lookup and closed again
        // only if it was closed before.
        if (!wasOpen)
            dov->open();
        path = DovDocumentPath(*dov, name);
    } catch (const std::exception&) {
        path.clear();
    }
    if (!wasOpen && dov->isActive())
        dov->close();
    return path;
}

QList<CompiledDocument> PrintoutController::CompiledDocuments()
{
    QList<CompiledDocument> rows;
    if (!projectHasRecords())
        return rows;
    db::Dataset& projects = table("TableProjects");
    // A project whose Latest flag is off is an older revision; its image numbers are raised by 1.
    const bool older = !flag(projects, "Latest");
    const QString projectName = str(projects, "Name");
    const QString revision = str(projects, "Revision");
    db::Dataset& documents = table("TableDocuments");
    {
        const QStringList names = documents.fieldNames();
        const int nameCol = names.indexOf(QStringLiteral("Name")), extCol = names.indexOf(QStringLiteral("External"));
        for (int row = 0; row < documents.recordCount(); ++row) {
            CompiledDocument d;
            d.name = projectName;
            d.tagRev = revision;
            d.path = documents.rowValue(row, nameCol).toString();
            d.external = documents.rowValue(row, extCol).toBool();
            // Only external documents are ticked to print by default.
            d.print = d.external;
            d.image = older ? 1 : 0;
            rows << d;
        }
    }
    db::Dataset& products = table("TableProducts");
    db::Dataset& prodDocs = table("TableProdDocuments");
    if (products.isEmpty())
        return rows;
    // Each product in turn brings its documents; the products come back to
    // the row the pages show.
    const SelectedItem selected = m_host.selectedItem();
    {
        db::QuietWalk walk{&products};
        KeepPlace keep(products);
        const QStringList names = prodDocs.fieldNames();
        auto col = [&](const char* f) { return names.indexOf(QString::fromLatin1(f)); };
        // Each product position is visited, and at each one every row of the product documents
        // dataset is listed with that product's name and tag.
        for (products.first(); !products.eof(); products.next()) {
            const int image = productImage(products) + (older ? 1 : 0);
            for (int row = 0; row < prodDocs.recordCount(); ++row) {
                CompiledDocument d;
                d.name = str(products, "Name");
                d.tagRev = str(products, "Tag");
                d.description = prodDocs.rowValue(row, col("Description")).toString();
                d.path = prodDocs.rowValue(row, col("Name")).toString();
                d.external = prodDocs.rowValue(row, col("External")).toBool();
                d.print = d.external;
                d.image = image;
                // Versions are compared only for library documents: the version stored in the
                // project against the one read from the library file.
                if (!d.external) {
                    d.versionProject = prodDocs.rowValue(row, col("Version")).toString();
                    d.versionDov = dovVersionText(DovPath(d.path));
                }
                rows << d;
            }
        }
    }
    // The host's selection is restored after the walk, in addition to the KeepPlace row restore.
    m_host.reselect(selected);
    return rows;
}

void PrintoutController::SplitCompiledDocuments(const QList<CompiledDocument>& ticked, QStringList& files,
                                                QStringList& dovFiles, QStringList& missing)
{
    files.clear();
    dovFiles.clear();
    missing.clear();
    for (const CompiledDocument& d : ticked) {
        // External documents resolve through the application's document folder; a missing file
        // records the stored name.
        if (d.external) {
            const QString file = app().documentFile(d.path);
            if (QFileInfo(file).isFile())
                files << file;
            else
                missing << d.path;
            continue;
        }
        const QString path = DovPath(d.path);
        // A library document with no path records its name; a path that is not a file records the
        // path.
        if (path.isEmpty())
            missing << d.path;
        else if (QFileInfo(path).isFile())
            dovFiles << path;
        else
            missing << path;
    }
}

// Dividing by count + 1 keeps the last item below 100: n = 3, count = 3 gives 300 / 4 = 75, and n
// = 1, count = 7 gives 12.5, which rounds to 12.
int PrintoutController::ProgressPosition(int n, int count)
{
    // Rounded to the nearest integer, a half to the even neighbour.
    return int(std::lrint(double(n) * 100.0 / double(count + 1)));
}

bool PrintoutController::RunCompiled(const CompiledChoice& choice)
{
    const report::PrintOptions options = PrintOptionsFor(nullptr);
    // Without a working printer nothing is run.
    if (!report::printerSetUp(options.queue)) {
        MsgOK(report::noPrinterMessage());
        return false;
    }
    // Progress message keys, indexed by kind - 1.
    static const char* const kProgress[] = {"43", "44", "45", "46", "47", "48"};
    const int count = int(choice.kinds.size() + choice.files.size() + choice.dovFiles.size());
    int n = 0;
    QStringList notPrinted;
    for (const int kind : choice.kinds) {
        // Kinds outside 1 to 6 are skipped without advancing n.
        if (kind < 1 || kind > 6)
            continue;
        ShowProgress(QString::fromLatin1(kProgress[kind - 1]), {}, ProgressPosition(++n, count));
        // Never a preview, whatever the Preview setting says.
        switch (PrintoutKind(kind)) {
        case PrintoutKind::OverQuot: PrintOverQuot(false); break;
        case PrintoutKind::DetQuot: PrintProduct(false, QStringLiteral("DetailedQuotation"), false); break;
        case PrintoutKind::CustOrd: PrintCustomerOrder(false, false); break;
        case PrintoutKind::PurchOrd: PrintPurchaseOrder(false, false); break;
        case PrintoutKind::TechData: PrintProduct(false, QStringLiteral("TechnicalData"), false); break;
        case PrintoutKind::Curve: PrintProduct(false, QStringLiteral("Curve"), false); break;
        }
        // Each Print* call clears m_failures at its start, so its failures are collected here
        // before the next kind runs.
        notPrinted << m_failures;
    }
    // External documents first, then the library's.
    for (const QString& file : choice.files + choice.dovFiles) {
        ShowProgress(QStringLiteral("49"), {QFileInfo(file).fileName()}, ProgressPosition(++n, count));
        QString error;
        if (!report::PrintDocument(file, true, options, &error))
            notPrinted << error;
    }
    HideProgress();
    // After the run, m_failures holds every failure of the whole compiled run.
    m_failures = notPrinted;
    if (!notPrinted.isEmpty())
        MsgOK(QStringLiteral("These printouts and documents were not printed:%s"),
              {QStringLiteral("\r\n") + notPrinted.join(QStringLiteral("\r\n"))});
    return notPrinted.isEmpty();
}

void PrintoutController::PrintoutCompiled()
{
    if (!projectHasRecords())
        return;
    QStringList invalid;
    if (GetInvalidProducts(invalid) && !ConfirmInvalid(invalid))
        return;
    const QList<CompiledDocument> documents = CompiledDocuments();
    CompiledChoice choice;
    // When the host's chooser returns false, nothing is printed.
    if (!m_host.chooseCompiled(*this, documents, choice))
        return;
    RunCompiled(choice);
}

bool PrintoutController::PrintoutDocument()
{
    const SelectedItem selected = m_host.selectedItem();
    if (selected.id.isEmpty() || (selected.kind != 3 && selected.kind != 5))
        return false;
    QString file;
    // Kind 3 is a project document looked up by its Name; kind 5 is a product document whose
    // lookup returns Name, External and Version as a list.
    if (selected.kind == 3) {
        file = table("TableDocuments").lookup(QStringLiteral("ID"), selected.id, QStringLiteral("Name")).toString();
    } else {
        const QVariant row = table("TableProdDocuments")
                                 .lookup(QStringLiteral("ID"), selected.id, QStringLiteral("Name;External;Version"));
        const QVariantList values = row.toList();
        // A lookup that does not give all three values ends without printing.
        if (values.size() < 3)
            return false;
        file = values.at(0).toString();
        if (!values.at(1).toBool()) {
            // A library path, when found, takes precedence over the document folder's file.
            const QString path = DovPath(file);
            file = app().documentFile(file);
            if (!path.isEmpty())
                file = path;
            report::PDFInfo info;
            report::ReadPDFInfo(file, info);
            const QString stored = values.at(2).toString().trimmed();
            const QString found = info.Version.trimmed();
            if (stored != found) {
                int answer = MsgCodeNo;
                // A prompt appears only when the versions differ, which means at least one is
                // non-empty; the message depends on which one is missing.
                if (!stored.isEmpty() && !found.isEmpty())
                    answer = MsgNoYes(QStringLiteral("The version of the DOV document (%s) stored in the project database, "
                                                     "differs from the DOV document (%s) that's beeing printed! Continue?"),
                                      {stored, found});
                else if (!stored.isEmpty())
                    answer = MsgNoYes(QStringLiteral("The version of the DOV document (%s) stored in the project database, "
                                                     "differs from the DOV document (version is missing) that's beeing "
                                                     "printed! Continue?"),
                                      {stored});
                else
                    answer = MsgNoYes(QStringLiteral("The version of the DOV document (version is missing) stored in the "
                                                     "project database, differs from the DOV document (%s) that's beeing "
                                                     "printed! Continue?"),
                                      {found});
                // Anything but Yes cancels printing.
                if (answer != MsgCodeYes)
                    return false;
            }
        }
    }
    if (file.trimmed().isEmpty())
        return false;
    file = app().documentFile(file);
    const report::PrintOptions options = PrintOptionsFor(nullptr);
    // The printer is checked only after the file and the version have been settled.
    if (!report::printerSetUp(options.queue)) {
        MsgOK(report::noPrinterMessage());
        return false;
    }
    Busy busy(m_host);
    QString error;
    if (report::PrintDocument(file, true, options, &error))
        return true;
    MsgOK(QStringLiteral("The document was not printed:%s"), {QStringLiteral("\r\n") + error});
    return false;
}

} // namespace kiro::output
