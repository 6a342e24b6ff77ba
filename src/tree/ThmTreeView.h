#pragma once

#include <QPersistentModelIndex>
#include <QStringList>
#include <QTreeWidget>

#include <functional>

namespace kiro {

// The tree view of the hm control library, as the project tree uses it:
// read-only captions, indent 20, the selection kept visible without focus,
// 17 x 17 images, and two additions.
//
// HMAcceptFiles: while set, files dropped from the desktop are accepted and
// reported by HMOnDropFiles with the node under the drop point (null below
// the last node); other drops go to the standard tree.
//
// Drag and drop: with a DragDropHandler the tree's own item drag and its own
// handling of drops give way to the handler's. A drag with the left button
// reports the node the button went down on; every drag over the tree is
// passed on as it comes. The handler decides what a drop does; the tree only
// draws the node it names as the drop target.
//
// The changing guard: a handler consulted before the current node changes,
// by mouse, keyboard or setCurrentItem. When it returns false the current
// node and the selection stay as they were. A change it triggers itself
// (while it runs) is not asked again. A node that is deleted hands the
// selection on without asking: there is nothing to keep. After every change
// of the current node nodeChanged() follows.
//
// Main thread only.
class ThmTreeView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(bool HMAcceptFiles READ HMAcceptFiles WRITE setHMAcceptFiles)
public:
    using ChangingHandler = std::function<bool(QTreeWidgetItem* to)>;

    class DragDropHandler {
    public:
        virtual ~DragDropHandler() = default;
        // A drag begins on `node` (null when it began off any node).
        virtual void treeStartDrag(QTreeWidgetItem* node) = 0;
        virtual void treeDragEnter(QDragEnterEvent* event) = 0;
        virtual void treeDragMove(QDragMoveEvent* event) = 0;
        virtual void treeDragLeave() = 0;
        virtual void treeDrop(QDropEvent* event) = 0;
    };

    explicit ThmTreeView(QWidget* parent = nullptr);
    ~ThmTreeView() override;

    bool HMAcceptFiles() const { return m_acceptFiles; }
    void setHMAcceptFiles(bool accept);

    // Takes over dragging and dropping (null gives them back to the tree).
    void setDragDropHandler(DragDropHandler* handler);
    // The node drawn as the drop target; null for none.
    void setDropHighlight(QTreeWidgetItem* node);
    QTreeWidgetItem* dropHighlight() const;

    void setChangingHandler(ChangingHandler handler) { m_changing = std::move(handler); }
    // Whether the guard lets the current node become `to` (true without one).
    bool allowChange(QTreeWidgetItem* to);

    // Tells the followers of nodeChanged() again about the current node, for
    // a change of the rows behind it (the node itself stays).
    void reselectCurrent();

    // Puts the children of `parent` in the order of `less` (stable). The
    // current node, the selection and the expanded nodes stay as they were,
    // and neither the guard nor nodeChanged() hear of it: no node changed.
    using NodeLess = std::function<bool(const QTreeWidgetItem* a, const QTreeWidgetItem* b)>;
    void sortChildren(QTreeWidgetItem* parent, const NodeLess& less);

    // Repainting suspended while the tree is built; nesting.
    void beginUpdate();
    void endUpdate();

Q_SIGNALS:
    void nodeChanged(QTreeWidgetItem* node);
    void HMOnDropFiles(QTreeWidgetItem* node, const QStringList& files);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    class GuardedSelection;
    static QStringList localFiles(const QMimeData* mime);

    bool m_acceptFiles = false;
    bool m_inGuard = false;
    bool m_quiet = false; // sortChildren restores the current node
    int m_updateDepth = 0;
    ChangingHandler m_changing;
    DragDropHandler* m_dragDrop = nullptr;
    QPersistentModelIndex m_pressIndex;
    bool m_leftPress = false;
    QPersistentModelIndex m_dropHighlight;
};

} // namespace kiro
