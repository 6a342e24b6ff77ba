/*
 * Runs the product selection that turns a TOrderRun's rows into customer or purchase orders. The
 * customer dialog shows the rows through its own data source in a grid and lets Select all and
 * Select none change every row. On OK, done() first finishes any open edit, then FormCloseQuery
 * writes the orders once under a wait cursor; a failed write keeps the dialog open. The purchase
 * dialog adds one tab per supplier that filters the run's rows. The tabs are filled on the first
 * show, and the filter is removed again in FormClose.
 */
#include "tree/pages/DlgSelProd.h"

#include "app/ui/Translate.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/Orders.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "tree/pages/GridBehaviour.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Shows the hourglass while the write waits for the database.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TDlgSelProdCust::TDlgSelProdCust(TOrderRun& run, QWidget* parent)
    : TDlgSelProdCust(run, s("DlgSelProdCust"), s("I = Transfer product to customer order"), parent)
{
}

// The dialog owns a data source over the run's rows; the grid shows the rows through it.
TDlgSelProdCust::TDlgSelProdCust(TOrderRun& run, const QString& name, const QString& legend, QWidget* parent)
    : QDialog(parent)
    , m_run(run)
    , m_source(std::make_unique<db::DataSource>(&run.rows()))
{
    setObjectName(name);
    setWindowTitle(s("Select products"));
    m_layout = new QVBoxLayout(this);

    m_grid = new ThmDBGrid(this);
    m_grid->setObjectName(name + s("Grid"));
    // GridPreventAdding: the rows are the project's products, no others.
    m_grid->setPreventAdding(true);
    GridColumn qty = PageColumn(s("Qty"), s("Qty"), false, 60);
    m_grid->setColumns({CheckColumn(s("Select"), s("I")), PageColumn(s("Tag"), s("Tag"), true, 60),
                        PageColumn(s("Name"), s("Name"), true, 160),
                        PageColumn(s("Description"), s("Description"), true, 220), qty});
    m_grid->setDataSource(m_source.get());
    m_grid->setMinimumSize(560, 280);
    m_layout->addWidget(m_grid);

    auto* row = new QHBoxLayout;
    auto* all = new QPushButton(s("Select &all"), this);
    all->setObjectName(name + s("BtnAll"));
    auto* none = new QPushButton(s("Select &none"), this);
    none->setObjectName(name + s("BtnNone"));
    auto* legendLabel = new QLabel(legend, this);
    legendLabel->setObjectName(name + s("LblLegend"));
    row->addWidget(all);
    row->addWidget(none);
    row->addSpacing(12);
    row->addWidget(legendLabel, 1);
    m_layout->addLayout(row);
    connect(all, &QPushButton::clicked, this, &TDlgSelProdCust::SelectAllProducts);
    connect(none, &QPushButton::clicked, this, &TDlgSelProdCust::SelectNoProducts);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(s("BtnHelp"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });
    m_layout->addWidget(buttons);
}

TDlgSelProdCust::~TDlgSelProdCust()
{
    // Members are destroyed before QDialog deletes its child grid, so the grid is detached first;
    // otherwise it would still point at the freed m_source while being destroyed.
    m_grid->setDataSource(nullptr);
}

void TDlgSelProdCust::SelectAll(bool select)
{
    // A database error is shown in a message box instead of propagating out of the button's click
    // handler.
    try {
        m_run.SelectAll(select);
    } catch (const db::DatabaseError& e) {
        MsgOK(e.message());
    }
}

void TDlgSelProdCust::SelectAllProducts()
{
    SelectAll(true);
}

void TDlgSelProdCust::SelectNoProducts()
{
    SelectAll(false);
}

QString TDlgSelProdCust::failureMessage() const
{
    return s("Could not create the customer order!");
}

bool TDlgSelProdCust::FormCloseQuery(int result)
{
    if (result != QDialog::Accepted)
        return true; // Cancel writes nothing.
    TOrderRun::Outcome outcome;
    {
        WaitCursor wait;
        outcome = m_run.Write();
    }
    // The failure text and the engine's error are joined by a blank line; returning false keeps
    // the dialog open with the user's choices.
    if (!outcome.written) {
        MsgOK(s("%s\n\n%s"), {MsgText(failureMessage()), outcome.error});
        return false;
    }
    // Kept for createdOrders once the dialog has closed.
    m_created = outcome.orderIDs;
    // After the commit: nothing modal runs while the write lock is held.
    for (int i = 0; i < outcome.withoutCurrency.size(); ++i)
        MsgOK(s("Could not find any default currency!"));
    return true;
}

void TDlgSelProdCust::done(int result)
{
    try {
        // What the grid's editor holds belongs to the choice.
        if (m_run.rows().state() != db::DatasetState::Browse)
            m_run.rows().checkBrowseMode();
    } catch (const db::DatabaseError& e) {
        // An edit that cannot be posted blocks OK with its error, while Cancel or close discards
        // the edit and goes on closing.
        if (result == QDialog::Accepted) {
            MsgOK(e.message());
            return;
        }
        m_run.rows().cancel();
    }
    // A refused close leaves the dialog open, and FormClose runs only when the close goes ahead.
    if (!FormCloseQuery(result))
        return;
    FormClose();
    QDialog::done(result);
}

// --- purchase ------------------------------------------------------------------------------

TDlgSelProdPurch::TDlgSelProdPurch(TOrderRun& run, QWidget* parent)
    : TDlgSelProdCust(run, s("DlgSelProdPurch"), s("I = Products that will be transferred to purchase order"),
                      parent)
{
    // The supplier tab bar goes above the grid, with tabs sized to their text.
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(s("DlgSelProdPurchTabs"));
    m_tabs->setExpanding(false);
    m_layout->insertWidget(0, m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, &TDlgSelProdPurch::DlgSelProdPurchTabsChange);
}

void TDlgSelProdPurch::showEvent(QShowEvent* event)
{
    TDlgSelProdCust::showEvent(event);
    // FormShow runs only on the first show, so showing the dialog again does not rebuild the tabs
    // or reset the filter.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TDlgSelProdPurch::FormShow()
{
    try {
        // The filter is removed first so that Suppliers sees the suppliers of all rows.
        m_run.FilterSupplier(std::nullopt);
        m_suppliers = m_run.Suppliers();
    } catch (const db::DatabaseError& e) {
        MsgOK(e.message());
        return;
    }
    // Signals are blocked so that removing and adding tabs does not call DlgSelProdPurchTabsChange
    // with intermediate indices; the first tab is therefore applied explicitly below.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (const QString& supplier : std::as_const(m_suppliers))
        m_tabs->addTab(supplier.isEmpty() ? MsgText(s("(No supplier)")) : supplier);
    if (!m_suppliers.isEmpty()) {
        m_tabs->setCurrentIndex(0);
        DlgSelProdPurchTabsChange(0);
    }
}

void TDlgSelProdPurch::DlgSelProdPurchTabsChange(int index)
{
    // An index of -1 from an emptied bar, or any index past m_suppliers, is ignored.
    if (index < 0 || index >= m_suppliers.size())
        return;
    try {
        m_run.FilterSupplier(m_suppliers.at(index));
    } catch (const db::DatabaseError& e) {
        MsgOK(e.message());
    }
}

QString TDlgSelProdPurch::failureMessage() const
{
    return s("Could not create the purchase orders!");
}

bool TDlgSelProdPurch::FormCloseQuery(int result)
{
    // The write takes every chosen row, whichever tab shows.
    return TDlgSelProdCust::FormCloseQuery(result);
}

void TDlgSelProdPurch::FormClose()
{
    try {
        m_run.FilterSupplier(std::nullopt);
    } catch (const db::DatabaseError&) {
        // The rows go with the run.
    }
}

} // namespace kiro
