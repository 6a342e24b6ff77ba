/*
 * Checks the order in which a Dataset raises its lifecycle events and field change callbacks, and
 * how handlers refuse an operation by throwing Abort. The fixture creates the Items table with
 * three rows, opens a Dataset on it and installs one handler per entry of kEvents, each appending
 * that event's name to a shared log. The parameterized EventOrder suite runs one action per case
 * and compares the log with the expected sequence. The standalone tests replace single handlers to
 * check refusal, self-detaching handlers, cascading field changes and calculated fields.
 */
#include "DbTestSupport.h"

#include "db/Abort.h"
#include "db/DatabaseError.h"

using namespace kiro::db;
using kiro::db::test::itemsTable;

namespace {

// Maps each logged event to the text it writes to the log. OnCalcFields is not listed, so
// recalculation never shows up in the sequences EventOrder compares.
const std::vector<std::pair<DatasetEvent, const char*>> kEvents = {
    {DatasetEvent::BeforeOpen, "BeforeOpen"},     {DatasetEvent::AfterOpen, "AfterOpen"},
    {DatasetEvent::BeforeClose, "BeforeClose"},   {DatasetEvent::AfterClose, "AfterClose"},
    {DatasetEvent::BeforeInsert, "BeforeInsert"}, {DatasetEvent::OnNewRecord, "OnNewRecord"},
    {DatasetEvent::AfterInsert, "AfterInsert"},   {DatasetEvent::BeforeEdit, "BeforeEdit"},
    {DatasetEvent::AfterEdit, "AfterEdit"},       {DatasetEvent::BeforePost, "BeforePost"},
    {DatasetEvent::AfterPost, "AfterPost"},       {DatasetEvent::BeforeCancel, "BeforeCancel"},
    {DatasetEvent::AfterCancel, "AfterCancel"},   {DatasetEvent::BeforeDelete, "BeforeDelete"},
    {DatasetEvent::AfterDelete, "AfterDelete"},   {DatasetEvent::BeforeScroll, "BeforeScroll"},
    {DatasetEvent::AfterScroll, "AfterScroll"},   {DatasetEvent::BeforeRefresh, "BeforeRefresh"},
    {DatasetEvent::AfterRefresh, "AfterRefresh"},
};

class EventsTest : public kiro::db::test::DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db().createTable(itemsTable());
        // Later tests read these rows back as IDs a, b, c with names A, B, C, for example the
        // calculated label "a:A".
        addItems({"a,P1,1,A", "b,P1,2,B", "c,P1,3,C"});
        ds = std::make_unique<Dataset>(db(), "Items");
        for (const auto& [event, name] : kEvents) {
            // The name is turned into a QString per lambda, so each handler logs its own event.
            // Capturing this sends every entry into the fixture's log; ds is a fixture member, so
            // the handlers go away with the fixture.
            ds->setHandler(event, [this, n = QString::fromLatin1(name)](Dataset&) { log << n; });
        }
    }

    void logChanges()
    {
        // Logs "Change:" plus the new value, so the cases can show where a field change falls
        // between the Insert/Edit events and the Post events.
        ds->fieldByName("Name").setOnChange([this](Field f) { log << "Change:" + f.asString(); });
    }

    std::unique_ptr<Dataset> ds;
    QStringList log;
};

struct EventCase {
    const char* name;
    std::function<void(Dataset&)> action;
    QStringList expected;
};

// GoogleTest prints parameters with this in failure output; printing only the name keeps the
// std::function out of the message.
void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventOrder : public EventsTest, public ::testing::WithParamInterface<EventCase> {};

// The log is cleared after open and after logChanges, so only the case's action is compared, not
// the fixture's setup.
TEST_P(EventOrder, IsAsDocumented)
{
    ds->open();
    logChanges();
    log.clear();
    GetParam().action(*ds);
    EXPECT_EQ(log, GetParam().expected);
}

// Capturing the const char* is enough here because every caller passes a string literal, which
// outlives the lambda.
auto setName(const char* v)
{
    return [v](Dataset& d) { d.fieldByName("Name").setValue(v); };
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventOrder,
    ::testing::Values(
        EventCase{"reopen",
                  [](Dataset& d) {
                      // Reopening ends with AfterScroll, because opening lands the cursor on a
                      // row.
                      d.close();
                      d.open();
                  },
                  {"BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen", "AfterScroll"}},
        EventCase{"next", [](Dataset& d) { d.next(); }, {"BeforeScroll", "AfterScroll"}},
        EventCase{"next_at_end_does_not_scroll",
                  [](Dataset& d) {
                      // Only one scroll pair is expected, the one from last(); next() at the end
                      // must raise no scroll events.
                      d.last();
                      d.next();
                  },
                  {"BeforeScroll", "AfterScroll"}},
        EventCase{"first_on_first_row", [](Dataset& d) { d.first(); }, {}},
        EventCase{"append_set_post",
                  [](Dataset& d) {
                      // BeforeScroll falls between BeforeInsert and OnNewRecord, and AfterScroll
                      // comes after AfterInsert. The Name change is logged before any Post event.
                      d.append();
                      setName("N")(d);
                      d.fieldByName("ID").setValue("n");
                      d.post();
                  },
                  {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "Change:N",
                   "BeforePost", "AfterPost"}},
        EventCase{"edit_post",
                  [](Dataset& d) {
                      d.edit();
                      setName("X")(d);
                      d.post();
                  },
                  {"BeforeEdit", "AfterEdit", "Change:X", "BeforePost", "AfterPost"}},
        EventCase{"same_value_still_changes",
                  [](Dataset& d) {
                      // "A" is already the first row's name, yet the change callback still runs.
                      d.edit();
                      setName("A")(d);
                  },
                  {"BeforeEdit", "AfterEdit", "Change:A"}},
        EventCase{"moving_posts_a_modified_record",
                  [](Dataset& d) {
                      // Leaving a modified row posts it implicitly, with both Post events before
                      // the scroll.
                      d.edit();
                      setName("X")(d);
                      d.next();
                  },
                  {"BeforeEdit", "AfterEdit", "Change:X", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
        EventCase{"moving_cancels_an_unmodified_record",
                  [](Dataset& d) {
                      // Leaving an edited but unchanged row cancels instead of posting.
                      d.edit();
                      d.next();
                  },
                  {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
        EventCase{"delete",
                  [](Dataset& d) { d.deleteRecord(); },
                  {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
        EventCase{"refresh", [](Dataset& d) { d.refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
        EventCase{"filter",
                  [](Dataset& d) {
                      // setFilter alone logs nothing; only enabling the filter repositions the
                      // cursor, giving one scroll pair.
                      d.setFilter("Name = 'B'");
                      d.setFiltered(true);
                  },
                  {"BeforeScroll", "AfterScroll"}},
        EventCase{"locate", [](Dataset& d) { d.locate("ID", "c"); }, {"BeforeScroll", "AfterScroll"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST_F(EventsTest, BeforeScrollAbortKeepsTheCursor)
{
    ds->open();
    ds->setHandler(DatasetEvent::BeforeScroll, [](Dataset& d) {
        if (d.fieldByName("ID").asString() == "b") {
            throw Abort();
        }
    });
    // BeforeScroll sees the row being left. Leaving a succeeds, so the cursor moves to b. Every
    // later move away from b is refused and returns false without reaching eof.
    EXPECT_TRUE(ds->next());
    EXPECT_FALSE(ds->next());
    EXPECT_FALSE(ds->eof());
    EXPECT_FALSE(ds->locate("ID", "c"));
    EXPECT_FALSE(ds->first());
    EXPECT_EQ(ds->fieldByName("ID").asString(), "b");
    // A guard that restores the row, posts it and refuses the move.
    ds->setHandler(DatasetEvent::BeforeScroll, [](Dataset& d) {
        // This handler replaces the first one, so ID b no longer blocks; only a name of "bad"
        // does.
        if (d.fieldByName("Name").asString() == "bad") {
            d.edit();
            d.fieldByName("Name").setValue("B");
            d.post();
            throw Abort();
        }
    });
    ds->edit();
    ds->fieldByName("Name").setValue("bad");
    ds->post();
    // The guard posts "B" back and aborts. The move fails, the row is restored and the dataset is
    // back in Browse, so the following next() passes the guard.
    EXPECT_FALSE(ds->next());
    EXPECT_EQ(ds->fieldByName("Name").asString(), "B");
    EXPECT_EQ(ds->state(), DatasetState::Browse);
    EXPECT_TRUE(ds->next());
}

TEST_F(EventsTest, NewRecordSeesDefaultsAndCanRefuse)
{
    ds->open();
    QString seen;
    // The test expects the table defaults (Name "New", DBVer "1.4") to be in place when
    // OnNewRecord runs, and a value set here to survive into the posted row.
    ds->setHandler(DatasetEvent::OnNewRecord, [&](Dataset& d) {
        seen = d.fieldByName("Name").asString() + "/" + d.fieldByName("DBVer").asString();
        d.fieldByName("ID").setValue("fromHandler");
    });
    ASSERT_TRUE(ds->append());
    EXPECT_EQ(seen, "New/1.4");
    EXPECT_EQ(ds->fieldByName("ID").asString(), "fromHandler");
    EXPECT_FALSE(ds->isModified()); // handler values alone do not make the row modified
    ds->post();
    EXPECT_EQ(ds->recordCount(), 4);

    // An Abort in OnNewRecord makes append() return false. Any other exception propagates out of
    // append(). In both cases the dataset returns to Browse and no row is added.
    ds->setHandler(DatasetEvent::OnNewRecord, [](Dataset&) { throw Abort(); });
    EXPECT_FALSE(ds->append());
    EXPECT_EQ(ds->state(), DatasetState::Browse);
    ds->setHandler(DatasetEvent::OnNewRecord, [](Dataset&) { throw DatabaseError("no"); });
    EXPECT_THROW(ds->append(), DatabaseError);
    EXPECT_EQ(ds->state(), DatasetState::Browse);
    EXPECT_EQ(ds->recordCount(), 4);
}

TEST_F(EventsTest, BeforePostAndBeforeDeleteCanRefuse)
{
    ds->open();
    ds->setHandler(DatasetEvent::BeforePost, [](Dataset&) { throw Abort(); });
    ds->setHandler(DatasetEvent::BeforeDelete, [](Dataset&) { throw Abort(); });
    ds->edit();
    ds->fieldByName("Name").setValue("X");
    // A refused post leaves the record in Edit. cancel() is needed before deleteRecord, and the
    // refused delete keeps all three rows.
    EXPECT_FALSE(ds->post());
    EXPECT_EQ(ds->state(), DatasetState::Edit);
    ds->cancel();
    EXPECT_FALSE(ds->deleteRecord());
    EXPECT_EQ(ds->recordCount(), 3);
}

TEST_F(EventsTest, HandlersCanBeReplacedAndDetachedWhileRunning)
{
    ds->open();
    int runs = 0;
    ds->setHandler(DatasetEvent::AfterScroll, [&](Dataset& d) {
        ++runs;
        // Clearing the handler from inside its own call must be safe. The second next() then runs
        // nothing, so runs stays 1 and handler() reports no handler.
        d.setHandler(DatasetEvent::AfterScroll, {}); // detaches itself
    });
    ds->next();
    ds->next();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ds->handler(DatasetEvent::AfterScroll));
}

TEST_F(EventsTest, FieldChangeRunsAfterTheValueIsSetAndMayCascade)
{
    ds->open();
    Field name = ds->fieldByName("Name");
    name.setOnChange([&](Field f) {
        // Re-entry guard through Tag, as the recalculation handlers do.
        Dataset& d = *f.dataset();
        // Setting Name inside its own change callback runs the callback again. The nonzero tag
        // makes that nested call return at once. Trace with "zed": Notes becomes "name is zed",
        // the nested call sees tag 1 and returns, and Name ends as "ZED".
        if (d.tag() != 0) {
            return;
        }
        d.setTag(1);
        d.fieldByName("Notes").setValue("name is " + f.asString());
        d.fieldByName("Name").setValue(f.asString().toUpper());
        d.setTag(0);
    });
    ds->edit();
    name.setValue("zed");
    EXPECT_EQ(name.asString(), "ZED");
    EXPECT_EQ(ds->fieldByName("Notes").asString(), "name is zed");
    // An empty callback detaches it, so setting "q" leaves Notes unchanged.
    name.setOnChange({});
    name.setValue("q");
    EXPECT_EQ(ds->fieldByName("Notes").asString(), "name is zed");
}

TEST_F(EventsTest, CalculatedFieldsFollowTheRecord)
{
    // The calculated field is added before open(), and OnCalcFields fills it for every row the
    // dataset shows.
    ds->addCalculatedField(FieldDef::text("Label", 30));
    int calcs = 0;
    ds->setHandler(DatasetEvent::OnCalcFields, [&](Dataset& d) {
        ++calcs;
        d.fieldByName("Label").setValue(d.fieldByName("ID").asString() + ":" + d.fieldByName("Name").asString());
    });
    ds->open();
    EXPECT_EQ(ds->fieldByName("Label").asString(), "a:A");
    ds->next();
    EXPECT_EQ(ds->fieldByName("Label").asString(), "b:B");
    ds->edit();
    ds->fieldByName("Name").setValue("Bee");
    // Changing Name during an edit recalculates the label at once, and cancel() recalculates it
    // from the restored values.
    EXPECT_EQ(ds->fieldByName("Label").asString(), "b:Bee");
    ds->cancel();
    EXPECT_EQ(ds->fieldByName("Label").asString(), "b:B");
    // rowValue reads row index 2 (the third row, c) without moving the cursor, and its calculated
    // value is already filled.
    EXPECT_EQ(ds->rowValue(2, ds->fieldByName("Label").index()).toString(), "c:C");
    // Calculated fields are read-only to callers; writing one throws DatabaseError.
    EXPECT_THROW(ds->fieldByName("Label").setValue("x"), DatabaseError);
    // Filters see calculated fields.
    ds->setFilter("Label = 'c:C'");
    ds->setFiltered(true);
    EXPECT_EQ(ds->recordCount(), 1);
    EXPECT_GT(calcs, 0);
}
