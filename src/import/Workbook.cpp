/*
 * Converts a workbook into per-sheet tab-separated text with an external office converter process,
 * and offers a selected range of one converted sheet as an import source. start launches the
 * process with a temporary output directory and a temporary profile, and a timer stops it after
 * m_timeoutMs. finish parses the process output for the sheets written, renames them in workbook
 * order and emits finished() or failed(). convertAndWait wraps start in a local event loop,
 * readSheetText loads a converted file, and ExcelSource walks its rows by index.
 */
#include "import/Workbook.h"

#include "core/OfficeConverter.h"
#include "data/Csv.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

namespace kiro::import {

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

WorkbookConverter::WorkbookConverter(QObject* parent)
    : QObject(parent)
{
}

// Cancelling here stops a running process and deletes both temporary directories, so no converted
// files outlive the object.
WorkbookConverter::~WorkbookConverter()
{
    cancel();
}

QString WorkbookConverter::filter()
{
    // Tab, double quote, UTF-8, from line 1; raw values, formula results;
    // every sheet to a file of its own.
    return QStringLiteral("csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,false,false,false,-1");
}

bool WorkbookConverter::busy() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString WorkbookConverter::directory() const
{
    return m_dir ? m_dir->path() : QString();
}

void WorkbookConverter::removeFiles()
{
    m_sheets.clear();
    m_dir.reset(); // removes the directory and the files in it
}

void WorkbookConverter::cancel()
{
    stopOfficeConversion(m_process, this);
    m_profile.reset();
    removeFiles(); // a half-converted workbook is of no use
}

void WorkbookConverter::start(const QString& workbook)
{
    // A previous conversion, running or finished, is stopped and its files removed before the new
    // one begins.
    cancel();
    m_workbook = QFileInfo(workbook).absoluteFilePath();
    m_timedOut = false;
    const QString program = officeConverterProgram();
    if (program.isEmpty()) {
        // Errors go out through a zero-delay timer so failed() is never emitted inside start();
        // convertAndWait enters its event loop only after start() returns and must still see the
        // signal.
        QTimer::singleShot(0, this, [this] {
            Q_EMIT failed(QStringLiteral("LibreOffice is not installed, so the workbook %1 cannot be read.")
                              .arg(shown(m_workbook)));
        });
        return;
    }
    if (!QFileInfo(m_workbook).isFile()) {
        QTimer::singleShot(0, this, [this] {
            Q_EMIT failed(QStringLiteral("The workbook %1 does not exist.").arg(shown(m_workbook)));
        });
        return;
    }
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kiro-import-XXXXXX"));
    // The profile directory serves only the converter process and is dropped in finish() and
    // cancel(); m_dir holds the output.
    m_profile = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kiro-office-XXXXXX"));
    m_process = new QProcess(this);
    prepareOfficeConversion(*m_process, program, m_profile->path(), filter(), m_dir->path(), m_workbook, true);
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit ? exitCode : -1, m_timedOut);
    });
    // A process that fails to start emits no finished signal, so this is the one error that must
    // end the conversion here.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(-1, false);
    });
    QPointer<QProcess> started = m_process;
    // The timer checks that the same process is still the current one, so a timer left over from
    // an earlier start() cannot kill a later conversion.
    QTimer::singleShot(m_timeoutMs, this, [this, started] {
        if (started && started == m_process && busy()) {
            m_timedOut = true;
            killOfficeConversion(*m_process);
        }
    });
    m_process->start();
}

void WorkbookConverter::finish(int exitCode, bool timedOut)
{
    // A later call for an already handled process finds m_process null and returns.
    if (!m_process)
        return;
    // The output is read before the process is released; deleteLater is used because this runs
    // from the process's own signal.
    const QString output = QString::fromUtf8(m_process->readAll());
    m_process->deleteLater();
    m_process = nullptr;
    m_profile.reset();
    auto fail = [this](const QString& message) {
        removeFiles();
        Q_EMIT failed(message);
    };
    if (timedOut) {
        fail(QStringLiteral("LibreOffice did not read the workbook %1 within %2 seconds and was stopped.")
                 .arg(shown(m_workbook))
                 .arg(m_timeoutMs / 1000));
        return;
    }
    // One line per sheet, in workbook order: "Writing sheet <name> -> <path>".
    const QString arrow = QStringLiteral(" -> ") + m_dir->path() + QLatin1Char('/');
    QList<SheetFile> written;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        static const QString prefix = QStringLiteral("Writing sheet ");
        const QString l = line.trimmed();
        // lastIndexOf keeps a sheet name containing " -> " whole: in "Writing sheet A -> B ->
        // <dir>/x.csv" the name is "A -> B", and the path starts 4 characters after the match, at
        // <dir>.
        const qsizetype at = l.lastIndexOf(arrow);
        if (!l.startsWith(prefix) || at < 0)
            continue;
        written.append({l.mid(prefix.size(), at - prefix.size()), l.mid(at + 4)});
    }
    if (written.isEmpty()) {
        // A single sheet may be written without the per-sheet line.
        const QStringList made = QDir(m_dir->path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
        if (made.size() == 1)
            written.append({QFileInfo(m_workbook).completeBaseName(), m_dir->filePath(made.first())});
    }
    if (exitCode != 0 || written.isEmpty()) {
        QString message = QStringLiteral("The workbook %1 could not be read.").arg(shown(m_workbook));
        const QString said = output.trimmed();
        if (!said.isEmpty())
            message += QLatin1Char('\n') + said.left(400);
        fail(message);
        return;
    }
    const QString book = QFileInfo(m_workbook).completeBaseName();
    QList<SheetFile> sheets;
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Sheets are renamed to <book>.<n> in the order written, n from 1: Sales.xlsx with three
        // sheets gives Sales.1, Sales.2 and Sales.3. An existing file of that name is removed
        // first.
        const QString target = m_dir->filePath(QStringLiteral("%1.%2").arg(book).arg(i + 1));
        QFile::remove(target);
        if (!QFile::rename(written[i].path, target)) {
            fail(QStringLiteral("The sheet %1 of the workbook %2 could not be kept in %3.")
                     .arg(written[i].name, shown(m_workbook), shown(m_dir->path())));
            return;
        }
        sheets.append({written[i].name, target});
    }
    // m_sheets is set only when every sheet was kept; each failure above goes through fail(),
    // which removes the files.
    m_sheets = sheets;
    Q_EMIT finished();
}

void WorkbookConverter::convertAndWait(const QString& workbook)
{
    QEventLoop loop;
    QString error;
    auto a = connect(this, &WorkbookConverter::finished, &loop, [&] { loop.quit(); });
    auto b = connect(this, &WorkbookConverter::failed, &loop, [&](const QString& message) {
        error = message;
        loop.quit();
    });
    start(workbook);
    // User input is held back while the process runs; other events, such as the process signals
    // and the timeout, still arrive.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(a);
    disconnect(b);
    if (!error.isEmpty())
        throw ImportError(error);
}

QList<QStringList> readSheetText(const QString& path)
{
    QList<QStringList> rows;
    try {
        // A std::runtime_error from the reader is rethrown as ImportError with the same message.
        rows = readCsvFile(path, QLatin1Char('\t'), true);
    } catch (const std::runtime_error& e) {
        throw ImportError(QString::fromStdString(e.what()));
    }
    for (QStringList& row : rows)
        for (QString& cell : row)
            cell = cell.trimmed();
    return rows;
}

QString SheetSelection::text() const
{
    return QStringLiteral("%1%2:%3%4").arg(columnLetters(left)).arg(top).arg(columnLetters(right)).arg(bottom);
}

ExcelSource::ExcelSource(QString workbook, QString sheet, std::shared_ptr<const QList<QStringList>> rows,
                         SheetSelection selection, bool firstRowIsHeaders)
    : m_workbook(std::move(workbook))
    , m_sheet(std::move(sheet))
    , m_rows(std::move(rows))
    , m_selection(selection)
    , m_headers(firstRowIsHeaders)
{
    // A selection made from bottom-right to top-left, D25:A1, becomes A1:D25.
    if (m_selection.right < m_selection.left)
        std::swap(m_selection.left, m_selection.right);
    if (m_selection.bottom < m_selection.top)
        std::swap(m_selection.top, m_selection.bottom);
    for (int c = m_selection.left; c <= m_selection.right; ++c) {
        // A header cell left empty falls back to the column letter.
        QString name = m_headers ? cell(m_selection.top, c) : QString();
        if (name.isEmpty())
            name = columnLetters(c);
        m_names << name;
        m_columns << c;
    }
}

QString ExcelSource::description() const
{
    return QStringLiteral("Excel, %1, %2").arg(shown(m_workbook), m_sheet);
}

int ExcelSource::recordCount()
{
    // Rows 1 to 25 with a header row give 24 records; a one-row selection with a header row gives
    // 0, not -1.
    return std::max(0, m_selection.bottom - m_selection.top + 1 - (m_headers ? 1 : 0));
}

bool ExcelSource::atEnd() const
{
    return m_index >= m_selection.bottom - m_selection.top + 1 - (m_headers ? 1 : 0);
}

QString ExcelSource::cell(int row, int column) const
{
    // Rows and columns are 1-based; a cell outside the converted text reads as an empty string, so
    // a selection larger than the data gives empty values.
    if (!m_rows || row < 1 || row > m_rows->size())
        return {};
    const QStringList& r = m_rows->at(row - 1);
    return column >= 1 && column <= r.size() ? r.at(column - 1) : QString();
}

ImportValue ExcelSource::value(const QString& fieldName) const
{
    const qsizetype i = m_names.indexOf(fieldName);
    if (i < 0)
        throw ImportError(QStringLiteral("Field %1 not found in table!").arg(fieldName));
    // The sheet row is top + index, plus 1 past the header: with top 3 and a header row, record 0
    // reads sheet row 4.
    return ImportValue::text(cell(m_selection.top + m_index + (m_headers ? 1 : 0), m_columns[i]));
}

QString ExcelSource::rowLabel() const
{
    return QStringLiteral("sheet %1, row %2").arg(m_sheet).arg(m_selection.top + m_index + (m_headers ? 1 : 0));
}

} // namespace kiro::import
