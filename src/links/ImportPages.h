#pragma once

#include "import/ConfigFile.h"
#include "import/ImportCopy.h"
#include "links/ImportWizard.h"

#include <QStringList>

#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kiro {

// File: a new definition, an existing one or one of the recent list.
class TfrmImportStartFrame : public TImportPageFrame, public IConfigFileProvider {
    Q_OBJECT
public:
    TfrmImportStartFrame(IMainController& main, QWidget* parent = nullptr);
    ~TfrmImportStartFrame() override;

    void activate(bool automatic) override;
    void deactivate() override {}
    TPageType pageType() const override { return TPageType::ptStart; }
    QString pageName() const override { return QStringLiteral("File"); }

    import::TConfigFile* configFile() const override { return m_config.get(); }
    QString configFileName() const override { return m_name; }
    bool isNewConfig() const override { return m_isNew; }

    // A definition that can run with OK: both types and a mapped field. With
    // the defaults of the wizard applied; a file that does not read is invalid.
    bool validate(const QString& name) const;
    // Opens a definition as the current one (a new one starts empty); false
    // when its file does not read (the user has been told).
    bool openDefinition(const QString& name, bool isNew);

    void UpdateForm();
    void edtNewButtonClick();
    void edtExistingButtonClick();
    void btnNextClick();
    void btnOKClick();

    QRadioButton* rbNew() const { return m_rbNew; }
    QRadioButton* rbExisting() const { return m_rbExisting; }
    QRadioButton* rbRecent() const { return m_rbRecent; }
    QLineEdit* edtNew() const { return m_edtNew; }
    QLineEdit* edtExisting() const { return m_edtExisting; }
    QListWidget* lstRecent() const { return m_lstRecent; }

private:
    QString chosenName() const;

    QRadioButton* m_rbNew;
    QRadioButton* m_rbExisting;
    QRadioButton* m_rbRecent;
    QLineEdit* m_edtNew;
    QLineEdit* m_edtExisting;
    QListWidget* m_lstRecent;
    std::unique_ptr<import::TConfigFile> m_config;
    QString m_name;
    bool m_isNew = false;
    bool m_activated = false;
};

// The list of source or destination types.
class TImportTypeFrame : public TImportPageFrame {
    Q_OBJECT
public:
    TImportTypeFrame(IMainController& main, IConfigFileProvider& config, bool destination, QWidget* parent = nullptr);
    void activate(bool automatic) override;
    void deactivate() override;
    QListWidget* lstType() const { return m_list; }
    int chosenIndex() const;

protected:
    IConfigFileProvider& m_config;
    bool m_destination;
    QListWidget* m_list;
    bool m_activated = false;
};

class TfrmImportSourceTypeFrame : public TImportTypeFrame, public ISourceTypeProvider {
    Q_OBJECT
public:
    TfrmImportSourceTypeFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr)
        : TImportTypeFrame(main, config, false, parent)
    {}
    TPageType pageType() const override { return TPageType::ptSourceType; }
    QString pageName() const override { return QStringLiteral("Source type"); }
    int sourceTypeIndex() const override { return chosenIndex(); }
};

class TImportDestTypeFrame : public TImportTypeFrame, public IDestinationTypeProvider {
    Q_OBJECT
public:
    TImportDestTypeFrame(IMainController& main, IConfigFileProvider& config, QWidget* parent = nullptr)
        : TImportTypeFrame(main, config, true, parent)
    {}
    TPageType pageType() const override { return TPageType::ptDestinationType; }
    QString pageName() const override { return QStringLiteral("Destination type"); }
    int destinationTypeIndex() const override { return chosenIndex(); }
};

// A source plug-in: a page that is also the source the copy reads.
class TImportSourcePage : public TImportPageFrame {
    Q_OBJECT
public:
    using TImportPageFrame::TImportPageFrame;
    TPageType pageType() const override { return TPageType::ptSourceSelect; }
    virtual import::IDataSource* source() const = 0;
};

// A destination plug-in: a page that is also the destination the copy writes.
class TImportDestPage : public TImportPageFrame {
    Q_OBJECT
public:
    using TImportPageFrame::TImportPageFrame;
    TPageType pageType() const override { return TPageType::ptDestinationSelect; }
    virtual import::IDataDestination* destination() const = 0;
};

// Page 2: forwards to the source plug-in the source type page chose.
class TSourceDataController : public IPage, public IDataSourceController {
public:
    TSourceDataController(IMainController& main, IConfigFileProvider& config, ISourceTypeProvider& type);
    ~TSourceDataController() override;
    void activate(bool automatic) override { current()->activate(automatic); }
    void deactivate() override { current()->deactivate(); }
    QWidget* control() override { return current()->control(); }
    TPageType pageType() const override { return TPageType::ptSourceSelect; }
    QString pageName() const override { return current()->pageName(); }
    QStringList sourceTypeNames() const override;
    import::IDataSource* dataSource() const override { return current()->source(); }
    TImportSourcePage* current() const;
    TImportSourcePage* plugin(int index) const { return m_pages.at(size_t(index)); }

private:
    ISourceTypeProvider& m_type;
    std::vector<TImportSourcePage*> m_pages;
};

// Page 4: forwards to the destination plug-in the destination type page chose.
class TDestDataController : public IPage, public IDataDestinationController {
public:
    TDestDataController(IMainController& main, IConfigFileProvider& config, IDestinationTypeProvider& type);
    ~TDestDataController() override;
    void activate(bool automatic) override { current()->activate(automatic); }
    void deactivate() override { current()->deactivate(); }
    QWidget* control() override { return current()->control(); }
    TPageType pageType() const override { return TPageType::ptDestinationSelect; }
    QString pageName() const override { return current()->pageName(); }
    QStringList destinationTypeNames() const override;
    import::IDataDestination* dataDestination() const override { return current()->destination(); }
    TImportDestPage* current() const;
    TImportDestPage* plugin(int index) const { return m_pages.at(size_t(index)); }

private:
    IDestinationTypeProvider& m_type;
    std::vector<TImportDestPage*> m_pages;
};

// Fields: every destination field with the source field copied into it.
class TImportFieldsMapFrame : public TImportPageFrame {
    Q_OBJECT
public:
    TImportFieldsMapFrame(IMainController& main, IConfigFileProvider& config, IDataSourceController& sources,
                          IDataDestinationController& destinations, QWidget* parent = nullptr);
    void activate(bool automatic) override;
    void deactivate() override;
    TPageType pageType() const override { return TPageType::ptFields; }
    QString pageName() const override { return QStringLiteral("Fields"); }

    QTreeWidget* dxTreeFields() const { return m_tree; }
    // The source chosen for a destination field ("" when unmapped).
    QString sourceFor(const QString& destinationField) const;
    void setSourceFor(const QString& destinationField, const QString& sourceField);
    void btnMapEqualClick();

private:
    void evaluate();
    void cellClicked(QTreeWidgetItem* item, int column);

    IConfigFileProvider& m_config;
    IDataSourceController& m_sources;
    IDataDestinationController& m_destinations;
    QTreeWidget* m_tree;
    QStringList m_sourceFields;
    bool m_loading = false;
};

// Copy data: the summary, a preview of the first rows, and the copy.
class TImportCopyDataFrame : public TImportPageFrame {
    Q_OBJECT
public:
    TImportCopyDataFrame(IMainController& main, IConfigFileProvider& config, IDataSourceController& sources,
                         IDataDestinationController& destinations, QWidget* parent = nullptr);
    void activate(bool automatic) override;
    void deactivate() override {}
    TPageType pageType() const override { return TPageType::ptCopy; }
    QString pageName() const override { return QStringLiteral("Copy data"); }

    // Runs the copy; true when every record was copied.
    bool copy();
    bool copying() const { return m_copying; }
    QPlainTextEdit* mmoConclusion() const { return m_conclusion; }
    QTableWidget* tblPreview() const { return m_preview; }
    QProgressBar* dxfProgress() const { return m_progress; }
    QLabel* lblStatus() const { return m_status; }
    // The error of the last copy, worded for the user; empty after success.
    QString lastError() const { return m_lastError; }

private:
    void fillConclusion();
    void fillPreview();
    void cancelClick();

    IConfigFileProvider& m_config;
    IDataSourceController& m_sources;
    IDataDestinationController& m_destinations;
    QPlainTextEdit* m_conclusion;
    QTableWidget* m_preview;
    QWidget* m_progressPanel;
    QProgressBar* m_progress;
    QLabel* m_copyingLabel;
    QLabel* m_status;
    bool m_copying = false;
    bool m_cancelPending = false;
    QString m_lastError;
};

} // namespace kiro
