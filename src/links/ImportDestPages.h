/*
 * Declares the wizard's destination pages: a KIRO database directory, an ODBC data source and an
 * Access database. Both page classes keep the definition provider, a TImportTablesFrame to pick a
 * table, a row source for the preview grid and the opened destination, which destination() hands
 * to the rest of the wizard; it is null until a table opens. The ODBC and Access classes only fix
 * the shared database frame's access flag and page name.
 */
#pragma once

#include "import/KiroDestination.h"
#include "import/OdbcData.h"
#include "import/RowsModel.h"
#include "links/ImportPages.h"
#include "links/ImportTablesFrame.h"

#include <memory>

class QComboBox;
class QLabel;
class QTabBar;
class QTableView;

namespace kiro {

// "Paradox": a KIRO database directory; its tables are the tabs. A directory
// the program has open is written through the program's own connection.
class TImportDestDataParadoxFrame : public TImportDestPage {
    Q_OBJECT
public:
    TImportDestDataParadoxFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr);
    ~TImportDestDataParadoxFrame() override;
    void activate(bool automatic) override;
    void deactivate() override;
    QString pageName() const override { return QStringLiteral("Paradox"); }
    import::IDataDestination* destination() const override { return m_destination.get(); }

    void load(const QString& directory, const QString& table, bool automatic);
    void openTable(const QString& table);
    void btnOpenClick();
    QTabBar* tabsDestination() const;
    QTableView* grid() const;

private:
    // The provider is held by reference, so it must outlive the page.
    IConfigFileProvider& m_config;
    // Owned through Qt parenting, not by a smart pointer.
    TImportTablesFrame* m_tables;
    // The directory last loaded; deactivate writes it as the database name.
    QString m_directory;
    // Feeds the preview grid; the grid's model is detached from it before every reset.
    std::unique_ptr<import::KiroTableSource> m_rows;
    // destination() returns this raw pointer, which stays valid only until the next load or
    // openTable.
    std::unique_ptr<import::KiroDestination> m_destination;
    // Makes activate restore from the definition once per page object.
    bool m_activated = false;
};

// ODBC and Access destinations: a data source or a database file, its tables in a list.
class TImportDestDataDatabaseFrame : public TImportDestPage {
    Q_OBJECT
public:
    TImportDestDataDatabaseFrame(IMainController& main, IConfigFileProvider& config, bool access, QWidget* parent);
    void activate(bool automatic) override;
    void deactivate() override;
    import::IDataDestination* destination() const override { return m_destination.get(); }

    void load(const QString& origin, const QString& table, bool automatic);
    void openTable(const QString& table);
    void btnOpenClick();
    QComboBox* cmbDestination() const;
    QTableView* grid() const;
    QLabel* lblReadOnly() const { return m_readOnly; }

private:
    IConfigFileProvider& m_config;
    // Chooses the type name, captions, parameter key and destination class; true keeps Next
    // disabled.
    bool m_access;
    TImportTablesFrame* m_tables;
    // Stays null except on the Access page.
    QLabel* m_readOnly = nullptr;
    // The data source or file whose tables were last listed with a result; while it is empty,
    // deactivate writes nothing.
    QString m_origin;
    QString m_table;
    std::unique_ptr<import::OdbcSource> m_rows;
    // Holds an OdbcDestination or an AccessDestination, depending on m_access.
    std::unique_ptr<import::IDataDestination> m_destination;
    bool m_activated = false;
};

class TImportDestDataOdbcFrame : public TImportDestDataDatabaseFrame {
    Q_OBJECT
public:
    TImportDestDataOdbcFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr)
        : TImportDestDataDatabaseFrame(main, config, false, parent)
    {}
    QString pageName() const override { return QStringLiteral("ODBC"); }
};

// Access databases are read only here: the page says so and "&Next" stays disabled.
class TImportDestDataAccessFrame : public TImportDestDataDatabaseFrame {
    Q_OBJECT
public:
    TImportDestDataAccessFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr)
        : TImportDestDataDatabaseFrame(main, config, true, parent)
    {}
    QString pageName() const override { return QStringLiteral("Access"); }
};

} // namespace kiro
