#pragma once

#include "import/RowsModel.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;
class QTabBar;
class QTableView;
class QVBoxLayout;

namespace kiro {

// What the database and directory pages of both sides show: the tables of
// a database (a drop-down list) or of a directory (tabs below the grid) and
// the chosen one in a grid. The page names the parts as the user's old
// definitions and translations know them.
class TImportTablesFrame : public QWidget {
    Q_OBJECT
public:
    enum class Choice { List, Tabs };
    TImportTablesFrame(Choice choice, const QString& choiceName, const QString& gridName, QWidget* parent);

    // Lists the tables with `list` and shows them, `table` chosen when it is
    // among them (in any case), else the first; the chosen one, or empty with
    // the user told why ("No tables found!", or the reason they could not be
    // listed). Nothing is opened: the page does that.
    QString load(const std::function<QStringList()>& list, const QString& table);
    void clear();
    QString currentTable() const;
    // Shows a table's rows (null clears), the columns as wide as the header
    // and the first 1 000 rows need. Throws ImportError as RowsModel does.
    void showRows(import::IDataSource* rows);

    QComboBox* list() const { return m_list; }
    QTabBar* tabs() const { return m_tabs; }
    QTableView* grid() const { return m_grid; }
    import::RowsModel* model() const { return m_model; }

Q_SIGNALS:
    // The user chose another table.
    void tableChosen(const QString& table);

private:
    QComboBox* m_list = nullptr;
    QTabBar* m_tabs = nullptr;
    QTableView* m_grid;
    import::RowsModel* m_model;
};

// "&Open ..." on a row of its own below what `client` holds.
QPushButton* addOpenButton(QWidget* page, QVBoxLayout* client);

// A grid of rows the user looks at but does not edit.
QTableView* importGridView(QWidget* parent, const QString& name);
// Column widths from the characters of each column's widest text, as the
// grid's font draws them, within sensible bounds.
void fitImportColumns(QTableView* grid, const QList<int>& characters);

// A database of the Access and ODBC pages: an Access file by its path, a
// data source by its name.
QString databaseConnectionString(bool access, const QString& origin);
QStringList databaseTables(bool access, const QString& origin);
// The definition's parameter naming that database.
QString databaseParameter(bool access);
// The database a definition names, or empty when that Access file or data
// source is gone: the page then forgets it (`forget`) and asks again.
QString rememberedDatabase(bool access, const QString& origin, const std::function<void()>& forget);
// "&Open ...": an Access file or a data source the user picks; empty when
// cancelled.
QString chooseDatabase(bool access, QWidget* parent);

// The wait cursor while a page reads.
struct ImportBusyCursor {
    ImportBusyCursor();
    ~ImportBusyCursor();
    ImportBusyCursor(const ImportBusyCursor&) = delete;
    ImportBusyCursor& operator=(const ImportBusyCursor&) = delete;
};

} // namespace kiro
