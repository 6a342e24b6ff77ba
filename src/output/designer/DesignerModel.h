#pragma once

#include "platform/report/ReportTemplate.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace kiro::db {
class Dataset;
}

// What the designer edits, without widgets: the template, its file, the
// selection and the undo history. Every change goes through here so that
// undo, redo and the "changed" flag cannot miss one.
namespace kiro::designer {

enum class AlignKind { Left, Right, Top, Bottom, HorizontalCenter, SameWidth, SameHeight };

// A name the template uses that the live datasets or the function registry
// do not know: where it is (band, control or -1 for the band itself) and
// what is wrong, in the user's words.
struct NameProblem {
    int band = -1;
    int control = -1;
    QString text;
};

// Finds a dataset by name for the checks; null when there is none.
using DatasetFinder = std::function<db::Dataset*(const QString& name)>;

// Checks the datasets, fields and expressions of a template against the
// live datasets. A dataset whose field list is unknown (closed) is not
// judged by its fields.
QList<NameProblem> checkNames(const report::ReportTemplate& report, const DatasetFinder& find);
// The same for one expression typed into the builder; empty when it is fine.
QString checkExpression(const QString& text, const QString& bandDataset, const DatasetFinder& find);

class DesignerModel {
public:
    DesignerModel();

    const report::ReportTemplate& report() const { return m_report; }
    const QString& fileName() const { return m_fileName; }
    bool modified() const { return m_modified; }

    // A new template: A4, a page header, a detail band and a page footer.
    static report::ReportTemplate emptyTemplate();
    // Starts over on a template; the history is cleared and nothing is changed.
    void reset(report::ReportTemplate report, const QString& fileName);
    // The template was saved under this name.
    void markSaved(const QString& fileName);

    // --- the selection: a band, and controls on it (none: the band itself)
    int selectedBand() const { return m_band; }
    const QList<int>& selectedControls() const { return m_controls; }
    void select(int band, QList<int> controls = {});
    void clearSelection() { select(-1); }

    // --- changes; each is one step of the history
    // Any change to the template, named for nobody but kept as one step.
    void change(const std::function<void(report::ReportTemplate&)>& edit);
    // A gesture of several small changes (a mouse drag) kept as one step:
    // begin, any number of `live` changes, end.
    void beginGesture();
    void live(const std::function<void(report::ReportTemplate&)>& edit);
    void endGesture();

    // A new control on a band, named uniquely after its kind, kept on the
    // band; selected. Returns its index.
    int insertControl(int band, report::Control control);
    // Moves or resizes the selected controls by mm, kept on their band.
    void moveSelected(double dx, double dy);
    void resizeSelected(double dw, double dh);
    // Aligns the selected controls with the first selected one.
    void alignSelected(AlignKind kind);
    void deleteSelected();
    // The selected controls, for the clipboard.
    std::vector<report::Control> copySelected() const;
    // Pasted on the selected band (or the first), shifted when they would
    // cover their originals, renamed uniquely; selected.
    void paste(const std::vector<report::Control>& controls);

    // A new band after the selected one (its dataset and master filled in
    // where its kind needs them); selected. Returns its index.
    int addBand(report::BandKind kind);
    void deleteSelectedBand();

    // The bands in the order they print: page header, title, each detail
    // with its column and group headers, sub-details, children and group
    // footers, then summary and page footer.
    std::vector<int> printOrder() const;

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    void undo();
    void redo();

    // A name no band or control of the template has yet: base, base1, base2 ...
    QString uniqueName(const QString& base) const;

    // Called after every change of the template or the selection.
    std::function<void()> changed;

private:
    void push();
    void notify();
    void keepOnBand(report::Control& control, const report::Band& band) const;
    void validateSelection();

    report::ReportTemplate m_report;
    QString m_fileName;
    bool m_modified = false;
    int m_band = -1;
    QList<int> m_controls;
    std::vector<report::ReportTemplate> m_undo, m_redo;
    bool m_gesture = false;
    bool m_gestureChanged = false;
    report::ReportTemplate m_gestureStart;
};

} // namespace kiro::designer
