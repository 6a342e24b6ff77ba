#include "data/Formula.h"
#include "dialogs/OptCurr.h"
#include "dialogs/OptDiscMarg.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "ui/EveryWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kiro;

// Windows of the demonstration data, driven through their controls.
using WindowFlows = kiro::test::DemoMainWindow;

TEST_F(WindowFlows, TheQuickProductListShowsWordsAndFormattedPrices)
{
    TfrmQuickProd quick(m_data, m_pdb, m_main.get());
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
    EXPECT_TRUE(warnings.filter(QStringLiteral("closeEditor")).isEmpty())
        << warnings.join(QLatin1Char('\n')).toStdString();
    dialog.reject();
}
