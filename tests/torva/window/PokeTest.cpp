// TORVA results arriving at the main window: the real link server, result
// sets written by the stand-in TORVA (scripted, a separate program), and
// the pokes sent by the stand-in itself or by kiro_poke.

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "pdb/PDB.h"
#include "pdb/widgets/PDBController.h"
#include "platform/link/LinkServer.h"
#include "support/WorkingMainWindow.h"
#include "torva/Torva.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStatusBar>

#include <sys/stat.h>

#include <functional>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Records what would be started instead of starting it.
class RecordingStarter : public torva::ProgramStarter {
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        started.append(program + u' ' + arguments.join(u' '));
        lastArguments = arguments;
        return ok;
    }
    QStringList started;
    QStringList lastArguments;
    bool ok = true;
};

class TorvaPokeTest : public WorkingMainWindow {
protected:
    TorvaPokeTest() { m_projects = TestWorkspace::Projects::Demo; }

    void SetUp() override
    {
        WorkingMainWindow::SetUp();
        ASSERT_TRUE(m_main->linkServer() && m_main->linkServer()->isListening())
            << (m_main->linkServer() ? m_main->linkServer()->errorString().toStdString() : "no link server");
        settings().torva().Path = s(TRVA_PROGRAM);
        settings().torva().ExpectedVersionMajor = s("4");
        settings().torva().ExpectedVersionMinor = s("2");
        m_previousStarter = torva::setProgramStarter(&m_starter);
        // TORVA's profile names this program as its partner.
        QFile profile(m_ws.path("trva.INI"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("[About]\r\nVers=4.2\r\n[TRVA]\r\nPM20=" +
                      QFile::encodeName(QCoreApplication::applicationFilePath()) + "\r\n");
        selectProject();
    }
    void TearDown() override
    {
        torva::setProgramStarter(m_previousStarter);
        WorkingMainWindow::TearDown();
    }

    void selectProject()
    {
        QTreeWidgetItem* project = m_main->treeProject()->topLevelItem(0);
        ASSERT_NE(project, nullptr);
        m_main->treeProject()->setCurrentItem(project);
        QApplication::processEvents();
        m_projectID = NodeInfoAs<TProjInfo>(project)->ID;
    }

    db::Connection& projects() { return m_data.database(s("DatabaseProjects")); }
    int count(const QString& sql)
    {
        db::Query q(projects(), sql);
        if (sql.contains(s(":project")))
            q.bindValue(s("project"), m_projectID);
        q.open();
        return q.field(0).asInteger();
    }
    int products() { return count(s("SELECT COUNT(*) FROM Products WHERE ProjectID = :project")); }
    int logRows(const char* description)
    {
        return count(s("SELECT COUNT(*) FROM ProdLog l JOIN Products p ON p.ID = l.ParentID "
                       "WHERE p.ProjectID = :project AND l.Description = '%1'")
                         .arg(s(description)));
    }
    QString selectedProductID() const
    {
        auto* info = NodeInfoAs<TProdInfo>(m_main->treeProject()->currentItem());
        return info ? info->ID : QString();
    }

    // The stand-in writes a set and (without --no-send) pokes it into this
    // program; the path of the result file.
    QString trva(QStringList args, bool send = false)
    {
        if (!send)
            args << s("--no-send");
        QProcess p;
        p.start(s(TRVA_PROGRAM), args + QStringList{s("--profile"), m_ws.path("trva.INI")});
        EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000)) << "trva hangs";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        settle();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    static QStringList pump(const char* head = "25")
    {
        return {s("--select"), s("ES:2"), s("--flow"), s("20"), s("--head"), s(head)};
    }
    // kiro_poke as TORVA would poke: acknowledged before anything is built.
    void poke(const QString& text)
    {
        QProcess p;
        p.start(s(KIRO_POKE_PROGRAM), {s("--service"), link::serviceForProgram(QCoreApplication::applicationFilePath()),
                                       text});
        ASSERT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        settle();
    }
    void settle()
    {
        if (!QApplication::activeModalWidget())
            waitUntil([&] { return m_main->waitingTORVAResults() == 0; }, 5000);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    static QStringList setFiles(const QString& result)
    {
        const QFileInfo info(result);
        return QDir(info.absolutePath()).entryList({info.completeBaseName() + s(".*")}, QDir::Files | QDir::System);
    }
    static void setKey(const QString& result, const QByteArray& line, const QByteArray& replacement)
    {
        const QString ini = result.left(result.size() - 3) + s("INI");
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        ASSERT_TRUE(bytes.contains(line)) << line.toStdString();
        bytes.replace(line, replacement);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    RecordingStarter m_starter;
    torva::ProgramStarter* m_previousStarter = nullptr;
    QString m_projectID;
};

// What one result set turns into, from the stand-in's files and a change
// made to them before the poke.
struct ResultCase {
    const char* name;
    bool zek;
    // Changes the set; gives the text to poke (the result path by default).
    std::function<QString(const QString& result)> prepare;
    int productsAdded;
    bool filesLeft;
    const char* message; // part of the one message shown; empty: none
    // The selection made in the stand-in; empty: pump().
    QStringList select = {};
    const char* series = "ES";
    // The one technical-data row the configurator's store marks "P" (a
    // position TORVA fixed that carries a property); empty: none.
    const char* marked = "";
};

QString asIs(const QString& result)
{
    return result;
}

TEST_F(TorvaPokeTest, EachResultSetGivesItsProductFilesAndMessage)
{
    const QList<ResultCase> cases = {
        {"CEF", false, asIs, 1, false, ""},
        {"ZEK", true, asIs, 1, false, ""},
        // The motor ZM-SU-4 fixes the shaft seal through a PDBOverride rule.
        {"a seal fixed by an override", false, asIs, 1, false, "",
         {s("--select"), s("SU:3"), s("--flow"), s("30"), s("--head"), s("8")}, "SU", "ShaftSeal"},
        {"no series", false,
         [](const QString& r) {
             setKey(r, "PDB1=E", "PDB1=?");
             setKey(r, "PDB2=S", "PDB2=?");
             return r;
         },
         0, false, "no product series"},
        {"half a series", false,
         [](const QString& r) {
             setKey(r, "PDB2=S", "PDB2=?");
             return r;
         },
         0, false, "no product series"},
        {"missing WMF", false,
         [](const QString& r) {
             QFile::remove(r.left(r.size() - 3) + s("WMF"));
             return r;
         },
         0, true, ".WMF' is missing"},
        {"missing INI", false,
         [](const QString& r) {
             QFile::remove(r.left(r.size() - 3) + s("INI"));
             return r;
         },
         0, true, ".INI' is missing"},
        {"a directory", false,
         [](const QString& r) {
             const QString dir = r.left(r.size() - 4) + s("-DIR.CEF");
             QDir().mkpath(dir);
             return dir;
         },
         0, true, "is not a regular file"},
        {"a FIFO", false,
         [](const QString& r) {
             QFile::remove(r);
             ::mkfifo(QFile::encodeName(r).constData(), 0600);
             return r;
         },
         0, true, "is not a regular file"},
        {"a relative path", false, [](const QString& r) { return QFileInfo(r).fileName(); }, 0, true,
         "not the full path"},
        {"another extension", false,
         [](const QString& r) {
             const QString other = r.left(r.size() - 3) + s("TXT");
             QFile::copy(r, other);
             return other;
         },
         0, true, "not the full path"},
        {"a malformed data file", false,
         [](const QString& r) {
             setKey(r, "PDB3=", "PDB3=XY\r\nPDB99=");
             return r;
         },
         0, true, "PDB3 is 'XY'"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        selectProject();
        QStringList args = c.select.isEmpty() ? pump() : c.select;
        if (c.zek)
            args << s("--zek");
        const QString result = trva(args);
        ASSERT_TRUE(QFileInfo(result).isAbsolute()) << result.toStdString();
        const QString poked = c.prepare(result);
        const int before = products();
        const int messagesBefore = int(m_script.messages().size());
        if (*c.message)
            m_script.expectMessage(s(c.message), 1);
        poke(poked + s("\r\n"));
        EXPECT_TRUE(m_script.done());
        EXPECT_EQ(int(m_script.messages().size()) - messagesBefore, *c.message ? 1 : 0);
        EXPECT_EQ(products() - before, c.productsAdded);
        EXPECT_EQ(!setFiles(result).isEmpty(), c.filesLeft) << setFiles(result).join(u' ').toStdString();
        if (c.productsAdded) {
            // The new product is selected, carries TORVA's data, and was
            // stored by the configurator with the positions TORVA fixed.
            const QString id = selectedProductID();
            ASSERT_FALSE(id.isEmpty());
            db::Dataset& row = m_data.table(s("TableProducts"));
            EXPECT_EQ(row.fieldByName(s("ID")).asString(), id);
            EXPECT_TRUE(row.fieldByName(s("TORVA")).asBoolean());
            EXPECT_EQ(row.fieldByName(s("ProductSeries")).asString(), s(c.series));
            EXPECT_EQ(row.fieldByName(s("TORVA_Locks")).asString().left(4), s("TTTT"));
            EXPECT_FALSE(row.fieldByName(s("TORVA_WMF")).asBytes().isEmpty());
            EXPECT_FALSE(row.fieldByName(s(c.zek ? "TORVA_ZEK" : "TORVA_CEF")).asString().isEmpty());
            EXPECT_EQ(row.fieldByName(s("Order")).asInteger(), before + 1);
            EXPECT_GT(count(s("SELECT COUNT(*) FROM ProdTechData WHERE TORVA = 1 AND Value = TORVAValue AND "
                              "ProductID = '%1'")
                                .arg(id)),
                      0);
            EXPECT_EQ(count(s("SELECT COUNT(*) FROM ProdTechData WHERE TORVA = 1 AND Value <> TORVAValue AND "
                              "ProductID = '%1'")
                                .arg(id)),
                      0);
            // "P" marks exactly the rows whose position TORVA's code fixed,
            // with the configurator's text for it, as the page shows them.
            db::Dataset& tech = m_data.table(s("TableProdTechData"));
            EXPECT_EQ(count(s("SELECT COUNT(*) FROM ProdTechData WHERE PDB = 1 AND ProductID = '%1'").arg(id)),
                      *c.marked ? 1 : 0);
            if (*c.marked) {
                ASSERT_TRUE(tech.locate(s("Property"), s(c.marked)));
                EXPECT_TRUE(tech.fieldByName(s("PDB")).asBoolean());
                EXPECT_FALSE(tech.fieldByName(s("Value")).asString().isEmpty());
                EXPECT_FALSE(tech.fieldByName(s("TORVA")).asBoolean());
            }
            // The configurator's store logs its change; the import logs no
            // value change and trips no TORVA guard.
            EXPECT_EQ(count(s("SELECT COUNT(*) FROM ProdLog WHERE Source <> 'PDB' AND ParentID = '%1'").arg(id)), 0);
        }
        for (const QString& f : setFiles(result))
            QFile::remove(QFileInfo(result).absolutePath() + u'/' + f);
    }
}


TEST_F(TorvaPokeTest, TheModeDecidesAndEndsWithEveryHandledResult)
{
    using Mode = TFormMain::TORVALink;
    // New: TORVA started without a file; its result appends.
    m_main->ProjectNewProductTORVA();
    ASSERT_EQ(m_starter.started.size(), 1);
    EXPECT_TRUE(m_starter.lastArguments.isEmpty());
    EXPECT_EQ(m_main->TORVALinkMode(), Mode::New);
    const int before = products();
    trva(pump(), true);
    EXPECT_EQ(products(), before + 1);
    EXPECT_EQ(m_main->TORVALinkMode(), Mode::Idle);
    const QString id = selectedProductID();
    ASSERT_FALSE(id.isEmpty());

    // Edit: the stored selection handed out byte for byte in the user's own
    // folder; the result updates that product, keeps the user's own rows
    // and logs the overwrite.
    {
        db::Query q(projects(), s("INSERT INTO ProdTechData (ID, ProductID, Property, Value, \"User\", TORVA) "
                                  "VALUES ('USERROW', :id, 'My note', 'keep me', 1, 0)"));
        q.bindValue(s("id"), id);
        q.execSql();
    }
    const QByteArray cef = m_data.table(s("TableProducts")).fieldByName(s("TORVA_CEF")).asString().toLatin1();
    m_main->ProjectEditProductTORVA();
    EXPECT_EQ(m_main->TORVALinkMode(), Mode::Edit);
    EXPECT_EQ(m_main->torvaEditProductID(), id);
    ASSERT_EQ(m_starter.lastArguments.size(), 1);
    const QString handedOut = m_starter.lastArguments.first();
    EXPECT_EQ(QFileInfo(handedOut).fileName(), s("~KIRO.CEF"));
    EXPECT_EQ(QFileInfo(handedOut).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    {
        QFile f(handedOut);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), cef);
    }
    // Another node is selected meanwhile: the update goes to the product
    // handed out all the same.
    selectProject();
    const int overwritten = logRows("TORVA data overwritten");
    trva(QStringList{s("--edit"), handedOut} + pump("35"), true);
    EXPECT_EQ(products(), before + 1);
    EXPECT_EQ(selectedProductID(), id);
    EXPECT_EQ(m_main->TORVALinkMode(), Mode::Idle);
    EXPECT_EQ(logRows("TORVA data overwritten"), overwritten + 1);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM ProdTechData WHERE ID = 'USERROW' AND Value = 'keep me'")), 1);
    EXPECT_TRUE(m_data.table(s("TableProducts")).fieldByName(s("TORVA")).asBoolean());

    // Edit of a product deleted meanwhile: said, nothing created.
    m_main->ProjectEditProductTORVA();
    ASSERT_EQ(m_main->TORVALinkMode(), Mode::Edit);
    m_main->DeleteItem(m_main->treeProject()->currentItem(), false);
    m_script.expectMessage(s("no longer exists"), MsgCodeOK);
    trva(pump(), true);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(products(), before);
    EXPECT_EQ(m_main->TORVALinkMode(), Mode::Idle);

    // A start that fails or is declined leaves no mode behind.
    selectProject();
    {
        db::Query plain(projects(), s("SELECT ID FROM Products WHERE ProjectID = :project AND COALESCE(External, 0) = 0 "
                                      "AND COALESCE(Spare, 0) = 0 AND COALESCE(Complex, 0) = 0"));
        plain.bindValue(s("project"), m_projectID);
        plain.open();
        ASSERT_FALSE(plain.eof());
        m_main->treeProject()->setCurrentItem(
            FindNodeByKindAndID(*m_main->treeProject(), NodeKindProduct, plain.field(0).asString()));
    }
    ASSERT_FALSE(selectedProductID().isEmpty());
    settings().torva().ExpectedVersionMinor = s("3");
    m_script.expectMessage(s("(4.3)"), MsgCodeNo);
    m_main->ProjectEditProductTORVA();
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(m_main->TORVALinkMode(), Mode::Idle);
    settings().torva().Path = m_ws.path("no-such-trva");
    m_script.expectMessage(s("12"), MsgCodeOK);
    m_main->ProjectNewProductTORVA();
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(m_main->TORVALinkMode(), Mode::Idle);

    // No node selected: no project to put a product in; the set is kept.
    m_main->treeProject()->setCurrentItem(nullptr);
    QApplication::processEvents();
    const int all = count(s("SELECT COUNT(*) FROM Products"));
    const QString result = trva(pump());
    m_script.expectMessage(s("there is no current project"), MsgCodeOK);
    poke(result);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Products")), all);
    EXPECT_EQ(setFiles(result).size(), 4);
}

TEST_F(TorvaPokeTest, AResultWaitsForAnOpenDialogAndCountsOnce)
{
    const int before = products();
    QDialog dialog(m_main.get());
    dialog.setModal(true);
    dialog.show();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    const QString result = trva(pump());
    poke(result);
    poke(result);
    EXPECT_EQ(m_main->waitingTORVAResults(), 1);
    EXPECT_EQ(products(), before);
    auto* status = m_main->findChild<QStatusBar*>(s("FormMainStatusBar"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->currentMessage().contains(s("waiting"))) << status->currentMessage().toStdString();
    dialog.close();
    EXPECT_TRUE(waitUntil([&] { return products() == before + 1; }, 3000));
    // Poked again after it was handled: nothing more, nothing said.
    poke(result);
    EXPECT_EQ(products(), before + 1);
    EXPECT_TRUE(setFiles(result).isEmpty());
}

TEST_F(TorvaPokeTest, AFailingStoreLeavesTablesTreeAndFilesAsBefore)
{
    QTreeWidgetItem* project = m_main->treeProject()->currentItem();
    QTreeWidgetItem* group = ProductGroupOf(project);
    ASSERT_NE(group, nullptr);
    const int nodes = group->childCount();
    const int before = products();
    const int techRows = count(s("SELECT COUNT(*) FROM ProdTechData"));
    // The configurator's store writes the product row again; that fails.
    db::Query(projects(), s("CREATE TRIGGER FailStore BEFORE UPDATE ON Products "
                            "BEGIN SELECT RAISE(ABORT, 'injected'); END"))
        .execSql();
    const QString result = trva(pump());
    m_script.expectMessage(s("Could not store the configuration!"), MsgCodeOK);
    m_script.expectMessage(s("could not be stored"), MsgCodeOK);
    poke(result);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(products(), before);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM ProdTechData")), techRows);
    EXPECT_EQ(group->childCount(), nodes);
    EXPECT_EQ(m_main->treeProject()->currentItem(), project);
    EXPECT_EQ(setFiles(result).size(), 4);
}


TEST_F(TorvaPokeTest, APendingConfigurationAnsweredCancelKeepsTheResultOut)
{
    trva(pump(), true);
    const QString product = selectedProductID();
    ASSERT_FALSE(product.isEmpty());
    // A choice changed on the configurator tab, not yet stored.
    pdb::PDBConfigurator& cfg = m_main->pdbController()->configurator();
    for (int p = 3; p <= cfg.positionCount() && !cfg.PDBIsModified(); ++p) {
        if (!cfg.row(p).chosenEntry() && !cfg.row(p).entries.empty())
            cfg.selectEntry(p, 0);
    }
    ASSERT_TRUE(cfg.PDBIsModified());
    const int before = products();
    const QString result = trva(pump("30"));
    m_script.expectMessage(s("28"), MsgCodeCancel);
    m_script.expectMessage(s("the change on the detail pages was kept"), MsgCodeOK);
    poke(result);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(products(), before);
    EXPECT_EQ(selectedProductID(), product);
    EXPECT_TRUE(cfg.PDBIsModified());
    EXPECT_EQ(setFiles(result).size(), 4);
    // Closing the window asks once more; the change is undone.
    m_script.expectMessage(s("28"), MsgCodeNo);
}

} // namespace
} // namespace kiro::test
