#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace kiro {

class TFormData;

// "Options - DOV": where the DOV library's start document is, copying the
// library elsewhere and rebuilding the index of its documents.
//
// OK with a path that is no existing file asks message "63" (Yes closes
// without saving); with an existing file that is not the stored one it
// offers to reindex first, then writes DOV / Path. However the dialog is
// closed, DOV / DisplayAtStart is turned off: it opens by itself at start
// only until it has been closed once.
class TDlgOptDOV : public QDialog {
    Q_OBJECT
public:
    explicit TDlgOptDOV(TFormData& data, QWidget* parent = nullptr);

    QLineEdit* pathEdit() const { return m_path; }
    QPushButton* reindexButton() const { return m_reindex; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* deletingLabel() const { return m_deleting; }
    QLabel* creatingLabel() const { return m_creating; }

    // "&Reindex": nothing when the path's folder does not exist. False when
    // the index could not be rebuilt (told; the old index stays).
    bool Reindex();
    void BtnDOVClick();
    void CopyFilesClick();
    // The reindex's progress is shown here too (tests and screenshots).
    void setProgressObserver(std::function<void(int phase, int percent)> observer)
    {
        m_observer = std::move(observer);
    }

public slots:
    void accept() override;
    void done(int result) override;

private:
    void FormShow();
    bool FormCloseQuery();

    TFormData& m_data;
    QString m_stored;
    QLineEdit* m_path = nullptr;
    QToolButton* m_browse = nullptr;
    QLabel* m_deleting = nullptr;
    QLabel* m_creating = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_reindex = nullptr;
    std::function<void(int, int)> m_observer;
};

// The Options menu's command and the start's: runs the dialog, translated.
void OptionsDOV(TFormData& data, QWidget* parent = nullptr);

} // namespace kiro
