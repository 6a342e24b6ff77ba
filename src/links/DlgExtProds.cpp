/*
 * A dialog for choosing an article from the external-products or spares catalogue table, which can
 * also be edited in its grid. The search field filters the shared table through a record filter
 * callback over five text fields. The dialog hooks the table's BeforePost and BeforeEdit handlers,
 * chaining the handlers already there and putting them back in the destructor along with clearing
 * the filter. Accepting posts any pending edit first, and chosenItem reads the current row;
 * PickCatalogueItem runs the dialog and turns the chosen row into an item.
 */
#include "links/DlgExtProds.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "controls/FieldLink.h"
#include "controls/ThmGroupGrid.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/FieldValueError.h"
#include "db/Query.h"
#include "dialogs/DlgAddr.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Converts an ASCII literal to QString for field, table, object and message names.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Fields missing from the table are skipped when the filter first runs.
const char* const kSearchFields[5] = {"Name", "Description", "Group", "Supplier", "Segment"};

bool editing(const db::Dataset& table)
{
    return table.state() == db::DatasetState::Edit || table.state() == db::DatasetState::Insert;
}

// The hourglass while a long step runs.
class WaitCursor {
public:
    // Restored in the destructor, so the cursor comes back even when the guarded step throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TDlgExtProds::TDlgExtProds(TFormData& data, bool spare, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_spare(spare)
    , m_table(&data.table(s(spare ? "TableSpares" : "TableExternalProducts")))
{
    setObjectName(s("DlgExtProds"));
    setWindowTitle(s("Select product"));
    setProperty("helpContext", 999);
    resize(900, 460);

    auto* layout = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    auto* label = new QLabel(s("&Search"), this);
    label->setObjectName(s("DlgExtProdsLblSearch"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(s("txtSearch"));
    label->setBuddy(m_search);
    searchRow->addWidget(label);
    searchRow->addWidget(m_search, 1);
    layout->addLayout(searchRow);
    // The filter lets Up and Down in the search field move through the table.
    m_search->installEventFilter(this);

    m_groupGrid = new ThmGroupGrid(this);
    m_groupGrid->setObjectName(s("DlgExtProdsGridPanel"));
    m_grid = m_groupGrid->grid();
    m_grid->setObjectName(s("DlgExtProdsGrid"));
    m_grid->setOptions(ThmDBGrid::Option::Editing | ThmDBGrid::Option::Titles | ThmDBGrid::Option::ColumnResize |
                       ThmDBGrid::Option::GridLines | ThmDBGrid::Option::Tabs | ThmDBGrid::Option::ConfirmDelete |
                       ThmDBGrid::Option::CancelOnExit);
    // A new article is typed into the row after the last one.
    m_grid->setPreventAdding(false);
    m_grid->setColumns(CatalogueGridColumns(data));
    m_grid->setDataSource(&data.source(s(spare ? "SourceSpares" : "SourceExternalProducts")));
    m_groupGrid->updateNewItemRow();
    // Both grid views are watched so that Enter on a row not in edit accepts the dialog.
    m_grid->installEventFilter(this);
    m_groupGrid->groupView()->installEventFilter(this);
    layout->addWidget(m_groupGrid, 1);
    connect(m_groupGrid, &ThmGroupGrid::rowDoubleClicked, this, [this] { accept(); });
    // Only the Supplier column's edit button does anything: it opens the supplier picker.
    connect(m_grid, &ThmDBGrid::editButtonClicked, this, [this](int column) {
        if (m_grid->gridColumn(column).field == s("Supplier"))
            DlgExtProdsGridSupplierEditButtonClick();
    });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(s("BtnOK"));
    ok->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(s("BtnHelp"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });
    layout->addWidget(buttons);

    // The callback is set once; it filters only while a search has switched the table's filter on.
    m_table->setOnFilterRecord([this](db::Dataset& t) { return TableExternalSparesFilterRecord(t); });
    m_beforePost = m_table->handler(db::DatasetEvent::BeforePost);
    // checkRow runs before the handler that was there before, so a row it refuses stops the post
    // before that handler sees it.
    m_table->setHandler(db::DatasetEvent::BeforePost, [this](db::Dataset& t) {
        checkRow(t);
        if (m_beforePost)
            m_beforePost(t);
    });
    m_beforeEdit = m_table->handler(db::DatasetEvent::BeforeEdit);
    m_table->setHandler(db::DatasetEvent::BeforeEdit, [this](db::Dataset& t) {
        if (m_beforeEdit)
            m_beforeEdit(t);
        // The name as it was before editing lets checkRow skip the duplicate check when the name
        // is kept.
        m_editedName = t.fieldByName(s("Name")).asString();
    });
}

TDlgExtProds::~TDlgExtProds()
{
    // The table outlives the dialog, so its handlers, pending edit and filter are put back as they
    // were.
    m_table->setHandler(db::DatasetEvent::BeforePost, m_beforePost);
    m_table->setHandler(db::DatasetEvent::BeforeEdit, m_beforeEdit);
    if (m_table->isActive() && editing(*m_table))
        runGuarded([&] { m_table->cancel(); });
    m_table->setOnFilterRecord({});
    runGuarded([&] { m_table->setFiltered(false); });
}

void TDlgExtProds::checkRow(db::Dataset& table)
{
    const QString name = table.fieldByName(s("Name")).asString().trimmed();
    auto refuse = [&](const char* key, const QVariantList& args) {
        // Each check throws DatabaseError with the formatted message, and the first failure ends
        // the check.
        throw db::DatabaseError(formatMessage(MsgText(s(key)), args));
    };
    if (name.isEmpty())
        refuse("Every article needs a name. Enter the article's name.", {});
    // The name is looked up only for a new row or a renamed one, so an unchanged row does not find
    // itself: renaming "Bolt" to "Nut" queries Nut, while editing only its price queries nothing.
    if (table.state() == db::DatasetState::Insert || name != m_editedName) {
        db::Query q(*table.connection(),
                    QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Name = :name").arg(table.tableName()));
        q.bindValue(s("name"), name);
        q.open();
        if (!q.eof() && q.field(0).asInteger() > 0)
            refuse("The article %s is in the catalogue already. Enter another name.", {name});
    }
    if (table.fieldByName(s("Price")).isNull())
        refuse("Enter the price of the article %s.", {name});
    if (table.fieldByName(s("Currency")).asString().trimmed().isEmpty())
        refuse("Enter the currency of the article %s.", {name});
}

void TDlgExtProds::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each time the dialog is shown the table is reread and the search field takes focus.
    FormShow();
}

void TDlgExtProds::FormShow()
{
    runGuarded([&] {
        if (m_table->isActive())
            m_table->refresh();
    });
    m_search->setFocus();
}

bool TDlgExtProds::TableExternalSparesFilterRecord(db::Dataset& table)
{
    // An empty search lets every article through.
    if (m_foldedSearch.isEmpty())
        return true;
    // The fields by their positions, found once, and the same simple case
    // folding as toCaseFolded without a folded copy of every value: the
    // handler runs for every article on each search.
    if (m_searchFields.empty()) {
        for (const char* field : kSearchFields) {
            const db::Field f = table.findField(s(field));
            if (f.isValid())
                m_searchFields.push_back(f.index());
        }
    }
    for (const int index : m_searchFields) {
        // The search was case folded once, and each value is compared case-insensitively in place:
        // searching "VALVE" keeps an article whose Group is "Valves".
        if (QStringView(table.field(index).asString()).contains(QStringView(m_foldedSearch), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void TDlgExtProds::txtSearchEnter()
{
    const WaitCursor wait;
    m_foldedSearch = m_search->text().toCaseFolded();
    if (!m_table->isActive())
        return;
    // An empty search switches filtering off, a first search switches it on, and a later one sets
    // the callback again while filtering is already on.
    runGuarded([&] {
        if (m_foldedSearch.isEmpty()) {
            m_table->setFiltered(false);
        } else if (m_table->isFiltered()) {
            m_table->setOnFilterRecord([this](db::Dataset& t) { return TableExternalSparesFilterRecord(t); });
        } else {
            m_table->setFiltered(true);
        }
    });
}

void TDlgExtProds::DlgExtProdsGridSupplierEditButtonClick()
{
    if (!m_table->isActive())
        return;
    QString chosen;
    // PickAddress returning false, as on cancel, leaves the row untouched; otherwise chosen holds
    // the picked supplier's ID.
    if (!PickAddress(
            m_data, TDlgAddr::KindSuppliers,
            [&](db::Dataset& supplier) { chosen = supplier.fieldByName(s("ID")).asString(); }, this))
        return;
    runGuarded([&] {
        // The row is put in edit mode when it is not already; if edit() fails, nothing is written.
        if (!editing(*m_table) && !m_table->edit())
            return;
        m_table->fieldByName(s("Supplier")).setValue(chosen);
    });
}

std::optional<CatalogueItem> TDlgExtProds::chosenItem() const
{
    if (!m_table->isActive() || m_table->isEmpty())
        return std::nullopt;
    CatalogueItem item;
    item.spare = m_spare;
    item.name = m_table->fieldByName(s("Name")).asString();
    item.description = m_table->fieldByName(s("Description")).asString();
    item.supplier = m_table->fieldByName(s("Supplier")).asString();
    item.price = m_table->fieldByName(s("Price")).asFloat();
    item.currency = m_table->fieldByName(s("Currency")).asString();
    // A row without a name, such as a fresh empty one, is no choice.
    if (item.name.trimmed().isEmpty())
        return std::nullopt;
    return item;
}

bool TDlgExtProds::postPending()
{
    // Nothing pending counts as posted; posted stays false unless post() reports true.
    if (!m_table->isActive() || !editing(*m_table))
        return true;
    bool posted = false;
    runGuarded([&] { posted = m_table->post(); });
    return posted;
}

void TDlgExtProds::done(int result)
{
    if (result == QDialog::Accepted) {
        // Enter in the search field searches; the dialog stays open.
        // (The dialog's focus child, so that this holds while another
        // window is active too.)
        if (focusWidget() == m_search) {
            txtSearchEnter();
            return;
        }
        // Accepting with an unsaved row first posts it; if that fails, the dialog stays open on
        // the row.
        if (!postPending())
            return;
    } else if (m_table->isActive() && editing(*m_table)) {
        // Any other result drops a pending edit.
        runGuarded([&] { m_table->cancel(); });
    }
    QDialog::done(result);
}

bool TDlgExtProds::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Up and Down are kept from the search field and move the table's current row instead.
    if (watched == m_search && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        runGuarded([&] { key->key() == Qt::Key_Up ? m_table->prior() : m_table->next(); });
        return true;
    }
    // Enter on a row that is not being edited chooses it.
    if ((watched == m_grid || watched == m_groupGrid->groupView()) && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_table->isActive() &&
        !editing(*m_table)) {
        // Enter while a row is in edit is passed on, so it is not taken as a choice.
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QList<GridColumn> CatalogueGridColumns(TFormData& data)
{
    GridColumn price = GridColumn::of(s("Price"), s("Price"), 80);
    // Prices show with thousands separators and two decimals; a blank entry stores null, which
    // checkRow refuses on post, and text that is not a number is rejected with FieldValueError.
    price.format = [](const QVariant& v) { return v.isNull() ? QString() : FormatFloat(s(",0.00"), v.toDouble()); };
    price.input = [](const QString& typed) -> QVariant {
        if (typed.trimmed().isEmpty())
            return QVariant();
        const std::optional<double> n = typedNumber(typed);
        if (!n)
            throw db::FieldValueError(s("Price"), typed, db::FieldValueError::notANumber());
        return *n;
    };
    // The currency is chosen from the system's currencies.
    GridColumn currency = GridColumn::of(s("_CURR_LOOKUP"), s("Currency"), 60);
    currency.keyField = s("Currency");
    // The list is queried each time it is asked for; without a connection it is empty.
    currency.pickList = [&data] {
        QStringList names;
        runGuarded([&] {
            db::Dataset& currencies = data.table(s("TableSystemCurrencies"));
            if (!currencies.connection())
                return;
            db::Query q(*currencies.connection(), s("SELECT Name FROM Currencies ORDER BY Name"));
            for (q.open(); !q.eof(); q.next())
                names << q.field(0).asString();
        });
        return names;
    };
    GridColumn supplier = GridColumn::of(s("Supplier"), s("Supplier"), 105);
    // Its button is the editButtonClicked case handled in the constructor.
    supplier.editButton = true;
    GridColumn check = GridColumn::of(s("24h"), s("24h"), 40);
    check.alignment = Qt::AlignCenter;
    return {GridColumn::of(s("Name"), s("Name"), 150), GridColumn::of(s("Group"), s("Group"), 90),
            GridColumn::of(s("Description"), s("Description"), 240), price, currency, supplier,
            GridColumn::of(s("Segment"), s("Segment"), 80), check};
}

QString PickCatalogueItem(TFormData& data, bool spare, bool accessory, QWidget* parent)
{
    std::optional<CatalogueItem> item;
    {
        // The dialog lives in its own scope, so its destructor restores the table before
        // CreateCatalogueItem runs.
        TDlgExtProds dialog(data, spare, parent);
        TranslateForm(dialog);
        if (ExecDialog(dialog) != QDialog::Accepted)
            return QString();
        // The item is read while the dialog, and with it the table position, is still there.
        item = dialog.chosenItem();
    }
    // An empty or filtered-empty catalogue gives nothing to make an item of.
    if (!item)
        return QString();
    return CreateCatalogueItem(data, *item, accessory);
}

} // namespace kiro
