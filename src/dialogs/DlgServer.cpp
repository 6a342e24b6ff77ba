/*
 * Implements a dialog that edits the PostgreSQL server address kept for a database directory, and
 * the function that runs it. EditServerAddress sets the directory, fills the fields with
 * setAddress, and after OK reads them back through address(), which trims the values and maps the
 * placeholder word "none" to no password file. The overridden accept checks host, database, user
 * and password file in that order, and stays open on the first invalid field. The directory serves
 * both as the browse start and as the base for relative password-file paths.
 */
#include "dialogs/DlgServer.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/Interaction.h"
#include "core/Messages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Builds a row of label and line edit; the label is named after the edit plus "Label" and set as
// its buddy, so the caption's & mnemonic focuses the edit.
QLineEdit* textRow(QFormLayout* form, QWidget* parent, const char* caption, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(s(name));
    auto* label = new QLabel(s(caption), parent);
    label->setObjectName(s(name) + s("Label"));
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
}

// A value of the server file is one line, and '#' starts a comment there.
bool fitsTheFile(const QString& value)
{
    // Example: "prod#2" and any value with a line break are refused, while "prod_2" passes.
    return !value.contains(u'#') && !value.contains(u'\n') && !value.contains(u'\r');
}

} // namespace

TDlgServer::TDlgServer(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(s("DlgServer"));
    setWindowTitle(s("Project database on a server"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(s("The project tables are made in an existing database on a PostgreSQL server. The "
                              "directory keeps only the address, in the file database.server; every workstation "
                              "that selects the directory works on the server."),
                            this);
    hint->setObjectName(s("DlgServerLblHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* form = new QFormLayout;
    m_host = textRow(form, this, "&Server", "DlgServerEditHost");
    m_host->setPlaceholderText(s("localhost"));
    m_port = new QSpinBox(this);
    m_port->setObjectName(s("DlgServerEditPort"));
    // The start value 5432 is PostgreSQL's usual port; setAddress overwrites it.
    m_port->setRange(1, 65535);
    m_port->setValue(5432);
    m_port->setMaximumWidth(m_port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 48);
    auto* portLabel = new QLabel(s("&Port"), this);
    portLabel->setObjectName(s("DlgServerEditPortLabel"));
    portLabel->setBuddy(m_port);
    form->addRow(portLabel, m_port);
    m_database = textRow(form, this, "&Database", "DlgServerEditDatabase");
    m_user = textRow(form, this, "&User name", "DlgServerEditUser");
    // Only a placeholder: an empty user field stays empty in address().
    m_user->setPlaceholderText(qEnvironmentVariable("USER"));

    auto* row = new QHBoxLayout;
    m_passwordFile = new QLineEdit(this);
    m_passwordFile->setObjectName(s("DlgServerEditPasswordFile"));
    m_passwordFile->setPlaceholderText(s("none"));
    auto* browse = new QPushButton(s("..."), this);
    browse->setObjectName(s("DlgServerEditPasswordFileBrowse"));
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(s("...")) + 24);
    // The chooser starts in m_directory, which EditServerAddress sets before the dialog runs; a
    // cancelled choice leaves the field as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        FileRequest request;
        request.kind = FileRequest::Kind::OpenFile;
        request.caption = MsgText(s("Password file"));
        request.directory = m_directory;
        request.filter = MsgText(QStringLiteral("All files (*)"));
        const QStringList chosen = interaction().chooseFiles(request);
        if (!chosen.isEmpty())
            m_passwordFile->setText(QDir::toNativeSeparators(chosen.first()));
    });
    row->addWidget(m_passwordFile);
    row->addWidget(browse);
    auto* passwordLabel = new QLabel(s("Pass&word file"), this);
    passwordLabel->setObjectName(s("DlgServerEditPasswordFileLabel"));
    passwordLabel->setBuddy(m_passwordFile);
    form->addRow(passwordLabel, row);
    layout->addLayout(form);

    auto* passwordHint = new QLabel(s("Leave the password file empty to log on without a password (the server "
                                      "knows your login, or ~/.pgpass holds it). A password file holds the password "
                                      "in its first line; keep it readable by you only."),
                                    this);
    passwordHint->setObjectName(s("DlgServerLblPasswordHint"));
    passwordHint->setWordWrap(true);
    layout->addWidget(passwordHint);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    setMinimumWidth(480);
    m_host->setFocus();
}

void TDlgServer::setAddress(const db::ServerAddress& address)
{
    m_host->setText(address.host);
    m_port->setValue(address.port);
    m_database->setText(address.database);
    m_user->setText(address.user);
    m_passwordFile->setText(QDir::toNativeSeparators(address.passwordFile));
}

db::ServerAddress TDlgServer::address() const
{
    db::ServerAddress a;
    // Every text field is trimmed, so a host of only spaces becomes empty and passes the checks in
    // accept.
    a.host = m_host->text().trimmed();
    a.port = m_port->value();
    a.database = m_database->text().trimmed();
    a.user = m_user->text().trimmed();
    a.passwordFile = QDir::fromNativeSeparators(m_passwordFile->text().trimmed());
    // Typing the placeholder word "none", in any case, means no password file, the same as an
    // empty field.
    if (a.passwordFile.compare(u"none", Qt::CaseInsensitive) == 0)
        a.passwordFile.clear();
    return a;
}

void TDlgServer::accept()
{
    auto refuse = [](const QString& text, const QVariantList& args, QWidget* field) {
        MsgOK(text, args);
        field->setFocus();
    };
    const db::ServerAddress a = address();
    // Host and user may be empty, and only the database name is required; spaces are refused in
    // host and user but allowed in the database name.
    if (a.host.contains(u' ') || !fitsTheFile(a.host))
        return refuse(s("'%s' is not the name of a database server."), {a.host}, m_host);
    if (a.database.isEmpty())
        return refuse(s("Enter the name of the database on the server."), {}, m_database);
    if (!fitsTheFile(a.database))
        return refuse(s("'%s' is not the name of a database."), {a.database}, m_database);
    if (a.user.contains(u' ') || !fitsTheFile(a.user))
        return refuse(s("'%s' is not a user name."), {a.user}, m_user);
    if (!a.passwordFile.isEmpty()) {
        // A relative name is checked against the directory: "pw.txt" with the directory "/proj"
        // tests "/proj/pw.txt", while the address keeps "pw.txt".
        const QString path = QDir::isAbsolutePath(a.passwordFile) ? a.passwordFile
                                                                  : QDir(m_directory).filePath(a.passwordFile);
        // The file must exist now as a regular, readable file; its content is not read here.
        if (!fitsTheFile(a.passwordFile) || !QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
            return refuse(s("The file '%s' cannot be read."), {QDir::toNativeSeparators(path)}, m_passwordFile);
    }
    QDialog::accept();
}

bool EditServerAddress(const QString& directory, db::ServerAddress& address)
{
    TDlgServer dialog(QApplication::activeWindow());
    TranslateForm(dialog);
    // m_directory is private; the friend declaration lets this function set it before setAddress
    // and exec.
    dialog.m_directory = directory;
    dialog.setAddress(address);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    // The caller's address changes only on OK; on Cancel it stays as passed.
    address = dialog.address();
    return true;
}

} // namespace kiro
