/*
 * Applies a language's texts to a window by matching the object name of every QObject below it
 * against a TranslationSource. translateForm sets the caption from the form's own name. It then
 * sends actions to the menu table and widgets to translateWidget, which uses the tool button table
 * for toolbar buttons and lookup() for everything else, choosing by widget type. Values with
 * several parts are split on ';' into header titles, tab texts, radio items or status panels.
 * Objects that belong to another top-level window are skipped, and a missing or empty text leaves
 * a widget's own text in place.
 */
#include "app/ui/FormTranslation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace kiro {

TranslationSource::~TranslationSource() = default;

namespace {

// A component belongs to the form unless it sits in another window (a
// dialog parented to the form is translated by its own creator).
bool ownedBy(const QObject* object, const QWidget& form)
{
    // Walks up the parent chain, and the first window met decides: a widget in a dialog parented
    // to the form stops at that dialog and is not counted.
    for (const QObject* o = object->parent(); o; o = o->parent()) {
        if (o == &form)
            return true;
        // Menus are popup windows of their own but belong to the form.
        if (const auto* w = qobject_cast<const QWidget*>(o); w && w->isWindow() && !qobject_cast<const QMenu*>(w))
            return false;
    }
    return false;
}

// Turns an existing but empty column into no text, so a blank cell keeps the built-in text instead
// of erasing it.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

QStringList parts(const QString& value)
{
    // split always returns at least one element, so callers may use first() or removeLast()
    // without checking; "A;B" gives [A, B].
    return value.split(QLatin1Char(';'));
}

void translateHeader(QAbstractItemModel* model, Qt::Orientation orientation, const QStringList& titles)
{
    if (!model)
        return;
    // Titles beyond the model's row or column count are dropped, and missing titles leave the rest
    // of the header unchanged.
    const int count = orientation == Qt::Horizontal ? model->columnCount() : model->rowCount();
    for (int i = 0; i < titles.size() && i < count; ++i)
        model->setHeaderData(i, orientation, titles.at(i), Qt::DisplayRole);
}

void translateItemView(QAbstractItemView& view, const QStringList& titles)
{
    if (auto* tree = qobject_cast<QTreeWidget*>(&view)) {
        QTreeWidgetItem* header = tree->headerItem();
        for (int i = 0; i < titles.size() && i < tree->columnCount(); ++i)
            header->setText(i, titles.at(i));
        return;
    }
    if (auto* table = qobject_cast<QTableWidget*>(&view)) {
        for (int i = 0; i < titles.size() && i < table->columnCount(); ++i) {
            // A table built without header items gets one created here, owned by the table.
            if (QTableWidgetItem* item = table->horizontalHeaderItem(i))
                item->setText(titles.at(i));
            else
                table->setHorizontalHeaderItem(i, new QTableWidgetItem(titles.at(i)));
        }
        return;
    }
    // Any other item view is translated through its model's header data.
    translateHeader(view.model(), Qt::Horizontal, titles);
}

void translateRadioGroup(QGroupBox& group, const QString& value)
{
    const QStringList p = parts(value);
    // The first part is the group's title and the following parts are the item texts in child
    // order; "Size;Small;Large" titles the group Size and names the first two radio buttons.
    group.setTitle(p.first());
    const QVariant stored = group.property("storedValues");
    // A data-bound group whose item texts are the stored values must keep
    // them, or the language would change what is stored.
    if (stored.isValid() && stored.toStringList().isEmpty())
        return;
    QList<QRadioButton*> items = group.findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
    // With a stored-values list, only as many items as the list has entries are renamed; 3
    // buttons, 2 stored values and 5 text parts rename the first 2 buttons.
    qsizetype limit = items.size();
    if (stored.isValid())
        limit = std::min(limit, stored.toStringList().size());
    for (qsizetype i = 1; i < p.size() && i - 1 < limit; ++i)
        items.at(i - 1)->setText(p.at(i));
}

void translateStatusBar(QStatusBar& bar, const QString& value)
{
    // Every part is ended by ';'; text after the last one is not a part.
    QStringList p = parts(value);
    p.removeLast();
    int next = 0;
    for (QLabel* panel : bar.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Beveled panels are skipped without using up a part, so parts go to the other panels in
        // child order.
        if (panel->property("bevel").toBool())
            continue;
        if (next >= p.size())
            break;
        panel->setText(p.at(next++));
    }
}

void translateTabSheet(QWidget& sheet, const QString& text)
{
    // The sheet's page control is its grandparent (the stacked widget sits
    // in between).
    for (QWidget* w = sheet.parentWidget(); w; w = w->parentWidget()) {
        // Only the nearest QTabWidget ancestor is tried; if the sheet is not one of its pages,
        // nothing changes.
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            const int index = tabs->indexOf(&sheet);
            if (index >= 0)
                tabs->setTabText(index, text);
            return;
        }
    }
}

bool isTabSheet(const QWidget& w)
{
    // A page of a QTabWidget sits in its stacked widget, so the tab widget is the grandparent and
    // must also list w as a page.
    const QWidget* stack = w.parentWidget();
    const QWidget* tabs = stack ? stack->parentWidget() : nullptr;
    const auto* tabWidget = qobject_cast<const QTabWidget*>(tabs);
    return tabWidget && tabWidget->indexOf(const_cast<QWidget*>(&w)) >= 0;
}

void translateWidget(QWidget& w, const TranslationSource& source)
{
    const QString name = w.objectName();
    if (name.isEmpty())
        return;

    // Toolbar buttons take their text and tooltip from the tool button table only, and never fall
    // through to lookup(), even when that table has no text for them.
    if (auto* tool = qobject_cast<QToolButton*>(&w); tool && qobject_cast<QToolBar*>(tool->parentWidget())) {
        if (auto text = nonEmpty(source.toolButtonText(name))) {
            tool->setText(*text);
            tool->setToolTip(*text);
        }
        return;
    }
    // All other widgets share lookup(), which tries the dialog table and then the main table.
    const std::optional<QString> text = nonEmpty(source.lookup(name));
    if (!text)
        return;

    // The widget type decides how the value is used: buttons and labels take the whole text, while
    // views, headers and tab bars take one ';' part per section.
    if (auto* group = qobject_cast<QGroupBox*>(&w)) {
        if (group->property("radioGroup").toBool())
            translateRadioGroup(*group, *text);
        else
            group->setTitle(*text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(&w)) {
        button->setText(*text);
    } else if (auto* label = qobject_cast<QLabel*>(&w)) {
        label->setText(*text);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(&w)) {
        translateItemView(*view, parts(*text));
    } else if (auto* header = qobject_cast<QHeaderView*>(&w)) {
        translateHeader(header->model(), header->orientation(), parts(*text));
    } else if (auto* tabBar = qobject_cast<QTabBar*>(&w)) {
        const QStringList p = parts(*text);
        for (int i = 0; i < p.size() && i < tabBar->count(); ++i)
            tabBar->setTabText(i, p.at(i));
    } else if (auto* bar = qobject_cast<QStatusBar*>(&w)) {
        translateStatusBar(*bar, *text);
    } else if (isTabSheet(w)) {
        translateTabSheet(w, *text);
    }
}

} // namespace

void translateForm(QWidget& form, const TranslationSource& source)
{
    // With the main table closed nothing changes, not even the caption.
    if (!source.isOpen())
        return;

    // The caption skips nonEmpty, so an existing empty column clears the window title.
    if (const std::optional<QString> caption = source.lookup(form.objectName()))
        form.setWindowTitle(*caption);

    for (QObject* object : form.findChildren<QObject*>()) {
        if (!ownedBy(object, form))
            continue;
        if (auto* action = qobject_cast<QAction*>(object)) {
            // Separators and unnamed actions have no row to look up.
            if (action->isSeparator() || action->objectName().isEmpty())
                continue;
            if (auto text = nonEmpty(source.menuText(action->objectName()))) {
                action->setText(*text);
                // An action that is a submenu's menuAction also sets that menu's title, so the
                // menu bar entry and the menu agree.
                if (auto* menu = qobject_cast<QMenu*>(action->parent()); menu && menu->menuAction() == action)
                    menu->setTitle(*text);
            }
        } else if (auto* widget = qobject_cast<QWidget*>(object)) {
            if (qobject_cast<QMenu*>(widget))
                continue; // menus are translated through their actions
            translateWidget(*widget, source);
        }
    }
}

} // namespace kiro
