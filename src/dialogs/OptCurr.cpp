/*
 * Edits currency rates in scratch databases and writes them back only on OK. TOptionGrid mirrors a
 * db::Dataset in a QTableWidget. reload copies the rows in, and cellEdited checks a typed value,
 * writes it with edit, set and post, then reloads. m_loading keeps the signals raised during a
 * reload from writing back or moving the dataset. TDlgOptCurr builds one page per rate set and
 * copies the source tables into temporary-directory databases with makeCopy. The grids and buttons
 * work only on those copies; accept writes them to the real tables, and closeCopies releases them
 * when the dialog finishes or is destroyed.
 */
#include "dialogs/OptCurr.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Formula.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kiro {

namespace {

// Short form for the many Latin-1 literals below.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

// --- the grid ---------------------------------------------------------------------------

TOptionGrid::TOptionGrid(QWidget* parent, const QList<Column>& columns)
    : QTableWidget(parent)
    , m_columns(columns)
{
    // One table column per Column entry, in list order; cellEdited uses the column index to find
    // its Column.
    setColumnCount(int(columns.size()));
    QStringList titles;
    for (const Column& c : columns)
        titles << c.title;
    setHorizontalHeaderLabels(titles);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setVisible(false);
    // Each column as wide as its title and its values.
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // cellChanged also fires when reload sets texts and check states; cellEdited ignores those
    // calls through m_loading.
    connect(this, &QTableWidget::cellChanged, this, &TOptionGrid::cellEdited);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) { rowSelected(row); });
}

// The width is the frame on both sides plus the vertical scroll bar plus, for each column, the
// larger of its header hint and its widest cell.
QSize TOptionGrid::minimumSizeHint() const
{
    // Room for every column's title and values, whatever the language.
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < columnCount(); ++c) {
        // Every row counts, also those not scrolled into view yet.
        int column = horizontalHeader()->sectionSizeHint(c);
        for (int r = 0; r < rowCount(); ++r)
            column = std::max(column, sizeHintForIndex(model()->index(r, c)).width());
        // For example, with headers of 60 and 50 and widest values of 80 and 40, the columns add
        // 81 and 61 pixels.
        width += column + (showGrid() ? 1 : 0); // and the grid line
    }
    // Only the width is raised; the height stays the base class minimum.
    return QTableWidget::minimumSizeHint().expandedTo(QSize(width, 0));
}

QSize TOptionGrid::sizeHint() const
{
    // The preferred size is never narrower than the minimum computed above.
    return QTableWidget::sizeHint().expandedTo(minimumSizeHint());
}

// A null dataset empties the grid through reload's inactive path; closeCopies relies on this
// before freeing the copies.
void TOptionGrid::setDataset(db::Dataset* dataset)
{
    m_dataset = dataset;
    reload();
}

void TOptionGrid::reload()
{
    m_loading = true;
    // recNo is 1-based and grid rows are 0-based, so record 1 is row 0. The value is taken before
    // the cells change so the current row can be restored.
    const int current = m_dataset && m_dataset->isActive() ? m_dataset->recNo() - 1 : -1;
    if (!m_dataset || !m_dataset->isActive()) {
        clearContents();
        setRowCount(0);
        m_loading = false;
        return;
    }
    // The cells are refreshed in place: this runs while a typed value is
    // being committed, and a cell deleted under its editor leaves the view
    // to close an editor it has already let go.
    const int rows = m_dataset->recordCount();
    // Items are cleared only when the row count changes; otherwise existing items are updated in
    // place.
    if (rows != rowCount()) {
        clearContents();
        setRowCount(rows);
    }
    for (int c = 0; c < m_columns.size(); ++c) {
        const Column& col = m_columns[c];
        const db::Field field = m_dataset->findField(col.field);
        // A column whose field the dataset lacks keeps empty cells.
        if (!field.isValid())
            continue;
        for (int r = 0; r < rows; ++r) {
            const QVariant v = m_dataset->rowValue(r, field.index());
            QTableWidgetItem* item = this->item(r, c);
            const bool fresh = !item;
            if (fresh)
                item = new QTableWidgetItem;
            // Check columns are checkable but not editable as text. Toggling one raises
            // cellChanged, which writes the new state.
            if (col.check) {
                item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(v.toBool() ? Qt::Checked : Qt::Unchecked);
            } else {
                QString text = v.toString();
                // The number format is applied only to non-empty, valid values, so a null value
                // shows as an empty cell.
                if (!col.format.isEmpty() && v.isValid() && !text.isEmpty())
                    text = FormatFloat(col.format, v.toDouble());
                item->setText(text);
                // New items are editable by default, so the flag is removed on every reload for
                // read-only columns.
                if (col.readOnly)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            }
            // The bold rule is asked for each cell of row r, so the whole base row turns bold.
            if (m_bold) {
                QFont font = item->font();
                font.setBold(m_bold(*m_dataset, r));
                item->setFont(font);
            }
            // New items are filled before insertion; the insert happens while m_loading is set, so
            // its cellChanged is ignored.
            if (fresh)
                setItem(r, c, item);
        }
    }
    // setCurrentCell raises currentCellChanged, which rowSelected ignores while loading. Column 0
    // is used when no column is current.
    if (current >= 0 && current < rows)
        setCurrentCell(current, currentColumn() < 0 ? 0 : currentColumn());
    m_loading = false;
    updateGeometry(); // the values may need other widths
}

// Moves the dataset to the selected row, converting the 0-based row to the 1-based recNo. It only
// moves when the record differs.
void TOptionGrid::rowSelected(int row)
{
    if (m_loading || !m_dataset || !m_dataset->isActive() || row < 0)
        return;
    if (m_dataset->recNo() != row + 1)
        m_dataset->setRecNo(row + 1);
}

// Finds the column by field name, ignoring case. In a check column only "1" or "true" (any case)
// checks the box; any other text clears it. The change raises cellChanged, so the value is written
// as if typed. Nothing happens when no column matches or the cell has no item.
void TOptionGrid::enterValue(int row, const QString& field, const QString& text)
{
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].field.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        QTableWidgetItem* it = item(row, c);
        if (!it)
            return;
        if (m_columns[c].check)
            it->setCheckState(text == QLatin1String("1") || text.compare(s("true"), Qt::CaseInsensitive) == 0
                                  ? Qt::Checked
                                  : Qt::Unchecked);
        else
            it->setText(text);
        return;
    }
}

void TOptionGrid::cellEdited(int row, int column)
{
    // Returns early during reload, without a dataset, or for a column outside the Column list.
    if (m_loading || !m_dataset || !m_dataset->isActive() || column < 0 || column >= m_columns.size())
        return;
    const Column& col = m_columns[column];
    QTableWidgetItem* it = item(row, column);
    if (!it || col.readOnly)
        return;
    QVariant value;
    if (col.check) {
        value = it->checkState() == Qt::Checked;
    } else {
        const db::Field field = m_dataset->findField(col.field);
        // Any field type other than Text and Memo is parsed as a number. A field the dataset lacks
        // is treated as text.
        const bool numeric =
            field.isValid() && field.type() != db::FieldType::Text && field.type() != db::FieldType::Memo;
        if (numeric) {
            const std::optional<double> n = typedNumber(it->text());
            // Text that cannot be read as a number is refused, and reload puts the stored value
            // back in the cell. Blank text is accepted and becomes a null value.
            if (!n && !it->text().trimmed().isEmpty()) {
                MsgOK(s("19"));
                reload();
                return;
            }
            value = n ? QVariant(*n) : QVariant();
        } else {
            value = it->text();
        }
    }
    // The validator gets the field name and the converted value; a non-empty result is the message
    // key, shown with the trimmed text and the column header.
    if (m_validator) {
        const QString refusal = m_validator(col.field, value);
        if (!refusal.isEmpty()) {
            // The column as the user sees it, translated with the dialog.
            const QTableWidgetItem* header = horizontalHeaderItem(column);
            MsgOK(refusal, {it->text().trimmed(), header ? header->text() : col.title});
            reload();
            return;
        }
    }
    // The dataset is moved to the edited row first, since the current record may differ from the
    // edited cell's row.
    try {
        m_dataset->setRecNo(row + 1);
        m_dataset->edit();
        m_dataset->fieldByName(col.field).setValue(value);
        m_dataset->post();
    } catch (const db::DatabaseError& e) {
        // A failed write is cancelled so the record leaves edit state before the message is shown.
        m_dataset->cancel();
        MsgOK(QStringLiteral("%s"), {e.message()});
    }
    // Reloading after every write shows fields recomputed by the row's handlers, such as OneToOne.
    reload();
}

// --- the currency dialog -------------------------------------------------------------------

namespace {

// Name, Factor and Rate are editable. OneToOne is read-only and formatted with
// kCurrencyRateFormat; makeCopy keeps it up to date.
const QList<TOptionGrid::Column> kCurrencyColumns{
    TOptionGrid::column(s("Name"), s("Name")),
    TOptionGrid::column(s("Factor"), s("Factor")),
    TOptionGrid::column(s("Rate"), s("Rate (1:fact)")),
    TOptionGrid::column(s("OneToOne"), s("Rate (1:1)"), true, s(kCurrencyRateFormat)),
};

// The limits of a rate as the dialog accepts it.
QString currencyLimits(const QString& field, const QVariant& value)
{
    // A null value, from a blanked cell, passes; only Factor and Rate are limited, and every other
    // field is accepted.
    if (!value.isValid())
        return QString();
    const double v = value.toDouble();
    // For example, 0 and 2.5 are refused (2.5 is not a whole number), while 1 and 10000 pass.
    if (field == QLatin1String("Factor") && (v < 1 || v > 10000 || v != std::floor(v)))
        return s("The factor of a currency must be a whole number from 1 to 10000.");
    if (field == QLatin1String("Rate") && (v < 0.000001 || v > 1000000))
        return s("The rate of a currency must be from 0.000001 to 1000000.");
    return QString();
}

// The base row is the one whose Rate is within 0.000001 of 1; 0.9999995 counts, 1.01 does not.
// Without a Rate field no row is bold.
bool isBase(db::Dataset& d, int row)
{
    const db::Field rate = d.findField(s("Rate"));
    return rate.isValid() && std::fabs(d.rowValue(row, rate.index()).toDouble() - 1) <= 0.000001;
}

} // namespace

TDlgOptCurr::TDlgOptCurr(TFormData& data, bool projectMode, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_projectMode(projectMode)
{
    setObjectName(s("DlgOptCurr"));
    setWindowTitle(s("Options - Currencies"));
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(s("DlgOptCurrPages"));
    layout->addWidget(m_pages);
    // The project's rates come first when there is a project.
    QWidget* projectPage = buildPage(true);
    QWidget* systemPage = buildPage(false);
    if (m_projectMode)
        m_pages->addTab(projectPage, s("Project default rates"));
    else
        projectPage->hide();
    m_pages->addTab(systemPage, s("System default rates"));
    // m_copy is created by the system page's buildPage call, so this line must follow it.
    m_copy->setVisible(m_projectMode);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // When a copy fails, a message is shown and the dialog still opens; that grid is empty and its
    // buttons do nothing.
    if (!makeCopy(s("Currencies"), data.table(s("TableSystemCurrencies")), m_systemDir, m_systemConnection,
                  m_systemCopy))
        ShowPlainMessage(s("Could not create a temporary copy of system currencis!"));
    if (m_projectMode && !makeCopy(s("ProjCurrencies"), data.table(s("TableCurrencies")), m_projectDir,
                                   m_projectConnection, m_projectCopy))
        ShowPlainMessage(s("Could not create a temporary copy of project currencies!"));
    m_systemGrid->setDataset(m_systemCopy.get());
    m_projectGrid->setDataset(m_projectCopy.get());
    fillDefaults();
    // The copies are released as soon as the dialog finishes; the destructor's later call finds
    // everything already reset.
    connect(this, &QDialog::finished, this, [this] { closeCopies(); });
}

TDlgOptCurr::~TDlgOptCurr()
{
    closeCopies();
}

// Object names combine a page prefix with a fixed suffix, such as DlgOptCurrSystemGrid.
QWidget* TDlgOptCurr::buildPage(bool project)
{
    const QString prefix = project ? s("DlgOptCurrProject") : s("DlgOptCurrSystem");
    auto* page = new QWidget(this);
    page->setObjectName(prefix + s("Page"));
    auto* layout = new QVBoxLayout(page);
    auto* grid = new TOptionGrid(page, kCurrencyColumns);
    grid->setObjectName(prefix + s("Grid"));
    grid->setBoldRow(isBase);
    grid->setValidator(currencyLimits);
    layout->addWidget(grid);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(s("&Default currency"), page);
    label->setObjectName(prefix + s("LblDefault"));
    auto* combo = new QComboBox(page);
    combo->setObjectName(prefix + s("Default"));
    label->setBuddy(combo);
    row->addWidget(label);
    row->addWidget(combo);
    row->addStretch();
    auto* base = new QPushButton(s("Set as &base currency"), page);
    base->setObjectName(prefix + s("BtnBase"));
    row->addWidget(base);
    // The copy is looked up at click time, because the pages are built before the copies exist.
    connect(base, &QPushButton::clicked, this, [this, project] {
        if (db::Dataset* copy = project ? m_projectCopy.get() : m_systemCopy.get())
            setAsBase(*copy);
    });
    if (!project) {
        m_copy = new QPushButton(s("&Copy to project"), page);
        m_copy->setObjectName(prefix + s("BtnCopy"));
        row->addWidget(m_copy);
        connect(m_copy, &QPushButton::clicked, this, [this] { copyToProject(); });
    }
    layout->addLayout(row);
    (project ? m_projectGrid : m_systemGrid) = grid;
    (project ? m_projectDefault : m_systemDefault) = combo;
    return page;
}

// Builds a private database in a new temporary directory, creates the source's table under
// tableName, and fills it with the source's data fields. An inactive source returns false without
// touching the out parameters. On a database error all three are reset and false is returned.
bool TDlgOptCurr::makeCopy(const QString& tableName, db::Dataset& source, std::unique_ptr<QTemporaryDir>& dir,
                           std::unique_ptr<db::Connection>& connection, std::unique_ptr<db::Dataset>& copy)
{
    try {
        if (!source.isActive())
            return false;
        // A fresh name in the temporary directory: a name that exists is
        // never reused.
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + s("/KIROXXXXXX"));
        if (!dir->isValid())
            return false;
        connection = std::make_unique<db::Connection>();
        connection->open(dir->path(), db::Connection::OpenMode::CreateIfMissing);
        db::TableDef def = source.tableDef();
        def.name = tableName;
        connection->createTable(def, true);
        copy = std::make_unique<db::Dataset>(*connection, tableName);
        copy->setName(tableName + s("Copy"));
        copy->open();
        db::Transaction t(*connection);
        const QStringList fields = copy->fieldNames();
        for (int r = 0; r < source.recordCount(); ++r) {
            copy->append();
            for (const QString& f : fields) {
                const db::Field from = source.findField(f);
                // Only data fields are copied; fields of other kinds, or missing from the source,
                // keep their defaults.
                if (from.isValid() && from.kind() == db::FieldKind::Data)
                    copy->fieldByName(f).setValue(source.rowValue(r, from.index()));
            }
            copy->post();
        }
        t.commit();
        // The copy starts on its first record, which is the row the grid selects after loading.
        copy->first();
        // A changed Factor or Rate recomputes OneToOne, as in the tables.
        for (const char* f : {"Factor", "Rate"}) {
            db::Dataset* d = copy.get();
            // Installed only after filling, so the bulk copy does not call UpdateCurrencies for
            // every row. The captured pointer lives as long as the copy.
            copy->fieldByName(s(f)).setOnChange([this, d](db::Field) { m_data.UpdateCurrencies(*d); });
        }
        return true;
    } catch (const db::DatabaseError&) {
        copy.reset();
        connection.reset();
        dir.reset();
        return false;
    }
}

void TDlgOptCurr::fillDefaults()
{
    // findText returns -1 for a name that is not in the list, which leaves the combo with no
    // selection and an empty currentText.
    auto fill = [](QComboBox* combo, db::Dataset* copy, const QString& selected) {
        combo->clear();
        if (copy && copy->isActive()) {
            const int name = copy->fieldByName(s("Name")).index();
            for (int r = 0; r < copy->recordCount(); ++r)
                combo->addItem(copy->rowValue(r, name).toString());
        }
        combo->setCurrentIndex(combo->findText(selected));
    };
    // The system default comes from the settings; the project default comes from the current
    // project's ProjCurrency.
    fill(m_systemDefault, m_systemCopy.get(), settings().system().DefaultCurrency);
    if (m_projectMode) {
        db::Dataset& projects = m_data.table(s("TableProjects"));
        fill(m_projectDefault, m_projectCopy.get(),
             projects.isActive() ? projects.fieldByName(s("ProjCurrency")).asString() : QString());
    }
}

// Divides every Rate by the current row's Rate, so the current currency gets 1. For example, with
// rates 1, 2 and 0.5 and the 2 row current, the rates become 0.5, 1 and 0.25.
void TDlgOptCurr::setAsBase(db::Dataset& copy)
{
    if (!copy.isActive() || copy.isEmpty())
        return;
    // The base is read before the loop, because the current row's own Rate becomes 1 during the
    // walk.
    const double base = copy.fieldByName(s("Rate")).asFloat();
    // A zero rate is skipped, since dividing by it is not possible.
    if (base == 0)
        return;
    try {
        // The bookmark returns the dataset to the chosen row after the walk through the copy.
        const db::Bookmark mark = copy.bookmark();
        for (copy.first(); !copy.eof(); copy.next()) {
            copy.edit();
            copy.fieldByName(s("Rate")).setValue(copy.fieldByName(s("Rate")).asFloat() / base);
            copy.post();
        }
        if (copy.bookmarkValid(mark))
            copy.gotoBookmark(mark);
    } catch (const db::DatabaseError& e) {
        copy.cancel();
        MsgOK(QStringLiteral("%s"), {e.message()});
    }
    (&copy == m_systemCopy.get() ? m_systemGrid : m_projectGrid)->reload();
}

// Replaces every row of the project copy with the system copy's rows, inside one transaction on
// the project connection. Each new row gets a fresh ID and the current project's ID.
void TDlgOptCurr::copyToProject()
{
    if (!m_projectCopy || !m_systemCopy)
        return;
    db::Dataset& project = *m_projectCopy;
    db::Dataset& system = *m_systemCopy;
    const QString projectID = m_data.table(s("TableProjects")).fieldByName(s("ID")).asString();
    try {
        db::Transaction t(*m_projectConnection);
        while (!project.isEmpty())
            project.deleteRecord();
        const db::Bookmark mark = system.bookmark();
        for (system.first(); !system.eof(); system.next()) {
            project.append();
            project.fieldByName(s("ID")).setValue(TFormData::SetUniqueID());
            project.fieldByName(s("ProjectID")).setValue(projectID);
            for (const char* f : {"Name", "Factor", "Rate", "OneToOne"})
                project.fieldByName(s(f)).setValue(system.fieldByName(s(f)).value());
            project.post();
        }
        if (system.bookmarkValid(mark))
            system.gotoBookmark(mark);
        t.commit();
    } catch (const db::DatabaseError& e) {
        // After a failure the copy is reread so the grid shows what the database holds.
        project.cancel();
        project.refresh();
        MsgOK(QStringLiteral("%s"), {e.message()});
    }
    project.first();
    m_projectGrid->reload();
    // The project default is kept by name; if that name is no longer among the rows the combo ends
    // with no selection. fillDefaults also resets the system combo from the settings.
    const QString selected = m_projectDefault->currentText();
    fillDefaults();
    m_projectDefault->setCurrentIndex(m_projectDefault->findText(selected));
}

// The system rates are written first, then the project's. A failure in either part shows a
// message, and the dialog still closes as accepted.
void TDlgOptCurr::accept()
{
    // The system rates: rows the copy has and the table has get the copy's
    // values; rows are neither added nor removed here.
    if (m_systemCopy) {
        try {
            db::Dataset& system = m_data.table(s("TableSystemCurrencies"));
            db::Dataset& copy = *m_systemCopy;
            for (copy.first(); !copy.eof(); copy.next()) {
                if (!system.locate(s("Name"), copy.fieldByName(s("Name")).asString()))
                    continue;
                system.edit();
                for (const char* f : {"Factor", "Rate", "OneToOne"})
                    system.fieldByName(s(f)).setValue(copy.fieldByName(s(f)).value());
                system.post();
            }
            // If saving the settings fails, the old default is restored in memory and the error is
            // passed to the outer handler.
            const QString previous = settings().system().DefaultCurrency;
            settings().system().DefaultCurrency = m_systemDefault->currentText();
            try {
                settings().SaveSystemSettings();
            } catch (...) {
                settings().system().DefaultCurrency = previous;
                throw;
            }
        } catch (...) {
            // Cancels a system record left in edit state by the failure.
            m_data.table(s("TableSystemCurrencies")).cancel();
            ShowPlainMessage(s("Could not save system currencies!"));
        }
    }
    if (m_projectMode && m_projectCopy) {
        db::Dataset& projects = m_data.table(s("TableProjects"));
        db::Dataset& currencies = m_data.table(s("TableCurrencies"));
        db::Connection& connection = m_data.database(s("DatabaseProjects"));
        try {
            // The project's rates are replaced as a whole or not at all.
            db::Transaction t(connection);
            projects.edit();
            projects.fieldByName(s("ProjCurrency")).setValue(m_projectDefault->currentText());
            projects.post();
            while (!currencies.isEmpty())
                currencies.deleteRecord();
            db::Dataset& copy = *m_projectCopy;
            const QString projectID = projects.fieldByName(s("ID")).asString();
            for (copy.first(); !copy.eof(); copy.next()) {
                currencies.append();
                currencies.fieldByName(s("ProjectID")).setValue(projectID);
                for (const char* f : {"Name", "Factor", "Rate", "OneToOne"})
                    currencies.fieldByName(s(f)).setValue(copy.fieldByName(s(f)).value());
                currencies.post();
            }
            t.commit();
        } catch (const db::DatabaseError& e) {
            // Both datasets are cancelled and reread so they match what the database kept.
            for (db::Dataset* d : {&projects, &currencies}) {
                d->cancel();
                d->refresh();
            }
            MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(s("Could not save the project currencies!")), e.message()});
        }
    }
    QDialog::accept();
}

// The grids let go of their datasets first so that none points at a freed copy. Then datasets go
// before their connections, and connections before their temporary directories. Calling it twice
// is harmless.
void TDlgOptCurr::closeCopies()
{
    m_systemGrid->setDataset(nullptr);
    m_projectGrid->setDataset(nullptr);
    m_systemCopy.reset();
    m_projectCopy.reset();
    m_systemConnection.reset();
    m_projectConnection.reset();
    m_systemDir.reset();
    m_projectDir.reset();
}

bool OptionsCurrencies(TFormData& data, bool nodeSelected, QWidget* parent)
{
    db::Dataset& projects = data.table(s("TableProjects"));
    // Project mode needs a selected node and an active, non-empty projects table.
    const bool projectMode = nodeSelected && projects.isActive() && !projects.isEmpty();
    TDlgOptCurr dialog(data, projectMode, parent);
    TranslateForm(dialog);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    // System mode changes only defaults, so nothing is recalculated.
    if (!projectMode)
        return true;
    // The recalculation walks the products; the one the tree shows is current
    // again afterwards.
    db::Dataset& products = data.table(s("TableProducts"));
    const QString current = products.isActive() && !products.isEmpty()
                                ? products.fieldByName(s("ID")).asString()
                                : QString();
    // The project is recalculated only when RecalculateAllProducts reports success.
    if (data.RecalculateAllProducts())
        data.RecalculateProject();
    if (!current.isEmpty() && products.isActive())
        products.locate(s("ID"), current);
    return true;
}

} // namespace kiro
