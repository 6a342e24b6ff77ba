/*
 * Edits the SMTP settings for sending mail directly and the folder for exports to Word and Excel.
 * The constructor reads the SMTP values through ReadSmtpSettings, and the "ShowDialog", "From" and
 * export "Directory" keys straight from the settings file when it is open. Helper functions build
 * each labelled form row, with a browse button where a path is asked for. accept checks the fields
 * in a fixed order and stops at the first refusal, leaving focus on that field; only when all
 * checks pass does it write every key to the "Mail" and "Export" sections and flush. OptionsMail
 * returns whether the dialog was closed with OK.
 */
#include "dialogs/OptMail.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "platform/ThmMAPI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Turns a Latin-1 literal into a QString.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// The settings sections that accept writes to: mail keys under "Mail", the export folder under
// "Export".
const QString kMail = QStringLiteral("Mail");
const QString kExport = QStringLiteral("Export");

// A line edit with a browse button beside it, as one form row.
QLineEdit* pathRow(QFormLayout* form, QWidget* parent, const char* caption, const char* name, const QString& value,
                   const std::function<QString(const QString&)>& browse)
{
    // The edit and its button share one row layout, so the form gives them one label.
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(value, parent);
    edit->setObjectName(s(name));
    auto* button = new QPushButton(s("..."), parent);
    button->setObjectName(s(name) + s("Browse"));
    // The button is as wide as "..." plus 24 pixels of padding, not a full-size push button.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(s("...")) + 24);
    // browse gets the current text; an empty return, as from a cancelled chooser, keeps it. With
    // the edit as context, the connection ends with the edit.
    QObject::connect(button, &QPushButton::clicked, edit, [edit, browse] {
        const QString chosen = browse(edit->text());
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    row->addWidget(edit);
    row->addWidget(button);
    auto* label = new QLabel(s(caption), parent);
    label->setObjectName(s(name) + s("Label"));
    // The buddy lets the caption's mnemonic, e.g. Alt+X for "E&xport folder", focus the edit.
    label->setBuddy(edit);
    form->addRow(label, row);
    return edit;
}

// Builds a labelled one-line edit with no browse button, named like pathRow's rows.
QLineEdit* textRow(QFormLayout* form, QWidget* parent, const char* caption, const char* name, const QString& value)
{
    auto* edit = new QLineEdit(value, parent);
    edit->setObjectName(s(name));
    auto* label = new QLabel(s(caption), parent);
    label->setObjectName(s(name) + s("Label"));
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
}

QSpinBox* numberRow(QFormLayout* form, QWidget* parent, const char* caption, const char* name, int value, int low,
                    int high)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(s(name));
    // The range is set first, so the value is clamped into it, e.g. a stored port of 0 shows as 1.
    spin->setRange(low, high);
    spin->setValue(value);
    // A number of five digits, not a field across the dialog.
    spin->setMaximumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 48);
    auto* label = new QLabel(s(caption), parent);
    label->setObjectName(s(name) + s("Label"));
    label->setBuddy(spin);
    form->addRow(label, spin);
    return spin;
}

} // namespace

TDlgOptMail::TDlgOptMail(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(s("DlgOptMail"));
    setWindowTitle(s("Options - E-mail and export"));
    const SmtpSettings smtp = ReadSmtpSettings({});
    // Without open settings, "ShowDialog" starts checked and the sender and export folder start
    // empty.
    const bool open = settings().isOpen();
    auto* layout = new QVBoxLayout(this);

    auto* mail = new QGroupBox(s("E-mail"), this);
    mail->setObjectName(s("DlgOptMailGroupMail"));
    auto* mailLayout = new QVBoxLayout(mail);
    m_showDialog = new QCheckBox(s("&Show each message in the mail program before it is sent"), mail);
    m_showDialog->setObjectName(s("DlgOptMailCheckShowDialog"));
    // A missing "ShowDialog" key reads as true.
    m_showDialog->setChecked(!open || settings().file().readBool(kMail, s("ShowDialog"), true));
    mailLayout->addWidget(m_showDialog);
    auto* hint = new QLabel(s("Without it, purchase orders go directly through the mail server below to the "
                              "suppliers that have an e-mail address."),
                            mail);
    hint->setObjectName(s("DlgOptMailLblDirect"));
    hint->setWordWrap(true);
    mailLayout->addWidget(hint);
    auto* form = new QFormLayout;
    mailLayout->addLayout(form);
    m_server = textRow(form, mail, "Mail s&erver", "DlgOptMailEditServer", smtp.server);
    m_port = numberRow(form, mail, "&Port", "DlgOptMailEditPort", smtp.port, 1, 65535);
    m_security = new QComboBox(mail);
    m_security->setObjectName(s("DlgOptMailSecurity"));
    m_security->addItem(s("STARTTLS"), s("STARTTLS"));
    m_security->addItem(s("TLS"), s("TLS"));
    m_security->addItem(s("None"), s("None"));
    // The security value's integer is used as the index, so the items above must stay in the same
    // order as its values.
    m_security->setCurrentIndex(static_cast<int>(smtp.security));
    auto* securityLabel = new QLabel(s("Encr&yption"), mail);
    securityLabel->setObjectName(s("DlgOptMailSecurityLabel"));
    securityLabel->setBuddy(m_security);
    form->addRow(securityLabel, m_security);
    m_user = textRow(form, mail, "&User name", "DlgOptMailEditUser", smtp.user);
    m_from = textRow(form, mail, "Se&nder", "DlgOptMailEditFrom",
                     open ? settings().file().readString(kMail, s("From")) : QString());
    m_from->setPlaceholderText(s("Your e-mail address from the user information"));
    m_caFile = pathRow(form, mail, "&Certificate authority", "DlgOptMailEditCAFile", smtp.caFile,
                       [](const QString& current) {
                           FileRequest request;
                           request.caption = s("Certificate authority");
                           // The chooser starts in the home folder for an empty field, otherwise
                           // in the folder of the current file.
                           request.directory = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
                           // Both letter cases are listed so that the filter finds certificates on
                           // case-sensitive file systems.
                           request.filter = s("Certificates (*.pem *.crt *.PEM *.CRT);;All files (*)");
                           const QStringList files = interaction().chooseFiles(request);
                           // The first chosen file, or empty on cancel, which pathRow treats as no
                           // change.
                           return files.isEmpty() ? QString() : files.first();
                       });
    // An empty field stands for the system's certificate authorities.
    m_caFile->setPlaceholderText(s("The system's"));
    // Time-out between 5 and 600 seconds; a stored value outside that range is clamped.
    m_timeout = numberRow(form, mail, "&Time-out (seconds)", "DlgOptMailEditTimeout", smtp.timeoutSeconds, 5, 600);
    layout->addWidget(mail);

    auto* exportBox = new QGroupBox(s("Export to Word and Excel"), this);
    exportBox->setObjectName(s("DlgOptMailGroupExport"));
    auto* exportForm = new QFormLayout(exportBox);
    m_exportDir = pathRow(exportForm, exportBox, "E&xport folder", "DlgOptMailEditExportDir",
                          open ? settings().file().readString(kExport, s("Directory")) : QString(),
                          [](const QString& current) {
                              FileRequest request;
                              request.kind = FileRequest::Kind::Directory;
                              request.caption = s("Export folder");
                              request.directory = current.isEmpty() ? QDir::homePath() : current;
                              const QStringList dirs = interaction().chooseFiles(request);
                              return dirs.isEmpty() ? QString() : dirs.first();
                          });
    // An empty field stands for the folder named in the placeholder.
    m_exportDir->setPlaceholderText(s("The folder KIRO in your documents"));
    layout->addWidget(exportBox);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    setMinimumWidth(520);
    // The check box gets focus first, not the first text field.
    m_showDialog->setFocus();
}

void TDlgOptMail::accept()
{
    // Shows the message and focuses the field at fault; each check returns through it, so accept
    // ends without closing.
    auto refuse = [](const QString& text, const QVariantList& args, QWidget* field) {
        MsgOK(text, args);
        field->setFocus();
    };
    const QString server = m_server->text().trimmed();
    const QString user = m_user->text().trimmed();
    const QString caFile = m_caFile->text().trimmed();
    const QString exportDir = m_exportDir->text().trimmed();
    // An empty server passes; e.g. "mail host" or "mail/25" is refused.
    if (server.contains(u' ') || server.contains(u'/'))
        return refuse(s("'%s' is not the name of a mail server."), {server}, m_server);
    const QString from = m_from->text().trimmed();
    // An empty sender passes; a non-empty one must satisfy ThmMAPI::IsAddress.
    if (!from.isEmpty() && !ThmMAPI::IsAddress(from))
        return refuse(s("'%s' is not an e-mail address."), {from}, m_from);
    // A user name means a password would be sent, so it needs STARTTLS or TLS.
    if (!user.isEmpty() && m_security->currentData().toString() == s("None"))
        return refuse(s("A password is never sent without encryption. Choose STARTTLS or TLS, or leave the user name "
                        "empty."),
                      {}, m_security);
    // Refused when the file is missing or cannot be read by this process.
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable())
        return refuse(s("The file '%s' cannot be read."), {caFile}, m_caFile);
    // A non-empty export path must be an existing folder.
    if (!exportDir.isEmpty() && !QFileInfo(exportDir).isDir())
        return refuse(s("The folder '%s' does not exist."), {exportDir}, m_exportDir);

    // A SettingsError is reported and keeps the dialog open.
    try {
        IniFile& ini = settings().file();
        ini.writeBool(kMail, s("ShowDialog"), m_showDialog->isChecked());
        ini.writeString(kMail, s("Server"), server);
        ini.writeInteger(kMail, s("Port"), m_port->value());
        // Stores the item's data string: "STARTTLS", "TLS" or "None".
        ini.writeString(kMail, s("Security"), m_security->currentData().toString());
        ini.writeString(kMail, s("User"), user);
        ini.writeString(kMail, s("From"), from);
        ini.writeString(kMail, s("CAFile"), caFile);
        ini.writeInteger(kMail, s("Timeout"), m_timeout->value());
        ini.writeString(kExport, s("Directory"), exportDir);
        // Flushes so the new values reach the settings file before the dialog closes.
        ini.flush();
    } catch (const SettingsError& e) {
        MsgOK(QStringLiteral("Could not save settings!\n\n%s"), {e.message()});
        return;
    }
    QDialog::accept();
}

bool OptionsMail(QWidget* parent)
{
    TDlgOptMail dialog(parent);
    TranslateForm(dialog);
    // True only on OK; a cancelled dialog writes nothing.
    return ExecDialog(dialog) == QDialog::Accepted;
}

} // namespace kiro
