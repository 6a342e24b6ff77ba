// A user creates a product with TORVA and edits it there again. KIRO starts
// the real stand-in TORVA as its child; the stand-in runs scripted (the
// selection a user would make in its window comes on its command line),
// writes its result set and pokes it into this KIRO's link service.

#include "app/FormMain.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/UserSession.h"
#include "torva/Torva.h"
#include "tree/NodeInfo.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QString trvaProgram()
{
    return s(KIRO_TEST_EXE_DIR "/TORVA/trva");
}

// Starts the stand-in as KIRO would, adding the selection the user makes in
// its window: a new one, or the handed-over one with a new duty point.
class ScriptedTrva : public torva::ProgramStarter {
public:
    explicit ScriptedTrva(QString profile)
        : m_profile(std::move(profile))
    {}
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        QStringList args;
        if (!arguments.isEmpty())
            args << s("--edit") << arguments.first();
        args << s("--select") << s("ES:2") << s("--flow") << s("20") << s("--head") << head << s("--profile")
             << m_profile;
        handedOver = arguments;
        return QProcess::startDetached(program, args);
    }
    QString head = s("25");
    QStringList handedOver;

private:
    QString m_profile;
};

class TorvaTest : public UserSession {
protected:
    void SetUp() override
    {
        // KIRO finds the stand-in and expects its version; TORVA's profile
        // names this program as its partner.
        QFile ini(m_ws.workIni());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[TORVA]\r\nPath=" + QFile::encodeName(trvaProgram()) +
                  "\r\nExpectedVersionMajor=4\r\nExpectedVersionMinor=2\r\nDisplayAtStart=0\r\n"
                  "[DOV]\r\nDisplayAtStart=0\r\n");
        ini.close();
        QFile profile(m_ws.path("trva.INI"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("[About]\r\nVers=4.2\r\n[TRVA]\r\nPM20=" +
                      QFile::encodeName(QCoreApplication::applicationFilePath()) + "\r\n");
        profile.close();
        m_previous = torva::setProgramStarter(&m_trva);
        UserSession::SetUp();
    }
    void TearDown() override
    {
        UserSession::TearDown();
        torva::setProgramStarter(m_previous);
    }

    void clickTool(const char* name)
    {
        QAction* action = main().action(s(name));
        ASSERT_NE(action, nullptr) << name;
        auto* button = qobject_cast<QToolButton*>(main().toolBar()->widgetForAction(action));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    static bool waitUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(30000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
        return true;
    }
    int count(const QString& sql, const QString& id)
    {
        db::Query q(data().database(s("DatabaseProjects")), sql);
        q.bindValue(s("id"), id);
        q.open();
        return q.field(0).asInteger();
    }
    QString selectedProductID() const
    {
        auto* info = NodeInfoAs<TProdInfo>(selectedNode());
        return info ? info->ID : QString();
    }

    ScriptedTrva m_trva{m_ws.path("trva.INI")};
    torva::ProgramStarter* m_previous = nullptr;
};

TEST_F(TorvaTest, ANewProductFromTorvaIsEditedThereAgain)
{
    // 1. A project is selected; TORVA creates a product in it.
    QTreeWidgetItem* project = main().treeProject()->topLevelItem(0);
    clickNode(project);
    expectPagesShowSelection();
    const QString projectID = NodeInfoAs<TProjInfo>(project)->ID;
    const int before = count(s("SELECT COUNT(*) FROM Products WHERE ProjectID = :id"), projectID);
    clickTool("ToolProjectTORVANew");
    EXPECT_TRUE(m_trva.handedOver.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return count(s("SELECT COUNT(*) FROM Products WHERE ProjectID = :id"), projectID) == before + 1 &&
               !selectedProductID().isEmpty();
    })) << "no product from TORVA";
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    const QString id = selectedProductID();
    EXPECT_EQ(main().TORVALinkMode(), TFormMain::TORVALink::Idle);
    EXPECT_EQ(main().activeTabName(), s("TabPDB"));
    auto* info = NodeInfoAs<TProdInfo>(selectedNode());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->TORVA);
    EXPECT_GT(count(s("SELECT COUNT(*) FROM ProdTechData WHERE TORVA = 1 AND ProductID = :id"), id), 0);
    const QString firstCode = data().table(s("TableProducts")).fieldByName(s("ProductCode")).asString();
    EXPECT_TRUE(firstCode.startsWith(s("ES"))) << firstCode.toStdString();
    shot(s("torva-new-product"));

    // 2. Edited in TORVA with a new duty point: the same product, updated,
    // with its log entry.
    m_trva.head = s("35");
    clickTool("ToolProjectTORVAEdit");
    ASSERT_EQ(m_trva.handedOver.size(), 1);
    EXPECT_TRUE(m_trva.handedOver.first().endsWith(s("/~KIRO.CEF")));
    ASSERT_TRUE(waitUntil([&] {
        return count(s("SELECT COUNT(*) FROM ProdLog WHERE ParentID = :id AND Description = 'TORVA data overwritten'"),
                     id) == 1;
    })) << "the product was not updated";
    expectPagesShowSelection();
    EXPECT_EQ(selectedProductID(), id);
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Products WHERE ProjectID = :id"), projectID), before + 1);
    EXPECT_EQ(main().TORVALinkMode(), TFormMain::TORVALink::Idle);
    EXPECT_TRUE(m_script.done());
    shot(s("torva-edited-product"));
}

} // namespace
} // namespace kiro::test
