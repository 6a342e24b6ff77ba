/*
 * Picks products from three catalogues (Spares, External and PDB), each on its own tab with a
 * search box and a result grid, into a selected list that the caller reads after the dialog
 * closes. search runs a SELECT on the page's table, filtered by a case-folded LIKE over five
 * fields, and keeps each column's field name in FieldRole and formatted cells' raw values in
 * ValueRole. AddItem copies the current row into the selected list by those field names, and
 * selectedLines turns the list into tab-separated lines with plain numbers for kind and price. The
 * default button follows the focus.
 */
#include "pdb/widgets/FrmQuickProd.h"

#include "core/Messages.h"
#include "links/DlgExtProds.h"
#include "tree/TreeImages.h"

#include <functional>
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Query.h"
#include "pdb/DataPDB.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

// One tab: its object-name stem, its tab caption, its database table and the five fields the
// search text is matched against.
struct PageDef {
    const char* name;
    const char* caption;
    const char* table;
    const char* fields[5];
};

// An entry's position is the page index used alike for kKindWords, kKindImages, m_edits, m_grids
// and m_searchButtons.
const PageDef kPages[3] = {
    {"Spares", "Spares", "Spares", {"Name", "Description", "Group", "Segment", "Supplier"}},
    {"External", "External", "ExternalProducts", {"Name", "Description", "Group", "Segment", "Supplier"}},
    {"PDB", "PDB", "PDBProducts", {"Name", "Description", "Item", "Code", "Supplier"}},
};

// Column positions in the selected list; ColCount is their number.
enum SelectedColumn { ColType, ColName, ColDescription, ColSupplier, ColPrice, ColCurrency, ColCode, ColCount };

// The selected list keeps the price as a number beside its formatted text,
// and the kind as the number the product creation reads beside its word.
constexpr int ValueRole = Qt::UserRole + 1;
// Thousands separator and two decimals, with a minus sign for negatives, as read by FormatFloat.
constexpr const char* kPriceFormat = ",0.00;-,0.00";
const char* const kKindWords[3] = {"Spare", "External", "PDB"};
// The kinds' images, as the project tree shows such items.
const int kKindImages[3] = {TreeImage::Spare, TreeImage::External, TreeImage::ProductPDB};

// The titles are translated; each column keeps its field's name beside them.
constexpr int FieldRole = Qt::UserRole;

// Finds a row's cell by the field name kept in the header's FieldRole, compared without case, so
// it works whatever the translated title says; nullptr when no column has that field or the row
// has no item there.
const QTableWidgetItem* cellItem(const QTableWidget& grid, int row, const char* column)
{
    for (int c = 0; c < grid.columnCount(); ++c)
        if (grid.horizontalHeaderItem(c) && grid.horizontalHeaderItem(c)->data(FieldRole).toString().compare(
                                                QLatin1String(column), Qt::CaseInsensitive) == 0)
            return grid.item(row, c);
    return nullptr;
}

QString cell(const QTableWidget& grid, int row, const char* column)
{
    const QTableWidgetItem* item = cellItem(grid, row, column);
    // A missing column reads as an empty string, as Code does on a page without that field.
    return item ? item->text() : QString();
}

// A cell's value as read from the database (the text may be formatted).
QVariant cellValue(const QTableWidget& grid, int row, const char* column)
{
    const QTableWidgetItem* item = cellItem(grid, row, column);
    if (!item)
        return {};
    const QVariant value = item->data(ValueRole);
    // Cells without a raw value in ValueRole give their text instead.
    return value.isValid() ? value : QVariant(item->text());
}

// One column of a page: the field read, its title and how its text is made.
struct PageColumn {
    // The field the query selects: a catalogue column's key field if it has one, else its field.
    QString field;
    QString title;
    // At or below zero no minimum width applies; search widens a column to a positive width after
    // fitting it to its contents.
    int width = -1;
    // Empty for plain columns; when set, the cell shows its result and keeps the raw value beside
    // it.
    std::function<QString(const QVariant&)> format;
};

} // namespace

TfrmQuickProd::TfrmQuickProd(TFormData& data, TFormDataPDB& dataPDB, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_dataPDB(dataPDB)
{
    setObjectName(QStringLiteral("frmQuickProd"));
    setWindowTitle(QStringLiteral("QuickProducts"));
    resize(860, 600);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pgcQuickProd"));
    // Each page's lambdas capture its index p, so its button and search box always search their
    // own page.
    for (int p = 0; p < 3; ++p) {
        const QString stem = QString::fromLatin1(kPages[p].name);
        auto* page = new QWidget(m_pages);
        page->setObjectName(QStringLiteral("tabQuickProd") + stem);
        auto* v = new QVBoxLayout(page);
        auto* h = new QHBoxLayout;
        m_edits[p] = new QLineEdit(page);
        m_edits[p]->setObjectName(QStringLiteral("edt") + stem + QStringLiteral("Search"));
        h->addWidget(m_edits[p], 1);
        m_searchButtons[p] = new QPushButton(QStringLiteral("Search"), page);
        m_searchButtons[p]->setObjectName(QStringLiteral("btn") + stem + QStringLiteral("Search"));
        h->addWidget(m_searchButtons[p]);
        v->addLayout(h);
        m_grids[p] = new QTableWidget(page);
        m_grids[p]->setObjectName(QStringLiteral("grid") + stem);
        m_grids[p]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_grids[p]->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_grids[p]->setSelectionMode(QAbstractItemView::SingleSelection);
        m_grids[p]->verticalHeader()->setVisible(false);
        v->addWidget(m_grids[p], 1);
        m_pages->addTab(page, QString::fromLatin1(kPages[p].caption));
        connect(m_searchButtons[p], &QPushButton::clicked, this, [this, p] { search(p); });
        connect(m_edits[p], &QLineEdit::returnPressed, this, [this, p] { search(p); });
        // A double click adds the current row of the current page, which is the page holding the
        // clicked grid.
        connect(m_grids[p], &QTableWidget::cellDoubleClicked, this, [this](int, int) { AddItem(); });
    }
    // The dialog opens on the PDB page.
    m_pages->setCurrentIndex(PagePDB);
    layout->addWidget(m_pages, 3);

    auto* commands = new QHBoxLayout;
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setObjectName(QStringLiteral("btnQuickProdAdd"));
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);
    remove->setObjectName(QStringLiteral("btnQuickProdRemove"));
    auto* removeAll = new QPushButton(QStringLiteral("Remove all"), this);
    removeAll->setObjectName(QStringLiteral("btnQuickProdRemoveAll"));
    commands->addWidget(m_add);
    commands->addWidget(remove);
    commands->addWidget(removeAll);
    commands->addStretch(1);
    layout->addLayout(commands);

    m_selected = new QTreeWidget(this);
    m_selected->setObjectName(QStringLiteral("dxTreeListQuickProdSelected"));
    m_selected->setRootIsDecorated(false);
    m_selected->setColumnCount(ColCount);
    m_selected->setHeaderLabels({QStringLiteral("Type"), QStringLiteral("Name"), QStringLiteral("Description"),
                                 QStringLiteral("Supplier"), QStringLiteral("Price"), QStringLiteral("Currency"),
                                 QStringLiteral("Code")});
    // Sorting by name places added items among the others rather than at the end.
    m_selected->setSortingEnabled(true);
    m_selected->sortByColumn(ColName, Qt::AscendingOrder);
    layout->addWidget(m_selected, 2);

    auto* bottom = new QHBoxLayout;
    m_documents = new QCheckBox(QStringLiteral("Include &documents"), this);
    m_documents->setObjectName(QStringLiteral("chkQuickProdDocuments"));
    m_techData = new QCheckBox(QStringLiteral("Include &technical data"), this);
    m_techData->setObjectName(QStringLiteral("chkQuickProdTechData"));
    bottom->addWidget(m_documents);
    bottom->addWidget(m_techData);
    bottom->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnQuickProdOK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnQuickProdCancel"));
    bottom->addWidget(m_ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    // No button takes Enter on its own; focusChanged makes one the default at a time.
    for (QPushButton* b : {m_add, remove, removeAll, m_ok, cancel})
        b->setAutoDefault(false);
    for (QPushButton* b : m_searchButtons)
        b->setAutoDefault(false);

    connect(m_add, &QPushButton::clicked, this, &TfrmQuickProd::AddItem);
    connect(remove, &QPushButton::clicked, this, &TfrmQuickProd::RemoveItem);
    connect(removeAll, &QPushButton::clicked, this, &TfrmQuickProd::RemoveAll);
    connect(m_selected, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { RemoveItem(); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Listens to application-wide focus changes; focusChanged ignores those outside this dialog.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });

    // The lists are there before the dialog is shown, so that a caller (or
    // a test) that picks before showing sees what the user would.
    FormShow();
}

void TfrmQuickProd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        // The titles are translated by now; the columns fit them too.
        for (QTableWidget* grid : m_grids)
            grid->resizeColumnsToContents();
        for (int c = 0; c < m_selected->columnCount(); ++c)
            m_selected->resizeColumnToContents(c);
        // Only the first show fits the columns and puts focus in the current page's search box.
        m_edits[m_pages->currentIndex()]->setFocus();
    }
}

void TfrmQuickProd::FormShow()
{
    // Each page searches with its still-empty text, listing its whole table, and the selected list
    // is emptied.
    for (int p = 0; p < 3; ++p)
        search(p);
    RemoveAll();
}

bool TfrmQuickProd::search(int page)
{
    const PageDef& def = kPages[page];
    QTableWidget* grid = m_grids[page];
    // A search keeps the titles the columns were given (translated).
    QStringList titles;
    for (int c = 0; c < grid->columnCount(); ++c)
        titles << (grid->horizontalHeaderItem(c) ? grid->horizontalHeaderItem(c)->text() : QString());
    grid->clear();
    grid->setRowCount(0);
    grid->setColumnCount(0);
    const QString table = QString::fromLatin1(def.table);
    // Unicode case folding on both sides: "ström" finds "STRÖM".
    const QString text = m_edits[page]->text().toCaseFolded();
    // The catalogues show the columns of their own dialog; the PDB list all
    // its fields but the version mark.
    QList<PageColumn> columns;
    if (page != PagePDB) {
        // Catalogue pages select only the catalogue dialog's columns, by key field where one is
        // given; the PDB page leaves the list empty and so selects everything.
        for (const GridColumn& c : CatalogueGridColumns(m_data))
            columns.append({c.keyField.isEmpty() ? c.field : c.keyField, c.title, c.width, c.format});
    }
    QStringList selected;
    for (const PageColumn& c : columns)
        selected << QStringLiteral("\"%1\"").arg(c.field);
    QString sql = QStringLiteral("SELECT %1 FROM \"%2\"")
                      .arg(selected.isEmpty() ? QStringLiteral("*") : selected.join(QLatin1Char(',')), table);
    // An empty search text adds no WHERE clause, so every row is listed.
    if (!text.isEmpty()) {
        QStringList conditions;
        // The same :t parameter serves all five OR-ed conditions.
        for (const char* field : def.fields)
            conditions << QStringLiteral("(casefold(\"%1\".\"%2\") LIKE :t)").arg(table, QString::fromLatin1(field));
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" OR "));
    }
    try {
        db::Connection& connection = page == PagePDB
                                         ? m_dataPDB.DatabasePDB()
                                         : m_data.database(page == PageSpares ? QStringLiteral("DatabaseSpares")
                                                                              : QStringLiteral("DatabaseExternal"));
        // A closed database leaves the grid empty and reports failure without a message.
        if (!connection.isOpen())
            return false;
        db::Query query(connection, sql);
        if (!text.isEmpty())
            // "%" and "_" in the text are wildcards, as the users know them.
            query.bindValue(QStringLiteral("t"), QStringLiteral("%") + text + QStringLiteral("%"));
        query.open();
        const QStringList names = query.fieldNames();
        grid->setColumnCount(int(names.size()));
        for (int c = 0; c < names.size(); ++c) {
            // A new title is the catalogue column's title by position, or else the field name;
            // saved titles win when their count matches, so 7 translated titles for 7 fields stay.
            const QString given = c < columns.size() ? columns.at(c).title : names.at(c);
            auto* title = new QTableWidgetItem(titles.size() == names.size() ? titles.at(c) : given);
            title->setData(FieldRole, names.at(c));
            grid->setHorizontalHeaderItem(c, title);
            // The table's version mark is no product data.
            grid->setColumnHidden(c, names.at(c).compare(QLatin1String("DBVer"), Qt::CaseInsensitive) == 0);
        }
        int row = 0;
        for (; !query.eof(); query.next(), ++row) {
            grid->insertRow(row);
            for (int c = 0; c < names.size(); ++c) {
                db::Field field = query.field(c);
                auto* item = new QTableWidgetItem;
                // Flags (deliverable in 24 hours) are check marks, not words.
                if (field.type() == db::FieldType::Boolean) {
                    item->setCheckState(field.asBoolean() ? Qt::Checked : Qt::Unchecked);
                } else if (c < columns.size() && columns.at(c).format) {
                    item->setText(columns.at(c).format(field.value()));
                    item->setData(ValueRole, field.value());
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                } else {
                    item->setText(field.asString());
                }
                grid->setItem(row, c, item);
            }
        }
        // The first row is selected so that Add works at once after a search.
        if (row > 0)
            grid->setCurrentCell(0, 0);
        grid->resizeColumnsToContents();
        // Positive catalogue widths act as minimums after the columns are fitted to their
        // contents.
        for (int c = 0; c < columns.size() && c < grid->columnCount(); ++c)
            if (columns.at(c).width > 0)
                grid->setColumnWidth(c, qMax(grid->columnWidth(c), columns.at(c).width));
        return true;
    } catch (const db::DatabaseError& e) {
        MsgOK(e.message());
        return false;
    }
}

void TfrmQuickProd::AddItem()
{
    const int page = m_pages->currentIndex();
    const QTableWidget* grid = m_grids[page];
    const int row = grid->currentRow();
    // Without a current row nothing is added.
    if (row < 0 || row >= grid->rowCount())
        return;
    bool ok = false;
    const QVariant value = cellValue(*grid, row, "Price");
    // A price held as text is trimmed and parsed with the C locale, so "1234.50" reads as 1234.5;
    // other values convert directly. A failed conversion, or a page without a Price column, gives
    // 0.
    const double price = value.typeId() == QMetaType::QString ? QLocale::c().toDouble(value.toString().trimmed(), &ok)
                                                             : value.toDouble(&ok);
    auto* item = new QTreeWidgetItem;
    // The kind is an image; its word is the tooltip.
    item->setIcon(ColType, TreeNodeIcon(kKindImages[page]));
    item->setToolTip(ColType, QString::fromLatin1(kKindWords[page]));
    // The page index is stored as the kind, which selectedLines writes out.
    item->setData(ColType, ValueRole, page);
    item->setText(ColName, cell(*grid, row, "Name"));
    item->setText(ColDescription, cell(*grid, row, "Description"));
    item->setText(ColSupplier, cell(*grid, row, "Supplier"));
    item->setText(ColPrice, FormatFloat(QString::fromLatin1(kPriceFormat), ok ? price : 0.0));
    item->setData(ColPrice, ValueRole, ok ? price : 0.0);
    item->setTextAlignment(ColPrice, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(ColCurrency, cell(*grid, row, "Currency"));
    // Only PDB items carry a code.
    item->setText(ColCode, page == PagePDB ? cell(*grid, row, "Code") : QString());
    m_selected->addTopLevelItem(item);
    m_selected->setCurrentItem(item);
    // A chosen item shows its whole name and price; a long description
    // stops at a third of the list and shows the rest in its tooltip.
    const int widest = qMax(m_selected->viewport()->width() / 3, 120);
    for (int c = 0; c < m_selected->columnCount(); ++c) {
        const int before = m_selected->columnWidth(c);
        m_selected->resizeColumnToContents(c);
        m_selected->setColumnWidth(c, qMax(before, qMin(m_selected->columnWidth(c), widest)));
    }
    // The tooltip holds the full description, which may be cut off by the column width.
    item->setToolTip(ColDescription, item->text(ColDescription));
}

void TfrmQuickProd::RemoveItem()
{
    // Removes the current item from the list; with no current item, nothing is removed.
    delete m_selected->currentItem();
}

void TfrmQuickProd::RemoveAll()
{
    m_selected->clear();
}

QStringList TfrmQuickProd::selectedLines() const
{
    QStringList lines;
    for (int i = 0; i < m_selected->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_selected->topLevelItem(i);
        QStringList fields;
        for (int c = 0; c < ColCount; ++c)
            // The kind and the price go over as plain numbers: the word and
            // the formatted text (thousands separators) would not read back.
            fields << (c == ColType    ? QString::number(item->data(ColType, ValueRole).toInt())
                       : c == ColPrice ? QString::number(item->data(ColPrice, ValueRole).toDouble(), 'f', 2)
                                       : item->text(c));
        lines << fields.join(QLatin1Char('\t'));
    }
    return lines;
}

bool TfrmQuickProd::includeDocuments() const
{
    return m_documents->isChecked();
}

bool TfrmQuickProd::includeTechData() const
{
    return m_techData->isChecked();
}

void TfrmQuickProd::setDefaultButton(QPushButton* button)
{
    // Exactly the given button becomes the default among all child buttons; nullptr leaves none.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setDefault(b == button);
}

void TfrmQuickProd::focusChanged(QWidget* now)
{
    // Focus moving to nothing or to another window leaves the default as it was.
    if (!now || now->window() != this)
        return;
    for (int p = 0; p < 3; ++p) {
        if (now == m_grids[p] || m_grids[p]->isAncestorOf(now)) {
            setDefaultButton(m_add);
            return;
        }
        if (now == m_edits[p]) {
            setDefaultButton(m_searchButtons[p]);
            return;
        }
    }
    if (now == m_selected || m_selected->isAncestorOf(now))
        setDefaultButton(m_ok);
    else
        setDefaultButton(nullptr);
}

} // namespace kiro
