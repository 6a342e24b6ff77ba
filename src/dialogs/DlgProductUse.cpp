/*
 * Implements two choosers that set the use of the current row of TableProducts: a tree of market
 * segments with their applications, and a filtered list of pumped liquids with a free-text
 * alternative. Each entry function reads the product's stored keywords, opens its dialog
 * preselected on them, and on OK writes the chosen keywords back through writeProduct, which edits
 * and posts the row. The market tree is filled once from two language datasets. The liquid dialog
 * keeps one open dataset whose filter joins the selected tab's keyword prefix with the search
 * text, and whose current row is the choice. In both dialogs the OK button follows the selection
 * state.
 */
#include "dialogs/DlgProductUse.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "controls/FieldLink.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "data/FormData.h"
#include "data/TechDataRules.h"
#include "db/DataSource.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Item data role that holds a row's keyword, kept apart from the display text so lookups and
// results use keywords rather than translated names.
constexpr int kKeyRole = Qt::UserRole;
// Keyword that stands for the user's own liquid: keyword() returns it when the Other box is
// checked, and FormShow restores the Other text when the product holds it.
const QString kOtherLiquid = QStringLiteral("9999");

// The column of the language tables shown: the language's own, else UK.
QString languageColumn(db::Dataset& table, const QString& language)
{
    // For example, "DE" in a table without a DE field gives "UK", while a table with a DE field
    // gives "DE".
    return table.findField(language).isValid() ? language : s("UK");
}

QDialogButtonBox* dialogButtons(QDialog& dialog)
{
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(s("BtnHelp"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Help opens help without closing the dialog; only OK and Cancel end it.
    QObject::connect(help, &QPushButton::clicked, &dialog, [] { OpenHelp(); });
    return buttons;
}

// Writes fields of the current product and posts; false when it could not
// be stored (told).
bool writeProduct(TFormData& data, const std::function<void(db::Dataset&)>& write)
{
    db::Dataset& products = data.table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return false;
    // Stays false when the table refuses edit mode, so nothing is reported as stored.
    bool stored = false;
    runGuarded([&] {
        if (!products.edit())
            return;
        // An exception from the writer or from post cancels the edit first, so the row does not
        // stay in edit mode, and is then passed on to runGuarded.
        try {
            write(products);
            stored = products.post();
        } catch (...) {
            products.cancel();
            throw;
        }
    });
    return stored;
}

} // namespace

// --- TdlgMarkApp --------------------------------------------------------------------------

TdlgMarkApp::TdlgMarkApp(TFormData& data, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
{
    setObjectName(s("dlgMarkApp"));
    setWindowTitle(s("Market segment and application"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(s("&Market segment and application"), this);
    group->setObjectName(s("dlgMarkAppGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    m_tree = new QTreeWidget(group);
    m_tree->setObjectName(s("treeMarkApp"));
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setMinimumSize(360, 300);
    groupLayout->addWidget(m_tree);
    layout->addWidget(group, 1);
    m_buttons = dialogButtons(*this);
    layout->addWidget(m_buttons);
    m_status = new QStatusBar(this);
    m_status->setObjectName(s("sbStatus"));
    m_status->setSizeGripEnabled(false);
    layout->addWidget(m_status);
    // Every change of the current item refreshes the OK state and the status text.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { treeMarkAppChange(); });
    // Double-clicking a segment (a top-level item without a parent) does nothing; only an
    // application closes the dialog with OK.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->parent())
            accept();
    });
    // Runs once with no current item, so OK starts disabled and the status bar starts empty.
    treeMarkAppChange();
}

TdlgMarkApp::~TdlgMarkApp() = default;

void TdlgMarkApp::SetupTree(const QString& language)
{
    // Clearing first lets SetupTree be called again without duplicating nodes.
    m_tree->clear();
    db::Connection& connection = m_data.database(s("DatabaseLanguage"));
    // Local datasets on the language database, so the per-segment filtering below touches no other
    // view of these tables.
    db::Dataset segments(connection, s("LangStatMark"));
    db::Dataset applications(connection, s("LangStatAppl"));
    runGuarded([&] {
        segments.open();
        applications.open();
        const QString segmentText = languageColumn(segments, language);
        const QString applicationText = languageColumn(applications, language);
        for (segments.first(); !segments.eof(); segments.next()) {
            const QString key = segments.fieldByName(s("Keyword")).asString();
            auto* node = new QTreeWidgetItem(m_tree, {segments.fieldByName(segmentText).asString()});
            node->setData(0, kKeyRole, key);
            // Narrows the applications to those of this segment; each child stores its own keyword
            // under kKeyRole.
            applications.setFilter(MarkApplFilter(key));
            applications.setFiltered(true);
            for (applications.first(); !applications.eof(); applications.next()) {
                auto* child = new QTreeWidgetItem(node, {applications.fieldByName(applicationText).asString()});
                child->setData(0, kKeyRole, applications.fieldByName(s("Keyword")).asString());
            }
            // The filter is switched off and cleared after each segment, so the next segment
            // starts from the full table.
            applications.setFiltered(false);
            applications.setFilter(QString());
        }
    });
    // Rebuilding the tree drops the current item, so OK and the status text are refreshed.
    treeMarkAppChange();
}

QTreeWidgetItem* TdlgMarkApp::SearchTree(const QString& segment, const QString& application)
{
    // Only the first top-level item with the segment keyword is searched: if its children lack the
    // application, the search ends with null and does not try later items with the same key.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = m_tree->topLevelItem(i);
        if (node->data(0, kKeyRole).toString() != segment)
            continue;
        for (int j = 0; j < node->childCount(); ++j) {
            QTreeWidgetItem* child = node->child(j);
            if (child->data(0, kKeyRole).toString() == application) {
                // Selecting the child fires currentItemChanged, which enables OK and shows both
                // keywords.
                m_tree->setCurrentItem(child);
                m_tree->scrollToItem(child);
                return child;
            }
        }
        return nullptr;
    }
    return nullptr;
}

QString TdlgMarkApp::segment() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    // A selected segment alone gives an empty result, as does no selection, so segment() and
    // application() are always empty together.
    return item && item->parent() ? item->parent()->data(0, kKeyRole).toString() : QString();
}

QString TdlgMarkApp::application() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    return item && item->parent() ? item->data(0, kKeyRole).toString() : QString();
}

void TdlgMarkApp::treeMarkAppChange()
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    // True only for a child item, that is, an application.
    const bool application = item && item->parent();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(application);
    QString text;
    // Example: segment "S1" with application "A2" selected shows both keywords, a bare segment
    // shows only its own keyword, and no selection shows an empty message.
    try {
        if (application)
            text = formatMessage(MsgText(s("Market segment: %s, Application: %s")),
                                 {item->parent()->data(0, kKeyRole).toString(), item->data(0, kKeyRole).toString()});
        else if (item)
            text = formatMessage(MsgText(s("Market segment: %s")), {item->data(0, kKeyRole).toString()});
    } catch (const FormatError&) {
        text.clear(); // a translation with other placeholders shows nothing rather than a wrong text
    }
    m_status->showMessage(text);
}

bool GetMarkAppl(TFormData& data, const QString& language, QWidget* parent)
{
    // Without an active, non-empty product table there is nothing to edit, and the dialog is not
    // shown.
    db::Dataset& products = data.table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return false;
    const QString segment = products.fieldByName(s("TechDataMarkSeg")).asString();
    const QString application = products.fieldByName(s("TechDataApplication")).asString();
    TdlgMarkApp dialog(data, parent);
    TranslateForm(dialog);
    dialog.SetupTree(language);
    // Preselects the product's stored pair; an unknown pair leaves nothing selected and OK
    // disabled.
    dialog.SearchTree(segment, application);
    // Cancel, or an accept without an application, leaves the product untouched.
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.application().isEmpty())
        return false;
    return writeProduct(data, [&](db::Dataset& p) {
        p.fieldByName(s("TechDataMarkSeg")).setValue(dialog.segment());
        p.fieldByName(s("TechDataApplication")).setValue(dialog.application());
    });
}

// --- TdlgPumpLiq --------------------------------------------------------------------------

bool TableLangStatLiqFilterRecord(db::Dataset& liquids, const QString& language, const QString& search)
{
    // An empty search takes every row, so only the tab's prefix filter applies.
    if (search.isEmpty())
        return true;
    const db::Field text = liquids.findField(language);
    if (!text.isValid())
        return false;
    // Case-insensitive substring match: the search "wat" matches "Drinking water".
    return text.asString().toUpper().contains(search.toUpper());
}

TdlgPumpLiq::TdlgPumpLiq(TFormData& data, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_liquids(std::make_unique<db::Dataset>(data.database(s("DatabaseLanguage")), s("LangStatLiq")))
    , m_source(std::make_unique<db::DataSource>(m_liquids.get()))
{
    setObjectName(s("dlgPumpLiq"));
    setWindowTitle(s("Pumped liquid"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(s("Select liquid"), this);
    group->setObjectName(s("dlgPumpLiqGroup"));
    auto* groupLayout = new QVBoxLayout(group);
    m_tabs = new QTabBar(group);
    m_tabs->setObjectName(s("dlgPumpLiqTabs"));
    m_tabs->setDrawBase(false);
    for (const char* title : {"Water && Waste", "PPI", "Chemicals"})
        m_tabs->addTab(s(title));
    groupLayout->addWidget(m_tabs);
    m_search = new QLineEdit(group);
    m_search->setObjectName(s("TxtSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    groupLayout->addWidget(m_search);
    m_grid = new ThmDBGrid(group);
    m_grid->setObjectName(s("dlgPumpLiqGrid"));
    m_grid->setOptions(ThmDBGrid::Option::RowSelect | ThmDBGrid::Option::GridLines);
    m_grid->setReadOnly(true);
    m_grid->setMinimumSize(340, 260);
    groupLayout->addWidget(m_grid, 1);
    m_chkOther = new QCheckBox(s("&Other, please specify"), group);
    m_chkOther->setObjectName(s("dlgPumpLiqChkOther"));
    groupLayout->addWidget(m_chkOther);
    m_txtOther = new QLineEdit(group);
    m_txtOther->setObjectName(s("TxtOther"));
    m_txtOther->setMaxLength(40);
    m_txtOther->setEnabled(false);
    groupLayout->addWidget(m_txtOther);
    layout->addWidget(group, 1);
    m_buttons = dialogButtons(*this);
    layout->addWidget(m_buttons);

    // If opening fails, the dataset stays inactive; UpdateFilter and okEnabled check isActive and
    // keep OK off.
    runGuarded([&] {
        m_liquids->open();
    });
    m_grid->setDataSource(m_source.get());
    // Called here with the default "UK" so the grid has a column before the caller sets the real
    // language.
    SetupForm(m_language);

    connect(m_tabs, &QTabBar::currentChanged, this, [this] { dlgPumpLiqTabsChange(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { UpdateFilter(); });
    connect(m_chkOther, &QCheckBox::toggled, this, [this] { dlgPumpLiqChkOtherClick(); });
    connect(m_txtOther, &QLineEdit::textChanged, this, [this] { TxtOtherChange(); });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        if (okEnabled())
            accept();
    });
    // Sets the Other field's enabled state, its colour and the OK state for the unchecked box;
    // focus does not move because the dialog is not yet visible.
    dlgPumpLiqChkOtherClick();
}

TdlgPumpLiq::~TdlgPumpLiq() = default;

void TdlgPumpLiq::SetupForm(const QString& language)
{
    // An empty language, or (with the table open) a language without a column, falls back to UK:
    // "FR" without an FR field shows the UK names.
    m_language = language.isEmpty() ? s("UK") : language;
    if (m_liquids->isActive() && !m_liquids->findField(m_language).isValid())
        m_language = s("UK");
    GridColumn name = GridColumn::of(m_language, QString(), 320);
    name.readOnly = true;
    m_grid->setColumns({name});
    m_grid->horizontalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Installs the record filter again so that it reads the m_language just set.
    UpdateFilter();
}

void TdlgPumpLiq::SetInitLiq(const QString& keyword, const QString& other)
{
    m_initial = keyword;
    m_initialOther = other;
    // Before the first show the values are only kept, and showEvent applies them; after it, they
    // apply at once.
    if (m_shown)
        FormShow();
}

void TdlgPumpLiq::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_shown makes FormShow run on the first show only, so showing the dialog again does not
    // reset the user's choice.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TdlgPumpLiq::FormShow()
{
    if (m_initial == kOtherLiquid) {
        // The text is set before the box is checked, so the toggled handler already sees it and
        // enables OK.
        m_txtOther->setText(m_initialOther);
        m_chkOther->setChecked(true);
        return;
    }
    const QChar first = m_initial.isEmpty() ? QChar() : m_initial.at(0);
    // The first digit picks the tab: a keyword starting with "2" opens index 1 (PPI). A keyword
    // not starting with a digit opens the first tab, and one starting with "0" gives -1, which
    // leaves the current tab.
    const int tab = first.isDigit() ? first.digitValue() - 1 : 0;
    if (tab >= 0 && tab < m_tabs->count())
        m_tabs->setCurrentIndex(tab);
    // Called directly because setCurrentIndex signals only when the index changes; this makes sure
    // the prefix filter is in place before locate.
    dlgPumpLiqTabsChange();
    // Locate runs after filtering, so it finds the keyword only among the selected tab's rows.
    runGuarded([&] { m_liquids->locate(s("Keyword"), m_initial); });
    m_search->setFocus();
}

void TdlgPumpLiq::dlgPumpLiqTabsChange()
{
    // The keyword prefix is the tab index plus one: index 0 gives (Keyword='1*') and index 2 gives
    // (Keyword='3*'), matching FormShow's mapping.
    runGuarded([&] { m_liquids->setFilter(s("(Keyword='%1*')").arg(m_tabs->currentIndex() + 1)); });
    UpdateFilter();
}

void TdlgPumpLiq::UpdateFilter()
{
    // Both conditions, tab and search, at all times: filtering stays on
    // with an emptied search so the tab still chooses.
    runGuarded([&] {
        if (!m_liquids->isActive())
            return;
        // Setting the record filter again applies it to the rows anew.
        m_liquids->setOnFilterRecord(
            [this](db::Dataset& d) { return TableLangStatLiqFilterRecord(d, m_language, m_search->text()); });
        m_liquids->setFiltered(true);
    });
    // Filtering may leave no rows, which changes whether OK is allowed.
    TxtOtherChange();
}

bool TdlgPumpLiq::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Up and Down in the search field move the dataset's current row, which the grid shows,
        // and are consumed so that typing focus stays in the field.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            runGuarded([&] {
                if (key == Qt::Key_Up)
                    m_liquids->prior();
                else
                    m_liquids->next();
            });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TdlgPumpLiq::dlgPumpLiqChkOtherClick()
{
    const bool other = m_chkOther->isChecked();
    m_txtOther->setEnabled(other);
    QPalette palette = m_txtOther->palette();
    // When off, the field takes the dialog's Button colour so it looks greyed; when on, it takes
    // the normal Base colour.
    palette.setColor(QPalette::Base, this->palette().color(other ? QPalette::Base : QPalette::Button));
    m_txtOther->setPalette(palette);
    // Moves focus to the field now in use, but only once the dialog is visible.
    if (isVisible())
        (other ? static_cast<QWidget*>(m_txtOther) : m_search)->setFocus();
    TxtOtherChange();
}

void TdlgPumpLiq::TxtOtherChange()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(okEnabled());
}

bool TdlgPumpLiq::okEnabled() const
{
    // With Other checked, OK needs text; otherwise it needs a current row in the filtered table.
    if (m_chkOther->isChecked())
        return !m_txtOther->text().isEmpty();
    return m_liquids->isActive() && !m_liquids->isEmpty();
}

QString TdlgPumpLiq::keyword() const
{
    if (m_chkOther->isChecked())
        return kOtherLiquid;
    // Empty when the filter left no rows or the table never opened.
    return m_liquids->isActive() && !m_liquids->isEmpty() ? m_liquids->fieldByName(s("Keyword")).asString()
                                                           : QString();
}

QString TdlgPumpLiq::otherText() const
{
    // Empty when Other is off, so writing it clears any own text the product held.
    return m_chkOther->isChecked() ? m_txtOther->text() : QString();
}

bool TabTechProdBtnPumpLiqClick(TFormData& data, const QString& language, QWidget* parent)
{
    db::Dataset& products = data.table(s("TableProducts"));
    if (!products.isActive() || products.isEmpty())
        return false;
    TdlgPumpLiq dialog(data, parent);
    TranslateForm(dialog);
    // The real language is set before SetInitLiq, so the filter uses the right column when
    // FormShow locates the liquid.
    dialog.SetupForm(language);
    dialog.SetInitLiq(products.fieldByName(s("TechDataPumpLiq")).asString(),
                      products.fieldByName(s("TechDataPumpLiqOther")).asString());
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    const QString keyword = dialog.keyword();
    // An accept with no liquid row leaves the product unchanged.
    if (keyword.isEmpty())
        return false;
    return writeProduct(data, [&](db::Dataset& p) {
        // Both fields are written together: a liquid from the list clears the own text, and Other
        // writes "9999" together with its text.
        p.fieldByName(s("TechDataPumpLiqOther")).setValue(dialog.otherText());
        p.fieldByName(s("TechDataPumpLiq")).setValue(keyword);
    });
}

} // namespace kiro
