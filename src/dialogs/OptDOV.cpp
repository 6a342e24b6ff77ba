/*
 * Shows and edits where the DOV library's start document lives, lets the user copy the library to
 * another folder and rebuilds the index of its documents. The constructor builds the widgets and
 * ends with FormShow, which loads the stored path from the settings section "DOV" into m_stored
 * and shows it, or the default path. Reindex locks the path controls and drives the labels and
 * progress bar through a callback given to ReindexDOV. OK runs accept, then FormCloseQuery, which
 * may offer a reindex before it writes the path. Every way of closing passes through done, which
 * turns DisplayAtStart off.
 */
#include "dialogs/OptDOV.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/Dov.h"
#include "data/FormData.h"
#include "db/DatabaseError.h"
#include "dialogs/CopyFiles.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Turns a UTF-8 literal into a QString, so the dialog's texts can be written as plain C strings.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Settings section that holds both the "Path" key and the "DisplayAtStart" key.
const QString kSection = QStringLiteral("DOV");

// The start document of a folder, its name in any letter case.
QString startDocumentIn(const QString& folder)
{
    // On a platform whose file names ignore case, this filtered list already contains the document
    // whatever its case, sorted by name.
    const QStringList found = QDir(folder).entryList({s("DOV.PDF")}, QDir::Files, QDir::Name);
    for (const QString& name : found)
        if (name.compare(s("DOV.PDF"), Qt::CaseInsensitive) == 0)
            return QDir(folder).absoluteFilePath(name);
    // entryList matches case-sensitively on this platform: look at every file.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (name.compare(s("DOV.PDF"), Qt::CaseInsensitive) == 0)
            return QDir(folder).absoluteFilePath(name);
    // An empty result when neither pass finds the document; CopyFilesClick then leaves the path as
    // it was.
    return QString();
}

} // namespace

TDlgOptDOV::TDlgOptDOV(TFormData& data, QWidget* parent)
    : QDialog(parent)
    , m_data(data)
{
    setObjectName(s("DlgOptDOV"));
    setWindowTitle(s("Options - DOV"));
    // A height of 0 lets the layout raise the dialog to its minimum height; only the width of 560
    // is fixed.
    resize(560, 0);
    auto* layout = new QVBoxLayout(this);

    auto* settingsGroup = new QGroupBox(s("DOV settings"), this);
    settingsGroup->setObjectName(s("DlgOptDOVGroup"));
    auto* grid = new QGridLayout(settingsGroup);
    // Column 1, the path edit, takes all spare width; the label and the "..." button keep their
    // natural size.
    grid->setColumnStretch(1, 1);
    auto* pathLabel = new QLabel(s("DOV &path"), settingsGroup);
    pathLabel->setObjectName(s("DlgOptDOVLblPath"));
    m_path = new QLineEdit(settingsGroup);
    m_path->setObjectName(s("PathDOV"));
    pathLabel->setBuddy(m_path);
    m_browse = new QToolButton(settingsGroup);
    m_browse->setObjectName(s("BtnDOV"));
    m_browse->setText(s("..."));
    grid->addWidget(pathLabel, 0, 0);
    grid->addWidget(m_path, 0, 1);
    grid->addWidget(m_browse, 0, 2);
    layout->addWidget(settingsGroup);

    auto* indexGroup = new QGroupBox(s("Indexing DOV documents"), this);
    indexGroup->setObjectName(s("DlgOptDOVGroupIndex"));
    auto* indexLayout = new QGridLayout(indexGroup);
    m_deleting = new QLabel(s("Deleting index"), indexGroup);
    m_deleting->setObjectName(s("DlgOptDOVLblDeleting"));
    m_creating = new QLabel(s("Creating index"), indexGroup);
    m_creating->setObjectName(s("DlgOptDOVLblCreating"));
    m_progress = new QProgressBar(indexGroup);
    m_progress->setObjectName(s("DlgOptDOVProgress"));
    // The bar shows percentages, as the second argument of the reindex callback.
    m_progress->setRange(0, 100);
    m_reindex = new QPushButton(s("&Reindex"), indexGroup);
    m_reindex->setObjectName(s("DlgOptDOVBtnReindex"));
    indexLayout->addWidget(m_deleting, 0, 0);
    // Shares the cell of the "Deleting" label; the progress callback shows at most one of the two
    // at a time, so they never overlap visibly.
    indexLayout->addWidget(m_creating, 0, 0);
    indexLayout->addWidget(m_progress, 1, 0);
    indexLayout->addWidget(m_reindex, 0, 1);
    indexLayout->setColumnStretch(0, 1);
    layout->addWidget(indexGroup);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    QPushButton* copy = box->addButton(s("Copy files ..."), QDialogButtonBox::ActionRole);
    copy->setObjectName(s("DlgOptDOVBtnCopy"));
    QPushButton* help = box->addButton(QDialogButtonBox::Help);
    help->setObjectName(s("BtnHelp"));
    // accepted goes to the override so FormCloseQuery can refuse the close; reject still ends in
    // done, so DisplayAtStart is cleared on Cancel too.
    connect(box, &QDialogButtonBox::accepted, this, &TDlgOptDOV::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });
    connect(copy, &QPushButton::clicked, this, [this] { CopyFilesClick(); });
    connect(m_browse, &QToolButton::clicked, this, [this] { BtnDOVClick(); });
    connect(m_reindex, &QPushButton::clicked, this, [this] { Reindex(); });
    layout->addWidget(box);

    // Runs last because it fills m_path and hides the labels and bar, which must exist by then.
    FormShow();
}

void TDlgOptDOV::FormShow()
{
    // If the settings are not open, m_stored stays empty, and OK later treats any existing file as
    // a changed path.
    m_stored = settings().isOpen() ? settings().file().readString(kSection, s("Path")) : QString();
    // The default path is only shown; m_stored stays empty, so accepting the default still counts
    // as a change.
    const QString shown = m_stored.isEmpty() ? settings().dovDefaultPath() : m_stored;
    // The edit holds native separators; every reader converts them back with fromNativeSeparators.
    m_path->setText(QDir::toNativeSeparators(shown));
    m_deleting->hide();
    m_creating->hide();
    m_progress->hide();
}

void TDlgOptDOV::BtnDOVClick()
{
    const QFileInfo current(QDir::fromNativeSeparators(m_path->text().trimmed()));
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFile;
    request.caption = windowTitle();
    // Example: an existing "C:/DOV/DOV.PDF" is passed whole; a missing "C:/DOV/x.pdf" whose folder
    // C:/DOV exists gives "C:/DOV"; otherwise the directory is empty.
    request.directory = current.isFile() ? current.absoluteFilePath()
                                         : (current.absoluteDir().exists() ? current.absolutePath() : QString());
    // The start document in any letter case.
    request.filter = s("DOV ([Dd][Oo][Vv].[Pp][Dd][Ff])");
    request.defaultSuffix = s("pdf");
    request.mustExist = true;
    const QStringList chosen = interaction().chooseFiles(request);
    // A cancelled file dialog returns no files and leaves the text unchanged.
    if (!chosen.isEmpty())
        m_path->setText(QDir::toNativeSeparators(chosen.first()));
}

void TDlgOptDOV::CopyFilesClick()
{
    // The source is the folder of the shown path with a trailing slash, e.g. "D:\DOV\DOV.PDF"
    // gives "D:/DOV/".
    QString source = AppContext::withSlash(QFileInfo(QDir::fromNativeSeparators(m_path->text().trimmed())).absolutePath());
    QString destination;
    // ExecuteCopyFiles fills destination; on a false return nothing in the dialog changes.
    if (!ExecuteCopyFiles(source, destination, false))
        return;
    // Points the path at the copied start document, so OK then offers to reindex the new location.
    const QString start = startDocumentIn(destination);
    if (!start.isEmpty())
        m_path->setText(QDir::toNativeSeparators(start));
}

bool TDlgOptDOV::Reindex()
{
    const QString start = QDir::fromNativeSeparators(m_path->text().trimmed());
    // A missing folder counts as success, so FormCloseQuery goes on to save the path without an
    // index.
    if (start.isEmpty() || !QFileInfo(start).absoluteDir().exists())
        return true;
    // The button is hidden and the path controls disabled for the whole run, so the path cannot
    // change while it is indexed.
    m_reindex->hide();
    m_path->setEnabled(false);
    m_browse->setEnabled(false);
    m_deleting->show();
    m_progress->setValue(0);
    m_progress->show();
    // Phase 0 shows "Deleting index" and phase 1 "Creating index"; percent goes straight to the
    // 0–100 bar.
    auto progress = [this](int phase, int percent) {
        m_deleting->setVisible(phase == 0);
        m_creating->setVisible(phase == 1);
        m_progress->setValue(percent);
        if (m_observer)
            m_observer(phase, percent);
        // Repaints the labels and the bar without delivering clicks or keys, so nothing in the
        // dialog can be re-entered during the run.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    DovIndexResult result;
    bool ok = true;
    try {
        ReindexDOV(m_data, start, progress, &result);
    } catch (const db::DatabaseError& e) {
        ok = false;
        MsgOK(s("The DOV index could not be rebuilt; the previous index is kept.\n%s"), {e.message()});
    }
    // Runs after both success and a caught DatabaseError, so the controls return to their idle
    // state either way.
    m_path->setEnabled(true);
    m_browse->setEnabled(true);
    m_deleting->hide();
    m_creating->hide();
    m_progress->hide();
    m_reindex->show();
    // Example: result.skipped of 3 fills "%d" with 3; after a failed rebuild no count is shown.
    if (ok && result.skipped > 0)
        MsgOK(s("%d documents or folders of the DOV library could not be indexed: the folder could not be read "
                "or the path is too long."),
              {result.skipped});
    return ok;
}

bool TDlgOptDOV::FormCloseQuery()
{
    const QString path = QDir::fromNativeSeparators(m_path->text().trimmed());
    // Only a path naming an existing file is saved; anything else goes to the question below.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // An empty m_stored always asks, because no stored file exists to compare with.
        if (m_stored.isEmpty() || !SameDovFile(path, m_stored)) {
            // No still saves the path without reindexing; Yes with a failed reindex keeps the
            // dialog open and writes nothing.
            if (MsgYesNo(s("Path to DOV is changed! Do you want to reindex?")) == MsgCodeYes && !Reindex())
                return false;
        }
        // The path is stored with forward slashes, because it was converted from the native form
        // above.
        settings().file().writeString(kSection, s("Path"), path);
        return true;
    }
    // Yes closes without saving; No stays.
    return MsgNoYes(s("63"), {QDir::toNativeSeparators(path)}) == MsgCodeYes;
}

void TDlgOptDOV::accept()
{
    // A SettingsError raised while FormCloseQuery writes the path keeps the dialog open with a
    // message.
    try {
        if (!FormCloseQuery())
            return;
    } catch (const SettingsError& e) {
        MsgOK(s("The settings could not be saved:\n%s"), {QString::fromStdString(e.what())});
        return;
    }
    QDialog::accept();
}

void TDlgOptDOV::done(int result)
{
    // However it closes, the dialog no longer opens by itself at start.
    try {
        // Without open settings there is nowhere to write the flag, so the dialog will open again
        // at the next start.
        if (settings().isOpen())
            settings().file().writeBool(kSection, s("DisplayAtStart"), false);
    } catch (const SettingsError&) {
        // It opens again at the next start; nothing else depends on it.
    }
    QDialog::done(result);
}

void OptionsDOV(TFormData& data, QWidget* parent)
{
    // Lives on the stack; ExecDialog runs it modally, so the dialog is destroyed when this
    // function returns.
    TDlgOptDOV dialog(data, parent);
    TranslateForm(dialog);
    ExecDialog(dialog);
}

} // namespace kiro
