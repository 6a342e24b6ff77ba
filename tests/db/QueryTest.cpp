/*
 * Runs Query statements against Projects and DetailPrices on each backend. Parameters are bound by
 * name, by position and by numbered ?N. The tests also cover GROUP BY aggregates, date ranges, row
 * counts from execSql, error messages, the casefold function and one SQL dialect that is expected
 * to give the same rows on every backend. The fixture fills both tables through Dataset append and
 * post, setting fields by position in table column order.
 */
#include "DbTestSupport.h"

#include "db/DatabaseError.h"
#include "db/Query.h"

#include <QDate>

using namespace kiro::db;

namespace {

class QueryTest : public kiro::db::test::DbEachBackend {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        TableDef projects{"Projects",
                          {FieldDef::text("ID", 10), FieldDef::text("Name", 30), FieldDef::integer("Revision"),
                           FieldDef::dateTime("QuotDate")},
                          {"ID"},
                          {}};
        TableDef prices{"DetailPrices",
                        {FieldDef::text("ID", 10), FieldDef::text("ProductID", 10), FieldDef::text("ProjectID", 10),
                         FieldDef::floating("SumQuotPrice"), FieldDef::boolean("Alternate"),
                         FieldDef::boolean("AddOption")},
                        {"ID"},
                        {}};
        db().createTable(projects);
        db().createTable(prices);
        Dataset p(db(), "Projects");
        p.open();
        // Two projects share the name O'Hara, with revisions 1 and 3, so the tests can exercise
        // quoting and MAX. Values are listed in column order, matching field(i) below.
        const QList<QVariantList> rows = {{"P1", "O'Hara", 1, QDate(2024, 1, 10)},
                                          {"P2", "O'Hara", 3, QDate(2024, 2, 10)},
                                          {"P3", "Other", 1, QDate(2024, 3, 10)}};
        for (const QVariantList& r : rows) {
            p.append();
            for (int i = 0; i < r.size(); ++i) {
                p.field(i).setValue(r[i]);
            }
            p.post();
        }
        Dataset d(db(), "DetailPrices");
        d.open();
        // Columns: ID, ProductID, ProjectID, SumQuotPrice, Alternate, AddOption. Four rows use
        // product X, three of them on P1, plus one Alternate row and one AddOption row.
        const QList<QVariantList> prs = {{"1", "X", "P1", 10.0, false, false},
                                         {"2", "X", "P1", 5.5, true, false},
                                         {"3", "X", "P1", 2.0, false, true},
                                         {"4", "Y", "P2", 7.0, false, false},
                                         {"5", "X", "P1", 1.0, false, false}};
        for (const QVariantList& r : prs) {
            d.append();
            for (int i = 0; i < r.size(); ++i) {
                d.field(i).setValue(r[i]);
            }
            d.post();
        }
    }
};

} // namespace

TEST_P(QueryTest, SumWithJoinBooleansAndGroupBy)
{
    // Product X rows on P1 with both flags false are 1 (10.0) and 5 (1.0), giving 11.0. Row 2 is
    // Alternate, row 3 is AddOption and row 4 is product Y.
    Query q(db(), "SELECT SUM(DetailPrices.SumQuotPrice) AS Price, Projects.ID AS ID FROM DetailPrices, Projects "
                  "WHERE ((Projects.ID = DetailPrices.ProjectID) AND (DetailPrices.ProductID = :P) "
                  "AND (DetailPrices.Alternate = false) AND (DetailPrices.AddOption = false)) GROUP BY Projects.ID");
    // The name is bound without its colon. Rebinding and reopening the same Query runs it again
    // with the new value.
    q.bindValue("P", "X");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_DOUBLE_EQ(q.fieldByName("Price").asFloat(), 11.0);
    EXPECT_EQ(q.fieldByName("ID").asString(), "P1");
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(q.eof());

    q.bindValue("P", "none");
    q.open();
    EXPECT_TRUE(q.eof()); // GROUP BY over nothing: no row
    // Reading a field on the empty result gives 0.0, as the test expects.
    EXPECT_DOUBLE_EQ(q.fieldByName("Price").asFloat(), 0.0);
}

TEST_P(QueryTest, MaxWithAQuoteInTheParameter)
{
    Query q(db(), "SELECT MAX(Revision) AS Revision FROM Projects WHERE Name = ?");
    // The quote is bound as a value, not spliced into the SQL. MAX over revisions 1 and 3 gives 3.
    q.bindValue(0, "O'Hara");
    q.open();
    EXPECT_EQ(q.fieldByName("Revision").asInteger(), 3);
    // value() finds "Revision" even when asked for it in lower case.
    EXPECT_EQ(q.value("revision"), QVariant(3));
}

TEST_P(QueryTest, DatesCompareWithBoundDates)
{
    Query q(db(), "SELECT ID, QuotDate FROM Projects WHERE QuotDate >= :From AND QuotDate < :To ORDER BY ID");
    // The names are bound with their colon here. From is inclusive and To is exclusive, so only P2
    // qualifies and P3, exactly on the To date, is left out.
    q.bindValue(":From", QDate(2024, 2, 10));
    q.bindValue(":To", QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
    q.open();
    EXPECT_EQ(q.fieldByName("ID").asString(), "P2");
    EXPECT_EQ(q.fieldByName("QuotDate").asDateTime(), QDateTime(QDate(2024, 2, 10), QTime(0, 0)));
    EXPECT_FALSE(q.next());
}

TEST_P(QueryTest, ExecSqlReportsChangedRows)
{
    Query q(db(), "UPDATE DetailPrices SET Alternate = true WHERE ProductID = :P");
    q.bindValue("P", "X");
    // Rows 1, 2, 3 and 5 have product X, so four rows change.
    EXPECT_EQ(q.execSql(), 4);
    Query check(db(), "SELECT COUNT(*) AS N FROM DetailPrices WHERE Alternate = true");
    check.open();
    EXPECT_EQ(check.fieldByName("N").asInteger(), 4);
    // Fields of a query result are read-only.
    EXPECT_THROW(check.fieldByName("N").setValue(1), DatabaseError);
}

TEST_P(QueryTest, ErrorsNameTheStatement)
{
    Query bad(db(), "SELEC * FROM Projects");
    try {
        bad.open();
        // Reaching FAIL means open() threw nothing.
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("SELEC * FROM Projects")) << e.message().toStdString();
    }
    Query noParam(db(), "SELECT * FROM Projects");
    // Binding a name the statement does not use makes open() throw, and a failed open leaves the
    // query inactive.
    noParam.bindValue("Nope", 1);
    EXPECT_THROW(noParam.open(), DatabaseError);
    Query noTable(db(), "SELECT * FROM Missing");
    EXPECT_THROW(noTable.open(), DatabaseError);
    EXPECT_FALSE(noTable.isActive());
}

TEST_P(QueryTest, CaseFoldFindsWhatTheUserMeansInAnyLetterCase)
{
    struct Case {
        const char* stored;
        const char* typed;
        bool found;
    };
    // Each case folds both strings and tests for a substring, so "AB" is found in "Abbott". % and
    // _ are plain letters to instr.
    const Case cases[] = {
        {"STRÖM PUMPAR AB", "ström", true},
        {"Ström Pumpar AB", "STRÖM", true},
        {"ÆRØ Marine", "ærø", true},
        {"STRAßE 5", "straße", true}, // simple folding, as Qt's in-memory searches fold
        {"Straße 5", "STRASSE", false},
        {"ÜBER", "über", true},
        {"Abbott", "AB", true},
        {"Strom", "ström", false}, // folding keeps the accent
        {"50% off_x", "50% OFF_", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Query q(db(), QStringLiteral("SELECT instr(casefold(:stored), casefold(:typed)) > 0"));
        q.bindValue(QStringLiteral("stored"), QString::fromUtf8(c.stored));
        q.bindValue(QStringLiteral("typed"), QString::fromUtf8(c.typed));
        q.open();
        EXPECT_EQ(q.field(0).asInteger() == 1, c.found);
    }
    // casefold keeps NULL as NULL and returns a number as its text, "12".
    Query null(db(), QStringLiteral("SELECT casefold(NULL) IS NULL, casefold(12)"));
    null.open();
    EXPECT_EQ(null.field(0).asInteger(), 1);
    EXPECT_EQ(null.field(1).asString(), QStringLiteral("12"));
}
// Statements are written once, in one dialect; every back-end answers them alike.
TEST_P(QueryTest, OneDialectGivesTheSameRowsOnEveryBackend)
{
    // P4's name has a backslash and an underscore, and its Revision stays null for the ordering
    // and ifnull cases.
    db().exec("INSERT INTO Projects (ID, Name) VALUES ('P4', 'C:\\Temp_1')");
    struct Case {
        const char* sql;
        QVariantMap named;
        QVariantList positional;
        const char* rows;
    };
    // :n is used twice but bound once. The second LIKE case expects matching regardless of letter
    // case. In "%p\_1" the backslash is a letter, so "C:\Temp_1" does not match and only P1 is
    // returned. ?1 and ?2 take positions 0 and 1. A null Revision sorts first ascending and last
    // descending. The rowid DESC case puts P3 before P1 because P3 was inserted later. Inside
    // quotes, ? and :x are text, so only the outer ? is bound. SumQuotPrice above 6 is met by rows
    // 1 and 4, giving two projects.
    const Case cases[] = {
        {"SELECT ID FROM Projects WHERE Name = :n OR ID = :n ORDER BY ID DESC", {{"n", "O'Hara"}}, {}, "P2,P1"},
        {"SELECT id FROM projects WHERE name LIKE 'o''h%' ORDER BY id", {}, {}, "P1,P2"},
        // A backslash in a pattern is a letter like any other.
        {"SELECT ID FROM Projects WHERE Name LIKE 'c:\\t%'", {}, {}, "P4"},
        {"SELECT ID FROM Projects WHERE Name LIKE ? OR ID = 'P1'", {}, {"%p\\_1"}, "P1"},
        {"SELECT ID FROM Projects WHERE Revision = ?2 AND Name = ?1", {}, {"O'Hara", 3}, "P2"},
        // Digits make a name too: ":2" is the parameter named "2", not the second one.
        {"SELECT ID FROM Projects WHERE Revision = :2 AND Name = :1", {{"1", "O'Hara"}, {"2", 3}}, {}, "P2"},
        {"SELECT ID FROM DetailPrices WHERE Alternate = true", {}, {}, "2"},
        {"SELECT ID FROM DetailPrices WHERE NOT (AddOption = false) ORDER BY ID", {}, {}, "3"},
        {"SELECT '?:x ''Name''' || ID FROM Projects WHERE instr(Name, ?) > 0", {}, {"Oth"}, "?:x 'Name'P3"},
        {"SELECT ID FROM Projects ORDER BY Revision, ID", {}, {}, "P4,P1,P3,P2"},
        {"SELECT ID FROM Projects ORDER BY Revision DESC, ID LIMIT 4", {}, {}, "P2,P1,P3,P4"},
        {"SELECT ID FROM Projects ORDER BY (Revision) DESC, ID", {}, {}, "P2,P1,P3,P4"},
        {"SELECT ID FROM Projects ORDER BY Revision, rowid DESC", {}, {}, "P4,P3,P1,P2"},
        {"SELECT p.ID FROM Projects p ORDER BY p.rowid DESC LIMIT 2", {}, {}, "P4,P3"},
        {"SELECT ID FROM Projects WHERE ID IN (SELECT ProjectID FROM DetailPrices ORDER BY SumQuotPrice LIMIT 1)",
         {},
         {},
         "P1"},
        {"SELECT ifnull(Revision, -1) FROM Projects WHERE ID = 'P4'", {}, {}, "-1"},
        {"SELECT COUNT(*) FROM Projects WHERE ID IN (SELECT ProjectID FROM DetailPrices WHERE SumQuotPrice > 6)",
         {},
         {},
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        Query q(db(), QString::fromUtf8(c.sql));
        // Named parameters are bound first, then positional ones by index.
        for (auto it = c.named.cbegin(); it != c.named.cend(); ++it)
            q.bindValue(it.key(), it.value());
        for (int i = 0; i < c.positional.size(); ++i)
            q.bindValue(i, c.positional[i]);
        QStringList rows;
        for (q.open(); !q.eof(); q.next())
            rows << q.field(0).asString();
        EXPECT_EQ(rows.join(u','), QString::fromUtf8(c.rows));
    }
    // The row identity stays hidden from "*" unless asked for.
    Query all(db(), "SELECT * FROM Projects");
    all.open();
    EXPECT_EQ(all.fieldNames(), QStringList({"ID", "Name", "Revision", "QuotDate"}));
    Query withId(db(), "SELECT rowid, * FROM Projects");
    withId.open();
    EXPECT_EQ(withId.fieldCount(), 5);
    Query orderedById(db(), "SELECT * FROM Projects WHERE rowid > 0 AND ID IN (SELECT ID FROM Projects) ORDER BY rowid");
    orderedById.open();
    EXPECT_EQ(orderedById.fieldNames(), all.fieldNames()) << "a rowid in a condition or an order adds no column";
}

// Registers every QueryTest for each backend.
KIRO_DB_ON_EACH_BACKEND(QueryTest);
