#pragma once

#include "output/designer/DesignerModel.h"

#include <QDialog>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMimeData;
class QPushButton;
class QScrollArea;

namespace kiro::output {
class PrintoutController;
}

namespace kiro::designer {

class DesignCanvas;
class PropertyPanel;

// A text of the designer in the active language (the message table keyed by
// the English text), and the kinds' names as the user reads them.
QString designerText(const char* english);
QString bandKindText(report::BandKind kind);
QString controlKindText(report::ControlKind kind);

// The clipboard format of copied controls: a template holding them, so that
// they survive between designer windows and a restart; other programs get
// the controls' design texts.
inline constexpr char kControlsMimeType[] = "application/x-kiro-report-controls";
QMimeData* controlsToMime(const std::vector<report::Control>& controls);
// The controls of clipboard data; empty when it holds none (or is damaged).
std::vector<report::Control> controlsFromMime(const QMimeData* data);

// The report designer: opens, creates, edits and saves ".QR2" templates.
// Bands show in print order with their kind and dataset; controls are
// inserted, moved and resized with the mouse or the arrow keys, aligned,
// copied and deleted, every change undoable. Names the live datasets do not
// know are marked. The preview runs the template as it stands on the
// current data. Questions go through the interaction seam.
class TDlgDesigner : public QMainWindow {
    Q_OBJECT
public:
    explicit TDlgDesigner(output::PrintoutController& printouts, QWidget* parent = nullptr);
    ~TDlgDesigner() override;

    DesignerModel& model() { return m_model; }
    DesignCanvas* canvas() const { return m_canvas; }
    PropertyPanel* properties() const { return m_properties; }
    // Where Open and Save as start (the printout folder).
    void setDefaultFolder(const QString& folder) { m_folder = folder; }
    const QString& defaultFolder() const { return m_folder; }
    // The unknown names of the template as it stands.
    const QList<NameProblem>& problems() const { return m_problems; }
    DatasetFinder datasetFinder() const;
    QStringList datasetNames() const;
    QAction* action(const QString& name) const;

    // The commands; false when nothing was done (cancelled, failed).
    bool New();
    bool Open();
    bool OpenFile(const QString& path);
    bool Save();
    bool SaveAs();
    bool SaveTo(const QString& path);
    void Preview();
    void PageSetup();
    void ShowHelp();
    // The question before changes are lost; true: go on.
    bool ConfirmLoseChanges();
    // Edit commands on the system clipboard.
    void CopyToClipboard();
    void PasteFromClipboard();
    // The view's zoom (1.0 = 100 %), kept to the steps between 50 and 200 %.
    static const QList<int>& zoomSteps();
    void setZoom(double zoom);
    void zoomStep(int direction);
    // The control kind the next click on a band inserts; Label etc., or none.
    void armInsert(int controlKind);
    int armedInsert() const { return m_armed; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void refresh();
    void updateTitle();
    QString displayName() const;

    output::PrintoutController& m_printouts;
    DesignerModel m_model;
    QString m_folder;
    QList<NameProblem> m_problems;
    DesignCanvas* m_canvas = nullptr;
    PropertyPanel* m_properties = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_status = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QActionGroup* m_insertGroup = nullptr;
    int m_armed = -1;
    bool m_readOnly = false;
};

// The drawing of the bands and controls, and the mouse and keys on them.
class DesignCanvas : public QWidget {
    Q_OBJECT
public:
    DesignCanvas(TDlgDesigner& designer, DesignerModel& model);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // Pixels per millimetre at the current zoom.
    double scale() const;
    // Where a band's body begins on the canvas, and its header strip height.
    int bandTop(int band) const;
    static constexpr int kHeaderHeight = 18;
    QRect controlRect(int band, int control) const;
    void relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Hit {
        int band = -1;
        int control = -1;
        bool handle = false;     // the selected control's resize corner
        bool bandBottom = false; // the band's lower edge
    };
    Hit hitTest(const QPoint& pos) const;
    double contentWidth() const; // mm

    TDlgDesigner& m_designer;
    DesignerModel& m_model;
    double m_zoom = 1.0;
    enum class Drag { None, Move, Resize, BandHeight } m_drag = Drag::None;
    QPointF m_pressMm;
    QPointF m_applied;
};

// The properties of the selection: a control, a band, or the report.
class PropertyPanel : public QWidget {
    Q_OBJECT
public:
    PropertyPanel(TDlgDesigner& designer, DesignerModel& model);
    // Rebuilt when the selection changes, refreshed otherwise.
    void refresh();
    QWidget* editor(const QString& name) const;

private:
    void rebuild();
    void buildReport();
    void buildBand(int band);
    void buildControl(int band, int control);

    TDlgDesigner& m_designer;
    DesignerModel& m_model;
    QFormLayout* m_form = nullptr;
    int m_band = -2;
    QList<int> m_controls;
    int m_kind = -1;
    std::vector<std::function<void()>> m_refreshers;
};

// The expression builder: the expression typed, checked as it is typed
// against the live datasets, with lists of datasets, their fields and the
// functions (built-in and registered, with their "prototype|help" texts).
class TDlgExpression : public QDialog {
    Q_OBJECT
public:
    TDlgExpression(const QString& expression, const QString& bandDataset, const QStringList& datasets,
                   DatasetFinder find, QWidget* parent = nullptr);
    QString expression() const;
    // The check's verdict on the text as it stands; empty when it is fine.
    QString problem() const { return m_problem; }
    void insertText(const QString& text);

private:
    void check();
    void showFields();

    QString m_bandDataset;
    DatasetFinder m_find;
    QString m_problem;
    QLineEdit* m_edit = nullptr;
    QListWidget* m_datasets = nullptr;
    QListWidget* m_fields = nullptr;
    QListWidget* m_functions = nullptr;
    QLabel* m_help = nullptr;
    QLabel* m_verdict = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace kiro::designer
