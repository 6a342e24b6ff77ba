/*
 * Edits the per-series discount levels and margin for the system and, in project mode, for the
 * current project. The dialog never edits the real tables directly: makeCopy copies each one into
 * a scratch table of the private database, and the grids edit those copies. copyToProject copies
 * system values onto the series the project already has. OK runs save, which replaces all rows of
 * the real tables inside a transaction and logs every project series that changed. closeCopies
 * detaches the grids and drops the scratch tables when the dialog finishes or is destroyed.
 * OptionsDiscounts decides the mode and, after OK, applies the values to the project or product.
 */
#include "dialogs/OptDiscMarg.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "data/FormData.h"
#include "data/Log.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "dialogs/OptCurr.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Turns a Latin-1 literal into a QString.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// The five value fields copied by replaceRows and copyToProject and compared by rowValues; their
// order is the order of the compared lists.
const char* const kValues[] = {"DiscLevel1", "DiscLevel2", "DiscLevel3", "DiscLevel4", "Margin"};

QList<TOptionGrid::Column> discountColumns()
{
    // The first column shows the looked-up series name from "_SERIES"; the others map the five
    // value fields to their headings.
    return {
        TOptionGrid::column(s("_SERIES"), s("Series"), true), TOptionGrid::column(s("DiscLevel1"), s("Product")),
        TOptionGrid::column(s("DiscLevel2"), s("Accessory")), TOptionGrid::column(s("DiscLevel3"), s("Lev.3%")),
        TOptionGrid::column(s("DiscLevel4"), s("Lev.4%")),    TOptionGrid::column(s("Margin"), s("Margin")),
    };
}

// Replaces the rows of `target` (all of its rows) with those of `copy`.
void replaceRows(db::Dataset& target, db::Dataset& copy, const QString& projectID)
{
    // Deletes from the current record until none are left, so rows of every project in the table
    // would go too.
    while (!target.isEmpty())
        target.deleteRecord();
    for (copy.first(); !copy.eof(); copy.next()) {
        target.append();
        // An empty projectID, as save passes for the system table, leaves ProjectID unset.
        if (!projectID.isEmpty())
            target.fieldByName(s("ProjectID")).setValue(projectID);
        target.fieldByName(s("Series")).setValue(copy.fieldByName(s("Series")).value());
        for (const char* f : kValues)
            target.fieldByName(s(f)).setValue(copy.fieldByName(s(f)).value());
        target.post();
    }
}

// The five percentages of a row, as numbers (an empty one as 0).
QVariantList rowValues(db::Dataset& d, int row)
{
    QVariantList values;
    for (const char* f : kValues)
        values << d.rowValue(row, d.fieldByName(s(f)).index()).toDouble();
    return values;
}

} // namespace

TDlgOptDiscMarg::TDlgOptDiscMarg(TFormData& data, bool projectMode, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
    , m_projectMode(projectMode)
{
    setObjectName(s("DlgOptDiscMarg"));
    setWindowTitle(s("Options - Discounts/Margins"));
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    pages->setObjectName(s("DlgOptDiscMargPages"));
    layout->addWidget(pages);

    auto* projectPage = new QWidget(this);
    projectPage->setObjectName(s("DlgOptDiscMargProjectPage"));
    auto* projectLayout = new QVBoxLayout(projectPage);
    m_projectGrid = new TOptionGrid(projectPage, discountColumns());
    m_projectGrid->setObjectName(s("DlgOptDiscMargProjectGrid"));
    projectLayout->addWidget(m_projectGrid);
    m_update = new QCheckBox(s("&Update project with new values"), projectPage);
    m_update->setObjectName(s("DlgOptDiscMargUpdate"));
    projectLayout->addWidget(m_update);

    auto* systemPage = new QWidget(this);
    systemPage->setObjectName(s("DlgOptDiscMargSystemPage"));
    auto* systemLayout = new QVBoxLayout(systemPage);
    m_systemGrid = new TOptionGrid(systemPage, discountColumns());
    m_systemGrid->setObjectName(s("DlgOptDiscMargSystemGrid"));
    systemLayout->addWidget(m_systemGrid);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_copy = new QPushButton(s("&Copy to project"), systemPage);
    m_copy->setObjectName(s("DlgOptDiscMargBtnCopy"));
    connect(m_copy, &QPushButton::clicked, this, [this] { copyToProject(); });
    row->addWidget(m_copy);
    systemLayout->addLayout(row);

    // Outside project mode the project page is never added as a tab; its grid still exists but
    // gets a null dataset.
    if (m_projectMode)
        pages->addTab(projectPage, s("&Project"));
    else
        projectPage->hide();
    pages->addTab(systemPage, s("&System"));
    // The copy button would have no target without the project copy, so it is only shown in
    // project mode.
    m_copy->setVisible(m_projectMode);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    // QDialog::accept is virtual, so OK still reaches this class's accept and its save.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    try {
        // On a failure the copies that were not made stay null; the grids then get null datasets,
        // and save and copyToProject skip them.
        m_systemCopy = makeCopy(s("DiscMarg"), data.table(s("TableSystemDiscMarg")));
        if (m_projectMode)
            m_projectCopy = makeCopy(s("ProjDiscMarg"), data.table(s("TableDiscMarg")));
    } catch (const db::DatabaseError& e) {
        MsgOK(QStringLiteral("%s"), {e.message()});
    }
    // A discount above 100 or a margin of 100 or more would price every
    // product of the series at a negative amount or divide by zero.
    for (TOptionGrid* grid : {m_systemGrid, m_projectGrid})
        grid->setValidator([](const QString& field, const QVariant& value) {
            // An empty cell is not checked; any other value goes through PercentRefusal, whose
            // text refuses the edit.
            return value.isValid() ? TFormData::PercentRefusal(field, value.toDouble()) : QString();
        });
    m_systemGrid->setDataset(m_systemCopy.get());
    m_projectGrid->setDataset(m_projectCopy.get());
    // finished is emitted on any close; the destructor calls closeCopies again, which finds null
    // pointers and skips them.
    connect(this, &QDialog::finished, this, [this] { closeCopies(); });
}

TDlgOptDiscMarg::~TDlgOptDiscMarg()
{
    closeCopies();
}

std::unique_ptr<db::Dataset> TDlgOptDiscMarg::makeCopy(const QString& tableName, db::Dataset& source)
{
    // The private database is opened on first need, created in the private directory if missing.
    db::Connection& scratch = m_data.database(s("DatabasePrivate"));
    if (!scratch.isOpen()) {
        if (m_data.privateDir().isEmpty())
            throw db::DatabaseError(s("There is no private directory for the copies of the discount tables"));
        scratch.open(m_data.privateDir(), db::Connection::OpenMode::CreateIfMissing);
    }
    // The copy has the source's structure under its own name, e.g. "DiscMarg" for the system
    // table.
    db::TableDef def = source.tableDef();
    def.name = tableName;
    scratch.createTable(def, true); // an earlier copy is replaced
    auto copy = std::make_unique<db::Dataset>(scratch, tableName);
    copy->setName(tableName + s("Copy"));
    // "_SERIES" shows the series name: the copy's Series value is looked up as ID in TableSeries
    // and its Name is shown.
    copy->addLookupField(db::FieldDef::text(s("_SERIES"), 50),
                         {s("Series"), &m_data.table(s("TableSeries")), s("ID"), s("Name")});
    copy->open();
    db::Transaction t(scratch);
    const QStringList fields = copy->fieldNames();
    // Reads source rows by index, so the source's cursor and any grid on it stay where they were.
    for (int r = 0; r < source.recordCount(); ++r) {
        copy->append();
        for (const QString& f : fields) {
            const db::Field from = source.findField(f);
            db::Field to = copy->findField(f);
            // Only fields that are data fields on both sides are copied; the "_SERIES" lookup and
            // any field the source lacks are skipped.
            if (from.isValid() && from.kind() == db::FieldKind::Data && to.kind() == db::FieldKind::Data)
                to.setValue(source.rowValue(r, from.index()));
        }
        copy->post();
    }
    t.commit();
    // Starts the copy on its first row for the grid.
    copy->first();
    return copy;
}

void TDlgOptDiscMarg::copyToProject()
{
    // Without both copies, as in system-only mode, there is nothing to copy.
    if (!m_systemCopy || !m_projectCopy)
        return;
    db::Dataset& system = *m_systemCopy;
    db::Dataset& project = *m_projectCopy;
    // The loops move both cursors; the bookmarks put the grids back on the rows the user had
    // selected.
    const db::Bookmark systemMark = system.bookmark();
    const db::Bookmark projectMark = project.bookmark();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        for (system.first(); !system.eof(); system.next()) {
            // Only series the project already has are updated; e.g. system A and B with project A
            // alone updates A and adds no row for B.
            if (!project.locate(s("Series"), system.fieldByName(s("Series")).value()))
                continue;
            project.edit();
            for (const char* f : kValues)
                project.fieldByName(s(f)).setValue(system.fieldByName(s(f)).value());
            project.post();
        }
    } catch (const db::DatabaseError& e) {
        // Cancels only the edit in progress; rows posted before the error keep their new values.
        project.cancel();
        MsgOK(QStringLiteral("%s"), {e.message()});
    }
    // The wait cursor is restored after success and after an error alike.
    QApplication::restoreOverrideCursor();
    if (system.bookmarkValid(systemMark))
        system.gotoBookmark(systemMark);
    if (project.bookmarkValid(projectMark))
        project.gotoBookmark(projectMark);
    // Redisplays both grids, as both copies' cursors and the project values changed.
    m_systemGrid->reload();
    m_projectGrid->reload();
}

bool TDlgOptDiscMarg::save()
{
    if (m_systemCopy) {
        db::Dataset& system = m_data.table(s("TableSystemDiscMarg"));
        try {
            // On a failure the system table is cancelled, re-read and reported, and the project is
            // not saved; save returns false and the dialog stays open.
            db::Transaction t(m_data.database(s("DatabaseSystem")));
            replaceRows(system, *m_systemCopy, QString());
            t.commit();
        } catch (const db::DatabaseError& e) {
            system.cancel();
            system.refresh();
            MsgOK(QStringLiteral("%s"), {e.message()});
            return false;
        }
    }
    if (m_projectMode && m_projectCopy) {
        db::Dataset& project = m_data.table(s("TableDiscMarg"));
        // The rows are replaced as a whole; the project's log names every
        // series whose values are not what they were.
        QMap<QString, QVariantList> before;
        // Keyed by series; if a series appears twice, the later row's values replace the earlier.
        for (int r = 0; r < project.recordCount(); ++r)
            before.insert(project.rowValue(r, project.fieldByName(s("Series")).index()).toString(),
                          rowValues(project, r));
        QStringList changed;
        db::Dataset& copy = *m_projectCopy;
        for (int r = 0; r < copy.recordCount(); ++r) {
            const QString series = copy.rowValue(r, copy.fieldByName(s("Series")).index()).toString();
            // Example: before A [10,5,0,0,20], copy A [10,5,0,0,25], so A is logged; a new series
            // is logged too, a removed one is not.
            if (!before.contains(series) || before.value(series) != rowValues(copy, r))
                changed << series;
        }
        try {
            db::Transaction t(m_data.database(s("DatabaseProjects")));
            // The new rows get the ID of the current record of TableProjects.
            replaceRows(project, copy, m_data.table(s("TableProjects")).fieldByName(s("ID")).asString());
            t.commit();
        } catch (const db::DatabaseError& e) {
            project.cancel();
            project.refresh();
            MsgOK(QStringLiteral("%s"), {e.message()});
            return false;
        }
        // Logging follows the commit, so a failed save writes no log entries.
        for (const QString& series : std::as_const(changed))
            m_data.AddLogEntry(logkind::Project, QString(), logtext::sourcePrice, QString(), app().currentUserID(),
                               formatMessage(logtext::discountChanged, {series}), logtext::information);
    }
    return true;
}

void TDlgOptDiscMarg::accept()
{
    // A false save keeps the dialog open with the user's edits.
    if (save())
        QDialog::accept();
}

void TDlgOptDiscMarg::closeCopies()
{
    // The grids are detached first, because the datasets they show are destroyed below.
    m_systemGrid->setDataset(nullptr);
    m_projectGrid->setDataset(nullptr);
    db::Connection& scratch = m_data.database(s("DatabasePrivate"));
    for (std::unique_ptr<db::Dataset>* copy : {&m_systemCopy, &m_projectCopy}) {
        if (!*copy)
            continue;
        // The table name is read before reset destroys the dataset that holds it.
        const QString name = (*copy)->tableName();
        copy->reset();
        try {
            if (scratch.isOpen() && scratch.tableExists(name))
                scratch.dropTable(name);
        } catch (const db::DatabaseError&) {
            // A copy left behind is replaced the next time.
        }
    }
}

bool OptionsDiscounts(TFormData& data, bool nodeSelected, bool productSelected, QWidget* parent)
{
    try {
        // A failed sync is reported, but the dialog still opens.
        data.SyncSeriesTables();
    } catch (const db::DatabaseError& e) {
        MsgOK(QStringLiteral("%s"), {e.message()});
    }
    db::Dataset& projects = data.table(s("TableProjects"));
    // Project mode needs a selected node and an open, non-empty projects table.
    const bool projectMode = nodeSelected && projects.isActive() && !projects.isEmpty();
    TDlgOptDiscMarg dialog(data, projectMode, parent);
    TranslateForm(dialog);
    // On Cancel nothing is saved or applied, and false is returned.
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    if (!projectMode)
        return true;
    // The check box applies the values to the whole project; otherwise only a selected product is
    // updated, and with neither the saved table alone changes.
    if (dialog.updateProject()->isChecked())
        data.ApplyDiscMargToProject();
    else if (productSelected)
        data.ApplyDiscMargToProduct();
    return true;
}

} // namespace kiro
