#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kiro {

// "Options - TORVA": TORVA's program file, its version beside the one KIRO
// expects, and on OK KIRO registered as TORVA's partner. Closing it in any
// way ends its showing at start.
class TDlgOptTORVA : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 999;

    explicit TDlgOptTORVA(QWidget* parent = nullptr);

    QLineEdit* PathTORVA() const { return m_path; }
    QLabel* txtTORVAVersion() const { return m_version; }
    QLabel* txtExpectedVersion() const { return m_expected; }
    QCheckBox* ChkCompat() const { return m_compat; }

    void FormShow();
    void PathTORVAChange();
    void BtnTORVAClick();
    // OK: false keeps the dialog open.
    bool FormCloseQuery();
    void FormClose();

    void accept() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_path = nullptr;
    QToolButton* m_browse = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_expected = nullptr;
    QCheckBox* m_compat = nullptr;
};

} // namespace kiro
