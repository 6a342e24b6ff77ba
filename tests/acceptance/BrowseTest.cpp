/*
 * Clicks through the demonstration projects the way a new user would and checks that the pages
 * follow each click. First, each top-level node is expanded and its subtree is collected. Then
 * every collected node that can still be seen is clicked, and the pages are checked against the
 * selection. A bitmask records which node kinds were visited, and at the end four kinds are
 * required to have been among them.
 */
#include "app/FormMain.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QTreeWidgetItemIterator>

namespace kiro::test {
namespace {

using BrowseTest = UserSession;

// A new user's first minutes: every node of every demonstration project
// clicked in turn, the pages following each one.
TEST_F(BrowseTest, EveryNodeOfTheDemonstrationProjectsShowsItsOwnRecords)
{
    QList<QTreeWidgetItem*> nodes;
    ThmTreeView& tree = *main().treeProject();
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        tree.topLevelItem(i)->setExpanded(true);
        settle();
        for (QTreeWidgetItemIterator it(tree.topLevelItem(i)); *it; ++it) {
            // The iterator keeps walking past this subtree into later top-level items. The walk
            // stops at the first later node whose RootNodeOf equals the start's parent, which
            // QTreeWidgetItem::parent() gives as null for a top-level item.
            if (*it != tree.topLevelItem(i) && RootNodeOf(*it) == tree.topLevelItem(i)->parent())
                break;
            nodes << *it;
        }
    }
    ASSERT_GT(nodes.size(), 20);
    int kinds = 0;
    for (QTreeWidgetItem* n : nodes) {
        if (RootNodeOf(n) != n && !RootNodeOf(n)->isExpanded())
            continue;
        clickNode(n);
        ASSERT_EQ(selectedNode(), n) << n->text(0).toStdString();
        expectPagesShowSelection();
        // Kind modulo 32 keeps the shift inside an int. Node kind 102, for example, sets bit 102 %
        // 32 = 6.
        kinds |= 1 << (NodeKindOf(n) % 32);
    }
    for (int kind : {int(NodeKindProject), int(NodeKindProduct), int(NodeKindAccessory), int(NodeKindProductGroup)})
        EXPECT_TRUE(kinds & (1 << (kind % 32))) << "no node of kind " << kind << " was visited";
}

} // namespace
} // namespace kiro::test
