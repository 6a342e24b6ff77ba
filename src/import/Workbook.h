#pragma once

#include "import/ImportData.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace kiro::import {

// A worksheet converted to tab-separated text.
struct SheetFile {
    QString name;
    QString path; // <temporary directory>/<book>.<n>
};

// Turns every worksheet of a workbook (.xls, .xlsx, .ods, .fods) into a
// tab-separated text file through the office converter, in the background:
// raw values (1234.5, not "1,234.50"), formula results, UTF-8, dates as
// M/D/YYYY. The files live in a temporary directory of this object, which
// is removed with it (or by removeFiles()) on every path.
class WorkbookConverter : public QObject {
    Q_OBJECT
public:
    explicit WorkbookConverter(QObject* parent = nullptr);
    ~WorkbookConverter() override;

    // The filter the converter is given; the sheet text depends on it.
    static QString filter();

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Starts converting (dropping the files of a previous workbook); emits
    // finished() or failed() later, never from inside the call.
    void start(const QString& workbook);
    // Stops a running conversion; its files go with it.
    void cancel();
    bool busy() const;
    // Converts and waits without taking user input; throws ImportError naming the file.
    void convertAndWait(const QString& workbook);

    const QString& workbook() const { return m_workbook; }
    const QList<SheetFile>& sheets() const { return m_sheets; }
    QString directory() const;
    void removeFiles();

Q_SIGNALS:
    void finished();
    void failed(const QString& message);

private:
    void finish(int exitCode, bool timedOut);

    QPointer<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_profile;
    QString m_workbook;
    QList<SheetFile> m_sheets;
    int m_timeoutMs = 120000;
    bool m_timedOut = false;
};

// The cells of a converted sheet, one list per row, each cell trimmed.
// Quoted cells keep their tabs, quotes and line breaks. Throws ImportError.
QList<QStringList> readSheetText(const QString& path);

// A cell range in sheet coordinates, 1-based and inclusive.
struct SheetSelection {
    int left = 1;
    int top = 1;
    int right = 1;
    int bottom = 1;
    bool operator==(const SheetSelection&) const = default;
    // "A1:D25"
    QString text() const;
};

// A selection of a sheet as a source: one field per selected column (the
// header text of the top row, or the column letter), one record per row.
class ExcelSource : public IDataSource {
public:
    ExcelSource(QString workbook, QString sheet, std::shared_ptr<const QList<QStringList>> rows,
                SheetSelection selection, bool firstRowIsHeaders);

    QString typeName() const override { return QStringLiteral("Excel"); }
    QString description() const override;
    QStringList fieldNames() const override { return m_names; }
    int recordCount() override;
    void first() override { m_index = 0; }
    bool atEnd() const override;
    void next() override { ++m_index; }
    ImportValue value(const QString& fieldName) const override;
    QString rowLabel() const override;

private:
    QString cell(int row, int column) const;

    QString m_workbook;
    QString m_sheet;
    std::shared_ptr<const QList<QStringList>> m_rows;
    SheetSelection m_selection;
    bool m_headers;
    QStringList m_names;
    QList<int> m_columns;
    int m_index = 0;
};

} // namespace kiro::import
