#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kiro {

// A message as it goes over the wire: RFC 5322 headers, a plain-text body
// and attachments in a multipart/mixed body. Blind copies are left out of
// the headers; they only go into the envelope.
struct MailMessage {
    QString from;       // "Name <a@b>" or "a@b"
    QStringList to;
    QStringList cc;
    QString subject;
    QString body;
    QStringList attachments; // paths
};

// The bytes of the message. Header values lose their CR and LF (so no value
// can add a header of its own), a subject outside ASCII is an RFC 2047
// encoded word, an attachment's name outside ASCII an RFC 2231 parameter.
// Empty with `error` set when an attachment cannot be read.
QByteArray BuildMailMessage(const MailMessage& message, QString* error = nullptr, int* mapiResult = nullptr);

// The bare address of "Name <a@b>" or "a@b".
QString MailAddressOf(const QString& entry);

// The [Mail] settings of KIRO.INI for direct sending.
struct SmtpSettings {
    enum class Security { StartTls, Tls, None };
    QString server;
    int port = 587;
    Security security = Security::StartTls;
    QString user;
    QString from;
    QString caFile;
    int timeoutSeconds = 30;

    bool isSetUp() const { return !server.isEmpty() && !from.isEmpty(); }
    // "host:port", as messages name the server.
    QString serverName() const;
};

// What a send came to, as simple MAPI's result codes: 0 sent, 2 general
// failure, 3 login refused, 10 too many recipients (452), 14 recipient
// refused, 18 message too large. `cause` is one line naming the server and
// what went wrong.
struct SmtpResult {
    int code = 0;
    QString cause;
};

// One login to a mail server. The connection stays open between messages of
// a run and is closed by the destructor. Sending runs on a worker thread;
// the caller's event loop keeps running (no user input) meanwhile, so the
// window keeps painting.
class SmtpSession {
public:
    SmtpSession(const SmtpSettings& settings, const QString& password);
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    SmtpResult send(const QString& from, const QStringList& recipients, const QByteArray& message);

    const SmtpSettings& settings() const { return m_settings; }

private:
    struct Handle;
    SmtpSettings m_settings;
    QString m_password;
    std::unique_ptr<Handle> m_handle;
};

} // namespace kiro
