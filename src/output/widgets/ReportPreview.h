#pragma once

#include "platform/report/ReportDocument.h"

#include <QImage>
#include <QMainWindow>

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;

namespace kiro::output {

class PreviewPage;

// The preview of one command's reports: non-modal and maximised, several
// may be open at once. It shows the finished pages of the run (pages are
// made once), so paging, zooming and printing never run the report again.
// Pages may still be appended while it is shown; closing it tells the
// running command to stop after the current report.
class TReportPreview : public QMainWindow {
    Q_OBJECT
public:
    explicit TReportPreview(const QString& title, QWidget* parent = nullptr);
    ~TReportPreview() override;

    void appendDocument(report::ReportDocument&& document);
    const report::ReportDocument& document() const { return m_document; }
    int currentPage() const { return m_page; }
    int pageCount() const { return m_document.pageCount(); }
    void showPage(int page);
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void fitWidth();
    void fitPage();
    bool closed() const { return m_closed; }
    // The printer queue used by Print when the dialog is not shown (tests, "lp").
    void setPrinterQueue(const QString& queue) { m_queue = queue; }

    // Asks for a file through the interaction seam (dlgSavePDF) and writes the pages.
    bool SaveAsPDF();
    // Prints through the print dialog (Qt's, on CUPS); false when cancelled or failed.
    bool Print();
    // Shown maximised; without a window manager that honours it, as large as the screen.
    void showMaximizedOnScreen();

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateState();

    report::ReportDocument m_document;
    int m_page = 0;
    double m_zoom = 1.0; // 1: 96 pixels per inch
    enum class Fit { None, Width, Page } m_fit = Fit::Width;
    bool m_closed = false;
    QString m_queue;
    QScrollArea* m_scroll = nullptr;
    PreviewPage* m_view = nullptr;
    QLabel* m_pageLabel = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QAction* m_first = nullptr;
    QAction* m_prior = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
};

} // namespace kiro::output
