// Items leaving and entering the project database as transfer files, the way
// a user meets them on the demonstration projects: a new revision, a product
// copied into another project, a damaged file dropped on the tree.

#include "app/FormMain.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Query.h"
#include "platform/Clipboard.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QDate>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTreeWidgetItemIterator>

#include <memory>

namespace kiro::test {
namespace {

// Latin-1 conversion turns each byte into one character, which is enough for the ASCII names and
// SQL used here.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

std::string str(const QString& text)
{
    return text.toStdString();
}

// Reads the project database directly, so each check compares stored rows rather than what the
// tree or pages show.
class TransferTest : public UserSession {
protected:
    db::Connection& projects() const { return data().database(s("DatabaseProjects")); }

    // Reads only the first row, keyed by column name; an empty result gives an empty map.
    QVariantMap row(const QString& sql, const QString& id) const
    {
        db::Query q(projects(), sql);
        q.bindValue(s("id"), id);
        q.open();
        QVariantMap values;
        // The eof test leaves the map empty when nothing matched, rather than reading fields of a
        // missing row.
        for (int i = 0; !q.eof() && i < q.fieldCount(); ++i)
            values.insert(q.field(i).name(), q.field(i).value());
        return values;
    }
    int count(const QString& sql, const QString& id) const
    {
        // Meant for one-column queries: the map then holds a single entry, and first() is that
        // value.
        return row(sql, id).first().toInt();
    }
    // The node of the project of this name and revision (the tree shows
    // every revision of the demonstration data).
    QTreeWidgetItem* project(const QString& name, int revision = 0) const
    {
        // With revision 0 any revision matches, and the first project of that name in tree order
        // wins; a missing project records a non-fatal failure and returns null.
        ThmTreeView& tree = *main().treeProject();
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            auto* info = NodeInfoAs<TProjInfo>(tree.topLevelItem(i));
            if (info && info->Name == name && (revision == 0 || info->Revision == revision))
                return tree.topLevelItem(i);
        }
        ADD_FAILURE() << "no project " << str(name) << " revision " << revision;
        return nullptr;
    }
    QTreeWidgetItem* product(QTreeWidgetItem* projectNode, const QString& name) const
    {
        projectNode->setExpanded(true);
        // The iterator keeps going past the project into the next top-level items, so the
        // RootNodeOf test stops the search at the project's own subtree.
        for (QTreeWidgetItemIterator it(projectNode); *it && RootNodeOf(*it) == projectNode; ++it) {
            auto* info = NodeInfoAs<TProdInfo>(*it);
            if (info && info->Name == name)
                return *it;
        }
        ADD_FAILURE() << "no product " << str(name) << " in " << str(projectNode->text(0));
        return nullptr;
    }
    QString selectedID() const
    {
        // Empty when nothing is selected or the selected node carries no item info.
        auto* info = NodeInfoAs<TItemInfo>(selectedNode());
        return info ? info->ID : QString();
    }
    // "alternative>item" for the accessory alternatives of a project; every
    // one of them must stand for an accessory of its own product.
    QString accessoryPairs(const QString& projectID) const
    {
        // This check runs on every call, so each read of the pairs also proves that no alternative
        // points at another product's accessory.
        EXPECT_EQ(count(s("SELECT COUNT(*) FROM Accessories a JOIN Products p ON p.ID = a.ProductID "
                          "WHERE p.ProjectID = :id AND COALESCE(a.AlternateFor, '') <> '' AND a.AlternateFor NOT IN "
                          "(SELECT ID FROM Accessories b WHERE b.ProductID = a.ProductID)"),
                        projectID),
                  0)
            << "an alternative refers outside its product";
        // The pairs are sorted and joined into one string, so equal sets compare equal; for
        // example, "Direct-on-line starter>Frequency drive 4 kW". A project without alternatives
        // yields a null value, which reads as an empty string.
        return row(s("SELECT group_concat(pair, '|') FROM (SELECT a.Name || '>' || b.Name AS pair FROM Accessories a "
                     "JOIN Products p ON p.ID = a.ProductID JOIN Accessories b ON b.ID = a.AlternateFor "
                     "WHERE p.ProjectID = :id ORDER BY pair)"),
                   projectID)
            .first()
            .toString();
    }
    // A file dragged from a file manager and dropped on a node.
    void dropFile(const QString& file, QTreeWidgetItem* on)
    {
        ThmTreeView& tree = *main().treeProject();
        // Scrolling first puts the node's centre inside the viewport, where the drop point has to
        // lie.
        tree.scrollToItem(on);
        settle();
        const QPoint pos = tree.visualItemRect(on).center();
        // The mime data outlives all three events and is freed here, because the events only point
        // at it.
        std::unique_ptr<QMimeData> mime(FileListMimeData({file}));
        // Enter, move and drop are sent in the order a real drag produces, each at the same point
        // on the node.
        QDragEnterEvent enter(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree.viewport(), &enter);
        QDragMoveEvent move(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree.viewport(), &move);
        QDropEvent drop(pos, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree.viewport(), &drop);
        settle();
    }
};

// The copy keeps everything of the older revision but what makes it the next
// one; the older one stays as it was, no longer the latest.
TEST_F(TransferTest, ANewRevisionIsTheProjectAgainWithTheNextNumber)
{
    const QString name = s("Musterstadt school HVAC circulation");
    clickNode(project(name));
    expectPagesShowSelection();
    const QString oldID = selectedID();
    const QString projectRow = s("SELECT * FROM Projects WHERE ID = :id");
    const QVariantMap before = row(projectRow, oldID);
    // The new revision is checked against this snapshot, taken while the project is still at
    // revision 1.
    ASSERT_EQ(before.value(s("Revision")).toInt(), 1);
    const QString pairs = accessoryPairs(oldID);
    // This is the demonstration project's only alternative pair, and the copy must reproduce it.
    ASSERT_EQ(pairs, s("Direct-on-line starter>Frequency drive 4 kW"));

    chooseMenu(s("MenuProjectNewRevision"));
    expectPagesShowSelection();
    const QString newID = selectedID();
    // After the menu command the selection has moved to the new project row, which has a different
    // ID.
    ASSERT_NE(newID, oldID);
    ASSERT_EQ(NodeKindOf(selectedNode()), NodeKindProject);
    EXPECT_TRUE(selectedCaption().contains(name)) << str(selectedCaption());

    const QVariantMap copy = row(projectRow, newID);
    const QVariantMap old = row(projectRow, oldID);
    EXPECT_EQ(copy.value(s("Revision")).toInt(), 2);
    EXPECT_TRUE(copy.value(s("Latest")).toBool());
    EXPECT_FALSE(old.value(s("Latest")).toBool());
    // Only the date is stamped, so the expected time is midnight today.
    EXPECT_EQ(copy.value(s("ProjectModified")).toDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_EQ(copy.value(s("ProjectModifiedBy")).toString(), app().currentUserName());
    // Every field read before the copy is checked twice: the old row keeps all of them except
    // Latest, and the copy matches all of them except the fields that make it the next revision
    // and its ProjPrice totals.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString& field = it.key();
        if (field != s("Latest")) {
            EXPECT_EQ(old.value(field), it.value()) << "the older revision keeps " << str(field);
        }
        if (field == s("ID") || field == s("Latest") || field == s("Revision") || field == s("ProjectModified") ||
            field == s("ProjectModifiedBy") || field.startsWith(s("ProjPrice")))
            continue;
        // Created, status and the rest: the copy is the same project.
        EXPECT_EQ(copy.value(field), it.value()) << str(field);
    }
    // Each child table must hold as many rows for the copy as for the original.
    for (const char* part : {"SELECT COUNT(*) FROM Products WHERE ProjectID = :id",
                             "SELECT COUNT(*) FROM Accessories a JOIN Products p ON p.ID = a.ProductID "
                             "WHERE p.ProjectID = :id",
                             "SELECT COUNT(*) FROM DetailPrices d JOIN Products p ON p.ID = d.ProductID "
                             "WHERE p.ProjectID = :id",
                             "SELECT COUNT(*) FROM ProjCurrencies WHERE ProjectID = :id",
                             "SELECT COUNT(*) FROM ProjDiscMarg WHERE ProjectID = :id",
                             "SELECT COUNT(*) FROM Documents WHERE ProjectID = :id",
                             "SELECT COUNT(*) FROM CustomerOrders WHERE ProjectID = :id"})
        EXPECT_EQ(count(s(part), newID), count(s(part), oldID)) << part;
    // The pair strings match only if the copy's alternatives point at the copy's own accessories,
    // because accessoryPairs also fails on references outside the product.
    EXPECT_EQ(accessoryPairs(newID), pairs);
    EXPECT_EQ(accessoryPairs(oldID), pairs);

    // The older revision is still there to be opened.
    clickNode(project(name, 1));
    expectPagesShowSelection();
    EXPECT_EQ(selectedID(), oldID);
}

// A product whose accessory has an alternative, copied into a project of
// another currency: the pair is the copy's own, the source keeps its own, and
// the file the copy went through is gone when the program ends.
TEST_F(TransferTest, AProductWithAnAlternativeAccessoryCopiedIntoAnotherProject)
{
    // Revision 3 is asked for because this demonstration project has several revisions in the
    // tree.
    QTreeWidgetItem* source = project(s("Exempelby WTP raw water pumps"), 3);
    ASSERT_NE(source, nullptr);
    const QString sourceID = NodeInfoAs<TProjInfo>(source)->ID;
    const QString pairs = accessoryPairs(sourceID);
    // Only the first pair is used; for example, "A>B|C>D" gives ["A", "B"], that is the
    // alternative and then its item.
    const QStringList pair = pairs.split(u'|').value(0).split(u'>'); // alternative, item
    ASSERT_EQ(pair.size(), 2) << "the demonstration product has an alternative accessory: " << str(pairs);
    clickNode(product(source, s("Raw water pump")));
    expectPagesShowSelection();
    chooseMenu(s("MenuEditCopy"));
    expectPagesShowSelection();
    // Copying leaves a transfer file on the clipboard, and this test follows that file until the
    // program ends.
    const QString file = GetClipboardFiles().value(0);
    ASSERT_TRUE(file.endsWith(s(".KIRO_PRD"))) << str(file);

    QTreeWidgetItem* target = project(s("Musterstadt school HVAC circulation"));
    const QString targetID = NodeInfoAs<TProjInfo>(target)->ID;
    // The target's pairs are read before pasting, so the expected set after the paste can be built
    // from them.
    const QString targetPairs = accessoryPairs(targetID);
    clickNode(target);
    expectPagesShowSelection();
    chooseMenu(s("MenuEditPaste"));
    expectPagesShowSelection();
    ASSERT_EQ(NodeKindOf(selectedNode()), NodeKindProduct);
    EXPECT_EQ(RootNodeOf(selectedNode()), target);
    const QString copyID = selectedID();
    // The join stays inside the copied product on both sides, so a row is found only if the
    // alternative's item is also part of the copy.
    const QVariantMap copied = row(s("SELECT a.Name AS alternative, b.Name AS item FROM Accessories a JOIN "
                                     "Accessories b ON b.ID = a.AlternateFor WHERE a.ProductID = :id AND "
                                     "b.ProductID = :id AND a.Alternate <> 0"),
                                   copyID);
    EXPECT_EQ(copied.value(s("alternative")).toString() + u'>' + copied.value(s("item")).toString(),
              pair.join(u'>'))
        << "the copied alternative stands for the copied coupling";
    // The sort matches the ORDER BY in accessoryPairs; SkipEmptyParts drops the empty piece when
    // the target had no pairs, so "" + "|" + "X>Y" gives ["X>Y"].
    QStringList expected = (targetPairs + u'|' + pairs).split(u'|', Qt::SkipEmptyParts);
    expected.sort();
    EXPECT_EQ(accessoryPairs(targetID), expected.join(u'|'));
    EXPECT_EQ(accessoryPairs(sourceID), pairs);

    // Opening the copied alternative shows its own records.
    selectedNode()->setExpanded(true);
    // The walk starts at the pasted product but could run past it, so it stops at the first
    // accessory with the alternative's name.
    for (QTreeWidgetItemIterator it(selectedNode()); *it; ++it) {
        if (NodeKindOf(*it) == NodeKindAccessory && NodeInfoAs<TItemInfo>(*it)->Name == pair.first()) {
            clickNode(*it);
            expectPagesShowSelection();
            break;
        }
    }

    // The transfer file exists until the window closes, and then it must be gone.
    ASSERT_TRUE(QFileInfo::exists(file));
    closeWindow();
    EXPECT_FALSE(QFileInfo::exists(file)) << "the program's transfer files go when it ends";
}

TEST_F(TransferTest, ADamagedProductFileDroppedOnAProjectIsReportedAndNothingIsAdded)
{
    // The file has the name and extension of a product transfer file, so the tree treats it as one
    // when it is dropped.
    const QString file = m_ws.tmpDir() + s("/Raw water pump.KIRO_PRD");
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // These few bytes are not a readable product file, so the drop has to fail.
    damaged.write("%%KIRO\r\n\x01\x00\x00");
    damaged.close();
    QTreeWidgetItem* target = project(s("Musterstadt school HVAC circulation"));
    clickNode(target);
    expectPagesShowSelection();
    const QString targetID = selectedID();
    // Folding both counts into one number lets a single comparison cover both; for example, 4
    // products and 2 documents give 4002.
    const QString everything =
        s("SELECT (SELECT COUNT(*) FROM Products WHERE ProjectID = :id) * 1000 + "
          "(SELECT COUNT(*) FROM Documents WHERE ProjectID = :id)");
    const int before = count(everything, targetID);

    // The damage message is answered with OK, and the test checks below that it named the dropped
    // file.
    m_script.expectMessage(s("damaged"), MsgCodeOK);
    dropFile(file, target);
    EXPECT_TRUE(m_script.done());
    ASSERT_FALSE(m_script.messages().isEmpty());
    EXPECT_TRUE(m_script.messages().last().contains(s("Raw water pump.KIRO_PRD"))) << str(m_script.messages().last());
    EXPECT_EQ(count(everything, targetID), before);
    // A failed drop leaves the project selected and adds no rows.
    EXPECT_EQ(selectedNode(), target);
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
