/*
 * Shows and edits the printer settings held in settings(): printer queue, paper size, orientation
 * and number of copies. The constructor reloads the saved values, falling back to those already in
 * memory if loading fails, and fills the controls from them. accept writes the controls into the
 * running settings and saves them; if saving fails, the earlier values are put back and the dialog
 * stays open. PrintoutSettings runs the dialog modally and reports whether it was accepted.
 */
#include "output/widgets/PrinterSettings.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "platform/report/PrintJob.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kiro::output {

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

QLabel* buddyLabel(QWidget* parent, const char* text, const char* name, QWidget* buddy)
{
    auto* l = new QLabel(s(text), parent);
    l->setObjectName(s(name));
    l->setBuddy(buddy);
    return l;
}

} // namespace

TDlgPrinterSettings::TDlgPrinterSettings(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(s("DlgPrinterSettings"));
    setWindowTitle(s("Printer settings"));
    try {
        // A load failure is ignored on purpose so the dialog can still open.
        settings().LoadPrinterSettings();
    } catch (const SettingsError&) {
        // The values the program holds are shown.
    }
    const PrinterSettings& current = settings().printer();

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_queue = new QComboBox(this);
    m_queue->setObjectName(s("DlgPrinterSettingsCmbPrinter"));
    const QString fallback = report::defaultQueue();
    // The first entry follows the system's default; its name is shown when
    // there is one.
    m_queue->addItem(fallback.isEmpty() ? s("(system default: none set up)")
                                        : s("(system default: %1)").arg(fallback),
                     QString());
    QStringList queues = report::printerQueues();
    // A saved queue the system no longer lists is appended, so opening and confirming the dialog
    // does not lose it.
    if (!current.Queue.isEmpty() && !queues.contains(current.Queue))
        queues << current.Queue; // kept, though the system does not offer it now
    for (const QString& q : queues)
        m_queue->addItem(q, q);
    // findData gives -1 for an unknown value, so max(0, ...) falls back to the default entry; an
    // empty saved Queue matches that entry's empty data.
    m_queue->setCurrentIndex(std::max(0, m_queue->findData(current.Queue)));
    form->addRow(buddyLabel(this, "&Printer", "DlgPrinterSettingsLblPrinter", m_queue), m_queue);

    m_paper = new QComboBox(this);
    m_paper->setObjectName(s("DlgPrinterSettingsCmbPaper"));
    m_paper->addItems({s("A4"), s("A3"), s("A5"), s("Letter"), s("Legal")});
    // A saved paper name outside the five offered ones is added, so it can still be shown and
    // kept.
    if (m_paper->findText(current.Paper) < 0)
        m_paper->addItem(current.Paper);
    m_paper->setCurrentText(current.Paper);
    form->addRow(buddyLabel(this, "Pape&r", "DlgPrinterSettingsLblPaper", m_paper), m_paper);

    auto* orientation = new QGroupBox(s("Orientation"), this);
    orientation->setObjectName(s("DlgPrinterSettingsGrpOrientation"));
    auto* row = new QHBoxLayout(orientation);
    m_portrait = new QRadioButton(s("P&ortrait"), orientation);
    m_portrait->setObjectName(s("DlgPrinterSettingsRadPortrait"));
    m_landscape = new QRadioButton(s("&Landscape"), orientation);
    m_landscape->setObjectName(s("DlgPrinterSettingsRadLandscape"));
    row->addWidget(m_portrait);
    row->addWidget(m_landscape);
    (current.Landscape ? m_landscape : m_portrait)->setChecked(true);
    form->addRow(orientation);

    m_copies = new QSpinBox(this);
    m_copies->setObjectName(s("DlgPrinterSettingsSpnCopies"));
    m_copies->setRange(1, 999);
    // The saved count is clamped to the spin box range, so 0 shows as 1 and 1500 as 999.
    m_copies->setValue(std::clamp(current.Copies, 1, 999));
    form->addRow(buddyLabel(this, "&Copies", "DlgPrinterSettingsLblCopies", m_copies), m_copies);

    auto* note = new QLabel(s("Printouts and documents go to this printer unless a printout template keeps "
                              "a printer of its own. The orientation applies to pictures and text files."),
                            this);
    note->setObjectName(s("DlgPrinterSettingsLblNote"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    setMinimumWidth(420);
}

void TDlgPrinterSettings::accept()
{
    PrinterSettings& p = settings().printer();
    // The values before editing are kept so a failed save can restore them.
    const PrinterSettings before = p;
    // The item data, not the shown text, is stored: empty for the default entry, the queue name
    // otherwise.
    p.Queue = m_queue->currentData().toString();
    p.Paper = m_paper->currentText();
    p.Landscape = m_landscape->isChecked();
    p.Copies = m_copies->value();
    try {
        settings().SavePrinterSettings();
    } catch (const SettingsError& e) {
        // The running settings are reset to match the file that was not written, and returning
        // before QDialog::accept keeps the dialog open for another try.
        p = before;
        MsgOK(QStringLiteral("Could not save settings!\n\n%s"), {e.message()});
        return;
    }
    QDialog::accept();
}

bool PrintoutSettings(QWidget* parent)
{
    TDlgPrinterSettings dialog(parent);
    // The form goes through TranslateForm before ExecDialog runs it; true means OK was pressed and
    // the save succeeded.
    TranslateForm(dialog);
    return ExecDialog(dialog) == QDialog::Accepted;
}

} // namespace kiro::output
