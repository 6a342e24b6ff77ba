/*
 * Shows a dialog for the TORVA program file, the version found in it beside the expected one, and
 * a compatibility box the user cannot change. The path edit drives everything: each text change
 * reruns the version check. The constructor fills the edit through FormShow. OK goes through
 * FormCloseQuery, which may keep the dialog open; on success it passes KIRO's own executable path
 * to SetupTORVA and saves the path. Any close passes through done, whose FormClose clears
 * DisplayAtStart and saves.
 */
#include "dialogs/OptTORVA.h"

#include "app/ui/Translate.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "torva/Torva.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Widens a Latin-1 literal into a QString, one character per byte.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

TDlgOptTORVA::TDlgOptTORVA(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(s("DlgOptTORVA"));
    setWindowTitle(s("Options - TORVA"));
    setProperty("helpContext", HelpContext);
    // With a height of 0 the dialog gets its layout's minimum height and a width of 520.
    resize(520, 0);
    auto* layout = new QVBoxLayout(this);

    auto* settingsGroup = new QGroupBox(s("TORVA settings"), this);
    settingsGroup->setObjectName(s("DlgOptTORVAGrpSettings"));
    auto* row = new QHBoxLayout(settingsGroup);
    auto* pathLabel = new QLabel(s("&Path"), settingsGroup);
    pathLabel->setObjectName(s("DlgOptTORVALblPath"));
    m_path = new QLineEdit(settingsGroup);
    m_path->setObjectName(s("PathTORVA"));
    pathLabel->setBuddy(m_path);
    m_browse = new QToolButton(settingsGroup);
    m_browse->setObjectName(s("BtnTORVA"));
    m_browse->setText(s("..."));
    row->addWidget(pathLabel);
    row->addWidget(m_path, 1);
    row->addWidget(m_browse);
    layout->addWidget(settingsGroup);

    auto* versionGroup = new QGroupBox(s("Version information"), this);
    versionGroup->setObjectName(s("DlgOptTORVAGrpVersion"));
    auto* grid = new QGridLayout(versionGroup);
    auto* versionLabel = new QLabel(s("TORVA version:"), versionGroup);
    versionLabel->setObjectName(s("DlgOptTORVALblVersion"));
    m_version = new QLabel(versionGroup);
    m_version->setObjectName(s("txtTORVAVersion"));
    auto* expectedLabel = new QLabel(s("Expected version:"), versionGroup);
    expectedLabel->setObjectName(s("DlgOptTORVALblExpected"));
    m_expected = new QLabel(versionGroup);
    m_expected->setObjectName(s("txtExpectedVersion"));
    m_compat = new QCheckBox(s("Is KIRO compatible"), versionGroup);
    m_compat->setObjectName(s("DlgOptTORVAChkCompat"));
    // Shows the result of the check; the user cannot change it.
    m_compat->installEventFilter(this);
    m_compat->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(versionLabel, 0, 0);
    grid->addWidget(m_version, 0, 1);
    grid->addWidget(expectedLabel, 1, 0);
    grid->addWidget(m_expected, 1, 1);
    grid->addWidget(m_compat, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(versionGroup);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(s("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(s("BtnOK"));
    ok->setDefault(true);
    buttons->addButton(s("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(s("BtnCancel"));
    buttons->addButton(s("Help"), QDialogButtonBox::HelpRole)->setObjectName(s("BtnHelp"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TDlgOptTORVA::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelp(); });
    // Fires on every change, including each typed character, so the version labels always match
    // the edit.
    connect(m_path, &QLineEdit::textChanged, this, &TDlgOptTORVA::PathTORVAChange);
    connect(m_browse, &QToolButton::clicked, this, &TDlgOptTORVA::BtnTORVAClick);

    // Filled at once, so that a dialog answered before it is shown shows the settings too.
    FormShow();
}

// setText emits textChanged only when the text differs. When the stored path already equals the
// edit's text (both empty at first, for instance), the check is called directly, so the labels are
// filled either way.
void TDlgOptTORVA::FormShow()
{
    const QString path = torva::torvaProgramPath();
    if (m_path->text() == path)
        PathTORVAChange();
    else
        m_path->setText(path);
}

void TDlgOptTORVA::PathTORVAChange()
{
    // The path is trimmed before checking. Only a result of 0 ticks the box.
    const torva::TORVAVersion v = torva::CheckTORVAVersion(m_path->text().trimmed());
    m_version->setText(v.found());
    m_expected->setText(v.expected());
    m_compat->setChecked(v.result == 0);
}

// Returns true, so the event is consumed, for the box's mouse and key events. Other events, such
// as painting, pass on.
bool TDlgOptTORVA::eventFilter(QObject* watched, QEvent* event)
{
    // DlgOptTORVAChkCompatMouseDown: the box is the check's, not the user's.
    if (watched == m_compat) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDlgOptTORVA::BtnTORVAClick()
{
    const QFileInfo current(m_path->text().trimmed());
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFile;
    request.caption = windowTitle();
    // Starts in the current program's folder, on the program when it exists.
    request.directory = current.isFile() ? current.absoluteFilePath() : current.absolutePath();
    // The filter offers only files with that one file name.
    const QString name = QFileInfo(torva::standInProgramPath()).fileName();
    request.filter = s("TORVA (%1)").arg(name);
    request.mustExist = true;
    const QStringList chosen = interaction().chooseFiles(request);
    // A cancelled dialog returns an empty list and leaves the path alone. A choice goes through
    // setText, which reruns the version check.
    if (!chosen.isEmpty())
        m_path->setText(chosen.first());
}

// A path that is not an existing file asks a No/Yes question. Yes closes the dialog without setup
// or saving; No keeps it open. A failed SetupTORVA or a failed save also keeps it open. The path
// is stored only after a successful setup.
bool TDlgOptTORVA::FormCloseQuery()
{
    const QString path = m_path->text().trimmed();
    if (!QFileInfo(path).isFile())
        return MsgNoYes(s("63"), {path}) == MsgCodeYes;
    if (!torva::SetupTORVA(path, QCoreApplication::applicationFilePath()))
        return false;
    settings().torva().Path = path;
    try {
        settings().SaveTORVASettings();
    } catch (const SettingsError& e) {
        MsgOK(s("%s"), {e.message()});
        return false;
    }
    return true;
}

void TDlgOptTORVA::accept()
{
    if (FormCloseQuery())
        QDialog::accept();
}

// accept and reject both end here, so FormClose runs on OK, Cancel, Escape and the window's close
// alike.
void TDlgOptTORVA::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TDlgOptTORVA::FormClose()
{
    // Shown by itself at start only until it has been closed once.
    settings().torva().DisplayAtStart = false;
    try {
        // Saves only when the settings store is open. A save error is ignored.
        if (settings().isOpen())
            settings().SaveTORVASettings();
    } catch (const SettingsError&) {
        // The next start shows the dialog again; nothing is lost.
    }
}

} // namespace kiro
