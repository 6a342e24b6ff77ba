/*
 * Shows a directory picker: a path edit above a folder-only tree built on QFileSystemModel.
 * Choosing a tree node writes its native path into the edit. Enter in the edit moves the tree to
 * the typed directory when it exists. New creates a subdirectory under the edit's directory and
 * moves to it. accept closes only when the edit names an existing directory. ExecuteSelDir opens
 * at the given path, or at the program's folder when that path is missing, and writes the choice
 * back only on OK.
 */
#include "dialogs/SelDir.h"

#include "app/ui/DialogService.h"
#include "app/ui/InputText.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Messages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kiro {

TDlgSelDir::TDlgSelDir(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgSelDir"));
    setWindowTitle(QStringLiteral("Select directory"));
    resize(460, 420);

    auto* layout = new QVBoxLayout(this);
    auto* pathLabel = new QLabel(QStringLiteral("&Directory"), this);
    pathLabel->setObjectName(QStringLiteral("DlgSelDirLblPath"));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("DlgSelDirPath"));
    pathLabel->setBuddy(m_path);
    layout->addWidget(pathLabel);
    layout->addWidget(m_path);

    m_model = new QFileSystemModel(this);
    // Lists only directories and drives, without the "." and ".." entries.
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QStringLiteral("/"));
    m_model->setReadOnly(true);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("DlgSelDirTree"));
    m_tree->setModel(m_model);
    // Keeps only the name column; the others are hidden.
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_tree->hideColumn(c);
    m_tree->header()->hide();
    layout->addWidget(m_tree, 1);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            m_path->setText(QDir::toNativeSeparators(m_model->filePath(current)));
    });
    // Typed text that is not an existing directory is ignored.
    connect(m_path, &QLineEdit::returnPressed, this, [this] {
        if (QDir(m_path->text()).exists())
            listDirectory(m_path->text());
    });

    auto* buttons = new QHBoxLayout;
    m_new = new QPushButton(QStringLiteral("&New ..."), this);
    m_new->setObjectName(QStringLiteral("BtnNew"));
    // Keeps New from becoming the button that Enter presses.
    m_new->setAutoDefault(false);
    connect(m_new, &QPushButton::clicked, this, &TDlgSelDir::newSubdirectory);
    buttons->addWidget(m_new);
    buttons->addStretch(1);
    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttons->addWidget(box);
    layout->addLayout(buttons);
}

void TDlgSelDir::setAllowNew(bool allow)
{
    m_new->setVisible(allow);
}

void TDlgSelDir::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A directory listed before the dialog was shown could not be scrolled
    // to: the tree had no size yet.
    if (m_tree->currentIndex().isValid())
        m_tree->scrollTo(m_tree->currentIndex(), QAbstractItemView::PositionAtCenter);
}

// The path is made absolute, so "../x" resolves against the current directory. The edit always
// shows it. The tree moves only when the model has a node for it.
void TDlgSelDir::listDirectory(const QString& path)
{
    const QString absolute = QDir(path).absolutePath();
    const QModelIndex index = m_model->index(absolute);
    m_path->setText(QDir::toNativeSeparators(absolute));
    if (index.isValid()) {
        m_tree->setCurrentIndex(index);
        m_tree->expand(index);
        m_tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
    }
}

// Turns the edit's native separators into '/' and passes the result through AppContext::withSlash.
QString TDlgSelDir::directory() const
{
    return AppContext::withSlash(QDir::fromNativeSeparators(m_path->text()));
}

// A cancelled input does nothing. An empty name, a name containing '/', or a failed mkdir shows
// one error. On success the new folder becomes the current one.
void TDlgSelDir::newSubdirectory()
{
    QString name;
    if (!InputText(MsgText(QStringLiteral("Enter a new subdirectory")), name))
        return;
    name = name.trimmed();
    QDir parent(directory());
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !parent.mkdir(name)) {
        ShowPlainMessage(QStringLiteral("Could not create directory!"));
        return;
    }
    listDirectory(parent.absoluteFilePath(name));
}

void TDlgSelDir::accept()
{
    if (!QDir(directory()).exists()) {
        MsgOK(QStringLiteral("Could not find directory: %s!"), {m_path->text()});
        return;
    }
    QDialog::accept();
}

// The dialog is parented to the active window, and a non-empty caption is translated first. An
// empty or missing path shows an error and opens at the program's folder. path is changed only on
// OK.
bool ExecuteSelDir(QString& path, bool allowNew, const QString& caption)
{
    TDlgSelDir dialog(QApplication::activeWindow());
    TranslateForm(dialog);
    if (!caption.isEmpty())
        dialog.setWindowTitle(MsgText(caption));
    dialog.setAllowNew(allowNew);
    if (!path.isEmpty() && QDir(path).exists()) {
        dialog.listDirectory(path);
    } else {
        MsgOK(QStringLiteral("Could not find directory: %s!"), {QDir::toNativeSeparators(path)});
        dialog.listDirectory(app().exeDir());
    }
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    path = dialog.directory();
    return true;
}

} // namespace kiro
