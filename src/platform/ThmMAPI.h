#pragma once

#include "platform/SmtpMail.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kiro {

// Mail as the simple-MAPI component offered it: recipients, subject, body and
// attachments handed to a transport, with MAPI's result texts. Two
// transports: the desktop mail client's compose window (xdg-email), in which
// the user reviews and sends the message, and direct sending over SMTP for a
// message that needs no dialog and has a resolved receiver.
//
// Main thread only. Sending returns once the client has taken the message or
// after a few seconds, whichever comes first; the window keeps painting
// meanwhile, and a client still running is neither waited for nor stopped.
class ThmMAPI : public QObject {
    Q_OBJECT
public:
    struct ThmRecipients {
        QStringList Receiver;
        QStringList CC;
        QStringList BCC;
    };
    struct ThmMAPIOptions {
        bool ShowDialog = false;
    };

    explicit ThmMAPI(QObject* parent = nullptr);
    ~ThmMAPI() override;

    QString Profile;
    QString Password;
    ThmRecipients Recipients;
    ThmMAPIOptions Options;
    QString Subject;
    QStringList Message;
    QStringList Attachments;

    bool Logon();
    void Logoff();
    bool Send();
    bool loggedOn() const { return m_loggedOn; }

    // Empty: the mail settings of KIRO.INI stand for the profile.
    static QString GetDefaultMAPIProfile();

    // Whether an entry is an address a message can go to: "a@b" or
    // "Name <a@b>", without line breaks.
    static bool IsAddress(const QString& entry);
    // The program that opens the compose window; empty when there is none.
    static QString composeProgram();
    // How long a client may keep the call before the message counts as
    // handed over (it may wait for a client it has just started).
    void setHandOverMs(int ms) { m_handOverMs = ms; }

    // The mail server for direct sending; a change ends the current login.
    void setSmtp(const SmtpSettings& settings);
    const SmtpSettings& smtp() const { return m_smtp; }
    // Asks for the server's password; false when the user cancelled. The
    // password is asked once per run when the desktop keeps no secrets.
    using PasswordPrompt = std::function<bool(const QString& prompt, QString& password)>;
    void setPasswordPrompt(PasswordPrompt prompt) { m_passwordPrompt = std::move(prompt); }
    // Whether the last successful Send went out over SMTP (the caller may
    // then delete the attachment: no client reads it later).
    bool lastSentDirectly() const { return m_lastSentDirectly; }

private:
    int compose(const QStringList& to, const QStringList& cc, const QStringList& bcc, QString& detail);
    bool sendDirect(const QStringList& to, const QStringList& cc, const QStringList& bcc);
    bool smtpLogon();
    QString secretKey() const;

    bool m_loggedOn = false;
    int m_handOverMs = 5000;
    SmtpSettings m_smtp;
    PasswordPrompt m_passwordPrompt;
    QString m_password; // held for the run only
    bool m_havePassword = false;
    std::unique_ptr<SmtpSession> m_session;
    bool m_lastSentDirectly = false;
};

// The [Mail] settings of KIRO.INI; `defaultFrom` stands in for an empty
// From (the user's own address).
SmtpSettings ReadSmtpSettings(const QString& defaultFrom);

// The folder a message's attachment is kept in until the mail client has
// read it: the user's cache, "KIRO/outgoing/<unique>/". Start-up clears
// folders older than seven days (ClearOutgoingMail).
QString NewOutgoingMailFolder();
void ClearOutgoingMail();

} // namespace kiro
