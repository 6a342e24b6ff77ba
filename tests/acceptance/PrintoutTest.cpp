// Printouts as a salesperson makes them on the demonstration projects: the
// detailed quotation of all products previewed, paged through and saved as
// PDF; the selected product's quotation offered only for a product.

#include "app/FormMain.h"
#include "core/Settings.h"
#include "output/widgets/ReportPreview.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QTest>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

namespace kiro::test {
namespace {

// Decodes the literal as UTF-8, so names with non-ASCII letters reach the tree and the menus
// intact.
QString s(const char* text) { return QString::fromUtf8(text); }

// Adds three lookups to the user-session fixture: a project by name, the first product under it,
// and the preview window the printout opens.
class PrintoutTest : public UserSession {
protected:
    void SetUp() override
    {
        UserSession::SetUp();
        // The shipped templates beside the program, as the build lays them out.
        const QDir shipped(TestWorkspace::resourcesDir() + s("/Printouts"));
        // Creates the folder first because QFile::copy does not create missing directories.
        QDir().mkpath(m_ws.exeDir() + s("/Printouts"));
        for (const QString& f : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(f), m_ws.exeDir() + s("/Printouts/") + f);
    }

    // Returns the top-level project with this name and the highest Revision; with a tie, the first
    // in tree order is kept because the comparison is strict.
    QTreeWidgetItem* latest(const QString& name) const
    {
        ThmTreeView& tree = *main().treeProject();
        QTreeWidgetItem* best = nullptr;
        // Starting at 0 means a project whose Revision is 0 or lower never matches, so the result
        // stays null and the EXPECT below fails.
        int revision = 0;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            auto* info = NodeInfoAs<TProjInfo>(tree.topLevelItem(i));
            if (info && info->Name == name && info->Revision > revision) {
                best = tree.topLevelItem(i);
                revision = info->Revision;
            }
        }
        EXPECT_NE(best, nullptr) << name.toStdString();
        return best;
    }

    QTreeWidgetItem* firstProduct(QTreeWidgetItem* projectNode) const
    {
        projectNode->setExpanded(true);
        // The iterator goes on past the project into the following top-level nodes, so RootNodeOf
        // stops the walk once it leaves this project's subtree.
        for (QTreeWidgetItemIterator it(projectNode); *it && RootNodeOf(*it) == projectNode; ++it)
            if (NodeKindOf(*it) == NodeKindProduct)
                return *it;
        ADD_FAILURE() << "no product";
        return nullptr;
    }

    output::TReportPreview* openPreview() const
    {
        output::TReportPreview* found = nullptr;
        // Only visible previews count, so one that has been closed is not picked up again; if
        // several are visible, the last one listed wins.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<output::TReportPreview*>(w); p && p->isVisible())
                found = p;
        return found;
    }
};

TEST_F(PrintoutTest, DetailedQuotationOfAllProductsPreviewedPagedAndSavedAsPdf)
{
    // Turns preview on so the quotation opens in a TReportPreview that openPreview can find.
    settings().printouts().Preview = true;
    QTreeWidgetItem* project = latest(s("Exempelby WTP raw water pumps"));
    ASSERT_NE(project, nullptr);
    clickNode(project);
    expectPagesShowSelection();
    EXPECT_FALSE(menuEnabled(s("MenuPrintoutDetQuotSel"))) << "a project is selected, not a product";

    chooseMenu(s("MenuPrintoutDetQuotAll"));
    settle();
    expectPagesShowSelection();
    EXPECT_EQ(selectedNode(), project);
    output::TReportPreview* preview = openPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isMaximized() || preview->windowState().testFlag(Qt::WindowMaximized));
    // Needs at least two pages so that PageDown has a page to move to; with exactly two, End and
    // PageDown both land on page 1.
    ASSERT_GE(preview->pageCount(), 2);
    EXPECT_EQ(preview->currentPage(), 0);
    QTest::keyClick(preview, Qt::Key_PageDown);
    EXPECT_EQ(preview->currentPage(), 1);
    QTest::keyClick(preview, Qt::Key_End);
    EXPECT_EQ(preview->currentPage(), preview->pageCount() - 1);
    QTest::keyClick(preview, Qt::Key_Home);
    EXPECT_EQ(preview->currentPage(), 0);

    QTemporaryDir out;
    const QString pdf = out.filePath(s("quotation.pdf"));
    // Queues the PDF path before SaveAsPDF runs, so the saved file lands in the temporary
    // directory and can be loaded below.
    m_script.expectFiles({pdf});
    ASSERT_TRUE(preview->SaveAsPDF());
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    EXPECT_EQ(document.pageCount(), preview->pageCount());
    // Only the text of the first page is read, which should hold both the product line and the
    // page footer.
    const QString text = document.getAllText(0).text();
    EXPECT_TRUE(text.contains(s("Raw water pump"))) << text.toStdString();
    EXPECT_TRUE(text.contains(s("Page 1"))) << text.toStdString();
    // Closing the first preview hides it, so the openPreview call further down finds only the
    // product's preview.
    preview->close();
    settle();

    // The selected product's quotation is offered once a product is selected.
    QTreeWidgetItem* product = firstProduct(project);
    ASSERT_NE(product, nullptr);
    clickNode(product);
    expectPagesShowSelection();
    EXPECT_TRUE(menuEnabled(s("MenuPrintoutDetQuotSel")));
    chooseMenu(s("MenuPrintoutDetQuotSel"));
    settle();
    expectPagesShowSelection();
    EXPECT_EQ(selectedNode(), product);
    preview = openPreview();
    ASSERT_NE(preview, nullptr);
    // Page 0 of the single-product quotation is expected to carry that product's name.
    EXPECT_TRUE(preview->document().pageText(0).contains(NodeInfoAs<TProdInfo>(product)->Name));
    preview->close();
    settle();
}

} // namespace
} // namespace kiro::test
