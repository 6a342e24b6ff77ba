/*
 * Presents the records of a data source's dataset as a Qt table model, with one column per
 * GridColumn, each resolved to a dataset field index. The nested Link takes the source's
 * notifications and calls sync. sync compares a Shape snapshot of dataset, open state, row count,
 * current row, insert row and generation with the last one, then either resets the model or emits
 * narrower dataChanged and vertical header signals. Reads go through valueAt, which takes the
 * record being edited or inserted from the field buffer; edits arrive through setData and reach
 * only the current row. An empty column list means one default column per dataset field,
 * re-derived on each rebuild and sync.
 */
#include "controls/GridModel.h"

#include "controls/FieldLink.h"
#include "db/Dataset.h"
#include "db/FieldValueError.h"

#include <QBrush>
#include <QFont>

namespace kiro {

namespace {

bool isNumber(db::FieldType type)
{
    return type == db::FieldType::Integer || type == db::FieldType::Short || type == db::FieldType::Float;
}

bool isEditing(const db::Dataset* ds)
{
    return ds && (ds->state() == db::DatasetState::Edit || ds->state() == db::DatasetState::Insert);
}

} // namespace

// Forwards the source's notifications: a data change also repaints the current row, and a state
// change only moves the row marker unless the shape changed. Before a post, m_updateRecord runs
// when it is set.
class GridModel::Link : public db::DataLink {
public:
    explicit Link(GridModel& model)
        : m_model(model)
    {}

protected:
    void dataChanged(const QString&) override { m_model.sync(true); }
    void stateChanged() override { m_model.sync(false); }
    void updateRecord() override
    {
        if (m_model.m_updateRecord) {
            m_model.m_updateRecord();
        }
    }

private:
    GridModel& m_model;
};

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_link(std::make_unique<Link>(*this))
{}

GridModel::~GridModel() = default;

void GridModel::setDataSource(db::DataSource* source)
{
    m_link->setDataSource(source);
    rebuild();
}

db::DataSource* GridModel::dataSource() const
{
    return m_link->dataSource();
}

db::Dataset* GridModel::dataset() const
{
    return m_link->dataset();
}

void GridModel::setColumns(const QList<GridColumn>& columns)
{
    // An empty list asks for one column per dataset field, rebuilt whenever the fields change.
    m_defaultColumns = columns.isEmpty();
    m_columns = columns;
    rebuild();
}

const GridColumn& GridModel::column(int column) const
{
    // Out-of-range columns get one shared default GridColumn, so callers can read it without
    // checking.
    static const GridColumn none;
    return column >= 0 && column < m_columns.size() ? m_columns.at(column) : none;
}

// Unlike setColumnTitleBold, this setter and the ones below emit no signal; they only change what
// later reads return.
void GridModel::setColumnReadOnly(int column, bool readOnly)
{
    if (column >= 0 && column < m_columns.size()) {
        m_columns[column].readOnly = readOnly;
    }
}

void GridModel::setColumnEditorAlwaysShown(int column, bool shown)
{
    if (column >= 0 && column < m_columns.size()) {
        m_columns[column].editorAlwaysShown = shown;
    }
}

void GridModel::setColumnTitleBold(int column, bool bold)
{
    if (column >= 0 && column < m_columns.size() && m_columns[column].titleBold != bold) {
        m_columns[column].titleBold = bold;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
}

void GridModel::setColumnWidth(int column, int width)
{
    if (column >= 0 && column < m_columns.size()) {
        m_columns[column].width = width;
    }
}

void GridModel::setColumnVisible(int column, bool visible)
{
    if (column >= 0 && column < m_columns.size()) {
        m_columns[column].visible = visible;
    }
}

void GridModel::removeGridColumn(int column)
{
    if (column < 0 || column >= m_columns.size()) {
        return;
    }
    beginRemoveColumns(QModelIndex(), column, column);
    m_columns.removeAt(column);
    // Keeps m_fieldIndexes aligned with m_columns, position for position.
    if (size_t(column) < m_fieldIndexes.size()) {
        m_fieldIndexes.erase(m_fieldIndexes.begin() + column);
    }
    // The column list is now the caller's, so sync must no longer replace it with one column per
    // field.
    m_defaultColumns = false;
    endRemoveColumns();
}

void GridModel::setEditable(bool editable)
{
    m_editable = editable;
}

void GridModel::setRowColorHandler(RowColorHandler handler)
{
    m_rowColor = std::move(handler);
    // Only the text colour changes, but any row may get a new one, so every cell is repainted for
    // ForegroundRole.
    if (m_shape.rows > 0 && !m_columns.isEmpty()) {
        emit dataChanged(index(0, 0), index(m_shape.rows - 1, int(m_columns.size()) - 1), {Qt::ForegroundRole});
    }
}

db::Field GridModel::field(int column) const
{
    db::Dataset* ds = dataset();
    // A column whose field was not found resolves to -1 and gives an invalid Field, as does an
    // index past fieldCount.
    if (!ds || !ds->isActive() || column < 0 || size_t(column) >= m_fieldIndexes.size()) {
        return {};
    }
    const int index = m_fieldIndexes[size_t(column)];
    if (index < 0 || index >= ds->fieldCount()) {
        return {};
    }
    return ds->field(index);
}

db::Field GridModel::editField(int column) const
{
    // With a keyField, edits go to that field, found by name, while the cell still shows the
    // column's own field.
    const QString& key = this->column(column).keyField;
    db::Dataset* ds = dataset();
    if (key.isEmpty() || !ds || !ds->isActive()) {
        return field(column);
    }
    return ds->findField(key);
}

db::FieldType GridModel::fieldType(int column) const
{
    const db::Field f = field(column);
    return f.isValid() ? f.type() : db::FieldType::Text;
}

bool GridModel::isBooleanColumn(int column) const
{
    const db::Field f = field(column);
    return f.isValid() && f.type() == db::FieldType::Boolean;
}

bool GridModel::isMemoColumn(int column) const
{
    const db::Field f = field(column);
    return f.isValid() && f.type() == db::FieldType::Memo;
}

bool GridModel::isColumnReadOnly(int column) const
{
    // Read-only when the grid or the column is, or when the edited field is missing, is not a
    // stored data field, or belongs to a read-only dataset.
    if (!m_editable || column < 0 || column >= m_columns.size() || m_columns.at(column).readOnly) {
        return true;
    }
    const db::Field f = editField(column);
    return !f.isValid() || f.kind() != db::FieldKind::Data || dataset()->isReadOnly();
}

bool GridModel::canEditCell(int column) const
{
    if (isColumnReadOnly(column)) {
        return false;
    }
    // Also editable outside edit state when AutoEdit allows it, as in FieldLink::canEdit.
    return isEditing(dataset()) || dataSource()->autoEdit();
}

int GridModel::currentRow() const
{
    const db::Dataset* ds = dataset();
    if (!ds || !ds->isActive()) {
        return -1;
    }
    // recNo counts from 1, grid rows from 0.
    return ds->recNo() - 1;
}

QVariant GridModel::valueAt(int row, int fieldIndex) const
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || fieldIndex < 0 || fieldIndex >= ds->fieldCount()) {
        return {};
    }
    // The record being edited or inserted lives in the buffer, which the
    // field handles read; the new record is shown at its place and pushes
    // the rows after it down by one.
    const db::DatasetState state = ds->state();
    // For example, inserting at current 2 among 5 stored records: row 2 shows the buffer, row 3
    // reads stored row 2, row 5 reads stored row 4, and rows 0–1 read as they are.
    const int current = ds->recNo() - 1;
    if (state == db::DatasetState::Insert) {
        if (row == current) {
            return ds->field(fieldIndex).value();
        }
        if (row > current) {
            --row;
        }
    } else if (state == db::DatasetState::Edit && row == current) {
        return ds->field(fieldIndex).value();
    }
    return ds->rowValue(row, fieldIndex);
}

QVariant GridModel::cellValue(int row, int column) const
{
    if (column < 0 || size_t(column) >= m_fieldIndexes.size()) {
        return {};
    }
    return valueAt(row, m_fieldIndexes[size_t(column)]);
}

QString GridModel::cellText(int row, int column) const
{
    const QVariant value = cellValue(row, column);
    const GridColumn& c = this->column(column);
    if (c.format) {
        return c.format(value);
    }
    return fieldDisplayText(value, fieldType(column));
}

QVariant GridModel::rowValue(int row, const QString& fieldName) const
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive()) {
        return {};
    }
    const db::Field f = ds->findField(fieldName);
    // Uses valueAt, so the insert offset and the edit buffer apply here too; an unknown name gives
    // an invalid variant.
    return f.isValid() ? valueAt(row, f.index()) : QVariant();
}

bool GridModel::startEdit()
{
    // Not guarded: a failure throws to the caller, which for setData is runGuarded.
    return m_link->edit();
}

bool GridModel::writeCell(int row, int column, const QVariant& value)
{
    // Only the current record is written; another row gives false and the cursor is not moved.
    if (row != currentRow() || !canEditCell(column)) {
        return false;
    }
    if (!startEdit()) {
        return false;
    }
    db::Field f = editField(column);
    if (!f.isValid()) {
        return false;
    }
    const GridColumn& c = this->column(column);
    try {
        // The column's input converter applies only to string values, such as editor text; other
        // values are set as given.
        const bool typed = value.typeId() == QMetaType::QString && c.input;
        f.setValue(typed ? c.input(value.toString()) : value);
    } catch (const db::FieldValueError& e) {
        // The user knows the column by its title, not by the field behind it.
        throw e.withCaption(c.title.isEmpty() ? c.field : c.title);
    }
    return true;
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shape.rows;
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size()) {
        return {};
    }
    const int row = index.row();
    const int col = index.column();
    const GridColumn& c = m_columns.at(col);
    try {
        switch (role) {
        case Qt::DisplayRole:
            // Boolean columns show only a check box, through CheckStateRole.
            if (isBooleanColumn(col)) {
                return {};
            }
            return cellText(row, col);
        // The editor starts from the field's plain text, without the column's format, so its text
        // can be typed back as a value.
        case Qt::EditRole: return fieldDisplayText(cellValue(row, col), fieldType(col));
        case Qt::CheckStateRole:
            if (!isBooleanColumn(col)) {
                return {};
            }
            // A null value reads as false and shows unchecked.
            return cellValue(row, col).toBool() ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole: {
            if (c.alignment) {
                return int(c.alignment);
            }
            // Numbers align right and the rest left, unless the column sets its own alignment.
            const Qt::Alignment horizontal = isNumber(fieldType(col)) ? Qt::AlignRight : Qt::AlignLeft;
            return int(horizontal | Qt::AlignVCenter);
        }
        case Qt::BackgroundRole:
            if (c.color.isValid()) {
                return QBrush(c.color);
            }
            return {};
        case Qt::ForegroundRole:
            if (m_rowColor) {
                const QColor color = m_rowColor(row);
                if (color.isValid()) {
                    return QBrush(color);
                }
            }
            return {};
        default: return {};
        }
    } catch (...) {
        // A row that cannot be read (a lookup gone, a handler failing) shows empty.
        return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    bool written = false;
    // A refused or failing write is shown and gives false, so no exception leaves the view's call.
    runGuarded([&] { written = writeCell(index.row(), index.column(), value); });
    return written;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int col = index.column();
    // Check boxes toggle through the grid, memo texts are never edited in a cell.
    if (canEditCell(col) && !isBooleanColumn(col) && !isMemoColumn(col)) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole) {
            return {};
        }
        const db::Dataset* ds = dataset();
        // Only the current row's header shows a marker: a pencil while editing, an asterisk while
        // inserting, and an arrow otherwise.
        if (!ds || section != currentRow()) {
            return QString();
        }
        switch (ds->state()) {
        case db::DatasetState::Edit: return QStringLiteral("\u270E");
        case db::DatasetState::Insert: return QStringLiteral("*");
        default: return QStringLiteral("\u25B6");
        }
    }
    if (section < 0 || section >= m_columns.size()) {
        return {};
    }
    const GridColumn& c = m_columns.at(section);
    switch (role) {
    // An untitled column is headed by its field name.
    case Qt::DisplayRole: return c.title.isEmpty() ? c.field : c.title;
    case Qt::FontRole:
        if (c.titleBold) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    default: return {};
    }
}

bool GridModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    // Only the horizontal titles of existing columns can be set, by display or edit role.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return false;
    }
    m_columns[section].title = value.toString();
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

GridModel::Shape GridModel::currentShape() const
{
    Shape s;
    const db::Dataset* ds = dataset();
    s.dataset = ds;
    if (!ds || !ds->isActive()) {
        return s;
    }
    s.active = true;
    const bool inserting = ds->state() == db::DatasetState::Insert;
    // While inserting, the new record counts as one more row at the current position.
    s.rows = ds->recordCount() + (inserting ? 1 : 0);
    s.current = ds->recNo() - 1;
    s.insertRow = inserting ? s.current : -1;
    s.generation = ds->generation();
    return s;
}

std::vector<int> GridModel::resolveFields(QList<GridColumn>* defaults) const
{
    db::Dataset* ds = dataset();
    const bool active = ds && ds->isActive();
    std::vector<int> indexes;
    // Default mode makes one column per field name in dataset order, with indexes 0..n-1.
    // Otherwise each given column is looked up by name, giving -1 when the dataset is closed, the
    // name is empty or no field has it.
    if (defaults) {
        defaults->clear();
        if (active) {
            const QStringList names = ds->fieldNames();
            for (int i = 0; i < names.size(); ++i) {
                defaults->append(GridColumn::of(names.at(i)));
                indexes.push_back(i);
            }
        }
        return indexes;
    }
    indexes.reserve(size_t(m_columns.size()));
    for (const GridColumn& c : m_columns) {
        const db::Field f = active && !c.field.isEmpty() ? ds->findField(c.field) : db::Field();
        indexes.push_back(f.isValid() ? f.index() : -1);
    }
    return indexes;
}

void GridModel::rebuild()
{
    beginResetModel();
    QList<GridColumn> defaults;
    // rebuild always resets, even when nothing changed; sync resets only when the shape requires
    // it.
    m_fieldIndexes = resolveFields(m_defaultColumns ? &defaults : nullptr);
    if (m_defaultColumns) {
        m_columns = defaults;
    }
    m_shape = currentShape();
    endResetModel();
    emit cursorMoved();
}

void GridModel::sync(bool repaintCurrent)
{
    const Shape now = currentShape();
    QList<GridColumn> defaults;
    const std::vector<int> indexes = resolveFields(m_defaultColumns ? &defaults : nullptr);
    // A change of dataset, open state, row count or field mapping means rows or columns came, went
    // or point elsewhere, which only a reset can tell the view; for example, appending a record
    // resets, while a cursor move does not.
    bool structural = now.dataset != m_shape.dataset || now.active != m_shape.active || now.rows != m_shape.rows ||
                      indexes != m_fieldIndexes;
    if (m_defaultColumns && !structural) {
        // In default mode the indexes are always 0..n-1, so only the names show that a field list
        // of the same length changed.
        for (int i = 0; i < defaults.size() && !structural; ++i) {
            structural = defaults.at(i).field != m_columns.value(i).field;
        }
    }
    if (structural) {
        beginResetModel();
        if (m_defaultColumns) {
            m_columns = defaults;
        }
        m_fieldIndexes = indexes;
        m_shape = now;
        endResetModel();
        emit cursorMoved();
        return;
    }
    const Shape old = m_shape;
    m_shape = now;
    if (now.generation != old.generation || now.insertRow != old.insertRow) {
        // The rows were written or read again, or a new record took its
        // place among them: any row may show other values.
        if (now.rows > 0 && !m_columns.isEmpty()) {
            emit dataChanged(index(0, 0), index(now.rows - 1, int(m_columns.size()) - 1));
            emitIndicatorChanged(0, now.rows - 1);
        }
    } else if (old.current != now.current) {
        // The cursor moved: both the old and new rows and their markers are repainted.
        emitRowChanged(old.current);
        emitRowChanged(now.current);
        emitIndicatorChanged(old.current, old.current);
        emitIndicatorChanged(now.current, now.current);
    } else {
        // A data change may have altered the current record, for example a field set while
        // editing; a state change only repaints the marker, which shows the edit state.
        if (repaintCurrent) {
            emitRowChanged(now.current);
        }
        emitIndicatorChanged(now.current, now.current);
    }
    emit cursorMoved();
}

void GridModel::emitRowChanged(int row)
{
    if (row >= 0 && row < m_shape.rows && !m_columns.isEmpty()) {
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    }
}

void GridModel::emitIndicatorChanged(int first, int last)
{
    // Clamped to existing rows; for example, a current row of -1 from a closed dataset gives no
    // signal.
    first = std::max(first, 0);
    last = std::min(last, m_shape.rows - 1);
    if (first <= last) {
        emit headerDataChanged(Qt::Vertical, first, last);
    }
}

} // namespace kiro
