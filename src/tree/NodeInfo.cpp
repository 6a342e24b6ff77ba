/*
 * Implements the project tree's node. The setters for image index, overlay and cut state store a
 * value and signal the view only when it changes. data() works out the icon and the dimmed text
 * colour of column 0 at each request, so the stored index stays the one the builder chose.
 * makePendingChildren turns a deferred TPendingChildren into real child nodes, at most once.
 */
#include "tree/NodeInfo.h"

#include "tree/TreeFunctions.h"
#include "tree/TreeImages.h"

#include <QApplication>
#include <QPalette>

namespace kiro {

TTreeNode::TTreeNode(std::unique_ptr<TNodeInfo> info)
    : QTreeWidgetItem(Type)
    , m_info(std::move(info))
{
}

TTreeNode::~TTreeNode() = default;

void TTreeNode::setImageIndex(int index)
{
    if (m_imageIndex == index)
        return;
    m_imageIndex = index;
    emitDataChanged();
}

void TTreeNode::setOverlayIndex(int overlay)
{
    // Any value other than 0 or 1 becomes NoOverlay, e.g. 5 is stored as -1.
    if (overlay != 0 && overlay != 1)
        overlay = NoOverlay;
    if (m_overlay == overlay)
        return;
    m_overlay = overlay;
    emitDataChanged();
}

int TTreeNode::effectiveImageIndex() const
{
    // A negative index means no image: it is passed through unchanged and data() then returns no
    // icon.
    if (m_imageIndex < 0)
        return m_imageIndex;
    return ImageForRevision(m_imageIndex, NodeProjectIsLatest(this));
}

void TTreeNode::setCut(bool cut)
{
    if (m_cut == cut)
        return;
    m_cut = cut;
    emitDataChanged();
}

void TTreeNode::setPendingChildren(std::unique_ptr<TPendingChildren> pending)
{
    m_pending = std::move(pending);
    // Pending children show an expander although the node has no children yet; with none, Qt hides
    // the expander of a childless node.
    setChildIndicatorPolicy(m_pending ? ShowIndicator : DontShowIndicatorWhenChildless);
}

void TTreeNode::makePendingChildren()
{
    // Taken first: the nodes being made may look below this node again.
    std::unique_ptr<TPendingChildren> pending = std::move(m_pending);
    if (!pending)
        return;
    setChildIndicatorPolicy(DontShowIndicatorWhenChildless);
    pending->make(*this);
    // Children just made below a cut node are cut too, so the whole subtree stays dimmed.
    if (m_cut)
        SetSubtreeCut(this, true);
}

QVariant TTreeNode::data(int column, int role) const
{
    if (column == 0) {
        if (role == Qt::DecorationRole) {
            // Worked out at every paint: the project's Latest flag decides the pair member.
            const int index = effectiveImageIndex();
            if (index >= 0)
                return TreeNodeIcon(index, m_overlay, m_cut);
            return QVariant();
        }
        if (role == Qt::ForegroundRole && m_cut)
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    }
    return QTreeWidgetItem::data(column, role);
}

} // namespace kiro
