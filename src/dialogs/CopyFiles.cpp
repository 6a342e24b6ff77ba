/*
 * Lets the user name a source and a destination folder, then copies the whole source tree into the
 * destination. The dialog's accept runs the static copyFiles and closes only when it reports
 * Copied. On Aborted or Failed it shows a message and stays open, so the paths can be changed.
 * copyFiles checks both folders, lists every subfolder and file, creates the folders, then copies
 * the files one by one under a progress window that can cancel. ExecuteCopyFiles fills the two
 * fields, runs the dialog modally and hands back the text that was entered.
 */
#include "dialogs/CopyFiles.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"
#include "dialogs/SelDir.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiro {

TDlgCopyFiles::TDlgCopyFiles(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgCopyFiles"));
    setWindowTitle(QStringLiteral("Copy files"));
    resize(520, 0);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // Builds one label, edit and browse button row and returns the edit. allowNew is false for the
    // source, which must exist, and true for the destination, which copyFiles creates when
    // missing.
    auto addRow = [&](int row, const char* name, const char* caption, bool allowNew) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setObjectName(QStringLiteral("DlgCopyFilesLbl") + QString::fromLatin1(name));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("DlgCopyFilesEdit") + QString::fromLatin1(name));
        label->setBuddy(edit);
        auto* browse = new QToolButton(this);
        browse->setObjectName(QStringLiteral("DlgCopyFilesBrowse") + QString::fromLatin1(name));
        browse->setText(QStringLiteral("..."));
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
        connect(browse, &QToolButton::clicked, this, [edit, allowNew] {
            QString path = QDir::fromNativeSeparators(edit->text());
            // A source that is gone starts the search in the start directory.
            if (!allowNew && !QDir(path).exists())
                path = app().workDir();
            // The edit changes only when the folder picker returns true, and it then shows the
            // picked path with native separators.
            if (ExecuteSelDir(path, allowNew))
                edit->setText(QDir::toNativeSeparators(path));
        });
        return edit;
    };
    m_source = addRow(0, "Source", "&Source path", false);
    m_destination = addRow(1, "Destination", "&Destination path", true);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
    // OK goes to this class's accept, which runs the copy, not straight to QDialog::accept.
    connect(box, &QDialogButtonBox::accepted, this, &TDlgCopyFiles::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

TDlgCopyFiles::Result TDlgCopyFiles::copyFiles(const QString& source, const QString& destination, QString* error)
{
    QDir from(source);
    // mkpath also creates missing parents and succeeds on a folder that already exists. The
    // message names the destination only when the source exists, so a missing source is always the
    // one reported.
    if (!from.exists() || !QDir().mkpath(destination)) {
        if (error)
            *error = QStringLiteral("The folder '%1' cannot be used.").arg(from.exists() ? destination : source);
        return Result::Failed;
    }
    QDir to(destination);
    // Canonical paths resolve links and "." or ".." parts, so "/d/src" and "/d/./src" count as the
    // same folder.
    const QString fromPath = from.canonicalPath();
    const QString toPath = to.canonicalPath();
    if (fromPath == toPath)
        return Result::Copied; // nothing to do: a file copied onto itself would be lost
    // The added slash keeps a sibling such as "/d/src2" from counting as inside "/d/src";
    // "/d/src/out" does count.
    if (toPath.startsWith(fromPath + u'/')) {
        // The copy would land in the tree being copied.
        if (error)
            *error = QStringLiteral("The folder '%1' lies inside '%2'.").arg(destination, source);
        return Result::Failed;
    }
    // The whole tree, as the desktop's copy takes a folder: the files of
    // every subfolder (relative paths), and the folders, empty ones too. A
    // linked folder is not entered, so a link loop cannot make the copy
    // endless.
    QStringList folders;
    QStringList files;
    QDirIterator it(fromPath, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Example: with fromPath "/d/src", the file "/d/src/a/b.txt" becomes "a/b.txt", so it can
        // be rebuilt under the destination.
        const QString relative = QDir(fromPath).relativeFilePath(info.filePath());
        if (info.isDir())
            folders << relative;
        else if (info.isFile())
            files << relative;
    }
    // After sorting, a parent such as "a" comes before "a/b", and the files are copied and shown
    // in a fixed order.
    folders.sort();
    files.sort();
    for (const QString& folder : std::as_const(folders)) {
        // On failure the error holds only the folder's absolute path, not a sentence.
        if (!to.mkpath(folder)) {
            if (error)
                *error = to.absoluteFilePath(folder);
            return Result::Failed;
        }
    }
    QProgressDialog progress(QApplication::activeWindow());
    progress.setObjectName(QStringLiteral("DlgCopyFilesProgress"));
    progress.setWindowTitle(QStringLiteral("Copy files"));
    progress.setRange(0, int(files.size()));
    // The window appears only when the copy looks set to take longer than half a second.
    progress.setMinimumDuration(500);
    for (int i = 0; i < files.size(); ++i) {
        progress.setValue(i);
        progress.setLabelText(files.at(i));
        // Cancel is checked before each file, so the files already copied stay in the destination.
        if (progress.wasCanceled())
            return Result::Aborted;
        const QString target = to.absoluteFilePath(files.at(i));
        // Copy beside the target first, so that a failed copy never costs
        // the file that was there.
        const QString partial = target + QStringLiteral(".part");
        // A leftover ".part" from an earlier failed run is removed, because QFile::copy does not
        // overwrite an existing file.
        QFile::remove(partial);
        if (!QFile::copy(QDir(fromPath).absoluteFilePath(files.at(i)), partial) ||
            (QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(partial, target)) {
            QFile::remove(partial);
            if (error)
                *error = target;
            return Result::Failed;
        }
    }
    // Reaching the maximum lets the progress window close itself.
    progress.setValue(int(files.size()));
    return Result::Copied;
}

void TDlgCopyFiles::accept()
{
    const QString source = QDir::fromNativeSeparators(m_source->text().trimmed());
    const QString destination = QDir::fromNativeSeparators(m_destination->text().trimmed());
    // No error string is requested, so the user sees only the general message.
    switch (copyFiles(source, destination)) {
    case Result::Copied:
        ShowPlainMessage(QStringLiteral("All files are copied!"));
        QDialog::accept();
        break;
    case Result::Aborted: ShowPlainMessage(QStringLiteral("File copy operation aborted!")); break;
    case Result::Failed: ShowPlainMessage(QStringLiteral("File copy operation failed!")); break;
    }
}

bool ExecuteCopyFiles(QString& source, QString& destination, bool focusOnSource)
{
    TDlgCopyFiles dialog(QApplication::activeWindow());
    TranslateForm(dialog);
    dialog.sourceEdit()->setText(QDir::toNativeSeparators(source));
    dialog.destinationEdit()->setText(QDir::toNativeSeparators(destination));
    (focusOnSource ? dialog.sourceEdit() : dialog.destinationEdit())->setFocus();
    const bool ok = ExecDialog(dialog) == QDialog::Accepted;
    // The paths are written back even when the dialog was cancelled, so the caller keeps what was
    // typed.
    source = AppContext::withSlash(QDir::fromNativeSeparators(dialog.sourceEdit()->text().trimmed()));
    destination = AppContext::withSlash(QDir::fromNativeSeparators(dialog.destinationEdit()->text().trimmed()));
    return ok;
}

} // namespace kiro
