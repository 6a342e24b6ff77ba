/*
 * Helpers for navigating, searching and labelling the nodes of the project tree. A node's payload
 * is reachable only through a TTreeNode, whose item type is checked before any cast. Every
 * downward step first makes a node's pending children with EnsureChildren, so results do not
 * depend on what has been expanded. FindNodeByKindAndID walks down only into kinds that mayContain
 * the wanted kind, and skips pending children whose holder says the item is not among them. The
 * rest turns payloads into captions through a settings template, and into image indexes.
 */
#include "tree/TreeFunctions.h"

#include "core/Settings.h"
#include "tree/TreeImages.h"

#include <QQueue>
#include <QTreeWidget>

namespace kiro {

int NodeKindOf(const QTreeWidgetItem* node)
{
    // -2 and 0 differ so a caller can tell "no node" from "a node without payload".
    if (!node)
        return -2;
    const TNodeInfo* info = NodeInfoOf(node);
    return info ? info->Kind : 0;
}

TNodeInfo* NodeInfoOf(const QTreeWidgetItem* node)
{
    // The item type check is what makes the static_cast below valid; a plain QTreeWidgetItem
    // yields null.
    if (!node || node->type() != TTreeNode::Type)
        return nullptr;
    return static_cast<const TTreeNode*>(node)->info();
}

TTreeNode* TreeNodeOf(QTreeWidgetItem* node)
{
    if (!node || node->type() != TTreeNode::Type)
        return nullptr;
    return static_cast<TTreeNode*>(node);
}

QTreeWidgetItem* RootNodeOf(QTreeWidgetItem* node)
{
    if (!node)
        return nullptr;
    while (node->parent())
        node = node->parent();
    return node;
}

void EnsureChildren(QTreeWidgetItem* node)
{
    // Only a TTreeNode with children still pending is touched; any other node is left as it is.
    if (TTreeNode* t = TreeNodeOf(node); t && t->pendingChildren())
        t->makePendingChildren();
}

QTreeWidgetItem* ChildOfKind(QTreeWidgetItem* node, int kind)
{
    if (!node)
        return nullptr;
    // Pending children are made first, so the answer is the same whether or not the node was ever
    // expanded.
    EnsureChildren(node);
    for (int i = 0; i < node->childCount(); ++i) {
        if (NodeKindOf(node->child(i)) == kind)
            return node->child(i);
    }
    return nullptr;
}

QTreeWidgetItem* ProductGroupOf(QTreeWidgetItem* node)
{
    // Climbs from any node of a project to its top-level node and looks only at that node's direct
    // children.
    return ChildOfKind(RootNodeOf(node), NodeKindProductGroup);
}

QTreeWidgetItem* DocGroupOf(QTreeWidgetItem* node)
{
    return ChildOfKind(RootNodeOf(node), NodeKindDocGroup);
}

QTreeWidgetItem* ProductNodeOf(QTreeWidgetItem* node)
{
    // The node itself counts, so passing a product node returns that node.
    for (; node; node = node->parent()) {
        if (NodeKindOf(node) == NodeKindProduct)
            return node;
    }
    return nullptr;
}

QTreeWidgetItem* AccessoryGroupOf(QTreeWidgetItem* node)
{
    return ChildOfKind(ProductNodeOf(node), NodeKindAccGroup);
}

QTreeWidgetItem* ProdDocGroupOf(QTreeWidgetItem* node)
{
    // Unlike AccessoryGroupOf this does not climb: only the direct children of the given node are
    // looked at.
    return ChildOfKind(node, NodeKindProdDocGroup);
}

namespace {

bool hasID(const QTreeWidgetItem* node, int kind, const QString& id)
{
    const TNodeInfo* info = NodeInfoOf(node);
    if (!info || info->Kind != kind)
        return false;
    // The ID is read only after the Kind matches; a node of another kind, or without a payload,
    // never matches.
    return static_cast<const TItemInfo*>(info)->ID == id;
}

// Where nodes of a kind can sit: the walk descends only into the nodes on
// the way there, so that a lookup does not visit every accessory of every
// project to find a product. The order of the nodes it visits is tree order.
bool mayContain(int nodeKind, int wanted)
{
    switch (wanted) {
    case NodeKindProduct: return nodeKind == NodeKindProject || nodeKind == NodeKindProductGroup;
    case NodeKindProjDoc: return nodeKind == NodeKindProject || nodeKind == NodeKindDocGroup;
    case NodeKindAccessory:
        return nodeKind == NodeKindProject || nodeKind == NodeKindProductGroup || nodeKind == NodeKindProduct ||
               nodeKind == NodeKindAccGroup;
    case NodeKindProdDoc:
        return nodeKind == NodeKindProject || nodeKind == NodeKindProductGroup || nodeKind == NodeKindProduct ||
               nodeKind == NodeKindProdDocGroup;
    default: return false;
    }
}

// Nodes still to be made are made only where the item is among them.
bool mayHoldBelow(QTreeWidgetItem* node, int kind, const QString& id)
{
    const TTreeNode* t = TreeNodeOf(node);
    // With nothing pending, the children already exist and may hold the item.
    const TPendingChildren* pending = t ? t->pendingChildren() : nullptr;
    if (!pending)
        return true;
    // The item is not among the children still to be made, so they stay unmade and the subtree is
    // skipped.
    if (!pending->holds(kind, id))
        return false;
    EnsureChildren(node);
    return true;
}

QTreeWidgetItem* findBelow(QTreeWidgetItem* node, int kind, const QString& id)
{
    if (!mayHoldBelow(node, kind, id))
        return nullptr;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        if (hasID(child, kind, id))
            return child;
        // A node of an unexpected shape (no payload) is searched too, so
        // that the lookup stays exact for trees built by other code.
        const int childKind = NodeKindOf(child);
        // Kind 0 is a node without payload; it is searched as well as the nodes that mayContain
        // the wanted kind.
        if (childKind == 0 || mayContain(childKind, kind)) {
            if (QTreeWidgetItem* found = findBelow(child, kind, id))
                return found;
        }
    }
    return nullptr;
}

} // namespace

namespace {
// Process-wide counter that is bumped by every lookup that passes the kind check.
quint64 g_lookupSerial = 0;
} // namespace

quint64 NodeLookupSerial()
{
    return g_lookupSerial;
}

QTreeWidgetItem* FindNodeByKindAndID(const QTreeWidget& tree, int kind, const QString& id)
{
    // A kind outside the project-to-product-document range returns at once, without bumping the
    // serial.
    if (kind < NodeKindProject || kind > NodeKindProdDoc)
        return nullptr;
    // Bumped before any pending holder is asked, so every holds() call made during this lookup
    // sees the same new serial.
    ++g_lookupSerial;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree.topLevelItem(i);
        if (hasID(top, kind, id))
            return top;
        const int topKind = NodeKindOf(top);
        // Projects are only ever top-level nodes, so a project lookup never descends.
        if (kind != NodeKindProject && (topKind == 0 || mayContain(topKind, kind))) {
            if (QTreeWidgetItem* found = findBelow(top, kind, id))
                return found;
        }
    }
    return nullptr;
}

QTreeWidgetItem* FindProjectNode(const QTreeWidget& tree, const QString& name, int revision)
{
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree.topLevelItem(i);
        // NodeInfoAs gives null for a top-level node whose payload is not a TProjInfo, so such
        // nodes are skipped.
        if (const auto* info = NodeInfoAs<TProjInfo>(top); info && info->Name == name && info->Revision == revision)
            return top;
    }
    return nullptr;
}

QString ExpandNodeTemplate(const QString& nodeTemplate, const NodeTemplateTokens& tokens)
{
    // QString::replace continues behind the inserted text, so a value is
    // never searched again for its own token.
    QString text = nodeTemplate;
    for (const auto& [token, value] : tokens) {
        // An empty token is skipped rather than passed to replace.
        if (!token.isEmpty())
            text.replace(token, value.trimmed(), Qt::CaseSensitive);
    }
    return text;
}

QString ProjectNodeText(const TProjInfo& info)
{
    // The template is read from the settings on every call, so a changed ProjViewStr applies to
    // the next caption.
    return ProjectNodeText(info, settings().project().ProjViewStr);
}

QString ProjectNodeText(const TProjInfo& info, const QString& nodeTemplate)
{
    return ExpandNodeTemplate(nodeTemplate, {{QStringLiteral("@N"), info.Name},
                                             {QStringLiteral("@R"), QString::number(info.Revision)},
                                             {QStringLiteral("@C"), info.QuotCustName}});
}

namespace {

template <class Info>
QString itemNodeText(const Info& info, const QString& nodeTemplate)
{
    // Info needs Tag, Name, Description, Qty and Order; Qty and Order are written as plain decimal
    // numbers.
    return ExpandNodeTemplate(nodeTemplate, {{QStringLiteral("@T"), info.Tag},
                                             {QStringLiteral("@N"), info.Name},
                                             {QStringLiteral("@D"), info.Description},
                                             {QStringLiteral("@Q"), QString::number(info.Qty)},
                                             {QStringLiteral("@O"), QString::number(info.Order)}});
}

} // namespace

QString ProductNodeText(const TProdInfo& info)
{
    return itemNodeText(info, settings().project().ProdViewStr);
}

QString ProductNodeText(const TProdInfo& info, const QString& nodeTemplate)
{
    return itemNodeText(info, nodeTemplate);
}

QString AccessoryNodeText(const TAccInfo& info)
{
    return itemNodeText(info, settings().project().AccViewStr);
}

QString AccessoryNodeText(const TAccInfo& info, const QString& nodeTemplate)
{
    return itemNodeText(info, nodeTemplate);
}

void SetSubtreeCut(QTreeWidgetItem* node, bool cut)
{
    if (!node)
        return;
    // Breadth-first with a queue rather than recursion, so deep trees do not grow the call stack.
    QQueue<QTreeWidgetItem*> queue;
    queue.enqueue(node);
    while (!queue.isEmpty()) {
        QTreeWidgetItem* n = queue.dequeue();
        // Plain items in the subtree are walked through but not marked, since only a TTreeNode has
        // a Cut state.
        if (TTreeNode* t = TreeNodeOf(n))
            t->setCut(cut);
        for (int i = 0; i < n->childCount(); ++i)
            queue.enqueue(n->child(i));
    }
}

int ProductImageIndex(const TProdInfo& info)
{
    // TORVA and PDB are tested before External and Spare, so a product flagged as TORVA or PDB
    // never gets the External or Spare image.
    if (info.TORVA && !info.PDB)
        return TreeImage::ProductTORVA;
    if (!info.TORVA && info.PDB)
        return TreeImage::ProductPDB;
    if (info.TORVA && info.PDB)
        return TreeImage::ProductBoth;
    if (info.External)
        return TreeImage::External;
    if (info.Spare)
        return TreeImage::Spare;
    return TreeImage::Product;
}

int AccessoryImageIndex(const TAccInfo& info)
{
    // PDB wins over External, and External wins over Spare.
    if (info.PDB)
        return TreeImage::AccessoryPDB;
    if (info.External)
        return TreeImage::External;
    if (info.Spare)
        return TreeImage::Spare;
    return TreeImage::Accessory;
}

int ItemOverlayIndex(bool alternate, bool addOption)
{
    // Alternate takes precedence when both flags are set.
    if (alternate)
        return 0;
    if (addOption)
        return 1;
    return TTreeNode::NoOverlay;
}

int ImageForRevision(int index, bool latest)
{
    // Only the image pairs follow the revision; the overlays have no twin.
    if (index < 0 || index >= TreeImage::OverlayAlternate)
        return index;
    // Example: index 4 with latest false becomes 5, and index 5 with latest true becomes 4; an
    // index that already matches stays.
    const bool odd = (index % 2) == 1;
    if (latest && odd)
        return index - 1;
    if (!latest && !odd)
        return index + 1;
    return index;
}

int ExpandedFolderImage(int index)
{
    // 0 becomes 2 and 1 becomes 3; CollapsedFolderImage maps them back, so each is the inverse of
    // the other on these four.
    return (index == 0 || index == 1) ? index + 2 : index;
}

int CollapsedFolderImage(int index)
{
    return (index == 2 || index == 3) ? index - 2 : index;
}

bool NodeProjectIsLatest(const QTreeWidgetItem* node)
{
    if (!node)
        return true;
    // Climbs to the top-level node; a root whose payload is not a TProjInfo counts as latest.
    while (node->parent())
        node = node->parent();
    const auto* info = NodeInfoAs<TProjInfo>(node);
    return info ? info->Latest : true;
}

} // namespace kiro
