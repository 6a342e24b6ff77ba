#pragma once

#include "controls/GridModel.h"
#include "data/CatalogueItems.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

namespace kiro {

class TFormData;
class ThmDBGrid;
class ThmGroupGrid;

namespace db {
class Dataset;
} // namespace db

// "Select product": the external or the spare catalogue, searched, sorted by
// a click on a title and maintained in place; OK, Enter outside the search
// field or a double click chooses the current row.
//
// The search runs over the rows in memory with Unicode case folding, as the
// address book's does. Enter in the search field filters and keeps the
// dialog open; Up and Down there move the grid.
//
// While the dialog is open the catalogue refuses what would spoil it: an
// empty or duplicate name (the key), a row without price or currency. The
// refusal names the article, and the row stays in edit with what was typed.
// Main thread only.
class TDlgExtProds : public QDialog {
    Q_OBJECT
public:
    TDlgExtProds(TFormData& data, bool spare, QWidget* parent = nullptr);
    ~TDlgExtProds() override;

    db::Dataset& catalogue() const { return *m_table; }
    QLineEdit* txtSearch() const { return m_search; }
    ThmDBGrid* grid() const { return m_grid; }
    ThmGroupGrid* groupGrid() const { return m_groupGrid; }

    // Re-reads the catalogue and puts the focus into the search field.
    void FormShow();
    // Enter in the search field: filters by its text (none when empty).
    void txtSearchEnter();
    bool TableExternalSparesFilterRecord(db::Dataset& table);
    // The Supplier column's button: the supplier from the address book.
    void DlgExtProdsGridSupplierEditButtonClick();

    // The current row as an article; nothing when the grid shows no row.
    std::optional<CatalogueItem> chosenItem() const;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkRow(db::Dataset& table);
    bool postPending();

    TFormData& m_data;
    bool m_spare;
    db::Dataset* m_table;
    std::function<void(db::Dataset&)> m_beforePost;
    std::function<void(db::Dataset&)> m_beforeEdit;
    QString m_editedName; // the key of the row being edited, as it was
    QString m_foldedSearch;
    std::vector<int> m_searchFields; // the searched fields' positions
    QLineEdit* m_search = nullptr;
    ThmGroupGrid* m_groupGrid = nullptr;
    ThmDBGrid* m_grid = nullptr;
};

// The catalogue's columns as the dialog shows them: formatted prices, the
// currency a drop-down of the system's currencies, the supplier with its
// edit button, no DBVer. The quick products' catalogue grids use them too.
QList<GridColumn> CatalogueGridColumns(TFormData& data);

// The main window's catalogue commands: the dialog on the spare or external
// catalogue, and on OK the chosen article made a product of the current
// project (accessory false) or an accessory of the current product. The new
// item's ID; empty when nothing was created.
QString PickCatalogueItem(TFormData& data, bool spare, bool accessory, QWidget* parent = nullptr);

} // namespace kiro
