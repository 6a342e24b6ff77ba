/*
 * Holds a report template under design, together with its file name, its selection and an
 * undo/redo history, and checks its dataset, field and expression names against the live datasets.
 * The editing methods either call change, or call live inside a gesture. change copies the
 * template, applies the edit and keeps the copy as an undo step only when something differs. In a
 * gesture, the live edits go straight into the template and endGesture keeps the starting copy as
 * one step. After template edits the selection is trimmed to valid indices and the changed
 * callback fires. printOrder derives a print sequence from band kinds and master and parent names.
 */
#include "output/designer/DesignerModel.h"

#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "db/Dataset.h"
#include "platform/report/ReportExpression.h"

#include <algorithm>

namespace kiro::designer {

using report::Band;
using report::BandKind;
using report::Control;
using report::ControlKind;
using report::ReportTemplate;

namespace {

// How far a pasted control is shifted so that it does not hide its original.
constexpr double kPasteOffset = 2.0;

// Detail and SubDetail are the only kinds whose own dataset name checkNames verifies.
bool needsDataset(BandKind kind) { return kind == BandKind::Detail || kind == BandKind::SubDetail; }

// The kinds that addBand links to a detail band through master.
bool needsMaster(BandKind kind)
{
    return kind == BandKind::SubDetail || kind == BandKind::ColumnHeader || kind == BandKind::GroupHeader
           || kind == BandKind::GroupFooter;
}

bool hasField(db::Dataset& dataset, const QString& field)
{
    const QStringList names = dataset.fieldNames();
    // An empty field list counts as unknown, so every field passes instead of every field being
    // reported.
    return names.isEmpty() || names.contains(field, Qt::CaseInsensitive);
}

// The problem of one Dataset.Field reference; empty when it is known.
QString fieldProblem(const QString& dataset, const QString& field, const QString& bandDataset, const DatasetFinder& find)
{
    // An explicit dataset wins; otherwise the band's is used, so a bare field Name on a band
    // resolving to Orders is checked as Orders.Name.
    const QString name = dataset.isEmpty() ? bandDataset : dataset;
    if (name.isEmpty())
        return formatMessage(MsgText(QStringLiteral("Field %s has no dataset")), {field});
    // Without a finder no dataset can be found, so every named dataset is reported unknown.
    db::Dataset* d = find ? find(name) : nullptr;
    if (!d)
        return formatMessage(MsgText(QStringLiteral("Unknown dataset %s")), {name});
    // An empty field means only the dataset's existence is checked.
    if (!field.isEmpty() && !hasField(*d, field))
        return formatMessage(MsgText(QStringLiteral("Unknown field %s.%s")), {name, field});
    return {};
}

QString expressionProblem(const QString& text, const QString& bandDataset, const DatasetFinder& find)
{
    // Blank or whitespace-only text is not parsed and has no problem.
    if (text.trimmed().isEmpty())
        return {};
    try {
        const report::Expression e = report::Expression::parse(text);
        // Only the first failing reference is returned; later ones surface once it is fixed.
        for (const auto& [dataset, field] : e.fieldReferences()) {
            const QString problem = fieldProblem(dataset, field, bandDataset, find);
            if (!problem.isEmpty())
                return problem;
        }
    } catch (const report::ExpressionError& e) {
        // A parse error becomes the problem text instead of leaving the function.
        return e.message();
    }
    return {};
}

// The dataset a band's bare field names refer to: its own, or its master's.
QString bandDataset(const ReportTemplate& report, const Band& band, int depth = 0)
{
    // The depth limit ends a cycle of names (A's master is B, B's master is A) after 17 levels
    // with an empty dataset.
    if (!band.dataset.isEmpty() || depth > 16)
        return band.dataset;
    // Child bands inherit through their parent, all other kinds through their master.
    const QString up = band.kind == BandKind::Child ? band.parent : band.master;
    if (const Band* b = up.isEmpty() ? nullptr : report.band(up))
        return bandDataset(report, *b, depth + 1);
    return {};
}

} // namespace

QString checkExpression(const QString& text, const QString& bandDataset, const DatasetFinder& find)
{
    return expressionProblem(text, bandDataset, find);
}

QList<NameProblem> checkNames(const ReportTemplate& report, const DatasetFinder& find)
{
    QList<NameProblem> problems;
    for (int b = 0; b < int(report.bands.size()); ++b) {
        const Band& band = report.bands[size_t(b)];
        // Resolved once per band and shared by its expression, condition and controls.
        const QString own = bandDataset(report, band);
        // An empty text means no problem and is dropped; control -1 marks the band itself.
        auto add = [&](int control, const QString& text) {
            if (!text.isEmpty())
                problems << NameProblem{b, control, text};
        };
        // Passing an empty field and band dataset limits this to whether the band's dataset
        // exists.
        if (needsDataset(band.kind) && !band.dataset.isEmpty())
            add(-1, fieldProblem(band.dataset, QString(), QString(), find));
        if (!band.master.isEmpty() && !report.band(band.master))
            add(-1, formatMessage(MsgText(QStringLiteral("Unknown band %s")), {band.master}));
        if (!band.parent.isEmpty() && !report.band(band.parent))
            add(-1, formatMessage(MsgText(QStringLiteral("Unknown band %s")), {band.parent}));
        add(-1, expressionProblem(band.expression, own, find));
        add(-1, expressionProblem(band.condition, own, find));
        for (int c = 0; c < int(band.controls.size()); ++c) {
            const Control& control = band.controls[size_t(c)];
            switch (control.kind) {
            // These kinds are always checked, so an empty field still has its dataset checked.
            case ControlKind::DataField:
            case ControlKind::RichText:
            case ControlKind::DataImage:
                add(c, fieldProblem(control.dataset, control.field, own, find));
                break;
            // A memo without a field holds free text and has no names to check.
            case ControlKind::Memo:
                if (!control.field.isEmpty())
                    add(c, fieldProblem(control.dataset, control.field, own, find));
                break;
            case ControlKind::Expression:
                add(c, expressionProblem(control.expression, own, find));
                break;
            // Other kinds carry no dataset or expression names.
            default:
                break;
            }
        }
    }
    return problems;
}

DesignerModel::DesignerModel()
    : m_report(emptyTemplate())
{}

ReportTemplate DesignerModel::emptyTemplate()
{
    ReportTemplate report;
    Band header;
    header.kind = BandKind::PageHeader;
    header.name = QStringLiteral("PageHeader");
    header.height = 20;
    Band detail;
    detail.kind = BandKind::Detail;
    detail.name = QStringLiteral("Detail");
    detail.height = 10;
    Band footer;
    footer.kind = BandKind::PageFooter;
    footer.name = QStringLiteral("PageFooter");
    footer.height = 10;
    report.bands = {header, detail, footer};
    return report;
}

// The history and selection are cleared because their copies and indices refer to the old
// template; the new one counts as unmodified.
void DesignerModel::reset(ReportTemplate report, const QString& fileName)
{
    m_report = std::move(report);
    m_fileName = fileName;
    m_modified = false;
    m_undo.clear();
    m_redo.clear();
    m_band = -1;
    m_controls.clear();
    notify();
}

// The history is kept, so undoing after a save sets modified again.
void DesignerModel::markSaved(const QString& fileName)
{
    m_fileName = fileName;
    m_modified = false;
    notify();
}

// Out-of-range indices are dropped before notifying; a band index past the end clears the whole
// selection.
void DesignerModel::select(int band, QList<int> controls)
{
    m_band = band;
    m_controls = std::move(controls);
    validateSelection();
    notify();
}

// Runs after each change, undo and redo, so m_controls never indexes past its band's controls;
// remaining indices keep their order.
void DesignerModel::validateSelection()
{
    if (m_band < 0 || m_band >= int(m_report.bands.size())) {
        m_band = -1;
        m_controls.clear();
        return;
    }
    const int count = int(m_report.bands[size_t(m_band)].controls.size());
    // With 3 controls, {0, 3, -1, 2} becomes {0, 2}.
    m_controls.removeIf([count](int c) { return c < 0 || c >= count; });
}

void DesignerModel::push()
{
    m_undo.push_back(m_report);
    m_redo.clear();
    m_modified = true;
}

void DesignerModel::notify()
{
    // An unset callback is skipped.
    if (changed)
        changed();
}

// Comparing against the snapshot means an edit that changes nothing adds no step, clears no redo
// and does not notify.
void DesignerModel::change(const std::function<void(ReportTemplate&)>& edit)
{
    ReportTemplate before = m_report;
    edit(m_report);
    if (m_report == before)
        return;
    m_undo.push_back(std::move(before));
    m_redo.clear();
    m_modified = true;
    validateSelection();
    notify();
}

void DesignerModel::beginGesture()
{
    m_gesture = true;
    m_gestureChanged = false;
    // The snapshot taken here is the single undo step the whole gesture produces.
    m_gestureStart = m_report;
}

void DesignerModel::live(const std::function<void(ReportTemplate&)>& edit)
{
    // Outside a gesture each live edit is its own history step.
    if (!m_gesture) {
        change(edit);
        return;
    }
    // Inside a gesture there is no snapshot and no selection check; each call notifies so the view
    // follows the drag.
    edit(m_report);
    m_gestureChanged = true;
    notify();
}

void DesignerModel::endGesture()
{
    // A drag that ends where it began adds no step and leaves modified as it was.
    if (m_gesture && m_gestureChanged && !(m_report == m_gestureStart)) {
        m_undo.push_back(std::move(m_gestureStart));
        m_redo.clear();
        m_modified = true;
    }
    m_gesture = false;
    // Drops the copied template once it is no longer needed.
    m_gestureStart = {};
    notify();
}

void DesignerModel::keepOnBand(Control& control, const Band& band) const
{
    // The limits are the printable width (page width minus left and right margins) and the band
    // height. With a page 210 wide and margins of 10, a control 50 wide at left 170 is moved to
    // left 140.
    const QSizeF page = m_report.page.size();
    const double width = std::max(1.0, page.width() - m_report.page.left - m_report.page.right);
    QRectF& r = control.rect;
    const bool line = control.kind == ControlKind::Line;
    // Lines may shrink to zero; other controls keep at least 1 in each dimension.
    r.setWidth(std::clamp(r.width(), line ? 0.0 : 1.0, width));
    r.setHeight(std::clamp(r.height(), line ? 0.0 : 1.0, std::max(1.0, band.height)));
    r.moveLeft(std::clamp(r.left(), 0.0, width - r.width()));
    // The max keeps the upper bound from going negative when the control is taller than the band.
    r.moveTop(std::clamp(r.top(), 0.0, std::max(0.0, band.height - r.height())));
}

QString DesignerModel::uniqueName(const QString& base) const
{
    // Bands and controls share one case-insensitive name space, so a control cannot take a band's
    // name.
    auto taken = [this](const QString& name) {
        for (const Band& b : m_report.bands) {
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
            for (const Control& c : b.controls)
                if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
        }
        return false;
    };
    if (!base.isEmpty() && !taken(base))
        return base;
    // With Label and label1 taken, base Label yields Label2; an empty base starts at 1.
    for (int i = 1;; ++i) {
        const QString name = base + QString::number(i);
        if (!taken(name))
            return name;
    }
}

int DesignerModel::insertControl(int band, Control control)
{
    if (band < 0 || band >= int(m_report.bands.size()))
        return -1;
    // Without a given name, the control is named after its kind with a capital first letter; a
    // given name is still made unique.
    QString base = report::controlKindName(control.kind);
    if (!base.isEmpty())
        base[0] = base[0].toUpper();
    control.name = uniqueName(control.name.isEmpty() ? base : control.name);
    // Clamping before change means the recorded step already holds the final rectangle.
    keepOnBand(control, m_report.bands[size_t(band)]);
    int index = -1;
    change([&](ReportTemplate& r) {
        auto& controls = r.bands[size_t(band)].controls;
        controls.push_back(control);
        index = int(controls.size()) - 1;
    });
    select(band, {index});
    return index;
}

void DesignerModel::moveSelected(double dx, double dy)
{
    if (m_band < 0 || m_controls.isEmpty())
        return;
    // Through live, a drag made of many small moves is one undo step.
    live([&](ReportTemplate& r) {
        Band& band = r.bands[size_t(m_band)];
        // The indices are valid because validateSelection runs after every change.
        for (int c : m_controls) {
            Control& control = band.controls[size_t(c)];
            control.rect.translate(dx, dy);
            keepOnBand(control, band);
        }
    });
}

void DesignerModel::resizeSelected(double dw, double dh)
{
    if (m_band < 0 || m_controls.isEmpty())
        return;
    live([&](ReportTemplate& r) {
        Band& band = r.bands[size_t(m_band)];
        for (int c : m_controls) {
            Control& control = band.controls[size_t(c)];
            // A negative delta can make the size negative here; keepOnBand raises it to the
            // minimum.
            control.rect.setWidth(control.rect.width() + dw);
            control.rect.setHeight(control.rect.height() + dh);
            keepOnBand(control, band);
        }
    });
}

void DesignerModel::alignSelected(AlignKind kind)
{
    // Fewer than two selected controls give nothing to align with.
    if (m_band < 0 || m_controls.size() < 2)
        return;
    change([&](ReportTemplate& r) {
        Band& band = r.bands[size_t(m_band)];
        // The reference is the first selected control, not the leftmost one.
        const QRectF first = band.controls[size_t(m_controls.first())].rect;
        for (int c : m_controls) {
            QRectF& rect = band.controls[size_t(c)].rect;
            switch (kind) {
            case AlignKind::Left: rect.moveLeft(first.left()); break;
            case AlignKind::Right: rect.moveRight(first.right()); break;
            case AlignKind::Top: rect.moveTop(first.top()); break;
            case AlignKind::Bottom: rect.moveBottom(first.bottom()); break;
            // Only the horizontal centre moves; each control keeps its own vertical centre.
            case AlignKind::HorizontalCenter: rect.moveCenter({first.center().x(), rect.center().y()}); break;
            case AlignKind::SameWidth: rect.setWidth(first.width()); break;
            case AlignKind::SameHeight: rect.setHeight(first.height()); break;
            }
            // Clamping can move a control off the aligned position when it would otherwise leave
            // the band.
            keepOnBand(band.controls[size_t(c)], band);
        }
    });
}

void DesignerModel::deleteSelected()
{
    if (m_band < 0 || m_controls.isEmpty())
        return;
    QList<int> doomed = m_controls;
    // Erasing from the highest index down keeps the lower indices valid: {1, 3} erases 3, then 1.
    std::sort(doomed.begin(), doomed.end(), std::greater<>());
    const int band = m_band;
    // Cleared first so the indices of erased controls cannot survive the check inside change and
    // point at their shifted neighbours.
    m_controls.clear();
    change([&](ReportTemplate& r) {
        auto& controls = r.bands[size_t(band)].controls;
        for (int c : doomed)
            controls.erase(controls.begin() + c);
    });
    // The band stays selected with no controls.
    select(band);
}

std::vector<Control> DesignerModel::copySelected() const
{
    std::vector<Control> out;
    if (m_band < 0)
        return out;
    // Copied in selection order.
    for (int c : m_controls)
        out.push_back(m_report.bands[size_t(m_band)].controls[size_t(c)]);
    return out;
}

void DesignerModel::paste(const std::vector<Control>& controls)
{
    if (controls.empty() || m_report.bands.empty())
        return;
    // With no selection the controls go to the first band.
    const int band = m_band >= 0 ? m_band : 0;
    QList<int> pasted;
    change([&](ReportTemplate& r) {
        Band& target = r.bands[size_t(band)];
        for (Control c : controls) {
            // Only an identical rectangle counts as covering, and a covered control is shifted
            // once by kPasteOffset.
            const bool covers = std::any_of(target.controls.begin(), target.controls.end(),
                                            [&](const Control& o) { return o.rect == c.rect; });
            if (covers)
                c.rect.translate(kPasteOffset, kPasteOffset);
            c.name = uniqueName(c.name); // `r` is the template itself: pasted names differ too
            // Clamping after the shift keeps the shifted control on the band.
            keepOnBand(c, target);
            target.controls.push_back(c);
            pasted << int(target.controls.size()) - 1;
        }
    });
    select(band, pasted);
}

int DesignerModel::addBand(BandKind kind)
{
    Band band;
    band.kind = kind;
    QString base = report::bandKindName(kind);
    if (!base.isEmpty())
        base[0] = base[0].toUpper();
    band.name = uniqueName(base);
    band.height = 10;
    // This pointer is used only before the insert, which may reallocate the band vector.
    const Band* selected = m_band >= 0 ? &m_report.bands[size_t(m_band)] : nullptr;
    // A band that belongs to another takes the selected detail band, or the first one.
    const Band* detail = nullptr;
    // A selected Detail or SubDetail is preferred; otherwise the first Detail band in template
    // order is used.
    if (selected && (selected->kind == BandKind::Detail || selected->kind == BandKind::SubDetail))
        detail = selected;
    for (const Band& b : m_report.bands)
        if (!detail && b.kind == BandKind::Detail)
            detail = &b;
    // No master is set when the template has no detail band.
    if (needsMaster(kind) && detail)
        band.master = detail->name;
    // A child takes the selected band of any kind as parent, and none when nothing is selected.
    if (kind == BandKind::Child && selected)
        band.parent = selected->name;
    if (kind == BandKind::SubDetail && detail)
        band.dataset.clear();
    // Inserted right after the selected band (selected 0 gives 1), otherwise appended.
    const int at = m_band >= 0 ? m_band + 1 : int(m_report.bands.size());
    change([&](ReportTemplate& r) { r.bands.insert(r.bands.begin() + at, band); });
    select(at);
    return at;
}

void DesignerModel::deleteSelectedBand()
{
    if (m_band < 0)
        return;
    const int band = m_band;
    // Cleared before the erase so the check inside change cannot keep an index that now names the
    // next band.
    m_band = -1;
    m_controls.clear();
    change([&](ReportTemplate& r) { r.bands.erase(r.bands.begin() + band); });
    notify();
}

std::vector<int> DesignerModel::printOrder() const
{
    const auto& bands = m_report.bands;
    std::vector<int> order;
    std::vector<bool> done(bands.size(), false);
    auto byName = [&](const QString& name, const QString& other) { return name.compare(other, Qt::CaseInsensitive) == 0; };
    // A detail band is preceded by the column and group headers that name it as master, and
    // followed by its children, sub-details and group footers. All name matches ignore case.
    std::function<void(int)> visit = [&](int i) {
        if (done[size_t(i)])
            return;
        const Band& b = bands[size_t(i)];
        const bool detail = b.kind == BandKind::Detail || b.kind == BandKind::SubDetail;
        auto related = [&](BandKind kind) {
            for (int j = 0; j < int(bands.size()); ++j)
                if (bands[size_t(j)].kind == kind && byName(bands[size_t(j)].master, b.name))
                    visit(j);
        };
        if (detail) {
            related(BandKind::ColumnHeader);
            related(BandKind::GroupHeader);
        }
        // A cycle of names can lead the headers' recursion back here and place this band first;
        // the second check stops it being added twice.
        if (done[size_t(i)])
            return;
        done[size_t(i)] = true;
        order.push_back(i);
        for (int j = 0; j < int(bands.size()); ++j)
            if (bands[size_t(j)].kind == BandKind::Child && byName(bands[size_t(j)].parent, b.name))
                visit(j);
        if (detail) {
            related(BandKind::SubDetail);
            related(BandKind::GroupFooter);
        }
    };
    // Roots are visited by kind in this order and, within a kind, in template order; linked bands
    // are placed next to them.
    for (BandKind kind : {BandKind::PageHeader, BandKind::Title, BandKind::Detail, BandKind::Summary, BandKind::PageFooter})
        for (int i = 0; i < int(bands.size()); ++i)
            if (bands[size_t(i)].kind == kind)
                visit(i);
    for (int i = 0; i < int(bands.size()); ++i)
        visit(i); // bands whose master or parent is unknown stay visible
    return order;
}

void DesignerModel::undo()
{
    if (m_undo.empty())
        return;
    // The current template goes to redo; modified becomes true even when undo reaches the saved
    // state.
    m_redo.push_back(std::move(m_report));
    m_report = std::move(m_undo.back());
    m_undo.pop_back();
    m_modified = true;
    // The band count may differ after undo, so the selection is checked again.
    validateSelection();
    notify();
}

void DesignerModel::redo()
{
    if (m_redo.empty())
        return;
    // Mirrors undo: the current template goes back onto the undo stack.
    m_undo.push_back(std::move(m_report));
    m_report = std::move(m_redo.back());
    m_redo.pop_back();
    m_modified = true;
    validateSelection();
    notify();
}

} // namespace kiro::designer
