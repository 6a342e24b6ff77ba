// What the user sees is what the user edits: the pages stay on the selected
// node through cancelled commands, and nothing pending (a typed value, a
// changed configuration) is lost or lands elsewhere, whichever way the user
// leaves it.

#include "app/FormMain.h"
#include "controls/DBControls.h"
#include "controls/ThmCheckListBox.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "pdb/PDB.h"
#include "pdb/widgets/PDBController.h"
#include "pdb/widgets/TabPDB.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <functional>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class LeavingTest : public UserSession {
protected:
    QString selectedID() const
    {
        auto* info = NodeInfoAs<TItemInfo>(selectedNode());
        return info ? info->ID : QString();
    }
    // A column of one row, from the open database or, once the window has
    // closed it, from the file.
    QVariant stored(const char* sql, const QString& id) const
    {
        db::Connection file;
        const bool open = data().projectsConnected();
        if (!open)
            file.open(m_ws.exeDir() + s("/Projects"));
        db::Query q(open ? data().database(s("DatabaseProjects")) : file, s(sql));
        q.bindValue(0, id);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    void answerInput(const QString& text)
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

    // Alt+X, with the window active as it is under the user's hands.
    void pressAltX()
    {
        main().activateWindow();
        QApplication::setActiveWindow(&main());
        pressKey(Qt::Key_X, Qt::AltModifier);
    }

    struct Way {
        const char* name;
        std::function<void()> leave;
    };
};

// The user's report: a project selected, Project > New project, a name that
// is taken, OK to the message, Cancel; then a Reference typed.
TEST_F(LeavingTest, ACancelledNewProjectLeavesThePagesOnTheSelectedProject)
{
    clickNode({s("Voorbeeld dairy")});
    const QString project = selectedID();
    expectPagesShowSelection();
    answerInput(s("Provköping DH network pumps"));
    m_script.expectMessage(s("2"), MsgCodeOK);
    cancelInput();
    chooseMenu(s("MenuProjectNewProject"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(selectedID(), project);
    expectPagesShowSelection();

    typeInto(s("TabQuotDataReference"), s("REF-4711"));
    clickNode({s("Provköping")});
    expectPagesShowSelection();
    EXPECT_EQ(stored("SELECT QuotCustReference FROM Projects WHERE ID = ?", project).toString(), s("REF-4711"));
    EXPECT_EQ(stored("SELECT COUNT(*) FROM Projects WHERE QuotCustReference = ?", s("REF-4711")).toInt(), 1);
}

// A value typed into a field and not left: every way of leaving it posts it
// into the record shown; a value the field refuses keeps the user on it,
// with the reason, once; Alt+X and the close box take it in before closing.
TEST_F(LeavingTest, APendingEditGoesIntoItsRecordWhicheverWayTheUserLeaves)
{
    clickNode({s("Voorbeeld dairy")});
    const QString project = selectedID();
    const char* reference = "SELECT QuotCustReference FROM Projects WHERE ID = ?";
    const Way ways[] = {
        {"another node", [&] { clickNode({s("Provköping")}); }},
        {"another tab", [&] { clickTab(s("TabProjectInformation")); }},
        {"a command",
         [&] {
             cancelInput();
             chooseMenu(s("MenuProjectNewProject"));
         }},
        {"a view change", [&] { chooseMenu(s("MenuViewSortCustomer")); }},
    };
    int n = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        clickNode(FindNodeByKindAndID(*main().treeProject(), NodeKindProject, project));
        clickTab(s("TabQuotation"));
        const QString text = s("REF-%1").arg(++n);
        typeInto(s("TabQuotDataReference"), text);
        way.leave();
        EXPECT_TRUE(m_script.done());
        EXPECT_EQ(stored(reference, project).toString(), text);
        expectPagesShowSelection();
    }

    // Refused: the user stays on the project, the tab and the text.
    clickNode(FindNodeByKindAndID(*main().treeProject(), NodeKindProject, project));
    clickTab(s("TabQuotation"));
    typeInto(s("TabQuotDataCommission"), s("abc"));
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        m_script.expectMessage(s("abc"), MsgCodeOK);
        if (QByteArray(way.name) == "a command")
            chooseMenu(s("MenuProjectNewProject")); // refused before it asks for a name
        else
            way.leave();
        EXPECT_TRUE(m_script.done());
        EXPECT_EQ(selectedID(), project);
        EXPECT_EQ(activeTab(), s("TabQuotation"));
        EXPECT_EQ(widgetAs<TDBEdit>(s("TabQuotDataCommission"))->text(), s("abc"));
    }
    m_script.expectMessage(s("abc"), MsgCodeOK);
    pressAltX();
    EXPECT_TRUE(m_script.done());
    EXPECT_TRUE(main().isVisible()) << "a value that cannot be stored keeps the window open";
    for (const QString& message : m_script.messages())
        EXPECT_FALSE(message.contains(s("field handle"))) << message.toStdString();

    // Corrected: Alt+X takes both values in and closes without a word.
    typeInto(s("TabQuotDataCommission"), s("4"));
    typeInto(s("TabQuotDataReference"), s("REF-ALT-X"));
    const qsizetype told = m_script.messages().size();
    pressAltX();
    EXPECT_FALSE(main().isVisible());
    EXPECT_EQ(m_script.messages().size(), told);
    EXPECT_EQ(stored(reference, project).toString(), s("REF-ALT-X"));
    EXPECT_DOUBLE_EQ(stored("SELECT Commission FROM Projects WHERE ID = ?", project).toDouble(), 4.0);
}

TEST_F(LeavingTest, TheCloseBoxTakesThePendingEditIn)
{
    clickNode({s("Provköping")});
    const QString project = selectedID();
    typeInto(s("TabQuotDataReference"), s("REF-BOX"));
    closeWindow();
    EXPECT_FALSE(main().isVisible());
    EXPECT_TRUE(m_script.messages().isEmpty()) << m_script.messages().join(s(" | ")).toStdString();
    EXPECT_EQ(stored("SELECT QuotCustReference FROM Projects WHERE ID = ?", project).toString(), s("REF-BOX"));
}

// A configuration changed on the configurator tab (the flanges of a pump
// configured here), left every way there is: Cancel at message 28 keeps the
// node, the tab and the change; Yes stores it; No undoes it.
class PendingConfigurationTest : public LeavingTest {
protected:
    TPDBController& controller() const { return *main().pdbController(); }
    pdb::PDBConfigurator& cfg() const { return controller().configurator(); }
    // Chooses the entry of a row whose code is `code`, as the list reports a
    // pick (the scenario is about leaving the change, not making it).
    void pick(QComboBox& combo, const QString& code, int role)
    {
        for (int i = 0; i < combo.count(); ++i) {
            if (combo.itemData(i, role).toString() == code) {
                combo.setCurrentIndex(i);
                emit combo.activated(i);
                settle();
                return;
            }
        }
        ADD_FAILURE() << combo.objectName().toStdString() << " offers no " << code.toStdString();
    }
    void pick(int row, QChar code)
    {
        pick(*controller().tab()->comboSelection(row), QString(code), TPDBComboBox::RoleCode);
    }
    // A pump on the first project, configured by picking, stored.
    void configurePump()
    {
        clickNode({s("Voorbeeld dairy")});
        m_project = selectedNode();
        chooseMenu(s("MenuProjectNewPDB"));
        ASSERT_EQ(NodeKindOf(selectedNode()), int(NodeKindProduct));
        m_product = selectedNode();
        auto* series = widgetAs<QComboBox>(s("TabPDBSelectionProducts"));
        ASSERT_NE(series, nullptr);
        pick(*series, s("ES"), Qt::UserRole);
        for (auto [row, code] : {std::pair{3, u'1'}, {4, u'A'}, {5, u'S'}, {6, u'S'}, {7, u'1'}, {9, u'A'}})
            pick(row, code);
        controller().tab()->checkListBox(10)->ToggleMark(2); // the heater
        m_script.expectMessage(s("Pump and motor are aligned at the factory."), MsgCodeOK);
        clickButton(s("TabPDBBtnUpdate"));
        ASSERT_TRUE(m_script.done());
        ASSERT_FALSE(cfg().PDBIsModified());
        m_stored = storedCode();
    }
    QString storedCode() const
    {
        return stored("SELECT ProductCode FROM Products WHERE ID = ?", NodeInfoAs<TProdInfo>(m_product)->ID).toString();
    }
    void changeFlanges()
    {
        pick(9, u'P');
        ASSERT_TRUE(cfg().PDBIsModified());
    }

    QTreeWidgetItem* m_project = nullptr;
    QTreeWidgetItem* m_product = nullptr;
    QString m_stored;
};

TEST_F(PendingConfigurationTest, CancelKeepsTheChangeWhicheverWayTheUserLeaves)
{
    configurePump();
    ASSERT_FALSE(HasFatalFailure());
    changeFlanges();
    const Way ways[] = {
        {"another node", [&] { clickNode(m_project); }},
        {"another tab", [&] { clickTab(s("TabTechProd")); }},
        {"a command that selects a new node", [&] { chooseMenu(s("MenuProjectNewProject")); }},
        {"a view change", [&] { chooseMenu(s("MenuViewSortName")); }},
        {"a database switch", [&] { chooseMenu(s("MenuDBProjectClose")); }},
        {"Alt+X", [&] { pressAltX(); }},
        {"the close box", [&] { closeWindow(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        m_script.expectMessage(s("28"), MsgCodeCancel);
        way.leave();
        EXPECT_TRUE(m_script.done());
        EXPECT_TRUE(main().isVisible());
        EXPECT_EQ(selectedNode(), m_product);
        EXPECT_EQ(activeTab(), s("TabPDB"));
        EXPECT_TRUE(cfg().PDBIsModified());
        EXPECT_EQ(cfg().code().at(8), QLatin1Char('P'));
        EXPECT_EQ(storedCode(), m_stored);
        expectPagesShowSelection();
    }

    // Yes stores the change and lets the user go.
    m_script.expectMessage(s("28"), MsgCodeYes);
    m_script.expectMessage(s("Pump and motor are aligned at the factory."), MsgCodeOK);
    clickNode(m_project);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(selectedNode(), m_project);
    EXPECT_EQ(storedCode().at(8), QLatin1Char('P'));
    expectPagesShowSelection();
}

TEST_F(PendingConfigurationTest, NoUndoesTheChangeAndLetsTheUserGo)
{
    configurePump();
    ASSERT_FALSE(HasFatalFailure());
    changeFlanges();
    m_script.expectMessage(s("28"), MsgCodeNo);
    clickNode(m_project);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(selectedNode(), m_project);
    EXPECT_FALSE(cfg().PDBIsModified());
    EXPECT_EQ(storedCode(), m_stored);
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
