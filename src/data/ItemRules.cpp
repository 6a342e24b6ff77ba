// Identity, order and state of the items of a project: the handlers that keep
// Order dense, the alternative and additional-option flags consistent with
// each other and with the price rows, the reference data of a new project,
// revisions, the deletions with everything a deleted row owns, the activity
// log entries of these tables and the guard on technical data from TORVA.

#include "data/FormData.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "data/Log.h"
#include "db/Abort.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "db/Value.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <memory>
#include <utility>

namespace kiro {

namespace {

// Converts a Latin-1 literal to a QString; the file uses it for every table, field and SQL name it
// passes around.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Field names the item rules read and write; applyStateRules compares its fieldName against three
// of them case-insensitively.
const QString kID = QStringLiteral("ID");
const QString kOrder = QStringLiteral("Order");
const QString kTag = QStringLiteral("Tag");
const QString kName = QStringLiteral("Name");
const QString kAlternate = QStringLiteral("Alternate");
const QString kAlternateFor = QStringLiteral("AlternateFor");
const QString kAddOption = QStringLiteral("AddOption");
const QString kValue = QStringLiteral("Value");

// Set in a table's Tag while its state rules run, so that the fields they
// change do not run the rules again. A bit, so that a Tag the table carries
// for other reasons survives.
constexpr int kStateRulesRunning = 0x100;

// Restores the exact Tag it found on entry, so the bit is cleared even when a rule throws. Nested
// guards unwind correctly because each restores the value seen at its own start.
class StateRulesGuard {
public:
    explicit StateRulesGuard(db::Dataset& table)
        : m_table(table)
        , m_old(table.tag())
    {
        m_table.setTag(m_old | kStateRulesRunning);
    }
    ~StateRulesGuard() { m_table.setTag(m_old); }
    StateRulesGuard(const StateRulesGuard&) = delete;
    StateRulesGuard& operator=(const StateRulesGuard&) = delete;

private:
    db::Dataset& m_table;
    int m_old;
};

// UpdateProductState and UpdateAccessoryState return at once while this bit is set, which stops
// the flag writes made by applyStateRules from re-entering through the field handlers.
bool stateRulesRunning(const db::Dataset& table)
{
    return (table.tag() & kStateRulesRunning) != 0;
}

// Keeps controls disabled for a scope. The candidate-view handlers check controlsDisabled() to
// tell a bulk walk from a user's move and defer their refresh.
class ControlsGuard {
public:
    explicit ControlsGuard(db::Dataset& table)
        : m_table(table)
    {
        m_table.disableControls();
    }
    ~ControlsGuard() { m_table.enableControls(); }
    ControlsGuard(const ControlsGuard&) = delete;
    ControlsGuard& operator=(const ControlsGuard&) = delete;

private:
    db::Dataset& m_table;
};

// Counts rather than flags, so nested guards leave the counter positive until the outermost ends.
// For example BeforeScroll → TORVAAskViolation → TORVASetViolation takes it to 3 and back to 0. It
// is used with m_torvaGuardOff, which the TORVA watch and the tech-data log test.
class CountGuard {
public:
    explicit CountGuard(int& counter)
        : m_counter(counter)
    {
        ++m_counter;
    }
    ~CountGuard() { --m_counter; }
    CountGuard(const CountGuard&) = delete;
    CountGuard& operator=(const CountGuard&) = delete;

private:
    int& m_counter;
};

// A rule of ours behind the handler another part of the data module bound
// to the same field. Recognisable by its type, so that binding again (after
// a reopen that kept the handlers) never chains a rule twice.
struct ChainedFieldHandler {
    // The handler that was on the field before ours; it may be empty.
    db::FieldChangeHandler before;
    db::FieldChangeHandler rule;
    // Runs the earlier handler first, so the other module's reaction happens before our rule.
    void operator()(db::Field field) const
    {
        if (before)
            before(field);
        rule(field);
    }
};

// A missing field is skipped quietly. For example, binding once over handler H gives {H, R1};
// binding again unwraps {H, R1} back to H and installs {H, R2}, so H still runs once.
void chainFieldChange(db::Dataset& table, const QString& fieldName, db::FieldChangeHandler rule)
{
    db::Field field = table.findField(fieldName);
    if (!field.isValid())
        return;
    db::FieldChangeHandler existing = field.onChange();
    if (const auto* ours = existing.target<ChainedFieldHandler>())
        existing = ours->before;
    field.setOnChange(ChainedFieldHandler{std::move(existing), std::move(rule)});
}

// Unlike chainFieldChange this always adds another layer, so each call adds one more invocation of
// the rule. bindItemRuleHandlers guards with m_itemRulesBound to bind table events only once.
void chainEvent(db::Dataset& table, db::DatasetEvent event, db::DatasetHandler rule)
{
    db::DatasetHandler existing = table.handler(event);
    table.setHandler(event, [existing = std::move(existing), rule = std::move(rule)](db::Dataset& d) {
        if (existing)
            existing(d);
        rule(d);
    });
}

// The current row's value of the field, as a string.
QString text(db::Dataset& table, const QString& field)
{
    return table.fieldByName(field).asString();
}

// The node kind of the items a table holds (the tree sorts by it).
int itemKind(const db::Dataset& items)
{
    // Gives 4 for a table whose name is Accessories in any case, otherwise 2. releaseAlternatives
    // also tests for 4 to pick the accessory SQL.
    return items.tableName().compare(QLatin1String("Accessories"), Qt::CaseInsensitive) == 0 ? 4 : 2;
}

// The identifiers of the rows a table shows, in their present order,
// without moving the cursor.
QStringList shownIDs(db::Dataset& table)
{
    QStringList ids;
    // Reads rows by index through rowValue, so the cursor and any edit in progress stay untouched.
    const int column = table.fieldByName(kID).index();
    for (int row = 0; row < table.recordCount(); ++row)
        ids << table.rowValue(row, column).toString();
    return ids;
}

// Moves the cursor to the row whose ID matches. A miss throws DatabaseError, which every caller
// here catches to resync the tables and report.
void locateOrThrow(db::Dataset& table, const QString& id)
{
    if (!table.locate(kID, id))
        throw db::DatabaseError(
            QStringLiteral("%1: the record %2 is no longer there; it may have been deleted by another user")
                .arg(table.name(), id));
}

// Posting is refused only by an event handler, which has told the user why.
void postOrThrow(db::Dataset& table)
{
    if (!table.post())
        throw db::DatabaseError(QStringLiteral("%1: the change was refused").arg(table.name()));
}

// Posts only when the number really changes or replaces a null. For example, renumbering orders 1,
// 2, 5 edits and posts the third row alone.
void setOrder(db::Dataset& items, const QString& id, int order)
{
    locateOrThrow(items, id);
    db::Field field = items.fieldByName(kOrder);
    if (!field.isNull() && field.asInteger() == order)
        return;
    items.edit();
    field.setValue(order);
    postOrThrow(items);
}

// A statement whose only parameter is the row identifier :id.
int execWithId(db::Connection& connection, const QString& sql, const QString& id)
{
    // Returns whatever execSql returns; the callers here ignore it.
    db::Query query(connection, sql);
    query.bindValue(QStringLiteral("id"), id);
    return query.execSql();
}

} // namespace

// --- binding ---------------------------------------------------------------------

void TFormData::bindItemRuleHandlers()
{
    // chainEvent stacks handlers, so a second run would fire every table-event rule twice. The
    // flag limits binding to once per TFormData.
    if (m_itemRulesBound)
        return;
    m_itemRulesBound = true;

    db::Dataset& projects = table(s("TableProjects"));
    db::Dataset& products = table(s("TableProducts"));
    db::Dataset& accessories = table(s("TableAccessories"));
    db::Dataset& altProducts = table(s("TableAltProducts"));
    db::Dataset& altAccessories = table(s("TableAltAccessories"));

    // Field handlers belong to the open table's fields and go with them when
    // it closes: they are bound again whenever it opens.
    for (db::Dataset* t : {&projects, &products, &accessories}) {
        // Field handlers are lost when a table closes, so they are bound again after every open.
        chainEvent(*t, db::DatasetEvent::AfterOpen, [this](db::Dataset& d) { bindItemFieldRules(d); });
        // A table that is already open will not raise AfterOpen for that opening, so its fields
        // are bound now.
        if (t->isActive())
            bindItemFieldRules(*t);
    }

    // The candidates depend on the current item (never itself) and on the
    // flags of the other items, which the item view writes: filter again
    // when it moves, read again when it wrote.
    altProducts.setOnFilterRecord([this](db::Dataset& d) { return TableAltProductsFilterRecord(d); });
    // Filtering is switched on so the filter callbacks above take effect.
    altProducts.setFiltered(true);
    altAccessories.setOnFilterRecord([this](db::Dataset& d) { return TableAltAccessoriesFilterRecord(d); });
    altAccessories.setFiltered(true);
    // Each item table paired with the view that offers its alternative candidates.
    const std::pair<db::Dataset*, db::Dataset*> candidateViews[] = {{&products, &altProducts},
                                                                    {&accessories, &altAccessories}};
    for (const auto& [items, candidates] : candidateViews) {
        db::Dataset* view = candidates;
        // A bulk operation walks the items with their controls disabled or
        // inside a price walk: re-reading or refiltering the candidates at
        // each of its steps would make it quadratic, so the view is brought
        // up to date at the first step after it.
        auto stale = std::make_shared<bool>(false);
        // Runs after a post or delete, when item flags may have changed and the view must be read
        // again. A view in edit or insert is left alone, and stale then keeps its value.
        auto reread = [this, view, stale](db::Dataset& changed) {
            if (changed.controlsDisabled() || m_pricing.deferProjectTotals > 0) {
                *stale = true;
                return;
            }
            if (view->isActive() && view->state() == db::DatasetState::Browse) {
                view->refresh();
                *stale = false;
            }
        };
        // Runs after a scroll, cancel or refresh. A pending stale mark turns it into a full
        // re-read; otherwise the filter is assigned to itself again so it is re-evaluated against
        // the new current item.
        auto refilter = [this, view, stale, reread](db::Dataset& changed) {
            if (m_pricing.deferProjectTotals > 0) {
                *stale = true;
                return;
            }
            if (*stale) {
                reread(changed);
                return;
            }
            if (view->isActive() && !changed.controlsDisabled())
                view->setOnFilterRecord(view->onFilterRecord());
        };
        // A move only changes which item is excluded (refilter); a post or delete can change the
        // flags the filter reads (reread).
        chainEvent(*items, db::DatasetEvent::AfterScroll, refilter);
        chainEvent(*items, db::DatasetEvent::AfterCancel, refilter);
        chainEvent(*items, db::DatasetEvent::AfterRefresh, refilter);
        chainEvent(*items, db::DatasetEvent::AfterPost, reread);
        chainEvent(*items, db::DatasetEvent::AfterDelete, reread);
    }

    // A new item is logged once it is stored, under the name it was stored
    // with: a row that is cancelled was never added.
    struct NewRow {
        // True between the BeforePost of an insert and its AfterPost.
        bool pending = false;
        QString name;
    };
    struct NewItemLog {
        db::Dataset* items;
        int kind;
        QString description;
    };
    // Products are logged under logkind::Project and accessories under logkind::Product.
    for (const NewItemLog& entry : {NewItemLog{&products, logkind::Project, logtext::productAdded},
                                    NewItemLog{&accessories, logkind::Product, logtext::accessoryAdded}}) {
        auto row = std::make_shared<NewRow>();
        // Rewritten at every BeforePost, so a value left from an earlier post is replaced before
        // AfterPost reads it.
        chainEvent(*entry.items, db::DatasetEvent::BeforePost, [row](db::Dataset& d) {
            row->pending = d.state() == db::DatasetState::Insert;
            row->name = text(d, kName);
        });
        chainEvent(*entry.items, db::DatasetEvent::AfterPost, [this, row, entry](db::Dataset&) {
            // std::exchange clears the mark, so the later posts of edits to the same row log
            // nothing.
            if (!std::exchange(row->pending, false))
                return;
            AddLogEntry(entry.kind, row->name, logtext::sourceKiro, QString(), app().currentUserID(), entry.description,
                        logtext::information);
        });
    }

    // A technical value changed by an edit is logged with the property's
    // translated name once the row is stored.
    struct ValueEdit {
        // The Value captured when editing began.
        QString oldValue;
        bool pending = false;
        QString property;
    };
    struct TechDataLog {
        const char* table;
        int kind;
        const char* owner;
    };
    // Each tech-data table with the item table whose current Name goes into its log entry.
    for (const TechDataLog& entry : {TechDataLog{"TableProdTechData", logkind::Product, "TableProducts"},
                                     TechDataLog{"TableAccTechData", logkind::Accessory, "TableAccessories"}}) {
        db::Dataset& techData = table(s(entry.table));
        db::Dataset* owner = &table(s(entry.owner));
        auto edit = std::make_shared<ValueEdit>();
        // Captures Value at the start of an edit, to compare with it at post time.
        chainEvent(techData, db::DatasetEvent::AfterEdit, [edit](db::Dataset& d) { edit->oldValue = text(d, kValue); });
        chainEvent(techData, db::DatasetEvent::BeforePost, [this, edit](db::Dataset& d) {
            // Logs only edits of existing rows with a changed Value, and none while
            // m_torvaGuardOff is positive. The TORVA handlers' own writes, which restore Value or
            // clear flags, are therefore not logged as user changes.
            edit->pending =
                m_torvaGuardOff == 0 && d.state() == db::DatasetState::Edit && text(d, kValue) != edit->oldValue;
            if (!edit->pending)
                return;
            // _PROP is read when the table has it; an empty or missing one falls back to the raw
            // Property field.
            db::Field translated = d.findField(s("_PROP"));
            edit->property = translated.isValid() ? translated.asString() : QString();
            if (edit->property.isEmpty())
                edit->property = text(d, s("Property"));
        });
        chainEvent(techData, db::DatasetEvent::AfterPost, [this, edit, owner, kind = entry.kind](db::Dataset&) {
            if (!std::exchange(edit->pending, false))
                return;
            // An inactive owner table gives an empty item name.
            const QString name = owner->isActive() ? text(*owner, kName) : QString();
            AddLogEntry(kind, name, logtext::sourceTechData, QString(), app().currentUserID(),
                        formatMessage(logtext::valueChanged, {edit->property}), logtext::warning);
        });
    }

    // Discount levels and margin edited in the project's copy.
    {
        db::Dataset& discounts = table(s("TableDiscMarg"));
        struct DiscountEdit {
            QVariantList oldValues;
            bool pending = false;
            QString series;
        };
        auto edit = std::make_shared<DiscountEdit>();
        // Snapshot of the four discount levels and the margin; two lists compare equal only if all
        // five values match in order.
        auto values = [](db::Dataset& d) {
            QVariantList list;
            for (const char* f : {"DiscLevel1", "DiscLevel2", "DiscLevel3", "DiscLevel4", "Margin"})
                list << d.fieldByName(s(f)).value();
            return list;
        };
        chainEvent(discounts, db::DatasetEvent::AfterEdit,
                   [edit, values](db::Dataset& d) { edit->oldValues = values(d); });
        chainEvent(discounts, db::DatasetEvent::BeforePost, [edit, values](db::Dataset& d) {
            // Series is recorded at every post, but only an edit that changes one of the five
            // values is logged.
            edit->pending = d.state() == db::DatasetState::Edit && values(d) != edit->oldValues;
            edit->series = text(d, s("Series"));
        });
        chainEvent(discounts, db::DatasetEvent::AfterPost, [this, edit](db::Dataset&) {
            if (!std::exchange(edit->pending, false))
                return;
            // Logged under the project with no item name; the series goes into the message.
            AddLogEntry(logkind::Project, QString(), logtext::sourcePrice, QString(), app().currentUserID(),
                        formatMessage(logtext::discountChanged, {edit->series}), logtext::information);
        });
    }

    // Starts the TORVA watch on each move of the product tech-data cursor; see
    // TableProdTechDataBeforeScroll.
    chainEvent(table(s("TableProdTechData")), db::DatasetEvent::BeforeScroll,
               [this](db::Dataset& d) { TableProdTechDataBeforeScroll(d); });
}

void TFormData::bindItemFieldRules(db::Dataset& t)
{
    // A rule that fails reports the engine's text; the field keeps the value
    // it was given.
    auto guarded = [](std::function<void()> rule) {
        try {
            rule();
        } catch (const db::DatabaseError& e) {
            MsgOK(QStringLiteral("%s"), {e.message()});
        }
    };
    db::Dataset* d = &t;
    // A project row only refreshes its label when Name, Revision or QuotCustName changes.
    if (t.name() == QLatin1String("TableProjects")) {
        for (const char* f : {"Name", "Revision", "QuotCustName"}) {
            const QString field = s(f);
            chainFieldChange(t, field,
                             [this, d, field, guarded](db::Field) { guarded([&] { UpdateProjectState(*d, field); }); });
        }
        return;
    }
    // Any table other than TableProducts that reaches this point gets the accessory rules.
    const bool isProduct = t.name() == QLatin1String("TableProducts");
    for (const char* f : {"Alternate", "AlternateFor", "AddOption"}) {
        const QString field = s(f);
        chainFieldChange(t, field, [this, d, field, isProduct, guarded](db::Field) {
            guarded([&] {
                if (isProduct)
                    UpdateProductState(*d, field);
                else
                    UpdateAccessoryState(*d, field);
            });
        });
    }
    // The accessory's Qty refreshes its label from the price handler that
    // copies it into the price rows.
    for (const char* f : {"Order", "Tag", "Name", "Description"}) {
        // Each field that takes part in an item's label announces the item's ID when it changes.
        chainFieldChange(t, s(f), [this, d, isProduct](db::Field) {
            const QString id = text(*d, kID);
            if (isProduct)
                emit productLabelChanged(id);
            else
                emit accessoryLabelChanged(id);
        });
    }
}

void TFormData::setSelectedProjectCheck(std::function<bool(const QString& projectID)> check)
{
    // When set, UpdateProductState skips products whose ProjectID the check rejects.
    m_selectedProjectCheck = std::move(check);
}

void TFormData::setTextInput(std::function<bool(const QString& prompt, QString& value)> input)
{
    // TORVAAskViolation needs this to ask for a reason; without it the answer is Cancelled.
    m_textInput = std::move(input);
}

void TFormData::reportFailure(const QString& operation, const QString& detail)
{
    // The operation text goes through MsgText and the engine's detail is shown under it.
    MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(operation), detail});
}

// --- order -------------------------------------------------------------------------

void TFormData::renumberItems(db::Dataset& items)
{
    // The order is taken before any number changes: a renumbered row moves
    // to its new place at once, and a walk would skip or repeat rows.
    const QStringList ids = shownIDs(items);
    // For example, shown rows A, B, C with orders 3, 3, 7 become 1, 2, 3.
    for (int i = 0; i < ids.size(); ++i)
        setOrder(items, ids[i], i + 1);
}

bool TFormData::ReorderItems(db::Dataset& items)
{
    if (!items.isActive())
        return false;
    try {
        // A false result means the pending edit could not be settled, and nothing is renumbered.
        if (!items.checkBrowseMode())
            return false;
        // An empty table has no current row to go back to.
        const QString current = items.isEmpty() ? QString() : text(items, kID);
        {
            // This scope ends, restoring controls, before the refresh below, so the refresh
            // updates the bound controls.
            ControlsGuard controls(items);
            db::Transaction transaction(*items.connection());
            renumberItems(items);
            transaction.commit();
            // renumberItems left the cursor on the last renumbered row.
            if (!current.isEmpty())
                items.locate(kID, current);
        }
        items.refresh();
        return true;
    } catch (const db::DatabaseError& e) {
        // The rows held in memory may disagree with the file after the failure, so every project
        // table is read again.
        resyncProjectTables();
        reportFailure(QStringLiteral("Could not renumber the items!"), e.message());
        return false;
    }
}

bool TFormData::moveItem(db::Dataset& items, int step)
{
    if (!items.isActive() || items.isEmpty())
        return false;
    try {
        if (!items.checkBrowseMode())
            return false;
        // recNo is 1-based, while rowValue indexes from 0.
        const int here = items.recNo() - 1;
        const int there = here + step;
        // Moving the first row up or the last row down does nothing and returns false.
        if (there < 0 || there >= items.recordCount())
            return false;
        const int idColumn = items.fieldByName(kID).index();
        const int orderColumn = items.fieldByName(kOrder).index();
        const QString moved = items.rowValue(here, idColumn).toString();
        const QString neighbour = items.rowValue(there, idColumn).toString();
        {
            ControlsGuard controls(items);
            db::Transaction transaction(*items.connection());
            // For example, moved 4 and neighbour 5 give the neighbour 4 and the moved item 5.
            int movedOrder = items.rowValue(here, orderColumn).toInt();
            int neighbourOrder = items.rowValue(there, orderColumn).toInt();
            // Equal numbers, for example 2 and 2, are made dense first; lookup then reads the new
            // numbers without moving the cursor.
            if (movedOrder == neighbourOrder) {
                // Swapping equal numbers would change nothing.
                renumberItems(items);
                movedOrder = items.lookup(kID, moved, kOrder).toInt();
                neighbourOrder = items.lookup(kID, neighbour, kOrder).toInt();
            }
            setOrder(items, neighbour, movedOrder);
            setOrder(items, moved, neighbourOrder);
            transaction.commit();
            // Emitted after the commit and before the refresh, with the moved item's ID.
            emit itemOrderChanged(itemKind(items), moved);
        }
        items.refresh();
        return true;
    } catch (const db::DatabaseError& e) {
        resyncProjectTables();
        reportFailure(QStringLiteral("Could not move the item!"), e.message());
        return false;
    }
}

bool TFormData::MoveItemUp(db::Dataset& items)
{
    // Step −1 swaps with the row above.
    return moveItem(items, -1);
}

bool TFormData::MoveItemDown(db::Dataset& items)
{
    // Step +1 swaps with the row below.
    return moveItem(items, 1);
}

// --- state -------------------------------------------------------------------------

void TFormData::UpdateTag(db::Dataset& items)
{
    // A row being inserted is skipped; the rules call this again once it has been stored.
    if (!items.isActive() || items.isEmpty() || items.state() == db::DatasetState::Insert)
        return;
    QString tag = text(items, kTag);
    // An alternative shows the Tag of the item it replaces. If that item is not found (an invalid
    // lookup result), the row keeps its own tag.
    if (items.fieldByName(kAlternate).asBoolean()) {
        // Read without moving: the item is usually being edited, and a move
        // would post it half-way through the user's change.
        const QVariant other = items.lookup(kID, text(items, kAlternateFor), kTag);
        if (other.isValid())
            tag = other.toString();
    }
    db::Field field = items.fieldByName(kTag);
    // An equal tag is not written, so no edit is started.
    if (field.asString() == tag)
        return;
    // Inside a user's edit the value is only set; an edit is started and posted here only when the
    // row was browsing.
    const bool startedEdit = items.state() == db::DatasetState::Browse;
    if (startedEdit && !items.edit())
        return;
    field.setValue(tag);
    if (startedEdit)
        items.post();
}

// Called with the name of the flag field that changed, and keeps the three flags consistent.
void TFormData::applyStateRules(db::Dataset& items, const QString& fieldName)
{
    db::Field alternate = items.fieldByName(kAlternate);
    db::Field alternateFor = items.fieldByName(kAlternateFor);
    db::Field addOption = items.fieldByName(kAddOption);
    // Writes only on a real change or to replace a null, so an unchanged field is never touched.
    auto set = [](db::Field& field, const QVariant& value) {
        if (field.value() != value || field.isNull())
            field.setValue(value);
    };
    if (fieldName.compare(kAddOption, Qt::CaseInsensitive) == 0) {
        // An additional option cannot be an alternative, so ticking AddOption clears both
        // alternative fields.
        if (addOption.asBoolean()) {
            set(alternate, false);
            set(alternateFor, QString());
        }
    } else if (fieldName.compare(kAlternate, Qt::CaseInsensitive) == 0) {
        // An item becomes an alternative only by choosing the item it is an
        // alternative for; the tick follows that choice.
        if (alternate.asBoolean()) {
            // Ticking Alternate with no target unticks it again; unticking clears the target.
            if (alternateFor.asString().isEmpty())
                set(alternate, false);
        } else if (!alternateFor.asString().isEmpty()) {
            set(alternateFor, QString());
        }
    } else if (fieldName.compare(kAlternateFor, Qt::CaseInsensitive) == 0) {
        // An item that were its own alternative would leave nothing in the
        // totals.
        if (!alternateFor.asString().isEmpty() && alternateFor.asString() == text(items, kID))
            set(alternateFor, QString());
        // For example, setting AlternateFor to Y on an item with AddOption ticked results in
        // Alternate true, AddOption false and the item's Tag taken from Y.
        const bool isAlternative = !alternateFor.asString().isEmpty();
        set(alternate, isAlternative);
        if (isAlternative && addOption.asBoolean())
            set(addOption, false);
        UpdateTag(items);
    }
}

void TFormData::UpdateProductState(db::Dataset& products, const QString& fieldName)
{
    // The tag bit stops re-entry from the flag writes below.
    if (stateRulesRunning(products) || !products.isActive())
        return;
    if (m_selectedProjectCheck && !m_selectedProjectCheck(text(products, s("ProjectID"))))
        return;
    {
        // Scoped so that the tag is restored before the label signal goes out.
        StateRulesGuard guard(products);
        applyStateRules(products, fieldName);
    }
    emit productLabelChanged(text(products, kID));
}

void TFormData::UpdateAccessoryState(db::Dataset& accessories, const QString& fieldName)
{
    if (stateRulesRunning(accessories) || !accessories.isActive())
        return;
    {
        StateRulesGuard guard(accessories);
        applyStateRules(accessories, fieldName);
        // The flags passed on are the ones left after the rules ran, copied into the accessory's
        // price rows.
        UpdateDetailPriceAddAlt(text(accessories, kID), accessories.fieldByName(kAddOption).asBoolean(),
                                accessories.fieldByName(kAlternate).asBoolean());
    }
    emit accessoryLabelChanged(text(accessories, kID));
}

void TFormData::UpdateDetailPriceAddAlt(const QString& accessoryID, bool addOption, bool alternate)
{
    // An accessory not yet stored has no ID and no price rows.
    if (accessoryID.isEmpty())
        return;
    db::Dataset& prices = table(s("TableProdPrices"));
    if (!prices.isActive())
        return;
    try {
        if (!prices.checkBrowseMode())
            return;
        // The accessory's own price view may have written rows this view has
        // not read yet.
        prices.refresh();
        // The IDs are collected before any locate, because locating moves the cursor the scan
        // would depend on.
        const int idColumn = prices.fieldByName(kID).index();
        const int accColumn = prices.fieldByName(s("AccessoryID")).index();
        QStringList rows;
        for (int row = 0; row < prices.recordCount(); ++row) {
            if (prices.rowValue(row, accColumn).toString() == accessoryID)
                rows << prices.rowValue(row, idColumn).toString();
        }
        if (rows.isEmpty())
            return;
        // The price row that was current, restored after the writes.
        const QString current = text(prices, kID);
        {
            ControlsGuard controls(prices);
            db::Transaction transaction(*prices.connection());
            for (const QString& id : std::as_const(rows)) {
                try {
                    locateOrThrow(prices, id);
                    // A row whose flags already match is not edited or posted.
                    if (prices.fieldByName(kAlternate).asBoolean() == alternate &&
                        prices.fieldByName(kAddOption).asBoolean() == addOption)
                        continue;
                    prices.edit();
                    prices.fieldByName(kAlternate).setValue(alternate);
                    prices.fieldByName(kAddOption).setValue(addOption);
                    prices.post();
                } catch (const db::DatabaseError&) {
                    // The row keeps its flags; the others are still written.
                    if (prices.state() != db::DatasetState::Browse)
                        prices.cancel();
                }
            }
            // Committed even when some rows failed; those rows keep their old flags.
            transaction.commit();
            prices.locate(kID, current);
        }
    } catch (const db::DatabaseError&) {
        // Ignored as a whole: the accessory keeps its flags.
    }
    // The accessory's own price view is read again to show the flags written here. A failure is
    // ignored, and the view keeps what it showed.
    db::Dataset& own = table(s("TableAccPrices"));
    try {
        if (own.isActive() && own.state() == db::DatasetState::Browse)
            own.refresh();
    } catch (const db::DatabaseError&) {
    }
}

void TFormData::UpdateProjectState(db::Dataset& projects, const QString& fieldName)
{
    // Every watched project field leads to the same label update.
    Q_UNUSED(fieldName);
    if (projects.isActive())
        emit projectLabelChanged(text(projects, kID));
}

// Excludes any item that is itself an alternative, and the current product. For example, with X
// current, Y (AlternateFor=X) and Z, only Z is offered. With TableProducts closed, every
// non-alternative passes.
bool TFormData::TableAltProductsFilterRecord(db::Dataset& candidates)
{
    if (!text(candidates, kAlternateFor).isEmpty())
        return false;
    db::Dataset& products = table(s("TableProducts"));
    const QString current = products.isActive() ? text(products, kID) : QString();
    return text(candidates, kID) != current;
}

// The same filter for accessories, against the current accessory.
bool TFormData::TableAltAccessoriesFilterRecord(db::Dataset& candidates)
{
    if (!text(candidates, kAlternateFor).isEmpty())
        return false;
    db::Dataset& accessories = table(s("TableAccessories"));
    const QString current = accessories.isActive() ? text(accessories, kID) : QString();
    return text(candidates, kID) != current;
}

// --- new projects, revisions, series ------------------------------------------------

void TFormData::CopySystemCurrencies(const QString& projectID)
{
    // Copies every system currency into the project's own list, each row with a fresh ID from
    // SetUniqueID and the project's ID.
    db::Connection& projects = database(s("DatabaseProjects"));
    db::Query source(database(s("DatabaseSystem")), s("SELECT Name, Factor, Rate, OneToOne FROM Currencies"));
    // The inserts go into the projects database inside one transaction; the source is read from
    // the system database.
    db::Transaction transaction(projects);
    db::Query insert(projects, s("INSERT INTO ProjCurrencies (ID, ProjectID, Name, Factor, Rate, OneToOne) "
                                 "VALUES (:ID, :ProjectID, :Name, :Factor, :Rate, :OneToOne)"));
    for (source.open(); !source.eof(); source.next()) {
        insert.bindValue(s("ID"), SetUniqueID());
        insert.bindValue(s("ProjectID"), projectID);
        for (const char* f : {"Name", "Factor", "Rate", "OneToOne"})
            insert.bindValue(s(f), source.value(s(f)));
        insert.execSql();
    }
    transaction.commit();
    refreshViewsOf(s("ProjCurrencies"));
}

// Copies every system discount/margin row by series into the project's copy, in one transaction on
// the projects database.
void TFormData::CopySystemDiscounts(const QString& projectID)
{
    db::Connection& projects = database(s("DatabaseProjects"));
    db::Query source(database(s("DatabaseSystem")),
                     s("SELECT Series, DiscLevel1, DiscLevel2, DiscLevel3, DiscLevel4, Margin FROM DiscMarg"));
    db::Transaction transaction(projects);
    db::Query insert(projects, s("INSERT INTO ProjDiscMarg (ID, ProjectID, Series, DiscLevel1, DiscLevel2, DiscLevel3, "
                                 "DiscLevel4, Margin) VALUES (:ID, :ProjectID, :Series, :DiscLevel1, :DiscLevel2, "
                                 ":DiscLevel3, :DiscLevel4, :Margin)"));
    for (source.open(); !source.eof(); source.next()) {
        insert.bindValue(s("ID"), SetUniqueID());
        insert.bindValue(s("ProjectID"), projectID);
        for (const char* f : {"Series", "DiscLevel1", "DiscLevel2", "DiscLevel3", "DiscLevel4", "Margin"})
            insert.bindValue(s(f), source.value(s(f)));
        insert.execSql();
    }
    transaction.commit();
    refreshViewsOf(s("ProjDiscMarg"));
}

// The highest revision among projects with this name. MAX over no rows gives NULL, which toInt
// reads as 0, so a new name yields 0.
int TFormData::MaxRevision(const QString& name)
{
    db::Query query(database(s("DatabaseProjects")),
                    s("SELECT MAX(Revision) AS Revision FROM Projects WHERE Name = :Name"));
    query.bindValue(s("Name"), name);
    query.open();
    const int revision = query.eof() ? 0 : query.value(s("Revision")).toInt();
    query.close();
    return revision;
}

// Makes the project copyID the latest revision of its name and returns the new number. An unknown
// ID throws before anything is written.
int TFormData::SetNewRevision(const QString& copyID)
{
    db::Connection& projects = database(s("DatabaseProjects"));
    db::Query find(projects, s("SELECT Name FROM Projects WHERE ID = :id"));
    find.bindValue(s("id"), copyID);
    find.open();
    if (find.eof())
        throw db::DatabaseError(QStringLiteral("There is no project %1").arg(copyID));
    const QString name = find.value(kName).toString();
    find.close();

    db::Transaction transaction(projects);
    // For example, revisions 1 and 2 exist and the copy holds 2: MAX is 2, so the copy becomes
    // revision 3. The copy's own row takes part in the MAX.
    const int revision = MaxRevision(name) + 1;
    // Every other project of the same name loses the Latest mark.
    db::Query others(projects, s("UPDATE Projects SET Latest = 0 WHERE Name = :Name AND ID <> :id"));
    others.bindValue(s("Name"), name);
    others.bindValue(s("id"), copyID);
    others.execSql();
    db::Query copy(projects, s("UPDATE Projects SET Latest = 1, Revision = :Revision, ProjectModified = :Today, "
                               "ProjectModifiedBy = :User WHERE ID = :id"));
    copy.bindValue(s("Revision"), revision);
    // The modification date is stored at midnight, without a time of day.
    copy.bindValue(s("Today"), QDateTime(QDate::currentDate(), QTime(0, 0)));
    // The user name is cut to 50 characters before it is stored.
    copy.bindValue(s("User"), db::value::cutText(app().currentUserName(), 50));
    copy.bindValue(s("id"), copyID);
    copy.execSql();
    transaction.commit();
    refreshViewsOf(s("Projects"));
    return revision;
}

// Adds a row to DiscMarg and to PrintSeries for every series the system knows and that table
// lacks.
void TFormData::SyncSeriesTables()
{
    db::Connection& system = database(s("DatabaseSystem"));
    QStringList series;
    {
        // The series identifier is the table's second field.
        db::Query query(system, s("SELECT * FROM Series"));
        for (query.open(); !query.eof(); query.next()) {
            const QString id = query.field(1).asString();
            // Empty and repeated identifiers are dropped, so each series is inserted at most once
            // per table.
            if (!id.isEmpty() && !series.contains(id))
                series << id;
        }
    }
    db::Transaction transaction(system);
    for (const char* tableName : {"DiscMarg", "PrintSeries"}) {
        // Prepared once per table and bound again for each series.
        db::Query exists(system, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Series = :Series").arg(s(tableName)));
        db::Query insert(system, QStringLiteral("INSERT INTO %1 (Series) VALUES (:Series)").arg(s(tableName)));
        for (const QString& id : std::as_const(series)) {
            exists.bindValue(s("Series"), id);
            exists.open();
            const bool found = exists.field(0).asInteger() > 0;
            exists.close();
            if (found)
                continue;
            insert.bindValue(s("Series"), id);
            insert.execSql();
        }
    }
    transaction.commit();
    // These are system-database views, which refreshViewsOf (projects database only) does not
    // reach.
    for (const char* component : {"TableSystemDiscMarg", "TablePrintSeries"}) {
        db::Dataset& t = table(s(component));
        if (t.isActive() && t.state() == db::DatasetState::Browse)
            t.refresh();
    }
}

// --- deletions -----------------------------------------------------------------------

void TFormData::refreshViewsOf(const QString& tableName, const db::Dataset* except)
{
    // An empty tableName refreshes every active, browsing table of the projects database; except
    // is always skipped.
    for (db::Dataset* t : tablesOf(database(s("DatabaseProjects")))) {
        if (t == except || !t->isActive() || t->state() != db::DatasetState::Browse)
            continue;
        if (!tableName.isEmpty() && t->tableName().compare(tableName, Qt::CaseInsensitive) != 0)
            continue;
        t->refresh();
    }
}

void TFormData::resyncProjectTables()
{
    // The rows the tables keep in memory are not rolled back with the file.
    for (db::Dataset* t : tablesOf(database(s("DatabaseProjects")))) {
        try {
            if (!t->isActive())
                continue;
            // A pending edit or insert is cancelled first, so the refresh can reload the row.
            if (t->state() != db::DatasetState::Browse)
                t->cancel();
            t->refresh();
        } catch (const db::DatabaseError&) {
            // A table that cannot be read again shows what it had; the next
            // move of its master reads it.
        }
    }
}

// beforeDelete removes the row's dependants by SQL in the same transaction, then the row goes
// through the table so its own handlers run.
bool TFormData::deleteWithChildren(const QString& operation, db::Dataset& items,
                                   const std::function<void(const QString& id)>& beforeDelete)
{
    if (!items.isActive() || items.isEmpty())
        return false;
    // The rows that go are not asked about when the cursor leaves them.
    CountGuard noTorvaGuard(m_torvaGuardOff);
    bool refused = false;
    try {
        if (!items.checkBrowseMode())
            return false;
        // The ID is taken before beforeDelete, which may move the cursor (releaseAlternatives
        // does).
        const QString id = text(items, kID);
        {
            db::Transaction transaction(*items.connection());
            beforeDelete(id);
            // Found again because beforeDelete may have moved the cursor.
            locateOrThrow(items, id);
            if (items.deleteRecord()) {
                transaction.commit();
            } else {
                refused = true; // by an event handler, which has said why
            }
        }
        // The refused delete's transaction was not committed, yet the tables may hold changes made
        // under it, so all of them are read again.
        if (refused) {
            resyncProjectTables();
            return false;
        }
        // Views that do not follow the deleted row's master still show its
        // children.
        for (db::Dataset* t : tablesOf(database(s("DatabaseProjects")))) {
            // The table that deleted the row is already up to date and is not refreshed.
            if (t != &items && t->isActive() && t->state() == db::DatasetState::Browse)
                t->refresh();
        }
        return true;
    } catch (const db::DatabaseError& e) {
        resyncProjectTables();
        reportFailure(operation, e.message());
        return false;
    }
}

namespace {

// Items that were alternatives for `id` become ordinary items. Through the
// table, so that the state rules and the price handlers see the change; then
// once more in the file for items the table does not show.
void releaseAlternatives(db::Dataset& items, const QString& id)
{
    // IDs are collected by row index before any locate, so the cursor moves cannot skip rows.
    const int idColumn = items.fieldByName(kID).index();
    const int forColumn = items.fieldByName(kAlternateFor).index();
    QStringList alternatives;
    for (int row = 0; row < items.recordCount(); ++row) {
        if (items.rowValue(row, forColumn).toString() == id)
            alternatives << items.rowValue(row, idColumn).toString();
    }
    // Each released item is edited and posted one at a time; a refused post throws and stops the
    // deletion.
    for (const QString& alternative : std::as_const(alternatives)) {
        locateOrThrow(items, alternative);
        items.edit();
        items.fieldByName(kAlternate).setValue(false);
        db::Field alternateFor = items.fieldByName(kAlternateFor);
        if (!alternateFor.asString().isEmpty())
            alternateFor.setValue(QString());
        postOrThrow(items);
    }
    db::Connection& connection = *items.connection();
    // The price rows are cleared first, since their subquery selects accessories by AlternateFor,
    // which the next statement blanks.
    if (itemKind(items) == 4) {
        execWithId(connection,
                   s("UPDATE DetailPrices SET Alternate = 0 WHERE AccessoryID IN "
                     "(SELECT ID FROM Accessories WHERE AlternateFor = :id)"),
                   id);
        execWithId(connection, s("UPDATE Accessories SET Alternate = 0, AlternateFor = '' WHERE AlternateFor = :id"),
                   id);
    } else {
        execWithId(connection, s("UPDATE Products SET Alternate = 0, AlternateFor = '' WHERE AlternateFor = :id"), id);
    }
}

// Runs the statements in the order given, each bound to the same :id.
void deleteAll(db::Connection& connection, const QStringList& statements, const QString& id)
{
    for (const QString& sql : statements)
        execWithId(connection, sql, id);
}

// products is SQL text, either a parameter or a subquery, substituted into each statement. For
// example, ":id" gives "... WHERE ProductID IN (:id)".
QStringList productChildren(const QString& products)
{
    const QString accessories = QStringLiteral("SELECT ID FROM Accessories WHERE ProductID IN (%1)").arg(products);
    // Accessory dependants and DetailPrices are deleted before Accessories, because their
    // subqueries find accessories by ProductID. The product rows themselves are left to the
    // caller.
    return {
        QStringLiteral("DELETE FROM AccTechData WHERE AccessoryID IN (%1)").arg(accessories),
        QStringLiteral("DELETE FROM AccParts WHERE ParentID IN (%1)").arg(accessories),
        QStringLiteral("DELETE FROM AccSelComm WHERE ParentID IN (%1)").arg(accessories),
        QStringLiteral("DELETE FROM AccLog WHERE ParentID IN (%1)").arg(accessories),
        QStringLiteral("DELETE FROM DetailPrices WHERE ProductID IN (%1) OR AccessoryID IN (%2)")
            .arg(products, accessories),
        QStringLiteral("DELETE FROM Accessories WHERE ProductID IN (%1)").arg(products),
        QStringLiteral("DELETE FROM DetailAddCosts WHERE ProductID IN (%1)").arg(products),
        QStringLiteral("DELETE FROM ProdDocuments WHERE ProductID IN (%1)").arg(products),
        QStringLiteral("DELETE FROM ProdTechData WHERE ProductID IN (%1)").arg(products),
        QStringLiteral("DELETE FROM ProdParts WHERE ParentID IN (%1)").arg(products),
        QStringLiteral("DELETE FROM ProdSelComm WHERE ParentID IN (%1)").arg(products),
        QStringLiteral("DELETE FROM ProdLog WHERE ParentID IN (%1)").arg(products),
    };
}

} // namespace

bool TFormData::DeleteAccessoryRow(db::Dataset& accessories)
{
    return deleteWithChildren(QStringLiteral("Could not delete the accessory!"), accessories, [&](const QString& id) {
        db::Connection& connection = *accessories.connection();
        // Price rows go first and by SQL; the product's price view is read again so it no longer
        // lists them.
        execWithId(connection, s("DELETE FROM DetailPrices WHERE AccessoryID = :id"), id);
        db::Dataset& prices = table(s("TableProdPrices"));
        if (prices.isActive())
            prices.refresh();
        // The rows went by SQL, past the views' handlers: the product's
        // totals are taken again from what is left.
        UpdateProductTotals();
        releaseAlternatives(accessories, id);
        // The accessory's remaining dependants go last, before deleteWithChildren deletes the
        // accessory row itself.
        deleteAll(connection,
                  {s("DELETE FROM AccTechData WHERE AccessoryID = :id"), s("DELETE FROM AccParts WHERE ParentID = :id"),
                   s("DELETE FROM AccSelComm WHERE ParentID = :id"), s("DELETE FROM AccLog WHERE ParentID = :id")},
                  id);
    });
}

bool TFormData::DeleteProductRow(db::Dataset& products)
{
    return deleteWithChildren(QStringLiteral("Could not delete the product!"), products, [&](const QString& id) {
        releaseAlternatives(products, id);
        // Alternatives are released before the children are deleted; the product row goes
        // afterwards through the table.
        deleteAll(*products.connection(), productChildren(s(":id")), id);
    });
}

bool TFormData::DeleteCustomerOrder()
{
    db::Dataset& orders = table(s("TableCustOrders"));
    return deleteWithChildren(QStringLiteral("Could not delete the customer order!"), orders, [&](const QString& id) {
        // The order rows go first; the order itself goes through the table.
        execWithId(*orders.connection(), s("DELETE FROM CustomerOrderRows WHERE OrderID = :id"), id);
    });
}

bool TFormData::DeletePurchaseOrder()
{
    db::Dataset& orders = table(s("TablePurchOrders"));
    return deleteWithChildren(QStringLiteral("Could not delete the purchase order!"), orders, [&](const QString& id) {
        // The order rows go first; the order itself goes through the table.
        execWithId(*orders.connection(), s("DELETE FROM PurchaseOrderRows WHERE OrderID = :id"), id);
    });
}

bool TFormData::DeleteProjectRow()
{
    db::Dataset& projects = table(s("TableProjects"));
    return deleteWithChildren(QStringLiteral("Could not delete the project!"), projects, [&](const QString& id) {
        db::Connection& connection = *projects.connection();
        // Everything under the project's products goes first, then the products, then the order
        // rows before their orders, then the project's own tables and its log; the project row
        // itself goes last through the table.
        QStringList statements = productChildren(s("SELECT ID FROM Products WHERE ProjectID = :id"));
        statements << s("DELETE FROM Products WHERE ProjectID = :id")
                   << s("DELETE FROM CustomerOrderRows WHERE OrderID IN "
                        "(SELECT ID FROM CustomerOrders WHERE ProjectID = :id)")
                   << s("DELETE FROM CustomerOrders WHERE ProjectID = :id")
                   << s("DELETE FROM PurchaseOrderRows WHERE OrderID IN "
                        "(SELECT ID FROM PurchaseOrders WHERE ProjectID = :id)")
                   << s("DELETE FROM PurchaseOrders WHERE ProjectID = :id");
        for (const char* owned : {"ProjCurrencies", "ProjDiscMarg", "ProjAddCosts", "ProjPackTrans", "Documents"})
            statements << QStringLiteral("DELETE FROM %1 WHERE ProjectID = :id").arg(s(owned));
        statements << s("DELETE FROM ProjLog WHERE ParentID = :id");
        deleteAll(connection, statements, id);
    });
}

// --- TORVA guard -----------------------------------------------------------------------

bool TFormData::TORVAIsViolated()
{
    // A violation is a TORVA-flagged row, not marked PDB, whose Value differs from TORVAValue.
    db::Dataset& techData = table(s("TableProdTechData"));
    // An empty table still counts when a new row is being inserted into it.
    if (!techData.isActive() || (techData.isEmpty() && techData.state() != db::DatasetState::Insert))
        return false;
    return techData.fieldByName(s("TORVA")).asBoolean() && !techData.fieldByName(s("PDB")).asBoolean() &&
           text(techData, kValue) != text(techData, s("TORVAValue"));
}

// Records an accepted violation: the tech-data row and the product both lose their TORVA flag.
bool TFormData::TORVASetViolation()
{
    db::Dataset& techData = table(s("TableProdTechData"));
    db::Dataset& products = table(s("TableProducts"));
    // Keeps the posts below out of the TORVA watch and the change log.
    CountGuard noTorvaGuard(m_torvaGuardOff);
    try {
        // The departed value is stored with the flag; a new row becomes a
        // row first.
        if (techData.isActive() &&
            (techData.state() == db::DatasetState::Edit || techData.state() == db::DatasetState::Insert))
            postOrThrow(techData);
        // The tech-data row loses its TORVA flag, so it is no longer watched.
        if (techData.isActive() && !techData.isEmpty()) {
            techData.edit();
            techData.fieldByName(s("TORVA")).setValue(false);
            postOrThrow(techData);
        }
        // The product loses its flag too, and its ID is announced.
        if (products.isActive() && !products.isEmpty()) {
            products.edit();
            products.fieldByName(s("TORVA")).setValue(false);
            postOrThrow(products);
            emit productTorvaViolated(text(products, kID));
        }
        return true;
    } catch (const db::DatabaseError& e) {
        MsgOK(QStringLiteral("%s"), {e.message()});
        return false;
    }
}

TFormData::TorvaAnswer TFormData::TORVAAskViolation()
{
    // The questions and the writes below must not start the watch again.
    CountGuard asking(m_torvaGuardOff);
    // A No goes straight back; the caller then restores TORVA's value.
    if (MsgNoYes(s("30")) == MsgCodeNo)
        return TorvaAnswer::No;
    QString reason;
    // With no input callback, or a cancelled prompt, nothing is logged and the answer is
    // Cancelled.
    if (!m_textInput || !m_textInput(MsgText(s("39")), reason))
        return TorvaAnswer::Cancelled;
    db::Dataset& products = table(s("TableProducts"));
    const QString productName = products.isActive() ? text(products, kName) : QString();
    // The log entry carries the reason the user typed.
    if (!AddLogEntry(logkind::Product, productName, logtext::sourceTorva, reason, app().currentUserName(),
                     logtext::torvaTechDataViolated, logtext::warning)) {
        MsgOK(s("Failed to add entry to log!"));
        return TorvaAnswer::LogFailed;
    }
    // A failure to record after the log was written reports LogFailed as well.
    return TORVASetViolation() ? TorvaAnswer::Recorded : TorvaAnswer::LogFailed;
}

void TFormData::TableProdTechDataBeforeScroll(db::Dataset& techData)
{
    // Skipped while the guard counter is positive, for any table other than the registered
    // TableProdTechData, and when there is no violation.
    if (m_torvaGuardOff > 0 || &techData != findTable(s("TableProdTechData")) || !TORVAIsViolated())
        return;
    // Only No keeps the cursor (with TORVA's value back); a reason not given
    // or a log not written lets the move go on with nothing recorded.
    if (TORVAAskViolation() != TorvaAnswer::No)
        return;
    // The restoring post must not run this check or the change log again.
    CountGuard restoring(m_torvaGuardOff);
    try {
        techData.edit();
        techData.fieldByName(kValue).setValue(text(techData, s("TORVAValue")));
        postOrThrow(techData);
    } catch (const db::DatabaseError& e) {
        MsgOK(QStringLiteral("%s"), {e.message()});
        return;
    }
    // Abort stops the scroll, so the cursor stays on the row whose value was just restored.
    throw db::Abort();
}

} // namespace kiro
