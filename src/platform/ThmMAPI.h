#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kiro {

// Mail as the simple-MAPI component offered it: recipients, subject, body and
// attachments handed to a transport, with MAPI's result texts. The transport
// here is the desktop mail client's compose window (xdg-email), in which the
// user reviews and sends the message. Direct sending over SMTP is not built
// yet: a message that would go out without the compose window is refused
// with the missing-transport text.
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

private:
    int compose(const QStringList& to, const QStringList& cc, const QStringList& bcc, QString& detail);

    bool m_loggedOn = false;
    int m_handOverMs = 5000;
};

// The folder a message's attachment is kept in until the mail client has
// read it: the user's cache, "KIRO/outgoing/<unique>/". Start-up clears
// folders older than seven days (ClearOutgoingMail).
QString NewOutgoingMailFolder();
void ClearOutgoingMail();

} // namespace kiro
