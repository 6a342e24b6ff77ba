// The price calculation of the data module: price rows, product totals,
// quotation lines, project totals, order rows; the bulk recalculations of
// the main window; the unit conversion of technical values.

#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/FieldValueError.h"
#include "db/Query.h"

#include <QSet>

#include <cmath>
#include <functional>
#include <unordered_map>

namespace kiro {

namespace {

using db::DatasetEvent;
using db::DatasetState;

// Turns a literal into a QString by Latin-1. Every table, field, source and SQL name in this file
// passes through it, so those names must stay within Latin-1.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Sets a flag for the lifetime of the guard; a guard made while the flag is
// already set has not entered and leaves the flag to its owner.
class Reentry {
public:
    // m_entered is true only when the flag was clear on entry. Example: UpdateDetailedPrice sets
    // detailedPrice, and its own writes fire the field handlers, which call UpdateDetailedPrice
    // again. That inner guard finds the flag set, reports false and returns, and its destructor
    // leaves the flag to the outer call.
    explicit Reentry(bool& flag)
        : m_flag(flag)
        , m_entered(!flag)
    {
        m_flag = true;
    }
    ~Reentry()
    {
        // Only the guard that set the flag clears it, so an inner refused guard cannot end the
        // outer call's protection early.
        if (m_entered)
            m_flag = false;
    }
    Reentry(const Reentry&) = delete;
    Reentry& operator=(const Reentry&) = delete;
    // Callers test the guard right after making it and return at once when it has not entered.
    explicit operator bool() const { return m_entered; }

private:
    bool& m_flag;
    bool m_entered;
};

// Detaches a data source's data-change handler for its lifetime.
class DetachedDataChange {
public:
    // The handler is saved before it is cleared, so the destructor can put the exact previous
    // chain back. This holds even when the guarded code throws.
    explicit DetachedDataChange(db::DataSource& source)
        : m_source(source)
        , m_handler(source.onDataChange())
    {
        m_source.setOnDataChange({});
    }
    // Restoring in the destructor means an exception thrown while defaults are written cannot
    // leave the data source without its handler.
    ~DetachedDataChange() { m_source.setOnDataChange(m_handler); }
    DetachedDataChange(const DetachedDataChange&) = delete;
    DetachedDataChange& operator=(const DetachedDataChange&) = delete;

private:
    db::DataSource& m_source;
    db::DataSource::DataChangeHandler m_handler;
};

// Suspends the bound controls of a dataset for its lifetime.
class ControlsOff {
public:
    // The enable call sits in the destructor, so a walk that throws part way still gives the
    // dataset's controls back.
    explicit ControlsOff(db::Dataset& d)
        : m_d(d)
    {
        m_d.disableControls();
    }
    ~ControlsOff() { m_d.enableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    db::Dataset& m_d;
};

// Holds details of the products and accessories that a walk over the
// products does not look at (see Dataset::holdMasterLink) for its lifetime.
class HeldDetails {
public:
    // Names that are not found, and tables that are closed, are skipped. Only the datasets that
    // were actually held go into m_held and are released later.
    HeldDetails(TFormData& data, std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            if (db::Dataset* d = data.findTable(s(name)); d && d->isActive()) {
                d->holdMasterLink();
                m_held.push_back(d);
            }
        }
    }
    ~HeldDetails()
    {
        // Masters before their details: an accessory's details follow the
        // accessory the product's list ends on.
        for (db::Dataset* d : m_held) {
            // Each release is tried on its own. A failing one does not stop the rest, and the
            // destructor never throws while an exception is already unwinding.
            try {
                d->releaseMasterLink();
            } catch (const db::DatabaseError&) {
                // The view shows the rows it had; the next move of its master mends it.
            }
        }
    }
    HeldDetails(const HeldDetails&) = delete;
    HeldDetails& operator=(const HeldDetails&) = delete;

private:
    std::vector<db::Dataset*> m_held;
};

// Insert counts as editing too, so ensureEditing leaves a row being inserted in Insert instead of
// calling edit on it.
bool editing(const db::Dataset& d)
{
    return d.state() == DatasetState::Edit || d.state() == DatasetState::Insert;
}

void ensureEditing(db::Dataset& d)
{
    if (!editing(d))
        d.edit();
}

// A field named by a literal: the handlers name their fields so on every
// row of a walk. Where the field was is kept per table and literal and
// checked against its name (a table opened again may have its columns in
// another order), which costs less than looking the name up.
db::Field fld(db::Dataset& d, const char* name)
{
    // The key is the dataset's address and the literal's address, not the literal's text. Two
    // equal literals at different addresses therefore get separate entries.
    struct Place {
        const db::Dataset* dataset;
        const char* name;
        bool operator==(const Place&) const = default;
    };
    struct PlaceHash {
        size_t operator()(const Place& p) const
        {
            // A plain combination of the two pointer hashes, enough to spread the few table and
            // literal pairs of this file.
            return std::hash<const void*>()(p.dataset) * 31 + std::hash<const void*>()(p.name);
        }
    };
    // A function-local static shared by every caller and never cleared. An entry that has gone
    // stale is caught by the checks below and overwritten.
    static std::unordered_map<Place, int, PlaceHash> places;
    const Place place{&d, name};
    // The cached index is used only if it is still inside the table's field count and the field
    // there still has the expected name. Otherwise the name is looked up again.
    if (const auto it = places.find(place); it != places.end() && it->second < d.fieldCount()) {
        db::Field f = d.field(it->second);
        if (f.name() == QLatin1String(name))
            return f;
    }
    // This is the slow path: the first use of a table and literal pair, or a table whose columns
    // moved since the index was stored.
    db::Field f = d.fieldByName(s(name));
    // The fresh index replaces any stale one, so the next call for this pair takes the fast path.
    places[place] = f.index();
    return f;
}

QString str(db::Dataset& d, const char* name)
{
    return fld(d, name).asString();
}

void set(db::Dataset& d, const char* name, const QVariant& value)
{
    fld(d, name).setValue(value);
}

// A field read as a number: empty counts as 0, a value that does not
// convert as `unconvertible`.
double num(const db::Field& f, double unconvertible = 0.0)
{
    // An invalid or null field gives 0 whatever `unconvertible` is. Example: num(factor, 1.0) on a
    // null Factor returns 0, not 1. That is why UpdateCurrencies treats an empty factor like a
    // factor of 0.
    if (!f.isValid() || f.isNull())
        return 0.0;
    // Text and memo fields are parsed as text. Anything that does not parse falls back to
    // `unconvertible`.
    if (f.type() == db::FieldType::Text || f.type() == db::FieldType::Memo)
        return toNumber(f.asString()).value_or(unconvertible);
    // asFloat can throw DatabaseError. That case, like infinity or NaN, also yields
    // `unconvertible`.
    try {
        const double v = f.asFloat();
        return std::isfinite(v) ? v : unconvertible;
    } catch (const db::DatabaseError&) {
        return unconvertible;
    }
}

double num(db::Dataset& d, const char* name, double unconvertible = 0.0)
{
    return num(fld(d, name), unconvertible);
}

// Arithmetic that cannot fail: what would be an error gives 0.
double finiteOrZero(double v)
{
    // NaN and both infinities become 0. Every computed amount in this file is stored through this
    // or divideOrZero, so no non-finite value reaches a field.
    return std::isfinite(v) ? v : 0.0;
}

double divideOrZero(double a, double b)
{
    // A zero divisor gives 0 instead of infinity. Example: a currency whose OneToOne is 0 makes
    // GetCurrFact return 0 rather than an infinite factor.
    return b == 0 ? 0.0 : finiteOrZero(a / b);
}

bool isEmptyId(const QString& id)
{
    // Whitespace-only counts as empty. This matches the SQL test TRIM(AccessoryID) = '' that
    // productTotals uses for a product's own rows.
    return id.trimmed().isEmpty();
}

// The previous handler runs first, then the new one. Chaining the same event twice would run
// `mine` twice, which bindPricingHandlers prevents with m_pricing.bound.
void chainEvent(db::Dataset& d, DatasetEvent event, const db::DatasetHandler& mine)
{
    const db::DatasetHandler previous = d.handler(event);
    d.setHandler(event, [previous, mine](db::Dataset& x) {
        if (previous)
            previous(x);
        mine(x);
    });
}

void chainField(db::Dataset& d, const char* name, const std::function<void(db::Dataset&)>& mine)
{
    // A table that lacks the named field simply gets no handler for it. This lets one field list
    // serve tables with slightly different columns.
    db::Field f = d.findField(s(name));
    if (!f.isValid())
        return;
    const db::FieldChangeHandler previous = f.onChange();
    // The new handler gets the field and calls `mine` with the field's owning dataset. A field
    // with no dataset only runs the previous handler.
    f.setOnChange([previous, mine](db::Field x) {
        if (previous)
            previous(x);
        if (db::Dataset* owner = x.dataset())
            mine(*owner);
    });
}

// Runs a statement whose result is one row of sums; null sums read as 0.
std::vector<double> sums(db::Query& q, const QString& sql, const QVariantList& parameters, int columns)
{
    // The query is closed first so that a query left from an earlier statement can take new SQL.
    // Parameters are bound by position, in list order.
    q.close();
    q.setSql(sql);
    for (int i = 0; i < parameters.size(); ++i)
        q.bindValue(i, parameters[i]);
    q.open();
    // The result is sized to `columns` and filled with zeros, so a statement returning no row
    // gives all zeros.
    std::vector<double> result(size_t(columns), 0.0);
    if (!q.eof()) {
        for (int i = 0; i < columns; ++i)
            result[size_t(i)] = finiteOrZero(q.field(i).value().toDouble());
    }
    // The query is closed after reading, so the shared named query is free for the next call.
    q.close();
    return result;
}

// Positions of the rows of a dataset that a walk returns to.
class KeepPosition {
public:
    // The bookmark is taken when the guard is made. Walks create it before moving to the first
    // row.
    explicit KeepPosition(db::Dataset& d)
        : m_d(d)
        , m_mark(d.bookmark())
    {}
    // Back to the remembered row, or the first when it is gone.
    void restore()
    {
        // A dataset closed during the walk is left alone.
        if (!m_d.isActive())
            return;
        // A bookmarked row deleted during the walk, such as a price row UpdatePrice removed, makes
        // the dataset go to its first row instead.
        if (m_mark.isValid() && m_d.bookmarkValid(m_mark))
            m_d.gotoBookmark(m_mark);
        else
            m_d.first();
    }

private:
    db::Dataset& m_d;
    db::Bookmark m_mark;
};

// The customer price of a quotation line (TotalPriceQuotRounded) is an
// amount in the line's currency: when the line changes currency it is
// converted with it, unless the factor cannot be formed (a currency is
// missing), in which case it stays as the user entered it.
void convertCustomerPrice(TFormData& data, db::Dataset& line, const QString& from, const QString& to)
{
    // A rounded price at or near zero means no customer price was entered, the same test
    // UpdateProjectPriceProducts uses. There is nothing to convert then. Example: rounded 200 with
    // factor 0.5 becomes 100.
    const double rounded = num(line, "TotalPriceQuotRounded");
    if (std::fabs(rounded) <= 0.000001 || from == to)
        return;
    const double f = data.GetCurrFact(from, to);
    // A factor of 0 is what GetCurrFact returns when a currency is unknown. In that case the
    // entered price is kept.
    if (f != 0)
        set(line, "TotalPriceQuotRounded", finiteOrZero(rounded * f));
}

} // namespace

// --- binding ------------------------------------------------------------------------

void TFormData::bindPricingHandlers()
{
    // Binding runs once per data module. Every chainEvent call below would otherwise wrap the
    // handlers in another layer and run each of them again.
    if (m_pricing.bound)
        return;
    m_pricing.bound = true;

    db::Dataset& projects = table(s("TableProjects"));
    // These calculated fields hold no stored values. TableProjectsCalcFields fills them each time
    // the dataset calculates a row.
    for (const char* calc : {"_TOTAL_PROJ_PRICE", "_TOTAL_PROJ_NLLC", "_TOTAL_CONTRIB", "_TOTAL_CONTRIB_PERCENT"})
        projects.addCalculatedField(db::FieldDef::floating(s(calc)));
    chainEvent(projects, DatasetEvent::OnCalcFields, [this](db::Dataset& d) { TableProjectsCalcFields(d); });

    // Field handlers belong to the fields of an open table, which are made
    // anew at every open: they are bound whenever the table opens.
    for (const char* name :
         {"TableSystemCurrencies", "TableCurrencies", "TableProdPrices", "TableAccPrices", "TableAddCosts",
          "TableProducts", "TableProjAddCosts", "TableProjPackTrans", "TableCustOrdRows", "TablePurchOrdRows",
          "TableAccessories", "TableProdTechData", "TableAccTechData"}) {
        // Each table gets an AfterOpen hook that binds its field handlers on every open. A table
        // that is already open is bound at once, because its AfterOpen has passed.
        db::Dataset& t = table(s(name));
        chainEvent(t, DatasetEvent::AfterOpen, [this](db::Dataset& d) { bindPricingFields(d); });
        if (t.isActive())
            bindPricingFields(t);
    }

    // The lambda chains a member handler onto a table event. The member pointer is captured with
    // `this`, so the handler runs on this data module.
    auto bind = [this](const char* name, DatasetEvent event, void (TFormData::*handler)(db::Dataset&)) {
        chainEvent(table(s(name)), event, [this, handler](db::Dataset& d) { (this->*handler)(d); });
    };
    // Both views of DetailPrices total the product: a row posted through
    // the accessory's view counts as much as one posted through the
    // product's.
    bind("TableProdPrices", DatasetEvent::AfterPost, &TFormData::TableProdPricesAfterPost);
    // Both views run the same handler. It reads the row's ProductID and AccessoryID, so the view
    // the row came through does not matter.
    bind("TableAccPrices", DatasetEvent::AfterPost, &TFormData::TableProdPricesAfterPost);
    // A deleted price row leaves the totals as soon as it is gone.
    for (const char* name : {"TableProdPrices", "TableAccPrices"}) {
        // The accessory of the row about to go is noted before the delete, because AfterDelete no
        // longer has the row. priceRowDeleted reads this value and clears it.
        chainEvent(table(s(name)), DatasetEvent::BeforeDelete,
                   [this](db::Dataset& d) { m_pricing.deletingAccessory = str(d, "AccessoryID"); });
        chainEvent(table(s(name)), DatasetEvent::AfterDelete, [this](db::Dataset&) { priceRowDeleted(); });
    }
    // A deleted product leaves the project's sums at once.
    chainEvent(table(s("TableProducts")), DatasetEvent::AfterDelete, [this](db::Dataset&) {
        m_pricing.pendingProjectTotals = true;
        if (m_pricing.deferProjectTotals == 0)
            projectProductTotals();
    });
    bind("TableAddCosts", DatasetEvent::AfterPost, &TFormData::TableAddCostsAfterPost);
    // Totals are summed by SQL from the rows still in the file, so the after-post handler also
    // serves after a delete.
    bind("TableAddCosts", DatasetEvent::AfterDelete, &TFormData::TableAddCostsAfterPost);
    bind("TableAddCosts", DatasetEvent::OnNewRecord, &TFormData::TableAddCostsNewRecord);
    bind("TableProjAddCosts", DatasetEvent::OnNewRecord, &TFormData::TableProjAddCostsNewRecord);
    bind("TableProjPackTrans", DatasetEvent::OnNewRecord, &TFormData::TableProjPackTransNewRecord);
    bind("TableProducts", DatasetEvent::AfterPost, &TFormData::TableProductsAfterPost);
    bind("TableProjAddCosts", DatasetEvent::AfterPost, &TFormData::TableProjAddCostsAfterPost);
    bind("TableProjAddCosts", DatasetEvent::AfterDelete, &TFormData::TableProjAddCostsAfterPost);
    bind("TableProjPackTrans", DatasetEvent::AfterPost, &TFormData::TableProjPackTransAfterPost);
    bind("TableProjPackTrans", DatasetEvent::AfterDelete, &TFormData::TableProjPackTransAfterPost);
    bind("TableCustOrdRows", DatasetEvent::AfterPost, &TFormData::TableCustOrdRowsAfterPost);
    bind("TablePurchOrdRows", DatasetEvent::AfterPost, &TFormData::TablePurchOrdRowsAfterPost);

    // This does for data sources what chainEvent does for dataset events: the previous data-change
    // handler runs first, then the member handler.
    auto onDataChange = [this](const char* name, void (TFormData::*handler)(db::DataSource&, const QString&)) {
        db::DataSource& src = source(s(name));
        const db::DataSource::DataChangeHandler previous = src.onDataChange();
        src.setOnDataChange([this, previous, handler](db::DataSource& x, const QString& field) {
            if (previous)
                previous(x, field);
            (this->*handler)(x, field);
        });
    };
    onDataChange("SourceAddCosts", &TFormData::SourceAddCostsDataChange);
    onDataChange("SourceProjAddCosts", &TFormData::SourceProjAddCostsDataChange);
    onDataChange("SourceProjPackTrans", &TFormData::SourceProjPackTransDataChange);

    // The unit selectors: the units of the current unit type's type (units
    // dialog) and of the technical-data row being edited (technical-data
    // grids). Their views switch Filtered on while they show them.
    db::Dataset& unitTypes = table(s("TableUnitTypes"));
    // With no unit type current, every unit is refused, so the filtered view is empty. The type
    // names are compared without regard to case.
    table(s("TableUnits")).setOnFilterRecord([&unitTypes](db::Dataset& units) {
        if (!unitTypes.isActive() || unitTypes.isEmpty())
            return false;
        return units.fieldByName(s("UnitType"))
                   .asString()
                   .compare(unitTypes.fieldByName(s("Type")).asString(), Qt::CaseInsensitive) == 0;
    });
    // The technical-data filter is a member function so it can follow the row being edited or the
    // override TableProdTechDataUnitChange sets.
    table(s("TableUnitsTechData")).setOnFilterRecord([this](db::Dataset& units) { return unitsTechDataFilter(units); });
}

void TFormData::bindPricingFields(db::Dataset& t)
{
    // The table's name decides which field handlers it gets. A table not named in any branch gets
    // none.
    const QString name = t.name();
    auto each = [&t](std::initializer_list<const char*> fields, const std::function<void(db::Dataset&)>& handler) {
        for (const char* f : fields)
            chainField(t, f, handler);
    };
    if (name == QLatin1String("TableSystemCurrencies") || name == QLatin1String("TableCurrencies")) {
        // A change to Factor or Rate recomputes OneToOne, the value GetCurrFact and orderRowPrice
        // convert with.
        each({"Factor", "Rate"}, [this](db::Dataset& d) { UpdateCurrencies(d); });
    } else if (name == QLatin1String("TableProdPrices") || name == QLatin1String("TableAccPrices")) {
        // Any input of a price row's calculation reruns it. UpdateDetailedPrice then posts the
        // row, and the post totals the product.
        each({"ListPrice", "ManualPrice", "Discount", "NetCurrency", "FreightFactor", "Contribution", "LocalListPrice",
              "Discount2", "QuotCurrency"},
             [this](db::Dataset& d) { UpdateDetailedPrice(d); });
    } else if (name == QLatin1String("TableAddCosts")) {
        // The additional-cost rows have no ManualPrice, so their list has none. ListCurrency is
        // watched there instead.
        each({"ListPrice", "ListCurrency", "Discount", "NetCurrency", "FreightFactor", "Contribution", "LocalListPrice",
              "Discount2", "QuotCurrency"},
             [this](db::Dataset& d) { UpdateDetailedAddCosts(d); });
    } else if (name == QLatin1String("TableProducts") || name == QLatin1String("TableProjAddCosts") ||
               name == QLatin1String("TableProjPackTrans")) {
        // The quotation-line inputs rerun the line calculation. ProdCurrency is watched only on
        // the two project cost tables, not on TableProducts.
        each({"Qty", "TotalProdPrice", "TotalPriceComm", "TotalPriceFactorA", "TotalPriceFactorB",
              "TotalPriceQuotRounded"},
             [this](db::Dataset& d) { UpdateProjectPriceProducts(d); });
        if (name != QLatin1String("TableProducts"))
            each({"ProdCurrency"}, [this](db::Dataset& d) { UpdateProjectPriceProducts(d); });
        // TotalCurrency goes through UpdateProjectPrice, which runs the same line calculation.
        each({"TotalCurrency"}, [this](db::Dataset& d) { UpdateProjectPrice(d); });
    } else if (name == QLatin1String("TableCustOrdRows")) {
        // Changing Price or Qty on an order row recomputes its TotalPrice in the order's currency.
        each({"Price", "Qty"}, [this](db::Dataset& d) { UpdateCustPriceProducts(d); });
    } else if (name == QLatin1String("TablePurchOrdRows")) {
        each({"Price", "Qty"}, [this](db::Dataset& d) { UpdatePurchPriceProducts(d); });
    } else if (name == QLatin1String("TableAccessories")) {
        each({"Qty"}, [this](db::Dataset& d) { TableAccessoriesQtyChange(d); });
    } else if (name == QLatin1String("TableProdTechData") || name == QLatin1String("TableAccTechData")) {
        // A unit change on a technical-data row converts its value into the new unit.
        each({"Unit"}, [this](db::Dataset& d) { TableProdTechDataUnitChange(d); });
    }
}

void TFormData::setReselectNodeHook(std::function<void()> hook)
{
    // SetColumnInAllRows calls the hook after every bulk write. An empty hook is skipped there.
    m_reselectNodeHook = std::move(hook);
}

void TFormData::refreshLabel(int kind, const QString& id)
{
    // An empty ID emits nothing. Kind 2 emits the product signal, and every other kind, as 4 from
    // TableAccessoriesQtyChange, emits the accessory one.
    if (id.isEmpty())
        return;
    if (kind == 2)
        emit productLabelChanged(id);
    else
        emit accessoryLabelChanged(id);
}

// --- transactions -------------------------------------------------------------------

void TFormData::atomically(const std::function<void()>& work)
{
    // Every write of the pricing handlers goes through here. Work done outside any bulk operation
    // is committed or taken back as one unit.
    db::Connection& projects = database(s("DatabaseProjects"));
    // The shortcut needs both a bulk operation of this module and an open transaction. A bulk
    // operation with no transaction open still gets one below.
    if (m_pricing.batch > 0 && projects.transactionDepth() > 0) {
        // Inside a bulk operation of our own: its transaction takes back
        // everything on a failure, a savepoint per row would only cost.
        work();
        return;
    }
    db::Transaction transaction(projects);
    try {
        work();
        transaction.commit();
    } catch (...) {
        try {
            transaction.rollback();
        } catch (const db::DatabaseError&) {
            // The connection is gone; the tables are re-read below anyway.
        }
        // After a rollback the tables still hold the values that were written in memory.
        // Re-reading them makes the views match the file again before the caller sees the error.
        resyncPricingTables();
        throw;
    }
}

void TFormData::resyncPricingTables()
{
    // Masters first, so that a detail re-reads for the row its master is on.
    for (const char* name :
         {"TableProjects", "TableCurrencies", "TableDiscMarg", "TableProducts", "TableAccessories", "TableProdPrices",
          "TableAccPrices", "TableAddCosts", "TableProjAddCosts", "TableProjPackTrans", "TableCustOrders",
          "TableCustOrdRows", "TablePurchOrders", "TablePurchOrdRows", "TableProdTechData", "TableAccTechData"}) {
        db::Dataset& t = table(s(name));
        // Closed tables are skipped, so this can run whatever views happen to be open.
        if (!t.isActive())
            continue;
        try {
            // cancel discards an edit or insert still pending. Without it, refresh would meet a
            // row that is not in browse mode.
            t.cancel();
            t.refresh();
        } catch (const db::DatabaseError&) {
            // The failure being reported matters more than this one.
        }
    }
}

void TFormData::withPricingFailuresThrown(const std::function<void()>& work)
{
    // This is a counter, not a flag, so nested uses work. runPricingOperation rethrows while it is
    // above 0, instead of showing its own message.
    ++m_pricing.throwFailures;
    try {
        work();
    } catch (...) {
        // The counter is lowered on both paths, so a failure does not leave later operations
        // rethrowing.
        --m_pricing.throwFailures;
        throw;
    }
    --m_pricing.throwFailures;
}

bool TFormData::runPricingOperation(const QString& operation, const std::function<void()>& work)
{
    // batch counts nested bulk operations. While it is above 0, atomically reuses the open
    // transaction and projectProductTotals only marks the project as stale.
    ++m_pricing.batch;
    try {
        // The project row is written after every line; its views are told
        // once, at the end. It never moves meanwhile, so its details stay.
        db::Dataset& projects = table(s("TableProjects"));
        // With the project's controls suspended for the whole work, the many project posts do not
        // each repaint the bound views.
        if (projects.isActive()) {
            ControlsOff off(projects);
            atomically(work);
        } else {
            atomically(work);
        }
    } catch (const db::DatabaseError& e) {
        // On failure, atomically has already re-read TableProjects, so the pending refresh is
        // dropped. The progress display is hidden before any message is shown.
        --m_pricing.batch;
        m_pricing.projectsStale = false;
        HideProgress();
        if (m_pricing.throwFailures > 0)
            throw;
        // The message joins the operation's own text and the engine's message, then false tells
        // the caller nothing was written.
        MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(operation), e.message()});
        return false;
    }
    // Only the outermost operation refreshes. Passing TableProdPrices as the view that wrote means
    // only TableAccPrices is re-read, and only if it is browsing.
    if (m_pricing.batch == 1) {
        try {
            refreshOtherPriceView(&table(s("TableProdPrices")));
        } catch (const db::DatabaseError& e) {
            // This failure comes after atomically returned, so the work itself is not taken back
            // by this path. It is only reported, or rethrown.
            --m_pricing.batch;
            if (m_pricing.throwFailures > 0)
                throw;
            MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(operation), e.message()});
            return false;
        }
    }
    // Leaving the outermost level reads TableProjects once, if any project post happened during
    // the operation. std::exchange clears the mark in the same step.
    if (--m_pricing.batch == 0 && std::exchange(m_pricing.projectsStale, false)) {
        db::Dataset& projects = table(s("TableProjects"));
        try {
            if (projects.isActive())
                projects.refresh();
        } catch (const db::DatabaseError& e) {
            if (m_pricing.throwFailures > 0)
                throw;
            MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(operation), e.message()});
            return false;
        }
    }
    return true;
}

// --- currencies -----------------------------------------------------------------------

double TFormData::GetCurrFact(const QString& from, const QString& to)
{
    // The factor is OneToOne(from) divided by OneToOne(to). Example: OneToOne 2.0 to 0.5 gives 4.
    // A closed table, an unknown currency or a zero divisor gives 0, even when from equals to.
    db::Dataset& currencies = table(s("TableCurrencies"));
    if (!currencies.isActive())
        return 0.0;
    const QVariant a = currencyOneToOne(currencies, from);
    const QVariant b = currencyOneToOne(currencies, to);
    if (!a.isValid() || !b.isValid())
        return 0.0;
    return divideOrZero(a.toDouble(), b.toDouble());
}

QVariant TFormData::currencyOneToOne(db::Dataset& currencies, const QString& name)
{
    // Every price row asks for the same few currencies; the answers hold
    // until a row of the table is written, re-read or filtered, all of which
    // move its generation.
    if (m_pricing.currencyTable != &currencies || m_pricing.currencyGeneration != currencies.generation()) {
        m_pricing.oneToOne.clear();
        m_pricing.currencyTable = &currencies;
        m_pricing.currencyGeneration = currencies.generation();
    }
    if (const auto it = m_pricing.oneToOne.constFind(name); it != m_pricing.oneToOne.cend())
        return it.value();
    // An invalid result from the lookup is cached as well, so a currency the table lacks is not
    // searched again until the generation moves.
    const QVariant value = currencies.lookup(s("Name"), name, s("OneToOne"));
    m_pricing.oneToOne.insert(name, value);
    return value;
}

void TFormData::UpdateCurrencies(db::Dataset& currencies)
{
    // Writing Factor back below would fire the Factor handler again. The guard makes that inner
    // call return.
    Reentry guard(m_pricing.currencies);
    if (!guard)
        return;
    db::Field factor = fld(currencies, "Factor");
    // A null or empty factor reads as 0, because num returns 0 for null, and so is refused. Text
    // that does not convert reads as 1.0.
    const double f = num(factor, 1.0);
    if (f == 0) {
        // Rate / 0 has no value: the factor the row had stays.
        double previous = 1.0;
        // recNo is 1-based, and rowValue takes a 0-based row. The stored value is read only in
        // Edit, since a row being inserted has nothing stored. A stored 0, or no stored value,
        // falls back to 1.0.
        const int row = currencies.recNo() - 1;
        if (currencies.state() == DatasetState::Edit && row >= 0) {
            const double stored = currencies.rowValue(row, factor.index()).toDouble();
            if (stored != 0)
                previous = stored;
        }
        MsgOK(QStringLiteral("The factor of a currency cannot be 0. The previous factor was kept."));
        // OneToOne is not touched in this branch. It keeps the value that matched the factor now
        // restored.
        factor.setValue(previous);
        return;
    }
    // Example: Rate 10 with Factor 4 gives OneToOne 2.5. A Rate that does not convert counts as 1.
    const double rate = num(currencies, "Rate", 1.0);
    set(currencies, "OneToOne", finiteOrZero(rate / f));
}

// --- price rows ------------------------------------------------------------------------

void TFormData::UpdateDetailedPrice(db::Dataset& prices)
{
    // Example: ListPrice 100, Discount 10 and net factor 1 give NetPrice 90. Quotation factor 1.2
    // gives 108, FreightFactor 10 gives NLLC 120, Contribution 20 gives BasePrice 150. With no
    // LocalListPrice and Discount2 0, QuotPrice is 150; Qty 2 gives SumNLLC 240 and SumQuotPrice
    // 300.
    Reentry guard(m_pricing.detailedPrice);
    if (!guard)
        return;
    // A row the user was already editing is put back into Edit after the post, so editing goes on.
    // A row that was browsing ends up browsing.
    const bool wasEditing = prices.state() == DatasetState::Edit;
    const QString manual = str(prices, "ManualPrice");
    // A blank or whitespace ManualPrice falls back to ListPrice. A ManualPrice that does not
    // convert counts as 0, not as the list price.
    const double price = manual.trimmed().isEmpty() ? num(prices, "ListPrice") : num(prices, "ManualPrice");
    const double netCurrFact = GetCurrFact(str(prices, "ListCurrency"), str(prices, "NetCurrency"));
    const double netPrice = finiteOrZero((1 - num(prices, "Discount") / 100) * price * netCurrFact);
    const double quotCurrFact = GetCurrFact(str(prices, "NetCurrency"), str(prices, "QuotCurrency"));
    // A FreightFactor of 100 makes the divisor 0, and divideOrZero then gives NLLC 0. The same
    // holds for Contribution and BasePrice on the next line.
    const double nllc = divideOrZero(netPrice * quotCurrFact, (100 - num(prices, "FreightFactor")) / 100);
    const double basePrice = divideOrZero(nllc, (100 - num(prices, "Contribution")) / 100);
    const double localList = num(prices, "LocalListPrice");
    const double quotPrice =
        finiteOrZero((1 - num(prices, "Discount2") / 100) * (localList != 0 ? localList : basePrice));
    // An empty Qty counts as 0. A Qty that does not convert counts as 1.
    const double qty = num(prices, "Qty", 1.0);

    ensureEditing(prices);
    set(prices, "NetPrice", netPrice);
    set(prices, "NetCurrFact", netCurrFact);
    set(prices, "NLLC", nllc);
    set(prices, "SumNLLC", finiteOrZero(qty * nllc));
    set(prices, "BasePrice", basePrice);
    set(prices, "QuotPrice", quotPrice);
    set(prices, "SumQuotPrice", finiteOrZero(qty * quotPrice));
    set(prices, "QuotCurrFact", quotCurrFact);
    // The state is checked after the writes, so a row being inserted gets its computed values
    // without a post.
    if (prices.state() != DatasetState::Edit)
        return; // a row being inserted is posted by whoever inserts it
    // The row, the product and the project are written together: one
    // commit instead of one per level.
    atomically([&] { prices.post(); });
    if (wasEditing)
        prices.edit();
}

void TFormData::UpdateDetailedAddCosts(db::Dataset& addCosts)
{
    // Same chain as UpdateDetailedPrice, with no ManualPrice and no quantity sums. The row is
    // posted in Edit and left browsing afterwards.
    Reentry guard(m_pricing.detailedAddCosts);
    if (!guard)
        return;
    const double price = num(addCosts, "ListPrice");
    const double netCurrFact = GetCurrFact(str(addCosts, "ListCurrency"), str(addCosts, "NetCurrency"));
    const double netPrice = finiteOrZero((1 - num(addCosts, "Discount") / 100) * price * netCurrFact);
    const double quotCurrFact = GetCurrFact(str(addCosts, "NetCurrency"), str(addCosts, "QuotCurrency"));
    const double nllc = divideOrZero(netPrice * quotCurrFact, (100 - num(addCosts, "FreightFactor")) / 100);
    const double basePrice = divideOrZero(nllc, (100 - num(addCosts, "Contribution")) / 100);
    const double localList = num(addCosts, "LocalListPrice");
    const double quotPrice =
        finiteOrZero((1 - num(addCosts, "Discount2") / 100) * (localList != 0 ? localList : basePrice));

    ensureEditing(addCosts);
    set(addCosts, "NetPrice", netPrice);
    set(addCosts, "NetCurrFact", netCurrFact);
    set(addCosts, "NLLC", nllc);
    set(addCosts, "BasePrice", basePrice);
    set(addCosts, "QuotPrice", quotPrice);
    set(addCosts, "QuotCurrFact", quotCurrFact);
    if (addCosts.state() == DatasetState::Edit)
        atomically([&] { addCosts.post(); });
}

void TFormData::TableAddCostsNewRecord(db::Dataset& addCosts)
{
    // With the data-change handler off, the default writes cannot trigger lineDataChange on the
    // new row.
    DetachedDataChange detached(source(s("SourceAddCosts")));
    // An ID the inserting code already set is kept. Only a null ID is replaced.
    if (fld(addCosts, "ID").isNull())
        set(addCosts, "ID", SetUniqueID());
    db::Dataset& products = table(s("TableProducts"));
    // The currencies come from the current product. They are empty when TableProducts is closed.
    // Writing them fires the currency handlers, which compute the row without posting it while it
    // is inserted.
    const QString currency = products.isActive() ? str(products, "ProdCurrency") : QString();
    set(addCosts, "QuotCurrency", currency);
    set(addCosts, "ListCurrency", currency);
    set(addCosts, "NetCurrency", currency);
}

void TFormData::newLineDefaults(db::Dataset& lines, const QString& sourceName)
{
    DetachedDataChange detached(source(sourceName));
    // As for additional costs: an existing ID stays, and the line starts at Qty 1 in the project's
    // currency. The watched fields compute the line without posting it.
    if (fld(lines, "ID").isNull())
        set(lines, "ID", SetUniqueID());
    db::Dataset& projects = table(s("TableProjects"));
    const QString currency = projects.isActive() ? str(projects, "ProjCurrency") : QString();
    set(lines, "Qty", 1);
    set(lines, "ProdCurrency", currency);
    set(lines, "TotalCurrency", currency);
}

void TFormData::TableProjAddCostsNewRecord(db::Dataset& lines)
{
    newLineDefaults(lines, s("SourceProjAddCosts"));
}

void TFormData::TableProjPackTransNewRecord(db::Dataset& lines)
{
    newLineDefaults(lines, s("SourceProjPackTrans"));
}

// --- product totals ------------------------------------------------------------------------

void TFormData::updateProductTotals(db::Dataset& products)
{
    // The landed cost is set before the price, whose change runs the line
    // calculation at once: the line then sees the new landed cost and posts
    // the product once.
    set(products, "TotalProdPriceNLLC",
        num(products, "TotalPriceNLLC") + num(products, "TotalAddCostNLLC") + num(products, "TotalPackTransNLLC"));
    set(products, "TotalProdPrice",
        num(products, "TotalPrice") + num(products, "TotalAddCost") + num(products, "TotalPackTrans"));
    // Example: Qty 3, TotalProdPriceNLLC 50 and factor 2 give TotalPriceQuotNLLC 300.
    if (products.state() == DatasetState::Edit) {
        // The line calculation did not run (its guard was set). The line's
        // landed cost is in the project currency, as the line calculation
        // writes it.
        const double f = GetCurrFact(str(products, "ProdCurrency"), str(products, "TotalCurrency"));
        set(products, "TotalPriceQuotNLLC",
            finiteOrZero(num(products, "Qty") * num(products, "TotalProdPriceNLLC") * f));
        // Posting the product fires TableProductsAfterPost, which totals the project or marks it
        // for a deferred walk. A product in Insert is not posted here.
        products.post();
    }
}

void TFormData::TableProdPricesAfterPost(db::Dataset& prices)
{
    Reentry guard(m_pricing.prodPricesAfterPost);
    if (!guard)
        return;
    const QString productID = str(prices, "ProductID");
    const QString accessoryID = str(prices, "AccessoryID");
    db::Dataset& products = table(s("TableProducts"));
    // A posted row of a product other than the current one changes nothing. productTotals can only
    // sum for the product TableProducts is on.
    if (!products.isActive() || products.isEmpty() || str(products, "ID") != productID)
        return;
    // A row without an accessory changes the product's own ProdPrice. A row of an accessory queues
    // that accessory once, however many of its rows are posted.
    if (isEmptyId(accessoryID))
        m_pricing.pendingOwnPrice = true;
    else if (!m_pricing.pendingAccessories.contains(accessoryID))
        m_pricing.pendingAccessories << accessoryID;
    m_pricing.pendingPriceTotals = true;
    // A walk over the product's rows totals them once, when it is done:
    // every total is computed from all rows anyway.
    if (m_pricing.deferTotals == 0) {
        productTotals();
        // The view that just posted is skipped. The other view is re-read so its in-memory rows
        // match what was written.
        refreshOtherPriceView(&prices);
    }
}

void TFormData::refreshOtherPriceView(const db::Dataset* posted)
{
    // The two views of DetailPrices keep their rows in memory: the one that
    // did not write reads them again, so that its next recalculation starts
    // from what the file holds.
    for (const char* name : {"TableProdPrices", "TableAccPrices"}) {
        db::Dataset& view = table(s(name));
        // A view in Edit or Insert is not refreshed, so a change the user has not posted is not
        // thrown away.
        if (&view == posted || !view.isActive() || view.state() != DatasetState::Browse)
            continue;
        view.refresh();
    }
}

void TFormData::priceRowDeleted()
{
    // It shares the after-post flag, so a delete made while a post is being totalled is not
    // totalled separately.
    Reentry guard(m_pricing.prodPricesAfterPost);
    if (!guard)
        return;
    // std::exchange reads and clears the accessory noted before the delete, so a later delete
    // cannot pick up a stale ID.
    const QString accessoryID = std::exchange(m_pricing.deletingAccessory, QString());
    db::Dataset& products = table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return;
    if (isEmptyId(accessoryID))
        m_pricing.pendingOwnPrice = true;
    else if (!m_pricing.pendingAccessories.contains(accessoryID))
        m_pricing.pendingAccessories << accessoryID;
    m_pricing.pendingPriceTotals = true;
    if (m_pricing.deferTotals == 0)
        productTotals();
}

void TFormData::UpdateProductTotals()
{
    // All three parts are marked, but no accessory is queued, so the accessories' ProdPrice values
    // are not summed by this call.
    m_pricing.pendingPriceTotals = true;
    m_pricing.pendingAddCostTotals = true;
    m_pricing.pendingOwnPrice = true;
    if (m_pricing.deferTotals == 0)
        atomically([this] { productTotals(); });
}

void TFormData::TableAddCostsAfterPost(db::Dataset& addCosts)
{
    // The row itself is not needed: productTotals sums by SQL for the current product.
    Q_UNUSED(addCosts);
    Reentry guard(m_pricing.addCostsAfterPost);
    if (!guard)
        return;
    db::Dataset& products = table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return;
    m_pricing.pendingAddCostTotals = true;
    if (m_pricing.deferTotals == 0)
        productTotals();
}

void TFormData::withProductTotalsDeferred(const std::function<void()>& walk)
{
    // Nested walks share one counter, and only the outermost end runs productTotals. A failed walk
    // clears what was pending, so a later total does not run on marks its rollback undid.
    ++m_pricing.deferTotals;
    try {
        walk();
    } catch (...) {
        if (--m_pricing.deferTotals == 0)
            clearPendingTotals();
        throw;
    }
    if (--m_pricing.deferTotals == 0)
        productTotals();
}

void TFormData::clearPendingTotals()
{
    // Clearing all four lets the next post start from nothing pending.
    m_pricing.pendingPriceTotals = false;
    m_pricing.pendingAddCostTotals = false;
    m_pricing.pendingOwnPrice = false;
    m_pricing.pendingAccessories.clear();
}

void TFormData::productTotals()
{
    db::Dataset& products = table(s("TableProducts"));
    // The marks are taken and cleared before any write. A post made here that marks them again
    // starts a fresh round instead of being lost.
    const bool prices = std::exchange(m_pricing.pendingPriceTotals, false);
    const bool addCosts = std::exchange(m_pricing.pendingAddCostTotals, false);
    const bool own = std::exchange(m_pricing.pendingOwnPrice, false);
    const QStringList accessoryIDs = std::exchange(m_pricing.pendingAccessories, {});
    // Own-price or accessory marks alone do not start a run. When this returns early, the marks
    // taken above are dropped.
    if ((!prices && !addCosts) || !products.isActive() || products.isEmpty())
        return;
    // The view of the rows shows the current product's, so the product is
    // the one they belong to (also after a row was deleted).
    const QString productID = str(products, "ID");
    db::Query& q = query(s("QueryDetailPriceSum"));
    std::vector<double> priceTotals;
    std::optional<double> ownPrice;
    // Alternates and options are left out of the product's totals. Net is summed in the quotation
    // currency, through NetPrice times QuotCurrFact.
    if (prices) {
        // The accessories' rows carry the product's ID, so they count too.
        priceTotals =
            sums(q,
                 s("SELECT SUM(NetPrice * QuotCurrFact) AS Net, SUM(SumQuotPrice) AS Price, SUM(SumNLLC) AS NLLC "
                   "FROM DetailPrices WHERE ProductID = ? AND Alternate = false AND AddOption = false"),
                 {productID}, 3);
        // ProdPrice sums the item's own rows, alternatives and options
        // included, without quantities.
        if (own) {
            const std::vector<double> ownSum =
                sums(q,
                     s("SELECT COUNT(*), SUM(QuotPrice) FROM DetailPrices WHERE ProductID = ? "
                       "AND (AccessoryID IS NULL OR TRIM(AccessoryID) = '')"),
                     {productID}, 2);
            // No own rows are left only after a delete: nothing to sum.
            ownPrice = ownSum[0] > 0 ? ownSum[1] : 0.0;
        }
    }
    std::vector<double> addCostTotals;
    if (addCosts) {
        // Additional costs have no quantity, so QuotPrice and NLLC are summed as they stand.
        addCostTotals = sums(query(s("QueryAddCostsSum")),
                             s("SELECT SUM(NetPrice * QuotCurrFact) AS Net, SUM(QuotPrice) AS Price, SUM(NLLC) AS NLLC "
                               "FROM DetailAddCosts WHERE ProductID = ?"),
                             {productID}, 3);
    }
    ensureEditing(products);
    if (prices) {
        set(products, "TotalPrice", priceTotals[1]);
        set(products, "TotalPriceNLLC", priceTotals[2]);
        set(products, "NetPrice", priceTotals[0]);
        if (ownPrice)
            set(products, "ProdPrice", *ownPrice);
    }
    if (addCosts) {
        set(products, "TotalAddCost", addCostTotals[1]);
        set(products, "TotalAddCostNLLC", addCostTotals[2]);
    }
    // The product is posted there if it is in Edit, which runs the project totals.
    updateProductTotals(products);

    db::Dataset& accessories = table(s("TableAccessories"));
    if (accessoryIDs.isEmpty() || !accessories.isActive() || accessories.isEmpty())
        return;
    // An accessory's ProdPrice is the sum of its rows' QuotPrice, with no quantities and with no
    // filter on alternates or options. Each accessory is posted on its own.
    auto store = [&](const QString& accessoryID) {
        const std::vector<double> accessoryPrice =
            sums(q, s("SELECT SUM(QuotPrice) AS Price FROM DetailPrices WHERE ProductID = ? AND AccessoryID = ?"),
                 {productID, accessoryID}, 1);
        ensureEditing(accessories);
        set(accessories, "ProdPrice", accessoryPrice[0]);
        accessories.post();
    };
    // The common case, one accessory that is already current, is stored without moving the
    // accessories view.
    if (accessoryIDs.size() == 1 && str(accessories, "ID") == accessoryIDs.first()) {
        store(accessoryIDs.first());
        return;
    }
    // Other accessories: visit them without their details following, and
    // come back.
    ControlsOff off(accessories);
    KeepPosition position(accessories);
    for (const QString& accessoryID : accessoryIDs) {
        // An accessory no longer found, for example one just deleted, is skipped.
        if (accessories.locate(s("ID"), accessoryID))
            store(accessoryID);
    }
    position.restore();
}

void TFormData::lineDataChange(db::DataSource& src, const QString& field, const QString& watched,
                               void (TFormData::*afterPost)(db::Dataset&))
{
    db::Dataset* rows = src.dataset();
    // Only a row in Edit, and only a change to the watched field, compared without case, post the
    // row. A row being inserted is left to its inserter.
    if (!rows || rows->state() != DatasetState::Edit || field.compare(watched, Qt::CaseInsensitive) != 0)
        return;
    // While the row's own calculation runs it posts the row itself when it
    // is done; totals of a half-written row would only be run again.
    if (m_pricing.detailedAddCosts || m_pricing.projectLine)
        return;
    {
        // The whole AfterPost chain is detached, so the post cannot total through it. Instead
        // afterPost runs once, in the same transaction as the post, and the chain is put back on
        // both paths.
        const db::DatasetHandler handler = rows->handler(DatasetEvent::AfterPost);
        rows->setHandler(DatasetEvent::AfterPost, {});
        try {
            atomically([&] {
                rows->post();
                (this->*afterPost)(*rows);
            });
        } catch (...) {
            rows->setHandler(DatasetEvent::AfterPost, handler);
            throw;
        }
        rows->setHandler(DatasetEvent::AfterPost, handler);
    }
    // The row goes back into Edit so the user's editing of it continues after the post.
    rows->edit();
}

void TFormData::SourceAddCostsDataChange(db::DataSource& src, const QString& field)
{
    // A change to NLLC is matched against NLLC. Any other field is matched against QuotPrice.
    // Example: a Discount change is compared with QuotPrice, does not match, and does nothing.
    if (field.compare(s("NLLC"), Qt::CaseInsensitive) == 0)
        lineDataChange(src, field, s("NLLC"), &TFormData::TableAddCostsAfterPost);
    else
        lineDataChange(src, field, s("QuotPrice"), &TFormData::TableAddCostsAfterPost);
}

// --- quotation lines --------------------------------------------------------------------------

void TFormData::UpdateProjectPriceProducts(db::Dataset& line)
{
    // Example: TotalProdPrice 100, commission 10, factor A 0, factor B 20 and currency factor 1
    // give 100/0.9/1/0.8, about 138.89. Qty 2 makes the sum about 277.78. A rounded price of 150
    // would make it 300.
    Reentry guard(m_pricing.projectLine);
    if (!guard)
        return;
    const double cost = num(line, "TotalProdPrice");
    const double comm = num(line, "TotalPriceComm");
    const double fa = num(line, "TotalPriceFactorA");
    const double fb = num(line, "TotalPriceFactorB");
    const double rounded = num(line, "TotalPriceQuotRounded");
    const double qty = num(line, "Qty");
    const double f = GetCurrFact(str(line, "ProdCurrency"), str(line, "TotalCurrency"));
    // A percentage of 100 makes a divisor 0, and the infinite result is stored as 0.
    const double unit = finiteOrZero(cost / ((100 - comm) / 100) / ((100 - fa) / 100) / ((100 - fb) / 100) * f);

    ensureEditing(line);
    set(line, "TotalPriceQuotPrice", unit);
    set(line, "TotalPriceCurrFact", f);
    set(line, "TotalPriceQuotPriceSum", finiteOrZero(std::fabs(rounded) <= 0.000001 ? qty * unit : qty * rounded));
    // Only the product lines have TotalPriceQuotNLLC. Its presence decides both this write and the
    // label refresh below.
    const bool isProduct = line.findField(s("TotalPriceQuotNLLC")).isValid();
    if (isProduct)
        set(line, "TotalPriceQuotNLLC", finiteOrZero(qty * num(line, "TotalProdPriceNLLC") * f));
    if (line.findField(s("TotalProdPriceSum")).isValid())
        set(line, "TotalProdPriceSum", finiteOrZero(qty * cost * f));
    // Lines in Edit are posted, which runs their table's after-post totals. A line being inserted
    // is left unposted.
    if (line.state() == DatasetState::Edit)
        atomically([&] { line.post(); });
    if (isProduct)
        refreshLabel(2, str(line, "ID"));
}

void TFormData::UpdateProjectPrice(db::Dataset& line)
{
    // Both entry points run the same calculation, which reads TotalCurrency along with the other
    // inputs.
    UpdateProjectPriceProducts(line);
}

// --- project totals ------------------------------------------------------------------------------

void TFormData::TableProductsAfterPost(db::Dataset& products)
{
    Reentry guard(m_pricing.productsAfterPost);
    if (!guard)
        return;
    db::Dataset& projects = table(s("TableProjects"));
    if (!projects.isActive() || projects.isEmpty())
        return;
    // When the last product is gone there is no row to read, so the current project stands in.
    const QString projectID = products.isEmpty() ? str(projects, "ID") : str(products, "ProjectID");
    // A posted product of any other project is ignored.
    if (str(projects, "ID") != projectID)
        return;
    // A walk over the project's lines totals the project once, when it is
    // done.
    m_pricing.pendingProjectTotals = true;
    if (m_pricing.deferProjectTotals == 0)
        projectProductTotals();
}

void TFormData::withProjectTotalsDeferred(const std::function<void()>& walk)
{
    // Same counting as withProductTotalsDeferred: only the outermost walk totals, and a failed
    // walk drops the pending mark.
    ++m_pricing.deferProjectTotals;
    try {
        walk();
    } catch (...) {
        if (--m_pricing.deferProjectTotals == 0)
            m_pricing.pendingProjectTotals = false;
        throw;
    }
    if (--m_pricing.deferProjectTotals == 0)
        projectProductTotals();
}

void TFormData::projectProductTotals()
{
    // Nothing happens unless something marked the project. The mark is cleared before the post,
    // which can lead back here.
    if (!std::exchange(m_pricing.pendingProjectTotals, false))
        return;
    db::Dataset& projects = table(s("TableProjects"));
    if (!projects.isActive() || projects.isEmpty())
        return;
    const QString projectID = str(projects, "ID");
    // Alternate and optional products stay out of the project's sums, as their price rows stay out
    // of the product's.
    const std::vector<double> totals =
        sums(query(s("QueryProductsSum")),
             s("SELECT SUM(TotalPriceQuotPriceSum) AS Price, SUM(TotalPriceQuotNLLC) AS NLLC FROM Products "
               "WHERE ProjectID = ? AND Alternate = false AND AddOption = false"),
             {projectID}, 2);
    ensureEditing(projects);
    set(projects, "ProjPriceProducts", totals[0]);
    set(projects, "ProjPriceProductsNLLC", totals[1]);
    projects.post();
    // The post has put the new values and the derived fields into the row
    // already; a bulk operation re-reads the table once when it ends.
    if (m_pricing.batch > 0)
        m_pricing.projectsStale = true;
    else
        projects.refresh();
}

void TFormData::projectTotals(db::Dataset& lines, const QString& tableName, const char* priceField,
                              const char* nllcField, bool& flag)
{
    Q_UNUSED(lines);
    // Each cost table has its own flag, so the two tables can total independently while each
    // guards its own re-entry.
    Reentry guard(flag);
    if (!guard)
        return;
    db::Dataset& projects = table(s("TableProjects"));
    if (!projects.isActive() || projects.isEmpty())
        return;
    // After a delete the row is gone: the lines shown are the current
    // project's.
    const QString projectID = str(projects, "ID");
    // The table name comes only from the two callers below. The NLLC sum is taken from
    // TotalProdPriceSum.
    const std::vector<double> totals =
        sums(query(s("QueryTemp")),
             QStringLiteral("SELECT SUM(TotalPriceQuotPriceSum) AS Price, SUM(TotalProdPriceSum) AS NLLC FROM %1 "
                            "WHERE ProjectID = ?")
                 .arg(tableName),
             {projectID}, 2);
    ensureEditing(projects);
    set(projects, priceField, totals[0]);
    set(projects, nllcField, totals[1]);
    // Unlike projectProductTotals, the project is posted without a refresh or a stale mark.
    projects.post();
}

void TFormData::TableProjAddCostsAfterPost(db::Dataset& lines)
{
    projectTotals(lines, s("ProjAddCosts"), "ProjPriceAddCost", "ProjPriceAddCostNLLC",
                  m_pricing.projAddCostsAfterPost);
}

void TFormData::TableProjPackTransAfterPost(db::Dataset& lines)
{
    projectTotals(lines, s("ProjPackTrans"), "ProjPricePackTrans", "ProjPricePackTransNLLC",
                  m_pricing.projPackTransAfterPost);
}

void TFormData::SourceProjAddCostsDataChange(db::DataSource& src, const QString& field)
{
    // lineDataChange ignores this change while the line calculation runs. It acts only when the
    // sum changes by some other write.
    lineDataChange(src, field, s("TotalPriceQuotPriceSum"), &TFormData::TableProjAddCostsAfterPost);
}

void TFormData::SourceProjPackTransDataChange(db::DataSource& src, const QString& field)
{
    lineDataChange(src, field, s("TotalPriceQuotPriceSum"), &TFormData::TableProjPackTransAfterPost);
}

void TFormData::TableProjectsCalcFields(db::Dataset& projects)
{
    // Example: products 1000, additional costs 200 and packing 100 give a price of 1300. NLLC 800,
    // 150 and 50 give 1000. Without a manual price the contribution is 300, about 23.08 percent;
    // with PriceManual 1500 it is 500, about 33.33 percent.
    const double price =
        num(projects, "ProjPriceProducts") + num(projects, "ProjPriceAddCost") + num(projects, "ProjPricePackTrans");
    const double nllc = num(projects, "ProjPriceProductsNLLC") + num(projects, "ProjPriceAddCostNLLC") +
                        num(projects, "ProjPricePackTransNLLC");
    set(projects, "_TOTAL_PROJ_PRICE", price);
    set(projects, "_TOTAL_PROJ_NLLC", nllc);
    const db::Field manual = fld(projects, "PriceManual");
    const double manualPrice = num(manual);
    // A null manual price, or one at or near zero, counts as none, and the summed price is used.
    const double base = !manual.isNull() && std::fabs(manualPrice) >= 0.000001 ? manualPrice : price;
    set(projects, "_TOTAL_CONTRIB", base - nllc);
    // With no base the percentage has no value, so the field is set to null rather than to 0.
    if (base != 0)
        set(projects, "_TOTAL_CONTRIB_PERCENT", finiteOrZero((1 - nllc / base) * 100));
    else
        set(projects, "_TOTAL_CONTRIB_PERCENT", QVariant());
}

// --- order rows ------------------------------------------------------------------------------------

void TFormData::orderRowPrice(db::Dataset& rows, const QString& ordersTable, bool& flag)
{
    Reentry guard(flag);
    if (!guard)
        return;
    db::Dataset& orders = table(ordersTable);
    // Example: a row Currency with OneToOne 2 and an order currency with OneToOne 4 give a factor
    // of 0.5. Qty 3 at Price 10 then gives TotalPrice 15.
    double f = 1.0;
    // A factor that cannot be determined is taken as 1; a currency that is
    // merely missing converts to 0 like everywhere else.
    db::Dataset& currencies = table(s("TableCurrencies"));
    // With no order, or the currencies table closed, the factor stays 1. A zero or non-finite
    // ratio also leaves it at 1.
    if (orders.isActive() && !orders.isEmpty() && currencies.isActive()) {
        const QVariant a = currencyOneToOne(currencies, str(rows, "Currency"));
        const QVariant b = currencyOneToOne(currencies, str(orders, "OrderCurrency"));
        if (!a.isValid() || !b.isValid())
            f = 0.0;
        else if (b.toDouble() != 0 && std::isfinite(a.toDouble() / b.toDouble()))
            f = a.toDouble() / b.toDouble();
    }
    ensureEditing(rows);
    set(rows, "TotalPrice", finiteOrZero(num(rows, "Qty") * num(rows, "Price") * f));
    // Only a row in Edit is posted, which fires the order-sum handler.
    if (rows.state() == DatasetState::Edit)
        atomically([&] { rows.post(); });
}

void TFormData::UpdateCustPriceProducts(db::Dataset& rows)
{
    orderRowPrice(rows, s("TableCustOrders"), m_pricing.custRows);
}

void TFormData::UpdatePurchPriceProducts(db::Dataset& rows)
{
    orderRowPrice(rows, s("TablePurchOrders"), m_pricing.purchRows);
}

void TFormData::orderSum(db::Dataset& rows, const QString& ordersTable, const QString& rowsTable, bool& flag)
{
    Q_UNUSED(rows);
    Reentry guard(flag);
    if (!guard)
        return;
    db::Dataset& orders = table(ordersTable);
    if (!orders.isActive() || orders.isEmpty())
        return;
    // The sum covers every row of the current order, read from the file. The row passed in is not
    // used.
    const std::vector<double> total =
        sums(query(s("QueryTemp")),
             QStringLiteral("SELECT SUM(TotalPrice) AS Price FROM %1 WHERE OrderID = ?").arg(rowsTable),
             {str(orders, "ID")}, 1);
    ensureEditing(orders);
    set(orders, "OrderSum", total[0]);
    orders.post();
}

void TFormData::TableCustOrdRowsAfterPost(db::Dataset& rows)
{
    orderSum(rows, s("TableCustOrders"), s("CustomerOrderRows"), m_pricing.custRowsAfterPost);
}

void TFormData::TablePurchOrdRowsAfterPost(db::Dataset& rows)
{
    orderSum(rows, s("TablePurchOrders"), s("PurchaseOrderRows"), m_pricing.purchRowsAfterPost);
}

// --- accessory quantity ----------------------------------------------------------------------------

void TFormData::TableAccessoriesQtyChange(db::Dataset& accessories)
{
    Reentry guard(m_pricing.accessoryQty);
    if (!guard)
        return;
    const QString accessoryID = str(accessories, "ID");
    // An accessory without an ID has no price rows to match, so nothing is changed.
    if (isEmptyId(accessoryID))
        return;
    // The quantity is copied as it is, null included, to each of the accessory's price rows.
    const QVariant qty = fld(accessories, "Qty").value();
    db::Dataset& prices = table(s("TableProdPrices"));
    if (prices.isActive()) {
        // Every row's post and the product's totals are one transaction, and the totals run once
        // at the end of the walk.
        atomically([&] {
            ControlsOff off(prices);
            KeepPosition position(prices);
            withProductTotalsDeferred([&] {
                // The walk covers every row TableProdPrices shows and picks the accessory's rows
                // by AccessoryID.
                for (prices.first(); !prices.eof(); prices.next()) {
                    if (str(prices, "AccessoryID") != accessoryID)
                        continue;
                    prices.edit();
                    // The recalculation posts the row once with the new
                    // quantity; a post before it would total the old sums.
                    {
                        Reentry hold(m_pricing.detailedPrice);
                        set(prices, "Qty", qty);
                    }
                    UpdateDetailedPrice(prices);
                    // checkBrowseMode posts a row the calculation left in edit, for example when
                    // the calculation was refused by its guard.
                    prices.checkBrowseMode();
                }
            });
            position.restore();
        });
        // The accessory's own view of the same rows reads them again.
        db::Dataset& accPrices = table(s("TableAccPrices"));
        // A view that is editing is not refreshed, so a pending change there is kept.
        if (accPrices.isActive() && !editing(accPrices))
            accPrices.refresh();
    }
    refreshLabel(4, accessoryID);
}

// --- discount levels and margins ----------------------------------------------------------------------

double TFormData::SeriesDiscount(const QString& series, const QString& level)
{
    bool whole = false;
    // Level must be a whole number from 1 to 4 after trimming. Example: " 2" reads DiscLevel2,
    // while "5", "x" or blank give 0. An unknown series also gives 0.
    const int l = level.trimmed().toInt(&whole);
    if (!whole || l < 1 || l > 4)
        return 0.0;
    db::Dataset& discMarg = table(s("TableDiscMarg"));
    if (!discMarg.isActive())
        return 0.0;
    const QVariant v = discMarg.lookup(s("Series"), series, QStringLiteral("DiscLevel%1").arg(l));
    return v.isValid() ? finiteOrZero(v.toDouble()) : 0.0;
}

double TFormData::SeriesMargin(const QString& series)
{
    db::Dataset& discMarg = table(s("TableDiscMarg"));
    if (!discMarg.isActive())
        return 0.0;
    // An unknown series, or a closed table, gives a margin of 0.
    const QVariant v = discMarg.lookup(s("Series"), series, s("Margin"));
    return v.isValid() ? finiteOrZero(v.toDouble()) : 0.0;
}

void TFormData::applyDiscMarg()
{
    // Every row of the current product's price view gets the series values, replacing whatever
    // Discount and Contribution the user had set.
    db::Dataset& prices = table(s("TableProdPrices"));
    if (!prices.isActive())
        return;
    ControlsOff off(prices);
    KeepPosition position(prices);
    withProductTotalsDeferred([&] {
        for (prices.first(); !prices.eof(); prices.next()) {
            const QString series = str(prices, "Series");
            const double discount = SeriesDiscount(series, str(prices, "Level"));
            const double margin = SeriesMargin(series);
            prices.edit();
            {
                // Both inputs first, then one recalculation and one post.
                Reentry hold(m_pricing.detailedPrice);
                set(prices, "Discount", discount);
                set(prices, "Contribution", margin);
            }
            // One calculation and one post per row. The product's totals run once, when the
            // deferred walk ends.
            UpdateDetailedPrice(prices);
            prices.checkBrowseMode();
        }
    });
    position.restore();
}

bool TFormData::ApplyDiscMargToProduct()
{
    db::Dataset& products = table(s("TableProducts"));
    // Nothing to do counts as success, so the caller shows no error.
    if (!products.isActive() || products.isEmpty())
        return true;
    return runPricingOperation(s("Could not apply the discounts and margins!"), [&] { applyDiscMarg(); });
}

bool TFormData::ApplyDiscMargToProject()
{
    db::Dataset& products = table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return true;
    return runPricingOperation(s("Could not apply the discounts and margins!"), [&] {
        // Each product the walk lands on gets its own price rows done by applyDiscMarg, and the
        // project is totalled once at the end.
        KeepPosition position(products);
        withProjectTotalsDeferred([&] {
            for (products.first(); !products.eof(); products.next())
                applyDiscMarg();
        });
        position.restore();
    });
}

// --- recalculation -------------------------------------------------------------------------------------

void TFormData::recalculateProduct()
{
    db::Dataset& products = table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return;
    // The product's currency is written into every row's QuotCurrency. This reruns each row at the
    // current rates and in the product's currency.
    const QString currency = str(products, "ProdCurrency");
    // The product stays where it is while its rows are walked: its views
    // and details are told once, when the walk is done.
    ControlsOff offProduct(products);
    withProductTotalsDeferred([&] {
        for (const char* name : {"TableProdPrices", "TableAddCosts"}) {
            db::Dataset& rows = table(s(name));
            if (!rows.isActive())
                continue;
            // Each table's own position is kept and its controls are off while its rows are
            // walked.
            ControlsOff offRows(rows);
            KeepPosition position(rows);
            for (rows.first(); !rows.eof(); rows.next()) {
                rows.edit();
                set(rows, "QuotCurrency", currency); // recalculates and posts the row
                rows.checkBrowseMode();
            }
            position.restore();
        }
    });
    // The product is put into edit before the line calculation, which posts it when it is in Edit.
    ensureEditing(products);
    // The line calculation as if Qty had changed.
    UpdateProjectPriceProducts(products);
    // A product the calculation did not post, such as one in Insert, is posted here.
    if (editing(products))
        products.post();
}

bool TFormData::RunProductOperation(const QString& operation, const std::function<void()>& work)
{
    // The caller's change and the recalculation it needs commit or fail together.
    return runPricingOperation(operation, [&] {
        work();
        recalculateProduct();
    });
}

bool TFormData::RecalculateProduct()
{
    return runPricingOperation(s("Could not recalculate the product!"), [this] { recalculateProduct(); });
}

bool TFormData::RecalculateAllProducts()
{
    db::Dataset& products = table(s("TableProducts"));
    if (!products.isActive())
        return true;
    const bool ok = runPricingOperation(s("Could not recalculate the products!"), [&] {
        ShowProgress(s("52"), {}, 0);
        // The percentage is done over all products. Example: 3 of 8 is 37.5, which lround makes
        // 38. With no products the loop never divides.
        const int count = products.recordCount();
        int done = 0;
        // The walk reads each product's price rows, additional costs and
        // accessories; the product's other views follow once, at the end.
        // The accessories' own view of the price rows is read again at the
        // end anyway (the product's view wrote them). The technical data
        // follow each product: leaving a row there is checked against its
        // TORVA value.
        const HeldDetails held(*this, {"TableProdLog", "TableProdDocuments", "TableProdParts", "TableProdSelComm",
                                       "TableAltAccessories", "TableAccLog", "TableAccParts", "TableAccSelComm",
                                       "TableAccTechData", "TableAccPrices"});
        withProjectTotalsDeferred([&] {
            for (products.first(); !products.eof(); products.next()) {
                recalculateProduct();
                ++done;
                ShowProgress(s("52"), {}, int(std::lround(double(done) / count * 100)));
            }
        });
        // The walk ends on the first product, not on the product that was current before.
        products.first();
        ShowProgress(s("52"), {}, 100);
    });
    return ok;
}

void TFormData::recalculateProject()
{
    db::Dataset& projects = table(s("TableProjects"));
    if (!projects.isActive() || projects.isEmpty())
        return;
    ShowProgress(s("53"), {}, 0);
    const QString newCurrency = str(projects, "ProjCurrency");
    QString oldCurrency;
    QList<db::Dataset*> lines;
    int total = 0;
    // Closed tables are left out, both from the walk and from the count the progress is measured
    // against.
    for (const char* name : {"TableProducts", "TableProjAddCosts", "TableProjPackTrans"}) {
        db::Dataset& t = table(s(name));
        if (t.isActive()) {
            lines << &t;
            total += t.recordCount();
        }
    }
    int done = 0;
    withProjectTotalsDeferred([&] {
        for (db::Dataset* t : std::as_const(lines)) {
            // Only the lines' own fields are read and written: their details
            // need not follow the walk, and the line stays current afterwards.
            ControlsOff off(*t);
            KeepPosition position(*t);
            for (t->first(); !t->eof(); t->next()) {
                t->edit();
                const QString lineCurrency = str(*t, "TotalCurrency");
                // The first line's currency is taken as the project's old currency, and only the
                // manual price below is converted with it.
                if (oldCurrency.isEmpty())
                    oldCurrency = lineCurrency;
                {
                    // With the line calculation held, writing the converted rounded price does not
                    // rerun it. The TotalCurrency write that follows runs it once.
                    Reentry hold(m_pricing.projectLine);
                    convertCustomerPrice(*this, *t, lineCurrency, newCurrency);
                }
                set(*t, "TotalCurrency", newCurrency); // recalculates and posts the line
                t->checkBrowseMode();
                ++done;
                // Progress runs over the lines of all three tables together.
                ShowProgress(s("53"), {}, int(std::lround(double(done) / total * 100)));
            }
            position.restore();
        }
    });
    ShowProgress(s("53"), {}, 100);
    if (done == 0)
        return; // a project without lines keeps its manual price
    // A manual price that cannot be converted (a currency is missing) stays
    // as the user entered it rather than turning into 0.
    const double f = GetCurrFact(oldCurrency, newCurrency);
    if (f == 0)
        return;
    ensureEditing(projects);
    set(projects, "PriceManual", finiteOrZero(num(projects, "PriceManual") * f));
    projects.post();
}

bool TFormData::RecalculateProject()
{
    return runPricingOperation(s("Could not recalculate the project!"), [this] { recalculateProject(); });
}

bool TFormData::TabQuotDataCurrencyClick(const QString& currency)
{
    db::Dataset& projects = table(s("TableProjects"));
    if (!projects.isActive() || projects.isEmpty())
        return false;
    return runPricingOperation(s("Could not recalculate the project!"), [&] {
        // The new currency is stored before recalculateProject reads ProjCurrency as the target.
        // Both run in one operation, so a failure takes both back.
        ensureEditing(projects);
        set(projects, "ProjCurrency", currency);
        projects.post();
        recalculateProject();
    });
}

QStringList TFormData::GetProjCurrencies()
{
    QStringList names;
    db::Dataset& currencies = table(s("TableCurrencies"));
    if (!currencies.isActive())
        return names;
    const db::Field name = fld(currencies, "Name");
    // Each Name is read by row index, so the currencies view's cursor does not move.
    for (int row = 0; row < currencies.recordCount(); ++row)
        names << currencies.rowValue(row, name.index()).toString();
    return names;
}

bool TFormData::TabQuotDataPriceManualKeyDown(int key)
{
    // Only Return and Enter are handled. For them true is returned even when there was nothing to
    // post.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    db::Dataset& projects = table(s("TableProjects"));
    if (projects.isActive() && editing(projects)) {
        try {
            // On failure atomically has rolled back and re-read the tables. Only the message is
            // left to show.
            atomically([&] { projects.post(); });
        } catch (const db::DatabaseError& e) {
            MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(s("Could not save the project!")), e.message()});
        }
    }
    return true;
}

// --- column-wide values ---------------------------------------------------------------------------------

TFormData::ColumnAction TFormData::SetProjectFactor(PriceGrid grid, const QString& column, const QString& title,
                                                    const ValueInput& input)
{
    static const QSet<QString> columns{s("TotalPriceFactorA"), s("TotalPriceFactorB"), s("TotalPriceComm"),
                                       s("Discount"),          s("FreightFactor"),     s("Contribution"),
                                       s("Discount2")};
    const bool priceRows = grid == PriceGrid::ProductPrices || grid == PriceGrid::AccessoryPrices;
    // LocalListPrice on a price grid goes to the external price before the column check, since it
    // is not one of the columns.
    if (priceRows && column == QLatin1String("LocalListPrice")) {
        GetPriceFromExternalSource();
        return ColumnAction::ExternalPrice;
    }
    // The project cost grids, and any column not in the set, offer no column-wide value.
    if (grid == PriceGrid::ProjAddCosts || grid == PriceGrid::ProjPackTrans || !columns.contains(column))
        return ColumnAction::None;
    // On the price grids Discount and Contribution go to the discounts dialog instead. On the
    // additional-cost grid they are set directly below.
    if (priceRows && (column == QLatin1String("Discount") || column == QLatin1String("Contribution")))
        return ColumnAction::OpenDiscounts;

    // Any grid other than the three named ones means TableAddCosts.
    const char* component = grid == PriceGrid::QuotationProducts ? "TableProducts"
                            : grid == PriceGrid::ProductPrices   ? "TableProdPrices"
                            : grid == PriceGrid::AccessoryPrices ? "TableAccPrices"
                                                                 : "TableAddCosts";
    db::Dataset& rows = table(s(component));
    if (!rows.isActive() || rows.isEmpty())
        return ColumnAction::None;
    db::Field field = rows.findField(column);
    if (!field.isValid())
        return ColumnAction::None;

    // The prompt starts with the current row's value, and after a refused entry with the text the
    // user typed.
    QString text = field.asString();
    double value = 0;
    for (;;) {
        // A missing input function counts the same as the user cancelling.
        if (!input || !input(title, s("Enter a value to be set in all entries for this column:"), text))
            return ColumnAction::Cancelled;
        try {
            // Example: blank text gives an invalid value and message 19. "abc" throws notANumber,
            // also message 19. A Discount of 120 throws the refusal text, shown with the column's
            // title.
            const QVariant v = TypedPriceInput(column, text);
            if (v.isValid()) {
                value = v.toDouble();
                break;
            }
            MsgOK(s("19"));
        } catch (const db::FieldValueError& e) {
            if (e.reasonKey() == db::FieldValueError::notANumber())
                MsgOK(s("19"));
            else
                MsgOK(e.reasonKey(), e.withCaption(title).messageArgs());
        }
    }
    // The loop exits only with a value accepted by TypedPriceInput, and every shown row gets that
    // value.
    return SetColumnInAllRows(grid, column, value) ? ColumnAction::ValuesSet : ColumnAction::Failed;
}

bool TFormData::SetColumnInAllRows(PriceGrid grid, const QString& column, double value)
{
    const char* component = grid == PriceGrid::QuotationProducts ? "TableProducts"
                            : grid == PriceGrid::ProductPrices   ? "TableProdPrices"
                            : grid == PriceGrid::AccessoryPrices ? "TableAccPrices"
                                                                 : "TableAddCosts";
    db::Dataset& rows = table(s(component));
    // No rows means nothing to write, which counts as success.
    if (!rows.isActive() || rows.isEmpty())
        return true;
    const bool ok = runPricingOperation(s("Could not set the value in all rows!"), [&] {
        ControlsOff off(rows);
        KeepPosition position(rows);
        auto walk = [&] {
            for (rows.first(); !rows.eof(); rows.next()) {
                rows.edit();
                // Each write runs the field's handler, which recalculates and posts the row.
                rows.fieldByName(column).setValue(value); // recalculates the row
                rows.checkBrowseMode();
            }
        };
        // Product lines feed the project's sums, so their totals wait for the walk. Price and cost
        // rows feed the product's sums instead.
        if (grid == PriceGrid::QuotationProducts)
            withProjectTotalsDeferred(walk);
        else
            withProductTotalsDeferred(walk);
        position.restore();
    });
    // The hook runs whether or not the operation succeeded.
    if (m_reselectNodeHook)
        m_reselectNodeHook();
    return ok;
}

void TFormData::GetPriceFromExternalSource()
{
    ShowPlainMessage(s("Get price!"));
}

// --- items from another project -------------------------------------------------------------------

QStringList TFormData::addMissingCurrencies(const QStringList& names)
{
    db::Dataset& projects = table(s("TableProjects"));
    db::Dataset& currencies = table(s("TableCurrencies"));
    QStringList missing;
    // Returns the names found in neither the project's nor the system's currency table. Nothing is
    // reported when the project or the currencies are not open.
    if (!projects.isActive() || projects.isEmpty() || !currencies.isActive())
        return missing;
    const QString projectID = str(projects, "ID");
    QSet<QString> seen;
    bool added = false;
    for (const QString& each : names) {
        // Names are trimmed and taken once, so the blanks and repeats rowCurrencies returns cost
        // nothing.
        const QString name = each.trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        if (currencies.lookup(s("Name"), name, s("OneToOne")).isValid())
            continue;
        db::Query source(database(s("DatabaseSystem")),
                         s("SELECT Name, Factor, Rate, OneToOne FROM Currencies WHERE Name = ?"));
        source.bindValue(0, name);
        source.open();
        if (source.eof()) {
            missing << name;
            continue;
        }
        // The insert goes through the projects connection, so inside runPricingOperation it
        // belongs to the operation's transaction. The system row is copied field by field, with a
        // new ID for this project.
        db::Query insert(database(s("DatabaseProjects")),
                         s("INSERT INTO ProjCurrencies (ID, ProjectID, Name, Factor, Rate, OneToOne) "
                           "VALUES (:ID, :ProjectID, :Name, :Factor, :Rate, :OneToOne)"));
        insert.bindValue(s("ID"), SetUniqueID());
        insert.bindValue(s("ProjectID"), projectID);
        for (const char* f : {"Name", "Factor", "Rate", "OneToOne"})
            insert.bindValue(s(f), source.value(s(f)));
        insert.execSql();
        added = true;
    }
    // The project currency views are re-read once, and only if something was added.
    if (added)
        refreshViewsOf(s("ProjCurrencies"));
    return missing;
}

void TFormData::reportMissingCurrencies(const QStringList& names)
{
    // All missing names go into one message, joined by commas.
    if (!names.isEmpty())
        MsgOK(s("The currency %s is in neither the project's nor the system's currency table, so the amounts in it "
                "count as 0. Add it under Options - Currencies."),
              {names.join(s(", "))});
}

namespace {

// The currencies the price and additional-cost rows of a product (or of
// one of its accessories) are written in.
QStringList rowCurrencies(db::Connection& projects, const QString& productID, const QString& accessoryID)
{
    // For an accessory only its price rows count. For a product its price rows, its accessories'
    // included, and its additional costs count. All three currency columns of every row are
    // returned, blanks and repeats included.
    const QString where = accessoryID.isEmpty() ? s("ProductID = ?") : s("AccessoryID = ?");
    const QString key = accessoryID.isEmpty() ? productID : accessoryID;
    QStringList names;
    QStringList statements{
        QStringLiteral("SELECT ListCurrency, NetCurrency, QuotCurrency FROM DetailPrices WHERE %1").arg(where)};
    if (accessoryID.isEmpty())
        statements << s("SELECT ListCurrency, NetCurrency, QuotCurrency FROM DetailAddCosts WHERE ProductID = ?");
    for (const QString& sql : std::as_const(statements)) {
        db::Query q(projects, sql);
        q.bindValue(0, key);
        for (q.open(); !q.eof(); q.next()) {
            for (int i = 0; i < 3; ++i)
                names << q.field(i).asString();
        }
    }
    return names;
}

} // namespace

bool TFormData::TakeProductIntoProject(QStringList* missingCurrencies)
{
    db::Dataset& projects = table(s("TableProjects"));
    db::Dataset& products = table(s("TableProducts"));
    if (!projects.isActive() || projects.isEmpty() || !products.isActive() || products.isEmpty())
        return true;
    QStringList missing;
    const bool ok = runPricingOperation(s("Could not convert the figures into the currency of the project!"), [&] {
        const QString projectCurrency = str(projects, "ProjCurrency");
        const QString lineCurrency = str(products, "TotalCurrency");
        // Missing currencies are copied in first, so the recalculation that follows finds their
        // rates.
        missing = addMissingCurrencies(rowCurrencies(database(s("DatabaseProjects")), str(products, "ID"), {})
                                       << str(products, "ProdCurrency") << lineCurrency << projectCurrency);
        withProjectTotalsDeferred([&] {
            // The rounded price is converted and TotalCurrency set while the line calculation is
            // held. The line is then calculated only once, by recalculateProduct.
            if (lineCurrency != projectCurrency) {
                ensureEditing(products);
                {
                    // The line is calculated once, with the product's rows.
                    Reentry hold(m_pricing.projectLine);
                    convertCustomerPrice(*this, products, lineCurrency, projectCurrency);
                    set(products, "TotalCurrency", projectCurrency);
                }
                products.post();
            }
            // Every row at the project's rates, then the product's line.
            recalculateProduct();
        });
    });
    // The missing names are reported whether the operation succeeded or not, and handed to the
    // caller when it asked for them.
    reportMissingCurrencies(missing);
    if (missingCurrencies)
        *missingCurrencies = missing;
    return ok;
}

bool TFormData::TakeAccessoryIntoProduct(const QString& accessoryID, QStringList* missingCurrencies)
{
    db::Dataset& products = table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return true;
    QStringList missing;
    const bool ok = runPricingOperation(s("Could not convert the figures into the currency of the project!"), [&] {
        // The accessory's currencies and the product's own currency are checked before its rows
        // are recalculated.
        missing = addMissingCurrencies(rowCurrencies(database(s("DatabaseProjects")), str(products, "ID"), accessoryID)
                                       << str(products, "ProdCurrency"));
        // The accessory's rows take the product's currency and the
        // project's rates, and the product's sums take the accessory in.
        withProjectTotalsDeferred([&] { recalculateProduct(); });
    });
    reportMissingCurrencies(missing);
    if (missingCurrencies)
        *missingCurrencies = missing;
    return ok;
}

// --- percentages that the calculation cannot take ------------------------------------------------------

QString TFormData::PercentRefusal(const QString& field, double value)
{
    // A price divided by (100 - p) / 100 has no value at p = 100 and turns
    // negative above it; one multiplied by (1 - p / 100) turns negative
    // above 100.
    static const QSet<QString> divisors{
        s("FreightFactor"),     s("Contribution"), s("TotalPriceComm"), s("TotalPriceFactorA"),
        s("TotalPriceFactorB"), s("Commission"),   s("Margin")};
    static const QSet<QString> discounts{s("Discount"),   s("Discount2"),  s("DiscLevel1"),
                                         s("DiscLevel2"), s("DiscLevel3"), s("DiscLevel4")};
    // Writing !(value < 100) also refuses NaN. Example: FreightFactor 100 and 150 are refused,
    // 99.5 is taken, and negative values pass.
    if (divisors.contains(field) && !(value < 100))
        return s("%s cannot be used in '%s': the price would be divided by zero or turn negative. "
                 "Enter a value below 100.");
    // A discount of exactly 100 is allowed and makes the price 0. Example: 100.5 is refused. The
    // returned text has two %s for the caller to fill.
    if (discounts.contains(field) && value > 100)
        return s("%s cannot be used in '%s': the price would turn negative. Enter a value of at most 100.");
    return QString();
}

QVariant TFormData::TypedPriceInput(const QString& field, const QString& text)
{
    // Blank input gives an invalid QVariant, which SetProjectFactor treats as no value and asks
    // again.
    if (text.trimmed().isEmpty())
        return QVariant();
    const std::optional<double> v = typedNumber(text);
    // Text that is not a number, and a number the percentage rules refuse, both throw
    // FieldValueError carrying the field, the trimmed text and the reason.
    if (!v)
        throw db::FieldValueError(field, text.trimmed(), db::FieldValueError::notANumber());
    const QString refusal = PercentRefusal(field, *v);
    if (!refusal.isEmpty())
        throw db::FieldValueError(field, text.trimmed(), refusal);
    return *v;
}

// --- prices of the configurator -----------------------------------------------------------------------

bool TFormData::UpdatePrice(bool toAccessory, const PriceItemSource& itemSource)
{
    db::Dataset& products = table(s("TableProducts"));
    db::Dataset& accessories = table(s("TableAccessories"));
    db::Dataset& prices = table(s("TableProdPrices"));
    ShowProgress(s("60"), {}, 45);
    std::optional<QList<PriceItem>> items;
    if (itemSource)
        items = itemSource();
    // No item source, an empty list, or no product, price view or required accessory shows message
    // 8 and changes nothing.
    if (!items || items->isEmpty() || !products.isActive() || products.isEmpty() || !prices.isActive() ||
        (toAccessory && (!accessories.isActive() || accessories.isEmpty()))) {
        HideProgress();
        MsgOK(s("8"));
        return false;
    }
    // An empty owner ID stands for the product's own rows, which ownRow recognises by a blank
    // AccessoryID.
    const QString ownerID = toAccessory ? str(accessories, "ID") : QString();
    const QString series = str(products, "ProductSeries");
    const bool show = !settings().project().HidePrices;
    auto ownRow = [&] {
        const QString a = str(prices, "AccessoryID");
        return toAccessory ? a == ownerID : isEmptyId(a);
    };
    QSet<QString> keywords;
    for (const PriceItem& item : std::as_const(*items))
        keywords.insert(item.keyword);

    return runPricingOperation(s("Could not update the prices!"), [&] {
        ControlsOff off(prices);
        withProductTotalsDeferred([&] {
            // Rows of the item that the new list no longer has go; the walk
            // stays within the item's rows, as a filter to them would.
            prices.first();
            // deleteRecord leaves the cursor on the following row, so next is called only when the
            // row stays. Example: own rows A and C against a new list of A and B delete C.
            while (!prices.eof()) {
                const QString keyword = str(prices, "Keyword");
                if (ownRow() && (keyword.isEmpty() || !keywords.contains(keyword)))
                    prices.deleteRecord();
                else
                    prices.next();
            }
            for (const PriceItem& item : std::as_const(*items)) {
                double discount = SeriesDiscount(series, item.level);
                double margin = SeriesMargin(series);
                bool found = false;
                // Each item searches the item's own rows for its keyword. A row found is updated,
                // otherwise a row is appended.
                for (prices.first(); !prices.eof(); prices.next()) {
                    if (ownRow() && str(prices, "Keyword") == item.keyword) {
                        found = true;
                        break;
                    }
                }
                if (found) {
                    // What the user set on an existing row stays.
                    if (!fld(prices, "Discount").isNull())
                        discount = num(prices, "Discount");
                    if (!fld(prices, "Contribution").isNull())
                        margin = num(prices, "Contribution");
                    prices.edit();
                } else {
                    prices.append();
                }
                {
                    // The product is recalculated as a whole below; each field
                    // written here would otherwise recalculate and post the row.
                    Reentry hold(m_pricing.detailedPrice);
                    set(prices, "Series", series);
                    set(prices, "Keyword", item.keyword);
                    set(prices, "Level", item.level);
                    set(prices, "Description", item.description);
                    set(prices, "ListPrice", item.listPrice);
                    set(prices, "ListCurrency", item.currency);
                    set(prices, "NetCurrency", item.currency);
                    set(prices, "Discount", discount);
                    set(prices, "Contribution", margin);
                    // Show is set only on new rows, so a visibility the user chose on an existing
                    // row stays.
                    if (!found)
                        set(prices, "Show", show);
                    set(prices, "AccessoryID", ownerID);
                    // An accessory's rows carry its flags, so that an
                    // alternative or an option stays out of the totals.
                    if (toAccessory) {
                        set(prices, "Alternate", fld(accessories, "Alternate").asBoolean());
                        set(prices, "AddOption", fld(accessories, "AddOption").asBoolean());
                    }
                }
                // The post fires the after-post handler, but the product's totals wait for the end
                // of the deferred walk.
                prices.post();
            }
        });
        ShowProgress(s("60"), {}, 75);
        // Every row, raw ones included, is now calculated at the product's currency and posted
        // once more, and the product's line with them.
        recalculateProduct();
        ShowProgress(s("60"), {}, 100);
    });
}

// --- units of technical values ----------------------------------------------------------------------------

QString TFormData::GetUnitFormat(const QString& property)
{
    db::Dataset& unitTypes = table(s("TableUnitTypes"));
    if (!unitTypes.isActive())
        return QString();
    // A property with no unit type, or a closed table, gives no format.
    const QVariant v = unitTypes.lookup(s("Property"), property, s("Format"));
    return v.isValid() ? v.toString() : QString();
}

QString TFormData::TableProdTechDataValueGetText(db::Dataset& techData)
{
    const QString text = str(techData, "Value");
    const QString format = GetUnitFormat(str(techData, "Property"));
    // The value is formatted only when it parses as a number and its property has a format.
    // Otherwise the stored text is shown as it is.
    const std::optional<double> v = toNumber(text);
    if (format.isEmpty() || !v)
        return text;
    return FormatFloat(format, *v);
}

void TFormData::setUnitsTechDataRow(db::Dataset* techData)
{
    // A null row makes the filter fall back to TableProdTechData. Re-setting the filter callback
    // below makes a filtered view re-filter for the new row.
    m_unitsTechDataRow = techData;
    db::Dataset& units = table(s("TableUnitsTechData"));
    if (units.isActive() && units.isFiltered())
        units.setOnFilterRecord(units.onFilterRecord()); // the rows follow the row's type
}

bool TFormData::unitsTechDataFilter(db::Dataset& units)
{
    QString type;
    // While a unit change converts, the override type wins over any row, so the units searched are
    // those of the row being changed.
    if (m_unitsTypeOverridden) {
        type = m_unitsTypeOverride;
    } else {
        db::Dataset* row = m_unitsTechDataRow ? m_unitsTechDataRow : findTable(s("TableProdTechData"));
        // No active row with data means no units pass the filter.
        if (!row || !row->isActive() || row->isEmpty())
            return false;
        type = row->fieldByName(s("_TYPE")).asString();
    }
    return units.fieldByName(s("UnitType")).asString().compare(type, Qt::CaseInsensitive) == 0;
}

void TFormData::TableProdTechDataUnitChange(db::Dataset& techData)
{
    Reentry guard(m_pricing.unitChange);
    if (!guard)
        return;
    // An empty value has nothing to convert. OldUnit is not updated then either.
    if (str(techData, "Value").isEmpty())
        return;
    db::Dataset& units = table(s("TableUnitsTechData"));
    if (!units.isActive())
        return;
    const QString newUnit = str(techData, "Unit");
    // The filter's state and the override are saved here, so restoreFilter can put back exactly
    // what was there before.
    const bool wasFiltered = units.isFiltered();
    const bool wasOverridden = m_unitsTypeOverridden;
    const QString previousOverride = m_unitsTypeOverride;
    auto restoreFilter = [&] {
        m_unitsTypeOverridden = wasOverridden;
        m_unitsTypeOverride = previousOverride;
        if (wasFiltered)
            units.setOnFilterRecord(units.onFilterRecord());
        else
            units.setFiltered(false);
    };
    try {
        // The units view is filtered to the row's type while it is searched, whether or not it was
        // filtered before.
        m_unitsTypeOverride = str(techData, "_TYPE");
        m_unitsTypeOverridden = true;
        if (wasFiltered)
            units.setOnFilterRecord(units.onFilterRecord());
        else
            units.setFiltered(true);
        // The value goes into the base unit by the old unit's ToBaseCalc, then into the new unit
        // by its FromBaseCalc. When either unit or formula is not found, value and OldUnit stay as
        // they were.
        const double v = toNumber(str(techData, "Value")).value_or(0.0);
        const db::LocateOptions ci = db::LocateOption::CaseInsensitive;
        if (units.locate(s("Unit"), str(techData, "OldUnit"), ci)) {
            const QString toBase = str(units, "ToBaseCalc");
            if (!toBase.isEmpty() && units.locate(s("Unit"), newUnit, ci)) {
                const QString fromBase = str(units, "FromBaseCalc");
                if (!fromBase.isEmpty()) {
                    const std::optional<double> converted = ConvertUnitValue(v, toBase, fromBase);
                    // A non-finite result is thrown as DatabaseError, so the catch below treats it
                    // like any other failed conversion.
                    if (!converted)
                        throw db::DatabaseError(s("The unit conversion has no finite result"));
                    const QString text = FormatGeneral(*converted);
                    set(techData, "Value", text);
                    // The TORVA guard compares like with like.
                    if (techData.findField(s("TORVAValue")).isValid())
                        set(techData, "TORVAValue", text);
                    set(techData, "OldUnit", newUnit);
                }
            }
        }
    } catch (const db::DatabaseError&) {
        // The value stays as it was, in the unit now named.
        try {
            set(techData, "OldUnit", newUnit);
        } catch (const db::DatabaseError&) {
        }
    }
    // The units view gets back its previous filter and override, after both a successful
    // conversion and a caught failure.
    restoreFilter();
}

} // namespace kiro
