#include "tools/DemoProjects.h"

#include "core/AppContext.h"
#include "core/Cp1252.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "pdb/DataPDB.h"
#include "pdb/PDB.h"
#include "pdb/Store.h"
#include "torva/Torva.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

const char* const kDocumentTables[] = {"Documents", "ProdDocuments"};

[[noreturn]] void fail(const QString& why)
{
    throw std::runtime_error(why.toStdString());
}

// Keeps what the data module would have told a user, so that a failed step
// can say why instead of only that it failed.
class CollectingInteraction final : public Interaction {
public:
    int showMessage(const MessageRequest& request) override
    {
        m_texts << request.text;
        if (request.defaultCode != 0)
            return request.defaultCode;
        return request.buttons.isEmpty() ? 2 : request.buttons.first();
    }
    void showPlainMessage(const QString& text) override { m_texts << text; }
    QStringList chooseFiles(const FileRequest&) override { return {}; }
    QString text() const { return m_texts.join(QLatin1Char('\n')); }

private:
    QStringList m_texts;
};

// The step borrows the process-wide settings, app context and message
// service; they are given back however it ends.
class ProcessStateGuard {
public:
    explicit ProcessStateGuard(Interaction* service)
        : m_app(app())
        , m_previous(setInteraction(service))
    {}
    ~ProcessStateGuard()
    {
        settings().close();
        settings().resetToDefaults();
        app() = m_app;
        setInteraction(m_previous);
    }
    ProcessStateGuard(const ProcessStateGuard&) = delete;
    ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;

private:
    AppContext m_app;
    Interaction* m_previous;
};

QStringList column(db::Connection& connection, const QString& sql)
{
    db::Query query(connection, sql);
    query.open();
    QStringList values;
    for (; !query.eof(); query.next())
        values << query.field(0).value().toString();
    return values;
}

// The seed's paths made relative to the program folder, where the build
// copies the documents: the viewer resolves a relative document name
// against the program folder, so the demonstration survives a move of it.
void replacePlaceholders(db::Connection& connection)
{
    const QString prefix = demoExeDirPlaceholder() + QLatin1Char('/');
    for (const char* name : kDocumentTables) {
        db::Query update(connection, QStringLiteral("UPDATE \"%1\" SET Name = substr(Name, ?) WHERE substr(Name, 1, ?) "
                                                    "= ?")
                                         .arg(s(name)));
        update.bindValue(0, int(prefix.size()) + 1);
        update.bindValue(1, int(prefix.size()));
        update.bindValue(2, prefix);
        update.execSql();
    }
}

// What TORVA handed over for the demonstration TORVA products, as the
// stand-in TORVA wrote it, each set under its product's ID (<ID>.CEF, .WMF,
// .MOT and the data file .INI), read by the same reader as a poked result:
// the selection (kept as text, read from Windows-1252, so that it goes back
// out byte for byte), both curves with their IDs, and TORVA's technical
// values, so that the duty figures are the ones the curves show. The code
// stays the seed's: these products were configured after TORVA.
void storeDemoTorvaFiles(TFormData& data, const QString& curvesDir)
{
    if (curvesDir.isEmpty())
        return;
    const QDir dir(curvesDir);
    if (!dir.exists())
        fail(QStringLiteral("The folder '%1' does not exist.").arg(curvesDir));
    db::Connection& connection = data.database(s("DatabaseProjects"));
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.CEF")}, QDir::Files)) {
        torva::ResultSetError error;
        const std::optional<torva::ResultSet> set =
            torva::ReadResultSet(file.absoluteFilePath(), data.database(s("DatabaseSystem")), &error);
        if (!set)
            fail(formatMessage(MsgText(error.key), error.args));
        const QString id = file.completeBaseName();
        db::Query update(connection, s("UPDATE Products SET TORVA_CEF = :cef, TORVA_WMF = :wmf, TORVA_WMF_ID = :wmfID, "
                                       "TORVA_MOT = :mot, TORVA_MOT_ID = :motID WHERE ID = :id"));
        update.bindValue(s("cef"), fromCp1252(set->result));
        update.bindValue(s("wmf"), set->wmf);
        update.bindValue(s("wmfID"), set->performanceID);
        update.bindValue(s("mot"), set->mot);
        update.bindValue(s("motID"), set->motorPerformanceID);
        update.bindValue(s("id"), id);
        if (update.execSql() != 1)
            fail(QStringLiteral("'%1' names no demonstration product.").arg(file.filePath()));
        torva::ImportTORVATechData(data, id, set->techData);
    }
}

// Each step reports its own failure through the message service and gives
// false; the collected text says why.
void check(bool ok, const QString& what, const CollectingInteraction& messages)
{
    if (!ok)
        fail(QStringLiteral("%1: %2").arg(what, messages.text()));
}

// OneToOne of every currency of the project, as a change of its rate makes it.
void priceCurrencies(TFormData& data)
{
    db::Dataset& currencies = data.table(s("TableCurrencies"));
    for (currencies.first(); !currencies.eof(); currencies.next()) {
        currencies.edit();
        currencies.fieldByName(s("Rate")).setValue(currencies.fieldByName(s("Rate")).value());
        currencies.post();
    }
}

// Order rows take the figures of their product, as creating the order does:
// the unit quotation price for customer orders, the landed cost for purchase
// orders, both in the product's currency. Setting the price totals the row
// and the order.
void priceOrders(TFormData& data, const char* ordersName, const char* rowsName, const char* priceField)
{
    db::Dataset& products = data.table(s("TableProducts"));
    db::Dataset& orders = data.table(s(ordersName));
    db::Dataset& rows = data.table(s(rowsName));
    for (orders.first(); !orders.eof(); orders.next()) {
        for (rows.first(); !rows.eof(); rows.next()) {
            const QString productID = rows.fieldByName(s("ProductID")).asString();
            const QVariant price = products.lookup(s("ID"), productID, s(priceField));
            const QVariant currency = products.lookup(s("ID"), productID, s("ProdCurrency"));
            if (!price.isValid())
                fail(QStringLiteral("Order row '%1' names no product of its project.")
                         .arg(rows.fieldByName(s("ID")).asString()));
            rows.edit();
            rows.fieldByName(s("Currency")).setValue(currency);
            rows.fieldByName(s("Price")).setValue(price); // totals and posts the row, then the order
            rows.checkBrowseMode();
        }
    }
}

// The store asks the tree which item is selected; here the item the tables
// stand on is the selected one, and nothing else of a window is wanted.
class BuildStoreHost final : public pdb::PDBStoreHost {
public:
    int kind = 2;
    int selectedNodeKind() const override { return kind; }
};

// What every configured demonstration item goes through: loaded from its
// seed code as a user would open it, judged, and stored by the
// configurator's own store, so that its stored configuration, parts,
// documents, technical data and price rows are the product database's.
// The name the salesperson gave the item is kept, as after a rename.
class ItemConfigurator {
public:
    ItemConfigurator(TFormData& data, const CollectingInteraction& messages)
        : m_data(data)
        , m_messages(messages)
        , m_store(data, m_dataPDB, m_cfg, m_host)
    {}

    // The project's configured products, then their configured accessories:
    // an accessory is judged beside the pump as stored.
    void configureProject(db::Connection& connection, const QString& projectID)
    {
        db::Dataset& products = m_data.table(s("TableProducts"));
        db::Dataset& accessories = m_data.table(s("TableAccessories"));
        // The store writes the product log in the name of the user: the
        // salesperson who made the project.
        app().setCurrentUserID(
            values(m_data.database(s("DatabaseSystem")),
                   s("SELECT u.ID FROM Users u WHERE u.Name = ?"),
                   m_data.table(s("TableProjects")).fieldByName(s("ProjectCreatedBy")).asString())
                .value(0));
        const QString configured = s(" AND COALESCE(ProductCode, '') <> '' AND External = 0 AND Spare = 0 ORDER BY "
                                     "\"Order\"");
        const QStringList productIDs = values(connection, s("SELECT ID FROM Products WHERE ProjectID = ?"), projectID);
        for (const QString& productID :
             values(connection, s("SELECT ID FROM Products WHERE ProjectID = ?") + configured, projectID)) {
            if (!products.locate(s("ID"), productID))
                fail(QStringLiteral("Product '%1' cannot be found.").arg(productID));
            configure(products, false);
        }
        for (const QString& productID : productIDs) {
            for (const QString& accessoryID :
                 values(connection, s("SELECT ID FROM Accessories WHERE ProductID = ?") + configured, productID)) {
                if (!products.locate(s("ID"), productID) || !accessories.locate(s("ID"), accessoryID))
                    fail(QStringLiteral("Accessory '%1' cannot be found.").arg(accessoryID));
                configure(accessories, true);
            }
        }
    }

private:
    static QStringList values(db::Connection& connection, const QString& sql, const QString& parameter)
    {
        db::Query query(connection, sql);
        query.bindValue(0, parameter);
        query.open();
        QStringList out;
        for (; !query.eof(); query.next())
            out << query.field(0).value().toString();
        return out;
    }

    void configure(db::Dataset& item, bool accessory)
    {
        const QString name = item.fieldByName(s("Name")).asString();
        const QString code = item.fieldByName(s("ProductCode")).asString();
        // A product TORVA chose that nobody configured yet keeps its open
        // positions: it is stored as TORVA's update stores it, not valid.
        const bool fromTorvaOnly = !accessory && item.fieldByName(s("TORVA")).asBoolean() &&
                                   !item.fieldByName(s("PDB")).asBoolean();
        auto refuse = [&](const QString& why) {
            fail(QStringLiteral("The demonstration item '%1' (%2): %3 %4").arg(name, code, why, m_messages.text()));
        };
        m_host.kind = accessory ? 4 : 2;
        if (!m_store.InitPDB(accessory, true))
            refuse(QStringLiteral("the product database could not be opened."));
        for (int p = 3; p <= m_cfg.positionCount(); ++p) {
            const QChar type = m_cfg.positionType(p);
            if (type != u'S' && type != u'Z')
                continue;
            const pdb::ListEntry* chosen = m_cfg.row(p).chosenEntry();
            const bool open = fromTorvaOnly && (p > m_cfg.code().size() || m_cfg.code().at(p - 1) == u'?');
            if (!open && (!chosen || chosen->invalid))
                refuse(QStringLiteral("position %1 has no value the product database allows.").arg(p));
        }
        int state = 0;
        const int result = m_cfg.PDBCheckComplete(state);
        if (!fromTorvaOnly && (result != 0 || state != 0))
            refuse(QStringLiteral("the code is no complete configuration without choices left."));
        if (!m_store.StorePDB(fromTorvaOnly ? pdb::StoreFlags::updatedFromTorva(false)
                                            : pdb::StoreFlags::updateComplete()))
            refuse(QStringLiteral("the configuration could not be stored."));
        if (item.fieldByName(s("Name")).asString() != name) {
            item.edit();
            item.fieldByName(s("Name")).setValue(name);
            item.post();
        }
    }

    TFormData& m_data;
    const CollectingInteraction& m_messages;
    TFormDataPDB m_dataPDB;
    pdb::PDBConfigurator m_cfg;
    BuildStoreHost m_host;
    pdb::PDBStore m_store;
};

} // namespace

QString demoExeDirPlaceholder()
{
    return QStringLiteral("@EXEDIR@");
}

bool demoProjectsPending(const QString& projectsDirectory)
{
    db::Connection connection;
    try {
        connection.open(projectsDirectory, db::Connection::OpenMode::Existing);
        for (const char* name : kDocumentTables) {
            if (!connection.tableExists(s(name)))
                continue;
            db::Query query(connection,
                            QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE instr(Name, ?) > 0").arg(s(name)));
            query.bindValue(0, demoExeDirPlaceholder());
            query.open();
            if (query.field(0).value().toInt() > 0)
                return true;
        }
    } catch (const db::DatabaseError& e) {
        fail(QStringLiteral("Could not read the project database in '%1': %2").arg(projectsDirectory, e.message()));
    }
    return false;
}

bool prepareDemoProjects(const QString& exeDir, const QString& curvesDir)
{
    const QString projectsDirectory = QDir(exeDir).absoluteFilePath(s("Projects"));
    if (!demoProjectsPending(projectsDirectory))
        return false;
    if (settings().isOpen())
        fail(QStringLiteral("The demonstration projects are prepared before the settings are opened."));

    CollectingInteraction messages;
    ProcessStateGuard guard(&messages);
    // The directories are the program folder's; the settings file the data
    // module writes them into is a scratch one, never the user's.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        fail(QStringLiteral("Could not create a temporary folder: %1").arg(scratch.errorString()));
    app().setExeDir(exeDir);
    settings().open(scratch.filePath(s("KIRO.INI")));

    TFormData data;
    // Closed and cleaned up on every path, so that a failure leaves no
    // private directory behind.
    struct Closer {
        TFormData& data;
        ~Closer()
        {
            data.CloseProjects();
            data.CloseSystem();
            data.CleanupPrivateDir();
        }
    } closer{data};
    data.FormDataCreate();
    data.bindPricingHandlers();
    check(data.OpenSystem(), QStringLiteral("Could not open the system database"), messages);
    check(data.OpenProjects(), QStringLiteral("Could not open the project database"), messages);

    db::Connection& connection = data.database(s("DatabaseProjects"));
    try {
        db::Transaction transaction(connection);
        const QStringList projectIDs = column(connection, s("SELECT ID FROM Projects ORDER BY Name, Revision"));
        db::Dataset& projects = data.table(s("TableProjects"));
        ItemConfigurator configurator(data, messages);
        for (const QString& id : projectIDs) {
            if (!projects.locate(s("ID"), id))
                fail(QStringLiteral("Project '%1' cannot be found.").arg(id));
            priceCurrencies(data);
            configurator.configureProject(connection, id);
            check(data.RecalculateAllProducts(), QStringLiteral("Could not price the products"), messages);
            check(data.RecalculateProject(), QStringLiteral("Could not price the project"), messages);
            priceOrders(data, "TableCustOrders", "TableCustOrdRows", "TotalPriceQuotPrice");
            priceOrders(data, "TablePurchOrders", "TablePurchOrdRows", "TotalProdPriceNLLC");
        }
        replacePlaceholders(connection);
        storeDemoTorvaFiles(data, curvesDir);
        transaction.commit();
    } catch (const db::DatabaseError& e) {
        fail(QStringLiteral("Could not prepare the demonstration projects: %1").arg(e.message()));
    }
    return true;
}

} // namespace kiro
