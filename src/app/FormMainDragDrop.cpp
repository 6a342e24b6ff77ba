// Drag and drop on the project tree. A project, product or accessory leaves
// as its transfer file, offered as a file to the tree itself and to other
// programs; files dragged onto the tree come in as items or documents.
//
// Every question and every insert happens after the window system's drag is
// over: a modal box inside a drag would hold the other program (or our own
// drag loop) waiting. A drop of our own drag is carried out when the drag
// returns; a drop from another program is accepted as a copy at once (so
// that the other program deletes nothing) and carried out right after.

#include "app/FormMain.h"

#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "data/FormData.h"
#include "platform/Clipboard.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/transfer/DumpFile.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

QString nodeName(const QTreeWidgetItem* node)
{
    const auto* info = NodeInfoAs<TItemInfo>(node);
    return info ? info->Name : QString();
}

// Whose the node is, for the status bar: the project itself, an item's
// owner two levels up, a group's parent.
QString ownerName(const QTreeWidgetItem* node)
{
    const int kind = NodeKindOf(node);
    if (kind == NodeKindProject)
        return nodeName(node);
    if (kind >= NodeKindProductGroup)
        return nodeName(node->parent());
    return node && node->parent() ? nodeName(node->parent()->parent()) : QString();
}

QString actionWord(Qt::DropAction action)
{
    switch (action) {
    case Qt::MoveAction: return MsgText(s("Move"));
    case Qt::LinkAction: return MsgText(s("Create a link to"));
    default: return MsgText(s("Copy"));
    }
}

} // namespace

// --- drag source ------------------------------------------------------------

QTreeWidgetItem* TFormMain::draggedNode() const
{
    return m_dragNodeKind ? FindNodeByKindAndID(*m_treeProject, m_dragNodeKind, m_dragNodeID) : nullptr;
}

void TFormMain::clearDragSource()
{
    SetSubtreeCut(draggedNode(), false);
    m_dragNodeKind = 0;
    m_dragNodeID.clear();
    m_dragMime = nullptr;
}

void TFormMain::TreeProjectStartDrag(QTreeWidgetItem* node)
{
    const int kind = NodeKindOf(node);
    auto* info = NodeInfoAs<TItemInfo>(node);
    if (!info || node != selectedNode() || node->text(0).isEmpty() ||
        (kind != NodeKindProject && kind != NodeKindProduct && kind != NodeKindAccessory))
        return;
    // The file carries what the pages show, pending edits included.
    if (!SettlePendingChanges())
        return;
    const QString path = CreateKIROFileOf(node);
    if (path.isEmpty())
        return;
    m_dragFile = path;
    m_dragNodeKind = kind;
    m_dragNodeID = info->ID;

    QMimeData* mime = DragFileMimeData(path);
    m_dragMime = mime;
    const Qt::DropAction result = StartDragOperation(mime);

    if (std::optional<OwnDrop> drop = std::exchange(m_ownDrop, std::nullopt)) {
        if (!UOSourceBeforeDrop(drop->effect))
            return;
        QTreeWidgetItem* target = drop->onEmptyArea ? nullptr : m_treeProject->itemFromIndex(drop->target);
        bool inserted = false;
        if (drop->onEmptyArea || target)
            inserted = UOTargetDrop(target, drop->kind, drop->files, drop->effect);
        UOSourceAfterDrop(inserted, drop->effect);
        // Nobody else has seen the file; the copy is in the database now.
        QFile::remove(path);
        m_dragFile.clear();
    } else if (result == Qt::IgnoreAction) {
        UOSourceCancelDrop();
    } else {
        // Another program took the file. What it does with it is its own
        // affair: the item stays here, whatever effect was asked for.
        UOSourceAfterDrop(true, Qt::CopyAction);
        m_dragFile.clear();
    }
}

Qt::DropAction TFormMain::StartDragOperation(QMimeData* mime)
{
    const Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction;
    if (m_dragPerformer) {
        const std::unique_ptr<QMimeData> owned(mime);
        return m_dragPerformer(mime, allowed);
    }
    auto* drag = new QDrag(m_treeProject);
    drag->setMimeData(mime);
    if (QTreeWidgetItem* node = draggedNode())
        drag->setPixmap(node->icon(0).pixmap(m_treeProject->iconSize()));
    connect(drag, &QDrag::actionChanged, this, &TFormMain::UOSourceGiveFeedback);
    // Qt deletes the drag (and the content with it) when it is over.
    return drag->exec(allowed, Qt::CopyAction);
}

void TFormMain::UOSourceGiveFeedback(Qt::DropAction proposed)
{
    SetSubtreeCut(draggedNode(), proposed == Qt::MoveAction);
}

bool TFormMain::UOSourceBeforeDrop(Qt::DropAction effect)
{
    QTreeWidgetItem* node = draggedNode();
    bool goAhead = node != nullptr;
    if (goAhead && effect == Qt::MoveAction)
        goAhead = MsgYesNo(s("Move %s?"), {node->text(0)}) == MsgCodeYes;
    if (!goAhead) {
        if (node)
            m_treeProject->setCurrentItem(node);
        QFile::remove(m_dragFile);
        m_dragFile.clear();
        clearDragSource();
        statusDragText({});
    }
    return goAhead;
}

void TFormMain::UOSourceAfterDrop(bool succeeded, Qt::DropAction effect)
{
    statusDragText({});
    QTreeWidgetItem* node = draggedNode();
    clearDragSource();
    if (!succeeded || effect != Qt::MoveAction || !node)
        return;
    // The copy stays selected where it landed once the original is gone.
    const QTreeWidgetItem* copy = selectedNode();
    const int copyKind = NodeKindOf(copy);
    const auto* copyInfo = NodeInfoAs<TItemInfo>(copy);
    const QString copyID = copyInfo ? copyInfo->ID : QString();
    DeleteItem(node, false);
    if (QTreeWidgetItem* again = copyID.isEmpty() ? nullptr : FindNodeByKindAndID(*m_treeProject, copyKind, copyID))
        m_treeProject->setCurrentItem(again);
}

void TFormMain::UOSourceCancelDrop()
{
    if (!m_dragFile.isEmpty())
        QFile::remove(m_dragFile);
    m_dragFile.clear();
    statusDragText({});
    clearDragSource();
}

// --- drop target ------------------------------------------------------------

QString TFormMain::GetFileNameFromDrag(const QMimeData* mime)
{
    const QStringList files = FilesOf(mime);
    if (!files.isEmpty())
        return files.first();
    const std::optional<TDroppedContent> content = DroppedContentOf(mime);
    if (!content)
        return {};
    // The attachment keeps its extension, which tells a transfer file.
    const QString suffix = QFileInfo(content->name).completeSuffix();
    QTemporaryFile file(QDir::tempPath() + s("/uoxXXXXXX") + (suffix.isEmpty() ? QString() : s(".") + suffix));
    file.setAutoRemove(false);
    if (!file.open() || file.write(content->bytes) != content->bytes.size()) {
        file.remove();
        return {};
    }
    file.close();
    m_dropSavedFile = file.fileName();
    return m_dropSavedFile;
}

void TFormMain::UOTargetDragEnter(const QMimeData* mime)
{
    m_overTarget = true;
    m_dropFile = GetFileNameFromDrag(mime);
    m_dropFiles = m_dropSavedFile.isEmpty() ? FilesOf(mime) : QStringList{m_dropFile};
    m_dropName.clear();
    TDumpHeader header;
    if (m_dropFile.isEmpty())
        m_dropKind = DropNoFile;
    else if (IsTransferFile(m_dropFile, &header)) {
        m_dropKind = header.kind;
        m_dropName = header.name;
    } else if (dumpfile::hasTransferExtension(m_dropFile))
        m_dropKind = DropDamagedFile;
    else
        m_dropKind = DropPlainFile;
}

void TFormMain::treeDragEnter(QDragEnterEvent* event)
{
    UOTargetDragEnter(event->mimeData());
    if (m_dropKind == DropNoFile) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

TFormMain::DropVerdict TFormMain::DragOverAction(QTreeWidgetItem* over, Qt::DropAction requested,
                                                 Qt::DropActions possible) const
{
    const int kind = NodeKindOf(over);
    const QString action = actionWord(requested);
    const Qt::DropAction moveOrCopy = requested == Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction;
    auto say = [&](const char* key, const QVariantList& args) {
        return formatMessage(MsgText(s(key)), QVariantList{action} + args);
    };
    DropVerdict verdict;
    switch (m_dropKind) {
    case DropPlainFile:
        if (kind == NodeKindProject || kind == NodeKindProduct || kind == NodeKindDocGroup ||
            kind == NodeKindProdDocGroup) {
            // A document is a link to its file; a source that offers no link
            // still lets a copy through, and the document names the same file.
            verdict.effect = possible & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction;
            verdict.status = say("%s: %s in %s", {QFileInfo(m_dropFile).fileName(), ownerName(over)});
        }
        break;
    case DropDamagedFile:
        // Taken anywhere, so that the drop can say what is wrong with it.
        verdict.effect = Qt::CopyAction;
        verdict.status = say("%s: %s is damaged", {QFileInfo(m_dropFile).fileName()});
        break;
    case dumpfile::KindProject:
        verdict.effect = Qt::CopyAction;
        verdict.status = say("%s Project: %s", {m_dropName});
        break;
    case dumpfile::KindProduct:
        if (kind == NodeKindProject || kind == NodeKindProductGroup) {
            verdict.effect = moveOrCopy;
            verdict.status = say("%s Product: %s to %s", {m_dropName, ownerName(over)});
        }
        break;
    case dumpfile::KindAccessory:
        if (kind == NodeKindProduct || kind == NodeKindAccGroup) {
            verdict.effect = moveOrCopy;
            verdict.status = say("%s Accessory: %s to %s", {m_dropName, ownerName(over)});
        }
        break;
    default: break;
    }
    return verdict;
}

QTreeWidgetItem* TFormMain::dropTargetAt(const QPoint& pos)
{
    QTreeWidgetItem* item = m_treeProject->itemAt(pos);
    if (!item)
        return nullptr;
    const QRect row = m_treeProject->visualItemRect(item);
    if (pos.x() >= row.left())
        return item;
    // Left of the row: the indentation, whose last step holds the node's
    // expand button. Each button opens or closes its node once on arrival.
    const bool onButton = pos.x() >= row.left() - m_treeProject->indentation();
    if (onButton)
        EnsureChildren(item); // a project of a large tree shows its button before it has nodes
    if (onButton && item->childCount() > 0) {
        const QPersistentModelIndex button(m_treeProject->indexFromItem(item));
        if (button != m_lastExpandButton) {
            m_lastExpandButton = button;
            item->setExpanded(!item->isExpanded());
        }
    }
    return nullptr;
}

void TFormMain::UOTargetDragOver(QDragMoveEvent* event)
{
    if (!isActiveWindow()) {
        raise();
        activateWindow();
    }
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* target = dropTargetAt(pos);

    // Close to an edge the tree scrolls one node at a time.
    if (pos.y() < 4) {
        const QModelIndex above = m_treeProject->indexAbove(m_treeProject->indexAt(QPoint(1, 1)));
        if (above.isValid())
            m_treeProject->scrollTo(above, QAbstractItemView::PositionAtTop);
    } else if (target && pos.y() >= m_treeProject->viewport()->height() - 5) {
        const QModelIndex below =
            m_treeProject->indexBelow(m_treeProject->indexAt(QPoint(1, m_treeProject->viewport()->height() - 1)));
        if (below.isValid())
            m_treeProject->scrollTo(below, QAbstractItemView::PositionAtBottom);
    }

    m_treeProject->setDropHighlight(target);
    const DropVerdict verdict = DragOverAction(target, event->proposedAction(), event->possibleActions());
    statusDragText(verdict.status);
    if (verdict.effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(verdict.effect);
    event->accept();
}

void TFormMain::UOTargetDragLeave()
{
    m_treeProject->setDropHighlight(nullptr);
    if (!m_dropSavedFile.isEmpty())
        QFile::remove(m_dropSavedFile);
    m_dropSavedFile.clear();
    m_dropKind = DropUnknown;
    m_dropFile.clear();
    m_dropFiles.clear();
    m_dropName.clear();
    m_overTarget = false;
    m_lastExpandButton = QPersistentModelIndex();
    statusDragText({});
}

void TFormMain::treeDrop(QDropEvent* event)
{
    // A drop without a move before it (some window systems) still finds its node.
    QTreeWidgetItem* target = dropTargetAt(event->position().toPoint());
    const DropVerdict verdict = DragOverAction(target, event->proposedAction(), event->possibleActions());
    const int kind = m_dropKind;
    const QStringList files = m_dropFiles;
    const bool own = event->source() == m_treeProject || (m_dragMime && event->mimeData() == m_dragMime);
    // The saved attachment is the drop's file now; it must outlive the drag.
    const bool saved = !m_dropSavedFile.isEmpty();
    if (verdict.effect != Qt::IgnoreAction)
        m_dropSavedFile.clear();
    UOTargetDragLeave();
    if (verdict.effect == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(own || verdict.effect != Qt::MoveAction ? verdict.effect : Qt::CopyAction);
    event->accept();

    const QPersistentModelIndex where(target ? m_treeProject->indexFromItem(target) : QModelIndex());
    if (own) {
        m_ownDrop = OwnDrop{where, target == nullptr, kind, files, verdict.effect};
        return;
    }
    const Qt::DropAction effect = verdict.effect;
    QTimer::singleShot(0, this, [this, where, onEmptyArea = target == nullptr, kind, files, effect, saved] {
        QTreeWidgetItem* node = onEmptyArea ? nullptr : m_treeProject->itemFromIndex(where);
        const bool inserted = (onEmptyArea || node) && UOTargetDrop(node, kind, files, effect);
        // A saved attachment lives on only as a document's file.
        if (saved && !(inserted && kind == DropPlainFile))
            QFile::remove(files.value(0));
    });
}

bool TFormMain::UOTargetDrop(QTreeWidgetItem* target, int kind, const QStringList& files, Qt::DropAction effect)
{
    m_treeProject->setDropHighlight(nullptr);
    const QString file = files.value(0);
    if (!QFileInfo::exists(file)) {
        MsgOK(s("5"), {file});
        statusDragText({});
        return false;
    }
    // The dropped item becomes the selection: what is pending is settled
    // first, also when the drop lands on the selected node itself.
    if (!SettlePendingChanges()) {
        statusDragText({});
        return false;
    }
    const TablesFollowSelection keep(*this);
    bool inserted = false;
    if (kind == DropDamagedFile) {
        // Named as a transfer file but unreadable: it is neither inserted nor
        // taken as a document; the insert says why.
        InsertDocumentAt(target, file, true);
        statusDragText({});
        return false;
    }
    if (kind == dumpfile::KindProject || target) {
        if (target) {
            m_treeProject->setCurrentItem(target);
            if (m_treeProject->currentItem() != target)
                return false; // the node may not be left (a pending change kept)
        }
        if (kind == DropPlainFile) {
            QStringList existing;
            for (const QString& f : files) {
                if (!QFileInfo::exists(f))
                    continue;
                if (dumpfile::hasTransferExtension(f) && !IsTransferFile(f))
                    InsertDocumentAt(target, f, true); // says it is damaged
                else
                    existing << f;
            }
            inserted = m_projectTree->AddDocToTree(target, existing) != nullptr;
        } else {
            inserted = InsertDocumentAt(target, file, true) != nullptr;
            if (inserted && effect == Qt::MoveAction && QFileInfo::exists(file))
                QFile::remove(file);
        }
    }
    statusDragText({});
    return inserted;
}

void TFormMain::statusDragText(const QString& text)
{
    if (text.isEmpty())
        m_statusBar->clearMessage();
    else
        m_statusBar->showMessage(text);
}

} // namespace kiro
