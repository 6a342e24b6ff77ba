#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace kiro {

// "Options - E-mail and export": the [Mail] settings of direct sending, and
// the folder the quotation exports are written to. Written to KIRO.INI on
// OK; the password is never part of them (the desktop's secret store keeps
// it, or it is asked once per run).
class TDlgOptMail : public QDialog {
    Q_OBJECT
public:
    explicit TDlgOptMail(QWidget* parent = nullptr);

    QCheckBox* showDialog() const { return m_showDialog; }
    QLineEdit* server() const { return m_server; }
    QSpinBox* port() const { return m_port; }
    QComboBox* security() const { return m_security; }
    QLineEdit* user() const { return m_user; }
    QLineEdit* from() const { return m_from; }
    QLineEdit* caFile() const { return m_caFile; }
    QSpinBox* timeout() const { return m_timeout; }
    QLineEdit* exportDirectory() const { return m_exportDir; }

public slots:
    // Checks the fields in their order; an invalid one keeps the dialog open
    // on it with its message.
    void accept() override;

private:
    QCheckBox* m_showDialog = nullptr;
    QLineEdit* m_server = nullptr;
    QSpinBox* m_port = nullptr;
    QComboBox* m_security = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_from = nullptr;
    QLineEdit* m_caFile = nullptr;
    QSpinBox* m_timeout = nullptr;
    QLineEdit* m_exportDir = nullptr;
};

// The Options menu's command; true when OK was pressed.
bool OptionsMail(QWidget* parent = nullptr);

} // namespace kiro
