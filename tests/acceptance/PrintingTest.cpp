// Printing as a salesperson does it on the demonstration data, to a print
// server of the test's own: the printer chosen in "Printer settings", the
// selected product's quotation printed, and a compiled run that prints a
// printout and the project's documents, an office letter among them.

#include "app/FormMain.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "output/widgets/PrintDocs.h"
#include "support/PrivateCups.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace kiro::test {
namespace {

// Drives printing through the test's own print server and reads the jobs back as text. SetUp
// starts that server before the user session, copies the shipped printout templates into the
// workspace and turns preview off; TearDown undoes this in reverse order. The one test picks the
// server's queue in Printer settings and checks it in memory and in KIRO.INI. It then prints the
// first product's quotation and finds the product name in the job. Last comes a compiled run, with
// message 34 answered No, that must add exactly four jobs.
QString s(const char* text) { return QString::fromUtf8(text); }

QString pdfText(const QString& file)
{
    // With "-" as the output file pdftotext writes to standard output; after a 30-second timeout
    // the expectation fails and whatever was read, possibly nothing, is returned.
    QProcess p;
    p.start(s("pdftotext"), {file, s("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// With KIRO_SHOTS set, a dialog's picture is kept beside the window's.
void dialogShot(QWidget& dialog, const QString& name)
{
    const QString folder = qEnvironmentVariable("KIRO_SHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        dialog.grab().save(folder + u'/' + name + s(".png"));
}

QTreeWidgetItem* rowWith(QTreeWidget& list, int column, const QString& text)
{
    // Matches on a substring, not the whole cell, and returns the first top-level row that fits;
    // with no match the failure is non-fatal and callers must check for null.
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        if (list.topLevelItem(i)->text(column).contains(text))
            return list.topLevelItem(i);
    ADD_FAILURE() << "no row with " << text.toStdString();
    return nullptr;
}

// A click on a row's Print cell.
void clickPrint(QTreeWidget& list, QTreeWidgetItem* row, int column)
{
    // An assertion here returns only from this helper, so the calling test goes on after a null
    // row.
    ASSERT_NE(row, nullptr);
    // Emitting the signal stands in for a real click, so the row need not be scrolled into view or
    // laid out.
    Q_EMIT list.itemClicked(row, column);
}

class PrintingTest : public UserSession {
protected:
    void SetUp() override
    {
        // A non-empty result is the reason the server did not start; the assertion then leaves
        // SetUp before the session exists.
        const QString problem = m_cups.start();
        ASSERT_TRUE(problem.isEmpty()) << "the test's print server: " << problem.toStdString();
        UserSession::SetUp();
        const QDir shipped(TestWorkspace::resourcesDir() + s("/Printouts"));
        QDir().mkpath(m_ws.exeDir() + s("/Printouts"));
        for (const QString& f : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(f), m_ws.exeDir() + s("/Printouts/") + f);
        // Nothing opens a preview window here, and the test counts jobs on the queue.
        settings().printouts().Preview = false;
    }
    void TearDown() override
    {
        // The session ends before its print server stops, the reverse of SetUp.
        UserSession::TearDown();
        m_cups.stop();
    }

    QTreeWidgetItem* latest(const QString& name) const
    {
        ThmTreeView& tree = *main().treeProject();
        QTreeWidgetItem* best = nullptr;
        // Starting at zero means a project whose Revision is zero or less is never chosen. With
        // revisions 1 and 3 of the same name, the item with 3 is returned.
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

    PrivateCups m_cups;
};

TEST_F(PrintingTest, PrinterChosenThenAProductAndACompiledRunReachTheQueue)
{
    QTreeWidgetItem* project = latest(s("Exempelby WTP raw water pumps"));
    ASSERT_NE(project, nullptr);
    clickNode(project);
    expectPagesShowSelection();

    // Printer settings: the test's queue, kept in KIRO.INI.
    ASSERT_TRUE(menuEnabled(s("MenuPrintoutSettings")));
    m_script.expect(s("DlgPrinterSettings"), [this](QDialog& d) {
        auto* queues = d.findChild<QComboBox*>(s("DlgPrinterSettingsCmbPrinter"));
        ASSERT_NE(queues, nullptr);
        const int index = queues->findData(m_cups.queue());
        // Index 0 is rejected as well as -1 (not found), so the queue must be a later entry.
        ASSERT_GE(index, 1) << "the queue is offered";
        queues->setCurrentIndex(index);
        dialogShot(d, s("printer-settings"));
        kiro::test::clickButton(d, s("BtnOK"));
    });
    chooseMenu(s("MenuPrintoutSettings"));
    settle();
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_EQ(settings().printer().Queue, m_cups.queue());
    // Reading the settings file proves the choice was written, not only held in memory.
    EXPECT_EQ(settings().file().readString(s("Printer"), s("Queue")), m_cups.queue());

    // The selected product's quotation goes to that queue.
    project->setExpanded(true);
    QTreeWidgetItem* product = nullptr;
    // The walk stops as soon as it leaves the project's subtree, so the first product is taken in
    // depth-first order.
    for (QTreeWidgetItemIterator it(project); *it && RootNodeOf(*it) == project; ++it)
        if (NodeKindOf(*it) == NodeKindProduct) {
            product = *it;
            break;
        }
    ASSERT_NE(product, nullptr);
    clickNode(product);
    expectPagesShowSelection();
    const QString productName = NodeInfoAs<TItemInfo>(product)->Name;
    chooseMenu(s("MenuPrintoutDetQuotSel"));
    settle();
    expectPagesShowSelection();
    EXPECT_EQ(selectedNode(), product);
    // Jobs are counted since the server started, so the quotation is the first file.
    ASSERT_TRUE(m_cups.waitForJobs(1));
    EXPECT_TRUE(pdfText(m_cups.jobFiles().first()).contains(productName));

    // A compiled run: the overview only, and the project's documents. The
    // undelivered curve is named (message 34); No goes back to the dialog,
    // where it is left out.
    clickNode(project);
    expectPagesShowSelection();
    ASSERT_TRUE(menuEnabled(s("MenuPrintoutCompiled")));
    m_script.expect(s("DlgPrintDocs"), [this](QDialog& d) {
        auto* pages = d.findChild<QTabWidget*>(s("DlgPrintDocsPages"));
        auto* printouts = d.findChild<QTreeWidget*>(s("DlgPrintDocsGridPrintouts"));
        auto* documents = d.findChild<QTreeWidget*>(s("DlgPrintDocsGridDocuments"));
        ASSERT_TRUE(pages && printouts && documents);
        ASSERT_EQ(printouts->topLevelItemCount(), 6);
        EXPECT_EQ(printouts->topLevelItem(0)->text(0), s("Overview quotation"));
        // All printouts are cleared first, so the click leaves only the overview to print.
        kiro::test::clickButton(d, s("DlgPrintDocsBtnNone"));
        clickPrint(*printouts, printouts->topLevelItem(0), output::TDlgPrintDocs::kPrintoutPrintColumn);
        pages->setCurrentIndex(1);
        dialogShot(d, s("compiled-documents"));
        const int print = output::TDlgPrintDocs::kDocumentPrintColumn;
        QTreeWidgetItem* letter = rowWith(*documents, 3, s("Offer letter Exempelby Vatten.odt"));
        ASSERT_NE(letter, nullptr);
        EXPECT_EQ(letter->checkState(print), Qt::Checked);
        QTreeWidgetItem* curve = rowWith(*documents, 3, s("Performance curve ES 80-200.pdf"));
        ASSERT_NE(curve, nullptr);
        kiro::test::clickButton(d, s("BtnOK"));
        // This first OK raises message 34, scripted below, and No returns to the open dialog.
        EXPECT_TRUE(d.isVisible()) << "No keeps the dialog open";
        clickPrint(*documents, curve, print);
        EXPECT_EQ(curve->checkState(print), Qt::Unchecked);
        pages->setCurrentIndex(0);
        dialogShot(d, s("compiled-printouts"));
        kiro::test::clickButton(d, s("BtnOK"));
    });
    // Queued before the menu is chosen, because the dialog and the message appear inside
    // chooseMenu.
    m_script.expectMessage(s("34"), MsgCodeNo);
    // Taken before the run so that only its own jobs are counted and read.
    const int before = int(m_cups.jobFiles().size());
    chooseMenu(s("MenuPrintoutCompiled"));
    settle();
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    EXPECT_EQ(selectedNode(), project);
    // The overview, the letter (made PDF), the sketch and the data sheet.
    ASSERT_TRUE(m_cups.waitForJobs(before + 4, 60000)) << m_cups.jobFiles().size();
    const QStringList jobs = m_cups.jobFiles().mid(before);
    EXPECT_EQ(jobs.size(), 4);
    QStringList texts;
    for (const QString& job : jobs)
        texts << pdfText(job);
    EXPECT_TRUE(texts.first().contains(s("Exempelby"))) << texts.first().toStdString();
    // Message 34 must be the only message shown during the whole test.
    EXPECT_TRUE(m_script.messages().size() == 1) << m_script.messages().join('\n').toStdString();
    shot(s("after-compiled"));
}

} // namespace
} // namespace kiro::test
