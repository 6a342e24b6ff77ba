#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace kiro {

// Turns an office document into a PDF for a read-only preview, by running
// LibreOffice headless in the background. The result is cached beside the
// other temporary files, keyed by the document's path, size and time, so
// that selecting the same document again shows it at once. The same run
// converts a user's legacy office template into its present format
// (setTarget), cached where the caller says.
class OfficePreview : public QObject {
    Q_OBJECT
public:
    explicit OfficePreview(QObject* parent = nullptr);
    ~OfficePreview() override;

    // The converter program; empty when none is installed.
    static QString converterProgram();

    // What the conversion makes ("pdf", "docx", "xlsx") and the folder its
    // results are cached under; by default PDFs among the temporary files.
    void setTarget(const QString& format, const QString& cacheFolder);

    // Where the converted document is (or will be) kept.
    QString cachedPdfFor(const QString& document) const;

    // Starts converting; a running conversion of another document is
    // dropped. Emits ready() or failed() later, never from inside the call,
    // also when the PDF is cached already.
    void request(const QString& document);
    void cancel();
    bool busy() const;
    QString document() const { return m_document; }

    // Converts to PDF (or takes the cached PDF) and waits for it, without
    // taking user input meanwhile; a converter that hangs is stopped after
    // the timeout. The PDF's path, or empty with the reason naming the file.
    static QString convertAndWait(const QString& document, int timeoutMs, QString* error);

    // Upper bound of one conversion; a hung converter is stopped after it.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

Q_SIGNALS:
    void ready(const QString& document, const QString& pdf);
    void failed(const QString& document, const QString& reason);

private:
    void finish(int exitCode);

    QPointer<QProcess> m_process;
    QString m_document;
    QString m_outDir;
    QString m_format = QStringLiteral("pdf");
    QString m_cacheFolder;
    std::unique_ptr<QTemporaryDir> m_profile;
    int m_timeoutMs = 120000;
};

} // namespace kiro
