#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QWidget;

namespace kiro {

class TFormData;

namespace import {
class TConfigFile;
class IDataSource;
class IDataDestination;
} // namespace import

// The import wizard's parts know each other only through these interfaces.

enum class TPageType { ptStart, ptSourceType, ptSourceSelect, ptDestinationType, ptDestinationSelect, ptFields, ptCopy };

class IPage {
public:
    virtual ~IPage() = default;
    // `automatic`: the page takes its values from the definition without being shown.
    virtual void activate(bool automatic) = 0;
    virtual void deactivate() = 0;
    virtual QWidget* control() = 0;
    virtual TPageType pageType() const = 0;
    virtual QString pageName() const = 0;
};

class IMainController {
public:
    virtual ~IMainController() = default;
    virtual void nextPage() = 0;
    virtual void previousPage() = 0;
    virtual void cancelWizard() = 0;
    virtual void runToLastPage() = 0;
    virtual void rebuildPages() = 0;
    // True asks the copy to stop.
    virtual bool reportCopyingProgress(int position, int total) = 0;
    virtual QString importFile() const = 0;
    virtual QString defaultDestType() const = 0;
    virtual QStringList defaultDestParameters() const = 0;
    virtual QIcon icon() const = 0;
    virtual bool unattended() const = 0;
    // The program's data module, so that a database it has open is written
    // through its own connection; null outside the program.
    virtual TFormData* formData() const = 0;
    // The wizard run's temporary directory (sheet files), removed at its end.
    virtual QString workDirectory() const = 0;
};

class IConfigFileProvider {
public:
    virtual ~IConfigFileProvider() = default;
    // The open definition; null before the start page opened one.
    virtual import::TConfigFile* configFile() const = 0;
    virtual QString configFileName() const = 0;
    virtual bool isNewConfig() const = 0;
};

class ISourceTypeProvider {
public:
    virtual ~ISourceTypeProvider() = default;
    virtual int sourceTypeIndex() const = 0;
};

class IDataSourceController {
public:
    virtual ~IDataSourceController() = default;
    virtual QStringList sourceTypeNames() const = 0;
    // The chosen source as its page left it; null when none is ready.
    virtual import::IDataSource* dataSource() const = 0;
};

class IDestinationTypeProvider {
public:
    virtual ~IDestinationTypeProvider() = default;
    virtual int destinationTypeIndex() const = 0;
};

class IDataDestinationController {
public:
    virtual ~IDataDestinationController() = default;
    virtual QStringList destinationTypeNames() const = 0;
    virtual import::IDataDestination* dataDestination() const = 0;
};

} // namespace kiro
