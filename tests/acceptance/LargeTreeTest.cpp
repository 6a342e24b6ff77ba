#include "app/FormMain.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QTreeWidgetItemIterator>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The demonstration projects among sixty more, each of those with a pump and
// its valve: a tree large enough that the nodes below a project are made
// when the user first needs them.
class LargeTreeTest : public UserSession {
protected:
    void SetUp() override
    {
        UserSession::SetUp();
        if (HasFatalFailure())
            return;
        db::Connection& c = data().database(s("DatabaseProjects"));
        db::Query project(c, s("INSERT INTO Projects (ID, Name, Revision, Latest) VALUES (?, ?, 1, 1)"));
        db::Query product(
            c, s("INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, Qty) VALUES (?, ?, 1, '1', ?, 1)"));
        db::Query valve(
            c, s("INSERT INTO Accessories (ID, ProductID, \"Order\", Tag, Name, Qty) VALUES (?, ?, 1, '1', ?, 1)"));
        for (int i = 0; i < 60; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            for (const auto& [q, values] :
                 {std::pair<db::Query*, QVariantList>{&project, {s("ZONE") + n, s("Zone ") + n}},
                  {&product, {s("ZPUMP") + n, s("ZONE") + n, s("Booster ") + n}},
                  {&valve, {s("ZVALVE") + n, s("ZPUMP") + n, s("Check valve ") + n}}}) {
                q->clearBindings();
                for (int v = 0; v < values.size(); ++v)
                    q->bindValue(v, values[v]);
                q->execSql();
            }
        }
        // Rows written by SQL, as an import writes them: the table reads the file again.
        data().table(s("TableProjects")).refresh();
        chooseMenu(s("MenuViewUpdateTree"));
        ASSERT_GT(main().treeProject()->topLevelItemCount(), 60);
    }

    bool opened(QTreeWidgetItem* project) const
    {
        const TTreeNode* t = TreeNodeOf(project);
        return t && !t->pendingChildren();
    }
};

// A project the user opens shows every node a small tree shows, and each
// of them, clicked, shows its own records; the projects not opened show
// their expander.
TEST_F(LargeTreeTest, EveryNodeOfAnOpenedProjectShowsItsOwnRecords)
{
    ThmTreeView& tree = *main().treeProject();
    QTreeWidgetItem* demo = nullptr;
    for (int i = 0; i < tree.topLevelItemCount() && !demo; ++i)
        if (!tree.topLevelItem(i)->text(0).startsWith(s("Zone")))
            demo = tree.topLevelItem(i);
    ASSERT_NE(demo, nullptr);
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree.topLevelItem(i);
        EXPECT_FALSE(opened(top)) << top->text(0).toStdString();
        EXPECT_TRUE(tree.model()->hasChildren(tree.indexFromItem(top))) << top->text(0).toStdString();
    }

    clickNode(demo);
    expectPagesShowSelection();
    demo->setExpanded(true); // the user opens it
    settle();
    ASSERT_TRUE(opened(demo));
    QList<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(demo); *it && (*it == demo || RootNodeOf(*it) == demo); ++it)
        nodes << *it;
    ASSERT_GT(nodes.size(), 4);
    int kinds = 0;
    for (QTreeWidgetItem* n : nodes) {
        clickNode(n);
        ASSERT_EQ(selectedNode(), n) << n->text(0).toStdString();
        expectPagesShowSelection();
        kinds |= 1 << (NodeKindOf(n) % 32);
    }
    for (int kind : {int(NodeKindProject), int(NodeKindProduct), int(NodeKindProductGroup), int(NodeKindDocGroup)})
        EXPECT_TRUE(kinds & (1 << (kind % 32))) << "no node of kind " << kind << " was visited";

    clickNode({s("Zone 041"), s("Products"), s("1 - Booster 041"), s("Accessories"), s("1 - Check valve 041")});
    expectPagesShowSelection();
    EXPECT_EQ(NodeKindOf(selectedNode()), int(NodeKindAccessory));
}

// Project > Search walks every item of the tree, opened or not, and stops
// on the one that matches, deep inside a project nobody opened.
TEST_F(LargeTreeTest, SearchFindsAnItemInAProjectNobodyOpened)
{
    clickNode(main().treeProject()->topLevelItem(0));
    chooseMenu(s("MenuProjectSearch"));
    typeInto(s("DlgSearchText"), s("Check valve 058"));
    widgetAs<QAbstractButton>(s("DlgSearchWholeWord"))->setChecked(true);
    widgetAs<QAbstractButton>(s("DlgSearchMatchCase"))->setChecked(true);
    clickButton(s("DlgSearchFind"));

    QTreeWidgetItem* found = selectedNode();
    ASSERT_EQ(NodeKindOf(found), int(NodeKindAccessory));
    EXPECT_EQ(NodeInfoAs<TAccInfo>(found)->ID, s("ZVALVE058"));
    EXPECT_EQ(RootNodeOf(found)->text(0), s("Zone 058:1"));
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
