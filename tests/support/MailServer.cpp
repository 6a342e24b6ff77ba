/*
 * Runs the Python SMTP test server as a child process for one test and reads back what it stored.
 * start() makes a throwaway certificate with openssl when either TLS mode is asked for, turns the
 * options into command-line flags, then waits for the child's first output line, "PORT <n>", to
 * learn its port. received() reads numbered envelope and message files from the store folder
 * inside the same temporary directory the server was given. stop(), also run by the destructor,
 * ends the child.
 */
#include "support/MailServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kiro::test {

MailServer::~MailServer()
{
    // Stopping in the destructor body ends the child before m_dir, which holds its store and
    // certificate, is removed.
    stop();
}

bool MailServer::start(const Options& options)
{
    const QString cert = certificate();
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    if (options.startTls || options.implicitTls) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
        // A missing openssl also lands here, because waitForFinished returns false when the
        // process never started.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            ADD_FAILURE() << "openssl could not make the test certificate: "
                          << openssl.readAllStandardError().toStdString();
            return false;
        }
    }
    QStringList args{QStringLiteral(KIRO_TEST_SOURCE_DIR "/tests/support/smtp_server.py"), QStringLiteral("--store"),
                     m_dir.filePath(QStringLiteral("store"))};
    if (options.startTls)
        args << QStringLiteral("--starttls") << cert << key;
    if (options.implicitTls)
        args << QStringLiteral("--tls") << cert << key;
    if (!options.user.isEmpty())
        args << QStringLiteral("--auth") << options.user + u':' + options.password;
    for (const QString& r : options.refuse)
        args << QStringLiteral("--refuse") << r;
    for (const QString& b : options.busy)
        args << QStringLiteral("--busy") << b;
    if (options.maxSize > 0)
        args << QStringLiteral("--max-size") << QString::number(options.maxSize);
    // Debian's interpreter, which has the server module.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process.waitForStarted(10000)) {
        ADD_FAILURE() << "the test mail server did not start: " << m_process.errorString().toStdString();
        return false;
    }
    QByteArray line;
    // Output may arrive in pieces, so reading goes on until a newline has come; 15 s of silence or
    // the child's exit ends the loop with whatever arrived.
    while (!line.contains('\n') && m_process.waitForReadyRead(15000))
        line += m_process.readAllStandardOutput();
    if (!line.startsWith("PORT ")) {
        ADD_FAILURE() << "the test mail server did not come up: " << line.toStdString()
                      << m_process.readAllStandardError().toStdString();
        return false;
    }
    // Skips the five characters of "PORT ": "PORT 2525\n" gives 2525, while text that does not
    // parse gives 0, which start reports as failure.
    m_port = line.mid(5).trimmed().toInt();
    return m_port > 0;
}

void MailServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Closing the child's input comes first; kill follows only if the child has not ended within 5
    // s.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QList<MailServer::Received> MailServer::received() const
{
    QList<Received> list;
    const QDir store(m_dir.filePath(QStringLiteral("store")));
    // Numbering starts at 1, and the first number whose envelope or message is missing or
    // unreadable ends the list, so an absent store gives an empty list.
    for (int n = 1;; ++n) {
        QFile envelope(store.filePath(QStringLiteral("%1.json").arg(n)));
        QFile message(store.filePath(QStringLiteral("%1.eml").arg(n)));
        if (!envelope.open(QIODevice::ReadOnly) || !message.open(QIODevice::ReadOnly))
            break;
        // An envelope that is not valid JSON still yields an entry, with an empty object.
        list.append({QJsonDocument::fromJson(envelope.readAll()).object(), message.readAll()});
    }
    return list;
}

} // namespace kiro::test
