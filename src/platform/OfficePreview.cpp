/*
 * Converts an office document into a PDF (or the format set by setTarget) by running a converter
 * process in the background, and reports the outcome through ready() or failed(). request() first
 * looks up the output path that cachedPdfFor() derives from the document's path, size and
 * modification time. A cache hit is reported on the next event-loop turn. A miss starts a QProcess
 * with a fresh temporary profile folder and a kill timer. Both process exit and a failure to start
 * end in finish(), which drops the process and the profile and then checks that the expected file
 * exists. convertAndWait() wraps one instance in a local event loop for callers that need the
 * result at once.
 */
#include "platform/OfficePreview.h"

#include "core/OfficeConverter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace kiro {

namespace {

QString cacheRoot()
{
    // The folder name carries the user's name, so each login name gets its own cache; when USER is
    // unset the fallback "user" is used.
    return QDir::tempPath() + QStringLiteral("/kiro-preview-") + qEnvironmentVariable("USER", QStringLiteral("user"));
}

} // namespace

OfficePreview::OfficePreview(QObject* parent)
    : QObject(parent)
    , m_cacheFolder(cacheRoot())
{
}

void OfficePreview::setTarget(const QString& format, const QString& cacheFolder)
{
    m_format = format;
    // Takes effect in every later cachedPdfFor() call, including the one finish() makes for a
    // conversion already running, so call it before request().
    m_cacheFolder = cacheFolder;
}

OfficePreview::~OfficePreview()
{
    // Ends any running conversion and removes its temporary profile before the members are
    // destroyed.
    cancel();
}

QString OfficePreview::converterProgram()
{
    return officeConverterProgram();
}

QString OfficePreview::cachedPdfFor(const QString& document) const
{
    const QFileInfo info(document);
    // A key looks like "/d/x.docx|20480|123456". A change of size or modification time gives
    // another hash, so an edited document is converted anew into a new folder.
    const QByteArray key = QStringLiteral("%1|%2|%3")
                               .arg(info.absoluteFilePath())
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch())
                               .toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
    // The result has the form <cacheFolder>/<40 hex digits>/<completeBaseName>.<format>, for
    // example ".../3f…/a.b.pdf" for "a.b.docx". finish() expects the converter to have written
    // exactly this file.
    return m_cacheFolder + QLatin1Char('/') + hash + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') +
           m_format;
}

bool OfficePreview::busy() const
{
    // m_process is a QPointer, so a process that has already been deleted reads as null here
    // rather than dangling.
    return m_process && m_process->state() != QProcess::NotRunning;
}

void OfficePreview::cancel()
{
    // Runs before every new request, so each instance drives at most one converter. Resetting the
    // pointer deletes the QTemporaryDir, which removes its folder.
    stopOfficeConversion(m_process, this);
    m_profile.reset();
}

void OfficePreview::request(const QString& document)
{
    cancel();
    m_document = document;
    const QString pdf = cachedPdfFor(document);
    if (QFileInfo::exists(pdf)) {
        // A zero timer makes sure ready() is never emitted inside request(). The m_document check
        // drops the hit if another request() came in meanwhile.
        QTimer::singleShot(0, this, [this, document, pdf] {
            if (m_document == document)
                Q_EMIT ready(document, pdf);
        });
        return;
    }
    const QString program = converterProgram();
    if (program.isEmpty()) {
        // The failure is also deferred, so callers can connect their slots after request() returns
        // and still receive it.
        QTimer::singleShot(0, this, [this, document] {
            Q_EMIT failed(document, QStringLiteral("LibreOffice is not installed, so office documents cannot be "
                                                   "previewed. Open the document in its own application."));
        });
        return;
    }
    // The hash folder is created before the start, so the converter writes into a folder that
    // already exists.
    m_outDir = QFileInfo(pdf).absolutePath();
    QDir().mkpath(m_outDir);
    // A profile of its own for every run keeps the conversion apart from an
    // office session the user has open and from another conversion running
    // at the same time, either of which would take the job over or refuse it.
    m_profile = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kiro-office-XXXXXX"));
    m_process = new QProcess(this);
    prepareOfficeConversion(*m_process, program, m_profile->path(), m_format, m_outDir, document);
    // finish() ignores a second call because it clears m_process first.
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus) { finish(exitCode); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only FailedToStart is handled here, because no finished() signal follows it; a crash is
        // reported through finished().
        if (error == QProcess::FailedToStart)
            finish(-1);
    });
    // The guard pointer and the identity check make a timer left over from an earlier request do
    // nothing once its process is gone or has been replaced.
    QPointer<QProcess> started = m_process;
    QTimer::singleShot(m_timeoutMs, this, [this, started] {
        if (started && started == m_process && busy())
            killOfficeConversion(*m_process);
    });
    m_process->start();
}

QString OfficePreview::convertAndWait(const QString& document, int timeoutMs, QString* error)
{
    // A fresh instance uses the default "pdf" format and the per-user temporary cache.
    OfficePreview conversion;
    conversion.setTimeoutMs(timeoutMs);
    QEventLoop loop;
    QString pdf, reason;
    connect(&conversion, &OfficePreview::ready, &loop, [&](const QString&, const QString& made) {
        pdf = made;
        loop.quit();
    });
    connect(&conversion, &OfficePreview::failed, &loop, [&](const QString&, const QString& why) {
        reason = why;
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    conversion.request(document);
    // Blocks until ready() or failed() quits the loop. For a cached PDF or a missing converter
    // this happens on the next zero-timer turn. User input stays queued while painting goes on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (pdf.isEmpty() && error) {
        // The elapsed time tells a killed, hung converter apart from other failures. With
        // timeoutMs 5000 and 5200 ms elapsed, the message reads "within 5 seconds".
        if (clock.elapsed() >= timeoutMs)
            *error = QStringLiteral("LibreOffice did not convert it to PDF within %1 seconds and was stopped.")
                         .arg(timeoutMs / 1000);
        else
            *error = reason.isEmpty() ? QStringLiteral("it could not be converted to PDF.") : reason;
    }
    return pdf;
}

void OfficePreview::finish(int exitCode)
{
    if (!m_process)
        return;
    // The converter's output is read before deleteLater, so its own messages can go into the
    // failure reason, capped at 400 characters below.
    const QString output = QString::fromLocal8Bit(m_process->readAll()).trimmed();
    m_process->deleteLater();
    m_process = nullptr;
    m_profile.reset();
    const QString pdf = cachedPdfFor(m_document);
    // An exit code of 0 is not enough on its own; the file must also exist at the computed cache
    // path.
    if (exitCode == 0 && QFileInfo::exists(pdf)) {
        Q_EMIT ready(m_document, pdf);
        return;
    }
    QString reason = QStringLiteral("The document could not be converted for the preview.");
    if (!output.isEmpty())
        reason += QLatin1Char('\n') + output.left(400);
    Q_EMIT failed(m_document, reason);
}

} // namespace kiro
