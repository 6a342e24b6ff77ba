/*
 * Source pages of the import wizard for spreadsheet workbooks, Access and ODBC databases and
 * directories of Paradox tables, plus a small dialog that lists ODBC aliases. Each page's activate
 * reads the current definition once, guarded by m_activated. It reloads the remembered workbook,
 * database or directory, or opens a chooser when the activation is not automatic. Loading fills a
 * preview grid and enables Next only once data is shown. deactivate writes the user's choices back
 * into the definition; the Excel and database pages also build there the source object the copy
 * reads, while the Paradox page builds it whenever a table opens. The Excel page converts
 * workbooks through m_converter, synchronously for automatic runs or in the background with
 * finished/failed signals, and its Cancel button stops a running conversion before it would close
 * the wizard.
 */
#include "links/ImportSourcePages.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/Interaction.h"
#include "core/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Converts a literal to QString as UTF-8, used for every text and object name in this file.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// --- Excel ----------------------------------------------------------------------

TImportDataSourceExcelFrame::TImportDataSourceExcelFrame(IMainController& main, IConfigFileProvider& config,
                                                         QWidget* parent)
    : TImportSourcePage(main, s("ImportDataSourceExcelFrame"), s("Import data from Excel."),
                        s("Open an Excel workbook by using Open. Select desired spreadsheet and cells to import."), parent)
    , m_config(config)
{
    m_grid = importGridView(this, s("sgSource"));
    m_model = new import::SheetModel(this);
    m_grid->setModel(m_model);
    // ContiguousSelection keeps the user's choice one rectangle, which is the shape selection()
    // reduces the model selection to.
    m_grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->verticalHeader()->setFixedWidth(30);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(s("tabsSource"));
    m_tabs->setShape(QTabBar::RoundedSouth);
    // The sheet tabs and the selection label stay hidden until converted() has a workbook to show.
    m_tabs->hide();
    m_selectionLabel = new QLabel(this);
    m_selectionLabel->setObjectName(s("lblSelection"));
    m_selectionLabel->hide();
    m_header = new QCheckBox(s("Use first row as headers"), this);
    m_header->setObjectName(s("chkHeader"));
    m_header->setChecked(true);
    client()->addWidget(m_grid, 1);
    client()->addWidget(m_tabs);
    auto* row = new QHBoxLayout;
    m_open = new QPushButton(s("&Open ..."), this);
    m_open->setObjectName(s("btnOpen"));
    row->addWidget(m_open);
    row->addWidget(m_selectionLabel);
    row->addStretch(1);
    row->addWidget(m_header);
    client()->addLayout(row);
    // Next stays disabled until converted() has loaded a sheet.
    btnNext()->setEnabled(false);
    setDefaultButton(m_open);

    connect(m_open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    // Tab changes while no workbook is loaded are ignored, and index -1 comes when the tabs are
    // emptied.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && m_loaded)
            loadSheet(index, {});
    });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateSelectionLabel(); });
    // The background conversion hands over the sheet and range loadWorkbook stored in
    // m_pendingSheet and m_pending; false tells converted() to pop the wait cursor pushed in
    // loadWorkbook.
    connect(&m_converter, &import::WorkbookConverter::finished, this, [this] { converted(m_pendingSheet, m_pending, false); });
    connect(&m_converter, &import::WorkbookConverter::failed, this, [this](const QString& message) {
        // On failure the page stays unloaded with Next disabled; only the pushed cursor is undone.
        QApplication::restoreOverrideCursor();
        ShowPlainMessage(message);
    });
    // Removes every connection from Cancel to this page, so that Cancel during a background
    // conversion stops only the conversion and leaves the wizard open.
    disconnect(btnCancel(), nullptr, this, nullptr);
    connect(btnCancel(), &QPushButton::clicked, this, [this] {
        if (m_converter.busy()) {
            m_converter.cancel();
            QApplication::restoreOverrideCursor();
            return;
        }
        m_main.cancelWizard();
    });
}

TImportDataSourceExcelFrame::~TImportDataSourceExcelFrame()
{
    // A conversion still running owns the override cursor pushed in loadWorkbook; it is cancelled
    // and the cursor popped so the application cursor is not left waiting.
    if (m_converter.busy()) {
        m_converter.cancel();
        QApplication::restoreOverrideCursor();
    }
}

bool TImportDataSourceExcelFrame::loading() const
{
    return m_converter.busy();
}

namespace {
// A definition may name its workbook relative to its own folder, so that the
// two travel together (the shipped price list and its definition do).
QString workbookPath(const import::TConfigFile& def)
{
    // Empty and absolute paths are returned unchanged; a relative "prices.xlsx" in a definition at
    // /defs/list.ini resolves to /defs/prices.xlsx.
    const QString stored = def.sourceParameter(s("DocumentPath"));
    if (stored.isEmpty() || QDir::isAbsolutePath(stored))
        return stored;
    return QFileInfo(def.fileName()).absoluteDir().filePath(stored);
}
} // namespace

void TImportDataSourceExcelFrame::activate(bool automatic)
{
    // Only the first activation restores from the definition; later ones keep what the user did on
    // the page.
    if (m_activated)
        return;
    m_activated = true;
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    // A path is taken only from a definition whose source type is Excel; one that no longer names
    // a file is also cleared from the definition.
    QString path = def->sourceType() == s("Excel") ? workbookPath(*def) : QString();
    if (!path.isEmpty() && !QFileInfo(path).isFile()) {
        def->setSourceParameter(s("DocumentPath"), QString());
        path.clear();
    }
    if (path.isEmpty()) {
        // An interactive activation asks for a workbook at once; an automatic one leaves the page
        // empty.
        if (!automatic)
            btnOpenClick();
        return;
    }
    // Each bound is one-based and at least 1: a missing or non-numeric parameter gives toInt 0, so
    // "" becomes 1 while "7" stays 7.
    auto number = [&](const char* key) { return std::max(1, def->sourceParameter(s(key)).toInt()); };
    m_pending = {number("SelectionLeft"), number("SelectionTop"), number("SelectionRight"), number("SelectionBottom")};
    // Only the exact value "1" checks the header box; anything else, including a missing
    // parameter, unchecks it.
    m_header->setChecked(def->sourceParameter(s("FirstRowIsHeaders")) == s("1"));
    loadWorkbook(path, def->sourceParameter(s("Sheet")), automatic);
}

void TImportDataSourceExcelFrame::btnOpenClick()
{
    FileRequest request;
    request.caption = s("Open workbook");
    request.filter = s("Excel files (*.xls *.XLS *.xlsx *.XLSX *.ods *.ODS *.fods *.FODS)");
    const QStringList chosen = interaction().chooseFiles(request);
    if (chosen.isEmpty())
        return;
    // A workbook chosen by hand drops the remembered range so it is not applied to a different
    // file.
    m_pending = {};
    loadWorkbook(chosen.first(), QString(), false);
}

void TImportDataSourceExcelFrame::loadWorkbook(const QString& path, const QString& sheet, bool automatic)
{
    m_loaded = false;
    m_tabs->hide();
    btnNext()->setEnabled(false);
    // Stored absolute so deactivate can compare it with the absolute result of workbookPath.
    m_path = QFileInfo(path).absoluteFilePath();
    m_pendingSheet = sheet;
    // Automatic runs convert synchronously under a busy cursor; a conversion error is shown and
    // the page stays unloaded.
    if (automatic) {
        ImportBusyCursor busy;
        try {
            m_converter.convertAndWait(m_path);
        } catch (const import::ImportError& e) {
            ShowPlainMessage(e.message());
            return;
        }
        converted(sheet, m_pending, true);
        return;
    }
    // Pushed here and popped by converted(), the failed handler, Cancel or the destructor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_converter.start(m_path);
}

void TImportDataSourceExcelFrame::converted(const QString& sheet, const import::SheetSelection& selection,
                                            bool automatic)
{
    // Only interactive loads pushed an override cursor that must be popped.
    if (!automatic)
        QApplication::restoreOverrideCursor();
    // Blocking currentChanged keeps the tab handler from loading sheets while the tabs are
    // rebuilt; loadSheet is called once explicitly below.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    // Stays 0 when the wanted sheet is empty or not among the workbook's sheets.
    int index = 0;
    for (int i = 0; i < m_converter.sheets().size(); ++i) {
        m_tabs->addTab(m_converter.sheets()[i].name);
        if (m_converter.sheets()[i].name == sheet)
            index = i;
    }
    // A sheet that is no longer in the workbook: the first, from A1.
    const bool found = sheet.isEmpty() || m_converter.sheets().value(index).name == sheet;
    m_tabs->setCurrentIndex(index);
    m_tabs->show();
    loadSheet(index, found ? selection : import::SheetSelection{});
    // Set after the sheet loads; from now on tab switches load sheets and deactivate builds the
    // source.
    m_loaded = true;
    btnNext()->setEnabled(true);
    setDefaultButton(btnNext());
    if (!automatic)
        m_grid->setFocus();
}

void TImportDataSourceExcelFrame::loadSheet(int index, const import::SheetSelection& selection)
{
    // Ignores -1 and any index past the converted sheets.
    if (index < 0 || index >= m_converter.sheets().size())
        return;
    ImportBusyCursor busy;
    try {
        // The whole sheet is read as text and shared with the model; deactivate hands the same
        // rows to the ExcelSource.
        m_model->setRows(std::make_shared<const QList<QStringList>>(
            import::readSheetText(m_converter.sheets()[index].path)));
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
        return;
    }
    fitImportColumns(m_grid, m_model->columnTextWidths(1000));
    // The remembered range can only be applied once the rows are in the model.
    setSelection(selection);
}

import::SheetSelection TImportDataSourceExcelFrame::selection() const
{
    // Columns and rows are returned one-based; with no selection the current cell counts as a
    // one-cell range, and with neither the default selection is returned.
    const QItemSelection ranges = m_grid->selectionModel()->selection();
    if (ranges.isEmpty()) {
        const QModelIndex current = m_grid->currentIndex();
        if (!current.isValid())
            return {};
        return {current.column() + 1, current.row() + 1, current.column() + 1, current.row() + 1};
    }
    // The bounding box of all ranges: 0-based columns 1–2 and rows 1–2 (B2:C3) give left 2, top 2,
    // right 3, bottom 3.
    int left = INT_MAX, top = INT_MAX, right = 0, bottom = 0;
    for (const QItemSelectionRange& r : ranges) {
        left = std::min(left, r.left() + 1);
        top = std::min(top, r.top() + 1);
        right = std::max(right, r.right() + 1);
        bottom = std::max(bottom, r.bottom() + 1);
    }
    return {left, top, right, bottom};
}

void TImportDataSourceExcelFrame::setSelection(const import::SheetSelection& selection)
{
    // The model hands out rows in batches, so batches are fetched until the range's last row
    // exists or none remain.
    while (m_model->rowCount() < selection.bottom && m_model->canFetchMore({}))
        m_model->fetchMore({});
    // Bottom and right are clipped to the sheet: a range to row 500, column 10 on a 200-row,
    // 3-column sheet selects up to model row 199, column 2; if the top-left cell lies outside the
    // sheet nothing is selected.
    const QModelIndex topLeft = m_model->index(selection.top - 1, selection.left - 1);
    const QModelIndex bottomRight = m_model->index(
        std::min(selection.bottom, m_model->rowCount()) - 1, std::min(selection.right, m_model->columnCount()) - 1);
    m_grid->selectionModel()->clear();
    if (topLeft.isValid() && bottomRight.isValid()) {
        m_grid->selectionModel()->select(QItemSelection(topLeft, bottomRight), QItemSelectionModel::Select);
        // Moves the current cell to the top-left without changing the selection, then shows it.
        m_grid->selectionModel()->setCurrentIndex(topLeft, QItemSelectionModel::NoUpdate);
        m_grid->scrollTo(topLeft);
    }
    updateSelectionLabel();
}

void TImportDataSourceExcelFrame::updateSelectionLabel()
{
    const QString text = selection().text();
    // Setting the text only when it differs avoids a relabel on every selection change.
    if (m_selectionLabel->text() != text)
        m_selectionLabel->setText(text);
    m_selectionLabel->setVisible(m_loaded || m_model->rowCount() > 0);
}

void TImportDataSourceExcelFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    // The type is written even before any workbook is loaded.
    def->setSourceType(s("Excel"));
    const import::SheetSelection sel = selection();
    // Sheet, range and header flag are stored only once a workbook has produced tabs.
    if (m_tabs->count() > 0) {
        def->setSourceParameter(s("Sheet"), m_tabs->tabText(m_tabs->currentIndex()));
        def->setSourceParameter(s("SelectionLeft"), QString::number(sel.left));
        def->setSourceParameter(s("SelectionTop"), QString::number(sel.top));
        def->setSourceParameter(s("SelectionRight"), QString::number(sel.right));
        def->setSourceParameter(s("SelectionBottom"), QString::number(sel.bottom));
        def->setSourceParameter(s("FirstRowIsHeaders"), m_header->isChecked() ? s("1") : s("0"));
    }
    // Writing only on change keeps a relative DocumentPath relative when the same workbook is
    // still in use.
    if (workbookPath(*def) != m_path)
        def->setSourceParameter(s("DocumentPath"), m_path);
    // Without a loaded workbook m_source keeps whatever it held before.
    if (m_loaded)
        m_source = std::make_unique<import::ExcelSource>(m_path, m_tabs->tabText(m_tabs->currentIndex()), m_model->rows(),
                                                         sel, m_header->isChecked());
}

// --- ODBC aliases ---------------------------------------------------------------

TdlgImportODBCAliases::TdlgImportODBCAliases(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(s("dlgImportODBCAliases"));
    setWindowTitle(s("ODBC aliases"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(s("Select &ODBC alias"), this);
    label->setObjectName(s("lblAliases"));
    m_list = new QListWidget(this);
    m_list->setObjectName(s("lstAliases"));
    label->setBuddy(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(s("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(s("btnCancel"));
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    // Alias listing errors are swallowed, leaving an empty list; otherwise the first alias is
    // preselected.
    try {
        m_list->addItems(import::odbc::dataSourceNames());
    } catch (const import::ImportError&) {
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

QString TdlgImportODBCAliases::chosen() const
{
    // Empty when the list has no current item.
    return m_list->currentItem() ? m_list->currentItem()->text() : QString();
}

QString TdlgImportODBCAliases::choose(QWidget* parent)
{
    TdlgImportODBCAliases dialog(parent);
    TranslateForm(dialog);
    // Empty when the dialog was cancelled.
    if (ExecDialog(dialog) != QDialog::Accepted)
        return {};
    return dialog.chosen();
}

// --- Access and ODBC ---------------------------------------------------------------

TDataSourceDatabaseFrame::TDataSourceDatabaseFrame(IMainController& main, IConfigFileProvider& config, bool access,
                                                   QWidget* parent)
    : TImportSourcePage(main, access ? s("DataSourceAccessFrame") : s("DataSourceOdbcFrame"),
                        access ? s("Import data from Access.") : s("Import data using ODBC."),
                        access ? s("Open an Access database by using Open. Select desired table by clicking on the tab "
                                   "representing the table.")
                               : s("Open an ODBC database by using Open. Select desired table by clicking on the tab "
                                   "representing the table."),
                        parent)
    , m_config(config)
    , m_access(access)
{
    // Tab 0 chooses a table, tab 1 holds free SQL; deactivate stores the index as AdvancedSelect.
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(s("tabsSelectionType"));
    m_tables = new TImportTablesFrame(TImportTablesFrame::Choice::List, s("cmbSource"), s("grdSource"), m_tabs);
    m_tables->setObjectName(s("tabTables"));
    m_tables->layout()->setContentsMargins(6, 6, 6, 6);
    m_sql = new QPlainTextEdit(m_tabs);
    m_sql->setObjectName(s("mmoSqlSelect"));
    m_tabs->addTab(m_tables, s("Tables"));
    m_tabs->addTab(m_sql, s("SQL"));
    client()->addWidget(m_tabs, 1);
    QPushButton* open = addOpenButton(this, client());
    btnNext()->setEnabled(false);
    setDefaultButton(open);
    connect(open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(m_tables, &TImportTablesFrame::tableChosen, this, [this](const QString& table) { openTable(table); });
}

QComboBox* TDataSourceDatabaseFrame::cmbSource() const
{
    return m_tables->list();
}

QTableView* TDataSourceDatabaseFrame::grid() const
{
    return m_tables->grid();
}

void TDataSourceDatabaseFrame::activate(bool automatic)
{
    if (m_activated)
        return;
    m_activated = true;
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    const QString type = m_access ? s("Access") : s("ODBC");
    QString origin;
    // Only a definition of this page's own type is restored; the callback lets rememberedDatabase
    // clear the stored parameter.
    if (def->sourceType() == type) {
        const QString key = databaseParameter(m_access);
        origin = rememberedDatabase(m_access, def->sourceParameter(key),
                                    [&] { def->setSourceParameter(key, QString()); });
        m_sql->setPlainText(def->sourceParameter(s("SelectionSql")));
        m_tabs->setCurrentIndex(def->sourceParameter(s("AdvancedSelect")) == s("1") ? 1 : 0);
    }
    if (!origin.isEmpty())
        load(origin, def->sourceParameter(s("Table")), automatic);
    else if (!automatic)
        btnOpenClick();
}

void TDataSourceDatabaseFrame::btnOpenClick()
{
    if (const QString origin = chooseDatabase(m_access, this); !origin.isEmpty())
        load(origin, QString(), false);
}

void TDataSourceDatabaseFrame::load(const QString& origin, const QString& table, bool automatic)
{
    ImportBusyCursor busy;
    btnNext()->setEnabled(false);
    // The old preview source is dropped before reloading; m_origin changes only after a table was
    // chosen, so a failed load keeps the previous database for deactivate.
    m_tables->clear();
    m_tableSource.reset();
    const QString chosen = m_tables->load([&] { return databaseTables(m_access, origin); }, table);
    if (chosen.isEmpty())
        return;
    m_origin = origin;
    openTable(chosen);
    // Next is enabled only when openTable managed to build the preview source.
    if (m_tableSource) {
        btnNext()->setEnabled(true);
        setDefaultButton(btnNext());
        if (!automatic && m_tabs->currentIndex() == 0)
            grid()->setFocus();
    }
}

void TDataSourceDatabaseFrame::openTable(const QString& table)
{
    // The model is detached first because it holds the raw pointer to the source about to be
    // replaced.
    m_tables->model()->setSource(nullptr);
    try {
        m_tableSource = std::make_unique<import::OdbcSource>(m_access ? s("Access") : s("ODBC"),
                                                             databaseConnectionString(m_access, m_origin),
                                                             m_access ? QDir::toNativeSeparators(m_origin) : m_origin,
                                                             table, QString());
        // m_table changes only when the table opened, so deactivate stores a table that worked.
        m_table = table;
        m_tables->showRows(m_tableSource.get());
    } catch (const import::ImportError& e) {
        m_tableSource.reset();
        ShowPlainMessage(e.message());
    }
}

void TDataSourceDatabaseFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    if (!def || m_origin.isEmpty())
        return;
    // Nothing is written until a database was loaded. Tab 1 makes the copy run the SQL text;
    // otherwise an empty query copies the chosen table.
    const bool sql = m_tabs->currentIndex() == 1;
    def->setSourceType(m_access ? s("Access") : s("ODBC"));
    def->setSourceParameter(s("AdvancedSelect"), sql ? s("1") : s("0"));
    def->setSourceParameter(s("SelectionSql"), m_sql->toPlainText());
    def->setSourceParameter(databaseParameter(m_access), m_origin);
    def->setSourceParameter(s("Table"), m_table);
    m_source.reset();
    // The copy gets its own source, apart from the preview's m_tableSource; on error m_source
    // stays empty after the reset.
    try {
        m_source = std::make_unique<import::OdbcSource>(m_access ? s("Access") : s("ODBC"),
                                                        databaseConnectionString(m_access, m_origin),
                                                        m_access ? QDir::toNativeSeparators(m_origin) : m_origin,
                                                        m_table, sql ? m_sql->toPlainText() : QString());
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
    }
}

// --- legacy Paradox tables ---------------------------------------------------------

TDataSourceParadoxFrame::TDataSourceParadoxFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent)
    : TImportSourcePage(main, s("DataSourceParadoxFrame"), s("Import data from Paradox tables."),
                        s("Open a table of an old installation by using Open. Select desired table by clicking on the "
                          "tab representing the table."),
                        parent)
    , m_config(config)
{
    // Paradox tables are offered as tabs, one per table in the directory.
    m_tables = new TImportTablesFrame(TImportTablesFrame::Choice::Tabs, s("tabsSource"), s("grdSource"), this);
    client()->addWidget(m_tables, 1);
    QPushButton* open = addOpenButton(this, client());
    btnNext()->setEnabled(false);
    setDefaultButton(open);
    connect(open, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    connect(m_tables, &TImportTablesFrame::tableChosen, this, [this](const QString& table) { openTable(table); });
}

QTabBar* TDataSourceParadoxFrame::tabsSource() const
{
    return m_tables->tabs();
}

QTableView* TDataSourceParadoxFrame::grid() const
{
    return m_tables->grid();
}

void TDataSourceParadoxFrame::activate(bool automatic)
{
    if (m_activated)
        return;
    m_activated = true;
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    // DatabaseName holds a directory; one that no longer exists is cleared from the definition.
    QString dir = def->sourceType() == s("Paradox") ? def->sourceParameter(s("DatabaseName")) : QString();
    if (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        def->setSourceParameter(s("DatabaseName"), QString());
        dir.clear();
    }
    if (!dir.isEmpty())
        load(dir, def->sourceParameter(s("Table")), automatic);
    else if (!automatic)
        btnOpenClick();
}

void TDataSourceParadoxFrame::btnOpenClick()
{
    FileRequest request;
    request.caption = s("Open Paradox table");
    request.filter = s("Paradox tables (*.db *.DB *.Db)");
    const QStringList chosen = interaction().chooseFiles(request);
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen.first());
    // The chosen file's folder becomes the directory and its name up to the first dot the table:
    // /old/data/PRICES.DB gives /old/data and PRICES.
    load(info.absolutePath(), info.fileName().section(QLatin1Char('.'), 0, 0), false);
}

void TDataSourceParadoxFrame::load(const QString& directory, const QString& table, bool automatic)
{
    Q_UNUSED(automatic);
    ImportBusyCursor busy;
    btnNext()->setEnabled(false);
    m_tables->clear();
    // The previous source is dropped before the directory is reread; m_directory changes only once
    // a table was chosen.
    m_source.reset();
    const QString chosen = m_tables->load([&] { return import::ParadoxTable::tablesIn(directory); }, table);
    if (chosen.isEmpty())
        return;
    m_directory = directory;
    openTable(chosen);
}

void TDataSourceParadoxFrame::openTable(const QString& table)
{
    m_tables->model()->setSource(nullptr);
    // Rebuilt for every table; on failure m_source stays empty and Next is disabled.
    m_source.reset();
    try {
        m_source = std::make_unique<import::ParadoxSource>(m_directory, table);
        m_tables->showRows(m_source.get());
        btnNext()->setEnabled(true);
        setDefaultButton(btnNext());
    } catch (const import::ImportError& e) {
        btnNext()->setEnabled(false);
        ShowPlainMessage(e.message());
    }
}

void TDataSourceParadoxFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    // Nothing is written until a directory was loaded, and an empty current table keeps the stored
    // one.
    if (!def || m_directory.isEmpty())
        return;
    def->setSourceType(s("Paradox"));
    def->setSourceParameter(s("DatabaseName"), m_directory);
    if (const QString table = m_tables->currentTable(); !table.isEmpty())
        def->setSourceParameter(s("Table"), table);
}

} // namespace kiro
