#pragma once

#include "links/ImportBasicInterfaces.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kiro {

class TfrmImportStartFrame;
class TSourceDataController;
class TDestDataController;
class TfrmImportSourceTypeFrame;
class TImportDestTypeFrame;

// The common frame of every wizard page: the instruction panel at the top
// (bold caption, instruction, the wizard's icon), the page's own controls,
// and the command panel at the bottom.
class TImportPageFrame : public QWidget, public IPage {
    Q_OBJECT
public:
    TImportPageFrame(IMainController& main, const QString& objectName, const QString& caption,
                     const QString& instruction, QWidget* parent = nullptr);

    QWidget* control() override { return this; }

    QPushButton* btnBack() const { return m_back; }
    QPushButton* btnNext() const { return m_next; }
    QPushButton* btnCancel() const { return m_cancel; }
    QPushButton* btnOK() const { return m_ok; }
    QPushButton* btnDone() const { return m_done; }
    QLabel* lblCaption() const { return m_caption; }
    QLabel* lblInstruction() const { return m_instruction; }

protected:
    // Where the page puts its own controls.
    QVBoxLayout* client() const { return m_client; }
    IMainController& main() const { return m_main; }
    // Makes one button the default among the page's buttons.
    void setDefaultButton(QPushButton* button);

    IMainController& m_main;

private:
    QLabel* m_caption = nullptr;
    QLabel* m_instruction = nullptr;
    QVBoxLayout* m_client = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_done = nullptr;
};

// The wizard's window: its client area shows one page at a time. Shown, it
// opens the first page.
class TfrmImportMain : public QDialog {
    Q_OBJECT
public:
    TfrmImportMain(IMainController& main, QWidget* parent = nullptr);
    void place(QWidget* page);
    void detach(QWidget* page);
    QWidget* currentPage() const { return m_current; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    IMainController& m_main;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_current;
    bool m_started = false;
};

// The import wizard: a component a window sets up and runs with Execute().
// It shows seven pages (file, source type, source, destination type,
// destination, fields, copy), keeps the choices in an import definition
// (".dbi") and the last used definitions in a recent list.
class TVUVedezoDialog : public QObject, public IMainController {
    Q_OBJECT
public:
    using TPageChangeEvent = std::function<void(TPageType pageType, IPage* currentPage, bool& automatic)>;
    using TPageChangingEvent = std::function<void(TPageType pageType, IPage* currentPage, bool& allow)>;
    using TCopyingProgressEvent = std::function<void(int position, int totalRecords, bool& cancel)>;

    explicit TVUVedezoDialog(QObject* parent = nullptr);
    ~TVUVedezoDialog() override;

    TPageChangeEvent OnPageChange;
    TPageChangingEvent OnPageChanging;
    TCopyingProgressEvent OnCopyingProgress;
    QString ImportFile;
    int RecentListItems = 4;
    bool UnattendedImport = false;
    QString DefaultDestType;
    QStringList DefaultDestParameters;

    QString DialogCaption() const { return m_caption; }
    // Also renames an open wizard window at once.
    void setDialogCaption(const QString& caption);
    void setFormData(TFormData* data) { m_data = data; }

    // Runs the wizard; true when it ended with OK (or an unattended run
    // succeeded). Throws import::ImportError "Invalid import file" for an
    // unattended run without its definition.
    bool Execute();

    // The destination fields the last run mapped to a source field (a
    // merge writes only these into its target).
    const QStringList& MappedFields() const { return m_mappedFields; }

    // The running wizard, for tests and the program's handlers.
    TfrmImportMain* window() const { return m_window; }
    IPage* currentPage() const;
    int currentIndex() const { return m_index; }
    IPage* page(TPageType type) const;

    // IMainController
    void nextPage() override;
    void previousPage() override;
    void cancelWizard() override;
    void runToLastPage() override;
    void rebuildPages() override;
    bool reportCopyingProgress(int position, int total) override;
    QString importFile() const override { return ImportFile; }
    QString defaultDestType() const override { return DefaultDestType; }
    QStringList defaultDestParameters() const override { return DefaultDestParameters; }
    QIcon icon() const override;
    bool unattended() const override { return UnattendedImport; }
    TFormData* formData() const override { return m_data; }
    QString workDirectory() const override;

private:
    void buildLaterPages();
    void freeLaterPages();
    void show(IPage* page, bool automatic);
    void hide(IPage* page);
    bool fireChange(IPage* page);

    QString m_caption;
    TFormData* m_data = nullptr;
    QPointer<TfrmImportMain> m_window;
    TfrmImportStartFrame* m_start = nullptr;
    TfrmImportSourceTypeFrame* m_sourceType = nullptr;
    TImportDestTypeFrame* m_destType = nullptr;
    std::unique_ptr<TSourceDataController> m_sources;
    std::unique_ptr<TDestDataController> m_destinations;
    std::vector<IPage*> m_pages;
    int m_index = -1;
    bool m_closing = false;
    std::unique_ptr<QTemporaryDir> m_work;
    QStringList m_mappedFields;
};

} // namespace kiro
