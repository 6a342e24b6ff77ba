#pragma once

#include "app/Program.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class QTreeWidgetItem;
class QWidget;

namespace kiro {
class ThmDBGrid;
class TFormData;
class TFormDataPDB;
class TFormMain;
} // namespace kiro

namespace kiro::test {

// KIRO as a new user meets it: a fresh copy of the shipped demonstration
// databases, the program started through the logon dialog (name typed, OK
// clicked), the main window shown at a desktop size with its deferred set-up
// run. The steps below act on the real widgets the way a person does:
// clicking tree nodes and tabs, choosing menu commands, typing into fields,
// opening drop-down lists and picking entries, pressing keys. Modal dialogs
// are answered through m_script before the step that opens them.
//
// After each step a scenario calls expectPagesShowSelection(): the records the
// detail pages are bound to are those of the selected node and its parents.
class UserSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TFormMain& main() const { return *m_parts.main; }
    TFormData& data() const { return *m_parts.data; }
    TFormDataPDB& pdb() const { return *m_parts.pdb; }

    // --- the tree -------------------------------------------------------------
    // The node reached by a path of captions from a top-level project: each
    // element is matched against the start of a child's caption ("Margin test",
    // "Products", "1 - "). Fails the test and gives null when there is none.
    QTreeWidgetItem* node(const QStringList& path) const;
    // Expands the parents as a user opens them, scrolls the node into view and
    // clicks it.
    void clickNode(const QStringList& path);
    void clickNode(QTreeWidgetItem* node);
    QTreeWidgetItem* selectedNode() const;
    QString selectedCaption() const;

    // --- commands -------------------------------------------------------------
    // Opens the menu that holds the action (so its enabling runs), checks the
    // command is there and enabled, and chooses it.
    void chooseMenu(const QString& actionName);
    // Whether the command would be enabled in its menu now.
    bool menuEnabled(const QString& actionName);
    // A key press on the control that has the focus (or the main window).
    void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Clicks the window's close box.
    void closeWindow();

    // --- detail pages ---------------------------------------------------------
    // Clicks the tab of the page control whose page has this objectName.
    void clickTab(const QString& pageName);
    QString activeTab() const;
    // The visible widget with this objectName inside the main window (or one
    // of its tool windows); fails the test when there is none.
    QWidget* widget(const QString& objectName) const;
    template <class W>
    W* widgetAs(const QString& objectName) const
    {
        W* w = qobject_cast<W*>(widget(objectName));
        EXPECT_NE(w, nullptr) << objectName.toStdString() << " is not of the expected kind";
        return w;
    }
    // Clicks into a field, selects what is there and types the text (the edit
    // stays pending until the field is left).
    void typeInto(const QString& objectName, const QString& text);
    // Leaves the focused field with Tab, as a user moves on.
    void leaveField();
    // Opens a drop-down list (combo box) with a click, and clicks the entry
    // whose text starts with `entry`; `escape` closes the open list with Esc
    // instead.
    void pickInList(const QString& objectName, const QString& entry);
    void openListAndEscape(const QString& objectName);
    void clickButton(const QString& objectName);
    // Types into a cell of a grid as the user does: a key opens the editor,
    // Return leaves it.
    void typeIntoCell(ThmDBGrid& grid, int row, const QString& field, const QString& text);

    // --- the invariant ----------------------------------------------------------
    void expectPagesShowSelection() const;

    // With KIRO_SHOTS set to a folder, saves the main window as <name>.png
    // there, for looking at a flow afterwards; does nothing otherwise.
    void shot(const QString& name) const;

    // Lets queued events (deferred set-up, posted redraws) run.
    static void settle();

    TestWorkspace m_ws;
    ScriptedInteraction m_script;
    ProgramParts m_parts;
    // Typed into the logon dialog's password field (champion access) when
    // set before SetUp.
    QString m_password;
};

} // namespace kiro::test
