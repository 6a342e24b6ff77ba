/*
 * Holds every database connection, dataset, data source and query of the application in one
 * QObject. Each is registered under a component name that other code resolves through database,
 * table, source and query. The constructor builds seven connections and their tables, links
 * project details to their masters, adds lookup fields, and binds new-record, pricing and
 * item-rule handlers in a fixed order. The Open methods connect a database to its directory and
 * open each table only after its schema marker matches, reporting progress and turning any
 * database error into a message and a closed connection. Session handling, a per-run scratch
 * folder and lookups on users, the access table and the document index complete it.
 */
#include "data/FormData.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/DBToolsError.h"
#include "data/Schema.h"
#include "db/DatabaseError.h"
#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <array>

namespace kiro {

namespace {

// This hint is appended to every failure message of an Open method, after the database's own error
// text.
const QString kHint = QStringLiteral("Please update databases with 'DARavova' !");

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Lookup fields show text of another table; their width is that of the
// widest text they show.
db::FieldDef lookupField(const char* name, int width = 100)
{
    return db::FieldDef::text(s(name), width);
}

} // namespace

TFormData::TFormData(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("FormData"));
    // Every component exists from construction onward, but each connection stays closed until its
    // Open method runs.
    createComponents();
}

TFormData::~TFormData()
{
    // The message lookup that OpenLang installs is reset before any component is destroyed.
    setMessageLookup({});
    // Datasets and queries go before their connections.
    m_queries.clear();
    m_sources.clear();
    m_tables.clear();
    m_connections.clear();
}

// --- components ----------------------------------------------------------------

db::Dataset& TFormData::addTable(const QString& name, db::Connection& connection, const QString& tableName,
                                 bool projectTable)
{
    // m_tables owns each dataset. The name maps and m_projectTables hold plain pointers that stay
    // valid as long as this object lives.
    auto table = std::make_unique<db::Dataset>(connection, tableName);
    table->setName(name);
    // Project tables get Tag 0 and are listed for the new-record handlers and for
    // projectTableComponents.
    if (projectTable) {
        table->setTag(0);
        m_projectTables.append(table.get());
    }
    db::Dataset& ref = *table;
    m_tableByName.insert(name, table.get());
    m_tables.push_back(std::move(table));
    return ref;
}

db::DataSource& TFormData::addSource(const QString& name, db::Dataset& dataset)
{
    auto source = std::make_unique<db::DataSource>(&dataset);
    db::DataSource& ref = *source;
    m_sourceByName.insert(name, source.get());
    m_sources.push_back(std::move(source));
    return ref;
}

void TFormData::linkDetail(db::Dataset& detail, const QString& masterSource, const QString& masterFields,
                           const QString& index, bool byIndexName)
{
    // The detail either uses a named index, such as Parent, or a semicolon list of fields, such as
    // ProjectID;Order. The field list also gives the order of the detail's rows.
    if (byIndexName)
        detail.setIndexName(index);
    else
        detail.setIndexFieldNames(index);
    // source throws for a name not yet added, so each master's source must be created before its
    // details.
    detail.setMasterSource(&source(masterSource));
    detail.setMasterFields(masterFields);
}

void TFormData::createComponents()
{
    // All seven connections are created closed, and each is reachable only through its name in
    // m_connectionByName.
    for (const char* name : {"DatabaseSystem", "DatabaseLanguage", "DatabaseAddress", "DatabaseProjects",
                             "DatabaseExternal", "DatabaseSpares", "DatabasePrivate"}) {
        m_connections.push_back(std::make_unique<db::Connection>());
        m_connectionByName.insert(s(name), m_connections.back().get());
    }
    db::Connection& system = database(s("DatabaseSystem"));
    db::Connection& language = database(s("DatabaseLanguage"));
    db::Connection& address = database(s("DatabaseAddress"));
    db::Connection& projects = database(s("DatabaseProjects"));
    db::Connection& external = database(s("DatabaseExternal"));
    db::Connection& spares = database(s("DatabaseSpares"));

    // System database.
    addSource(s("SourceSystemCurrencies"), addTable(s("TableSystemCurrencies"), system, s("Currencies")));
    addSource(s("SourceSystemDiscMarg"), addTable(s("TableSystemDiscMarg"), system, s("DiscMarg")));
    addSource(s("SourceUsers"), addTable(s("TableUsers"), system, s("Users")));
    addSource(s("SourceSeries"), addTable(s("TableSeries"), system, s("Series")));
    addSource(s("SourcePrintSeries"), addTable(s("TablePrintSeries"), system, s("PrintSeries")));
    addSource(s("SourceUnits"), addTable(s("TableUnits"), system, s("Units")));
    // This is a second dataset on the Units table. The tech data tables' _UNIT lookup reads it,
    // while the unit types read TableUnits.
    addSource(s("SourceUnitsTechData"), addTable(s("TableUnitsTechData"), system, s("Units")));
    db::Dataset& unitTypes = addTable(s("TableUnitTypes"), system, s("UnitTypes"));
    // Rows of type n/a are filtered out from the start. The tech data _TYPE lookup reads this
    // table.
    unitTypes.setFilter(s("Type <> 'n/a'"));
    unitTypes.setFiltered(true);
    addSource(s("SourceUnitTypes"), unitTypes);
    addSource(s("SourceTechData"), addTable(s("TableTechData"), system, s("TechData")));
    addSource(s("SourceDOV"), addTable(s("TableDOV"), system, s("DOV")));

    // Language database.
    for (const char* t :
         {"LangTechData", "LangMain", "LangMenus", "LangDialogs", "LangToolButtons", "LangMsg", "LangStatQuotation",
          "LangStatCustOrder", "LangStatPurchOrder", "LangStatMark", "LangStatAppl", "LangStatLiq", "LangLanguages",
          "LangTermsPayment", "LangTermsDelivery", "LangModeDelivery"})
        addSource(s("Source") + s(t), addTable(s("Table") + s(t), language, s(t)));

    // Address database.
    addSource(s("SourceSuppliers"), addTable(s("TableSuppliers"), address, s("Suppliers")));
    addSource(s("SourceCustomers"), addTable(s("TableCustomers"), address, s("Customers")));
    addSource(s("SourceSales"), addTable(s("TableSales"), address, s("Sales")));

    // Project database, in the order the project database opens them.
    addSource(s("SourceProjects"), addTable(s("TableProjects"), projects, s("Projects"), true));
    struct Detail {
        const char* component;
        const char* table;
        const char* master;
        const char* masterFields;
        const char* index;
        bool byIndexName;
    };
    // The order of this list matters. TableProducts creates SourceProducts before TableProdLog and
    // the other product details name it as master, and the same holds for accessories and orders.
    const Detail details[] = {
        {"TableProjLog", "ProjLog", "SourceProjects", "ID", "Parent", true},
        {"TableCurrencies", "ProjCurrencies", "SourceProjects", "ID", "Project", true},
        {"TableDiscMarg", "ProjDiscMarg", "SourceProjects", "ID", "Project", true},
        {"TableProducts", "Products", "SourceProjects", "ID", "ProjectID;Order", false},
        {"TableProdLog", "ProdLog", "SourceProducts", "ID", "Parent", true},
        {"TableDocuments", "Documents", "SourceProjects", "ID", "Project", true},
        {"TableAccessories", "Accessories", "SourceProducts", "ID", "ProductID;Order", false},
        {"TableAccLog", "AccLog", "SourceAccessories", "ID", "Parent", true},
        {"TableProdPrices", "DetailPrices", "SourceProducts", "ID", "Product", true},
        {"TableAccPrices", "DetailPrices", "SourceAccessories", "ID;ProductID", "Accessory", true},
        {"TableAddCosts", "DetailAddCosts", "SourceProducts", "ID", "Product", true},
        {"TableProdDocuments", "ProdDocuments", "SourceProducts", "ID", "Product", true},
        {"TableProdParts", "ProdParts", "SourceProducts", "ID", "Parent", true},
        {"TableAccParts", "AccParts", "SourceAccessories", "ID", "Parent", true},
        {"TableProdSelComm", "ProdSelComm", "SourceProducts", "ID", "Parent", true},
        {"TableAccSelComm", "AccSelComm", "SourceAccessories", "ID", "Parent", true},
        {"TableCustOrders", "CustomerOrders", "SourceProjects", "ID", "Project", true},
        {"TableCustOrdRows", "CustomerOrderRows", "SourceCustOrders", "ID", "Order", true},
        {"TablePurchOrders", "PurchaseOrders", "SourceProjects", "ID", "Project", true},
        {"TablePurchOrdRows", "PurchaseOrderRows", "SourcePurchOrders", "ID", "Order", true},
        {"TableProjAddCosts", "ProjAddCosts", "SourceProjects", "ID", "Project", true},
        {"TableProjPackTrans", "ProjPackTrans", "SourceProjects", "ID", "Project", true},
        {"TableAltProducts", "Products", "SourceProjects", "ID", "ProjectID;Order", false},
        {"TableAltAccessories", "Accessories", "SourceProducts", "ID", "ProductID;Order", false},
        {"TableProdTechData", "ProdTechData", "SourceProducts", "ID", "Product", true},
        {"TableAccTechData", "AccTechData", "SourceAccessories", "ID", "Accessory", true},
    };
    for (const Detail& d : details) {
        const QString component = s(d.component);
        db::Dataset& t = addTable(component, projects, s(d.table), true);
        linkDetail(t, s(d.master), s(d.masterFields), s(d.index), d.byIndexName);
        // mid(5) drops the leading "Table": TableCustOrders gives SourceCustOrders, which is the
        // master of TableCustOrdRows.
        addSource(s("Source") + component.mid(5), t);
    }
    // Unlinked views for copying, the transfer file and the log viewer.
    addTable(s("TempProducts"), projects, s("Products"));
    addTable(s("TempAccessories"), projects, s("Accessories"));
    addTable(s("TempDocuments"), projects, s("Documents"));
    addSource(s("SourceLogView"), addTable(s("TableLogView"), projects, s("ProjLog")));
    for (const char* q : {"QueryDetailPriceSum", "QueryAddCostsSum", "QueryProductsSum", "QueryTemp", "QueryOverview",
                          "QueryOverviewAccessories"}) {
        // These queries are bound to the project connection but carry no SQL yet. Their text is
        // set by whoever uses them.
        m_queries.push_back(std::make_unique<db::Query>(projects));
        m_queryByName.insert(s(q), m_queries.back().get());
    }

    // External and spare products.
    addSource(s("SourceExternalProducts"), addTable(s("TableExternalProducts"), external, s("ExternalProducts")));
    addSource(s("SourceSpares"), addTable(s("TableSpares"), spares, s("Spares")));

    // Lookups need every table to exist already, so they are added after all tables. The handlers
    // come last.
    addLookups();
    bindNewRecordHandlers();
    // Prices first: the item rules chain themselves behind every handler
    // bound before them.
    bindPricingHandlers();
    bindItemRuleHandlers();
}

void TFormData::addLookups()
{
    // table throws for an unknown name, so a misspelled component stops construction instead of
    // leaving a lookup unbound.
    auto lookup = [this](const char* tableName, const char* field, const char* key, const char* from,
                         const char* lookupFields, const char* result, int width = 100) {
        table(s(tableName))
            .addLookupField(lookupField(field, width), {s(key), &table(s(from)), s(lookupFields), s(result)});
    };
    // Keyword texts show the column of the active language; "UK" until the
    // language is set.
    lookup("TableProjects", "_QUOTSTATUS", "QuotStatus", "TableLangStatQuotation", "Keyword", "UK");
    lookup("TableProducts", "_ALTER_PROD", "AlternateFor", "TableAltProducts", "ID", "Name", 50);
    lookup("TableProducts", "_TECHDATAMARKSEG", "TechDataMarkSeg", "TableLangStatMark", "Keyword", "UK");
    lookup("TableProducts", "_TECHDATAAPPLICATION", "TechDataApplication", "TableLangStatAppl", "Keyword", "UK");
    lookup("TableProducts", "_TECHDATAPUMPLIQ", "TechDataPumpLiq", "TableLangStatLiq", "Keyword", "UK");
    lookup("TableAccessories", "_ALTER_ACC", "AlternateFor", "TableAltAccessories", "ID", "Name", 50);
    for (const char* prices : {"TableProdPrices", "TableAccPrices"}) {
        lookup(prices, "_ACC_NAME", "AccessoryID", "TableAccessories", "ID", "Name", 50);
        lookup(prices, "_NET_CURR", "NetCurrency", "TableCurrencies", "Name", "Name", 5);
    }
    lookup("TableAddCosts", "_LIST_CURR", "ListCurrency", "TableCurrencies", "Name", "Name", 5);
    lookup("TableAddCosts", "_NET_CURR", "NetCurrency", "TableCurrencies", "Name", "Name", 5);
    lookup("TableProjAddCosts", "_CURR_LOOKUP", "ProdCurrency", "TableCurrencies", "Name", "Name", 5);
    lookup("TableProjPackTrans", "_CURR_LOOKUP", "ProdCurrency", "TableCurrencies", "Name", "Name", 5);
    lookup("TableDiscMarg", "_SERIES", "Series", "TableSeries", "ID", "Name", 50);
    for (const char* tech : {"TableProdTechData", "TableAccTechData"}) {
        lookup(tech, "_PROP", "Property", "TableLangTechData", "Keyword", "UK");
        lookup(tech, "_TYPE", "Property", "TableUnitTypes", "Property", "Type", 20);
        lookup(tech, "_UNIT", "Unit", "TableUnitsTechData", "Unit", "Unit", 20);
    }
    lookup("TableCustOrders", "_STATUS", "Status", "TableLangStatCustOrder", "Keyword", "UK");
    lookup("TablePurchOrders", "_STATUS", "Status", "TableLangStatPurchOrder", "Keyword", "UK");
    lookup("TableUnitTypes", "_PROP", "Property", "TableLangTechData", "Keyword", "UK");
    lookup("TableUnitTypes", "_UNIT", "Unit", "TableUnits", "Unit", "Unit", 20);
    for (const char* catalogue : {"TableExternalProducts", "TableSpares"}) {
        lookup(catalogue, "_CURR_LOOKUP", "Currency", "TableSystemCurrencies", "Name", "Name", 5);
        lookup(catalogue, "_SUPP_NAME", "Supplier", "TableSuppliers", "ID", "Name", 50);
    }
}

void TFormData::bindNewRecordHandlers()
{
    // Every project row gets its identifier when it is created; log rows
    // also the time of the entry.
    for (db::Dataset* t : std::as_const(m_projectTables)) {
        // A log is recognised by its table name: ProjLog, ProdLog and AccLog rows also get Date.
        // TableLogView reads ProjLog but is not a project table, so rows created through it get
        // neither value.
        const bool isLog = t->tableName().endsWith(QLatin1String("Log"));
        t->setHandler(db::DatasetEvent::OnNewRecord, [isLog](db::Dataset& d) {
            d.fieldByName(QStringLiteral("ID")).setValue(SetUniqueID());
            if (isLog)
                d.fieldByName(QStringLiteral("Date")).setValue(QDateTime::currentDateTime());
        });
    }
}

db::Connection& TFormData::database(const QString& name) const
{
    // The name lookups throw a db::DatabaseError for an unknown name. findTable is the only one
    // that returns null instead.
    db::Connection* c = m_connectionByName.value(name);
    if (!c)
        throw db::DatabaseError(QStringLiteral("The data module has no database '%1'").arg(name));
    return *c;
}

db::Dataset& TFormData::table(const QString& name) const
{
    db::Dataset* t = findTable(name);
    if (!t)
        throw db::DatabaseError(QStringLiteral("The data module has no table '%1'").arg(name));
    return *t;
}

db::Dataset* TFormData::findTable(const QString& name) const
{
    return m_tableByName.value(name);
}

db::DataSource& TFormData::source(const QString& name) const
{
    db::DataSource* src = m_sourceByName.value(name);
    if (!src)
        throw db::DatabaseError(QStringLiteral("The data module has no data source '%1'").arg(name));
    return *src;
}

db::Query& TFormData::query(const QString& name) const
{
    db::Query* q = m_queryByName.value(name);
    if (!q)
        throw db::DatabaseError(QStringLiteral("The data module has no query '%1'").arg(name));
    return *q;
}

QStringList TFormData::tableNames() const
{
    QStringList names;
    for (const auto& t : m_tables)
        names << t->name();
    return names;
}

QList<db::Dataset*> TFormData::projectTableComponents() const
{
    // This returns a copy of the list; the datasets themselves are still owned by this object.
    return m_projectTables;
}

QList<db::Dataset*> TFormData::tablesOf(const db::Connection& connection) const
{
    QList<db::Dataset*> result;
    for (const auto& t : m_tables) {
        // Tables are matched by connection identity, not by directory or name.
        if (t->connection() == &connection)
            result << t.get();
    }
    return result;
}

QString TFormData::SetUniqueID()
{
    // The generator is seeded by the system, not the clock, so two
    // identifiers made in the same millisecond still differ. It is seeded
    // once: asking the system for every identifier made copying a large
    // project slow.
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), qsizetype(seed.size()));
        return QRandomGenerator64(seed.data(), qsizetype(seed.size()));
    }();
    thread_local qint64 lastMs = -1;
    thread_local QString time;
    thread_local QString previous;
    QString id;
    // An ID is 17 digits of UTC time down to the millisecond, then 4 random decimal digits, then
    // 12 random uppercase hex digits: 33 characters in all.
    do {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The time text is rebuilt only when the millisecond changes, so IDs made in a burst reuse
        // it.
        if (now.toMSecsSinceEpoch() != lastMs) {
            lastMs = now.toMSecsSinceEpoch();
            time = now.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
        }
        const quint64 digits = generator.bounded(quint64(10000));
        // Masking keeps the low 48 bits, which fill exactly the 12 hex digits of the tail.
        const quint64 tail = generator.generate64() & 0xFFFFFFFFFFFFull; // 48 bits, as many as before
        id = time + QStringLiteral("%1").arg(digits, 4, 10, QLatin1Char('0')) +
             QStringLiteral("%1").arg(tail, 12, 16, QLatin1Char('0')).toUpper();
    } while (id == previous);
    previous = id;
    return id;
}

// --- session ---------------------------------------------------------------------

void TFormData::FormDataCreate()
{
    try {
        settings().LoadDatabaseSettings();
    } catch (const SettingsError& e) {
        // The directories are loaded even when writing them back failed.
        MsgOK(QStringLiteral("Could not save settings!\n\n%s"), {e.message()});
    }
    // The result is kept for CleanupPrivateDir, which removes a folder only if this run created
    // it.
    m_privateDirOK = SetupPrivateDir();
    // Closing the session at startup leaves every connection except the scratch one closed.
    CloseSession();
}

bool TFormData::SetupPrivateDir()
{
    const QString base = QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/');
    QString path;
    // Names KIRO0001 up to KIRO9999 are tried in the temp folder. If all of them fail, the message
    // shows the last one tried.
    for (int n = 1; n <= 9999; ++n) {
        path = base + QStringLiteral("KIRO%1").arg(n, 4, 10, QLatin1Char('0'));
        if (QFileInfo::exists(path))
            continue;
        // mkdir fails when another run took the same name a moment ago;
        // then the next number is tried.
        if (QDir().mkdir(path)) {
            m_privateDir = path + QLatin1Char('/');
            return true;
        }
    }
    MsgOK(QStringLiteral("Couldn't create a private directory (%s)!"), {path});
    return false;
}

db::Connection& TFormData::privateDatabase()
{
    db::Connection& scratch = database(s("DatabasePrivate"));
    // The scratch database opens on first use. It needs the folder made by SetupPrivateDir and
    // throws without it.
    if (!scratch.isOpen()) {
        if (m_privateDir.isEmpty())
            throw db::DatabaseError(QStringLiteral("There is no private directory for scratch tables"));
        scratch.open(m_privateDir, db::Connection::OpenMode::CreateIfMissing);
        // Scratch rows are not kept across a crash: waiting for the disk at
        // every commit would only make the dialogs on them slow.
        scratch.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    }
    return scratch;
}

bool TFormData::CleanupPrivateDir()
{
    // Without a folder made by this run there is nothing to remove.
    if (!m_privateDirOK || m_privateDir.isEmpty())
        return false;
    // The scratch database is ours: without removing it the folder would
    // never be empty, and every run would leave one more behind.
    db::Connection& scratch = database(s("DatabasePrivate"));
    scratch.close();
    for (const char* file : {"database.sqlite", "database.sqlite-journal"})
        QFile::remove(m_privateDir + s(file));
    QDir dir(m_privateDir);
    // Any file left besides the scratch database keeps the folder. The state is left as it is, so
    // a later call can try again.
    if (!dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return false;
    if (!QDir().rmdir(m_privateDir))
        return false;
    m_privateDirOK = false;
    m_privateDir.clear();
    return true;
}

bool TFormData::OpenSession()
{
    ShowProgress(QStringLiteral("Opening BDE session"), {}, 0);
    try {
        // Opening again first closes the session, and with it every connection except the scratch
        // one.
        if (m_session.isOpen())
            CloseSession();
        ShowProgress(QStringLiteral("Opening BDE session"), {}, 50);
        m_session.open(settings().databases().NetDir, app().currentUserID());
        // A server database learns who works through its connections.
        for (const auto& c : m_connections)
            c->setUserName(app().currentUserID());
        HideProgress();
        return true;
    } catch (const db::DatabaseError& e) {
        HideProgress();
        MsgOK(QStringLiteral("%s\n%s"), {MsgText(QStringLiteral("Failed init BDE session!")), e.message()});
        // After a failure, every connection except the scratch one is closed again and the caller
        // gets false.
        CloseSession();
        return false;
    }
}

bool TFormData::CloseSession()
{
    bool ok = true;
    for (const auto& c : m_connections) {
        // The scratch connection is skipped, so its tables outlive session changes.
        // CleanupPrivateDir is where it is closed.
        if (c.get() == m_connectionByName.value(s("DatabasePrivate")))
            continue;
        // A failing close is reported and the loop goes on, so one bad connection does not keep
        // the others open. The result is then false.
        try {
            c->close();
        } catch (const db::DatabaseError& e) {
            MsgOK(QStringLiteral("%s"), {e.message()});
            ok = false;
        }
    }
    m_session.close();
    return ok;
}

void TFormData::OpenVerifiedTable(db::Dataset& t)
{
    const QString name = t.tableName();
    auto refuse = [&](const QString& reason) {
        QString text = formatMessage(MsgText(QStringLiteral("Could not open table '%s'!")), {name});
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        throw EDBToolsError(text);
    };
    db::Connection* connection = t.connection();
    try {
        // The marker is checked before any row is read: a table of an older
        // structure is never used.
        const std::optional<QString> marker = connection->declaredDefault(name, QStringLiteral("DBVer"));
        if (!marker || *marker != schema::schemaVersion())
            refuse(QString());
        if (!t.isActive())
            t.open();
    } catch (const EDBToolsError&) {
        // refuse's own error leaves as it was thrown and is never wrapped a second time by the
        // handler below.
        throw;
    } catch (const db::DatabaseError& e) {
        // A database error becomes an EDBToolsError whose text names the table, followed by the
        // original message.
        refuse(e.message());
    }
}

bool TFormData::openDatabase(db::Connection& connection, const QString& directory, const QString& progressText,
                             const QString& failureLine, const std::vector<std::pair<QStringList, int>>& steps,
                             int afterClose, int afterConnect)
{
    ShowProgress(progressText, {}, 0);
    try {
        // Closing first lets the same connection reopen on a different directory.
        closeDatabase(connection);
        // A negative afterClose skips that progress step.
        if (afterClose >= 0)
            ShowProgress(progressText, {}, afterClose);
        connection.open(directory, db::Connection::OpenMode::Existing);
        ShowProgress(progressText, {}, afterConnect);
        // For OpenSystem the bar goes 0, 10 after the close, 20 after connecting, 40 after the
        // currencies, and so on up to 90. TableDOV opens last and sets no position.
        for (const auto& [components, position] : steps) {
            for (const QString& component : components)
                OpenVerifiedTable(table(component));
            // A position of 0 means no progress update; HideProgress follows the last step anyway.
            if (position > 0)
                ShowProgress(progressText, {}, position);
        }
        HideProgress();
        return true;
    } catch (const db::DatabaseError& e) {
        HideProgress();
        MsgOK(QStringLiteral("%s\n\n%s\n\n%s"), {MsgText(failureLine), e.message(), MsgText(kHint)});
        // The connection is closed on failure, so no table of a half-opened database stays in use.
        closeDatabase(connection);
        return false;
    }
}

void TFormData::closeDatabase(db::Connection& connection)
{
    connection.close();
}

bool TFormData::OpenSystem()
{
    return openDatabase(database(s("DatabaseSystem")), settings().databases().System,
                        QStringLiteral("Init KIRO system"), QStringLiteral("Failed to open system database!"),
                        {{{s("TableSystemCurrencies")}, 40},
                         {{s("TableSystemDiscMarg")}, 50},
                         {{s("TableUsers")}, 55},
                         {{s("TableSeries")}, 60},
                         {{s("TablePrintSeries")}, 65},
                         {{s("TableUnits"), s("TableUnitsTechData")}, 75},
                         {{s("TableUnitTypes")}, 85},
                         {{s("TableTechData")}, 90},
                         {{s("TableDOV")}, 0}},
                        10, 20);
}

bool TFormData::OpenLang()
{
    // The 16 language tables step the bar from 15 to 90 in steps of 5.
    std::vector<std::pair<QStringList, int>> steps;
    int position = 15;
    for (const char* t :
         {"LangTechData", "LangMain", "LangMenus", "LangDialogs", "LangToolButtons", "LangMsg", "LangStatQuotation",
          "LangStatCustOrder", "LangStatPurchOrder", "LangStatMark", "LangStatAppl", "LangStatLiq", "LangLanguages",
          "LangTermsPayment", "LangTermsDelivery", "LangModeDelivery"}) {
        steps.push_back({{s("Table") + s(t)}, position});
        position += 5;
    }
    if (!openDatabase(database(s("DatabaseLanguage")), settings().databases().Language,
                      QStringLiteral("Loading language"), QStringLiteral("Failed to open language database!"), steps, 5,
                      10))
        return false;
    // The message lookup is installed only once every language table is open.
    installMessageLookup();
    // The property names of the unit types come from the language tables,
    // which are open only now.
    try {
        db::Dataset& unitTypes = table(s("TableUnitTypes"));
        // TableUnitTypes belongs to the system database, but its _PROP lookup reads
        // TableLangTechData. It is closed and verified again so that it opens after the language
        // tables.
        unitTypes.close();
        OpenVerifiedTable(unitTypes);
    } catch (const db::DatabaseError& e) {
        MsgOK(QStringLiteral("%s\n\n%s\n\n%s"),
              {MsgText(QStringLiteral("Failed to open language database!")), e.message(), MsgText(kHint)});
        closeDatabase(database(s("DatabaseLanguage")));
        return false;
    }
    return true;
}

bool TFormData::OpenAddress()
{
    return openDatabase(database(s("DatabaseAddress")), settings().databases().Address,
                        QStringLiteral("Opening address database"), QStringLiteral("Failed to open address database!"),
                        {{{s("TableSuppliers")}, 60}, {{s("TableCustomers")}, 80}, {{s("TableSales")}, 0}}, 20, 40);
}

bool TFormData::OpenProjects()
{
    // This method does not go through openDatabase because its progress text carries the directory
    // as an argument.
    const QString directory = settings().databases().Projects;
    const QString text = QStringLiteral("Opening project database");
    const QString failure = QStringLiteral("Failed to open project database!");
    db::Connection& connection = database(s("DatabaseProjects"));
    ShowProgress(text, {}, 0);
    try {
        closeDatabase(connection);
        connection.open(directory, db::Connection::OpenMode::Existing);
        const QString withDir = QStringLiteral("Opening project database (%s)");
        const QVariantList args{QDir::toNativeSeparators(directory)};
        ShowProgress(withDir, args, 5);
        const QList<QStringList> groups = {
            {s("TableProjects")},
            {s("TableProjLog")},
            {s("TableCurrencies")},
            {s("TableDiscMarg")},
            {s("TableProducts")},
            {s("TableProdLog")},
            {s("TableDocuments")},
            {s("TableAccessories")},
            {s("TableAccLog")},
            {s("TableProdPrices")},
            {s("TableAccPrices")},
            {s("TableAddCosts")},
            {s("TableProdDocuments")},
            {s("TableProdParts"), s("TableAccParts")},
            {s("TableProdSelComm"), s("TableAccSelComm")},
            {s("TableCustOrders"), s("TableCustOrdRows")},
            {s("TablePurchOrders"), s("TablePurchOrdRows")},
            {s("TableProjAddCosts"), s("TableProjPackTrans")},
        };
        // The 18 groups step the bar from 10 to 95.
        int position = 10;
        for (const QStringList& group : groups) {
            for (const QString& component : group)
                OpenVerifiedTable(table(component));
            ShowProgress(withDir, args, position);
            position += 5;
        }
        // These four are opened after the last progress step and move the bar no further.
        for (const char* component :
             {"TableAltProducts", "TableAltAccessories", "TableProdTechData", "TableAccTechData"})
            OpenVerifiedTable(table(s(component)));
        HideProgress();
        return true;
    } catch (const db::DatabaseError& e) {
        HideProgress();
        MsgOK(QStringLiteral("%s\n\n%s\n\n%s"), {MsgText(failure), e.message(), MsgText(kHint)});
        closeDatabase(connection);
        return false;
    }
}

bool TFormData::OpenExternal()
{
    return openDatabase(database(s("DatabaseExternal")), settings().databases().ExtProds,
                        QStringLiteral("Opening external product database"),
                        QStringLiteral("Failed to open external product database!"),
                        {{{s("TableExternalProducts")}, 75}}, 25, 50);
}

bool TFormData::OpenSpares()
{
    return openDatabase(database(s("DatabaseSpares")), settings().databases().Spares,
                        QStringLiteral("Opening spares database"), QStringLiteral("Failed to open spares database!"),
                        {{{s("TableSpares")}, 75}}, 25, 50);
}

namespace {
// A failing close becomes a message and a false result instead of an exception.
bool closeReporting(db::Connection& connection)
{
    try {
        connection.close();
        return true;
    } catch (const db::DatabaseError& e) {
        MsgOK(QStringLiteral("%s"), {e.message()});
        return false;
    }
}
} // namespace

bool TFormData::CloseSystem()
{
    return closeReporting(database(s("DatabaseSystem")));
}

bool TFormData::CloseLang()
{
    return closeReporting(database(s("DatabaseLanguage")));
}

bool TFormData::CloseProjects()
{
    return closeReporting(database(s("DatabaseProjects")));
}

bool TFormData::CloseAddress()
{
    return closeReporting(database(s("DatabaseAddress")));
}

bool TFormData::CloseExternal()
{
    return closeReporting(database(s("DatabaseExternal")));
}

bool TFormData::CloseSpares()
{
    return closeReporting(database(s("DatabaseSpares")));
}

bool TFormData::projectsConnected() const
{
    return database(s("DatabaseProjects")).isOpen();
}

QString TFormData::projectsDirectory() const
{
    // When the project database is not connected, the directory is empty.
    return projectsConnected() ? database(s("DatabaseProjects")).directory() : QString();
}

bool TFormData::ChampionPasswordMatches(const QString& password)
{
    db::Connection& system = database(s("DatabaseSystem"));
    // An empty password never matches, and neither does any password while the system database is
    // closed.
    if (password.isEmpty() || !system.isOpen())
        return false;
    try {
        // A system database without an Access table gives false instead of an error.
        if (!system.tableExists(s("Access")))
            return false;
        db::Query q(system, QStringLiteral("SELECT Salt, Hash FROM Access WHERE Name = :name"));
        q.bindValue(QStringLiteral("name"), QStringLiteral("Champion"));
        q.open();
        if (q.eof())
            return false;
        // The stored salt text in UTF-8, followed by the password in UTF-8, is hashed with
        // SHA-256. Its lowercase hex is compared with the stored hash without regard to case.
        const QByteArray salted = q.fieldByName(s("Salt")).asString().toUtf8() + password.toUtf8();
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(salted, QCryptographicHash::Sha256).toHex());
        return hash.compare(q.fieldByName(s("Hash")).asString(), Qt::CaseInsensitive) == 0;
    } catch (const db::DatabaseError&) {
        return false;
    }
}

bool TFormData::UsersFindFullName(const QString& id, QString& name, QString& company)
{
    db::Dataset& users = table(s("TableUsers"));
    // locate moves the users table's cursor. On false, both output strings are left as the caller
    // passed them.
    if (!users.isActive() || !users.locate(QStringLiteral("ID"), id))
        return false;
    name = users.fieldByName(QStringLiteral("Name")).asString();
    company = users.fieldByName(QStringLiteral("CompanyID")).asString();
    return true;
}

// Finds a document's file through the rows already loaded in the DOV dataset, reading its columns
// by position.
QString DovDocumentPath(db::Dataset& dov, const QString& name)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty() || !dov.isActive())
        return {};
    const QStringList fields = dov.fieldNames();
    const int nameCol = fields.indexOf(QStringLiteral("Name"));
    const int pathCol = fields.indexOf(QStringLiteral("Path"));
    if (nameCol < 0 || pathCol < 0)
        return {};
    // Pump.PDF is looked for first as written and then as Pump. Every row is tried with the first
    // name before the shorter one is tried.
    QStringList names{wanted};
    if (wanted.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        names << wanted.chopped(4);
    for (const QString& want : names)
        for (int row = 0; row < dov.recordCount(); ++row)
            if (dov.rowValue(row, nameCol).toString().compare(want, Qt::CaseInsensitive) == 0) {
                const QString path = dov.rowValue(row, pathCol).toString();
                // The first row whose name matches decides the result. If its path is empty, the
                // result is empty even when a later row would match.
                return path.isEmpty() ? QString() : app().documentFile(path);
            }
    return {};
}

} // namespace kiro
