/*
 * Builds a scratch table of one project's product lines for a customer order or a purchase order,
 * lets the user tick rows (optionally filtered to one supplier), and then writes the orders.
 * BuildRows must run first; rows() and every method that uses it throw until it has. Write works
 * inside one transaction on the project database. It makes either a single customer order holding
 * every ticked row, or one purchase order per supplier that has a usable currency. It then stamps
 * the project's status and writes log entries. On failure the in-memory datasets are cancelled and
 * re-read, and the destructor drops the scratch table.
 */
#include "data/Orders.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <QDateTime>

#include <cmath>
#include <exception>
#include <vector>

namespace kiro {

namespace {

// Latin-1 conversion for the literal table, field and SQL names used throughout.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

QString str(db::Dataset& d, const char* field)
{
    return d.fieldByName(s(field)).asString();
}

void set(db::Dataset& d, const char* field, const QVariant& value)
{
    d.fieldByName(s(field)).setValue(value);
}

// The customer price of a quotation line counts when it was entered: the
// calculation treats anything closer to 0 than this as not entered.
constexpr double kNoRoundedPrice = 0.000001;

// Supplier run: columns 0 to 4 are copied as they are, 5 is the price, 6 the currency, and 7
// (product centre) becomes the row's supplier. Ordering by "Order" then rowid keeps the project's
// line order.
const char* const kSupplierSql = "SELECT ID, Tag, Name, Description, Qty, TotalProdPriceNLLC, ProdCurrency, "
                                 "TechDataProductCentre FROM Products WHERE ProjectID = ? ORDER BY \"Order\", rowid";
// Customer run: columns 0 to 4 are shared with the supplier query, 5 is the quoted price, 6 the
// rounded price, and 7 the currency.
const char* const kCustomerSql = "SELECT ID, Tag, Name, Description, Qty, TotalPriceQuotPrice, TotalPriceQuotRounded, "
                                 "TotalCurrency FROM Products WHERE ProjectID = ? ORDER BY \"Order\", rowid";

} // namespace

// Puts the name on its own line above the address, joined by CRLF; for example "Name" and "Street
// 1" give "Name\r\nStreet 1". An empty name returns the address alone.
QString CombineAddress(const QString& name, const QString& address)
{
    if (name.isEmpty())
        return address;
    return name + QStringLiteral("\r\n") + address;
}

// Looks up a row by ID. The four terms and currency fields are requested only when the table has a
// TermsPayment column, so they are filled only then. Values come back in the requested field
// order: 0 id, 1 name, 2 address, 3 to 6 terms and currency. An empty ID, a missing or closed
// table, or no matching row all give nullopt.
std::optional<AddressRecord> FindAddress(TFormData& data, const QString& tableComponent, const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    db::Dataset* table = data.findTable(tableComponent);
    if (!table || !table->isActive())
        return std::nullopt;
    QStringList fields{s("ID"), s("Name"), s("Address")};
    const bool withTerms = table->findField(s("TermsPayment")).isValid();
    if (withTerms)
        fields << s("TermsPayment") << s("TermsDelivery") << s("ModeDelivery") << s("Currency");
    const QVariant found = table->lookup(s("ID"), id, fields.join(u';'));
    if (!found.isValid())
        return std::nullopt;
    const QVariantList v = found.toList();
    AddressRecord r;
    r.id = v.value(0).toString();
    r.name = v.value(1).toString();
    r.address = v.value(2).toString();
    if (withTerms) {
        r.termsPayment = v.value(3).toString();
        r.termsDelivery = v.value(4).toString();
        r.modeDelivery = v.value(5).toString();
        r.currency = v.value(6).toString();
    }
    return r;
}

// For example, with an empty quotation name and address and a customer named "C" at "Road", the
// result is "C\r\nRoad". With quotation name "P" and no address it is "P\r\nRoad". Any quotation
// address means the customer record is not used.
QString CustomerOrderAddress(const QString& quotCustName, const QString& quotCustAddress,
                             const std::optional<AddressRecord>& customer)
{
    QString name = quotCustName.trimmed();
    const QString address = quotCustAddress.trimmed();
    // Without an address of its own the order takes the customer's, and
    // the customer's name when the project has none either. A project
    // address without a name stays as it is.
    if (customer && address.isEmpty()) {
        if (name.isEmpty())
            name = customer->name.trimmed();
        return CombineAddress(name, customer->address.trimmed());
    }
    return CombineAddress(name, address);
}

// Returns the first trimmed, non-empty candidate that known accepts, in order supplier, project,
// default. For example, supplier "" and project "EUR" rejected, default "USD" accepted, gives
// "USD". An empty result means none was usable.
QString OrderCurrency(const QString& supplierCurrency, const QString& projectCurrency, const QString& defaultCurrency,
                      const std::function<bool(const QString&)>& known)
{
    for (const QString& c : {supplierCurrency, projectCurrency, defaultCurrency}) {
        const QString name = c.trimmed();
        if (!name.isEmpty() && known(name))
            return name;
    }
    return {};
}

// A project with a customer name passes; without one the user is asked message "66", and only Yes
// passes. A closed or empty projects table fails without asking.
bool ChkValidCustomer(db::Dataset& projects)
{
    if (!projects.isActive() || projects.isEmpty())
        return false;
    if (!str(projects, "QuotCustName").trimmed().isEmpty())
        return true;
    return MsgNoYes(s("66")) == MsgCodeYes;
}

// --- the run -------------------------------------------------------------------------

struct TOrderRun::Row {
    // One ticked line copied out of the scratch table; supplier stays empty in customer runs.
    QString productID;
    QString tag;
    QString name;
    QString description;
    double price = 0;
    QString currency;
    int qty = 0;
    QString supplier;
};

TOrderRun::TOrderRun(TFormData& data, Kind kind)
    : m_data(data)
    , m_kind(kind)
    , m_tableName(schema::orderSelectionTable(kind == Kind::Purchase).name)
{
}

// Only a run whose BuildRows made the dataset drops the table. The dataset is closed before the
// drop, and errors are swallowed so the destructor never throws.
TOrderRun::~TOrderRun()
{
    try {
        if (m_rows) {
            m_rows->close();
            m_rows.reset();
            m_data.database(s("DatabasePrivate")).dropTable(m_tableName);
        }
    } catch (const std::exception&) {
        // The scratch database goes with the private directory anyway.
    }
}

// Recreates the scratch table and fills it with every product of the project, each starting
// unticked ("Select" 0).
void TOrderRun::BuildRows(const QString& projectID)
{
    m_projectID = projectID;
    db::Connection& scratch = m_data.privateDatabase();
    // Any dataset from an earlier build is closed and released before its table is recreated
    // underneath it.
    if (m_rows) {
        m_rows->close();
        m_rows.reset();
    }
    scratch.createTable(schema::orderSelectionTable(m_kind == Kind::Purchase), true);

    const bool purchase = m_kind == Kind::Purchase;
    db::Query read(m_data.database(s("DatabaseProjects")), s(purchase ? kSupplierSql : kCustomerSql));
    read.bindValue(0, projectID);
    db::Query write(scratch, purchase ? s("INSERT INTO SelProdPurch (ProductID, Tag, Name, Description, Qty, Price, "
                                          "Currency, Supplier, \"Select\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)")
                                      : s("INSERT INTO SelProdCust (ProductID, Tag, Name, Description, Qty, Price, "
                                          "Currency, \"Select\") VALUES (?, ?, ?, ?, ?, ?, ?, 0)"));
    // All inserts go in one transaction and are committed together after the read finishes.
    db::Transaction transaction(scratch);
    for (read.open(); !read.eof(); read.next()) {
        write.clearBindings();
        for (int c = 0; c < 5; ++c)
            write.bindValue(c, read.field(c).value());
        if (purchase) {
            write.bindValue(5, read.field(5).asFloat());
            write.bindValue(6, read.field(6).value());
            write.bindValue(7, read.field(7).asString());
        } else {
            // The customer pays the quoted rounded price where one was
            // entered; both prices are in the line's TotalCurrency.
            const db::Field rounded = read.field(6);
            // For example, rounded 1250 gives price 1250, while a rounded value that is null, 0 or
            // 0.0000005 falls back to the quoted price in column 5.
            const double price = !rounded.isNull() && std::fabs(rounded.asFloat()) > kNoRoundedPrice
                                     ? rounded.asFloat()
                                     : read.field(5).asFloat();
            write.bindValue(5, price);
            write.bindValue(6, read.field(7).value());
        }
        write.execSql();
    }
    read.close();
    transaction.commit();

    m_rows = std::make_unique<db::Dataset>(scratch, m_tableName);
    m_rows->setName(QStringLiteral("Table") + m_tableName);
    // The filter reads m_supplierFilter each time it runs, so FilterSupplier only needs to change
    // the member and toggle filtering.
    m_rows->setOnFilterRecord([this](db::Dataset& d) {
        return !m_supplierFilter || d.fieldByName(s("Supplier")).asString() == *m_supplierFilter;
    });
    m_rows->open();
}

db::Dataset& TOrderRun::rows()
{
    // Guards every method below against being used before BuildRows.
    if (!m_rows)
        throw db::DatabaseError(s("The order rows have not been made"));
    return *m_rows;
}

// Lists each distinct supplier value once, in row order, with any empty value counted as a
// supplier. The filter is lifted for the scan and then restored, which also moves to the first
// row.
QStringList TOrderRun::Suppliers()
{
    QStringList result;
    db::Dataset& r = rows();
    const int columns = r.fieldNames().indexOf(s("Supplier"));
    const std::optional<QString> previous = m_supplierFilter;
    FilterSupplier(std::nullopt);
    const int count = r.recordCount();
    for (int i = 0; i < count; ++i) {
        const QString supplier = r.rowValue(i, columns).toString();
        if (!result.contains(supplier))
            result << supplier;
    }
    FilterSupplier(previous);
    return result;
}

void TOrderRun::FilterSupplier(const std::optional<QString>& supplier)
{
    db::Dataset& r = rows();
    r.checkBrowseMode();
    m_supplierFilter = supplier;
    // Turning filtering off and then on again makes the dataset apply the new supplier. A nullopt
    // supplier leaves filtering off.
    r.setFiltered(false);
    if (supplier)
        r.setFiltered(true);
    r.first();
}

// Writes only the rows whose tick differs, in one transaction on the dataset's connection. It then
// returns to the previous row if that bookmark is still valid. Controls are re-enabled before any
// exception propagates.
void TOrderRun::SelectAll(bool select)
{
    db::Dataset& r = rows();
    r.checkBrowseMode();
    const db::Bookmark mark = r.bookmark();
    r.disableControls();
    try {
        db::Transaction transaction(*r.connection());
        // Walks the rows the current filter lets through, so only the shown supplier's rows
        // change.
        for (r.first(); !r.eof(); r.next()) {
            if (r.fieldByName(s("Select")).asBoolean() == select)
                continue;
            r.edit();
            set(r, "Select", select);
            r.post();
        }
        transaction.commit();
    } catch (...) {
        r.enableControls();
        throw;
    }
    if (mark.isValid() && r.bookmarkValid(mark))
        r.gotoBookmark(mark);
    r.enableControls();
}

int TOrderRun::SelectedCount()
{
    // Builds the full list of ticked rows only to count it.
    return int(selectedRows().size());
}

std::vector<TOrderRun::Row> TOrderRun::selectedRows()
{
    db::Dataset& r = rows();
    r.checkBrowseMode();
    const QStringList names = r.fieldNames();
    const int select = names.indexOf(s("Select"));
    const int productID = names.indexOf(s("ProductID"));
    const int tag = names.indexOf(s("Tag"));
    const int name = names.indexOf(s("Name"));
    const int description = names.indexOf(s("Description"));
    const int price = names.indexOf(s("Price"));
    const int currency = names.indexOf(s("Currency"));
    const int qty = names.indexOf(s("Qty"));
    // Customer tables have no Supplier column; indexOf then gives -1, which the guard below
    // checks.
    const int supplier = names.indexOf(s("Supplier"));
    // Every row counts, whichever supplier's tab is showing.
    const std::optional<QString> previous = m_supplierFilter;
    if (previous)
        FilterSupplier(std::nullopt);
    std::vector<Row> result;
    const int count = r.recordCount();
    for (int i = 0; i < count; ++i) {
        if (!r.rowValue(i, select).toBool())
            continue;
        Row row;
        row.productID = r.rowValue(i, productID).toString();
        row.tag = r.rowValue(i, tag).toString();
        row.name = r.rowValue(i, name).toString();
        row.description = r.rowValue(i, description).toString();
        row.price = r.rowValue(i, price).toDouble();
        row.currency = r.rowValue(i, currency).toString();
        row.qty = r.rowValue(i, qty).toInt();
        if (supplier >= 0)
            row.supplier = r.rowValue(i, supplier).toString();
        result.push_back(std::move(row));
    }
    // Restoring the filter also moves the dataset to its first row.
    if (previous)
        FilterSupplier(previous);
    return result;
}

// --- the write --------------------------------------------------------------------------

TOrderRun::Outcome TOrderRun::Write()
{
    // A failure resets the outcome, dropping any order IDs gathered so far, and reports the
    // DatabaseError message or what(). Written is set only after the commit.
    Outcome outcome;
    try {
        const std::vector<Row> selected = selectedRows();
        db::Dataset& projects = m_data.table(s("TableProjects"));
        db::Connection& connection = m_data.database(s("DatabaseProjects"));
        {
            // BEGIN IMMEDIATE: the write lock is ours from the start, so a
            // creation on another workstation waits for this one instead of
            // interleaving with it.
            db::Transaction transaction(connection);
            projects.checkBrowseMode();
            // The project is re-found by ID if the current row has moved. If it is gone, the run
            // aborts before anything is written.
            if (str(projects, "ID") != m_projectID && !projects.locate(s("ID"), m_projectID))
                throw db::DatabaseError(s("The project is no longer in the project database."));
            if (m_kind == Kind::Customer)
                CreateCustomerOrder(selected, outcome);
            else
                SplitOrder(selected, outcome);
            // An exception before this point leaves the block without a commit, and the catch
            // below then re-reads the datasets.
            transaction.commit();
        }
        outcome.written = true;
    } catch (const std::exception& e) {
        const auto* dbError = dynamic_cast<const db::DatabaseError*>(&e);
        outcome = Outcome();
        outcome.error = dbError ? dbError->message() : QString::fromLocal8Bit(e.what());
        resyncTables();
        return outcome;
    }
    // Orders another workstation made meanwhile appear with ours.
    try {
        for (const char* name : {"TableCustOrders", "TablePurchOrders"}) {
            db::Dataset& orders = m_data.table(s(name));
            // Closed tables and tables in the middle of an edit are not refreshed.
            if (orders.isActive() && orders.state() == db::DatasetState::Browse)
                orders.refresh();
        }
    } catch (const db::DatabaseError&) {
        // The orders are written; the views catch up when the project is shown again.
    }
    return outcome;
}

// One order carries every ticked row: the quotation number as order number, the same address for
// invoice and delivery, terms only from the customer record, and the project currency. The project
// is then stamped status "2".
void TOrderRun::CreateCustomerOrder(const std::vector<Row>& rows, Outcome& outcome)
{
    db::Dataset& projects = m_data.table(s("TableProjects"));
    db::Dataset& orders = m_data.table(s("TableCustOrders"));
    orders.checkBrowseMode();
    const QString customerID = str(projects, "QuotCustID");
    const std::optional<AddressRecord> customer = FindAddress(m_data, s("TableCustomers"), customerID);
    const QString address = CustomerOrderAddress(str(projects, "QuotCustName"), str(projects, "QuotCustAddress"), customer);
    const QDateTime now = QDateTime::currentDateTime();

    orders.append();
    set(orders, "OrderNumber", str(projects, "QuotNumber"));
    set(orders, "OrderDate", now);
    set(orders, "StatusDate", now);
    set(orders, "HandledBy", app().currentUserName());
    set(orders, "CustomerOrderNumber", str(projects, "QuotCustReference"));
    set(orders, "Marking", str(projects, "QuotCustReference"));
    set(orders, "InvoiceAddress", address);
    set(orders, "DeliveryAddress", address);
    set(orders, "CustomerID", customerID);
    if (customer) {
        set(orders, "TermsPayment", customer->termsPayment);
        set(orders, "TermsDelivery", customer->termsDelivery);
        set(orders, "ModeDelivery", customer->modeDelivery);
    }
    set(orders, "OrderCurrency", str(projects, "ProjCurrency"));
    set(orders, "OrderSum", 0.0);
    if (!orders.post())
        throw db::DatabaseError(s("The customer order was refused."));
    // Read back after the post, once the order row has been stored.
    const QString orderID = str(orders, "ID");
    const QString orderNumber = str(orders, "OrderNumber");

    // Pointers into rows, which outlives the appendRows call.
    std::vector<const Row*> chosen;
    chosen.reserve(rows.size());
    for (const Row& r : rows)
        chosen.push_back(&r);
    appendRows(m_data.table(s("TableCustOrdRows")), chosen);

    stampProject(s("2"));
    writeLog(customerID, s("A customer order was created"), orderNumber);
    outcome.orderIDs << orderID;
}

// Groups rows by supplier in order of first appearance; for example, rows from B, A, B give an
// order for B with two rows, then one for A. A supplier with no usable currency goes to
// withoutCurrency and gets no order. The project is stamped "3" only if at least one order was
// made.
void TOrderRun::SplitOrder(const std::vector<Row>& rows, Outcome& outcome)
{
    db::Dataset& projects = m_data.table(s("TableProjects"));
    db::Dataset& currencies = m_data.table(s("TableCurrencies"));
    // A currency counts only when the currencies table is open and has a row with that Name.
    const auto known = [&currencies](const QString& name) {
        return currencies.isActive() && currencies.lookup(s("Name"), name, s("Name")).isValid();
    };
    // The suppliers in the order their first row comes, as the dialog's tabs.
    QStringList suppliers;
    for (const Row& r : rows) {
        if (!suppliers.contains(r.supplier))
            suppliers << r.supplier;
    }
    for (const QString& supplier : std::as_const(suppliers)) {
        std::vector<const Row*> own;
        for (const Row& r : rows) {
            if (r.supplier == supplier)
                own.push_back(&r);
        }
        const std::optional<AddressRecord> record = FindAddress(m_data, s("TableSuppliers"), supplier);
        const QString currency = OrderCurrency(record ? record->currency : QString(), str(projects, "ProjCurrency"),
                                               settings().system().DefaultCurrency, known);
        if (currency.isEmpty()) {
            outcome.withoutCurrency << supplier;
            continue;
        }
        outcome.orderIDs << CreateOrder(supplier, currency, own);
    }
    if (!outcome.orderIDs.isEmpty())
        stampProject(s("3"));
}

// Creates one purchase order for the supplier with the given rows. Supplier address and terms come
// from the supplier record when one is found. The invoice address comes from the sales record of
// the user's company. Returns the new order's ID.
QString TOrderRun::CreateOrder(const QString& supplier, const QString& currency, const std::vector<const Row*>& rows)
{
    db::Dataset& orders = m_data.table(s("TablePurchOrders"));
    orders.checkBrowseMode();
    const std::optional<AddressRecord> record = FindAddress(m_data, s("TableSuppliers"), supplier);
    const QString company = app().currentUserCompany();
    const std::optional<AddressRecord> sales = FindAddress(m_data, s("TableSales"), company);
    const QDateTime now = QDateTime::currentDateTime();

    orders.append();
    set(orders, "OrderNumber", s("XXXXXX"));
    set(orders, "OrderDate", now);
    set(orders, "StatusDate", now);
    set(orders, "Supplier", supplier);
    set(orders, "HandledBy", app().currentUserName());
    if (record) {
        set(orders, "SupplierAddress", CombineAddress(record->name.trimmed(), record->address.trimmed()));
        set(orders, "TermsPayment", record->termsPayment);
        set(orders, "TermsDelivery", record->termsDelivery);
        set(orders, "ModeDelivery", record->modeDelivery);
    }
    if (sales)
        set(orders, "InvoiceAddress", CombineAddress(sales->name.trimmed(), sales->address.trimmed()));
    set(orders, "SalesID", company);
    set(orders, "OrderCurrency", currency);
    set(orders, "OrderSum", 0.0);
    if (!orders.post())
        throw db::DatabaseError(s("The purchase order was refused."));
    const QString orderID = str(orders, "ID");
    // The number read back after the post, not the value set above, goes into the log.
    const QString orderNumber = str(orders, "OrderNumber");
    appendRows(m_data.table(s("TablePurchOrdRows")), rows);
    writeLog(supplier, s("A purchase order was created"), orderNumber);
    return orderID;
}

// Any refused row throws, which abandons the whole Write transaction.
void TOrderRun::appendRows(db::Dataset& orderRows, const std::vector<const Row*>& rows)
{
    // The rows follow the order just posted (their master); setting Price
    // and Qty lets the data module total the row in the order's currency,
    // and posting it lets it sum the order.
    orderRows.checkBrowseMode();
    const bool purchase = m_kind == Kind::Purchase;
    for (const Row* r : rows) {
        orderRows.append();
        set(orderRows, "ProductID", r->productID);
        set(orderRows, "Select", true);
        set(orderRows, "Tag", r->tag);
        set(orderRows, "Name", r->name);
        set(orderRows, "Description", r->description);
        set(orderRows, "Currency", r->currency);
        // Only purchase rows carry a supplier.
        if (purchase)
            set(orderRows, "Supplier", r->supplier);
        set(orderRows, "Price", r->price);
        set(orderRows, "Qty", r->qty);
        if (!orderRows.post())
            throw db::DatabaseError(s("An order row was refused."));
    }
}

// Records the new status together with the modification time and user; a refused post throws and
// rolls back the run.
void TOrderRun::stampProject(const QString& status)
{
    db::Dataset& projects = m_data.table(s("TableProjects"));
    projects.edit();
    set(projects, "ProjectStatus", status);
    set(projects, "ProjectModified", QDateTime::currentDateTime());
    set(projects, "ProjectModifiedBy", app().currentUserName());
    if (!projects.post())
        throw db::DatabaseError(s("The project could not be updated."));
}

void TOrderRun::writeLog(const QString& name, const QString& description, const QString& comment)
{
    // A log entry that cannot be written throws, so the order is not kept without its log entry.
    if (!m_data.AddLogEntry(1, name, s("KIRO"), comment, app().currentUserID(), description, s("Information")))
        throw db::DatabaseError(s("The project log entry could not be written."));
}

void TOrderRun::resyncTables()
{
    // What the datasets keep in memory went back with the transaction only
    // in the file. The half-made rows are dropped first, details before
    // their masters (a master that moves would post them); then the masters
    // are read again first, so that the details re-read for their row.
    const char* const tables[] = {"TableProjects",    "TableProjLog",     "TableCustOrders",
                                  "TableCustOrdRows", "TablePurchOrders", "TablePurchOrdRows"};
    // Only open tables take part, kept in the master-before-detail order of the list above.
    std::vector<db::Dataset*> open;
    for (const char* name : tables) {
        db::Dataset* t = m_data.findTable(s(name));
        if (t && t->isActive())
            open.push_back(t);
    }
    // Each cancel and refresh failure is swallowed on its own, so one table's error does not stop
    // the rest.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        try {
            (*it)->cancel();
        } catch (const db::DatabaseError&) {
            // The failure being reported matters more than this one.
        }
    }
    for (db::Dataset* t : open) {
        try {
            t->refresh();
        } catch (const db::DatabaseError&) {
            // As above.
        }
    }
}

} // namespace kiro
