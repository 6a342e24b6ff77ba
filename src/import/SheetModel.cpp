/*
 * Shows a shared, read-only list of sheet rows in a grid without copying it. The widest row sets
 * the column count, and rows shorter than that show empty cells. Only m_shown, the number of rows
 * the view has been told of, grows as fetchMore hands out slices of kSlice rows.
 */
#include "import/SheetModel.h"

#include "import/ImportData.h"

namespace kiro::import {

SheetModel::SheetModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void SheetModel::setRows(std::shared_ptr<const QList<QStringList>> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_columns = 0;
    if (m_rows)
        for (const QStringList& r : *m_rows)
            m_columns = std::max(m_columns, int(r.size()));
    // A sheet of 2500 rows starts with 1000 shown; two fetches then add 1000 and 500.
    m_shown = std::min(totalRows(), kSlice);
    endResetModel();
}

int SheetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int SheetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_rows || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QStringList& r = m_rows->at(index.row());
    return index.column() < r.size() ? r.at(index.column()) : QString();
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Sections are 0-based, so section 0 is labelled with columnLetters(1) across and "1" down.
    return orientation == Qt::Horizontal ? columnLetters(section + 1) : QString::number(section + 1);
}

bool SheetModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_shown < totalRows();
}

void SheetModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    const int more = std::min(kSlice, totalRows() - m_shown);
    if (more <= 0)
        return;
    beginInsertRows({}, m_shown, m_shown + more - 1);
    m_shown += more;
    endInsertRows();
}

QList<int> SheetModel::columnTextWidths(int sample) const
{
    QList<int> widths(m_columns, 0);
    if (!m_rows)
        return widths;
    // The sample reads the shared rows directly, so it may include rows not yet shown; short rows
    // leave their later columns at zero.
    const int n = std::min(sample, totalRows());
    for (int i = 0; i < n; ++i) {
        const QStringList& r = m_rows->at(i);
        for (int c = 0; c < r.size(); ++c)
            widths[c] = std::max(widths[c], int(r.at(c).size()));
    }
    return widths;
}

} // namespace kiro::import
