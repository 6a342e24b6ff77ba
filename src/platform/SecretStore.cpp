/*
 * Offers blocking read, write and delete calls on top of QtKeychain's asynchronous jobs, all under
 * one service name. Each job goes through run(), which waits in a local event loop until the job's
 * finished signal.
 */
#include "platform/SecretStore.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace kiro {

namespace {

const QString kService = QStringLiteral("KIRO");

void run(QKeychain::Job& job)
{
    // The job lives on the caller's stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    // Turns off QtKeychain's insecure fallback storage, so a missing store shows up as a job
    // error.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::optional<QString> ReadSecret(const QString& key)
{
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    run(job);
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

bool WriteSecret(const QString& key, const QString& secret)
{
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setTextData(secret);
    run(job);
    return job.error() == QKeychain::NoError;
}

void DeleteSecret(const QString& key)
{
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    run(job);
}

} // namespace kiro
