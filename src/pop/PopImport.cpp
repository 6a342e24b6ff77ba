/*
 * Creates a new project from a parsed POP file inside one database transaction. It writes the
 * project row, then each product numbered from 1 with its mapped fields, technical data, documents
 * and price rows, then each product's accessories with their price rows. It then recalculates all
 * products and the project and commits. Before every field write, m_at records the file line and
 * field. On a DatabaseError the tables are cancelled and refreshed, one message names that
 * position, and an empty ID is returned. FilterOff and ProgressHidden restore the project filter
 * and the progress display when run ends.
 */
#include "pop/PopImport.h"

#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Field.h"
#include "db/FieldType.h"
#include "db/FieldValueError.h"
#include "db/Query.h"
#include "pdb/Store.h"
#include "pop/PopFile.h"

#include <QDate>
#include <QDir>
#include <QLocale>

namespace kiro::pop {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QString kProgress = QStringLiteral("62");

struct ProgressHidden {
    // Hides the progress display on every exit from run, exceptions included.
    ~ProgressHidden() { HideProgress(); }
};

// Where the import is, for the message of a database failure.
struct Position {
    // 0 means no line of the file applies; an empty field is shown as "-".
    int line = 0;
    QString field;
};

// A date as the ordering system writes it: ISO, else the desktop's short date.
QDate popDate(const QString& text)
{
    // ISO first, e.g. "2024-03-05"; other text falls through to the desktop's short format.
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, Qt::ISODate);
    if (d.isValid())
        return d;
    const QLocale locale = QLocale::system();
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // A two-digit year format is first tried widened: "dd/MM/yy" becomes "dd/MM/yyyy", so
    // "05/03/2024" parses with its full year.
    if (format.contains(s("yy")) && !format.contains(s("yyyy"))) {
        d = locale.toDate(t, QString(format).replace(s("yy"), s("yyyy")));
        if (d.isValid())
            return d;
    }
    // Either result may be invalid; the caller reports that.
    return locale.toDate(t, format);
}

void convertMessage(const QString& label, const QString& value, const QString& fieldName)
{
    // Only shows the message; the import goes on with the field unchanged.
    MsgOK(s("%s\nCould not convert value: %s to field: %s"), {label, value, fieldName});
}

// Projects without their filter for the import; filtering back on at the
// end, on the new project when it passes the filter.
class FilterOff {
public:
    // Remembers whether the table was filtered, so the destructor restores only a filter that was
    // on.
    explicit FilterOff(db::Dataset& projects)
        : m_projects(projects)
        , m_filtered(projects.isFiltered())
    {
        if (m_filtered)
            m_projects.setFiltered(false);
    }
    // Any DatabaseError is swallowed, because a destructor that throws during the unwinding of
    // another exception ends the program.
    ~FilterOff()
    {
        try {
            // The filter is set again only if something has not already turned it back on.
            if (m_filtered && !m_projects.isFiltered())
                m_projects.setFiltered(true);
            if (!m_target.isEmpty())
                m_projects.locate(s("ID"), m_target);
        } catch (const db::DatabaseError&) {
            // The caller puts the tables back on the selection.
        }
    }
    // run calls this only after the commit, so a failed import never locates its rolled-back ID.
    void standOn(const QString& id) { m_target = id; }
    FilterOff(const FilterOff&) = delete;
    FilterOff& operator=(const FilterOff&) = delete;

private:
    db::Dataset& m_projects;
    bool m_filtered;
    QString m_target;
};

// Holds references only; the data, file and hooks must outlive run.
class Importer {
public:
    Importer(TFormData& data, const PopFile& file, const PopImportHooks& hooks)
        : m_data(data)
        , m_file(file)
        , m_hooks(hooks)
    {}

    QString run(const QString& name);

private:
    db::Dataset& t(const char* name) { return m_data.table(s(name)); }
    void progress(int position) { ShowProgress(kProgress, {QDir::toNativeSeparators(m_file.path())}, position); }
    // m_at is set before setValue, so a throwing setValue is reported at this line and field.
    void set(db::Dataset& d, const QString& field, const QVariant& value, int line = 0)
    {
        m_at = {line, field};
        d.fieldByName(field).setValue(value);
    }
    void post(db::Dataset& d)
    {
        // A refused post becomes a DatabaseError, which rolls the whole import back.
        if (!d.post())
            throw db::DatabaseError(s("%1: the new row was refused").arg(d.name()));
    }
    // SetPOPField, remembering where the import is.
    void field(db::Dataset& d, const QString& fieldName, const QString& label, const QString& key)
    {
        // SetPOPField does not return the line, so it is looked up here; it is 0 when the key is
        // absent, and the field is then left as it was.
        const auto found = m_file.find(key);
        m_at = {found ? found->line : 0, fieldName};
        SetPOPField(d, fieldName, label, key, m_file);
    }
    void product(int n);
    void mappedFields(db::Dataset& products, int n);
    void mappedTechData(const QString& productID, int n);
    void priceRows(db::Dataset& prices, const QString& ownerKey, const QString& accessoryID, const QString& currency);
    void documents(int n);
    void accessory(int n, int m, const QString& currency);

    TFormData& m_data;
    const PopFile& m_file;
    const PopImportHooks& m_hooks;
    Position m_at;
};

QString Importer::run(const QString& name)
{
    db::Dataset& projects = t("TableProjects");
    db::Connection& database = m_data.database(s("DatabaseProjects"));
    const SystemSettings& sys = settings().system();
    // Constructed before the transaction, so the filter is restored and the new project located
    // only after the commit or rollback.
    FilterOff filterOff(projects);
    QString projectID;
    ProgressHidden hidden;
    try {
        // Everything up to commit() is undone when a DatabaseError leaves this block.
        db::Transaction transaction(database);
        progress(1);
        projects.append();
        set(projects, s("Name"), name);
        set(projects, s("Revision"), 1);
        set(projects, s("Latest"), true);
        // The first post gives the project the ID that the copied currencies and discounts refer
        // to.
        post(projects);
        projectID = projects.fieldByName(s("ID")).asString();
        progress(5);
        m_data.CopySystemCurrencies(projectID);
        m_data.CopySystemDiscounts(projectID);
        // edit() works on the current row, so the new project is located again after the copies.
        if (!projects.locate(s("ID"), projectID))
            throw db::DatabaseError(s("The new project is not in the project table."));
        // Reread so that these tables hold the rows just copied for the new project.
        t("TableCurrencies").refresh();
        t("TableDiscMarg").refresh();

        progress(8);
        projects.edit();
        field(projects, s("QuotNumber"), MsgText(s("Quotation number")), s("Q;E100;"));
        field(projects, s("QuotDate"), MsgText(s("Quotation date")), s("Q;E101;"));
        field(projects, s("QuotHandledBy"), MsgText(s("Handled by (quotation)")), s("Q;E102;"));
        const QList<PopFile::Value> address = m_file.findAll(s("Q;M170;"));
        // Each address line is ended with CR LF: lines "A" and "B" give "A\r\nB\r\n", reported at
        // the first line's number.
        if (!address.isEmpty()) {
            QString text;
            for (const PopFile::Value& v : address)
                text += v.text + s("\r\n");
            set(projects, s("QuotCustAddress"), text, address.first().line);
        }
        field(projects, s("QuotCustReference"), MsgText(s("Customer reference (quotation)")), s("Q;E105;"));
        progress(12);
        set(projects, s("ProjCurrency"), sys.DefaultCurrency);
        set(projects, s("ProjectCreated"), QDate::currentDate());
        set(projects, s("ProjectModified"), QDate::currentDate());
        set(projects, s("ProjectStatus"), s("1"));
        progress(14);
        post(projects);

        // Products are read for n = 1, 2, … and the loop stops at the first n without a name key:
        // with products 1, 2 and 4, product 4 is not read.
        progress(15);
        // A product's price rows, its accessories' included, are totalled
        // once per product rather than after every row.
        for (int n = 1; m_file.find(productKey(n, s("N"))); ++n)
            m_data.withProductTotalsDeferred([&] { product(n); });

        // Every price row is calculated once more from its discount by the
        // recalculation of the products (it sets each row's quotation
        // currency, which runs the row's calculation as a changed discount
        // does), then the project is totalled; both inside this transaction.
        progress(85);
        // Cleared so that a recalculation failure is not reported at the last field written.
        m_at = {0, QString()};
        try {
            // A failure here is this import's: one message, below, names it.
            m_data.withPricingFailuresThrown([&] {
                m_data.RecalculateAllProducts();
                m_data.RecalculateProject();
            });
        } catch (const db::DatabaseError&) {
            // Both walks stop on the product whose price rows failed.
            db::Dataset& products = t("TableProducts");
            if (products.isActive() && !products.isEmpty()) {
                // Tag holds the product number n as product() sets it, which leads back to its
                // name key's line.
                const int n = products.fieldByName(s("Tag")).asString().toInt();
                if (const auto found = m_file.find(productKey(n, s("N"))))
                    m_at = {found->line, s("DetailPrices")};
            }
            // Rethrown to the outer handler, which rolls back and reports.
            throw;
        }
        transaction.commit();
    } catch (const db::DatabaseError& e) {
        // Pending appends and edits are cancelled before the refreshes below reread the tables.
        for (const char* table : {"TableProjects", "TableProducts", "TableAccessories", "TableProdPrices",
                                  "TableAccPrices", "TableProdDocuments"}) {
            db::Dataset& d = t(table);
            if (d.state() != db::DatasetState::Browse)
                d.cancel();
        }
        // The rows the tables held of the rolled-back project are gone.
        for (const char* table : {"TableProjects", "TableCurrencies", "TableDiscMarg", "TableProducts",
                                  "TableProdTechData"}) {
            // Each refresh has its own try, so one failure does not skip the rest.
            try {
                t(table).refresh();
            } catch (const db::DatabaseError&) {
                // Read again when the user next moves; the message below says what failed.
            }
        }
        HideProgress();
        MsgOK(s("The POP file %s could not be imported (line %d, field %s); no project was created.\n%s"),
              {QDir::toNativeSeparators(m_file.path()), m_at.line, m_at.field.isEmpty() ? s("-") : m_at.field,
               e.message()});
        // An empty ID tells the caller that no project was created.
        return QString();
    }
    filterOff.standOn(projectID);
    progress(100);
    return projectID;
}

void Importer::product(int n)
{
    const SystemSettings& sys = settings().system();
    const ProjectSettings& opt = settings().project();
    db::Dataset& projects = t("TableProjects");
    db::Dataset& products = t("TableProducts");
    const QString nameKey = productKey(n, s("N"));
    // run calls product only when this key exists, so the lookup cannot be empty here.
    const int nameLine = m_file.find(nameKey)->line;

    products.append();
    set(products, s("Order"), n, nameLine);
    set(products, s("Name"), m_file.find(nameKey)->text, nameLine);
    set(products, s("Description"), QString(), nameLine);
    field(products, s("ProductCode"), MsgText(s("Product code (product)")), productKey(n, s("S101")));
    field(products, s("ProductCodeValid"), MsgText(s("Product code (product)")), productKey(n, s("S101")));
    // Read back after SetPOPField: a code "AB-123" gives the series "AB"; a missing code leaves
    // the series empty, which skips the technical data and hook below.
    const QString code = products.fieldByName(s("ProductCode")).asString();
    set(products, s("ProductSeries"), code.left(2), nameLine);
    field(products, s("Class"), MsgText(s("Class (product)")), productKey(n, s("S102")));
    field(products, s("Qty"), MsgText(s("Quantity (product)")), productKey(n, s("?")));
    set(products, s("Tag"), QString::number(n), nameLine);
    set(products, s("TORVA"), false, nameLine);
    set(products, s("PDB"), true, nameLine);
    set(products, s("External"), false, nameLine);
    set(products, s("Show"), !opt.HidePrices, nameLine);
    set(products, s("AddOption"), opt.AddOption, nameLine);
    set(products, s("ProdCurrency"), sys.DefaultCurrency, nameLine);
    set(products, s("TotalCurrency"), projects.fieldByName(s("ProjCurrency")).asString(), nameLine);
    // After the post the row is located by its ID before it is edited again.
    post(products);
    const QString productID = products.fieldByName(s("ID")).asString();
    if (!products.locate(s("ID"), productID))
        throw db::DatabaseError(s("The new product is not in the product table."));

    products.edit();
    // Written after the fixed fields, so a mapping can overwrite any of them.
    mappedFields(products, n);
    post(products);

    const QString series = products.fieldByName(s("ProductSeries")).asString();
    // Failures in the series' technical data are reported at the product's name line.
    m_at = {nameLine, s("ProdTechData")};
    if (!series.isEmpty())
        pdb::TechDataForSeries(m_data, series, productID, false);
    mappedTechData(productID, n);
    QString bare = products.fieldByName(s("ProductCode")).asString();
    // "AB-12.3" becomes "AB123" for the hook.
    bare.remove(u'-').remove(u'.');
    if (!series.isEmpty() && !bare.isEmpty() && m_hooks.pdbValues) {
        m_at = {nameLine, s("PDBValue")};
        m_hooks.pdbValues(series, bare);
        // The hook may leave another product current; the new one is located again only when it is
        // not.
        if (products.fieldByName(s("ID")).asString() != productID && !products.locate(s("ID"), productID))
            throw db::DatabaseError(s("The new product is not in the product table."));
    }
    // mappedTechData writes through SQL, not through this dataset, so the dataset is reread.
    t("TableProdTechData").refresh();

    documents(n);
    const QString currency = products.fieldByName(s("ProdCurrency")).asString();
    // The owner key "3;P" gives price keys such as "3;P;L151;".
    priceRows(t("TableProdPrices"), s("%1;P").arg(n), QString(), currency);
    // Accessories are numbered from 1 and stop at the first missing name key, like products.
    for (int m = 1; m_file.find(accessoryKey(n, m, s("N"))); ++m)
        accessory(n, m, currency);
}

void Importer::mappedFields(db::Dataset& products, int n)
{
    const IniFile& ini = settings().file();
    const QString section = s("POPImpProducts");
    // Each key of the section is a product field and its value a POP code: an entry Weight=S200
    // reads "n;P;S200;" into the field Weight.
    for (const QString& fieldName : ini.keys(section)) {
        const QString code = ini.readString(section, fieldName);
        const bool identity = fieldName.compare(s("ID"), Qt::CaseInsensitive) == 0 ||
                              fieldName.compare(s("ProjectID"), Qt::CaseInsensitive) == 0 ||
                              fieldName.compare(s("DBVer"), Qt::CaseInsensitive) == 0;
        // ID, ProjectID and DBVer, unknown fields and empty codes are skipped with a message
        // naming the entry and the ini file.
        if (identity || !products.findField(fieldName).isValid() || code.isEmpty()) {
            MsgOK(s("10"), {fieldName, section, QDir::toNativeSeparators(ini.path())});
            continue;
        }
        // The field name doubles as the label in conversion messages.
        field(products, fieldName, fieldName, productKey(n, code));
    }
}

void Importer::mappedTechData(const QString& productID, int n)
{
    const IniFile& ini = settings().file();
    const QString section = s("POPImpTechData");
    const QStringList properties = ini.keys(section);
    if (properties.isEmpty())
        return;
    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    db::Connection& system = m_data.database(s("DatabaseSystem"));
    const bool show = !settings().project().HideTechData;
    // Properties whose key is not in the file are skipped; the rest get their unit from UnitTypes
    // in the system database, empty when there is no row.
    for (const QString& property : properties) {
        const auto value = m_file.find(productKey(n, ini.readString(section, property)));
        if (!value)
            continue;
        m_at = {value->line, property};
        QString unit;
        {
            db::Query q(system, s("SELECT Unit FROM UnitTypes WHERE Property = :property"));
            q.bindValue(s("property"), property);
            q.open();
            if (!q.eof())
                unit = q.field(0).asString();
        }
        db::Query find(projects, s("SELECT ID FROM ProdTechData WHERE ProductID = :owner AND Property = :property"));
        find.bindValue(s("owner"), productID);
        find.bindValue(s("property"), property);
        find.open();
        const QString id = find.eof() ? QString() : find.field(0).asString();
        // Closed before the insert or update runs on the same connection.
        find.close();
        // A property the series did not already give the product is inserted with a new ID, with
        // OldUnit equal to Unit; an existing row gets the file's value and the unit.
        if (id.isEmpty()) {
            // "User" is quoted because USER is an SQL keyword.
            db::Query add(projects, s("INSERT INTO ProdTechData (ID, ProductID, Property, Show, \"User\", Value, Unit, "
                                      "OldUnit) VALUES (:id, :owner, :property, :show, 0, :value, :unit, :unit)"));
            add.bindValue(s("id"), TFormData::SetUniqueID());
            add.bindValue(s("owner"), productID);
            add.bindValue(s("property"), property);
            add.bindValue(s("show"), show);
            add.bindValue(s("value"), value->text);
            add.bindValue(s("unit"), unit);
            add.execSql();
        } else {
            db::Query upd(projects, s("UPDATE ProdTechData SET Value = :value, Unit = :unit WHERE ID = :id"));
            upd.bindValue(s("value"), value->text);
            upd.bindValue(s("unit"), unit);
            upd.bindValue(s("id"), id);
            upd.execSql();
        }
    }
}

void Importer::documents(int n)
{
    const QList<PopFile::Value> descriptions = m_file.findAll(productKey(n, s("L156")));
    const QList<PopFile::Value> names = m_file.findAll(productKey(n, s("L157")));
    db::Dataset& docs = t("TableProdDocuments");
    // Descriptions and names are paired by order and surplus entries are dropped: three L156 lines
    // and two L157 lines give two documents.
    const qsizetype pairs = std::min(descriptions.size(), names.size());
    for (qsizetype i = 0; i < pairs; ++i) {
        docs.append();
        set(docs, s("Description"), descriptions.at(i).text, descriptions.at(i).line);
        set(docs, s("Name"), names.at(i).text, names.at(i).line);
        set(docs, s("External"), false, names.at(i).line);
        post(docs);
    }
}

// ownerKey: "n;P" or "n;m"; the price keys are "<owner>;L151;" and so on.
void Importer::priceRows(db::Dataset& prices, const QString& ownerKey, const QString& accessoryID,
                         const QString& currency)
{
    auto all = [&](const char* code) { return m_file.findAll(ownerKey + u';' + s(code) + u';'); };
    const QList<PopFile::Value> descriptions = all("L151");
    const QList<PopFile::Value> currencies = all("L162");
    const QList<PopFile::Value> listPrices = all("L152");
    const QList<PopFile::Value> discounts = all("L153");
    // Rows are paired by index and counted by the shortest list: 3 descriptions, 3 currencies, 2
    // list prices and 3 discounts give 2 rows.
    const qsizetype rows =
        std::min({descriptions.size(), currencies.size(), listPrices.size(), discounts.size()});
    for (qsizetype i = 0; i < rows; ++i) {
        // The row's own fields are reported at its description's line, the others at their own
        // lines.
        const int line = descriptions.at(i).line;
        prices.append();
        if (!accessoryID.isEmpty())
            set(prices, s("AccessoryID"), accessoryID, line);
        set(prices, s("Description"), descriptions.at(i).text, line);
        set(prices, s("ListCurrency"), currencies.at(i).text.trimmed(), currencies.at(i).line);
        set(prices, s("NetCurrency"), currencies.at(i).text.trimmed(), currencies.at(i).line);
        set(prices, s("ListPrice"), listPrices.at(i).text.trimmed(), listPrices.at(i).line);
        bool ok = false;
        // The C locale reads "12.5" as 12.5; "12,5" or an empty text fails and gives 0.
        double discount = QLocale::c().toDouble(discounts.at(i).text.trimmed(), &ok);
        if (!ok)
            discount = 0;
        set(prices, s("Discount"), discount, discounts.at(i).line);
        set(prices, s("NetPrice"), 0.0, line);
        set(prices, s("QuotCurrency"), currency, line);
        post(prices);
    }
}

void Importer::accessory(int n, int m, const QString& currency)
{
    db::Dataset& accessories = t("TableAccessories");
    // accessory is called only when this key exists, so name is never empty.
    const auto name = m_file.find(accessoryKey(n, m, s("N")));
    accessories.append();
    set(accessories, s("Order"), m, name->line);
    set(accessories, s("Name"), name->text, name->line);
    set(accessories, s("Description"), name->text, name->line);
    field(accessories, s("ProductCode"), MsgText(s("Product code (accessory)")), accessoryKey(n, m, s("S101")));
    field(accessories, s("ProductCodeValid"), MsgText(s("Product code (accessory)")), accessoryKey(n, m, s("S101")));
    field(accessories, s("Class"), MsgText(s("Product class (accessory)")), accessoryKey(n, m, s("S102")));
    field(accessories, s("Qty"), MsgText(s("Quantity (accessory)")), accessoryKey(n, m, s("?")));
    set(accessories, s("Tag"), QString(), name->line);
    set(accessories, s("PDB"), true, name->line);
    set(accessories, s("AddOption"), settings().project().AddOption, name->line);
    post(accessories);
    const QString id = accessories.fieldByName(s("ID")).asString();
    if (!accessories.locate(s("ID"), id))
        throw db::DatabaseError(s("The new accessory is not in the accessory table."));
    // The accessory's ID ties its price rows to it; the owner key "3;2" gives keys such as
    // "3;2;L151;".
    priceRows(t("TableAccPrices"), s("%1;%2").arg(n).arg(m), id, currency);
}

} // namespace

bool SetPOPField(db::Dataset& data, const QString& fieldName, const QString& label, const QString& key,
                 const PopFile& file)
{
    QString value;
    // False only when the key is absent; the field is then left as it was.
    if (!FindPOPValue(file, key, value))
        return false;
    db::Field f = data.fieldByName(fieldName);
    // The value has its trailing blanks removed by find; a blank date clears the field.
    try {
        if (f.type() == db::FieldType::DateTime) {
            if (value.trimmed().isEmpty()) {
                f.clear();
                return true;
            }
            const QDate d = popDate(value);
            if (!d.isValid()) {
                convertMessage(label, value, fieldName);
                // A date that cannot be read is reported and the field keeps its value; the result
                // stays true.
                return true;
            }
            f.setValue(d);
        } else {
            f.setValue(value);
        }
    } catch (const db::FieldValueError&) {
        // Other types are set from the text and converted by the field; a refused conversion is
        // reported, not thrown.
        convertMessage(label, value, fieldName);
    }
    return true;
}

QString ImportPOPFile(TFormData& data, const PopFile& file, const QString& name, const PopImportHooks& hooks)
{
    Importer importer(data, file, hooks);
    return importer.run(name);
}

// A file that cannot be loaded is reported as is, and no transaction is started.
QString ImportPOPFile(TFormData& data, const QString& path, const QString& name, const PopImportHooks& hooks)
{
    PopFile file;
    QString error;
    if (!file.load(path, &error)) {
        MsgOK(s("%s"), {error});
        return QString();
    }
    return ImportPOPFile(data, file, name, hooks);
}

} // namespace kiro::pop
