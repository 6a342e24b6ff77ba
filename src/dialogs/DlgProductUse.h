#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QStatusBar;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kiro {

class TFormData;
class ThmDBGrid;

namespace db {
class Dataset;
class DataSource;
} // namespace db

// The use of a product: its market segment with the application, and the
// pumped liquid. Each dialog reads the language tables through datasets of
// its own, so the product's looked-up texts never see a filtered table.

// "Market segment and application": the segments with their applications
// as a tree; OK only with an application selected.
class TdlgMarkApp : public QDialog {
    Q_OBJECT
public:
    TdlgMarkApp(TFormData& data, QWidget* parent = nullptr);
    ~TdlgMarkApp() override;

    // Fills the tree with the texts of the language column (UK where the
    // language has no column).
    void SetupTree(const QString& language);
    // Selects the application under its segment; null when either is missing.
    QTreeWidgetItem* SearchTree(const QString& segment, const QString& application);

    QTreeWidget* tree() const { return m_tree; }
    QStatusBar* statusBar() const { return m_status; }
    // The chosen keywords; empty unless an application is selected.
    QString segment() const;
    QString application() const;

private:
    void treeMarkAppChange();

    TFormData& m_data;
    QTreeWidget* m_tree = nullptr;
    QStatusBar* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// "Pumped liquid": the liquids of three tabs by the first digit of their
// keyword, searched by name, or a liquid of the user's own ("9999").
class TdlgPumpLiq : public QDialog {
    Q_OBJECT
public:
    TdlgPumpLiq(TFormData& data, QWidget* parent = nullptr);
    ~TdlgPumpLiq() override;

    void SetupForm(const QString& language);
    // The liquid shown when the dialog opens; `other` is the product's own
    // text for "9999".
    void SetInitLiq(const QString& keyword, const QString& other = QString());

    QTabBar* tabs() const { return m_tabs; }
    QLineEdit* searchField() const { return m_search; }
    ThmDBGrid* grid() const { return m_grid; }
    QCheckBox* otherBox() const { return m_chkOther; }
    QLineEdit* otherField() const { return m_txtOther; }
    db::Dataset& liquids() const { return *m_liquids; }
    bool okEnabled() const;

    // "9999" with the text of the user's own liquid, or the current row's keyword.
    QString keyword() const;
    QString otherText() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void dlgPumpLiqTabsChange();
    void UpdateFilter();
    void dlgPumpLiqChkOtherClick();
    void TxtOtherChange();

    TFormData& m_data;
    std::unique_ptr<db::Dataset> m_liquids;
    std::unique_ptr<db::DataSource> m_source;
    QString m_language = QStringLiteral("UK");
    QString m_initial;
    QString m_initialOther;
    QTabBar* m_tabs = nullptr;
    QLineEdit* m_search = nullptr;
    ThmDBGrid* m_grid = nullptr;
    QCheckBox* m_chkOther = nullptr;
    QLineEdit* m_txtOther = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    bool m_shown = false;
};

// The "..." buttons of the product's use. Each shows its dialog for the
// current product and writes the choice into it; true when something was
// stored.
bool GetMarkAppl(TFormData& data, const QString& language, QWidget* parent = nullptr);
bool TabTechProdBtnPumpLiqClick(TFormData& data, const QString& language, QWidget* parent = nullptr);

// The liquid list's record filter: the row's text in the language column
// contains the search text (upper-cased); an empty search takes every row,
// a table without that column none.
bool TableLangStatLiqFilterRecord(db::Dataset& liquids, const QString& language, const QString& search);

} // namespace kiro
