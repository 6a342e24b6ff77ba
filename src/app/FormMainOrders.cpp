// The order commands of the main window: creating customer and purchase
// orders from the project of the selected node, and what the order tabs ask
// of the window.

#include "app/FormMain.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "data/Orders.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "dialogs/DlgAddr.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/pages/DlgSelProd.h"
#include "tree/pages/OrderPages.h"

#include <QStatusBar>

#include <memory>

namespace kiro {

namespace {

// Shorthand that turns the Latin-1 literals of this file into QString.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

void TFormMain::createOrders(bool purchase)
{
    if (!m_data || !m_treeProject)
        return;
    // Any node inside a project works, because orders are made for its root project.
    QTreeWidgetItem* node = RootNodeOf(selectedNode());
    const auto* info = NodeInfoAs<TProjInfo>(node);
    if (!info)
        return;
    // Kept as a string because the project node is looked up again by kind and ID after the
    // dialog.
    const QString projectID = info->ID;
    // The project's node and tabs, which position its tables.
    if (m_treeProject->currentItem() != node)
        m_treeProject->setCurrentItem(node);
    if (!PostPendingEdits())
        return;
    // Purchase orders are made only for a project whose customer passes ChkValidCustomer.
    if (purchase && !ChkValidCustomer(m_data->table(s("TableProjects"))))
        return;

    TOrderRun run(*m_data, purchase ? TOrderRun::Kind::Purchase : TOrderRun::Kind::Customer);
    try {
        // A database error while the rows are built ends the command with a message for the order
        // kind, followed by the error text.
        run.BuildRows(projectID);
    } catch (const db::DatabaseError& e) {
        MsgOK(s("%s\n\n%s"), {MsgText(purchase ? s("Could not create the purchase orders!")
                                                : s("Could not create the customer order!")),
                              e.message()});
        return;
    }
    // Either dialog is held through a pointer to TDlgSelProdCust, so one path handles both kinds.
    std::unique_ptr<TDlgSelProdCust> dialog = purchase ? std::make_unique<TDlgSelProdPurch>(run, this)
                                                       : std::make_unique<TDlgSelProdCust>(run, this);
    TranslateForm(*dialog);
    // Cancel has written nothing: the project and its tabs are as they were.
    if (ExecDialog(*dialog) != QDialog::Accepted)
        return;
    // Read before the dialog is destroyed by reset.
    const bool created = !dialog->createdOrders().isEmpty();
    dialog.reset();

    // The project is shown again even when no order was created. The order tab is activated only
    // when at least one order exists.
    if (QTreeWidgetItem* projectNode = FindNodeByKindAndID(*m_treeProject, NodeKindProject, projectID))
        ViewProject(projectNode);
    if (!created)
        return;
    const QString tab = purchase ? s("TabPurchaseOrder") : s("TabCustomerOrder");
    activateTab(tab);
    if (TOrderPage* page = purchase ? m_purchOrderPage : m_custOrderPage)
        page->orderList()->setFocus();
}

void TFormMain::orderFindAddress(TOrderPage& page, int addressBook)
{
    if (!m_data)
        return;
    // Indexed by addressBook, so any value outside 0 to 2 returns before the array is read.
    const char* const tables[] = {"TableCustomers", "TableSuppliers", "TableSales"};
    if (addressBook < 0 || addressBook > 2)
        return;
    QString id;
    // The callback captures the chosen row's ID, and a cancelled pick returns early.
    if (!PickAddress(*m_data, addressBook, [&id](db::Dataset& chosen) { id = chosen.fieldByName(s("ID")).asString(); },
                     this))
        return;
    // An address that is not found leaves the page unchanged.
    if (const std::optional<AddressRecord> record = FindAddress(*m_data, s(tables[addressBook]), id))
        page.ApplyAddress(*record);
}

void TFormMain::lastOrderDeleted(bool purchase)
{
    // With the last order of a kind deleted, its tab is hidden and the quotation tab takes its
    // place.
    setTabShown(purchase ? s("TabPurchaseOrder") : s("TabCustomerOrder"), false);
    activateTab(s("TabQuotation"));
}

} // namespace kiro
