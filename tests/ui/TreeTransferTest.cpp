// Items leaving and entering the tree as transfer files: the clipboard, drags
// out of the tree, files and attachments dropped on it.

#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "platform/Clipboard.h"
#include "support/WorkingMainWindow.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/transfer/DumpFile.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

// Short helper for the many literal strings; it converts byte for byte as Latin-1.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// gtest failure output streams std::string, not QString.
std::string str(const QString& text)
{
    return text.toStdString();
}

// "Pump station" (P1) with the product "Booster set" (PR1, one accessory and
// two price rows) and "Standby" (PR2); the empty project "Booster house" (P2).
class TreeTransferTest : public WorkingMainWindow {
protected:
    // After the base set-up, fills the project database with two projects, two products, one
    // accessory and two price rows. It then refreshes the four tables the tree reads, loads the
    // projects and expands every node, so each node has a visible rectangle for at() and for
    // drags.
    void SetUp() override
    {
        WorkingMainWindow::SetUp();
        // A fatal failure in the base set-up leaves no usable window or database, so the inserts
        // are skipped.
        if (HasFatalFailure())
            return;
        exec("INSERT INTO Projects (ID, Name, Revision, Latest, ProjectStatus, QuotHandledBy) VALUES "
             "('P1', 'Pump station', 1, 1, 1, 'Anna Andersson'), ('P2', 'Booster house', 1, 1, 1, 'Anna Andersson')");
        exec("INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, Description, Qty) VALUES "
             "('PR1', 'P1', 1, 'P1', 'Booster set', 'Main pump', 2), "
             "('PR2', 'P1', 2, 'P2', 'Standby', 'Standby pump', 1)");
        exec("INSERT INTO Accessories (ID, ProductID, \"Order\", Name, Qty) VALUES ('A1', 'PR1', 1, 'Baseplate', 1)");
        // DP1 belongs to the product itself (empty AccessoryID) and DP2 to accessory A1; the paste
        // test expects both to be copied.
        exec("INSERT INTO DetailPrices (ID, ProductID, AccessoryID, Description, Qty, ListPrice) VALUES "
             "('DP1', 'PR1', '', 'Pump', 1, 1000), ('DP2', 'PR1', 'A1', 'Baseplate', 1, 200)");
        // The rows went in through separate queries, so these tables are refreshed before
        // DBGetProjects reads them.
        for (const char* t : {"TableProjects", "TableProducts", "TableAccessories", "TableProdPrices"})
            m_data.table(s(t)).refresh();
        m_main->projectTree()->DBGetProjects();
        tree()->expandAll();
        QApplication::processEvents();
    }

    void exec(const char* sql)
    {
        // Runs one statement on the project database without reading a result.
        db::Query q(m_data.database(s("DatabaseProjects")), s(sql));
        q.execSql();
    }
    int count(const QString& sql)
    {
        // Wraps sql as a scalar subquery, so any single-value SELECT works. For example, "SELECT
        // COUNT(*) FROM Products" becomes "SELECT (SELECT COUNT(*) FROM Products) AS n".
        db::Query q(m_data.database(s("DatabaseProjects")), s("SELECT (%1) AS n").arg(sql));
        q.open();
        return q.value(s("n")).toInt();
    }
    ThmTreeView* tree() { return m_main->treeProject(); }
    // Returns null when no node of that kind and ID is in the tree; tests use this to check that a
    // node has gone.
    QTreeWidgetItem* node(int kind, const char* id) { return FindNodeByKindAndID(*tree(), kind, s(id)); }
    void select(QTreeWidgetItem* n)
    {
        // Sets both the current item and the focus, so the tree is the focused widget when the
        // Edit commands run.
        tree()->setCurrentItem(n);
        tree()->setFocus();
    }
    QPoint at(QTreeWidgetItem* n)
    {
        // Scrolling first gives the item a rectangle inside the viewport. The centre is in
        // viewport coordinates, which drag() needs because it sends its events to the viewport.
        tree()->scrollToItem(n);
        return tree()->visualItemRect(n).center();
    }
    // Below the last node: the tree's empty area.
    QPoint emptyArea() { return QPoint(5, tree()->viewport()->height() - 2); }
    QString productsOf(const char* project)
    {
        // Lists a project's product names in their Order, joined with "|". For P1 that is "Booster
        // set|Standby". A project with no products gives a NULL from group_concat, which reads as
        // an empty QString.
        db::Query q(m_data.database(s("DatabaseProjects")),
                    s("SELECT group_concat(Name, '|') AS names FROM (SELECT Name FROM Products WHERE ProjectID = :p "
                      "ORDER BY \"Order\")"));
        q.bindValue(s("p"), s(project));
        q.open();
        return q.value(s("names")).toString();
    }
    QString transferFileOf(QTreeWidgetItem* n)
    {
        // Selects the node, then writes its transfer file through the main window and returns the
        // path. The tests treat an empty path as a failure.
        select(n);
        return m_main->CreateKIROFileOf(n);
    }

    // A whole drag over the tree as the window system delivers it: enter,
    // one move to `pos`, and the drop there (or a leave). Gives the effect
    // the tree told the source; the drop's own work follows in the event
    // loop for a drag of another program.
    Qt::DropAction drag(const QMimeData* mime, QPoint pos, Qt::KeyboardModifiers keys, bool drop = true,
                        Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction)
    {
        QWidget* viewport = tree()->viewport();
        QDragEnterEvent enter(pos, allowed, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        // A refused enter ends the drag with no move or drop, as with a real drag.
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(pos, allowed, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        // The status text is read after the move while the drag is still over the tree, before a
        // drop or leave can change it.
        m_statusDuringDrag = m_main->findChild<QStatusBar*>()->currentMessage();
        if (!drop) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent dropEvent(pos, allowed, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &dropEvent);
        // Returns the action the drop event reports. For a drag from another program, the
        // insertion itself waits for the event loop.
        return dropEvent.isAccepted() ? dropEvent.dropAction() : Qt::IgnoreAction;
    }
    // Our own drag of the selected node, dropped at `pos`.
    void dragSelectedTo(std::function<QPoint()> pos, Qt::KeyboardModifiers keys)
    {
        // The main window calls this performer to carry out its drag. While the drag is live, it
        // records the dragged file and the node's cut mark, gives feedback of move with Shift and
        // copy otherwise, and then sends the drop.
        m_main->setDragPerformer([this, pos, keys](QMimeData* mime, Qt::DropActions allowed) {
            m_fileDuringDrag = m_main->draggedFile();
            m_main->UOSourceGiveFeedback(keys & Qt::ShiftModifier ? Qt::MoveAction : Qt::CopyAction);
            if (auto* n = dynamic_cast<TTreeNode*>(tree()->currentItem()))
                m_cutDuringDrag = n->isCut();
            // pos is called only now, inside the drag, so the point comes from the tree as it is
            // at that moment.
            return drag(mime, pos(), keys, true, allowed);
        });
        m_main->TreeProjectStartDrag(tree()->currentItem());
    }

    // Status-bar text seen after the move in the last drag.
    QString m_statusDuringDrag;
    // Transfer file that was being dragged, captured while the drag was live.
    QString m_fileDuringDrag;
    // Whether the current node was marked cut while the drag ran; the drag's end removes the mark.
    bool m_cutDuringDrag = false;
};

// Copy puts one .KIRO_PRD file on the clipboard. Pasting on P2 inserts a product with a fresh ID,
// copies its accessory and both price rows, leaves P1 untouched and selects the copy.
TEST_F(TreeTransferTest, CopyAndPasteAProductOntoAnotherProject)
{
    select(node(NodeKindProduct, "PR1"));
    m_main->EditCopy();
    const QStringList files = GetClipboardFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(s(".KIRO_PRD")));

    select(node(NodeKindProject, "P2"));
    m_main->EditPaste();
    EXPECT_EQ(productsOf("P2"), s("Booster set"));
    EXPECT_EQ(productsOf("P1"), s("Booster set|Standby"));
    auto* copy = NodeInfoAs<TProdInfo>(tree()->currentItem());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->ID, s("PR1"));
    EXPECT_EQ(RootNodeOf(tree()->currentItem()), node(NodeKindProject, "P2"));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Accessories a JOIN Products p ON p.ID = a.ProductID "
                      "WHERE p.ProjectID = 'P2' AND a.Name = 'Baseplate'")),
              1);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM DetailPrices d JOIN Products p ON p.ID = d.ProductID "
                      "WHERE p.ProjectID = 'P2'")),
              2);

    // Cut answered No keeps the item; the clipboard still holds its copy.
    select(node(NodeKindProduct, "PR2"));
    // The cut's question is matched by the given text fragment and answered No.
    m_script.expectMessage(s("21"), MsgCodeNo);
    m_main->EditCut();
    EXPECT_NE(node(NodeKindProduct, "PR2"), nullptr);
    // The clipboard file is named from the product's name and description: "Standby (Standby
    // pump).KIRO_PRD".
    EXPECT_TRUE(GetClipboardFiles().value(0).endsWith(s("Standby (Standby pump).KIRO_PRD")));
    EXPECT_TRUE(m_script.done());
}

// Calls DragOverAction directly, with no event delivery. For each file kind and target node it
// checks the effect granted for the requested action and the status-bar text.
TEST_F(TreeTransferTest, TheEffectDependsOnWhatIsDraggedAndWhereTo)
{
    const QString project = transferFileOf(node(NodeKindProject, "P1"));
    const QString product = transferFileOf(node(NodeKindProduct, "PR1"));
    const QString accessory = transferFileOf(node(NodeKindAccessory, "A1"));
    const QString plain = m_ws.tmpDir() + s("/Offer letter.odt");
    // An empty file with a non-transfer extension serves as the plain file.
    QFile(plain).open(QIODevice::WriteOnly);
    ASSERT_FALSE(project.isEmpty());
    ASSERT_FALSE(product.isEmpty());
    ASSERT_FALSE(accessory.isEmpty());

    QTreeWidgetItem* p2 = node(NodeKindProject, "P2");
    QTreeWidgetItem* pr1 = node(NodeKindProduct, "PR1");
    QTreeWidgetItem* a1 = node(NodeKindAccessory, "A1");
    struct Case {
        QString file;
        QTreeWidgetItem* over;
        Qt::DropAction requested;
        Qt::DropAction effect;
        const char* status;
    };
    // A project file is taken over the empty area and over an accessory, and a requested move
    // still gives a copy. A product file is taken over P2 or its product group. An accessory file
    // names Pump station over the product but Booster set over the accessory group. A plain file
    // becomes a link over PR1 or P2's document group. Every refused case has an empty status.
    const Case cases[] = {
        {project, nullptr, Qt::MoveAction, Qt::CopyAction, "Move Project: Pump station"},
        {project, a1, Qt::CopyAction, Qt::CopyAction, "Copy Project: Pump station"},
        {product, p2, Qt::MoveAction, Qt::MoveAction, "Move Product: Booster set to Booster house"},
        {product, ProductGroupOf(p2), Qt::CopyAction, Qt::CopyAction, "Copy Product: Booster set to Booster house"},
        {product, a1, Qt::CopyAction, Qt::IgnoreAction, ""},
        {product, nullptr, Qt::CopyAction, Qt::IgnoreAction, ""},
        // Over an item the owner is two levels up: the product's project.
        {accessory, pr1, Qt::CopyAction, Qt::CopyAction, "Copy Accessory: Baseplate to Pump station"},
        {accessory, AccessoryGroupOf(pr1), Qt::MoveAction, Qt::MoveAction, "Move Accessory: Baseplate to Booster set"},
        {accessory, p2, Qt::CopyAction, Qt::IgnoreAction, ""},
        {plain, pr1, Qt::CopyAction, Qt::LinkAction, "Copy: Offer letter.odt in Pump station"},
        {plain, DocGroupOf(p2), Qt::MoveAction, Qt::LinkAction, "Move: Offer letter.odt in Booster house"},
        {plain, a1, Qt::CopyAction, Qt::IgnoreAction, ""},
        {plain, ProductGroupOf(p2), Qt::CopyAction, Qt::IgnoreAction, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMimeData> mime(FileListMimeData({c.file}));
        // Enter reads the file list for the case, and leave ends it before the next case.
        m_main->UOTargetDragEnter(mime.get());
        const TFormMain::DropVerdict verdict = m_main->DragOverAction(c.over, c.requested);
        EXPECT_EQ(verdict.effect, c.effect) << c.file.toStdString() << " " << c.status;
        EXPECT_EQ(verdict.status, s(c.status));
        m_main->UOTargetDragLeave();
    }

    // A source that offers no link gets a copy: the document names the file all the same.
    std::unique_ptr<QMimeData> plainMime(FileListMimeData({plain}));
    // The third argument is the set of actions the source allows. Without LinkAction, the plain
    // file's link comes out as a copy.
    m_main->UOTargetDragEnter(plainMime.get());
    EXPECT_EQ(m_main->DragOverAction(pr1, Qt::CopyAction, Qt::CopyAction | Qt::MoveAction).effect, Qt::CopyAction);
    m_main->UOTargetDragLeave();

    QMimeData text;
    text.setText(s("just words"));
    m_main->UOTargetDragEnter(&text);
    // Text with no file names is classed as DropNoFile.
    EXPECT_EQ(m_main->dropKind(), TFormMain::DropNoFile);
}

// A transfer file arriving from outside. Over an accessory it is refused. Over P2 with Shift the
// source is told copy, the product goes in after the event loop, the file is deleted, and the
// highlight and status are cleared.
TEST_F(TreeTransferTest, AProductFileDroppedFromAFileManagerIsInsertedAndAMoveTakesTheFile)
{
    const QString file = transferFileOf(node(NodeKindProduct, "PR1"));
    std::unique_ptr<QMimeData> mime(FileListMimeData({file}));

    // Over an accessory the drop is refused.
    EXPECT_EQ(drag(mime.get(), at(node(NodeKindAccessory, "A1")), Qt::ShiftModifier), Qt::IgnoreAction);
    // Running the event loop shows that the refused drop queued no insertion.
    QApplication::processEvents();
    EXPECT_EQ(productsOf("P2"), QString());

    // Another program is told "copy" so that it deletes nothing of its own;
    // the move is ours to finish once the product is in.
    EXPECT_EQ(drag(mime.get(), at(node(NodeKindProject, "P2")), Qt::ShiftModifier), Qt::CopyAction);
    EXPECT_EQ(m_statusDuringDrag, s("Move Product: Booster set to Booster house"));
    // The insertion runs here, after the drop has returned.
    QApplication::processEvents();
    EXPECT_EQ(productsOf("P2"), s("Booster set"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(tree()->dropHighlight(), nullptr);
    EXPECT_TRUE(m_main->findChild<QStatusBar*>()->currentMessage().isEmpty());
    // The source stays where it was: it was another program's drag.
    EXPECT_EQ(productsOf("P1"), s("Booster set|Standby"));
}

TEST_F(TreeTransferTest, APlainFileBecomesADocumentAndAVanishedFileIsNamed)
{
    const QString plain = m_ws.tmpDir() + s("/Pump outline.png");
    QFile(plain).open(QIODevice::WriteOnly);
    std::unique_ptr<QMimeData> mime(FileListMimeData({plain}));
    // The source allows a link here, and a plain file over a product is linked.
    EXPECT_EQ(drag(mime.get(), at(node(NodeKindProduct, "PR2")), {}, true, Qt::CopyAction | Qt::LinkAction),
              Qt::LinkAction);
    QApplication::processEvents();
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM ProdDocuments WHERE ProductID = 'PR2' AND Name LIKE '%Pump outline.png'")),
              1);
    // A link leaves the original file where it was.
    EXPECT_TRUE(QFileInfo::exists(plain));

    // A drop of a file that went away in the meantime names it.
    const QString gone = m_ws.tmpDir() + s("/Gone.pdf");
    QFile(gone).open(QIODevice::WriteOnly);
    std::unique_ptr<QMimeData> goneMime(FileListMimeData({gone}));
    QWidget* viewport = tree()->viewport();
    const QPoint pos = at(node(NodeKindProject, "P2"));
    // Enter and drop are sent by hand with no move, so the file can be deleted between them: it
    // exists when the drag is judged and is gone at the drop.
    QDragEnterEvent enter(pos, Qt::CopyAction, goneMime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QFile::remove(gone);
    // Matched by the given fragment; the text must also name the file, as checked below.
    m_script.expectMessage(s("5"), MsgCodeOK);
    QDropEvent dropEvent(pos, Qt::CopyAction, goneMime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &dropEvent);
    QApplication::processEvents();
    EXPECT_TRUE(m_script.done());
    ASSERT_EQ(m_script.messages().size(), 1);
    EXPECT_TRUE(m_script.messages().first().contains(s("Gone.pdf")));
}

TEST_F(TreeTransferTest, MovingAProductToAnotherProjectAsksAndTakesItAlong)
{
    // No: nothing moves, the node is selected again and its marks are gone.
    select(node(NodeKindProduct, "PR1"));
    m_script.expectMessage(s("Move %s?"), MsgCodeNo);
    // Shift asks for a move. The No answer keeps PR1 in P1, selects it again and clears the cut
    // marks of the product and its accessory.
    dragSelectedTo([this] { return at(node(NodeKindProject, "P2")); }, Qt::ShiftModifier);
    EXPECT_TRUE(m_cutDuringDrag);
    EXPECT_EQ(productsOf("P2"), QString());
    EXPECT_EQ(tree()->currentItem(), node(NodeKindProduct, "PR1"));
    EXPECT_FALSE(static_cast<TTreeNode*>(node(NodeKindProduct, "PR1"))->isCut());
    EXPECT_FALSE(static_cast<TTreeNode*>(node(NodeKindAccessory, "A1"))->isCut());
    // The transfer file recorded during the drag is removed when the drag ends.
    EXPECT_FALSE(QFileInfo::exists(m_fileDuringDrag));

    // Yes: the copy lands at the end of the other project, the original goes
    // without a further question, and the copy stays selected.
    m_script.expectMessage(s("Move %s?"), MsgCodeYes);
    // After the Yes, PR1's accessories go with it, and the copy in P2 gets a new ID.
    dragSelectedTo([this] { return at(node(NodeKindProject, "P2")); }, Qt::ShiftModifier);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(productsOf("P2"), s("Booster set"));
    EXPECT_EQ(productsOf("P1"), s("Standby"));
    EXPECT_EQ(node(NodeKindProduct, "PR1"), nullptr);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Accessories WHERE ProductID = 'PR1'")), 0);
    EXPECT_EQ(RootNodeOf(tree()->currentItem()), node(NodeKindProject, "P2"));
    EXPECT_EQ(NodeKindOf(tree()->currentItem()), NodeKindProduct);
    EXPECT_FALSE(QFileInfo::exists(m_fileDuringDrag));
}

// The question about the existing name is answered No, and the input dialog that follows receives
// "Pump station B". A copy under that name is added and P1 stays.
TEST_F(TreeTransferTest, AProjectDraggedOntoTheEmptyAreaArrivesAsACopy)
{
    select(node(NodeKindProject, "P1"));
    m_script.expectMessage(s("already exists"), MsgCodeNo);
    m_script.expect(s("DlgInput"), [](QDialog& d) {
        // With no name given, findChild takes the first QLineEdit in the dialog.
        auto* edit = d.findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->setText(s("Pump station B"));
        d.accept();
    });
    // Asking for a move still copies a project.
    dragSelectedTo([this] { return emptyArea(); }, Qt::ShiftModifier);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Projects WHERE Name = 'Pump station B'")), 1);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Projects WHERE Name = 'Pump station'")), 1);
    auto* copy = NodeInfoAs<TProjInfo>(tree()->currentItem());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name, s("Pump station B"));
    EXPECT_NE(node(NodeKindProject, "P1"), nullptr);
}

TEST_F(TreeTransferTest, OnlyTheSelectedProjectProductOrAccessoryIsDragged)
{
    int drags = 0;
    // Counts drags that actually start. A product that is not the current item, a null node and a
    // selected group node start none.
    m_main->setDragPerformer([&drags](QMimeData*, Qt::DropActions) {
        ++drags;
        return Qt::IgnoreAction;
    });
    select(node(NodeKindProduct, "PR1"));
    m_main->TreeProjectStartDrag(node(NodeKindProduct, "PR2"));
    m_main->TreeProjectStartDrag(nullptr);
    select(ProductGroupOf(node(NodeKindProject, "P1")));
    m_main->TreeProjectStartDrag(tree()->currentItem());
    EXPECT_EQ(drags, 0);

    // A drag that nobody takes leaves no file behind.
    select(node(NodeKindAccessory, "A1"));
    QString during;
    // Reads the dragged path from the mime data and declines the drop. After the drag, both the
    // file and draggedFile() must be gone.
    m_main->setDragPerformer([&](QMimeData* mime, Qt::DropActions) {
        during = FilesOf(mime).value(0);
        ++drags;
        return Qt::IgnoreAction;
    });
    m_main->TreeProjectStartDrag(tree()->currentItem());
    EXPECT_EQ(drags, 1);
    EXPECT_TRUE(during.endsWith(s(".KIRO_ACC")));
    EXPECT_FALSE(QFileInfo::exists(during));
    EXPECT_TRUE(m_main->draggedFile().isEmpty());
}

TEST_F(TreeTransferTest, AnAttachmentOfferedAsDataIsInsertedAsAProject)
{
    // P2's transfer file is read into memory and then deleted, so the drop carries only a name and
    // the bytes.
    const QString file = transferFileOf(node(NodeKindProject, "P2"));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QMimeData mime; // what a mail program offers: a name and the bytes, no path
    mime.setData(s("FileGroupDescriptor"), FileGroupDescriptor({s("Booster house.KIRO_PRJ")}));
    mime.setData(s("FileContents"), in.readAll());
    in.close();
    QFile::remove(file);

    // The clash with the existing Booster house is answered Yes, which replaces P2.
    m_script.expectMessage(s("already exists"), MsgCodeYes);
    EXPECT_EQ(drag(&mime, emptyArea(), {}), Qt::CopyAction);
    QApplication::processEvents();
    EXPECT_TRUE(m_script.done());
    // Overwritten: one "Booster house" again, a new one.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Projects WHERE Name = 'Booster house'")), 1);
    EXPECT_EQ(node(NodeKindProject, "P2"), nullptr);
    // The saved attachment is not left lying about.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({s("uox*")}, QDir::Files).isEmpty());
}

TEST_F(TreeTransferTest, ADamagedTransferFileDroppedOrPastedSaysSoAndInsertsNothing)
{
    const QString damaged = m_ws.tmpDir() + s("/Booster set.KIRO_PRD");
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file starts like a transfer file but is followed by an invalid header.
    f.write("%%KIRO\r\nnot a header");
    f.close();
    const QString plain = m_ws.tmpDir() + s("/Pump outline.png");
    QFile(plain).open(QIODevice::WriteOnly);
    // Project and product documents are summed, so a document added to either table is counted.
    const QString documents = s("SELECT (SELECT COUNT(*) FROM Documents) + (SELECT COUNT(*) FROM ProdDocuments)");
    const int before = count(documents);
    const QString products = productsOf("P2");

    // Dropped alone, anywhere: said to be damaged while dragging and at the drop.
    std::unique_ptr<QMimeData> mime(FileListMimeData({damaged}));
    m_script.expectMessage(s("damaged"), MsgCodeOK);
    // A damaged file alone is still accepted as a copy. The status says "damaged" during the drag,
    // and a message at the drop says so again.
    EXPECT_EQ(drag(mime.get(), at(node(NodeKindProject, "P2")), {}), Qt::CopyAction);
    EXPECT_TRUE(m_statusDuringDrag.contains(s("damaged"))) << str(m_statusDuringDrag);
    QApplication::processEvents();
    EXPECT_TRUE(m_script.done());
    // Among plain files: they become documents, it does not.
    std::unique_ptr<QMimeData> both(FileListMimeData({plain, damaged}));
    m_script.expectMessage(s("damaged"), MsgCodeOK);
    // With a plain file beside it the drop goes through; the counts below show one document added
    // for the plain file and none for the damaged one.
    EXPECT_NE(drag(both.get(), at(node(NodeKindProject, "P2")), {}, true, Qt::CopyAction | Qt::LinkAction),
              Qt::IgnoreAction);
    QApplication::processEvents();
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(count(documents), before + 1);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Documents WHERE Name LIKE '%.KIRO_PRD'")), 0);

    // Pasted.
    ASSERT_TRUE(PutFileOnClipboard(damaged));
    select(node(NodeKindProject, "P2"));
    m_script.expectMessage(s("damaged"), MsgCodeOK);
    m_main->EditPaste();
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(count(documents), before + 1);
    EXPECT_EQ(productsOf("P2"), products);
    ASSERT_FALSE(m_script.messages().isEmpty());
    EXPECT_TRUE(m_script.messages().last().contains(s("Booster set.KIRO_PRD"))) << str(m_script.messages().last());
}

// Closing the window deletes the unchanged transfer files this run wrote and clears a clipboard
// that named one of them. A file of ours that has since been appended to stays, and so does a
// foreign file.
TEST_F(TreeTransferTest, TheTransferFilesOfTheRunGoWhenTheProgramEnds)
{
    select(node(NodeKindProduct, "PR1"));
    m_main->EditCopy();
    const QString copied = GetClipboardFiles().value(0);
    const QString project = transferFileOf(node(NodeKindProject, "P2"));
    // Written by this run, then replaced by another program: no longer ours.
    const QString replaced = transferFileOf(node(NodeKindAccessory, "A1"));
    for (const QString& file : {copied, project, replaced})
        ASSERT_TRUE(QFileInfo::exists(file)) << str(file);
    QFile other(replaced);
    // Appending changes the file, so the close no longer treats it as this run's.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Append));
    other.write("more");
    other.close();
    const QString foreign = m_ws.tmpDir() + s("/Someone else.KIRO_PRJ");
    QFile(foreign).open(QIODevice::WriteOnly);

    m_main->close();
    EXPECT_FALSE(QFileInfo::exists(copied));
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_TRUE(QFileInfo::exists(replaced));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_TRUE(GetClipboardFiles().isEmpty()) << "the clipboard named a file that is gone";

    // A clipboard that holds another program's files is left as it is.
    ASSERT_TRUE(PutFileOnClipboard(foreign));
    // ClearClipboardNaming returns false and leaves the clipboard as it is when the clipboard
    // holds files other than those given.
    EXPECT_FALSE(ClearClipboardNaming({copied}));
    EXPECT_EQ(GetClipboardFiles(), QStringList{foreign});
}

TEST_F(TreeTransferTest, ANewRevisionIsACopyOfTheProjectThatContinuesItsNumbering)
{
    // Creation, status and quote fields are filled so the copy can be checked for keeping them.
    exec("UPDATE Projects SET ProjectCreated = '2020-03-04 10:00:00.000', ProjectCreatedBy = 'Bo Ek', "
         "ProjectModified = '2021-05-06 00:00:00.000', ProjectModifiedBy = 'Bo Ek', ProjectStatus = '2', "
         "QuotStatus = '30', QuotNumber = 'Q-17', QuotCustName = 'Town' WHERE ID = 'P1'");
    exec("INSERT INTO CustomerOrders (ID, ProjectID, Name, Status) VALUES ('CO1', 'P1', 'Order 1', '20')");
    exec("INSERT INTO CustomerOrderRows (ID, OrderID, ProductID, Name, Qty) VALUES ('CR1', 'CO1', 'PR1', 'Booster', 2)");
    // A2 is marked as the alternative for A1 in the same product; the copy must point to its own
    // copy of A1.
    exec("INSERT INTO Accessories (ID, ProductID, \"Order\", Tag, Name, Qty, Alternate, AlternateFor) VALUES "
         "('A2', 'PR1', 2, '1', 'Cheap baseplate', 1, 1, 'A1')");
    exec("UPDATE Accessories SET Tag = '1' WHERE ID = 'A1'");
    m_data.table(s("TableProjects")).refresh();
    select(node(NodeKindProject, "P1"));
    m_main->ProjectNewRevision();

    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    // Reads the first matching row into a name-to-value map. When no row matches, eof() stops the
    // loop at once and the map stays empty.
    auto row = [&](const QString& where) {
        db::Query q(projects, s("SELECT * FROM Projects WHERE ") + where);
        q.open();
        QVariantMap values;
        for (int i = 0; !q.eof() && i < q.fieldCount(); ++i)
            values.insert(q.field(i).name(), q.field(i).value());
        return values;
    };
    const QVariantMap old = row(s("ID = 'P1'"));
    const QVariantMap copy = row(s("Name = 'Pump station' AND ID <> 'P1'"));
    ASSERT_FALSE(copy.isEmpty());
    const QString copyID = copy.value(s("ID")).toString();
    EXPECT_FALSE(old.value(s("Latest")).toBool());
    EXPECT_EQ(old.value(s("Revision")).toInt(), 1);
    EXPECT_TRUE(copy.value(s("Latest")).toBool());
    EXPECT_EQ(copy.value(s("Revision")).toInt(), 2);
    // ProjectModified becomes today at midnight, not the current time.
    EXPECT_EQ(copy.value(s("ProjectModified")).toDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_EQ(copy.value(s("ProjectModifiedBy")).toString(), app().currentUserName());
    // Everything else is the older revision's, creation and status included;
    // the sums are worked out again on arrival.
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        const QString& field = it.key();
        if (field == s("ID") || field == s("Latest") || field == s("Revision") || field.startsWith(s("ProjPrice")) ||
            field == s("ProjectModified") || field == s("ProjectModifiedBy"))
            continue;
        EXPECT_EQ(copy.value(field), it.value()) << str(field);
    }
    // Its order rows name its own product, its alternative its own accessory.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CustomerOrderRows r JOIN CustomerOrders o ON o.ID = r.OrderID "
                                   "JOIN Products p ON p.ID = r.ProductID WHERE o.ProjectID = '%1' AND "
                                   "p.ProjectID = '%1'")
                        .arg(copyID)),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Accessories a JOIN Products p ON p.ID = a.ProductID "
                                   "JOIN Accessories b ON b.ID = a.AlternateFor AND b.ProductID = a.ProductID "
                                   "WHERE p.ProjectID = '%1' AND a.Name = 'Cheap baseplate' AND a.Alternate <> 0 "
                                   "AND b.Name = 'Baseplate'")
                        .arg(copyID)),
              1);
    EXPECT_EQ(NodeInfoAs<TProjInfo>(tree()->currentItem())->ID, copyID);
    EXPECT_FALSE(NodeInfoAs<TProjInfo>(node(NodeKindProject, "P1"))->Latest);
    // The new revision also leaves a project transfer file on the clipboard.
    EXPECT_TRUE(GetClipboardFiles().value(0).endsWith(s(".KIRO_PRJ")));
}

TEST(FileGroupDescriptorTest, NamesRoundTripAndDamagedDescriptorsGiveNone)
{
    const QStringList names{s("Offer Göteborg.KIRO_PRJ"), s("b.txt")};
    const QByteArray bytes = FileGroupDescriptor(names);
    // A 4-byte count followed by one 332-byte entry per name, so two names give 4 + 2 × 332 = 668
    // bytes.
    EXPECT_EQ(bytes.size(), 4 + 2 * 332);
    EXPECT_EQ(FileGroupDescriptorNames(bytes, false), names);
    // A count that the bytes do not hold, or no bytes at all.
    QByteArray claimsMore = bytes;
    // Raising the count to 3 claims a third entry that the 668 bytes do not hold, so no names are
    // returned.
    claimsMore[0] = char(3);
    EXPECT_TRUE(FileGroupDescriptorNames(claimsMore, false).isEmpty());
    // Four bytes of count with no entries after them yield no names, and empty input yields none
    // either.
    EXPECT_TRUE(FileGroupDescriptorNames(QByteArray("\xff\xff\xff\x7f", 4), false).isEmpty());
    EXPECT_TRUE(FileGroupDescriptorNames({}, true).isEmpty());

    // The wide form, and a name with folders in it keeps only its last part.
    QByteArray wide(4 + 592, '\0');
    wide[0] = 1;
    const QString name = s("..\\..\\evil\\Pump.KIRO_PRD");
    for (int i = 0; i < name.size(); ++i)
        wide[4 + 72 + 2 * i] = char(name.at(i).unicode());
    QMimeData mime;
    mime.setData(s("FileGroupDescriptorW"), wide);
    mime.setData(s("FileContents"), QByteArray("x"));
    // DroppedContentOf keeps only the part after the last backslash, "Pump.KIRO_PRD", paired with
    // the FileContents bytes.
    const std::optional<TDroppedContent> content = DroppedContentOf(&mime);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->name, s("Pump.KIRO_PRD"));
    EXPECT_EQ(content->bytes, QByteArray("x"));
}

} // namespace
} // namespace kiro::test
