/*
 * Tests a detail Dataset over Items that follows a master Dataset over Projects through a
 * DataSource, and runs every test on each backend. The fixture writes projects P1, P2 and P3, with
 * items a and b under P1, c under P2, and x with an empty ProjectID. The detail is linked by
 * ProjectID to the master's ID and sorted by ProjectID then Order. The tests move the master and
 * compare the detail's IDs. They also cover held links, disabled controls, quiet mode, a third
 * level and lookup fields.
 */
#include "DbTestSupport.h"

#include "db/DataSource.h"
#include "db/DatabaseError.h"

using namespace kiro::db;
using kiro::db::test::itemsTable;

namespace {

TableDef projectsTable()
{
    TableDef t;
    t.name = "Projects";
    // DBVer's default "1.4" fills new rows, and Status holds the keyword that the lookup test
    // joins to LangStatus.
    t.fields = {FieldDef::text("ID", 20).asRequired(), FieldDef::text("Name", 20), FieldDef::text("Status", 5),
                FieldDef::text("DBVer", 10).withDefault("1.4")};
    t.primaryKey = {"ID"};
    return t;
}

TableDef languageTable()
{
    TableDef t;
    t.name = "LangStatus";
    // One row per status keyword, with one text column per language; the lookup test switches
    // between the UK and SE columns.
    t.fields = {FieldDef::text("Keyword", 5), FieldDef::text("UK", 20), FieldDef::text("SE", 20)};
    t.primaryKey = {"Keyword"};
    return t;
}

class MasterDetailTest : public kiro::db::test::DbEachBackend {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        db().createTable(projectsTable());
        db().createTable(itemsTable());
        db().exec("INSERT INTO Projects (ID, Name, Status) VALUES ('P1', 'One', '10'), ('P2', 'Two', '20'), ('P3', "
                  "'Three', '99')");
        // b has Order 1 and a has Order 2, so the ProjectID;Order index lists P1's items as b, a.
        // Row x has no ProjectID, so no master row should ever show it.
        addItems({"a,P1,2,A2", "b,P1,1,A1", "c,P2,1,B1", "x,,1,Orphan"});
        master.setName("TableProjects");
        detail.setName("TableProducts");
        detail.setIndexFieldNames("ProjectID;Order");
        // The link is set up before either dataset opens, and the master opens first.
        detail.setMasterSource(&source);
        detail.setMasterFields("ID");
        master.open();
        detail.open();
    }

    // Members are built in declaration order, so master exists before source takes its address.
    // They are destroyed in reverse, so source goes before master.
    Dataset master{db(), "Projects"};
    DataSource source{&master};
    Dataset detail{db(), "Items"};
};

} // namespace

TEST_P(MasterDetailTest, DetailFollowsTheMaster)
{
    struct Step {
        const char* masterId;
        QStringList detailIds;
    };
    // P3 has no items, so its detail is empty. Going back to P1 checks that the detail reads P1's
    // rows again.
    const std::vector<Step> steps = {{"P1", {"b", "a"}}, {"P2", {"c"}}, {"P3", {}}, {"P1", {"b", "a"}}};
    for (const Step& s : steps) {
        ASSERT_TRUE(master.locate("ID", s.masterId));
        // After each master move the detail is expected to start at its first row.
        EXPECT_TRUE(detail.bof());
        EXPECT_EQ(column(detail, "ID"), s.detailIds) << s.masterId;
    }
}

TEST_P(MasterDetailTest, AppendedDetailTakesTheLinkValues)
{
    master.locate("ID", "P2");
    QString seenInNewRecord;
    detail.setHandler(DatasetEvent::OnNewRecord,
                      [&](Dataset& d) { seenInNewRecord = d.fieldByName("ProjectID").asString(); });
    // The new row gets the master's ID in ProjectID before OnNewRecord runs.
    detail.append();
    EXPECT_EQ(seenInNewRecord, "P2");
    detail.fieldByName("ID").setValue("new");
    detail.fieldByName("Order").setValue(0);
    detail.post();
    // The new row's Order of 0 sorts it ahead of c, whose Order is 1.
    EXPECT_EQ(column(detail, "ID"), QStringList({"new", "c"}));
}

TEST_P(MasterDetailTest, EmptyOrClosedMasterMeansEmptyDetail)
{
    // A master with no row gives an empty detail rather than matching x, whose link value is
    // empty.
    master.setFilter("ID = 'none'");
    master.setFiltered(true);
    EXPECT_TRUE(master.isEmpty());
    EXPECT_TRUE(detail.isEmpty()); // not the orphan row with an empty link
    master.setFiltered(false);
    EXPECT_EQ(detail.recordCount(), 2);
    // Closing the master also empties the detail, and reopening it brings back P1's two items.
    master.close();
    EXPECT_TRUE(detail.isEmpty());
    master.open();
    EXPECT_EQ(detail.recordCount(), 2);
}

TEST_P(MasterDetailTest, DetailKeepsItsPositionWhenTheMasterPostsOtherFields)
{
    // The detail sits on a. A master post that leaves ID unchanged keeps it there.
    detail.last();
    master.edit();
    master.fieldByName("Name").setValue("Renamed");
    master.post();
    EXPECT_EQ(detail.fieldByName("ID").asString(), "a");
    // Changing the link field itself re-reads the detail.
    master.edit();
    // Editing the link field re-reads the detail before any post, and cancel() re-reads it for the
    // restored ID.
    master.fieldByName("ID").setValue("P2");
    EXPECT_EQ(column(detail, "ID"), QStringList({"c"}));
    master.cancel();
    EXPECT_EQ(column(detail, "ID"), QStringList({"b", "a"}));
}

TEST_P(MasterDetailTest, DisabledControlsHoldTheDetailUntilEnabled)
{
    // disableControls nests, so the detail stays on P1 until the second enableControls and then
    // follows to P2.
    master.disableControls();
    master.disableControls();
    master.locate("ID", "P2");
    EXPECT_EQ(detail.fieldByName("ProjectID").asString(), "P1");
    master.enableControls();
    EXPECT_EQ(detail.fieldByName("ProjectID").asString(), "P1");
    master.enableControls();
    EXPECT_EQ(column(detail, "ID"), QStringList({"c"}));
}

TEST_P(MasterDetailTest, HeldDetailCatchesUpOnceWhenReleased)
{
    // The insert goes straight to SQL, so no open dataset sees row d until it reads again.
    auto addRow = [&](const char* id) {
        db().exec(QStringLiteral("INSERT INTO Items (ID, ProjectID, \"Order\", Name) VALUES ('%1', 'P2', 9, 'B')")
                      .arg(QLatin1String(id)));
    };
    // Holding nests, and the three master moves are not applied while held.
    detail.holdMasterLink();
    detail.holdMasterLink();
    for (const char* id : {"P2", "P3", "P2"})
        master.locate("ID", id);
    EXPECT_EQ(column(detail, "ID"), QStringList({"b", "a"})) << "a held detail stays where it was";
    detail.releaseMasterLink();
    EXPECT_EQ(column(detail, "ID"), QStringList({"b", "a"})) << "held twice, released once";
    detail.releaseMasterLink();
    EXPECT_EQ(column(detail, "ID"), QStringList({"c"})) << "it follows to where the master is now";

    // A master that comes back to the detail's rows leaves nothing to read
    // (a row written meanwhile appears at the next reading); a reading asked
    // for whatever the link (a new link) is made on release.
    detail.holdMasterLink();
    // The master ends on P2, the rows the detail already shows, so the release reads nothing and d
    // stays hidden.
    master.locate("ID", "P1");
    master.locate("ID", "P2");
    addRow("d");
    detail.releaseMasterLink();
    EXPECT_EQ(column(detail, "ID"), QStringList({"c"}));
    detail.holdMasterLink();
    // Setting the master fields while held asks for a new reading, made on release, and that
    // reading picks up d.
    detail.setMasterFields("ID");
    detail.releaseMasterLink();
    EXPECT_EQ(column(detail, "ID"), QStringList({"c", "d"}));
    // After the hold count reaches zero, an extra release is ignored, and the detail follows the
    // master normally again.
    detail.releaseMasterLink(); // one release too many changes nothing
    master.locate("ID", "P1");
    EXPECT_EQ(column(detail, "ID"), QStringList({"b", "a"}));
}

// A view that counts what it hears and reads the row it is told about.
struct RecordingView : FunctionLink {
    // Both callbacks count into told. A data change also records the named field of the current
    // row, or an empty string when the dataset is missing or empty. The callbacks are assigned
    // before setDataSource. field must outlive the view; every caller passes a literal.
    RecordingView(DataSource& source, const char* field)
    {
        onDataChanged = [this, field](const QString&) {
            ++told;
            Dataset* d = dataset();
            seen = d && !d->isEmpty() ? d->fieldByName(QString::fromLatin1(field)).asString() : QString();
        };
        onStateChanged = [this] { ++told; };
        setDataSource(&source);
    }
    int told = 0;
    QString seen;
};

TEST_P(MasterDetailTest, QuietWalkMovesDetailsButTellsTheViewsOnceAtTheEnd)
{
    DataSource detailSource(&detail);
    Dataset third(db(), "Items");
    // A third level: Items whose ProjectID equals the detail row's ID. z hangs under a, and y
    // hangs under c.
    third.setIndexFieldNames("ProjectID");
    third.setMasterSource(&detailSource);
    third.setMasterFields("ID");
    third.open();
    // These rows are written after third opened, so refresh() is needed before third shows them.
    addItems({"z,a,1,UnderA", "y,c,1,UnderC"});
    third.refresh();
    DataSource thirdSource(&third);
    RecordingView masterView(source, "ID"), detailView(detailSource, "ID"), thirdView(thirdSource, "ID");
    int sourceEvents = 0;
    source.setOnDataChange([&](DataSource&, const QString&) { ++sourceEvents; });

    struct Run {
        const char* name;
        bool detailQuietToo; // the walk touches the detail itself, and lets it go first
        const char* endsOn;  // the master's row when the walk is over
        const char* detailId, *thirdId;
    };
    // Expected results per run. Ending on P2 puts the detail on c and the third level on y. Ending
    // on P1 puts the detail on b, which has no child rows, so the third view sees an empty string.
    for (const Run& run : {Run{"master alone", false, "P2", "c", "y"}, Run{"back where it began", true, "P1", "b", ""},
                           Run{"detail let go first", true, "P2", "c", "y"}}) {
        SCOPED_TRACE(run.name);
        master.locate("ID", "P1");
        masterView.told = detailView.told = thirdView.told = sourceEvents = 0;
        master.beginQuiet();
        // Quiet mode nests. Only the second endQuiet below releases it and tells the views.
        master.beginQuiet(); // nesting
        if (run.detailQuietToo)
            detail.beginQuiet();
        QStringList followed;
        // In quiet mode each master row still moves the details: b+a for P1, c for P2 and nothing
        // for P3. detail.last() moves the detail inside the walk too.
        for (master.first(); !master.eof(); master.next()) {
            followed << column(detail, "ID").join(u'+');
            detail.last();
        }
        EXPECT_EQ(followed, QStringList({"b+a", "c", ""})) << "the details follow in quiet mode";
        EXPECT_EQ(third.isEmpty(), true) << "P3 has no items, so the third level has nothing";
        // The loop leaves the master at eof on P3, so this locate sets where the walk ends and
        // re-reads the detail at its first row.
        master.locate("ID", run.endsOn);
        EXPECT_TRUE(detail.isQuiet() && third.isQuiet());
        if (run.detailQuietToo)
            detail.endQuiet();
        // Releasing only the inner quiet level must tell no view and no DataSource callback
        // anything.
        master.endQuiet();
        EXPECT_EQ(masterView.told + detailView.told + thirdView.told + sourceEvents, 0) << "nothing per row";
        master.endQuiet();
        EXPECT_FALSE(detail.isQuiet() || third.isQuiet());
        EXPECT_GE(masterView.told, 1);
        EXPECT_GE(detailView.told, 1);
        EXPECT_GE(thirdView.told, 1);
        // Each view hears at least once but at most nine times in total, far fewer than one call
        // per row walked.
        EXPECT_LE(masterView.told + detailView.told + thirdView.told, 9) << "once each, not per row";
        EXPECT_EQ(sourceEvents, 1);
        EXPECT_EQ(masterView.seen, run.endsOn);
        EXPECT_EQ(detailView.seen, run.detailId) << "the view shows the row the detail is on";
        EXPECT_EQ(thirdView.seen, run.thirdId);
    }

    // The master stays; only its detail walks, and is let go first.
    master.locate("ID", "P1");
    // Here only the detail moves. Its own endQuiet tells nothing while the master is still quiet;
    // the views hear once the master lets go, and they see row a.
    detailView.told = 0;
    master.beginQuiet();
    detail.beginQuiet();
    detail.last();
    detail.endQuiet();
    EXPECT_EQ(detailView.told, 0);
    master.endQuiet();
    EXPECT_GE(detailView.told, 1);
    EXPECT_EQ(detailView.seen, "a");
}

TEST_P(MasterDetailTest, EditedDetailIsPostedBeforeItFollows)
{
    // The edited row b is posted before the detail re-reads for P2, so the name is still "Kept"
    // when P1 comes back.
    detail.edit();
    detail.fieldByName("Name").setValue("Kept");
    master.locate("ID", "P2");
    master.locate("ID", "P1");
    EXPECT_EQ(detail.fieldByName("Name").asString(), "Kept");
}

TEST_P(MasterDetailTest, ThreeLevelsFollowInOrder)
{
    DataSource detailSource(&detail);
    Dataset third(db(), "Items");
    third.setIndexFieldNames("ProjectID");
    third.setMasterSource(&detailSource);
    third.setMasterFields("ID");
    third.open();
    addItems({"z,a,1,UnderA"});
    third.refresh();
    // Moving the detail to a makes the third level show z, the only row under a.
    detail.last(); // a
    EXPECT_EQ(column(third, "ID"), QStringList({"z"}));
    QString seen;
    // The handler reads the detail during the master's AfterScroll and expects c. That shows the
    // detail has already followed the master by then.
    master.setHandler(DatasetEvent::AfterScroll, [&](Dataset&) { seen = detail.fieldByName("ID").asString(); });
    master.locate("ID", "P2");
    EXPECT_EQ(seen, "c"); // the detail had followed when the master's AfterScroll ran
    // Only z was added in this test, so c has nothing at the third level.
    EXPECT_TRUE(third.isEmpty());
}

TEST_P(MasterDetailTest, LookupFieldWithSwitchableResultColumn)
{
    db().createTable(languageTable());
    db().exec("INSERT INTO LangStatus VALUES ('10', 'Quotation', 'Offert'), ('20', 'Order', 'Order SE')");
    Dataset lang(db(), "LangStatus");
    lang.open();
    Dataset projects(db(), "Projects");
    // _STATUS looks up Projects.Status in lang's Keyword column and shows UK. P3's status 99 has
    // no match, so it shows an empty string.
    projects.addLookupField(FieldDef::text("_STATUS", 20), LookupDef{"Status", &lang, "Keyword", "UK"});
    projects.open();
    const QStringList uk = column(projects, "_STATUS");
    EXPECT_EQ(uk, QStringList({"Quotation", "Order", ""}));
    projects.setLookupResultField("_STATUS", "SE");
    EXPECT_EQ(column(projects, "_STATUS"), QStringList({"Offert", "Order SE", ""}));
    projects.first();
    projects.edit();
    // Changing the key field during an edit re-evaluates the lookup at once. The lookup field
    // itself is read-only.
    projects.fieldByName("Status").setValue("20");
    EXPECT_EQ(projects.fieldByName("_STATUS").asString(), "Order SE");
    EXPECT_THROW(projects.fieldByName("_STATUS").setValue("x"), DatabaseError);
    projects.cancel();
    // A change in the lookup table shows.
    lang.locate("Keyword", "10");
    lang.edit();
    lang.fieldByName("SE").setValue("Anbud");
    lang.post();
    // The lookup reads current lookup-table values, so refresh() shows the posted "Anbud". With
    // lang closed, the lookup gives null.
    projects.refresh();
    EXPECT_EQ(projects.fieldByName("_STATUS").asString(), "Anbud");
    lang.close();
    projects.refresh();
    EXPECT_TRUE(projects.fieldByName("_STATUS").isNull());
}

KIRO_DB_ON_EACH_BACKEND(MasterDetailTest);
