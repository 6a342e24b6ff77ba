#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace kiro::test {

// A real SMTP server on 127.0.0.1 and a free port for one test
// (tests/support/smtp_server.py on aiosmtpd), stopped by the destructor.
// start() fails the test when the server does not come up.
class MailServer {
public:
    struct Options {
        bool startTls = false;
        bool implicitTls = false;
        QString user;     // with password: AUTH required
        QString password;
        QStringList refuse; // recipients answered 550
        QStringList busy;   // recipients answered 452
        int maxSize = 0;
    };

    MailServer() = default;
    ~MailServer();
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;

    bool start(const Options& options);
    void stop();
    int port() const { return m_port; }
    // The certificate the server shows (for localhost and 127.0.0.1), made
    // for this test; the client trusts it only when told so.
    QString certificate() const { return m_dir.filePath(QStringLiteral("cert.pem")); }

    struct Received {
        QJsonObject envelope; // from, to, authenticated
        QByteArray message;
    };
    QList<Received> received() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace kiro::test
