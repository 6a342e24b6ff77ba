#pragma once

#include "platform/report/PrintJob.h"
#include "platform/report/ReportDocument.h"
#include "platform/report/ReportTemplate.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace kiro {
class TFormData;
namespace db {
class Dataset;
}
} // namespace kiro

// The printouts of the Printout menu, without widgets: the main window's
// operations delegate here, and the batch tool runs the same code. What
// belongs to a window (the tree's selection, the detail pages, the cursor,
// where a finished report goes) comes through the host.
namespace kiro::output {

// The printout kinds; the number is the Tag of the menu item and the kind
// of the compiled run.
enum class PrintoutKind { OverQuot = 1, DetQuot = 2, CustOrd = 3, PurchOrd = 4, TechData = 5, Curve = 6 };

struct PrintoutKindInfo {
    PrintoutKind kind;
    const char* menuItem;   // MenuPrintoutOverQuot ...
    const char* settingKey; // OverviewQuotation ...
    const char* defaultFile;
    const char* seriesColumn; // column of PrintSeries, or null
};
const PrintoutKindInfo& printoutKindInfo(PrintoutKind kind);
// By settings key ("DetailedQuotation"); null when unknown.
const PrintoutKindInfo* printoutKindByKey(const QString& key);

// The tree node a command works on: its kind (the tree's node kinds:
// 1 project, 2 product, 3 project document, 4 accessory, 5 product
// document) and its record's ID.
struct SelectedItem {
    int kind = 0;
    QString id;
};

// A row of the compiled run's Documents tab: a project document, then each
// product's documents. Library (DOV) documents carry both versions.
struct CompiledDocument {
    QString name;        // the project's or the product's name
    QString tagRev;      // the project's revision or the product's Tag
    QString description;
    QString path;        // the document's Name: a file, or a library document's name
    bool external = true;
    bool print = true;
    QString versionProject; // library documents: the version stored in the project
    QString versionDov;     // ... and the file's, "<unknown>" or "<file not found>"
    int image = 0;          // tree image index
    bool versionsDiffer() const { return !external && versionProject != versionDov; }
};

// What the compiled run's dialog hands over: the printout kinds ticked, in
// menu order, the external files and the library files to print.
struct CompiledChoice {
    QList<int> kinds;
    QStringList files;
    QStringList dovFiles;
};

class PrintoutController;

class PrintoutHost {
public:
    virtual ~PrintoutHost() = default;
    virtual SelectedItem selectedItem() const = 0;
    // Selects the node again and lets the window react as after a click.
    virtual void reselect(const SelectedItem& item) = 0;
    // Whether the detail pages show the Customer Order ("CustomerOrder") or
    // Purchase Order ("PurchaseOrder") tab.
    virtual bool detailPageShown(const QString& page) const = 0;
    virtual void setBusy(bool busy) = 0;
    // A command's reports: begun, each finished one handed over (shown in the
    // command's one preview, or printed), ended. `output` returns false when
    // the user stopped the command (closed its preview) or printing failed.
    virtual void beginOutput(const QString& title, bool preview) { (void)title, (void)preview; }
    virtual bool output(report::ReportDocument&& document, const report::ReportTemplate& templ, bool preview) = 0;
    virtual void endOutput() {}
    // The compiled run's dialog on these document rows; false: cancelled.
    virtual bool chooseCompiled(PrintoutController& controller, const QList<CompiledDocument>& documents,
                                CompiledChoice& choice)
    {
        (void)controller, (void)documents, (void)choice;
        return false;
    }
};

class PrintoutController {
public:
    PrintoutController(TFormData& data, PrintoutHost& host);

    // Datasets that templates find before the data module's (open windows
    // register theirs) and after it (the product database module).
    void setDatasetFinders(std::function<db::Dataset*(const QString&)> before,
                           std::function<db::Dataset*(const QString&)> after,
                           std::function<QStringList()> afterNames = {});
    // A dataset an open window lends to templates while it is open (found
    // before all others, e.g. the item number list's scratch table); null
    // takes it back.
    void registerDataset(const QString& name, db::Dataset* dataset);
    // A dataset by component name, in the search order of the runs.
    db::Dataset* findDataset(const QString& name) const;
    // The names templates may use: the registered ones, the data module's,
    // then the product database module's.
    QStringList datasetNames() const;

    // A template value completed: "\" is a separator, a name without a folder
    // is in the printout folder, and a file not found as written is looked
    // for without regard to case.
    QString CompleteTemplate(const QString& value) const;
    QString GetPrintSeriesTemplate(const QString& series, const QString& column, const QString& defaultValue);
    // The template of a product for "DetailedQuotation", "TechnicalData" or
    // "Curve", completed; the products dataset stands on the product.
    QString ProductTemplate(const QString& kindKey, db::Dataset& product);

    bool PrintReport(const QString& file, bool preview);
    // One template file as a command of its own: begun, run, ended.
    bool RunReport(const QString& file, bool preview);
    // Runs a template as it is (the designer's preview on the current data);
    // `fileName` names it in messages.
    bool PrintTemplate(const report::ReportTemplate& templ, const QString& fileName, bool preview);
    // The same as one command of its own: begun, run, ended.
    bool PreviewTemplate(const report::ReportTemplate& templ, const QString& fileName);
    void PrintOverQuot(bool preview);
    void PrintProduct(bool preview, const QString& kindKey, bool selectedOnly);
    void PrintCustomerOrder(bool preview, bool selectedOnly);
    void PrintPurchaseOrder(bool preview, bool selectedOnly);

    bool GetInvalidProducts(QStringList& list);
    bool GetInvalidProductsByList(const QStringList& productIds, QStringList& list);
    // The validity question for a list of product names; true: go on.
    static bool ConfirmInvalid(const QStringList& names);
    static bool IsInvalidProduct(db::Dataset& product);

    // The menu handlers' flows (validity warning, then the run).
    void PrintoutOverQuot(bool preview);
    void PrintoutDetQuot(bool preview, bool selectedOnly);
    void PrintoutCustOrd(bool preview, bool selectedOnly);
    void PrintoutPurchOrd(bool preview, bool selectedOnly);
    void PrintoutTechData(bool preview, bool selectedOnly);
    void PrintoutCurve(bool preview, bool selectedOnly);

    // "Compiled": the validity warning, the dialog, then the run.
    void PrintoutCompiled();
    // The rows of the compiled run's Documents tab for the current project.
    QList<CompiledDocument> CompiledDocuments();
    // The ticked document rows sorted for printing (the dialog's OK): an
    // external document's file, a library document's file, or its name
    // (missing) when the library has no such name or the file is not there.
    void SplitCompiledDocuments(const QList<CompiledDocument>& ticked, QStringList& files, QStringList& dovFiles,
                                QStringList& missing);
    // The run: the printouts ticked (no preview), then the external files,
    // then the library files. Documents that did not print are named in one
    // message at the end. False when something did not print.
    bool RunCompiled(const CompiledChoice& choice);
    // "Document": the document of the selected tree node, a library
    // document's version checked first. True when it printed.
    bool PrintoutDocument();
    // The library file of a document name (the DOV table, without regard to
    // case); empty when the library has no such name.
    QString DovPath(const QString& name);
    // The compiled run's progress position of the n-th of count entries.
    static int ProgressPosition(int n, int count);

    // Which Printout menu items are enabled now, by item name.
    QHash<QString, bool> MenuPrintoutEnable() const;

    // Whether the last command's run was stopped by the user.
    bool stopped() const { return m_stopped; }
    // Names of the reports of the last command that did not print.
    const QStringList& failures() const { return m_failures; }

    // Every preparation of a printed product and its accessories, for the
    // products dataset's current row; throws on failure.
    void PrepareProduct(bool full);
    // The preparations of these products, all in one transaction with a
    // savepoint each: a product that fails is named and left out. Returns
    // the IDs prepared.
    QStringList PrepareProducts(const QStringList& ids, bool full);

private:
    db::Dataset& table(const char* name) const;
    bool projectHasRecords() const;
    void runProducts(bool preview, const QString& kindKey, const QStringList& ids);

    TFormData& m_data;
    PrintoutHost& m_host;
    std::function<db::Dataset*(const QString&)> m_before, m_after;
    std::function<QStringList()> m_afterNames;
    QList<QPair<QString, db::Dataset*>> m_registered;
    bool m_stopped = false;
    QStringList m_failures;
};

// A template value completed: "\" is a separator, a name without a folder
// is in the printout folder, and a file not found as written is looked for
// without regard to case.
QString CompleteTemplatePath(const QString& value);
// The value a chosen template file is kept as: its bare name when it lies in
// the printout folder (as the shipped defaults are, so the setting follows
// the folder when the program moves), otherwise its full path.
QString TemplateSettingValue(const QString& path);
// Where a finished report or a document prints: the template's own printer
// when it keeps one and does not defer to the program's printer set-up,
// otherwise the queue, paper and copies of "Printer settings".
report::PrintOptions PrintOptionsFor(const report::ReportTemplate* templ);

// Quotes a value for a filter text: 'it''s'.
QString filterQuote(const QString& value);

} // namespace kiro::output
