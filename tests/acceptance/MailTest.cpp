// Items and purchase orders mailed from the demonstration projects through
// the desktop's compose window: the real xdg-email, with a stand-in for the
// mail client behind it that records what it was handed.

#include "app/FormMain.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "dialogs/OptMail.h"
#include "support/MailServer.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QFileInfo>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Environment variables set for one test and put back afterwards.
class ScopedEnv {
public:
    void set(const char* name, const QByteArray& value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, {qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().first)
                qputenv(it.key().constData(), it.value().second);
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    QMap<QByteArray, QPair<bool, QByteArray>> m_saved;
};

class MailTest : public UserSession {
protected:
    void SetUp() override
    {
        UserSession::SetUp();
        m_env.set("MAILER", "/usr/bin/python3 " + QFile::encodeName(TestWorkspace::resourcesDir()) +
                                "/../tests/support/mail_client_standin.py");
        m_env.set("KIRO_MAIL_RECORD", QFile::encodeName(m_ws.path("mail")));
        // The subject must survive a C locale.
        m_env.set("LC_ALL", "C");
    }

    QTreeWidgetItem* project(const QString& name) const
    {
        ThmTreeView& tree = *main().treeProject();
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            auto* info = NodeInfoAs<TProjInfo>(tree.topLevelItem(i));
            if (info && info->Name == name)
                return tree.topLevelItem(i);
        }
        ADD_FAILURE() << "no project " << name.toStdString();
        return nullptr;
    }

    // What the mail client was handed, one entry per message.
    QList<QJsonObject> mails() const
    {
        QFile file(m_ws.path("mail"));
        QList<QJsonObject> list;
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }
    static QStringList strings(const QJsonValue& v)
    {
        QStringList list;
        for (const QJsonValue& e : v.toArray())
            list << e.toString();
        return list;
    }

    ScopedEnv m_env;
};

TEST_F(MailTest, PurchaseOrdersGoToEachSupplierAndSendAsEmailCarriesNoStaleRecipient)
{
    QTreeWidgetItem* node = project(s("Provköping DH network pumps"));
    clickNode(node);
    expectPagesShowSelection();
    const QString caption = node->text(0);
    ASSERT_TRUE(menuEnabled(s("MenuProjectSendPurchaseOrder")));
    chooseMenu(s("MenuProjectSendPurchaseOrder"));
    expectPagesShowSelection();

    QList<QJsonObject> sent = mails();
    ASSERT_EQ(sent.size(), 3);
    const struct {
        const char* supplier;
        const char* address;
    } expected[] = {{"DEM", "orders@zek-dem.example"},
                    {"IEM", "orders@zek-iem.example"},
                    {"GAUGECO", "orders@example-gauge.example"}};
    QByteArray first;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strings(sent[i][s("to")]), QStringList{s(expected[i].address)});
        EXPECT_EQ(sent[i][s("subject")].toString(),
                  s("KIRO - Purchase order (%1): %2").arg(s(expected[i].supplier), caption));
        EXPECT_TRUE(strings(sent[i][s("bcc")]).isEmpty());
        // One transfer file for all suppliers, still there for the client.
        const QStringList copies = strings(sent[i][s("copies")]);
        ASSERT_EQ(copies.size(), 1);
        QFile copy(copies[0]);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        const QByteArray bytes = copy.readAll();
        EXPECT_TRUE(bytes.startsWith("%%KIRO\r\n"));
        if (i == 0)
            first = bytes;
        EXPECT_EQ(bytes, first);
        EXPECT_TRUE(copies[0].endsWith(s(".KIRO_PRJ")));
    }

    // The project itself, afterwards: the last supplier's address does not go with it.
    chooseMenu(s("MenuProjectSendAsEmail"));
    sent = mails();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_TRUE(strings(sent[3][s("to")]).isEmpty());
    EXPECT_EQ(sent[3][s("subject")].toString(), s("KIRO - Project: ") + caption);
    expectPagesShowSelection();
}

TEST_F(MailTest, ARefusedMailStopsThePurchaseOrdersAndSaysWhoGotTheirs)
{
    m_env.set("KIRO_MAIL_FAIL_TO", "orders@zek-iem.example");
    clickNode(project(s("Provköping DH network pumps")));
    m_script.expectPlainMessage(s("One or more unspecified errors occurred; no message was sent."));
    m_script.expectMessage(s("stopped at IEM. Sent before it: DEM."), MsgCodeOK);
    chooseMenu(s("MenuProjectSendPurchaseOrder"));
    EXPECT_TRUE(m_script.done());
    const QList<QJsonObject> sent = mails();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(strings(sent[0][s("to")]), QStringList{s("orders@zek-dem.example")});
    expectPagesShowSelection();
}

TEST_F(MailTest, AClientThatStaysOpenCountsAsHandedOverAndNoMailProgramIsSaid)
{
    m_env.set("KIRO_MAIL_LINGER", "20");
    clickNode(project(s("Sampleton booster station upgrade")));
    QElapsedTimer timer;
    timer.start();
    chooseMenu(s("MenuProjectSendAsEmail"));
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(mails().size(), 1);

    // Without xdg-email there is nothing to send with, and the user is told so.
    QTemporaryDir empty;
    m_env.set("PATH", QFile::encodeName(empty.path()));
    m_script.expectPlainMessage(s("No mail program (xdg-email)"));
    chooseMenu(s("MenuProjectSendAsEmail"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(mails().size(), 1);
    expectPagesShowSelection();
}

TEST_F(MailTest, SetUpForDirectSendingPurchaseOrdersGoToTheSuppliersThroughTheMailServer)
{
    // No desktop secret store: the password is asked once for the run.
    m_env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kiro-test-bus");
    MailServer server;
    ASSERT_TRUE(server.start({.startTls = true, .user = s("asa"), .password = s("hemligt")}));
    const QDir outgoing(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + s("/KIRO/outgoing"));
    const qsizetype foldersBefore = outgoing.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();

    // The user sets up the server in the options, as anyone would.
    m_script.expect(s("DlgOptMail"), [&](QDialog& d) {
        auto& dialog = dynamic_cast<TDlgOptMail&>(d);
        QTest::mouseClick(dialog.showDialog(), Qt::LeftButton, {}, QPoint(4, dialog.showDialog()->height() / 2));
        QTest::keyClicks(dialog.server(), s("127.0.0.1"));
        dialog.port()->selectAll();
        QTest::keyClicks(dialog.port(), QString::number(server.port()));
        QTest::keyClicks(dialog.user(), s("asa"));
        QTest::keyClicks(dialog.caFile(), server.certificate());
        EXPECT_EQ(dialog.security()->currentText(), s("STARTTLS"));
        kiro::test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuOptionsMail"));
    EXPECT_TRUE(m_script.done());
    EXPECT_FALSE(settings().file().readBool(s("Mail"), s("ShowDialog"), true));
    EXPECT_EQ(settings().file().readInteger(s("Mail"), s("Port"), 0), server.port());

    QTreeWidgetItem* node = project(s("Provköping DH network pumps"));
    clickNode(node);
    m_script.expect(s("DlgInput"), [](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(s("Input"));
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, s("hemligt"));
        kiro::test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuProjectSendPurchaseOrder"));
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();

    // Nothing went to the compose window; three messages reached the server,
    // each to its supplier with the same transfer file.
    EXPECT_TRUE(mails().isEmpty());
    const QList<MailServer::Received> got = server.received();
    ASSERT_EQ(got.size(), 3);
    const char* addresses[] = {"orders@zek-dem.example", "orders@zek-iem.example", "orders@example-gauge.example"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].envelope[s("to")].toVariant().toStringList(), QStringList{s(addresses[i])});
        EXPECT_TRUE(got[i].envelope[s("authenticated")].toBool());
        EXPECT_TRUE(got[i].message.contains(".KIRO_PRJ"));
    }
    // The same transfer file in each, whole.
    auto attachment = [](const QByteArray& message) {
        const qsizetype at = message.indexOf("filename*=");
        const qsizetype begin = message.indexOf("\r\n\r\n", at) + 4;
        return QByteArray::fromBase64(message.mid(begin, message.indexOf("\r\n--", begin) - begin).replace("\r\n", ""));
    };
    const QByteArray file = attachment(got[0].message);
    EXPECT_TRUE(file.startsWith("%%KIRO\r\n"));
    EXPECT_EQ(attachment(got[1].message), file);
    EXPECT_EQ(attachment(got[2].message), file);
    // The password went nowhere but to the server.
    QFile ini(m_ws.workIni());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("hemligt"));
    // Sent directly, the file is read by nobody later: its folder is gone.
    EXPECT_EQ(outgoing.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), foldersBefore);

    // The project itself still opens the compose window, as it asks for one.
    chooseMenu(s("MenuProjectSendAsEmail"));
    EXPECT_EQ(mails().size(), 1);
    EXPECT_EQ(server.received().size(), 3);
    expectPagesShowSelection();
}

TEST_F(MailTest, DirectSendingStopsAtARefusedSupplierAndASupplierWithoutAddressGetsTheComposeWindow)
{
    MailServer server;
    ASSERT_TRUE(server.start({.refuse = {s("orders@zek-iem.example")}}));
    IniFile& ini = settings().file();
    ini.writeBool(s("Mail"), s("ShowDialog"), false);
    ini.writeString(s("Mail"), s("Server"), s("127.0.0.1"));
    ini.writeInteger(s("Mail"), s("Port"), server.port());
    ini.writeString(s("Mail"), s("Security"), s("None"));
    clickNode(project(s("Provköping DH network pumps")));

    // The second supplier's server refuses: the third gets nothing, and the user is told who got theirs.
    m_script.expectPlainMessage(s("A recipient did not appear in the address list; no message was sent.\nServer 127.0.0.1:%1")
                                    .arg(server.port()));
    m_script.expectMessage(s("stopped at IEM. Sent before it: DEM."), MsgCodeOK);
    chooseMenu(s("MenuProjectSendPurchaseOrder"));
    EXPECT_TRUE(m_script.done());
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].envelope[s("to")].toVariant().toStringList(), QStringList{s("orders@zek-dem.example")});
    expectPagesShowSelection();

    // Without an address, IEM's order opens in the compose window; the others go directly.
    {
        db::Query q(data().database(s("DatabaseAddress")), s("UPDATE Suppliers SET EMail1 = '' WHERE ID = 'IEM'"));
        q.execSql();
    }
    chooseMenu(s("MenuProjectSendPurchaseOrder"));
    EXPECT_TRUE(m_script.done());
    const QList<MailServer::Received> got = server.received();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1].envelope[s("to")].toVariant().toStringList(), QStringList{s("orders@zek-dem.example")});
    EXPECT_EQ(got[2].envelope[s("to")].toVariant().toStringList(), QStringList{s("orders@example-gauge.example")});
    const QList<QJsonObject> composed = mails();
    ASSERT_EQ(composed.size(), 1);
    EXPECT_TRUE(strings(composed[0][s("to")]).isEmpty());
    EXPECT_TRUE(composed[0][s("subject")].toString().startsWith(s("KIRO - Purchase order (IEM): ")));
    // The compose window's client reads the file later: it is still there.
    const QStringList attached = strings(composed[0][s("attachments")]);
    ASSERT_EQ(attached.size(), 1);
    QString original = QUrl::fromPercentEncoding(attached[0].toUtf8());
    if (original.startsWith(s("file://")))
        original = original.mid(7);
    EXPECT_TRUE(QFileInfo::exists(original)) << original.toStdString();
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
