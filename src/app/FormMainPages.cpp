// The detail pages inside the tab sheets of the main window. The pages own
// their controls; the window only places them and answers what they ask of
// it (select a node, open options).

#include "app/FormMain.h"

#include "data/FormData.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "dialogs/DlgAddr.h"
#include "dialogs/OptDiscMarg.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/pages/CurvePage.h"
#include "tree/pages/DetailedPricePage.h"
#include "tree/pages/DocumentPages.h"
#include "tree/pages/ItemListPages.h"
#include "tree/pages/OrderPages.h"
#include "tree/pages/ProjectInfoPage.h"
#include "tree/pages/QuotationPage.h"
#include "tree/pages/TechDataPage.h"

#include <QLabel>
#include <cmath>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Gives back the sheet's vertical layout, or makes a margin-free one on first use. Later calls for
// the same sheet reuse it, so the pages and labels added to one sheet stack in one column that
// fills the sheet.
QVBoxLayout* sheetLayout(QWidget* sheet)
{
    auto* layout = qobject_cast<QVBoxLayout*>(sheet->layout());
    if (!layout) {
        layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    return layout;
}

} // namespace

// Picks a customer address for the current project and copies the customer's name, ID, address and
// reference into the project row. If the customer's commission differs from the project's, it can
// then be applied to every product. Nothing happens without the data module, the quotation page,
// or an open, non-empty projects table.
void TFormMain::TabQuotGetCustomer()
{
    if (!m_data || !m_quotationPage)
        return;
    db::Dataset& projects = m_data->table(QStringLiteral("TableProjects"));
    if (!projects.isActive() || projects.isEmpty())
        return;
    // These three flags are set inside the pick callback and read after PickAddress returns. saved
    // stays false if editing cannot start, the post fails, or the database throws.
    bool commissionChanged = false;
    double commission = 0;
    bool saved = false;
    const bool picked = PickAddress(*m_data, TDlgAddr::KindCustomers, [&](db::Dataset& customer) {
        try {
            // If the row cannot be put into edit mode, nothing is copied and the pick counts as
            // not saved.
            if (!projects.edit())
                return;
            auto copy = [&](const char* to, const char* from) {
                projects.fieldByName(QString::fromLatin1(to)).setValue(customer.fieldByName(QString::fromLatin1(from)).value());
            };
            copy("QuotCustName", "Name");
            copy("QuotCustID", "ID");
            copy("QuotCustAddress", "Address");
            copy("QuotCustAttention", "Reference");
            // findField is used because the customer table may have no Commission field. In that
            // case the project's commission is left as it is and commissionChanged stays false.
            const db::Field customerCommission = customer.findField(QStringLiteral("Commission"));
            if (customerCommission.isValid()) {
                db::Field projectCommission = projects.fieldByName(QStringLiteral("Commission"));
                commission = customerCommission.asFloat();
                // A difference below 0.00001 counts as no change. For example, 5.0 against
                // 5.000004 gives false, so the products question is never asked.
                commissionChanged = std::fabs(commission - projectCommission.asFloat()) >= 0.00001;
                projectCommission.setValue(commission);
            }
            saved = projects.post();
        } catch (const db::DatabaseError& e) {
            MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(QStringLiteral("Could not save the project!")), e.message()});
        }
        // After a failed post or an exception the row can still be in edit state. Cancelling drops
        // the copied values, so the row matches what is stored.
        if (!saved && projects.state() != db::DatasetState::Browse)
            projects.cancel();
    }, this);
    // After a stored pick the cursor goes on to the reference field. A cancelled or failed pick
    // sends it back to the address field.
    const char* focus = picked && saved ? "TabQuotDataReference" : "TabQuotDataAddress";
    if (QWidget* field = m_quotationPage->findChild<QWidget*>(QString::fromLatin1(focus)))
        field->setFocus();
    // Only a stored pick that changed the commission goes on to the products.
    if (!picked || !saved || !commissionChanged)
        return;
    db::Dataset& products = m_data->table(QStringLiteral("TableProducts"));
    if (!products.isActive())
        return;
    // Every product of the project, whatever the products view shows.
    const bool filtered = products.isFiltered();
    // The current product's ID is kept so the cursor can return to it once the filter is back. An
    // empty table gives an empty ID, and then no locate is done.
    const QString current = products.isEmpty() ? QString() : products.fieldByName(QStringLiteral("ID")).asString();
    products.setFiltered(false);
    // The question is only asked when the unfiltered table has rows. If the user answers No, no
    // product changes.
    if (!products.isEmpty() &&
        MsgYesNo(QStringLiteral("Apply the customers commission of %f%% to the project?"), {commission}) == MsgCodeYes)
        m_data->SetColumnInAllRows(TFormData::PriceGrid::QuotationProducts, QStringLiteral("TotalPriceComm"),
                                   commission);
    // The filter is restored whatever the answer, before the cursor is moved back.
    products.setFiltered(filtered);
    if (!current.isEmpty())
        products.locate(QStringLiteral("ID"), current);
}

// Builds each detail page once, places it into its tab sheet and connects its requests to the
// window. m_quotationPage serves as the built marker, so a second call returns at once.
void TFormMain::buildPages()
{
    if (!m_data || m_quotationPage)
        return;
    m_quotationPage = new TQuotationPage(*m_data, m_tabs.value(QStringLiteral("TabQuotation")));
    sheetLayout(m_tabs.value(QStringLiteral("TabQuotation")))->addWidget(m_quotationPage);
    // Activating a product in the quotation selects its tree node. It switches to the detailed
    // price tab only when that tab is shown.
    connect(m_quotationPage, &TQuotationPage::productActivated, this, [this](const QString& productID) {
        selectNodeOfKind(NodeKindProduct, productID);
        if (tabShown(QStringLiteral("TabDetailedPrice")))
            activateTab(QStringLiteral("TabDetailedPrice"));
    });
    connect(m_quotationPage, &TQuotationPage::findCustomerRequested, this, &TFormMain::TabQuotGetCustomer);

    // Looks up the sheet by its object name in m_tabs, reparents the page to it, and appends the
    // page to the sheet's layout.
    auto place = [this](const char* tab, QWidget* page) {
        QWidget* sheet = m_tabs.value(QString::fromLatin1(tab));
        page->setParent(sheet);
        sheetLayout(sheet)->addWidget(page);
    };
    place("TabProjectInformation", new TProjectInfoPage(*m_data));
    place("TabProdList", new TProductListPage(*m_data));
    place("TabAccList", new TAccessoryListPage(*m_data));
    place("TabProjDocs", new TProjDocsPage(*m_data));
    auto* prodDocs = new TProdDocsPage(*m_data);
    place("TabProdDocs", prodDocs);
    // Deleting a product document removes its node from the project tree. The change-check flag is
    // set for exactly the span of the delete, which may move the tree's current item.
    connect(prodDocs, &TProdDocsPage::documentDeleted, this, [this](const QString&, const QString& documentID) {
        if (QTreeWidgetItem* node = FindNodeByKindAndID(*m_treeProject, NodeKindProdDoc, documentID)) {
            m_suspendChangeCheck = true;
            delete node;
            m_suspendChangeCheck = false;
        }
    });
    m_detailedPricePage = new TDetailedPricePage(*m_data);
    place("TabDetailedPrice", m_detailedPricePage);

    m_custOrderPage = new TOrderPage(*m_data, TOrderPage::Kind::Customer);
    m_purchOrderPage = new TOrderPage(*m_data, TOrderPage::Kind::Purchase);
    place("TabCustomerOrder", m_custOrderPage);
    place("TabPurchaseOrder", m_purchOrderPage);
    // Both order pages share the same handlers. The captured purchase flag tells createOrders and
    // lastOrderDeleted which kind of order is meant.
    for (TOrderPage* page : {m_custOrderPage, m_purchOrderPage}) {
        const bool purchase = page == m_purchOrderPage;
        connect(page, &TOrderPage::createRequested, this, [this, purchase] { createOrders(purchase); });
        connect(page, &TOrderPage::findAddressRequested, this,
                [this, page](int addressBook) { orderFindAddress(*page, addressBook); });
        connect(page, &TOrderPage::lastOrderDeleted, this, [this, purchase] { lastOrderDeleted(purchase); });
    }

    // One technical data page is made per kind. Both take the window's language ID, ask it for
    // item info, and open the units options through the MenuOptionsUnits action when that action
    // exists.
    for (auto kind : {TTechDataPage::Kind::Product, TTechDataPage::Kind::Accessory}) {
        auto* page = new TTechDataPage(*m_data, kind);
        place(kind == TTechDataPage::Kind::Product ? "TabTechProd" : "TabTechAcc", page);
        page->setLanguageProvider([this] { return GetLangID(); });
        connect(page, &TTechDataPage::itemInfoRequested, this, [this](int tag) { ShowItemInfo(tag); });
        connect(page, &TTechDataPage::unitOptionsRequested, this, [this] {
            if (QAction* units = action(QStringLiteral("MenuOptionsUnits")))
                units->trigger();
        });
        if (kind == TTechDataPage::Kind::Product) {
            // The cursor rules move the cursor too (the grid's Tag is set
            // then); only the user's own leaving of the column is watched.
            page->propertyGrid()->setOnColumnExit([this](ThmDBGrid& grid, int column) {
                if (grid.property("Tag").toInt() != 0)
                    return true;
                // The row changes while the questions are answered (the edit
                // cancelled, or posted with TORVA's flag cleared); the cursor
                // rules wait for the column change to be decided.
                grid.setProperty("Tag", 1);
                const bool leave = TabTechProdGridSpecColExit(column);
                // Tag goes back to 0 after the answer, so the user's next column change is checked
                // again.
                grid.setProperty("Tag", 0);
                return leave;
            });
        }
    }

    place("TabCurve", new TCurvePage(*m_data));

    // The configurator's page is filled by the functions that own its data; until then it says what it will hold.
    buildPDBTab();
    // Each entry pairs a sheet name with a caption. A sheet that still has no child widget after
    // buildPDBTab gets a greyed, centred label instead, and a filled sheet is left alone.
    const char* frames[][2] = {
        {"TabPDB", "The product configurator"},
    };
    for (const auto& frame : frames) {
        QWidget* sheet = m_tabs.value(QString::fromLatin1(frame[0]));
        if (!sheet->findChildren<QWidget*>().isEmpty())
            continue;
        auto* label = new QLabel(QStringLiteral("<p style='font-size:large'>%1</p><p>This page is not available in this "
                                                "version.</p>")
                                     .arg(QString::fromLatin1(frame[1])),
                                 sheet);
        // The label's name is the sheet's name plus "Frame", for example "TabPDBFrame".
        label->setObjectName(QString::fromLatin1(frame[0]) + QStringLiteral("Frame"));
        label->setAlignment(Qt::AlignCenter);
        label->setEnabled(false);
        sheetLayout(sheet)->addWidget(label);
    }
}

} // namespace kiro
