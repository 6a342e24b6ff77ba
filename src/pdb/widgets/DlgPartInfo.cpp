/*
 * Lists the stored parts of the current product, the current accessory, or a product with all its
 * accessories in a read-only grid. FormCreate makes the scratch table ItemList in the private
 * database while the dialog is built, and FormDestroy drops it when the dialog is destroyed.
 * SelectData empties that table, copies the matching rows from the projects database's ProdParts
 * or AccParts tables into it, reopens the dataset and then refills the grid from it. The grid's
 * text feeds the clipboard buttons, while printing and designing hand the template path to the
 * installed report runner.
 */
#include "pdb/widgets/DlgPartInfo.h"

#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/Query.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Short form for the file's Latin-1 literals.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// The grid's columns: field of ItemList and title.
const char* const kColumns[][2] = {
    {"Name", "Name"}, {"ItemNumber", "Number"}, {"Class", "Class"}, {"Comment", "Comment"}};

} // namespace

TDlgPartInfo::TDlgPartInfo(TFormData& data, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
{
    setObjectName(s("DlgPartInfo"));
    setWindowTitle(s("Item number information"));
    resize(640, 380);
    auto* layout = new QVBoxLayout(this);
    // Four columns, one for each entry of kColumns; fillGrid and the Class alignment rely on that
    // count and order.
    m_grid = new QTableWidget(0, 4, this);
    m_grid->setObjectName(s("DlgPartInfoGrid"));
    QStringList titles;
    for (const auto& c : kColumns)
        titles << s(c[1]);
    m_grid->setHorizontalHeaderLabels(titles);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    QPalette p = m_grid->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 225));
    m_grid->setPalette(p);
    // Key presses in the grid go through eventFilter first.
    m_grid->installEventFilter(this);
    layout->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    // Buttons are added to the row in call order and none takes Enter on its own; only OK is made
    // the default.
    auto button = [this, buttons](const char* name, const char* text) {
        auto* b = new QPushButton(s(text), this);
        b->setObjectName(s(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* ok = button("DlgPartInfoBtnOK", "OK");
    ok->setDefault(true);
    QPushButton* print = button("DlgPartInfoBtnPrint", "&Print");
    m_design = button("DlgPartInfoBtnDesign", "Design printout");
    m_copyRow = button("DlgPartInfoBtnCopyRow", "&Copy row");
    m_copyAll = button("DlgPartInfoBtnCopyAll", "Copy &all");
    // The stretch pushes Help to the far right of the row.
    buttons->addStretch(1);
    QPushButton* help = button("DlgPartInfoBtnHelp", "Help");
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(print, &QPushButton::clicked, this, &TDlgPartInfo::BtnPrintClick);
    connect(m_design, &QPushButton::clicked, this, &TDlgPartInfo::BtnDesignClick);
    connect(m_copyRow, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(rowText(m_grid->currentRow())); });
    connect(m_copyAll, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(allText()); });
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });

    // The scratch table exists as soon as construction ends, so SelectData can be called straight
    // away.
    FormCreate();
}

TDlgPartInfo::~TDlgPartInfo()
{
    FormDestroy();
}

void TDlgPartInfo::FormCreate()
{
    try {
        db::Connection& scratch = m_data.privateDatabase();
        scratch.createTable(schema::itemListTable(), true);
        m_itemList = std::make_unique<db::Dataset>(scratch, s("ItemList"));
        m_itemList->setName(s("TableItemList"));
    } catch (const db::DatabaseError& e) {
        // A null m_itemList marks the scratch table as unusable: SelectData returns at once and
        // FormDestroy drops nothing.
        m_itemList.reset();
        MsgOK(e.message());
    }
}

void TDlgPartInfo::FormDestroy()
{
    try {
        if (m_itemList) {
            // The dataset is closed and released before its table is dropped.
            m_itemList->close();
            m_itemList.reset();
            m_data.database(s("DatabasePrivate")).dropTable(s("ItemList"));
        }
    } catch (const db::DatabaseError&) {
        // The scratch database goes with the private directory anyway.
    }
}

void TDlgPartInfo::copyParts(const QString& table, const QString& marker, const QString& parentID)
{
    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    db::Connection& scratch = m_data.database(s("DatabasePrivate"));
    // The marker column's name differs by source table (XPart for product parts, Xpart for
    // accessory parts) and lands in ItemList's XPart; table and marker names are quoted by the
    // connection, and the parent ID is bound as a parameter.
    db::Query read(projects, s("SELECT Name, ItemNumber, Class, Comment, PartNo, %1, Added FROM %2 "
                               "WHERE ParentID = :id ORDER BY rowid")
                                 .arg(projects.quote(marker), projects.quote(table)));
    read.bindValue(s("id"), parentID);
    db::Query write(scratch, s("INSERT INTO ItemList (Name, ItemNumber, Class, Comment, PartNo, XPart, Added) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // Each source row becomes one new ItemList row, in rowid order, so repeated calls append; the
    // seven selected columns map by position onto the seven insert values.
    for (read.open(); !read.eof(); read.next()) {
        // Clearing the bindings keeps no value over from the previous row.
        write.clearBindings();
        for (int c = 0; c < 7; ++c)
            write.bindValue(c, read.field(c).value());
        write.execSql();
    }
}

void TDlgPartInfo::SelectData(int kind)
{
    // Without a scratch table nothing happens and the grid keeps its rows.
    if (!m_itemList)
        return;
    try {
        // The dataset is closed before its table is emptied and refilled, and reopened at the end
        // so it sees the new rows.
        m_itemList->close();
        db::Connection& scratch = m_data.database(s("DatabasePrivate"));
        scratch.exec(s("DELETE FROM ItemList"));
        db::Dataset& products = m_data.table(s("TableProducts"));
        db::Dataset& accessories = m_data.table(s("TableAccessories"));
        // AccessoryParts takes the current accessory; ProductParts, ProductWithAccessories and any
        // other value take the current product. An inactive or empty source table leaves ItemList
        // empty.
        if (kind == AccessoryParts) {
            if (accessories.isActive() && !accessories.isEmpty())
                copyParts(s("AccParts"), s("Xpart"), accessories.fieldByName(s("ID")).asString());
        } else if (products.isActive() && !products.isEmpty()) {
            const QString productID = products.fieldByName(s("ID")).asString();
            copyParts(s("ProdParts"), s("XPart"), productID);
            if (kind == ProductWithAccessories) {
                db::Query acc(m_data.database(s("DatabaseProjects")),
                              s("SELECT ID FROM Accessories WHERE ProductID = :id ORDER BY \"Order\""));
                acc.bindValue(s("id"), productID);
                // The accessory IDs are all collected before any copying, so the reading query has
                // finished when the inserts run.
                QStringList ids;
                for (acc.open(); !acc.eof(); acc.next())
                    ids << acc.field(0).asString();
                // Accessory parts follow the product's own parts, accessory by accessory in their
                // "Order".
                for (const QString& id : ids)
                    copyParts(s("AccParts"), s("Xpart"), id);
            }
        }
        m_itemList->open();
        m_itemList->first();
    } catch (const db::DatabaseError& e) {
        MsgOK(e.message());
    }
    // Runs after a database error too, showing whatever the dataset then holds, or nothing if it
    // stayed closed.
    fillGrid();
}

void TDlgPartInfo::fillGrid()
{
    // The grid is emptied first, so an inactive dataset leaves an empty grid.
    m_grid->setRowCount(0);
    if (!m_itemList || !m_itemList->isActive())
        return;
    // The current record is remembered and restored after the walk over all records.
    const auto bookmark = m_itemList->recNo();
    int row = 0;
    for (m_itemList->first(); !m_itemList->eof(); m_itemList->next(), ++row) {
        m_grid->insertRow(row);
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(m_itemList->fieldByName(s(kColumns[c][0])).asString());
            // Column 2 is Class, shown centred.
            if (c == 2)
                item->setTextAlignment(Qt::AlignCenter);
            m_grid->setItem(row, c, item);
        }
    }
    if (bookmark >= 0)
        m_itemList->setRecNo(bookmark);
    // The first cell is selected only when at least one row was added.
    if (row > 0)
        m_grid->setCurrentCell(0, 0);
    m_grid->resizeColumnsToContents();
}

int TDlgPartInfo::rowCount() const
{
    return m_grid->rowCount();
}

QString TDlgPartInfo::rowText(int row) const
{
    // Out-of-range rows, including -1 for no current row, give an empty string; a cell without an
    // item counts as an empty field.
    if (row < 0 || row >= m_grid->rowCount())
        return QString();
    QStringList fields;
    for (int c = 0; c < m_grid->columnCount(); ++c)
        fields << (m_grid->item(row, c) ? m_grid->item(row, c)->text() : QString());
    return fields.join(QLatin1Char('\t'));
}

QString TDlgPartInfo::allText() const
{
    QStringList lines;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        lines << rowText(r);
    // Rows are joined by newlines with no trailing one; an empty grid gives an empty string.
    return lines.join(QLatin1Char('\n'));
}

QString TDlgPartInfo::templatePath()
{
    QString name = settings().printouts().ItemNumberList;
    // An empty setting falls back to ItemList.QR2.
    if (name.isEmpty())
        name = s("ItemList.QR2");
    // Only a relative name without a slash gets the printout folder put in front: "Parts.QR2"
    // becomes printoutDir() + "Parts.QR2", while "sub/Parts.QR2" stays as it is. No separator is
    // added between the two.
    if (QFileInfo(name).isRelative() && !name.contains(QLatin1Char('/')))
        name = app().printoutDir() + name;
    return name;
}

void TDlgPartInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Design printout is shown only in Champion mode; Copy row needs one row and Copy all at least
    // two, judged at the moment the dialog is shown.
    m_design->setVisible(app().appMode() == AppContext::Champion);
    m_copyRow->setEnabled(rowCount() >= 1);
    m_copyAll->setEnabled(rowCount() >= 2);
}

void TDlgPartInfo::BtnPrintClick()
{
    // With a runner installed, printing passes false for design; without one the user only gets a
    // message.
    if (m_report)
        m_report(templatePath(), false);
    else
        ShowPlainMessage(s("Printing the item numbers is not available in this version."));
}

void TDlgPartInfo::BtnDesignClick()
{
    const QString path = templatePath();
    // Designing needs the template file to exist; otherwise message "5" is shown with the path and
    // no runner is called.
    if (!QFileInfo::exists(path)) {
        MsgOK(s("5"), {path});
        return;
    }
    if (m_report)
        m_report(path, true);
    else
        ShowPlainMessage(s("Designing printouts is not available in this version."));
}

bool TDlgPartInfo::eventFilter(QObject* watched, QEvent* event)
{
    // GridPreventAdding: the grid never grows from the keyboard.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Insert is swallowed, so no row can be added.
        if (key->key() == Qt::Key_Insert)
            return true;
        // Down on the last row is swallowed, so the grid never moves past it.
        if (key->key() == Qt::Key_Down && m_grid->currentRow() >= m_grid->rowCount() - 1)
            return true;
        // Tab moves one cell right and wraps to the first column of the next row, staying on the
        // last row at the end; Shift+Tab keeps the default. In a 3-row grid at (2, 3), Tab goes to
        // (2, 0). With no current cell, row stays -1 and nothing moves.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)) {
            int row = m_grid->currentRow();
            int col = m_grid->currentColumn() + 1;
            if (col >= m_grid->columnCount()) {
                col = 0;
                row = std::min(row + 1, m_grid->rowCount() - 1);
            }
            if (row >= 0)
                m_grid->setCurrentCell(row, col);
            // Tab is always consumed, so focus never leaves the grid through it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kiro
