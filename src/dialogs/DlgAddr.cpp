/*
 * Runs the address list and its detail dialogs over three tables found in TFormData. TDlgAddr
 * binds the table of the chosen tab to one DataSource shared by the grid, the field editors and
 * the navigator. While a table is bound, the dialog installs a record filter that tests the search
 * text and a BeforePost handler that requires an ID. releaseTable undoes both and puts the table
 * back on the record that was current. TDlgDetAddr edits the commercial fields of the current
 * customer or supplier: showing it starts an edit, and closing it posts or cancels. PickAddress
 * and ToolsEditAddr create, translate and run TDlgAddr for a given kind.
 */
#include "dialogs/DlgAddr.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "controls/DBControls.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Order matters: index i gives the grid column, its width in widths[i], and the slot
// m_fieldIndexes[i] that the search filter reads.
const char* const kListFields[4] = {"ID", "Name", "Reference", "Country"};
// Indexed by tab and kind: 0 customers, 1 suppliers, 2 sales companies.
const char* const kTables[3] = {"TableCustomers", "TableSuppliers", "TableSales"};

// A null table gives false, so callers may pass m_bound without checking it first.
bool editing(const db::Dataset* table)
{
    return table && (table->state() == db::DatasetState::Edit || table->state() == db::DatasetState::Insert);
}

// Posts the address being edited; a refusal is told once, with the
// database's reason, and the record stays in edit.
bool postAddress(db::Dataset& table)
{
    // A post that returns false shows the message alone; a DatabaseError shows it followed by the
    // database's own text.
    const QString message = MsgText(s("Could not save record. Check that ID is unique!"));
    try {
        if (table.post())
            return true;
        MsgOK(s("%s"), {message});
    } catch (const db::DatabaseError& e) {
        MsgOK(s("%s\n\n%s"), {message, e.message()});
    }
    return false;
}

void keepSelectionVisible(QWidget& view)
{
    // The inactive highlight colours are copied from the active ones, so the selected row looks
    // the same while focus is in the search field or the detail fields.
    QPalette p = view.palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    view.setPalette(p);
}

} // namespace

// --- TDlgAddr ---------------------------------------------------------------

TDlgAddr::TDlgAddr(TFormData& data, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_source(std::make_unique<db::DataSource>())
{
    setObjectName(s("DlgAddr"));
    setWindowTitle(s("Addresses"));
    setProperty("helpContext", 999);
    resize(680, 406);

    auto* outer = new QVBoxLayout(this);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(s("DlgAddrTabs"));
    m_tabs->addTab(s("Customers"));
    m_tabs->addTab(s("Suppliers"));
    m_tabs->addTab(s("Sales companies"));
    m_tabs->setExpanding(false);
    outer->addWidget(m_tabs);

    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);

    // Left: search and list.
    auto* panLeft = new QWidget(this);
    panLeft->setObjectName(s("PanLeft"));
    auto* left = new QVBoxLayout(panLeft);
    left->setContentsMargins(0, 0, 0, 0);
    m_panSearch = new QWidget(panLeft);
    m_panSearch->setObjectName(s("PanSearch"));
    auto* searchLayout = new QVBoxLayout(m_panSearch);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_lblSearch = new QLabel(s("&Search"), m_panSearch);
    m_lblSearch->setObjectName(s("DlgAddrLblSearch"));
    m_search = new QLineEdit(m_panSearch);
    m_search->setObjectName(s("TxtSearch"));
    m_lblSearch->setBuddy(m_search);
    searchLayout->addWidget(m_lblSearch);
    searchLayout->addWidget(m_search);
    // The panel's resize events reach eventFilter, which keeps the search field as wide as the
    // panel.
    m_panSearch->installEventFilter(this);
    left->addWidget(m_panSearch);

    m_grid = new ThmDBGrid(panLeft);
    m_grid->setObjectName(s("DlgAddrGrid"));
    m_grid->setOptions(ThmDBGrid::Option::Titles | ThmDBGrid::Option::GridLines | ThmDBGrid::Option::RowSelect |
                       ThmDBGrid::Option::ColumnResize);
    // The list is only for choosing; records are edited in the right-hand fields, which share
    // m_source with it.
    m_grid->setReadOnly(true);
    const QColor info = palette().color(QPalette::ToolTipBase);
    QList<GridColumn> columns;
    // An ID is up to ten characters, mostly capitals: the column shows all of them.
    const int idWidth = std::max(80, fontMetrics().horizontalAdvance(QString(10, QLatin1Char('N'))) + 12);
    const int widths[4] = {idWidth, 170, 120, 60};
    for (int i = 0; i < 4; ++i) {
        GridColumn c = GridColumn::of(s(kListFields[i]), QString(), widths[i]);
        c.readOnly = true;
        c.color = info;
        // Column 3 is Country, shown centred.
        if (i == 3)
            c.alignment = Qt::AlignCenter;
        columns << c;
    }
    columns[1].title = s("Name");
    m_grid->setColumns(columns);
    m_grid->setDataSource(m_source.get());
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    {
        QPalette p = m_grid->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Mid));
        m_grid->setPalette(p);
    }
    keepSelectionVisible(*m_grid);
    left->addWidget(m_grid, 1);
    body->addWidget(panLeft, 1);

    // Right: the current record's fields.
    m_panDetails = new QWidget(this);
    m_panDetails->setObjectName(s("PanDetails"));
    m_panDetails->setFixedWidth(185);
    auto* details = new QVBoxLayout(m_panDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(2);
    struct FieldSpec {
        const char* name;
        const char* caption;
        const char* field;
    };
    const FieldSpec specs[] = {
        {"TxtID", "&ID", "ID"},
        {"TxtName", "&Name", "Name"},
        {"TxtReference", "&Reference", "Reference"},
        {"MemoAddress", "&Address", "Address"},
        {"TxtCountry", "&Country", "Country"},
        {"TxtTel1", "&Telephone", "Tel1"},
        {"TxtFax1", "&Fax", "Fax1"},
        {"TxtEMail1", "&E-mail", "EMail1"},
    };
    QWidget* previous = m_search;
    setTabOrder(m_search, m_grid);
    previous = m_grid;
    for (const FieldSpec& f : specs) {
        auto* label = new QLabel(s(f.caption), m_panDetails);
        label->setObjectName(s("DlgAddrLbl") + s(f.field));
        details->addWidget(label);
        QWidget* control = nullptr;
        // Only Address gets a memo, stretched to fill the leftover height. Tab moves focus out of
        // the memo instead of typing a tab character.
        if (s(f.field) == s("Address")) {
            auto* memo = new TDBMemo(m_panDetails);
            memo->setDataSource(m_source.get());
            memo->setDataField(s(f.field));
            memo->setTabChangesFocus(true);
            control = memo;
            details->addWidget(memo, 1);
        } else {
            auto* edit = new TDBEdit(m_panDetails);
            edit->setDataSource(m_source.get());
            edit->setDataField(s(f.field));
            control = edit;
            details->addWidget(edit);
            // The ID editor is kept so that the navigator's Insert button can move focus to it.
            if (s(f.field) == s("ID"))
                m_txtID = edit;
        }
        control->setObjectName(s(f.name));
        label->setBuddy(control);
        // The resulting tab order is search, grid, the fields in specs order, then OK, Cancel,
        // Help and More.
        setTabOrder(previous, control);
        previous = control;
    }
    body->addWidget(m_panDetails);

    // Bottom: navigator and buttons.
    auto* panCommands = new QWidget(this);
    panCommands->setObjectName(s("PanCommands"));
    auto* commands = new QHBoxLayout(panCommands);
    commands->setContentsMargins(0, 0, 0, 0);
    m_nav = new TDBNavigator(panCommands);
    m_nav->setObjectName(s("DlgAddressNav"));
    m_nav->setVisibleButtons(TDBNavigator::allButtons());
    m_nav->setDataSource(m_source.get());
    m_nav->setBeforeAction([this](TDBNavigator::Button b) { return DlgAddressNavBeforeAction(b); });
    commands->addWidget(m_nav);
    commands->addStretch(1);
    auto* ok = new QPushButton(s("OK"), panCommands);
    ok->setObjectName(s("BtnOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(s("Cancel"), panCommands);
    cancel->setObjectName(s("BtnCancel"));
    auto* help = new QPushButton(s("&Help"), panCommands);
    help->setObjectName(s("BtnHelp"));
    m_more = new QPushButton(s("&More information ..."), panCommands);
    m_more->setObjectName(s("DlgAddrBtnMore"));
    for (QPushButton* b : {ok, cancel, help, m_more})
        commands->addWidget(b);
    outer->addWidget(panCommands);
    setTabOrder(previous, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, help);
    setTabOrder(help, m_more);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });
    connect(m_more, &QPushButton::clicked, this, &TDlgAddr::DlgAddrBtnMoreClick);
    // FormCreate, SetAddressKind and the refused-post revert block this signal and call
    // DlgAddrTabsChange themselves when binding is wanted.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { DlgAddrTabsChange(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { UpdateFilter(); });
    connect(m_grid, &ThmDBGrid::titleClicked, this, &TDlgAddr::DlgAddrGridTitleClick);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { DlgAddrGridDblClick(); });

    FormCreate();
}

TDlgAddr::~TDlgAddr()
{
    // Releasing here removes the filter and the ID check and restores the table's position before
    // the dialog's parts go.
    releaseTable();
}

void TDlgAddr::FormCreate()
{
    // -1 means no sort column, and the grid's "Tag" property mirrors the value.
    m_sortColumn = -1;
    m_grid->setProperty("Tag", m_sortColumn);
    m_source->setDataset(nullptr);
    // Setting the tab index alone does not bind a table: SetAddressKind does.
    const QSignalBlocker block(m_tabs);
    m_tabs->setCurrentIndex(-1);
}

int TDlgAddr::addressKind() const
{
    return m_tabs->currentIndex();
}

db::Dataset* TDlgAddr::addressTable() const
{
    return m_bound;
}

void TDlgAddr::SetAddressKind(int kind)
{
    {
        const QSignalBlocker block(m_tabs);
        // Blocking the signal and then calling the handler directly binds the table exactly once,
        // even when kind already equals the current index and no currentChanged would fire.
        m_tabs->setCurrentIndex(kind);
    }
    DlgAddrTabsChange();
}

bool TDlgAddr::MatchesSearch(const QString& value) const
{
    if (m_foldedSearch.isEmpty())
        return true;
    // The same simple case folding as toCaseFolded, without a folded copy
    // of every value: the list is searched on each keystroke.
    return QStringView(value).contains(QStringView(m_foldedSearch), Qt::CaseInsensitive);
}

bool TDlgAddr::TableAddressFilterRecord(db::Dataset& table)
{
    // A slot of -1 is a field the table lacks and is skipped. Any one of the four fields matching
    // keeps the record; for example, search "ab" keeps a row whose Reference is "XAB-1".
    for (int index : m_fieldIndexes) {
        if (index >= 0 && MatchesSearch(table.field(index).asString()))
            return true;
    }
    return false;
}

void TDlgAddr::bindTable(db::Dataset* table)
{
    // Rebinding the same table keeps its filter, handler and current record as they are.
    if (table == m_bound)
        return;
    // The previous table is released first, so its own BeforePost handler is back before another
    // table is hooked.
    releaseTable();
    m_bound = table;
    if (m_bound) {
        for (int i = 0; i < 4; ++i) {
            const db::Field f = m_bound->findField(s(kListFields[i]));
            // Field indexes are looked up once per bind, so the per-record filter does no name
            // lookups.
            m_fieldIndexes[i] = f.isValid() ? f.index() : -1;
        }
        m_bound->setOnFilterRecord([this](db::Dataset& t) { return TableAddressFilterRecord(t); });
        // Every caller finds an address by its ID, and the database would
        // take an empty one.
        m_beforePost = m_bound->handler(db::DatasetEvent::BeforePost);
        // The previous handler is captured by value and runs after the ID check. The throw stops
        // the post, and postAddress shows the text.
        m_bound->setHandler(db::DatasetEvent::BeforePost, [previous = m_beforePost](db::Dataset& t) {
            if (t.fieldByName(s("ID")).asString().trimmed().isEmpty())
                throw db::DatabaseError(MsgText(s("The ID must not be empty.")));
            if (previous)
                previous(t);
        });
    }
    m_source->setDataset(m_bound);
}

void TDlgAddr::releaseTable()
{
    db::Dataset* table = m_bound;
    // m_bound is cleared first, so a second call, for example from the destructor after a rebind,
    // does nothing.
    m_bound = nullptr;
    if (!table)
        return;
    // The other parts read the address tables unfiltered; the record chosen
    // here stays current.
    m_source->setDataset(nullptr);
    table->setHandler(db::DatasetEvent::BeforePost, m_beforePost);
    m_beforePost = nullptr;
    // An inactive table has no record to keep; only the filter is taken off.
    if (!table->isActive()) {
        table->setOnFilterRecord({});
        table->setFiltered(false);
        return;
    }
    if (editing(table))
        table->cancel();
    // The ID is read while the filter is still on, because removing the filter can move the
    // cursor; locate then returns to that record.
    const QString id = table->isEmpty() ? QString() : table->fieldByName(s("ID")).asString();
    table->setOnFilterRecord({});
    table->setFiltered(false);
    if (!id.isEmpty())
        table->locate(s("ID"), id);
}

void TDlgAddr::DlgAddrTabsChange()
{
    const int index = m_tabs->currentIndex();
    if (index >= 0 && index <= 2) {
        db::Dataset* table = m_data.findTable(s(kTables[index]));
        // A tab change leaves the record of the previous list as a scroll
        // would: a pending edit is posted, or kept on screen when refused.
        if (m_bound && m_bound != table && editing(m_bound) && !postAddress(*m_bound)) {
            const QSignalBlocker block(m_tabs);
            for (int i = 0; i < 3; ++i) {
                if (m_data.findTable(s(kTables[i])) == m_bound)
                    m_tabs->setCurrentIndex(i);
            }
            return;
        }
        bindTable(table);
        // Only customers and suppliers have a details dialog.
        m_more->setEnabled(index != KindSales);
    } else {
        bindTable(nullptr);
    }
    // The search text and sort column are applied again to the new table, so both carry over from
    // tab to tab.
    UpdateFilter();
    applySorting();
}

void TDlgAddr::UpdateFilter()
{
    // The folded text is stored even with no table bound, so the next bind applies it through
    // DlgAddrTabsChange.
    m_foldedSearch = m_search->text().toCaseFolded();
    if (!m_bound || !m_bound->isActive())
        return;
    const bool filtered = !m_foldedSearch.isEmpty();
    // With the filter already on, the callback is set again; otherwise the filter is switched on
    // or off to match whether there is search text.
    if (filtered && m_bound->isFiltered())
        m_bound->setOnFilterRecord([this](db::Dataset& t) { return TableAddressFilterRecord(t); });
    else
        m_bound->setFiltered(filtered);
}

void TDlgAddr::PanSearchResize()
{
    // The search field is always as wide as its panel.
    const QRect area = m_panSearch->contentsRect();
    // The lower bound of 0 keeps a collapsed panel from giving a negative width.
    m_search->setFixedWidth(std::max(0, area.width()));
}

void TDlgAddr::DlgAddrGridTitleClick(int column)
{
    m_sortColumn = column;
    m_grid->setProperty("Tag", m_sortColumn);
    applySorting();
}

void TDlgAddr::applySorting()
{
    GridModel* model = m_grid->gridModel();
    const int count = model->columnCount();
    // Every title loses its bold first, so only the current sort column is shown bold.
    for (int i = 0; i < count; ++i)
        model->setColumnTitleBold(i, false);
    if (!m_bound || !m_bound->isActive())
        return;
    // Example: a click on column 1 orders the table by "Name". The index is set only when it
    // differs from the current one.
    if (m_sortColumn >= 0 && m_sortColumn < count) {
        model->setColumnTitleBold(m_sortColumn, true);
        const QString field = model->column(m_sortColumn).field;
        if (m_bound->indexFieldNames() != field)
            m_bound->setIndexFieldNames(field);
    } else if (!m_bound->indexFieldNames().isEmpty() || !m_bound->indexName().isEmpty()) {
        // A sort column of -1 or out of range clears any index, giving back the table's primary
        // order.
        m_bound->setIndexName(QString());
    }
}

void TDlgAddr::DlgAddrGridDblClick()
{
    // A double click goes the same way as OK, through done, so a pending edit is posted first.
    accept();
}

bool TDlgAddr::DlgAddressNavBeforeAction(TDBNavigator::Button button)
{
    switch (button) {
    case TDBNavigator::Button::Insert: m_txtID->setFocus(); return true;
    case TDBNavigator::Button::Post:
        // The post runs here, so a refusal is told once with the database's reason. Post returns
        // false, while the other buttons return true.
        if (m_bound)
            postAddress(*m_bound);
        return false;
    default: return true;
    }
}

void TDlgAddr::DlgAddrBtnMoreClick()
{
    const int kind = addressKind();
    if (kind != KindCustomers && kind != KindSuppliers)
        return;
    // An empty table offers no record unless one is being inserted.
    if (!m_bound || !m_bound->isActive() || (m_bound->isEmpty() && !editing(m_bound)))
        return;
    if (kind == KindCustomers) {
        TDlgDetCust details(m_data, this);
        TranslateForm(details);
        ExecDialog(details);
    } else {
        TDlgDetSupp details(m_data, this);
        TranslateForm(details);
        ExecDialog(details);
    }
}

void TDlgAddr::done(int result)
{
    // Every way of closing comes through here. An accepted close with a refused post returns
    // early, leaving the dialog open.
    if (result == QDialog::Accepted) {
        if (editing(m_bound) && !postAddress(*m_bound))
            return;
    } else if (editing(m_bound)) {
        m_bound->cancel();
    }
    QDialog::done(result);
}

void TDlgAddr::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus goes to the search field each time the dialog is shown, not only the first time.
    m_search->setFocus();
}

void TDlgAddr::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
}

bool TDlgAddr::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panSearch && event->type() == QEvent::Resize)
        PanSearchResize();
    return QDialog::eventFilter(watched, event);
}

// --- TDlgDetCust, TDlgDetSupp ------------------------------------------------

TDlgDetAddr::TDlgDetAddr(TFormData& data, bool customer, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_customer(customer)
    , m_source(std::make_unique<db::DataSource>(&data.table(s(customer ? "TableCustomers" : "TableSuppliers"))))
{
    // The prefix gives the customer and supplier forms different object names for the same
    // controls.
    const QString prefix = s(customer ? "DlgDetCust" : "DlgDetSupp");
    setObjectName(prefix);
    setWindowTitle(s(customer ? "Customer details" : "Supplier details"));
    setProperty("helpContext", 999);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    auto addRow = [&](const QString& name, const char* caption, QWidget* control) {
        control->setObjectName(name);
        auto* label = new QLabel(s(caption), this);
        label->setObjectName(name + s("Label"));
        label->setBuddy(control);
        form->addRow(label, control);
    };
    auto lookupBox = [&](const char* sourceName, const QString& keyField, const QString& listField,
                         const char* dataField) {
        auto* box = new TDBLookupComboBox(this);
        box->setDataSource(m_source.get());
        box->setDataField(s(dataField));
        box->setListSource(&data.source(s(sourceName)));
        box->setKeyField(keyField);
        box->setListField(listField);
        return box;
    };

    // Currency is both stored and listed by the currency's Name.
    m_currency = lookupBox("SourceSystemCurrencies", s("Name"), s("Name"), "Currency");
    addRow(prefix + s("CmbCurrency"), "C&urrency", m_currency);
    if (customer) {
        auto edit = [&](const char* field) {
            auto* e = new TDBEdit(this);
            e->setDataSource(m_source.get());
            e->setDataField(s(field));
            return e;
        };
        addRow(prefix + s("TxtComm"), "&Commission (%)", edit("Commission"));
        addRow(prefix + s("TxtDisc"), "&Discount (%)", edit("Discount"));
        addRow(prefix + s("TxtAgent"), "&Agent", edit("Agent"));
    }
    const struct {
        const char* name;
        const char* caption;
        const char* source;
        const char* field;
    } terms[] = {
        {"CmbTermsPay", "Terms of &payment", "SourceLangTermsPayment", "TermsPayment"},
        {"CmbTermsDel", "Terms of &delivery", "SourceLangTermsDelivery", "TermsDelivery"},
        {"CmbModeDel", "&Mode of delivery", "SourceLangModeDelivery", "ModeDelivery"},
    };
    for (const auto& t : terms) {
        // Always the UK texts: the language switch changes only the order pages.
        TDBLookupComboBox* box = lookupBox(t.source, s("Keyword"), s("UK"), t.field);
        // The list is 170 pixels wide at least; the box itself is as wide as the
        // form, so a long term such as "10 days 2 % discount, 30 days net" shows whole.
        box->view()->setMinimumWidth(170);
        // At least the width of 36 'x' characters in the dialog's font.
        box->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
        addRow(prefix + s(t.name), t.caption, box);
        m_terms << box;
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(s("BtnHelp"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });
    layout->addWidget(buttons);
}

TDlgDetAddr::~TDlgDetAddr() = default;

void TDlgDetAddr::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TDlgDetAddr::FormShow()
{
    db::Dataset* table = m_source->dataset();
    // The edit starts on every show unless one is already pending. If it fails, the text is shown
    // and the form stays open without an edit.
    if (table && table->isActive() && !editing(table)) {
        try {
            table->edit();
        } catch (const db::DatabaseError& e) {
            MsgOK(s("%s"), {e.message()});
        }
    }
}

bool TDlgDetAddr::FormCloseQuery(int result)
{
    db::Dataset* table = m_source->dataset();
    // With no edit pending, every close is allowed.
    if (!editing(table))
        return true;
    if (result != QDialog::Accepted) {
        table->cancel();
        return true;
    }
    try {
        // A post that returns false keeps the dialog open without a message.
        return table->post();
    } catch (const db::DatabaseError& e) {
        MsgOK(s("%s"), {e.message()});
        return false;
    }
}

void TDlgDetAddr::done(int result)
{
    if (!FormCloseQuery(result))
        return;
    QDialog::done(result);
}

// --- callers ----------------------------------------------------------------------

bool PickAddress(TFormData& data, int kind, const std::function<void(db::Dataset& chosen)>& picked, QWidget* parent)
{
    // The dialog lives until this function returns, so picked reads the record while the search
    // filter is still on. The destructor then removes the filter and locates the chosen ID.
    TDlgAddr dialog(data, parent);
    TranslateForm(dialog);
    dialog.SetAddressKind(kind);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    db::Dataset* table = dialog.addressTable();
    // OK on an empty or inactive table counts as no choice, and picked is not called.
    if (!table || !table->isActive() || table->isEmpty())
        return false;
    if (picked)
        picked(*table);
    return true;
}

void ToolsEditAddr(TFormData& data, int kind, QWidget* parent)
{
    TDlgAddr dialog(data, parent);
    TranslateForm(dialog);
    dialog.SetAddressKind(kind);
    // The result is not used: edits are posted or cancelled by done in either case.
    ExecDialog(dialog);
}

} // namespace kiro
