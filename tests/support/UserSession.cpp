/*
 * Drives the real main window the way a person does, for scenario tests that start from a fresh
 * copy of the demonstration databases. SetUp lays out the databases, queues the logon answer in
 * m_script, starts the program into m_parts and shows the window. The step helpers find widgets by
 * object name or caption and send synthesized QTest mouse and key events to them. Each step ends
 * with settle() so that handlers posted by those events run before the next step or check.
 * expectPagesShowSelection compares the bound edits of the visible detail page with their records'
 * current values.
 */
#include "support/UserSession.h"

#include "app/FormMain.h"
#include "controls/DBControls.h"
#include "controls/ThmDBGrid.h"
#include "core/AppContext.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "pdb/DataPDB.h"
#include "support/SelectionInvariant.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace kiro::test {

void UserSession::SetUp()
{
    // The demonstration projects are needed: the last check of SetUp fails on an empty project
    // tree.
    m_ws.layOutDatabases(TestWorkspace::Projects::Demo);
    // Registered before StartProgram because the logon dialog is shown during start-up. The name
    // field is cleared first so that "demo" replaces any name already filled in.
    m_script.expect(QStringLiteral("DlgLogon"), [this](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("DlgLogonEditUsername"));
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("demo"));
        // The password field is typed into only when a scenario set m_password before SetUp.
        if (!m_password.isEmpty())
            QTest::keyClicks(d.findChild<QLineEdit*>(QStringLiteral("DlgLogonEditPassword")), m_password);
        kiro::test::clickButton(d, QStringLiteral("BtnOK"));
    });
    // A fatal assertion here ends SetUp, and gtest then skips the test body.
    ASSERT_TRUE(StartProgram(m_parts));
    m_parts.main->resize(1280, 900);
    m_parts.main->show();
    // Runs the set-up the window deferred to the event loop before the connection and the tree are
    // checked.
    settle();
    ASSERT_TRUE(m_parts.data->projectsConnected());
    ASSERT_GT(m_parts.main->treeProject()->topLevelItemCount(), 0) << "the demonstration projects are missing";
}

void UserSession::TearDown()
{
    // A scenario may already have closed the window with closeWindow, so close is called only
    // while it is still shown.
    if (m_parts.main && m_parts.main->isVisible())
        m_parts.main->close();
    settle();
}

void UserSession::shot(const QString& name) const
{
    const QString folder = qEnvironmentVariable("KIRO_SHOTS");
    // Without KIRO_SHOTS, or when the folder cannot be created, no picture is taken and nothing
    // fails.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    main().grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void UserSession::settle()
{
    // Three passes also run events that handlers post while the earlier passes run. A chain of
    // postings deeper than that is not drained.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// --- the tree ------------------------------------------------------------------

namespace {

// Gives the first child, in display order, whose caption starts with the text, ignoring case. A
// null parent means the top level. For example, the step "1" matches "10 …" if that child comes
// before "1 - …".
QTreeWidgetItem* childStartingWith(QTreeWidget& tree, QTreeWidgetItem* parent, const QString& start)
{
    const int count = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child = parent ? parent->child(i) : tree.topLevelItem(i);
        if (child->text(0).startsWith(start, Qt::CaseInsensitive))
            return child;
    }
    return nullptr;
}

// Lists the captions that were on offer, for the failure message.
QStringList childCaptions(QTreeWidget& tree, QTreeWidgetItem* parent)
{
    QStringList out;
    const int count = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < count; ++i)
        out << (parent ? parent->child(i) : tree.topLevelItem(i))->text(0);
    return out;
}

} // namespace

QTreeWidgetItem* UserSession::node(const QStringList& path) const
{
    QTreeWidget& tree = *main().treeProject();
    // Null stands for the top level, so the first step is matched against the projects.
    QTreeWidgetItem* at = nullptr;
    for (const QString& step : path) {
        // A project of a large tree shows what is below it once opened.
        if (const TTreeNode* t = TreeNodeOf(at); t && t->pendingChildren()) {
            at->setExpanded(true);
            settle();
        }
        QTreeWidgetItem* next = childStartingWith(tree, at, step);
        // ADD_FAILURE is non-fatal, so the caller receives null and decides whether to stop.
        if (!next) {
            ADD_FAILURE() << "no node '" << step.toStdString()
                          << "' among: " << childCaptions(tree, at).join(QStringLiteral(" | ")).toStdString();
            return nullptr;
        }
        at = next;
    }
    return at;
}

void UserSession::clickNode(const QStringList& path)
{
    QTreeWidgetItem* n = node(path);
    ASSERT_NE(n, nullptr);
    clickNode(n);
}

void UserSession::clickNode(QTreeWidgetItem* n)
{
    ThmTreeView& tree = *main().treeProject();
    // A collapsed ancestor would give the item an invalid visual rectangle, so every ancestor is
    // opened first.
    for (QTreeWidgetItem* p = n->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree.scrollToItem(n);
    settle();
    const QRect rect = tree.visualItemRect(n);
    ASSERT_TRUE(rect.isValid()) << n->text(0).toStdString() << " is not on screen";
    // The click goes to the viewport at the item's centre. The selection therefore changes through
    // the tree's own mouse handling, as it does for a user.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, rect.center());
    settle();
}

QTreeWidgetItem* UserSession::selectedNode() const
{
    return main().treeProject()->currentItem();
}

QString UserSession::selectedCaption() const
{
    QTreeWidgetItem* n = selectedNode();
    return n ? n->text(0) : QString();
}

// --- commands ------------------------------------------------------------------

namespace {

// The menus from the menu bar down to the one that holds the action.
QList<QMenu*> menuChain(QAction* action)
{
    // Returns the outermost menu first. For an action in a submenu of a menu-bar menu, the result
    // is [menu, submenu].
    QList<QMenu*> chain;
    // Only the first QMenu that holds the action is followed. Any further menus, toolbars and
    // other holders are ignored.
    for (QObject* holder : action->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(holder);
        if (!menu)
            continue;
        chain.prepend(menu);
        // The menu's own menuAction leads to the menu above it. Comparing it with the action stops
        // the recursion when the two are the same object.
        if (QAction* up = menu->menuAction(); up && up != action) {
            QList<QMenu*> above = menuChain(up);
            chain = above + chain;
        }
        break;
    }
    return chain;
}

} // namespace

bool UserSession::menuEnabled(const QString& actionName)
{
    QAction* action = main().findChild<QAction*>(actionName);
    if (!action)
        return false;
    // Emitting aboutToShow runs each menu's enabling handlers, from the outside in, without
    // opening a popup.
    for (QMenu* menu : menuChain(action))
        emit menu->aboutToShow();
    return action->isVisible() && action->isEnabled();
}

// Fails at once if the action is missing or disabled, so a command is never triggered past its
// menu's enabling.
void UserSession::chooseMenu(const QString& actionName)
{
    QAction* action = main().findChild<QAction*>(actionName);
    ASSERT_NE(action, nullptr) << "no command " << actionName.toStdString();
    ASSERT_TRUE(menuEnabled(actionName)) << actionName.toStdString() << " is not enabled";
    // Each menu also gets the aboutToHide it would get when a person picks an entry, before the
    // command runs.
    for (QMenu* menu : menuChain(action))
        emit menu->aboutToHide();
    action->trigger();
    settle();
}

void UserSession::pressKey(int key, Qt::KeyboardModifiers modifiers)
{
    // With no focused widget, the key goes to the main window.
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = &main();
    QTest::keyClick(target, Qt::Key(key), modifiers);
    settle();
}

void UserSession::closeWindow()
{
    main().close();
    settle();
}

// --- detail pages ----------------------------------------------------------------

void UserSession::clickTab(const QString& pageName)
{
    // tabSheet finds the page by name. indexOf gives -1 when the page is not in this tab widget,
    // and a hidden tab is rejected separately.
    QTabWidget* pages = main().pageDetails();
    QWidget* page = main().tabSheet(pageName);
    ASSERT_NE(page, nullptr) << "no page " << pageName.toStdString();
    const int index = pages->indexOf(page);
    ASSERT_GE(index, 0) << pageName.toStdString() << " is not shown";
    ASSERT_TRUE(pages->isTabVisible(index)) << pageName.toStdString() << " is hidden";
    QTabBar* bar = pages->tabBar();
    // The click lands on the tab's centre, so the tab bar's own switching path runs.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    settle();
}

QString UserSession::activeTab() const
{
    return main().activeTabName();
}

// Looks in the main window first, then in every visible top-level window such as dialogs. The
// first visible match wins, so widgets of the same name on hidden pages are skipped.
QWidget* UserSession::widget(const QString& objectName) const
{
    for (QWidget* w : main().findChildren<QWidget*>(objectName))
        if (w->isVisible())
            return w;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QWidget* w : top->findChildren<QWidget*>(objectName))
                if (w->isVisible())
                    return w;
    ADD_FAILURE() << "no visible " << objectName.toStdString();
    return nullptr;
}

void UserSession::typeInto(const QString& objectName, const QString& text)
{
    QWidget* w = widget(objectName);
    ASSERT_NE(w, nullptr);
    // The click lands 4 pixels from the left edge at mid height. setFocus follows in case the
    // click did not move the focus.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    w->setFocus(Qt::MouseFocusReason);
    // Ctrl+A selects the existing text, so the typed text replaces it rather than adding to it.
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
    settle();
}

void UserSession::leaveField()
{
    pressKey(Qt::Key_Tab);
}

namespace {

QAbstractItemView* openList(QComboBox& combo)
{
    // The click lands 6 pixels in from the right edge, where the drop-down arrow is drawn.
    QTest::mouseClick(&combo, Qt::LeftButton, {}, QPoint(combo.width() - 6, combo.height() / 2));
    // The list takes no click within a double-click interval of opening,
    // as a person's second click would otherwise pick at once.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QAbstractItemView* view = combo.view();
    EXPECT_TRUE(view && view->isVisible()) << combo.objectName().toStdString() << " did not open its list";
    // The check is EXPECT rather than ASSERT because this helper returns a value. Null is returned
    // when the list did not open.
    return view && view->isVisible() ? view : nullptr;
}

} // namespace

void UserSession::pickInList(const QString& objectName, const QString& entry)
{
    auto* combo = widgetAs<QComboBox>(objectName);
    ASSERT_NE(combo, nullptr);
    QAbstractItemView* view = openList(*combo);
    ASSERT_NE(view, nullptr);
    int row = -1;
    QStringList entries;
    // The first entry that starts with the text, ignoring case, is taken. Every entry is collected
    // for the failure message.
    for (int i = 0; i < combo->count(); ++i) {
        entries << combo->itemText(i);
        if (row < 0 && combo->itemText(i).startsWith(entry, Qt::CaseInsensitive))
            row = i;
    }
    ASSERT_GE(row, 0) << objectName.toStdString() << " offers no '" << entry.toStdString()
                      << "' among: " << entries.join(QStringLiteral(" | ")).toStdString();
    // The index is built in the view's model at the combo's model column under the view's root, so
    // the row is the same row the combo counts.
    const QModelIndex index = view->model()->index(row, combo->modelColumn(), view->rootIndex());
    view->scrollTo(index);
    const QRect rect = view->visualRect(index);
    ASSERT_TRUE(rect.isValid());
    // A press and release on the entry, as the list takes a click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    settle();
    // A click that reached an entry closes the popup, so a list still open means the click was not
    // taken.
    EXPECT_FALSE(view->isVisible()) << objectName.toStdString() << " stayed open";
}

void UserSession::openListAndEscape(const QString& objectName)
{
    auto* combo = widgetAs<QComboBox>(objectName);
    ASSERT_NE(combo, nullptr);
    QAbstractItemView* view = openList(*combo);
    ASSERT_NE(view, nullptr);
    // Esc closes the list without choosing an entry.
    QTest::keyClick(view, Qt::Key_Escape);
    settle();
}

void UserSession::clickButton(const QString& objectName)
{
    auto* button = widgetAs<QAbstractButton>(objectName);
    ASSERT_NE(button, nullptr);
    // A disabled button would ignore the click silently, so it fails the test instead.
    ASSERT_TRUE(button->isEnabled()) << objectName.toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

void UserSession::typeIntoCell(ThmDBGrid& grid, int row, const QString& field, const QString& text)
{
    int column = -1;
    // The loop does not stop at the first match, so with two columns bound to the same field the
    // last one is used.
    for (int c = 0; c < grid.columns().size(); ++c)
        if (grid.gridColumn(c).field == field)
            column = c;
    ASSERT_GE(column, 0) << "no column " << field.toStdString();
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(row, column));
    // The first character, typed on the grid, opens the cell editor. The rest of the text is typed
    // into that editor.
    QTest::keyClick(&grid, text.at(0).toLatin1());
    QLineEdit* editor = nullptr;
    // The last visible line edit among the grid's children is taken as the editor.
    for (QLineEdit* each : grid.findChildren<QLineEdit*>())
        if (each->isVisible())
            editor = each;
    ASSERT_NE(editor, nullptr) << "typing opens the cell editor";
    QTest::keyClicks(editor, text.mid(1));
    // Return ends the edit and hands the value to the grid.
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
}

// --- the invariant ---------------------------------------------------------------------

void UserSession::expectPagesShowSelection() const
{
    // The table-level check runs in every case. The comparison of the page's fields follows only
    // when a node is selected and the detail pages are visible.
    expectTablesOnSelection(main(), data());
    QTreeWidgetItem* selected = selectedNode();
    if (!selected || !main().pageDetails()->isVisible())
        return;
    const std::string where = "with '" + selected->text(0).toStdString() + "' selected";

    // Every text control on a visible page shows its record's value unless
    // the user is typing into it.
    for (auto* edit : main().pageDetails()->findChildren<TDBEdit*>()) {
        // Hidden edits are skipped, as are edits with a pending change (the user is typing) and
        // edits whose link is not active.
        if (!edit->isVisible() || edit->link().isModified() || !edit->link().isActive())
            continue;
        const db::Field f = edit->link().field();
        // Only Text and Memo fields are compared as strings here. Other field types are not
        // checked.
        if (f.type() != db::FieldType::Text && f.type() != db::FieldType::Memo)
            continue;
        EXPECT_EQ(edit->text(), f.asString()) << edit->objectName().toStdString() << " " << where;
    }
}

} // namespace kiro::test
