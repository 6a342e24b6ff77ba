/*
 * Moves one product's or accessory's configuration between the project database and the
 * configurator m_cfg. InitPDB reads the selected item row, its parts and its sibling accessory
 * codes, opens the product database directory if another one is open, and loads all of it into the
 * configurator. UpdatePDB asks the configurator how complete the configuration is and picks the
 * store flags. storePDB then runs storeSteps inside one project transaction and re-reads the
 * grids' tables when any step throws. The byte-block helpers turn group codes and OK-value masks
 * into the fixed-size blobs that item rows hold, and back. The create methods append a new row and
 * load it through InitPDB, so the configurator then works on the row just made.
 */
#include "pdb/Store.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/CatalogueItems.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/QuietWalk.h"
#include "db/Query.h"

#include <QLocale>
#include "pdb/DataPDB.h"
#include "pdb/PDB.h"
#include "pdb/ProductData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstring>

namespace kiro::pdb {

namespace {

// Turns a Latin-1 literal into a QString; table names, field names and message keys in this file
// are built with it.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Reads a field of the dataset's current record as text, so the row read is whichever row the
// dataset is positioned on.
QString str(db::Dataset& d, const QString& field)
{
    return d.fieldByName(field).asString();
}

// Writes a field of the current record; every caller first puts the dataset in append or edit
// state with append() or edit().
void set(db::Dataset& d, const QString& field, const QVariant& value)
{
    d.fieldByName(field).setValue(value);
}

// A list "as text" is its lines joined with CR LF; a memo read back is split
// at any line end. An empty memo is no lines, not one empty line.
QString joinLines(const QStringList& lines)
{
    return lines.join(s("\r\n"));
}

QStringList splitLines(const QString& text)
{
    // Without this check, split would return a list holding one empty string, which is one empty
    // line rather than none.
    if (text.isEmpty())
        return {};
    // Static, so the pattern is compiled once. "\r\n" comes first in the alternation, so a CR LF
    // pair counts as one line end; for example "a\r\nb" gives two lines, not three.
    static const QRegularExpression lineEnd(s("\r\n|\n|\r"));
    return text.split(lineEnd);
}

QString withSlash(const QString& dir)
{
    // Adds a trailing '/' so that a file name can be appended. An empty directory stays empty
    // rather than becoming "/", and "data/pdb" becomes "data/pdb/".
    return dir.isEmpty() || dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

bool samePath(const QString& a, const QString& b)
{
    // Compares the paths after cleanPath, so "a/b/" and "a/./b" count as the same. The comparison
    // keeps case and does not resolve links.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// Shown through MsgOK with a fixed format: texts of the data must never be
// read as a format.
void showText(const QString& text)
{
    MsgOK(s("%s"), {text});
}

// The failure was told to the user where it happened; the store only rolls back.
struct AlreadyReported {};
// The violation entry of the product log could not be written.
struct LogNotWritten {};

// Controls of a dataset off for a walk, on again on every path.
class ControlsOff {
public:
    // Turned on again in the destructor, so an exception thrown during the walk still turns the
    // controls back on.
    explicit ControlsOff(db::Dataset& d)
        : m_d(d)
    {
        m_d.disableControls();
    }
    ~ControlsOff() { m_d.enableControls(); }
    // Not copyable, because a copy would turn the controls on a second time.
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    db::Dataset& m_d;
};

// Hides the progress display on every way out of storePDB, including early returns and exceptions;
// the catch blocks also call HideProgress themselves, before their message boxes.
struct ProgressHidden {
    ~ProgressHidden() { HideProgress(); }
};

// Delphi's day numbers: day 0 is 30 December 1899.
QDateTime fromDayNumber(qint64 day)
{
    // Only whole days come in, and the time is always set to midnight; day 1 is the day after day
    // 0.
    return QDateTime(QDate(1899, 12, 30).addDays(day), QTime(0, 0));
}

} // namespace

// --- byte blocks ---------------------------------------------------------------------------

QByteArray groupCodesToBytes(const GroupSets& sets)
{
    // Each position p from 1 to kMaxPositions gets one kGroupSetBytes slice at offset
    // (p-1)*kGroupSetBytes, so position 3 starts at 2*kGroupSetBytes. Index 0 of sets is never
    // written, and any bytes after the last slice stay zero.
    QByteArray out(kGroupCodesBytes, '\0');
    for (int p = 1; p <= kMaxPositions; ++p) {
        const std::array<std::uint8_t, 13> b = sets[std::size_t(p)].toBytes();
        std::memcpy(out.data() + (p - 1) * kGroupSetBytes, b.data(), kGroupSetBytes);
    }
    return out;
}

GroupSets groupCodesFromBytes(const QByteArray& bytes)
{
    // A short or empty blob is copied into a zero-filled block of full size, so no read goes past
    // its end and positions it does not reach are read from zero bytes. Bytes beyond
    // kGroupCodesBytes are ignored.
    QByteArray block(kGroupCodesBytes, '\0');
    std::memcpy(block.data(), bytes.constData(), std::size_t(std::min<qsizetype>(bytes.size(), kGroupCodesBytes)));
    // Index 0 stays value-initialised, because positions are 1-based.
    GroupSets sets{};
    for (int p = 1; p <= kMaxPositions; ++p)
        sets[std::size_t(p)] = GroupSet::fromBytes(
            reinterpret_cast<const std::uint8_t*>(block.constData()) + (p - 1) * kGroupSetBytes, kGroupSetBytes);
    return sets;
}

namespace {

// Packs positions first..last, one kCharSetBytes slice each, with first at offset 0. For the range
// 6..10, position 8 lands at 2*kCharSetBytes.
QByteArray charSetsBlock(const CodeMasks& sets, int first, int last, int size)
{
    QByteArray out(size, '\0');
    for (int p = first; p <= last; ++p) {
        const std::array<std::uint8_t, 32> b = maskToCharBytes(sets[std::size_t(p)]);
        std::memcpy(out.data() + (p - first) * kCharSetBytes, b.data(), kCharSetBytes);
    }
    return out;
}

void readCharSets(const QByteArray& bytes, int first, int last, int size, CodeMasks& sets)
{
    // Pads the blob the same way as groupCodesFromBytes. Only positions first..last of sets are
    // filled and the rest are left as the caller had them, which lets okValuesFromBytes fill one
    // array from three blocks.
    QByteArray block(size, '\0');
    std::memcpy(block.data(), bytes.constData(), std::size_t(std::min<qsizetype>(bytes.size(), size)));
    for (int p = first; p <= last; ++p)
        sets[std::size_t(p)] = maskFromCharBytes(
            reinterpret_cast<const std::uint8_t*>(block.constData()) + (p - first) * kCharSetBytes, kCharSetBytes);
}

} // namespace

// Splits positions 1-16 across three blobs, matching the three SelectionOkValues columns that
// InitPDB reads and storeSteps writes.
OkValueBlocks okValuesToBytes(const CodeMasks& sets)
{
    return {charSetsBlock(sets, 1, 5, kOkValues1to5Bytes), charSetsBlock(sets, 6, 10, kOkValues6to10Bytes),
            charSetsBlock(sets, 11, 16, kOkValues11to16Bytes)};
}

CodeMasks okValuesFromBytes(const OkValueBlocks& blocks)
{
    CodeMasks sets{};
    readCharSets(blocks.values1to5, 1, 5, kOkValues1to5Bytes, sets);
    readCharSets(blocks.values6to10, 6, 10, kOkValues6to10Bytes, sets);
    readCharSets(blocks.values11to16, 11, 16, kOkValues11to16Bytes, sets);
    return sets;
}

// --- documents -------------------------------------------------------------------------------

TEPMInfo TEPMInfo::make(const QString& name, const QString& version, const QString& description, const QDateTime& date,
                        const QString& author)
{
    // Cuts each text to its column width with left() and passes the date through unchanged. Rows
    // read from the project and fresh documents both go through it, so PDBCheckDocumentVersions
    // compares them on equal terms.
    return {name.left(kNameWidth), version.left(kVersionWidth), description.left(kDescriptionWidth), date,
            author.left(kAuthorWidth)};
}

// Reads a name=value block that follows the last "%%EOF" marker of the file. Names match without
// case. Author is cut to 50 characters and Version to 10. Returns true when at least one known
// name was seen, even if its Date value did not parse.
bool ReadPDFInfo(const QString& path, DocumentInfoBlock& info)
{
    // Cleared first, so a false return never leaves values from an earlier file.
    info = DocumentInfoBlock{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    // Only text after the final marker counts; the +5 below skips the marker's own five
    // characters.
    const qsizetype eof = data.lastIndexOf("%%EOF");
    if (eof < 0)
        return false;
    const QString block = QString::fromLatin1(data.mid(eof + 5)).trimmed();
    if (block.isEmpty())
        return false;
    bool any = false;
    for (const QString& line : splitLines(block)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq < 0 means the line has no '=', and eq == 0 means the name is empty; both kinds of
        // line are skipped.
        if (eq <= 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (name.compare(s("Author"), Qt::CaseInsensitive) == 0) {
            info.Author = value.left(50);
            any = true;
        } else if (name.compare(s("Version"), Qt::CaseInsensitive) == 0) {
            info.Version = value.left(10);
            any = true;
        } else if (name.compare(s("Date"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            // Only a positive whole number sets the date. Zero, a negative number or text leaves
            // Date invalid, yet the name still counts as seen.
            const qint64 day = value.toLongLong(&ok);
            if (ok && day > 0)
                info.Date = fromDayNumber(day);
            any = true;
        }
    }
    return any;
}

// Fields are separated by tabs: the kind, then six texts, and missing fields come back empty from
// value(). A kind that is not a number, or lies outside Spare..PDB, rejects the line. Only the
// kind and the last field are trimmed.
std::optional<QuickProductLine> QuickProductLine::parse(const QString& line)
{
    const QStringList f = line.split(QLatin1Char('\t'));
    bool ok = false;
    const int kind = f.value(0).trimmed().toInt(&ok);
    if (!ok || kind < Spare || kind > PDB)
        return std::nullopt;
    return QuickProductLine{kind, f.value(1), f.value(2), f.value(3), f.value(4), f.value(5), f.value(6).trimmed()};
}

PDBStoreHost::~PDBStoreHost() = default;

// --- the store ---------------------------------------------------------------------------------

PDBStore::PDBStore(TFormData& data, TFormDataPDB& dataPDB, PDBConfigurator& configurator, PDBStoreHost& host)
    : m_data(data)
    , m_dataPDB(dataPDB)
    , m_cfg(configurator)
    , m_host(host)
    , m_readInfo(&ReadPDFInfo)
{}

// Looks the table up by name on every call, so the store keeps no dataset of its own; tables that
// may be absent are looked up with findTable instead.
db::Dataset& PDBStore::t(const char* name) const
{
    return m_data.table(s(name));
}

// The product row's Complex flag chooses between the two configured directories. The result ends
// in '/' unless it is empty.
QString PDBStore::directoryFor(bool complex)
{
    const DatabaseSettings& dirs = settings().databases();
    return withSlash(complex ? dirs.ExtComplex : dirs.PDB);
}

// --- loading --------------------------------------------------------------------------------

bool PDBStore::InitPDB(bool accessory, bool live)
{
    // The tab is shown even when the method returns false because rows are missing.
    m_host.showPDBTab();
    db::Dataset& products = t("TableProducts");
    db::Dataset& accessories = t("TableAccessories");
    // A product row is always needed: an accessory takes its parent's code and series as pumpCode
    // and pumpSeries, and the directory is chosen from the product.
    if (!products.isActive() || products.isEmpty())
        return false;
    if (accessory && (!accessories.isActive() || accessories.isEmpty()))
        return false;

    StoredItem item;
    item.isAcc = accessory;
    item.pumpCode = str(products, s("ProductCode"));
    item.pumpSeries = str(products, s("ProductSeries"));
    // rec is the row whose configuration is loaded. The product row still supplies pumpCode,
    // pumpSeries and the choice of directory.
    db::Dataset& rec = accessory ? accessories : products;
    item.productionCentre = str(rec, s("TechDataProductCentre"));
    item.series = str(rec, s("ProductSeries"));
    item.name = str(rec, s("Name"));
    item.code = str(rec, s("ProductCode"));
    item.codeValid = str(rec, s("ProductCodeValid"));
    item.userLocks = str(rec, s("UserLocks"));
    item.cls = str(rec, s("Class"));
    item.selectionClasses = str(rec, s("SelectionClasses"));
    item.selectionTypes = str(rec, s("SelectionTypes"));
    // Only products carry TORVA_Locks; storeSteps writes an accessory's equivalent value to
    // DependentFilterCode.
    if (!accessory)
        item.torvaLocks = str(rec, s("TORVA_Locks"));
    item.groupCodes = groupCodesFromBytes(rec.fieldByName(s("GroupCodes")).asBytes());
    item.okValues = okValuesFromBytes({rec.fieldByName(s("SelectionOkValues1to5")).asBytes(),
                                       rec.fieldByName(s("SelectionOkValues6to10")).asBytes(),
                                       rec.fieldByName(s("SelectionOkValues11to16")).asBytes()});
    item.selections = splitLines(str(rec, s("Selections")));
    item.selInfo = splitLines(str(rec, s("SelectionInfo")));
    item.headers = splitLines(str(rec, s("Headers")));
    // A null GroupN field is kept as an empty string, distinct from a stored 0. groups ends up
    // with kMaxPositions more entries, with position p at index p-1.
    for (int p = 1; p <= kMaxPositions; ++p) {
        db::Field g = rec.fieldByName(s("Group") + QString::number(p));
        item.groups << (g.isNull() ? QString() : g.asString());
    }
    item.pdbVer = str(rec, s("PDBVer"));
    item.dbVer = str(rec, s("DBVer"));
    const QString itemID = str(rec, s("ID"));

    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    {
        // Physical order is the order the parts were stored in.
        const QString partsTable = accessory ? s("AccParts") : s("ProdParts");
        const QString marker = accessory ? s("Xpart") : s("XPart");
        // partNumbers is a flat list of seven strings per part in column order, the same layout
        // storeSteps reads back from PDBGetPartList. The marker column is spelled differently in
        // the two tables, so it is quoted and passed in like the table name.
        db::Query q(projects, s("SELECT PartNo, Name, Class, ItemNumber, Comment, %1, Added FROM %2 WHERE ParentID = "
                                ":id ORDER BY rowid")
                                  .arg(projects.quote(marker), projects.quote(partsTable)));
        q.bindValue(s("id"), itemID);
        for (q.open(); !q.eof(); q.next())
            for (int c = 0; c < 7; ++c)
                item.partNumbers << q.field(c).asString();
    }
    if (accessory) {
        // accDepCodes gets the codes of the product's other accessories in their Order, leaving
        // out the accessory being loaded.
        db::Query q(projects, s("SELECT ProductCode FROM Accessories WHERE ProductID = :product AND ID <> :id "
                                "ORDER BY \"Order\""));
        q.bindValue(s("product"), str(products, s("ID")));
        q.bindValue(s("id"), itemID);
        for (q.open(); !q.eof(); q.next())
            item.accDepCodes << q.field(0).asString();
    }

    // The product database is read-only, so a directory already open is
    // not opened again: that would throw away the records the configurator
    // has read from it.
    const QString dir = directoryFor(products.fieldByName(s("Complex")).asBoolean());
    bool opened = true;
    // The directory is opened when none is open or a different one is. Either way the
    // configurator's cache is dropped, because its records came from the directory open before.
    if (!m_dataPDB.isOpen() || !samePath(m_dataPDB.PDBPath(), dir)) {
        QString version;
        // version is an out argument that is not read here; the version shown comes from
        // PDBVersion below.
        opened = m_dataPDB.OpenPDB(dir, version);
        m_cfg.invalidateCache();
    }
    // When the open failed, env still carries the intended directory, an empty version and
    // isCurrent false, so showVersions reports that directory as not current.
    PdbEnvironment env;
    env.connection = &m_dataPDB.DatabasePDB();
    env.path = opened ? m_dataPDB.PDBPath() : dir;
    env.isCurrent = opened && m_dataPDB.PDBIsCurrent();
    env.version = opened ? m_dataPDB.PDBVersion() : QString();
    env.dbVersion = opened ? m_dataPDB.PDBGetDBVersion() : QString();
    env.language = m_dataPDB.PDBLanguage();
    m_cfg.setEnvironment(env);
    item.pdbPath = env.path;
    // The pump series is passed only for an accessory; for a product it is empty.
    m_dataPDB.setSeriesContext({item.series, accessory, accessory ? item.pumpSeries : QString(), env.path});

    // The last argument is true when the directory is not current or could not be opened.
    m_host.showVersions(item.pdbVer, env.version, env.path, !env.isCurrent);
    m_cfg.PDBLoadItem(item, live);
    // The item is loaded into the configurator either way, but the buttons are enabled only after
    // a successful open.
    if (opened)
        m_host.enableButtons();
    m_host.repaint();
    return opened;
}

// --- the pending change -------------------------------------------------------------------

bool PDBStore::TabPDBCheckUpdate()
{
    // Returns true when the caller may go on: checks are suspended, nothing is modified, or the
    // user chose Yes (store) or No (discard). Cancel, or any other answer, returns false and the
    // caller stays where it is.
    if (m_checkSuspended || !m_cfg.PDBIsModified())
        return true;
    switch (MsgYesNoCancel(s("28"))) {
    case MsgCodeYes: TabPDBBtnUpdateClick(); return true;
    case MsgCodeNo: TabPDBBtnUndoClick(); return true;
    default: return false;
    }
}

void PDBStore::TabPDBBtnUndoClick()
{
    m_cfg.PDARavova(ActUndo);
    m_host.enableButtons();
}

UpdateOutcome PDBStore::TabPDBBtnUpdateClick()
{
    // In restored mode the configurator is made live first, then stored like any other update.
    if (m_cfg.restoredMode())
        m_cfg.PDARavova(ActGoLiveIfRestored);
    const UpdateOutcome outcome = UpdatePDB(false, false);
    m_host.enableButtons();
    return outcome;
}

void PDBStore::ClearConfigurator()
{
    m_cfg.PDBClearGlobalSavedVars();
    m_cfg.PDBResetState();
    m_cfg.PDBClearObjects();
}

// --- judging -------------------------------------------------------------------------------

UpdateOutcome PDBStore::UpdatePDB(bool silent, bool noDialog)
{
    // PDBCheckComplete returns the result code and sets state. A non-zero state shows the
    // part-list dialog first, unless noDialog is set; dismissing the dialog stores nothing.
    int state = 0;
    const int result = m_cfg.PDBCheckComplete(state);
    if (state != 0 && !noDialog && !m_host.showPartListDialog(state))
        return UpdateOutcome::NotStored;
    m_host.repaint();

    // Result 0 stores as complete. Result 1 stores as incomplete, after a confirmation unless
    // silent. Results 2 and 3 need a confirmation and a comment, which becomes the violation log
    // entry. Any other result stores nothing.
    auto stored = [](bool ok) { return ok ? UpdateOutcome::Stored : UpdateOutcome::NotStored; };
    switch (result) {
    case 0: return stored(StorePDB(StoreFlags::updateComplete()));
    case 1:
        if (!silent && MsgYesNo(s("25")) != MsgCodeYes)
            return UpdateOutcome::NotStored;
        return stored(StorePDB(StoreFlags::updateIncomplete(silent)));
    case 2:
    case 3: {
        if (MsgYesNo(result == 2 ? s("26") : s("27")) != MsgCodeYes)
            return UpdateOutcome::NotStored;
        // Only cancelling the input box (nullopt) stops the store; an empty comment is accepted.
        const std::optional<QString> comment = m_host.inputText(MsgText(s("39")), QString());
        if (!comment)
            return UpdateOutcome::NotStored;
        // violation lives on this stack frame until storePDB returns, so passing its address is
        // enough.
        Violation violation{*comment};
        return stored(storePDB(
            result == 2 ? StoreFlags::updateTorvaChanged() : StoreFlags::updateIncompleteTorvaChanged(), &violation));
    }
    default: return UpdateOutcome::NotStored;
    }
}

// --- documents ---------------------------------------------------------------------------------

bool PDBStore::PDBCheckDocumentVersions(std::vector<TEPMInfo>& documents)
{
    // Fills documents with what the configurator lists now. Returns true when no same-named stored
    // document differs in version or date; otherwise returns the user's answer.
    documents.clear();
    std::vector<TEPMInfo> stored;
    db::Dataset& products = t("TableProducts");
    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    // Only the current product's non-external documents, in stored order, are taken as the old
    // set.
    if (products.isActive() && !products.isEmpty()) {
        db::Query q(projects, s("SELECT Name, Version, Description, Date, Author FROM ProdDocuments "
                                "WHERE ProductID = :id AND COALESCE(External, 0) = 0 ORDER BY rowid"));
        q.bindValue(s("id"), str(products, s("ID")));
        for (q.open(); !q.eof(); q.next())
            stored.push_back(TEPMInfo::make(q.field(0).asString(), q.field(1).asString(), q.field(2).asString(),
                                            q.field(3).asDateTime(), q.field(4).asString()));
    }

    QStringList pairs;
    // pairs alternates name and description; an odd trailing name is dropped by the i + 1 bound.
    m_cfg.PDBGetProductDocuments(pairs);
    db::Dataset* dov = m_data.findTable(s("TableDOV"));
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        // Version, date and author start empty and are filled only when the DOV table gives a path
        // to an existing file whose info block can be read.
        TEPMInfo doc = TEPMInfo::make(pairs[i], QString(), pairs[i + 1], QDateTime(), QString());
        if (dov && dov->isActive()) {
            // The index's rule: names without case, with or without ".pdf",
            // paths relative to the program folder.
            const QString path = DovDocumentPath(*dov, pairs[i]);
            DocumentInfoBlock info;
            // m_readInfo is the reader set in the constructor; if it is null, no file is read.
            if (!path.isEmpty() && QFileInfo(path).isFile() && m_readInfo && m_readInfo(path, info))
                doc = TEPMInfo::make(pairs[i], info.Version, pairs[i + 1], info.Date, info.Author);
        }
        documents.push_back(doc);
    }

    bool differs = false;
    // Each new document is compared with every stored document of the same name, ignoring case. A
    // new document with no stored match, or a stored one no longer listed, does not count as a
    // difference.
    for (const TEPMInfo& doc : documents) {
        for (const TEPMInfo& old : stored) {
            if (old.Name.compare(doc.Name, Qt::CaseInsensitive) != 0)
                continue;
            // Two invalid dates count as equal here, while an invalid date and a valid one differ.
            const bool sameDate = (!old.Date.isValid() && !doc.Date.isValid()) || old.Date == doc.Date;
            if (old.Version.compare(doc.Version, Qt::CaseInsensitive) != 0 || !sameDate)
                differs = true;
        }
    }
    if (!differs)
        return true;
    return MsgYesNo(s("The DOV-version stored in the project differs from the one used\nContinue?")) == MsgCodeYes;
}

// --- technical data ------------------------------------------------------------------------------

namespace {

// The table and owner-key column for technical data: products and accessories keep their rows in
// separate tables of the same shape.
struct TechTarget {
    QString table;
    QString owner;
};

TechTarget techTarget(bool accessory)
{
    return accessory ? TechTarget{s("AccTechData"), s("AccessoryID")} : TechTarget{s("ProdTechData"), s("ProductID")};
}

// Maps property to unit. If a property has several rows, the last one read wins, because insert
// replaces.
QHash<QString, QString> unitsOfProperties(db::Connection& system)
{
    QHash<QString, QString> units;
    db::Query q(system, s("SELECT Property, Unit FROM UnitTypes"));
    for (q.open(); !q.eof(); q.next())
        units.insert(q.field(0).asString(), q.field(1).asString());
    return units;
}

// Properties of a series with the code position that gives their value.
QList<std::pair<QString, int>> propertiesOf(db::Connection& system, const QString& series)
{
    QList<std::pair<QString, int>> props;
    // Properties come back sorted by name, so rows are inserted and updated in that order.
    db::Query q(system, s("SELECT Property, PDB FROM TechData WHERE Series = :series ORDER BY Property"));
    q.bindValue(s("series"), series);
    for (q.open(); !q.eof(); q.next())
        props.append({q.field(0).asString(), q.field(1).asInteger()});
    return props;
}

// An owner's technical data row of one property (the first, as a lookup by
// property finds it).
struct TechRow {
    QString id;
    QString unit;
    QString oldUnit;
};

// The owner's rows read at once, not one query per property: on a server
// every query is a round trip.
QHash<QString, TechRow> techRowsOf(db::Connection& projects, const TechTarget& target, const QString& ownerID)
{
    QHash<QString, TechRow> rows;
    db::Query q(projects, s("SELECT ID, Property, Unit, OldUnit FROM %1 WHERE %2 = :owner ORDER BY rowid")
                              .arg(projects.quote(target.table), projects.quote(target.owner)));
    q.bindValue(s("owner"), ownerID);
    for (q.open(); !q.eof(); q.next()) {
        const QString property = q.field(1).asString();
        // Later rows of the same property are skipped, so the updates in this file only ever touch
        // the first row.
        if (!rows.contains(property))
            rows.insert(property, {q.field(0).asString(), q.field(2).asString(), q.field(3).asString()});
    }
    return rows;
}

} // namespace

// The technical data are written with statements rather than through the
// grid's tables: the tables' edit rules log every changed value as a user's
// change and guard TORVA's values, which a store must not trip.
void PDBStore::TechDataForSeries(const QString& series, bool accessory)
{
    // The owner is the current row of the products or accessories table; the work is done by the
    // free function below.
    db::Dataset& owner = accessory ? t("TableAccessories") : t("TableProducts");
    pdb::TechDataForSeries(m_data, series, str(owner, s("ID")), accessory);
}

// Gives the owner a technical data row for each property of the series, with the unit the system
// database gives now. New rows get Show from the project setting, User 0 and the same unit in Unit
// and OldUnit. Existing rows are updated only when their units differ from the target.
void TechDataForSeries(TFormData& data, const QString& series, const QString& ownerID, bool accessory)
{
    db::Connection& projects = data.database(s("DatabaseProjects"));
    db::Connection& system = data.database(s("DatabaseSystem"));
    const TechTarget target = techTarget(accessory);
    const QHash<QString, QString> units = unitsOfProperties(system);
    const bool show = !settings().project().HideTechData;
    QHash<QString, TechRow> rows = techRowsOf(projects, target, ownerID);
    for (const auto& [property, pos] : propertiesOf(system, series)) {
        (void)pos;
        // A property missing from UnitTypes gets an empty unit.
        const QString unit = units.value(property);
        const auto found = rows.find(property);
        if (found == rows.end()) {
            db::Query add(projects, s("INSERT INTO %1 (ID, %2, Property, Show, \"User\", Unit, OldUnit) "
                                      "VALUES (:id, :owner, :property, :show, 0, :unit, :unit)")
                                        .arg(projects.quote(target.table), projects.quote(target.owner)));
            const QString id = TFormData::SetUniqueID();
            add.bindValue(s("id"), id);
            add.bindValue(s("owner"), ownerID);
            add.bindValue(s("property"), property);
            add.bindValue(s("show"), show);
            add.bindValue(s("unit"), unit);
            add.execSql();
            // Recorded so that a property listed twice in TechData is not inserted twice.
            rows.insert(property, {id, unit, unit});
            continue;
        }
        // The unit the row had is kept as its old unit; a row that has both
        // already is left as it is.
        const QString old = found->unit.isEmpty() ? unit : found->unit;
        if (found->unit == unit && found->oldUnit == old)
            continue;
        db::Query upd(projects,
                      s("UPDATE %1 SET Unit = :unit, OldUnit = :old WHERE ID = :id").arg(projects.quote(target.table)));
        upd.bindValue(s("unit"), unit);
        upd.bindValue(s("old"), old);
        upd.bindValue(s("id"), found->id);
        upd.execSql();
        // Kept in step with the database in case the same property comes up again in this loop.
        found->unit = unit;
        found->oldUnit = old;
    }
}

// For each property, the code character at the property's position is matched against the
// configurator's selection infos for that position's current group, and the matching text becomes
// Value. For example, a property at position 3 and code "AB7" use the character '7'.
void PDBStore::TechDataFromPDB(const QString& series, const QString& code, bool accessory)
{
    db::Dataset& owner = accessory ? t("TableAccessories") : t("TableProducts");
    const QString ownerID = str(owner, s("ID"));
    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    db::Connection& system = m_data.database(s("DatabaseSystem"));
    const TechTarget target = techTarget(accessory);
    const QHash<QString, QString> units = unitsOfProperties(system);
    const bool show = !settings().project().HideTechData;
    const int positions = m_cfg.positionCount();
    QHash<QString, TechRow> rows = techRowsOf(projects, target, ownerID);
    for (const auto& [property, p] : propertiesOf(system, series)) {
        // Properties with a position below 1, or beyond the configurator's positions, are left
        // untouched.
        if (p < 1 || p > positions)
            continue;
        // A code shorter than the position reads as '?'; Value then stays empty unless some
        // selection info has the code '?'.
        const QChar c = p <= code.size() ? code.at(p - 1) : QChar(u'?');
        QString value;
        for (const SelInfo& si : m_cfg.selInfos(p)) {
            if (si.code == c && si.group == m_cfg.currentGroup(p)) {
                value = si.text;
                break;
            }
        }
        // An owner with no row for the property gets one first. Unlike TechDataForSeries, the new
        // row's unit is set only by the update below, which sets Unit and leaves OldUnit alone.
        QString id = rows.value(property).id;
        if (id.isEmpty()) {
            id = TFormData::SetUniqueID();
            db::Query add(projects, s("INSERT INTO %1 (ID, %2, Property, Show, \"User\") VALUES (:id, :owner, "
                                      ":property, :show, 0)")
                                        .arg(projects.quote(target.table), projects.quote(target.owner)));
            add.bindValue(s("id"), id);
            add.bindValue(s("owner"), ownerID);
            add.bindValue(s("property"), property);
            add.bindValue(s("show"), show);
            add.execSql();
            rows.insert(property, {id, QString(), QString()});
        }
        db::Query upd(projects, s("UPDATE %1 SET PDBValue = :pdbValue, Value = :value, PDB = :pdb, Unit = :unit "
                                  "WHERE ID = :id")
                                    .arg(projects.quote(target.table)));
        // PDBValue is the raw code character, Value is cut to 40 characters, and PDB records
        // whether a matching text was found.
        upd.bindValue(s("pdbValue"), QString(c));
        upd.bindValue(s("value"), value.left(40));
        upd.bindValue(s("pdb"), !value.isEmpty());
        upd.bindValue(s("unit"), units.value(property));
        upd.bindValue(s("id"), id);
        upd.execSql();
    }
}

// --- storing --------------------------------------------------------------------------------------

bool PDBStore::StorePDB(const StoreFlags& flags)
{
    return storePDB(flags, nullptr);
}

// Returns true only after the transaction has committed. Returns before the transaction leave the
// database untouched. An exception inside it leaves the transaction uncommitted, and resyncTables
// then drops the tables' pending edits and re-reads them.
bool PDBStore::storePDB(const StoreFlags& flags, const Violation* violation)
{
    const int kind = m_host.selectedNodeKind();
    // Nothing is stored when the node kind is 0; kind 4 is stored as an accessory and every other
    // kind as a product.
    if (kind == 0)
        return false;
    const bool accessory = kind == 4;
    ProgressHidden hideOnExit;
    ShowProgress(s("55"), {QString()}, 0);

    // A Default setting of 1 or 2 applies the factory or the user defaults before the parameters
    // are read; any other value applies none.
    if (flags.ApplyDefaults) {
        const int def = settings().pdb().Default;
        if (def == 1)
            m_cfg.PDARavova(ActFactoryDefault);
        else if (def == 2)
            m_cfg.PDARavova(ActUserDefault);
    }
    CurrentParams params;
    if (!m_cfg.PDBGetCurrentParams(params))
        return false;
    // An empty list of code lines is reported, and nothing is stored.
    if (params.codeParams.isEmpty()) {
        MsgOK(s("9"));
        return false;
    }
    std::vector<TEPMInfo> documents;
    // Done before the transaction opens, because it may ask the user a question.
    if (!PDBCheckDocumentVersions(documents))
        return false;

    QStringList notes;
    // torvaState is set by storeSteps and passed on only after the commit.
    bool torvaState = false;
    try {
        {
            db::Transaction transaction(m_data.database(s("DatabaseProjects")));
            // The violation entry is written inside the same transaction, so a store that fails
            // later does not leave the entry behind.
            if (violation) {
                db::Dataset& products = t("TableProducts");
                if (!m_data.AddLogEntry(2, str(products, s("Name")), s("TORVA"), violation->comment,
                                        app().currentUserName(), s("Violation"), s("Warning")))
                    throw LogNotWritten{};
            }
            // The project's totals once, when every step has written its
            // rows, rather than after each post of the item and its prices.
            m_data.withProjectTotalsDeferred(
                [&] { storeSteps(flags, accessory, params, documents, notes, torvaState); });
            transaction.commit();
        }
    } catch (const LogNotWritten&) {
        resyncTables();
        HideProgress();
        MsgOK(s("Failed to add entry to log!"));
        return false;
    } catch (const AlreadyReported&) {
        // No message here, because the failure was already shown where it happened.
        resyncTables();
        return false;
    } catch (const db::DatabaseError& e) {
        resyncTables();
        HideProgress();
        MsgOK(s("%s\n\n%s"), {MsgText(s("Could not store the configuration!")), e.message()});
        return false;
    } catch (const std::exception& e) {
        resyncTables();
        HideProgress();
        MsgOK(s("%s\n\n%s"), {MsgText(s("Could not store the configuration!")), QString::fromLocal8Bit(e.what())});
        return false;
    }

    // Shown once the write lock is given back: a box may stay open long.
    if (flags.ShowNotes && !notes.isEmpty()) {
        HideProgress();
        showText(notes.join(QLatin1Char('\n')));
    }
    // The node callbacks and the reload run only after a successful commit.
    ShowProgress(s("61"), {QString()}, 85);
    if (accessory)
        m_host.accessoryNodeStored(flags.Valid);
    else
        m_host.productNodeStored(flags.Valid, torvaState);
    // Reloads the item from the rows just stored, live, so the configurator and the tab show what
    // was stored.
    InitPDB(accessory, true);
    ShowProgress(s("61"), {QString()}, 100);
    return true;
}

// Runs inside storePDB's transaction, and every failure throws so that a partial store is rolled
// back. Order: log entry, technical data, the item row, selection comments, documents, prices,
// notes, parts, then a refresh of the technical data grids.
void PDBStore::storeSteps(const StoreFlags& flags, bool accessory, const CurrentParams& params,
                          const std::vector<TEPMInfo>& documents, QStringList& notes, bool& torvaState)
{
    db::Dataset& products = t("TableProducts");
    db::Dataset& item = accessory ? t("TableAccessories") : products;
    db::Connection& projects = m_data.database(s("DatabaseProjects"));
    if (!item.isActive() || item.isEmpty())
        throw db::DatabaseError(MsgText(s("9")));
    const QString itemID = str(item, s("ID"));
    const QStringList& code = params.codeParams;
    // code.value(i) gives an empty string past the end, so a short list stores empty fields
    // instead of failing. Index 0 is the production centre, 1 the series, 2 the name, 3
    // code-valid, 4 the code, 5 the user locks, 6 the class, 7 and 8 the selection classes and
    // types, and 9 the locks or dependent filter code.
    auto line = [&code](int i) { return code.value(i); };

    ShowProgress(s("55"), {QString()}, 10);
    m_data.AddLogEntry(accessory ? 3 : 2, line(2), s("PDB"), QString(), app().currentUserID(), s("Changed"),
                       s("Information"));

    const TechTarget tech = techTarget(accessory);
    // The stored series is compared with the new one before the row is overwritten below. On a
    // change, the item's generated technical data rows are dropped, and they are rebuilt only if
    // StoreTechData is set.
    if (str(item, s("ProductSeries")) != line(1)) {
        // Rows the user added stay with the item whatever its series.
        db::Query q(projects, s("DELETE FROM %1 WHERE %2 = :owner AND COALESCE(\"User\", 0) = 0")
                                  .arg(projects.quote(tech.table), projects.quote(tech.owner)));
        q.bindValue(s("owner"), itemID);
        q.execSql();
    }
    QString tenth;
    bool resetTorva = false;
    if (accessory) {
        tenth = line(9);
    } else if (flags.IgnoreTORVA || !products.fieldByName(s("TORVA")).asBoolean()) {
        ShowProgress(s("56"), {QString()}, 10);
        db::Query q(projects, s("UPDATE ProdTechData SET TORVA = 0 WHERE ProductID = :owner"));
        q.bindValue(s("owner"), itemID);
        q.execSql();
        resetTorva = true;
        tenth = QString(kMaxPositions, m_cfg.databaseCurrent() ? QLatin1Char('F') : QLatin1Char('T'));
        torvaState = false;
    } else {
        tenth = line(9);
        torvaState = true;
    }

    if (flags.StoreTechData) {
        ShowProgress(s("57"), {QString()}, 15);
        TechDataForSeries(line(1), accessory);
        ShowProgress(s("57"), {QString()}, 20);
        TechDataFromPDB(line(1), line(4), accessory);
    }

    ShowProgress(s("58"), {QString()}, 25);
    if (!item.edit())
        throw db::DatabaseError(MsgText(s("Could not store the configuration!")));
    set(item, s("PDBVer"), params.pdbVersion);
    set(item, s("PDBPath"), params.pdbPath);
    set(item, s("TechDataProductCentre"), line(0));
    set(item, s("ProductSeries"), line(1));
    set(item, s("Name"), line(2));
    set(item, s("ProductCodeValid"), line(3));
    set(item, s("ProductCode"), line(4));
    set(item, s("UserLocks"), line(5));
    set(item, s("Class"), line(6));
    set(item, s("SelectionClasses"), line(7));
    set(item, s("SelectionTypes"), line(8));
    set(item, s("SelectionInfo"), joinLines(params.selInfo));
    const OkValueBlocks ok = okValuesToBytes(params.selectionOkValues);
    set(item, s("SelectionOkValues1to5"), ok.values1to5);
    set(item, s("SelectionOkValues6to10"), ok.values6to10);
    set(item, s("SelectionOkValues11to16"), ok.values11to16);
    set(item, accessory ? s("DependentFilterCode") : s("TORVA_Locks"), tenth);
    set(item, s("GroupCodes"), groupCodesToBytes(params.groupCodes));
    set(item, s("PDB"), flags.Valid);
    // Only the reset path writes TORVA; otherwise the product's flag stays as it was.
    if (resetTorva)
        set(item, s("TORVA"), false);

    QStringList comments;
    m_cfg.PDBGetProductComments(comments);
    set(item, s("TechDataSelComm"), joinLines(comments));
    // The HeaderN, SelectionN and GroupN columns exist for positions 1..kMaxPositions, and extra
    // entries go only into the joined memo. GroupN stores the number parsed from the trimmed text,
    // or 0 when it is not a number.
    for (int n = 0; n < params.headerParams.size() && n < kMaxPositions; ++n)
        set(item, s("Header") + QString::number(n + 1), params.headerParams[n]);
    set(item, s("Headers"), joinLines(params.headerParams));
    for (int n = 0; n < params.selParams.size() && n < kMaxPositions; ++n)
        set(item, s("Selection") + QString::number(n + 1), params.selParams[n]);
    set(item, s("Selections"), joinLines(params.selParams));
    for (int n = 0; n < params.selectionGroups.size() && n < kMaxPositions; ++n)
        set(item, s("Group") + QString::number(n + 1), params.selectionGroups[n].trimmed().toInt());
    // Only products carry the project's commission.
    if (!accessory) {
        db::Dataset& project = t("TableProjects");
        set(item, s("TotalPriceComm"), project.fieldByName(s("Commission")).asFloat());
    }
    // The accessory is posted here as well: its price rows take its flags
    // from the posted row.
    if (!item.post())
        throw db::DatabaseError(MsgText(s("Could not store the configuration!")));

    {
        // Selection comments are replaced as a whole: every row is deleted, then one row is
        // appended per comment, in the configurator's order.
        db::Dataset& rows = accessory ? t("TableAccSelComm") : t("TableProdSelComm");
        ControlsOff off(rows);
        rows.first();
        while (!rows.isEmpty())
            rows.deleteRecord();
        for (const QString& comment : std::as_const(comments)) {
            rows.append();
            set(rows, s("Comment"), comment);
            rows.post();
        }
    }

    // Documents are stored only for products.
    if (flags.StoreDocuments && !accessory) {
        ShowProgress(s("59"), {QString()}, 30);
        db::Dataset& docs = t("TableProdDocuments");
        ControlsOff off(docs);
        // External documents were added by the user and stay.
        docs.first();
        // External rows are stepped over with next(); any other row is deleted without an explicit
        // move, and the loop ends at eof.
        while (!docs.eof()) {
            if (docs.fieldByName(s("External")).asBoolean())
                docs.next();
            else
                docs.deleteRecord();
        }
        ShowProgress(s("59"), {QString()}, 35);
        for (const TEPMInfo& doc : documents) {
            docs.append();
            set(docs, s("Name"), doc.Name);
            set(docs, s("Version"), doc.Version);
            set(docs, s("Description"), doc.Description);
            // With an invalid date, the Date column is left as the new row has it.
            if (doc.Date.isValid())
                set(docs, s("Date"), doc.Date);
            set(docs, s("Author"), doc.Author);
            docs.post();
        }
        ShowProgress(s("59"), {QString()}, 45);
    }

    if (flags.UpdatePrices) {
        // items may be nullopt or an empty list; in both cases hasItems is false.
        const std::optional<QList<TFormData::PriceItem>> items = configuratorPriceItems(m_cfg);
        const bool hasItems = items && !items->isEmpty();
        const bool ok = m_data.UpdatePrice(accessory, [&items] { return items; });
        // Without prices the data module has said so and the rest is stored;
        // a failure while writing them takes the whole store back.
        if (hasItems && !ok)
            throw AlreadyReported{};
    }

    // Notes are only collected here; storePDB shows them after the commit.
    if (flags.ShowNotes)
        m_cfg.PDBGetProductNotes(notes);

    if (flags.StoreParts) {
        QStringList parts;
        // A false return leaves the stored parts as they were.
        if (m_cfg.PDBGetPartList(parts)) {
            db::Dataset& rows = accessory ? t("TableAccParts") : t("TableProdParts");
            const QString marker = accessory ? s("Xpart") : s("XPart");
            ControlsOff off(rows);
            rows.first();
            while (!rows.isEmpty())
                rows.deleteRecord();
            // Seven strings make one part, and a trailing incomplete group is dropped by the i + 6
            // bound; 15 strings, for example, give two parts.
            for (int i = 0; i + 6 < parts.size(); i += 7) {
                rows.append();
                set(rows, s("PartNo"), parts[i]);
                set(rows, s("Name"), parts[i + 1]);
                set(rows, s("Class"), parts[i + 2]);
                set(rows, s("ItemNumber"), parts[i + 3]);
                set(rows, s("Comment"), parts[i + 4]);
                set(rows, marker, parts[i + 5]);
                set(rows, s("Added"), parts[i + 6]);
                rows.post();
            }
        }
    }

    // Technical data were written by statements: the grid's tables re-read.
    for (const char* name : {"TableProdTechData", "TableAccTechData"}) {
        db::Dataset& d = t(name);
        if (d.isActive())
            d.refresh();
    }
}

void PDBStore::resyncTables()
{
    // Masters first, so that a detail re-reads for the row its master is on.
    for (const char* name :
         {"TableProjects", "TableProducts", "TableAccessories", "TableProdLog", "TableAccLog", "TableProdPrices",
          "TableAccPrices", "TableAddCosts", "TableProdDocuments", "TableProdParts", "TableAccParts",
          "TableProdSelComm", "TableAccSelComm", "TableProdTechData", "TableAccTechData"}) {
        db::Dataset* d = m_data.findTable(s(name));
        if (!d || !d->isActive())
            continue;
        try {
            // cancel drops an insert or edit that the failed step left pending, so that refresh
            // re-reads clean rows.
            d->cancel();
            d->refresh();
        } catch (const db::DatabaseError&) {
            // The failure being reported matters more than this one.
        }
    }
}

// --- creating items -------------------------------------------------------------------------------

QString PDBStore::CreateProductPDB(bool complex)
{
    // Returns the new product's ID, or an empty string when nothing was created.
    if (m_host.selectedNodeKind() == 0 || !m_host.hasProductsGroup())
        return QString();
    db::Dataset& projects = t("TableProjects");
    db::Dataset& products = t("TableProducts");
    if (!projects.isActive() || projects.isEmpty() || !products.isActive())
        return QString();
    const ProjectSettings& opt = settings().project();
    QString id;
    try {
        db::Transaction transaction(m_data.database(s("DatabaseProjects")));
        // Order and Tag are one past the current row count: three rows give 4.
        const int n = products.recordCount() + 1;
        const QString currency = str(projects, s("ProjCurrency"));
        products.append();
        set(products, s("Tag"), QString::number(n));
        set(products, s("Order"), n);
        set(products, s("Name"), s("New product"));
        set(products, s("Description"), QString());
        set(products, s("ProdCurrency"), currency);
        set(products, s("TotalCurrency"), currency);
        set(products, s("Qty"), 1);
        set(products, s("PDB"), false);
        set(products, s("TORVA"), false);
        set(products, s("External"), false);
        set(products, s("Show"), !opt.HidePrices);
        set(products, s("AddOption"), opt.AddOption);
        set(products, s("Complex"), complex);
        products.post();
        id = str(products, s("ID"));
        // Runs inside the transaction, so a failure here also removes the new row.
        if (opt.PrevProdUse)
            kiro::GetPreviousMarkInfo(m_data, id);
        transaction.commit();
    } catch (const db::DatabaseError& e) {
        resyncTables();
        MsgOK(s("%s\n\n%s"), {MsgText(s("Could not create the product!")), e.message()});
        return QString();
    }
    // InitPDB loads the products table's current row as a product, live.
    m_host.productCreated(id);
    InitPDB(false, true);
    return id;
}

// When the tab is active, a pending change is settled first, and Cancel creates nothing. Products
// made this way are never complex.
QString PDBStore::ProjectNewProductPDB(bool tabActive)
{
    if (tabActive && !TabPDBCheckUpdate())
        return QString();
    return CreateProductPDB(false);
}

QString PDBStore::CreateAccessoryPDB(const QString& code)
{
    const int kind = m_host.selectedNodeKind();
    // Only the listed node kinds allow an accessory; any other kind gets a message and no row.
    if (kind != 2 && kind != 4 && kind != 5 && kind != 104 && kind != 105) {
        MsgOK(s("Select a product (or details accessory, document etc of a product) in the project tree before "
                "creating an accessory!"));
        return QString();
    }
    if (!m_host.hasAccessoriesGroup())
        return QString();
    db::Dataset& products = t("TableProducts");
    db::Dataset& accessories = t("TableAccessories");
    if (!products.isActive() || products.isEmpty() || !accessories.isActive())
        return QString();
    QString id;
    // Unlike products, no transaction is used: on failure only the pending append is cancelled.
    try {
        const int n = accessories.recordCount() + 1;
        accessories.append();
        set(accessories, s("Name"), s("New accessory"));
        set(accessories, s("Tag"), QString::number(n));
        set(accessories, s("Order"), n);
        set(accessories, s("PDB"), false);
        set(accessories, s("ProductCode"), code);
        set(accessories, s("AddOption"), settings().project().AddOption);
        set(accessories, s("Qty"), 1);
        accessories.post();
        id = str(accessories, s("ID"));
    } catch (const db::DatabaseError& e) {
        try {
            // A cancel that also fails is ignored, so that the original error is the one reported.
            accessories.cancel();
        } catch (const db::DatabaseError&) {
        }
        MsgOK(s("%s\n\n%s"), {MsgText(s("Could not create the accessory!")), e.message()});
        return QString();
    }
    m_host.accessoryCreated(id);
    InitPDB(true, true);
    return id;
}

int PDBStore::TabPDBBtnAccessoriesClick()
{
    // The tree selection is remembered before the accessories are created and restored after them.
    m_host.rememberSelection();
    QStringList texts;
    QStringList codes;
    m_cfg.PDBGetAccessories(texts, codes);
    const std::optional<QList<int>> ticked = m_host.chooseAccessories(texts);
    int created = 0;
    if (ticked) {
        // The codes are taken before the first accessory is created: that
        // loads the new accessory into the configurator.
        QStringList chosen;
        // Indices outside codes are ignored.
        for (int i : *ticked)
            if (i >= 0 && i < codes.size())
                chosen << codes[i];
        const ProgressBatch progress;
        for (const QString& code : std::as_const(chosen)) {
            // Stops at the first accessory that could not be created, and the ones made before
            // stay. Each is stored silently without the part-list dialog, and created counts
            // accessories made, whatever their store result.
            if (CreateAccessoryPDB(code).isEmpty())
                break;
            UpdatePDB(true, true);
            ++created;
        }
    }
    m_host.restoreSelection();
    return created;
}

// Returns the IDs of the items created, in line order. Stops at the first failure and keeps the
// items made before it.
QStringList PDBStore::CreateQuickProducts(const QList<QuickProductLine>& lines, bool documents, bool techData)
{
    QStringList created;
    if (lines.isEmpty() || m_host.selectedNodeKind() == 0 || !m_host.hasProductsGroup())
        return created;
    db::Dataset& projects = t("TableProjects");
    db::Dataset& products = t("TableProducts");
    if (!projects.isActive() || projects.isEmpty() || !products.isActive())
        return created;
    const ProjectSettings& opt = settings().project();
    // The price the dialog showed, as the product's one price row.
    auto addDialogPrice = [this](const QuickProductLine& line) {
        db::Dataset& prices = t("TableProdPrices");
        prices.append();
        set(prices, s("Description"), line.description);
        set(prices, s("ListPrice"), line.price);
        set(prices, s("ListCurrency"), line.currency);
        set(prices, s("NetCurrency"), line.currency);
        prices.post();
    };
    // The pages would be laid out for every product only to be laid out
    // again for the next one; the user sees the last.
    m_host.beginItemBatch();
    // The guard ends the batch on every way out, including an exception.
    const auto batchEnd = qScopeGuard([this] { m_host.endItemBatch(); });
    const ProgressBatch progress;
    // Every field set on a new row and every step of its store would redraw
    // the project's grids and fields; they are told once, at the end.
    const db::QuietWalk quiet{&projects};
    for (const QuickProductLine& line : lines) {
        if (line.kind != QuickProductLine::PDB) {
            // A catalogue article becomes what picking it from its catalogue makes.
            CatalogueItem item;
            item.spare = line.kind == QuickProductLine::Spare;
            item.name = line.name;
            item.description = line.description;
            item.supplier = line.supplier;
            // The C locale reads the price text with '.' as the decimal point, whatever the user's
            // locale; text that is not a number gives 0.
            item.price = QLocale::c().toDouble(line.price.trimmed());
            item.currency = line.currency;
            // A catalogue item that could not be created ends the batch.
            const QString id = CreateCatalogueItem(m_data, item, false);
            if (id.isEmpty())
                break;
            m_host.productCreated(id);
            created << id;
            continue;
        }
        QString id;
        try {
            db::Transaction transaction(m_data.database(s("DatabaseProjects")));
            const int n = products.recordCount() + 1;
            const QString currency = str(projects, s("ProjCurrency"));
            products.append();
            set(products, s("Order"), n);
            set(products, s("Tag"), QString::number(n));
            set(products, s("Name"), line.name);
            set(products, s("Description"), line.description);
            set(products, s("TechDataProductCentre"), line.supplier);
            set(products, s("TotalCurrency"), currency);
            set(products, s("ProdCurrency"), currency);
            set(products, s("Qty"), 1);
            set(products, s("PDB"), false);
            set(products, s("TORVA"), false);
            set(products, s("Spare"), false);
            set(products, s("External"), false);
            set(products, s("Show"), !opt.HidePrices); // as a product made on the tab
            set(products, s("AddOption"), opt.AddOption);
            products.post();
            id = str(products, s("ID"));
            if (opt.PrevProdUse)
                kiro::GetPreviousMarkInfo(m_data, id);
            transaction.commit();
        } catch (const db::DatabaseError& e) {
            resyncTables();
            MsgOK(s("%s\n\n%s"), {MsgText(s("Could not create the product!")), e.message()});
            break;
        }
        m_host.productCreated(id);
        created << id;
        // Configured and stored after the commit, in steps of its own; a failure there does not
        // stop the batch.
        storeQuickPdbProduct(line, documents, techData, addDialogPrice);
    }
    return created;
}

void PDBStore::storeQuickPdbProduct(const QuickProductLine& line, bool documents, bool techData,
                                    const std::function<void(const QuickProductLine&)>& addDialogPrice)
{
    // The code is configured as if typed on the tab and stored as "Update"
    // stores it, so that its prices carry the series' discounts and margin
    // and its parts, code and state are the configurator's own. Only the
    // documents and technical data follow the dialog's check boxes, and the
    // notes are not shown for each product of the batch.
    InitPDB(false, true);
    // InitPDB above loaded the product just created, so the article number is applied to that
    // product.
    m_cfg.setArtNrText(line.code);
    m_cfg.PDARavova(ActArticleNumber);
    if (m_cfg.code().isEmpty()) {
        // A code the product database does not know keeps the dialog's price.
        try {
            db::Transaction transaction(m_data.database(s("DatabaseProjects")));
            addDialogPrice(line);
            transaction.commit();
        } catch (const db::DatabaseError& e) {
            resyncTables();
            MsgOK(s("%s\n\n%s"), {MsgText(s("Could not create the product!")), e.message()});
            return;
        }
        // Recalculated after the price row is committed, outside the transaction.
        m_data.RecalculateProduct();
        return;
    }
    int state = 0;
    // Only result 0 counts as valid; any other result is stored as not valid, without the
    // confirmations UpdatePDB would ask for.
    bool valid = m_cfg.PDBCheckComplete(state) == 0;
    // A part to choose is chosen as on the tab; without the choice the
    // product is stored but not valid, to be finished on the tab.
    if (valid && state != 0 && !m_host.showPartListDialog(state))
        valid = false;
    // Documents and technical data follow the dialog's check boxes, and a failed store was already
    // reported by storePDB.
    StorePDB(StoreFlags::quickProduct(valid, documents, techData));
}

} // namespace kiro::pdb
