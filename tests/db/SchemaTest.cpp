/*
 * Schema tests for each backend declare tables with TableDef, then create, restructure, empty and
 * drop them. They compare the structure read back through tableDef and declaredDefault with the
 * declaration. Two parameterized suites pair each backend with a list of cases. Restructure
 * applies one change to the itemsTable declaration over two existing rows and reads a single
 * column back. TypesRoundTrip writes one value through a Dataset and reads it through a second
 * one. The last test calls the value:: helpers directly, without a database.
 */
#include "DbTestSupport.h"

#include "db/DatabaseError.h"
#include "db/Query.h"
#include "db/Value.h"

#include <QDateTime>

using namespace kiro::db;
using kiro::db::test::Backend;
using kiro::db::test::itemsTable;

namespace {
class Structure : public kiro::db::test::DbEachBackend {};
} // namespace

TEST_P(Structure, StructureReadBackEqualsTheDeclaration)
{
    const TableDef def = itemsTable();
    db().createTable(def);
    // The lower-case name still finds the table created as Items, and "dbver" below finds DBVer,
    // so names match regardless of case.
    EXPECT_TRUE(db().tableExists("items"));
    const TableDef back = db().tableDef("Items");
    EXPECT_EQ(back, def);
    // The 1.4 default comes from itemsTable's declaration.
    EXPECT_EQ(db().declaredDefault("Items", "dbver"), QString("1.4"));
}

TEST_P(Structure, OldSchemaMarkerIsReadBack)
{
    TableDef def = itemsTable("Old");
    def.fields.last() = FieldDef::text("DBVer", 10).withDefault("1.22");
    db().createTable(def);
    EXPECT_EQ(db().declaredDefault("Old", "DBVer"), QString("1.22"));
}

TEST_P(Structure, InvalidDeclarationsAreRefused)
{
    // Each case breaks one rule: a text field of width 0, two field names differing only in case,
    // a key field or an index field that is not declared, and a default that is not an integer.
    const std::vector<std::pair<const char*, TableDef>> cases = {
        {"no width", {"T", {FieldDef::text("A", 0)}, {}, {}}},
        {"twice", {"T", {FieldDef::integer("A"), FieldDef::integer("a")}, {}, {}}},
        {"unknown key", {"T", {FieldDef::integer("A")}, {"B"}, {}}},
        {"unknown index field", {"T", {FieldDef::integer("A")}, {}, {IndexDef{"I", {"B"}}}}},
        {"bad default", {"T", {FieldDef::integer("A").withDefault("x")}, {}, {}}},
    };
    for (const auto& [what, def] : cases) {
        EXPECT_THROW(db().createTable(def), DatabaseError) << what;
        // A refused declaration leaves no table T behind.
        EXPECT_FALSE(db().tableExists("T")) << what;
    }
}

TEST_P(Structure, TemplateCreatesEmptyTableOfTheSameStructure)
{
    // The template lives in its own temporary directory, so it is a database separate from the
    // fixture's.
    QTemporaryDir templDir;
    Connection templ;
    templ.open(templDir.path(), Connection::OpenMode::CreateIfMissing);
    templ.createTable(itemsTable());

    db().createTable(itemsTable()); // an existing table of that name is replaced
    addItems({"a,P,1,A"});
    // Only the structure comes from templ: the row added just before is gone afterwards.
    db().createTableFrom(templ, "Items");
    EXPECT_EQ(db().tableDef("Items"), templ.tableDef("Items"));
    Dataset ds(db(), "Items");
    ds.open();
    EXPECT_EQ(ds.recordCount(), 0);
}

TEST_P(Structure, EmptyAndDrop)
{
    db().createTable(itemsTable());
    addItems({"a,P,1,A", "b,P,2,B"});
    db().emptyTable("Items");
    Dataset ds(db(), "Items");
    ds.open();
    EXPECT_TRUE(ds.isEmpty());
    ds.close();
    db().dropTable("Items");
    EXPECT_FALSE(db().tableExists("Items"));
    EXPECT_THROW(db().emptyTable("Items"), DatabaseError);
}

// One Restructure case: change edits a fresh itemsTable declaration, and expected lists the values
// of field for rows a and b, in the order the Dataset reads them.
struct RestructureCase {
    const char* name;
    std::function<void(TableDef&)> change;
    const char* field;    // read back after the change
    QStringList expected; // values of `field` for rows a, b
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RestructureCase& c, std::ostream* os)
{
    *os << c.name;
}

class Restructure : public kiro::db::test::DbCasesEachBackend<RestructureCase> {};

TEST_P(Restructure, KeepsRows)
{
    db().createTable(itemsTable());
    addItems({"a,P,1,Alpha", "b,P,2,Bravissimo"});
    TableDef def = itemsTable();
    // The changed declaration is both the new structure and what tableDef must read back
    // afterwards.
    param().change(def);
    db().restructureTable(def);
    EXPECT_EQ(db().tableDef("Items"), def);
    Dataset ds(db(), "Items");
    ds.open();
    // The rows hold Alpha and Bravissimo, so cutting Name to width 3 gives Alp and Bra.
    EXPECT_EQ(column(ds, param().field), param().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Schema, Restructure,
    ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres), ::testing::Values(
        RestructureCase{"narrower text is cut", [](TableDef& d) { d.fields[3].size = 3; }, "Name", {"Alp", "Bra"}},
        RestructureCase{"new column takes its default",
                        [](TableDef& d) { d.fields.append(FieldDef::text("Status", 5).withDefault("10")); },
                        "Status",
                        {"10", "10"}},
        RestructureCase{
            "dropped column, others kept", [](TableDef& d) { d.fields.removeAt(7); }, "Name", {"Alpha", "Bravissimo"}},
        RestructureCase{
            "integer becomes text", [](TableDef& d) { d.fields[2] = FieldDef::text("Order", 5); }, "Order", {"1", "2"}},
        RestructureCase{"names match regardless of case",
                        [](TableDef& d) {
                            // The second index is renamed along with the field so it still names a
                            // declared field; reading back "name" shows the data follows the field
                            // whatever its case.
                            d.fields[3].name = "NAME";
                            d.indexes[1].fields = {"NAME"};
                        },
                        "name",
                        {"Alpha", "Bravissimo"}},
        RestructureCase{
            "new marker", [](TableDef& d) { d.fields.last().defaultValue = "1.5"; }, "DBVer", {"1.4", "1.4"}},
        RestructureCase{
            "indexes follow the declaration", [](TableDef& d) { d.indexes.removeFirst(); }, "ID", {"a", "b"}})),
    [](const auto& info) {
        // gtest names allow only letters, digits and underscores, so every other character becomes
        // _ before the backend name is appended; for example, "narrower text is cut" becomes
        // narrower_text_is_cut_ followed by the backend name.
        QString n = QString::fromLatin1(std::get<1>(info.param).name);
        n.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return n.toStdString() + "_" + kiro::db::test::backendName(std::get<0>(info.param));
    });

// "Alpha" cannot become an integer, so restructureTable throws, and both the declaration and the
// stored row stay as they were.
TEST_P(Structure, RestructureThatCannotConvertLeavesTheTableAsItWas)
{
    db().createTable(itemsTable());
    addItems({"a,P,1,Alpha"});
    TableDef def = itemsTable();
    def.fields[3] = FieldDef::integer("Name");
    EXPECT_THROW(db().restructureTable(def), DatabaseError);
    EXPECT_EQ(db().tableDef("Items"), itemsTable());
    Dataset ds(db(), "Items");
    ds.open();
    EXPECT_EQ(ds.fieldByName("Name").asString(), "Alpha");
}

// in is written to field, and out is what a second Dataset reads back; the two differ where
// storage cuts, pads or converts the value.
struct RoundTrip {
    const char* name;
    const char* field;
    QVariant in;
    QVariant out;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class TypesRoundTrip : public kiro::db::test::DbCasesEachBackend<RoundTrip> {};

TEST_P(TypesRoundTrip, ThroughTheFile)
{
    db().createTable(itemsTable());
    {
        Dataset ds(db(), "Items");
        ds.open();
        ds.append();
        ds.fieldByName("ID").setValue("k");
        ds.fieldByName(param().field).setValue(param().in);
        ds.post();
    }
    Dataset ds(db(), "Items"); // a second dataset reads what the file holds
    ds.open();
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.fieldByName(param().field).value(), param().out);
}

// Name holds 10 characters counted as whole characters: in astral_not_split, nine digits and the
// emoji fill it even though the emoji takes two UTF-16 units. Codes holds 4 bytes, padded with
// zeros or cut. A date without a time reads back at midnight, and the text False is stored as
// false.
INSTANTIATE_TEST_SUITE_P(
    Schema, TypesRoundTrip,
    ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres), ::testing::Values(
        RoundTrip{"quotes", "Name", QString("O'Br\"ie"), QString("O'Br\"ie")},
        RoundTrip{"cut_to_width", "Name", QString("ABCDEFGHIJKLMN"), QString("ABCDEFGHIJ")},
        RoundTrip{"beyond_latin1", "Name", QString::fromUtf8("Łódź Ωμέγα!"), QString::fromUtf8("Łódź Ωμέγα")},
        RoundTrip{"astral_not_split", "Name", QString::fromUtf8("123456789😀x"), QString::fromUtf8("123456789😀")},
        RoundTrip{"long_memo", "Notes", QString(100000, QChar(u'ä')), QString(100000, QChar(u'ä'))},
        RoundTrip{"boolean", "Latest", true, true}, RoundTrip{"boolean_text", "Latest", QString("False"), false},
        RoundTrip{"datetime_ms", "Created", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123)),
                  QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123))},
        RoundTrip{"date_only", "Created", QDate(2024, 1, 5), QDateTime(QDate(2024, 1, 5), QTime(0, 0))},
        RoundTrip{"bytes_padded", "Codes", QByteArray("\x01\x02", 2), QByteArray("\x01\x02\x00\x00", 4)},
        RoundTrip{"bytes_cut", "Codes", QByteArray("\x01\x02\x03\x04\x05", 5), QByteArray("\x01\x02\x03\x04", 4)},
        RoundTrip{"blob_with_zeros", "Picture", QByteArray("a\0b\0", 4), QByteArray("a\0b\0", 4)},
        RoundTrip{"null_float", "Price", QVariant(), QVariant()},
        RoundTrip{"empty_text_is_not_null", "Name", QString(""), QString("")})),
    [](const auto& info) {
        // These case names already use only letters, digits and underscores, so they are used as
        // they are.
        return std::string(std::get<1>(info.param).name) + "_" + kiro::db::test::backendName(std::get<0>(info.param));
    });

TEST_P(Structure, PlainSqlWritesAreCutToWidthToo)
{
    db().createTable(itemsTable());
    // Plain SQL writes bypass the Dataset, yet the stored values are still cut: Name to 10
    // characters and ID to 20.
    db().exec("INSERT INTO Items (ID, Name) VALUES ('a', 'ABCDEFGHIJKLMN')");
    db().exec("UPDATE Items SET ID = 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'");
    Query q(db(), "SELECT ID, Name FROM Items");
    q.open();
    EXPECT_EQ(q.fieldByName("Name").asString(), "ABCDEFGHIJ");
    EXPECT_EQ(q.fieldByName("ID").asString().size(), 20);
}

KIRO_DB_ON_EACH_BACKEND(Structure);

TEST(Values, DateTimeTextSortsChronologically)
{
    // Stored date-time text must compare in time order across the year change: 31 Dec 2023 23:00
    // comes before 1 Jan 2024 01:00.
    const QString a = value::dateTimeToStorage(QDateTime(QDate(2023, 12, 31), QTime(23, 0)));
    const QString b = value::dateTimeToStorage(QDateTime(QDate(2024, 1, 1), QTime(1, 0)));
    EXPECT_LT(value::compare(a, b), 0);
    // toStorage refuses date text in this dotted form and 70000 for a Short field; it trims spaces
    // from integer text, and empty text gives an invalid QVariant, which is null.
    EXPECT_THROW(value::toStorage(QString("31.12.2024"), FieldType::DateTime, 0, "D"), DatabaseError);
    EXPECT_THROW(value::toStorage(70000, FieldType::Short, 0, "S"), DatabaseError);
    EXPECT_EQ(value::toStorage(QString(" 12 "), FieldType::Integer, 0, "I"), QVariant(12));
    EXPECT_FALSE(value::toStorage(QString(""), FieldType::Integer, 0, "I").isValid());
}
