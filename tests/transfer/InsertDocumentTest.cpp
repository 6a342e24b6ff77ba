/*
 * Tests for InsertDocument, which pastes transfer files written by CreateKIROFile back into the
 * projects database through the TFormData data module. The fixture lays out the demo databases and
 * opens the module. It then builds a EUR project holding one product with two prices, one
 * accessory with one price, and a log row, and leaves the products table standing on that product.
 * Each test writes a file, calls InsertDocument with a target and options, and checks the outcome,
 * the returned IDs, where the datasets stand and the row counts read by SQL. RecordingInteraction
 * records every message and gives preset answers to questions, so the overwrite, rename and cancel
 * paths run without a user.
 */
#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"
#include "transfer/TransferSupport.h"
#include "tree/transfer/DumpFileDocument.h"

#include <QFile>
#include <QFileInfo>

#include <tuple>

using namespace kiro;
using namespace kiro::test;

namespace {

// The data module on the demo databases, standing on the first demo project
// and its first product.
class InsertDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The databases must be in place before the settings that point at them are opened and
        // before any Open call below.
        ws.layOutDatabases();
        settings().open(ws.workIni());
        app().setCurrentUserID(s("ANNA"));
        app().setCurrentUserName(s("Anna Berg"));
        data.FormDataCreate();
        // Each Open result is checked in one assertion. Any messages the module raised are joined
        // into the failure text, so a failing open shows its reason.
        ASSERT_TRUE(data.OpenSession() && data.OpenSystem() && data.OpenLang() && data.OpenProjects())
            << str(messages.messages().join(u'\n'));
        // A project of its own, made the way the program makes one.
        projectName = s("Station");
        revision = 2;
        // addRow sets no parent ID on any row, so the order of the appends below follows the table
        // hierarchy: project, product, product prices, accessory, accessory price, log.
        projectID = addRow(
            "TableProjects",
            {{s("Name"), projectName}, {s("Revision"), revision}, {s("Latest"), true}, {s("ProjCurrency"), s("EUR")}});
        // Gives the new project its own currency rows. The currency test later relies on the same
        // call for its SEK project.
        data.CopySystemCurrencies(projectID);
        productID = addRow("TableProducts", {{s("Name"), s("Pump")},
                                             {s("Order"), 1},
                                             {s("Tag"), s("1")},
                                             {s("ProdCurrency"), s("EUR")},
                                             {s("TotalCurrency"), s("EUR")}});
        // Two list prices, 1200 and 80.5, both under the same keyword and level. The values are
        // passed as strings.
        for (const char* price : {"1200", "80.5"})
            addRow("TableProdPrices", {{s("Keyword"), s("K")},
                                       {s("ListPrice"), s(price)},
                                       {s("ListCurrency"), s("EUR")},
                                       {s("NetCurrency"), s("EUR")},
                                       {s("QuotCurrency"), s("EUR")},
                                       {s("Level"), s("1")}});
        addRow("TableAccessories", {{s("Name"), s("Valve")}, {s("Order"), 1}, {s("Tag"), s("1")}, {s("Qty"), 2}});
        addRow("TableAccPrices", {{s("Keyword"), s("V")},
                                  {s("ListPrice"), s("40")},
                                  {s("ListCurrency"), s("EUR")},
                                  {s("NetCurrency"), s("EUR")},
                                  {s("QuotCurrency"), s("EUR")}});
        addRow("TableProdLog", {{s("Description"), s("made for the test")}});
        // The appends to the detail tables may have moved the products cursor, so the table is
        // placed back on the product that every test starts from.
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), productID));
    }

    // Appends a row, sets each field from the map, posts it, and returns the ID the row holds
    // after the post. EXPECT is used instead of ASSERT because gtest's ASSERT only works in
    // functions returning void. If a step fails, the test goes on and the returned ID may be
    // empty.
    QString addRow(const char* component, const QVariantMap& values)
    {
        db::Dataset& d = t(component);
        EXPECT_TRUE(d.append()) << component;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            d.fieldByName(it.key()).setValue(it.value());
        EXPECT_TRUE(d.post()) << component;
        return d.fieldByName(s("ID")).asString();
    }

    db::Dataset& t(const char* component) { return data.table(s(component)); }
    QString id(const char* component) { return t(component).fieldByName(s("ID")).asString(); }
    db::Connection& projects() { return data.database(s("DatabaseProjects")); }
    // Returns the first column of the first row as an integer. It is meant for COUNT(*) and
    // similar single-value queries on the projects connection.
    int count(const QString& sql)
    {
        db::Query q(projects(), sql);
        q.open();
        return q.field(0).asInteger();
    }
    // Adds up the row counts of every table in schema::projectTables(). Tests compare this total
    // before and after an insert to prove nothing was written. It catches added or removed rows,
    // but it does not catch changed values.
    int allRows()
    {
        int n = 0;
        for (const db::TableDef& def : schema::projectTables())
            n += count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(def.name));
        return n;
    }
    // Creates a bare target project with only a name and revision 1, and without copied
    // currencies.
    QString newProject(const QString& name) { return addRow("TableProjects", {{s("Name"), name}, {s("Revision"), 1}}); }

    // Owns the working directories and the ini file the fixture opens. tmpDir() is where
    // CreateKIROFile puts its files.
    TestWorkspace ws;
    RecordingInteraction messages;
    TFormData data;
    QString projectID, productID, projectName;
    // Stored so a test can check that an overwriting paste keeps the original revision, which is 2
    // here.
    int revision = 0;
};

} // namespace

TEST_F(InsertDocumentTest, AProductPastedOnAnotherProjectGoesToTheEndOfItsProducts)
{
    // Counted before the paste, because the copy must arrive with the same number of accessories
    // as its source.
    const int accessories =
        count(QStringLiteral("SELECT COUNT(*) FROM Accessories WHERE ProductID = '%1'").arg(productID));
    // The colon in the given name becomes an underscore, and kind 2 gives the KIRO_PRD extension:
    // "Pump: copy" becomes "Pump_ copy.KIRO_PRD" in the workspace's tmp dir.
    const QString path = CreateKIROFile(data, 2, productID, s("Pump: copy"));
    EXPECT_EQ(QFileInfo(path).fileName(), s("Pump_ copy.KIRO_PRD"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(ws.tmpDir()).absoluteFilePath());

    const QString target = newProject(s("Other"));
    const TInsertResult r = InsertDocument(data, {1, target, {}}, path);
    ASSERT_EQ(r.outcome, TInsertResult::Outcome::Inserted) << str(messages.messages().join(u'\n'));
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.parentID, target);
    EXPECT_EQ(id("TableProjects"), target);
    EXPECT_EQ(id("TableProducts"), r.id) << "the tables stand on the new product for its node";
    // After the paste the accessories table shows the copy's accessories, so its record count must
    // equal the source's count.
    EXPECT_EQ(t("TableAccessories").recordCount(), accessories);
    EXPECT_NE(r.id, productID);
    // The project's sums take the product in.
    const double line = t("TableProducts").fieldByName(s("TotalPriceQuotPriceSum")).asFloat();
    // The project total is compared with the product's line only when the product is neither an
    // alternative nor an add-option, because the project sum is expected to leave those out.
    if (!t("TableProducts").fieldByName(s("Alternate")).asBoolean() &&
        !t("TableProducts").fieldByName(s("AddOption")).asBoolean()) {
        EXPECT_DOUBLE_EQ(t("TableProjects").fieldByName(s("ProjPriceProducts")).asFloat(), line);
    }

    // A second paste lands behind the first.
    const TInsertResult again = InsertDocument(data, {102, target, {}}, path);
    ASSERT_EQ(again.outcome, TInsertResult::Outcome::Inserted);
    EXPECT_EQ(t("TableProducts").fieldByName(s("Order")).asInteger(), 2);
}

TEST_F(InsertDocumentTest, AnItemOfferedToANodeThatCannotTakeItIsIgnored)
{
    const QString product = CreateKIROFile(data, 2, productID);
    const int rows = allRows();
    // A product file offered to a target of kind 4, and then to one of kind 2 standing on a
    // product, must be refused as Ignored, with no rows written.
    EXPECT_EQ(InsertDocument(data, {4, projectID, productID}, product).outcome, TInsertResult::Outcome::Ignored);
    EXPECT_EQ(InsertDocument(data, {2, projectID, productID}, product).outcome, TInsertResult::Outcome::Ignored);
    EXPECT_EQ(allRows(), rows);

    QFile plain(ws.tmpDir() + s("/notes.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("just text");
    plain.close();
    // A file without a transfer extension is NotTransferFile. A transfer name that does not exist
    // is Nothing, not Failed. The damaged-file tests below show that an existing but unreadable
    // transfer file is Failed.
    EXPECT_EQ(InsertDocument(data, {1, projectID, {}}, plain.fileName()).outcome,
              TInsertResult::Outcome::NotTransferFile);
    EXPECT_EQ(InsertDocument(data, {1, projectID, {}}, ws.tmpDir() + s("/gone.KIRO_PRJ")).outcome,
              TInsertResult::Outcome::Nothing);
    EXPECT_EQ(allRows(), rows);
}

TEST_F(InsertDocumentTest, APastedProjectThatExistsAsksWhetherToOverwriteOrRename)
{
    // The project file carries the fixture project's own identity, so pasting it with an empty
    // target finds that project already present and asks whether to overwrite it.
    const QString path = CreateKIROFile(data, 1, projectID);
    const int rows = allRows();
    const int projectsBefore = count(s("SELECT COUNT(*) FROM Projects"));
    struct Case {
        int answer;
        bool giveName;
        TInsertResult::Outcome outcome;
        int projectsAfter; // relative to before
    };
    // No leads to the name prompt, and the outcome then depends on whether inputText returns true.
    // Cancel stops before any prompt. Only the third case adds one project.
    const std::vector<Case> cases = {
        {MsgCodeCancel, false, TInsertResult::Outcome::Cancelled, 0},
        {MsgCodeNo, false, TInsertResult::Outcome::Cancelled, 0}, // the name input cancelled
        {MsgCodeNo, true, TInsertResult::Outcome::Inserted, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        messages.answer(c.answer);
        TInsertOptions options;
        // The lambda captures c by reference, so each pass sees its own case's giveName. It always
        // offers the same new name.
        options.inputText = [&](const QString& prompt, QString& value) {
            EXPECT_TRUE(prompt.startsWith(s("Enter a new project name"))) << str(prompt);
            value = s("Renamed copy");
            return c.giveName;
        };
        const TInsertResult r = InsertDocument(data, {}, path, options);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(count(s("SELECT COUNT(*) FROM Projects")), projectsBefore + c.projectsAfter);
        if (r.outcome == TInsertResult::Outcome::Inserted) {
            EXPECT_EQ(id("TableProjects"), r.id);
            EXPECT_EQ(t("TableProjects").fieldByName(s("Name")).asString(), s("Renamed copy"));
            const QString products = s("SELECT COUNT(*) FROM Products WHERE ProjectID = '%1'");
            EXPECT_EQ(count(products.arg(r.id)), count(products.arg(projectID)));
            // The cases run in order, so by the time the Yes step below runs, a "Renamed copy"
            // project already exists. It does not match the file's project name, so it is not
            // replaced.
            EXPECT_GT(allRows(), rows);
        } else {
            EXPECT_EQ(allRows(), rows);
        }
    }
    ASSERT_FALSE(messages.messages().isEmpty());
    // The first recorded message is the overwrite question, and it must name the project being
    // replaced.
    EXPECT_TRUE(messages.messages().first().contains(projectName));

    // Yes replaces the existing project with the copy.
    messages.answer(MsgCodeYes);
    const TInsertResult r = InsertDocument(data, {}, path);
    ASSERT_EQ(r.outcome, TInsertResult::Outcome::Inserted);
    EXPECT_EQ(r.replacedProjects, QStringList{projectID});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE ID = '%1'").arg(projectID)), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Products WHERE ProjectID = '%1'").arg(projectID)), 0);
    // The replacement gets a new ID but keeps the original's name and revision, 2. The old ID is
    // gone together with its products.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE ID = '%1' AND Name = '%2' AND Revision = %3")
                        .arg(r.id, projectName)
                        .arg(revision)),
              1);
}

TEST_F(InsertDocumentTest, ADamagedFileInsertsNothingAndOverwritesNothing)
{
    const QString path = CreateKIROFile(data, 1, projectID);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Cutting 3 bytes from the end leaves a file whose header still reads but whose data stops
    // short.
    ASSERT_TRUE(f.resize(f.size() - 3));
    f.close();
    const int rows = allRows();
    messages.clear();
    // The overwrite is agreed to in advance, so the test shows that a read failure after that
    // answer still leaves the old project in place and adds no partial copy.
    messages.answer(MsgCodeYes); // overwrite the existing project
    const TInsertResult r = InsertDocument(data, {}, path);
    EXPECT_EQ(r.outcome, TInsertResult::Outcome::Failed);
    EXPECT_TRUE(r.replacedProjects.isEmpty());
    EXPECT_EQ(allRows(), rows) << "the project to overwrite is still there, and no half copy";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE ID = '%1'").arg(projectID)), 1);
    // Two messages are expected: the overwrite question, then a failure report naming the file and
    // calling it incomplete.
    ASSERT_EQ(messages.messages().size(), 2);
    EXPECT_TRUE(messages.messages().last().contains(QFileInfo(path).fileName())) << str(messages.messages().last());
    EXPECT_TRUE(messages.messages().last().contains(s("incomplete"))) << str(messages.messages().last());
    // After the failed paste, the projects table can again be placed on the original project.
    EXPECT_TRUE(t("TableProjects").locate(s("ID"), projectID)) << "the tables show the project again";
}

TEST_F(InsertDocumentTest, AnAccessoryPastedOnAProductCountsInItsTotals)
{
    const QString accessory = id("TableAccessories");
    const QString path = CreateKIROFile(data, 4, accessory);
    // Sums one price column of DetailPrices for the rows matching a WHERE clause, on the projects
    // connection.
    auto sum = [&](const char* field, const QString& where) {
        db::Query q(projects(), QStringLiteral("SELECT SUM(%1) FROM DetailPrices WHERE %2").arg(s(field), where));
        q.open();
        return q.field(0).asFloat();
    };
    const double rows = sum("SumQuotPrice", QStringLiteral("AccessoryID = '%1'").arg(accessory));
    const double before = t("TableProducts").fieldByName(s("TotalPrice")).asFloat();
    // The extra stream output prints the accessory price's QuotPrice and Qty, to help diagnose a
    // zero sum.
    ASSERT_GT(rows, 0.0) << str(t("TableAccPrices").fieldByName(s("QuotPrice")).asString()) << " "
                         << str(t("TableAccPrices").fieldByName(s("Qty")).asString());

    // Target kind 104, standing on the project and product, takes an accessory file. The copy goes
    // under the product given as the third member.
    const TInsertResult r = InsertDocument(data, {104, projectID, productID}, path);
    ASSERT_EQ(r.outcome, TInsertResult::Outcome::Inserted) << str(messages.messages().join(u'\n'));
    EXPECT_EQ(r.parentID, productID);
    EXPECT_EQ(id("TableAccessories"), r.id);
    // The product already holds Valve at Order 1, so the pasted accessory comes second.
    EXPECT_EQ(t("TableAccessories").fieldByName(s("Order")).asInteger(), 2);
    EXPECT_DOUBLE_EQ(sum("SumQuotPrice", QStringLiteral("AccessoryID = '%1'").arg(r.id)), rows)
        << "the prices arrive as they were written";
    // The product total must grow by exactly the copied price rows: before + rows.
    EXPECT_DOUBLE_EQ(t("TableProducts").fieldByName(s("TotalPrice")).asFloat(), before + rows);
}

// A copy keeps the figures of the project it came from only as long as it
// is in the file: pasted into a project in SEK, the EUR product's line is
// in SEK at this project's rate, its customer price converted with it, and
// an EUR accessory pasted onto a SEK product is priced in SEK.
TEST_F(InsertDocumentTest, ItemsPastedIntoAProjectOfAnotherCurrencyTakeItsCurrency)
{
    db::Dataset& products = t("TableProducts");
    ASSERT_TRUE(products.edit());
    // A fixed rounded quote price of 1000 gives the conversion checks a known number. For example,
    // 1000 × toSek ≈ 11494.25.
    products.fieldByName(s("TotalPriceQuotRounded")).setValue(1000);
    ASSERT_TRUE(products.post());
    const double qty = products.fieldByName(s("Qty")).asFloat();
    const double landed = products.fieldByName(s("TotalProdPriceNLLC")).asFloat();
    ASSERT_GT(landed, 0.0);
    const QString productFile = CreateKIROFile(data, 2, productID);
    const QString accessoryFile = CreateKIROFile(data, 4, id("TableAccessories"));
    // Returns the lowest and highest QuotCurrency and the SumQuotPrice total over one accessory's
    // DetailPrices rows. When lowest and highest are equal, every row has that currency.
    auto rowSums = [&](const QString& accessory) {
        db::Query q(projects(), s("SELECT MIN(QuotCurrency), MAX(QuotCurrency), SUM(SumQuotPrice) FROM DetailPrices "
                                  "WHERE AccessoryID = ?"));
        q.bindValue(0, accessory);
        q.open();
        return std::tuple{q.field(0).asString(), q.field(1).asString(), q.field(2).asFloat()};
    };
    const double accessoryRows = std::get<2>(rowSums(id("TableAccessories")));
    ASSERT_GT(accessoryRows, 0.0);

    const QString target =
        addRow("TableProjects", {{s("Name"), s("Malmo")}, {s("Revision"), 1}, {s("ProjCurrency"), s("SEK")}});
    data.CopySystemCurrencies(target);
    // The expected conversion factor is 1/0.087, about 11.4943. Every converted figure below is
    // checked against it.
    const double toSek = 1 / 0.087;
    const TInsertResult r = InsertDocument(data, {1, target, {}}, productFile);
    ASSERT_EQ(r.outcome, TInsertResult::Outcome::Inserted) << str(messages.messages().join(u'\n'));
    ASSERT_EQ(id("TableProducts"), r.id);
    EXPECT_EQ(products.fieldByName(s("TotalCurrency")).asString(), s("SEK"));
    // Only the total currency follows the target project. The product's own currency stays EUR.
    EXPECT_EQ(products.fieldByName(s("ProdCurrency")).asString(), s("EUR"));
    EXPECT_NEAR(products.fieldByName(s("TotalPriceCurrFact")).asFloat(), toSek, 1e-9);
    EXPECT_NEAR(products.fieldByName(s("TotalPriceQuotRounded")).asFloat(), 1000 * toSek, 1e-6);
    EXPECT_NEAR(products.fieldByName(s("TotalPriceQuotNLLC")).asFloat(), qty * landed * toSek, 1e-6);
    db::Dataset& projectTable = t("TableProjects");
    // The project sums are expected as quantity × converted line, so a product with Qty 1 adds
    // about 11494.25.
    EXPECT_NEAR(projectTable.fieldByName(s("ProjPriceProducts")).asFloat(), qty * 1000 * toSek, 1e-6);
    EXPECT_NEAR(projectTable.fieldByName(s("ProjPriceProductsNLLC")).asFloat(), qty * landed * toSek, 1e-6);

    // Appended while the projects table stands on the SEK target, this product has no prices of
    // its own. Its total therefore comes from the pasted accessory alone.
    const QString sekProduct = addRow(
        "TableProducts",
        {{s("Name"), s("Local pump")}, {s("Order"), 2}, {s("ProdCurrency"), s("SEK")}, {s("TotalCurrency"), s("SEK")}});
    const TInsertResult a = InsertDocument(data, {104, target, sekProduct}, accessoryFile);
    ASSERT_EQ(a.outcome, TInsertResult::Outcome::Inserted) << str(messages.messages().join(u'\n'));
    const auto [lowest, highest, sum] = rowSums(a.id);
    EXPECT_EQ(lowest, s("SEK"));
    EXPECT_EQ(highest, s("SEK"));
    EXPECT_NEAR(sum, accessoryRows * toSek, 1e-6);
    EXPECT_EQ(id("TableProducts"), sekProduct);
    // The products table stays on the SEK product after the accessory paste. Its TotalPrice equals
    // only the converted accessory rows.
    EXPECT_NEAR(products.fieldByName(s("TotalPrice")).asFloat(), accessoryRows * toSek, 1e-6)
        << "the accessory in the product's sums";
}

TEST_F(InsertDocumentTest, DerivedFieldsFollowTheStoredOnesAndChangeNothingElse)
{
    db::Dataset& project = t("TableProjects");
    ASSERT_TRUE(project.locate(s("ID"), projectID));
    ASSERT_TRUE(project.edit());
    // Setting a status and recalculating makes sure the lookup text and the calculated totals
    // compared below are filled.
    project.fieldByName(s("QuotStatus")).setValue(s("10"));
    ASSERT_TRUE(project.post());
    data.RecalculateAllProducts();
    data.RecalculateProject();
    const QString valve = id("TableAccessories");
    // An alternative accessory, placed under the same product, points at Valve. This gives the
    // record a lookup field holding the alternative's item name.
    addRow("TableAccessories", {{s("Name"), s("Cheap valve")}, {s("Order"), 2}, {s("AlternateFor"), valve}});
    ASSERT_TRUE(project.locate(s("ID"), projectID));

    // TDumpFilePut with an empty path is used here as an in-memory writer, read back through
    // bytes(). With a null module it writes only the stored fields; with the data module it adds
    // the derived ones.
    auto write = [&](TFormData* module) {
        TDumpFilePut put(QString{});
        put.WriteHeader({1, projectName, revision});
        put.WriteItem(projects(), 1, projectID, module);
        return parseRecords(put.bytes());
    };
    const std::vector<ParsedRecord> stored = write(nullptr);
    const std::vector<ParsedRecord> full = write(&data);
    ASSERT_EQ(full.size(), stored.size());
    QHash<QString, QByteArray> derived; // component.field -> value
    // The two writes are compared record by record. Each stored field must come first and
    // unchanged. Every extra field must start with '_' and have key 0, and it is collected as
    // component.field.
    for (size_t r = 0; r < full.size(); ++r) {
        const ParsedRecord& a = stored[r];
        const ParsedRecord& b = full[r];
        ASSERT_EQ(b.component, a.component);
        ASSERT_GE(b.fields.size(), a.fields.size()) << str(b.component);
        for (size_t f = 0; f < b.fields.size(); ++f) {
            const ParsedField& field = b.fields[f];
            if (f < a.fields.size()) {
                EXPECT_EQ(field.name, a.fields[f].name) << "the stored fields come first, as before";
                EXPECT_EQ(field.value, a.fields[f].value) << str(b.component) << "." << str(field.name);
                continue;
            }
            EXPECT_TRUE(field.name.startsWith(u'_')) << str(b.component) << "." << str(field.name);
            EXPECT_EQ(field.key, 0);
            derived.insert(b.component + u'.' + field.name, field.value);
        }
    }
    // Lookups show what the data module's tables show; the calculated totals are theirs.
    const QByteArray status = derived.value(s("TableProjects._QUOTSTATUS"));
    EXPECT_FALSE(project.fieldByName(s("_QUOTSTATUS")).asString().isEmpty());
    EXPECT_EQ(zeroText(status, 0, int(status.size())), project.fieldByName(s("_QUOTSTATUS")).asString());
    // The status lookup takes a fixed 101 bytes. zeroText reads its text up to the first zero
    // byte.
    EXPECT_EQ(status.size(), 101);
    for (const char* total : {"_TOTAL_PROJ_PRICE", "_TOTAL_PROJ_NLLC", "_TOTAL_CONTRIB", "_TOTAL_CONTRIB_PERCENT"}) {
        const QByteArray bytes = derived.value(s("TableProjects.") + s(total));
        ASSERT_EQ(bytes.size(), 8) << total;
        double value = 0;
        // Each total is an 8-byte double in the machine's byte order. It is copied out with memcpy
        // to avoid an unaligned read.
        std::memcpy(&value, bytes.constData(), 8);
        EXPECT_DOUBLE_EQ(value, project.fieldByName(s(total)).asFloat()) << total;
    }
    EXPECT_GT(project.fieldByName(s("_TOTAL_PROJ_PRICE")).asFloat(), 0.0);
    const QByteArray alternateFor = derived.value(s("TableAccessories._ALTER_ACC"));
    EXPECT_EQ(zeroText(alternateFor, 0, int(alternateFor.size())), s("Valve"));
    const QByteArray currency = derived.value(s("TableProdPrices._NET_CURR"));
    // The currency lookup is "EUR" padded with zero bytes to a fixed width of 6.
    EXPECT_EQ(currency, QByteArray("EUR\0\0\0", 6));
    // A null lookup value is left out of the record altogether, so the key is absent rather than
    // empty.
    EXPECT_FALSE(derived.contains(s("TableProducts._ALTER_PROD"))) << "null: the product is no alternative";

    // The file the program writes carries them, and a copy read from it is the same.
    const QString path = CreateKIROFile(data, 1, projectID);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("_TOTAL_PROJ_PRICE"));
}

namespace {

// Every alternative of a project stands for an item of that project (a
// product for a product, a sibling accessory for an accessory), its flag says
// so, and the price rows of an accessory carry its flag. Gives the pairs
// "alternative>item/tag" of the project.
QString alternativesOf(db::Connection& projects, const QString& project)
{
    // Runs one query with :p bound to the project and returns the first column as text. COUNT
    // results therefore compare as the string "0".
    auto scalar = [&](const QString& sql) {
        db::Query q(projects, sql);
        q.bindValue(s("p"), project);
        q.open();
        return q.field(0).asString();
    };
    // All accessories of the project's products. It is inserted as a subquery in every check
    // below.
    const QString accessories = s("SELECT a.* FROM Accessories a JOIN Products p ON p.ID = a.ProductID "
                                  "WHERE p.ProjectID = :p");
    EXPECT_EQ(scalar(s("SELECT COUNT(*) FROM Products WHERE ProjectID = :p AND AlternateFor <> '' AND AlternateFor "
                       "NOT IN (SELECT ID FROM Products WHERE ProjectID = :p)")),
              s("0"))
        << "a product alternative refers outside its project";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (%1) a WHERE AlternateFor <> '' AND AlternateFor NOT IN "
                                    "(SELECT ID FROM Accessories b WHERE b.ProductID = a.ProductID)")
                         .arg(accessories)),
              s("0"))
        << "an accessory alternative refers outside its product";
    // UNION ALL pools products and accessories of the project. Any row where a non-zero Alternate
    // disagrees with a non-empty AlternateFor is counted, and a null AlternateFor counts as empty.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT Alternate, AlternateFor FROM Products WHERE "
                                    "ProjectID = :p UNION ALL SELECT Alternate, AlternateFor FROM (%1)) "
                                    "WHERE (Alternate <> 0) <> (COALESCE(AlternateFor, '') <> '')")
                         .arg(accessories)),
              s("0"))
        << "Alternate is set exactly when AlternateFor is";
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM DetailPrices d JOIN (%1) a ON a.ID = d.AccessoryID "
                                    "WHERE (d.Alternate <> 0) <> (a.Alternate <> 0)")
                         .arg(accessories)),
              s("0"))
        << "the price rows carry their accessory's flag";
    // Joins each alternative to the item it stands for and sorts the "alt>item/tag" strings, for
    // example "Cheap valve>Valve/1". They are joined with '|'. With no pairs the aggregate has no
    // value, and the tests expect an empty QString.
    return scalar(QStringLiteral(
        "SELECT group_concat(pair, '|') FROM (SELECT x.Name || '>' || i.Name || '/' || i.Tag AS pair FROM "
        "(SELECT ID, Name, AlternateFor FROM Products WHERE ProjectID = :p UNION ALL SELECT ID, Name, AlternateFor "
        "FROM (%1)) x JOIN (SELECT ID, Name, Tag FROM Products WHERE ProjectID = :p UNION ALL SELECT ID, Name, Tag "
        "FROM (%1)) i ON i.ID = x.AlternateFor ORDER BY pair)")
                      .arg(accessories));
}

} // namespace

TEST_F(InsertDocumentTest, AlternativesOfACopyStandForTheCopiesOfTheirItems)
{
    // Two accessories of one name, told apart by their tags, each with an
    // alternative (which has its item's tag, as choosing the item gives it);
    // a product with an alternative.
    const QString valve = id("TableAccessories");
    // A second Valve, with tag 2, makes the name alone unable to tell which item an alternative
    // stands for. Only the tag separates them.
    const QString valve2 = addRow("TableAccessories", {{s("Name"), s("Valve")}, {s("Order"), 2}, {s("Tag"), s("2")}});
    auto alternative = [&](const char* table, const char* name, int order, const QString& item, const char* tag) {
        return addRow(table, {{s("Name"), s(name)},
                              {s("Order"), order},
                              {s("Alternate"), true},
                              {s("AlternateFor"), item},
                              {s("Tag"), s(tag)}});
    };
    alternative("TableAccessories", "Bronze valve", 3, valve2, "2");
    // Appended right after Bronze valve, this price row belongs to it and carries the alternative
    // flag, as the helper's last check requires.
    addRow("TableAccPrices", {{s("Keyword"), s("B")}, {s("ListPrice"), s("55")}, {s("Alternate"), true}});
    alternative("TableAccessories", "Cheap valve", 4, valve, "1");
    ASSERT_TRUE(t("TableProducts").locate(s("ID"), productID));
    alternative("TableProducts", "Spare pump", 2, productID, "1");
    const QString inSource = s("Bronze valve>Valve/2|Cheap valve>Valve/1|Spare pump>Pump/1");
    ASSERT_EQ(alternativesOf(projects(), projectID), inSource);
    // The Spare pump alternative is a separate product and is not in a product file, so a pasted
    // product brings only the accessory pairs.
    const QString accessoriesOnly = s("Bronze valve>Valve/2|Cheap valve>Valve/1");

    const QString product = CreateKIROFile(data, 2, productID);
    const QString project = CreateKIROFile(data, 1, projectID);
    // A file of a writer that leaves the lookup fields out: the items the
    // accessory alternatives stand for cannot be told, so they become plain.
    const QString bare = ws.tmpDir() + s("/bare.KIRO_PRD");
    {
        // Written without the module, the record lacks the derived lookup fields. finish() then
        // puts the bytes on disk.
        TDumpFilePut put(bare);
        put.WriteHeader({2, s("Pump"), 0});
        put.WriteItem(projects(), 2, productID);
        put.finish();
    }
    struct Case {
        const char* what;
        QString file;
        TInsertTarget into; // the project filled in below
        QString expected;
    };
    std::vector<Case> cases = {
        {"a product pasted", product, {1, {}, {}}, accessoriesOnly},
        {"a project pasted (a new revision reads its copy so)", project, {}, inSource},
        {"a product from a file without lookup fields", bare, {1, {}, {}}, QString()},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own target project, so the pairs of one case cannot leak into
        // another. A project paste, whose target is empty, makes a new project instead.
        const QString target = newProject(QString::fromLatin1(c.what));
        if (c.into.nodeKind == 1)
            c.into.projectID = target;
        TInsertOptions options;
        options.ask = false;
        const TInsertResult r = InsertDocument(data, c.into, c.file, options);
        ASSERT_EQ(r.outcome, TInsertResult::Outcome::Inserted) << str(messages.messages().join(u'\n'));
        const QString copy = r.kind == 1 ? r.id : target;
        EXPECT_EQ(alternativesOf(projects(), copy), c.expected);
        // Rows of alternatives and add-options are left out of the product's total. The filtered
        // DetailPrices sum must match TotalPrice.
        if (r.kind == 2) {
            // The product's total leaves out exactly the rows of its alternatives.
            const QString counted = QStringLiteral(
                "SELECT SUM(SumQuotPrice) FROM DetailPrices WHERE ProductID = '%1' AND Alternate = 0 AND "
                "COALESCE(AddOption, 0) = 0");
            db::Query q(projects(), counted.arg(r.id));
            q.open();
            const double rows = q.field(0).asFloat();
            q.close();
            EXPECT_GT(rows, 0.0);
            EXPECT_NEAR(rows, data.table(s("TableProducts")).fieldByName(s("TotalPrice")).asFloat(), 1e-6);
        }
    }

    // A cut product is gone from its project before it is pasted: its
    // alternatives still find the copies.
    ASSERT_TRUE(t("TableProjects").locate(s("ID"), projectID));
    ASSERT_TRUE(t("TableProducts").locate(s("ID"), productID));
    // The source product is deleted before pasting from the file written earlier, the way a cut
    // works. The copy's pairs must still resolve from the file alone.
    ASSERT_TRUE(data.DeleteProductRow(t("TableProducts")));
    const QString target = newProject(s("after a cut"));
    const TInsertResult r = InsertDocument(data, {1, target, {}}, product);
    ASSERT_EQ(r.outcome, TInsertResult::Outcome::Inserted) << str(messages.messages().join(u'\n'));
    EXPECT_EQ(alternativesOf(projects(), target), accessoriesOnly);
    // The helper's checks also require that nothing left in the source project still refers to the
    // deleted product.
    EXPECT_EQ(alternativesOf(projects(), projectID), QString()) << "the source lost its product and with it the pair";
}

TEST_F(InsertDocumentTest, AFileNamedAsATransferFileButDamagedIsReportedAndNotTakenAsADocument)
{
    // Only the header is written, in memory. Its first 40 bytes give a file that starts like a
    // transfer file but stops short.
    TDumpFilePut header(QString{});
    header.WriteHeader({2, s("Pump"), 0});
    struct Case {
        const char* name;
        QByteArray content;
        TInsertResult::Outcome outcome;
    };
    // Only the name decides whether a file is taken as a transfer file: a lowercase kiro_prj
    // counts too. Once it is taken, unreadable or empty content is Failed and is reported.
    const std::vector<Case> cases = {
        {"notes.txt", "just text", TInsertResult::Outcome::NotTransferFile},
        {"Pump.KIRO_PRD", "just text", TInsertResult::Outcome::Failed},
        {"Pump.kiro_prj", QByteArray(), TInsertResult::Outcome::Failed},
        {"Cut short.KIRO_PRD", header.bytes().left(40), TInsertResult::Outcome::Failed},
    };
    const int rows = allRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QFile f(ws.tmpDir() + u'/' + s(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        const TInsertResult r = InsertDocument(data, {1, projectID, {}}, f.fileName());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(allRows(), rows);
        if (c.outcome == TInsertResult::Outcome::Failed) {
            // Each failure gives exactly one message, naming the file and calling it damaged. A
            // file that is not a transfer file stays silent.
            ASSERT_EQ(messages.messages().size(), 1);
            EXPECT_TRUE(messages.messages().first().contains(s(c.name))) << str(messages.messages().first());
            EXPECT_TRUE(messages.messages().first().contains(s("damaged"))) << str(messages.messages().first());
        } else {
            EXPECT_TRUE(messages.messages().isEmpty());
        }
    }
}
