/*
 * Binds Qt editing widgets to one field of a data source's current record, each through its own
 * FieldLink. Every control sets the link's onDataChange to show the field's value. The editors
 * also set onStateChange to follow whether editing is allowed. Text and date editors keep a
 * pending value that onUpdateData writes, while check boxes, radio groups and lookup combos write
 * the field on each click. A user change first calls startEdit, and a refused or failed edit makes
 * the control show the stored value again.
 */
#include "controls/DBControls.h"

#include "db/Dataset.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTextCursor>

#include <cmath>

namespace kiro {

namespace {

// Buttons and lists have no read-only mode of their own: a read-only one
// keeps its look but no longer takes clicks, keys or the focus.
void setInteractive(QWidget* widget, bool interactive)
{
    // The focus policy the widget had before the first call is kept in a dynamic property, so that
    // making it interactive again restores that policy rather than a fixed one. The first call
    // records it whichever way it goes.
    static const char* const kPolicy = "kiroFocusPolicy";
    if (!widget->property(kPolicy).isValid()) {
        widget->setProperty(kPolicy, int(widget->focusPolicy()));
    }
    // Clicks pass through to the parent, so the widget cannot be toggled while it is still drawn
    // as enabled.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    widget->setFocusPolicy(interactive ? Qt::FocusPolicy(widget->property(kPolicy).toInt()) : Qt::NoFocus);
}

// True for the focus losses that end the user's work in the control; the editors write their
// pending value only on these.
bool leavesForGood(const QFocusEvent* event)
{
    // A popup of the control itself or another window taking over is not
    // the user leaving the control.
    return event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
}

// An invalid field (closed dataset, no such field) shows as empty text instead of being read.
QString fieldText(const db::Field& field)
{
    return field.isValid() ? fieldDisplayText(field.value(), field.type()) : QString();
}

} // namespace

// --- ThmDBStatic -------------------------------------------------------------------------

ThmDBStatic::ThmDBStatic(QWidget* parent)
    : QLabel(parent)
    , m_link(this)
{
    // Field contents are shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    // The label never edits, so its link is read-only; refresh shows the current value at once.
    m_link.setReadOnly(true);
    m_link.onDataChange = [this] { setText(fieldText(m_link.field())); };
    m_link.refresh();
}

// --- ThmDBDateTime -----------------------------------------------------------------------

QDateTime ThmDBDateTime::noDate()
{
    // The lowest date the editor allows stands for "no date": onUpdateData stores any date at or
    // below it as null, and showValue maps null, unreadable and earlier dates to it.
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

ThmDBDateTime::ThmDBDateTime(QWidget* parent)
    : QDateTimeEdit(parent)
    , m_link(this)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // With the special value text, QDateTimeEdit shows its minimum, here noDate(), as a single
    // blank instead of 1900-01-01.
    setMinimumDateTime(noDate());
    setSpecialValueText(QStringLiteral(" "));
    m_link.onDataChange = [this] { showValue(); };
    // This tests canModify, not canEdit, so the box takes input even when AutoEdit is off and the
    // record is not being edited; userChanged then has startEdit refused and shows the stored
    // value again.
    m_link.onStateChange = [this] { QAbstractSpinBox::setReadOnly(m_link.readOnly() || !m_link.canModify()); };
    m_link.onUpdateData = [this] {
        const QDateTime value = dateTime();
        // For example, a cleared box holds the minimum 1900-01-01 00:00, which is not later than
        // noDate() and is written as null.
        m_link.field().setValue(value <= noDate() ? QVariant() : QVariant(value));
    };
    // dateTimeChanged also fires for setDateTime from code; userChanged ignores those through
    // m_loading.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { userChanged(); });
    m_link.refresh();
}

void ThmDBDateTime::showValue()
{
    const db::Field f = m_link.field();
    QDateTime value;
    try {
        value = f.isValid() && !f.isNull() ? f.asDateTime() : QDateTime();
    } catch (const std::exception&) {
        value = QDateTime(); // text that is no date shows as no date
    }
    // m_loading keeps the dateTimeChanged emitted by setDateTime from being taken as a user
    // change.
    m_loading = true;
    setDateTime(value.isValid() && value > noDate() ? value : noDate());
    m_loading = false;
}

void ThmDBDateTime::userChanged()
{
    if (m_loading) {
        return;
    }
    // The picked value is saved before startEdit, because putting the record into edit state can
    // notify the link and show the stored value over it.
    const QDateTime chosen = dateTime();
    if (!m_link.startEdit()) {
        m_link.reset(); // the dataset cannot take the change: show what is stored
        return;
    }
    // Editing an empty dataset appends a record, which shows its own values.
    if (dateTime() != chosen) {
        m_loading = true;
        setDateTime(chosen);
        m_loading = false;
    }
    // Pending only: the field gets the value through onUpdateData when the focus leaves or the
    // record is posted.
    m_link.setModified();
}

void ThmDBDateTime::focusOutEvent(QFocusEvent* event)
{
    QDateTimeEdit::focusOutEvent(event);
    // A refused date is not reported here (showError is false); the focus is pulled back instead,
    // so the editor cannot be left until its value is accepted.
    if (leavesForGood(event) && !m_link.writePending(false)) {
        setFocus();
    }
}

void ThmDBDateTime::mousePressEvent(QMouseEvent* event)
{
    // The record is put into edit state before the calendar popup opens; the result is not
    // checked, since userChanged calls startEdit again.
    if (!m_link.readOnly()) {
        m_link.startEdit();
    }
    emit pressed();
    QDateTimeEdit::mousePressEvent(event);
}

// --- TDBEdit -----------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_link(this)
{
    m_link.onDataChange = [this] {
        setText(fieldText(m_link.field()));
        // A value longer than the box shows its beginning, as it is read,
        // unless the user is working in it.
        if (!hasFocus())
            setCursorPosition(0);
    };
    m_link.onStateChange = [this] {
        const db::Field f = m_link.field();
        // Only a text field with a positive size limits the input. For example, a text field of
        // size 30 gives maxLength 30, while numbers, dates and unsized texts get 32767.
        const bool sized = f.isValid() && f.type() == db::FieldType::Text && f.size() > 0;
        const int maxLength = sized ? f.size() : 32767;
        if (maxLength != this->maxLength()) {
            // QLineEdit puts the cursor at the end when its limit changes,
            // which would scroll a long value to its end on every edit state.
            const int position = hasFocus() ? cursorPosition() : 0;
            setMaxLength(maxLength);
            setCursorPosition(position);
        }
        // canEdit also counts AutoEdit: the box is writable while the record is being edited, or
        // when typing may put it into edit state.
        QLineEdit::setReadOnly(!m_link.canEdit());
    };
    // The text is written as typed; the field converts it and may refuse it, which writePending or
    // the post then reports.
    m_link.onUpdateData = [this] { m_link.field().setValue(text()); };
    // textEdited fires only for user input, not for setText, so showing a value from onDataChange
    // is never taken as an edit and no loading flag is needed.
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    m_link.refresh();
}

void TDBEdit::userEdited()
{
    // Text and cursor position are saved because startEdit can notify the link and replace the
    // box's text with the record's value; both are restored below.
    const QString typed = text();
    const int position = cursorPosition();
    if (!m_link.startEdit()) {
        m_link.reset();
        return;
    }
    if (text() != typed) {
        setText(typed);
        setCursorPosition(position);
    }
    m_link.setModified();
}

void TDBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The value goes into the record on leaving, so that the fields and
    // controls that depend on it follow; a refused value is shown and
    // stays in the control.
    if (leavesForGood(event)) {
        m_link.writePending(true);
    }
}

void TDBEdit::keyPressEvent(QKeyEvent* event)
{
    // Escape undoes only a pending edit by showing the stored value again; without one, QLineEdit
    // handles the key as usual.
    if (event->key() == Qt::Key_Escape && m_link.isModified()) {
        m_link.reset();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// --- TDBMemo -----------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_link(this)
{
    m_link.onDataChange = [this] {
        // QPlainTextEdit's textChanged also fires for setPlainText, so m_loading marks values
        // shown from the field.
        m_loading = true;
        setPlainText(fieldText(m_link.field()));
        m_loading = false;
    };
    m_link.onStateChange = [this] { QPlainTextEdit::setReadOnly(!m_link.canEdit()); };
    m_link.onUpdateData = [this] { m_link.field().setValue(toPlainText()); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userEdited(); });
    m_link.refresh();
}

void TDBMemo::userEdited()
{
    if (m_loading) {
        return;
    }
    // Saved for the same reason as in TDBEdit::userEdited: startEdit may show the record's value
    // over the typed text.
    const QString typed = toPlainText();
    const int position = textCursor().position();
    if (!m_link.startEdit()) {
        m_link.reset();
        return;
    }
    if (toPlainText() != typed) {
        m_loading = true;
        setPlainText(typed);
        QTextCursor cursor = textCursor();
        // Clamped so the cursor never goes past the end of the restored text.
        cursor.setPosition(std::min(position, int(typed.size())));
        setTextCursor(cursor);
        m_loading = false;
    }
    m_link.setModified();
}

void TDBMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    // As in TDBEdit, the value goes into the record on leaving; a refused value is reported and
    // stays in the memo.
    if (leavesForGood(event)) {
        m_link.writePending(true);
    }
}

// --- TDBCheckBox -------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(QWidget* parent)
    : QCheckBox(parent)
    , m_link(this)
{
    m_link.onDataChange = [this] { showValue(); };
    // QCheckBox has no read-only mode, so setInteractive blocks clicks and focus while editing is
    // not allowed.
    m_link.onStateChange = [this] { setInteractive(this, m_link.canEdit()); };
    connect(this, &QCheckBox::clicked, this, [this](bool checked) { userClicked(checked); });
    m_link.refresh();
}

void TDBCheckBox::setValueChecked(const QVariant& value)
{
    // The value written when the box is checked; for a non-boolean field it also decides what
    // shows as checked, so the box is shown again.
    m_checked = value;
    showValue();
}

void TDBCheckBox::setValueUnchecked(const QVariant& value)
{
    // The value written when the box is unchecked; showValue does not compare against it.
    m_unchecked = value;
    showValue();
}

void TDBCheckBox::showValue()
{
    const db::Field f = m_link.field();
    bool checked = false;
    if (f.isValid() && !f.isNull()) {
        if (f.type() == db::FieldType::Boolean) {
            checked = f.asBoolean();
        } else {
            // Compared as text, ignoring case. For example, with m_checked "Y", a stored "y"
            // checks the box, while "N" or any other value leaves it unchecked.
            checked = fieldText(f).compare(m_checked.toString(), Qt::CaseInsensitive) == 0;
        }
    }
    // A null or invalid field shows as unchecked.
    setChecked(checked);
}

void TDBCheckBox::userClicked(bool checked)
{
    if (!m_link.startEdit()) {
        showValue();
        return;
    }
    // The click writes the field at once, with no pending value. QCheckBox has already toggled
    // itself, so a refused edit or value shows the field's state again.
    if (!runGuarded([&] { m_link.field().setValue(checked ? m_checked : m_unchecked); })) {
        showValue();
    }
}

// --- TDBRadioGroup -----------------------------------------------------------------------

TDBRadioGroup::TDBRadioGroup(QWidget* parent)
    : QGroupBox(parent)
    , m_link(this)
    , m_group(new QButtonGroup(this))
{
    setProperty("radioGroup", true);
    // The stored values live in this dynamic property, which storedValues() reads back.
    setProperty("storedValues", QStringList());
    // The grid becomes the group box's layout; layoutItems finds it through layout().
    new QGridLayout(this);
    m_link.onDataChange = [this] { showValue(); };
    m_link.onStateChange = [this] { applyState(); };
    // The id of each button is its position, set in setItems, so it serves as the item index.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int item) { userClicked(item); });
    m_link.refresh();
}

QList<QRadioButton*> TDBRadioGroup::items() const
{
    // Direct children only, in the order they were added, which is the order setItems created them
    // in.
    return findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void TDBRadioGroup::setItems(const QStringList& texts)
{
    for (QRadioButton* button : items()) {
        // Taken out of the button group before deletion, so that the group holds only the new
        // buttons with ids 0..n-1.
        m_group->removeButton(button);
        delete button;
    }
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new QRadioButton(texts.at(i), this);
        m_group->addButton(button, i);
    }
    layoutItems();
    // New buttons take the current edit state and the item that matches the field.
    applyState();
    showValue();
}

void TDBRadioGroup::setStoredValues(const QStringList& values)
{
    setProperty("storedValues", values);
    showValue();
}

QStringList TDBRadioGroup::storedValues() const
{
    return property("storedValues").toStringList();
}

void TDBRadioGroup::setColumns(int columns)
{
    // At least one column, so the division in layoutItems never divides by zero.
    m_columns = std::max(1, columns);
    layoutItems();
}

QString TDBRadioGroup::storedValue(int item) const
{
    const QStringList stored = storedValues();
    // An item's stored value is its entry in storedValues when there is one, otherwise its button
    // text. For example, with items A, B, C and stored values "1", "2", item 2 stores "C"; an
    // index past both gives an empty text.
    if (item < stored.size()) {
        return stored.at(item);
    }
    const QList<QRadioButton*> buttons = items();
    return item < buttons.size() ? buttons.at(item)->text() : QString();
}

int TDBRadioGroup::itemIndex() const
{
    const QList<QRadioButton*> buttons = items();
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i)->isChecked()) {
            return i;
        }
    }
    return -1;
}

void TDBRadioGroup::layoutItems()
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid) {
        return;
    }
    // Only the layout entries are deleted; the buttons stay children of the group box and are
    // added again below.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item;
    }
    const QList<QRadioButton*> buttons = items();
    // Items fill each column from the top before the next column starts.
    const int perColumn = std::max(1, int(std::ceil(double(buttons.size()) / m_columns)));
    for (int i = 0; i < buttons.size(); ++i) {
        grid->addWidget(buttons.at(i), i % perColumn, i / perColumn);
    }
}

void TDBRadioGroup::showValue()
{
    const db::Field f = m_link.field();
    const QString value = fieldText(f);
    const QList<QRadioButton*> buttons = items();
    int found = -1;
    if (f.isValid() && !f.isNull()) {
        // The first item whose stored value matches wins when values repeat; a null field matches
        // none.
        for (int i = 0; i < buttons.size() && found < 0; ++i) {
            if (storedValue(i) == value) {
                found = i;
            }
        }
    }
    if (found >= 0) {
        buttons.at(found)->setChecked(true);
        return;
    }
    // An exclusive group always keeps one button checked.
    m_group->setExclusive(false);
    for (QRadioButton* button : buttons) {
        button->setChecked(false);
    }
    m_group->setExclusive(true);
}

void TDBRadioGroup::applyState()
{
    const bool interactive = m_link.canEdit();
    for (QRadioButton* button : items()) {
        setInteractive(button, interactive);
    }
}

void TDBRadioGroup::userClicked(int item)
{
    if (!m_link.startEdit()) {
        showValue();
        return;
    }
    // The field is written at once; QButtonGroup has already checked the clicked button, so a
    // failure shows the field's value again.
    if (!runGuarded([&] { m_link.field().setValue(storedValue(item)); })) {
        showValue();
    }
}

// --- TDBLookupComboBox -------------------------------------------------------------------

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent)
    : QComboBox(parent)
    , m_link(this)
{
    setEditable(false);
    m_link.onDataChange = [this] { showValue(); };
    m_link.onStateChange = [this] { applyState(); };
    // Every notification from the list source calls fillList without force, and its check skips
    // the refill when only the cursor moved.
    m_list.onDataChanged = [this](const QString&) { fillList(false); };
    m_list.onStateChanged = [this] { fillList(false); };
    connect(this, &QComboBox::activated, this, [this](int index) { userActivated(index); });
    m_link.refresh();
}

void TDBLookupComboBox::setListSource(db::DataSource* source)
{
    m_list.setDataSource(source);
    fillList(true);
}

void TDBLookupComboBox::setKeyField(const QString& field)
{
    m_keyField = field;
    fillList(true);
}

void TDBLookupComboBox::setListField(const QString& field)
{
    m_listField = field;
    fillList(true);
}

QVariant TDBLookupComboBox::keyValue() const
{
    const int index = currentIndex();
    return index >= 0 && index < m_keys.size() ? m_keys.at(index) : QVariant();
}

void TDBLookupComboBox::fillList(bool force)
{
    db::Dataset* ds = m_list.dataset();
    const bool active = ds && ds->isActive();
    // The list dataset tells of every move of its cursor; only changed rows
    // are worth reading again.
    if (!force && (active ? ds == m_filledFrom && ds->generation() == m_filledGeneration : !m_filledFrom)) {
        return;
    }
    QStringList texts;
    m_keys.clear();
    m_keyTexts.clear();
    if (active) {
        const db::Field key = ds->findField(m_keyField);
        // Without a list field the key's own text is shown.
        const db::Field shown = ds->findField(m_listField.isEmpty() ? m_keyField : m_listField);
        if (key.isValid() && shown.isValid()) {
            const int rows = ds->recordCount();
            for (int r = 0; r < rows; ++r) {
                // m_keys and m_keyTexts stay parallel to the combo items by row, so an item's
                // index finds its key.
                const QVariant k = ds->rowValue(r, key.index());
                m_keys << k;
                m_keyTexts << fieldDisplayText(k, key.type());
                texts << fieldDisplayText(ds->rowValue(r, shown.index()), shown.type());
            }
        }
    }
    m_filledFrom = active ? ds : nullptr;
    m_filledGeneration = active ? ds->generation() : ~quint64(0);
    // Clearing and adding items move the current index; m_loading marks this as program work for
    // userActivated.
    m_loading = true;
    clear();
    addItems(texts);
    m_loading = false;
    showValue();
}

void TDBLookupComboBox::showValue()
{
    const db::Field f = m_link.field();
    // The field is matched to a key by display text, so a value matches its key whatever variant
    // type each holds. No match or a null field clears the selection with index -1.
    const int index = f.isValid() && !f.isNull() ? int(m_keyTexts.indexOf(fieldText(f))) : -1;
    m_loading = true;
    setCurrentIndex(index);
    m_loading = false;
}

void TDBLookupComboBox::applyState()
{
    setInteractive(this, m_link.canEdit());
}

void TDBLookupComboBox::userActivated(int index)
{
    // An index outside the keys list has no key to write.
    if (m_loading || index < 0 || index >= m_keys.size()) {
        return;
    }
    if (!m_link.startEdit()) {
        showValue();
        return;
    }
    // Written at once; on failure the selection goes back to the field's value.
    if (!runGuarded([&] { m_link.field().setValue(m_keys.at(index)); })) {
        showValue();
    }
}

} // namespace kiro
