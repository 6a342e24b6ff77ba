#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kiro::test {

// A print server of the test's own: a cupsd listening on a socket in a
// temporary folder, with one raw queue that keeps every job it accepts as a
// file. CUPS_SERVER points at it for `lp`, `lpstat` and Qt while it runs, so
// nothing reaches the machine's printers. Works as root and as any other
// user. When the server cannot start, start() says why: the test fails, it
// does not skip.
class PrivateCups {
public:
    PrivateCups() = default;
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Starts the server and adds the queue (not the default destination
    // unless asked). Empty when all went well, else what failed.
    QString start(bool queueIsDefault = false);
    void stop();

    QString queue() const { return QStringLiteral("kiro_test"); }
    QString socket() const;
    // The files of the jobs accepted so far, oldest first.
    QStringList jobFiles() const;
    // Waits until `count` jobs are kept; false after the timeout.
    bool waitForJobs(int count, int timeoutMs = 10000) const;

private:
    QString run(const QString& program, const QStringList& args) const;

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QByteArray m_formerServer;
    bool m_hadFormerServer = false;
    bool m_running = false;
};

} // namespace kiro::test
