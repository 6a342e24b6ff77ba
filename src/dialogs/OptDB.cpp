/*
 * Edits the directory settings for the databases, one labelled line edit per PathFields entry plus
 * a read-only private directory. load fills the fields from DatabaseSettings in native separators,
 * and store writes them back trimmed, with forward slashes and through AppContext::withSlash.
 * accept only checks the directories; storing is a separate call. While "same directory" is
 * ticked, followProjects keeps the lock directory a read-only copy of the projects directory.
 */
#include "dialogs/OptDB.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "dialogs/SelDir.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

// The fields in the order the dialog shows and checks them; the key is
// the settings key.
struct PathField {
    // The key names the settings entry, the m_fields entry and the widget object names.
    const char* key;
    // Label text; the & marks the mnemonic that focuses the buddy edit.
    const char* caption;
};
// Private is not in this list, so accept does not check it.
constexpr PathField PathFields[] = {
    {"Projects", "&Projects"},
    {"PDB", "P&DB"},
    {"Address", "&Addresses"},
    {"ExtProds", "Simple e&xternal products"},
    {"ExtComplex", "&Complex external products"},
    {"Spares", "Spa&res"},
    {"System", "S&ystem tables"},
    {"Language", "&Language tables"},
    {"NetDir", "Lock director&y"},
};

QString displayPath(const QString& dir)
{
    return QDir::toNativeSeparators(dir);
}

} // namespace

TDlgOptDB::TDlgOptDB(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgOptDB"));
    setWindowTitle(QStringLiteral("Options - Databases"));
    resize(560, 0);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The edit column takes all extra width.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    for (const PathField& f : PathFields)
        addPath(QString::fromLatin1(f.key), QString::fromLatin1(f.caption));
    // No browse button is added for Private, and it is read-only, so it only displays the value
    // given to load.
    addPath(QStringLiteral("Private"), QStringLiteral("Pri&vate directory"), false);
    m_fields.value(QStringLiteral("Private"))->setReadOnly(true);

    m_same = new QCheckBox(QStringLiteral("&Use same directory as projects"), this);
    m_same->setObjectName(QStringLiteral("DlgOptDBSameAsProjects"));
    layout->addWidget(m_same);
    // clicked fires only on user action, not on setChecked, so load calls followProjects itself.
    connect(m_same, &QCheckBox::clicked, this, &TDlgOptDB::followProjects);
    // The lock directory follows the project directory while the box is
    // ticked; the spares field is watched too, as it always was.
    connect(m_fields.value(QStringLiteral("Projects")), &QLineEdit::textChanged, this, &TDlgOptDB::followProjects);
    connect(m_fields.value(QStringLiteral("Spares")), &QLineEdit::textChanged, this, &TDlgOptDB::followProjects);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &TDlgOptDB::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

void TDlgOptDB::addPath(const QString& key, const QString& caption, bool browse)
{
    // The grid is found as the dialog layout's first item, so the constructor must add it before
    // anything else and before calling addPath.
    auto* grid = static_cast<QGridLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
    const int row = grid->rowCount();
    auto* label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("DlgOptDBLbl") + key);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("DlgOptDBEdit") + key);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    m_fields.insert(key, edit);
    if (browse) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("DlgOptDBBrowse") + key);
        button->setText(QStringLiteral("..."));
        button->setToolTip(QStringLiteral("Browse"));
        grid->addWidget(button, row, 2);
        m_browse.insert(key, button);
        // The edit's text is converted to forward slashes before ExecuteSelDir, which returns the
        // picked path in the same string; the edit changes only when it returns true.
        connect(button, &QToolButton::clicked, this, [this, edit] {
            QString path = QDir::fromNativeSeparators(edit->text());
            if (ExecuteSelDir(path, false))
                edit->setText(displayPath(path));
        });
    }
}

// Ticked: NetDir gets the projects text, becomes read-only with a button-coloured background, and
// its browse button hides. Unticked: it becomes editable again and keeps its last text.
void TDlgOptDB::followProjects()
{
    QLineEdit* netDir = m_fields.value(QStringLiteral("NetDir"));
    const bool same = m_same->isChecked();
    if (same)
        netDir->setText(m_fields.value(QStringLiteral("Projects"))->text());
    netDir->setReadOnly(same);
    QPalette pal = netDir->palette();
    pal.setColor(QPalette::Base, palette().color(same ? QPalette::Button : QPalette::Base));
    netDir->setPalette(pal);
    m_browse.value(QStringLiteral("NetDir"))->setVisible(!same);
}

void TDlgOptDB::load(const DatabaseSettings& s, const QString& privateDir)
{
    auto set = [this](const char* key, const QString& value) {
        m_fields.value(QString::fromLatin1(key))->setText(displayPath(value));
    };
    set("Projects", s.Projects);
    set("PDB", s.PDB);
    set("Address", s.Address);
    set("ExtProds", s.ExtProds);
    set("ExtComplex", s.ExtComplex);
    set("Spares", s.Spares);
    set("System", s.System);
    set("Language", s.Language);
    set("NetDir", s.NetDir);
    set("Private", privateDir);
    // setChecked does not emit clicked, so the follow state is applied explicitly next.
    m_same->setChecked(s.UseProjDirAsNetDir);
    followProjects();
}

// Private and unknown keys are not written; only the nine PathFields entries and the checkbox are.
void TDlgOptDB::store(DatabaseSettings& s) const
{
    auto get = [this](const char* key) {
        return AppContext::withSlash(
            QDir::fromNativeSeparators(m_fields.value(QString::fromLatin1(key))->text().trimmed()));
    };
    s.Projects = get("Projects");
    s.PDB = get("PDB");
    s.Address = get("Address");
    s.ExtProds = get("ExtProds");
    s.ExtComplex = get("ExtComplex");
    s.Spares = get("Spares");
    s.System = get("System");
    s.Language = get("Language");
    s.NetDir = get("NetDir");
    s.UseProjDirAsNetDir = m_same->isChecked();
}

// Fields are checked in PathFields order. The first one that is empty or names a missing directory
// gets the focus and a message, and the dialog stays open. NetDir is checked even while it follows
// Projects.
void TDlgOptDB::accept()
{
    for (const PathField& f : PathFields) {
        QLineEdit* edit = m_fields.value(QString::fromLatin1(f.key));
        const QString path = edit->text().trimmed();
        if (path.isEmpty() || !QDir(QDir::fromNativeSeparators(path)).exists()) {
            edit->setFocus(Qt::OtherFocusReason);
            MsgOK(QStringLiteral("Directory: '%s' does not exist!"), {path});
            return;
        }
    }
    QDialog::accept();
}

} // namespace kiro
