/*
 * Helpers that give the pages' data grids their shared behaviour. They provide column factories
 * that colour, format and parse fields, row and cell painting, picking alternatives through
 * TDlgAltProdAcc, header clicks that set project factors, lookup columns filled from a popup list,
 * removing columns whose titles are dragged out, and copying grid text. The Connect functions,
 * LookupPickColumn, RemoveColumnsDraggedOut and PopupGrid attach handlers, filters or menus tied
 * to the one grid they are given. The write paths follow one order: check that the dataset is
 * active and not empty, enter edit only if not already editing, set the field, post, and report
 * whether it was stored.
 */
#include "tree/pages/GridBehaviour.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "controls/FieldLink.h"
#include "controls/ThmDBGrid.h"
#include "data/Formula.h"
#include "db/DataSource.h"
#include "db/Dataset.h"
#include "dialogs/OptDiscMarg.h"
#include "tree/pages/DlgAltProdAcc.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Uses the Active group of the application palette, so the colours follow the theme rather than
// any one widget's palette.
QColor paletteColor(QPalette::ColorRole role)
{
    return QApplication::palette().color(QPalette::Active, role);
}

} // namespace

// --- colours ---------------------------------------------------------------------------------------

QColor ReadOnlyColor()
{
    // Read-only cells use the tooltip base colour, editable cells the base colour, and check boxes
    // the button colour.
    return paletteColor(QPalette::ToolTipBase);
}

QColor EditableColor()
{
    return paletteColor(QPalette::Base);
}

QColor CheckBoxColor()
{
    return paletteColor(QPalette::Button);
}

GridColumn PageColumn(const QString& field, const QString& title, bool readOnly, int width)
{
    // The colour follows the read-only flag, so fixed and editable cells can be told apart at a
    // glance.
    GridColumn c = GridColumn::of(field, title, width);
    c.readOnly = readOnly;
    c.color = readOnly ? ReadOnlyColor() : EditableColor();
    return c;
}

GridColumn CheckColumn(const QString& field, const QString& title, bool readOnly, int width)
{
    GridColumn c = GridColumn::of(field, title, width);
    c.readOnly = readOnly;
    c.color = CheckBoxColor();
    return c;
}

GridColumn NumberColumn(const QString& field, const QString& title, bool readOnly, const char* picture, int width)
{
    GridColumn c = PageColumn(field, title, readOnly, width);
    const QString format = QString::fromLatin1(picture);
    // Null or invalid values show as empty text, numbers go through FormatFloat with the column's
    // picture, and non-numeric values are shown unchanged.
    c.format = [format](const QVariant& value) -> QString {
        if (value.isNull() || !value.isValid())
            return {};
        bool ok = false;
        const double number = value.toDouble(&ok);
        return ok ? FormatFloat(format, number) : value.toString();
    };
    // Only editable columns parse typed text, which they do through TypedPriceInput with the
    // column's field name.
    if (!readOnly) {
        c.input = [field](const QString& typed) { return TFormData::TypedPriceInput(field, typed); };
    }
    return c;
}

GridColumn PriceTextColumn(const QString& field, const QString& title, bool readOnly, const char* picture, int width)
{
    GridColumn c = NumberColumn(field, title, readOnly, picture, width);
    // The value is text, and right alignment makes it line up with the number columns.
    c.alignment = Qt::AlignRight | Qt::AlignVCenter;
    const QString format = QString::fromLatin1(picture);
    // The stored text is parsed first: text that parses as a number is formatted with the picture,
    // and any other text is shown as it is.
    c.format = [format](const QVariant& value) -> QString {
        const QString text = value.toString();
        const std::optional<double> number = toNumber(text);
        return number ? FormatFloat(format, *number) : text;
    };
    if (!readOnly) {
        // Typed text is parsed as in a number column and then stored back as text through
        // toNumberText; unparsable input gives an invalid QVariant.
        c.input = [field](const QString& typed) -> QVariant {
            const QVariant v = TFormData::TypedPriceInput(field, typed);
            return v.isValid() ? QVariant(toNumberText(v.toDouble())) : QVariant();
        };
    }
    return c;
}

// --- keys ------------------------------------------------------------------------------------------

void GridPreventAdding(ThmDBGrid& grid)
{
    grid.setPreventAdding(true);
    // The Tabs option is added on top of preventing new rows.
    grid.setOptions(grid.options() | ThmDBGrid::Option::Tabs);
}

// --- drawing ---------------------------------------------------------------------------------------

QColor AltAddRowColor(const ThmDBGrid& grid, int row)
{
    // AddOption is checked before Alternate, so a row with both flags gets the add-option colour;
    // an invalid QColor means the row has no special colour.
    if (grid.rowValue(row, s("AddOption")).toBool())
        return kAddOptionTextColor;
    if (grid.rowValue(row, s("Alternate")).toBool())
        return kAlternateTextColor;
    return {};
}

void DrawAltAddGrid(ThmDBGrid& grid)
{
    // The handler captures the grid's address, which stays valid because the grid owns the
    // handler.
    grid.setRowColorHandler([g = &grid](int row) { return AltAddRowColor(*g, row); });
}

void DrawTechDataGrid(ThmDBGrid& grid)
{
    grid.setOnDrawCell([](ThmDBGrid& g, QPainter& painter, QStyleOptionViewItem& option, const QModelIndex& index) {
        const QString field = g.gridColumn(index.column()).field;
        const int row = index.row();
        const bool user = g.rowValue(row, s("User")).toBool();
        const bool pdb = g.rowValue(row, s("PDB")).toBool();
        const bool unitColumn = field == QLatin1String("_UNIT");
        const bool noUnit = unitColumn && g.rowValue(row, s("_UNIT")).toString().trimmed().isEmpty();
        // Info cells are the unit and property of a user's own row and the Value of a PDB row that
        // is not the user's.
        const bool info = (user && (unitColumn || field == QLatin1String("_PROP"))) ||
                          (!user && pdb && field == QLatin1String("Value"));
        // Info cells and unit cells left empty both get the read-only background.
        if (info || noUnit)
            option.backgroundBrush = ReadOnlyColor();
        // A property the language table does not know (the user's own)
        // shows as it was typed.
        if (field == QLatin1String("_PROP") && option.text.isEmpty())
            option.text = g.rowValue(row, s("Property")).toString();
        // The default drawing comes first, so the diagonal line of an empty unit cell is drawn on
        // top of it.
        g.defaultDrawCell(painter, option);
        if (noUnit) {
            painter.setPen(option.palette.color(QPalette::Text));
            painter.drawLine(option.rect.topLeft(), option.rect.bottomRight());
        }
    });
}

// --- alternatives ----------------------------------------------------------------------------------

bool GridAlternate(TFormData& data, ThmDBGrid& grid, int column, QWidget* parent)
{
    // Only the _ALTER_PROD and _ALTER_ACC columns act; any other column returns false without
    // touching data.
    if (column < 0 || column >= grid.columns().size())
        return false;
    const QString field = grid.gridColumn(column).field;
    const bool products = field == QLatin1String("_ALTER_PROD");
    if (!products && field != QLatin1String("_ALTER_ACC"))
        return false;
    db::Dataset* items = grid.dataset();
    if (!items || !items->isActive() || items->isEmpty())
        return false;
    db::Dataset& candidates = data.table(products ? s("TableAltProducts") : s("TableAltAccessories"));
    db::DataSource& candidateSource = data.source(products ? s("SourceAltProducts") : s("SourceAltAccessories"));
    bool stored = false;
    runGuarded([&] {
        // A pending edit of the item is posted first; if that fails, nothing else happens.
        if (!items->checkBrowseMode())
            return;
        // The ID is kept because refresh can move the current record; the item is located again
        // below.
        const QString itemID = items->fieldByName(s("ID")).asString();
        // Other workstations or other views may have changed which items
        // are free to be stood in for.
        items->refresh();
        // The candidate table is opened on first use and refreshed every time.
        if (!candidates.isActive())
            candidates.open();
        candidates.refresh();
        // If the item has vanished or there are no candidates, the dialog is not shown.
        if (!items->locate(s("ID"), itemID) || candidates.isEmpty())
            return;
        const QString alternateFor = items->fieldByName(s("AlternateFor")).asString();
        // The current alternative is preselected; when there is none, or it is no longer listed,
        // the first candidate is preselected.
        if (alternateFor.isEmpty() || !candidates.locate(s("ID"), alternateFor))
            candidates.first();

        // The dialog is parented to the given widget or, when none is given, to the grid's window.
        TDlgAltProdAcc dialog(candidateSource, parent ? parent : grid.window());
        TranslateForm(dialog);
        if (ExecDialog(dialog) != QDialog::Accepted || candidates.isEmpty())
            return;
        // Acceptance leaves the chosen row as the candidates' current record.
        const QString chosen = candidates.fieldByName(s("ID")).asString();
        items->edit();
        items->fieldByName(s("AlternateFor")).setValue(chosen);
        stored = items->post();
        // Both tables are refreshed after the post so that the other rows reflect the new pairing.
        items->refresh();
        candidates.refresh();
    });
    return stored;
}

void ConnectGridAlternate(TFormData& data, ThmDBGrid& grid)
{
    // Every valid click goes to GridAlternate, which itself ignores columns other than the
    // alternate ones.
    QObject::connect(&grid, &ThmDBGrid::clicked, &grid, [&data, g = &grid](const QModelIndex& index) {
        if (index.isValid())
            GridAlternate(data, *g, index.column());
    });
}

bool GridBeforeEditingAlternate(ThmDBGrid& grid, const db::Field& field, int column)
{
    Q_UNUSED(column);
    // The method always allows the edit and only acts when the field being left is Alternate.
    if (!field.isValid() || field.name() != QLatin1String("Alternate"))
        return true;
    // The key handler names the field left and the column reached; the
    // column to lock is the one that shows the flag.
    for (int c = 0; c < grid.columns().size(); ++c) {
        if (grid.gridColumn(c).field == QLatin1String("Alternate"))
            grid.setColumnReadOnly(c, !field.asBoolean());
    }
    return true;
}

// --- title clicks ----------------------------------------------------------------------------------

bool InputColumnValue(const QString& caption, const QString& prompt, QString& value)
{
    // A modal dialog on the stack, parented to the active window.
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(s("DlgInput"));
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(s("Prompt"));
    label->setWordWrap(true);
    auto* edit = new QLineEdit(value, &dialog);
    edit->setObjectName(s("Input"));
    edit->setMinimumWidth(320);
    layout->addWidget(label);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    TranslateForm(dialog);
    // The current value is preselected, so typing replaces it.
    edit->selectAll();
    edit->setFocus();
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    // value is changed only when the user presses OK.
    value = edit->text();
    return true;
}

TFormData::ColumnAction GridTitleClick(TFormData& data, ThmDBGrid& grid, TFormData::PriceGrid kind, int column,
                                       const TitleClickHooks& hooks)
{
    using Action = TFormData::ColumnAction;
    if (column < 0 || column >= grid.columns().size())
        return Action::None;
    const QString field = grid.gridColumn(column).field;
    const QString title = grid.model()->headerData(column, Qt::Horizontal).toString();
    // Without an input hook, the dialog of InputColumnValue asks for the value.
    const TFormData::ValueInput input = hooks.input ? hooks.input : TFormData::ValueInput(InputColumnValue);
    Action action = Action::None;
    // A failure inside runGuarded reports Failed, which callers can tell apart from None.
    if (!runGuarded([&] { action = data.SetProjectFactor(kind, field, title, input); }))
        return Action::Failed;
    // For OpenDiscounts the hook opens the discounts; without a hook, the options dialog opens on
    // the grid's window.
    if (action == Action::OpenDiscounts) {
        if (hooks.openDiscounts)
            hooks.openDiscounts();
        else
            OptionsDiscounts(data, true, true, grid.window());
    }
    return action;
}

void ConnectTitleClicks(TFormData& data, ThmDBGrid& grid, TFormData::PriceGrid kind,
                        std::function<TitleClickHooks()> hooks)
{
    QObject::connect(&grid, &ThmDBGrid::titleClicked, &grid, [&data, g = &grid, kind, hooks](int column) {
        // The hooks are built anew on every click; without a hook provider, default hooks are
        // used.
        GridTitleClick(data, *g, kind, column, hooks ? hooks() : TitleClickHooks{});
    });
}

bool TechDataTitleClick(ThmDBGrid& grid, int column, const std::function<void()>& openUnits)
{
    // Only the unit column counts; the result is true even when openUnits is empty, so the click
    // is treated as handled.
    if (column < 0 || column >= grid.columns().size() || grid.gridColumn(column).field != QLatin1String("_UNIT"))
        return false;
    if (openUnits)
        openUnits();
    return true;
}

// --- lookup columns picked from a list -------------------------------------------------------------

bool PickLookupValue(ThmDBGrid& grid, const QString& keyField, const QString& value)
{
    db::Dataset* ds = grid.dataset();
    // Nothing is written to a missing, closed, empty or read-only dataset, or through a grid that
    // is read only or not editable.
    if (!ds || !ds->isActive() || ds->isEmpty() || ds->isReadOnly() || grid.isReadOnly() ||
        !(grid.options() & ThmDBGrid::Option::Editing))
        return false;
    bool stored = false;
    runGuarded([&] {
        const bool editing = ds->state() == db::DatasetState::Edit || ds->state() == db::DatasetState::Insert;
        if (!editing && !ds->edit())
            return;
        ds->fieldByName(keyField).setValue(value);
        // A change handler may have posted the row already.
        stored = ds->state() == db::DatasetState::Browse || ds->post();
    });
    return stored;
}

namespace {

void offerLookupEntries(ThmDBGrid& grid, const QModelIndex& index, const QString& keyField,
                        const std::function<QStringList()>& entries)
{
    QStringList names;
    try {
        // A failing provider or an empty list shows no menu.
        names = entries ? entries() : QStringList();
    } catch (...) {
        return;
    }
    if (names.isEmpty())
        return;
    auto* menu = new QMenu(&grid);
    menu->setObjectName(QStringLiteral("PopupLookupPick"));
    // The menu deletes itself when closed, so each offer builds a new one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& name : std::as_const(names)) {
        QAction* action = menu->addAction(name);
        QObject::connect(action, &QAction::triggered, &grid,
                         [g = &grid, keyField, name] { PickLookupValue(*g, keyField, name); });
    }
    // The menu opens below the cell's bottom-left corner.
    menu->popup(grid.viewport()->mapToGlobal(grid.visualRect(index).bottomLeft()));
}

class LookupKeyFilter : public QObject {
public:
    LookupKeyFilter(ThmDBGrid& grid, QString lookupField, QString keyField, std::function<QStringList()> entries)
        : QObject(&grid)
        , m_grid(&grid)
        , m_lookupField(std::move(lookupField))
        , m_keyField(std::move(keyField))
        , m_entries(std::move(entries))
    {}

    void offer(const QModelIndex& index)
    {
        // The list is offered only for the lookup column and only on the grid's current row.
        if (!index.isValid() || m_grid->gridColumn(index.column()).field != m_lookupField ||
            index.row() != m_grid->gridModel()->currentRow())
            return;
        offerLookupEntries(*m_grid, index, m_keyField, m_entries);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_grid && event->type() == QEvent::KeyPress) {
            auto* e = static_cast<QKeyEvent*>(event);
            // F2, or Alt+Down, opens the list.
            const bool pick = (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier) ||
                              (e->key() == Qt::Key_Down && e->modifiers() == Qt::AltModifier);
            const QModelIndex index = m_grid->currentIndex();
            if (pick && index.isValid() && m_grid->gridColumn(index.column()).field == m_lookupField) {
                offer(index);
                // The key is consumed only when it opened the list; every other event passes on
                // because the filter returns false.
                return true;
            }
        }
        return false;
    }

private:
    ThmDBGrid* m_grid;
    QString m_lookupField;
    QString m_keyField;
    std::function<QStringList()> m_entries;
};

} // namespace

void LookupPickColumn(ThmDBGrid& grid, const QString& lookupField, const QString& keyField,
                      std::function<QStringList()> entries)
{
    // The filter is a child of the grid, so it lives as long as the grid does.
    auto* filter = new LookupKeyFilter(grid, lookupField, keyField, std::move(entries));
    grid.installEventFilter(filter);
    // A click on a lookup cell offers the list as well.
    QObject::connect(&grid, &ThmDBGrid::clicked, filter, [filter](const QModelIndex& index) { filter->offer(index); });
}

// --- columns dragged out ---------------------------------------------------------------------------

namespace {

// Follows a drag of a column title and takes the column out of the grid
// when the title is dropped left of or above the grid.
class DragOutFilter : public QObject {
public:
    DragOutFilter(ThmDBGrid& grid)
        : QObject(&grid)
        , m_grid(&grid)
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(watched);
        // The filter sits on the header's viewport, so press and move positions are in that
        // viewport's coordinates.
        QHeaderView* header = m_grid->horizontalHeader();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Only a left press starts tracking; any other button clears the section.
            m_section = e->button() == Qt::LeftButton ? header->logicalIndexAt(e->position().toPoint()) : -1;
            m_pressAt = e->position().toPoint();
            m_dragging = false;
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (m_section >= 0 &&
                (e->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
                m_dragging = true;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            const int section = m_section;
            const bool dragged = m_dragging;
            // The state is reset before deciding, so the next press always starts clean.
            m_section = -1;
            m_dragging = false;
            if (e->button() != Qt::LeftButton || section < 0 || !dragged)
                break;
            const QPoint at = m_grid->mapFromGlobal(e->globalPosition().toPoint());
            // Only a drop left of or above the grid removes the column: in grid coordinates, (-5,
            // 40) removes it and (30, 40) keeps it.
            if (at.x() >= 0 && at.y() >= 0)
                break;
            // The header finishes its own drop first; the column goes after.
            QPointer<ThmDBGrid> grid = m_grid;
            const QString field = m_grid->gridColumn(section).field;
            QMetaObject::invokeMethod(
                m_grid,
                [grid, section, field] {
                    // The queued call checks that the grid still exists and that the same field is
                    // still at that index before removing it.
                    if (!grid || section >= grid->columns().size() || grid->gridColumn(section).field != field)
                        return;
                    try {
                        grid->removeGridColumn(section);
                    } catch (...) {
                        // A column that cannot be removed stays.
                    }
                },
                Qt::QueuedConnection);
            break;
        }
        default: break;
        }
        // Returning false lets the header perform its own move as well.
        return false;
    }

private:
    ThmDBGrid* m_grid;
    int m_section = -1;
    QPoint m_pressAt;
    bool m_dragging = false;
};

} // namespace

void RemoveColumnsDraggedOut(ThmDBGrid& grid)
{
    // Sections are made movable so that titles can be dragged at all.
    grid.horizontalHeader()->setSectionsMovable(true);
    grid.horizontalHeader()->viewport()->installEventFilter(new DragOutFilter(grid));
}

// --- copying ---------------------------------------------------------------------------------------

QString ControlToText(const ThmDBGrid& grid, bool techData)
{
    try {
        const QString text = grid.toText();
        // For technical data, lines whose second tab-separated column is blank are dropped:
        // "Speed\t\trpm" goes and "Speed\t1450\trpm" stays.
        if (!techData || text.isEmpty())
            return text;
        QStringList kept;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (!line.section(QLatin1Char('\t'), 1, 1).trimmed().isEmpty())
                kept << line;
        }
        return kept.join(QLatin1Char('\n'));
    } catch (...) {
        // Any failure gives empty text, which CopyTextToClipboard ignores.
        return {};
    }
}

bool CopyTextToClipboard(const QString& text)
{
    // Empty text leaves the clipboard untouched.
    if (text.isEmpty())
        return false;
    QApplication::clipboard()->setText(text);
    return true;
}

QMenu* PopupGrid(ThmDBGrid& grid, bool techData, std::function<QString()> text)
{
    auto* menu = new QMenu(&grid);
    menu->setObjectName(s("PopupGrid"));
    QAction* copy = menu->addAction(s("Copy"));
    copy->setObjectName(s("PopupGridCopyNormal"));
    QAction* transformed = menu->addAction(s("Copy (transformed)"));
    transformed->setObjectName(s("PopupGridCopyTransformed"));

    // A custom text provider is used in preference to ControlToText; if it throws, empty text is
    // copied, which leaves the clipboard as it was.
    auto produce = [g = &grid, techData, text]() -> QString {
        try {
            return text ? text() : ControlToText(*g, techData);
        } catch (...) {
            return {};
        }
    };
    QObject::connect(copy, &QAction::triggered, &grid, [produce] { CopyTextToClipboard(produce()); });
    QObject::connect(transformed, &QAction::triggered, &grid,
                     [produce] { CopyTextToClipboard(TransposeText(produce())); });
    // With the custom policy, the grid's request signal is what opens this menu.
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&grid, &QWidget::customContextMenuRequested, menu,
                     [menu, g = &grid](const QPoint& at) { menu->popup(g->viewport()->mapToGlobal(at)); });
    // The menu is owned by the grid and returned so callers can add their own actions.
    return menu;
}

} // namespace kiro
