/*
 * Presents the records of an IDataSource as a flat grid, reading the source forwards only as far
 * as the view asks. setSource resets the model, rewinds the source and reads the first slice at
 * once. Each later fetchMore reads up to kSlice records, turns every field into text and appends
 * them as new rows. m_end tells whether the source has more to read, and a read error simply ends
 * fetching while keeping the rows already read.
 */
#include "import/RowsModel.h"

namespace kiro::import {

RowsModel::RowsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void RowsModel::setSource(IDataSource* source)
{
    beginResetModel();
    m_source = source;
    m_rows.clear();
    m_fields = source ? source->fieldNames() : QStringList();
    m_end = true;
    if (source) {
        source->first();
        m_end = source->atEnd();
    }
    endResetModel();
    // Reads the first slice straight away, so a source of 1000 records shows 200 rows (kSlice)
    // before the view has asked for any.
    if (canFetchMore({}))
        fetchMore({});
}

int RowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant RowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QStringList& r = m_rows.at(index.row());
    return index.column() < r.size() ? r.at(index.column()) : QString();
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_fields.size() ? m_fields.at(section) : QString();
    return QString::number(section + 1);
}

bool RowsModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_source && !m_end;
}

void RowsModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !m_source || m_end)
        return;
    QList<QStringList> slice;
    try {
        while (slice.size() < kSlice && !m_source->atEnd()) {
            QStringList row;
            for (const QString& f : m_fields) {
                QString text = m_source->value(f).toText();
                // A value longer than 200 characters, say 250, is cut to 200 and gets "...", 203
                // characters in all.
                if (text.size() > 200)
                    text = text.left(200) + QStringLiteral("...");
                row << text;
            }
            slice << row;
            m_source->next();
        }
        m_end = m_source->atEnd();
    } catch (const ImportError&) {
        m_end = true; // what could be read is shown; the copy reports the error with its row
    }
    // No insert is announced for an empty slice, since the range would end before it starts.
    if (slice.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + slice.size() - 1));
    m_rows += slice;
    endInsertRows();
}

} // namespace kiro::import
