// Direct sending to a real mail server on this machine: what arrives, and
// what each refusal tells the user.

#include "core/Messages.h"
#include "core/Settings.h"
#include "dialogs/OptMail.h"
#include "platform/SmtpMail.h"
#include "platform/ThmMAPI.h"
#include "support/MailServer.h"
#include "support/RecordingInteraction.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiro::test {
namespace {

// Converts UTF-8 literals such as the Swedish names below into QString.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The header's value with continuation lines joined and encoded words decoded.
QString header(const QByteArray& message, const char* name)
{
    // Only the header block, up to the first empty line, is searched.
    const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    const QByteArray prefix = QByteArray(name) + ": ";
    // The name must start a line, so looking for Subject does not match inside a header such as
    // X-Subject.
    const qsizetype at = head.startsWith(prefix) ? 0 : head.indexOf("\r\n" + prefix);
    if (at < 0)
        return {};
    // Skips the CRLF as well as the name when the header is not the first line.
    const qsizetype begin = at == 0 ? prefix.size() : at + 2 + prefix.size();
    qsizetype end = begin;
    // A CRLF followed by a space continues the header; e.g. "Subject: A\r\n B\r\nTo: x" gives
    // "A\r\n B", which becomes "A B" below.
    while (true) {
        end = head.indexOf("\r\n", end);
        // A CRLF at the very end of the block, or none at all, also ends the value.
        if (end < 0 || end + 2 >= head.size() || head.at(end + 2) != ' ') {
            end = end < 0 ? head.size() : end;
            break;
        }
        end += 2;
    }
    QString value = QString::fromUtf8(head.mid(begin, end - begin)).replace(s("\r\n "), s(" "));
    // Matches UTF-8 base64 encoded words; whitespace after one is swallowed only when another
    // encoded word follows, so adjacent encoded words join without a space.
    static const QRegularExpression word(s("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?=(\\s+(?==\\?))?"));
    QString decoded;
    qsizetype last = 0;
    for (auto it = word.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Text between encoded words is copied as it is.
        decoded += value.mid(last, m.capturedStart() - last);
        decoded += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        last = m.capturedEnd();
    }
    return decoded + value.mid(last);
}

// The base64 content of the part whose headers contain `marker`.
QByteArray partContent(const QByteArray& message, const QByteArray& marker)
{
    const qsizetype at = message.indexOf(marker);
    if (at < 0)
        return {};
    // The part's content starts after its own empty line and ends before the next boundary line;
    // its line breaks are removed before base64 decoding.
    const qsizetype begin = message.indexOf("\r\n\r\n", at) + 4;
    const qsizetype end = message.indexOf("\r\n--", begin);
    return QByteArray::fromBase64(message.mid(begin, end - begin).replace("\r\n", ""));
}

// Fixture that builds a message with one attachment and reads back the messages the user would
// have been shown.
class SmtpMailTest : public ::testing::Test {
protected:
    SmtpSettings settingsFor(const MailServer& server, SmtpSettings::Security security)
    {
        SmtpSettings smtp;
        // The loopback address with the local MailServer's port; the server's certificate is given
        // as CA so that TLS verification can succeed.
        smtp.server = s("127.0.0.1");
        smtp.port = server.port();
        smtp.security = security;
        smtp.from = s("Åsa Säljare <asa@kiro.example>");
        smtp.caFile = server.certificate();
        smtp.timeoutSeconds = 10;
        return smtp;
    }

    // A message to `to` with one attachment, sent directly.
    bool send(ThmMAPI& mapi, const QStringList& to, const QStringList& bcc = {})
    {
        // The recipients are reset first, so lists from an earlier call do not carry over.
        mapi.Recipients = {};
        mapi.Recipients.Receiver = to;
        mapi.Recipients.BCC = bcc;
        // The subject carries a CRLF followed by a Bcc line; the first test checks that it never
        // becomes a header.
        mapi.Subject = s("KIRO - Purchase order (DEM): Provköping DH network pumps\r\nBcc: evil@example");
        mapi.Message = {s("Hej,"), s("bifogat.")};
        mapi.Attachments = {m_attachment};
        mapi.Options.ShowDialog = false;
        return mapi.Send();
    }

    void SetUp() override
    {
        // No desktop secret store: passwords are asked, and nothing of the
        // tester's own keyring is read or written.
        m_oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kiro-test-bus");
        // A name with a non-ASCII letter and spaces, so the attachment's file name must be
        // encoded, as the first test checks.
        m_attachment = m_dir.filePath(s("Provköping DH 2.KIRO_PRJ"));
        QFile file(m_attachment);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 5000 bytes of 0x7f and a UTF-8 letter make content that must come back byte for byte
        // through base64; it is also larger than the 1000-byte limit of the size case.
        m_content = QByteArray("%%KIRO\r\n") + QByteArray(5000, '\x7f') + "\xc3\xa5\r\n";
        file.write(m_content);
    }

    void TearDown() override { qputenv("DBUS_SESSION_BUS_ADDRESS", m_oldBus); }

    QByteArray m_oldBus;
    // The messages shown during a test are read back and cleared through it.
    RecordingInteraction m_messages;
    QTemporaryDir m_dir;
    QString m_attachment;
    QByteArray m_content;
};

TEST_F(SmtpMailTest, AMessageArrivesWholeOverStartTlsWithLoginAndBlindCopiesOnlyInTheEnvelope)
{
    MailServer server;
    // This server wants STARTTLS and a login as asa.
    ASSERT_TRUE(server.start({.startTls = true, .user = s("asa"), .password = s("hemligt")}));
    ThmMAPI mapi;
    SmtpSettings smtp = settingsFor(server, SmtpSettings::Security::StartTls);
    smtp.user = s("asa");
    mapi.setSmtp(smtp);
    int asked = 0;
    // The prompt must name the server and port, and it is counted: two messages in one logon ask
    // only once.
    mapi.setPasswordPrompt([&](const QString& prompt, QString& password) {
        ++asked;
        EXPECT_TRUE(prompt.contains(s("127.0.0.1:%1").arg(server.port())));
        password = s("hemligt");
        return true;
    });
    ASSERT_TRUE(mapi.Logon());
    ASSERT_TRUE(send(mapi, {s("Orders <orders@zek-dem.example>")}, {s("archive@kiro.example")}))
        << m_messages.messages().join(u'\n').toStdString();
    ASSERT_TRUE(send(mapi, {s("orders@zek-iem.example")}));
    EXPECT_TRUE(mapi.lastSentDirectly());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_messages.messages().isEmpty());

    const QList<MailServer::Received> got = server.received();
    ASSERT_EQ(got.size(), 2);
    const QByteArray& m = got[0].message;
    // The envelope uses the bare sender address and includes the blind copy, while the message
    // text never contains it.
    EXPECT_TRUE(got[0].envelope[s("authenticated")].toBool());
    EXPECT_EQ(got[0].envelope[s("from")].toString(), s("asa@kiro.example"));
    EXPECT_EQ(got[0].envelope[s("to")].toVariant().toStringList(),
              (QStringList{s("orders@zek-dem.example"), s("archive@kiro.example")}));
    // The line break of the subject is gone, and with it the header it tried to add.
    EXPECT_EQ(header(m, "Subject"),
              s("KIRO - Purchase order (DEM): Provköping DH network pumpsBcc: evil@example"));
    EXPECT_FALSE(m.contains("\r\nBcc:"));
    EXPECT_FALSE(m.contains("archive@kiro.example"));
    EXPECT_EQ(header(m, "From"), s("Åsa Säljare <asa@kiro.example>"));
    // The display name of the recipient comes out quoted in the To header.
    EXPECT_EQ(header(m, "To"), s("\"Orders\" <orders@zek-dem.example>"));
    EXPECT_FALSE(header(m, "Date").isEmpty());
    EXPECT_TRUE(header(m, "Message-ID").endsWith(s("@kiro.example>")));
    // The file name as an RFC 2231 value: ö is the UTF-8 bytes C3 B6 and a space is %20.
    EXPECT_TRUE(m.contains("filename*=UTF-8''Provk%C3%B6ping%20DH%202.KIRO_PRJ"));
    EXPECT_EQ(partContent(m, "filename*="), m_content);
    // The message lines are joined with CRLF.
    EXPECT_EQ(QString::fromUtf8(partContent(m, "text/plain")), s("Hej,\r\nbifogat."));
}

TEST_F(SmtpMailTest, EachRefusalGivesItsResultTextAndNamesTheServer)
{
    // A null text means the message is expected to be sent; otherwise it is the start of the first
    // message line and cause must appear in the second.
    const struct {
        const char* name;
        MailServer::Options server;
        SmtpSettings::Security security;
        bool trustCertificate;
        const char* to;
        const char* text;  // the result text
        const char* cause; // in the line after it
    } cases[] = {
        {"refused recipient", {.refuse = {s("nobody@zek-dem.example")}}, SmtpSettings::Security::None, true,
         "nobody@zek-dem.example", "A recipient did not appear in the address list", "550"},
        {"too many recipients", {.busy = {s("full@zek-dem.example")}}, SmtpSettings::Security::None, true,
         "full@zek-dem.example", "There were too many recipients", "452"},
        {"too large", {.maxSize = 1000}, SmtpSettings::Security::None, true, "orders@zek-dem.example",
         "The text in the message was too large", "552"},
        {"untrusted certificate", {.startTls = true}, SmtpSettings::Security::StartTls, false,
         "orders@zek-dem.example", "One or more unspecified errors occurred", "certificate"},
        {"server wants TLS, none set", {.startTls = true}, SmtpSettings::Security::None, true,
         "orders@zek-dem.example", "One or more unspecified errors occurred", "530"},
        {"implicit TLS, sent", {.implicitTls = true}, SmtpSettings::Security::Tls, true, "orders@zek-dem.example",
         nullptr, nullptr},
    };
    // Each case gets its own server, so nothing received in one case is counted in another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailServer server;
        ASSERT_TRUE(server.start(c.server));
        ThmMAPI mapi;
        SmtpSettings smtp = settingsFor(server, c.security);
        // Without the CA file the server's certificate cannot be verified, and the connection is
        // refused.
        if (!c.trustCertificate)
            smtp.caFile.clear();
        mapi.setSmtp(smtp);
        m_messages.clear();
        const bool sent = send(mapi, {s(c.to)});
        EXPECT_EQ(sent, c.text == nullptr);
        if (!c.text) {
            EXPECT_EQ(server.received().size(), 1);
            continue;
        }
        ASSERT_EQ(m_messages.messages().size(), 1);
        // Exactly two lines: the result text, then a line naming the server and the cause, such as
        // an SMTP code or the certificate.
        const QStringList lines = m_messages.messages().first().split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(s(c.text))) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].contains(s("127.0.0.1:%1").arg(server.port()))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(s(c.cause), Qt::CaseInsensitive)) << lines[1].toStdString();
        EXPECT_TRUE(server.received().isEmpty());
    }
}

TEST_F(SmtpMailTest, LoginProblemsAskAgainAndNoPasswordGoesOutWithoutTls)
{
    MailServer server;
    ASSERT_TRUE(server.start({.startTls = true, .user = s("asa"), .password = s("hemligt")}));
    SmtpSettings smtp = settingsFor(server, SmtpSettings::Security::StartTls);
    smtp.user = s("asa");
    // The first answer is wrong and the second right, so two prompts are needed in all.
    QStringList answers{s("fel"), s("hemligt")};
    int asked = 0;
    ThmMAPI mapi;
    mapi.setSmtp(smtp);
    mapi.setPasswordPrompt([&](const QString&, QString& password) {
        ++asked;
        if (answers.isEmpty())
            return false;
        password = answers.takeFirst();
        return true;
    });
    // A refused login forgets the password: the next message asks again.
    EXPECT_FALSE(send(mapi, {s("orders@zek-dem.example")}));
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages()[0].startsWith(s("There was no default logon")));
    EXPECT_TRUE(send(mapi, {s("orders@zek-dem.example")}));
    EXPECT_EQ(asked, 2);

    // Cancel at the prompt is the logon's own cancel text; nothing goes out.
    ThmMAPI cancelled;
    cancelled.setSmtp(smtp);
    // A prompt that returns false stands for the user cancelling it.
    cancelled.setPasswordPrompt([](const QString&, QString&) { return false; });
    m_messages.clear();
    EXPECT_FALSE(send(cancelled, {s("orders@zek-dem.example")}));
    EXPECT_EQ(m_messages.messages(),
              QStringList{s("The user canceled the logon dialog box. No session handle was returned.")});

    // A user name without TLS is refused before anything is sent.
    ThmMAPI plain;
    // A user name with no encryption: the prompt fails the test if it is ever called.
    smtp.security = SmtpSettings::Security::None;
    plain.setSmtp(smtp);
    plain.setPasswordPrompt([&](const QString&, QString&) {
        ADD_FAILURE() << "asked for a password that would go out unencrypted";
        return false;
    });
    m_messages.clear();
    EXPECT_FALSE(send(plain, {s("orders@zek-dem.example")}));
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages()[0].contains(s("without TLS")));
    // The one message received is the one sent after the second prompt; neither the cancelled nor
    // the unencrypted attempt reached the server.
    EXPECT_EQ(server.received().size(), 1);
}

TEST_F(SmtpMailTest, NoServerListeningIsAGeneralFailureNamingTheServer)
{
    // A port nobody listens on: taken and released again.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    close(probe);
    // No user and no CA file, so the failure can only come from the connection.
    ThmMAPI mapi;
    SmtpSettings smtp;
    smtp.server = s("127.0.0.1");
    smtp.port = port;
    smtp.security = SmtpSettings::Security::None;
    smtp.from = s("asa@kiro.example");
    mapi.setSmtp(smtp);
    EXPECT_FALSE(send(mapi, {s("orders@zek-dem.example")}));
    ASSERT_EQ(m_messages.messages().size(), 1);
    EXPECT_TRUE(m_messages.messages()[0].startsWith(s("One or more unspecified errors occurred")));
    EXPECT_TRUE(m_messages.messages()[0].contains(s("127.0.0.1:%1").arg(port)));
}

TEST(MailOptionsTest, BadEntriesKeepTheDialogOpenAndNothingIsWrittenGoodOnesAreReadBack)
{
    TestWorkspace ws;
    settings().open(ws.workIni());
    ScriptedInteraction script;
    const struct {
        const char* field;
        const char* value;
        const char* message;
    } refused[] = {
        {"DlgOptMailEditServer", "smtp example.com", "is not the name of a mail server"},
        {"DlgOptMailEditFrom", "Åsa <asa@>", "is not an e-mail address"},
        {"DlgOptMailEditUser", "asa", "never sent without encryption"}, // with None chosen below
        {"DlgOptMailEditCAFile", "/nonexistent/ca.pem", "cannot be read"},
        {"DlgOptMailEditExportDir", "/nonexistent/exports", "does not exist"},
    };
    // Each entry is tried alone in a fresh dialog, with security set to None so that a user name
    // is refused.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.field);
        TDlgOptMail dialog;
        dialog.security()->setCurrentIndex(2); // None
        dialog.findChild<QLineEdit*>(s(c.field))->setText(QString::fromUtf8(c.value));
        script.expectMessage(s(c.message), MsgCodeOK);
        dialog.accept();
        // The dialog stays open and no Mail Server key is written.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(settings().file().hasKey(s("Mail"), s("Server")));
    }
    EXPECT_TRUE(script.done());

    TDlgOptMail dialog;
    dialog.showDialog()->setChecked(false);
    // The surrounding spaces are trimmed before the name is stored.
    dialog.server()->setText(s(" mail.kiro.example "));
    dialog.port()->setValue(465);
    // Index 1 is stored as Tls and shown as TLS when the dialog is opened again.
    dialog.security()->setCurrentIndex(1);
    dialog.user()->setText(s("asa"));
    dialog.exportDirectory()->setText(ws.tmpDir());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // From was left empty, so the address passed in is used as the sender.
    const SmtpSettings smtp = ReadSmtpSettings(s("asa@kiro.example"));
    EXPECT_EQ(smtp.server, s("mail.kiro.example"));
    EXPECT_EQ(smtp.port, 465);
    EXPECT_EQ(smtp.security, SmtpSettings::Security::Tls);
    EXPECT_EQ(smtp.user, s("asa"));
    EXPECT_EQ(smtp.from, s("asa@kiro.example")); // empty: the user's own address
    EXPECT_FALSE(settings().file().readBool(s("Mail"), s("ShowDialog"), true));
    EXPECT_EQ(settings().file().readString(s("Export"), s("Directory")), ws.tmpDir());
    TDlgOptMail reopened;
    EXPECT_EQ(reopened.security()->currentText(), s("TLS"));
    EXPECT_FALSE(reopened.showDialog()->isChecked());
    // Closes the settings opened at the start of this test.
    settings().close();
}

} // namespace
} // namespace kiro::test
