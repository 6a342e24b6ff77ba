#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QList>
#include <QStringList>

#include <utility>

#include <functional>

namespace kiro {
struct PrintoutSettings;
namespace db {
class Dataset;
}
namespace report {
struct BandInstance;
}
} // namespace kiro

// What the printouts' templates read besides the tables themselves: the
// prepared rich-text memo fields of products and accessories, the page
// counter and the two functions the program registers with the report
// engine, and the band hook that puts a product's curves into its images.
namespace kiro::output {

// "Label: value, Label: value" as rich text (Qt's HTML subset): the font
// and size of the printout settings, labels and values in their own
// styles, the separators plain. Labels and values are text, never markup.
// Both lists are trimmed in place and the longer one's surplus is ignored.
QString BuildRTFList(QStringList& labels, QStringList& values, const PrintoutSettings& settings);

// The lists of the prepared fields, as rich text, from the rows of their
// detail datasets.
QString SelectionList(db::Dataset& owner);
QString TechDataList(db::Dataset& techData);
QString ProdDocsList(db::Dataset& documents);
QString PricesList(db::Dataset& prices, db::Dataset& addCosts, bool includeAddCosts);
QString PartList(db::Dataset& parts);
// Writes fields of the owner's current record: edit, assign, post (cancelled on failure).
void StoreFields(db::Dataset& owner, const QList<std::pair<QString, QString>>& fields);

// Each preparation writes its field of the owner record (edit, assign,
// post). The detail rows are read in their order; the detail datasets stay
// on their rows. Throws what the storage engine throws.
void PrepSelection(db::Dataset& owner);
void PrepTechData(db::Dataset& techData, db::Dataset& product);
void PrepProdDocs(db::Dataset& documents, db::Dataset& product);
void PrepPrices(db::Dataset& prices, db::Dataset& product, db::Dataset& addCosts, bool includeAddCosts);
void PrepPartList(db::Dataset& parts, db::Dataset& owner);

// The page counter of HM_PageNo: 0 after ResetPageNo.
void ResetPageNo();
int PageNo();

// Registers HM_Locate and HM_PageNo with the report engine's registry.
// `showMessage` shows HM_Locate's own messages (a run shows each once).
void RegisterReportFunctions();

// The band hook: every image of the band named after a blob field of
// `products` shows the current product's metafile curve (as `loader` draws
// it); an empty field makes the image blank, a blob of another kind or one
// the loader cannot draw keeps the design-time picture.
void DlgDesignerBandBeforePrint(report::BandInstance& band, db::Dataset& products,
                                const std::function<QImage(const QByteArray&)>& loader);

} // namespace kiro::output
