#pragma once

#include "controls/TDBNavigator.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QWidget;

namespace kiro {

class TFormData;
class ThmDBGrid;
class TDBEdit;
class TDBMemo;
class TDBLookupComboBox;

namespace db {
class DataSource;
class Dataset;
} // namespace db

// "Addresses": the customers, suppliers and sales companies of the address
// database on three tabs (kinds 0, 1, 2), searched, sorted and edited in
// place, and the picker of the "Find ..." buttons and the catalogue's
// supplier column.
//
// The search runs over the rows in memory and compares Unicode case-folded
// text, so "ö" finds "Ström" as "Ö" does; the database's own case-insensitive
// comparison folds ASCII only. The search filter belongs to the dialog: it is
// switched off when the dialog goes, after the caller has read the chosen
// record, and the table then stands on the chosen ID, in the order chosen.
//
// OK and a double click post a pending edit first and keep the dialog open
// when the post is refused; Cancel and the close box cancel it. Main thread
// only.
class TDlgAddr : public QDialog {
    Q_OBJECT
public:
    static constexpr int KindCustomers = 0;
    static constexpr int KindSuppliers = 1;
    static constexpr int KindSales = 2;

    explicit TDlgAddr(TFormData& data, QWidget* parent = nullptr);
    ~TDlgAddr() override;

    // Selects the tab and binds its table as a click on the tab does, then
    // applies the sorting.
    void SetAddressKind(int kind);
    int addressKind() const;

    // The search test: true for an empty search text, else whether the
    // folded search text occurs in the folded value.
    bool MatchesSearch(const QString& value) const;
    // The record filter of the three address tables while the dialog is open.
    bool TableAddressFilterRecord(db::Dataset& table);

    // Handlers (public so that callers and tests can act as the user does).
    void DlgAddrTabsChange();
    void UpdateFilter();
    void PanSearchResize();
    void DlgAddrGridTitleClick(int column);
    void DlgAddrGridDblClick();
    bool DlgAddressNavBeforeAction(TDBNavigator::Button button);
    void DlgAddrBtnMoreClick();

    // The list's sort column; -1 for the table's primary order.
    int sortColumn() const { return m_sortColumn; }

    db::DataSource& SourceAddress() const { return *m_source; }
    // The table bound now; null before a tab was chosen.
    db::Dataset* addressTable() const;
    QTabBar* tabs() const { return m_tabs; }
    ThmDBGrid* grid() const { return m_grid; }
    QLineEdit* searchField() const { return m_search; }
    TDBNavigator* navigator() const { return m_nav; }
    QPushButton* moreButton() const { return m_more; }
    TDBEdit* idField() const { return m_txtID; }

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void applySorting();
    void bindTable(db::Dataset* table);
    void releaseTable();

    TFormData& m_data;
    std::unique_ptr<db::DataSource> m_source;
    db::Dataset* m_bound = nullptr;
    std::function<void(db::Dataset&)> m_beforePost; // the table's own, restored when the dialog lets go
    QString m_indexBefore;
    int m_sortColumn = -1;
    QString m_foldedSearch;
    int m_fieldIndexes[4] = {-1, -1, -1, -1};

    QTabBar* m_tabs = nullptr;
    QWidget* m_panSearch = nullptr;
    QLabel* m_lblSearch = nullptr;
    QLineEdit* m_search = nullptr;
    ThmDBGrid* m_grid = nullptr;
    QWidget* m_panDetails = nullptr;
    TDBEdit* m_txtID = nullptr;
    TDBNavigator* m_nav = nullptr;
    QPushButton* m_more = nullptr;
};

// The commercial details of the address dialog's current customer or
// supplier ("Customer details", "Supplier details"). Shown, it puts the
// record into edit; OK posts it (a refusal shows the database's text and
// keeps the dialog open); any other way out cancels the record's changes.
class TDlgDetAddr : public QDialog {
    Q_OBJECT
public:
    TDlgDetAddr(TFormData& data, bool customer, QWidget* parent = nullptr);
    ~TDlgDetAddr() override;

    db::DataSource& srcData() const { return *m_source; }
    TDBLookupComboBox* currencyBox() const { return m_currency; }
    QList<TDBLookupComboBox*> termsBoxes() const { return m_terms; }

    void FormShow();
    // False keeps the dialog open.
    bool FormCloseQuery(int result);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFormData& m_data;
    bool m_customer;
    std::unique_ptr<db::DataSource> m_source;
    TDBLookupComboBox* m_currency = nullptr;
    QList<TDBLookupComboBox*> m_terms;
};

class TDlgDetCust : public TDlgDetAddr {
    Q_OBJECT
public:
    explicit TDlgDetCust(TFormData& data, QWidget* parent = nullptr)
        : TDlgDetAddr(data, true, parent)
    {}
};

class TDlgDetSupp : public TDlgDetAddr {
    Q_OBJECT
public:
    explicit TDlgDetSupp(TFormData& data, QWidget* parent = nullptr)
        : TDlgDetAddr(data, false, parent)
    {}
};

// The address dialog as every caller runs it: created, translated, set to
// `kind`, shown modally. `picked` runs on OK while the dialog still stands on
// the chosen record (the table's current record), before the search filter
// goes; it may read any field. True on OK.
bool PickAddress(TFormData& data, int kind, const std::function<void(db::Dataset& chosen)>& picked,
                 QWidget* parent = nullptr);

// The Tools menu's address editing (tags 0..2: customers, suppliers, sales
// companies).
void ToolsEditAddr(TFormData& data, int kind, QWidget* parent = nullptr);

} // namespace kiro
