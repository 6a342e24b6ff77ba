/*
 * Asks, in a modal dialog, whether projects are filtered by a validity-date range and, if so, for
 * its From and To bounds. The constructor builds two exclusive radio buttons, a group box with the
 * two date pickers and their buddy labels, and an OK, Cancel and Help button box. ShowDialog seeds
 * the controls from its arguments, translates the form, runs it and writes the choices back only
 * on acceptance. The picker group is enabled only while the filter radio is checked, which
 * updateEnabling keeps in step.
 */
#include "tree/DlgDateSelect.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Makes a named date picker with a calendar popup that shows dates in the current locale's short
// format; the picker is a child of `parent`, which owns and frees it.
QDateEdit* makeDatePicker(QWidget* parent, const char* name)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    return edit;
}

} // namespace

TDlgDateSelect::TDlgDateSelect(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgDateSelect"));
    setWindowTitle(QStringLiteral("Validity date"));

    m_noFilter = new QRadioButton(QStringLiteral("&Use no filter"), this);
    m_noFilter->setObjectName(QStringLiteral("RadioNoFilter"));
    m_filter = new QRadioButton(QStringLiteral("&Filter:"), this);
    m_filter->setObjectName(QStringLiteral("RadioFilter"));

    m_group = new QGroupBox(this);
    m_group->setObjectName(QStringLiteral("GroupDate"));
    m_from = makeDatePicker(m_group, "DateFrom");
    m_to = makeDatePicker(m_group, "DateTo");
    auto* lblFrom = new QLabel(QStringLiteral("F&rom"), m_group);
    lblFrom->setObjectName(QStringLiteral("LblDateFrom"));
    lblFrom->setBuddy(m_from);
    auto* lblTo = new QLabel(QStringLiteral("&To"), m_group);
    lblTo->setObjectName(QStringLiteral("LblDateTo"));
    lblTo->setBuddy(m_to);
    auto* form = new QFormLayout(m_group);
    form->addRow(lblFrom, m_from);
    form->addRow(lblTo, m_to);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("BtnOK"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BtnCancel"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("BtnHelp"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_noFilter);
    layout->addWidget(m_filter);
    layout->addWidget(m_group);
    layout->addWidget(buttons);

    // Only m_filter's toggled signal is connected: the two radios share a parent and are
    // exclusive, so checking either one toggles m_filter as well.
    connect(m_filter, &QRadioButton::toggled, this, [this] { updateEnabling(); });
    m_noFilter->setChecked(true);
    // Called by hand because m_filter was never checked, so checking m_noFilter emits no toggled
    // for it and the group would otherwise start enabled.
    updateEnabling();
}

void TDlgDateSelect::updateEnabling()
{
    // Disabling the group disables every picker and label in it.
    m_group->setEnabled(m_filter->isChecked());
}

// The three arguments are in and out: they seed the controls and receive the choices only when the
// dialog is accepted. An invalid date opens as today, so a default-constructed QDate for `from`
// shows today's date. The return value is the dialog's result code.
int TDlgDateSelect::ShowDialog(bool& filter, QDate& from, QDate& to)
{
    const QDate today = QDate::currentDate();
    (filter ? m_filter : m_noFilter)->setChecked(true);
    m_from->setDate(from.isValid() ? from : today);
    m_to->setDate(to.isValid() ? to : today);
    // Needed again because setChecked emits nothing when the chosen radio is already on, e.g.
    // filter false while m_noFilter is still checked from the last run.
    updateEnabling();
    // Translated before it runs, so the captions show in the current language.
    TranslateForm(*this);
    const int result = ExecDialog(*this);
    if (result == QDialog::Accepted) {
        filter = m_filter->isChecked();
        from = m_from->date();
        to = m_to->date();
    }
    return result;
}

} // namespace kiro
