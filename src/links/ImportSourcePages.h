#pragma once

#include "import/OdbcData.h"
#include "import/ParadoxTable.h"
#include "import/RowsModel.h"
#include "import/SheetModel.h"
#include "import/Workbook.h"
#include "links/ImportPages.h"
#include "links/ImportTablesFrame.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableView;

namespace kiro {

// Excel: a workbook converted sheet by sheet, a sheet shown in a grid, a
// cell range selected; the first selected row may hold the field names.
class TImportDataSourceExcelFrame : public TImportSourcePage {
    Q_OBJECT
public:
    TImportDataSourceExcelFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr);
    ~TImportDataSourceExcelFrame() override;
    void activate(bool automatic) override;
    void deactivate() override;
    QString pageName() const override { return QStringLiteral("Excel"); }
    import::IDataSource* source() const override { return m_source.get(); }

    // Loads a workbook; automatic runs wait for the converter, the user's
    // runs do not (busy cursor, Cancel stops the converter).
    void loadWorkbook(const QString& path, const QString& sheet, bool automatic);
    void loadSheet(int index, const import::SheetSelection& selection);
    void btnOpenClick();
    bool loading() const;
    import::SheetSelection selection() const;
    void setSelection(const import::SheetSelection& selection);

    QTableView* sgSource() const { return m_grid; }
    QTabBar* tabsSource() const { return m_tabs; }
    QLabel* lblSelection() const { return m_selectionLabel; }
    QCheckBox* chkHeader() const { return m_header; }
    QPushButton* btnOpen() const { return m_open; }
    // Where the converted sheets are kept while the wizard runs.
    QString sheetDirectory() const { return m_converter.directory(); }

private:
    void converted(const QString& sheet, const import::SheetSelection& selection, bool automatic);
    void updateSelectionLabel();

    IConfigFileProvider& m_config;
    QTableView* m_grid;
    import::SheetModel* m_model;
    QTabBar* m_tabs;
    QLabel* m_selectionLabel;
    QCheckBox* m_header;
    QPushButton* m_open;
    import::WorkbookConverter m_converter;
    QString m_path;
    std::unique_ptr<import::ExcelSource> m_source;
    import::SheetSelection m_pending;
    QString m_pendingSheet;
    bool m_activated = false;
    bool m_loaded = false;
};

// "ODBC aliases": the data source names of the machine, then the user's.
class TdlgImportODBCAliases : public QDialog {
    Q_OBJECT
public:
    explicit TdlgImportODBCAliases(QWidget* parent = nullptr);
    QListWidget* lstAliases() const { return m_list; }
    QString chosen() const;
    // Runs the dialog through the interaction service; empty when cancelled.
    static QString choose(QWidget* parent);

private:
    QListWidget* m_list;
};

// Access and ODBC sources: a table (Tables tab) or a query (SQL tab).
class TDataSourceDatabaseFrame : public TImportSourcePage {
    Q_OBJECT
public:
    TDataSourceDatabaseFrame(IMainController& main, IConfigFileProvider& config, bool access, QWidget* parent);
    void activate(bool automatic) override;
    void deactivate() override;
    import::IDataSource* source() const override { return m_source.get(); }

    // Connects to the database (path) or data source (name) and opens `table`.
    void load(const QString& origin, const QString& table, bool automatic);
    void openTable(const QString& table);
    void btnOpenClick();

    QTabWidget* tabsSelectionType() const { return m_tabs; }
    QComboBox* cmbSource() const;
    QPlainTextEdit* mmoSqlSelect() const { return m_sql; }
    QTableView* grid() const;

private:
    IConfigFileProvider& m_config;
    bool m_access;
    QTabWidget* m_tabs;
    TImportTablesFrame* m_tables;
    QPlainTextEdit* m_sql;
    QString m_origin;
    QString m_table;
    std::unique_ptr<import::OdbcSource> m_tableSource;
    std::unique_ptr<import::OdbcSource> m_source;
    bool m_activated = false;
};

class TDataSourceAccessFrame : public TDataSourceDatabaseFrame {
    Q_OBJECT
public:
    TDataSourceAccessFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr)
        : TDataSourceDatabaseFrame(main, config, true, parent)
    {}
    QString pageName() const override { return QStringLiteral("Access"); }
};

class TDataSourceOdbcFrame : public TDataSourceDatabaseFrame {
    Q_OBJECT
public:
    TDataSourceOdbcFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr)
        : TDataSourceDatabaseFrame(main, config, false, parent)
    {}
    QString pageName() const override { return QStringLiteral("ODBC"); }
};

// Legacy Paradox tables of an old installation: a directory, its tables as tabs.
class TDataSourceParadoxFrame : public TImportSourcePage {
    Q_OBJECT
public:
    TDataSourceParadoxFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr);
    void activate(bool automatic) override;
    void deactivate() override;
    QString pageName() const override { return QStringLiteral("Paradox"); }
    import::IDataSource* source() const override { return m_source.get(); }

    void load(const QString& directory, const QString& table, bool automatic);
    void openTable(const QString& table);
    void btnOpenClick();
    QTabBar* tabsSource() const;
    QTableView* grid() const;

private:
    IConfigFileProvider& m_config;
    TImportTablesFrame* m_tables;
    QString m_directory;
    std::unique_ptr<import::ParadoxSource> m_source;
    bool m_activated = false;
};

} // namespace kiro
