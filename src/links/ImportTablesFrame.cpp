/*
 * Builds the table chooser that the database and directory pages share, plus the free helpers
 * those pages use. The chooser is a grid over a RowsModel with either a drop-down list or a tab
 * bar below the grid. A page calls load with a function that lists the tables; load fills the
 * chooser without emitting tableChosen. A later choice by the user emits tableChosen with the
 * table's text, and the page opens that table and passes its rows to showRows. The helpers create
 * the Open button, set up the grid, size its columns, reach Access or ODBC databases, check
 * remembered databases and show the wait cursor.
 */
#include "links/ImportTablesFrame.h"

#include "core/Interaction.h"
#include "core/Messages.h"
#include "import/Odbc.h"
#include "links/ImportSourcePages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kiro {

TImportTablesFrame::TImportTablesFrame(Choice choice, const QString& choiceName, const QString& gridName,
                                       QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = importGridView(this, gridName);
    m_model = new import::RowsModel(this);
    m_grid->setModel(m_model);
    // Only one of m_list and m_tabs is created and the other stays null; clear, load and
    // currentTable choose their mode by checking m_list.
    if (choice == Choice::List) {
        m_list = new QComboBox(this);
        m_list->setObjectName(choiceName);
        layout->addWidget(m_list);
        layout->addWidget(m_grid, 1);
        // QComboBox::activated fires only on a user's choice, so the addItems and setCurrentIndex
        // calls in load do not emit tableChosen.
        connect(m_list, &QComboBox::activated, this, [this] { Q_EMIT tableChosen(m_list->currentText()); });
    } else {
        m_tabs = new QTabBar(this);
        m_tabs->setObjectName(choiceName);
        m_tabs->setShape(QTabBar::RoundedSouth);
        // Hidden until load has at least one table to show; clear hides it again.
        m_tabs->hide();
        layout->addWidget(m_grid, 1);
        layout->addWidget(m_tabs);
        connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
            // An index of -1 means no tab is left; it names no table and is skipped.
            if (index >= 0)
                Q_EMIT tableChosen(m_tabs->tabText(index));
        });
    }
}

void TImportTablesFrame::clear()
{
    m_model->setSource(nullptr);
    if (m_list) {
        m_list->clear();
        return;
    }
    // The blocker stops tab removals from emitting currentChanged, and so tableChosen, as the
    // following tabs shift into place.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    m_tabs->hide();
}

QString TImportTablesFrame::load(const std::function<QStringList()>& list, const QString& table)
{
    clear();
    QStringList tables;
    try {
        // Only ImportError is caught and shown; any other exception reaches the caller with the
        // chooser already cleared.
        tables = list();
    } catch (const import::ImportError& e) {
        ShowPlainMessage(e.message());
        return {};
    }
    if (tables.isEmpty()) {
        MsgOK(QStringLiteral("No tables found!"));
        return {};
    }
    // The first table is the fallback when `table` is empty or not listed; with tables {"Orders",
    // "Customers"} and table "customers", the case-insensitive match gives index 1.
    qsizetype index = 0;
    for (qsizetype i = 0; i < tables.size(); ++i)
        if (tables[i].compare(table, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    if (m_list) {
        m_list->addItems(tables);
        m_list->setCurrentIndex(int(index));
    } else {
        // Blocked so that adding the first tab and setting the current index do not emit
        // tableChosen, as the page opens the returned table itself.
        const QSignalBlocker block(m_tabs);
        for (const QString& t : tables)
            m_tabs->addTab(t);
        m_tabs->setCurrentIndex(int(index));
        m_tabs->show();
    }
    // Safe to index: the empty list returned earlier, so index points into a non-empty list.
    return tables[index];
}

void TImportTablesFrame::showRows(import::IDataSource* rows)
{
    m_model->setSource(rows);
    if (!rows)
        return;
    // Fetches in the model's batches until 1000 rows or the end of the source, so rowCount can
    // pass 1000 by part of a batch; the loop below caps at 1000.
    while (m_model->rowCount() < 1000 && m_model->canFetchMore({}))
        m_model->fetchMore({});
    QList<int> characters;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // The header's text counts toward the width, so a column of short values still fits its
        // name.
        qsizetype widest = m_model->headerData(c, Qt::Horizontal).toString().size();
        for (int r = 0; r < std::min(m_model->rowCount(), 1000); ++r)
            widest = std::max(widest, m_model->index(r, c).data().toString().size());
        characters << int(widest);
    }
    fitImportColumns(m_grid, characters);
}

QString TImportTablesFrame::currentTable() const
{
    if (m_list)
        return m_list->currentText();
    return m_tabs->currentIndex() >= 0 ? m_tabs->tabText(m_tabs->currentIndex()) : QString();
}

QPushButton* addOpenButton(QWidget* page, QVBoxLayout* client)
{
    auto* b = new QPushButton(QStringLiteral("&Open ..."), page);
    b->setObjectName(QStringLiteral("btnOpen"));
    auto* row = new QHBoxLayout;
    row->addWidget(b);
    row->addStretch(1);
    client->addLayout(row);
    return b;
}

QTableView* importGridView(QWidget* parent, const QString& name)
{
    auto* grid = new QTableView(parent);
    grid->setObjectName(name);
    grid->verticalHeader()->setDefaultSectionSize(17);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return grid;
}

void fitImportColumns(QTableView* grid, const QList<int>& characters)
{
    const QFontMetrics metrics(grid->font());
    // The width of '0' serves as the width of every character.
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < characters.size(); ++c)
        grid->setColumnWidth(c, std::clamp(characters[c] * charWidth + 2 * grid->frameWidth() + 9, 45, 400));
}

QString databaseConnectionString(bool access, const QString& origin)
{
    return access ? import::odbc::accessConnectionString(origin) : import::odbc::dsnConnectionString(origin);
}

QStringList databaseTables(bool access, const QString& origin)
{
    import::odbc::Connection connection;
    if (access)
        connection.openAccess(origin);
    else
        connection.open(import::odbc::dsnConnectionString(origin), true);
    return connection.tables();
}

QString databaseParameter(bool access)
{
    return access ? QStringLiteral("DatabasePath") : QStringLiteral("OdbcSourceName");
}

QString rememberedDatabase(bool access, const QString& origin, const std::function<void()>& forget)
{
    // An empty origin returns empty without calling forget.
    if (origin.isEmpty())
        return {};
    // An Access origin must be an existing file; an ODBC origin must match one of the machine's
    // data source names exactly, case included.
    const bool present = access ? QFileInfo(origin).isFile() : import::odbc::dataSourceNames().contains(origin);
    if (present)
        return origin;
    // forget runs only when a database was named but is gone.
    forget();
    return {};
}

QString chooseDatabase(bool access, QWidget* parent)
{
    if (!access)
        return TdlgImportODBCAliases::choose(parent);
    FileRequest request;
    request.caption = QStringLiteral("Open Access database");
    request.filter = QStringLiteral("Access databases (*.mdb *.MDB *.Mdb)");
    // value(0) gives an empty string when the user cancels and no file comes back.
    return interaction().chooseFiles(request).value(0);
}

// Override cursors stack in QApplication, so each instance's destructor undoes only its own wait
// cursor, nested ones included.
ImportBusyCursor::ImportBusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

ImportBusyCursor::~ImportBusyCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace kiro
