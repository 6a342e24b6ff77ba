/*
 * Drives the main window's product configurator tab end to end. It picks a series and code
 * positions through the tab's combo boxes and check lists, types article numbers, presses Update,
 * and reads what was stored in the project database. The fixture builds on WorkingMainWindow,
 * creates one project through the input dialog and keeps its ID. Helpers find widgets by object
 * name on the TabPDB sheet and emit activated() by hand, because Qt emits it only on user
 * interaction, not on setCurrentIndex. ScriptedInteraction answers part lists and messages, and
 * two tests cover production-centre names and the options dialog.
 */
#include "app/FormMain.h"
#include "controls/ThmCheckListBox.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "pdb/PDB.h"
#include "pdb/widgets/DlgOptPDB.h"
#include "pdb/widgets/FormPartList.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "pdb/widgets/PDBController.h"
#include "pdb/widgets/TabPDB.h"
#include "support/WorkingMainWindow.h"
#include "tree/NodeInfo.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/TreeImages.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

// The main window on the shipped databases with one new project, driven
// through the configurator tab's own widgets.
class PdbTabTest : public WorkingMainWindow {
protected:
    void SetUp() override
    {
        WorkingMainWindow::SetUp();
        // A fatal failure in the base SetUp leaves no usable window, so the rest is skipped.
        if (HasFatalFailure())
            return;
        // A fixed size keeps the tab's rows laid out and visible; one test later shrinks the
        // window.
        m_main->resize(1200, 800);
        ASSERT_NE(m_main->pdbController(), nullptr);
        // The new-project command asks for a name through DlgInput; this fills in a fixed name and
        // accepts.
        m_script.expect(QStringLiteral("DlgInput"), [](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("Input"))->setText(QStringLiteral("Harbour pumps"));
            d.accept();
        });
        m_main->ProjectNewProject();
        ASSERT_EQ(NodeKindOf(m_main->treeProject()->currentItem()), int(NodeKindProject));
        // Kept so tests can find the project node again and query rows by ProjectID.
        m_projectID = NodeInfoAs<TProjInfo>(m_main->treeProject()->currentItem())->ID;
    }

    TTabPDB& tab() { return *m_main->pdbController()->tab(); }
    pdb::PDBConfigurator& cfg() { return m_main->pdbController()->configurator(); }
    template <class W>
    W* widget(const QString& name)
    {
        // Searches only inside the TabPDB sheet. EXPECT is used instead of ASSERT because ASSERT
        // can't be used in a function that returns a value.
        W* w = m_main->tabSheet(QStringLiteral("TabPDB"))->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    void chooseSeries(const QString& series)
    {
        auto* combo = widget<QComboBox>(QStringLiteral("TabPDBSelectionProducts"));
        // The series combo holds the two-letter series as item data, so findData locates it.
        const int i = combo->findData(series);
        ASSERT_GE(i, 0) << series.toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    // The code characters a drop-down row offers.
    QString offered(int n)
    {
        // One character per item, in item order. A row offering codes 1 to 4 yields "1234", and a
        // character's position in this string is its combo index.
        QString codes;
        TPDBComboBox* combo = tab().comboSelection(n);
        for (int i = 0; i < combo->count(); ++i)
            codes += combo->itemData(i, TPDBComboBox::RoleCode).toString();
        return codes;
    }
    void choose(int n, QChar code)
    {
        TPDBComboBox* combo = tab().comboSelection(n);
        ASSERT_TRUE(combo->isVisible() && combo->isEnabled()) << "row " << n;
        // Valid as an index because offered() builds exactly one character per combo item.
        const int i = offered(n).indexOf(code);
        ASSERT_GE(i, 0) << "row " << n << " offers " << offered(n).toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    void tick(int n, int box)
    {
        ThmCheckListBox* list = tab().checkListBox(n);
        ASSERT_TRUE(list->isVisible());
        // ToggleMark flips the box, so calling it on a ticked box unticks it; pickCode compares
        // before toggling.
        list->ToggleMark(box);
    }
    QString selectedID() const
    {
        // Yields an empty ID when the current node carries no item info, such as the project node.
        auto* info = dynamic_cast<TItemInfo*>(NodeInfoOf(m_main->treeProject()->currentItem()));
        return info ? info->ID : QString();
    }
    QVariantList column(const QString& sql, const QVariant& id)
    {
        db::Query q(m_data.database(QStringLiteral("DatabaseProjects")), sql);
        // Every query here takes one bound value at position 0, and only the first column of each
        // row is collected.
        q.bindValue(0, id);
        QVariantList out;
        for (q.open(); !q.eof(); q.next())
            out << q.field(0).value();
        return out;
    }
    QStringList texts(const QString& sql, const QVariant& id)
    {
        QStringList out;
        for (const QVariant& v : column(sql, id))
            out << v.toString();
        return out;
    }
    void selectProjectNode()
    {
        m_main->treeProject()->setCurrentItem(
            FindNodeByKindAndID(*m_main->treeProject(), NodeKindProject, m_projectID));
        QApplication::processEvents();
    }

    // Configures the selected item to `code` through the tab's own lists, row
    // by row: each list is opened first (the class look-ahead runs then), the
    // value is picked (an "M" row ticks its boxes). No value the code needs is
    // drawn red, and no pick loses another row's value.
    void pickCode(const QString& code)
    {
        // The code must have exactly one character per position of the chosen series.
        ASSERT_EQ(cfg().positionCount(), code.size());
        // Starts at 3 because positions 1 and 2 hold the series, already set by chooseSeries.
        for (int n = 3; n <= code.size(); ++n) {
            SCOPED_TRACE(QStringLiteral("row %1").arg(n).toStdString());
            const QChar c = code.at(n - 1);
            if (cfg().row(n).type == QLatin1Char('M')) {
                // Bit k of the decoded value says whether box k is ticked, and only the first five
                // boxes carry a bit. For example, a decoded value of 4 (binary 100) ticks only box
                // 2 and unticks the others.
                const unsigned ticks = pdb::decodeTicks(c);
                for (int k = 0; k < tab().checkListBox(n)->count(); ++k)
                    if (tab().checkListBox(n)->Checked(k) != (k < 5 && ((ticks >> k) & 1u)))
                        tick(n, k);
            } else {
                TPDBComboBox* combo = tab().comboSelection(n);
                // RoleInvalid is read only after this open and close, once the look-ahead has
                // marked the entries.
                combo->showPopup();
                combo->hidePopup();
                const int i = offered(n).indexOf(c);
                ASSERT_GE(i, 0) << "offers " << offered(n).toStdString();
                EXPECT_FALSE(combo->itemData(i, TPDBComboBox::RoleInvalid).toBool())
                    << "class " << combo->itemData(i, TPDBComboBox::RoleClass).toString().toStdString();
                // A disabled combo already holds the configurator's single choice; choose() would
                // fail on its enabled assertion.
                if (combo->isEnabled())
                    choose(n, c);
                else
                    EXPECT_EQ(combo->currentIndex(), i); // the only value, taken without asking
            }
            // The code prefix must match after each row, so a later pick can't have rewritten an
            // earlier position.
            EXPECT_EQ(cfg().code().left(n), code.left(n));
        }
        // A second pass after all picks catches a value that a later row's choice made invalid.
        for (int n = 3; n <= code.size(); ++n) {
            TPDBComboBox* combo = tab().comboSelection(n);
            if (cfg().row(n).type != QLatin1Char('M')) {
                EXPECT_FALSE(combo->itemData(combo->currentIndex(), TPDBComboBox::RoleInvalid).toBool()) << n;
            }
        }
    }
    // "Update", with the notes of the code answered; a part to choose is
    // chosen by its article number. The stored item is valid with parts,
    // price rows and a price.
    void updateAndCheck(bool accessory, const QString& partChoice = QString())
    {
        // Captured before Update, because the stored rows are looked up by this ID.
        const QString id = selectedID();
        int state = -1;
        // PDBCheckComplete must return 0; a nonzero state means the part-list dialog will open, so
        // a handler is queued only then.
        ASSERT_EQ(cfg().PDBCheckComplete(state), 0) << cfg().code().toStdString();
        if (state != 0)
            m_script.expect(QStringLiteral("FormPartList"), [partChoice](QDialog& d) {
                ThmHeaderCheckListBox* list = static_cast<TFormPartList&>(d).listBox();
                // Ticks each row whose fourth column equals partChoice; with an empty choice,
                // normally nothing matches.
                for (int i = 0; i < list->count(); ++i)
                    if (list->CellText(i, 3) == partChoice)
                        list->list()->ToggleMark(i);
                clickButton(d, QStringLiteral("FormPartListBtnOK"));
            });
        QStringList notes;
        // Only the first note is expected, as all notes come in one message box.
        if (cfg().PDBGetProductNotes(notes))
            m_script.expectMessage(notes.first(), MsgCodeOK);
        QTest::mouseClick(widget<QPushButton>(QStringLiteral("TabPDBBtnUpdate")), Qt::LeftButton);
        EXPECT_TRUE(m_script.done());
        EXPECT_FALSE(cfg().PDBIsModified());
        const QString table = accessory ? QStringLiteral("Accessories") : QStringLiteral("Products");
        // PDB = 1 marks the stored row as configured through the tab.
        EXPECT_EQ(column(QStringLiteral("SELECT PDB FROM %1 WHERE ID = ?").arg(table), id).value(0).toInt(), 1);
        EXPECT_GT(column(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ParentID = ?")
                             .arg(accessory ? QStringLiteral("AccParts") : QStringLiteral("ProdParts")),
                         id)
                      .value(0)
                      .toInt(),
                  0);
        EXPECT_GT(column(QStringLiteral("SELECT COUNT(*) FROM DetailPrices WHERE %1 = ?")
                             .arg(accessory ? QStringLiteral("AccessoryID") : QStringLiteral("ProductID")),
                         id)
                      .value(0)
                      .toInt(),
                  0);
        const QString price = accessory ? QStringLiteral("SELECT ProdPrice FROM Accessories WHERE ID = ?")
                                        : QStringLiteral("SELECT TotalPriceQuotPrice FROM Products WHERE ID = ?");
        // Accessories keep their price in ProdPrice, products in TotalPriceQuotPrice.
        EXPECT_GT(column(price, id).value(0).toDouble(), 0.0);
    }

    QString m_projectID;
};

// Every series of the range, configured by picking values on the tab: the
// pumps, a baseplate under an ES pump and a control panel beside it.
TEST_F(PdbTabTest, EverySeriesIsConfiguredByPickingValues)
{
    // Each code begins with its two-letter series. Each pump becomes a new product of the same
    // project, with SEALDK-2255 taken wherever a seal must be chosen.
    for (const char* code : {"MS14CS11F500", "SU2KCC13A", "VL2ACC13", "ES3BCC24P3"}) {
        SCOPED_TRACE(code);
        m_main->ProjectNewProductPDB();
        chooseSeries(QString::fromLatin1(code).left(2));
        pickCode(QString::fromLatin1(code));
        updateAndCheck(false, QStringLiteral("SEALDK-2255"));
        // Stops at the first failing series, so later ones don't run on a broken selection.
        if (HasFailure())
            return;
    }
    // The accessories of the last pump.
    for (const char* code : {"BC21E111", "CP25Y5B5MS"}) {
        SCOPED_TRACE(code);
        // Made after the ES pump, the last product created above, whose series prices the
        // accessories.
        m_main->ProjectNewAccPDB();
        ASSERT_EQ(NodeKindOf(m_main->treeProject()->currentItem()), int(NodeKindAccessory));
        chooseSeries(QString::fromLatin1(code).left(2));
        pickCode(QString::fromLatin1(code));
        updateAndCheck(true);
        // An accessory is priced with its product's series.
        EXPECT_EQ(texts(QStringLiteral("SELECT DISTINCT Series FROM DetailPrices WHERE AccessoryID = ?"), selectedID()),
                  QStringList(QStringLiteral("ES")));
    }
}

// A valid code typed in full stays valid when a list is opened and closed.
TEST_F(PdbTabTest, OpeningAListOfATypedCodeChangesNothing)
{
    m_main->ProjectNewProductPDB();
    chooseSeries(QStringLiteral("SU"));
    auto* edit = widget<QLineEdit>(QStringLiteral("TabPDBEditArtNrNoDots"));
    // Typed with the dash of the formatted article number; Enter makes the tab parse it.
    edit->setText(QStringLiteral("SU2KCC-13A"));
    QTest::keyClick(edit, Qt::Key_Return);
    const QString code = cfg().code();
    // The dash is dropped in the stored code; nine characters, matching rows 3 to 9 checked below.
    ASSERT_TRUE(code.startsWith(QStringLiteral("SU2KCC13A")));
    for (int n = 3; n <= 9; ++n) {
        TPDBComboBox* combo = tab().comboSelection(n);
        combo->showPopup();
        // Escape closes the list without choosing, so the current index must stay where the typed
        // code put it.
        QTest::keyClick(combo->view(), Qt::Key_Escape);
        combo->hidePopup();
        EXPECT_FALSE(combo->itemData(combo->currentIndex(), TPDBComboBox::RoleInvalid).toBool()) << n;
    }
    EXPECT_EQ(cfg().code(), code);
    updateAndCheck(false);
}

// A new user's request: a project, a product from the configurator, a
// series and values, Update; then leaving with a change pending.
TEST_F(PdbTabTest, AConfiguredPumpReachesTheProjectAndLeavingWithAChangeAsks)
{
    m_main->ProjectNewProductPDB();
    ASSERT_EQ(NodeKindOf(m_main->treeProject()->currentItem()), int(NodeKindProduct));
    const QString productID = selectedID();
    EXPECT_EQ(m_main->activeTabName(), QStringLiteral("TabPDB"));
    EXPECT_FALSE(widget<QPushButton>(QStringLiteral("TabPDBBtnUpdate"))->isEnabled() && cfg().series().size());

    chooseSeries(QStringLiteral("ES"));
    // Ten positions: the two series letters plus rows 3 to 10.
    EXPECT_EQ(cfg().positionCount(), 10);
    // Position 3 of a pump is never restricted; the others narrow as values are chosen.
    EXPECT_EQ(offered(3), QStringLiteral("1234"));
    choose(3, u'1');
    EXPECT_EQ(offered(4), QStringLiteral("AB")); // bearing frame 25: the diameters of group 1
    choose(4, u'A');
    choose(5, u'S');
    EXPECT_EQ(offered(6), QStringLiteral("S"));  // a stainless casing takes a stainless impeller
    EXPECT_EQ(offered(7), QStringLiteral("12")); // and no gland packing
    choose(6, u'S');
    choose(7, u'1');
    EXPECT_EQ(offered(8), QStringLiteral("2")); // the motor follows size and diameter
    // The motor row's only value is selected on its own, at index 0.
    EXPECT_EQ(tab().comboSelection(8)->currentIndex(), 0);
    choose(9, u'A');
    // Row 10 is the "M" row; box 2 is ticked.
    tick(10, 2); // the heater
    EXPECT_TRUE(cfg().code().startsWith(QStringLiteral("ES1ASS12A4")));
    // Shown with a dash between positions 6 and 7.
    EXPECT_EQ(widget<QLineEdit>(QStringLiteral("TabPDBEditArtNrNoDots"))->text(), QStringLiteral("ES1ASS-12A4"));
    EXPECT_TRUE(widget<QPushButton>(QStringLiteral("TabPDBBtnUndo"))->isEnabled());
    // Disabled while the configured code is still unstored.
    EXPECT_FALSE(widget<QPushButton>(QStringLiteral("TabPDBBtnAccessories"))->isEnabled());

    // The notes of the code come in one box.
    m_script.expectMessage(QStringLiteral("Pump and motor are aligned at the factory."), MsgCodeOK);
    QTest::mouseClick(widget<QPushButton>(QStringLiteral("TabPDBBtnUpdate")), Qt::LeftButton);
    EXPECT_TRUE(m_script.done());
    EXPECT_FALSE(cfg().PDBIsModified());

    db::Dataset& products = m_data.table(QStringLiteral("TableProducts"));
    ASSERT_EQ(products.fieldByName(QStringLiteral("ID")).asString(), productID);
    EXPECT_TRUE(
        products.fieldByName(QStringLiteral("ProductCode")).asString().startsWith(QStringLiteral("ES1ASS12A4")));
    // The formatted code has a dot after position 3 and a dash after position 6.
    EXPECT_EQ(products.fieldByName(QStringLiteral("ProductCodeValid")).asString(), QStringLiteral("ES1.ASS-12A4"));
    EXPECT_EQ(products.fieldByName(QStringLiteral("ProductSeries")).asString(), QStringLiteral("ES"));
    EXPECT_TRUE(products.fieldByName(QStringLiteral("PDB")).asBoolean());
    // ORDER BY rowid checks insertion order: casing, impeller, seal, motor, flanges, heater.
    EXPECT_EQ(texts(QStringLiteral("SELECT ItemNumber FROM ProdParts WHERE ParentID = ? ORDER BY rowid"), productID),
              (QStringList{"ES-CAS-1-S", "ES-IMP-1-S", "ES-SEAL-1", "ZM-3.0-2P", "ES-FLA-ANSI", "ES-HEAT-230"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT Comment FROM ProdSelComm WHERE ParentID = ?"), productID),
              (QStringList{"ANSI flanges: delivery time plus two weeks."}));
    QStringList documents =
        texts(QStringLiteral("SELECT Name FROM ProdDocuments WHERE ProductID = ? AND NOT External"), productID);
    // Sorted, because the order of the document rows isn't asserted.
    documents.sort();
    EXPECT_EQ(documents, (QStringList{"ES25_DS.pdf", "ES_IOM.pdf", "SS_PASS.pdf"}));
    EXPECT_FALSE(
        column(QStringLiteral("SELECT Value FROM ProdTechData WHERE ProductID = ? AND PDB"), productID).isEmpty());
    QList<double> prices;
    for (const QVariant& v :
         column(QStringLiteral("SELECT ListPrice FROM DetailPrices WHERE ProductID = ?"), productID))
        prices << v.toDouble();
    // Sorted, so that only the set of six amounts is compared.
    std::sort(prices.begin(), prices.end());
    EXPECT_EQ(prices, (QList<double>{45, 150, 160, 188, 420, 1250}));
    EXPECT_EQ(texts(QStringLiteral("SELECT Description FROM ProdLog WHERE ParentID = ?"), productID),
              (QStringList{"Changed"}));

    // The quotation line and the project totals follow the price rows.
    const double line = products.fieldByName(QStringLiteral("TotalPriceQuotPrice")).asFloat();
    EXPECT_GT(line, 0.0);
    const QVariantList total =
        column(QStringLiteral("SELECT ProjPriceProducts FROM Projects WHERE ID = ?"), m_projectID);
    ASSERT_EQ(total.size(), 1);
    EXPECT_GT(total.front().toDouble(), 0.0);

    // The tree shows the configured product.
    QTreeWidgetItem* node = m_main->treeProject()->currentItem();
    ASSERT_TRUE(NodeInfoAs<TProdInfo>(node)->PDB);
    // The node's image is the configured-product image in its revision form.
    EXPECT_EQ(TreeNodeOf(node)->imageIndex(), ImageForRevision(ProductImageIndex(*NodeInfoAs<TProdInfo>(node)), true));
    EXPECT_EQ(ProductImageIndex(*NodeInfoAs<TProdInfo>(node)), int(TreeImage::ProductPDB));

    // A pending change: Cancel keeps it and the tab; No undoes it and lets go.
    choose(9, u'P');
    ASSERT_TRUE(cfg().PDBIsModified());
    // Message "28" comes when leaving with a pending change; Cancel keeps the tab active and the
    // change unsaved.
    m_script.expectMessage(QStringLiteral("28"), MsgCodeCancel);
    m_main->activateTab(QStringLiteral("TabTechProd"));
    QApplication::processEvents();
    EXPECT_EQ(m_main->activeTabName(), QStringLiteral("TabPDB"));
    EXPECT_TRUE(cfg().PDBIsModified());
    // Index 8 is position 9 of the code, counted from 0.
    EXPECT_EQ(cfg().code().at(8), QLatin1Char('P'));
    EXPECT_EQ(tab().comboSelection(9)->currentText(), cfg().row(9).chosenEntry()->text);

    // No drops the change and lets the project node be selected.
    m_script.expectMessage(QStringLiteral("28"), MsgCodeNo);
    selectProjectNode();
    EXPECT_EQ(selectedID(), m_projectID);
    EXPECT_FALSE(cfg().PDBIsModified());
    EXPECT_TRUE(m_script.done());
    const QStringList stored = texts(QStringLiteral("SELECT ProductCode FROM Products WHERE ID = ?"), productID);
    ASSERT_EQ(stored.size(), 1);
    // The stored code is still the one from Update; the P was never saved.
    EXPECT_TRUE(stored.front().startsWith(QStringLiteral("ES1ASS12A4")));
}

TEST_F(PdbTabTest, RowsFollowThePositionsOfTheSeries)
{
    m_main->ProjectNewProductPDB();
    chooseSeries(QStringLiteral("ES"));
    // ES has no selectable positions 1 and 2 (the series): their rows stay hidden.
    for (int n = 1; n <= TTabPDB::kRows; ++n) {
        // ES uses rows 3 to 10; all others stay hidden.
        const bool shown = n >= 3 && n <= 10;
        EXPECT_EQ(tab().rowLabel(n)->isVisible(), shown) << n;
        if (!shown)
            continue;
        QWidget* values = n == 10 ? static_cast<QWidget*>(tab().checkListBox(n)) : tab().comboSelection(n);
        if (n <= 2) {
            EXPECT_FALSE(values->isEnabled()) << n;
        }
    }
    EXPECT_TRUE(tab().comboSelection(3)->isEnabled());
    // An "M" row is its boxes times 13 pixels high, plus 4.
    EXPECT_EQ(tab().checkListBox(10)->height(), 3 * 13 + 4);
    // A combo row is a fixed 21 pixels high.
    EXPECT_EQ(tab().comboSelection(3)->height(), 21);
    EXPECT_FALSE(tab().lockBox(8)->isVisible()); // a "Z" row has no lock box

    // The article number typed and Enter: the code is taken and shown formatted.
    auto* edit = widget<QLineEdit>(QStringLiteral("TabPDBEditArtNrNoDots"));
    // Lower case and no dash: the code is upper-cased and formatted on Enter.
    edit->setText(QStringLiteral("es3bcc24p3"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(cfg().code().startsWith(QStringLiteral("ES3BCC24P3")));
    EXPECT_EQ(edit->text(), QStringLiteral("ES3BCC-24P3"));
    // With size 3, position 4 offers three diameters, where size 1 offered two.
    EXPECT_EQ(offered(4), QStringLiteral("ABC"));

    // The selection as text for the copy commands.
    const QStringList lines = tab().GetPDBInfo(QLatin1Char('\t'), false).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 8);
    // The last line is the "M" row: it either ends with these option names or holds a comma-joined
    // list in its value column.
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Drain plug, Gauge connections")) ||
                lines.last().split(QLatin1Char('\t')).value(1).contains(QStringLiteral(", ")))
        << lines.last().toStdString();

    // A narrow window keeps the value column at 100 pixels.
    m_main->resize(300, 600);
    QApplication::processEvents();
    // The value column keeps at least kMinValueColumn pixels even when the window is narrower.
    EXPECT_GE(tab().comboSelection(3)->width(), TTabPDB::kMinValueColumn);

    // Closing the window with the change pending asks too.
    m_script.expectMessage(QStringLiteral("28"), MsgCodeNo);
}

TEST_F(PdbTabTest, APartChoiceIsMadeInThePartListDialogBeforeStoring)
{
    m_main->ProjectNewProductPDB();
    const QString productID = selectedID();
    auto* edit = widget<QLineEdit>(QStringLiteral("TabPDBEditArtNrNoDots"));
    chooseSeries(QStringLiteral("ES"));
    // Typed without the dash; this code leaves a shaft seal to be chosen.
    edit->setText(QStringLiteral("ES3BCC24P3"));
    QTest::keyClick(edit, Qt::Key_Return);

    // Starts true, so the later check fails if the handler never ran.
    bool okBefore = true;
    QString info;
    m_script.expect(QStringLiteral("FormPartList"), [&](QDialog& d) {
        auto& window = static_cast<TFormPartList&>(d);
        info = window.infoText();
        QPushButton* ok = d.findChild<QPushButton*>(QStringLiteral("FormPartListBtnOK"));
        okBefore = ok->isEnabled();
        ThmHeaderCheckListBox* list = window.listBox();
        for (int i = 0; i < list->count(); ++i)
            if (list->CellText(i, 3) == QLatin1String("SEALDK-2255")) {
                // Seal candidates are radio rows, so only one can be chosen.
                EXPECT_TRUE(list->Radio(i));
                list->list()->ToggleMark(i);
            }
        // OK becomes enabled only once a seal is ticked.
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    m_script.expectMessage(QStringLiteral("Pump and motor are aligned at the factory."), MsgCodeOK);
    QTest::mouseClick(widget<QPushButton>(QStringLiteral("TabPDBBtnUpdate")), Qt::LeftButton);
    EXPECT_TRUE(m_script.done());
    EXPECT_FALSE(okBefore);
    EXPECT_TRUE(info.startsWith(QStringLiteral("PDB couldn't find unique items")));
    const QStringList parts =
        texts(QStringLiteral("SELECT ItemNumber FROM ProdParts WHERE ParentID = ? ORDER BY rowid"), productID);
    EXPECT_TRUE(parts.contains(QStringLiteral("SEALDK-2255")));
    // The other candidate, ES-SEAL-2, is left out.
    EXPECT_FALSE(parts.contains(QStringLiteral("ES-SEAL-2")));

    // Cancelling the dialog stores nothing.
    choose(9, u'A');
    m_script.expect(QStringLiteral("FormPartList"), [](QDialog& d) { d.reject(); });
    QTest::mouseClick(widget<QPushButton>(QStringLiteral("TabPDBBtnUpdate")), Qt::LeftButton);
    EXPECT_TRUE(m_script.done());
    // The change stays pending, and the product row keeps its earlier code.
    EXPECT_TRUE(cfg().PDBIsModified());
    EXPECT_TRUE(m_data.table(QStringLiteral("TableProducts"))
                    .fieldByName(QStringLiteral("ProductCode"))
                    .asString()
                    .startsWith(QStringLiteral("ES3BCC24P3")));
    // Queued for the pending-change question asked when the window closes.
    m_script.expectMessage(QStringLiteral("28"), MsgCodeNo);
}

TEST_F(PdbTabTest, QuickProductsAreAddedInNameOrder)
{
    // The quick-product dialog adds configured products from the PDB page and a spare from the
    // spares page.
    m_script.expect(QStringLiteral("frmQuickProd"), [](QDialog& d) {
        auto& quick = static_cast<TfrmQuickProd&>(d);
        // Picked in reverse name order, and one of them twice.
        QTableWidget* grid = quick.grid(TfrmQuickProd::PagePDB);
        QStringList names;
        for (int r = 0; r < grid->rowCount(); ++r)
            names << grid->item(r, 0)->text();
        ASSERT_GE(names.size(), 2);
        QStringList sorted = names;
        sorted.sort();
        // Second name, first name, second name again: out of name order and one picked twice, so
        // the stored order can't follow the picks.
        for (const QString& name : {sorted[1], sorted[0], sorted[1]}) {
            grid->setCurrentCell(int(names.indexOf(name)), 0);
            quick.AddItem();
        }
        // A spare: no code.
        quick.pages()->setCurrentIndex(TfrmQuickProd::PageSpares);
        // A search with no match still succeeds, with an empty grid.
        quick.searchEdit(TfrmQuickProd::PageSpares)->setText(QStringLiteral("zzz-no-such-spare"));
        EXPECT_TRUE(quick.search(TfrmQuickProd::PageSpares));
        EXPECT_EQ(quick.grid(TfrmQuickProd::PageSpares)->rowCount(), 0);
        quick.searchEdit(TfrmQuickProd::PageSpares)->setText(QStringLiteral("o'clock"));
        EXPECT_TRUE(quick.search(TfrmQuickProd::PageSpares)); // a quote is only a character
        quick.searchEdit(TfrmQuickProd::PageSpares)->setText(QStringLiteral("imp"));
        ASSERT_TRUE(quick.search(TfrmQuickProd::PageSpares));
        ASSERT_GT(quick.grid(TfrmQuickProd::PageSpares)->rowCount(), 0);
        quick.grid(TfrmQuickProd::PageSpares)->setCurrentCell(0, 0);
        quick.AddItem();
        // Ticks the documents option; ProdDocuments is checked for it below.
        d.findChild<QCheckBox*>(QStringLiteral("chkQuickProdDocuments"))->setChecked(true);
        d.accept();
    });
    // ES 50-250 has two shaft seals to choose from, as on the tab: asked for each.
    for (int i = 0; i < 2; ++i)
        m_script.expect(QStringLiteral("FormPartList"), [](QDialog& d) {
            ThmHeaderCheckListBox* list = static_cast<TFormPartList&>(d).listBox();
            for (int r = 0; r < list->count(); ++r)
                if (list->CellText(r, 3) == QLatin1String("SEALDK-2255"))
                    list->list()->ToggleMark(r);
            clickButton(d, QStringLiteral("FormPartListBtnOK"));
        });
    // Each added configured product asks for its seal in turn, using the two part-list handlers
    // queued above.
    m_main->QuickProd1Click();
    EXPECT_TRUE(m_script.done());

    // Order is quoted because it is an SQL keyword.
    db::Query q(m_data.database(QStringLiteral("DatabaseProjects")),
                QStringLiteral("SELECT Name, \"Order\", PDB, Spare, ProductCode, ID FROM Products WHERE ProjectID = ? "
                               "ORDER BY \"Order\""));
    q.bindValue(0, m_projectID);
    QStringList names;
    QList<int> orders;
    int spares = 0;
    QString pdbID, lastID;
    bool lastIsSpare = false;
    for (q.open(); !q.eof(); q.next()) {
        names << q.field(0).asString();
        orders << q.field(1).asInteger();
        lastID = q.field(5).asString();
        lastIsSpare = q.field(3).asBoolean();
        if (q.field(3).asBoolean()) {
            ++spares;
            // A spare carries no product code.
            EXPECT_TRUE(q.field(4).asString().isEmpty());
        } else {
            EXPECT_FALSE(q.field(4).asString().isEmpty());
            // Stored at once as the tab stores the same code: valid.
            EXPECT_TRUE(q.field(2).asBoolean());
            pdbID = q.field(5).asString();
        }
    }
    // Three configured picks and one spare make four rows.
    ASSERT_EQ(names.size(), 4);
    QStringList sorted = names;
    // A stable, case-insensitive sort; equality means the rows were stored in name order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    // Orders are numbered consecutively from 1 in that name order.
    EXPECT_EQ(orders, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(spares, 1);
    // Each product was selected as it was made; the tables and the pages end
    // on the last one, with its own tabs.
    auto* selected = dynamic_cast<TItemInfo*>(NodeInfoOf(m_main->treeProject()->currentItem()));
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->ID, lastID);
    EXPECT_EQ(m_data.table(QStringLiteral("TableProducts")).fieldByName(QStringLiteral("ID")).asString(), lastID);
    // The kind of the last row decides which tab ends up active.
    EXPECT_EQ(m_main->activeTabName(), lastIsSpare ? QStringLiteral("TabTechProd") : QStringLiteral("TabPDB"));
    // The documents were asked for; the prices are the configurator's, of the
    // series, and the chosen seal is among the parts.
    EXPECT_FALSE(texts(QStringLiteral("SELECT Name FROM ProdDocuments WHERE ProductID = ?"), pdbID).isEmpty());
    // Four price rows in insertion order, one per price keyword.
    EXPECT_EQ(texts(QStringLiteral("SELECT Keyword FROM DetailPrices WHERE ProductID = ? ORDER BY rowid"), pdbID),
              (QStringList{"PR_PUMP", "PR_MOT", "PR_OPT", "PR_PACK"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT DISTINCT Series FROM DetailPrices WHERE ProductID = ?"), pdbID),
              QStringList(QStringLiteral("ES")));
    EXPECT_TRUE(texts(QStringLiteral("SELECT ItemNumber FROM ProdParts WHERE ParentID = ?"), pdbID)
                    .contains(QStringLiteral("SEALDK-2255")));
    EXPECT_EQ(texts(QStringLiteral("SELECT ProductCodeValid FROM Products WHERE ID = ?"), pdbID),
              QStringList(QStringLiteral("ES3.BCC-24P3")));
}

TEST(PdbOptions, ProductionCentreNamesConvertBothWays)
{
    // Several codes share one name, and each name appears once in a fixed order. Both sep and dem
    // give SPLMR, lower case is accepted, and an empty list gives an empty string.
    const std::pair<const char*, const char*> toNames[] = {
        {"DEM,IEM,SEM,SEP,PXM", "SPLMR,SPIRL,SPSWE"},
        {"SEM", "SPSWE"},
        {"sep,dem", "SPLMR"},
        {"", ""},
    };
    for (const auto& [codes, names] : toNames)
        EXPECT_EQ(PDBCentreCodesToNames(QString::fromLatin1(codes)), QString::fromLatin1(names)) << codes;
    // SPNML and SPSWE both map back to SEM; an unknown name passes through unchanged.
    const std::pair<const char*, const char*> toCodes[] = {
        {"SPLMR", "DEM"}, {"SPIRL", "IEM"}, {"SPNML", "SEM"}, {"SPSWE", "SEM"}, {"OTHER", "OTHER"},
    };
    for (const auto& [name, code] : toCodes)
        EXPECT_EQ(PDBCentreNameToCode(QString::fromLatin1(name)), QString::fromLatin1(code)) << name;
}

TEST_F(PdbTabTest, TheOptionsDialogStoresTheTickedCentresAndNeedsOne)
{
    // With default settings, the dialog lists all three centre names, each ticked.
    settings().pdb() = PDBSettings{};
    m_script.expect(QStringLiteral("DlgOptPDB"), [](QDialog& d) {
        auto& options = static_cast<TDlgOptPDB&>(d);
        ThmCheckListBox* list = options.suppliers();
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            shown << list->itemText(i);
            EXPECT_TRUE(list->Checked(i));
        }
        EXPECT_EQ(shown, (QStringList{"SPLMR", "SPIRL", "SPSWE"}));
        QPushButton* ok = d.findChild<QPushButton*>(QStringLiteral("DlgOptPDBBtnOK"));
        // Unticking every centre disables OK: at least one must be ticked.
        for (int i = 0; i < list->count(); ++i)
            list->ToggleMark(i);
        EXPECT_FALSE(ok->isEnabled());
        // Ticks them all again so OK stores the full set.
        for (int i = 0; i < list->count(); ++i)
            list->ToggleMark(i);
        ok->click();
    });
    m_main->action(QStringLiteral("MenuOptionsPDB"))->trigger();
    EXPECT_TRUE(m_script.done());
    // The ticked names are stored back as codes, while SuppliersAll keeps the full code list.
    EXPECT_EQ(settings().pdb().SuppliersInc, QStringLiteral("DEM,IEM,SEM"));
    EXPECT_EQ(settings().pdb().SuppliersAll, QStringLiteral("DEM,IEM,SEM,SEP,PXM"));
}

} // namespace
} // namespace kiro::test
