#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiro {

class TFormData;

namespace db {
class Dataset;
} // namespace db

// Customer and purchase orders made from a project's products.
//
// A run builds the candidate rows as scratch rows in the private database
// (SelProdCust, SelProdPurch); the selection dialogs edit only those. The
// project database is written once, when the user confirms, in one write
// transaction: the orders, the chosen rows (their totals and the order sums
// through the data module's own handlers), the project's status and stamps
// and the log entries. Until then another workstation sees nothing, and a
// run that is cancelled or never finishes leaves nothing behind.
//
// No order number is allocated: a customer order carries the quotation
// number, a purchase order a placeholder the user overwrites. What must
// never collide between workstations, the row identity, comes from
// TFormData::SetUniqueID.
//
// Main thread only; the tables of the data module must be open.

// A name and an address as one text: the name, CR LF, the address; without
// a name just the address.
QString CombineAddress(const QString& name, const QString& address);

// One record of the address book (Customers, Suppliers, Sales).
struct AddressRecord {
    QString id;
    QString name;
    QString address;
    QString termsPayment;
    QString termsDelivery;
    QString modeDelivery;
    QString currency;
};

// The record of `id` in an address table component (TableCustomers,
// TableSuppliers, TableSales); nothing when the table is closed or has no
// such ID. An empty ID is never found.
std::optional<AddressRecord> FindAddress(TFormData& data, const QString& tableComponent, const QString& id);

// The customer order's address text: the project's customer name and
// address; what is missing comes from the customer's record.
QString CustomerOrderAddress(const QString& quotCustName, const QString& quotCustAddress,
                             const std::optional<AddressRecord>& customer);

// The currency of a supplier's order: the first of the supplier's currency,
// the project currency and the default currency that the project's currency
// table knows (a currency it does not know would turn every amount into 0);
// empty when there is none.
QString OrderCurrency(const QString& supplierCurrency, const QString& projectCurrency,
                      const QString& defaultCurrency, const std::function<bool(const QString&)>& known);

// The customer check before purchase orders: a project without customer
// name asks message 66 (No the default); true to go on.
bool ChkValidCustomer(db::Dataset& projects);

class TOrderRun {
public:
    enum class Kind { Customer, Purchase };

    // What the write did.
    struct Outcome {
        bool written = false;       // committed
        QString error;              // the engine's text when nothing was written
        QStringList orderIDs;       // the orders made, in order
        QStringList withoutCurrency; // suppliers whose rows were dropped for want of a currency
    };

    TOrderRun(TFormData& data, Kind kind);
    ~TOrderRun();
    TOrderRun(const TOrderRun&) = delete;
    TOrderRun& operator=(const TOrderRun&) = delete;

    Kind kind() const { return m_kind; }
    const QString& projectID() const { return m_projectID; }

    // Makes the scratch rows: one per product of the project, in product
    // order, whatever the products view shows; none selected. Throws
    // db::DatabaseError.
    void BuildRows(const QString& projectID);

    // The scratch rows (TableSelProdCust or TableSelProdPurch), open after
    // BuildRows; the dialogs edit Select and Qty.
    db::Dataset& rows();

    // The distinct suppliers of the rows, in row order ("" for rows without
    // one).
    QStringList Suppliers();
    // Shows only the rows of one supplier, or all rows. Compares values, so
    // any character in an ID is fine.
    void FilterSupplier(const std::optional<QString>& supplier);
    // Sets Select on every row shown; the current row stays current.
    void SelectAll(bool select);
    // The number of selected rows (all rows, whatever is shown).
    int SelectedCount();

    // The one write. On failure the database and the data module's tables
    // are as before, the scratch rows keep the user's choices and `error`
    // holds the engine's text. The project's status and stamps change only
    // when an order was made (the customer order is always made).
    Outcome Write();

private:
    struct Row;
    std::vector<Row> selectedRows();
    void CreateCustomerOrder(const std::vector<Row>& rows, Outcome& outcome);
    void SplitOrder(const std::vector<Row>& rows, Outcome& outcome);
    QString CreateOrder(const QString& supplier, const QString& currency, const std::vector<const Row*>& rows);
    void appendRows(db::Dataset& orderRows, const std::vector<const Row*>& rows);
    void stampProject(const QString& status);
    void writeLog(const QString& name, const QString& description, const QString& comment);
    void resyncTables();

    TFormData& m_data;
    Kind m_kind;
    QString m_projectID;
    QString m_tableName;
    std::unique_ptr<db::Dataset> m_rows;
    std::optional<QString> m_supplierFilter;
};

} // namespace kiro
