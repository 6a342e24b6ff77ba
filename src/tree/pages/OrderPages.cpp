/*
 * Builds the page for one project's customer orders or purchase orders, chosen by the Kind given
 * at construction. The kind picks the object-name prefix, the order and row data sources, and the
 * address tabs. It places the order list with its navigator, the order's fields, the address and
 * comment memos, the rows grid and the order sum. The navigator's Insert and Delete are routed
 * through navigatorBeforeAction, which emits signals or deletes through the form data instead of
 * acting itself. The Find button emits findAddressRequested with the current tab's address book,
 * and ApplyAddress then writes the chosen record into the fields that belong to the current tab's
 * index.
 */
#include "tree/pages/OrderPages.h"

#include "controls/DBControls.h"
#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "data/Orders.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "tree/pages/GridBehaviour.h"
#include "tree/pages/PageWidgets.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Turns a Latin-1 literal into a QString. Every object name, field name, data-source name and
// caption on the page passes through here.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// One address tab: its caption, the order field its memo is bound to, and the address book
// searched when the tab is current.
struct AddressSheet {
    const char* caption;
    const char* field;   // the address it shows
    TOrderPage::AddressBook book;
};

// The order of these entries matters, because ApplyAddress treats tab 0 as the invoice address and
// any other tab as the delivery address.
const AddressSheet kCustomerSheets[] = {
    {"Invoice address", "InvoiceAddress", TOrderPage::Customers},
    {"Delivery address", "DeliveryAddress", TOrderPage::Customers},
};
// ApplyAddress relies on this order: tab 0 sets the invoice address and SalesID, tab 1 the
// delivery address, tab 2 the supplier address plus the terms.
const AddressSheet kPurchaseSheets[] = {
    {"Sales company", "InvoiceAddress", TOrderPage::SalesCompanies},
    {"Consignee", "DeliveryAddress", TOrderPage::Customers},
    {"Supplier", "SupplierAddress", TOrderPage::Suppliers},
};

} // namespace

TOrderPage::TOrderPage(TFormData& data, Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_data(data)
    , m_kind(kind)
{
    // Every object name gets the prefix, so "DataOrderGrid" becomes "TabPurchDataOrderGrid" on a
    // purchase page.
    const bool purchase = kind == Kind::Purchase;
    const QString p = purchase ? s("TabPurch") : s("TabCust");
    setObjectName(p + s("Page"));
    db::DataSource& orders = data.source(purchase ? s("SourcePurchOrders") : s("SourceCustOrders"));
    db::DataSource& rows = data.source(purchase ? s("SourcePurchOrdRows") : s("SourceCustOrdRows"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout;
    layout->addLayout(top, 3);

    // The project's orders.
    auto* listColumn = new QVBoxLayout;
    QList<GridColumn> listColumns{PageColumn(s("OrderNumber"), s("Order number"), false, 130)};
    // Only purchase orders show a supplier column, which is why the list is given a wider minimum
    // width (250 against 160).
    if (purchase)
        listColumns << PageColumn(s("Supplier"), s("Supplier"), true, 90);
    m_orders = PageGrid(p + s("DataOrderGrid"), orders, listColumns, this);
    KeepSelectionVisible(*m_orders);
    m_orders->setMinimumWidth(purchase ? 250 : 160);
    m_navigator = EditNavigator(p + s("DataOrderNav"), orders, this);
    // The navigator's own delete confirmation is off because navigatorBeforeAction asks its own
    // question before deleting.
    m_navigator->setConfirmDelete(false);
    // The hook sees every button first; when it returns false, the navigator does not carry out
    // the action.
    m_navigator->setBeforeAction([this](TDBNavigator::Button b) { return navigatorBeforeAction(int(b)); });
    listColumn->addWidget(m_orders, 1);
    listColumn->addWidget(m_navigator);
    top->addLayout(listColumn);

    // The order's fields.
    auto* fields = new QGroupBox(purchase ? s("Purchase order") : s("Customer order"), this);
    fields->setObjectName(p + s("GrpOrder"));
    auto* form = new QFormLayout(fields);
    // The ID edit is bound to SalesID or CustomerID, the same field ApplyAddress fills from the
    // chosen record on the first address tab.
    TDBEdit* id = FieldEdit(p + (purchase ? s("DataSalesID") : s("DataCustomerID")), orders,
                            purchase ? s("SalesID") : s("CustomerID"), fields, true);
    form->addRow(Caption(p + s("LblID"), purchase ? s("Sales company") : s("Customer ID"), fields, id), id);
    auto* handledBy = new TDBListCombo(true, fields);
    handledBy->setObjectName(p + s("DataHandledBy"));
    handledBy->setDataField(s("HandledBy"));
    SetFieldColor(*handledBy, false);
    // The list of users is requested from the form data through GetUserList.
    handledBy->setListProvider([this] { return GetUserList(m_data); });
    handledBy->setDataSource(&orders);
    form->addRow(Caption(p + s("LblHandledBy"), s("Handled by"), fields, handledBy), handledBy);
    auto* date = new ThmDBDateTime(fields);
    date->setObjectName(p + s("DataOrderDate"));
    date->setDataField(s("OrderDate"));
    date->setCalendarPopup(true);
    date->setDataSource(&orders);
    form->addRow(Caption(p + s("LblOrderDate"), s("Order date"), fields, date), date);
    TDBEdit* reference = FieldEdit(p + s("DataReference"), orders, s("CustomerOrderNumber"), fields);
    form->addRow(Caption(p + s("LblReference"),
                         purchase ? s("Supplier's quotation no.") : s("Customer's reference"), fields, reference),
                 reference);
    TDBEdit* marking = FieldEdit(p + s("DataMarking"), orders, s("Marking"), fields);
    form->addRow(Caption(p + s("LblMarking"), s("Marking"), fields, marking), marking);
    TDBEdit* deliveryTime = FieldEdit(p + s("DataDeliveryTime"), orders, s("DeliveryTime"), fields);
    form->addRow(Caption(p + s("LblDeliveryTime"), s("Delivery time"), fields, deliveryTime), deliveryTime);
    // Four lookup combos bound to the order. Each stores the list's "Keyword" in the order and
    // shows the "UK" column at first. Only the status list depends on the kind.
    for (const auto& [name, caption, field, list] :
         {std::tuple{"DataTermsPayment", "Terms of payment", "TermsPayment", "SourceLangTermsPayment"},
          std::tuple{"DataTermsDelivery", "Terms of delivery", "TermsDelivery", "SourceLangTermsDelivery"},
          std::tuple{"DataModeDelivery", "Mode of delivery", "ModeDelivery", "SourceLangModeDelivery"},
          std::tuple{"DataStatus", "Status", "Status",
                     purchase ? "SourceLangStatPurchOrder" : "SourceLangStatCustOrder"}}) {
        auto* box = new TDBLookupComboBox(fields);
        box->setObjectName(p + s(name));
        box->setDataField(s(field));
        box->setListSource(&data.source(s(list)));
        box->setKeyField(s("Keyword"));
        box->setListField(s("UK"));
        box->setDataSource(&orders);
        // Kept so that setLanguage can later switch the column these combos show.
        m_lookups << box;
        // The label's name drops the leading "Data", so "DataStatus" gives the prefix followed by
        // "LblStatus".
        form->addRow(Caption(p + s("Lbl") + s(name).mid(4), s(caption), fields, box), box);
    }
    top->addWidget(fields, 2);

    // The addresses and the comments.
    auto* right = new QVBoxLayout;
    m_addressTabs = new QTabWidget(this);
    m_addressTabs->setObjectName(p + s("PagesAddress"));
    // Every sub-tab's title stays whole (the page asks for their width), in every language.
    m_addressTabs->tabBar()->setUsesScrollButtons(false);
    m_addressTabs->tabBar()->setElideMode(Qt::ElideNone);
    const auto addSheet = [&](const AddressSheet& sheet) {
        // The memo has no parent yet; addTab reparents it to the tab widget.
        auto* memo = new TDBMemo;
        memo->setObjectName(p + s("Data") + s(sheet.field));
        memo->setDataField(s(sheet.field));
        SetFieldColor(*memo, false);
        memo->setDataSource(&orders);
        m_addressTabs->addTab(memo, s(sheet.caption));
        // activeAddressBook reads this property back to know which book the current tab searches.
        memo->setProperty("addressBook", int(sheet.book));
    };
    if (purchase) {
        for (const AddressSheet& sheet : kPurchaseSheets)
            addSheet(sheet);
    } else {
        for (const AddressSheet& sheet : kCustomerSheets)
            addSheet(sheet);
    }
    right->addWidget(m_addressTabs, 2);
    auto* find = new QPushButton(s("Find ..."), this);
    find->setObjectName(p + s("BtnFindAddress"));
    connect(find, &QPushButton::clicked, this, &TOrderPage::BtnFindAddressClick);
    right->addWidget(find, 0, Qt::AlignRight);
    auto* comments = new TDBMemo(this);
    comments->setObjectName(p + s("DataComments"));
    comments->setDataField(s("Comments"));
    SetFieldColor(*comments, false);
    comments->setDataSource(&orders);
    right->addWidget(Caption(p + s("LblComments"), s("Comments"), this, comments));
    right->addWidget(comments, 1);
    top->addLayout(right, 3);

    // The rows and the sum.
    m_rows = PageGrid(p + s("DataRowsGrid"), rows,
                      {PageColumn(s("Tag"), s("Tag"), false, 60), PageColumn(s("Name"), s("Name"), true, 150),
                       PageColumn(s("Description"), s("Description"), false, 200),
                       NumberColumn(s("Price"), s("Price/unit"), false, kAmountFormat, 90),
                       PageColumn(s("Currency"), s("Currency"), true, 60), PageColumn(s("Qty"), s("Qty"), false, 50),
                       NumberColumn(s("TotalPrice"), s("Total price"), true, kAmountFormat, 100)},
                      this);
    layout->addWidget(m_rows, 2);
    auto* sumRow = new QHBoxLayout;
    sumRow->addStretch(1);
    sumRow->addWidget(Caption(p + s("LblOrderSum"), s("Order sum"), this));
    ThmDBStatic* sum = FieldText(p + s("DataOrderSum"), orders, s("OrderSum"), this, kProjectTotalFormat);
    sum->setMinimumWidth(110);
    sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sumRow->addWidget(sum);
    sumRow->addWidget(FieldText(p + s("DataOrderCurrency"), orders, s("OrderCurrency"), this));
    layout->addLayout(sumRow);
}

TOrderPage::AddressBook TOrderPage::activeAddressBook() const
{
    QWidget* sheet = m_addressTabs->currentWidget();
    // With no current tab, the customer book is used.
    return sheet ? AddressBook(sheet->property("addressBook").toInt()) : Customers;
}

bool TOrderPage::ApplyAddress(const AddressRecord& record)
{
    db::Dataset& orders =
        m_data.table(m_kind == Kind::Purchase ? s("TablePurchOrders") : s("TableCustOrders"));
    // There is no current order to write into, so nothing is changed.
    if (!orders.isActive() || orders.isEmpty())
        return false;
    const int sheet = m_addressTabs->currentIndex();
    const auto set = [&orders](const char* name, const QVariant& value) {
        orders.fieldByName(s(name)).setValue(value);
    };
    const auto terms = [&] {
        set("TermsPayment", record.termsPayment);
        set("TermsDelivery", record.termsDelivery);
        set("ModeDelivery", record.modeDelivery);
    };
    // Name and address are trimmed before they are joined into the single text the memo shows.
    const QString combined = CombineAddress(record.name.trimmed(), record.address.trimmed());
    try {
        // The assignments below happen between edit and post; a post that fails or a database
        // error leaves the method returning false, and the error's message is shown.
        orders.edit();
        if (m_kind == Kind::Customer) {
            if (sheet == 0) {
                set("InvoiceAddress", combined);
                set("CustomerID", record.id);
                // Customer orders take the terms with the invoice address; purchase orders take
                // them with the supplier address below.
                terms();
            } else {
                set("DeliveryAddress", combined);
            }
        } else if (sheet == 0) {
            set("InvoiceAddress", combined);
            set("SalesID", record.id);
        } else if (sheet == 1) {
            set("DeliveryAddress", combined);
        } else {
            set("SupplierAddress", combined);
            // Any tab index past 1 on a purchase page counts as the supplier tab.
            terms();
        }
        if (!orders.post())
            return false;
    } catch (const db::DatabaseError& e) {
        MsgOK(e.message());
        return false;
    }
    return true;
}

void TOrderPage::setLanguage(const QString& language)
{
    for (TDBLookupComboBox* box : std::as_const(m_lookups)) {
        const db::Dataset* list = box->listSource() ? box->listSource()->dataset() : nullptr;
        // The shown column is switched only when the list is open and has a field named after the
        // language. Otherwise the combo keeps its current column. The cast is there because
        // findField is called on a const dataset.
        if (list && list->isActive() && const_cast<db::Dataset*>(list)->findField(language).isValid())
            box->setListField(language);
    }
}

// Returning false stops the navigator's own action; true lets it go ahead. Only Insert and Delete
// are intercepted.
bool TOrderPage::navigatorBeforeAction(int button)
{
    const auto b = TDBNavigator::Button(button);
    if (b == TDBNavigator::Button::Insert) {
        // A new order is made from the project's products, never blank.
        emit createRequested();
        // The navigator never inserts a blank record itself; whoever receives createRequested
        // makes the order.
        return false;
    }
    if (b == TDBNavigator::Button::Delete) {
        const bool purchase = m_kind == Kind::Purchase;
        // Only a Yes answer goes on to delete.
        if (MsgNoYes(purchase ? s("Delete selected purchase order?") : s("Delete selected customer order?")) !=
            MsgCodeYes)
            return false;
        // The rows go with their order.
        if (!(purchase ? m_data.DeletePurchaseOrder() : m_data.DeleteCustomerOrder()))
            return false;
        const db::Dataset& orders = m_data.table(purchase ? s("TablePurchOrders") : s("TableCustOrders"));
        // After a successful delete the table is checked, so listeners learn when the project has
        // no orders of this kind left.
        if (orders.isEmpty())
            emit lastOrderDeleted();
        // The deletion was already done by the form data, so the navigator must not delete again.
        return false;
    }
    return true;
}

void TOrderPage::BtnFindAddressClick()
{
    const db::Dataset& orders =
        m_data.table(m_kind == Kind::Purchase ? s("TablePurchOrders") : s("TableCustOrders"));
    // Without a current order there is nothing to fill, so no search is offered.
    if (!orders.isActive() || orders.isEmpty())
        return;
    emit findAddressRequested(int(activeAddressBook()));
}

} // namespace kiro
