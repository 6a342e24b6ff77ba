#pragma once

#include "import/ImportData.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace kiro::import {

// The records of a source for a grid, read from the source as the view
// scrolls down (canFetchMore/fetchMore): a table of a million rows costs the
// rows on screen. The model reads the source forwards from its first record;
// it owns the source's position while it shows it.
class RowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowsModel(QObject* parent = nullptr);

    // Shows `source` (null clears); the source is rewound to its first record.
    // Throws ImportError when the source cannot be read.
    void setSource(IDataSource* source);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    static constexpr int kSlice = 200;

private:
    IDataSource* m_source = nullptr;
    QStringList m_fields;
    QList<QStringList> m_rows;
    bool m_end = true;
};

} // namespace kiro::import
