/*
 * Wizard pages that pick the table an import is written to: a KIRO database directory whose tables
 * are tabs, or an ODBC data source or Access database whose tables are in a list. On its first
 * activation each page takes the directory or origin and the table from the open definition,
 * dropping values that no longer fit, or else asks the user for them. load lists the tables
 * through the TImportTablesFrame, and openTable opens the destination and a row source that fills
 * the preview grid. deactivate writes the choice back into the definition, and only after a table
 * was opened. Next is enabled only by a successful openTable, and never for Access.
 */
#include "links/ImportDestPages.h"

#include "core/Interaction.h"
#include "core/Messages.h"
#include "links/ImportSourcePages.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Turns a UTF-8 literal into a QString; every caption, object name and definition key here goes
// through it.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// --- KIRO database directory ------------------------------------------------------

TImportDestDataParadoxFrame::TImportDestDataParadoxFrame(IMainController& main, IConfigFileProvider& config,
                                                         QWidget* parent)
    : TImportDestPage(main, s("ImportDestDataParadoxFrame"), s("Import data to a KIRO database"),
                      s("Open a KIRO database directory using Open. Select desired destination table by clicking on "
                        "the tab representing the table."),
                      parent)
    , m_config(config)
{
    // With the Tabs choice each table of the directory becomes a tab, and picking another tab
    // emits tableChosen, which reopens through openTable.
    m_tables = new TImportTablesFrame(TImportTablesFrame::Choice::Tabs, s("tabsDestination"), s("grdDestination"), this);
    client()->addWidget(m_tables, 1);
    QPushButton* open = addOpenButton(this, client());
    // Next stays off until openTable has opened a table.
    btnNext()->setEnabled(false);
    setDefaultButton(open);
    connect(open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(m_tables, &TImportTablesFrame::tableChosen, this, [this](const QString& table) { openTable(table); });
}

QTabBar* TImportDestDataParadoxFrame::tabsDestination() const
{
    return m_tables->tabs();
}

QTableView* TImportDestDataParadoxFrame::grid() const
{
    return m_tables->grid();
}

// The model is detached from the row source before m_rows frees it, so the grid never reads a
// destroyed source during teardown.
TImportDestDataParadoxFrame::~TImportDestDataParadoxFrame()
{
    m_tables->model()->setSource(nullptr);
    m_rows.reset();
}

void TImportDestDataParadoxFrame::activate(bool automatic)
{
    // Only the first activation restores from the definition; coming back through Back keeps
    // whatever the user chose on the page since.
    if (m_activated)
        return;
    m_activated = true;
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    // A definition for another destination type holds nothing for this page: an interactive run
    // goes straight to the Open dialog, and an automatic one leaves the page empty with Next
    // disabled.
    if (def->destinationType() != s("Paradox")) {
        if (!automatic)
            btnOpenClick();
        return;
    }
    QString dir = def->destParameter(s("DatabaseName"));
    QString table = def->destParameter(s("Table"));
    // A remembered path that is no longer a KIRO database directory is cleared, for example a
    // directory removed since the definition was saved.
    if (!dir.isEmpty() && !import::KiroDestination::isDatabaseDirectory(dir)) {
        def->setDestParameter(s("DatabaseName"), QString());
        dir = def->destParameter(s("DatabaseName")); // defaults stay
    }
    // A remembered table missing from the directory's table list is dropped the same way; if
    // listing the tables throws, the table is kept as it was.
    if (!dir.isEmpty() && !table.isEmpty()) {
        try {
            if (!import::KiroDestination::tableNames(dir).contains(table, Qt::CaseInsensitive)) {
                def->setDestParameter(s("Table"), QString());
                table = def->destParameter(s("Table"));
            }
        } catch (const import::ImportError&) {
        }
    }
    // With no directory, an automatic run leaves Next disabled and an interactive one asks for a
    // directory.
    if (!dir.isEmpty())
        load(dir, table, automatic);
    else if (!automatic)
        btnOpenClick();
}

void TImportDestDataParadoxFrame::btnOpenClick()
{
    FileRequest request;
    request.kind = FileRequest::Kind::Directory;
    request.caption = s("Open a KIRO database directory");
    // An empty list means no directory was chosen, and the page stays as it was; an empty table
    // lets the tables frame pick one.
    const QStringList chosen = interaction().chooseFiles(request);
    if (!chosen.isEmpty())
        load(chosen.first(), QString(), false);
}

void TImportDestDataParadoxFrame::load(const QString& directory, const QString& table, bool automatic)
{
    // The busy cursor lasts until load returns.
    ImportBusyCursor busy;
    // Everything from the previous directory is dropped before the new one is read, so a load that
    // finds no table leaves no destination and Next disabled.
    btnNext()->setEnabled(false);
    m_tables->clear();
    m_rows.reset();
    m_destination.reset();
    m_directory = directory;
    // An automatic run skips listing the tables and opens the remembered table directly.
    if (automatic) {
        openTable(table);
        return;
    }
    // The tables frame gets the listing as a callable plus the preferred table, and returns the
    // table it selected; an empty result leaves the page without a directory.
    const QString chosen = m_tables->load([&] { return import::KiroDestination::tableNames(directory); }, table);
    if (chosen.isEmpty()) {
        m_directory.clear();
        return;
    }
    openTable(chosen);
    grid()->setFocus();
}

void TImportDestDataParadoxFrame::openTable(const QString& table)
{
    // The model is detached first, because the row source it shows is reset on the next line.
    m_tables->model()->setSource(nullptr);
    m_rows.reset();
    m_destination.reset();
    try {
        // The program's data module goes along, so a directory the program has open is written
        // through the program's own connection.
        m_destination = import::openKiroDestination(m_main.formData(), m_directory, table);
        // The table's rows are read for the grid only when the page can be seen; a hidden page in
        // an unattended run opens just the destination.
        if (isVisible() || !m_main.unattended()) {
            m_rows = std::make_unique<import::KiroTableSource>(m_destination->connection(), m_destination->table());
            m_tables->showRows(m_rows.get());
        }
        // Reached only when opening did not throw; an ImportError is shown as a plain message
        // instead.
        btnNext()->setEnabled(true);
        setDefaultButton(btnNext());
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
    }
}

void TImportDestDataParadoxFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    // Nothing is written until a table has been opened, so a page the user only looked at leaves
    // the definition unchanged.
    if (!def || !m_destination)
        return;
    def->setDestinationType(s("Paradox"));
    def->setDestParameter(s("DatabaseName"), m_directory);
    // The table name is taken from the opened destination rather than from the argument openTable
    // received.
    def->setDestParameter(s("Table"), m_destination->table());
}

// --- ODBC and Access ---------------------------------------------------------------

TImportDestDataDatabaseFrame::TImportDestDataDatabaseFrame(IMainController& main, IConfigFileProvider& config,
                                                           bool access, QWidget* parent)
    : TImportDestPage(main, access ? s("ImportDestDataAccessFrame") : s("ImportDestDataOdbcFrame"),
                      access ? s("Import data to an Access database") : s("Import data to an ODBC database"),
                      access ? s("Access databases are read here but cannot be written. Choose another destination.")
                             : s("Open an ODBC database using Open. Select desired destination table by clicking on "
                                 "the tab representing the table."),
                      parent)
    , m_config(config)
    , m_access(access)
{
    // With the List choice the tables are offered in a combo box instead of tabs.
    m_tables = new TImportTablesFrame(TImportTablesFrame::Choice::List, s("cmbDestination"), s("grdDestination"), this);
    client()->addWidget(m_tables, 1);
    // Only the Access page shows the read-only notice under the tables.
    if (access) {
        m_readOnly = new QLabel(import::accessReadOnlyMessage(), this);
        m_readOnly->setObjectName(s("lblReadOnly"));
        m_readOnly->setWordWrap(true);
        client()->addWidget(m_readOnly);
    }
    QPushButton* open = addOpenButton(this, client());
    btnNext()->setEnabled(false);
    setDefaultButton(open);
    connect(open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(m_tables, &TImportTablesFrame::tableChosen, this, [this](const QString& table) { openTable(table); });
}

QComboBox* TImportDestDataDatabaseFrame::cmbDestination() const
{
    return m_tables->list();
}

QTableView* TImportDestDataDatabaseFrame::grid() const
{
    return m_tables->grid();
}

void TImportDestDataDatabaseFrame::activate(bool automatic)
{
    if (m_activated)
        return;
    m_activated = true;
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    QString origin;
    // Only a definition of this page's own type supplies an origin; rememberedDatabase gets the
    // stored value and a callback that blanks that parameter in the definition, and an empty
    // result means nothing usable was remembered.
    if (def->destinationType() == (m_access ? s("Access") : s("ODBC"))) {
        const QString key = databaseParameter(m_access);
        origin = rememberedDatabase(m_access, def->destParameter(key), [&] { def->setDestParameter(key, QString()); });
    }
    if (!origin.isEmpty())
        load(origin, def->destParameter(s("Table")), automatic);
    else if (!automatic)
        btnOpenClick();
}

void TImportDestDataDatabaseFrame::btnOpenClick()
{
    // An empty origin leaves the page as it was.
    if (const QString origin = chooseDatabase(m_access, this); !origin.isEmpty())
        load(origin, QString(), false);
}

void TImportDestDataDatabaseFrame::load(const QString& origin, const QString& table, bool automatic)
{
    // Unlike the KIRO page, this page always lists the tables, automatic run or not.
    Q_UNUSED(automatic);
    ImportBusyCursor busy;
    btnNext()->setEnabled(false);
    m_tables->clear();
    m_rows.reset();
    m_destination.reset();
    const QString chosen = m_tables->load([&] { return databaseTables(m_access, origin); }, table);
    // m_origin is replaced only when the new origin yields a table.
    if (chosen.isEmpty())
        return;
    m_origin = origin;
    openTable(chosen);
}

void TImportDestDataDatabaseFrame::openTable(const QString& table)
{
    m_tables->model()->setSource(nullptr);
    m_rows.reset();
    m_destination.reset();
    try {
        // The row source is opened from the type name, the connection string and the table, and it
        // fills the grid for Access too, even though Access cannot be written.
        m_rows = std::make_unique<import::OdbcSource>(m_access ? s("Access") : s("ODBC"),
                                                      databaseConnectionString(m_access, m_origin), m_origin, table,
                                                      QString());
        m_tables->showRows(m_rows.get());
        // The table is stored for deactivate, which writes it together with m_origin.
        m_table = table;
        if (m_access) {
            m_destination = std::make_unique<import::AccessDestination>(m_origin, table);
            btnNext()->setEnabled(false); // read only: the copy could not write
        } else {
            m_destination = std::make_unique<import::OdbcDestination>(m_origin, table);
            btnNext()->setEnabled(true);
            setDefaultButton(btnNext());
        }
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
    }
}

void TImportDestDataDatabaseFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    // A non-empty m_origin is the only condition for writing back here.
    if (!def || m_origin.isEmpty())
        return;
    def->setDestinationType(m_access ? s("Access") : s("ODBC"));
    def->setDestParameter(databaseParameter(m_access), m_origin);
    def->setDestParameter(s("Table"), m_table);
}

} // namespace kiro
