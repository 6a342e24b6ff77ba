/*
 * Sends the mail described by Recipients, Subject, Message, Attachments and Options, either
 * directly over SMTP or by handing it to a desktop mail client started through xdg-email. Send()
 * checks each recipient entry and each attachment first. When no dialog is wanted and there is a
 * To recipient it sends directly; otherwise compose() hands the mail over. Direct sending logs on
 * lazily: smtpLogon() takes the password from this run, the desktop secret store or a prompt, then
 * creates an SmtpSession that is reused until setSmtp() changes the login or Logoff() ends it.
 * Problems are shown as messages and the call returns false.
 */
#include "platform/ThmMAPI.h"

#include "core/Messages.h"
#include "core/Settings.h"
#include "platform/SecretStore.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

namespace kiro {

namespace {

const char* const kMissingTransport =
    "No mail program (xdg-email) or SMTP server is set up, so nothing can be sent. Install a mail program or set up "
    "a server under Options - E-mail and export.";

QString sendText(int result)
{
    // Texts keyed by the result codes that BuildMailMessage, SmtpResult and compose() produce; any
    // other code gets the generic line.
    switch (result) {
    case 2: return QStringLiteral("One or more unspecified errors occurred; no message was sent.");
    case 3:
        return QStringLiteral("There was no default logon, and the user failed to log on successfully when the logon "
                              "dialog box was displayed. No message was sent.");
    case 5: return QStringLiteral("There was insufficient memory to proceed. No message was sent.");
    case 9: return QStringLiteral("There were too many file attachments; no message was sent.");
    case 10: return QStringLiteral("There were too many recipients; no message was sent.");
    case 11: return QStringLiteral("The specified attachment was not found; no message was sent.");
    case 12: return QStringLiteral("The specified attachment could not be open; no message was sent.");
    case 14: return QStringLiteral("A recipient did not appear in the address list; no message was sent.");
    case 15:
        return QStringLiteral("The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent.");
    case 18: return QStringLiteral("The text in the message was too large to sent; the message was not sent.");
    case 21:
        return QStringLiteral("A recipient matched more than one of the recipient descriptor structures and "
                              "MAPI_DIALOG was not set. No message was sent.");
    default: return QStringLiteral("Unable to send message!");
    }
}

// Entries joined with ";" and split again: one entry may hold several.
QStringList entries(const QStringList& list)
{
    // "a@b;c@d" and "e@f" give "a@b", "c@d" and "e@f". Empty pieces from ";;" come through here
    // and are skipped by the caller.
    return list.join(u';').split(u';');
}

QString outgoingRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/KIRO/outgoing");
}

// Clients that were still busy when the message counted as handed over.
// They are never stopped: not deleted while running, not waited for at exit.
void keepRunning(QProcess* client)
{
    // Without a parent the client is not deleted along with its owner; deleteLater on its own
    // finished() signal frees it later.
    client->setParent(nullptr);
    QObject::connect(client, &QProcess::finished, client, &QObject::deleteLater);
}

} // namespace

ThmMAPI::ThmMAPI(QObject* parent)
    : QObject(parent)
{
}

ThmMAPI::~ThmMAPI()
{
    if (m_loggedOn)
        Logoff();
}

SmtpSettings ReadSmtpSettings(const QString& defaultFrom)
{
    SmtpSettings smtp;
    smtp.from = defaultFrom;
    // Without an open settings file only the sender is set; the server stays empty, so isSetUp()
    // is false.
    if (!settings().isOpen())
        return smtp;
    const IniFile& ini = settings().file();
    const QString section = QStringLiteral("Mail");
    smtp.server = ini.readString(section, QStringLiteral("Server")).trimmed();
    smtp.port = ini.readInteger(section, QStringLiteral("Port"), 587);
    const QString security = ini.readString(section, QStringLiteral("Security"), QStringLiteral("STARTTLS")).trimmed();
    // The match is case-insensitive on "TLS" or "None"; any other value, including a typo, means
    // STARTTLS.
    smtp.security = security.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0 ? SmtpSettings::Security::Tls
        : security.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0      ? SmtpSettings::Security::None
                                                                                  : SmtpSettings::Security::StartTls;
    smtp.user = ini.readString(section, QStringLiteral("User")).trimmed();
    const QString from = ini.readString(section, QStringLiteral("From")).trimmed();
    if (!from.isEmpty())
        smtp.from = from;
    smtp.caFile = ini.readString(section, QStringLiteral("CAFile")).trimmed();
    smtp.timeoutSeconds = ini.readInteger(section, QStringLiteral("Timeout"), 30);
    return smtp;
}

void ThmMAPI::setSmtp(const SmtpSettings& settings)
{
    // Server, port, user and security identify a login. When any of them changes, the session and
    // the password are dropped, so the next logon looks the password up under the new secret key.
    const bool sameLogin = settings.server == m_smtp.server && settings.port == m_smtp.port &&
        settings.user == m_smtp.user && settings.security == m_smtp.security;
    if (!sameLogin) {
        m_session.reset();
        m_password.clear();
        m_havePassword = false;
    } else if (m_session && (settings.from != m_smtp.from || settings.caFile != m_smtp.caFile ||
                             settings.timeoutSeconds != m_smtp.timeoutSeconds)) {
        m_session.reset();
    }
    m_smtp = settings;
}

QString ThmMAPI::secretKey() const
{
    return QStringLiteral("smtp:%1@%2").arg(m_smtp.user, m_smtp.serverName());
}

bool ThmMAPI::smtpLogon()
{
    if (m_session)
        return true;
    // SmtpSession never sets credentials without TLS, so this setup is refused here with a message
    // instead of failing at login.
    if (!m_smtp.user.isEmpty() && m_smtp.security == SmtpSettings::Security::None) {
        ShowPlainMessage(QStringLiteral("The mail server %1 is set up with a user name but without TLS. KIRO sends no "
                                        "password over a connection that is not encrypted: choose STARTTLS or TLS "
                                        "under Options - E-mail and export.")
                             .arg(m_smtp.serverName()));
        return false;
    }
    // The password is looked for in this order: held from this run, then the secret store, then
    // the prompt callback.
    if (!m_smtp.user.isEmpty() && !m_havePassword) {
        if (const std::optional<QString> stored = ReadSecret(secretKey())) {
            m_password = *stored;
        } else {
            QString password;
            const QString prompt =
                QStringLiteral("Password of %1 on the mail server %2:").arg(m_smtp.user, m_smtp.serverName());
            // When no prompt is installed, the logon is treated as canceled.
            if (!m_passwordPrompt || !m_passwordPrompt(prompt, password)) {
                ShowPlainMessage(
                    QStringLiteral("The user canceled the logon dialog box. No session handle was returned."));
                return false;
            }
            m_password = password;
            // Kept by the desktop's secret store when there is one; otherwise
            // held for this run only.
            WriteSecret(secretKey(), m_password);
        }
        // Set even when the store could not keep the password, so this run does not ask twice.
        m_havePassword = true;
    }
    // When no user is set, the password stays empty and SmtpSession sends no credentials.
    m_session = std::make_unique<SmtpSession>(m_smtp, m_password);
    return true;
}

bool ThmMAPI::sendDirect(const QStringList& to, const QStringList& cc, const QStringList& bcc)
{
    if (!smtpLogon())
        return false;
    MailMessage message;
    message.from = m_smtp.from;
    message.to = to;
    message.cc = cc;
    message.subject = Subject;
    // Lines are joined with LF; BuildMailMessage turns them into CRLF.
    message.body = Message.join(u'\n');
    message.attachments = Attachments;
    QString error;
    int readResult = 0;
    const QByteArray bytes = BuildMailMessage(message, &error, &readResult);
    // The result is empty only when an attachment could not be read, and readResult (11 or 12)
    // picks the text.
    if (bytes.isEmpty()) {
        ShowPlainMessage(sendText(readResult) + u'\n' + error);
        return false;
    }
    // Bcc addresses go only into the envelope, never into a header.
    const SmtpResult result = m_session->send(m_smtp.from, to + cc + bcc, bytes);
    if (result.code == 0) {
        m_lastSentDirectly = true;
        return true;
    }
    if (result.code == 3) {
        // A refused login forgets the password, so the next try asks again.
        m_session.reset();
        m_password.clear();
        m_havePassword = false;
        // The stored password is removed as well, so the store does not offer the refused one
        // again.
        DeleteSecret(secretKey());
    }
    ShowPlainMessage(sendText(result.code) + u'\n' + result.cause);
    return false;
}

QString ThmMAPI::GetDefaultMAPIProfile()
{
    // There are no mail profiles here; the result is always empty.
    return {};
}

QString ThmMAPI::composeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

bool ThmMAPI::IsAddress(const QString& entry)
{
    // A bare address is a single '@' with no spaces, brackets, commas, semicolons or quotes around
    // it. A named address is any text without brackets or line breaks, followed by such an address
    // in angle brackets.
    static const QRegularExpression address(QStringLiteral("^[^\\s<>@,;\"]+@[^\\s<>@,;\"]+$"));
    static const QRegularExpression named(QStringLiteral("^[^<>\\r\\n]*<([^\\s<>@,;\"]+@[^\\s<>@,;\"]+)>$"));
    const QString e = entry.trimmed();
    // trimmed() removes only outer whitespace; a CR or LF inside the entry could start a header
    // line of its own.
    if (e.contains(u'\r') || e.contains(u'\n'))
        return false;
    return address.match(e).hasMatch() || named.match(e).hasMatch();
}

bool ThmMAPI::Logon()
{
    if (m_loggedOn)
        return true;
    // Logon only checks that some transport exists; it opens no connection.
    if (composeProgram().isEmpty() && !m_smtp.isSetUp()) {
        ShowPlainMessage(QString::fromLatin1(kMissingTransport));
        return false;
    }
    m_loggedOn = true;
    return true;
}

void ThmMAPI::Logoff()
{
    // Ends the run's login to the mail server; the password stays known.
    m_session.reset();
    m_loggedOn = false;
}

bool ThmMAPI::Send()
{
    // Reset first, so that after Send() a caller can tell whether this message went out directly.
    m_lastSentDirectly = false;
    QStringList to, cc, bcc;
    const std::pair<const QStringList*, QStringList*> lists[] = {
        {&Recipients.Receiver, &to}, {&Recipients.CC, &cc}, {&Recipients.BCC, &bcc}};
    // An entry that cannot be resolved is reported, but the send goes on with the other entries.
    for (const auto& [from, into] : lists) {
        for (const QString& raw : entries(*from)) {
            const QString entry = raw.trimmed();
            if (entry.isEmpty())
                continue;
            if (IsAddress(entry)) {
                *into << entry;
                continue;
            }
            ShowPlainMessage(QStringLiteral("The recipient requested has not or could not be resolved to a unique "
                                            "address list entry.\n") +
                             entry);
        }
    }
    for (const QString& file : Attachments) {
        const QFileInfo info(file);
        // A missing attachment gives 11 and an unreadable one gives 12; either stops the send
        // before any transport is tried.
        const int result = !info.exists() ? 11 : !info.isReadable() ? 12 : 0;
        if (result != 0) {
            ShowPlainMessage(sendText(result));
            return false;
        }
    }
    // Without a dialog and with at least one To address, the only transport is direct SMTP; with a
    // dialog, or with no To address, the mail client composes the mail.
    if (!Options.ShowDialog && !to.isEmpty()) {
        if (m_smtp.isSetUp())
            return sendDirect(to, cc, bcc);
        // Rather than open a window the caller did not ask for.
        ShowPlainMessage(QString::fromLatin1(kMissingTransport));
        return false;
    }
    QString detail;
    // compose() returns 0 when the mail was handed over, a negative value when no client could be
    // used, and otherwise a code for sendText().
    const int result = compose(to, cc, bcc, detail);
    if (result == 0)
        return true;
    if (result < 0) {
        ShowPlainMessage(QString::fromLatin1(kMissingTransport));
        return false;
    }
    ShowPlainMessage(detail.isEmpty() ? sendText(result) : sendText(result) + u'\n' + detail);
    return false;
}

int ThmMAPI::compose(const QStringList& to, const QStringList& cc, const QStringList& bcc, QString& detail)
{
    const QString program = composeProgram();
    if (program.isEmpty())
        return -1;
    // --utf8 first: without it, under a C locale, the subject is cut at its
    // first letter outside ASCII, and the exit code still says success.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), Subject, QStringLiteral("--body"),
                     Message.join(u'\n')};
    for (const QString& c : cc)
        args << QStringLiteral("--cc") << c;
    for (const QString& b : bcc)
        args << QStringLiteral("--bcc") << b;
    for (const QString& file : Attachments)
        args << QStringLiteral("--attach") << QFileInfo(file).absoluteFilePath();
    // The To addresses come last, as plain arguments after the options.
    args << to;

    // Parented to this object, so it is freed along with it unless keepRunning() takes it over.
    auto* client = new QProcess(this);
    client->setProgram(program);
    client->setArguments(args);
    QEventLoop loop;
    bool finished = false;
    bool failedToStart = false;
    connect(client, &QProcess::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    connect(client, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    // If the client is still running after m_handOverMs, the loop ends anyway and the mail counts
    // as handed over.
    QTimer::singleShot(m_handOverMs, &loop, &QEventLoop::quit);
    client->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (failedToStart) {
        client->deleteLater();
        return -1;
    }
    if (!finished) {
        // Still busy with a client it has just started: handed over.
        client->disconnect(&loop);
        keepRunning(client);
        return 0;
    }
    // A crash counts as exit code 1 and so ends up as result 2.
    const int code = client->exitStatus() == QProcess::NormalExit ? client->exitCode() : 1;
    detail = QString::fromLocal8Bit(client->readAllStandardError()).trimmed().left(400);
    client->deleteLater();
    // Exit code 0 gives 0, 2 gives 11, 5 gives 12, and 3 gives -1, which Send() reports as no
    // transport; any other code gives 2.
    switch (code) {
    case 0: detail.clear(); return 0;
    case 2: return 11;
    case 5: return 12;
    case 3: return -1; // no mail program
    default: return 2;
    }
}

QString NewOutgoingMailFolder()
{
    const QString folder =
        outgoingRoot() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    return folder;
}

void ClearOutgoingMail()
{
    // Folders last changed more than seven days ago are removed with their content; newer ones are
    // kept.
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-7);
    QDir root(outgoingRoot());
    for (const QFileInfo& folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder.lastModified() < cutoff)
            QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

} // namespace kiro
