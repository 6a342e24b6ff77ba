// The item commands, done, cancelled or refused, leave the detail pages on
// the selected node's records (the flows of a user leaving pending work are
// in the acceptance suite).

#include "app/FormMain.h"
#include "controls/DBControls.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/SelectionInvariant.h"
#include "support/WorkingMainWindow.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The main window on the demonstration projects: what the user does on it,
// and what the database holds.
class CommandSelectionTest : public WorkingMainWindow {
protected:
    CommandSelectionTest() { m_projects = TestWorkspace::Projects::Demo; }

    ThmTreeView& tree() { return *m_main->treeProject(); }
    QTreeWidgetItem* selected() { return tree().currentItem(); }
    QString selectedID()
    {
        auto* info = NodeInfoAs<TItemInfo>(selected());
        return info ? info->ID : QString();
    }
    // A click on the node's caption, as the mouse does it.
    void click(QTreeWidgetItem* node)
    {
        ASSERT_NE(node, nullptr);
        for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
            p->setExpanded(true);
        tree().scrollToItem(node);
        QApplication::processEvents();
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, tree().visualItemRect(node).center());
        QApplication::processEvents();
    }
    TDBEdit* edit(const char* tab, const char* name)
    {
        auto* e = m_main->tabSheet(s(tab))->findChild<TDBEdit*>(s(name));
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
    // Typed into the control; the text stays there, not yet posted.
    void type(TDBEdit* control, const QString& text)
    {
        ASSERT_NE(control, nullptr);
        m_main->activateWindow();
        control->setFocus();
        control->selectAll();
        QTest::keyClicks(control, text);
        ASSERT_EQ(control->text(), text);
    }
    QVariant stored(const QString& sql, const QVariant& id)
    {
        db::Query q(m_data.database(s("DatabaseProjects")), sql);
        q.bindValue(0, id);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    void inputText(const QString& text)
    {
        m_script.expect(s("DlgInput"), [text](QDialog& d) {
            d.findChild<QLineEdit*>(s("Input"))->setText(text);
            d.accept();
        });
    }
    void cancelInput()
    {
        m_script.expect(s("DlgInput"), [](QDialog& d) { d.reject(); });
    }

    QTreeWidgetItem* latestProject(const QString& name)
    {
        for (int i = 0; i < tree().topLevelItemCount(); ++i) {
            auto* info = NodeInfoAs<TProjInfo>(tree().topLevelItem(i));
            if (info && info->Name == name && info->Latest)
                return tree().topLevelItem(i);
        }
        return nullptr;
    }
    // The last node of a kind, in a latest revision, that is not the first
    // of its siblings: never the row its table falls back to.
    QTreeWidgetItem* lastOfKind(int kind)
    {
        QTreeWidgetItem* found = nullptr;
        QList<QTreeWidgetItem*> walk;
        for (int i = tree().topLevelItemCount() - 1; i >= 0; --i)
            walk << tree().topLevelItem(i);
        while (!walk.isEmpty()) {
            QTreeWidgetItem* n = walk.takeLast();
            if (NodeKindOf(n) == kind && n->parent() && n->parent()->indexOfChild(n) > 0 && NodeProjectIsLatest(n))
                found = n;
            for (int i = n->childCount() - 1; i >= 0; --i)
                walk << n->child(i);
        }
        return found;
    }
};

// Each command, also cancelled or failing, ends with the tables on the
// selection; the deepest selection (an accessory that is not its product's
// first, of a product that is not its project's first) shows every table.
TEST_F(CommandSelectionTest, EveryCommandEndsWithTheTablesOnTheSelection)
{
    QTreeWidgetItem* accessory = lastOfKind(NodeKindAccessory);
    ASSERT_NE(accessory, nullptr) << "the demonstration has a product with two accessories";
    QTreeWidgetItem* oldRevision = nullptr;
    for (int i = 0; i < tree().topLevelItemCount() && !oldRevision; ++i) {
        if (!NodeInfoAs<TProjInfo>(tree().topLevelItem(i))->Latest)
            oldRevision = tree().topLevelItem(i);
    }
    ASSERT_NE(oldRevision, nullptr) << "the demonstration has older revisions";
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"new project cancelled",
         [&] {
             cancelInput();
             m_main->ProjectNewProject();
         }},
        {"rename refused: empty, then taken",
         [&] {
             click(RootNodeOf(selected()));
             inputText(QString());
             m_script.expectMessage(s("The project name cannot be empty"), MsgCodeOK);
             inputText(s("Provköping DH network pumps"));
             m_script.expectMessage(s("2"), MsgCodeOK);
             cancelInput();
             m_main->ProjectRenameItem();
         }},
        {"new revision of an old revision",
         [&] {
             click(oldRevision);
             m_script.expectMessage(s("3"), MsgCodeOK);
             m_main->ProjectNewRevision();
         }},
        {"delete answered No",
         [&] {
             m_script.expectMessage(s("23"), MsgCodeNo);
             m_main->DeleteItem(selected(), true);
         }},
        {"search without a hit",
         [&] {
             m_script.expectMessage(s("5"), MsgCodeOK);
             m_main->DlgSearchFind(s("no such text anywhere"), false, false);
         }},
        {"search with a hit", [&] { m_main->DlgSearchFind(s("a"), false, false); }},
        {"paste without a transfer file",
         [&] {
             QApplication::clipboard()->clear();
             m_main->EditPaste();
         }},
        {"language switch",
         [&] {
             m_script.expect(s("DlgLang"), [](QDialog& d) {
                 auto* list = d.findChild<QListWidget*>(s("DlgLangList"));
                 for (int i = 0; i < list->count(); ++i) {
                     if (list->item(i)->data(Qt::UserRole).toString() == s("SE"))
                         list->setCurrentRow(i);
                 }
                 clickButton(d, s("BtnOK"));
             });
             m_main->OptionsLanguages();
         }},
        {"filter change", [&] { m_main->projectTree()->ViewLatestRevisions(); }},
        {"sort change", [&] { m_main->projectTree()->ViewSortCustomer(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Every step starts from the deep selection when it is still there.
        if (QTreeWidgetItem* again = lastOfKind(NodeKindAccessory)) {
            click(again);
            expectTablesOnSelection(*m_main, m_data);
        }
        step.act();
        EXPECT_TRUE(m_script.done());
        expectTablesOnSelection(*m_main, m_data);
    }
}

TEST_F(CommandSelectionTest, RenameActsOnTheSelectedProjectWithoutTheTreesFocusAndRefusesAnEmptyName)
{
    QTreeWidgetItem* project = latestProject(s("Provköping DH network pumps"));
    ASSERT_NE(project, nullptr);
    click(project);
    const QString id = selectedID();
    // The focus is in a field of the page, as after typing there.
    edit("TabQuotation", "TabQuotDataReference")->setFocus();
    inputText(s("   "));
    m_script.expectMessage(s("The project name cannot be empty"), MsgCodeOK);
    inputText(s("Provköping DH pumps"));
    m_main->ProjectRenameItem();
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(stored(s("SELECT Name FROM Projects WHERE ID = ?"), id).toString(), s("Provköping DH pumps"));
    EXPECT_TRUE(project->text(0).startsWith(s("Provköping DH pumps"))) << project->text(0).toStdString();
    EXPECT_EQ(selectedID(), id);
    expectTablesOnSelection(*m_main, m_data);
}

// Copying the item from the tree carries what the page shows: the value
// typed there is posted before the transfer file is read from the database.
TEST_F(CommandSelectionTest, CopyingAnItemTakesThePendingEditIn)
{
    QTreeWidgetItem* project = latestProject(s("Provköping DH network pumps"));
    click(project);
    const QString id = selectedID();
    m_main->activateTab(s("TabQuotation"));
    type(edit("TabQuotation", "TabQuotDataReference"), s("REF-COPY"));
    tree().setFocus();
    ASSERT_TRUE(m_main->treeIsActiveControl());
    m_main->EditCopy();
    EXPECT_EQ(stored(s("SELECT QuotCustReference FROM Projects WHERE ID = ?"), id).toString(), s("REF-COPY"));
    EXPECT_TRUE(m_script.messages().isEmpty());
}

} // namespace
} // namespace kiro::test
