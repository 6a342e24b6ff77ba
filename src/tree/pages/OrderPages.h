#pragma once

#include <QString>
#include <QWidget>

class QTabWidget;

namespace kiro {

class TFormData;
class ThmDBGrid;
class TDBLookupComboBox;
class TDBNavigator;
struct AddressRecord;

// The tabs "Customer Order" and "Purchase Order": the project's orders with
// a navigator, the current order's fields and address sub-tabs, its rows and
// its sum. The rows' totals and the sum are kept by the data module's
// handlers. Creating an order and choosing an address belong to the main
// window: the page asks for them (createRequested, findAddressRequested).
class TOrderPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Customer, Purchase };
    // The address book an address sub-tab picks from.
    enum AddressBook { Customers = 0, Suppliers = 1, SalesCompanies = 2 };

    TOrderPage(TFormData& data, Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    ThmDBGrid* orderList() const { return m_orders; }
    ThmDBGrid* rowsGrid() const { return m_rows; }
    TDBNavigator* navigator() const { return m_navigator; }
    QTabWidget* addressTabs() const { return m_addressTabs; }

    // The address book the active address sub-tab picks from.
    AddressBook activeAddressBook() const;
    // Puts the chosen record into the fields of the active address sub-tab
    // and posts the order. False when it could not be posted (shown).
    bool ApplyAddress(const AddressRecord& record);

    // The look-ups of terms, mode and status follow the project language.
    void setLanguage(const QString& language);

signals:
    // Navigator insert: make orders of this kind the way the command does.
    void createRequested();
    // "Find ...": pick a record of this address book, then ApplyAddress.
    void findAddressRequested(int addressBook);
    // The last order of this kind is gone.
    void lastOrderDeleted();

private:
    bool navigatorBeforeAction(int button);
    void BtnFindAddressClick();

    TFormData& m_data;
    Kind m_kind;
    ThmDBGrid* m_orders = nullptr;
    ThmDBGrid* m_rows = nullptr;
    TDBNavigator* m_navigator = nullptr;
    QTabWidget* m_addressTabs = nullptr;
    QList<TDBLookupComboBox*> m_lookups;
};

} // namespace kiro
