#include "app/FormMain.h"
#include "controls/ThmCheckListBox.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Query.h"
#include "pdb/PDB.h"
#include "pdb/widgets/FormPartList.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "pdb/widgets/PDBController.h"
#include "pdb/widgets/TabPDB.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QTest>

namespace kiro::test {
namespace {

// The configurator as a new salesperson uses it on the demonstration data:
// a project of the demonstration, its configurator tab, its lists.
class ConfiguratorTest : public UserSession {
protected:
    static constexpr const char* kProject = "Sampleton";

    pdb::PDBConfigurator& cfg() const { return main().pdbController()->configurator(); }
    static QString combo(int n) { return QStringLiteral("TabPDBComboSelection%1").arg(n); }

    QString selectedID() const
    {
        auto* info = dynamic_cast<TItemInfo*>(NodeInfoOf(selectedNode()));
        return info ? info->ID : QString();
    }
    QStringList column(const QString& sql, const QString& id) const
    {
        db::Query q(data().database(QStringLiteral("DatabaseProjects")), sql);
        q.bindValue(0, id);
        QStringList out;
        for (q.open(); !q.eof(); q.next())
            out << q.field(0).asString();
        return out;
    }
    int count(const QString& sql, const QString& id) const { return column(sql, id).value(0).toInt(); }

    void pick(const QString& objectName, const QString& entry) { pickInList(objectName, entry); }

    // The new item's series, chosen in the series list.
    void chooseSeries(const QString& series)
    {
        pick(QStringLiteral("TabPDBSelectionProducts"), series + QStringLiteral("  "));
        expectPagesShowSelection();
        ASSERT_EQ(cfg().series(), series);
    }

    // Picks the values of `code` row by row in the tab's lists: each list is
    // opened and looked at first (no value the code needs is red), then the
    // value is clicked; a check-list row gets its boxes ticked. No pick loses
    // another row's value.
    void pickCode(const QString& code)
    {
        ASSERT_EQ(cfg().positionCount(), code.size());
        TTabPDB& tab = *main().pdbController()->tab();
        for (int n = 3; n <= code.size(); ++n) {
            SCOPED_TRACE(QStringLiteral("%1 row %2").arg(code).arg(n).toStdString());
            const QChar c = code.at(n - 1);
            if (cfg().row(n).type == QLatin1Char('M')) {
                auto* list = widgetAs<ThmCheckListBox>(QStringLiteral("TabPDBTHMCheckListBox%1").arg(n));
                ASSERT_NE(list, nullptr);
                const unsigned ticks = pdb::decodeTicks(c);
                for (int k = 0; k < list->count(); ++k)
                    if (list->Checked(k) != (k < 5 && ((ticks >> k) & 1u)))
                        list->ToggleMark(k);
                settle();
            } else {
                TPDBComboBox* box = tab.comboSelection(n);
                if (box->isEnabled())
                    openListAndEscape(combo(n));
                int index = -1;
                for (int i = 0; i < box->count() && index < 0; ++i)
                    if (box->itemData(i, TPDBComboBox::RoleCode).toString() == QString(c))
                        index = i;
                ASSERT_GE(index, 0) << "the value " << QString(c).toStdString() << " is not offered";
                EXPECT_FALSE(box->itemData(index, TPDBComboBox::RoleInvalid).toBool())
                    << box->itemText(index).toStdString() << " is drawn red";
                if (box->isEnabled())
                    pick(combo(n), box->itemText(index));
                else
                    EXPECT_EQ(box->currentIndex(), index); // the only value, taken without asking
                EXPECT_FALSE(box->itemData(box->currentIndex(), TPDBComboBox::RoleInvalid).toBool());
            }
            EXPECT_EQ(cfg().code().left(n), code.left(n));
            expectPagesShowSelection();
        }
    }

    // "Update": a part to choose is chosen by its number, the notes of the
    // code are read and closed. The item is stored valid with parts and price
    // rows; its ID.
    QString update(bool accessory, const QString& partChoice = QString())
    {
        const QString id = selectedID();
        int state = -1;
        EXPECT_EQ(cfg().PDBCheckComplete(state), 0) << cfg().code().toStdString();
        if (state != 0)
            m_script.expect(QStringLiteral("FormPartList"), [partChoice](QDialog& d) {
                ThmHeaderCheckListBox* list = static_cast<TFormPartList&>(d).listBox();
                for (int i = 0; i < list->count(); ++i)
                    if (list->CellText(i, 3) == partChoice)
                        list->list()->ToggleMark(i);
                kiro::test::clickButton(d, QStringLiteral("FormPartListBtnOK"));
            });
        QStringList notes;
        if (cfg().PDBGetProductNotes(notes))
            m_script.expectMessage(notes.first(), MsgCodeOK);
        clickButton(QStringLiteral("TabPDBBtnUpdate"));
        EXPECT_TRUE(m_script.done());
        expectPagesShowSelection();
        EXPECT_FALSE(cfg().PDBIsModified());
        const QString table = accessory ? QStringLiteral("Accessories") : QStringLiteral("Products");
        EXPECT_EQ(column(QStringLiteral("SELECT PDB FROM %1 WHERE ID = ?").arg(table), id), QStringList("True"));
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ParentID = ?")
                            .arg(accessory ? QStringLiteral("AccParts") : QStringLiteral("ProdParts")),
                        id),
                  0);
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM DetailPrices WHERE %1 = ?")
                            .arg(accessory ? QStringLiteral("AccessoryID") : QStringLiteral("ProductID")),
                        id),
                  0);
        return id;
    }

    // The product's line on the project's quotation page: its quotation price.
    double quotationLine(const QString& productID)
    {
        clickNode({QString::fromLatin1(kProject)});
        expectPagesShowSelection();
        const QString name = column(QStringLiteral("SELECT Name FROM Products WHERE ID = ?"), productID).value(0);
        auto* grid = widgetAs<ThmDBGrid>(QStringLiteral("TabQuotGridProducts"));
        if (!grid)
            return 0;
        int nameColumn = -1;
        int priceColumn = -1;
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QString title = grid->model()->headerData(c, Qt::Horizontal).toString();
            if (title == QLatin1String("Product"))
                nameColumn = c;
            if (title == QLatin1String("Quot price"))
                priceColumn = c;
        }
        EXPECT_GE(nameColumn, 0);
        EXPECT_GE(priceColumn, 0);
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, nameColumn).data().toString() == name)
                return QLocale().toDouble(grid->model()->index(r, priceColumn).data().toString());
        ADD_FAILURE() << "no quotation line for " << name.toStdString();
        return 0;
    }
};

// Every series of the range configured by picking values only: the pumps,
// a baseplate under an ES pump and a control panel beside it. Each ends as a
// stored item with parts and price rows, and each pump as a priced line of
// the quotation.
TEST_F(ConfiguratorTest, EverySeriesIsConfiguredByPickingOnly)
{
    QString pump;
    for (const char* code : {"MS14CS11F500", "SU2KCC13A", "VL2ACC13", "ES3BCC24P3"}) {
        SCOPED_TRACE(code);
        clickNode({QString::fromLatin1(kProject)});
        chooseMenu(QStringLiteral("MenuProjectNewPDB"));
        expectPagesShowSelection();
        ASSERT_EQ(activeTab(), QStringLiteral("TabPDB"));
        chooseSeries(QString::fromLatin1(code).left(2));
        pickCode(QString::fromLatin1(code));
        shot(QStringLiteral("picked-") + QString::fromLatin1(code));
        pump = update(false, QStringLiteral("SEALDK-2255"));
        EXPECT_GT(quotationLine(pump), 0.0);
        if (HasFailure())
            return;
    }
    const QString pumpCaption =
        column(QStringLiteral("SELECT Tag || ' - ' || Name FROM Products WHERE ID = ?"), pump).value(0);
    for (const char* code : {"BC21E111", "CP25Y5B5MS"}) {
        SCOPED_TRACE(code);
        clickNode({QString::fromLatin1(kProject), QStringLiteral("Products"), pumpCaption});
        chooseMenu(QStringLiteral("MenuProjectNewAccPDB"));
        expectPagesShowSelection();
        ASSERT_EQ(NodeKindOf(selectedNode()), int(NodeKindAccessory));
        chooseSeries(QString::fromLatin1(code).left(2));
        pickCode(QString::fromLatin1(code));
        const QString accessory = update(true);
        // Priced with its product's series.
        EXPECT_EQ(column(QStringLiteral("SELECT DISTINCT Series FROM DetailPrices WHERE AccessoryID = ?"), accessory),
                  QStringList(QStringLiteral("ES")));
    }
    EXPECT_GT(quotationLine(pump), 0.0);
}

// A quick product of the product database is priced like the same code
// configured on the tab: the same price rows and the same quotation line.
TEST_F(ConfiguratorTest, AQuickProductIsPricedLikeAConfiguredOne)
{
    const QString code = QStringLiteral("MS14CS11F500");
    clickNode({QString::fromLatin1(kProject)});
    chooseMenu(QStringLiteral("MenuProjectNewPDB"));
    chooseSeries(QStringLiteral("MS"));
    pickCode(code);
    const QString configured = update(false);

    clickNode({QString::fromLatin1(kProject)});
    m_script.expect(QStringLiteral("frmQuickProd"), [&code](QDialog& d) {
        auto& quick = static_cast<TfrmQuickProd&>(d);
        QTableWidget* grid = quick.grid(TfrmQuickProd::PagePDB);
        int row = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            for (int c = 0; c < grid->columnCount(); ++c)
                if (grid->item(r, c) && grid->item(r, c)->text() == code)
                    row = r;
        ASSERT_GE(row, 0);
        grid->setCurrentCell(row, 0);
        kiro::test::clickButton(d, QStringLiteral("btnQuickProdAdd"));
        kiro::test::clickButton(d, QStringLiteral("btnQuickProdOK"));
    });
    chooseMenu(QStringLiteral("QuickProd1"));
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    const QString quick = selectedID();
    ASSERT_NE(quick, configured);
    EXPECT_FALSE(cfg().PDBIsModified());

    const QString prices =
        QStringLiteral("SELECT Series || '|' || Keyword || '|' || ListPrice || '|' || Discount || '|' "
                       "|| Contribution || '|' || QuotPrice FROM DetailPrices WHERE ProductID = ? "
                       "ORDER BY rowid");
    EXPECT_EQ(column(prices, quick), column(prices, configured));
    const QString product = QStringLiteral("SELECT PDB || '|' || ProductCode || '|' || ProductCodeValid || '|' || "
                                           "TotalPriceQuotPrice FROM Products WHERE ID = ?");
    EXPECT_EQ(column(product, quick), column(product, configured));
    const double line = quotationLine(quick);
    EXPECT_GT(line, 0.0);
    EXPECT_EQ(line, quotationLine(configured));
}

// A valid code typed in full stays valid when its lists are opened and
// closed with Escape, and is stored without the "not complete" question.
TEST_F(ConfiguratorTest, ATypedCodeStaysValidWhenItsListsAreOpened)
{
    clickNode({QString::fromLatin1(kProject)});
    chooseMenu(QStringLiteral("MenuProjectNewPDB"));
    chooseSeries(QStringLiteral("SU"));
    typeInto(QStringLiteral("TabPDBEditArtNrNoDots"), QStringLiteral("SU2KCC-13A"));
    pressKey(Qt::Key_Return);
    expectPagesShowSelection();
    const QString code = cfg().code();
    ASSERT_TRUE(code.startsWith(QStringLiteral("SU2KCC13A")));
    TTabPDB& tab = *main().pdbController()->tab();
    for (int n = 3; n <= 9; ++n) {
        if (!tab.comboSelection(n)->isEnabled())
            continue;
        openListAndEscape(combo(n));
        TPDBComboBox* box = tab.comboSelection(n);
        EXPECT_FALSE(box->itemData(box->currentIndex(), TPDBComboBox::RoleInvalid).toBool()) << "row " << n;
        expectPagesShowSelection();
    }
    EXPECT_EQ(cfg().code(), code);
    update(false);
}

} // namespace
} // namespace kiro::test
