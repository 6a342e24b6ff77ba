/*
 * Reads a table's rows, or a query's result, into owned Row objects kept in m_loaded in sort-key
 * order with the row id as tie-break; m_view points at the loaded rows that pass the filter, and
 * m_cur indexes m_view. m_buffer holds the current record: the m_dataCount stored columns first,
 * then the lookup and calculated columns, which are recomputed from it and never written. Edits
 * change only m_buffer until post writes the row through writeRow and placeRow puts it back in
 * order. Every change of the rows increments m_generation, which invalidates lookup caches and
 * case-folded search keys. Views, detail datasets and master links hear of changes through
 * DataSources, which disableControls defers and quiet mode narrows to master links.
 */
#include "db/Dataset.h"

#include "db/Abort.h"
#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Value.h"

#include <QThreadPool>

#include <algorithm>

namespace kiro::db {

namespace {

// A quiet mode is ending: details that missed nothing themselves still
// pass the news on to theirs.
int t_quietEnding = 0;

// Ids start at 1 and are never handed out twice while the program runs, so a bookmark can tell
// which dataset made it.
quint64 nextDatasetId()
{
    static quint64 id = 0;
    return ++id;
}

// Empty and blank parts are dropped: "a; ;b" gives ["a","b"], and an empty string gives an empty
// list.
QStringList splitFields(const QString& fields)
{
    QStringList out;
    for (const QString& part : fields.split(u';')) {
        const QString f = part.trimmed();
        if (!f.isEmpty()) {
            out << f;
        }
    }
    return out;
}

bool isText(FieldType t)
{
    return t == FieldType::Text || t == FieldType::Memo;
}

// Equal only with the same count of values and each pair equal in the same position as
// value::compare judges it.
bool sameValues(const std::vector<QVariant>& a, const std::vector<QVariant>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (value::compare(a[i], b[i]) != 0) {
            return false;
        }
    }
    return true;
}

// Case-insensitive equality as QString::compare gives it, with a fast path
// for the ASCII letters that nearly all keys consist of.
bool equalsIgnoringCase(QStringView a, QStringView b)
{
    // Strings of different lengths never match, and the ASCII fast path relies on equal lengths.
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y) {
            continue;
        }
        // "Abc" and "aBC": 'A' (65) is lowered to 'a' (97), so the pair agrees and the loop goes
        // on.
        if (x < 128 && y < 128) {
            x = (x >= 'A' && x <= 'Z') ? char16_t(x + 32) : x;
            y = (y >= 'A' && y <= 'Z') ? char16_t(y + 32) : y;
            if (x != y) {
                return false;
            }
            continue;
        }
        // At the first differing character outside ASCII, the rest of both strings is handed to
        // QString's own case-insensitive comparison.
        return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive) == 0;
    }
    return true;
}

// storedValue returns a reference, so an index out of range needs a value that outlives the call.
const QVariant& nullVariant()
{
    static const QVariant null;
    return null;
}

// Restores a pointer or flag when a handler throws.
template <typename T>
class Restore {
public:
    // The old value is saved before the new one is set; the destructor puts it back on every exit,
    // normal or by exception.
    Restore(T& target, T value)
        : m_target(target)
        , m_saved(target)
    {
        m_target = value;
    }
    ~Restore() { m_target = m_saved; }

private:
    T& m_target;
    T m_saved;
};

} // namespace

// --- helpers -----------------------------------------------------------------------

class Dataset::MasterLink : public DataLink {
public:
    // A view of the master's data source owned by the detail dataset; it is one of the links told
    // before the other views.
    explicit MasterLink(Dataset& detail)
        : m_detail(detail)
    {}

protected:
    void dataChanged(const QString& field) override
    {
        // An empty name means the master's record or rows changed; otherwise only a change to a
        // master field can change the detail's rows, and masterChanged rereads only when the link
        // values really differ.
        if (field.isEmpty() || m_detail.isMasterField(field)) {
            m_detail.masterChanged(false);
        }
    }
    void stateChanged() override { m_detail.masterStateChanged(); }
    bool isMasterLink() const override { return true; }

private:
    Dataset& m_detail;
};

// Gives the filter expression a row's values by column index; it keeps references, so it must not
// outlive the vectors it was given.
class Dataset::RowAdapter : public FilterRow {
public:
    RowAdapter(const std::vector<QVariant>& values, const std::vector<Column>& columns)
        : m_values(values)
        , m_columns(columns)
    {}
    QVariant value(int column) const override
    {
        const QVariant& v = m_values[size_t(column)];
        if (m_columns[size_t(column)].def.type == FieldType::DateTime && v.typeId() == QMetaType::QString) {
            // The filter compares the wall-clock date and time only, and a
            // local QDateTime costs a time-zone computation per row (a date
            // filter over 100 000 rows went from 330 ms to a few ms).
            const QDateTime dt = value::parseDateTime(*static_cast<const QString*>(v.constData()), Qt::UTC);
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        return v;
    }

private:
    const std::vector<QVariant>& m_values;
    const std::vector<Column>& m_columns;
};

// --- construction ----------------------------------------------------------------------

Dataset::Dataset(Connection& connection, const QString& tableName)
    : m_connection(&connection)
    , m_tableName(tableName)
    , m_id(nextDatasetId())
    , m_alive(std::make_shared<bool>(true))
{
    // The connection calls connectionDestroyed on this dataset if it goes first.
    m_connection->registerDataset(this);
}

Dataset::~Dataset()
{
    // Lookup fields in other datasets watch this pointer through their lookupAlive; resetting it
    // first makes their lookups yield null from here on.
    m_alive.reset();
    m_state = DatasetState::Inactive;
    m_masterLink.reset();
    // Copied because a view told through datasetGone may detach a source, which changes m_sources
    // while it is walked.
    const auto sources = m_sources;
    for (DataSource* s : sources) {
        s->datasetGone();
    }
    if (m_connection) {
        m_connection->unregisterDataset(this);
    }
}

// The pointer is dropped after closing, so the destructor does not unregister from a connection
// that is gone.
void Dataset::connectionDestroyed()
{
    closeSilently();
    m_connection = nullptr;
}

// Closes like close but fires neither BeforeClose nor AfterClose, so no handler can refuse or
// delay it.
void Dataset::closeSilently()
{
    if (!isActive()) {
        return;
    }
    m_state = DatasetState::Inactive;
    clearRows();
    m_buffer.assign(m_columns.size(), QVariant());
    m_modified = false;
    notifyStateChange();
}

QString Dataset::displayName() const
{
    if (!m_name.isEmpty()) {
        return m_name;
    }
    return m_tableName.isEmpty() ? QStringLiteral("query") : m_tableName;
}

void Dataset::checkActive(const char* operation) const
{
    if (!isActive()) {
        throw DatabaseError(
            QStringLiteral("Dataset '%1' is not open (%2)").arg(displayName(), QLatin1String(operation)));
    }
}

void Dataset::checkInactive(const char* operation) const
{
    if (isActive()) {
        throw DatabaseError(
            QStringLiteral("Dataset '%1' must be closed to %2").arg(displayName(), QLatin1String(operation)));
    }
}

void Dataset::checkWritable() const
{
    if (isReadOnly()) {
        throw DatabaseError(QStringLiteral("Dataset '%1' is read-only").arg(displayName()));
    }
}

// Table and query exclude each other: buildColumns and loadRows read a query whenever m_sql is not
// empty, so setting a table clears the query.
void Dataset::setTableName(const QString& table)
{
    checkInactive("change its table");
    m_tableName = table;
    m_sql.clear();
    m_sqlParameters.clear();
}

void Dataset::setQuery(const QString& sql, const QVariantMap& parameters)
{
    checkInactive("change its query");
    m_sql = sql;
    m_sqlParameters = parameters;
    m_tableName.clear();
}

void Dataset::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

// --- fields ---------------------------------------------------------------------------

void Dataset::addLookupField(const FieldDef& field, const LookupDef& lookup)
{
    // Key fields and lookup fields must name the same count: "a;b" against "x" throws, as does an
    // empty key list or a missing dataset.
    checkInactive("add a field");
    if (!lookup.dataset || splitFields(lookup.keyFields).isEmpty() ||
        splitFields(lookup.keyFields).size() != splitFields(lookup.lookupFields).size() ||
        lookup.resultField.isEmpty()) {
        throw DatabaseError(
            QStringLiteral("Lookup field '%1' of '%2' needs a dataset, matching key fields and a result field")
                .arg(field.name, displayName()));
    }
    Column c;
    c.def = field;
    c.kind = FieldKind::Lookup;
    c.lookup = lookup;
    // A weak hold on the looked-up dataset: lookupValue returns null once that dataset is
    // destroyed instead of reading it.
    c.lookupAlive = lookup.dataset->m_alive;
    m_extraColumns.push_back(std::move(c));
}

void Dataset::addCalculatedField(const FieldDef& field)
{
    checkInactive("add a field");
    Column c;
    c.def = field;
    c.kind = FieldKind::Calculated;
    m_extraColumns.push_back(std::move(c));
}

// Changes both the declared field, which survives a reopen, and the open column; clearing its
// cache makes the next lookupValue rebuild it from the new result field.
void Dataset::setLookupResultField(const QString& field, const QString& resultField)
{
    bool found = false;
    auto apply = [&](std::vector<Column>& cols) {
        for (Column& c : cols) {
            if (c.kind == FieldKind::Lookup && c.def.name.compare(field, Qt::CaseInsensitive) == 0) {
                c.lookup.resultField = resultField;
                c.cache.clear();
                c.cacheSource = nullptr;
                found = true;
            }
        }
    };
    apply(m_extraColumns);
    apply(m_columns);
    if (!found) {
        throw DatabaseError(QStringLiteral("Dataset '%1' has no lookup field '%2'").arg(displayName(), field));
    }
    // Recomputes the current record's derived fields and increments the generation, so caches
    // built on this dataset's rows rebuild as well.
    if (isActive()) {
        computeDerived(m_buffer);
        ++m_generation;
        notifyDataChange(QString());
    }
}

std::vector<Dataset::DerivedField> Dataset::derivedFields() const
{
    std::vector<DerivedField> fields;
    for (const Column& c : m_extraColumns)
        fields.push_back({c.def, c.kind, c.lookup});
    return fields;
}

QStringList Dataset::fieldNames() const
{
    QStringList names;
    for (const Column& c : m_columns) {
        names << c.def.name;
    }
    return names;
}

int Dataset::columnIndex(const QString& name) const
{
    // An exact name wins; otherwise the lower-cased name is tried, so "custno" finds "CustNo".
    if (const auto it = m_byDeclaredName.constFind(name); it != m_byDeclaredName.cend())
        return it.value();
    return m_byName.value(name.toLower(), -1);
}

Field Dataset::field(int index)
{
    if (index < 0 || index >= int(m_columns.size())) {
        throw DatabaseError(QStringLiteral("Dataset '%1' has no field number %2").arg(displayName()).arg(index));
    }
    return Field(this, index);
}

Field Dataset::fieldByName(const QString& name)
{
    const int i = columnIndex(name);
    if (i < 0) {
        throw DatabaseError(QStringLiteral("Dataset '%1': field '%2' not found").arg(displayName(), name));
    }
    return Field(this, i);
}

Field Dataset::findField(const QString& name)
{
    const int i = columnIndex(name);
    return i < 0 ? Field() : Field(this, i);
}

// Throws for any name not found; an empty string gives an empty list, which locate reports on its
// own.
std::vector<int> Dataset::columnsOf(const QString& fields) const
{
    std::vector<int> cols;
    // Only a name without ';' takes the fast path; one that is not found, such as " Name" with
    // spaces, falls through to the trimming split below.
    if (!fields.contains(u';')) {
        // One field, as nearly every lookup and locate names it.
        if (const int i = columnIndex(fields); i >= 0) {
            cols.push_back(i);
            return cols;
        }
    }
    for (const QString& f : splitFields(fields)) {
        const int i = columnIndex(f);
        if (i < 0) {
            throw DatabaseError(QStringLiteral("Dataset '%1': field '%2' not found").arg(displayName(), f));
        }
        cols.push_back(i);
    }
    return cols;
}

const Dataset::Column& Dataset::column(int index) const
{
    if (index < 0 || index >= int(m_columns.size())) {
        // A handle kept across a reopen with another structure.
        throw DatabaseError(QStringLiteral("Dataset '%1' has no field number %2").arg(displayName()).arg(index));
    }
    return m_columns[size_t(index)];
}

const QString& Dataset::fieldName(int index) const
{
    return column(index).def.name;
}

FieldType Dataset::fieldType(int index) const
{
    return column(index).def.type;
}

int Dataset::fieldSize(int index) const
{
    return column(index).def.size;
}

FieldKind Dataset::fieldKind(int index) const
{
    return column(index).kind;
}

const QVariant& Dataset::storedValue(int index) const
{
    // Reads through m_active, which points at a scratch row for as long as the calculate-fields or
    // filter-record handler runs, so those handlers read the row being judged.
    if (index < 0 || size_t(index) >= m_active->size()) {
        return nullVariant();
    }
    return (*m_active)[size_t(index)];
}

void Dataset::setFieldChangeHandler(int index, FieldChangeHandler handler)
{
    // Called for its check: an index out of range throws before the handler is stored.
    column(index);
    m_columns[size_t(index)].onChange = std::move(handler);
    // Keep the handler across close and open for a declared (lookup or calculated) field.
    for (Column& c : m_extraColumns) {
        if (c.def.name.compare(m_columns[size_t(index)].def.name, Qt::CaseInsensitive) == 0) {
            c.onChange = m_columns[size_t(index)].onChange;
        }
    }
}

FieldChangeHandler Dataset::fieldChangeHandler(int index) const
{
    return column(index).onChange;
}

void Dataset::setStoredValue(int index, const QVariant& input)
{
    if (index < 0 || index >= int(m_columns.size())) {
        throw DatabaseError(QStringLiteral("Dataset '%1' has no field number %2").arg(displayName()).arg(index));
    }
    Column& c = m_columns[size_t(index)];
    // While calculating, only calculated fields may be set; they go into the active row without
    // marking a change or telling the views.
    if (m_inCalc) {
        if (c.kind != FieldKind::Calculated) {
            throw DatabaseError(
                QStringLiteral("Dataset '%1': only calculated fields can be set while calculating fields, not '%2'")
                    .arg(displayName(), c.def.name));
        }
        (*m_active)[size_t(index)] = value::toStorage(input, c.def.type, c.def.size, c.def.name);
        return;
    }
    checkActive("set a field");
    if (c.kind == FieldKind::Calculated) {
        throw DatabaseError(
            QStringLiteral("Field '%1' is calculated; it is set by the calculate-fields handler").arg(c.def.name));
    }
    if (c.kind == FieldKind::Lookup) {
        throw DatabaseError(QStringLiteral("Field '%1' is a lookup field; set its key field instead").arg(c.def.name));
    }
    checkWritable();
    // Checked after the field-kind tests, so a calculated or lookup field throws the same error in
    // every state.
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) {
        throw DatabaseError(QStringLiteral("Dataset '%1' not in edit or insert mode").arg(displayName()));
    }
    const QVariant stored = value::toStorage(input, c.def.type, c.def.size, c.def.name);
    m_buffer[size_t(index)] = stored;
    m_changed[size_t(index)] = true;
    m_modified = true;
    // Passing the index lets computeDerived rerun only the lookups keyed on this field.
    if (m_hasDerived) {
        computeDerived(m_buffer, index);
    }
    // Copied before the handler runs, because a handler that closes or reopens the dataset
    // rebuilds m_columns and leaves c dangling.
    const QString name = c.def.name;
    if (FieldChangeHandler h = c.onChange) {
        h(Field(this, index));
    }
    notifyDataChange(name);
}

// --- open and close -----------------------------------------------------------------------

void Dataset::buildColumns()
{
    // Rebuilds the column layout that every other method relies on: stored columns at indexes 0 to
    // m_dataCount-1, then the declared lookup and calculated columns.
    m_columns.clear();
    m_byName.clear();
    m_byDeclaredName.clear();
    if (m_sql.isEmpty()) {
        if (m_tableName.isEmpty()) {
            throw DatabaseError(QStringLiteral("Dataset '%1' has no table name").arg(displayName()));
        }
        m_def = m_connection->tableDef(m_tableName);
        for (const FieldDef& f : m_def.fields) {
            Column c;
            c.def = f;
            m_columns.push_back(std::move(c));
        }
    } else {
        m_def = TableDef{};
        auto st = m_connection->statement(m_sql);
        for (int i = 0; i < st->columnCount(); ++i) {
            Column c;
            const auto decl = st->columnDeclaration(i);
            // A query column without a declaration becomes a Memo; cacheGeneration serves here as
            // a type marker: 0 for declared, 1 until the first value decides the type, 2 once
            // decided.
            c.def = decl ? *decl : FieldDef{st->columnName(i), FieldType::Memo, 0, {}, false};
            c.def.name = st->columnName(i);
            c.def.defaultValue.reset();
            c.def.required = false;
            // Marked for inference from the first row that has a value.
            c.cacheGeneration = decl ? 0 : 1;
            m_columns.push_back(std::move(c));
        }
    }
    m_dataCount = int(m_columns.size());
    // Handlers set on data fields survive close and open of the same table.
    for (Column& c : m_extraColumns) {
        // Each open gets a copy with the handlers kept and an empty lookup cache.
        Column copy = c;
        copy.cache.clear();
        copy.cacheSource = nullptr;
        m_columns.push_back(std::move(copy));
    }
    for (int i = 0; i < int(m_columns.size()); ++i) {
        const QString key = m_columns[size_t(i)].def.name.toLower();
        // Names count as the same regardless of case, so "Name" and "NAME" throw.
        if (m_byName.contains(key)) {
            throw DatabaseError(QStringLiteral("Dataset '%1' has two fields named '%2'")
                                    .arg(displayName(), m_columns[size_t(i)].def.name));
        }
        m_byName.insert(key, i);
        m_byDeclaredName.insert(m_columns[size_t(i)].def.name, i);
        m_columns[size_t(i)].quoted = m_connection->quote(m_columns[size_t(i)].def.name);
    }
    // Key columns are resolved once every column has its index, since a key may be any column,
    // derived ones included.
    for (Column& c : m_columns) {
        if (c.kind == FieldKind::Lookup) {
            c.keyColumns = columnsOf(c.lookup.keyFields);
        }
    }
    m_hasDerived = !m_extraColumns.empty();
    m_buffer.assign(m_columns.size(), QVariant());
    m_changed.assign(m_columns.size(), false);
    // Cached statements name the columns of the previous layout, so they are built afresh.
    m_insertSql.clear();
    m_updateSql.clear();
}

// An index name wins over index field names, which win over the primary key; with none of them the
// sort keys stay empty and rows keep row-id order.
void Dataset::resolveOrder()
{
    m_sortKeys.clear();
    if (!m_indexName.isEmpty()) {
        const IndexDef* ix = m_def.index(m_indexName);
        if (!ix) {
            throw DatabaseError(QStringLiteral("Dataset '%1': index '%2' not found").arg(displayName(), m_indexName));
        }
        for (int c : columnsOf(ix->fields.join(u';'))) {
            m_sortKeys.push_back({c, ix->caseInsensitive});
        }
    } else if (!m_indexFieldNames.isEmpty()) {
        for (int c : columnsOf(m_indexFieldNames)) {
            // Ordering is done by the database, which knows only stored columns.
            if (c >= m_dataCount) {
                throw DatabaseError(QStringLiteral("Dataset '%1': cannot order by the derived field '%2'")
                                        .arg(displayName(), m_columns[size_t(c)].def.name));
            }
            m_sortKeys.push_back({c, false});
        }
    } else {
        for (int c : columnsOf(m_def.primaryKey.join(u';'))) {
            m_sortKeys.push_back({c, false});
        }
    }
}

void Dataset::bindFilter()
{
    // Reset first, so a bind that throws leaves the filter unbound.
    m_filterBound = false;
    if (m_filterExpr.isEmpty() || m_columns.empty()) {
        return;
    }
    QList<FilterColumn> cols;
    for (const Column& c : m_columns) {
        cols.append(FilterColumn{c.def.name, c.def.type});
    }
    m_filterExpr.bind(cols);
    m_filterBound = true;
}

void Dataset::open()
{
    if (isActive()) {
        return;
    }
    if (!m_connection || !m_connection->isOpen()) {
        throw DatabaseError(QStringLiteral("Dataset '%1': the database is not open").arg(displayName()));
    }
    // A refused BeforeOpen leaves the dataset closed without an error.
    if (!fire(DatasetEvent::BeforeOpen)) {
        return;
    }
    // Order matters: resolveOrder needs the columns, convertRange needs the sort keys, and
    // loadRows needs the order, range and filter.
    try {
        buildColumns();
        resolveOrder();
        bindFilter();
        if (m_hasRange) {
            convertRange();
        }
        loadRows();
    } catch (...) {
        clearRows();
        m_state = DatasetState::Inactive;
        throw;
    }
    m_state = DatasetState::Browse;
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    loadBuffer();
    notifyStateChange();
    notifyDataChange(QString());
    fire(DatasetEvent::AfterOpen);
    // AfterOpen may have closed the dataset, and an empty dataset has no row to scroll to.
    if (isActive() && !m_view.empty()) {
        fire(DatasetEvent::AfterScroll);
    }
}

void Dataset::close()
{
    if (!isActive()) {
        return;
    }
    // A refused BeforeClose leaves the dataset open as it was.
    if (!fire(DatasetEvent::BeforeClose)) {
        return;
    }
    m_state = DatasetState::Inactive;
    clearRows();
    m_buffer.assign(m_columns.size(), QVariant());
    m_modified = false;
    notifyStateChange();
    fire(DatasetEvent::AfterClose);
}

namespace {
// From this many rows on, a row set is freed on a worker thread.
constexpr size_t kRowsFreedAside = 20000;
} // namespace

// Freeing a large row set costs a good part of what reading it costs, and the
// user waits for the new rows, not for the old ones to go: closing or
// re-reading the customers of a big address book would otherwise pay twice.
// The rows hold only Qt values whose sharing is counted atomically, and no
// pointer to them survives the view cleared beside them.
void Dataset::releaseRows(std::vector<std::unique_ptr<Row>>&& rows)
{
    if (rows.size() < kRowsFreedAside) {
        rows.clear();
        return;
    }
    // The worker owns the rows through the shared vector alone; the clear leaves the moved-from
    // vector empty for reuse.
    auto aside = std::make_shared<std::vector<std::unique_ptr<Row>>>(std::move(rows));
    rows.clear();
    QThreadPool::globalInstance()->start([aside] { aside->clear(); });
}

void Dataset::clearRows()
{
    // The view points into the loaded rows, so it is cleared before they are released.
    m_view.clear();
    releaseRows(std::move(m_loaded));
    m_cur = -1;
    m_bof = m_eof = true;
    m_linkLoaded = false;
    ++m_generation;
}

// --- reading ---------------------------------------------------------------------------------

std::vector<int> Dataset::detailColumns() const
{
    if (!m_detailFields.isEmpty()) {
        return columnsOf(m_detailFields);
    }
    const int n = int(splitFields(m_masterFields).size());
    if (int(m_sortKeys.size()) < n) {
        throw DatabaseError(QStringLiteral("Dataset '%1': the order has fewer fields than the master fields '%2'")
                                .arg(displayName(), m_masterFields));
    }
    std::vector<int> cols;
    for (int i = 0; i < n; ++i) {
        cols.push_back(m_sortKeys[size_t(i)].column);
    }
    return cols;
}

bool Dataset::isMasterField(const QString& field) const
{
    for (const QString& f : splitFields(m_masterFields)) {
        if (f.compare(field, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Leaves available false, and details show no rows, when there is no master, the master is closed,
// no master fields are set, the master is empty and not inserting, or any master value is null.
std::vector<QVariant> Dataset::masterValues(bool& available) const
{
    available = false;
    std::vector<QVariant> values;
    Dataset* master = m_masterLink ? m_masterLink->dataset() : nullptr;
    if (!master || !master->isActive() || splitFields(m_masterFields).isEmpty()) {
        return values;
    }
    // An empty master that is inserting still offers its new record's values.
    if (master->isEmpty() && master->state() != DatasetState::Insert) {
        return values;
    }
    for (int c : master->columnsOf(m_masterFields)) {
        const QVariant& v = master->storedValue(c);
        if (!v.isValid() || v.isNull()) {
            return {};
        }
        values.push_back(v);
    }
    available = true;
    return values;
}

// Builds the table's SELECT: the row id first, then the stored columns; parameters are appended in
// the order of their placeholders, link values before range bounds.
QString Dataset::selectSql(const std::vector<QVariant>& linkValues, std::vector<QVariant>& parameters) const
{
    Connection& conn = *m_connection;
    QStringList cols{conn.driver().rowIdColumn()};
    for (int i = 0; i < m_dataCount; ++i) {
        cols << m_columns[size_t(i)].quoted;
    }
    QStringList where;
    if (m_masterLink && !linkValues.empty()) {
        const std::vector<int> detail = detailColumns();
        for (size_t i = 0; i < detail.size() && i < linkValues.size(); ++i) {
            where << m_columns[size_t(detail[i])].quoted + QStringLiteral(" = ?");
            parameters.push_back(linkValues[i]);
        }
    }
    // A range compares the sort-key tuple as a whole: with order (Last) and bounds "B" to "D" this
    // gives "Last" >= ? AND "Last" <= ?; equal bounds give one equality, and a bound of nulls only
    // is left out.
    if (m_hasRange && !m_rangeStartStored.empty()) {
        const size_t n = m_rangeStartStored.size();
        const SqlDriver& driver = conn.driver();
        auto col = [&](size_t i) {
            const QString& c = m_columns[size_t(m_sortKeys[i].column)].quoted;
            return m_sortKeys[i].caseInsensitive ? driver.caseInsensitive(c) : c;
        };
        QStringList lhs;
        QStringList markList;
        for (size_t i = 0; i < n; ++i) {
            lhs << col(i);
            markList << (m_sortKeys[i].caseInsensitive ? driver.caseInsensitiveParameter() : QStringLiteral("?"));
        }
        const QString tuple = n == 1 ? lhs.first() : u'(' + lhs.join(u',') + u')';
        const QString marks = n == 1 ? markList.first() : u'(' + markList.join(u',') + u')';
        auto allNull = [](const std::vector<QVariant>& v) {
            return std::all_of(v.begin(), v.end(), [](const QVariant& x) { return !x.isValid(); });
        };
        if (sameValues(m_rangeStartStored, m_rangeEndStored) && !allNull(m_rangeStartStored)) {
            where << tuple + QStringLiteral(" = ") + marks;
            parameters.insert(parameters.end(), m_rangeStartStored.begin(), m_rangeStartStored.end());
        } else {
            if (!allNull(m_rangeStartStored)) {
                where << tuple + QStringLiteral(" >= ") + marks;
                parameters.insert(parameters.end(), m_rangeStartStored.begin(), m_rangeStartStored.end());
            }
            if (!allNull(m_rangeEndStored)) {
                where << tuple + QStringLiteral(" <= ") + marks;
                parameters.insert(parameters.end(), m_rangeEndStored.begin(), m_rangeEndStored.end());
            }
        }
    }
    QStringList order;
    for (const SortKey& k : m_sortKeys) {
        const QString& c = m_columns[size_t(k.column)].quoted;
        order << (k.caseInsensitive ? conn.driver().caseInsensitive(c) : c);
    }
    // The row id as the last key makes the order total and matches the tie-break in compareRows.
    order << conn.driver().rowIdColumn();
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(u','), conn.quote(m_tableName));
    if (!where.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    }
    sql += QStringLiteral(" ORDER BY ") + order.join(u',');
    return sql;
}

// A query's rows are numbered 1, 2, 3 as row ids in the order read, and with sort keys they are
// sorted in memory; the stable sort keeps that order among equal keys.
void Dataset::loadQueryRows(std::vector<std::unique_ptr<Row>>& rows)
{
    auto st = m_connection->statement(m_sql);
    for (auto it = m_sqlParameters.cbegin(); it != m_sqlParameters.cend(); ++it) {
        const int i = st->parameterIndex(it.key());
        if (i < 0) {
            throw DatabaseError(
                QStringLiteral("Dataset '%1': the query has no parameter '%2'").arg(displayName(), it.key()));
        }
        st->bind(i, it.value());
    }
    qint64 ordinal = 0;
    while (st->step()) {
        auto r = std::make_unique<Row>();
        r->rowId = ++ordinal;
        r->values.resize(size_t(m_dataCount));
        for (int i = 0; i < m_dataCount; ++i) {
            Column& c = m_columns[size_t(i)];
            // The column's type is still open: the first non-null value sets it and marks it 2,
            // while earlier nulls stay as read.
            if (c.cacheGeneration == 1) {
                // A computed column (SUM, an expression) has no declared
                // type: its first value decides.
                const QVariant v = st->naturalValue(i);
                r->values[size_t(i)] = v;
                if (v.isValid()) {
                    switch (v.typeId()) {
                    case QMetaType::Int: c.def.type = FieldType::Integer; break;
                    case QMetaType::LongLong:
                    // A 64-bit integer becomes a Float, and later values of that type are turned
                    // into doubles to match.
                    case QMetaType::Double: c.def.type = FieldType::Float; break;
                    case QMetaType::QByteArray: c.def.type = FieldType::Binary; break;
                    default: c.def.type = FieldType::Memo; break;
                    }
                    c.cacheGeneration = 2;
                }
            } else if (c.cacheGeneration == 2) {
                const QVariant v = st->naturalValue(i);
                r->values[size_t(i)] = v.typeId() == QMetaType::LongLong ? QVariant(v.toDouble()) : v;
            } else {
                r->values[size_t(i)] = st->value(i, c.def.type);
            }
        }
        rows.push_back(std::move(r));
    }
    if (!m_sortKeys.empty()) {
        std::stable_sort(rows.begin(), rows.end(),
                         [this](const auto& a, const auto& b) { return compareRows(*a, *b) < 0; });
    }
}

// For a table, the link values used are recorded so masterChanged can tell whether the master
// moved to other values; with no link values available no statement runs and the set stays empty.
void Dataset::loadRows()
{
    std::vector<std::unique_ptr<Row>> rows;
    if (!m_sql.isEmpty()) {
        loadQueryRows(rows);
    } else {
        bool available = true;
        std::vector<QVariant> link;
        if (m_masterLink) {
            link = masterValues(available);
        }
        if (available) {
            std::vector<QVariant> parameters;
            const QString sql = selectSql(link, parameters);
            auto st = m_connection->statement(sql);
            for (size_t i = 0; i < parameters.size(); ++i) {
                st->bind(int(i), parameters[i]);
            }
            const size_t n = size_t(m_dataCount);
            std::vector<FieldType> types(n);
            for (size_t i = 0; i < n; ++i) {
                types[i] = m_columns[i].def.type;
            }
            while (st->step()) {
                auto r = std::make_unique<Row>();
                // Column 0 carries the row id, so stored column i is read at i + 1.
                r->rowId = st->naturalValue(0).toLongLong();
                r->values.resize(n);
                for (size_t i = 0; i < n; ++i) {
                    r->values[i] = st->value(int(i) + 1, types[i]);
                }
                rows.push_back(std::move(r));
            }
        }
        m_linkValues = link;
        m_linkAvailable = available;
        m_linkLoaded = true;
    }
    // The view still points into the old rows, so it is cleared before they are released and
    // replaced.
    m_view.clear();
    releaseRows(std::move(m_loaded));
    m_loaded = std::move(rows);
    applyFilterToLoaded();
}

// Rebuilds the view from the loaded rows without reading the database; the view keeps the loaded
// order.
void Dataset::applyFilterToLoaded()
{
    std::vector<ViewEntry> view;
    view.reserve(m_loaded.size());
    for (const auto& r : m_loaded) {
        if (passesFilter(*r)) {
            view.push_back({r.get(), r->rowId});
        }
    }
    m_view = std::move(view);
    ++m_generation;
}

// Without derived fields or a filter handler the expression reads the row in place; otherwise a
// scratch copy gets its derived fields, and the handler sees that copy as its current record.
bool Dataset::passesFilter(const Row& row)
{
    if (!m_filtered) {
        return true;
    }
    const bool useExpr = !m_filterExpr.isEmpty() && m_filterBound;
    if (!useExpr && !m_onFilterRecord) {
        return true;
    }
    if (!m_hasDerived && !m_onFilterRecord) {
        return m_filterExpr.matches(RowAdapter(row.values, m_columns));
    }
    std::vector<QVariant> scratch = row.values;
    scratch.resize(m_columns.size());
    if (m_hasDerived) {
        computeDerived(scratch);
    }
    if (useExpr && !m_filterExpr.matches(RowAdapter(scratch, m_columns))) {
        return false;
    }
    if (m_onFilterRecord) {
        FilterRecordHandler h = m_onFilterRecord;
        Restore<std::vector<QVariant>*> active(m_active, &scratch);
        return h(*this);
    }
    return true;
}

// Compares the row's sort-key values with each bound from the first key on, as the SQL tuple
// comparison does: with order (Last, First) and start ("Smith","B"), ("Smith","A") is out of
// range.
bool Dataset::matchesRange(const Row& row) const
{
    if (!m_hasRange || m_rangeStartStored.empty()) {
        return true;
    }
    auto cmp = [&](const std::vector<QVariant>& bound) {
        for (size_t i = 0; i < bound.size(); ++i) {
            const SortKey& k = m_sortKeys[i];
            const int c = value::compare(row.values[size_t(k.column)], bound[i], k.caseInsensitive);
            if (c != 0) {
                return c;
            }
        }
        return 0;
    };
    auto allNull = [](const std::vector<QVariant>& v) {
        return std::all_of(v.begin(), v.end(), [](const QVariant& x) { return !x.isValid(); });
    };
    if (!allNull(m_rangeStartStored) && cmp(m_rangeStartStored) < 0) {
        return false;
    }
    if (!allNull(m_rangeEndStored) && cmp(m_rangeEndStored) > 0) {
        return false;
    }
    return true;
}

// Judges against the link values the rows were loaded with; rows are refused while none were
// available.
bool Dataset::matchesMaster(const Row& row) const
{
    if (!m_masterLink) {
        return true;
    }
    if (!m_linkAvailable) {
        return false;
    }
    const std::vector<int> detail = detailColumns();
    for (size_t i = 0; i < detail.size() && i < m_linkValues.size(); ++i) {
        if (value::compare(row.values[size_t(detail[i])], m_linkValues[i]) != 0) {
            return false;
        }
    }
    return true;
}

// Ties on every key fall to the row id, so two different rows never compare equal and the order
// matches ORDER BY.
int Dataset::compareRows(const Row& a, const Row& b) const
{
    for (const SortKey& k : m_sortKeys) {
        const int c = value::compare(a.values[size_t(k.column)], b.values[size_t(k.column)], k.caseInsensitive);
        if (c != 0) {
            return c;
        }
    }
    return a.rowId < b.rowId ? -1 : (a.rowId > b.rowId ? 1 : 0);
}

// Copies the current row's stored values, clears the derived slots, resets every changed flag and
// then computes the derived fields; with no current row the buffer is all null.
void Dataset::loadBuffer()
{
    const size_t n = m_columns.size();
    if (m_buffer.size() != n) {
        m_buffer.assign(n, QVariant());
    }
    if (m_cur >= 0 && m_cur < int(m_view.size())) {
        const std::vector<QVariant>& values = m_view[size_t(m_cur)].row->values;
        std::copy(values.begin(), values.end(), m_buffer.begin());
        for (size_t i = values.size(); i < n; ++i) {
            m_buffer[i] = QVariant();
        }
    } else {
        std::fill(m_buffer.begin(), m_buffer.end(), QVariant());
    }
    std::fill(m_changed.begin(), m_changed.end(), false);
    m_modified = false;
    if (m_hasDerived && m_cur >= 0) {
        computeDerived(m_buffer);
    }
}

// Lookups are recomputed unless known to be current; calculated fields are always cleared first so
// the handler fills them from nothing; changed = -1 means nothing is known to be current.
void Dataset::computeDerived(std::vector<QVariant>& buffer, int changed)
{
    for (size_t i = size_t(m_dataCount); i < m_columns.size(); ++i) {
        Column& c = m_columns[i];
        if (c.kind != FieldKind::Lookup) {
            buffer[i] = QVariant();
            continue;
        }
        // After a change of one field only the lookups keyed on it can show
        // another value, unless the rows looked up changed meanwhile.
        const bool current = changed >= 0 && c.cacheSource == c.lookup.dataset && c.lookup.dataset &&
                             c.cacheGeneration == c.lookup.dataset->m_generation && !c.lookupAlive.expired() &&
                             std::find(c.keyColumns.begin(), c.keyColumns.end(), changed) == c.keyColumns.end();
        if (!current)
            buffer[i] = lookupValue(c, buffer);
    }
    if (const DatasetHandler& h = m_handlers[size_t(DatasetEvent::OnCalcFields)]) {
        DatasetHandler handler = h;
        Restore<std::vector<QVariant>*> active(m_active, &buffer);
        // Inside the handler setStoredValue writes only calculated fields into the row being
        // computed.
        Restore<bool> calc(m_inCalc, true);
        try {
            handler(*this);
        } catch (const Abort&) {
            // Nothing to refuse while calculating.
        }
    }
}

// Each key value's text is followed by 0x1f, so keys ("ab","c") and ("a","bc") differ; the cache
// maps such keys over the source's shown rows to the converted result, and a key that is missing
// or null gives null.
QVariant Dataset::lookupValue(Column& c, const std::vector<QVariant>& buffer)
{
    Dataset* src = c.lookup.dataset;
    if (c.lookupAlive.expired() || !src || !src->isActive()) {
        return {};
    }
    QString key;
    for (int k : c.keyColumns) {
        const QVariant& v = buffer[size_t(k)];
        if (!v.isValid()) {
            return {};
        }
        key += value::asString(v, m_columns[size_t(k)].def.type);
        key += QChar(0x1f);
    }
    if (c.cacheSource != src || c.cacheGeneration != src->m_generation) {
        const std::vector<int> srcKeys = src->columnsOf(c.lookup.lookupFields);
        const int result = src->columnIndex(c.lookup.resultField);
        if (result < 0) {
            throw DatabaseError(QStringLiteral("Lookup field '%1': '%2' has no field '%3'")
                                    .arg(c.def.name, src->displayName(), c.lookup.resultField));
        }
        // The source's rows hold stored columns only, so derived key or result fields cannot be
        // read from them.
        if (result >= src->m_dataCount ||
            std::any_of(srcKeys.begin(), srcKeys.end(), [&](int k) { return k >= src->m_dataCount; })) {
            throw DatabaseError(
                QStringLiteral("Lookup field '%1': the key and result fields of '%2' must be stored fields")
                    .arg(c.def.name, src->displayName()));
        }
        c.cache.clear();
        c.cache.reserve(qsizetype(src->m_view.size()));
        for (const ViewEntry& e : src->m_view) {
            QString k;
            bool null = false;
            for (int sk : srcKeys) {
                const QVariant& v = e.row->values[size_t(sk)];
                null = null || !v.isValid();
                k += value::asString(v, src->m_columns[size_t(sk)].def.type);
                k += QChar(0x1f);
            }
            // The first shown row with a key wins; rows with a null key are never entered.
            if (!null && !c.cache.contains(k)) {
                QVariant r = e.row->values[size_t(result)];
                // A result that does not convert to the lookup field's type becomes null instead
                // of failing the whole lookup.
                try {
                    r = value::toStorage(value::fromStorage(r, src->m_columns[size_t(result)].def.type), c.def.type,
                                         c.def.size, c.def.name);
                } catch (const DatabaseError&) {
                    r = QVariant();
                }
                c.cache.insert(k, r);
            }
        }
        c.cacheSource = src;
        c.cacheGeneration = src->m_generation;
    }
    return c.cache.value(key);
}

// The current row in browse state comes from the buffer, whose derived fields are already
// computed; any other row, the current one while editing included, shows its stored values, with
// derived fields computed on a scratch copy at each call.
QVariant Dataset::rowValue(int row, int fieldIndex)
{
    if (row < 0 || row >= int(m_view.size()) || fieldIndex < 0 || fieldIndex >= int(m_columns.size())) {
        return {};
    }
    if (row == m_cur && m_state == DatasetState::Browse) {
        return value::fromStorage(m_buffer[size_t(fieldIndex)], m_columns[size_t(fieldIndex)].def.type);
    }
    const Row& r = *m_view[size_t(row)].row;
    if (fieldIndex < m_dataCount) {
        return value::fromStorage(r.values[size_t(fieldIndex)], m_columns[size_t(fieldIndex)].def.type);
    }
    std::vector<QVariant> scratch = r.values;
    scratch.resize(m_columns.size());
    computeDerived(scratch);
    return value::fromStorage(scratch[size_t(fieldIndex)], m_columns[size_t(fieldIndex)].def.type);
}

// --- navigation -------------------------------------------------------------------------------------

bool Dataset::fire(DatasetEvent event)
{
    const DatasetHandler& h = m_handlers[size_t(event)];
    if (!h) {
        return true;
    }
    DatasetHandler handler = h; // the handler may replace itself
    try {
        handler(*this);
    } catch (const Abort&) {
        return false;
    }
    return true;
}

void Dataset::setHandler(DatasetEvent event, DatasetHandler handler)
{
    m_handlers[size_t(event)] = std::move(handler);
}

const DatasetHandler& Dataset::handler(DatasetEvent event) const
{
    return m_handlers[size_t(event)];
}

// Returns false for the same index, a refused BeforeScroll, or rows changed by that handler; the
// Bof and Eof flags are left to the callers.
bool Dataset::scrollTo(int index)
{
    if (index == m_cur) {
        return false;
    }
    if (!fire(DatasetEvent::BeforeScroll)) {
        return false;
    }
    if (!isActive() || index < 0 || index >= int(m_view.size())) {
        return false; // the handler changed the rows
    }
    m_cur = index;
    loadBuffer();
    notifyDataChange(QString());
    fire(DatasetEvent::AfterScroll);
    return true;
}

bool Dataset::first()
{
    checkActive("first");
    // A pending edit is posted, or cancelled when unchanged, before moving; a refusal stops the
    // move.
    if (!checkBrowseMode()) {
        return false;
    }
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return false;
    }
    const bool moved = scrollTo(0);
    // Bof is set even when the cursor was already on the first row and did not move.
    if (m_cur == 0) {
        m_bof = true;
        m_eof = false;
    }
    return moved;
}

bool Dataset::last()
{
    checkActive("last");
    if (!checkBrowseMode()) {
        return false;
    }
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return false;
    }
    const int target = int(m_view.size()) - 1;
    const bool moved = scrollTo(target);
    if (m_cur == target) {
        m_eof = true;
        m_bof = false;
    }
    return moved;
}

bool Dataset::next()
{
    checkActive("next");
    if (!checkBrowseMode()) {
        return false;
    }
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return false;
    }
    // On the last row Next moves nothing and only sets Eof.
    if (m_cur >= int(m_view.size()) - 1) {
        m_eof = true;
        return false;
    }
    if (!scrollTo(m_cur + 1)) {
        return false;
    }
    m_bof = m_eof = false;
    return true;
}

bool Dataset::prior()
{
    checkActive("prior");
    if (!checkBrowseMode()) {
        return false;
    }
    if (m_view.empty()) {
        m_bof = m_eof = true;
        return false;
    }
    if (m_cur <= 0) {
        m_bof = true;
        return false;
    }
    if (!scrollTo(m_cur - 1)) {
        return false;
    }
    m_bof = m_eof = false;
    return true;
}

int Dataset::moveBy(int distance)
{
    checkActive("move");
    if (!checkBrowseMode() || m_view.empty()) {
        return 0;
    }
    const int last = int(m_view.size()) - 1;
    const int from = m_cur;
    // With 5 rows, row 3 and distance 4: the target clamps to 4, the result is 1, and Eof is set
    // because 3 + 4 passes the last index.
    const int target = std::clamp(from + distance, 0, last);
    if (target != from && !scrollTo(target)) {
        return 0;
    }
    // Bof and Eof tell that a move ran into the end, as Next and Prior do.
    m_bof = from + distance < 0 || (m_cur == 0 && m_bof && distance == 0);
    m_eof = from + distance > last || (m_cur == last && m_eof && distance == 0);
    return m_cur - from;
}

// One-based; while inserting it is the place where the new row is shown, and with no current row
// it is 0.
int Dataset::recNo() const
{
    if (m_state == DatasetState::Insert) {
        return m_insertPos + 1;
    }
    return m_cur + 1;
}

bool Dataset::setRecNo(int recNo)
{
    checkActive("set the record number");
    // A number out of range returns false rather than throwing.
    if (!checkBrowseMode() || recNo < 1 || recNo > int(m_view.size())) {
        return false;
    }
    if (recNo - 1 == m_cur) {
        return true;
    }
    if (!scrollTo(recNo - 1)) {
        return false;
    }
    m_bof = m_eof = false;
    return true;
}

int Dataset::viewIndexOfRowId(qint64 rowId) const
{
    for (size_t i = 0; i < m_view.size(); ++i) {
        if (m_view[i].rowId == rowId) {
            return int(i);
        }
    }
    return -1;
}

// A null search value on a text column becomes an empty string, which findRow's text comparison
// treats the same as an empty or null cell.
QVariant Dataset::searchValue(const QVariant& v, const Column& c) const
{
    if (isText(c.def.type)) {
        // Not cut to the width: a longer value must not match a shorter row.
        const QVariant text = value::toStorage(v, FieldType::Memo, 0, c.def.name);
        return text.isValid() ? text : QVariant(QString());
    }
    return value::toStorage(v, c.def.type, c.def.size, c.def.name);
}

// True only for a stored column of a table that leads the primary key or a case-sensitive index,
// where a lookup by the database can narrow the search.
bool Dataset::indexedColumn(int column) const
{
    if (!m_sql.isEmpty() || column >= m_dataCount) {
        return false;
    }
    const QString& name = m_columns[size_t(column)].def.name;
    if (!m_def.primaryKey.isEmpty() && m_def.primaryKey.first().compare(name, Qt::CaseInsensitive) == 0) {
        return true;
    }
    for (const IndexDef& ix : m_def.indexes) {
        if (!ix.caseInsensitive && ix.fields.first().compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Returns the first shown row that matches: an exact search over more than 2000 rows asks the
// table's index first, a case-insensitive search on one text column over as many rows uses folded
// keys, and everything else scans the shown rows.
int Dataset::findRow(const std::vector<int>& cols, const std::vector<QVariant>& vals, LocateOptions options)
{
    const bool ci = options.testFlag(LocateOption::CaseInsensitive);
    const bool partial = options.testFlag(LocateOption::PartialKey);
    const bool derived = std::any_of(cols.begin(), cols.end(), [this](int c) { return c >= m_dataCount; });

    if (!ci && !partial && !derived && m_view.size() > 2000 && indexedColumn(cols.front()) && vals.front().isValid()) {
        const int found = findRowByIndex(cols, vals);
        // -2 means the index gave no usable answer, and the scan below decides.
        if (found != -2) {
            return found;
        }
    }
    if (ci && !partial && !derived && cols.size() == 1 && m_view.size() > 2000 &&
        isText(m_columns[size_t(cols.front())].def.type) && vals.front().typeId() == QMetaType::QString) {
        return findRowIgnoringCase(cols.front(), vals.front().toString());
    }
    auto matches = [&](const std::vector<QVariant>& values) {
        for (size_t k = 0; k < cols.size(); ++k) {
            const Column& c = m_columns[size_t(cols[k])];
            const QVariant& have = values[size_t(cols[k])];
            const QVariant& want = vals[k];
            // A cell or value that is not text counts as empty; with PartialKey "Sm" matches
            // "Smith", and case-insensitively also "SMITH".
            if (isText(c.def.type)) {
                static const QString empty;
                const QString& a =
                    have.typeId() == QMetaType::QString ? *static_cast<const QString*>(have.constData()) : empty;
                const QString& b =
                    want.typeId() == QMetaType::QString ? *static_cast<const QString*>(want.constData()) : empty;
                if (ci) {
                    if (partial ? (a.size() < b.size() || !equalsIgnoringCase(QStringView(a).left(b.size()), b))
                                : !equalsIgnoringCase(a, b)) {
                        return false;
                    }
                } else if (partial ? !a.startsWith(b) : a != b) {
                    return false;
                }
            } else if (value::compare(have, want) != 0) {
                return false;
            }
        }
        return true;
    };
    for (size_t i = 0; i < m_view.size(); ++i) {
        const Row& r = *m_view[i].row;
        if (!derived) {
            if (matches(r.values)) {
                return int(i);
            }
        } else {
            // A derived column is only in the row after computing it on a copy, for each row
            // scanned.
            std::vector<QVariant> scratch = r.values;
            scratch.resize(m_columns.size());
            computeDerived(scratch);
            if (matches(scratch)) {
                return int(i);
            }
        }
    }
    return -1;
}

namespace {

// The value with ASCII letters lowered; false when it holds anything beyond
// ASCII, whose letters only QString's own comparison folds correctly.
bool foldAscii(const QString& value, QString& folded)
{
    // "AbC" gives "abc"; any character from 128 up gives false and leaves the result unset.
    bool upper = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u >= 128) {
            return false;
        }
        upper = upper || (u >= 'A' && u <= 'Z');
    }
    folded = value; // shared, copied only when a letter changes
    if (upper) {
        for (QChar& c : folded) {
            if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
                c = QChar(char16_t(c.unicode() + 32));
            }
        }
    }
    return true;
}

} // namespace

// The keys are folded once per generation of the rows shown, so that a
// search is a hash look-up instead of a pass comparing every row.
int Dataset::findRowIgnoringCase(int column, const QString& value)
{
    FoldedKeys& keys = m_foldedKeys[column];
    if (keys.generation != m_generation) {
        keys.first.clear();
        keys.beyondAscii.clear();
        keys.first.reserve(qsizetype(m_view.size()));
        QString folded;
        for (size_t i = 0; i < m_view.size(); ++i) {
            const QVariant& v = m_view[i].row->values[size_t(column)];
            const QString text = v.typeId() == QMetaType::QString ? v.toString() : QString();
            if (foldAscii(text, folded)) {
                // Only the first row with a folded key is kept, so the search finds the earliest
                // one.
                if (!keys.first.contains(folded))
                    keys.first.insert(folded, int(i));
            } else {
                keys.beyondAscii.push_back(int(i));
            }
        }
        keys.generation = m_generation;
    }
    QString folded;
    if (!foldAscii(value, folded)) {
        // A key with other letters can only equal rows with other letters.
        for (int i : keys.beyondAscii) {
            const QVariant& v = m_view[size_t(i)].row->values[size_t(column)];
            if (equalsIgnoringCase(v.toString(), value)) {
                return i;
            }
        }
        return -1;
    }
    int found = keys.first.value(folded, -1);
    // Some letters beyond ASCII fold onto ASCII ones (the Kelvin sign onto k).
    for (int i : keys.beyondAscii) {
        // Rows beyond ASCII come in view order and the scan stops once past the hash hit: with a
        // hit at 10 and rows [3, 12], row 3 is tried and 12 ends the loop, so the lowest matching
        // index wins.
        if (found >= 0 && i > found) {
            break;
        }
        if (equalsIgnoringCase(m_view[size_t(i)].row->values[size_t(column)].toString(), value)) {
            found = i;
            break;
        }
    }
    return found;
}

// Exact search through the table's index: the candidates come from SQLite,
// their places from one pass over the shown rows. -2: not usable here.
int Dataset::findRowByIndex(const std::vector<int>& cols, const std::vector<QVariant>& vals)
{
    Connection& conn = *m_connection;
    QStringList where;
    for (int c : cols) {
        where << conn.quote(m_columns[size_t(c)].def.name) + QStringLiteral(" = ?");
    }
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 LIMIT 65")
            .arg(conn.driver().rowIdColumn(), conn.quote(m_tableName), where.join(QStringLiteral(" AND ")));
    std::vector<qint64> candidates;
    {
        auto st = conn.statement(sql);
        for (size_t i = 0; i < vals.size(); ++i) {
            st->bind(int(i), vals[i]);
        }
        while (st->step()) {
            candidates.push_back(st->naturalValue(0).toLongLong());
        }
    }
    if (candidates.size() > 64) {
        return -2;
    }
    // The shown rows may hold the value although the file no longer does, so the scan decides.
    if (candidates.empty()) {
        return -2;
    }
    // Sorted so that each shown row id is checked by binary search.
    std::sort(candidates.begin(), candidates.end());
    for (size_t i = 0; i < m_view.size(); ++i) {
        const qint64 id = m_view[i].rowId;
        if (!std::binary_search(candidates.begin(), candidates.end(), id)) {
            continue;
        }
        // The file may be newer than the rows shown: confirm in memory.
        const Row& r = *m_view[i].row;
        bool same = true;
        for (size_t k = 0; k < cols.size() && same; ++k) {
            same = value::compare(r.values[size_t(cols[k])], vals[k]) == 0;
        }
        if (same) {
            return int(i);
        }
    }
    return -2; // no candidate is shown as the file holds it: search the rows shown
}

// Takes one value or a list with one value per field; a count that does not match throws, while a
// value that does not convert returns false; a pending edit is posted or cancelled before
// searching.
bool Dataset::locate(const QString& fields, const QVariant& values, LocateOptions options)
{
    checkActive("locate");
    const std::vector<int> cols = columnsOf(fields);
    if (cols.empty()) {
        throw DatabaseError(QStringLiteral("Dataset '%1': locate needs at least one field").arg(displayName()));
    }
    QVariantList list;
    if (cols.size() == 1 && values.typeId() != QMetaType::QVariantList) {
        list << values;
    } else {
        list = values.toList();
    }
    if (list.size() != qsizetype(cols.size())) {
        throw DatabaseError(QStringLiteral("Dataset '%1': locate on '%2' needs %3 values, got %4")
                                .arg(displayName(), fields)
                                .arg(cols.size())
                                .arg(list.size()));
    }
    std::vector<QVariant> stored;
    try {
        for (size_t i = 0; i < cols.size(); ++i) {
            stored.push_back(searchValue(list[qsizetype(i)], m_columns[size_t(cols[i])]));
        }
    } catch (const DatabaseError&) {
        return false; // a value of the wrong kind matches no row
    }
    if (!checkBrowseMode()) {
        return false;
    }
    const int index = findRow(cols, stored, options);
    if (index < 0) {
        return false;
    }
    if (index != m_cur && !scrollTo(index)) {
        return false;
    }
    m_bof = m_eof = false;
    return true;
}

// Finds the first shown row by an exact, case-sensitive search without moving the cursor or
// touching a pending edit, and returns the result field's value, or a list for several fields; no
// match gives null.
QVariant Dataset::lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields)
{
    checkActive("lookup");
    const std::vector<int> cols = columnsOf(keyFields);
    const std::vector<int> results = columnsOf(resultFields);
    QVariantList list = (cols.size() == 1 && keyValues.typeId() != QMetaType::QVariantList) ? QVariantList{keyValues}
                                                                                            : keyValues.toList();
    if (list.size() != qsizetype(cols.size()) || results.empty()) {
        throw DatabaseError(QStringLiteral("Dataset '%1': lookup on '%2' needs %3 values")
                                .arg(displayName(), keyFields)
                                .arg(cols.size()));
    }
    std::vector<QVariant> stored;
    try {
        for (size_t i = 0; i < cols.size(); ++i) {
            stored.push_back(searchValue(list[qsizetype(i)], m_columns[size_t(cols[i])]));
        }
    } catch (const DatabaseError&) {
        return {};
    }
    const int index = findRow(cols, stored, {});
    if (index < 0) {
        return {};
    }
    QVariantList out;
    for (int r : results) {
        out << rowValue(index, r);
    }
    return out.size() == 1 ? out.first() : QVariant(out);
}

// Names the row by its row id and this dataset's id, so it stays good across rereads as long as
// the row is shown.
Bookmark Dataset::bookmark() const
{
    if (!isActive() || m_cur < 0) {
        return {};
    }
    return Bookmark{m_view[size_t(m_cur)].rowId, m_id};
}

bool Dataset::bookmarkValid(const Bookmark& bookmark) const
{
    return isActive() && bookmark.owner == m_id && viewIndexOfRowId(bookmark.rowId) >= 0;
}

bool Dataset::gotoBookmark(const Bookmark& bookmark)
{
    checkActive("go to a bookmark");
    if (bookmark.owner != m_id) {
        throw DatabaseError(QStringLiteral("Dataset '%1': the bookmark belongs to another dataset").arg(displayName()));
    }
    if (!checkBrowseMode()) {
        return false;
    }
    const int index = viewIndexOfRowId(bookmark.rowId);
    if (index < 0) {
        throw DatabaseError(
            QStringLiteral("Dataset '%1': the bookmarked record is no longer available").arg(displayName()));
    }
    if (index != m_cur && !scrollTo(index)) {
        return false;
    }
    m_bof = m_eof = false;
    return true;
}

// --- editing ---------------------------------------------------------------------------------------------

void Dataset::setState(DatasetState state)
{
    m_state = state;
}

// Views write their pending values first, and one of them may post or cancel by itself; otherwise
// a modified record is posted and an unmodified one cancelled; false when that is refused.
bool Dataset::checkBrowseMode()
{
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert) {
        notifyUpdateRecord();
        if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) {
            return true;
        }
        return m_modified ? post() : cancel();
    }
    return true;
}

bool Dataset::edit()
{
    checkActive("edit");
    checkWritable();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert) {
        return true;
    }
    // With no row to edit, edit starts an append instead.
    if (m_view.empty()) {
        return append();
    }
    if (!fire(DatasetEvent::BeforeEdit)) {
        return false;
    }
    std::fill(m_changed.begin(), m_changed.end(), false);
    m_modified = false;
    setState(DatasetState::Edit);
    notifyStateChange();
    fire(DatasetEvent::AfterEdit);
    return true;
}

bool Dataset::append()
{
    return beginInsert(true);
}

bool Dataset::insert()
{
    return beginInsert(false);
}

// Insert puts the new row at the current place (0 with no rows), append after the last; the buffer
// gets the field defaults, then the master's link values, then whatever OnNewRecord sets, and an
// Abort there returns to the row the cursor left.
bool Dataset::beginInsert(bool appendAtEnd)
{
    checkActive("insert");
    checkWritable();
    if (!checkBrowseMode()) {
        return false;
    }
    // BeforeScroll fires too, since the cursor leaves the current row.
    if (!fire(DatasetEvent::BeforeInsert) || !fire(DatasetEvent::BeforeScroll)) {
        return false;
    }
    m_insertOrigin = m_cur;
    m_insertPos = appendAtEnd ? int(m_view.size()) : std::max(m_cur, 0);
    std::fill(m_buffer.begin(), m_buffer.end(), QVariant());
    for (int i = 0; i < m_dataCount; ++i) {
        const FieldDef& f = m_columns[size_t(i)].def;
        if (f.defaultValue) {
            try {
                m_buffer[size_t(i)] = value::toStorage(*f.defaultValue, f.type, f.size, f.name);
            } catch (const DatabaseError&) {
                // A default that does not convert was refused when the table was created.
            }
        }
    }
    if (m_masterLink) {
        bool available = false;
        const std::vector<QVariant> link = masterValues(available);
        if (available) {
            const std::vector<int> detail = detailColumns();
            for (size_t i = 0; i < detail.size() && i < link.size(); ++i) {
                const Column& c = m_columns[size_t(detail[i])];
                // The master value passes through its display form into the detail field's storage
                // type and size.
                m_buffer[size_t(detail[i])] =
                    value::toStorage(value::fromStorage(link[i], c.def.type), c.def.type, c.def.size, c.def.name);
            }
        }
    }
    std::fill(m_changed.begin(), m_changed.end(), false);
    setState(DatasetState::Insert);
    notifyStateChange();
    try {
        if (m_hasDerived) {
            computeDerived(m_buffer);
        }
        if (!fire(DatasetEvent::OnNewRecord)) {
            setState(DatasetState::Browse);
            m_cur = m_view.empty() ? -1 : std::clamp(m_insertOrigin, 0, int(m_view.size()) - 1);
            loadBuffer();
            notifyStateChange();
            notifyDataChange(QString());
            return false;
        }
    } catch (...) {
        // After a throwing handler the dataset goes back to browsing on the row it left, unless
        // the handler closed it.
        if (isActive()) {
            setState(DatasetState::Browse);
            m_cur = m_view.empty() ? -1 : std::clamp(m_insertOrigin, 0, int(m_view.size()) - 1);
            loadBuffer();
            notifyStateChange();
            notifyDataChange(QString());
        }
        throw;
    }
    // Values set so far do not count as changes, so an untouched new record is cancelled, not
    // posted, when checkBrowseMode moves away.
    m_modified = false;
    notifyDataChange(QString());
    fire(DatasetEvent::AfterInsert);
    fire(DatasetEvent::AfterScroll);
    return true;
}

// An insert writes every stored column and takes the row id from the driver; an update writes only
// the changed stored columns, with one cached statement per pattern of changed columns, and runs
// nothing when none changed.
void Dataset::writeRow(std::vector<QVariant>& data, qint64& rowId)
{
    Connection& conn = *m_connection;
    if (m_state == DatasetState::Insert) {
        if (m_insertSql.isEmpty()) {
            QStringList cols;
            QStringList marks;
            for (int i = 0; i < m_dataCount; ++i) {
                cols << m_columns[size_t(i)].quoted;
                marks << QStringLiteral("?");
            }
            m_insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(conn.quote(m_tableName), cols.join(u','), marks.join(u','));
        }
        auto st = conn.statement(m_insertSql);
        for (int i = 0; i < m_dataCount; ++i) {
            st->bind(i, data[size_t(i)]);
        }
        st->step();
        rowId = conn.driver().lastInsertId();
        return;
    }
    std::vector<bool> written(m_changed.begin(), m_changed.begin() + m_dataCount);
    if (std::find(written.begin(), written.end(), true) == written.end()) {
        return;
    }
    QString& sql = m_updateSql[written];
    if (sql.isEmpty()) {
        QStringList sets;
        for (int i = 0; i < m_dataCount; ++i) {
            if (written[size_t(i)]) {
                sets << m_columns[size_t(i)].quoted + QStringLiteral(" = ?");
            }
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                  .arg(conn.quote(m_tableName), sets.join(u','), conn.driver().rowIdColumn());
    }
    auto st = conn.statement(sql);
    int param = 0;
    for (int i = 0; i < m_dataCount; ++i) {
        if (written[size_t(i)]) {
            st->bind(param++, data[size_t(i)]);
        }
    }
    st->bind(param, rowId);
    st->step();
    // No row updated means the row id is gone from the table.
    if (conn.driver().changes() == 0) {
        throw DatabaseError(
            QStringLiteral("Dataset '%1': the record was deleted by another user; refresh to see the current rows")
                .arg(displayName()));
    }
}

// Keeps m_loaded sorted: a new row goes in at its place, an edited row is taken out and put back
// because its key values may have changed; a row that left the range or the master's set is freed,
// and one that only fails the filter stays loaded but hidden.
void Dataset::placeRow(std::unique_ptr<Row> fresh, bool isNew, int viewHint)
{
    auto byOrder = [this](const Row* a, const Row* b) { return compareRows(*a, *b) < 0; };
    Row* row = nullptr;
    if (isNew) {
        row = fresh.get();
        auto pos = std::upper_bound(m_loaded.begin(), m_loaded.end(), row,
                                    [&](const Row* r, const std::unique_ptr<Row>& e) { return byOrder(r, e.get()); });
        m_loaded.insert(pos, std::move(fresh));
    } else {
        row = m_view[size_t(m_cur)].row;
        // The same Row object is kept, so pointers to it stay valid while its view entry is taken
        // out.
        row->values = std::move(fresh->values);
        m_view.erase(m_view.begin() + m_cur);
        auto it = std::find_if(m_loaded.begin(), m_loaded.end(),
                               [row](const std::unique_ptr<Row>& e) { return e.get() == row; });
        if (it != m_loaded.end()) {
            std::unique_ptr<Row> owned = std::move(*it);
            m_loaded.erase(it);
            auto pos =
                std::upper_bound(m_loaded.begin(), m_loaded.end(), row,
                                 [&](const Row* r, const std::unique_ptr<Row>& e) { return byOrder(r, e.get()); });
            m_loaded.insert(pos, std::move(owned));
        }
    }
    // Filtered-out rows stay loaded, so changing the filter can show them again without reading.
    const bool inSet = matchesRange(*row) && matchesMaster(*row);
    const bool visible = inSet && passesFilter(*row);
    if (!inSet) {
        auto it = std::find_if(m_loaded.begin(), m_loaded.end(),
                               [row](const std::unique_ptr<Row>& e) { return e.get() == row; });
        if (it != m_loaded.end()) {
            m_loaded.erase(it);
        }
        row = nullptr;
    }
    if (visible) {
        auto pos = std::upper_bound(m_view.begin(), m_view.end(), row,
                                    [&](const Row* r, const ViewEntry& e) { return byOrder(r, e.row); });
        pos = m_view.insert(pos, ViewEntry{row, row->rowId});
        m_cur = int(pos - m_view.begin());
    } else {
        // The row left the rows shown: stay on its neighbour.
        m_cur = m_view.empty() ? -1 : std::clamp(viewHint, 0, int(m_view.size()) - 1);
    }
    ++m_generation;
}

// The state is checked again after the views wrote their values and after BeforePost, since either
// may have posted or cancelled already.
bool Dataset::post()
{
    checkActive("post");
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) {
        return true;
    }
    notifyUpdateRecord();
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) {
        return true;
    }
    if (!fire(DatasetEvent::BeforePost)) {
        return false;
    }
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) {
        return true;
    }
    for (int i = 0; i < m_dataCount; ++i) {
        const Column& c = m_columns[size_t(i)];
        if (c.def.required && !m_buffer[size_t(i)].isValid()) {
            throw DatabaseError(
                QStringLiteral("Dataset '%1': field '%2' must have a value").arg(displayName(), c.def.name));
        }
    }
    const bool isNew = m_state == DatasetState::Insert;
    // Only stored columns are written; the derived ones are recomputed when the buffer is loaded
    // again.
    std::vector<QVariant> data(m_buffer.begin(), m_buffer.begin() + m_dataCount);
    qint64 rowId = isNew ? 0 : m_view[size_t(m_cur)].rowId;
    // The write comes before any change in memory, so a failure leaves the rows as they were and
    // the dataset still editing.
    writeRow(data, rowId);
    auto fresh = std::make_unique<Row>();
    fresh->rowId = rowId;
    fresh->values = std::move(data);
    placeRow(std::move(fresh), isNew, isNew ? m_insertPos : m_cur);
    setState(DatasetState::Browse);
    if (m_view.empty()) {
        m_bof = m_eof = true;
    } else {
        m_bof = m_eof = false;
    }
    loadBuffer();
    notifyStateChange();
    notifyDataChange(QString());
    fire(DatasetEvent::AfterPost);
    return true;
}

// Cancelling an insert returns to the row the cursor left; cancelling an edit reloads the buffer
// from the stored row, dropping the changes.
bool Dataset::cancel()
{
    checkActive("cancel");
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) {
        return true;
    }
    if (!fire(DatasetEvent::BeforeCancel)) {
        return false;
    }
    if (m_state == DatasetState::Insert) {
        m_cur = m_view.empty() ? -1 : std::clamp(m_insertOrigin, 0, int(m_view.size()) - 1);
    }
    setState(DatasetState::Browse);
    loadBuffer();
    notifyStateChange();
    notifyDataChange(QString());
    fire(DatasetEvent::AfterCancel);
    return true;
}

bool Dataset::deleteRecord()
{
    checkActive("delete");
    checkWritable();
    // A record being inserted is not in the table yet, so deleting it only cancels the insert.
    if (m_state == DatasetState::Insert) {
        return cancel();
    }
    if (m_view.empty()) {
        throw DatabaseError(QStringLiteral("Dataset '%1': cannot delete from an empty dataset").arg(displayName()));
    }
    if (!fire(DatasetEvent::BeforeDelete) || !fire(DatasetEvent::BeforeScroll)) {
        return false;
    }
    // Checked again because the handlers may have changed the rows.
    if (m_view.empty() || m_cur < 0) {
        return false;
    }
    Connection& conn = *m_connection;
    Row* row = m_view[size_t(m_cur)].row;
    {
        auto st = conn.statement(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(conn.quote(m_tableName), conn.driver().rowIdColumn()));
        st->bind(0, row->rowId);
        st->step();
        // No row deleted means another workstation deleted it first: the
        // result is the same.
    }
    const bool wasEdit = m_state == DatasetState::Edit;
    m_view.erase(m_view.begin() + m_cur);
    m_loaded.erase(std::find_if(m_loaded.begin(), m_loaded.end(),
                                [row](const std::unique_ptr<Row>& e) { return e.get() == row; }));
    ++m_generation;
    setState(DatasetState::Browse);
    if (m_view.empty()) {
        m_cur = -1;
        m_bof = m_eof = true;
    } else if (m_cur >= int(m_view.size())) {
        m_cur = int(m_view.size()) - 1;
        m_bof = false;
        m_eof = true;
    } else {
        m_bof = m_eof = false;
    }
    loadBuffer();
    // The state changed only when leaving edit; in browse state only the data changed.
    if (wasEdit) {
        notifyStateChange();
    }
    notifyDataChange(QString());
    fire(DatasetEvent::AfterDelete);
    fire(DatasetEvent::AfterScroll);
    return true;
}

// --- order, filter, range, master -------------------------------------------------------------------

void Dataset::reread(bool keepPosition, bool scrollEvents)
{
    if (!checkBrowseMode()) {
        return;
    }
    if (scrollEvents) {
        fire(DatasetEvent::BeforeScroll); // the rows change under the cursor: a refusal cannot hold
        if (!isActive()) {
            return;
        }
    }
    const qint64 oldId = m_cur >= 0 ? m_view[size_t(m_cur)].rowId : 0;
    loadRows();
    int index = keepPosition && m_cur >= 0 ? viewIndexOfRowId(oldId) : -1;
    if (index < 0) {
        index = m_view.empty() ? -1 : 0;
    }
    m_cur = index;
    m_bof = m_cur <= 0;
    m_eof = m_view.empty();
    loadBuffer();
    notifyDataChange(QString());
    if (scrollEvents && !m_view.empty()) {
        fire(DatasetEvent::AfterScroll);
    }
}

// Filters the rows already loaded without reading the database, and goes to the first row.
void Dataset::refilter()
{
    if (!isActive()) {
        return;
    }
    if (!checkBrowseMode()) {
        return;
    }
    fire(DatasetEvent::BeforeScroll);
    if (!isActive()) {
        return;
    }
    applyFilterToLoaded();
    m_cur = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    loadBuffer();
    notifyDataChange(QString());
    if (!m_view.empty()) {
        fire(DatasetEvent::AfterScroll);
    }
}

void Dataset::setIndexFieldNames(const QString& fields)
{
    const QString oldFields = m_indexFieldNames;
    const QString oldName = m_indexName;
    m_indexFieldNames = fields;
    m_indexName.clear();
    if (isActive()) {
        try {
            // An unknown field or index restores the previous order and throws, leaving the rows
            // as they were.
            resolveOrder();
        } catch (...) {
            m_indexFieldNames = oldFields;
            m_indexName = oldName;
            resolveOrder();
            throw;
        }
        // A range belongs to the fields of the order it was set on.
        m_hasRange = false;
        m_rangeStart.clear();
        m_rangeEnd.clear();
        m_rangeStartStored.clear();
        m_rangeEndStored.clear();
        reread(true, false);
    }
}

void Dataset::setIndexName(const QString& index)
{
    const QString oldFields = m_indexFieldNames;
    const QString oldName = m_indexName;
    m_indexName = index;
    m_indexFieldNames.clear();
    if (isActive()) {
        try {
            resolveOrder();
        } catch (...) {
            m_indexFieldNames = oldFields;
            m_indexName = oldName;
            resolveOrder();
            throw;
        }
        // A range belongs to the fields of the order it was set on.
        m_hasRange = false;
        m_rangeStart.clear();
        m_rangeEnd.clear();
        m_rangeStartStored.clear();
        m_rangeEndStored.clear();
        reread(true, false);
    }
}

void Dataset::setFilter(const QString& text)
{
    if (text == m_filterText) {
        return;
    }
    // Parsing and binding come first, so an invalid filter throws with the old one still in place;
    // a closed dataset binds it when it opens.
    FilterExpression parsed = FilterExpression::parse(text);
    if (isActive() && !parsed.isEmpty()) {
        QList<FilterColumn> cols;
        for (const Column& c : m_columns) {
            cols.append(FilterColumn{c.def.name, c.def.type});
        }
        parsed.bind(cols); // an unknown field fails here, with the old filter still in place
    }
    m_filterText = text;
    m_filterExpr = parsed;
    m_filterBound = isActive() && !parsed.isEmpty();
    if (m_filtered) {
        refilter();
    }
}

void Dataset::setFiltered(bool filtered)
{
    if (m_filtered == filtered) {
        return;
    }
    m_filtered = filtered;
    refilter();
}

void Dataset::setOnFilterRecord(FilterRecordHandler handler)
{
    m_onFilterRecord = std::move(handler);
    if (m_filtered) {
        refilter();
    }
}

// The longer list decides the count and the shorter is padded with nulls; bounds are converted
// with size 0, so a value is never cut to the field width.
void Dataset::convertRange()
{
    const qsizetype n = std::max(m_rangeStart.size(), m_rangeEnd.size());
    // A range on an order of 2 fields takes 1 or 2 values per bound; none, or more than 2, throws.
    if (n == 0 || n > qsizetype(m_sortKeys.size())) {
        throw DatabaseError(
            QStringLiteral("Dataset '%1': a range needs 1 to %2 values for the fields of the current order")
                .arg(displayName())
                .arg(m_sortKeys.size()));
    }
    std::vector<QVariant> s;
    std::vector<QVariant> e;
    for (qsizetype i = 0; i < n; ++i) {
        const Column& c = m_columns[size_t(m_sortKeys[size_t(i)].column)];
        s.push_back(
            value::toStorage(i < m_rangeStart.size() ? m_rangeStart[i] : QVariant(), c.def.type, 0, c.def.name));
        e.push_back(value::toStorage(i < m_rangeEnd.size() ? m_rangeEnd[i] : QVariant(), c.def.type, 0, c.def.name));
    }
    m_rangeStartStored = std::move(s);
    m_rangeEndStored = std::move(e);
}

void Dataset::setRange(const QVariantList& start, const QVariantList& end)
{
    const QVariantList oldStart = m_rangeStart;
    const QVariantList oldEnd = m_rangeEnd;
    const bool hadRange = m_hasRange;
    m_rangeStart = start;
    m_rangeEnd = end;
    m_hasRange = true;
    // A closed dataset keeps the bounds and converts them when it opens.
    if (!isActive()) {
        return;
    }
    try {
        convertRange();
    } catch (...) {
        m_rangeStart = oldStart;
        m_rangeEnd = oldEnd;
        m_hasRange = hadRange;
        throw;
    }
    reread(false, true);
}

void Dataset::cancelRange()
{
    if (!m_hasRange) {
        return;
    }
    m_hasRange = false;
    m_rangeStart.clear();
    m_rangeEnd.clear();
    m_rangeStartStored.clear();
    m_rangeEndStored.clear();
    if (isActive()) {
        reread(false, true);
    }
}

// A null source drops the master link altogether; otherwise one link is made once and moved to the
// new source, and an open detail rereads.
void Dataset::setMasterSource(DataSource* source)
{
    if (!source) {
        m_masterLink.reset();
    } else {
        if (!m_masterLink) {
            m_masterLink = std::make_unique<MasterLink>(*this);
        }
        m_masterLink->setDataSource(source);
    }
    if (isActive()) {
        masterChanged(true);
    }
}

DataSource* Dataset::masterSource() const
{
    return m_masterLink ? m_masterLink->dataSource() : nullptr;
}

void Dataset::setMasterFields(const QString& masterFields)
{
    m_masterFields = masterFields;
    if (isActive() && m_masterLink) {
        masterChanged(true);
    }
}

void Dataset::setDetailFields(const QString& detailFields)
{
    m_detailFields = detailFields;
    if (isActive() && m_masterLink) {
        masterChanged(true);
    }
}

// A query never follows a master. While the link is held, the change is only remembered, forced or
// not; otherwise unchanged link values only pass on what a quiet master held back, and changed
// ones reread the rows from the first row.
void Dataset::masterChanged(bool force)
{
    if (!isActive() || !m_sql.isEmpty()) {
        return;
    }
    if (m_linkHeld > 0) {
        m_linkMissed = true;
        m_linkMissedForced = m_linkMissedForced || force;
        return;
    }
    bool available = false;
    const std::vector<QVariant> link = masterValues(available);
    if (!force && m_linkLoaded && available == m_linkAvailable && sameValues(link, m_linkValues)) {
        // A master that was quiet tells its details when it ends: their
        // views catch up on what they missed.
        flushQuiet();
        return;
    }
    reread(false, true);
}

// Calls nest; only the release of the outermost hold acts on what was missed.
void Dataset::holdMasterLink()
{
    ++m_linkHeld;
}

void Dataset::releaseMasterLink()
{
    if (m_linkHeld == 0 || --m_linkHeld > 0) {
        return;
    }
    // Flags are cleared before acting, so a masterChanged that throws leaves nothing pending.
    if (std::exchange(m_linkMissed, false)) {
        masterChanged(std::exchange(m_linkMissedForced, false));
    }
}

void Dataset::masterStateChanged()
{
    masterChanged(false);
}

// Reads the rows again and stays on the same row, found by primary key values when the table has a
// key and by row id otherwise; when it is gone, the cursor keeps its index within the new row
// count.
void Dataset::refresh()
{
    checkActive("refresh");
    if (!checkBrowseMode()) {
        return;
    }
    if (!fire(DatasetEvent::BeforeRefresh)) {
        return;
    }
    std::vector<int> keyCols;
    if (!m_def.primaryKey.isEmpty()) {
        keyCols = columnsOf(m_def.primaryKey.join(u';'));
    }
    std::vector<QVariant> key;
    qint64 oldId = 0;
    const int oldIndex = m_cur;
    if (m_cur >= 0) {
        oldId = m_view[size_t(m_cur)].rowId;
        for (int c : keyCols) {
            key.push_back(m_view[size_t(m_cur)].row->values[size_t(c)]);
        }
    }
    loadRows();
    int index = -1;
    if (oldIndex >= 0) {
        for (size_t i = 0; i < m_view.size() && index < 0; ++i) {
            if (keyCols.empty()) {
                if (m_view[i].rowId == oldId) {
                    index = int(i);
                }
                continue;
            }
            bool same = true;
            for (size_t k = 0; k < keyCols.size() && same; ++k) {
                same = value::compare(m_view[i].row->values[size_t(keyCols[k])], key[k]) == 0;
            }
            if (same) {
                index = int(i);
            }
        }
        if (index < 0 && !m_view.empty()) {
            index = std::clamp(oldIndex, 0, int(m_view.size()) - 1);
        }
    } else if (!m_view.empty()) {
        index = 0;
    }
    m_cur = index;
    // Bof and Eof survive only if the cursor is still on the first or last row.
    m_bof = m_view.empty() || (m_bof && m_cur == 0);
    m_eof = m_view.empty() || (m_eof && m_cur == int(m_view.size()) - 1);
    loadBuffer();
    notifyDataChange(QString());
    fire(DatasetEvent::AfterRefresh);
}

// --- notifications ---------------------------------------------------------------------------------------

void Dataset::addSource(DataSource* source)
{
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end()) {
        m_sources.push_back(source);
    }
}

void Dataset::removeSource(DataSource* source)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void Dataset::notifyDataChange(const QString& field)
{
    // While controls are disabled only a flag is set; enableControls sends one full notification
    // later.
    if (m_disableCount > 0) {
        m_pendingData = true;
        return;
    }
    const bool quiet = isQuiet();
    // Quiet: only master links are told, so details follow while views wait for flushQuiet.
    if (quiet) {
        m_quietData = true;
    } else if (field.isEmpty()) {
        m_quietData = false; // this tells the views everything
    }
    const auto sources = m_sources;
    for (DataSource* s : sources) {
        if (std::find(m_sources.begin(), m_sources.end(), s) != m_sources.end()) {
            s->notifyDataChange(field, quiet);
        }
    }
}

void Dataset::notifyStateChange()
{
    if (m_disableCount > 0) {
        m_pendingState = true;
        return;
    }
    const bool quiet = isQuiet();
    if (quiet) {
        m_quietState = true;
    } else {
        m_quietState = false;
    }
    const auto sources = m_sources;
    for (DataSource* s : sources) {
        if (std::find(m_sources.begin(), m_sources.end(), s) != m_sources.end()) {
            s->notifyStateChange(quiet);
        }
    }
}

void Dataset::beginQuiet()
{
    ++m_quietCount;
}

// Only the outermost end flushes; t_quietEnding stays raised during the flush so details with
// nothing missed still pass the news on, and is lowered again if the flush throws.
void Dataset::endQuiet()
{
    if (m_quietCount == 0 || --m_quietCount > 0) {
        return;
    }
    ++t_quietEnding;
    try {
        flushQuiet();
    } catch (...) {
        --t_quietEnding;
        throw;
    }
    --t_quietEnding;
}

// The check climbs the master chain; a dataset that is its own master stops it.
bool Dataset::isQuiet() const
{
    if (m_quietCount > 0) {
        return true;
    }
    // A detail of a quiet master is quiet with it.
    const DataSource* master = masterSource();
    const Dataset* m = master ? master->dataset() : nullptr;
    return m && m != this && m->isQuiet();
}

void Dataset::flushQuiet()
{
    if (isQuiet()) {
        return;
    }
    // Missed state comes first, and a full data notification always follows, since a state change
    // may mean other data.
    if (m_quietData || m_quietState) {
        // Everyone is told, the details included: theirs hear it through
        // their master links and catch up (masterChanged).
        if (std::exchange(m_quietState, false)) {
            notifyStateChange();
        }
        notifyDataChange(QString());
        return;
    }
    // Outside an ending quiet mode, unchanged details stay silent.
    if (t_quietEnding == 0) {
        return;
    }
    // Nothing missed here, but a detail's views may have.
    const auto sources = m_sources;
    for (DataSource* s : sources) {
        if (std::find(m_sources.begin(), m_sources.end(), s) != m_sources.end()) {
            s->notifyDataChange(QString(), true);
        }
    }
}

void Dataset::notifyUpdateRecord()
{
    // Skipped, not deferred: there is nothing to write back later.
    if (m_disableCount > 0) {
        return;
    }
    const auto sources = m_sources;
    for (DataSource* s : sources) {
        if (std::find(m_sources.begin(), m_sources.end(), s) != m_sources.end()) {
            s->notifyUpdateRecord();
        }
    }
}

void Dataset::disableControls()
{
    ++m_disableCount;
}

// Calls nest; the last one sends what was deferred, state before data, and a deferred state change
// brings a data notification with it.
void Dataset::enableControls()
{
    if (m_disableCount == 0) {
        return;
    }
    if (--m_disableCount == 0) {
        const bool state = std::exchange(m_pendingState, false);
        const bool data = std::exchange(m_pendingData, false);
        if (state) {
            notifyStateChange();
        }
        if (data || state) {
            notifyDataChange(QString());
        }
    }
}

} // namespace kiro::db
