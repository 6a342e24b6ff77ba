// The detail pages show and edit the selected node's records, whatever the
// user does: commands that end, fail or are cancelled, and leaving a record
// with something pending, by every way there is.

#include "app/FormMain.h"
#include "controls/DBControls.h"
#include "controls/ThmCheckListBox.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "pdb/PDB.h"
#include "pdb/widgets/PDBController.h"
#include "pdb/widgets/TabPDB.h"
#include "support/SelectionInvariant.h"
#include "support/WorkingMainWindow.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// What the user does on the main window, and what the database holds.
class MainWindowUser : public WorkingMainWindow {
protected:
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
    // The same, read from the file after the window closed the database.
    QVariant storedAfterClose(const QString& sql, const QVariant& id)
    {
        db::Connection connection;
        connection.open(m_ws.exeDir() + s("/Projects"));
        db::Query q(connection, sql);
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
};

// On the demonstration projects.
class SelectionTest : public MainWindowUser {
protected:
    SelectionTest() { m_projects = TestWorkspace::Projects::Demo; }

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

TEST_F(SelectionTest, ACancelledNewProjectLeavesThePagesOnTheSelectedProject)
{
    // The user's path: a project other than the first, a taken name, Cancel.
    QTreeWidgetItem* last = tree().topLevelItem(tree().topLevelItemCount() - 1);
    ASSERT_NE(last, tree().topLevelItem(0));
    click(last);
    const QString projectID = selectedID();
    expectTablesOnSelection(*m_main, m_data);
    const QString taken = s("Provköping DH network pumps");
    inputText(taken);
    m_script.expectMessage(s("2"), MsgCodeOK);
    cancelInput();
    m_main->ProjectNewProject();
    ASSERT_TRUE(m_script.done());
    EXPECT_EQ(selectedID(), projectID);
    expectTablesOnSelection(*m_main, m_data);

    // A Reference typed there belongs to the selected project and no other.
    type(edit("TabQuotation", "TabQuotDataReference"), s("REF-4711"));
    click(tree().topLevelItem(0));
    expectTablesOnSelection(*m_main, m_data);
    EXPECT_EQ(stored(s("SELECT QuotCustReference FROM Projects WHERE ID = ?"), projectID).toString(), s("REF-4711"));
    db::Query others(m_data.database(s("DatabaseProjects")),
                     s("SELECT COUNT(*) FROM Projects WHERE QuotCustReference = 'REF-4711'"));
    others.open();
    EXPECT_EQ(others.field(0).value().toInt(), 1);
}

// Each command, also cancelled or failing, ends with the tables on the
// selection; the deepest selection (an accessory that is not its product's
// first, of a product that is not its project's first) shows every table.
TEST_F(SelectionTest, EveryCommandEndsWithTheTablesOnTheSelection)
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
        {"new project cancelled", [&] {
             cancelInput();
             m_main->ProjectNewProject();
         }},
        {"rename refused: empty, then taken", [&] {
             click(RootNodeOf(selected()));
             inputText(QString());
             m_script.expectMessage(s("The project name cannot be empty"), MsgCodeOK);
             inputText(s("Provköping DH network pumps"));
             m_script.expectMessage(s("2"), MsgCodeOK);
             cancelInput();
             m_main->ProjectRenameItem();
         }},
        {"new revision of an old revision", [&] {
             click(oldRevision);
             m_script.expectMessage(s("3"), MsgCodeOK);
             m_main->ProjectNewRevision();
         }},
        {"delete answered No", [&] {
             m_script.expectMessage(s("23"), MsgCodeNo);
             m_main->DeleteItem(selected(), true);
         }},
        {"search without a hit", [&] {
             m_script.expectMessage(s("5"), MsgCodeOK);
             m_main->DlgSearchFind(s("no such text anywhere"), false, false);
         }},
        {"search with a hit", [&] { m_main->DlgSearchFind(s("a"), false, false); }},
        {"paste without a transfer file", [&] {
             QApplication::clipboard()->clear();
             m_main->EditPaste();
         }},
        {"language switch", [&] {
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

TEST_F(SelectionTest, RenameActsOnTheSelectedProjectWithoutTheTreesFocusAndRefusesAnEmptyName)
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

// A typed value that has not left its field goes into the record by every
// way of leaving it; one the field refuses keeps the user where they are.
TEST_F(SelectionTest, APendingEditIsPostedByEveryWayOfLeaving)
{
    QTreeWidgetItem* project = latestProject(s("Provköping DH network pumps"));
    QTreeWidgetItem* other = tree().topLevelItem(0) == project ? tree().topLevelItem(1) : tree().topLevelItem(0);
    const QString id = NodeInfoAs<TProjInfo>(project)->ID;
    const QString reference = s("SELECT QuotCustReference FROM Projects WHERE ID = ?");
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"another node", [&] { click(other); }},
        {"another tab", [&] { m_main->activateTab(s("TabProjectInformation")); }},
        {"a command", [&] {
             cancelInput();
             m_main->ProjectNewProject();
         }},
    };
    int n = 0;
    // Copying the item from the tree carries what the page shows.
    {
        click(project);
        m_main->activateTab(s("TabQuotation"));
        type(edit("TabQuotation", "TabQuotDataReference"), s("REF-COPY"));
        tree().setFocus();
        ASSERT_TRUE(m_main->treeIsActiveControl());
        m_main->EditCopy();
        EXPECT_EQ(stored(reference, id).toString(), s("REF-COPY"));
    }
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        click(project);
        m_main->activateTab(s("TabQuotation"));
        const QString text = s("REF-%1").arg(++n);
        type(edit("TabQuotation", "TabQuotDataReference"), text);
        way.leave();
        EXPECT_TRUE(m_script.done());
        EXPECT_EQ(stored(reference, id).toString(), text);
        expectTablesOnSelection(*m_main, m_data);
    }

    // A value the field refuses: each way keeps the node, the text and the
    // window, and says why.
    click(project);
    m_main->activateTab(s("TabQuotation"));
    TDBEdit* commission = edit("TabQuotation", "TabQuotDataCommission");
    type(commission, s("abc"));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        m_script.expectMessage(s("abc"), MsgCodeOK);
        if (QByteArray(way.name) == "a command") {
            m_main->ProjectNewProject(); // refused before its prompt
        } else {
            way.leave();
        }
        EXPECT_TRUE(m_script.done());
        EXPECT_EQ(selectedID(), id);
        EXPECT_EQ(m_main->activeTabName(), s("TabQuotation"));
        EXPECT_EQ(commission->text(), s("abc"));
    }
    m_script.expectMessage(s("abc"), MsgCodeOK);
    m_main->action(s("MenuProjectExit"))->trigger();
    EXPECT_TRUE(m_script.done());
    EXPECT_TRUE(m_main->isVisible());
    for (const QString& message : m_script.messages())
        EXPECT_FALSE(message.contains(s("invalid field handle"))) << message.toStdString();

    // Corrected, Alt+X takes it in and closes without a word.
    type(commission, s("4"));
    type(edit("TabQuotation", "TabQuotDataReference"), s("REF-CLOSE"));
    const int shown = int(m_script.messages().size());
    m_main->action(s("MenuProjectExit"))->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(m_main->isVisible());
    EXPECT_EQ(int(m_script.messages().size()), shown);
    EXPECT_EQ(storedAfterClose(reference, id).toString(), s("REF-CLOSE"));
    EXPECT_DOUBLE_EQ(storedAfterClose(s("SELECT Commission FROM Projects WHERE ID = ?"), id).toDouble(), 4.0);
}

TEST_F(SelectionTest, ThePendingEditGoesInWhenTheWindowsCloseBoxIsUsed)
{
    QTreeWidgetItem* project = latestProject(s("Provköping DH network pumps"));
    click(project);
    const QString id = selectedID();
    type(edit("TabQuotation", "TabQuotDataReference"), s("REF-BOX"));
    EXPECT_TRUE(m_main->close());
    EXPECT_TRUE(m_script.messages().isEmpty()) << m_script.messages().join(s(" | ")).toStdString();
    EXPECT_EQ(storedAfterClose(s("SELECT QuotCustReference FROM Projects WHERE ID = ?"), id).toString(),
              s("REF-BOX"));
}

// A configuration changed on the configurator tab, left by every way there
// is: Cancel at message 28 keeps the node, the tab and the change; No undoes
// it and lets the user go; Yes stores it.
class PendingConfigurationTest : public MainWindowUser {
protected:
    void SetUp() override
    {
        MainWindowUser::SetUp();
        if (HasFatalFailure())
            return;
        m_main->resize(1200, 800);
        inputText(s("Harbour pumps"));
        m_main->ProjectNewProject();
        m_project = selected();
        configureProduct();
    }

    // A pump configured on the tab and stored, the tab still on it.
    void configureProduct()
    {
        m_main->ProjectNewProductPDB();
        ASSERT_EQ(NodeKindOf(selected()), int(NodeKindProduct));
        m_product = selected();
        auto* series = m_main->tabSheet(s("TabPDB"))->findChild<QComboBox*>(s("TabPDBSelectionProducts"));
        const int es = series->findData(s("ES"));
        ASSERT_GE(es, 0);
        series->setCurrentIndex(es);
        emit series->activated(es);
        for (auto [row, code] : {std::pair{3, u'1'}, {4, u'A'}, {5, u'S'}, {6, u'S'}, {7, u'1'}, {9, u'A'}})
            choose(row, code);
        m_main->pdbController()->tab()->checkListBox(10)->ToggleMark(2); // the heater
        m_script.expectMessage(s("Pump and motor are aligned at the factory."), MsgCodeOK);
        QTest::mouseClick(m_main->tabSheet(s("TabPDB"))->findChild<QPushButton*>(s("TabPDBBtnUpdate")),
                          Qt::LeftButton);
        ASSERT_TRUE(m_script.done());
        ASSERT_FALSE(cfg().PDBIsModified());
        m_stored = storedCode();
    }

    pdb::PDBConfigurator& cfg() { return m_main->pdbController()->configurator(); }
    void choose(int row, QChar code)
    {
        TPDBComboBox* combo = m_main->pdbController()->tab()->comboSelection(row);
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemData(i, TPDBComboBox::RoleCode).toString() == QString(code)) {
                combo->setCurrentIndex(i);
                emit combo->activated(i);
                return;
            }
        }
        ADD_FAILURE() << "row " << row << " offers no " << char(code.unicode());
    }
    QString storedCode()
    {
        return stored(s("SELECT ProductCode FROM Products WHERE ID = ?"), NodeInfoAs<TProdInfo>(m_product)->ID)
            .toString();
    }
    // The flanges changed and not stored.
    void change()
    {
        choose(9, u'P');
        ASSERT_TRUE(cfg().PDBIsModified());
    }
    void expectStillOnTheChange()
    {
        EXPECT_EQ(selected(), m_product);
        EXPECT_EQ(m_main->activeTabName(), s("TabPDB"));
        EXPECT_TRUE(cfg().PDBIsModified());
        EXPECT_EQ(cfg().code().at(8), QLatin1Char('P'));
        EXPECT_EQ(storedCode(), m_stored);
        EXPECT_TRUE(m_main->isVisible());
        expectTablesOnSelection(*m_main, m_data);
    }

    QTreeWidgetItem* m_project = nullptr;
    QTreeWidgetItem* m_product = nullptr;
    QString m_stored;
};

TEST_F(PendingConfigurationTest, CancelKeepsTheChangeWhicheverWayTheUserLeaves)
{
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"another node", [&] { click(m_project); }},
        {"another tab", [&] { m_main->activateTab(s("TabTechProd")); }},
        {"a command selecting a new node", [&] { m_main->ProjectNewProject(); }},
        {"a filter change", [&] { m_main->projectTree()->ViewAllRevisions(); }},
        {"a database switch", [&] { m_main->DatabaseProjectClose(); }},
        {"Alt+X", [&] { m_main->action(s("MenuProjectExit"))->trigger(); }},
        {"the close box", [&] { m_main->close(); }},
    };
    change();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        m_script.expectMessage(s("28"), MsgCodeCancel);
        way.leave();
        QApplication::processEvents();
        EXPECT_TRUE(m_script.done());
        expectStillOnTheChange();
    }

    // Yes stores it and lets the user go.
    m_script.expectMessage(s("28"), MsgCodeYes);
    m_script.expectMessage(s("Pump and motor are aligned at the factory."), MsgCodeOK);
    click(m_project);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(selected(), m_project);
    EXPECT_EQ(storedCode().at(8), QLatin1Char('P'));
    expectTablesOnSelection(*m_main, m_data);

    // No undoes the change and lets the user go.
    configureProduct();
    change();
    m_script.expectMessage(s("28"), MsgCodeNo);
    click(m_project);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(selected(), m_project);
    EXPECT_EQ(storedCode(), m_stored);
    expectTablesOnSelection(*m_main, m_data);
}

} // namespace
} // namespace kiro::test
