#include "app/FormMain.h"
#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "dialogs/DlgProductUse.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

namespace kiro::test {
namespace {

using TechDataTest = UserSession;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The first node of a kind under the first project, expanded on the way.
QTreeWidgetItem* firstNode(TFormMain& main, int kind)
{
    ThmTreeView& tree = *main.treeProject();
    QTreeWidgetItem* project = tree.topLevelItem(0);
    project->setExpanded(true);
    for (QTreeWidgetItemIterator it(project); *it; ++it) {
        (*it)->setExpanded(true);
        if (NodeKindOf(*it) == kind)
            return *it;
    }
    return nullptr;
}

// A salesperson fills in what a pump is used for and adds a property of
// their own, then looks at an accessory's data: the pages show the node
// selected after every step.
TEST_F(TechDataTest, UseAndOwnPropertyOfAProduct)
{
    QTreeWidgetItem* product = firstNode(main(), NodeKindProduct);
    ASSERT_NE(product, nullptr);
    clickNode(product);
    clickTab(s("TabTechProd"));
    expectPagesShowSelection();
    db::Dataset& products = data().table(s("TableProducts"));
    db::Dataset& techData = data().table(s("TableProdTechData"));
    auto* grid = widgetAs<ThmDBGrid>(s("TabTechProdGridSpec"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), techData.recordCount());

    // Market segment 2.1 with its first application.
    m_script.expect(s("dlgMarkApp"), [](QDialog& d) {
        auto& dialog = static_cast<TdlgMarkApp&>(d);
        QTreeWidgetItem* segment = nullptr;
        for (int i = 0; i < dialog.tree()->topLevelItemCount(); ++i)
            if (dialog.tree()->topLevelItem(i)->data(0, Qt::UserRole).toString() == s("2.1"))
                segment = dialog.tree()->topLevelItem(i);
        ASSERT_NE(segment, nullptr);
        dialog.tree()->setCurrentItem(segment->child(0));
        kiro::test::clickButton(d, s("BtnOK"));
    });
    clickButton(s("TabTechProdBtnMarkSeg"));
    EXPECT_EQ(products.fieldByName(s("TechDataMarkSeg")).asString(), s("2.1"));
    EXPECT_FALSE(widgetAs<QLabel>(s("TabTechProdDataApplication"))->text().isEmpty());
    expectPagesShowSelection();

    // A liquid of the user's own.
    m_script.expect(s("dlgPumpLiq"), [](QDialog& d) {
        auto& dialog = static_cast<TdlgPumpLiq&>(d);
        dialog.otherBox()->click();
        QTest::keyClicks(dialog.otherField(), s("Brine 20 %"));
        kiro::test::clickButton(d, s("BtnOK"));
    });
    clickButton(s("TabTechProdBtnPumpLiq"));
    EXPECT_EQ(products.fieldByName(s("TechDataPumpLiq")).asString(), s("9999"));
    EXPECT_EQ(widgetAs<QLabel>(s("TabTechProdDataPumpLiq"))->text(), s("Brine 20 %"));
    expectPagesShowSelection();

    // A property of the user's own, then its value typed into the grid.
    const int rows = techData.recordCount();
    m_script.expect(s("DlgInput"), [](QDialog& d) {
        d.findChild<QLineEdit*>(s("Input"))->setText(s("Coating thickness"));
        d.accept();
    });
    auto* navigator = widgetAs<TDBNavigator>(s("TabTechProdNavSpec"));
    navigator->button(TDBNavigator::Button::Insert)->click();
    settle();
    ASSERT_EQ(techData.state(), db::DatasetState::Insert);
    typeIntoCell(*grid, grid->gridModel()->currentRow(), s("Value"), s("250"));
    EXPECT_EQ(techData.state(), db::DatasetState::Browse);
    EXPECT_EQ(techData.recordCount(), rows + 1);
    ASSERT_TRUE(techData.locate(s("Property"), s("Coating thickness")));
    EXPECT_TRUE(techData.fieldByName(s("User")).asBoolean());
    EXPECT_EQ(techData.fieldByName(s("Value")).asString(), s("250"));
    expectPagesShowSelection();

    // An accessory shows its own properties on its own tab.
    QTreeWidgetItem* accessory = firstNode(main(), NodeKindAccessory);
    ASSERT_NE(accessory, nullptr);
    clickNode(accessory);
    clickTab(s("TabTechAcc"));
    expectPagesShowSelection();
    auto* accGrid = widgetAs<ThmDBGrid>(s("TabTechAccGridSpec"));
    EXPECT_EQ(accGrid->model()->rowCount(), data().table(s("TableAccTechData")).recordCount());

    // Back on the product, the user's values are still there.
    clickNode(product);
    clickTab(s("TabTechProd"));
    expectPagesShowSelection();
    EXPECT_EQ(widgetAs<QLabel>(s("TabTechProdDataPumpLiq"))->text(), s("Brine 20 %"));
    EXPECT_TRUE(techData.locate(s("Property"), s("Coating thickness")));
}

} // namespace
} // namespace kiro::test
