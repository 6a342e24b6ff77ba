/*
 * Exercises Dataset, a cursor over a table's or a query's rows, on SQLite and on the server
 * back-end. Each test gets a fresh database directory from DbTest and the Items table filled with
 * five rows, then drives the cursor through moves, ordering, edit and insert states, locate,
 * lookup, bookmarks, filters, ranges and refresh. Extra Connections opened on path() act as other
 * writers to the same database. Expected orders follow from the fixture rows (ID, ProjectID,
 * Order, Name): a P1 1 Delta, b P1 2 alpha, c P2 1 Charlie, d P2 2 Bravo, e P1 3 Echo.
 */
#include "DbTestSupport.h"

#include "db/DatabaseError.h"
#include "db/Query.h"

using namespace kiro::db;
using kiro::db::test::itemsTable;

namespace {

// Adds the Items table and its five rows on top of whichever fixture Base is, so the same rows
// serve both the per-backend fixture and the case-table fixture.
template <typename Base>
class WithItems : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        // An ASSERT that fails in Base::SetUp only returns from that function, so this check is
        // what keeps the table from being created on a database that may not be open.
        if (this->HasFatalFailure())
            return;
        this->db().createTable(itemsTable());
        // Sorted by ProjectID then Order these give a, b, e, c, d; the case-sensitive Name order
        // puts lowercase "alpha" after the capitalised names.
        this->addItems({"a,P1,1,Delta", "b,P1,2,alpha", "c,P2,1,Charlie", "d,P2,2,Bravo", "e,P1,3,Echo"});
    }
};

class DatasetTest : public WithItems<kiro::db::test::DbEachBackend> {};

} // namespace

TEST_P(DatasetTest, CursorBofEofAndRecNo)
{
    Dataset ds(db(), "Items");
    ds.open();
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    EXPECT_EQ(ds.recordCount(), 5);
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_FALSE(ds.prior());
    EXPECT_TRUE(ds.bof());
    ds.last();
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.fieldByName("ID").asString(), "e");
    EXPECT_FALSE(ds.next());
    EXPECT_EQ(ds.fieldByName("ID").asString(), "e"); // stays on the last row
    // From the last row (5), three rows back lands on 2; the return value is the distance actually
    // moved.
    EXPECT_EQ(ds.moveBy(-3), -3);
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_TRUE(ds.setRecNo(4));
    EXPECT_EQ(ds.fieldByName("ID").asString(), "d");

    // The emptied table only shows after refresh; an empty set is both bof and eof and reports
    // recNo 0.
    db().emptyTable("Items");
    ds.refresh();
    EXPECT_TRUE(ds.bof());
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recNo(), 0);
}

TEST_P(DatasetTest, OrderByFieldsOrIndexName)
{
    Dataset ds(db(), "Items");
    ds.open();
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b", "c", "d", "e"})); // primary key
    ds.setIndexFieldNames("ProjectID;Order");
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b", "e", "c", "d"}));
    ds.setIndexName("ByName"); // case-insensitive index
    EXPECT_EQ(column(ds, "Name"), QStringList({"alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    ds.setIndexFieldNames("Name"); // case-sensitive
    EXPECT_EQ(column(ds, "Name"), QStringList({"Bravo", "Charlie", "Delta", "Echo", "alpha"}));
    // A failed switch to an unknown index leaves the previous case-sensitive Name order in place,
    // as the next line checks.
    EXPECT_THROW(ds.setIndexName("Nope"), DatabaseError);
    EXPECT_EQ(column(ds, "Name"), QStringList({"Bravo", "Charlie", "Delta", "Echo", "alpha"}));
}

TEST_P(DatasetTest, EditingNeedsEditOrInsertState)
{
    Dataset ds(db(), "Items");
    EXPECT_THROW(ds.fieldByName("Name"), DatabaseError); // not opened yet: no fields
    ds.open();
    try {
        ds.fieldByName("Name").setValue("x");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("not in edit or insert mode"));
    }
    ds.edit();
    // "many" is not an integer for the Order field, so the value is refused and the row keeps its
    // old Order of 1.
    EXPECT_THROW(ds.fieldByName("Order").setValue("many"), DatabaseError);
    EXPECT_EQ(ds.fieldByName("Order").asInteger(), 1); // a refused value changes nothing
    ds.fieldByName("Name").setValue("Zulu");
    EXPECT_TRUE(ds.isModified());
    ds.cancel();
    EXPECT_EQ(ds.fieldByName("Name").asString(), "Delta");
    EXPECT_THROW(ds.fieldByName("Nope"), DatabaseError);
    EXPECT_FALSE(ds.findField("Nope").isValid());
}

TEST_P(DatasetTest, AppendPostsAtItsSortedPlaceWithDefaults)
{
    Dataset ds(db(), "Items");
    ds.setIndexFieldNames("ProjectID;Order");
    ds.open();
    // The new row starts from the defaults in itemsTable: Name "New", DBVer "1.4", Latest False.
    ds.append();
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    EXPECT_EQ(ds.fieldByName("Name").asString(), "New");
    EXPECT_EQ(ds.fieldByName("DBVer").asString(), "1.4");
    EXPECT_FALSE(ds.fieldByName("Latest").asBoolean());
    ds.fieldByName("ID").setValue("f");
    ds.fieldByName("ProjectID").setValue("P1");
    ds.fieldByName("Order").setValue(2);
    ASSERT_TRUE(ds.post());
    EXPECT_EQ(ds.fieldByName("ID").asString(), "f");
    // In ProjectID;Order order the new row (P1, 2) lands after b (P1, 2) and before e (P1, 3),
    // giving a b f e c d.
    EXPECT_EQ(ds.recNo(), 3); // a(1) b(2) f(2) e(3)
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b", "f", "e", "c", "d"}));

    // Editing a key field moves the row to its new place, the cursor with it.
    ds.locate("ID", "a");
    ds.edit();
    ds.fieldByName("Order").setValue(9);
    // With Order 9, a becomes the last P1 row: b f e a c d, so the cursor follows it to recNo 4.
    ds.post();
    EXPECT_EQ(ds.fieldByName("ID").asString(), "a");
    EXPECT_EQ(ds.recNo(), 4);
}

TEST_P(DatasetTest, RequiredFieldAndKeyViolationKeepTheRecord)
{
    Dataset ds(db(), "Items");
    ds.open();
    ds.append();
    // ID is required and has no default, so the post fails and the dataset stays in Insert for the
    // value to be filled in.
    EXPECT_THROW(ds.post(), DatabaseError); // ID is required
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.fieldByName("ID").setValue("a"); // duplicate key
    EXPECT_THROW(ds.post(), DatabaseError);
    EXPECT_EQ(ds.state(), DatasetState::Insert);
    ds.fieldByName("ID").setValue("z");
    EXPECT_TRUE(ds.post());
    EXPECT_EQ(ds.recordCount(), 6);
}

TEST_P(DatasetTest, DeleteMovesToNextOrPriorAtTheEnd)
{
    Dataset ds(db(), "Items");
    ds.open();
    ds.locate("ID", "b");
    // Deleting b moves to the next row, c; deleting the last row, e, has no next, so the cursor
    // moves back to d.
    ds.deleteRecord();
    EXPECT_EQ(ds.fieldByName("ID").asString(), "c");
    ds.last();
    ds.deleteRecord();
    EXPECT_EQ(ds.fieldByName("ID").asString(), "d");
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "c", "d"}));
    Dataset other(db(), "Items");
    other.open();
    EXPECT_EQ(other.recordCount(), 3);
    while (!ds.isEmpty()) {
        ds.deleteRecord();
    }
    // Deleting on an empty dataset throws instead of doing nothing.
    EXPECT_THROW(ds.deleteRecord(), DatabaseError);
}

TEST_P(DatasetTest, MovingWhileEditingPostsOrCancels)
{
    Dataset ds(db(), "Items");
    ds.open();
    ds.edit();
    ds.fieldByName("Name").setValue("Changed");
    ds.next(); // posts
    Dataset other(db(), "Items");
    other.open();
    EXPECT_EQ(other.lookup("ID", "a", "Name").toString(), "Changed");

    // An appended row with no field set is discarded when the cursor moves, so the count stays 5.
    ds.append(); // nothing set: moving away drops the new row
    ds.first();
    EXPECT_EQ(ds.recordCount(), 5);
}

// One locate case: fields separated by ';', one value or a list of values, the options, and the ID
// expected to be found.
struct LocateCase {
    const char* fields;
    QVariant values;
    LocateOptions options;
    const char* expectedId; // nullptr: not found
};

// Lets gtest print a case in failure messages; values go through toStringList, so a single value
// prints as one item.
void PrintTo(const LocateCase& c, std::ostream* os)
{
    *os << c.fields << " = " << c.values.toStringList().join(u',').toStdString() << " options " << c.options.toInt();
}

class Locate : public WithItems<kiro::db::test::DbCasesEachBackend<LocateCase>> {};

TEST_P(Locate, FindsFirstMatchInOrder)
{
    Dataset ds(db(), "Items");
    ds.setIndexFieldNames("ProjectID;Order");
    ds.open();
    // Starting on the last row (d in ProjectID;Order order) shows that a miss leaves the cursor
    // where it was.
    ds.last();
    const bool found = ds.locate(param().fields, param().values, param().options);
    if (param().expectedId) {
        EXPECT_TRUE(found);
        EXPECT_EQ(ds.fieldByName("ID").asString(), param().expectedId);
    } else {
        EXPECT_FALSE(found);
        EXPECT_EQ(ds.fieldByName("ID").asString(), "d"); // the cursor stays
    }
}

// Without CaseInsensitive "ALPHA" misses "alpha"; PartialKey alone misses "Charlie" for "ch"; P2
// first matches c; lowercase field names and the text "3" still match e; "Del" without PartialKey
// does not match "Delta".
INSTANTIATE_TEST_SUITE_P(
    Dataset, Locate,
    ::testing::Combine(::testing::Values(kiro::db::test::Backend::Sqlite, kiro::db::test::Backend::Postgres), ::testing::Values(LocateCase{"ID", "c", {}, "c"}, LocateCase{"Name", "ALPHA", {}, nullptr},
                      LocateCase{"Name", "ALPHA", LocateOption::CaseInsensitive, "b"},
                      LocateCase{"Name", "ch", LocateOption::PartialKey, nullptr},
                      LocateCase{"Name", "ch", LocateOption::PartialKey | LocateOption::CaseInsensitive, "c"},
                      LocateCase{"ProjectID", "P2", {}, "c"},
                      LocateCase{"ProjectID;Order", QVariantList{"P1", 3}, {}, "e"},
                      LocateCase{"projectid;order", QVariantList{"P1", "3"}, {}, "e"},
                      LocateCase{"Order", "x", {}, nullptr}, LocateCase{"Name", "Del", {}, nullptr})));

TEST_P(DatasetTest, LocateOnAnIndexedFieldOfALargeTableUsesTheIndex)
{
    Transaction t(db());
    QStringList rows;
    for (int i = 0; i < 3000; ++i) {
        rows << QStringLiteral("x%1,P9,%1,N").arg(i);
    }
    // 3000 more rows, enough that locate on a large table is tested; Order order puts x2500 far
    // from the start.
    addItems(rows);
    t.commit();
    Dataset ds(db(), "Items");
    ds.setIndexFieldNames("Order");
    ds.open();
    ASSERT_TRUE(ds.locate("ID", "x2500"));
    EXPECT_EQ(ds.fieldByName("Order").asInteger(), 2500);
    // A row changed in the file but not re-read is found as it is shown.
    db().exec("UPDATE Items SET ID = 'moved' WHERE ID = 'x10'");
    EXPECT_TRUE(ds.locate("ID", "x10"));
    EXPECT_FALSE(ds.locate("ID", "moved"));
    EXPECT_FALSE(ds.locate("ID", "none"));
}

// Many rows take the folded-key path: it must find what a row-by-row pass
// finds after every kind of change to the rows shown.
TEST_P(DatasetTest, CaseInsensitiveLocateOnManyRowsFollowsEveryChange)
{
    Transaction t(db());
    QStringList rows;
    for (int i = 0; i < 3000; ++i) {
        rows << QStringLiteral("Key%1,P%2,%1,N").arg(i).arg(i % 2);
    }
    // The Kelvin sign folds to a lowercase k, so this ID also matches "key42" case-insensitively;
    // "Ärlig" checks folding of a letter beyond ASCII.
    rows << QString::fromUtf8("\u212Aey42,P1,5000,kelvin") << QString::fromUtf8("Ärlig,P1,5001,N");
    addItems(rows);
    t.commit();
    Dataset ds(db(), "Items");
    ds.setIndexFieldNames("Order");
    ds.open();
    auto at = [&](const QString& key) {
        return ds.locate("ID", key, LocateOption::CaseInsensitive) ? ds.fieldByName("Order").asInteger() : -1;
    };
    EXPECT_EQ(at("KEY2500"), 2500);
    EXPECT_EQ(at("key42"), 42); // before the Kelvin sign's row in this order
    EXPECT_EQ(at(QString::fromUtf8("äRLIG")), 5001);
    EXPECT_EQ(at("nothing"), -1);

    ASSERT_TRUE(ds.locate("ID", "Key7"));
    ASSERT_TRUE(ds.edit());
    ds.fieldByName("ID").setValue("Renamed7");
    ASSERT_TRUE(ds.post());
    // After the rename, the old key no longer matches and the new one does, so the
    // case-insensitive search sees edits made through the dataset.
    EXPECT_EQ(at("KEY7"), -1);
    EXPECT_EQ(at("renamed7"), 7);

    ASSERT_TRUE(ds.append());
    ds.fieldByName("ID").setValue("Fresh");
    ds.fieldByName("ProjectID").setValue("P1");
    ds.fieldByName("Order").setValue(1);
    ASSERT_TRUE(ds.post());
    // Fresh shares Order 1 with Key1, so the search must match on the ID itself, not on the row's
    // position.
    EXPECT_EQ(at("FRESH"), 1);

    ASSERT_TRUE(ds.locate("ID", "Key2500"));
    ASSERT_TRUE(ds.deleteRecord());
    EXPECT_EQ(at("key2500"), -1);

    ds.setFilter("ProjectID = 'P1'");
    ds.setFiltered(true);
    // Key2 is in P0 (2 % 2 is 0) and is hidden by the filter, while Key3 is in P1 and still found.
    EXPECT_EQ(at("key2"), -1);
    EXPECT_EQ(at("KEY3"), 3);
}

// Big row sets are freed aside while the new ones are read: every path that
// drops rows (refresh, filter, close) must leave the view on the new ones.
TEST_P(DatasetTest, BigRowSetsReadAgainKeepTheirValues)
{
    Transaction t(db());
    QStringList rows;
    // 25000 rows, well above the other tests, so refresh, close and reopen each replace a big row
    // set.
    for (int i = 0; i < 25000; ++i) {
        rows << QStringLiteral("K%1,P%2,%1,N").arg(i).arg(i % 2);
    }
    addItems(rows);
    t.commit();
    Dataset ds(db(), "Items");
    ds.setIndexFieldNames("Order");
    ds.open();
    auto sum = [&] {
        qint64 total = 0;
        for (ds.first(); !ds.eof(); ds.next()) {
            total += ds.fieldByName("Order").asInteger();
        }
        return total;
    };
    const qint64 all = sum();
    // Each round locates a different key near the end, so a stale row set left over from the
    // previous read would show up as a wrong Order.
    for (int round = 0; round < 3; ++round) {
        ds.refresh();
        EXPECT_EQ(sum(), all);
        ds.close();
        ds.open();
        ASSERT_TRUE(ds.locate("ID", QStringLiteral("K%1").arg(24999 - round)));
        EXPECT_EQ(ds.fieldByName("Order").asInteger(), 24999 - round);
    }
}

TEST_P(DatasetTest, LookupDoesNotMove)
{
    Dataset ds(db(), "Items");
    ds.open();
    // With one result field lookup returns a plain value; with "Name;Order" it returns a list;
    // with no match it returns an invalid QVariant.
    EXPECT_EQ(ds.lookup("ProjectID;Order", QVariantList{"P2", 2}, "Name").toString(), "Bravo");
    EXPECT_EQ(ds.lookup("ID", "e", "Name;Order").toList(), QVariantList({"Echo", 3}));
    EXPECT_FALSE(ds.lookup("ID", "zz", "Name").isValid());
    EXPECT_EQ(ds.fieldByName("ID").asString(), "a");
}

TEST_P(DatasetTest, Bookmarks)
{
    Dataset ds(db(), "Items");
    ds.open();
    ds.locate("ID", "c");
    const Bookmark mark = ds.bookmark();
    ds.first();
    EXPECT_TRUE(ds.gotoBookmark(mark));
    EXPECT_EQ(ds.fieldByName("ID").asString(), "c");
    // Reordering by Name keeps the bookmark usable, so a bookmark names a row rather than a
    // position.
    ds.setIndexFieldNames("Name"); // survives a change of order
    EXPECT_TRUE(ds.bookmarkValid(mark));
    ds.first();
    ds.gotoBookmark(mark);
    EXPECT_EQ(ds.fieldByName("ID").asString(), "c");
    ds.deleteRecord();
    EXPECT_FALSE(ds.bookmarkValid(mark));
    EXPECT_THROW(ds.gotoBookmark(mark), DatabaseError);
    Dataset other(db(), "Items");
    other.open();
    // A bookmark taken from one dataset is not valid in another, even on the same table.
    EXPECT_FALSE(other.bookmarkValid(ds.bookmark()));
}

TEST_P(DatasetTest, FilterExpressionAndCallbackAreSwitchedByFiltered)
{
    Dataset ds(db(), "Items");
    ds.open();
    ds.setFilter("ProjectID = 'P1'");
    EXPECT_EQ(ds.recordCount(), 5); // not yet filtered
    ds.setFiltered(true);
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b", "e"}));
    // The callback is applied together with the expression: of a, b and e only those with Order
    // below 3 remain.
    ds.setOnFilterRecord([](Dataset& d) { return d.fieldByName("Order").asInteger() < 3; });
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b"}));
    ds.setFilter(QString());
    // With the expression cleared the callback still applies to all rows, so e (Order 3) is the
    // only one dropped.
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b", "c", "d"}));
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 5);

    // A malformed expression or an unknown field throws when set, and the filter stays as it was,
    // here empty.
    EXPECT_THROW(ds.setFilter("ProjectID = "), DatabaseError);
    EXPECT_THROW(ds.setFilter("Nope = 1"), DatabaseError);
    EXPECT_TRUE(ds.filter().isEmpty()); // the old filter stays
}

TEST_P(DatasetTest, PostOfARowLeavingTheFilterStaysOnANeighbour)
{
    Dataset ds(db(), "Items");
    ds.setFilter("ProjectID = 'P1'");
    ds.setFiltered(true);
    ds.open();
    ds.locate("ID", "b");
    ds.edit();
    ds.fieldByName("ProjectID").setValue("P3");
    // b no longer matches the filter, so after the post the cursor moves to its neighbour e and
    // the count drops to 2.
    ds.post();
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.fieldByName("ID").asString(), "e");
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 5);

    // A new row outside the filter is stored but not shown.
    ds.setFiltered(true);
    ds.append();
    ds.fieldByName("ID").setValue("q");
    ds.fieldByName("ProjectID").setValue("P9");
    ds.post();
    EXPECT_EQ(ds.recordCount(), 2);
    // The filter also hides q from lookup, which therefore returns null.
    EXPECT_TRUE(ds.lookup("ID", "q", "ID").isNull());
}

TEST_P(DatasetTest, RangeOnTheLeadingIndexFields)
{
    Dataset ds(db(), "Items");
    // The Project index covers ProjectID then Order, so range bounds give values for those fields
    // in that order.
    ds.setIndexName("Project");
    ds.open();
    ds.setRange({"P1"}, {"P1"});
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b", "e"}));
    // From (P1, 2) to (P2, 1) takes b (P1, 2), e (P1, 3) and c (P2, 1).
    ds.setRange({"P1", 2}, {"P2", 1});
    EXPECT_EQ(column(ds, "ID"), QStringList({"b", "e", "c"}));
    // A null upper bound leaves the range open at the top.
    ds.setRange({"P2"}, {QVariant()}); // open end
    EXPECT_EQ(column(ds, "ID"), QStringList({"c", "d"}));
    // Three bound values are more than the index's two fields, so the range is refused.
    EXPECT_THROW(ds.setRange({"P1", 1, 2}, {"P1", 1, 2}), DatabaseError);
    ds.setRange({"P2"}, {"P2"});
    ds.locate("ID", "c");
    ds.edit();
    ds.fieldByName("ProjectID").setValue("P1"); // leaves the range
    ds.post();
    EXPECT_EQ(column(ds, "ID"), QStringList({"d"}));
    ds.cancelRange();
    EXPECT_EQ(ds.recordCount(), 5);
}

TEST_P(DatasetTest, RefreshShowsOtherWritersAndKeepsThePosition)
{
    Dataset ds(db(), "Items");
    ds.open();
    ds.locate("ID", "c");
    Connection other;
    other.open(path());
    other.exec("INSERT INTO Items (ID, Name) VALUES ('0', 'First')");
    other.exec("UPDATE Items SET Name = 'Carl' WHERE ID = 'c'");
    // Rows written by another connection are not seen until refresh.
    EXPECT_EQ(ds.recordCount(), 5);
    ds.refresh();
    EXPECT_EQ(ds.recordCount(), 6);
    EXPECT_EQ(ds.fieldByName("ID").asString(), "c");
    EXPECT_EQ(ds.fieldByName("Name").asString(), "Carl");
    other.exec("DELETE FROM Items WHERE ID = 'c'");
    ds.refresh();
    EXPECT_EQ(ds.fieldByName("ID").asString(), "d"); // the neighbour takes its place

    // Editing a row another workstation deleted is an error, not a silent loss.
    other.exec("DELETE FROM Items WHERE ID = 'd'");
    ds.edit();
    ds.fieldByName("Name").setValue("Lost?");
    EXPECT_THROW(ds.post(), DatabaseError);
    // A failed post keeps the Edit state so the change can be retried or cancelled.
    EXPECT_EQ(ds.state(), DatasetState::Edit);
    ds.cancel();
}

TEST_P(DatasetTest, ReadOnlyQueryDataset)
{
    Dataset ds(db());
    // No fixture row has ProjectID P0, so both groups come back; P2 has c and d, count 2 and Order
    // sum 1 + 2 = 3.
    ds.setQuery(
        "SELECT ProjectID, COUNT(*) AS N, SUM(\"Order\") AS S FROM Items WHERE ProjectID <> :Skip GROUP BY ProjectID",
        {{"Skip", "P0"}});
    ds.open();
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_TRUE(ds.locate("ProjectID", "P2"));
    EXPECT_EQ(ds.fieldByName("N").asInteger(), 2);
    EXPECT_EQ(ds.fieldByName("S").asInteger(), 3);
    // A dataset built on a query is read-only: edit and append throw.
    EXPECT_THROW(ds.edit(), DatabaseError);
    EXPECT_THROW(ds.append(), DatabaseError);
}

TEST_P(DatasetTest, WritesInsideARolledBackTransactionLeaveTheFileAsBefore)
{
    Dataset ds(db(), "Items");
    ds.open();
    {
        // Leaving the block destroys the Transaction without commit, so the delete and the insert
        // are both rolled back.
        Transaction t(db());
        ds.deleteRecord();
        ds.append();
        ds.fieldByName("ID").setValue("new");
        ds.post();
        // an error halfway: t is not committed
    }
    Dataset other(db(), "Items");
    other.open();
    EXPECT_EQ(column(other, "ID"), QStringList({"a", "b", "c", "d", "e"}));
    ds.refresh(); // rows kept in memory are re-read after a rollback
    EXPECT_EQ(column(ds, "ID"), QStringList({"a", "b", "c", "d", "e"}));
}

TEST_P(DatasetTest, FilterOnDatesComparesTheWallClockTime)
{
    db().exec("UPDATE Items SET Created = '2024-01-31 23:30:00.000' WHERE ID = 'a'");
    db().exec("UPDATE Items SET Created = '2024-02-01 00:00:00.000' WHERE ID = 'b'");
    Dataset ds(db(), "Items");
    // The row at 23:30 on the 31st passes while the one at midnight on the 1st does not, so a
    // date-only bound is not read as midnight at the start of the 31st.
    ds.setFilter("Created <= '2024-01-31'");
    ds.setFiltered(true);
    ds.open();
    EXPECT_EQ(column(ds, "ID"), QStringList({"a"}));
    // The stored text reads back as the same wall-clock time, with no shift.
    EXPECT_EQ(ds.fieldByName("Created").asDateTime(), QDateTime(QDate(2024, 1, 31), QTime(23, 30)));
}

TEST_P(DatasetTest, CaseInsensitiveLocateFoldsLettersBeyondAscii)
{
    // "Ärlig Öl" is eight characters, within Name's limit of 10.
    addItems({QString::fromUtf8("f,P3,1,Ärlig Öl")});
    Dataset ds(db(), "Items");
    ds.open();
    EXPECT_TRUE(ds.locate("Name", QString::fromUtf8("ärLIG öL"), LocateOption::CaseInsensitive));
    EXPECT_EQ(ds.fieldByName("ID").asString(), "f");
    ds.first();
    EXPECT_TRUE(ds.locate("Name", QString::fromUtf8("äR"), LocateOption::CaseInsensitive | LocateOption::PartialKey));
    EXPECT_EQ(ds.fieldByName("ID").asString(), "f");
    // Without CaseInsensitive the differently cased text does not match.
    EXPECT_FALSE(ds.locate("Name", QString::fromUtf8("ärlig öl"), {}));
}

// Instantiates every DatasetTest body on SQLite and on the server, with test names taken from
// backendTestName.
KIRO_DB_ON_EACH_BACKEND(DatasetTest);
