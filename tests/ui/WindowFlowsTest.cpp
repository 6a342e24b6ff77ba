/*
 * Tests three windows of the demonstration data by working their controls: TfrmQuickProd's spares
 * grid and selected list, its search over external products, and the TDlgOptDiscMarg option grid's
 * cell editor. Each test builds its window on the fixture's data and main window, acts as a user
 * would, and checks the visible text, check states, icons or logged warnings. The last test
 * installs a global message handler only for the length of its editing loop.
 */
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Dataset.h"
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

TEST_F(WindowFlows, TheQuickProductListShowsTheCatalogueColumnsAndKindImages)
{
    TfrmQuickProd quick(m_data, m_pdb, m_main.get());
    quick.pages()->setCurrentIndex(TfrmQuickProd::PageSpares);
    QTableWidget* spares = quick.grid(TfrmQuickProd::PageSpares);
    ASSERT_GT(spares->rowCount(), 0);
    // The catalogue dialog's columns, in its order; no version mark.
    QStringList titles;
    for (int c = 0; c < spares->columnCount(); ++c)
        titles << spares->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles, QStringList({"Name", "Group", "Description", "Price", "Currency", "Supplier", "Segment", "24h"}));
    // Column 7 is the last title, "24h", and column 3 is "Price", counted in the title list above.
    const int flag = 7, priceColumn = 3;
    // Flags are check marks, not words; prices are formatted.
    EXPECT_TRUE(spares->item(0, flag)->text().isEmpty());
    EXPECT_EQ(spares->item(0, flag)->data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The raw number sits under Qt::UserRole + 1, so the shown text is checked against FormatFloat
    // of that same value rather than a fixed string.
    const double price = spares->item(0, priceColumn)->data(Qt::UserRole + 1).toDouble();
    EXPECT_EQ(spares->item(0, priceColumn)->text(), FormatFloat(QStringLiteral(",0.00"), price));
    spares->setCurrentCell(0, 0);
    quick.AddItem();
    QTreeWidgetItem* line = quick.selectedList()->topLevelItem(0);
    EXPECT_TRUE(line->text(0).isEmpty()) << "the kind is an image";
    EXPECT_FALSE(line->icon(0).isNull());
    EXPECT_EQ(line->toolTip(0), QStringLiteral("Spare"));
    // The selected list formats with a separate negative section, unlike the grid's plain format.
    EXPECT_EQ(line->text(4), FormatFloat(QStringLiteral(",0.00;-,0.00"), price));
    // The product is made from the kind's number and the plain price.
    EXPECT_TRUE(quick.selectedLines().first().startsWith(QStringLiteral("0\t")));
    EXPECT_TRUE(quick.selectedLines().first().contains(QLatin1Char('\t') + QString::number(price, 'f', 2) +
                                                       QLatin1Char('\t')));
    // Each kind its own image.
    quick.pages()->setCurrentIndex(TfrmQuickProd::PageExternal);
    quick.grid(TfrmQuickProd::PageExternal)->setCurrentCell(0, 0);
    quick.AddItem();
    QTreeWidget* selected = quick.selectedList();
    ASSERT_EQ(selected->topLevelItemCount(), 2);
    // Differing cache keys show that the spare and external lines do not share one icon.
    EXPECT_NE(selected->topLevelItem(0)->icon(0).cacheKey(), selected->topLevelItem(1)->icon(0).cacheKey());
}

TEST_F(WindowFlows, TheQuickProductSearchFoldsEveryLetterCase)
{
    // The row is appended and posted before the window is built, so the search has it to find.
    db::Dataset& external = m_data.table(QStringLiteral("TableExternalProducts"));
    ASSERT_TRUE(external.append());
    external.fieldByName(QStringLiteral("Name")).setValue(QStringLiteral("STRÖM-ÆRØ 5%_'x"));
    external.fieldByName(QStringLiteral("Price")).setValue(1.0);
    external.fieldByName(QStringLiteral("Currency")).setValue(QStringLiteral("SEK"));
    ASSERT_TRUE(external.post());
    TfrmQuickProd quick(m_data, m_pdb, m_main.get());
    struct Case {
        const char* typed;
        int found;
    };
    // The name mixes non-ASCII capitals with %, _ and a quote, which must match literally. "strom"
    // finding nothing shows that only letter case is folded, not accents.
    for (const Case& c : {Case{"ström", 1}, Case{"STRÖM-ærø", 1}, Case{"5%_'X", 1}, Case{"strom", 0}}) {
        SCOPED_TRACE(c.typed);
        quick.searchEdit(TfrmQuickProd::PageExternal)->setText(QString::fromUtf8(c.typed));
        ASSERT_TRUE(quick.search(TfrmQuickProd::PageExternal));
        EXPECT_EQ(quick.grid(TfrmQuickProd::PageExternal)->rowCount(), c.found);
    }
}

namespace {

// Points at the test's list only while the handler is installed; when it is null, messages are
// dropped.
QStringList* g_warnings = nullptr;

// Keeps warning-level messages only; every other message is discarded, not passed to the previous
// handler.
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
    // Row 1 is committed with Return and row 0 with Tab, covering both ways the editor closes.
    for (const auto& [row, key] : {std::pair{1, Qt::Key_Return}, std::pair{0, Qt::Key_Tab}}) {
        const QModelIndex cell = grid->model()->index(row, 1);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        QApplication::processEvents();
        // The editor is found as the focus widget once pending events have run.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor) << "the cell opened an editor";
        editor->setText(QStringLiteral("22"));
        QTest::keyClick(editor, key);
        QApplication::processEvents();
        EXPECT_EQ(grid->item(row, 1)->text(), QStringLiteral("22"));
    }
    // Restored before the assertion, and the pointer cleared, so later messages never reach the
    // finished local list.
    qInstallMessageHandler(previous);
    g_warnings = nullptr;
    // Any warning mentioning closeEditor fails the test, and the failure message prints every
    // collected warning.
    EXPECT_TRUE(warnings.filter(QStringLiteral("closeEditor")).isEmpty())
        << warnings.join(QLatin1Char('\n')).toStdString();
    dialog.reject();
}
