/*
 * Builds and runs the dialog that picks the printout template files, the RTF memo font and the
 * preview option, and edits the per-series templates of the print series table. On construction
 * FormShow loads the printout settings into the controls and copies the series table into a
 * scratch table in the private database, which the grid edits. Font controls write into the live
 * settings at once for the preview; accept checks every template path, stores the edits and writes
 * changed series rows back before saving the settings, while reject puts back the font values
 * first shown. Either way the scratch table is dropped; PrintoutSelection syncs the series tables,
 * translates and runs the dialog.
 */
#include "output/widgets/DlgPrintSel.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "controls/ThmDBGrid.h"
#include "core/AppContext.h"
#include "core/IniFile.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/Dataset.h"
#include "db/DatabaseError.h"
#include "db/Field.h"
#include "output/Printouts.h"
#include "output/ReportData.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kiro::output {

namespace {

// Shorthand for a QString from UTF-8 text.
QString s(const char* text) { return QString::fromUtf8(text); }

// Ties each template edit to its PrintoutSettings member and to the index of the tab it sits on,
// which FormCloseQuery shows when the path is bad.
struct TemplateEdit {
    const char* name;  // txtDetQuot; the buttons are btn/btnDesign + the rest
    const char* label;
    // Pointer to member, so one loop can read or write every template setting.
    QString PrintoutSettings::*setting;
    int tab;
};
// The constructor places entries by index, 0 to 4 in the default group, 5 and 6 in the general
// group, 7 and 8 external, 9 and 10 spares, so the order must stay in step with it and with the
// tab values.
const TemplateEdit kEdits[] = {
    {"txtDetQuot", "Detailed quotation", &PrintoutSettings::DetailedQuotation, 0},
    {"txtCustOrder", "Customer order", &PrintoutSettings::CustomerOrder, 0},
    {"txtPurchOrder", "Purchase order", &PrintoutSettings::PurchaseOrder, 0},
    {"txtTechData", "Technical data", &PrintoutSettings::TechnicalData, 0},
    {"txtCurve", "Curve", &PrintoutSettings::Curve, 0},
    {"txtOverQuot", "Overview quotation", &PrintoutSettings::OverviewQuotation, 0},
    {"txtItemList", "Item number list", &PrintoutSettings::ItemNumberList, 0},
    {"txtExtDetQuot", "Detailed quotation", &PrintoutSettings::ExtDetQuot, 1},
    {"txtExtTechData", "Technical data", &PrintoutSettings::ExtTechData, 1},
    {"txtSpaDetQuot", "Detailed quotation", &PrintoutSettings::SpareDetQuot, 1},
    {"txtSpaTechData", "Technical data", &PrintoutSettings::SpareTechData, 1},
};

// The template columns of PrintSeries shown in the grid.
const char* const kSeriesFiles[] = {"DetQuot", "TechData", "Curve", "PurchOrder"};
// Width in pixels of the ellipsis button painted at a template cell's right edge; the click test
// in eventFilter uses the same width.
constexpr int kEllipsisWidth = 18;

// Both letter cases of the template extension are listed for case-sensitive file systems.
QString templateFilter() { return s("Printout templates (*.qr2 *.QR2);;All files (*)"); }

} // namespace

TDlgPrintSel::TDlgPrintSel(TFormData& data, std::function<void(const QString&)> design, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_design(std::move(design))
{
    setObjectName(s("DlgPrintSel"));
    setWindowTitle(s("Printout selection"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(s("DlgPrintSelTabs"));
    layout->addWidget(m_tabs);

    auto* paths = new QWidget(m_tabs);
    paths->setObjectName(s("DlgPrintSelPagePaths"));
    auto* products = new QWidget(m_tabs);
    products->setObjectName(s("DlgPrintSelPageProducts"));
    auto* other = new QWidget(m_tabs);
    other->setObjectName(s("DlgPrintSelPageOther"));
    m_tabs->addTab(paths, s("Printouts paths/defaults"));
    m_tabs->addTab(products, s("Printouts by &products/accessories"));
    m_tabs->addTab(other, s("Other settings"));

    // Adds a titled group with a form layout to a page whose layout must already exist.
    auto group = [this](QWidget* page, const char* name, const QString& title) {
        auto* box = new QGroupBox(title, page);
        box->setObjectName(QString::fromLatin1(name));
        auto* form = new QFormLayout(box);
        page->layout()->addWidget(box);
        return form;
    };
    auto addEdit = [this](QFormLayout* form, const TemplateEdit& e) {
        // The edit name without its "txt" prefix names the buttons, so "txtCurve" gives "btnCurve"
        // and "btnDesignCurve".
        const QString rest = QString::fromLatin1(e.name).mid(3);
        auto* row = new QWidget(form->parentWidget());
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(row);
        edit->setObjectName(QString::fromLatin1(e.name));
        auto* browse = new QPushButton(s("..."), row);
        browse->setObjectName(s("btn") + rest);
        browse->setToolTip(s("Browse"));
        browse->setFixedWidth(30);
        auto* designButton = new QPushButton(s("Design"), row);
        designButton->setObjectName(s("btnDesign") + rest);
        h->addWidget(edit, 1);
        h->addWidget(browse);
        h->addWidget(designButton);
        auto* label = new QLabel(QString::fromLatin1(e.label), row);
        // The label is named after its edit so that showEvent can find it.
        label->setObjectName(QString::fromLatin1(e.name) + s("Label"));
        label->setBuddy(edit);
        form->addRow(label, row);
        // Edits are looked up by object name in FormShow and FormCloseQuery.
        m_edits.insert(edit->objectName(), edit);
        connect(browse, &QPushButton::clicked, this, [this, edit] { BrowseForPath(edit); });
        connect(designButton, &QPushButton::clicked, this, [this, edit] { DesignPrintout(edit); });
    };

    // The page layout is created here, before group adds to it.
    new QVBoxLayout(paths);
    QFormLayout* defaults = group(paths, "DlgPrintSelGrpDefaults",
                                  s("Default printouts (used when no product specific printout is defined/found)"));
    for (int i = 0; i < 5; ++i)
        addEdit(defaults, kEdits[i]);
    QFormLayout* general = group(paths, "DlgPrintSelGrpGeneral", s("Printouts (not product specific)"));
    addEdit(general, kEdits[5]);
    addEdit(general, kEdits[6]);
    static_cast<QVBoxLayout*>(paths->layout())->addStretch(1);

    new QVBoxLayout(products);
    auto* standard = new QGroupBox(s("Standard &products/accessories (PDB)"), products);
    standard->setObjectName(s("DlgPrintSelGrpStandard"));
    auto* standardLayout = new QVBoxLayout(standard);
    m_grid = new ThmDBGrid(standard);
    m_grid->setObjectName(s("DlgPrintSelGrid"));
    m_grid->setOptions(ThmDBGrid::defaultOptions());
    m_grid->setPreventAdding(true);
    standardLayout->addWidget(m_grid);
    products->layout()->addWidget(standard);
    QFormLayout* external = group(products, "DlgPrintSelGrpExternal", s("&External products/accessories (simple)"));
    addEdit(external, kEdits[7]);
    addEdit(external, kEdits[8]);
    QFormLayout* spares = group(products, "DlgPrintSelGrpSpares", s("&Spares"));
    addEdit(spares, kEdits[9]);
    addEdit(spares, kEdits[10]);

    new QVBoxLayout(other);
    auto* memo = new QGroupBox(s("Preformatted &memo fields (RTF)"), other);
    memo->setObjectName(s("DlgPrintSelGrpMemo"));
    auto* memoLayout = new QFormLayout(memo);
    m_font = new QFontComboBox(memo);
    m_font->setObjectName(s("cmbRTFFont"));
    auto named = [memo](const char* name, const QString& text) {
        auto* label = new QLabel(text, memo);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    memoLayout->addRow(named("lblRTFFont", s("Font")), m_font);
    m_size = new QSpinBox(memo);
    m_size->setObjectName(s("spnRTFSize"));
    m_size->setRange(4, 96);
    memoLayout->addRow(named("lblRTFSize", s("Size")), m_size);
    auto check = [memo, memoLayout](const char* name, const QString& text) {
        auto* box = new QCheckBox(text, memo);
        box->setObjectName(QString::fromLatin1(name));
        memoLayout->addRow(QString(), box);
        return box;
    };
    m_hBold = check("chkRTFHBold", s("Bold headers"));
    m_hItalic = check("chkRTFHItalic", s("Italic headers"));
    m_vBold = check("chkRTFVBold", s("Bold values"));
    m_vItalic = check("chkRTFVItalic", s("Italic values"));
    m_preview = new QTextEdit(memo);
    m_preview->setObjectName(s("txtFontPreview"));
    m_preview->setReadOnly(true);
    m_preview->setFixedHeight(60);
    memoLayout->addRow(named("lblFontPreview", s("Sample")), m_preview);
    other->layout()->addWidget(memo);
    m_previewPrintouts = new QCheckBox(s("Pre&view printouts"), other);
    m_previewPrintouts->setObjectName(s("chkPreview"));
    other->layout()->addWidget(m_previewPrintouts);
    static_cast<QVBoxLayout*>(other->layout())->addStretch(1);

    // Only a font picked while not filling marks the font as chosen, so loading the settings keeps
    // the stored font name.
    connect(m_font, &QFontComboBox::currentFontChanged, this, [this] {
        m_fontChosen = !m_filling;
        UpdateFontPreview();
    });
    connect(m_size, &QSpinBox::valueChanged, this, [this] { UpdateFontPreview(); });
    for (QCheckBox* box : {m_hBold, m_hItalic, m_vBold, m_vItalic})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateFontPreview(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TDlgPrintSel::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TDlgPrintSel::reject);
    resize(760, 560);

    // An ellipsis in each template cell browses for the file.
    m_grid->setOnDrawCell([](ThmDBGrid& grid, QPainter& painter, QStyleOptionViewItem& option, const QModelIndex& index) {
        grid.defaultDrawCell(painter, option);
        const QString field = grid.gridColumn(index.column()).field;
        if (field == QLatin1String("Name"))
            return;
        // For a cell spanning x 100 to 199 the button spans x 182 to 197, one pixel inside the
        // cell's edges.
        const QRect button(option.rect.right() - kEllipsisWidth + 1, option.rect.top() + 1, kEllipsisWidth - 2,
                           option.rect.height() - 2);
        painter.fillRect(button, grid.palette().button());
        painter.setPen(grid.palette().buttonText().color());
        painter.drawRect(button.adjusted(0, 0, -1, -1));
        painter.drawText(button, Qt::AlignCenter, QStringLiteral("..."));
    });
    // Clicks on the painted buttons are caught in eventFilter, since painting alone makes nothing
    // clickable.
    m_grid->viewport()->installEventFilter(this);
    // Filling runs after the grid is set up, because makeCopy attaches the data source and columns
    // to it.
    FormShow();
}

// Drops the scratch table if neither accept nor reject did.
TDlgPrintSel::~TDlgPrintSel() { closeCopy(); }

void TDlgPrintSel::FormShow()
{
    // A load error is shown and the dialog goes on with whatever settings are in memory.
    try {
        settings().LoadPrintoutSettings();
    } catch (const SettingsError& e) {
        MsgOK(s("%s"), {e.message()});
    }
    const PrintoutSettings& p = settings().printouts();
    // Kept so that reject can restore the font values the dialog started with.
    m_shown = p;
    // While filling, the change signals neither update the preview nor mark the font as chosen.
    m_filling = true;
    for (const TemplateEdit& e : kEdits)
        m_edits.value(QString::fromLatin1(e.name))->setText(p.*e.setting);
    m_font->setCurrentFont(QFont(p.RTFFont));
    m_fontChosen = false;
    m_size->setValue(p.RTFSize);
    m_hBold->setChecked(p.RTFHBold);
    m_hItalic->setChecked(p.RTFHItalic);
    m_vBold->setChecked(p.RTFVBold);
    m_vItalic->setChecked(p.RTFVItalic);
    m_previewPrintouts->setChecked(p.Preview);
    m_filling = false;
    // One preview update once filling is over.
    UpdateFontPreview();
    try {
        // Without a copy the grid stays empty and saveSeries has nothing to write.
        makeCopy();
    } catch (const db::DatabaseError& e) {
        MsgOK(s("%s"), {e.message()});
    }
}

void TDlgPrintSel::UpdateFontPreview()
{
    // Writes into the live printout settings, not m_shown, so the preview and later printouts see
    // the change until reject restores it.
    if (m_filling)
        return;
    PrintoutSettings& p = settings().printouts();
    // The list shows a font's stand-in ("Arial" as its metric twin); the
    // setting keeps the name it has until another font is chosen.
    if (m_fontChosen)
        p.RTFFont = m_font->currentFont().family();
    p.RTFSize = m_size->value();
    p.RTFHBold = m_hBold->isChecked();
    p.RTFHItalic = m_hItalic->isChecked();
    p.RTFVBold = m_vBold->isChecked();
    p.RTFVItalic = m_vItalic->isChecked();
    // One header and one value are enough to show the chosen styles.
    QStringList labels{s("Header")};
    QStringList values{s("Value")};
    m_preview->setHtml(BuildRTFList(labels, values, p));
}

void TDlgPrintSel::BrowseForPath(QLineEdit* edit)
{
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFile;
    request.caption = s("Printout template");
    const QString current = edit->text().trimmed();
    const QString completed = CompleteTemplatePath(current);
    // The start: the printout folder when the edit is empty, the completed path when its folder
    // exists, otherwise the printout folder with the file name kept. Example: "gone/Quote.qr2"
    // with no such folder starts at Quote.qr2 in the printout folder.
    request.directory = current.isEmpty() ? app().printoutDir()
                        : QFileInfo(completed).absoluteDir().exists() ? completed
                                                                       : app().printoutDir() + QFileInfo(completed).fileName();
    request.filter = templateFilter();
    const QStringList files = interaction().chooseFiles(request);
    if (!files.isEmpty())
        edit->setText(TemplateSettingValue(files.first()));
}

void TDlgPrintSel::DesignPrintout(QLineEdit* edit)
{
    // Completed, so that the shipped relative defaults open.
    const QString path = CompleteTemplatePath(edit->text());
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        MsgOK(s("Couldn't find path (%s)!"), {path.isEmpty() ? edit->text() : path});
        return;
    }
    // Without a design callback the button does nothing after the path check.
    if (m_design)
        m_design(path);
}

void TDlgPrintSel::BrowseForSeriesCell(const QString& field)
{
    db::Dataset* copy = m_copy.get();
    // No copy, or an empty copy, means there is no current row to edit.
    if (!copy || copy->isEmpty())
        return;
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFile;
    request.caption = s("Printout template");
    const QString current = CompleteTemplatePath(copy->fieldByName(field).asString());
    request.directory = current.isEmpty() ? app().printoutDir() : current;
    request.filter = templateFilter();
    const QStringList files = interaction().chooseFiles(request);
    if (files.isEmpty())
        return;
    try {
        // A failing edit or post is cancelled so the copy is not left in edit state.
        copy->edit();
        copy->fieldByName(field).setValue(TemplateSettingValue(files.first()));
        copy->post();
    } catch (const db::DatabaseError& e) {
        copy->cancel();
        MsgOK(s("%s"), {e.message()});
    }
    // Repaints so the new file name shows at once.
    m_grid->viewport()->update();
}

bool TDlgPrintSel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_grid->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            const QString field = m_grid->gridColumn(index.column()).field;
            const QRect cell = m_grid->visualRect(index);
            // Only clicks in the rightmost kEllipsisWidth pixels of a template cell browse; all
            // other clicks reach the grid as usual.
            if (field != QLatin1String("Name") && mouse->position().x() > cell.right() - kEllipsisWidth) {
                // The row is made current first, since BrowseForSeriesCell edits the copy's
                // current record.
                m_grid->moveToRow(index.row());
                BrowseForSeriesCell(field);
                // Consumed so the grid does not also handle the click.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TDlgPrintSel::FormCloseQuery()
{
    // The first template whose completed path is not an existing file switches to its tab, takes
    // focus and keeps the dialog open.
    for (const TemplateEdit& e : kEdits) {
        QLineEdit* edit = m_edits.value(QString::fromLatin1(e.name));
        const QString path = CompleteTemplatePath(edit->text());
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            m_tabs->setCurrentIndex(e.tab);
            edit->setFocus();
            MsgOK(s("5"), {path.isEmpty() ? edit->text() : path});
            return false;
        }
    }
    PrintoutSettings& p = settings().printouts();
    // Snapshot so that a failed series save leaves the settings as they were.
    const PrintoutSettings before = p;
    for (const TemplateEdit& e : kEdits)
        p.*e.setting = m_edits.value(QString::fromLatin1(e.name))->text().trimmed();
    p.Preview = m_previewPrintouts->isChecked();
    // Also puts the current font controls into the settings before they are saved.
    UpdateFontPreview();
    // Series rows are written before the settings file; if they fail, the settings are rolled back
    // and nothing is saved.
    if (!saveSeries()) {
        p = before;
        return false;
    }
    try {
        settings().SavePrintoutSettings();
    } catch (const SettingsError& e) {
        MsgOK(s("%s"), {e.message()});
        // A save error keeps the dialog open, though the series rows are already committed by
        // then.
        return false;
    }
    return true;
}

void TDlgPrintSel::makeCopy()
{
    db::Dataset& source = m_data.table(s("TablePrintSeries"));
    // The series table is opened on demand.
    if (!source.isActive())
        source.open();
    db::Connection& scratch = m_data.database(s("DatabasePrivate"));
    if (!scratch.isOpen()) {
        // Thrown errors are caught in FormShow, which leaves the dialog without a grid.
        if (m_data.privateDir().isEmpty())
            throw db::DatabaseError(s("There is no private directory for the copy of the printout series"));
        scratch.open(m_data.privateDir(), db::Connection::OpenMode::CreateIfMissing);
    }
    db::TableDef def = source.tableDef();
    def.name = s("PrintSeriesCopy");
    scratch.createTable(def, true); // an earlier copy is replaced
    m_copy = std::make_unique<db::Dataset>(scratch, def.name);
    m_copy->setName(s("TablePrintSeriesCopy"));
    m_copy->open();
    // All rows are appended within one transaction, committed after the last.
    db::Transaction t(scratch);
    const QStringList fields = m_copy->fieldNames();
    for (int r = 0; r < source.recordCount(); ++r) {
        m_copy->append();
        for (const QString& f : fields) {
            const db::Field from = source.findField(f);
            db::Field to = m_copy->findField(f);
            // Only data fields present in both tables are copied; fields the source lacks or of
            // another kind are left alone.
            if (from.isValid() && from.kind() == db::FieldKind::Data && to.kind() == db::FieldKind::Data)
                to.setValue(source.rowValue(r, from.index()));
        }
        m_copy->post();
    }
    t.commit();
    // Sorted by Name for the grid; saveSeries matches rows to the source by Series, not by
    // position.
    m_copy->setIndexFieldNames(s("Name"));
    m_copy->first();
    m_source = std::make_unique<db::DataSource>(m_copy.get());
    m_grid->setDataSource(m_source.get());
    QList<GridColumn> columns;
    GridColumn name = GridColumn::of(s("Name"), s("Name"), 170);
    name.readOnly = true;
    // The read-only Name column is tinted with the window colour to set it off from the editable
    // ones.
    name.color = palette().color(QPalette::Window);
    columns << name << GridColumn::of(s("DetQuot"), s("Detailed quotation"), 130)
            << GridColumn::of(s("TechData"), s("Technical data"), 120) << GridColumn::of(s("Curve"), s("Curve"), 110)
            << GridColumn::of(s("PurchOrder"), s("Purchase order"), 120);
    m_grid->setColumns(columns);
}

bool TDlgPrintSel::saveSeries()
{
    if (!m_copy)
        return true;
    // Ends any pending grid edit before the copy's rows are read.
    m_copy->checkBrowseMode();
    db::Dataset& target = m_data.table(s("TablePrintSeries"));
    // Remembers the table's current record to return to it afterwards.
    const db::Bookmark mark = target.bookmark();
    try {
        db::Transaction t(*target.connection());
        for (int r = 0; r < m_copy->recordCount(); ++r) {
            const QVariant series = m_copy->rowValue(r, m_copy->fieldByName(s("Series")).index());
            // Copy rows whose Series is not found in the table are skipped.
            if (!target.locate(s("Series"), series))
                continue;
            bool changed = false;
            for (const char* f : kSeriesFiles) {
                const QVariant value = m_copy->rowValue(r, m_copy->fieldByName(s(f)).index());
                // Values compare as strings, so a row is written only when the text of one of its
                // template columns differs.
                changed = changed || target.fieldByName(s(f)).asString() != value.toString();
            }
            if (!changed)
                continue;
            target.edit();
            for (const char* f : kSeriesFiles)
                target.fieldByName(s(f)).setValue(m_copy->rowValue(r, m_copy->fieldByName(s(f)).index()));
            target.post();
        }
        t.commit();
    } catch (const db::DatabaseError& e) {
        // On error the edit is cancelled, the table refreshed and the dialog kept open.
        target.cancel();
        target.refresh();
        MsgOK(s("%s"), {e.message()});
        return false;
    }
    // The bookmark is followed only if its record still exists.
    if (target.bookmarkValid(mark))
        target.gotoBookmark(mark);
    return true;
}

void TDlgPrintSel::closeCopy()
{
    // Returns at once on a second call, so accept followed by the destructor drops the table once.
    if (!m_copy)
        return;
    // The grid is detached and the source freed before the dataset they point to.
    m_grid->setDataSource(nullptr);
    m_source.reset();
    // The name is taken before the dataset is destroyed, and the table is dropped only after that.
    const QString name = m_copy->tableName();
    m_copy.reset();
    try {
        db::Connection& scratch = m_data.database(s("DatabasePrivate"));
        if (scratch.isOpen() && scratch.tableExists(name))
            scratch.dropTable(name);
    } catch (const db::DatabaseError&) {
        // A copy left behind is replaced the next time.
    }
}

// Only the font fields are restored; template paths and Preview reach the settings only in
// FormCloseQuery.
void TDlgPrintSel::restoreFonts()
{
    PrintoutSettings& p = settings().printouts();
    p.RTFFont = m_shown.RTFFont;
    p.RTFSize = m_shown.RTFSize;
    p.RTFHBold = m_shown.RTFHBold;
    p.RTFHItalic = m_shown.RTFHItalic;
    p.RTFVBold = m_shown.RTFVBold;
    p.RTFVItalic = m_shown.RTFVItalic;
}

void TDlgPrintSel::accept()
{
    // A failed check keeps the dialog open with the edits as they are.
    if (!FormCloseQuery())
        return;
    closeCopy();
    QDialog::accept();
}

void TDlgPrintSel::reject()
{
    // The fonts tried in the preview are not kept for later printouts.
    restoreFonts();
    closeCopy();
    QDialog::reject();
}

void TDlgPrintSel::showEvent(QShowEvent* event)
{
    // The template edits of a page line up across its groups, with the
    // labels as long as the language makes them.
    for (int page = 0; page < m_tabs->count(); ++page) {
        QList<QLabel*> labels;
        int width = 0;
        for (QLineEdit* edit : std::as_const(m_edits))
            if (m_tabs->widget(page)->isAncestorOf(edit))
                if (auto* label = findChild<QLabel*>(edit->objectName() + s("Label"))) {
                    labels << label;
                    label->setMinimumWidth(0);
                    width = std::max(width, label->sizeHint().width());
                }
        for (QLabel* label : std::as_const(labels))
            label->setMinimumWidth(width);
    }
    QDialog::showEvent(event);
}

bool PrintoutSelection(TFormData& data, std::function<void(const QString&)> design, QWidget* parent)
{
    try {
        // A sync error is shown, but the dialog still opens.
        data.SyncSeriesTables();
    } catch (const db::DatabaseError& e) {
        MsgOK(s("%s"), {e.message()});
    }
    TDlgPrintSel dialog(data, std::move(design), parent);
    TranslateForm(dialog);
    return ExecDialog(dialog) == QDialog::Accepted;
}

} // namespace kiro::output
