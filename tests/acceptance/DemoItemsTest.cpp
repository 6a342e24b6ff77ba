/*
 * Checks that every configured item in the project tree opens on the configurator tab exactly as
 * stored: each drop-down shows its stored text, the article number matches, and nothing is
 * pending. storedItem reads the item's row from the projects database once per item. The
 * expectShownAsStored lambda compares the widgets with that row twice: when the item is opened,
 * and again after a list has been opened and closed with Esc. An opening that posts a value or
 * marks a change therefore fails the second check. Only the first product and the first accessory
 * are photographed.
 */
#include "app/FormMain.h"
#include "data/FormData.h"
#include "db/Query.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidgetItemIterator>

namespace kiro::test {
namespace {

using DemoItemsTest = UserSession;

// What the project keeps of a configured item: its article number as shown,
// its code and the stored text of each position.
struct StoredItem {
    QString articleNumber;
    QString code;
    QStringList selections;
};

// Reads from Accessories or Products, depending on `accessory`. Selections is split on CRLF or LF,
// so line p-1 of the stored text lines up with position p of the code.
StoredItem storedItem(TFormData& data, bool accessory, const QString& id)
{
    db::Query q(data.database(QStringLiteral("DatabaseProjects")),
                QStringLiteral("SELECT ProductCodeValid, ProductCode, Selections FROM %1 WHERE ID = ?")
                    .arg(accessory ? QStringLiteral("Accessories") : QStringLiteral("Products")));
    q.bindValue(0, id);
    q.open();
    return {q.field(0).asString(), q.field(1).asString(),
            q.field(2).asString().split(QRegularExpression(QStringLiteral("\r\n|\n")))};
}

// Every configured product and accessory of the demonstration, opened on
// the configurator tab: each position shows its stored value, the article
// number is the stored one, nothing is pending; opening a list and closing
// it with Esc changes nothing either.
TEST_F(DemoItemsTest, EveryConfiguredItemOpensWithItsValuesAndUnchanged)
{
    QList<QTreeWidgetItem*> items;
    ThmTreeView& tree = *main().treeProject();
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        // The iterator does not stop at the end of this root's subtree; it runs on into the later
        // roots. The break ends the walk at the first node of another root, so nodes reached again
        // through their own root are not collected twice.
        for (QTreeWidgetItemIterator it(tree.topLevelItem(i)); *it; ++it) {
            if (RootNodeOf(*it) != tree.topLevelItem(i))
                break;
            // A product counts if it is configurator- or TORVA-made; an accessory counts only if
            // it is configurator-made. External and spare items are skipped in both cases.
            if (const auto* p = NodeInfoAs<TProdInfo>(*it); p && (p->PDB || p->TORVA) && !p->External && !p->Spare)
                items << *it;
            if (const auto* a = NodeInfoAs<TAccInfo>(*it); a && a->PDB && !a->External && !a->Spare)
                items << *it;
        }
    }
    ASSERT_GE(items.size(), 15);

    // Indexed by `accessory`: index 0 is the first product, index 1 the first accessory.
    bool shotTaken[2] = {false, false};
    for (QTreeWidgetItem* node : std::as_const(items)) {
        const bool accessory = NodeKindOf(node) == NodeKindAccessory;
        const QString id = accessory ? NodeInfoAs<TAccInfo>(node)->ID : NodeInfoAs<TProdInfo>(node)->ID;
        SCOPED_TRACE(node->text(0).toStdString());
        clickNode(node);
        expectPagesShowSelection();
        if (activeTab() != QLatin1String("TabPDB"))
            clickTab(QStringLiteral("TabPDB"));
        expectPagesShowSelection();
        const StoredItem stored = storedItem(data(), accessory, id);

        auto expectShownAsStored = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(widgetAs<QLineEdit>(QStringLiteral("TabPDBEditArtNrNoDots"))->text(),
                      QString(stored.articleNumber).remove(u'.'));
            EXPECT_FALSE(widgetAs<QPushButton>(QStringLiteral("TabPDBBtnUndo"))->isEnabled());
            int shown = 0;
            // Positions start at 3. Position p reads character p-1 of the code and line p-1 of the
            // selections, so p = 3 uses code.at(2) and selections.at(2). The loop stops at
            // whichever of the two is shorter.
            for (int p = 3; p <= stored.code.size() && p <= stored.selections.size(); ++p) {
                const QChar c = stored.code.at(p - 1);
                if (c == u'?')
                    continue; // left open by TORVA
                const QString name = QStringLiteral("TabPDBComboSelection%1").arg(p);
                auto* combo = main().findChild<QComboBox*>(name);
                if (!combo || !combo->isVisible())
                    continue; // a check-list position
                EXPECT_FALSE(combo->currentText().isEmpty()) << "position " << p;
                EXPECT_EQ(combo->currentText(), stored.selections.at(p - 1)) << "position " << p;
                ++shown;
            }
            // At least four drop-downs must actually have been compared. An item whose positions
            // are all '?' or all check-lists cannot pass without checking anything.
            EXPECT_GE(shown, 4);
        };
        expectShownAsStored("opened");
        if (!shotTaken[accessory]) {
            shot(accessory ? QStringLiteral("demo-accessory-on-configurator-tab")
                           : QStringLiteral("demo-product-on-configurator-tab"));
            shotTaken[accessory] = true;
        }
        // Opening position 3's list and leaving it with Esc must leave the article number
        // unchanged and the undo button disabled.
        openListAndEscape(QStringLiteral("TabPDBComboSelection3"));
        expectPagesShowSelection();
        expectShownAsStored("after a list was opened and closed");
    }
}

} // namespace
} // namespace kiro::test
