/*
 * Builds a product's detailed price tab with two inner tabs, Costs and Sales. Each side has a head
 * line with the product's unit figure and quotation currency, then a vertical splitter with the
 * price-row grid above the additional-cost grid, each grid followed by a product total. Both sides
 * read the same products, product-price and additional-cost sources of TFormData and differ only
 * in columns, totals and object-name prefixes. buildSide stores each side's rows panel and grids
 * in members, so it must run for both sides before UpdatePriceRowPanels. That method shows the
 * rows panels only while the price table holds rows. Choosing a currency writes it to the product
 * and then recalculates the product.
 */
#include "tree/pages/DetailedPricePage.h"

#include "controls/DBControls.h"
#include "controls/FieldLink.h"
#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Dataset.h"
#include "tree/pages/GridBehaviour.h"
#include "tree/pages/PageWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Wraps a Latin-1 literal; the object names, field names and captions in this file go through it.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Costs price rows: the PDB price, net price and NLLC figures are read only, while list price,
// discount, net currency and freight can be typed; ListPrice and ManualPrice hold text that is
// shown as a number.
QList<GridColumn> costPriceColumns()
{
    return {
        PageColumn(s("Description"), QString(), true, 180),
        PriceTextColumn(s("ListPrice"), s("PDB price"), true, kAmountFormat, 80),
        PriceTextColumn(s("ManualPrice"), s("List price"), false, kAmountFormat, 80),
        PageColumn(s("ListCurrency"), s("Curr."), true, 44),
        NumberColumn(s("Discount"), s("Disc%"), false, kPercentFormat, 50),
        NumberColumn(s("NetPrice"), s("Net price"), true, kAmountFormat, 80),
        PageColumn(s("_NET_CURR"), s("Curr."), false, 44),
        NumberColumn(s("FreightFactor"), s("Freight%"), false, kPercentFormat, 60),
        NumberColumn(s("NLLC"), s("NLLC/item"), true, kAmountFormat, 80),
        PageColumn(s("Qty"), QString(), true, 40),
        NumberColumn(s("SumNLLC"), s("NLLC"), true, kAmountFormat, 90),
    };
}

// Sales price rows start with the Show check box; contribution, local list price and second
// discount are editable, and the cost and price figures are read only.
QList<GridColumn> salesPriceColumns()
{
    return {
        CheckColumn(s("Show"), s("S")),
        PageColumn(s("Description"), QString(), true, 180),
        PageColumn(s("_ACC_NAME"), s("Comment"), true, 120),
        NumberColumn(s("NLLC"), s("NLLC/item"), true, kAmountFormat, 80),
        NumberColumn(s("Contribution"), s("Cont%"), false, kPercentFormat, 50),
        NumberColumn(s("BasePrice"), s("Baseprice"), true, kAmountFormat, 80),
        NumberColumn(s("LocalListPrice"), s("List price"), false, kAmountFormat, 80),
        NumberColumn(s("Discount2"), s("Disc%"), false, kPercentFormat, 50),
        NumberColumn(s("QuotPrice"), s("Price/item"), true, kAmountFormat, 80),
        PageColumn(s("Qty"), QString(), true, 40),
        NumberColumn(s("SumQuotPrice"), s("Price"), true, kAmountFormat, 90),
    };
}

// Additional costs on the costs side: every column except net price and NLLC can be typed, so the
// whole cost line is entered here.
QList<GridColumn> costAddColumns()
{
    return {
        CheckColumn(s("Show"), s("S")),
        PageColumn(s("Description"), s("Other"), false, 180),
        PriceTextColumn(s("ListPrice"), s("List price"), false, kAmountFormat, 80),
        PageColumn(s("_LIST_CURR"), s("Curr."), false, 44),
        NumberColumn(s("Discount"), s("Disc%"), false, kPercentFormat, 50),
        NumberColumn(s("NetPrice"), s("Net price"), true, kAmountFormat, 80),
        PageColumn(s("_NET_CURR"), s("Curr."), false, 44),
        NumberColumn(s("FreightFactor"), s("Freight%"), false, kPercentFormat, 60),
        NumberColumn(s("NLLC"), QString(), true, kAmountFormat, 80),
    };
}

// Additional costs on the sales side: the description, comment and the sales figures contribution,
// list price and discount are editable, while NLLC, base price and price are read only.
QList<GridColumn> salesAddColumns()
{
    return {
        CheckColumn(s("Show"), s("S")),
        PageColumn(s("Description"), s("Other"), false, 180),
        PageColumn(s("Comment"), QString(), false, 120),
        NumberColumn(s("NLLC"), QString(), true, kAmountFormat, 80),
        NumberColumn(s("Contribution"), s("Cont%"), false, kPercentFormat, 50),
        NumberColumn(s("BasePrice"), s("Baseprice"), true, kAmountFormat, 80),
        NumberColumn(s("LocalListPrice"), s("List price"), false, kAmountFormat, 80),
        NumberColumn(s("Discount2"), s("Disc%"), false, kPercentFormat, 50),
        NumberColumn(s("QuotPrice"), s("Price"), true, kAmountFormat, 80),
    };
}

// "Sum" and a product total at the right end of a line.
void addSum(QHBoxLayout& line, const QString& prefix, db::DataSource& products, const char* field, QWidget* parent)
{
    line.addStretch(1);
    line.addWidget(Caption(prefix + s("LblSum"), s("Sum"), parent));
    // The total is bound to the products source, so it follows whichever product is the current
    // record.
    ThmDBStatic* sum = FieldText(prefix + s("DataSum"), products, s(field), parent, kAmountFormat);
    sum->setMinimumWidth(100);
    line.addWidget(sum);
}

} // namespace

TDetailedPricePage::TDetailedPricePage(TFormData& data, QWidget* parent)
    : QWidget(parent)
    , m_data(data)
{
    setObjectName(s("TabDetPricePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(s("TabDetPricePages"));
    m_pages->addTab(buildSide(true), s("Costs"));
    m_pages->addTab(buildSide(false), s("Sales"));
    layout->addWidget(m_pages);
    // UpdatePriceRowPanels dereferences the panels that buildSide stored, so it can only run after
    // both tabs exist; running it here makes the first display match the table.
    UpdatePriceRowPanels();
}

QWidget* TDetailedPricePage::buildSide(bool costs)
{
    db::DataSource& products = m_data.source(s("SourceProducts"));
    db::DataSource& prices = m_data.source(s("SourceProdPrices"));
    db::DataSource& addCosts = m_data.source(s("SourceAddCosts"));
    // The prefix keeps the two sides' object names apart, e.g. "TabDetPriceCostDataUnit" on the
    // costs side and "TabDetPriceSalesDataUnit" on the sales side.
    const QString side = costs ? s("TabDetPriceCost") : s("TabDetPriceSales");

    auto* tab = new QWidget;
    tab->setObjectName(side);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 4, 2, 2);

    // Head line: the product's unit figure and its currency.
    auto* head = new QHBoxLayout;
    // The costs side shows TotalProdPriceNLLC and the sales side shows TotalProdPrice, both from
    // the current product.
    ThmDBStatic* unit = FieldText(side + s("DataUnit"), products, costs ? s("TotalProdPriceNLLC") : s("TotalProdPrice"),
                                  tab, kAmountFormat);
    unit->setMinimumWidth(100);
    head->addWidget(Caption(side + s("LblUnit"), costs ? s("NLLC/unit") : s("Price/unit"), tab, unit));
    head->addWidget(unit);
    head->addSpacing(24);
    auto* currency = new TDBListCombo(false, tab);
    currency->setObjectName(costs ? s("TabDetPriceDataProdCurr1") : s("TabDetPriceDataProdCurr2"));
    if (costs)
        currency->setToolTip(s("Qutotation currency"));
    currency->setDataField(s("ProdCurrency"));
    // The entries are the project's currencies, supplied by a lambda so they are asked of m_data
    // rather than fixed at construction.
    currency->setListProvider([this] { return m_data.GetProjCurrencies(); });
    currency->setMinimumWidth(80);
    currency->setDataSource(&products);
    // A chosen currency goes through TabDetPriceUpdatePrice, which posts it and recalculates the
    // product; the result is not used here.
    connect(currency, &TDBListCombo::chosen, this, [this](const QString& c) { TabDetPriceUpdatePrice(c); });
    head->addWidget(Caption(side + s("LblCurrency"), s("Quot. currency"), tab, currency));
    head->addWidget(currency);
    head->addStretch(1);
    layout->addLayout(head);

    // The lambda reads m_openDiscounts each time ConnectTitleClicks calls it on a title click, so
    // a handler assigned after construction still takes effect.
    auto hooks = [this] {
        TitleClickHooks h;
        h.openDiscounts = m_openDiscounts;
        return h;
    };
    auto* splitter = new QSplitter(Qt::Vertical, tab);
    splitter->setObjectName(side + s("Splitter"));
    // With collapsing off, neither grid can be squeezed to nothing by dragging the handle.
    splitter->setChildrenCollapsible(false);

    // Price rows.
    auto* rowsPanel = new QWidget(splitter);
    rowsPanel->setObjectName(costs ? s("PanelDetailedPriceCosts") : s("PanelDetailedPriceSales"));
    auto* rowsLayout = new QVBoxLayout(rowsPanel);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    ThmDBGrid* rows = PageGrid(costs ? s("TabDetPriceCostGridProds") : s("TabDetPriceSalesGridProds"), prices,
                               costs ? costPriceColumns() : salesPriceColumns(), rowsPanel);
    // Only the price rows get the alternate/add-option row colouring.
    DrawAltAddGrid(*rows);
    ConnectTitleClicks(m_data, *rows, TFormData::PriceGrid::ProductPrices, hooks);
    auto currencies = [this] { return m_data.GetProjCurrencies(); };
    // Only the costs side lets columns be dragged out and lets the net currency be picked from the
    // project's currency list.
    if (costs) {
        RemoveColumnsDraggedOut(*rows);
        LookupPickColumn(*rows, s("_NET_CURR"), s("NetCurrency"), currencies);
    }
    rowsLayout->addWidget(rows, 1);
    auto* rowsSum = new QHBoxLayout;
    addSum(*rowsSum, side + s("Prods"), products, costs ? "TotalPriceNLLC" : "TotalPrice", rowsPanel);
    rowsLayout->addLayout(rowsSum);
    splitter->addWidget(rowsPanel);

    // Additional costs.
    auto* addsPanel = new QWidget(splitter);
    addsPanel->setObjectName(side + s("PanelAdds"));
    auto* addsLayout = new QVBoxLayout(addsPanel);
    addsLayout->setContentsMargins(0, 0, 0, 0);
    ThmDBGrid* adds = PageGrid(costs ? s("TabDetPriceCostGridAdds") : s("TabDetPriceSalesGridAdds"), addCosts,
                               costs ? costAddColumns() : salesAddColumns(), addsPanel);
    ConnectTitleClicks(m_data, *adds, TFormData::PriceGrid::AddCosts, hooks);
    if (costs) {
        LookupPickColumn(*adds, s("_LIST_CURR"), s("ListCurrency"), currencies);
        LookupPickColumn(*adds, s("_NET_CURR"), s("NetCurrency"), currencies);
    }
    addsLayout->addWidget(adds, 1);
    auto* addsSum = new QHBoxLayout;
    addsSum->addWidget(EditNavigator(side + s("NavAdds"), addCosts, addsPanel));
    addSum(*addsSum, side + s("Adds"), products, costs ? "TotalAddCostNLLC" : "TotalAddCost", addsPanel);
    addsLayout->addLayout(addsSum);
    splitter->addWidget(addsPanel);
    // Extra height is shared 3:2 between the price rows and the additional costs.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    // Kept so UpdatePriceRowPanels and the page's accessors can reach each side's widgets.
    if (costs) {
        m_costPanel = rowsPanel;
        m_costPrices = rows;
        m_costAdds = adds;
    } else {
        m_salesPanel = rowsPanel;
        m_salesPrices = rows;
        m_salesAdds = adds;
    }
    return tab;
}

void TDetailedPricePage::UpdatePriceRowPanels()
{
    // findTable may return null; a missing, closed or empty price table hides both rows panels.
    const db::Dataset* prices = m_data.findTable(s("TableProdPrices"));
    const bool any = prices && prices->isActive() && !prices->isEmpty();
    m_costPanel->setVisible(any);
    m_salesPanel->setVisible(any);
}

bool TDetailedPricePage::priceRowPanelsShown() const
{
    // isHidden reflects only explicit hiding, so the answer holds even while the page itself is
    // off screen; it is true only when both sides show their panels.
    return !m_costPanel->isHidden() && !m_salesPanel->isHidden();
}

bool TDetailedPricePage::TabDetPriceUpdatePrice(const QString& currency)
{
    db::Dataset& products = m_data.table(s("TableProducts"));
    // Nothing is written without an active, non-empty products table and a non-empty currency.
    if (!products.isActive() || products.isEmpty() || currency.isEmpty())
        return false;
    bool stored = false;
    runGuarded([&] {
        // An edit or insert already open is reused rather than restarted, so its pending changes
        // are posted together with the currency.
        const bool editing =
            products.state() == db::DatasetState::Edit || products.state() == db::DatasetState::Insert;
        if (!editing && !products.edit())
            return;
        products.fieldByName(s("ProdCurrency")).setValue(currency);
        stored = products.post();
    });
    // The product is recalculated only after a successful post; the result is true only when the
    // post and the recalculation both succeed.
    return stored && m_data.RecalculateProduct();
}

} // namespace kiro
