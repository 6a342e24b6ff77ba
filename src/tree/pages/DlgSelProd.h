#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QPushButton;
class QTabBar;
class QVBoxLayout;

namespace kiro {

class TOrderRun;
class ThmDBGrid;

namespace db {
class DataSource;
} // namespace db

// The product selection of the customer order: the run's scratch rows in a
// grid where Select and Qty can be changed. OK writes the order (one
// transaction, TOrderRun::Write); a failed write is shown and the dialog
// stays open with the user's choices. Cancel writes nothing.
class TDlgSelProdCust : public QDialog {
    Q_OBJECT
public:
    TDlgSelProdCust(TOrderRun& run, QWidget* parent = nullptr);
    ~TDlgSelProdCust() override;

    // Select on every row shown; the current row stays current.
    void SelectAll(bool select);
    ThmDBGrid* grid() const { return m_grid; }
    // The orders the write made (after OK).
    const QStringList& createdOrders() const { return m_created; }

    void done(int result) override;

protected:
    TDlgSelProdCust(TOrderRun& run, const QString& name, const QString& legend, QWidget* parent);
    // Whether the dialog may close with `result`; OK writes here.
    virtual bool FormCloseQuery(int result);
    virtual void FormClose() {}
    // The write failed: "Could not create ..." and the engine's text.
    virtual QString failureMessage() const;

    TOrderRun& m_run;
    ThmDBGrid* m_grid = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::unique_ptr<db::DataSource> m_source;
    QStringList m_created;

private:
    void SelectAllProducts();
    void SelectNoProducts();
};

// The product selection of the purchase orders: one tab per supplier of the
// rows, in row order; the grid and the select buttons act on the current
// tab's rows. OK splits the chosen rows into one order per supplier
// (SplitOrder, CreateOrder). Closing the dialog in any way shows every row
// again.
class TDlgSelProdPurch : public TDlgSelProdCust {
    Q_OBJECT
public:
    TDlgSelProdPurch(TOrderRun& run, QWidget* parent = nullptr);

    QTabBar* tabs() const { return m_tabs; }
    // The supplier of each tab.
    const QStringList& suppliers() const { return m_suppliers; }

protected:
    void showEvent(QShowEvent* event) override;
    bool FormCloseQuery(int result) override;
    void FormClose() override;
    QString failureMessage() const override;

private:
    void FormShow();
    void DlgSelProdPurchTabsChange(int index);

    QTabBar* m_tabs = nullptr;
    QStringList m_suppliers;
    bool m_shown = false;
};

} // namespace kiro
