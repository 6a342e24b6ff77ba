/*
 * Builds a two-level tree from a flat grid model, grouped by the case-folded text of one column,
 * and shows it beside the flat grid in a stacked widget. A header dragged onto a panel switches
 * between the two views. GroupRowsModel rebuilds its whole group table on every structural change
 * of the source and re-emits cell changes at the matching leaf. ThmGroupGrid keeps the tree's
 * current leaf and the grid's current row in step both ways, and m_syncing stops either side from
 * echoing the other. Collapse state is stored by folded text, so it survives rebuilds.
 */
#include "controls/ThmGroupGrid.h"

#include "controls/FieldLink.h"
#include "db/Dataset.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <map>

namespace kiro {

// --- GroupRowsModel ---------------------------------------------------------------------------

// Internal ids: 0 for a group row, group + 1 for a grid row below it.
GroupRowsModel::GroupRowsModel(GridModel& source, QObject* parent)
    : QAbstractItemModel(parent)
    , m_source(source)
{
    // Structural changes rebuild from scratch, because group membership and order depend on every
    // row's text. Plain cell edits go through sourceChanged instead.
    connect(&source, &QAbstractItemModel::modelReset, this, &GroupRowsModel::rebuild);
    connect(&source, &QAbstractItemModel::rowsInserted, this, &GroupRowsModel::rebuild);
    connect(&source, &QAbstractItemModel::rowsRemoved, this, &GroupRowsModel::rebuild);
    connect(&source, &QAbstractItemModel::layoutChanged, this, &GroupRowsModel::rebuild);
    connect(&source, &QAbstractItemModel::columnsInserted, this, &GroupRowsModel::rebuild);
    connect(&source, &QAbstractItemModel::columnsRemoved, this, &GroupRowsModel::rebuild);
    connect(&source, &QAbstractItemModel::dataChanged, this, &GroupRowsModel::sourceChanged);
    // Header changes pass straight through, since headerData forwards horizontal sections
    // unchanged.
    connect(&source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
}

void GroupRowsModel::setGroupColumn(int column)
{
    // An out-of-range column becomes -1: with 5 source columns, column 7 ungroups, and the model
    // then has no rows.
    m_column = column >= 0 && column < m_source.columnCount() ? column : -1;
    rebuild();
}

void GroupRowsModel::rebuild()
{
    beginResetModel();
    m_groups.clear();
    // Every grid row starts mapped to (-1, -1). While ungrouped they all stay so, and leafOf
    // returns an invalid index for each.
    m_leafOf.assign(size_t(std::max(0, m_source.rowCount())), {-1, -1});
    if (m_column >= 0) {
        // Groups in the order of their folded texts; the rows of a group in
        // the grid's order.
        std::map<QString, int> byText;
        std::vector<int> groupOfRow(m_leafOf.size(), -1);
        std::vector<Group> found;
        for (int row = 0; row < int(m_leafOf.size()); ++row) {
            const QString text = m_source.cellText(row, m_column);
            // Texts differing only in case share one group: "Red" and "red" fold to one key, and
            // the group keeps the first spelling met. The map stores each key's index into found,
            // which is in discovery order.
            auto [it, added] = byText.try_emplace(text.toCaseFolded(), int(found.size()));
            if (added) {
                found.push_back({text, {}});
            }
            found[size_t(it->second)].rows.push_back(row);
        }
        // Walking the map gives groups sorted by folded text, so "b" found before "A" still ends
        // up after it. Each index appears once, so moving out of found is sound.
        for (const auto& [folded, at] : byText) {
            Q_UNUSED(folded);
            m_groups.push_back(std::move(found[size_t(at)]));
        }
        // Builds the inverse table so leafOf is a direct lookup. Grid row 4, being the second row
        // of group 1, is stored as (1, 1).
        for (int g = 0; g < int(m_groups.size()); ++g) {
            const std::vector<int>& rows = m_groups[size_t(g)].rows;
            for (int i = 0; i < int(rows.size()); ++i) {
                m_leafOf[size_t(rows[size_t(i)])] = {g, i};
            }
        }
    }
    endResetModel();
}

void GroupRowsModel::sourceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (m_column < 0) {
        return;
    }
    // Only a change range that covers the group column can move rows between groups. Any other
    // change is just re-emitted.
    if (topLeft.column() <= m_column && m_column <= bottomRight.column()) {
        // A changed group value may move the row to another group.
        bool moved = false;
        // Stops at the first row whose folded text no longer matches its group. One such row
        // forces a full rebuild, which resets the whole tree.
        for (int row = topLeft.row(); row <= bottomRight.row() && !moved; ++row) {
            const QModelIndex leaf = leafOf(row);
            moved = !leaf.isValid() ||
                    m_source.cellText(row, m_column).toCaseFolded() != groupText(int(leaf.internalId()) - 1).toCaseFolded();
        }
        if (moved) {
            rebuild();
            return;
        }
    }
    // Each grid row is re-emitted at its own leaf. Neighbouring grid rows may sit in different
    // groups or at distant tree positions.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex leaf = leafOf(row);
        if (leaf.isValid()) {
            emit dataChanged(index(leaf.row(), topLeft.column(), leaf.parent()),
                             index(leaf.row(), bottomRight.column(), leaf.parent()));
        }
    }
}

int GroupRowsModel::sourceRow(const QModelIndex& index) const
{
    // Internal id 0 marks a group row, which has no grid row.
    if (!index.isValid() || index.internalId() == 0) {
        return -1;
    }
    // A leaf's internal id is its group index plus one, so id 3 means group 2.
    const size_t group = size_t(index.internalId() - 1);
    if (group >= m_groups.size() || size_t(index.row()) >= m_groups[group].rows.size()) {
        return -1;
    }
    return m_groups[group].rows[size_t(index.row())];
}

QModelIndex GroupRowsModel::leafOf(int sourceRow) const
{
    // Invalid while ungrouped, or for a row beyond what the last rebuild saw.
    if (sourceRow < 0 || size_t(sourceRow) >= m_leafOf.size() || m_leafOf[size_t(sourceRow)].first < 0) {
        return {};
    }
    const auto [group, row] = m_leafOf[size_t(sourceRow)];
    // Always column 0; callers that need another column build the index through index().
    return createIndex(row, 0, quintptr(group + 1));
}

QString GroupRowsModel::groupText(int group) const
{
    return group >= 0 && group < int(m_groups.size()) ? m_groups[size_t(group)].text : QString();
}

QModelIndex GroupRowsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount()) {
        return {};
    }
    if (!parent.isValid()) {
        // Top-level indexes are group rows and carry internal id 0.
        return row < int(m_groups.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    // Only group rows can be parents, which keeps the tree exactly two levels deep.
    if (parent.internalId() != 0 || parent.row() >= int(m_groups.size()) ||
        row >= int(m_groups[size_t(parent.row())].rows.size())) {
        return {};
    }
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex GroupRowsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0) {
        return {};
    }
    // The parent group's row is recovered from the internal id, so no back pointers are stored.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int GroupRowsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        return int(m_groups.size());
    }
    // Only column 0 of a group row has children, as Qt tree views expect.
    if (parent.internalId() != 0 || parent.column() != 0 || parent.row() >= int(m_groups.size())) {
        return 0;
    }
    return int(m_groups[size_t(parent.row())].rows.size());
}

int GroupRowsModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return m_source.columnCount();
}

QVariant GroupRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    if (index.internalId() == 0) {
        // A group row has data only in column 0; the view spans it across all columns.
        if (index.column() != 0 || index.row() >= int(m_groups.size())) {
            return {};
        }
        const Group& group = m_groups[size_t(index.row())];
        if (role == Qt::DisplayRole) {
            const QString title = m_source.headerData(m_column, Qt::Horizontal).toString();
            // A group of three rows under a column titled "Colour" reads "Colour: Red (3)".
            return QStringLiteral("%1: %2 (%3)").arg(title, group.text).arg(group.rows.size());
        }
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    const int row = sourceRow(index);
    // EditRole yields nothing, matching flags, which never grant ItemIsEditable.
    if (row < 0 || role == Qt::EditRole) {
        return {};
    }
    return m_source.data(m_source.index(row, index.column()), role);
}

QVariant GroupRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return orientation == Qt::Horizontal ? m_source.headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags GroupRowsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// --- ThmGroupGrid -----------------------------------------------------------------------------

ThmGroupGrid::ThmGroupGrid(QWidget* parent)
    : QWidget(parent)
    , m_grid(new ThmDBGrid(this))
    , m_groups(new GroupRowsModel(*m_grid->gridModel(), this))
    , m_tree(new QTreeView(this))
    , m_panel(new QFrame(this))
    , m_hint(new QLabel(QStringLiteral("Drag a column header here to group by that column"), m_panel))
    , m_chip(new QLabel(m_panel))
    , m_newRow(new QPushButton(QStringLiteral("Click here to add a new row"), this))
    , m_stack(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_panel->setObjectName(QStringLiteral("GroupPanel"));
    m_panel->setAutoFillBackground(true);
    QPalette palette = m_panel->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
    m_panel->setPalette(palette);
    // The panel is at least one text line plus padding tall, so it stays a usable drop area.
    m_panel->setMinimumHeight(fontMetrics().height() + 14);
    auto* panelLayout = new QHBoxLayout(m_panel);
    panelLayout->setContentsMargins(6, 4, 6, 4);
    m_hint->setObjectName(QStringLiteral("GroupPanelHint"));
    m_chip->setObjectName(QStringLiteral("GroupPanelTitle"));
    m_chip->setFrameShape(QFrame::Panel);
    m_chip->setFrameShadow(QFrame::Raised);
    m_chip->setAutoFillBackground(true);
    m_chip->setBackgroundRole(QPalette::Button);
    m_chip->setMargin(2);
    // The chip is visible only while grouped; groupBy toggles it against the hint.
    m_chip->hide();
    panelLayout->addWidget(m_hint);
    panelLayout->addWidget(m_chip);
    panelLayout->addStretch(1);
    layout->addWidget(m_panel);

    m_newRow->setObjectName(QStringLiteral("NewItemRow"));
    m_newRow->setFlat(true);
    m_newRow->setAutoDefault(false);
    // With NoFocus, a click leaves focus where it was. The click handler then focuses the grid
    // itself before appending.
    m_newRow->setFocusPolicy(Qt::NoFocus);
    m_newRow->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 6px; color: palette(dark);"));
    layout->addWidget(m_newRow);

    m_tree->setObjectName(QStringLiteral("GroupView"));
    m_tree->setModel(m_groups);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setUniformRowHeights(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->header()->setSectionsClickable(true);
    m_tree->header()->setSectionsMovable(false);
    // Page 0 is the grid and page 1 the tree; groupBy switches between them.
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_tree);
    layout->addWidget(m_stack, 1);

    connect(m_grid, &ThmDBGrid::titleClicked, this, &ThmGroupGrid::sortBy);
    // Header clicks in either view sort the dataset, not the tree model.
    connect(m_tree->header(), &QHeaderView::sectionClicked, this, &ThmGroupGrid::sortBy);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, &ThmGroupGrid::rowDoubleClicked);
    connect(m_tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click on a group row (sourceRow -1) only expands or collapses it and emits
        // nothing.
        if (m_groups->sourceRow(index) >= 0) {
            emit rowDoubleClicked();
        }
    });
    connect(m_newRow, &QPushButton::clicked, this, [this] {
        m_grid->setFocus(Qt::OtherFocusReason);
        m_grid->appendRecord();
    });
    connect(m_grid->gridModel(), &GridModel::cursorMoved, this, &ThmGroupGrid::followCursor);
    // A reset drops the tree's expansion and current index, so both are restored after every
    // rebuild.
    connect(m_groups, &QAbstractItemModel::modelReset, this, [this] {
        restoreExpansion();
        followCursor();
    });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { treeCurrentChanged(current); });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        // m_syncing skips the expansion changes made by restoreExpansion itself. User collapses
        // are remembered by folded text, so they survive rebuilds.
        if (!m_syncing && index.internalId() == 0) {
            m_collapsed.insert(m_groups->groupText(index.row()).toCaseFolded());
        }
    });
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_syncing && index.internalId() == 0) {
            m_collapsed.remove(m_groups->groupText(index.row()).toCaseFolded());
        }
    });

    // Mouse events arrive at the header viewports rather than at the QHeaderView, so the filters
    // go there.
    m_grid->horizontalHeader()->viewport()->installEventFilter(this);
    m_tree->header()->viewport()->installEventFilter(this);
    m_chip->installEventFilter(this);
    // The tree is filtered only to catch Ctrl+Delete.
    m_tree->installEventFilter(this);
    updateNewItemRow();
}

void ThmGroupGrid::updateNewItemRow()
{
    const db::Dataset* ds = m_grid->dataset();
    // The new-item row is hidden while grouped, because records are added only in the flat grid.
    m_newRow->setVisible(!m_grid->preventAdding() && (m_grid->options() & ThmDBGrid::Option::Editing) &&
                         !m_grid->isReadOnly() && !(ds && ds->isReadOnly()) && groupColumn() < 0);
}

void ThmGroupGrid::groupBy(int column)
{
    // Only the upper bound is checked here; setGroupColumn turns any negative column into -1.
    if (column >= m_grid->gridModel()->columnCount()) {
        column = -1;
    }
    // A record being edited is finished before the rows are regrouped.
    db::Dataset* ds = m_grid->dataset();
    // Before grouping, any pending edit is posted. If that fails, grouping is abandoned.
    if (column >= 0 && ds && ds->isActive() && !runGuarded([&] { ds->checkBrowseMode(); })) {
        return;
    }
    // A dataset that is still editing or inserting blocks both grouping and ungrouping.
    if (ds && ds->isActive() &&
        (ds->state() == db::DatasetState::Edit || ds->state() == db::DatasetState::Insert)) {
        return;
    }
    // Collapse memory belongs to one grouping, so each new column starts fully expanded.
    m_collapsed.clear();
    m_groups->setGroupColumn(column);
    const bool grouped = m_groups->groupColumn() >= 0;
    m_hint->setVisible(!grouped);
    m_chip->setVisible(grouped);
    if (grouped) {
        m_chip->setText(m_grid->gridModel()->headerData(column, Qt::Horizontal).toString());
        for (int c = 0; c < m_groups->columnCount(); ++c) {
            m_tree->setColumnHidden(c, m_grid->isColumnHidden(c));
            // Tree columns copy the grid's hidden state and widths. Column 0 gains the tree's
            // indentation so its text keeps the grid's width beside the branch marks.
            m_tree->setColumnWidth(c, m_grid->columnWidth(c) + (c == 0 ? m_tree->indentation() : 0));
        }
    }
    m_stack->setCurrentWidget(grouped ? static_cast<QWidget*>(m_tree) : m_grid);
    updateNewItemRow();
    // Selects the leaf of the dataset's current row in the new tree; focus then moves to whichever
    // view is visible.
    followCursor();
    (grouped ? static_cast<QWidget*>(m_tree) : m_grid)->setFocus(Qt::OtherFocusReason);
}

void ThmGroupGrid::sortBy(int column)
{
    GridModel* model = m_grid->gridModel();
    db::Dataset* ds = m_grid->dataset();
    if (!ds || !ds->isActive() || column < 0 || column >= model->columnCount()) {
        return;
    }
    const GridColumn& c = model->column(column);
    // A drop-down column sorts by its key field when it has one.
    const QString field = c.keyField.isEmpty() ? c.field : c.keyField;
    // Gives up if posting fails or the dataset did not take the new index field names. Title
    // boldness is then left unchanged.
    if (!runGuarded([&] {
            if (ds->checkBrowseMode()) {
                ds->setIndexFieldNames(field);
            }
        }) ||
        ds->indexFieldNames() != field) {
        return;
    }
    m_sortColumn = column;
    // Exactly one title ends up bold: the sorted one.
    for (int i = 0; i < model->columnCount(); ++i) {
        model->setColumnTitleBold(i, i == column);
    }
}

void ThmGroupGrid::setGroupExpanded(const QString& text, bool expanded)
{
    for (int g = 0; g < m_groups->groupCount(); ++g) {
        // The case-insensitive compare matches the folded grouping, so "red" reaches the "Red"
        // group. The expanded and collapsed signals then update m_collapsed.
        if (m_groups->groupText(g).compare(text, Qt::CaseInsensitive) == 0) {
            m_tree->setExpanded(m_groups->index(g, 0), expanded);
        }
    }
}

void ThmGroupGrid::restoreExpansion()
{
    // m_syncing stops the expansion signals from rewriting m_collapsed and keeps followCursor from
    // running mid-restore.
    m_syncing = true;
    for (int g = 0; g < m_groups->groupCount(); ++g) {
        const QModelIndex group = m_groups->index(g, 0);
        // Group rows span all columns, so their caption is not cut at the first column's width.
        m_tree->setFirstColumnSpanned(g, QModelIndex(), true);
        m_tree->setExpanded(group, !m_collapsed.contains(m_groups->groupText(g).toCaseFolded()));
    }
    m_syncing = false;
}

void ThmGroupGrid::followCursor()
{
    // Ungrouped, there is no tree to follow. m_syncing prevents re-entry from the tree's own
    // signals.
    if (groupColumn() < 0 || m_syncing) {
        return;
    }
    const QModelIndex leaf = m_groups->leafOf(m_grid->gridModel()->currentRow());
    // Skipping when the leaf is already current avoids a needless selection signal.
    if (!leaf.isValid() || leaf == m_tree->currentIndex()) {
        return;
    }
    // The flag makes treeCurrentChanged ignore this programmatic move.
    m_syncing = true;
    m_tree->selectionModel()->setCurrentIndex(leaf, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    m_tree->scrollTo(leaf);
    m_syncing = false;
}

void ThmGroupGrid::treeCurrentChanged(const QModelIndex& current)
{
    if (m_syncing) {
        return;
    }
    // Group rows give -1 and leave the dataset cursor alone.
    const int row = m_groups->sourceRow(current);
    if (row >= 0 && row != m_grid->gridModel()->currentRow()) {
        m_grid->moveToRow(row);
        // Reselects the leaf of whatever row the grid is now current on.
        followCursor();
    }
}

bool ThmGroupGrid::overPanel(const QPoint& global) const
{
    // Hit-tests in panel coordinates from a global point, because press and release can land on
    // different widgets.
    return m_panel->rect().contains(m_panel->mapFromGlobal(global));
}

bool ThmGroupGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Delete in the tree deletes the dataset's current record, which followCursor keeps equal
    // to the selected leaf. Other keys pass on.
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            m_grid->deleteRecord();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // Only the chip and header viewports reach the drag logic; the header is found as the
    // viewport's parent widget.
    const bool fromPanel = watched == m_chip;
    auto* header = fromPanel ? nullptr
                             : qobject_cast<QHeaderView*>(static_cast<QWidget*>(watched)->parentWidget());
    if (!fromPanel && !header) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        m_dragging = false;
        m_dragFromPanel = fromPanel && e->button() == Qt::LeftButton;
        // A left press on a header records its section; a left press on the chip sets
        // m_dragFromPanel instead.
        m_dragSection = header && e->button() == Qt::LeftButton ? header->logicalIndexAt(e->position().toPoint()) : -1;
        m_pressAt = e->globalPosition().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A drag starts only once the pointer has moved the platform's start distance, so a plain
        // title click still sorts.
        if ((m_dragSection >= 0 || m_dragFromPanel) && (e->buttons() & Qt::LeftButton) &&
            (e->globalPosition().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const bool dragged = m_dragging && e->button() == Qt::LeftButton;
        const int section = m_dragSection;
        const bool panel = m_dragFromPanel;
        // Drag state is cleared before acting, so an early return or a refused groupBy leaves
        // nothing stale.
        m_dragging = false;
        m_dragSection = -1;
        m_dragFromPanel = false;
        if (!dragged) {
            break;
        }
        const QPoint at = e->globalPosition().toPoint();
        // Dropping the chip anywhere off the panel ungroups, and dropping a header section on the
        // panel groups by it. Any other release does nothing.
        if (panel && !overPanel(at)) {
            groupBy(-1); // the title dragged back off the panel
        } else if (!panel && section >= 0 && overPanel(at)) {
            groupBy(section);
        }
        break;
    }
    default: break;
    }
    // Events always continue, so headers still get their clicks and resizes.
    return QWidget::eventFilter(watched, event);
}

} // namespace kiro
