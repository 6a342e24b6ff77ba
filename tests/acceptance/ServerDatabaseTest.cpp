// KIRO with its project database on a server, as a new user meets it: the
// directory set up with its server file as the README says, the tables made
// there from the Database menu, the directory selected; then a project with
// a product of every series and kind, priced, copied and pasted; and another
// workstation on the same server sees the work, and this one sees the other's
// after a refresh.

#include "app/FormMain.h"
#include "controls/ThmCheckListBox.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/SelDir.h"
#include "links/DlgExtProds.h"
#include "pdb/PDB.h"
#include "pdb/widgets/FormPartList.h"
#include "pdb/widgets/PDBController.h"
#include "pdb/widgets/TabPDB.h"
#include "support/PgServer.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class ServerDatabaseTest : public UserSession {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PgServer::instance().error().isEmpty()) << PgServer::instance().error().toStdString();
        UserSession::SetUp();
    }

    pdb::PDBConfigurator& cfg() const { return main().pdbController()->configurator(); }

    QString selectedID() const
    {
        auto* info = dynamic_cast<TItemInfo*>(NodeInfoOf(selectedNode()));
        return info ? info->ID : QString();
    }

    // One value of the project database as this workstation reads it.
    QVariant stored(const QString& sql, const QString& id) const
    {
        db::Query q(data().database(s("DatabaseProjects")), sql);
        q.bindValue(0, id);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }

    void chooseDirectory(const QString& path)
    {
        m_script.expect(s("DlgSelDir"), [path](QDialog& d) {
            dynamic_cast<TDlgSelDir&>(d).listDirectory(path);
            kiro::test::clickButton(d, s("BtnOK"));
        });
    }

    // A configurator item: the series chosen, the values of the code picked
    // row by row in the tab's lists, Update pressed (a part to choose
    // chosen, the notes read). Stored with its price rows.
    QString configure(const char* menu, const QString& code)
    {
        chooseMenu(s(menu));
        expectPagesShowSelection();
        pickInList(s("TabPDBSelectionProducts"), code.left(2) + s("  "));
        expectPagesShowSelection();
        EXPECT_EQ(cfg().positionCount(), code.size());
        TTabPDB& tab = *main().pdbController()->tab();
        for (int n = 3; n <= code.size(); ++n) {
            const QChar c = code.at(n - 1);
            if (cfg().row(n).type == QLatin1Char('M')) {
                auto* list = widgetAs<ThmCheckListBox>(QStringLiteral("TabPDBTHMCheckListBox%1").arg(n));
                const unsigned ticks = pdb::decodeTicks(c);
                for (int k = 0; list && k < list->count(); ++k)
                    if (list->Checked(k) != (k < 5 && ((ticks >> k) & 1u)))
                        list->ToggleMark(k);
                settle();
            } else {
                TPDBComboBox* box = tab.comboSelection(n);
                int index = -1;
                for (int i = 0; i < box->count() && index < 0; ++i)
                    if (box->itemData(i, TPDBComboBox::RoleCode).toString() == QString(c))
                        index = i;
                EXPECT_GE(index, 0) << "row " << n << " does not offer " << QString(c).toStdString();
                if (index >= 0 && box->isEnabled())
                    pickInList(QStringLiteral("TabPDBComboSelection%1").arg(n), box->itemText(index));
            }
            expectPagesShowSelection();
        }
        EXPECT_TRUE(cfg().code().startsWith(code)) << cfg().code().toStdString();
        const QString id = selectedID();
        int state = -1;
        EXPECT_EQ(cfg().PDBCheckComplete(state), 0) << code.toStdString();
        if (state != 0)
            m_script.expect(s("FormPartList"), [](QDialog& d) {
                ThmHeaderCheckListBox* list = static_cast<TFormPartList&>(d).listBox();
                for (int i = 0; i < list->count(); ++i)
                    if (list->CellText(i, 3) == s("SEALDK-2255"))
                        list->list()->ToggleMark(i);
                kiro::test::clickButton(d, s("FormPartListBtnOK"));
            });
        QStringList notes;
        if (cfg().PDBGetProductNotes(notes))
            m_script.expectMessage(notes.first(), MsgCodeOK);
        clickButton(s("TabPDBBtnUpdate"));
        EXPECT_TRUE(m_script.done());
        expectPagesShowSelection();
        EXPECT_FALSE(cfg().PDBIsModified());
        return id;
    }

    // A catalogue article: its name searched and picked.
    QString fromCatalogue(const char* menu, const char* article)
    {
        m_script.expect(s("DlgExtProds"), [article](QDialog& d) {
            auto& dialog = dynamic_cast<TDlgExtProds&>(d);
            QTest::keyClicks(dialog.txtSearch(), s(article));
            QTest::keyClick(dialog.txtSearch(), Qt::Key_Return);
            ThmDBGrid& grid = *dialog.grid();
            int row = -1;
            for (int r = 0; r < grid.model()->rowCount(); ++r)
                if (grid.rowValue(r, s("Name")).toString() == s(article))
                    row = r;
            ASSERT_GE(row, 0) << article;
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                              grid.visualRect(grid.model()->index(row, 0)).center());
            grid.setFocus();
            QTest::keyClick(&grid, Qt::Key_Return);
        });
        chooseMenu(s(menu));
        EXPECT_TRUE(m_script.done());
        expectPagesShowSelection();
        return selectedID();
    }
};

TEST_F(ServerDatabaseTest, ANewUserWorksOnAServerAndAnotherWorkstationSeesIt)
{
    // 1. The directory and its server file, written by hand as the README
    //    shows; the tables made there by Database > Create new project database.
    QString database;
    ASSERT_TRUE(PgServer::instance().createDatabase(database).isEmpty());
    const QString dir = m_ws.root() + s("/SharedProjects");
    ASSERT_TRUE(QDir().mkpath(dir));
    {
        QFile f(dir + s("/database.server"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(QStringLiteral("# the office's project database\nhost = %1\nport = %2\ndatabase = %3\nuser = %4\n"
                               "password = none\n")
                    .arg(PgServer::instance().socketDirectory())
                    .arg(PgServer::instance().port())
                    .arg(database, PgServer::instance().user())
                    .toUtf8());
    }
    chooseDirectory(dir);
    chooseMenu(s("MenuDBProjectNew"));
    ASSERT_TRUE(m_script.done());
    ASSERT_TRUE(m_script.messages().isEmpty()) << m_script.messages().join(u'\n').toStdString();
    expectPagesShowSelection();

    // 2. Selected: an empty tree, on the server.
    chooseDirectory(dir);
    chooseMenu(s("MenuDBProjectSelect"));
    ASSERT_TRUE(m_script.done());
    ASSERT_TRUE(data().projectsConnected()) << m_script.messages().join(u'\n').toStdString();
    EXPECT_TRUE(data().database(s("DatabaseProjects")).databasePath().endsWith(database));
    EXPECT_EQ(main().treeProject()->topLevelItemCount(), 0);
    shot(s("server-selected"));

    // 3. A new project.
    m_script.expect(s("DlgInput"), [](QDialog& d) {
        d.findChild<QLineEdit*>(s("Input"))->setText(s("Serverby pumping station"));
        d.accept();
    });
    chooseMenu(s("MenuProjectNewProject"));
    ASSERT_TRUE(m_script.done());
    expectPagesShowSelection();
    const QString project = data().table(s("TableProjects")).fieldByName(s("ID")).asString();
    ASSERT_FALSE(project.isEmpty());

    // 4. A pump of every series, accessories of both kinds under the last,
    //    a catalogue article and a spare: each stored priced.
    QString pump;
    for (const char* code : {"MS14CS11F500", "SU2KCC13A", "VL2ACC13", "ES3BCC24P3"}) {
        SCOPED_TRACE(code);
        clickNode({s("Serverby")});
        pump = configure("MenuProjectNewPDB", s(code));
        EXPECT_GT(stored(s("SELECT COUNT(*) FROM DetailPrices WHERE ProductID = ?"), pump).toInt(), 0);
        EXPECT_GT(stored(s("SELECT TotalPriceQuotPrice FROM Products WHERE ID = ?"), pump).toDouble(), 0);
        if (HasFailure())
            return;
    }
    const QString pumpCaption = stored(s("SELECT Tag || ' - ' || Name FROM Products WHERE ID = ?"), pump).toString();
    for (const char* code : {"BC21E111", "CP25Y5B5MS"}) {
        SCOPED_TRACE(code);
        clickNode({s("Serverby"), s("Products"), pumpCaption});
        const QString accessory = configure("MenuProjectNewAccPDB", s(code));
        EXPECT_EQ(stored(s("SELECT DISTINCT Series FROM DetailPrices WHERE AccessoryID = ?"), accessory).toString(),
                  s("ES"));
    }
    for (const auto& [menu, article] : {std::pair{"MenuProjectNewExtSimple", "AV-GATE-DN100"},
                                        std::pair{"MenuProjectNewProdSpare", "SP-IMP-ES80-200"}}) {
        SCOPED_TRACE(article);
        clickNode({s("Serverby")});
        const QString product = fromCatalogue(menu, article);
        EXPECT_EQ(stored(s("SELECT Name FROM Products WHERE ID = ?"), product).toString(), s(article));
        EXPECT_GT(stored(s("SELECT TotalProdPriceNLLC FROM Products WHERE ID = ?"), product).toDouble(), 0);
    }
    clickNode({s("Serverby")});
    expectPagesShowSelection();
    const double total = stored(s("SELECT SUM(TotalPriceQuotPrice) FROM Products WHERE ProjectID = ?"), project).toDouble();
    EXPECT_GT(total, 0);
    shot(s("server-project-priced"));

    // 5. The ES pump copied and pasted into its project: a priced copy with
    //    its accessories.
    const int productsBefore = stored(s("SELECT COUNT(*) FROM Products WHERE ProjectID = ?"), project).toInt();
    clickNode({s("Serverby"), s("Products"), pumpCaption});
    expectPagesShowSelection();
    chooseMenu(s("MenuEditCopy"));
    expectPagesShowSelection();
    clickNode({s("Serverby")});
    chooseMenu(s("MenuEditPaste"));
    expectPagesShowSelection();
    ASSERT_EQ(NodeKindOf(selectedNode()), NodeKindProduct);
    const QString copy = selectedID();
    ASSERT_NE(copy, pump);
    EXPECT_EQ(stored(s("SELECT COUNT(*) FROM Products WHERE ProjectID = ?"), project).toInt(), productsBefore + 1);
    EXPECT_EQ(stored(s("SELECT COUNT(*) FROM Accessories WHERE ProductID = ?"), copy).toInt(), 2);
    EXPECT_EQ(stored(s("SELECT TotalPriceQuotPrice FROM Products WHERE ID = ?"), copy),
              stored(s("SELECT TotalPriceQuotPrice FROM Products WHERE ID = ?"), pump));

    // 6. Another workstation on the same directory sees all of it, and what
    //    it writes shows here after View > Update tree.
    {
        db::Connection other;
        other.open(dir);
        db::Query products(other, s("SELECT COUNT(*) AS n, SUM(TotalPriceQuotPrice) AS total FROM Products "
                                    "WHERE ProjectID = :id"));
        products.bindValue(0, project);
        products.open();
        EXPECT_EQ(products.fieldByName(s("n")).asInteger(), productsBefore + 1);
        EXPECT_GT(products.fieldByName(s("total")).asFloat(), total);
        products.close();
        auto rename = other.statement(s("UPDATE Projects SET Name = 'Serverby pumping station, stage 2' WHERE ID = ?"));
        rename->bind(0, project);
        rename->step();
    }
    ASSERT_EQ(stored(s("SELECT Name FROM Projects WHERE ID = ?"), project).toString(),
              s("Serverby pumping station, stage 2"));
    chooseMenu(s("MenuViewUpdateTree"));
    expectPagesShowSelection();
    ASSERT_NE(node({s("Serverby pumping station, stage 2")}), nullptr);
    clickNode({s("Serverby pumping station, stage 2")});
    expectPagesShowSelection();
    shot(s("server-refreshed"));
}

} // namespace
} // namespace kiro::test
