/*
 * Shows log records in a dialog. On the left is a tree built from the given LogTreeNode values; on
 * the right is a read-only grid copied from the form data's shared "TableLogView" dataset. The
 * tree is filled once, on the first show. Each change of the tree's current item points that
 * dataset at the table for the item's depth, filters it by the item's id, and refills the grid.
 * ToolsViewLogs translates the dialog and runs it modally.
 */
#include "links/LogView.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "data/Log.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/FilterExpression.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace kiro {

namespace {

// These serve as both the grid's header titles and the dataset field names; fillGrid looks each
// one up by name, so this order is the grid's column order.
const char* const kColumns[] = {"Date", "Source", "Name", "Severity", "Description", "User", "Comment"};
constexpr int kIdRole = Qt::UserRole;

// Every method reaches the view through this call, so all of them reconfigure the one dataset held
// by the form data.
db::Dataset& logView(TFormData& data)
{
    return data.table(QStringLiteral("TableLogView"));
}

} // namespace

TdlgLogView::TdlgLogView(TFormData& data, QList<LogTreeNode> projects, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_projects(std::move(projects))
{
    setObjectName(QStringLiteral("dlgLogView"));
    setWindowTitle(QStringLiteral("Tools - Log"));
    resize(820, 460);

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    m_tree = new QTreeWidget(splitter);
    m_tree->setObjectName(QStringLiteral("dxTree"));
    m_tree->setHeaderHidden(true);
    m_grid = new QTableWidget(splitter);
    m_grid->setObjectName(QStringLiteral("dlgLogViewGrid"));
    m_grid->setColumnCount(int(std::size(kColumns)));
    QStringList titles;
    for (const char* c : kColumns)
        titles << QString::fromLatin1(c);
    m_grid->setHorizontalHeaderLabels(titles);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    splitter->addWidget(m_tree);
    splitter->addWidget(m_grid);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Close)->setObjectName(QStringLiteral("BtnClose"));
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { dxTreeChange(current); });
}

TdlgLogView::~TdlgLogView()
{
    // The view belongs to the data module: leave it closed and unfiltered.
    try {
        // Errors are swallowed here because a destructor must not throw.
        db::Dataset& log = logView(m_data);
        log.close();
        log.setFiltered(false);
        log.setFilter(QString());
    } catch (const db::DatabaseError&) {
    }
}

void TdlgLogView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show, so without this flag each re-show would clear and rebuild the
    // tree and lose the current item.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TdlgLogView::FormShow()
{
    m_tree->clear();
    // Built from nodes, not from the records: what the main tree hides stays
    // hidden here.
    std::function<void(QTreeWidgetItem*, const LogTreeNode&, int)> add = [&](QTreeWidgetItem* parent,
                                                                             const LogTreeNode& node, int level) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, node.caption);
        item->setIcon(0, node.icon);
        item->setData(0, kIdRole, node.id);
        // The recursion stops after level 2 (project 0, children 1, grandchildren 2), so the tree
        // never shows more than three levels and deeper nodes are dropped.
        if (level < 2) {
            for (const LogTreeNode& child : node.children)
                add(item, child, level + 1);
        }
    };
    for (const LogTreeNode& project : std::as_const(m_projects))
        add(nullptr, project, 0);
}

void TdlgLogView::dxTreeChange(QTreeWidgetItem* current)
{
    db::Dataset& log = logView(m_data);
    try {
        log.close();
        int level = 0;
        // The depth is counted by walking up the parents: a top-level item gives 0 and asks
        // tableComponent for 1, while a grandchild gives 2 and asks for 3.
        for (QTreeWidgetItem* p = current ? current->parent() : nullptr; p; p = p->parent())
            ++level;
        const QString table = logkind::tableComponent(level + 1);
        // With no current item, or no table for that depth, the dataset stays closed and fillGrid
        // shows an empty grid.
        if (current && !table.isEmpty()) {
            log.setTableName(m_data.table(table).tableName());
            log.setFilter(QStringLiteral("ParentID=") +
                          db::FilterExpression::quoted(current->data(0, kIdRole).toString()));
            log.setFiltered(true);
            log.open();
            log.first();
        }
    } catch (const db::DatabaseError& e) {
        // On a database error the message is shown and the dataset is closed, so the grid ends up
        // empty instead of showing stale rows.
        MsgOK(QStringLiteral("%s"), {e.message()});
        log.close();
    }
    fillGrid();
}

void TdlgLogView::fillGrid()
{
    db::Dataset& log = logView(m_data);
    m_grid->clearContents();
    // An inactive dataset means no selection or a failed open, so the grid gets zero rows.
    if (!log.isActive()) {
        m_grid->setRowCount(0);
        return;
    }
    // The field indices are resolved once per fill, not once per cell; a missing field name would
    // surface from fieldByName here.
    std::vector<int> fields;
    for (const char* c : kColumns)
        fields.push_back(log.fieldByName(QString::fromLatin1(c)).index());
    m_grid->setRowCount(log.recordCount());
    const QLocale locale;
    for (int row = 0; row < log.recordCount(); ++row) {
        for (int column = 0; column < int(fields.size()); ++column) {
            const QVariant value = log.rowValue(row, fields[size_t(column)]);
            // Date-time values use the short locale format; every other type uses QVariant's own
            // string conversion.
            const QString text = value.typeId() == QMetaType::QDateTime
                                     ? locale.toString(value.toDateTime(), QLocale::ShortFormat)
                                     : value.toString();
            m_grid->setItem(row, column, new QTableWidgetItem(text));
        }
    }
    m_grid->resizeColumnsToContents();
}

void ToolsViewLogs(TFormData& data, const QList<LogTreeNode>& projects, QWidget* parent)
{
    TdlgLogView dialog(data, projects, parent);
    TranslateForm(dialog);
    ExecDialog(dialog);
}

} // namespace kiro
