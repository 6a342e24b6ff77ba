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

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

QTableView* gridView(QWidget* page)
{
    auto* grid = new QTableView(page);
    grid->setObjectName(s("grdDestination"));
    grid->verticalHeader()->setDefaultSectionSize(17);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

QPushButton* openButton(QWidget* page, QVBoxLayout* client)
{
    auto* b = new QPushButton(s("&Open ..."), page);
    b->setObjectName(s("btnOpen"));
    auto* row = new QHBoxLayout;
    row->addWidget(b);
    row->addStretch(1);
    client->addLayout(row);
    return b;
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
    m_grid = gridView(this);
    m_model = new import::RowsModel(this);
    m_grid->setModel(m_model);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(s("tabsDestination"));
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->hide();
    client()->addWidget(m_grid, 1);
    client()->addWidget(m_tabs);
    QPushButton* open = openButton(this, client());
    btnNext()->setEnabled(false);
    setDefaultButton(open);
    connect(open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            openTable(m_tabs->tabText(index));
    });
}

TImportDestDataParadoxFrame::~TImportDestDataParadoxFrame()
{
    m_model->setSource(nullptr);
    m_rows.reset();
}

void TImportDestDataParadoxFrame::activate(bool automatic)
{
    if (m_activated)
        return;
    m_activated = true;
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    if (def->destinationType() != s("Paradox")) {
        if (!automatic)
            btnOpenClick();
        return;
    }
    QString dir = def->destParameter(s("DatabaseName"));
    QString table = def->destParameter(s("Table"));
    if (!dir.isEmpty() && !import::KiroDestination::isDatabaseDirectory(dir)) {
        def->setDestParameter(s("DatabaseName"), QString());
        dir = def->destParameter(s("DatabaseName")); // defaults stay
    }
    if (!dir.isEmpty() && !table.isEmpty()) {
        try {
            if (!import::KiroDestination::tableNames(dir).contains(table, Qt::CaseInsensitive)) {
                def->setDestParameter(s("Table"), QString());
                table = def->destParameter(s("Table"));
            }
        } catch (const import::ImportError&) {
        }
    }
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
    const QStringList chosen = interaction().chooseFiles(request);
    if (!chosen.isEmpty())
        load(chosen.first(), QString(), false);
}

void TImportDestDataParadoxFrame::load(const QString& directory, const QString& table, bool automatic)
{
    BusyCursor busy;
    btnNext()->setEnabled(false);
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    m_directory = directory;
    if (automatic) {
        openTable(table);
        return;
    }
    QStringList tables;
    try {
        tables = import::KiroDestination::tableNames(directory);
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
        return;
    }
    if (tables.isEmpty()) {
        m_directory.clear();
        MsgOK(s("No tables found!"));
        return;
    }
    int index = 0;
    for (int i = 0; i < tables.size(); ++i) {
        m_tabs->addTab(tables[i]);
        if (tables[i].compare(table, Qt::CaseInsensitive) == 0)
            index = i;
    }
    m_tabs->setCurrentIndex(index);
    m_tabs->show();
    openTable(tables[index]);
    m_grid->setFocus();
}

void TImportDestDataParadoxFrame::openTable(const QString& table)
{
    m_model->setSource(nullptr);
    m_rows.reset();
    m_destination.reset();
    try {
        m_destination = import::openKiroDestination(m_main.formData(), m_directory, table);
        if (isVisible() || !m_main.unattended()) {
            m_rows = std::make_unique<import::KiroTableSource>(m_destination->connection(), m_destination->table());
            m_model->setSource(m_rows.get());
        }
        btnNext()->setEnabled(true);
        setDefaultButton(btnNext());
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
    }
}

void TImportDestDataParadoxFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    if (!def || !m_destination)
        return;
    def->setDestinationType(s("Paradox"));
    def->setDestParameter(s("DatabaseName"), m_directory);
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
    m_tables = new QComboBox(this);
    m_tables->setObjectName(s("cmbDestination"));
    m_grid = gridView(this);
    m_model = new import::RowsModel(this);
    m_grid->setModel(m_model);
    client()->addWidget(m_tables);
    client()->addWidget(m_grid, 1);
    if (access) {
        m_readOnly = new QLabel(import::accessReadOnlyMessage(), this);
        m_readOnly->setObjectName(s("lblReadOnly"));
        m_readOnly->setWordWrap(true);
        client()->addWidget(m_readOnly);
    }
    QPushButton* open = openButton(this, client());
    btnNext()->setEnabled(false);
    setDefaultButton(open);
    connect(open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(m_tables, &QComboBox::activated, this, [this] { openTable(m_tables->currentText()); });
}

QString TImportDestDataDatabaseFrame::connectionString(const QString& origin) const
{
    return m_access ? import::odbc::accessConnectionString(origin) : import::odbc::dsnConnectionString(origin);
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
    if (def->destinationType() == (m_access ? s("Access") : s("ODBC"))) {
        const QString key = m_access ? s("DatabasePath") : s("OdbcSourceName");
        origin = def->destParameter(key);
        const bool present = m_access ? QFileInfo(origin).isFile() : import::odbc::dataSourceNames().contains(origin);
        if (!origin.isEmpty() && !present) {
            def->setDestParameter(key, QString());
            origin.clear();
        }
    }
    if (!origin.isEmpty())
        load(origin, def->destParameter(s("Table")), automatic);
    else if (!automatic)
        btnOpenClick();
}

void TImportDestDataDatabaseFrame::btnOpenClick()
{
    QString origin;
    if (m_access) {
        FileRequest request;
        request.caption = s("Open Access database");
        request.filter = s("Access databases (*.mdb *.MDB *.Mdb)");
        origin = interaction().chooseFiles(request).value(0);
    } else {
        origin = TdlgImportODBCAliases::choose(this);
    }
    if (!origin.isEmpty())
        load(origin, QString(), false);
}

void TImportDestDataDatabaseFrame::load(const QString& origin, const QString& table, bool automatic)
{
    Q_UNUSED(automatic);
    BusyCursor busy;
    btnNext()->setEnabled(false);
    m_tables->clear();
    QStringList tables;
    try {
        import::odbc::Connection connection;
        connection.open(connectionString(origin), true);
        tables = connection.tables();
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
        return;
    }
    if (tables.isEmpty()) {
        MsgOK(s("No tables found!"));
        return;
    }
    m_origin = origin;
    m_tables->addItems(tables);
    const QString chosen = tables.contains(table) ? table : tables.first();
    m_tables->setCurrentText(chosen);
    openTable(chosen);
}

void TImportDestDataDatabaseFrame::openTable(const QString& table)
{
    m_model->setSource(nullptr);
    m_rows.reset();
    m_destination.reset();
    try {
        m_rows = std::make_unique<import::OdbcSource>(m_access ? s("Access") : s("ODBC"), connectionString(m_origin),
                                                      m_origin, table, QString());
        m_model->setSource(m_rows.get());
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
    if (!def || m_origin.isEmpty())
        return;
    def->setDestinationType(m_access ? s("Access") : s("ODBC"));
    def->setDestParameter(m_access ? s("DatabasePath") : s("OdbcSourceName"), m_origin);
    def->setDestParameter(s("Table"), m_table);
}

} // namespace kiro
