#pragma once

#include "controls/ThmDBGrid.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace kiro {

// The rows of a GridModel grouped by the text of one column: one top-level
// row per distinct text (in folded text order), the grid rows below it in
// the grid's own order. Read-only; it follows the grid model's changes.
class GroupRowsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit GroupRowsModel(GridModel& source, QObject* parent = nullptr);

    void setGroupColumn(int column);
    int groupColumn() const { return m_column; }

    // The grid row of a leaf, -1 for a group row; the leaf of a grid row.
    int sourceRow(const QModelIndex& index) const;
    QModelIndex leafOf(int sourceRow) const;
    // A group's text as the grid shows it.
    QString groupText(int group) const;
    int groupCount() const { return int(m_groups.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Group {
        QString text;
        std::vector<int> rows;
    };
    void rebuild();
    void sourceChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    GridModel& m_source;
    int m_column = -1;
    std::vector<Group> m_groups;
    std::vector<std::pair<int, int>> m_leafOf; // grid row -> (group, row in group)
};

// The catalogue grid: a ThmDBGrid with a group panel above it and a
// new-item row.
//
// - Dragging a column title onto the group panel groups the rows by that
//   column: the grouped view shows one expandable row per value. Dragging
//   the title from the panel back onto the grid ungroups. Grouped rows are
//   browsed, chosen and deleted; they are edited ungrouped.
// - A click on a title sorts by that column (ascending only; the sorted
//   title is bold), in both views.
// - "Click here to add a new row" (and Insert, or Down on the last row)
//   starts a new record when the grid allows adding.
// - Ctrl+Delete deletes the current record after the grid's confirmation.
// The current row is the dataset's current record in both views.
// Main thread only.
class ThmGroupGrid : public QWidget {
    Q_OBJECT
public:
    explicit ThmGroupGrid(QWidget* parent = nullptr);

    ThmDBGrid* grid() const { return m_grid; }
    QTreeView* groupView() const { return m_tree; }
    QWidget* groupPanel() const { return m_panel; }
    // The title shown in the panel while grouped (hidden otherwise).
    QLabel* groupTitle() const { return m_chip; }
    QPushButton* newItemRow() const { return m_newRow; }
    GroupRowsModel* groupModel() const { return m_groups; }

    // Groups by a column; -1 ungroups.
    void groupBy(int column);
    int groupColumn() const { return m_groups->groupColumn(); }
    // Sorts the dataset by a column (its key field for a drop-down column).
    void sortBy(int column);
    int sortColumn() const { return m_sortColumn; }
    // Collapses or expands the group of a value.
    void setGroupExpanded(const QString& text, bool expanded);
    // Re-reads the new-item row's visibility from the grid's settings.
    void updateNewItemRow();

signals:
    // A double click on a row (not on a group row), in either view.
    void rowDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followCursor();
    void treeCurrentChanged(const QModelIndex& current);
    void restoreExpansion();
    bool overPanel(const QPoint& global) const;

    ThmDBGrid* m_grid;
    GroupRowsModel* m_groups;
    QTreeView* m_tree;
    QWidget* m_panel;
    QLabel* m_hint;
    QLabel* m_chip;
    QPushButton* m_newRow;
    QStackedWidget* m_stack;
    QSet<QString> m_collapsed;
    int m_sortColumn = -1;
    bool m_syncing = false;
    // A title being dragged: from a header (the section) or from the panel.
    int m_dragSection = -1;
    bool m_dragFromPanel = false;
    bool m_dragging = false;
    QPoint m_pressAt;
};

} // namespace kiro
