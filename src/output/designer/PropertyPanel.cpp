// The designer's property editor and expression builder.

#include "output/designer/DlgDesigner.h"

#include "app/ui/Translate.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "db/Dataset.h"
#include "platform/report/ReportExpression.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiro::designer {

using report::Band;
using report::BandKind;
using report::Control;
using report::ControlKind;
using report::ReportTemplate;

namespace {

// Returns the dataset's field names sorted without regard to case. The list is empty when there is
// no finder, when the dataset name is empty, or when the finder yields no dataset, so callers can
// fill a list from it without further checks.
QStringList fieldsOf(const DatasetFinder& find, const QString& dataset)
{
    // An empty name never reaches the finder, so an unset dataset costs no lookup.
    db::Dataset* d = find && !dataset.isEmpty() ? find(dataset) : nullptr;
    QStringList names = d ? d->fieldNames() : QStringList();
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The dataset bare field names of a band refer to (its own or its master's).
QString datasetOfBand(const ReportTemplate& r, int band)
{
    // A negative index (nothing selected) gives an empty result. The walk climbs from a Child band
    // to its parent and from other bands to their master, and it stops at the first band that has
    // a dataset. For example, a Child band whose parent is a Detail band on "Orders" yields
    // "Orders".
    const Band* b = band >= 0 ? &r.bands[size_t(band)] : nullptr;
    // The cap of 16 steps ends the walk even when band names point at each other in a circle (A's
    // master is B, B's master is A); the result is then empty.
    for (int depth = 0; b && depth < 16; ++depth) {
        if (!b->dataset.isEmpty())
            return b->dataset;
        const QString up = b->kind == BandKind::Child ? b->parent : b->master;
        // A band with no upward name ends the walk, and so does a lookup that yields no band.
        b = up.isEmpty() ? nullptr : r.band(up);
    }
    return {};
}

} // namespace

// The panel starts empty. Its rows are built by refresh once the designer has a selection.
PropertyPanel::PropertyPanel(TDlgDesigner& designer, DesignerModel& model)
    : m_designer(designer)
    , m_model(model)
{
    // Tests and editor() find widgets by their object names.
    setObjectName(QStringLiteral("DesignProperties"));
    m_form = new QFormLayout(this);
    // Fields grow to the panel's width, which matches the combo box sizing applied in rebuild.
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
}

// Finds any descendant by object name, for example "PropHeight". The search is recursive, so it
// also reaches line edits that withBuilder moved into a box. It returns null when the current
// selection did not build that editor.
QWidget* PropertyPanel::editor(const QString& name) const { return findChild<QWidget*>(name); }

// Builds a key for the selection. A single control gives its control kind. A band, or several
// controls in one band, gives 100 plus the band kind, so a band kind of 2 (key 102) never matches
// a control kind of 2 (key 2). No band gives -1, the report.
void PropertyPanel::refresh()
{
    const int band = m_model.selectedBand();
    const QList<int>& controls = m_model.selectedControls();
    int kind = -1;
    if (band >= 0 && controls.size() == 1)
        kind = int(m_model.report().bands[size_t(band)].controls[size_t(controls.first())].kind);
    else if (band >= 0)
        kind = 100 + int(m_model.report().bands[size_t(band)].kind);
    // A new band, a new set of controls, or a different kind at the same position (for example,
    // another control now sitting at that index) needs new editors. Otherwise the existing editors
    // only re-read their values.
    if (band != m_band || controls != m_controls || kind != m_kind) {
        m_band = band;
        m_controls = controls;
        m_kind = kind;
        rebuild();
        return;
    }
    // The selection is the same, so each editor reloads its value from the model and the rows stay
    // in place.
    for (const auto& r : m_refreshers)
        r();
}

// Rebuilds the form for the selection stored by refresh: the report when no band is selected, the
// band when no control is, one control, or just a count when several are selected.
void PropertyPanel::rebuild()
{
    // The refreshers capture pointers to the widgets that are about to be removed. They must go
    // first, or a later refresh would touch deleted editors.
    m_refreshers.clear();
    // removeRow deletes each row's widgets, so the previous editors do not outlive the rebuild.
    while (m_form->rowCount() > 0)
        m_form->removeRow(0);
    if (m_band < 0)
        buildReport();
    else if (m_controls.isEmpty())
        buildBand(m_band);
    else if (m_controls.size() == 1)
        buildControl(m_band, m_controls.first());
    else
        m_form->addRow(new QLabel(formatMessage(designerText("%d controls selected"), {int(m_controls.size())}), this));
    // The builders only create widgets and connections. This first run fills them with the model's
    // current values.
    for (const auto& r : m_refreshers)
        r();
    // Lists as wide as the panel, not as their longest entry: the panel
    // keeps its width and nothing is cut off at its edge.
    for (QComboBox* box : findChildren<QComboBox*>()) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(6);
    }
    // Runs after every row exists, so the newly built labels and editors are included.
    TranslateForm(*this);
}

// Builds the rows for the whole template: title, default font, font size and the print-when-empty
// flag.
void PropertyPanel::buildReport()
{
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(designerText("Report").toHtmlEscaped()), this);
    m_form->addRow(title);
    // Each editor gets an object name so that editor() can find it.
    auto add = [this](QWidget* w, const char* name, const QString& label) {
        w->setObjectName(QString::fromLatin1(name));
        m_form->addRow(label, w);
    };
    auto* titleEdit = new QLineEdit(this);
    add(titleEdit, "PropTitle", designerText("Title"));
    // A focused field is skipped, so a refresh that arrives while the user is typing does not
    // overwrite the text.
    m_refreshers.push_back([this, titleEdit] {
        if (!titleEdit->hasFocus())
            titleEdit->setText(m_model.report().title);
    });
    // The title is committed once, when editing finishes (Enter or focus loss), as one model
    // change.
    connect(titleEdit, &QLineEdit::editingFinished, this,
            [this, titleEdit] { m_model.change([&](ReportTemplate& r) { r.title = titleEdit->text(); }); });
    auto* family = new QFontComboBox(this);
    add(family, "PropFontFamily", designerText("Font"));
    auto* size = new QDoubleSpinBox(this);
    size->setRange(4, 72);
    size->setDecimals(1);
    add(size, "PropFontSize", designerText("Font size"));
    auto* ifEmpty = new QCheckBox(designerText("Print when empty"), this);
    add(ifEmpty, "PropPrintIfEmpty", QString());
    m_refreshers.push_back([this, family, size, ifEmpty] {
        // Setting the values would otherwise emit currentFontChanged, valueChanged and toggled,
        // and the connections below would write the same values back as a new change.
        const QSignalBlocker b1(family), b2(size), b3(ifEmpty);
        family->setCurrentFont(QFont(m_model.report().font.family));
        size->setValue(m_model.report().font.size);
        ifEmpty->setChecked(m_model.report().printIfEmpty);
    });
    // The family is committed on every change of the current font, so choosing from the list takes
    // effect at once.
    connect(family, &QFontComboBox::currentFontChanged, this,
            [this](const QFont& f) { m_model.change([&](ReportTemplate& r) { r.font.family = f.family(); }); });
    // The size is committed only when editing finishes, not on each keystroke.
    connect(size, &QDoubleSpinBox::editingFinished, this,
            [this, size] { m_model.change([&](ReportTemplate& r) { r.font.size = size->value(); }); });
    connect(ifEmpty, &QCheckBox::toggled, this,
            [this](bool on) { m_model.change([&](ReportTemplate& r) { r.printIfEmpty = on; }); });
    m_form->addRow(new QLabel(designerText("Click a band or a control to edit it."), this));
}

// Builds the rows for one band. Which rows appear depends on the band's kind, and every editor
// reads and writes through the band index.
void PropertyPanel::buildBand(int bandIndex)
{
    // This reference is only used to read the kind while building. The lambdas later reach the
    // band through at().
    const Band& band = m_model.report().bands[size_t(bandIndex)];
    const BandKind kind = band.kind;
    // Resolves the band by index in whatever template it is given: the copy handed to a model
    // change, or the current report when reading. Keeping the index rather than a reference stays
    // valid when the band vector is replaced.
    auto at = [bandIndex](ReportTemplate& r) -> Band& { return r.bands[size_t(bandIndex)]; };
    m_form->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(designerText("Band").toHtmlEscaped()), this));
    // Only band-level problems are shown here (those with no control index). A control's problems
    // appear on that control's own panel.
    const QString problems = [&] {
        QStringList out;
        for (const NameProblem& p : m_designer.problems())
            if (p.band == bandIndex && p.control < 0)
                out << p.text;
        return out.join(u'\n');
    }();
    if (!problems.isEmpty()) {
        auto* bad = new QLabel(problems, this);
        bad->setObjectName(QStringLiteral("PropProblems"));
        bad->setStyleSheet(QStringLiteral("color: red"));
        bad->setWordWrap(true);
        m_form->addRow(bad);
    }

    // Adds a line edit bound to one QString member of the band through a pointer to member. It
    // returns the edit so that withBuilder can attach a button to it.
    auto line = [&](const char* name, const QString& label, QString Band::*member) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        m_form->addRow(label, edit);
        m_refreshers.push_back([this, edit, at, member] {
            if (!edit->hasFocus())
                edit->setText(at(const_cast<ReportTemplate&>(m_model.report())).*member);
        });
        // Values are trimmed before they are stored. The name field takes a separate path because
        // other bands refer to a band by its name.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, at, member, name] {
            const QString value = edit->text().trimmed();
            if (QLatin1String(name) == QLatin1String("PropName")) {
                // An empty name is rejected. So is a name that differs from the current one,
                // ignoring case, and that uniqueName would alter. A change only in case, such as
                // "detail1" to "Detail1", passes without the uniqueness check.
                if (value.isEmpty() || (value.compare(at(const_cast<ReportTemplate&>(m_model.report())).*member, Qt::CaseInsensitive) != 0
                                        && m_model.uniqueName(value) != value)) {
                    MsgOK(QStringLiteral("The name %s is empty or already used."), {value});
                    // The rejected text is replaced by the stored name, so the field never shows a
                    // name the model does not hold.
                    edit->setText(at(const_cast<ReportTemplate&>(m_model.report())).*member);
                    return;
                }
                // Bands that name this one follow the new name.
                const QString old = at(const_cast<ReportTemplate&>(m_model.report())).*member;
                // The rename and every master or parent reference to the old name (matched
                // ignoring case) happen in one model change, so a single undo restores them all
                // together.
                m_model.change([&](ReportTemplate& r) {
                    for (Band& b : r.bands) {
                        if (b.master.compare(old, Qt::CaseInsensitive) == 0)
                            b.master = value;
                        if (b.parent.compare(old, Qt::CaseInsensitive) == 0)
                            b.parent = value;
                    }
                    at(r).*member = value;
                });
                return;
            }
            m_model.change([&](ReportTemplate& r) { at(r).*member = value; });
        });
        return edit;
    };
    // Wraps the field of the last row in a box with a "..." button. It must be called right after
    // the line() call that built that row, because it takes the row at rowCount() - 1.
    auto withBuilder = [&](QLineEdit* edit, const char* name) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QStringLiteral("..."));
        button->setToolTip(designerText("Expression builder"));
        const int row = m_form->rowCount() - 1;
        QWidget* field = m_form->itemAt(row, QFormLayout::FieldRole)->widget();
        auto* box = new QWidget(this);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        // The field is taken out of the form and reparented into the box. setWidget then places
        // the box in the same row.
        m_form->removeWidget(field);
        field->setParent(box);
        h->addWidget(field, 1);
        h->addWidget(button);
        m_form->setWidget(row, QFormLayout::FieldRole, box);
        // The dialog checks the expression against the dataset the band's bare field names refer
        // to, found by walking up to its master or parent.
        connect(button, &QToolButton::clicked, this, [this, edit, bandIndex] {
            TDlgExpression dialog(edit->text(), datasetOfBand(m_model.report(), bandIndex), m_designer.datasetNames(),
                                  m_designer.datasetFinder(), &m_designer);
            if (dialog.exec() == QDialog::Accepted) {
                edit->setText(dialog.expression());
                // setText alone does not emit editingFinished. Emitting it sends the accepted
                // expression through the same trim-and-commit path as typing.
                emit edit->editingFinished();
            }
        });
    };
    // Adds an editable combo box bound to a QString member of the band. The items function is
    // called on every refresh, so the list follows the current datasets or bands.
    auto combo = [&](const char* name, const QString& label, QString Band::*member, std::function<QStringList()> items) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setEditable(true);
        // Typed text is not added to the item list. It is committed as the member's value instead.
        box->setInsertPolicy(QComboBox::NoInsert);
        m_form->addRow(label, box);
        // The list is rebuilt each time, with an empty first item so the value can be cleared. A
        // focused box is left alone, so an entry being typed survives a refresh.
        m_refreshers.push_back([this, box, at, member, items] {
            if (box->hasFocus())
                return;
            const QSignalBlocker block(box);
            box->clear();
            box->addItem(QString());
            box->addItems(items());
            box->setCurrentText(at(const_cast<ReportTemplate&>(m_model.report())).*member);
        });
        // Commits whatever the box shows, trimmed. It is reached both by picking an item and by
        // finishing typed text.
        auto commit = [this, box, at, member] {
            const QString value = box->currentText().trimmed();
            m_model.change([&](ReportTemplate& r) { at(r).*member = value; });
        };
        connect(box, &QComboBox::activated, this, commit);
        connect(box->lineEdit(), &QLineEdit::editingFinished, this, commit);
        return box;
    };
    // Check boxes refresh even when focused, since they hold no text being typed. The signal
    // blocker keeps the refresh from firing toggled and committing.
    auto check = [&](const char* name, const QString& label, bool Band::*member) {
        auto* box = new QCheckBox(label, this);
        box->setObjectName(QString::fromLatin1(name));
        m_form->addRow(QString(), box);
        m_refreshers.push_back([this, box, at, member] {
            const QSignalBlocker block(box);
            box->setChecked(at(const_cast<ReportTemplate&>(m_model.report())).*member);
        });
        connect(box, &QCheckBox::toggled, this, [this, at, member](bool on) { m_model.change([&](ReportTemplate& r) { at(r).*member = on; }); });
    };
    // Lists the names of all other bands, so the band itself is never offered as its own master or
    // parent.
    auto bandNames = [this, bandIndex] {
        QStringList names;
        for (int i = 0; i < int(m_model.report().bands.size()); ++i)
            if (i != bandIndex)
                names << m_model.report().bands[size_t(i)].name;
        return names;
    };

    auto* kindLabel = new QLabel(this);
    kindLabel->setObjectName(QStringLiteral("PropKind"));
    m_form->addRow(designerText("Kind"), kindLabel);
    kindLabel->setText(bandKindText(kind));
    line("PropName", designerText("Name"), &Band::name);
    auto* height = new QDoubleSpinBox(this);
    height->setObjectName(QStringLiteral("PropHeight"));
    // The band height is kept between 1 and 400 mm.
    height->setRange(1, 400);
    height->setDecimals(1);
    height->setSuffix(QStringLiteral(" mm"));
    m_form->addRow(designerText("Height"), height);
    m_refreshers.push_back([this, height, at] {
        if (height->hasFocus())
            return;
        const QSignalBlocker block(height);
        height->setValue(at(const_cast<ReportTemplate&>(m_model.report())).height);
    });
    // The height is committed only when editing finishes, as one change.
    connect(height, &QDoubleSpinBox::editingFinished, this,
            [this, height, at] { m_model.change([&](ReportTemplate& r) { at(r).height = height->value(); }); });
    // Only Detail and SubDetail bands get a dataset and a filter.
    if (kind == BandKind::Detail || kind == BandKind::SubDetail) {
        combo("PropDataset", designerText("Dataset"), &Band::dataset, [this] { return m_designer.datasetNames(); });
        line("PropFilter", designerText("Filter"), &Band::filter);
    }
    // These kinds get a master band, which the dataset walk in datasetOfBand follows for bare
    // field names.
    if (kind == BandKind::SubDetail || kind == BandKind::ColumnHeader || kind == BandKind::GroupHeader
        || kind == BandKind::GroupFooter)
        combo("PropMaster", designerText("Master band"), &Band::master, bandNames);
    // Child bands get a parent rather than a master, which matches the walk in datasetOfBand.
    if (kind == BandKind::Child)
        combo("PropParent", designerText("Parent band"), &Band::parent, bandNames);
    // Group bands get a group expression with the builder button beside it.
    if (kind == BandKind::GroupHeader || kind == BandKind::GroupFooter)
        withBuilder(line("PropExpression", designerText("Group expression"), &Band::expression), "PropExpressionBuilder");
    // Every band kind gets a print condition with a builder.
    withBuilder(line("PropCondition", designerText("Print condition"), &Band::condition), "PropConditionBuilder");
    check("PropNewPage", designerText("New page before"), &Band::newPage);
    check("PropKeepTogether", designerText("Keep together"), &Band::keepTogether);
}

// Builds the rows for one control. Which rows appear depends on the control's kind, and all
// editors work through the band and control indices.
void PropertyPanel::buildControl(int bandIndex, int controlIndex)
{
    const Control& control = m_model.report().bands[size_t(bandIndex)].controls[size_t(controlIndex)];
    const ControlKind kind = control.kind;
    // Resolves the control by its two indices in the given template, which can be the copy inside
    // a model change.
    auto at = [bandIndex, controlIndex](ReportTemplate& r) -> Control& {
        return r.bands[size_t(bandIndex)].controls[size_t(controlIndex)];
    };
    // Reads the control from the current report at each call, so refreshers always see the latest
    // values. The const_cast exists only because at() takes a non-const template; cur() only
    // reads.
    auto cur = [this, at]() -> const Control& { return at(const_cast<ReportTemplate&>(m_model.report())); };
    m_form->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(designerText("Control").toHtmlEscaped()), this));
    // Only the problems recorded for this band and this control are listed.
    QStringList problems;
    for (const NameProblem& p : m_designer.problems())
        if (p.band == bandIndex && p.control == controlIndex)
            problems << p.text;
    if (!problems.isEmpty()) {
        auto* bad = new QLabel(problems.join(u'\n'), this);
        bad->setObjectName(QStringLiteral("PropProblems"));
        bad->setStyleSheet(QStringLiteral("color: red"));
        bad->setWordWrap(true);
        m_form->addRow(bad);
    }
    auto* kindLabel = new QLabel(controlKindText(kind), this);
    kindLabel->setObjectName(QStringLiteral("PropKind"));
    m_form->addRow(designerText("Kind"), kindLabel);

    // Adds a line edit bound to one QString member of the control, and returns it so an expression
    // builder button can write into it.
    auto line = [&](const char* name, const QString& label, QString Control::*member) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        m_form->addRow(label, edit);
        m_refreshers.push_back([edit, cur, member] {
            if (!edit->hasFocus())
                edit->setText(cur().*member);
        });
        const bool isName = QLatin1String(name) == QLatin1String("PropName");
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, at, cur, member, isName] {
            // Names are trimmed. Other texts are kept as typed, so a label's leading or trailing
            // spaces survive.
            const QString value = isName ? edit->text().trimmed() : edit->text();
            // An unchanged value makes no model change, so merely leaving the field adds nothing
            // to undo.
            if (value == cur().*member)
                return;
            // Unlike a band rename, there is no exception for a change only in case. Any name that
            // uniqueName would alter, or an empty one, is refused, and the field is reset to the
            // stored name.
            if (isName && (value.isEmpty() || m_model.uniqueName(value) != value)) {
                MsgOK(QStringLiteral("The name %s is empty or already used."), {value});
                edit->setText(cur().*member);
                return;
            }
            m_model.change([&](ReportTemplate& r) { at(r).*member = value; });
        });
        return edit;
    };
    // Adds a spin box from 0 to max in steps of 0.5. The read and write functions connect it to
    // one part of the control, such as a part of the rectangle or the font size.
    auto number = [&](const char* name, const QString& label, std::function<double(const Control&)> read,
                      std::function<void(Control&, double)> write, double max) {
        auto* spin = new QDoubleSpinBox(this);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setRange(0, max);
        spin->setDecimals(1);
        spin->setSingleStep(0.5);
        m_form->addRow(label, spin);
        m_refreshers.push_back([spin, cur, read] {
            if (spin->hasFocus())
                return;
            const QSignalBlocker block(spin);
            spin->setValue(read(cur()));
        });
        // The whole write runs inside one model change when editing finishes.
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this, spin, at, write] {
            m_model.change([&](ReportTemplate& r) { write(at(r), spin->value()); });
        });
    };
    auto check = [&](const char* name, const QString& label, bool Control::*member) {
        auto* box = new QCheckBox(label, this);
        box->setObjectName(QString::fromLatin1(name));
        m_form->addRow(QString(), box);
        m_refreshers.push_back([box, cur, member] {
            const QSignalBlocker block(box);
            box->setChecked(cur().*member);
        });
        connect(box, &QCheckBox::toggled, this, [this, at, member](bool on) { m_model.change([&](ReportTemplate& r) { at(r).*member = on; }); });
    };

    line("PropName", designerText("Name"), &Control::name);
    // moveLeft shifts the rectangle and keeps its width. A control at 10 mm with a width of 30 mm,
    // given Left 20, spans 20 to 50 mm.
    number("PropLeft", designerText("Left (mm)"), [](const Control& c) { return c.rect.left(); },
           [](Control& c, double v) { c.rect.moveLeft(v); }, 500);
    number("PropTop", designerText("Top (mm)"), [](const Control& c) { return c.rect.top(); },
           [](Control& c, double v) { c.rect.moveTop(v); }, 500);
    // setWidth keeps the left edge and moves only the right one. Height behaves the same way with
    // the top edge.
    number("PropWidth", designerText("Width (mm)"), [](const Control& c) { return c.rect.width(); },
           [](Control& c, double v) { c.rect.setWidth(v); }, 500);
    number("PropHeight", designerText("Height (mm)"), [](const Control& c) { return c.rect.height(); },
           [](Control& c, double v) { c.rect.setHeight(v); }, 500);

    // For Date and Time controls the text row is labelled as a format. The member stays the same.
    const bool hasText = kind == ControlKind::Label || kind == ControlKind::Memo || kind == ControlKind::Date
                         || kind == ControlKind::Time || kind == ControlKind::PageNumber;
    if (hasText)
        line("PropText", kind == ControlKind::Date || kind == ControlKind::Time ? designerText("Format") : designerText("Text"),
             &Control::text);
    const bool hasField = kind == ControlKind::DataField || kind == ControlKind::Memo || kind == ControlKind::RichText
                          || kind == ControlKind::DataImage;
    if (hasField) {
        auto* dataset = new QComboBox(this);
        dataset->setObjectName(QStringLiteral("PropDataset"));
        dataset->setEditable(true);
        dataset->setInsertPolicy(QComboBox::NoInsert);
        m_form->addRow(designerText("Dataset"), dataset);
        auto* field = new QComboBox(this);
        field->setObjectName(QStringLiteral("PropField"));
        field->setEditable(true);
        field->setInsertPolicy(QComboBox::NoInsert);
        m_form->addRow(designerText("Field"), field);
        // The dataset list is rebuilt from the live datasets on each refresh. The field list comes
        // from the control's own dataset, or, when that is empty, from the band's inherited one. A
        // DataField with no dataset in a Child band under a Detail band on "Orders" therefore
        // lists the fields of Orders.
        m_refreshers.push_back([this, dataset, field, cur, bandIndex] {
            if (!dataset->hasFocus()) {
                const QSignalBlocker block(dataset);
                dataset->clear();
                dataset->addItem(QString());
                dataset->addItems(m_designer.datasetNames());
                dataset->setCurrentText(cur().dataset);
            }
            if (!field->hasFocus()) {
                const QSignalBlocker block(field);
                field->clear();
                const QString ds = cur().dataset.isEmpty() ? datasetOfBand(m_model.report(), bandIndex) : cur().dataset;
                field->addItems(fieldsOf(m_designer.datasetFinder(), ds));
                field->setCurrentText(cur().field);
            }
        });
        // A new dataset does not clear the stored field. The field list simply follows on the next
        // refresh.
        auto commitDataset = [this, dataset, at] {
            const QString v = dataset->currentText().trimmed();
            m_model.change([&](ReportTemplate& r) { at(r).dataset = v; });
        };
        auto commitField = [this, field, at] {
            const QString v = field->currentText().trimmed();
            m_model.change([&](ReportTemplate& r) { at(r).field = v; });
        };
        connect(dataset, &QComboBox::activated, this, commitDataset);
        connect(dataset->lineEdit(), &QLineEdit::editingFinished, this, commitDataset);
        connect(field, &QComboBox::activated, this, commitField);
        connect(field->lineEdit(), &QLineEdit::editingFinished, this, commitField);
    }
    // Expression controls put the builder button on its own row under the edit rather than beside
    // it.
    if (kind == ControlKind::Expression) {
        QLineEdit* edit = line("PropExpression", designerText("Expression"), &Control::expression);
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("PropExpressionBuilder"));
        button->setText(QStringLiteral("..."));
        button->setToolTip(designerText("Expression builder"));
        m_form->addRow(QString(), button);
        connect(button, &QToolButton::clicked, this, [this, edit, bandIndex] {
            TDlgExpression dialog(edit->text(), datasetOfBand(m_model.report(), bandIndex), m_designer.datasetNames(),
                                  m_designer.datasetFinder(), &m_designer);
            if (dialog.exec() == QDialog::Accepted) {
                edit->setText(dialog.expression());
                // Routes the accepted text through the line's commit. If the text is unchanged,
                // that commit returns without a change.
                emit edit->editingFinished();
            }
        });
    }
    if (kind == ControlKind::DataField || kind == ControlKind::Expression)
        line("PropFormat", designerText("Number format"), &Control::format);
    // Every kind except Line, Shape, Image and DataImage gets font, alignment, wrap and stretch
    // rows.
    const bool hasFont = kind != ControlKind::Line && kind != ControlKind::Shape && kind != ControlKind::Image
                         && kind != ControlKind::DataImage;
    if (hasFont) {
        auto* family = new QLineEdit(this);
        family->setObjectName(QStringLiteral("PropFontFamily"));
        // The placeholder shows the report font, so an empty family visibly stands for the
        // report's default. It is set only when the rows are built.
        family->setPlaceholderText(m_model.report().font.family);
        m_form->addRow(designerText("Font"), family);
        m_refreshers.push_back([family, cur] {
            if (!family->hasFocus())
                family->setText(cur().font.family);
        });
        connect(family, &QLineEdit::editingFinished, this, [this, family, at] {
            m_model.change([&](ReportTemplate& r) { at(r).font.family = family->text().trimmed(); });
        });
        number("PropFontSize", designerText("Font size (0: report's)"), [](const Control& c) { return c.font.size; },
               [](Control& c, double v) { c.font.size = v; }, 72);
        // Adds a check box bound to one bool of the control's font.
        auto flag = [&](const char* name, const QString& label, bool report::FontSpec::*member) {
            auto* box = new QCheckBox(label, this);
            box->setObjectName(QString::fromLatin1(name));
            m_form->addRow(QString(), box);
            m_refreshers.push_back([box, cur, member] {
                const QSignalBlocker block(box);
                box->setChecked(cur().font.*member);
            });
            connect(box, &QCheckBox::toggled, this,
                    [this, at, member](bool on) { m_model.change([&](ReportTemplate& r) { at(r).font.*member = on; }); });
        };
        flag("PropBold", designerText("Bold"), &report::FontSpec::bold);
        flag("PropItalic", designerText("Italic"), &report::FontSpec::italic);
        flag("PropUnderline", designerText("Underline"), &report::FontSpec::underline);
        auto* align = new QComboBox(this);
        align->setObjectName(QStringLiteral("PropAlign"));
        // The item order must match the HAlign values, because the index is cast to the enum
        // directly: Left 0, Centre 1, Right 2.
        align->addItems({designerText("Left"), designerText("Centre"), designerText("Right")});
        m_form->addRow(designerText("Alignment"), align);
        m_refreshers.push_back([align, cur] {
            const QSignalBlocker block(align);
            align->setCurrentIndex(int(cur().align));
        });
        // activated fires only on the user's choice, so refreshes never commit.
        connect(align, &QComboBox::activated, this,
                [this, at](int i) { m_model.change([&](ReportTemplate& r) { at(r).align = report::HAlign(i); }); });
        check("PropWordWrap", designerText("Word wrap"), &Control::wordWrap);
        check("PropStretch", designerText("Stretch the band"), &Control::stretch);
    }
    // Only Line and Shape controls get a pen width, limited to 5 mm.
    if (kind == ControlKind::Line || kind == ControlKind::Shape)
        number("PropPen", designerText("Line width (mm)"), [](const Control& c) { return c.penWidth; },
               [](Control& c, double v) { c.penWidth = v; }, 5);
    if (kind == ControlKind::Shape) {
        auto* shape = new QComboBox(this);
        shape->setObjectName(QStringLiteral("PropShape"));
        // The item order is the ShapeKind order, because the index is cast to the enum directly.
        shape->addItems({designerText("Rectangle"), designerText("Ellipse")});
        m_form->addRow(designerText("Shape"), shape);
        m_refreshers.push_back([shape, cur] {
            const QSignalBlocker block(shape);
            shape->setCurrentIndex(int(cur().shape));
        });
        connect(shape, &QComboBox::activated, this,
                [this, at](int i) { m_model.change([&](ReportTemplate& r) { at(r).shape = report::ShapeKind(i); }); });
    }
    if (kind == ControlKind::Image) {
        auto* load = new QPushButton(designerText("Load picture..."), this);
        load->setObjectName(QStringLiteral("PropLoadPicture"));
        m_form->addRow(QString(), load);
        // The file is chosen through the interaction seam. An empty list means the user cancelled,
        // and nothing changes. Only the first file is used, and its raw bytes are stored in the
        // control as one change.
        connect(load, &QPushButton::clicked, this, [this, at] {
            FileRequest request;
            request.caption = designerText("Load picture");
            request.directory = m_designer.defaultFolder();
            request.filter = designerText("Pictures (*.png *.jpg *.jpeg *.svg *.bmp *.PNG *.JPG *.JPEG *.SVG *.BMP)");
            const QStringList files = interaction().chooseFiles(request);
            if (files.isEmpty())
                return;
            QFile file(files.first());
            // A file that cannot be opened is reported, and the picture stays as it was.
            if (!file.open(QIODevice::ReadOnly)) {
                MsgOK(QStringLiteral("Couldn't find path (%s)!"), {files.first()});
                return;
            }
            const QByteArray bytes = file.readAll();
            m_model.change([&](ReportTemplate& r) { at(r).picture = bytes; });
        });
    }
    if (kind == ControlKind::Image || kind == ControlKind::DataImage)
        check("PropKeepAspect", designerText("Keep aspect ratio"), &Control::keepAspect);
}

// ----------------------------------------------------------- expression builder --

TDlgExpression::TDlgExpression(const QString& expression, const QString& bandDataset, const QStringList& datasets,
                               DatasetFinder find, QWidget* parent)
    : QDialog(parent)
    , m_bandDataset(bandDataset)
    , m_find(std::move(find))
{
    // The object name lets tests and TranslateForm find the dialog.
    setObjectName(QStringLiteral("DlgExpression"));
    setWindowTitle(designerText("Expression builder"));
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);
    m_edit = new QLineEdit(expression, this);
    m_edit->setObjectName(QStringLiteral("ExprText"));
    layout->addWidget(m_edit);
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("ExprVerdict"));
    m_verdict->setWordWrap(true);
    layout->addWidget(m_verdict);

    auto* lists = new QHBoxLayout;
    // Builds one titled list. The label is the list's buddy, so the "&" mnemonic in its title
    // moves focus to the list.
    auto column = [&](const char* name, const QString& title) {
        auto* v = new QVBoxLayout;
        auto* label = new QLabel(title, this);
        v->addWidget(label);
        auto* list = new QListWidget(this);
        list->setObjectName(QString::fromLatin1(name));
        label->setBuddy(list);
        v->addWidget(list);
        lists->addLayout(v);
        return list;
    };
    m_datasets = column("ExprDatasets", designerText("&Datasets"));
    m_fields = column("ExprFields", designerText("&Fields"));
    m_functions = column("ExprFunctions", designerText("F&unctions"));
    layout->addLayout(lists, 1);
    m_help = new QLabel(this);
    m_help->setObjectName(QStringLiteral("ExprHelp"));
    m_help->setWordWrap(true);
    m_help->setMinimumHeight(40);
    layout->addWidget(m_help);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The OK button is kept so that check() can disable it while the expression has a problem.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_datasets->addItems(datasets);
    // Preselects the band's dataset, matched exactly but ignoring case, which fills the field list
    // on the first showFields.
    if (!bandDataset.isEmpty()) {
        const auto found = m_datasets->findItems(bandDataset, Qt::MatchFixedString);
        if (!found.isEmpty())
            m_datasets->setCurrentItem(found.first());
    }
    // Registered functions first (the program's), then the built-in ones.
    auto addFunction = [this](const QString& name, const QString& description) {
        // The "prototype|help" description rides on the item's user data and is read again for the
        // help text and on double-click.
        auto* item = new QListWidgetItem(name, m_functions);
        item->setData(Qt::UserRole, description);
    };
    for (const report::ReportFunction& f : report::FunctionRegistry::global().functions())
        addFunction(f.name, f.description);
    for (const auto& [name, help] : report::builtinFunctions())
        addFunction(name, help);

    // Choosing another dataset refills the field list.
    connect(m_datasets, &QListWidget::currentTextChanged, this, [this] { showFields(); });
    connect(m_fields, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // With a dataset selected, this inserts the qualified name, for example "Orders.Total".
        // Otherwise it inserts the bare field name.
        insertText(m_datasets->currentItem() ? m_datasets->currentItem()->text() + u'.' + item->text() : item->text());
    });
    connect(m_functions, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        // "prototype|help": the prototype on the first line.
        const QString description = item->data(Qt::UserRole).toString();
        const qsizetype bar = description.indexOf(u'|');
        // Text without a bar is shown as it is. With a bar, the prototype appears in bold on the
        // first line and the help below it, both HTML-escaped.
        m_help->setText(bar < 0 ? description
                                : QStringLiteral("<b>%1</b><br>%2").arg(description.left(bar).toHtmlEscaped(),
                                                                         description.mid(bar + 1).toHtmlEscaped()));
    });
    connect(m_functions, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QString description = item->data(Qt::UserRole).toString();
        // The part before the first bar, or the whole text when there is no bar, is the prototype.
        const QString prototype = description.section(u'|', 0, 0);
        // When the prototype has a parenthesis, the name is inserted with "(" so the arguments can
        // be typed straight after it, for example "Upper(".
        insertText(prototype.contains(u'(') ? item->text() + u'(' : item->text());
    });
    // The expression is checked again after every keystroke, so the verdict and the OK button
    // always match the text.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { check(); });
    // Fills the field list for the preselected dataset and gives the first verdict before the
    // dialog is shown.
    showFields();
    check();
    TranslateForm(*this);
}

// Returns the text trimmed, which is what callers store in the template.
QString TDlgExpression::expression() const { return m_edit->text().trimmed(); }

void TDlgExpression::insertText(const QString& text)
{
    // QLineEdit::insert replaces any selected text and otherwise inserts at the cursor. Focus
    // returns to the edit so typing can go on.
    m_edit->insert(text);
    m_edit->setFocus();
}

void TDlgExpression::showFields()
{
    // The list is empty when no dataset is selected.
    m_fields->clear();
    if (QListWidgetItem* item = m_datasets->currentItem())
        m_fields->addItems(fieldsOf(m_find, item->text()));
}

void TDlgExpression::check()
{
    // checkExpression returns an empty string when the text raises no problem against the band's
    // dataset and the live datasets.
    m_problem = checkExpression(m_edit->text(), m_bandDataset, m_find);
    if (m_problem.isEmpty()) {
        m_verdict->setStyleSheet(QStringLiteral("color: darkgreen"));
        // An empty expression is valid but shows no verdict, so "valid" appears only for real
        // text.
        m_verdict->setText(m_edit->text().trimmed().isEmpty() ? QString() : designerText("The expression is valid."));
    } else {
        m_verdict->setStyleSheet(QStringLiteral("color: red"));
        m_verdict->setText(m_problem);
    }
    // OK is enabled exactly when there is no problem, so an accepted dialog always returns an
    // expression that passed the check.
    m_ok->setEnabled(m_problem.isEmpty());
}

} // namespace kiro::designer
