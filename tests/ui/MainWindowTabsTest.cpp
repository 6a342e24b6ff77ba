/*
 * Tests the main window's detail tabs, view kinds, menus, document viewers, external price export
 * and the technical-data guard, against a small project database. SetUp writes the rows with SQL
 * through the projects connection. It then refreshes the form-data tables so they see the rows,
 * and reloads the project tree. node finds a tree item by kind and ID; select makes it current and
 * lets events run; shownTabs lists the visible detail pages by object name. The same file also
 * checks SplitCommandLine on its own.
 */
#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "platform/Shell.h"
#include "support/WorkingMainWindow.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

// A small project database of our own: one project with two products (one
// configured, one spare), an accessory, a project document and a product
// document; a second project with a customer order.
class MainWindowTabsTest : public WorkingMainWindow {
protected:
    void SetUp() override
    {
        // If the base setup failed fatally, there is no usable window or database, so the rows are
        // not written.
        WorkingMainWindow::SetUp();
        if (HasFatalFailure())
            return;
        db::Connection& c = m_data.database(QStringLiteral("DatabaseProjects"));
        // The values are bound to the `?` placeholders by position, in list order.
        auto exec = [&](const QString& sql, const QVariantList& values) {
            db::Query q(c, sql);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            q.execSql();
        };
        // Every project is written as revision 1, latest, with status 1; only the ID, name and
        // customer name differ.
        const QString insertProject = QStringLiteral(
            "INSERT INTO Projects (ID, Name, Revision, Latest, ProjectStatus, QuotCustName) VALUES (?, ?, ?, 1, 1, ?)");
        exec(insertProject, {QStringLiteral("P1"), QStringLiteral("Pump station"), 1, QStringLiteral("Aqua AB")});
        exec(insertProject, {QStringLiteral("P2"), QStringLiteral("Boiler house"), 1, QStringLiteral("Heat Oy")});
        // "Order" is quoted because it is an SQL keyword.
        const QString insertProduct = QStringLiteral(
            "INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, Description, Qty, PDB, TORVA, External, Spare, "
            "Alternate, AddOption) VALUES (?, 'P1', ?, ?, ?, '', 1, ?, 0, 0, ?, 0, 0)");
        // PR1 and PR2 have PDB set and are not spares. PR3 has no PDB and is a spare, which is why
        // its case shows fewer tabs.
        exec(insertProduct, {QStringLiteral("PR1"), 1, QStringLiteral("P1"), QStringLiteral("ES 65-200"), 1, 0});
        exec(insertProduct, {QStringLiteral("PR2"), 2, QStringLiteral("P2"), QStringLiteral("ES 80-250"), 1, 0});
        exec(insertProduct, {QStringLiteral("PR3"), 3, QStringLiteral("S1"), QStringLiteral("Seal kit"), 0, 1});
        exec(QStringLiteral("INSERT INTO Accessories (ID, ProductID, \"Order\", Tag, Name, Qty, PDB, External, "
                            "Spare, Alternate, AddOption) VALUES ('A1', 'PR1', 1, 'A', 'Baseplate', 1, 1, 0, 0, 0, 0)"),
             {});
        // Only the path is stored here; the file itself is written by the document test.
        m_pdf = m_ws.path("work") + QStringLiteral("/Datasheet.pdf");
        // D1 names a file that is never created, so viewing it gives the "Could not find" text.
        exec(QStringLiteral("INSERT INTO Documents (ID, ProjectID, Name) VALUES ('D1', 'P1', ?)"),
             {m_ws.path("work") + QStringLiteral("/missing.doc")});
        exec(QStringLiteral("INSERT INTO ProdDocuments (ID, ProductID, Name, External) VALUES ('PD1', 'PR1', ?, 1)"),
             {QStringLiteral("datasheet.pdf")});
        // Only P2 has a customer order, so only P2 shows the customer-order tab.
        exec(QStringLiteral("INSERT INTO CustomerOrders (ID, ProjectID) VALUES ('C1', 'P2')"), {});
        // The rows went in through the connection, not through these data sets, so each one is
        // refreshed to read them.
        for (const char* t : {"TableProjects", "TableProducts", "TableAccessories", "TableDocuments",
                              "TableProdDocuments", "TableCustOrders"})
            m_data.table(QString::fromLatin1(t)).refresh();
        // The tree is rebuilt so that the nodes for the new rows exist.
        m_main->projectTree()->DBGetProjects();
    }

    QTreeWidgetItem* node(int kind, const char* id)
    {
        // Returns null if no node has this kind and ID.
        return FindNodeByKindAndID(*m_main->treeProject(), kind, QString::fromLatin1(id));
    }
    void select(QTreeWidgetItem* n)
    {
        // An ASSERT here returns only from this helper; the calling test keeps running after the
        // failure is recorded.
        ASSERT_NE(n, nullptr);
        m_main->treeProject()->setCurrentItem(n);
        // Lets queued events run, so the window has reacted to the new current item before the
        // caller checks it.
        QApplication::processEvents();
    }
    QStringList shownTabs() const
    {
        QStringList shown;
        QTabWidget* pages = m_main->pageDetails();
        for (int i = 0; i < pages->count(); ++i) {
            // Pages hidden for the current node kind are left out; the rest keep their page order.
            if (pages->isTabVisible(i))
                shown << pages->widget(i)->objectName();
        }
        return shown;
    }

    QString m_pdf;
};

TEST_F(MainWindowTabsTest, EachNodeKindShowsItsTabsAndViewKind)
{
    // Each case gives a node, the view kind it must switch to, and the visible pages in order.
    struct Case {
        int kind;
        const char* id; // null: the group below the first product / project
        int viewKind;
        QStringList tabs;
    };
    // The two projects differ only by P2's customer order, and that adds TabCustomerOrder.
    const QList<Case> cases = {
        {NodeKindProject, "P1", 1, {"TabQuotation", "TabOverview", "TabProjectInformation"}},
        {NodeKindProject, "P2", 1, {"TabQuotation", "TabOverview", "TabCustomerOrder", "TabProjectInformation"}},
        {NodeKindProduct, "PR1", 2, {"TabPDB", "TabTechProd", "TabDetailedPrice", "TabCurve"}},
        {NodeKindProduct, "PR3", 3, {"TabTechProd", "TabDetailedPrice"}},
        {NodeKindAccessory, "A1", 5, {"TabPDB", "TabTechAcc"}},
        {NodeKindProjDoc, "D1", 11, {"TabViewNothing"}},
        {NodeKindProdDoc, "PD1", 12, {"TabViewNothing"}},
        {NodeKindProductGroup, nullptr, 7, {"TabProdList"}},
        {NodeKindDocGroup, nullptr, 9, {"TabProjDocs"}},
        {NodeKindAccGroup, nullptr, 8, {"TabAccList"}},
        {NodeKindProdDocGroup, nullptr, 10, {"TabProdDocs"}},
    };
    // The group cases use the groups under P1 and PR1.
    QTreeWidgetItem* project = node(NodeKindProject, "P1");
    QTreeWidgetItem* product = node(NodeKindProduct, "PR1");
    for (const Case& c : cases) {
        // The view kind labels each case in failure output.
        SCOPED_TRACE(c.viewKind);
        QTreeWidgetItem* n = nullptr;
        // A case with no ID picks a group by its kind; the final else covers the product-document
        // group.
        if (c.id)
            n = node(c.kind, c.id);
        else if (c.kind == NodeKindProductGroup)
            n = ProductGroupOf(project);
        else if (c.kind == NodeKindDocGroup)
            n = DocGroupOf(project);
        else if (c.kind == NodeKindAccGroup)
            n = AccessoryGroupOf(product);
        else
            n = ProdDocGroupOf(product);
        select(n);
        EXPECT_EQ(m_main->ViewKind(), c.viewKind);
        EXPECT_EQ(shownTabs(), c.tabs);
        EXPECT_TRUE(m_main->pageDetails()->isVisible());
    }
}

TEST_F(MainWindowTabsTest, SameKindKeepsTheActiveTabAnotherKindStartsAfresh)
{
    // PR1 and PR2 are of the same kind, so the curve tab stays active when the selection moves.
    // The products table must also follow to PR2.
    select(node(NodeKindProduct, "PR1"));
    m_main->activateTab(QStringLiteral("TabCurve"));
    select(node(NodeKindProduct, "PR2"));
    EXPECT_EQ(m_main->activeTabName(), QStringLiteral("TabCurve"));
    EXPECT_EQ(m_data.table(QStringLiteral("TableProducts")).fieldByName(QStringLiteral("ID")).asString(),
              QStringLiteral("PR2"));

    select(node(NodeKindAccessory, "A1"));
    EXPECT_EQ(shownTabs(), (QStringList{"TabPDB", "TabTechAcc"}));

    // The customer-order tab of one project is gone for a project without
    // orders, and the active page falls back to the quotation.
    select(node(NodeKindProject, "P2"));
    // P1 has no customer order, so that page is hidden, and the active page goes back to the
    // quotation.
    m_main->activateTab(QStringLiteral("TabCustomerOrder"));
    select(node(NodeKindProject, "P1"));
    EXPECT_FALSE(shownTabs().contains(QStringLiteral("TabCustomerOrder")));
    EXPECT_EQ(m_main->activeTabName(), QStringLiteral("TabQuotation"));
}

TEST_F(MainWindowTabsTest, DocumentsGoToTheViewerOfTheirType)
{
    // D1's file does not exist, so the "nothing" viewer shows the path in its message.
    select(node(NodeKindProjDoc, "D1"));
    EXPECT_EQ(
        m_main->viewerNothingText(),
        QStringLiteral("Could not find/view file: '%1' !").arg(m_ws.path("work") + QStringLiteral("/missing.doc")));

    // A lower-case ".pdf" is a PDF; an unreadable one falls back to the
    // "nothing" viewer rather than showing an error box.
    QFile pdf(m_pdf);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    // The file exists but is not a valid PDF.
    pdf.write("not really a pdf");
    pdf.close();
    m_main->ViewDoc(m_pdf);
    // Either viewer is accepted, but the PDF viewer widget must have been created.
    EXPECT_TRUE(shownTabs().contains(QStringLiteral("TabViewNothing")) ||
                shownTabs().contains(QStringLiteral("TabViewPDF")));
    EXPECT_NE(m_main->findChild<QWidget*>(QStringLiteral("ViewerPDF")), nullptr);
}

TEST_F(MainWindowTabsTest, ProjectMenuFollowsProjectsAndSelection)
{
    QMenu* project = m_main->menu(QStringLiteral("MenuProject"));
    select(node(NodeKindProjDoc, "D1"));
    // The menu state is worked out again only when MenuProjectEnable is called, so it is called
    // after each change.
    m_main->MenuProjectEnable();
    EXPECT_TRUE(m_main->action(QStringLiteral("MenuProjectNewPDB"))->isEnabled());
    EXPECT_FALSE(m_main->action(QStringLiteral("MenuProjectNewProduct"))->isVisible());
    EXPECT_FALSE(m_main->action(QStringLiteral("MenuProjectSendAsEmail"))->isEnabled());
    EXPECT_FALSE(m_main->action(QStringLiteral("MenuProjectSendPurchaseOrder"))->isEnabled());
    select(node(NodeKindAccessory, "A1"));
    m_main->MenuProjectEnable();
    EXPECT_TRUE(m_main->action(QStringLiteral("MenuProjectSendAsEmail"))->isEnabled());

    // Without projects only "New project" and "Exit" can be chosen.
    m_data.table(QStringLiteral("TableProjects")).setFilter(QStringLiteral("(Name = 'nothing')"));
    m_data.table(QStringLiteral("TableProjects")).setFiltered(true);
    m_main->MenuProjectEnable();
    QStringList enabled;
    // Collects, in menu order, the actions that can be chosen: enabled, visible and not
    // separators.
    for (QAction* a : project->actions()) {
        if (a->isEnabled() && !a->isSeparator() && a->isVisible())
            enabled << a->objectName();
    }
    EXPECT_EQ(enabled, (QStringList{"MenuProjectNewProject", "MenuProjectExit"}));
}

TEST_F(MainWindowTabsTest, EditMenuActsOnTheTreeOrOnTheFocusedEditor)
{
    // The window is activated first so that the tree can take the keyboard focus.
    m_main->activateWindow();
    m_main->treeProject()->setFocus();
    struct Case {
        int kind;
        const char* id;
        bool copy;
    };
    for (const Case& c :
         {Case{NodeKindProject, "P1", true}, Case{NodeKindProdDoc, "PD1", true}, Case{NodeKindProjDoc, "D1", true}}) {
        select(node(c.kind, c.id));
        m_main->treeProject()->setFocus();
        m_main->MenuEditEnable();
        EXPECT_EQ(m_main->action(QStringLiteral("MenuEditCopy"))->isEnabled(), c.copy) << c.id;
        EXPECT_TRUE(m_main->action(QStringLiteral("MenuEditCopyText"))->isVisible());
        EXPECT_FALSE(m_main->action(QStringLiteral("MenuEditUndo"))->isEnabled());
    }
    // A group node cannot be copied.
    select(ProductGroupOf(node(NodeKindProject, "P1")));
    m_main->treeProject()->setFocus();
    m_main->MenuEditEnable();
    EXPECT_FALSE(m_main->action(QStringLiteral("MenuEditCopy"))->isEnabled());

    // The editor is a child of the main window, so it can take the focus inside it.
    QLineEdit editor(m_main.get());
    editor.setText(QStringLiteral("abc"));
    editor.show();
    editor.setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() != &editor)
        GTEST_SKIP() << "no keyboard focus on this platform";
    // With the editor focused and nothing selected, copy is off, the tree-only copy-text action is
    // hidden, and delete and select-all are on.
    m_main->MenuEditEnable();
    EXPECT_FALSE(m_main->action(QStringLiteral("MenuEditCopy"))->isEnabled());
    EXPECT_FALSE(m_main->action(QStringLiteral("MenuEditCopyText"))->isVisible());
    EXPECT_TRUE(m_main->action(QStringLiteral("MenuEditDelete"))->isEnabled());
    EXPECT_TRUE(m_main->action(QStringLiteral("MenuEditSelectAll"))->isEnabled());
    // Selecting all the text makes copy available.
    m_main->EditSelAll();
    m_main->MenuEditEnable();
    EXPECT_TRUE(m_main->action(QStringLiteral("MenuEditCopy"))->isEnabled());
}

TEST_F(MainWindowTabsTest, ToolsMenuIsForChampionAccessOnly)
{
    // The tools menu starts hidden.
    EXPECT_FALSE(m_main->menu(QStringLiteral("MenuTools"))->menuAction()->isVisible());
    app().setAppMode(AppContext::Champion);
    // The menu follows the mode only once SetupAppMode runs after setAppMode.
    m_main->SetupAppMode();
    EXPECT_TRUE(m_main->menu(QStringLiteral("MenuTools"))->menuAction()->isVisible());
    // The standard mode is set again, so the menu is hidden at the end.
    app().setAppMode(AppContext::Standard);
    m_main->SetupAppMode();
    EXPECT_FALSE(m_main->menu(QStringLiteral("MenuTools"))->menuAction()->isVisible());
}

TEST(CommandLineTest, WordsAreSplitAsAShellQuotesThem)
{
    // Each case gives a command line and the words it must split into.
    const struct {
        const char* line;
        QStringList words;
    } cases[] = {
        {"qmt.sh  --all", {"qmt.sh", "--all"}},
        {"'export prices.sh' \"all series\" SEK", {"export prices.sh", "all series", "SEK"}},
        {R"("a \"b\" \$c \d" 'don'\''t')", {R"(a "b" $c \d)", "don't"}},
        {R"(a\ b '' x)", {"a b", "", "x"}},
        {"   ", {}},
        {"\"unclosed quote", {"unclosed quote"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.line)), c.words) << c.line;
}

TEST_F(MainWindowTabsTest, PriceExportStartsItsProgramBesideKiroInTheStartDirectory)
{
    QMenu* tools = m_main->menu(QStringLiteral("MenuTools"));
    QAction* item = m_main->action(QStringLiteral("MenuToolsExportPrices"));
    // The menu sets up its actions when it is about to show, so the signal is emitted by hand.
    emit tools->aboutToShow();
    EXPECT_FALSE(item->isEnabled()); // nothing set up

    // A program beside KIRO, named relative to it, with a quoted argument.
    const QString record = m_ws.path("export-record");
    // The name contains a space, and the settings name it relative to the program's directory.
    QFile script(QDir(m_ws.exeDir()).filePath(QStringLiteral("export prices.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its working directory and its arguments to a temporary file, then moves it
    // into place, so the waiting loop never reads a half-written record.
    script.write("#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$KIRO_EXPORT_RECORD.tmp\"\n"
                 "mv \"$KIRO_EXPORT_RECORD.tmp\" \"$KIRO_EXPORT_RECORD\"\n");
    script.close();
    // The script must be executable, or it cannot be started.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    qputenv("KIRO_EXPORT_RECORD", QFile::encodeName(record));
    settings().file().writeString(QStringLiteral("Tools"), QStringLiteral("ExportPrices"),
                                  QStringLiteral("'export prices.sh' \"all series\" SEK"));
    emit tools->aboutToShow();
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    QElapsedTimer waited;
    waited.start();
    // Waits up to 10 s, handling events 50 ms at a time, so the process signals are delivered
    // meanwhile.
    while (!QFile::exists(record) && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QFile out(record);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << "the program did not run";
    const QStringList lines = QString::fromUtf8(out.readAll()).trimmed().split(u'\n');
    // The first line must be the canonical work directory, and the quoted argument must arrive as
    // one word.
    EXPECT_EQ(lines, (QStringList{QDir(m_ws.workDir()).canonicalPath(), QStringLiteral("[all series]"),
                                  QStringLiteral("[SEK]")}));

    // One that cannot be started is said, with the command.
    settings().file().writeString(QStringLiteral("Tools"), QStringLiteral("ExportPrices"),
                                  QStringLiteral("no-such-price-tool --all"));
    // An unknown program gives a message naming the command instead of running anything.
    m_script.expectPlainMessage(QStringLiteral("The price export could not be started:\nno-such-price-tool --all"));
    item->trigger();
    EXPECT_TRUE(m_script.done());
    qunsetenv("KIRO_EXPORT_RECORD");
}

TEST_F(MainWindowTabsTest, PendingTechnicalDataDecidesWhetherTheNodeMayChange)
{
    select(node(NodeKindProduct, "PR1"));
    db::Dataset& tech = m_data.table(QStringLiteral("TableProdTechData"));
    // A pending new row in the technical data is what makes the window ask before it changes node.
    ASSERT_TRUE(tech.append());
    tech.fieldByName(QStringLiteral("Property")).setValue(QStringLiteral("ShaftSeal"));
    tech.fieldByName(QStringLiteral("Value")).setValue(QStringLiteral("Carbon/SiC"));

    // Cancel keeps the node and the edit.
    m_script.expectMessage(QStringLiteral("Save changed value in technical data?"), MsgCodeCancel);
    // Answering Cancel leaves PR1 current and the row still being edited.
    select(node(NodeKindProduct, "PR2"));
    EXPECT_EQ(NodeInfoAs<TProdInfo>(m_main->treeProject()->currentItem())->ID, QStringLiteral("PR1"));
    EXPECT_NE(tech.state(), db::DatasetState::Browse);

    // A TORVA row needs the override, a reason and a log entry.
    tech.fieldByName(QStringLiteral("TORVA")).setValue(true);
    m_script.expectMessage(QStringLiteral("Save changed value in technical data?"), MsgCodeYes);
    m_script.expectMessage(QStringLiteral("30"), MsgCodeYes);
    // The reason typed here must end up as the comment of PR1's log row.
    m_script.expect(QStringLiteral("DlgInput"), [](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("Input"))->setText(QStringLiteral("customer asked"));
        d.accept();
    });
    select(node(NodeKindProduct, "PR2"));
    EXPECT_EQ(NodeInfoAs<TProdInfo>(m_main->treeProject()->currentItem())->ID, QStringLiteral("PR2"));
    // The log row is read back from the database directly.
    db::Query log(m_data.database(QStringLiteral("DatabaseProjects")),
                  QStringLiteral("SELECT Comment, Source FROM ProdLog WHERE ParentID = 'PR1'"));
    log.open();
    ASSERT_FALSE(log.eof());
    EXPECT_EQ(log.value(QStringLiteral("Comment")).toString(), QStringLiteral("customer asked"));
}

} // namespace
} // namespace kiro::test
