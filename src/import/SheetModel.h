#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <memory>

namespace kiro::import {

// The rows of a converted sheet for a grid: column letters across, row
// numbers down. Big sheets are handed to the view in slices as it scrolls
// (canFetchMore/fetchMore), so showing a sheet costs the rows on screen.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SheetModel(QObject* parent = nullptr);

    void setRows(std::shared_ptr<const QList<QStringList>> rows);
    const std::shared_ptr<const QList<QStringList>>& rows() const { return m_rows; }
    int totalRows() const { return m_rows ? int(m_rows->size()) : 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The longest text per column among the first `sample` rows, in characters.
    QList<int> columnTextWidths(int sample = 1000) const;

    static constexpr int kSlice = 1000;

private:
    std::shared_ptr<const QList<QStringList>> m_rows;
    int m_columns = 0;
    int m_shown = 0;
};

} // namespace kiro::import
