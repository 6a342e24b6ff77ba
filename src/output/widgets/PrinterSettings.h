#pragma once

#include <QDialog>

class QComboBox;
class QRadioButton;
class QSpinBox;

namespace kiro::output {

// "Printer settings" of the Printout menu: the CUPS queue, paper,
// orientation and copies that printouts and documents use unless a template
// keeps a printer of its own. OK writes them to KIRO.INI at once.
class TDlgPrinterSettings : public QDialog {
    Q_OBJECT
public:
    explicit TDlgPrinterSettings(QWidget* parent = nullptr);
    void accept() override;

private:
    QComboBox* m_queue;
    QComboBox* m_paper;
    QRadioButton* m_portrait;
    QRadioButton* m_landscape;
    QSpinBox* m_copies;
};

// The menu command: shows the dialog; true when new settings were stored.
bool PrintoutSettings(QWidget* parent);

} // namespace kiro::output
