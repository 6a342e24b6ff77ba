/*
 * Tests the PDB store's byte encodings and its writing of a configured product into a project
 * database. The first tests need no database: each puts one bit into a group-code or
 * character-code set, turns it into bytes, checks where the bit landed and decodes it back. The
 * fixture tests lay out databases, open the form data and build a complex directory, then drive
 * the store through a fake tree host and a recording interaction that answers message boxes and
 * keeps every message shown. Most tests first store a product through storedProduct and then check
 * rows read back in rowid order.
 */
#include "pdb/Store.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "pdb/DataPDB.h"
#include "pdb/PDB.h"
#include "pdb/PdbGenerator.h"
#include "pdb/PdbSchema.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kiro::pdb {
namespace {

using test::RecordingInteraction;
using test::TestWorkspace;

// Converts a Latin-1 literal into a QString; every SQL text, name and code in these tests goes
// through it.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// --- the byte blocks, without any database ------------------------------------------------

struct GroupBitCase {
    int position;
    int group;
    int byte; // in the 208-byte block
    int bit;
};

// GoogleTest calls this to name a parameter case in its output, so a failure reads as "position 16
// group 103" rather than as raw bytes.
void PrintTo(const GroupBitCase& c, std::ostream* os)
{
    *os << "position " << c.position << " group " << c.group;
}

class GroupCodesBytes : public ::testing::TestWithParam<GroupBitCase> {};

TEST_P(GroupCodesBytes, PutsEachGroupAtItsBitAndReadsItBack)
{
    // The block holds 16 positions of 13 bytes each, 104 group bits per position, so group g of
    // position p sits at byte (p - 1) * 13 + g / 8, bit g % 8.
    const GroupBitCase c = GetParam();
    GroupSets sets{};
    sets[std::size_t(c.position)].add(c.group);
    const QByteArray bytes = groupCodesToBytes(sets);
    ASSERT_EQ(bytes.size(), kGroupCodesBytes);
    // Every byte but the expected one must stay zero, so a bit set at a wrong place is caught as
    // well as a missing one.
    for (int i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(std::uint8_t(bytes[i]), i == c.byte ? (1u << c.bit) : 0u) << "byte " << i;
    // The decoded sets must equal the input, so writing and reading use the same layout.
    EXPECT_EQ(groupCodesFromBytes(bytes), sets);
}

// Worked cases: position 1 group 9 gives byte 0 * 13 + 9 / 8 = 1, bit 9 % 8 = 1; position 16 group
// 103 gives byte 15 * 13 + 12 = 207, the last byte of the 208, bit 7.
INSTANTIATE_TEST_SUITE_P(Store, GroupCodesBytes,
                         ::testing::Values(GroupBitCase{1, 0, 0, 0}, GroupBitCase{1, 9, 1, 1},
                                           GroupBitCase{2, 2, 13, 2}, GroupBitCase{16, 103, 15 * 13 + 12, 7},
                                           GroupBitCase{7, 64, 6 * 13 + 8, 0}));

struct CharBitCase {
    int position;
    char code;
    int block; // 0: 1to5, 1: 6to10, 2: 11to16
    // Offset inside the chosen block, with 32 bytes per position: (position - first position of
    // the block) * 32 + code / 8.
    int byte;
};

void PrintTo(const CharBitCase& c, std::ostream* os)
{
    *os << "position " << c.position << " code " << c.code;
}

class OkValuesBytes : public ::testing::TestWithParam<CharBitCase> {};

TEST_P(OkValuesBytes, PutsEachCharacterAtItsCodeBit)
{
    const CharBitCase c = GetParam();
    CodeMasks sets{};
    // A position holds a mask of allowed characters; here it gets exactly one character's bit.
    sets[std::size_t(c.position)] = codeBit(QChar::fromLatin1(c.code));
    const OkValueBlocks blocks = okValuesToBytes(sets);
    // 160 bytes are 5 positions of 32 bytes, 256 bits, one per Latin-1 code; 192 bytes are the 6
    // positions 11 to 16.
    ASSERT_EQ(blocks.values1to5.size(), 160);
    ASSERT_EQ(blocks.values6to10.size(), 160);
    ASSERT_EQ(blocks.values11to16.size(), 192);
    const QByteArray* all[] = {&blocks.values1to5, &blocks.values6to10, &blocks.values11to16};
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < all[b]->size(); ++i) {
            // The bit inside the byte is the character code modulo 8; every byte in all three
            // blocks except the expected one must be zero.
            const unsigned expected = b == c.block && i == c.byte ? 1u << (c.code % 8) : 0u;
            EXPECT_EQ(std::uint8_t(all[b]->at(i)), expected) << "block " << b << " byte " << i;
        }
    EXPECT_EQ(okValuesFromBytes(blocks), sets);
}

// Position 5 is the last of the first block, so its byte is 4 * 32 + code / 8; position 16 is the
// sixth of the third block, so 5 * 32 + code / 8.
INSTANTIATE_TEST_SUITE_P(Store, OkValuesBytes,
                         ::testing::Values(CharBitCase{1, '0', 0, '0' / 8}, CharBitCase{5, 'Z', 0, 4 * 32 + 'Z' / 8},
                                           CharBitCase{6, 'A', 1, 'A' / 8}, CharBitCase{11, '9', 2, '9' / 8},
                                           CharBitCase{16, 'H', 2, 5 * 32 + 'H' / 8}));

TEST(StoreBlocks, AShortStoredBlockLeavesTheRestEmpty)
{
    GroupSets sets{};
    sets[1].add(2);
    sets[3].add(5);
    const QByteArray shortBlock = groupCodesToBytes(sets).left(20); // position 1 whole, 2 partly
    // Twenty bytes hold all of position 1 (bytes 0 to 12) and 7 bytes of position 2; position 3
    // would start at byte 26, so its group 5 is lost and the decoder must treat the missing bytes
    // as empty instead of failing.
    const GroupSets read = groupCodesFromBytes(shortBlock);
    EXPECT_TRUE(read[1].isOnly(2));
    EXPECT_TRUE(read[3].empty());
    // An empty stored value decodes to all-empty sets.
    EXPECT_TRUE(groupCodesFromBytes(QByteArray()).at(1).empty());
}

// --- storing into a project -----------------------------------------------------------------

// The tree as the store sees it: one selected node of a kind.
class Host : public PDBStoreHost {
public:
    // Node kind the store reads through selectedNodeKind; tests set it to 1 to take the product
    // context away, and the callbacks below move it as creating a product or accessory would.
    int kind = 2;
    QString pdbDirectoryShown;
    int selectedNodeKind() const override { return kind; }
    // Only the directory is kept, so a test can check which product database directory the store
    // asked the tree to show.
    void showVersions(const QString&, const QString&, const QString& directory, bool) override
    {
        pdbDirectoryShown = directory;
    }
    // Answer to the accessory dialog: an empty list acts as OK with nothing ticked, a list holds
    // indexes into the offered texts.
    std::optional<QList<int>> ticked;
    QStringList offered;
    int restored = 0;
    // After an accessory is created the selection is on it, which this fake reports as kind 4
    // until restoreSelection.
    void accessoryCreated(const QString&) override { kind = 4; }
    std::optional<QList<int>> chooseAccessories(const QStringList& texts) override
    {
        offered = texts;
        return ticked;
    }
    // Counts the restores so a test can check how often the store put the selection back.
    void restoreSelection() override
    {
        kind = 2;
        ++restored;
    }
    void productCreated(const QString&) override { kind = 2; }
};

// The shipped system database, the demonstration product database (and a
// copy of it as the ExtComplex directory), an empty project with one product.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Databases and settings must exist before the form data is created and its sessions
        // opened.
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        m_data.FormDataCreate();
        m_data.bindPricingHandlers();
        m_data.bindItemRuleHandlers();
        // Session, system and project databases must all open; ASSERT in SetUp stops the test at
        // once if one fails.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenProjects());
        m_pdbDir = m_ws.exeDir() + s("/PDB_1.80/");
        m_complexDir = m_ws.path("complex") + s("/");
        QDir().mkpath(m_complexDir);
        // The ExtComplex directory is built from the same sources as the shipped PDB, so complex
        // products find the same series.
        buildPdbFromSources(TestWorkspace::resourcesDir() + s("/db/PDB_1.80"), m_complexDir);
        // The store takes both directories from settings, so they are set after the form data has
        // opened its own databases.
        settings().databases().PDB = m_pdbDir;
        settings().databases().ExtComplex = m_complexDir;
        app().setCurrentUserID(s("tester"));

        // One project using EUR and an EUR currency at factor and rate 1, so prices can be
        // computed without conversion.
        db::Dataset& projects = t("TableProjects");
        projects.append();
        projects.fieldByName(s("Name")).setValue(s("Store"));
        projects.fieldByName(s("ProjCurrency")).setValue(s("EUR"));
        projects.post();
        db::Dataset& c = t("TableCurrencies");
        c.append();
        c.fieldByName(s("Name")).setValue(s("EUR"));
        c.fieldByName(s("Factor")).setValue(1);
        c.fieldByName(s("Rate")).setValue(1);
        c.post();
        // Messages raised during setup are dropped, so each test sees only what it caused.
        m_ui.clear();
    }

    // Named tables are the form data's datasets, the ones the store and screen work on, as opposed
    // to direct queries on the projects connection.
    db::Dataset& t(const char* name) { return m_data.table(s(name)); }
    db::Connection& projects() { return m_data.database(s("DatabaseProjects")); }

    // Runs a scalar query with :id bound and returns its first column as an integer.
    int count(const QString& sql, const QString& id)
    {
        db::Query q(projects(), sql);
        q.bindValue(s("id"), id);
        q.open();
        return q.field(0).asInteger();
    }

    // A new product configured from its code and stored through "Update".
    QString storedProduct(const QString& code, bool complex = false)
    {
        const QString id = m_store.CreateProductPDB(complex);
        EXPECT_FALSE(id.isEmpty());
        m_cfg.setArtNrText(code);
        m_cfg.PDARavova(ActArticleNumber);
        EXPECT_EQ(m_cfg.code().left(code.size()), code);
        EXPECT_EQ(m_store.UpdatePDB(false, true), UpdateOutcome::Stored);
        return id;
    }

    QStringList rows(const QString& table, const QString& columns, const QString& owner, const QString& id)
    {
        QStringList out;
        // Rows come back in rowid order, that is insertion order, each joined with '|', so
        // expected lists also check the order in which the store wrote them.
        db::Query q(projects(), s("SELECT %1 FROM %2 WHERE %3 = :id ORDER BY rowid").arg(columns, table, owner));
        q.bindValue(s("id"), id);
        for (q.open(); !q.eof(); q.next()) {
            QStringList cells;
            for (int i = 0; i < q.fieldCount(); ++i)
                cells << q.field(i).asString();
            out << cells.join(u'|');
        }
        return out;
    }

    // Every row of the product's tables, each prefixed with its table name, so a whole-project
    // comparison shows any row a failed store left behind or removed.
    QStringList snapshot()
    {
        QStringList all;
        for (const char* table :
             {"Products", "ProdParts", "ProdSelComm", "ProdDocuments", "ProdTechData", "DetailPrices", "ProdLog"}) {
            db::Query q(projects(), s("SELECT * FROM %1 ORDER BY rowid").arg(s(table)));
            for (q.open(); !q.eof(); q.next()) {
                QStringList cells;
                for (int i = 0; i < q.fieldCount(); ++i)
                    cells << q.field(i).asString();
                all << s(table) + u':' + cells.join(u'|');
            }
        }
        return all;
    }

    TestWorkspace m_ws;
    RecordingInteraction m_ui;
    TFormData m_data;
    TFormDataPDB m_dataPDB;
    PDBConfigurator m_cfg;
    Host m_host;
    // Members are initialised in declaration order, so the store is constructed after the data,
    // configurator and host it is given.
    PDBStore m_store{m_data, m_dataPDB, m_cfg, m_host};
    QString m_pdbDir;
    QString m_complexDir;
};

TEST_F(StoreTest, UpdateWritesTheWholeConfiguration)
{
    // The code is shorter than the 16 positions; the rest of the stored code is filled with '?'.
    const QString id = storedProduct(s("ES1ASS12A4"));
    db::Dataset& p = t("TableProducts");
    EXPECT_EQ(p.fieldByName(s("ProductCode")).asString(), s("ES1ASS12A4??????"));
    EXPECT_EQ(p.fieldByName(s("ProductCodeValid")).asString(), s("ES1.ASS-12A4"));
    EXPECT_TRUE(p.fieldByName(s("PDB")).asBoolean());
    EXPECT_EQ(p.fieldByName(s("TORVA_Locks")).asString(), QString(16, u'F'));
    EXPECT_EQ(p.fieldByName(s("GroupCodes")).asBytes().size(), 208);
    // The stored path is at most 50 characters.
    EXPECT_EQ(p.fieldByName(s("PDBPath")).asString(), m_pdbDir.left(50));

    // Part numbers come in rowid order; 06 to 08 are absent because this code yields no parts for
    // them.
    EXPECT_EQ(rows(s("ProdParts"), s("PartNo, ItemNumber"), s("ParentID"), id),
              QStringList({"01|ES-CAS-1-S", "02|ES-IMP-1-S", "03|ES-SEAL-1", "04|ZM-3.0-2P", "05|ES-FLA-ANSI",
                           "09|ES-HEAT-230"}));
    EXPECT_EQ(rows(s("ProdDocuments"), s("Name"), s("ProductID"), id),
              QStringList({"ES_IOM.pdf", "ES25_DS.pdf", "SS_PASS.pdf"}));
    EXPECT_EQ(rows(s("ProdSelComm"), s("Comment"), s("ParentID"), id).size(), 1);
    EXPECT_EQ(rows(s("ProdLog"), s("Source, Description"), s("ParentID"), id), QStringList({"PDB|Changed"}));
    EXPECT_FALSE(rows(s("DetailPrices"), s("Keyword"), s("ProductID"), id).isEmpty());
    // Position 7 gives the shaft seal; the series' other properties get rows without a value.
    QStringList seal;
    {
        // PDB holds the code of the chosen entry, Value the text written for it.
        db::Query q(projects(), s("SELECT PDBValue, Value, PDB FROM ProdTechData WHERE ProductID = :id AND Property = "
                                  "'ShaftSeal'"));
        q.bindValue(s("id"), id);
        for (q.open(); !q.eof(); q.next())
            seal << q.field(0).asString() << q.field(1).asString() << q.field(2).asString();
    }
    ASSERT_EQ(seal.size(), 3);
    EXPECT_EQ(seal[0], s("1"));
    EXPECT_FALSE(seal[1].isEmpty());
    // More than three rows, since the series' other properties are stored too.
    EXPECT_GT(count(s("SELECT COUNT(*) FROM ProdTechData WHERE ProductID = :id"), id), 3);
    // The notes of the code were shown in one box, after the store.
    EXPECT_EQ(m_ui.keys().filter(s("%s")).size(), 1);
}

TEST_F(StoreTest, LoadingAStoredItemGivesTheSameSelection)
{
    storedProduct(s("ES3BCC24P3"));
    // Positions 1 and 2 are skipped; chosen is indexed from position 3, so index p - 3.
    const QString code = m_cfg.code();
    std::vector<QChar> chosen;
    for (int p = 3; p <= m_cfg.positionCount(); ++p)
        chosen.push_back(m_cfg.row(p).chosenEntry() ? m_cfg.row(p).chosenEntry()->code : QChar());

    PDBConfigurator fresh;
    PDBStore again(m_data, m_dataPDB, fresh, m_host);
    // The item is loaded twice, as stored and live, and both must give the stored code with no
    // pending change.
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "as stored");
        ASSERT_TRUE(again.InitPDB(false, live));
        EXPECT_EQ(fresh.code(), code);
        EXPECT_FALSE(fresh.PDBIsModified());
        for (int p = 3; p <= fresh.positionCount(); ++p) {
            const ListEntry* e = fresh.row(p).chosenEntry();
            // Rows of type 'M' are left out of the entry comparison.
            if (fresh.row(p).type != u'M') {
                EXPECT_EQ(e ? e->code : QChar(), chosen[std::size_t(p - 3)]) << "position " << p;
            }
        }
    }
}

TEST_F(StoreTest, AFailedStoreLeavesTheItemAsItWas)
{
    const QString id = storedProduct(s("ES1ASS12A4"));
    // Taken after the first store, so any leftover of the failing store shows as a difference.
    const QStringList before = snapshot();
    m_cfg.setArtNrText(s("ES3BCC24P3"));
    m_cfg.PDARavova(ActArticleNumber);
    // The part rows are written late, after the record, comments, documents and prices.
    projects().exec(s("CREATE TRIGGER refuse BEFORE INSERT ON ProdParts BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    m_ui.clear();
    // The trigger aborts the part inserts; the whole store must fail, not just the parts.
    EXPECT_FALSE(m_store.StorePDB(StoreFlags::updateComplete()));
    // Record, comments, documents and prices written before the parts must be rolled back with
    // them.
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(m_ui.messages().join(u' ').contains(s("disk full")));
    // The tables show the stored item again, and the change is still pending.
    EXPECT_EQ(t("TableProducts").fieldByName(s("ProductCode")).asString(), s("ES1ASS12A4??????"));
    EXPECT_EQ(t("TableProdParts").recordCount(), 6);
    // The change made on the tab is kept, so the user can store it again once the fault is gone.
    EXPECT_TRUE(m_cfg.PDBIsModified());

    projects().exec(s("DROP TRIGGER refuse"));
    // With the trigger gone the same pending change stores and the product carries the new code.
    EXPECT_TRUE(m_store.StorePDB(StoreFlags::updateComplete()));
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM Products WHERE ID = :id AND ProductCode LIKE 'ES3BCC24P3%'"), id), 1);
}

TEST_F(StoreTest, ALongDocumentNameIsStoredCutToTwentyCharacters)
{
    {
        db::Connection pdb;
        pdb.open(m_pdbDir);
        // The row goes straight into the product database's ESDocs table; the connection closes at
        // the end of the block, before the store reads it.
        insertRows(pdb, s("ESDocs"), {"PROCENTR", "PUMPSERIE", "SORTORDER", "FROMPARTS", "NAME", "DESCR"},
                   {{"DEM", "ES", "00001", false, "ABCDEFGHIJKLMNOPQRSTUVWXY", "DOC_IOM"}});
    }
    const QString id = storedProduct(s("ES1ASS12A4"));
    // 25 characters in, the first 20 stored.
    EXPECT_TRUE(rows(s("ProdDocuments"), s("Name"), s("ProductID"), id).contains(s("ABCDEFGHIJKLMNOPQRST")));
}

TEST_F(StoreTest, AnotherSeriesRemovesOnlyTheTechnicalDataTheUserDidNotAdd)
{
    const QString id = storedProduct(s("ES1ASS12A4"));
    {
        // User = 1 marks the row as one the user added, which a change of series must leave alone.
        db::Query q(projects(), s("INSERT INTO ProdTechData (ID, ProductID, \"User\", Property, Value) VALUES "
                                  "('user-row', :id, 1, 'Noise', 'mine')"));
        q.bindValue(s("id"), id);
        q.execSql();
    }
    t("TableProdTechData").refresh();
    // The negative lookahead keeps every ID except user-row, giving the rows the series wrote.
    const QStringList esRows =
        rows(s("ProdTechData"), s("ID"), s("ProductID"), id).filter(QRegularExpression(s("^(?!user-row$)")));
    ASSERT_FALSE(esRows.isEmpty());

    // The same code again keeps the rows.
    ASSERT_TRUE(m_store.StorePDB(StoreFlags::updateComplete()));
    EXPECT_EQ(rows(s("ProdTechData"), s("ID"), s("ProductID"), id).size(), esRows.size() + 1);

    m_cfg.setArtNrText(s("VL1AC11"));
    m_cfg.PDARavova(ActArticleNumber);
    // The new series' store removes the old series' rows and adds its own.
    ASSERT_TRUE(m_store.StorePDB(StoreFlags::updateIncomplete(true)));
    const QStringList after = rows(s("ProdTechData"), s("ID, Value"), s("ProductID"), id);
    EXPECT_TRUE(after.contains(s("user-row|mine")));
    for (const QString& old : esRows)
        EXPECT_TRUE(after.filter(old + u'|').isEmpty()) << old.toStdString();
    EXPECT_EQ(after.size(), esRows.size() + 1); // VL has as many properties as ES
    EXPECT_EQ(t("TableProducts").fieldByName(s("ProductSeries")).asString(), s("VL"));
}

// Storing again sets each property's unit from the unit table and keeps the
// unit a row had as its old unit; a missing row comes back.
TEST_F(StoreTest, StoringAgainSetsTheUnitsAndKeepsTheUnitARowHadAsItsOldUnit)
{
    const QString id = storedProduct(s("ES1ASS12A4"));
    // The regex keeps rows whose middle column, Unit, is not empty, so only properties with a unit
    // are used below.
    const QStringList withUnits =
        rows(s("ProdTechData"), s("Property, Unit, OldUnit"), s("ProductID"), id).filter(QRegularExpression(s("\\|.+\\|")));
    ASSERT_GE(withUnits.size(), 4);
    auto property = [&](int i) { return withUnits[i].section(u'|', 0, 0); };
    auto unit = [&](int i) { return withUnits[i].section(u'|', 1, 1); };
    auto exec = [&](const QString& sql, const QString& prop) {
        db::Query q(projects(), sql);
        q.bindValue(s("id"), id);
        q.bindValue(s("property"), prop);
        q.execSql();
    };
    const QString where = s(" WHERE ProductID = :id AND Property = :property");
    exec(s("UPDATE ProdTechData SET Unit = 'ft', OldUnit = 'x'") + where, property(0)); // the user's unit
    exec(s("UPDATE ProdTechData SET Unit = '', OldUnit = 'x'") + where, property(1));   // no unit
    exec(s("UPDATE ProdTechData SET OldUnit = 'x'") + where, property(2));              // another old unit
    exec(s("DELETE FROM ProdTechData") + where, property(3));
    // Storing again rewrites the four changed rows.
    ASSERT_TRUE(m_store.StorePDB(StoreFlags::updateComplete()));

    const QStringList after = rows(s("ProdTechData"), s("Property, Unit, OldUnit"), s("ProductID"), id);
    // Property 0: unit from the table, the user's 'ft' kept as old unit. Properties 1 and 2 and
    // the deleted 3: unit and old unit both the table's; an empty unit does not become the old
    // unit.
    const QStringList expected{property(0) + u'|' + unit(0) + s("|ft"), property(1) + u'|' + unit(1) + u'|' + unit(1),
                               property(2) + u'|' + unit(2) + u'|' + unit(2), property(3) + u'|' + unit(3) + u'|' + unit(3)};
    for (const QString& row : expected)
        EXPECT_EQ(after.count(row), 1) << row.toStdString();
    // Rows not touched must come through unchanged.
    for (int i = 4; i < withUnits.size(); ++i)
        EXPECT_TRUE(after.contains(withUnits[i])) << withUnits[i].toStdString();
    EXPECT_EQ(after.size(), rows(s("ProdTechData"), s("ID"), s("ProductID"), id).size());
}

TEST_F(StoreTest, AComplexProductAndItsAccessoriesOpenTheExtComplexDirectory)
{
    // A complex product switches the product database to the ExtComplex directory and shows that
    // directory on the tree.
    const QString product = m_store.CreateProductPDB(true);
    ASSERT_FALSE(product.isEmpty());
    EXPECT_EQ(QDir::cleanPath(m_dataPDB.PDBPath()), QDir::cleanPath(m_complexDir));
    EXPECT_EQ(QDir::cleanPath(m_host.pdbDirectoryShown), QDir::cleanPath(m_complexDir));
    ASSERT_FALSE(m_store.CreateAccessoryPDB(QString()).isEmpty());
    EXPECT_EQ(QDir::cleanPath(m_dataPDB.PDBPath()), QDir::cleanPath(m_complexDir));

    // Kind 1 leaves the accessory, so a new non-complex product goes back to the shipped PDB
    // directory.
    m_host.kind = 1;
    ASSERT_FALSE(m_store.CreateProductPDB(false).isEmpty());
    EXPECT_EQ(QDir::cleanPath(m_dataPDB.PDBPath()), QDir::cleanPath(m_pdbDir));
}

TEST_F(StoreTest, TheTickedAccessoriesOfAPumpAreCreatedAndStoredSilently)
{
    const QString product = storedProduct(s("ES3BCC24P3"));
    m_host.ticked = QList<int>{};
    EXPECT_EQ(m_store.TabPDBBtnAccessoriesClick(), 0); // OK with nothing ticked, as Cancel
    ASSERT_FALSE(m_host.offered.isEmpty());
    // Ticks the first offered accessory.
    m_host.ticked = QList<int>{0};
    m_ui.clear();
    EXPECT_EQ(m_store.TabPDBBtnAccessoriesClick(), 1);
    // Counted over both clicks.
    EXPECT_EQ(m_host.restored, 2);
    const QStringList accessories = rows(s("Accessories"), s("ID, ProductSeries, Name"), s("ProductID"), product);
    ASSERT_EQ(accessories.size(), 1);
    const QString id = accessories[0].section(u'|', 0, 0);
    EXPECT_EQ(accessories[0].section(u'|', 1, 1), s("BC"));
    // The name must be set from the product database, not left at the default.
    EXPECT_NE(accessories[0].section(u'|', 2), s("New accessory"));
    EXPECT_FALSE(rows(s("AccParts"), s("ItemNumber"), s("ParentID"), id).isEmpty());
    EXPECT_EQ(rows(s("AccLog"), s("Description"), s("ParentID"), id), QStringList(s("Changed")));
    // The product's documents are the product's own.
    EXPECT_EQ(rows(s("ProdDocuments"), s("Name"), s("ProductID"), product).size(), 2);
    // None of messages 25 to 27 may be shown while the ticked accessory is created and stored.
    EXPECT_TRUE(m_ui.keys().filter(QRegularExpression(s("^2[5-7]$"))).isEmpty());
}

// A quick product of the product database is stored and priced as the same
// code configured on the tab: the series' discounts and margin, the
// configurator's code, parts and state; the dialog's price is not used.
TEST_F(StoreTest, AQuickProductIsStoredAndPricedAsTheSameCodeConfigured)
{
    // The project's discounts and margins of the two series.
    db::Dataset& discMarg = t("TableDiscMarg");
    // Discount level 1 of 35 and margin of 25 for both series, so the quick product's prices show
    // whether the series' values were used.
    for (const char* series : {"ES", "MS"}) {
        discMarg.append();
        discMarg.fieldByName(s("Series")).setValue(s(series));
        discMarg.fieldByName(s("DiscLevel1")).setValue(35);
        discMarg.fieldByName(s("Margin")).setValue(25);
        discMarg.post();
    }
    for (const char* code : {"ES1ASS12A4", "MS14CS11F500"}) {
        SCOPED_TRACE(code);
        const QString configured = storedProduct(s(code));
        // The price 999 on the line must not reach the stored prices.
        const QuickProductLine line{
            QuickProductLine::PDB, s("Quick"), s("From the list"), s("DEM"), s("999"), s("EUR"), s(code)};
        m_ui.clear();
        const QStringList created = m_store.CreateQuickProducts({line}, true, true);
        ASSERT_EQ(created.size(), 1);
        const QString quick = created.front();
        EXPECT_TRUE(m_ui.keys().isEmpty()) << m_ui.keys().join(u'\n').toStdString();

        // Compares the chosen columns of the configured product and the quick product row by row,
        // and checks the configured one has rows at all.
        auto same = [&](const QString& table, const QString& columns, const QString& owner) {
            const QStringList expected = rows(table, columns, owner, configured);
            EXPECT_FALSE(expected.isEmpty()) << table.toStdString();
            EXPECT_EQ(rows(table, columns, owner, quick), expected) << table.toStdString();
        };
        same(
            s("Products"),
            s("PDB, ProductSeries, ProductCode, ProductCodeValid, Class, SelectionClasses, SelectionTypes, Selections, "
              "TotalPriceComm, TotalProdPrice, TotalPriceQuotPrice"),
            s("ID"));
        same(s("DetailPrices"),
             s("Series, Keyword, Level, Description, ListPrice, ListCurrency, Discount, NetPrice, NLLC, Contribution, "
               "BasePrice, QuotPrice, SumQuotPrice"),
             s("ProductID"));
        same(s("ProdParts"), s("PartNo, ItemNumber, Class"), s("ParentID"));
        same(s("ProdDocuments"), s("Name"), s("ProductID"));
        EXPECT_EQ(rows(s("Products"), s("PDB"), s("ID"), quick), QStringList(s("True")));
        // The first price row carries the series' discount and margin.
        EXPECT_EQ(rows(s("DetailPrices"), s("Discount, Contribution"), s("ProductID"), quick).value(0), s("35|25"));

        // The project's total counts the quick product, as stored and as shown.
        const QString project = t("TableProjects").fieldByName(s("ID")).asString();
        // The project total must equal the sum over its products, both in the database and in the
        // open dataset.
        const QString sum = rows(s("Products"), s("SUM(TotalPriceQuotPriceSum)"), s("ProjectID"), project).value(0);
        EXPECT_EQ(rows(s("Projects"), s("ProjPriceProducts"), s("ID"), project).value(0), sum);
        EXPECT_EQ(t("TableProjects").fieldByName(s("ProjPriceProducts")).asString(), sum);
    }
}

// Storing again after a change (Yes to message 28) keeps what the user set on
// the price rows that stay: the purchase and the sales discount. The line
// commission is the project's again, as every store writes it.
TEST_F(StoreTest, StoringAgainKeepsTheDiscountsTheUserSet)
{
    const QString id = storedProduct(s("ES1ASS12A4"));
    db::Dataset& prices = t("TableProdPrices");
    int edited = 0;
    for (prices.first(); !prices.eof(); prices.next()) {
        const QString keyword = prices.fieldByName(s("Keyword")).asString();
        if (keyword != s("PR_PUMP") && keyword != s("PR_MOT"))
            continue;
        prices.edit();
        // The pump row gets a purchase discount and the motor row a sales discount, each of 10.
        prices.fieldByName(keyword == s("PR_PUMP") ? s("Discount") : s("Discount2")).setValue(10);
        prices.post();
        ++edited;
    }
    ASSERT_EQ(edited, 2);
    db::Dataset& products = t("TableProducts");
    products.edit();
    products.fieldByName(s("TotalPriceComm")).setValue(5);
    products.post();
    db::Dataset& project = t("TableProjects");
    project.edit();
    project.fieldByName(s("Commission")).setValue(3);
    project.post();

    m_cfg.selectCode(9, u'P'); // ANSI flanges become PN16
    ASSERT_TRUE(m_cfg.PDBIsModified());
    m_ui.clear();
    // The recorder answers Yes to message 28, so the pending change is stored.
    m_ui.answer(MsgCodeYes);
    EXPECT_TRUE(m_store.TabPDBCheckUpdate());
    EXPECT_FALSE(m_cfg.PDBIsModified());
    EXPECT_TRUE(m_cfg.code().startsWith(s("ES1ASS12P4")));
    const QStringList rowsAfter = rows(s("DetailPrices"), s("Keyword, Discount, Discount2"), s("ProductID"), id);
    EXPECT_TRUE(rowsAfter.contains(s("PR_PUMP|10|0"))) << rowsAfter.join(u' ').toStdString();
    EXPECT_TRUE(rowsAfter.contains(s("PR_MOT|0|10"))) << rowsAfter.join(u' ').toStdString();
    // The product commission of 5 is replaced by the project's 3.
    EXPECT_EQ(rows(s("Products"), s("TotalPriceComm"), s("ID"), id), QStringList(s("3")));
}

TEST_F(StoreTest, AnAccessoryNeedsAProductContext)
{
    // Kind 1 gives no product context, so no accessory is created and the user is told to select
    // one.
    m_host.kind = 1;
    EXPECT_TRUE(m_store.CreateAccessoryPDB(QString()).isEmpty());
    EXPECT_EQ(m_ui.keys(),
              QStringList(s("Select a product (or details accessory, document etc of a product) in the project tree "
                            "before creating an accessory!")));
}

TEST_F(StoreTest, MessageTwentyEightDecidesAboutThePendingChange)
{
    storedProduct(s("ES1ASS12A4"));
    const QString stored = m_cfg.code();
    struct Case {
        int answer;
        bool allowed;
        bool stillModified;
    };
    // Cancel keeps the change pending and refuses the move; No drops the change and allows it.
    for (const Case c : {Case{MsgCodeCancel, false, true}, Case{MsgCodeNo, true, false}}) {
        m_cfg.setArtNrText(s("ES3BCC24P3"));
        m_cfg.PDARavova(ActArticleNumber);
        ASSERT_TRUE(m_cfg.PDBIsModified());
        m_ui.clear();
        m_ui.answer(c.answer);
        EXPECT_EQ(m_store.TabPDBCheckUpdate(), c.allowed);
        EXPECT_EQ(m_ui.keys(), QStringList(s("28")));
        EXPECT_EQ(m_cfg.PDBIsModified(), c.stillModified);
    }
    // Neither answer stored the new code, so the configurator is back at the stored one.
    EXPECT_EQ(m_cfg.code(), stored);
}

} // namespace
} // namespace kiro::pdb
