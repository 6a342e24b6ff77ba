#include "app/ui/Translate.h"
#include "core/Messages.h"
#include "data/Formula.h"
#include "dialogs/OptCurr.h"
#include "dialogs/OptDiscMarg.h"
#include "db/Dataset.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "platform/Shell.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "ui/EveryWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kiro;

namespace {

// What a user meets on the demonstration projects, step by step. After every
// step the open page is one the selected node shows.
class WindowFlows : public kiro::test::DemoMainWindow {
protected:
    void TearDown() override
    {
        setShellOpener({});
        DemoMainWindow::TearDown();
    }

    QTabWidget* pages() const { return m_main->findChild<QTabWidget*>(QStringLiteral("PageDetails")); }

    void expectOpenPageIsShown(const char* step)
    {
        QTabWidget* p = pages();
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->isTabVisible(p->currentIndex()))
            << step << ": the open page " << p->currentWidget()->objectName().toStdString() << " has no tab";
    }

    QTreeWidgetItem* firstNode(int kind)
    {
        for (QTreeWidgetItemIterator it(m_main->treeProject()); *it; ++it)
            if (NodeKindOf(*it) == kind)
                return *it;
        return nullptr;
    }

    void select(QTreeWidgetItem* node)
    {
        m_main->treeProject()->setCurrentItem(node);
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(WindowFlows, ADocumentWithoutAPreviewOpensInItsApplicationOrSaysWhy)
{
    QTreeWidgetItem* project = firstNode(NodeKindProject);
    ASSERT_TRUE(project);
    select(project);
    const QString text = m_ws.path("work") + QStringLiteral("/Commissioning notes.txt");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Two days on site.\n");
    }
    m_script.expectFiles({text});
    m_main->ProjectAddDocument();
    QTreeWidgetItem* added = m_main->treeProject()->currentItem();
    ASSERT_EQ(NodeKindOf(added), int(NodeKindProjDoc));
    EXPECT_EQ(added->text(0), text);
    EXPECT_TRUE(added->parent()->isExpanded()) << "the tree opens on the document just added";
    expectOpenPageIsShown("document added");

    // No preview for plain text: the page says so and offers the document's
    // own application.
    auto* open = m_main->findChild<QPushButton*>(QStringLiteral("ViewerNothingOpen"));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    QStringList opened;
    bool desktopHasLauncher = true;
    setShellOpener([&](const QString& path) {
        opened << path;
        return desktopHasLauncher;
    });
    open->click();
    EXPECT_EQ(opened, QStringList{text});

    // A desktop without a launcher is told, with the file.
    desktopHasLauncher = false;
    m_script.expectMessage(QDir::toNativeSeparators(text), MsgCodeOK);
    open->click();
    EXPECT_TRUE(m_script.done());

    // The same for the help pages.
    m_script.expectMessage(QStringLiteral("KIRO_UK.html"), MsgCodeOK);
    m_main->findChild<QAction*>(QStringLiteral("MenuHelpIndex"))->trigger();
    EXPECT_TRUE(m_script.done());

    // A document that is gone is named too, not opened.
    QFile::remove(text);
    opened.clear();
    desktopHasLauncher = true;
    m_script.expectMessage(QDir::toNativeSeparators(text), MsgCodeOK);
    m_main->ViewerOLEOpen();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(m_script.done());
}

TEST_F(WindowFlows, AQuickSpareIsShownWithItsOwnTabs)
{
    QTreeWidgetItem* product = nullptr;
    for (QTreeWidgetItemIterator it(m_main->treeProject()); *it; ++it)
        if (const auto* p = NodeInfoAs<TProdInfo>(*it); p && p->PDB) {
            product = *it;
            break;
        }
    ASSERT_TRUE(product);
    select(product);
    pages()->setCurrentWidget(m_main->findChild<QWidget*>(QStringLiteral("TabPDB")));
    expectOpenPageIsShown("configured product on its configurator");

    m_script.expect(QStringLiteral("frmQuickProd"), [](QDialog& d) {
        auto& quick = static_cast<TfrmQuickProd&>(d);
        quick.pages()->setCurrentIndex(TfrmQuickProd::PageSpares);
        QTableWidget* spares = quick.grid(TfrmQuickProd::PageSpares);
        ASSERT_GT(spares->rowCount(), 0);
        // Flags are check marks, not words.
        int flag = -1, priceColumn = -1;
        for (int c = 0; c < spares->columnCount(); ++c) {
            if (spares->horizontalHeaderItem(c)->text() == QLatin1String("24h"))
                flag = c;
            if (spares->horizontalHeaderItem(c)->text() == QLatin1String("Price"))
                priceColumn = c;
        }
        ASSERT_GE(flag, 0);
        ASSERT_GE(priceColumn, 0);
        EXPECT_TRUE(spares->item(0, flag)->text().isEmpty());
        EXPECT_EQ(spares->item(0, flag)->data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        spares->setCurrentCell(0, 0);
        quick.AddItem();
        QTreeWidgetItem* line = quick.selectedList()->topLevelItem(0);
        EXPECT_EQ(line->text(0), QStringLiteral("Spare")) << "the kind as a word";
        const QString price = spares->item(0, priceColumn)->text();
        EXPECT_EQ(line->text(4), FormatFloat(QStringLiteral(",0.00;-,0.00"), price.toDouble()));
        // The product is made from the kind's number and the plain price.
        EXPECT_TRUE(quick.selectedLines().first().startsWith(QStringLiteral("0\t")));
        EXPECT_TRUE(quick.selectedLines().first().contains(QLatin1Char('\t') + QString::number(price.toDouble(), 'f', 2) +
                                                           QLatin1Char('\t')));
        d.accept();
    });
    m_main->QuickProd1Click();
    ASSERT_TRUE(m_script.done());

    // The new spare is selected and shows a spare's tabs, with one of them open.
    const auto* spare = NodeInfoAs<TProdInfo>(m_main->treeProject()->currentItem());
    ASSERT_TRUE(spare);
    EXPECT_TRUE(spare->Spare);
    EXPECT_FALSE(m_main->tabShown(QStringLiteral("TabPDB")));
    expectOpenPageIsShown("quick spare created");
    EXPECT_NE(m_main->activeTabName(), QString());

    // Away and back again.
    select(product);
    expectOpenPageIsShown("back on the configured product");
    select(m_main->treeProject()->currentItem());
    expectOpenPageIsShown("same node again");
}

namespace {

QStringList* g_warnings = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (g_warnings && type == QtWarningMsg)
        g_warnings->append(message);
}

} // namespace

TEST_F(WindowFlows, TypingIntoAnOptionGridClosesItsEditorCleanly)
{
    TDlgOptDiscMarg dialog(m_data, false, m_main.get());
    dialog.show();
    QApplication::processEvents();
    auto* grid = dialog.findChild<TOptionGrid*>(QStringLiteral("DlgOptDiscMargSystemGrid"));
    ASSERT_TRUE(grid);
    ASSERT_GT(grid->rowCount(), 1);

    QStringList warnings;
    g_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    for (const auto& [row, key] : {std::pair{1, Qt::Key_Return}, std::pair{0, Qt::Key_Tab}}) {
        const QModelIndex cell = grid->model()->index(row, 1);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        QApplication::processEvents();
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << "the cell opened an editor";
        editor->setText(QStringLiteral("22"));
        QTest::keyClick(editor, key);
        QApplication::processEvents();
        EXPECT_EQ(grid->item(row, 1)->text(), QStringLiteral("22"));
    }
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    EXPECT_TRUE(warnings.filter(QStringLiteral("closeEditor")).isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    dialog.reject();
}
