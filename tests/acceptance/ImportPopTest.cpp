// Champion access: a project comes in from the ordering system's POP
// quotation and is the node selected, with its products, accessories and
// prices; the DOV library is indexed from the options, a library document
// of a configured demonstration product opens from the tree, and Tools >
// DOV opens the library's start document.

#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "dialogs/OptDOV.h"
#include "platform/Shell.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItem>

namespace kiro::test {
namespace {

// Imports a quotation as a project through the Tools menu, indexes the DOV library from the
// options and opens library documents from the tree and from Tools > DOV. Each dialog's handler
// and any file answer is queued on m_script before the menu that opens it. The project's ID is
// read back once and drives the column queries for its products, accessories and prices. For the
// last step a shell opener replaces the system one, and TearDown clears it again.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void dialogShot(QWidget& dialog, const char* name)
{
    // Screenshots are taken only when KIRO_SHOTS names a folder that exists or can be created.
    const QString folder = qEnvironmentVariable("KIRO_SHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        QApplication::processEvents();
        dialog.grab().save(folder + u'/' + s(name) + s(".png"));
    }
}

class ImportPop : public UserSession {
protected:
    ImportPop() { m_password = s("champion"); }
    void TearDown() override
    {
        // The opener set in the test captures a local of the test body, so it has to be removed
        // before that local is gone.
        setShellOpener({});
        UserSession::TearDown();
    }
    // Binds values in order to the placeholders and returns the first column of every row; no row
    // gives an empty list.
    QStringList column(const QString& sql, const QVariantList& values = {})
    {
        db::Query q(data().database(s("DatabaseProjects")), sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        QStringList out;
        for (q.open(); !q.eof(); q.next())
            out << q.field(0).asString();
        return out;
    }
};

TEST_F(ImportPop, AQuotationBecomesTheSelectedProjectAndTheLibraryOpensItsDocuments)
{
    ASSERT_TRUE(menuEnabled(s("MenuToolsImportPOP"))) << "champion access shows the Tools menu";
    EXPECT_EQ(main().action(s("MenuToolsImportPOP"))->statusTip(), s("Import a project"));

    // The shipped quotation, named by the user.
    const QString quotation = TestWorkspace::resourcesDir() + s("/POP/Quotation POP-2026-0412.quo");
    // The quotation is queued as the chosen file; the name dialog then proposes its native path,
    // which is replaced by the project name.
    m_script.expectFiles({quotation});
    m_script.expect(s("DlgInput"), [&](QDialog& d) {
        auto* input = d.findChild<QLineEdit*>(s("Input"));
        EXPECT_EQ(input->text(), QDir::toNativeSeparators(quotation)) << "the file's path is proposed";
        input->setText(s("Exempelby raw water (POP)"));
        kiro::test::clickButton(d, s("BtnOK"));
    });
    chooseMenu(s("MenuToolsImportPOP"));
    expectPagesShowSelection();
    ASSERT_TRUE(m_script.done());
    ASSERT_EQ(NodeKindOf(selectedNode()), int(NodeKindProject));
    EXPECT_TRUE(selectedCaption().startsWith(s("Exempelby raw water (POP)")));
    EXPECT_FALSE(main().tabShown(s("TabPDB"))) << "the configurator's tab belongs to products";
    shot(s("pop-imported-project"));
    // value(0) yields an empty ID if no project has this name, which makes the checks below fail
    // instead of crash.
    const QString project = column(s("SELECT ID FROM Projects WHERE Name = 'Exempelby raw water (POP)'")).value(0);
    EXPECT_EQ(column(s("SELECT Name FROM Products WHERE ProjectID = ? ORDER BY \"Order\""), {project}),
              (QStringList{s("Raw water pump"), s("Booster pump")}));
    EXPECT_EQ(column(s("SELECT a.Name FROM Accessories a JOIN Products p ON p.ID = a.ProductID WHERE p.ProjectID = ? "
                       "ORDER BY a.\"Order\""),
                     {project}),
              (QStringList{s("Baseplate"), s("Frequency drive 37 kW")}));
    EXPECT_GT(column(s("SELECT ProjPriceProducts FROM Projects WHERE ID = ?"), {project}).value(0).toDouble(), 0.0);
    clickNode({selectedCaption(), s("Products"), s("1 - Raw water pump")});
    expectPagesShowSelection();
    shot(s("pop-imported-product"));

    // The library beside the program, indexed from the options.
    QFile::copy(m_ws.exeDir() + s("/DOV/ES_IOM.pdf"), m_ws.exeDir() + s("/DOV/DOV.PDF"));
    m_script.expect(s("DlgOptDOV"), [&](QDialog& d) {
        auto& dov = static_cast<TDlgOptDOV&>(d);
        bool shotTaken = false;
        // Called during indexing; shotTaken limits the screenshot to the first phase-1 report.
        dov.setProgressObserver([&](int phase, int) {
            if (phase == 1 && !shotTaken) {
                shotTaken = true;
                dialogShot(d, "pop-dov-indexing");
            }
        });
        kiro::test::clickButton(d, s("DlgOptDOVBtnReindex"));
        // The path was never stored: OK offers to index again.
        m_script.expectMessage(s("Path to DOV is changed! Do you want to reindex?"), MsgCodeNo);
        kiro::test::clickButton(d, s("BtnOK"));
    });
    chooseMenu(s("MenuOptionsDOV"));
    expectPagesShowSelection();
    ASSERT_TRUE(m_script.done());
    {
        db::Query q(data().database(s("DatabaseSystem")), s("SELECT COUNT(*) FROM DOV"));
        q.open();
        EXPECT_GE(q.field(0).asInteger(), 9) << "every library document and DOV.PDF";
    }

    // A library document of a configured demonstration product.
    const QStringList doc = column(
        s("SELECT pj.Name || ':' || pj.Revision || '|' || p.Tag || ' - ' || p.Name || '|' || d.Name "
          "FROM ProdDocuments d JOIN Products p ON p.ID = d.ProductID JOIN Projects pj ON pj.ID = p.ProjectID "
          "WHERE COALESCE(d.External, 0) = 0 AND d.Name LIKE '%IOM%' ORDER BY pj.Name, p.Tag LIMIT 1"));
    ASSERT_EQ(doc.size(), 1) << "a configured demonstration product with a library document";
    const QStringList parts = doc.first().split(u'|');
    QTreeWidgetItem* folder = node({parts[0], s("Products"), parts[1], s("Documents")});
    ASSERT_NE(folder, nullptr);
    folder->setExpanded(true);
    // The folder is expanded and events settle so its document children exist before the search.
    settle();
    QTreeWidgetItem* document = nullptr;
    // A child matches on the file name before its first dot, in any letter case; the last match is
    // kept.
    for (int i = 0; i < folder->childCount(); ++i)
        if (folder->child(i)->text(0).contains(parts[2].section(u'.', 0, 0), Qt::CaseInsensitive))
            document = folder->child(i);
    ASSERT_NE(document, nullptr) << parts[2].toStdString();
    clickNode(document);
    expectPagesShowSelection();
    // Canonical paths make separators and links irrelevant, and are empty if either file is
    // missing.
    EXPECT_EQ(QFileInfo(main().viewedDocument()).canonicalFilePath(),
              QFileInfo(m_ws.exeDir() + s("/DOV/") + parts[2]).canonicalFilePath());
    shot(s("pop-dov-document"));

    // Tools > DOV: the start document in its application.
    QString opened;
    // The opener only records the path and reports success, so no outside application starts.
    setShellOpener([&](const QString& path) {
        opened = path;
        return true;
    });
    chooseMenu(s("MenuToolsDOV"));
    expectPagesShowSelection();
    EXPECT_EQ(QFileInfo(opened).canonicalFilePath(), QFileInfo(m_ws.exeDir() + s("/DOV/DOV.PDF")).canonicalFilePath());
}

} // namespace
} // namespace kiro::test
