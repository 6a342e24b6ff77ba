/*
 * Compares the current record of each detail table with the ID stored on the tree node that table
 * should follow, and gathers every mismatch into one assertion message; expectTablesOnSelection
 * wraps the check as a non-fatal expectation.
 */
#include "support/SelectionInvariant.h"

#include "app/FormMain.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QStringList>

namespace kiro::test {

::testing::AssertionResult tablesFollowSelection(TFormMain& main, TFormData& data)
{
    ThmTreeView* tree = main.treeProject();
    QTreeWidgetItem* node = tree ? tree->currentItem() : nullptr;
    // With no selected node or no connected projects, the check passes because there is nothing to
    // compare.
    if (!node || !data.projectsConnected())
        return ::testing::AssertionSuccess();

    QStringList wrong;
    auto check = [&](const char* table, QTreeWidgetItem* owner) {
        auto* info = NodeInfoAs<TItemInfo>(owner);
        // A node without a TItemInfo has no ID to compare, so it is skipped.
        if (!info)
            return;
        db::Dataset& t = data.table(QString::fromLatin1(table));
        if (!t.isActive()) {
            wrong << QStringLiteral("%1 is closed (node ID %2)").arg(QString::fromLatin1(table), info->ID);
            return;
        }
        // An empty table reads as <no record>, which is then reported as a mismatch with the
        // node's ID.
        const QString at = t.isEmpty() ? QStringLiteral("<no record>") : t.fieldByName(QStringLiteral("ID")).asString();
        if (at != info->ID)
            wrong << QStringLiteral("%1 stands on ID %2, the node's is %3 (\"%4\")")
                         .arg(QString::fromLatin1(table), at, info->ID, owner->text(0));
    };

    check("TableProjects", RootNodeOf(node));
    // Folder nodes check only their product, accessory and product document nodes also check their
    // own table, and other kinds check only the project.
    switch (NodeKindOf(node)) {
    case NodeKindProduct:
    case NodeKindAccGroup:
    case NodeKindProdDocGroup: check("TableProducts", ProductNodeOf(node)); break;
    case NodeKindAccessory:
        check("TableProducts", ProductNodeOf(node));
        check("TableAccessories", node);
        break;
    case NodeKindProdDoc:
        check("TableProducts", ProductNodeOf(node));
        check("TableProdDocuments", node);
        break;
    case NodeKindProjDoc: check("TableDocuments", node); break;
    default: break;
    }
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "selected node \"" << node->text(0).toStdString() << "\": "
                                         << wrong.join(QStringLiteral("; ")).toStdString();
}

void expectTablesOnSelection(TFormMain& main, TFormData& data)
{
    EXPECT_TRUE(tablesFollowSelection(main, data));
}

} // namespace kiro::test
