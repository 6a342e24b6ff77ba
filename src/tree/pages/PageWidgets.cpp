/*
 * Builds the small widgets the detail pages are made of: captions, read-only and editable field
 * controls, page grids, navigators, move buttons and a drop-down bound to one text field. Most
 * factories set the object name and other properties first and attach the data source last, so the
 * first display already uses every setting. TDBListCombo ties its FieldLink to the combo box: the
 * link's data-change, state-change and update-data callbacks drive what the box shows and what it
 * writes. Typing and picking go through startEdit and setModified. The m_loading flag keeps the
 * box's own text changes from being taken as user input.
 */
#include "tree/pages/PageWidgets.h"

#include "controls/DBControls.h"
#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Dataset.h"
#include "tree/pages/GridBehaviour.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace kiro {

void SetFieldColor(QWidget& control, bool readOnly)
{
    QPalette palette = control.palette();
    palette.setColor(QPalette::Base, readOnly ? ReadOnlyColor() : EditableColor());
    control.setPalette(palette);
}

QLabel* Caption(const QString& name, const QString& text, QWidget* parent, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // A null buddy leaves the label unbound, so its mnemonic moves focus nowhere.
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

ThmDBStatic* FieldText(const QString& name, db::DataSource& source, const QString& field, QWidget* parent,
                       const char* picture)
{
    auto* text = new ThmDBStatic(parent);
    text->setObjectName(name);
    text->setDataField(field);
    text->setAutoFillBackground(true);
    text->setFrameShape(QFrame::StyledPanel);
    text->setMargin(2);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Window, ReadOnlyColor());
    text->setPalette(palette);
    // With a picture the number is right-aligned, and the link's data-change handler replaces the
    // plain display. An invalid or null field clears the text instead of formatting a zero.
    if (picture) {
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QString format = QString::fromLatin1(picture);
        FieldLink& link = text->link();
        link.onDataChange = [text, format, &link] {
            const db::Field f = link.field();
            if (!f.isValid() || f.isNull()) {
                text->setText(QString());
                return;
            }
            text->setText(FormatFloat(format, f.asFloat()));
        };
    }
    // The source is attached only after the handler is in place, so any display the attach sets
    // off already goes through the picture.
    text->setDataSource(&source);
    return text;
}

TDBEdit* FieldEdit(const QString& name, db::DataSource& source, const QString& field, QWidget* parent, bool readOnly)
{
    auto* edit = new TDBEdit(parent);
    edit->setObjectName(name);
    edit->setDataField(field);
    edit->setReadOnly(readOnly);
    SetFieldColor(*edit, readOnly);
    edit->setDataSource(&source);
    return edit;
}

ThmDBGrid* PageGrid(const QString& name, db::DataSource& source, const QList<GridColumn>& columns, QWidget* parent,
                    int options)
{
    auto* grid = new ThmDBGrid(parent);
    grid->setObjectName(name);
    // The options go first: the selection the source makes follows them.
    if (options >= 0)
        grid->setOptions(ThmDBGrid::Options::fromInt(options));
    grid->setColumns(columns);
    grid->setDataSource(&source);
    // Page keys and the context menu are added once the grid has its columns and source.
    GridPreventAdding(*grid);
    PopupGrid(*grid);
    return grid;
}

void KeepSelectionVisible(ThmDBGrid& grid)
{
    QPalette palette = grid.palette();
    // Copies the Active highlight colours into the Inactive group, so the selected row looks the
    // same with or without focus.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    grid.setPalette(palette);
}

QStringList GetUserList(TFormData& data)
{
    QStringList names;
    db::Dataset* users = data.findTable(QStringLiteral("TableUsers"));
    // A missing or closed table gives an empty list, so the drop-down opens with no entries.
    if (!users || !users->isActive())
        return names;
    // The column index is looked up once, and then every row is read by that index in table order.
    // Duplicates stay here; TDBListCombo::fillList removes them.
    const int name = users->fieldByName(QStringLiteral("Name")).index();
    for (int r = 0; r < users->recordCount(); ++r)
        names << users->rowValue(r, name).toString();
    return names;
}

TDBNavigator* EditNavigator(const QString& name, db::DataSource& source, QWidget* parent)
{
    auto* navigator = new TDBNavigator(parent);
    navigator->setObjectName(name);
    navigator->setVisibleButtons({TDBNavigator::Button::Insert, TDBNavigator::Button::Delete,
                                  TDBNavigator::Button::Post, TDBNavigator::Button::Cancel});
    navigator->setDataSource(&source);
    return navigator;
}

QToolButton* MoveButton(const QString& name, bool up, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    button->setToolTip(up ? QStringLiteral("Move selected up") : QStringLiteral("Move selected down"));
    button->setAutoRaise(true);
    button->setFixedSize(24, 22);
    return button;
}

// --- TDBListCombo ----------------------------------------------------------------------------------

TDBListCombo::TDBListCombo(bool editable, QWidget* parent)
    : QComboBox(parent)
    , m_link(this)
{
    setEditable(editable);
    // Typed text is never added as an entry; it reaches the field only through onUpdateData.
    setInsertPolicy(QComboBox::NoInsert);
    m_link.onDataChange = [this] { showValue(); };
    m_link.onStateChange = [this] {
        if (lineEdit()) {
            const db::Field f = m_link.field();
            // A text field with a size limits the typing. For example, a Text field of size 30
            // gives maxLength 30. Any other field falls back to 32767.
            const bool sized = f.isValid() && f.type() == db::FieldType::Text && f.size() > 0;
            lineEdit()->setMaxLength(sized ? f.size() : 32767);
            lineEdit()->setReadOnly(!m_link.canEdit());
        }
    };
    m_link.onUpdateData = [this] { m_link.field().setValue(currentText()); };
    // Only an editable box has a line edit, so only it reports typing.
    if (lineEdit())
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { userTyped(); });
    connect(this, &QComboBox::activated, this, [this](int index) { userPicked(index); });
    // Syncs the display and the edit state once, before any data change arrives.
    m_link.refresh();
}

void TDBListCombo::showValue()
{
    const db::Field f = m_link.field();
    const QString value = f.isValid() ? fieldDisplayText(f.value(), f.type()) : QString();
    // The flag and the signal blocker together keep the setters below from counting as user input.
    m_loading = true;
    const QSignalBlocker block(this);
    if (isEditable()) {
        setEditText(value);
    } else {
        int index = findText(value);
        // A stored value that is not an entry is added as one, so it still shows. With entries EUR
        // and USD and the value NOK, NOK is added at index 2. An empty value gives index -1, which
        // shows nothing.
        if (index < 0 && !value.isEmpty()) {
            addItem(value);
            index = count() - 1;
        }
        setCurrentIndex(index);
    }
    m_loading = false;
}

void TDBListCombo::fillList()
{
    if (!m_provider)
        return;
    QStringList entries;
    try {
        // A provider that throws leaves the old entries and the current text unchanged.
        entries = m_provider();
    } catch (...) {
        // A list that cannot be read stays as it was.
        return;
    }
    // Sorting happens before removeDuplicates, which keeps the first of equal strings. The sort
    // ignores case but the duplicate check does not, so EUR and eur both stay.
    if (m_sorted)
        entries.sort(Qt::CaseInsensitive);
    entries.removeDuplicates();
    // The text is saved before clear(), so it can be put back once the new entries are loaded.
    const QString text = currentText();
    const QSignalBlocker block(this);
    m_loading = true;
    clear();
    addItems(entries);
    if (isEditable()) {
        setEditText(text);
    } else {
        setCurrentIndex(findText(text));
    }
    m_loading = false;
    // In a non-editable box, findText gives -1 when the shown value is not among the new entries.
    if (!isEditable() && currentIndex() < 0)
        showValue(); // the stored value is shown even when it is no entry
}

void TDBListCombo::showPopup()
{
    fillList();
    QComboBox::showPopup();
}

void TDBListCombo::userTyped()
{
    if (m_loading)
        return;
    // startEdit may redisplay the field, so the typed text is saved first and put back if it was
    // overwritten.
    const QString typed = currentText();
    if (!m_link.startEdit()) {
        // If the edit is refused, the link is reset and nothing is marked modified.
        m_link.reset();
        return;
    }
    if (currentText() != typed)
        setEditText(typed);
    m_link.setModified();
}

void TDBListCombo::userPicked(int index)
{
    if (m_loading || index < 0)
        return;
    const QString text = itemText(index);
    if (isEditable()) {
        if (!m_link.startEdit()) {
            m_link.reset();
            return;
        }
        setEditText(text);
        m_link.setModified();
        // A picked entry is written at once, not when focus leaves.
        m_link.writePending(true);
        return;
    }
    emit chosen(text);
    // Whatever the owner made of the choice, the box shows what is stored.
    showValue();
}

void TDBListCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Focus that goes to the box's own popup or to another window keeps the text pending. Any
    // other focus loss writes it into the field.
    if (isEditable() && event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        m_link.writePending(true);
}

} // namespace kiro
