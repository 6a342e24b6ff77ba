/*
 * Builds one technical data tab for either a product or an accessory, depending on `Kind`. Every
 * widget is bound to the current record of a data module source. The constructor nests splitters:
 * a scrollable left column and a right column (item info plus the property grid) above, and the
 * selection and user comments below. The property grid's read-only columns are recomputed by
 * GridSpecHMOnBeforeEditing when the grid gains focus. applyCursorColumn moves the cursor when a
 * column is entered or the tech data source reports a change. Both use the grid's "Tag" property
 * as a flag that keeps their own cursor moves from re-entering them.
 */
#include "tree/pages/TechDataPage.h"

#include "app/ui/InputText.h"
#include "controls/DBControls.h"
#include "controls/FieldLink.h"
#include "controls/TDBNavigator.h"
#include "controls/ThmDBGrid.h"
#include "controls/ThmScrollBox.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/TechDataRules.h"
#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/Dataset.h"
#include "dialogs/DlgProductUse.h"
#include "tree/pages/GridBehaviour.h"
#include "tree/pages/PageWidgets.h"

#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Converts the ASCII literals used throughout as Latin-1, one byte per character.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

const QString kOtherLiquid = QStringLiteral("9999");

} // namespace

// m_prefix starts every object name, so a product page and an accessory page get different names.
// The link is made only after the builders because its handler dereferences m_grid, which
// buildRight creates.
TTechDataPage::TTechDataPage(TFormData& data, Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_data(data)
    , m_kind(kind)
    , m_prefix(kind == Kind::Product ? s("TabTechProd") : s("TabTechAcc"))
{
    setObjectName(m_prefix + s("Page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* vertical = new QSplitter(Qt::Vertical, this);
    vertical->setObjectName(m_prefix + s("SplitterV"));
    // Panes cannot be dragged down to zero size.
    vertical->setChildrenCollapsible(false);
    auto* upper = new QSplitter(Qt::Horizontal, vertical);
    upper->setObjectName(m_prefix + s("SplitterUpper"));
    upper->setChildrenCollapsible(false);
    // The left column is built first because buildLeft sets its minimum width last, and the
    // initial sizes below depend on it.
    QWidget* left = buildLeft();
    upper->addWidget(left);
    upper->addWidget(buildRight());
    // Extra width goes to the right pane only. The left pane starts at its minimum plus 60, for
    // example 300 + 60 = 360 against 700.
    upper->setStretchFactor(0, 0);
    upper->setStretchFactor(1, 1);
    upper->setSizes({left->minimumWidth() + 60, 700});
    vertical->addWidget(upper);
    vertical->addWidget(buildLower());
    // Extra height is shared three to one between the upper pane and the comments.
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 1);
    layout->addWidget(vertical);

    // The data module's data-change handler of the property rows: the cursor
    // follows the rules whenever the current row changes or is edited.
    m_techLink = std::make_unique<db::FunctionLink>();
    // The changed field's name is ignored, so any change or row move re-applies the cursor rules.
    m_techLink->onDataChanged = [this](const QString&) { applyCursorColumn(); };
    m_techLink->setDataSource(&data.source(kind == Kind::Product ? s("SourceProdTechData") : s("SourceAccTechData")));
}

TTechDataPage::~TTechDataPage() = default;

// Returns the frame and hands the created "..." button back through `button` so the caller can
// name and connect it. The text is always bound to SourceProducts, whatever the page kind.
QWidget* TTechDataPage::useField(const QString& name, const QString& field, QToolButton*& button, QWidget* parent)
{
    // A read-only text in a framed box with its "..." button on the right.
    auto* frame = new QFrame(parent);
    frame->setObjectName(name + s("Frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    // The read-only background marks the text as not typed into; changes go through the button.
    palette.setColor(QPalette::Window, ReadOnlyColor());
    frame->setPalette(palette);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(3, 1, 1, 1);
    ThmDBStatic* text = FieldText(name, m_data.source(s("SourceProducts")), field, frame);
    text->setFrameShape(QFrame::NoFrame);
    // An ignored horizontal policy keeps a long text from widening the left column.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1);
    button = new QToolButton(frame);
    button->setText(s("..."));
    button->setAutoRaise(true);
    row->addWidget(button);
    // m_pumpLiq is set only here, and buildLeft dereferences it right after the third useField
    // call, so that call must come first.
    if (field == QLatin1String("_TECHDATAPUMPLIQ"))
        m_pumpLiq = text;
    return frame;
}

QWidget* TTechDataPage::buildLeft()
{
    const bool product = m_kind == Kind::Product;
    db::DataSource& items = m_data.source(product ? s("SourceProducts") : s("SourceAccessories"));
    auto* box = new ThmScrollBox(this);
    box->setObjectName(m_prefix + s("ScrollLeft"));
    box->setFrameShape(QFrame::NoFrame);
    QWidget* contents = box->contents();
    auto* column = new QVBoxLayout(contents);
    column->setContentsMargins(0, 0, 4, 0);

    auto* supplier = new QGroupBox(product ? s("Supplier info") : s("Supplier Info"), contents);
    supplier->setObjectName(m_prefix + s("GrpSuppInfo"));
    auto* supplierForm = new QFormLayout(supplier);
    // Each entry gives the object name suffix, the label text and the bound field of one supplier
    // edit.
    const struct {
        const char* name;
        const char* caption;
        const char* field;
    } supplierFields[] = {
        {"DataSupplier", "Supplier", "TechDataProductCentre"},
        {"DataSuppOrdNo", "Supp. order number", "TechDataPCOrderNumber"},
        {"DataSuppSerNo", "Supp. serial number", "TechDataPCSerialNumber"},
    };
    for (const auto& f : supplierFields) {
        TDBEdit* edit = FieldEdit(m_prefix + s(f.name), items, s(f.field), supplier);
        supplierForm->addRow(Caption(m_prefix + s(f.name) + s("Label"), s(f.caption), supplier, edit), edit);
    }
    column->addWidget(supplier);

    // Only a product page gets the use and curve groups; an accessory page shows just the supplier
    // data.
    if (product) {
        auto* use = new QGroupBox(s("Product Use"), contents);
        use->setObjectName(m_prefix + s("GrpProdUse"));
        auto* useForm = new QFormLayout(use);
        QToolButton* markSeg = nullptr;
        QToolButton* application = nullptr;
        QToolButton* pumpLiq = nullptr;
        QWidget* f1 = useField(m_prefix + s("DataMarkSeg"), s("_TECHDATAMARKSEG"), markSeg, use);
        useForm->addRow(Caption(m_prefix + s("LblMarkSeg"), s("Market segment"), use), f1);
        QWidget* f2 = useField(m_prefix + s("DataApplication"), s("_TECHDATAAPPLICATION"), application, use);
        useForm->addRow(Caption(m_prefix + s("LblApplication"), s("Application"), use), f2);
        QWidget* f3 = useField(m_prefix + s("DataPumpLiq"), s("_TECHDATAPUMPLIQ"), pumpLiq, use);
        useForm->addRow(Caption(m_prefix + s("LblPumpLiq"), s("Pumped liquid"), use), f3);
        markSeg->setObjectName(m_prefix + s("BtnMarkSeg"));
        application->setObjectName(m_prefix + s("BtnApplication"));
        pumpLiq->setObjectName(m_prefix + s("BtnPumpLiq"));
        // Falls back to "UK" while no provider has been set through setLanguageProvider.
        auto language = [this] { return m_language ? m_language() : s("UK"); };
        // Market segment and application open the same dialog.
        for (QToolButton* b : {markSeg, application})
            connect(b, &QToolButton::clicked, this, [this, language] { GetMarkAppl(m_data, language(), this); });
        connect(pumpLiq, &QToolButton::clicked, this,
                [this, language] { TabTechProdBtnPumpLiqClick(m_data, language(), this); });
        // "9999" is a liquid of the user's own: its text, not the keyword's.
        m_pumpLiq->link().onDataChange = [this] { showPumpedLiquid(); };
        column->addWidget(use);

        auto* curves = new QGroupBox(s("Curve info"), contents);
        curves->setObjectName(m_prefix + s("GrpCurves"));
        auto* curveForm = new QFormLayout(curves);
        TDBEdit* perf = FieldEdit(m_prefix + s("TxtCrvCmnt"), items, s("TORVA_WMF_Comment"), curves);
        curveForm->addRow(Caption(m_prefix + s("LblCrvCmnt"), s("Perf. curve comment"), curves, perf), perf);
        TDBEdit* motor = FieldEdit(m_prefix + s("TxtCrvCmntMot"), items, s("TORVA_MOT_Comment"), curves);
        curveForm->addRow(Caption(m_prefix + s("LblCrvCmntMot"), s("Motor curve comment"), curves, motor), motor);
        column->addWidget(curves);
    }
    column->addStretch(1);
    auto* itemInfo = new QPushButton(s("Item number info ..."), contents);
    itemInfo->setObjectName(m_prefix + s("BtnItemInfo"));
    // The Tag property matches the value the button emits: 0 for product, 1 for accessory.
    itemInfo->setProperty("Tag", product ? 0 : 1);
    connect(itemInfo, &QPushButton::clicked, this, [this, product] { emit itemInfoRequested(product ? 0 : 1); });
    column->addWidget(itemInfo, 0, Qt::AlignLeft);
    box->stretchChildren();
    // Wide enough for the labels and a readable field; the splitter gives more.
    box->setMinimumWidth(contents->minimumSizeHint().width() + 120);
    return box;
}

// Overrides what the bound static shows each time its link reports a change. It reads the static's
// own data source, and the text stays empty when that dataset is missing, inactive or empty.
void TTechDataPage::showPumpedLiquid()
{
    db::Dataset* products = m_pumpLiq->dataSource() ? m_pumpLiq->dataSource()->dataset() : nullptr;
    QString text;
    runGuarded([&] {
        if (!products || !products->isActive() || products->isEmpty())
            return;
        // For example, TechDataPumpLiq "9999" shows TechDataPumpLiqOther, while any other code
        // shows the lookup field _TECHDATAPUMPLIQ.
        text = products->fieldByName(s("TechDataPumpLiq")).asString() == kOtherLiquid
            ? products->fieldByName(s("TechDataPumpLiqOther")).asString()
            : products->fieldByName(s("_TECHDATAPUMPLIQ")).asString();
    });
    m_pumpLiq->setText(text);
}

QWidget* TTechDataPage::buildRight()
{
    const bool product = m_kind == Kind::Product;
    db::DataSource& items = m_data.source(product ? s("SourceProducts") : s("SourceAccessories"));
    db::DataSource& techData = m_data.source(product ? s("SourceProdTechData") : s("SourceAccTechData"));
    auto* right = new QWidget(this);
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(4, 0, 0, 0);

    auto* info = new QGroupBox(product ? s("Product information") : s("Accessory information"), right);
    info->setObjectName(m_prefix + (product ? s("GrpProdInfo") : s("GrpAccInfo")));
    auto* infoForm = new QFormLayout(info);
    TDBEdit* tag = FieldEdit(m_prefix + s("DataTag"), items, s("Tag"), info);
    infoForm->addRow(Caption(m_prefix + s("LblTag"), s("Tag"), info, tag), tag);
    TDBEdit* name = FieldEdit(m_prefix + s("DataName"), items, s("Name"), info, true);
    infoForm->addRow(Caption(m_prefix + s("LblName"), s("Name"), info, name), name);
    TDBEdit* description = FieldEdit(m_prefix + s("DataDesc"), items, s("Description"), info);
    infoForm->addRow(Caption(m_prefix + s("LblDesc"), s("Description"), info, description), description);
    column->addWidget(info);

    auto* spec = new QGroupBox(s("Specifications"), right);
    spec->setObjectName(m_prefix + s("GrpSpec"));
    auto* specLayout = new QVBoxLayout(spec);
    // `at` holds the kind's column indexes. The list built below must follow the same order, since
    // at.property is used as an index into it.
    const TechGridColumns& at = product ? ProductTechColumns() : AccessoryTechColumns();
    QList<GridColumn> columns;
    columns << CheckColumn(s("Show"), s("S"));
    if (product) {
        GridColumn torva = CheckColumn(s("TORVA"), s("A"), true);
        torva.alignment = Qt::AlignCenter;
        columns << torva;
    }
    GridColumn pdb = CheckColumn(s("PDB"), s("P"), true);
    pdb.alignment = Qt::AlignCenter;
    columns << pdb;
    columns << PageColumn(s("_PROP"), s("Property"), true, 170);
    columns << PageColumn(s("Value"), QString(), false, 110);
    GridColumn unit = PageColumn(s("_UNIT"), s("Unit"), false, 70);
    unit.titleBold = true;
    columns << unit;
    // From the property column to the last one, the cell editor is always shown.
    for (int i = at.property; i < columns.size(); ++i)
        columns[i].editorAlwaysShown = true;

    m_grid = new ThmDBGrid(spec);
    m_grid->setObjectName(m_prefix + s("GridSpec"));
    ThmDBGrid::Options options = ThmDBGrid::Option::Editing | ThmDBGrid::Option::Titles |
        ThmDBGrid::Option::GridLines | ThmDBGrid::Option::Tabs | ThmDBGrid::Option::ConfirmDelete |
        ThmDBGrid::Option::CancelOnExit | ThmDBGrid::Option::Indicator;
    // Only the accessory grid lets the user resize columns.
    if (!product)
        options |= ThmDBGrid::Option::ColumnResize;
    m_grid->setOptions(options);
    m_grid->setColumns(columns);
    m_grid->setDataSource(&techData);
    // Tag 0 means no cursor move of this page is in progress. GridSpecHMOnBeforeEditing and
    // applyCursorColumn set it to 1 around their own setCurrentColumn.
    m_grid->setProperty("Tag", 0);
    GridPreventAdding(*m_grid);
    PopupGrid(*m_grid, true);
    DrawTechDataGrid(*m_grid);
    // The units of the row's kind of property (a pressure offers pressures).
    LookupPickColumn(*m_grid, s("_UNIT"), s("Unit"), [this] {
        QStringList units;
        runGuarded([&] {
            db::Dataset* rows = m_grid->dataset();
            // A row without a unit keeps it so; the cell rules decided it.
            if (!rows || !rows->isActive() || rows->isEmpty() || m_grid->gridColumn(m_grid->currentColumn()).readOnly)
                return;
            // The data module's selection of the units of this row's type.
            m_data.setUnitsTechDataRow(rows);
            // The units table is read only after the data module has been told which row's type to
            // select for.
            db::Dataset& choice = m_data.table(s("TableUnitsTechData"));
            if (!choice.isActive())
                return;
            // The filter is switched on just to read the row's units, then set back to how it was
            // found, and the row selection is cleared again.
            const bool filtered = choice.isFiltered();
            choice.setFiltered(true);
            const int unit = choice.fieldByName(s("Unit")).index();
            for (int i = 0; i < choice.recordCount(); ++i)
                units << choice.rowValue(i, unit).toString();
            choice.setFiltered(filtered);
            m_data.setUnitsTechDataRow(nullptr);
        });
        return units;
    });
    // The hook always allows editing; the restriction comes from the read-only columns it sets.
    m_grid->setHmOnBeforeEditing(
        [this](ThmDBGrid&, const db::Field& field, int column) { return GridSpecHMOnBeforeEditing(field, column); });
    // Entering a column the row does not allow moves the cursor to one it does.
    connect(m_grid, &ThmDBGrid::columnEntered, this, [this] { applyCursorColumn(); });
    connect(m_grid, &ThmDBGrid::titleClicked, this, [this](int column) {
        TechDataTitleClick(*m_grid, column, [this] { emit unitOptionsRequested(); });
    });
    // The grid itself is watched for focus-in and its viewport for resizes.
    m_grid->installEventFilter(this);
    m_grid->viewport()->installEventFilter(this);
    specLayout->addWidget(m_grid, 1);

    auto* bottom = new QHBoxLayout;
    m_navigator = EditNavigator(product ? m_prefix + s("NavSpec") : s("DBNavigator5"), techData, spec);
    connect(m_navigator, &TDBNavigator::clicked, this, [this](TDBNavigator::Button b) { NavSpecClick(int(b)); });
    bottom->addWidget(m_navigator);
    bottom->addSpacing(12);
    QStringList legends;
    if (product)
        legends << s("A=TORVA value");
    legends << s("P=PDB value (read-only)") << s("S=Show in printouts");
    // Legends are numbered from 1: three labels on a product page, two on an accessory page.
    int i = 0;
    for (const QString& legend : legends)
        bottom->addWidget(Caption(m_prefix + s("LblLegend%1").arg(++i), legend, spec));
    bottom->addStretch(1);
    specLayout->addLayout(bottom);
    column->addWidget(spec, 1);
    return right;
}

QWidget* TTechDataPage::buildLower()
{
    const bool product = m_kind == Kind::Product;
    db::DataSource& items = m_data.source(product ? s("SourceProducts") : s("SourceAccessories"));
    auto* lower = new QSplitter(Qt::Horizontal, this);
    lower->setObjectName(m_prefix + s("SplitterLower"));
    lower->setChildrenCollapsible(false);

    auto* selection = new QGroupBox(product ? s("Selection comments") : s("Selected comments"), lower);
    selection->setObjectName(m_prefix + s("GrpSelComm"));
    auto* selectionLayout = new QVBoxLayout(selection);
    // Grid lines only: the comment grid has no titles, editing or indicator.
    const ThmDBGrid::Options options = ThmDBGrid::Option::GridLines;
    m_comments = PageGrid(m_prefix + s("DataSelComm"),
                          m_data.source(product ? s("SourceProdSelComm") : s("SourceAccSelComm")),
                          {PageColumn(s("Comment"), QString(), true)}, selection, options.toInt());
    m_comments->setReadOnly(true);
    // A resize of this viewport makes the single comment column as wide as the grid.
    m_comments->viewport()->installEventFilter(this);
    selectionLayout->addWidget(m_comments);
    lower->addWidget(selection);

    auto* user = new QGroupBox(s("User comments"), lower);
    user->setObjectName(m_prefix + s("GrpUserComm"));
    auto* userLayout = new QVBoxLayout(user);
    auto* memo = new TDBMemo(user);
    memo->setObjectName(m_prefix + s("DataUserComm"));
    // The memo edits TechDataUserComm of the item's own source, products or accessories.
    memo->setDataSource(&items);
    memo->setDataField(s("TechDataUserComm"));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    userLayout->addWidget(memo);
    lower->addWidget(user);
    return lower;
}

// Never consumes an event: each one is passed on to QWidget::eventFilter and its result returned.
bool TTechDataPage::eventFilter(QObject* watched, QEvent* event)
{
    // The null checks matter because the property grid's filter is installed in buildRight, before
    // buildLower creates m_comments.
    if (m_comments && watched == m_comments->viewport() && event->type() == QEvent::Resize)
        PanSelCommResize();
    else if (m_grid && watched == m_grid->viewport() && event->type() == QEvent::Resize)
        fitPropertyColumn();
    else if (watched == m_grid && event->type() == QEvent::FocusIn && m_grid->dataset() &&
             m_grid->dataset()->isActive() && !m_grid->dataset()->isEmpty())
        GridSpecHMOnBeforeEditing(m_grid->gridModel()->field(0), 0);
    return QWidget::eventFilter(watched, event);
}

// Sums the widths of every visible column except the property column.
void TTechDataPage::fitPropertyColumn()
{
    // The property names take the room the other columns leave.
    const int property = (m_kind == Kind::Product ? ProductTechColumns() : AccessoryTechColumns()).property;
    int others = 0;
    for (int c = 0; c < m_grid->gridModel()->columnCount(); ++c) {
        if (c != property && !m_grid->isColumnHidden(c))
            others += m_grid->columnWidth(c);
    }
    // The property column gets the rest, but never less than 120. For example, a viewport of 500
    // with 330 taken gives 170, and one of 400 gives 120 instead of 70.
    m_grid->setColumnWidth(property, std::max(120, m_grid->viewport()->width() - others));
}

void TTechDataPage::PanSelCommResize()
{
    // The selection grid has one column, sized to the full viewport width.
    m_comments->setColumnWidth(0, m_comments->viewport()->width());
}

namespace {

// The facts the cell rules need about the current property row: its row kind and whether it
// carries a unit.
struct RowFacts {
    TechRowKind kind = TechRowKind::Plain;
    bool hasUnit = false;
};

RowFacts currentRow(db::Dataset& rows, bool product)
{
    RowFacts facts;
    // Accessory rows count as not TORVA without reading that field.
    const bool torva = product && rows.fieldByName(QStringLiteral("TORVA")).asBoolean();
    facts.kind = TechDataRowKind(rows.fieldByName(QStringLiteral("User")).asBoolean(),
                                 rows.fieldByName(QStringLiteral("PDB")).asBoolean(), torva);
    // hasUnit is true only for a non-empty Unit text.
    facts.hasUnit = !rows.fieldByName(QStringLiteral("Unit")).asString().isEmpty();
    return facts;
}

} // namespace

// `field` is unused; `column` is the column the cursor should start from when the rules pick the
// allowed one.
bool TTechDataPage::GridSpecHMOnBeforeEditing(const db::Field& field, int column)
{
    (void)field;
    db::Dataset* rows = m_grid->dataset();
    if (!rows || !rows->isActive() || rows->isEmpty())
        return true;
    const bool product = m_kind == Kind::Product;
    const TechGridColumns& at = product ? ProductTechColumns() : AccessoryTechColumns();
    const RowFacts row = currentRow(*rows, product);
    const TechCellAccess access = TechDataCellAccess(row.kind, row.hasUnit);
    m_grid->setColumnReadOnly(at.show, !access.show);
    // TORVA, where the kind has it, and PDB are always read-only; the other columns follow the
    // row's access.
    if (at.torva >= 0)
        m_grid->setColumnReadOnly(at.torva, true);
    m_grid->setColumnReadOnly(at.pdb, true);
    m_grid->setColumnReadOnly(at.property, !access.property);
    m_grid->setColumnReadOnly(at.value, !access.value);
    m_grid->setColumnReadOnly(at.unit, !access.unit);
    // Raising Tag around the move makes applyCursorColumn, fired through columnEntered, return at
    // once instead of moving again.
    if (m_grid->property("Tag").toInt() == 0) {
        m_grid->setProperty("Tag", 1);
        m_grid->setCurrentColumn(GetTechDataColumn(at, row.kind, row.hasUnit, column));
        m_grid->setProperty("Tag", 0);
    }
    return true;
}

// Does nothing during a move already in progress, without rows, or when the grid has no current
// column.
void TTechDataPage::applyCursorColumn()
{
    if (m_grid->property("Tag").toInt() != 0)
        return;
    db::Dataset* rows = m_grid->dataset();
    if (!rows || !rows->isActive() || rows->isEmpty() || m_grid->currentColumn() < 0)
        return;
    const bool product = m_kind == Kind::Product;
    const RowFacts row = currentRow(*rows, product);
    m_grid->setProperty("Tag", 1);
    m_grid->setCurrentColumn(GetTechDataColumn(product ? ProductTechColumns() : AccessoryTechColumns(), row.kind,
                                               row.hasUnit, m_grid->currentColumn()));
    m_grid->setProperty("Tag", 0);
}

void TTechDataPage::NavSpecClick(int button)
{
    // Only the Insert button is handled, and only once the dataset is already in insert state with
    // its new row.
    if (button != int(TDBNavigator::Button::Insert))
        return;
    db::Dataset* rows = m_grid->dataset();
    if (!rows || rows->state() != db::DatasetState::Insert)
        return;
    QString property;
    // A cancelled prompt or a blank name, after trimming, cancels the new row.
    const bool typed = InputText(MsgText(s("Enter a new property")), property);
    property = property.trimmed();
    runGuarded([&] {
        if (!typed || property.isEmpty()) {
            rows->cancel();
            return;
        }
        // A property the item has already: later look-ups by name must stay
        // unambiguous, so the user is sent to the row that exists.
        const QString lower = property.toLower();
        for (int i = 0; i < rows->recordCount(); ++i) {
            // Names are compared in lower case, so "Flow" matches an existing "flow".
            if (rows->rowValue(i, rows->fieldByName(s("Property")).index()).toString().toLower() == lower) {
                rows->cancel();
                MsgOK(s("The property %s exists already."), {property});
                // The insert is cancelled first, so the locate moves to the existing row rather
                // than away from a pending one.
                rows->locate(s("Property"), property, db::LocateOption::CaseInsensitive);
                return;
            }
        }
        // The User flag makes the row a user row, the kind whose cells the rules allow.
        rows->fieldByName(s("User")).setValue(true);
        rows->fieldByName(s("Property")).setValue(property);
        // A property of the user's own prints like the others unless new
        // technical data is to be hidden.
        rows->fieldByName(s("Show")).setValue(!settings().project().HideTechData);
    });
    // Focus returns to the grid, and the cursor rules are applied to the new or located row.
    m_grid->setFocus();
    applyCursorColumn();
}

} // namespace kiro
