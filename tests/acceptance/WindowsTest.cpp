/*
 * Drives the main window the way a user does: a document added and opened through a replaceable
 * shell opener, a quick spare product, the language switched to Swedish and back, and units set
 * for one product. Every dialog is scripted with m_script before the menu or button that opens it,
 * and m_script.done() confirms it ran. After each action, step() checks that the pages show the
 * selected node and that the open page has a visible tab.
 */
#include "app/FormMain.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "platform/Shell.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

namespace kiro::test {
namespace {

// The windows as a user meets them: documents, quick products, the language.
class WindowsTest : public UserSession {
protected:
    void TearDown() override
    {
        // The opener is reset before the base teardown, because a test's opener lambda captures
        // that test's local variables by reference.
        setShellOpener({});
        UserSession::TearDown();
    }

    // The open page is always one whose tab the selected node shows.
    void expectOpenPageHasItsTab() const
    {
        QTabWidget* pages = main().pageDetails();
        // The tab at the current index must be visible, or the user would see a page with no tab
        // to reach it.
        EXPECT_TRUE(pages->isTabVisible(pages->currentIndex()))
            << "the open page " << pages->currentWidget()->objectName().toStdString() << " has no tab";
    }

    void step()
    {
        expectPagesShowSelection();
        expectOpenPageHasItsTab();
    }

    void chooseLanguage(const QString& language)
    {
        // The dialog picks the list row whose UserRole code equals the language; if no row
        // matches, the current row stays as it is.
        m_script.expect(QStringLiteral("DlgLang"), [language](QDialog& d) {
            auto* list = d.findChild<QListWidget*>(QStringLiteral("DlgLangList"));
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->data(Qt::UserRole).toString() == language)
                    list->setCurrentRow(i);
            ::kiro::test::clickButton(d, QStringLiteral("BtnOK"));
        });
        chooseMenu(QStringLiteral("MenuOptionsLanguage"));
        ASSERT_TRUE(m_script.done());
    }

    QString tabText(const QString& page) const
    {
        QTabWidget* pages = main().pageDetails();
        // If the page is not found, indexOf gives -1 and tabText then returns an empty string.
        return pages->tabText(pages->indexOf(pages->findChild<QWidget*>(page)));
    }
};

const QString kProject = QStringLiteral("Provköping DH network pumps");

TEST_F(WindowsTest, ADocumentThatCannotBeShownOrOpenedIsNamed)
{
    clickNode({kProject});
    step();
    // The inner scope closes the file, so it is written to disk before it is added as a document.
    const QString notes = m_ws.path("work") + QStringLiteral("/Commissioning notes.txt");
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Two days on site.\n");
    }
    // The file dialog is answered with this path, and the new node's caption is that full path.
    m_script.expectFiles({notes});
    chooseMenu(QStringLiteral("MenuProjectAddDocument"));
    ASSERT_EQ(selectedCaption(), notes);
    EXPECT_TRUE(selectedNode()->parent()->isExpanded()) << "the tree opens on the new document";
    step();

    // Plain text has no preview; the page offers the document's application,
    // and a desktop without one is told which file failed.
    EXPECT_EQ(activeTab(), QStringLiteral("TabViewNothing"));
    QStringList opened;
    // The opener records what it was asked to open and returns false, as on a desktop with no
    // application for the file.
    setShellOpener([&](const QString& path) {
        opened << path;
        return false;
    });
    // The message has to name the file in native separators, while the opener received the path in
    // Qt form.
    m_script.expectMessage(QDir::toNativeSeparators(notes), MsgCodeOK);
    clickButton(QStringLiteral("ViewerNothingOpen"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(opened, QStringList{notes});
    step();

    // A document removed meanwhile is named, and nothing is started.
    QFile::remove(notes);
    opened.clear();
    m_script.expectMessage(QDir::toNativeSeparators(notes), MsgCodeOK);
    clickButton(QStringLiteral("ViewerNothingOpen"));
    EXPECT_TRUE(m_script.done());
    // A missing file is reported before the opener is called, so nothing is recorded.
    EXPECT_TRUE(opened.isEmpty());
    step();

    m_script.expectMessage(QStringLiteral("KIRO_UK.html"), MsgCodeOK);
    chooseMenu(QStringLiteral("MenuHelpIndex"));
    EXPECT_TRUE(m_script.done());
    step();
}

TEST_F(WindowsTest, AQuickSpareOpensOnItsOwnTabs)
{
    // The path is matched caption by caption under the project, with "1 - " matching the first
    // product.
    clickNode({kProject, QStringLiteral("Products"), QStringLiteral("1 - ")});
    clickTab(QStringLiteral("TabPDB"));
    step();

    // The quick-product dialog adds the first row of its spares page and closes.
    m_script.expect(QStringLiteral("frmQuickProd"), [](QDialog& d) {
        auto& quick = static_cast<TfrmQuickProd&>(d);
        quick.pages()->setCurrentIndex(TfrmQuickProd::PageSpares);
        quick.grid(TfrmQuickProd::PageSpares)->setCurrentCell(0, 0);
        quick.AddItem();
        d.accept();
    });
    chooseMenu(QStringLiteral("QuickProd1"));
    ASSERT_TRUE(m_script.done());
    const auto* spare = NodeInfoAs<TProdInfo>(selectedNode());
    ASSERT_TRUE(spare && spare->Spare) << selectedCaption().toStdString();
    // A spare gets no TabPDB tab, and returning to it later must not bring that tab back.
    EXPECT_FALSE(main().tabShown(QStringLiteral("TabPDB")));
    step();

    QTreeWidgetItem* spareNode = selectedNode();
    clickNode({kProject, QStringLiteral("Products"), QStringLiteral("1 - ")});
    step();
    clickNode(spareNode);
    EXPECT_FALSE(main().tabShown(QStringLiteral("TabPDB")));
    step();
}

TEST_F(WindowsTest, TheWholeWindowSpeaksSwedishAndBackAgain)
{
    clickNode({kProject});
    chooseLanguage(QStringLiteral("SE"));
    step();
    EXPECT_EQ(tabText(QStringLiteral("TabQuotation")), QStringLiteral("Offert"));
    EXPECT_EQ(widgetAs<QLabel>(QStringLiteral("TabQuotLblTotalPrice"))->text(), QStringLiteral("Beräknat projektpris"));
    EXPECT_EQ(widgetAs<QLabel>(QStringLiteral("TabQuotLblCurrency"))->text(), QStringLiteral("Offertvaluta"));

    // After the switch the products folder carries its Swedish caption, so the path has to use it.
    clickNode({kProject, QStringLiteral("Produkter"), QStringLiteral("1 - ")});
    clickTab(QStringLiteral("TabPDB"));
    step();
    EXPECT_EQ(widgetAs<QPushButton>(QStringLiteral("TabPDBBtnUpdate"))->text(), QStringLiteral("Uppdatera"));
    clickTab(QStringLiteral("TabDetailedPrice"));
    step();
    auto* sides = widgetAs<QTabWidget>(QStringLiteral("TabDetPricePages"));
    ASSERT_NE(sides, nullptr);
    EXPECT_EQ(sides->tabText(0), QStringLiteral("Kostnader"));
    EXPECT_EQ(sides->tabText(1), QStringLiteral("Försäljning"));

    chooseLanguage(QStringLiteral("UK"));
    step();
    // The same tab widget, kept from before the switch, is retranslated in place.
    EXPECT_EQ(sides->tabText(0), QStringLiteral("Costs"));
    clickNode({kProject});
    step();
    EXPECT_EQ(widgetAs<QLabel>(QStringLiteral("TabQuotLblTotalPrice"))->text(),
              QStringLiteral("Calculated project price"));
}

TEST_F(WindowsTest, UnitsApplyToTheSelectedProductOnly)
{
    // Returns the unit of the Head property for whatever product the tech-data table stands on, or
    // a marker text when there is no Head row.
    auto headUnit = [this] {
        db::Dataset& tech = data().table(QStringLiteral("TableProdTechData"));
        return tech.locate(QStringLiteral("Property"), QStringLiteral("Head"))
            ? tech.fieldByName(QStringLiteral("Unit")).asString()
            : QStringLiteral("(no head)");
    };

    clickNode({kProject});
    step();
    m_script.expect(QStringLiteral("DlgOptUnits"), [](QDialog& d) {
        EXPECT_TRUE(d.findChild<QWidget*>(QStringLiteral("DlgOptUnitsApply"))->isEnabled());
        // With a project selected the dialog can apply units, but not to a product.
        EXPECT_FALSE(d.findChild<QRadioButton*>(QStringLiteral("DlgOptUnitsApplyProduct"))->isEnabled())
            << "a project is no product";
        d.reject();
    });
    chooseMenu(QStringLiteral("MenuOptionsUnits"));
    ASSERT_TRUE(m_script.done());

    clickNode({kProject, QStringLiteral("Products"), QStringLiteral("1 - ")});
    step();
    ASSERT_EQ(headUnit(), QStringLiteral("m"));
    m_script.expect(QStringLiteral("DlgOptUnits"), [](QDialog& d) {
        // With a product selected, applying to the product is the default choice.
        EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("DlgOptUnitsApplyProduct"))->isChecked());
        ::kiro::test::clickButton(d, QStringLiteral("DlgOptUnitsBtnUS"));
        ::kiro::test::clickButton(d, QStringLiteral("BtnOK"));
    });
    chooseMenu(QStringLiteral("MenuOptionsUnits"));
    ASSERT_TRUE(m_script.done());
    step();
    EXPECT_EQ(headUnit(), QStringLiteral("ft"));

    clickNode({kProject, QStringLiteral("Products"), QStringLiteral("2 - ")});
    step();
    // Switching to US units changed only the product that was selected.
    EXPECT_EQ(headUnit(), QStringLiteral("m")) << "another product keeps its units";
}

} // namespace
} // namespace kiro::test
