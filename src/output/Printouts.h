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
};

class PrintoutController {
public:
    PrintoutController(TFormData& data, PrintoutHost& host);

    // Datasets that templates find before the data module's (open windows
    // register theirs) and after it (the product database module).
    void setDatasetFinders(std::function<db::Dataset*(const QString&)> before,
                           std::function<db::Dataset*(const QString&)> after);

    // A template value completed: "\" is a separator, a name without a folder
    // is in the printout folder, and a file not found as written is looked
    // for without regard to case.
    QString CompleteTemplate(const QString& value) const;
    QString GetPrintSeriesTemplate(const QString& series, const QString& column, const QString& defaultValue);
    // The template of a product for "DetailedQuotation", "TechnicalData" or
    // "Curve", completed; the products dataset stands on the product.
    QString ProductTemplate(const QString& kindKey, db::Dataset& product);

    bool PrintReport(const QString& file, bool preview);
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
    db::Dataset* findDataset(const QString& name) const;
    bool projectHasRecords() const;
    void runProducts(bool preview, const QString& kindKey, const QStringList& ids);

    TFormData& m_data;
    PrintoutHost& m_host;
    std::function<db::Dataset*(const QString&)> m_before, m_after;
    bool m_stopped = false;
    QStringList m_failures;
};

// Where a finished report or a document prints: the template's own printer
// when it keeps one and does not defer to the program's printer set-up,
// otherwise the queue, paper and copies of "Printer settings".
report::PrintOptions PrintOptionsFor(const report::ReportTemplate* templ);

// Quotes a value for a filter text: 'it''s'.
QString filterQuote(const QString& value);

} // namespace kiro::output
