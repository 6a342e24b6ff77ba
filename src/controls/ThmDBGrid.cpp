/*
 * Presents a dataset as an editable table: a QTableView over a GridModel, with a delegate that
 * draws check-box, memo and edit-button cells itself and edits the other cells in a line edit or
 * drop-down. The dataset cursor and the view's current index are kept together in both directions.
 * The model's cursorMoved signal drives followCursor, and a current-index change made by the user
 * drives moveToRow, which posts a pending edit first. Typing into an editor marks it edited and
 * puts the record into edit state; the model's update-record handler, commitOpenEditor, writes the
 * editor's text when the dataset posts. Key and mouse overrides handle boolean toggling,
 * appending, tabbing and edit buttons, and call the before-editing handler once per key or press.
 * Flags such as m_following, m_refusingExit, m_inRowChange and m_editorQueued stop these paths
 * from re-entering one another.
 */
#include "controls/ThmDBGrid.h"

#include "controls/FieldLink.h"
#include "core/Messages.h"
#include "db/Dataset.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>

#include <vector>

namespace kiro {

namespace {

// Dynamic property on a cell editor. It is set when the user types or picks an entry and cleared
// once the text has been written; setEditorData, setModelData and commitOpenEditor all act on it.
const char* const kEditedProperty = "kiroEdited";

bool isEdited(const QWidget* editor)
{
    return editor && editor->property(kEditedProperty).toBool();
}

bool isEditingState(const db::Dataset* ds)
{
    return ds && (ds->state() == db::DatasetState::Edit || ds->state() == db::DatasetState::Insert);
}

// The text an open cell editor holds.
QString editorText(const QWidget* editor)
{
    // Editors of any other kind yield an empty string.
    if (const auto* line = qobject_cast<const QLineEdit*>(editor)) {
        return line->text();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(editor)) {
        return combo->currentText();
    }
    return QString();
}

// Flattens a cell for the tab-separated export so that it cannot break the row and column layout.
// "\r\n" is replaced first so that the pair becomes one space: "a\r\nb" gives "a b", not "a  b".
QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

// Draws check boxes and memo cells itself, hands the other cells to the
// grid's drawing hook, and edits every other field as text. An editor
// writes only when the user typed into it, so opening and leaving a cell
// never puts the record into edit state.
class GridDelegate : public QStyledItemDelegate {
public:
    // Parented to the grid and keeps a reference to it, so it lives exactly as long as the grid
    // does.
    explicit GridDelegate(ThmDBGrid& grid)
        : QStyledItemDelegate(&grid)
        , m_grid(grid)
    {}

    void setCellColor(const QColor& color) { m_cellColor = color; }
    QWidget* openEditor() const { return m_editor; }
    QModelIndex openEditorIndex() const { return m_editorIndex; }

    // Cell kinds are checked in a fixed order: a boolean column draws as a check box even if it
    // also has an edit button. The owner's hook only sees cells of none of the special kinds.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const GridModel& model = *m_grid.gridModel();
        if (model.isBooleanColumn(index.column())) {
            drawCheckCell(*painter, opt, index);
        } else if (model.isMemoColumn(index.column())) {
            drawMemoCell(*painter, opt, index);
        } else if (model.column(index.column()).editButton) {
            drawButtonCell(*painter, opt);
        } else if (m_grid.m_drawCell) {
            // The save and restore keep painter changes made by the owner's hook from leaking into
            // other cells. After an exception the state is restored and saved again, so the
            // default drawing starts clean and the final restore still has a matching save.
            painter->save();
            try {
                m_grid.m_drawCell(m_grid, *painter, opt, index);
            } catch (...) {
                // A failing owner drawing leaves the cell as the default draws it.
                painter->restore();
                painter->save();
                m_grid.defaultDrawCell(*painter, opt);
            }
            painter->restore();
        } else {
            m_grid.defaultDrawCell(*painter, opt);
        }
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        Q_UNUSED(option);
        // Returning no editor means Qt does not enter editing for this cell.
        if (!m_grid.beforeEditorOpens(index)) {
            return nullptr;
        }
        const GridColumn& column = m_grid.gridModel()->column(index.column());
        // The list is fetched anew each time an editor opens, so entries can change between edits.
        if (column.pickList) {
            // A drop-down: the entry chosen is written at once, as typing is.
            auto* combo = new QComboBox(parent);
            combo->addItems(column.pickList());
            // destroyEditor clears m_editor, so an activation that arrives after the editor closed
            // finds a mismatch and does nothing.
            QObject::connect(combo, &QComboBox::activated, &m_grid, [grid = &m_grid, combo, this] {
                if (m_editor != combo) {
                    return; // closed already
                }
                grid->editorTextEdited(combo);
                if (isEdited(combo)) {
                    // commitData makes the view call setModelData, which writes only when the
                    // choice marked the editor edited.
                    emit const_cast<GridDelegate*>(this)->commitData(combo);
                }
            });
            m_editor = combo;
            m_editorIndex = index;
            return combo;
        }
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Base, m_cellColor);
        editor->setPalette(palette);
        const db::Field field = m_grid.gridModel()->field(index.column());
        // Text fields with a declared size cap the typed length at that size; a size of 0 or less
        // sets no limit.
        if (field.isValid() && field.type() == db::FieldType::Text && field.size() > 0) {
            editor->setMaxLength(field.size());
        }
        // The editor keeps the alignment the cell shows, e.g. numbers stay right-aligned while
        // typed.
        editor->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()));
        // textEdited fires only for user input, not for setText, so filling the editor never marks
        // it edited.
        QObject::connect(editor, &QLineEdit::textEdited, &m_grid,
                         [grid = &m_grid, editor] { grid->editorTextEdited(editor); });
        m_editor = editor;
        m_editorIndex = index;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The record changing under an editor the user typed into must not
        // take the typed text away.
        if (isEdited(editor)) {
            return;
        }
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setText(index.data(Qt::EditRole).toString());
        } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // A value missing from the list gives index -1, which leaves the drop-down without a
            // selection.
            combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
        }
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // An editor that was only opened and left writes nothing, so the record is not touched.
        if (!isEdited(editor)) {
            return;
        }
        if (model->setData(index, editorText(editor), Qt::EditRole)) {
            // The flag is cleared only on success; after a refused write the editor stays marked
            // and a later commit tries the text again.
            editor->setProperty(kEditedProperty, false);
        }
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        // Only the tracked editor is forgotten; any other editor being destroyed leaves the
        // tracking alone.
        if (editor == m_editor) {
            m_editor = nullptr;
            m_editorIndex = QPersistentModelIndex();
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The viewport's Base colour is the work-space colour, so a cell with no background of its
        // own is given the cell colour here; otherwise it would show the work-space colour.
        if (option->backgroundBrush.style() == Qt::NoBrush) {
            option->backgroundBrush = m_cellColor;
        }
    }

private:
    QPalette::ColorGroup colorGroup(const QStyleOptionViewItem& opt) const
    {
        // Disabled wins over active or inactive, matching how the style picks palette groups.
        if (!(opt.state & QStyle::State_Enabled)) {
            return QPalette::Disabled;
        }
        return (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    }

    void fillCell(QPainter& painter, const QStyleOptionViewItem& opt) const
    {
        const bool selected = opt.state & QStyle::State_Selected;
        // A selected cell is filled with the highlight brush of its colour group; any other cell
        // gets its background brush.
        painter.fillRect(opt.rect,
                         selected ? opt.palette.brush(colorGroup(opt), QPalette::Highlight) : opt.backgroundBrush);
    }

    void drawFocus(QPainter& painter, const QStyleOptionViewItem& opt) const
    {
        if (!(opt.state & QStyle::State_HasFocus)) {
            return;
        }
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        // The focus frame is inset by one pixel so that it stays clear of the grid lines.
        focus.rect = opt.rect.adjusted(1, 1, -1, -1);
        focus.backgroundColor = opt.palette.color(
            colorGroup(opt), (opt.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Base);
        m_grid.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &m_grid);
    }

    void drawCheckCell(QPainter& painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const
    {
        fillCell(painter, opt);
        drawFocus(painter, opt);
        QStyleOptionButton box;
        box.QStyleOption::operator=(opt);
        // The box keeps the style's indicator size, centred in the cell whatever the cell's size.
        box.rect = QStyle::alignedRect(opt.direction, Qt::AlignCenter, ThmDBGrid::checkBoxSize(), opt.rect);
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The box is always drawn enabled; only its checked state comes from the model's
        // CheckStateRole.
        box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
        m_grid.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, &m_grid);
    }

    void drawButtonCell(QPainter& painter, const QStyleOptionViewItem& opt) const
    {
        // For a cell 100 by 20 at x 0, the button is 22 wide from x 78. The text part ends at x
        // 77, and the strip from 78 to 99 is filled with the cell background before the button
        // face is drawn on it.
        const QRect button = ThmDBGrid::editButtonRect(opt.rect);
        QStyleOptionViewItem cell = opt;
        cell.rect.setRight(button.left() - 1);
        m_grid.defaultDrawCell(painter, cell);
        painter.fillRect(QRect(button.left(), opt.rect.top(), opt.rect.right() - button.left() + 1, opt.rect.height()),
                         opt.backgroundBrush);
        QStyleOptionButton face;
        face.QStyleOption::operator=(opt);
        face.rect = button;
        face.state = QStyle::State_Enabled | QStyle::State_Raised;
        // An ellipsis character as the button's label.
        face.text = QStringLiteral("\u2026");
        m_grid.style()->drawControl(QStyle::CE_PushButton, &face, &painter, &m_grid);
    }

    void drawMemoCell(QPainter& painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const
    {
        fillCell(painter, opt);
        drawFocus(painter, opt);
        const bool selected = opt.state & QStyle::State_Selected;
        painter.save();
        painter.setClipRect(opt.rect);
        painter.setFont(opt.font);
        painter.setPen(opt.palette.color(colorGroup(opt), selected ? QPalette::HighlightedText : QPalette::Text));
        // Memo text starts at the top left, 2 pixels in from the sides and 3 from the top, and is
        // clipped to the cell, so a multi-line value shows its first lines.
        painter.drawText(opt.rect.adjusted(2, 3, -2, 0), Qt::AlignLeft | Qt::AlignTop,
                         index.data(Qt::DisplayRole).toString());
        painter.restore();
    }

    ThmDBGrid& m_grid;
    QColor m_cellColor;
    // A QPointer reads null once the editor widget is deleted.
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_editorIndex;
};

// --- ThmDBGrid ---------------------------------------------------------------------------

ThmDBGrid::Options ThmDBGrid::defaultOptions()
{
    // Row selection is not among the defaults, so a single cell is selected.
    return Option::Editing | Option::Titles | Option::Indicator | Option::ColumnResize | Option::GridLines |
           Option::Tabs | Option::ConfirmDelete | Option::CancelOnExit;
}

QRect ThmDBGrid::editButtonRect(const QRect& cell)
{
    // The button is a square as wide as the row is high plus 2, but never more than half the cell.
    // For a 30-by-20 cell the width is min(22, 15) = 15. One pixel is taken off the top, the
    // bottom and the right of the button.
    const int width = std::min(cell.height() + 2, cell.width() / 2);
    return QRect(cell.right() - width + 1, cell.top() + 1, width - 1, cell.height() - 2);
}

QSize ThmDBGrid::checkBoxSize()
{
    // Computed once, from the application style at the first call, and shared by every grid after
    // that.
    static const QSize size = [] {
        const QStyle* style = QApplication::style();
        return QSize(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
    }();
    return size;
}

ThmDBGrid::ThmDBGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new GridModel(this))
    , m_delegate(new GridDelegate(*this))
    , m_options(defaultOptions())
{
    checkBoxSize();
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing open the editor straight away, without F2 or a double click.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);

    // Uniform row heights keep thousands of rows cheap to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus 6 and the indicator column is the font height plus 4,
    // with every row the same height.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setFixedWidth(fontMetrics().height() + 4);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);

    // The area beyond the last row and column shows the work-space colour;
    // the cells keep the usual base colour.
    QPalette palette = viewport()->palette();
    m_delegate->setCellColor(palette.color(QPalette::Base));
    palette.setColor(QPalette::Base, palette.color(QPalette::Dark));
    viewport()->setPalette(palette);

    connect(m_model, &GridModel::cursorMoved, this, &ThmDBGrid::followCursor);
    // A model reset restores default section sizes, so the stored widths and hidden flags are
    // applied again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ThmDBGrid::applyColumnLayout);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &ThmDBGrid::titleClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Widths set by applyColumnLayout are not stored back. A size of 0, as a hidden section
        // reports, is ignored so that hiding a column does not erase its width.
        if (!m_applyingLayout && size > 0) {
            m_model->setColumnWidth(column, size); // a width the user chose survives a reset
        }
    });
    // The model calls this before each post, so text still sitting in an open editor reaches the
    // record.
    m_model->setUpdateRecordHandler([this] { commitOpenEditor(); });
    setOptions(m_options);
}

ThmDBGrid::~ThmDBGrid()
{
    // The model is a child of the grid and is destroyed after this body has run, so it must no
    // longer call back into the grid.
    m_model->setUpdateRecordHandler({});
}

void ThmDBGrid::setDataSource(db::DataSource* source)
{
    m_model->setDataSource(source);
}

db::DataSource* ThmDBGrid::dataSource() const
{
    return m_model->dataSource();
}

db::Dataset* ThmDBGrid::dataset() const
{
    return m_model->dataset();
}

void ThmDBGrid::setColumns(const QList<GridColumn>& columns)
{
    m_model->setColumns(columns);
}

void ThmDBGrid::setGridColumnVisible(int column, bool visible)
{
    m_model->setColumnVisible(column, visible);
    // Stored in the model as well as set on the view, so the column stays hidden after a reset.
    setColumnHidden(column, !visible);
}

void ThmDBGrid::setOptions(Options options)
{
    m_options = options;
    horizontalHeader()->setVisible(options & Option::Titles);
    verticalHeader()->setVisible(options & Option::Indicator);
    horizontalHeader()->setSectionResizeMode(options & Option::ColumnResize ? QHeaderView::Interactive
                                                                            : QHeaderView::Fixed);
    setShowGrid(options & Option::GridLines);
    setTabKeyNavigation(options & Option::Tabs);
    setSelectionBehavior(options & Option::RowSelect ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // The model's editing switch is derived from both the Editing option and the grid's read-only
    // flag.
    m_model->setEditable(editingAllowed());
}

void ThmDBGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_model->setEditable(editingAllowed());
}

bool ThmDBGrid::editingAllowed() const
{
    return (m_options & Option::Editing) && !m_readOnly;
}

void ThmDBGrid::setOnDrawCell(DrawCellHandler handler)
{
    m_drawCell = std::move(handler);
    // The whole viewport repaints, so cells already shown pick up the new hook.
    viewport()->update();
}

void ThmDBGrid::defaultDrawCell(QPainter& painter, const QStyleOptionViewItem& option) const
{
    style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, this);
}

int ThmDBGrid::currentColumn() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.column() : -1;
}

QItemSelectionModel::SelectionFlags ThmDBGrid::selectionFlags() const
{
    // With RowSelect the whole row is selected along with the current cell.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (m_options & Option::RowSelect) {
        flags |= QItemSelectionModel::Rows;
    }
    return flags;
}

void ThmDBGrid::setCurrentColumn(int column)
{
    // Only acts on the current record's row; nothing happens without a current record or with a
    // column out of range.
    const int row = m_model->currentRow();
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= m_model->columnCount()) {
        return;
    }
    const QModelIndex index = m_model->index(row, column);
    if (index != currentIndex()) {
        selectionModel()->setCurrentIndex(index, selectionFlags());
    }
    scrollTo(index);
}

int ThmDBGrid::firstVisibleColumn() const
{
    const QHeaderView* header = horizontalHeader();
    // Walks the columns in screen order, so a column the user dragged to the front comes first.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!isColumnHidden(logical)) {
            return logical;
        }
    }
    return -1;
}

void ThmDBGrid::applyColumnLayout()
{
    // A width of 0 or less leaves the section at the header's width.
    m_applyingLayout = true;
    const QList<GridColumn>& columns = m_model->columns();
    for (int i = 0; i < columns.size(); ++i) {
        setColumnHidden(i, !columns.at(i).visible);
        if (columns.at(i).width > 0) {
            setColumnWidth(i, columns.at(i).width);
        }
    }
    m_applyingLayout = false;
}

// Moves the view to the dataset's current record, keeping the current column if it is shown and
// taking the first visible column otherwise.
void ThmDBGrid::followCursor()
{
    const int row = m_model->currentRow();
    if (row < 0 || row >= m_model->rowCount()) {
        return;
    }
    int column = currentColumn();
    if (column < 0 || isColumnHidden(column)) {
        column = firstVisibleColumn();
    }
    if (column < 0) {
        return;
    }
    const QModelIndex index = m_model->index(row, column);
    const bool rowChanged = currentIndex().row() != row;
    if (index != currentIndex() || !selectionModel()->isSelected(index)) {
        // Marks the change as coming from the dataset, so currentChanged neither moves the cursor
        // back nor asks the column-exit handler.
        m_following = true;
        selectionModel()->setCurrentIndex(index, selectionFlags());
        m_following = false;
    }
    // Scrolls only when the row changed, so a repaint of the same row does not jump the view.
    if (rowChanged) {
        scrollTo(index);
    }
}

// Returns true when the dataset ends on the requested model row (also when it is already there),
// and false when the row is out of range, the dataset inactive or the move refused.
bool ThmDBGrid::moveToRow(int row)
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || row < 0 || row >= m_model->rowCount()) {
        return false;
    }
    const int current = m_model->currentRow();
    if (row == current) {
        return true;
    }
    bool moved = false;
    runGuarded([&] {
        // The row is counted among the stored rows as they are now. Posting
        // the record being left can take it out of its place and put it
        // back elsewhere (index order) or drop it (filter); the target is
        // adjusted so that the grid lands on the row the user chose.
        const bool inserting = ds->state() == db::DatasetState::Insert;
        // The insert row is not a stored row, so a target below it counts one less.
        int target = inserting && row > current ? row - 1 : row;
        if (isEditingState(ds)) {
            const int before = ds->recordCount();
            const int edited = inserting ? -1 : current;
            // A post that is refused or fails keeps the cursor on the record being edited.
            if (!ds->checkBrowseMode()) {
                return;
            }
            const bool kept = ds->recordCount() == (inserting ? before + 1 : before);
            // Example: editing row 2, the user clicks row 5, and the post moves the edited record
            // to index 7. The record taken out of row 2 shifts row 5 up to 4. Since 4 is below 7
            // no increment follows, and the grid lands on the record that was shown at row 5.
            if (!inserting && target > edited) {
                --target;
            }
            if (kept && target >= ds->recNo() - 1) {
                ++target;
            }
        }
        // A post that filtered out the only record leaves nothing to move to.
        if (ds->isEmpty()) {
            return;
        }
        target = std::clamp(target, 0, ds->recordCount() - 1);
        // setRecNo is 1-based.
        moved = ds->setRecNo(target + 1);
    });
    // Runs whether or not the move worked, so the view goes back to the real current record after
    // a refusal.
    followCursor();
    return moved;
}

void ThmDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Qt closes a cell editor left for another row with SubmitModelCache;
    // the record is posted by the move below, not by the editor closing.
    const bool columnChange = previous.isValid() && current.isValid() && current.column() != previous.column();
    // The exit handler is asked only for moves the user makes: not while a refusal is being undone
    // and not while the view follows the dataset.
    if (columnChange && m_columnExit && !m_refusingExit && !m_following) {
        bool allowed = true;
        // A handler that throws counts as a refusal.
        if (!runGuarded([&] { allowed = m_columnExit(*this, previous.column()); }))
            allowed = false;
        if (!allowed) {
            // Back to the cell left, on its row; the refusal has been told.
            m_refusingExit = true;
            // The flag keeps the resulting currentChanged from asking again or moving the dataset.
            selectionModel()->setCurrentIndex(previous, selectionFlags());
            m_refusingExit = false;
            return;
        }
    }
    // Tells closeEditor that an editor closed by this row change must not post; the moveToRow call
    // below posts instead.
    m_inRowChange = current.row() != previous.row();
    QTableView::currentChanged(current, previous);
    m_inRowChange = false;
    if (m_refusingExit || !current.isValid()) {
        return;
    }
    // The dataset follows a row change the user made, unless the view is itself following the
    // dataset.
    if (!m_following && current.row() != m_model->currentRow()) {
        moveToRow(current.row());
    }
    // Also fires for the first cell to become current.
    if (!previous.isValid() || current.column() != previous.column()) {
        emit columnEntered(current.column());
    }
    const QModelIndex now = currentIndex();
    // Only one editor opening is queued at a time, however many changes happen before it runs.
    if (now.isValid() && m_model->column(now.column()).editorAlwaysShown && !m_editorQueued) {
        // After the moves and handlers of this change have settled.
        m_editorQueued = true;
        QMetaObject::invokeMethod(this, [this] { showAlwaysShownEditor(); }, Qt::QueuedConnection);
    }
}

void ThmDBGrid::showAlwaysShownEditor()
{
    m_editorQueued = false;
    const QModelIndex index = currentIndex();
    // The opening is skipped when the cell is no longer current, an editor is already open,
    // editing is off or the grid is hidden.
    if (!index.isValid() || state() == QAbstractItemView::EditingState || !editingAllowed() || !isVisible())
        return;
    // Only where the user works: an editor takes the focus, and a cursor
    // moved by the program must not pull the focus into the grid.
    QWidget* focus = QApplication::focusWidget();
    // With no focus widget at all, isAncestorOf returns false and no editor opens either.
    if (focus != this && !isAncestorOf(focus))
        return;
    if (!m_model->column(index.column()).editorAlwaysShown || !m_model->canEditCell(index.column()))
        return;
    edit(index);
}

void ThmDBGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    switch (hint) {
    case QAbstractItemDelegate::SubmitModelCache: // Return in the editor
        // Return closes the editor and posts the record, except during a row change.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (!m_inRowChange) {
            postRecord();
        }
        return;
    case QAbstractItemDelegate::EditNextItem: // Tab in the editor
        // With PreventAdding, Tab goes through tabForward, which moves to the next row without
        // ever appending one.
        if (m_preventAdding && (m_options & Option::Tabs)) {
            QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
            tabForward();
            return;
        }
        break;
    case QAbstractItemDelegate::RevertModelCache: { // Escape in the editor
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        db::Dataset* ds = dataset();
        // Escape cancels an edit state that only typing started and that has written nothing yet;
        // an insert, or a record already changed, stays in its state.
        if (ds && ds->state() == db::DatasetState::Edit && !ds->isModified()) {
            runGuarded([&] { ds->cancel(); });
        }
        return;
    }
    default: break;
    }
    QTableView::closeEditor(editor, hint);
}

void ThmDBGrid::keyboardSearch(const QString& search)
{
    // Typed letters never move the cursor to a row starting with them.
    Q_UNUSED(search);
}

bool ThmDBGrid::fireBeforeEditing(const db::Field& field, int column)
{
    // Counted even when no handler is set, so keyPressEvent can tell whether the key has already
    // asked.
    ++m_firedCount;
    if (!m_beforeEditing || !field.isValid()) {
        return true;
    }
    bool allowed = true;
    if (!runGuarded([&] { allowed = m_beforeEditing(*this, field, column); })) {
        allowed = false;
    }
    return allowed;
}

// An editor opens only on the current record's row, in a column that can be edited now, and never
// for boolean or memo columns, which toggle or draw themselves.
bool ThmDBGrid::beforeEditorOpens(const QModelIndex& index)
{
    const int column = index.column();
    if (!fireBeforeEditing(m_model->field(column), column)) {
        return false;
    }
    // The handler may just have made the column read-only.
    return index.row() == m_model->currentRow() && m_model->canEditCell(column) && !m_model->isBooleanColumn(column) &&
           !m_model->isMemoColumn(column);
}

void ThmDBGrid::editorTextEdited(QWidget* editor)
{
    // Marking comes first, so the text counts as edited even when the record already was in edit
    // state.
    editor->setProperty(kEditedProperty, true);
    if (isEditingState(dataset())) {
        return;
    }
    // The first key typed puts the record into edit state, so that leaving
    // the record from anywhere (a navigator, another control) writes the
    // text first.
    bool editing = false;
    runGuarded([&] { editing = m_model->startEdit(); });
    // When the record cannot enter edit state, or startEdit throws, the mark is dropped and the
    // editor closes without writing, so the typed text is lost.
    if (!editing) {
        editor->setProperty(kEditedProperty, false);
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void ThmDBGrid::commitOpenEditor()
{
    // Does nothing unless an editor is open and the user changed its text.
    QWidget* editor = m_delegate->openEditor();
    if (!isEdited(editor)) {
        return;
    }
    const QModelIndex index = m_delegate->openEditorIndex();
    if (!index.isValid()) {
        return;
    }
    // Called while the dataset posts: a value the field refuses stops the
    // post, and the editor keeps the text. The refusal is reported once: the
    // text is written again only after the user changed it.
    editor->setProperty(kEditedProperty, false);
    m_model->writeCell(index.row(), index.column(), editorText(editor));
}

void ThmDBGrid::postRecord()
{
    db::Dataset* ds = dataset();
    if (isEditingState(ds)) {
        runGuarded([&] { ds->post(); });
    }
}

void ThmDBGrid::cancelRecord()
{
    db::Dataset* ds = dataset();
    if (isEditingState(ds)) {
        runGuarded([&] { ds->cancel(); });
    }
}

bool ThmDBGrid::deleteRecord()
{
    db::Dataset* ds = dataset();
    // Needs editing allowed in the grid, an active, writable and non-empty dataset.
    if (!editingAllowed() || !ds || !ds->isActive() || ds->isReadOnly() || ds->isEmpty()) {
        return false;
    }
    bool deleted = false;
    runGuarded([&] {
        if ((m_options & Option::ConfirmDelete) &&
            MsgDialog(QStringLiteral("Delete record?"), {}, MsgCodeOK, {MsgCodeOK, MsgCodeCancel}) != MsgCodeOK) {
            return;
        }
        deleted = ds->deleteRecord();
    });
    return deleted;
}

bool ThmDBGrid::appendRecord()
{
    db::Dataset* ds = dataset();
    // Refused while PreventAdding is set, when editing is not allowed, or when a record is already
    // being inserted.
    if (m_preventAdding || !editingAllowed() || !ds || !ds->isActive() || ds->isReadOnly() ||
        ds->state() == db::DatasetState::Insert) {
        return false;
    }
    bool appended = false;
    // checkBrowseMode posts or otherwise settles a pending edit first; a refusal there means no
    // append.
    runGuarded([&] { appended = ds->checkBrowseMode() && ds->append(); });
    if (appended) {
        followCursor();
        // Puts the cursor on the first column, in model order, that is shown and writable.
        for (int column = 0; column < m_model->columnCount(); ++column) {
            if (!isColumnHidden(column) && !m_model->isColumnReadOnly(column)) {
                setCurrentColumn(column);
                break;
            }
        }
    }
    return appended;
}

bool ThmDBGrid::toggleCurrent()
{
    return toggleColumn(currentColumn());
}

bool ThmDBGrid::toggleColumn(int column)
{
    if (column < 0 || column >= m_model->columnCount() || m_model->isColumnReadOnly(column) ||
        !m_model->isBooleanColumn(column)) {
        return false;
    }
    bool done = false;
    // A post that fails is shown and leaves the record in edit state with
    // the new value, so that the user can correct it or cancel.
    runGuarded([&] {
        // startEdit returning false leaves done false and the value unchanged.
        if (!m_model->startEdit()) {
            return;
        }
        db::Field field = m_model->field(column);
        field.setValue(!field.asBoolean());
        // Success is reported only when the post succeeds.
        done = dataset()->post();
    });
    return done;
}

void ThmDBGrid::tabForward()
{
    const int row = m_model->currentRow();
    const int column = currentColumn();
    if (row < 0 || column < 0) {
        return;
    }
    std::vector<int> visible;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!isColumnHidden(logical)) {
            visible.push_back(logical);
        }
    }
    const int count = int(visible.size());
    int first = -1;
    // first skips the last visible column and last skips the first, so a single writable column
    // cannot be both. With visible columns [0, 1, 2] all writable: from 1 the cursor goes to 2,
    // and from 2 it goes to 0 on the next row.
    for (int i = 0; i < count - 1; ++i) {
        if (!m_model->isColumnReadOnly(visible[size_t(i)])) {
            first = i;
            break;
        }
    }
    int last = -1;
    for (int i = count - 1; i >= 1; --i) {
        if (!m_model->isColumnReadOnly(visible[size_t(i)])) {
            last = i;
            break;
        }
    }
    // A column not among the visible ones gives count as its position, which goes to the next-row
    // branch.
    const int position = int(std::find(visible.begin(), visible.end(), column) - visible.begin());
    if (last < 0 || position >= last) {
        // Past the last column the cursor goes on to the next row: a refused
        // column exit must keep it on this one, so it is asked before either
        // move (asked again by the column move, it finds nothing to refuse).
        if (m_columnExit && !m_refusingExit && first >= 0 && visible[size_t(first)] != column) {
            bool allowed = true;
            if (!runGuarded([&] { allowed = m_columnExit(*this, column); }) || !allowed)
                return;
        }
        setCurrentColumn(first >= 0 ? visible[size_t(first)] : column);
        // On the last row the cursor stays on that row; no record is appended.
        if (row + 1 < m_model->rowCount()) {
            moveToRow(row + 1);
        }
    } else {
        setCurrentColumn(visible[size_t(position + 1)]);
    }
}

void ThmDBGrid::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // A modifier key pressed alone goes straight to Qt, without firing the before-editing handler.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta) {
        QTableView::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool plain = modifiers == Qt::NoModifier;
    const bool returnKey = key == Qt::Key_Return || key == Qt::Key_Enter;
    const int column = currentColumn();
    const bool onRecord = column >= 0 && currentIndex().row() == m_model->currentRow();
    // Reset so that the end of this method can tell whether anything asked the before-editing
    // handler during the key.
    m_firedCount = 0;

    // F2, Return or Space on a boolean cell of the current record toggles it instead of opening an
    // editor; the before-editing handler can veto the toggle.
    if (onRecord && plain && m_model->isBooleanColumn(column) &&
        (key == Qt::Key_F2 || returnKey || key == Qt::Key_Space)) {
        if (fireBeforeEditing(m_model->field(column), column)) {
            toggleCurrent();
        }
        event->accept();
        return;
    }

    // Taken before the key acts, since the key may move the cursor.
    const db::Field before = selectedField();
    bool handled = true;
    // With PreventAdding, Insert is eaten, so no record is created.
    if (m_preventAdding && key == Qt::Key_Insert) {
        // No record is created from the keyboard.
    } else if (!m_preventAdding && plain &&
               (key == Qt::Key_Insert ||
                (key == Qt::Key_Down && m_model->currentRow() + 1 >= m_model->rowCount() &&
                 !(dataset() && dataset()->state() == db::DatasetState::Insert)))) {
        // The row after the last one is the new-item row.
        appendRecord();
    } else if (onRecord && returnKey && modifiers == Qt::ControlModifier &&
               m_model->column(column).editButton) {
        emit editButtonClicked(column);
    } else if (m_preventAdding && key == Qt::Key_Down && plain) {
        const int row = m_model->currentRow();
        if (row >= 0 && row + 1 < m_model->rowCount()) {
            moveToRow(row + 1);
        }
    } else if (m_preventAdding && key == Qt::Key_Tab && plain && (m_options & Option::Tabs)) {
        tabForward();
    } else if (returnKey && plain && isEditingState(dataset())) {
        postRecord();
    } else if (key == Qt::Key_Escape && plain && isEditingState(dataset())) {
        cancelRecord();
    } else if (key == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
        deleteRecord();
    } else {
        handled = false;
        QTableView::keyPressEvent(event);
    }
    if (handled) {
        event->accept();
    }
    // The owner hears of every key in a cell; a cell editor that opened on
    // the key has already asked.
    if (m_firedCount == 0 && currentColumn() >= 0) {
        fireBeforeEditing(before, currentColumn());
    }
}

bool ThmDBGrid::handleBooleanPress(QMouseEvent* event)
{
    // With editing off the press does nothing, so the row is not even selected.
    if (!editingAllowed()) {
        return false; // not even the row is selected
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // An invalid index gives row -1, which moveToRow rejects.
    if (!moveToRow(index.row())) {
        return false;
    }
    setFocus(Qt::MouseFocusReason);
    setCurrentColumn(index.column());
    const int column = index.column();
    // The clicked box, even when the rules have moved the cursor on from it.
    if (fireBeforeEditing(m_model->field(column), column) && !m_model->isColumnReadOnly(column)) {
        return toggleColumn(column);
    }
    return false;
}

void ThmDBGrid::mousePressEvent(QMouseEvent* event)
{
    m_pressHandled = false;
    m_firedCount = 0;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_model->isBooleanColumn(index.column())) {
        // The press is marked handled so that the matching release does not reach Qt.
        m_pressHandled = true;
        handleBooleanPress(event);
        event->accept();
        return;
    }
    if (index.isValid() && m_model->column(index.column()).editButton &&
        editButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        m_pressHandled = true;
        event->accept();
        if (moveToRow(index.row()) || index.row() == m_model->currentRow()) {
            setFocus(Qt::MouseFocusReason);
            setCurrentColumn(index.column());
            emit editButtonClicked(index.column());
        }
        return;
    }
    // The default press moves the current index, which calls currentChanged and so moveToRow.
    QTableView::mousePressEvent(event);
    // A refused move keeps the record: the selection goes back to it.
    if (currentIndex().isValid() && currentIndex().row() != m_model->currentRow()) {
        followCursor();
    }
    if (index.isValid()) {
        fireBeforeEditing(m_model->field(index.column()), index.column());
    }
    selectCurrent();
}

void ThmDBGrid::selectCurrent()
{
    // A handler may have moved the cursor off the pressed cell; the
    // highlight goes with the cursor, not with the mouse.
    const QModelIndex current = currentIndex();
    if (current.isValid() && !selectionModel()->isSelected(current))
        selectionModel()->select(current, selectionFlags());
}

void ThmDBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // A press handled above also eats its release, so Qt's click and SelectedClicked editing do
    // not act on it.
    if (m_pressHandled) {
        m_pressHandled = false;
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
    selectCurrent();
}

void ThmDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && m_model->isBooleanColumn(index.column())) {
        // The second click of a double click is a click too.
        m_pressHandled = true;
        m_firedCount = 0;
        handleBooleanPress(event);
        emit doubleClicked(index);
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void ThmDBGrid::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    // Focus lost to a popup or to another window does not count as leaving the grid.
    if (!(m_options & Option::CancelOnExit) || event->reason() == Qt::PopupFocusReason ||
        event->reason() == Qt::ActiveWindowFocusReason) {
        return;
    }
    const QWidget* focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus)) {
        return; // a cell editor took the focus
    }
    db::Dataset* ds = dataset();
    // Only an inserted record that nothing has been written to is dropped; a modified insert
    // stays.
    if (ds && ds->state() == db::DatasetState::Insert && !ds->isModified()) {
        runGuarded([&] { ds->cancel(); });
    }
}

QString ThmDBGrid::toText() const
{
    // Columns are taken in screen order, shown ones only, with boolean columns left out.
    std::vector<int> columns;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!isColumnHidden(logical) && !m_model->isBooleanColumn(logical)) {
            columns.push_back(logical);
        }
    }
    const bool titles = m_options & Option::Titles;
    auto titleLine = [&](const std::vector<int>& shown) {
        QStringList cells;
        for (int c : shown) {
            cells << oneLine(m_model->headerData(c, Qt::Horizontal).toString());
        }
        return cells.join(QLatin1Char('\t'));
    };

    const int rows = m_model->rowCount();
    std::vector<QStringList> cells(static_cast<size_t>(rows));
    std::vector<bool> filled(columns.size(), false);
    for (int r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const QString text = oneLine(m_model->cellText(r, columns[c]));
            // A column counts as filled when any row has text in it other than whitespace; columns
            // that are empty in every row are left out.
            filled[c] = filled[c] || !text.trimmed().isEmpty();
            cells[size_t(r)] << text;
        }
    }
    std::vector<int> kept;
    std::vector<size_t> keptAt;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (filled[c]) {
            kept.push_back(columns[c]);
            keptAt.push_back(c);
        }
    }
    if (kept.empty()) {
        // When every column is empty, the result is the title line of all candidate columns, or an
        // empty string when titles are off.
        return titles ? titleLine(columns) : QString();
    }
    QStringList lines;
    if (titles) {
        lines << titleLine(kept);
    }
    for (const QStringList& row : cells) {
        QStringList line;
        for (size_t c : keptAt) {
            line << row.at(qsizetype(c));
        }
        lines << line.join(QLatin1Char('\t'));
    }
    // Rows are separated by "\n" with no closing line break.
    return lines.join(QLatin1Char('\n'));
}

// Swaps the rows and columns of tab-separated text, padding short rows with empty cells: "a\tb\nc"
// gives "a\tc\nb\t". A trailing "\r" on each line is dropped, so CRLF text works too.
QString TransposeText(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) {
        lines.removeLast(); // a closing line break ends the last line, it adds none
    }
    std::vector<QStringList> rows;
    qsizetype width = 0;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        rows.push_back(line.split(QLatin1Char('\t')));
        width = std::max(width, rows.back().size());
    }
    QStringList result;
    for (qsizetype i = 0; i < width; ++i) {
        QStringList line;
        for (const QStringList& row : rows) {
            line << row.value(i);
        }
        result << line.join(QLatin1Char('\t'));
    }
    return result.join(QLatin1Char('\n'));
}

} // namespace kiro
