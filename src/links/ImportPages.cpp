/*
 * Generic import wizard pages and the two controllers that pick the concrete source and
 * destination pages. The start page opens or creates the definition (TConfigFile) and owns it. The
 * type pages store the chosen type name in it on deactivate, and the controllers use the type
 * index to return the matching source or destination page. The field map reads field names from
 * that source and destination and writes the destination/source pairs into the definition. The
 * copy page previews and runs an ImportCopy over all three. Pages move the wizard through
 * IMainController, and activate(automatic) lets an unattended run take values from the definition
 * without showing the page.
 */
#include "links/ImportPages.h"

#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "import/ImportData.h"
#include "import/RecentList.h"
#include "links/ImportSourcePages.h"
#include "links/ImportDestPages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Besides disabling, the widget gets the button colour as its background and grey text, so the
// editor of an unchosen option looks inactive.
void paintEnabled(QWidget* w, bool enabled)
{
    w->setEnabled(enabled);
    QPalette p = w->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(enabled ? QPalette::Base : QPalette::Button));
    p.setColor(QPalette::Text, enabled ? QApplication::palette().color(QPalette::Text) : QColor(Qt::gray));
    w->setPalette(p);
}

} // namespace

// --- start page ---------------------------------------------------------------

TfrmImportStartFrame::TfrmImportStartFrame(IMainController& main, QWidget* parent)
    : TImportPageFrame(main, s("frmImportStartFrame"), s("Import data."),
                       s("Select if you want to import using an existing or create a new import."), parent)
{
    // Three radio options, each above its own editor: a name with a browse button for new or
    // existing, or the recent list.
    auto* grid = new QGridLayout;
    m_rbNew = new QRadioButton(s("Create a new import"), this);
    m_rbNew->setObjectName(s("rbNew"));
    m_edtNew = new QLineEdit(this);
    m_edtNew->setObjectName(s("edtNew"));
    auto* newButton = new QToolButton(this);
    newButton->setObjectName(s("edtNewButton"));
    newButton->setText(s("..."));
    m_rbExisting = new QRadioButton(s("Use an existing import"), this);
    m_rbExisting->setObjectName(s("rbExisting"));
    m_edtExisting = new QLineEdit(this);
    m_edtExisting->setObjectName(s("edtExisting"));
    auto* existingButton = new QToolButton(this);
    existingButton->setObjectName(s("edtExistingButton"));
    existingButton->setText(s("..."));
    m_rbRecent = new QRadioButton(s("Use a recent import"), this);
    m_rbRecent->setObjectName(s("rbRecent"));
    m_lstRecent = new QListWidget(this);
    m_lstRecent->setObjectName(s("lstRecent"));
    grid->addWidget(m_rbNew, 0, 0, 1, 2);
    grid->addWidget(m_edtNew, 1, 0);
    grid->addWidget(newButton, 1, 1);
    grid->addWidget(m_rbExisting, 2, 0, 1, 2);
    grid->addWidget(m_edtExisting, 3, 0);
    grid->addWidget(existingButton, 3, 1);
    grid->addWidget(m_rbRecent, 4, 0, 1, 2);
    grid->addWidget(m_lstRecent, 5, 0, 1, 2);
    client()->addLayout(grid);

    // The start page has no Back, and OK is shown so that a complete definition can run straight
    // to the end.
    btnBack()->hide();
    btnOK()->show();
    for (const QString& file : import::RecentList().files())
        m_lstRecent->addItem(QDir::toNativeSeparators(file));
    // A file handed to the wizard is preset as the existing definition.
    if (!main.importFile().isEmpty()) {
        m_edtExisting->setText(QDir::toNativeSeparators(main.importFile()));
        m_name = main.importFile();
    }
    for (QRadioButton* rb : {m_rbNew, m_rbExisting, m_rbRecent})
        connect(rb, &QRadioButton::clicked, this, [this] { UpdateForm(); });
    connect(newButton, &QToolButton::clicked, this, [this] { edtNewButtonClick(); });
    connect(existingButton, &QToolButton::clicked, this, [this] { edtExistingButtonClick(); });
    // Next's default handler is removed so that this page opens the definition first; btnNextClick
    // moves on only if that succeeds.
    disconnect(btnNext(), nullptr, this, nullptr);
    connect(btnNext(), &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnOK(), &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(m_lstRecent, &QListWidget::itemDoubleClicked, this, [this] { btnOKClick(); });
}

TfrmImportStartFrame::~TfrmImportStartFrame() = default;

void TfrmImportStartFrame::activate(bool automatic)
{
    // An automatic run opens the wizard's import file as an existing definition and shows nothing;
    // a read error is shown as a message by openDefinition.
    if (automatic) {
        openDefinition(m_main.importFile(), false);
        return;
    }
    // The first manual activation picks the option: existing when a file was preset, new when the
    // recent list is empty, otherwise the first recent entry.
    if (!m_activated) {
        m_activated = true;
        if (!m_edtExisting->text().isEmpty()) {
            m_rbExisting->setChecked(true);
        } else if (m_lstRecent->count() == 0) {
            m_rbNew->setChecked(true);
        } else {
            m_rbRecent->setChecked(true);
            m_lstRecent->setCurrentRow(0);
        }
    }
    UpdateForm();
}

void TfrmImportStartFrame::UpdateForm()
{
    // The recent option cannot be chosen while the list is empty.
    m_rbRecent->setEnabled(m_lstRecent->count() > 0);
    paintEnabled(m_edtNew, m_rbNew->isChecked());
    paintEnabled(m_edtExisting, m_rbExisting->isChecked());
    paintEnabled(m_lstRecent, m_rbRecent->isChecked());
    if (m_rbNew->isChecked())
        m_edtNew->setFocus();
    else if (m_rbExisting->isChecked())
        m_edtExisting->setFocus();
    else if (m_rbRecent->isChecked())
        m_lstRecent->setFocus();
    // Only an existing or recent definition can run to the end with OK; a new one has to go
    // through the pages, so Next is the default then.
    const bool runnable = m_rbExisting->isChecked() || m_rbRecent->isChecked();
    btnOK()->setEnabled(runnable);
    setDefaultButton(runnable ? btnOK() : btnNext());
}

void TfrmImportStartFrame::edtNewButtonClick()
{
    FileRequest request;
    request.kind = FileRequest::Kind::SaveFile;
    request.caption = s("New import");
    request.filter = s("Database Import files (*.dbi *.DBI *.Dbi)");
    request.defaultSuffix = s("dbi");
    // The save dialog may name a file that does not exist yet, since the definition is created by
    // the wizard.
    request.mustExist = false;
    const QStringList chosen = interaction().chooseFiles(request);
    if (!chosen.isEmpty())
        m_edtNew->setText(QDir::toNativeSeparators(chosen.first()));
}

void TfrmImportStartFrame::edtExistingButtonClick()
{
    FileRequest request;
    request.caption = s("Open import");
    request.filter = s("Database Import files (*.dbi *.DBI *.Dbi);;Any files (*)");
    const QStringList chosen = interaction().chooseFiles(request);
    if (!chosen.isEmpty())
        m_edtExisting->setText(QDir::toNativeSeparators(chosen.first()));
}

// Typed names are trimmed, and a recent entry is returned as listed, with native separators; the
// result is empty when the chosen option has no value.
QString TfrmImportStartFrame::chosenName() const
{
    if (m_rbNew->isChecked())
        return m_edtNew->text().trimmed();
    if (m_rbExisting->isChecked())
        return m_edtExisting->text().trimmed();
    if (m_rbRecent->isChecked() && m_lstRecent->currentItem())
        return m_lstRecent->currentItem()->text();
    return {};
}

void TfrmImportStartFrame::btnNextClick()
{
    // Only the two typed options report a missing name; the recent option with no current item
    // returns silently.
    if ((m_rbNew->isChecked() || m_rbExisting->isChecked()) && chosenName().isEmpty()) {
        MsgOK(s("Filename is missing."));
        return;
    }
    const QString name = chosenName();
    if (name.isEmpty())
        return;
    // With the new option the definition is not read from disk.
    if (openDefinition(name, m_rbNew->isChecked()))
        m_main.nextPage();
}

void TfrmImportStartFrame::btnOKClick()
{
    const QString name = chosenName();
    if (name.isEmpty()) {
        MsgOK(s("Filename is missing."));
        return;
    }
    // validate reads a scratch copy, so an incomplete file is refused without replacing the
    // definition that is already open.
    if (!validate(name)) {
        MsgOK(s("One or more settings for the import is missing!"));
        return;
    }
    if (openDefinition(name, false))
        m_main.runToLastPage();
}

bool TfrmImportStartFrame::validate(const QString& name) const
{
    import::TConfigFile scratch(name);
    // The scratch copy gets the same defaults as openDefinition gives, so isComplete judges what
    // the pages would see.
    scratch.setDefaultDestType(m_main.defaultDestType());
    scratch.setDefaultDestParameters(m_main.defaultDestParameters());
    try {
        scratch.read();
    } catch (const import::ImportError&) {
        return false;
    }
    // The file must exist as well: a definition that reads without error but has no file on disk
    // is refused.
    return QFileInfo::exists(scratch.fileName()) && scratch.isComplete();
}

bool TfrmImportStartFrame::openDefinition(const QString& name, bool isNew)
{
    // A fresh definition is built each time; on a read error it is discarded and the open one is
    // kept.
    auto def = std::make_unique<import::TConfigFile>(name);
    def->setDefaultDestParameters(m_main.defaultDestParameters());
    def->setDefaultDestType(m_main.defaultDestType());
    if (!isNew) {
        try {
            def->read();
        } catch (const import::ImportError& e) {
            ShowPlainMessage(e.message());
            return false;
        }
    }
    // Example: going Back to the start page and pressing Next with the same existing file keeps
    // the old object and every later page's choices; the same file with the new option toggled
    // replaces the object but does not rebuild the pages.
    const bool other = m_config && m_config->fileName() != def->fileName();
    if (m_config && !other && m_isNew == isNew)
        return true; // the same definition again: the later pages keep their choices
    const bool hadOne = bool(m_config);
    m_config = std::move(def);
    m_name = m_config->fileName();
    m_isNew = isNew;
    // Pages are rebuilt only when a different file replaces an earlier one; the first open needs
    // no rebuild.
    if (hadOne && other)
        m_main.rebuildPages();
    return true;
}

// --- type pages ---------------------------------------------------------------

TImportTypeFrame::TImportTypeFrame(IMainController& main, IConfigFileProvider& config, bool destination,
                                   QWidget* parent)
    : TImportPageFrame(main, destination ? s("ImportDestTypeFrame") : s("frmImportSourceTypeFrame"),
                       destination ? s("Select destination type") : s("Select type"),
                       destination ? s("Destination type:") : s("Source type:"), parent)
    , m_config(config)
    , m_destination(destination)
{
    m_list = new QListWidget(this);
    m_list->setObjectName(s("lstType"));
    client()->addWidget(m_list);
    // Next follows the selection: row -1, nothing selected, disables it.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        btnNext()->setEnabled(row >= 0);
        if (row >= 0)
            setDefaultButton(btnNext());
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { m_main.nextPage(); });
}

void TImportTypeFrame::activate(bool automatic)
{
    // The list is filled and preselected from the definition only the first time; later
    // activations keep the user's row.
    if (!m_activated) {
        m_activated = true;
        m_list->clear();
        m_list->addItems(m_destination ? import::destinationTypeNames() : import::sourceTypeNames());
        import::TConfigFile* def = m_config.configFile();
        const QString type = def ? (m_destination ? def->destinationType() : def->sourceType()) : QString();
        // The stored type is matched ignoring case; when nothing matches, no row is selected and
        // Next stays disabled.
        m_list->setCurrentRow(-1);
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->text().compare(type, Qt::CaseInsensitive) == 0)
                m_list->setCurrentRow(i);
    }
    btnNext()->setEnabled(m_list->currentRow() >= 0);
    if (m_list->currentRow() >= 0)
        setDefaultButton(btnNext());
    // The focus is set only when the page is shown.
    if (!automatic)
        m_list->setFocus();
}

void TImportTypeFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    // Nothing is written without a definition or a selected row.
    if (!def || m_list->currentRow() < 0)
        return;
    const QString chosen = m_list->currentItem()->text();
    if (m_destination) {
        // The type is set only when it differs from the stored one.
        if (chosen != def->destinationType())
            def->setDestinationType(chosen);
    } else if (chosen != def->sourceType()) {
        def->setSourceType(chosen);
    }
}

// Before the list has a row, the index comes from the definition's stored type, looked up with its
// exact case in the type names, and falls back to 0 when it is absent.
int TImportTypeFrame::chosenIndex() const
{
    if (m_list->currentRow() >= 0)
        return m_list->currentRow();
    import::TConfigFile* def = m_config.configFile();
    const QString type = def ? (m_destination ? def->destinationType() : def->sourceType()) : QString();
    const QStringList& names = m_destination ? import::destinationTypeNames() : import::sourceTypeNames();
    const qsizetype i = names.indexOf(type);
    return i < 0 ? 0 : int(i);
}

// --- controllers --------------------------------------------------------------

TSourceDataController::TSourceDataController(IMainController& main, IConfigFileProvider& config,
                                             ISourceTypeProvider& type)
    : m_type(type)
{
    // current() picks a page by position, so this order is tied to the order of the source type
    // names.
    m_pages = {new TImportDataSourceExcelFrame(main, config), new TDataSourceAccessFrame(main, config),
               new TDataSourceOdbcFrame(main, config), new TDataSourceParadoxFrame(main, config)};
}

// The pages are created without a parent, so the controller deletes them itself.
TSourceDataController::~TSourceDataController()
{
    for (TImportSourcePage* page : m_pages)
        delete page;
}

QStringList TSourceDataController::sourceTypeNames() const
{
    return import::sourceTypeNames();
}

TImportSourcePage* TSourceDataController::current() const
{
    // An out-of-range index is clamped: with four pages, index 7 gives the fourth page and -1 the
    // first.
    const int i = std::clamp(m_type.sourceTypeIndex(), 0, int(m_pages.size()) - 1);
    return m_pages[size_t(i)];
}

TDestDataController::TDestDataController(IMainController& main, IConfigFileProvider& config,
                                         IDestinationTypeProvider& type)
    : m_type(type)
{
    // Same positional rule as for sources: the order follows the destination type names, and
    // current() clamps into these three pages.
    m_pages = {new TImportDestDataParadoxFrame(main, config), new TImportDestDataOdbcFrame(main, config),
               new TImportDestDataAccessFrame(main, config)};
}

TDestDataController::~TDestDataController()
{
    for (TImportDestPage* page : m_pages)
        delete page;
}

QStringList TDestDataController::destinationTypeNames() const
{
    return import::destinationTypeNames();
}

TImportDestPage* TDestDataController::current() const
{
    const int i = std::clamp(m_type.destinationTypeIndex(), 0, int(m_pages.size()) - 1);
    return m_pages[size_t(i)];
}

// --- field map ----------------------------------------------------------------

TImportFieldsMapFrame::TImportFieldsMapFrame(IMainController& main, IConfigFileProvider& config,
                                             IDataSourceController& sources, IDataDestinationController& destinations,
                                             QWidget* parent)
    : TImportPageFrame(main, s("ImportFieldsMapFrame"), s("Map datafields."),
                       s("Here you define how the datafields should be imported."), parent)
    , m_config(config)
    , m_sources(sources)
    , m_destinations(destinations)
{
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(s("dxTreeFields"));
    m_tree->setRootIsDecorated(false);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({s("Destination field"), s("Source field")});
    m_tree->header()->setSectionResizeMode(QHeaderView::Stretch);
    client()->addWidget(m_tree);
    auto* mapEqual = new QPushButton(s("Map &equal names"), this);
    mapEqual->setObjectName(s("btnMapEqual"));
    auto* row = new QHBoxLayout;
    row->addWidget(mapEqual);
    row->addStretch(1);
    client()->addLayout(row);
    connect(mapEqual, &QPushButton::clicked, this, [this] { btnMapEqualClick(); });
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) { cellClicked(item, column); });
}

void TImportFieldsMapFrame::activate(bool automatic)
{
    Q_UNUSED(automatic);
    // m_loading silences the combo handlers while combos are built and preset, so restoring a
    // mapping neither marks the definition modified nor re-evaluates it for every row.
    m_loading = true;
    m_tree->clear();
    import::TConfigFile* def = m_config.configFile();
    import::IDataDestination* destination = m_destinations.dataDestination();
    import::IDataSource* source = m_sources.dataSource();
    // The source names are kept for Map equal names.
    m_sourceFields = source ? source->fieldNames() : QStringList();
    const QStringList destFields = destination ? destination->fieldNames() : QStringList();
    for (const QString& field : destFields) {
        auto* item = new QTreeWidgetItem(m_tree, {field, QString()});
        auto* combo = new QComboBox(m_tree);
        combo->setObjectName(s("cmbSource_") + field);
        // The empty first entry means the field is not mapped.
        combo->addItem(QString());
        combo->addItems(m_sourceFields);
        const QString mapped = def ? def->sourceFieldFor(field) : QString();
        // MatchFixedString matches the stored name ignoring case; a source field that no longer
        // exists falls back to the empty entry.
        const int at = combo->findText(mapped, Qt::MatchFixedString);
        combo->setCurrentIndex(at < 0 ? 0 : at);
        m_tree->setItemWidget(item, 1, combo);
        connect(combo, &QComboBox::currentIndexChanged, this, [this] {
            if (m_loading)
                return;
            if (import::TConfigFile* d = m_config.configFile())
                d->setModified(true);
            evaluate();
        });
    }
    m_loading = false;
    evaluate();
}

void TImportFieldsMapFrame::deactivate()
{
    import::TConfigFile* def = m_config.configFile();
    if (!def)
        return;
    import::FieldMap map;
    // Only destination fields with a chosen source are stored; unmapped rows are left out of the
    // map.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const QString source = sourceFor(item->text(0));
        if (!source.isEmpty())
            map.append({item->text(0), source});
    }
    // If the definition was already modified before setFields, it is marked modified again
    // afterwards, so an earlier change is not lost.
    const bool was = def->modified();
    def->setFields(map);
    if (was)
        def->setModified(true);
}

// Linear search by destination name; the result is empty when no row has that name or the row has
// no combo.
QString TImportFieldsMapFrame::sourceFor(const QString& destinationField) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->text(0) == destinationField)
            if (auto* combo = qobject_cast<QComboBox*>(m_tree->itemWidget(item, 1)))
                return combo->currentText();
    }
    return {};
}

void TImportFieldsMapFrame::setSourceFor(const QString& destinationField, const QString& sourceField)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->text(0) == destinationField)
            if (auto* combo = qobject_cast<QComboBox*>(m_tree->itemWidget(item, 1)))
                combo->setCurrentIndex(std::max(0, combo->findText(sourceField, Qt::MatchFixedString)));
    }
}

void TImportFieldsMapFrame::btnMapEqualClick()
{
    QStringList destFields;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        destFields << m_tree->topLevelItem(i)->text(0);
    // Each setSourceFor change fires its combo's handler, which marks the definition modified and
    // re-evaluates Next.
    for (const auto& [dest, source] : import::mapEqualNames(destFields, m_sourceFields))
        setSourceFor(dest, source);
}

void TImportFieldsMapFrame::cellClicked(QTreeWidgetItem* item, int column)
{
    // A click on the name column moves the focus to that row's combo.
    if (column == 0)
        if (QWidget* combo = m_tree->itemWidget(item, 1))
            combo->setFocus();
}

void TImportFieldsMapFrame::evaluate()
{
    bool any = false;
    // The loop stops at the first mapped field; no mapped field disables Next and makes Back the
    // default.
    for (int i = 0; i < m_tree->topLevelItemCount() && !any; ++i)
        any = !sourceFor(m_tree->topLevelItem(i)->text(0)).isEmpty();
    btnNext()->setEnabled(any);
    setDefaultButton(any ? btnNext() : btnBack());
}

// --- copy page ----------------------------------------------------------------

TImportCopyDataFrame::TImportCopyDataFrame(IMainController& main, IConfigFileProvider& config,
                                           IDataSourceController& sources, IDataDestinationController& destinations,
                                           QWidget* parent)
    : TImportPageFrame(main, s("ImportCopyDataFrame"), s("Copy data."), s("This step performs the copying of data."),
                       parent)
    , m_config(config)
    , m_sources(sources)
    , m_destinations(destinations)
{
    auto* conclusionLabel = new QLabel(s("Conclusion"), this);
    conclusionLabel->setObjectName(s("lblConclusion"));
    m_conclusion = new QPlainTextEdit(this);
    m_conclusion->setObjectName(s("mmoConclusion"));
    m_conclusion->setReadOnly(true);
    auto* previewLabel = new QLabel(s("Preview of the first rows as they will be written"), this);
    previewLabel->setObjectName(s("lblPreview"));
    m_preview = new QTableWidget(this);
    m_preview->setObjectName(s("tblPreview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    client()->addWidget(conclusionLabel);
    client()->addWidget(m_conclusion, 1);
    client()->addWidget(previewLabel);
    client()->addWidget(m_preview, 2);
    m_progressPanel = new QWidget(this);
    auto* progress = new QVBoxLayout(m_progressPanel);
    m_copyingLabel = new QLabel(s("Copying ..."), m_progressPanel);
    m_copyingLabel->setObjectName(s("lblCopying"));
    m_progress = new QProgressBar(m_progressPanel);
    m_progress->setObjectName(s("dxfProgress"));
    m_status = new QLabel(m_progressPanel);
    m_status->setObjectName(s("lblStatus"));
    progress->addWidget(m_copyingLabel);
    progress->addWidget(m_progress);
    progress->addWidget(m_status);
    client()->addWidget(m_progressPanel);
    m_progressPanel->hide();

    // Cancel's default handler is replaced, so that during a copy it only requests a stop.
    disconnect(btnCancel(), nullptr, this, nullptr);
    connect(btnCancel(), &QPushButton::clicked, this, [this] { cancelClick(); });
    connect(btnOK(), &QPushButton::clicked, this, [this] { copy(); });
    connect(btnDone(), &QPushButton::clicked, this, [this] { m_main.nextPage(); });
    // Next is hidden: the page finishes through OK, which copies, and Done, which moves on.
    btnNext()->hide();
}

void TImportCopyDataFrame::activate(bool automatic)
{
    // Stop and error state from an earlier run are cleared on every activation.
    m_copying = false;
    m_cancelPending = false;
    m_lastError.clear();
    fillConclusion();
    // An automatic run copies without a preview and moves on only if the copy succeeded.
    if (automatic) {
        if (copy())
            m_main.nextPage();
        return;
    }
    fillPreview();
    m_progressPanel->hide();
    btnDone()->hide();
    btnOK()->show();
    btnOK()->setEnabled(true);
    btnBack()->setEnabled(true);
    btnCancel()->setEnabled(true);
    setDefaultButton(btnOK());
    btnOK()->setFocus();
}

void TImportCopyDataFrame::fillConclusion()
{
    import::IDataSource* source = m_sources.dataSource();
    import::IDataDestination* destination = m_destinations.dataDestination();
    QStringList lines{s("Source:"), source ? source->description() : QString(), QString(), s("Destination:"),
                      destination ? destination->description() : QString(), QString(), s("Fields mapping:")};
    if (import::TConfigFile* def = m_config.configFile())
        for (const auto& [dest, src] : def->fields())
            lines << QStringLiteral("%1 = %2").arg(dest, src);
    m_conclusion->setPlainText(lines.join(QLatin1Char('\n')));
}

void TImportCopyDataFrame::fillPreview()
{
    m_preview->clear();
    import::IDataSource* source = m_sources.dataSource();
    import::IDataDestination* destination = m_destinations.dataDestination();
    import::TConfigFile* def = m_config.configFile();
    // If the source, destination or definition is missing, the preview is left empty.
    if (!source || !destination || !def) {
        m_preview->setRowCount(0);
        m_preview->setColumnCount(0);
        return;
    }
    import::ImportCopy copy(*source, *destination, def->fields());
    // The preview goes through an ImportCopy over the same field map as the real run, limited to
    // the first 100 rows, with one column per mapped field headed by its destination name.
    const QList<import::PreviewRow> rows = copy.preview(100);
    m_preview->setColumnCount(int(def->fields().size()));
    QStringList headers;
    for (const auto& entry : def->fields())
        headers << entry.first;
    m_preview->setHorizontalHeaderLabels(headers);
    m_preview->setRowCount(int(rows.size()));
    QStringList labels;
    for (int r = 0; r < rows.size(); ++r) {
        labels << rows[r].rowLabel;
        for (int c = 0; c < rows[r].cells.size(); ++c) {
            const import::PreviewCell& cell = rows[r].cells[c];
            auto* item = new QTableWidgetItem;
            // A cell with an error shows it in red; a cut value is marked with a scissors sign and
            // a yellow background.
            if (!cell.error.isEmpty()) {
                item->setText(cell.error);
                item->setForeground(Qt::red);
                item->setToolTip(cell.error);
            } else if (cell.cut) {
                item->setText(cell.text + QStringLiteral(" \u2702"));
                item->setBackground(QColor(255, 240, 170));
                item->setToolTip(s("Cut to the field's width"));
            } else {
                item->setText(cell.text);
            }
            m_preview->setItem(r, c, item);
        }
    }
    m_preview->setVerticalHeaderLabels(labels);
    m_preview->resizeColumnsToContents();
}

bool TImportCopyDataFrame::copy()
{
    import::IDataSource* source = m_sources.dataSource();
    import::IDataDestination* destination = m_destinations.dataDestination();
    import::TConfigFile* def = m_config.configFile();
    // Copying needs at least one mapped field as well as a source, a destination and a definition.
    if (!source || !destination || !def || def->fields().isEmpty()) {
        m_lastError = s("One or more settings for the import is missing!");
        MsgOK(m_lastError);
        return false;
    }
    // A destination that is not transactional needs a confirmation only in interactive runs;
    // unattended runs copy without asking.
    if (!destination->transactional() && !m_main.unattended() &&
        MsgYesNo(s("The destination cannot undo a copy that stops halfway. Copy anyway?")) != MsgCodeYes)
        return false;
    // A hidden page means an automatic run, which never processes events during the copy.
    const bool automatic = !isVisible();
    m_lastError.clear();
    m_copying = true;
    m_cancelPending = false;
    m_progressPanel->show();
    // A 0..0 range shows a busy bar until the first progress report.
    m_progress->setRange(0, 0);
    m_status->setText(formatMessage(MsgText(s("%d of %d records processed")), {0, 0}));
    btnOK()->setEnabled(false);
    btnBack()->setEnabled(false);
    btnDone()->hide();
    QElapsedTimer tick;
    tick.start();
    import::ImportCopy copy(*source, *destination, def->fields());
    const auto outcome = copy.run(
        [&](int position, int total) {
            // The main controller can also ask to stop, and its request joins a Cancel click in
            // m_cancelPending.
            if (m_main.reportCopyingProgress(position, total))
                m_cancelPending = true;
            // The display is refreshed at most every 50 ms and on the last row; the maximum of at
            // least 1 keeps a zero total from leaving the bar busy, for example total 0 gives
            // range 0..1 with value 0.
            if (tick.elapsed() >= 50 || position == total) {
                tick.restart();
                m_progress->setRange(0, std::max(total, 1));
                m_progress->setValue(std::min(position, total));
                m_status->setText(formatMessage(MsgText(s("%d of %d records processed")),
                                                {m_progress->value(), m_progress->maximum()}));
                // Processing events lets a click on Cancel reach cancelClick while an interactive
                // copy runs.
                if (!automatic)
                    QApplication::processEvents();
            }
            // Returning true asks the copy to stop.
            return m_cancelPending;
        },
        [&] {
            // The confirmation callback: Yes stops the copy, and No clears the pending request so
            // that copying goes on.
            if (MsgYesNo(s("Cancel import?")) == MsgCodeYes)
                return true;
            m_cancelPending = false;
            return false;
        });
    m_copying = false;
    m_cancelPending = false;
    btnBack()->setEnabled(true);
    m_progress->hide();
    switch (outcome) {
    // Success leaves only Done enabled, so the user cannot go Back or copy the same data again.
    case import::ImportCopy::Outcome::Done:
        m_status->setText(MsgText(s("Done!")));
        btnOK()->hide();
        btnBack()->setEnabled(false);
        btnCancel()->setEnabled(false);
        btnDone()->show();
        btnDone()->setEnabled(true);
        setDefaultButton(btnDone());
        m_progress->show();
        return true;
    // After a cancel, OK is offered again so the copy can be restarted.
    case import::ImportCopy::Outcome::Canceled:
        m_status->setText(MsgText(s("Canceled!")));
        btnDone()->hide();
        btnOK()->show();
        btnOK()->setEnabled(true);
        setDefaultButton(btnOK());
        m_progress->show();
        return false;
    // The error text stays in m_lastError, and OK is enabled again for another try.
    case import::ImportCopy::Outcome::Failed:
        m_lastError = copy.error().message();
        m_progressPanel->hide();
        m_progress->show();
        btnOK()->setEnabled(true);
        ShowPlainMessage(m_lastError);
        return false;
    }
    // Reached only for a value outside the three outcomes handled above.
    return false;
}

void TImportCopyDataFrame::cancelClick()
{
    // During a copy Cancel only sets the flag, which the progress callback returns on its next
    // call; otherwise it cancels the whole wizard.
    if (m_copying) {
        m_cancelPending = true;
        return;
    }
    m_main.cancelWizard();
}

} // namespace kiro
