/*
 * Tests that copy a project, a product or an accessory from one project database into a second one
 * through the transfer file, then compare both sides. writeItem writes the item from the source
 * and TDumpFileGet reads it into the target. FixtureProject fills the source so that every table
 * of the record order has rows. TreeDump turns an item and every row below it into lines without
 * identifiers or links, so the source and the copy can be compared line by line. The last test
 * checks that the record order the reader relies on agrees with the master links of the data
 * module.
 */
#include "transfer/TransferSupport.h"

#include "data/FormData.h"
#include "db/DataSource.h"
#include "db/Dataset.h"

using namespace kiro;
using namespace kiro::test;

namespace {

// A project with rows in every table, every field set: two products (the
// second an alternative for the first), each with accessories, prices,
// costs, documents, technical data, parts, comments and logs; customer and
// purchase orders whose rows name a product of the project or one that is
// not in it.
class FixtureProject {
public:
    // Rows are added parent first, so every link names a row that already exists. m_row grows by
    // one per row, so each row gets its own filler values and, where no ID is given, an ID such as
    // R7.
    explicit FixtureProject(ProjectDb& db)
        : m_db(db)
    {
        add("Projects", {{s("ID"), s("PRJ")}});
        // Tables named twice get two rows each, so a reader that keeps only one row per table
        // would lose a row.
        for (const char* t : {"ProjCurrencies", "ProjCurrencies", "ProjDiscMarg", "ProjDiscMarg", "Documents",
                              "ProjAddCosts", "ProjPackTrans"})
            add(t, {{s("ProjectID"), s("PRJ")}});
        addProduct(s("P1"), 1, QString());
        addProduct(s("P2"), 2, s("P1"));
        add("CustomerOrders", {{s("ID"), s("CO")}, {s("ProjectID"), s("PRJ")}});
        add("CustomerOrderRows", {{s("OrderID"), s("CO")}, {s("ProductID"), s("P2")}});
        // GONE names no product in either database, so the reading side meets a product reference
        // it cannot map.
        add("CustomerOrderRows", {{s("OrderID"), s("CO")}, {s("ProductID"), s("GONE")}});
        add("PurchaseOrders", {{s("ID"), s("PO")}, {s("ProjectID"), s("PRJ")}});
        // Lower-case p1 matches P1 only when IDs are compared without regard to case; the first
        // test checks that the copy maps it to the new P1.
        add("PurchaseOrderRows", {{s("OrderID"), s("PO")}, {s("ProductID"), s("p1")}});
        add("ProjLog", {{s("ParentID"), s("PRJ")}});
        add("ProjLog", {{s("ParentID"), s("PRJ")}});
    }

private:
    // Takes links by value so that an ID can be added. Filler values come from fullRow for the
    // current row number, and then the number advances.
    void add(const char* table, QVariantMap links)
    {
        if (!links.contains(s("ID")))
            links.insert(s("ID"), QStringLiteral("R%1").arg(m_row));
        m_db.insert(s(table), fullRow(s(table), m_row++, links));
    }
    void addProduct(const QString& id, int order, const QString& alternateFor)
    {
        // Order is 3 - order, so P1 gets 2 and P2 gets 1: the alternative sorts before its
        // product, and the first test tells the copies apart by these values.
        add("Products", {{s("ID"), id},
                         {s("ProjectID"), s("PRJ")},
                         {s("Order"), 3 - order},
                         {s("AlternateFor"), alternateFor},
                         {s("Alternate"), !alternateFor.isEmpty()}});
        for (const char* t : {"ProdTechData", "ProdTechData", "ProdDocuments", "DetailAddCosts"})
            add(t, {{s("ProductID"), id}});
        // There are two product-level price rows: one with an empty AccessoryID and one that
        // leaves the column out of the insert, which covers both cases of TreeDump's price
        // condition. With two accessories of two price rows each, a product ends up with six
        // DetailPrices rows, four of them tied to an accessory.
        add("DetailPrices", {{s("ProductID"), id}, {s("AccessoryID"), s("")}});
        add("DetailPrices", {{s("ProductID"), id}});
        for (const char* t : {"ProdParts", "ProdParts", "ProdLog", "ProdSelComm"})
            add(t, {{s("ParentID"), id}});
        for (int a = 1; a <= 2; ++a) {
            // Accessory IDs are built from the product ID, e.g. P1A1 and P1A2; the second test
            // copies P1A2 on its own.
            const QString acc = id + QStringLiteral("A%1").arg(a);
            add("Accessories", {{s("ID"), acc}, {s("ProductID"), id}, {s("Order"), a}});
            add("DetailPrices", {{s("ProductID"), id}, {s("AccessoryID"), acc}});
            add("DetailPrices", {{s("ProductID"), id}, {s("AccessoryID"), acc}});
            add("AccTechData", {{s("AccessoryID"), acc}});
            for (const char* t : {"AccParts", "AccLog", "AccSelComm"})
                add(t, {{s("ParentID"), acc}});
        }
    }

    ProjectDb& m_db;
    int m_row = 1;
};

// The item's rows as text, walked down the record order from one row: every
// field but identifiers and links, each row under its parent. References to
// products show the referenced product's Name, so that copies compare equal.
class TreeDump {
public:
    // Copies the record order once; walk and emitRow search it for a table and for its children.
    explicit TreeDump(db::Connection& connection)
        : m_connection(connection)
    {
        for (const dumpfile::RecordTable& t : dumpfile::recordOrder())
            m_order << t;
    }

    // Reads the one row with that ID from the component's table and dumps it with every row below
    // it, depth first. A row that is not found fails the test and gives no lines.
    QStringList walk(const QString& component, const QString& id)
    {
        QStringList lines;
        const dumpfile::RecordTable& t = find(component);
        db::Query q(m_connection, QStringLiteral("SELECT * FROM %1 WHERE ID = :id").arg(t.table));
        q.bindValue(s("id"), id);
        q.open();
        EXPECT_FALSE(q.eof()) << str(component) << " " << str(id);
        if (!q.eof())
            emitRow(t, q, lines);
        return lines;
    }

private:
    // For an unknown component the failure is recorded and the first table is returned, so the
    // walk goes on instead of stopping.
    const dumpfile::RecordTable& find(const QString& component)
    {
        for (const dumpfile::RecordTable& t : std::as_const(m_order))
            if (t.component == component)
                return t;
        ADD_FAILURE() << str(component);
        return m_order.first();
    }

    // Looks the product up with the driver's case-insensitive comparison, so an order row holding
    // p1 still shows P1's name. A reference with no product becomes the ID in angle brackets: GONE
    // gives <GONE>, which the first test rewrites for the copy.
    QString productName(const QString& id)
    {
        const db::SqlDriver& driver = m_connection.driver();
        db::Query q(m_connection, QStringLiteral("SELECT Name FROM Products WHERE %1 = %2")
                                      .arg(driver.caseInsensitive(s("ID")), driver.caseInsensitiveParameter()));
        q.bindValue(0, id);
        q.open();
        return q.eof() ? QStringLiteral("<%1>").arg(id) : q.field(0).asString();
    }

    // Emits one line per row: the component, then name=value for every field except identifiers
    // and links, joined by bars. Every value, links included, goes into own, because the children
    // are selected by this row's link values.
    void emitRow(const dumpfile::RecordTable& t, db::Query& q, QStringList& lines)
    {
        QStringList cells;
        QHash<QString, QString> own;
        for (int c = 0; c < q.fieldCount(); ++c) {
            const db::Field f = q.field(c);
            own.insert(f.name(), f.asString());
            // Order-row ProductID and AlternateFor hold IDs that differ between source and copy,
            // so the referenced product's Name is shown instead; an empty AlternateFor stays
            // empty.
            if (f.name() == s("ProductID") && t.table.endsWith(s("OrderRows")))
                cells << s("ProductID=") + productName(f.asString());
            else if (f.name() == s("AlternateFor"))
                cells << s("AlternateFor=") + (f.asString().isEmpty() ? QString() : productName(f.asString()));
            else if (!isIdOrLink(f.name()))
                cells << f.name() + u'=' + f.asString();
        }
        lines << t.component + u':' + cells.join(u'|');
        // Children are the record-order tables whose parent is this component. Each is queried on
        // its linkFields, bound position by position to this row's values of the matching
        // parentFields.
        for (const dumpfile::RecordTable& child : std::as_const(m_order)) {
            if (child.parent != t.component)
                continue;
            QStringList where;
            for (const QString& link : child.linkFields)
                where << link + QStringLiteral(" = :") + link;
            // Product-level prices share DetailPrices with accessory prices; this condition keeps
            // the accessory rows out of the product's list, since they also appear under their
            // accessories.
            if (child.component == s("TableProdPrices"))
                where << s("(AccessoryID IS NULL OR AccessoryID = '')");
            // Products and Accessories are sorted by their Order field, with rowid breaking ties,
            // and other tables by rowid alone. The lines of the two databases therefore match only
            // if both keep rows in the order they were inserted.
            const bool ordered = child.table == s("Products") || child.table == s("Accessories");
            db::Query rows(m_connection,
                           QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY %3rowid")
                               .arg(child.table, where.join(s(" AND ")), ordered ? s("\"Order\", ") : QString()));
            for (int i = 0; i < child.linkFields.size(); ++i)
                rows.bindValue(child.linkFields[i], own.value(child.parentFields[i]));
            std::vector<QStringList> childLines;
            for (rows.open(); !rows.eof(); rows.next()) {
                QStringList sub;
                emitRow(child, rows, sub);
                lines << sub;
            }
        }
    }

    db::Connection& m_connection;
    QList<dumpfile::RecordTable> m_order;
};

// Sums COUNT(*) over every project table. The first test uses it to check that the reader inserted
// exactly as many rows as the source holds, since the source holds only the fixture project.
int rowsInAllTables(ProjectDb& db)
{
    int n = 0;
    for (const db::TableDef& def : schema::projectTables())
        n += db.count(def.name);
    return n;
}

// Each round trip runs with both databases in a file and with both on a server.
class TransferRoundTrip : public ::testing::TestWithParam<Backend> {};

} // namespace

TEST_P(TransferRoundTrip, AProjectArrivesInAnotherDatabaseWithEveryFieldOfEveryTable)
{
    // Both databases use the same backend, the one given by the test parameter.
    ProjectDb a(GetParam());
    FixtureProject fixture(a);
    // The item is written with the name Station and revision 3; the reader must report that
    // revision from the header.
    const QByteArray file = writeItem(a.connection(), dumpfile::KindProject, s("PRJ"), s("Station"), 3);

    ProjectDb b(GetParam());
    TDumpFileGet get(file, s("Station.KIRO_PRJ"));
    EXPECT_EQ(get.ReadHeader().revision, 3);
    // With a default Target the project arrives as a project of its own, and its new ID comes back
    // in in.id.
    const TDumpInserted in = get.ReadDocument(b.connection(), {});
    EXPECT_EQ(in.kind, 1);
    EXPECT_EQ(in.rows, rowsInAllTables(a));
    EXPECT_EQ(rowsInAllTables(b), rowsInAllTables(a)) << "every row arrived, none elsewhere";

    // The source is walked from PRJ and the copy from the ID the reader reported; the lines must
    // match one for one.
    const QStringList source = TreeDump(a.connection()).walk(s("TableProjects"), s("PRJ"));
    const QStringList copy = TreeDump(b.connection()).walk(s("TableProjects"), in.id);
    ASSERT_EQ(copy.size(), source.size());
    for (int i = 0; i < source.size(); ++i) {
        QString expected = source[i];
        // The order row whose product is not in the file points at "?".
        expected.replace(s("ProductID=<GONE>"), s("ProductID=<?>"));
        EXPECT_EQ(str(copy[i]), str(expected)) << "line " << i;
    }
    EXPECT_TRUE(source.join(u'\n').contains(s("ProductID=<GONE>")));

    // All rows are new; the alternative points at the copy of its product.
    EXPECT_EQ(b.count(s("Products"), s("ID IN ('P1','P2')")), 0);
    // Order 2 marks P1's copy (3 - 1 in the fixture), so p1 is the new ID of P1. The copy with
    // Order 1 is P2's, and its AlternateFor must hold that ID.
    const QString p1 = b.value(s("Products"), s("ID"), s("\"Order\" = 2")).toString();
    EXPECT_EQ(b.value(s("Products"), s("AlternateFor"), s("\"Order\" = 1")).toString(), p1);
    EXPECT_EQ(b.value(s("PurchaseOrderRows"), s("ProductID"), s("1 = 1")).toString(), p1)
        << "the product is matched without regard to case";
}

TEST_P(TransferRoundTrip, AProductAndAnAccessoryGoToTheEndOfTheirTargetsLists)
{
    ProjectDb a(GetParam());
    FixtureProject fixture(a);
    ProjectDb b(GetParam());
    b.insert(s("Projects"), {{s("ID"), s("T")}});
    // The target project already has one product at Order 1, so an appended product should get
    // Order 2.
    b.insert(s("Products"), {{s("ID"), s("TP")}, {s("ProjectID"), s("T")}, {s("Order"), 1}});

    // P2 is an alternative in its project; the copy is a plain product.
    TDumpFileGet product(writeItem(a.connection(), dumpfile::KindProduct, s("P2")), s("P2.KIRO_PRD"));
    TDumpFileGet::Target intoProject;
    intoProject.projectID = s("T");
    // A Target with projectID set puts the product into that existing project, and p.parentID
    // reports which project it went to.
    const TDumpInserted p = product.ReadDocument(b.connection(), intoProject);
    const QString where = QStringLiteral("ID = '%1'").arg(p.id);
    EXPECT_EQ(p.parentID, s("T"));
    EXPECT_EQ(b.value(s("Products"), s("ProjectID"), where).toString(), s("T"));
    EXPECT_EQ(b.value(s("Products"), s("Order"), where).toInt(), 2);
    EXPECT_FALSE(b.value(s("Products"), s("Alternate"), where).toBool());
    EXPECT_EQ(b.value(s("Products"), s("AlternateFor"), where).toString(), QString());
    EXPECT_EQ(a.value(s("Products"), s("AlternateFor"), s("ID = 'P2'")).toString(), s("P1"))
        << "the source keeps its alternative";
    // The first dump line is the product row itself, whose Order and alternative fields change on
    // the copy, so the comparison starts at the second line.
    QStringList source = TreeDump(a.connection()).walk(s("TableProducts"), s("P2"));
    QStringList copy = TreeDump(b.connection()).walk(s("TableProducts"), p.id);
    ASSERT_EQ(copy.size(), source.size());
    for (int i = 1; i < source.size(); ++i)
        EXPECT_EQ(str(copy[i]), str(source[i]));
    // Accessory price rows hang under the new product and its new accessories.
    EXPECT_EQ(b.count(s("DetailPrices"), QStringLiteral("ProductID = '%1'").arg(p.id)), 6);
    EXPECT_EQ(b.count(s("DetailPrices"), QStringLiteral("ProductID = '%1' AND AccessoryID IN "
                                                        "(SELECT ID FROM Accessories WHERE ProductID = '%1')")
                                             .arg(p.id)),
              4);

    // P1A2 goes into TP, which has no accessories yet, so the copy gets Order 1 although P1A2 had
    // Order 2 in its own product.
    TDumpFileGet accessory(writeItem(a.connection(), dumpfile::KindAccessory, s("P1A2")), s("A.KIRO_ACC"));
    TDumpFileGet::Target intoProduct;
    intoProduct.productID = s("TP");
    const TDumpInserted acc = accessory.ReadDocument(b.connection(), intoProduct);
    EXPECT_EQ(acc.parentID, s("TP"));
    EXPECT_EQ(b.value(s("Accessories"), s("Order"), QStringLiteral("ID = '%1'").arg(acc.id)).toInt(), 1);
    EXPECT_EQ(b.count(s("DetailPrices"),
                      QStringLiteral("ProductID = 'TP' AND AccessoryID = '%1' AND Alternate = 0").arg(acc.id)),
              2);
    // The first dump line is the accessory row with its changed Order; the comparison starts at
    // the third line.
    source = TreeDump(a.connection()).walk(s("TableAccessories"), s("P1A2"));
    copy = TreeDump(b.connection()).walk(s("TableAccessories"), acc.id);
    ASSERT_EQ(copy.size(), source.size());
    for (int i = 2; i < source.size(); ++i) {
        QString expected = source[i];
        if (expected.startsWith(s("TableAccPrices:")))
            expected.replace(s("|Alternate=True|"), s("|Alternate=False|")); // they carry the accessory's flags
        EXPECT_EQ(str(copy[i]), str(expected));
    }
}

TEST_P(TransferRoundTrip, ANullFieldIsAbsentAndTakesTheTargetsDefault)
{
    ProjectDb a(GetParam());
    // Only Name is set on the project; Rate and DBVer of the currency are inserted as null.
    a.insert(s("Projects"), {{s("ID"), s("PRJ")}, {s("Name"), s("N")}});
    a.insert(s("ProjCurrencies"), {{s("ID"), s("C")},
                                   {s("ProjectID"), s("PRJ")},
                                   {s("Name"), s("EUR")},
                                   {s("Rate"), QVariant()},
                                   {s("DBVer"), QVariant()}});
    const QByteArray file = writeItem(a.connection(), dumpfile::KindProject, s("PRJ"));
    // Record 0 is the project and record 1 its currency; a field that was null must be left out of
    // the record altogether.
    const ParsedRecord currency = parseRecords(file).at(1);
    EXPECT_EQ(currency.field("Rate"), nullptr);
    EXPECT_EQ(currency.field("DBVer"), nullptr);
    ProjectDb b(GetParam());
    TDumpFileGet get(file, s("x"));
    get.ReadDocument(b.connection(), {});
    // With the fields absent, the target fills them from its own defaults: 1.0 for Rate and 1.4
    // for DBVer.
    EXPECT_EQ(b.value(s("ProjCurrencies"), s("Rate"), s("Name = 'EUR'")).toDouble(), 1.0);
    EXPECT_EQ(b.value(s("ProjCurrencies"), s("DBVer"), s("Name = 'EUR'")).toString(), s("1.4"));
}

TEST(TransferRoundTrip, TheRecordOrderMatchesTheDataModulesTableLinks)
{
    // The reader attaches each record to the one before it in the record
    // order; that must be the master the data module links the table to,
    // on the same fields.
    TFormData data;
    // For each record table, the dataset of the same component must read the same table and have
    // the record's parent as its master, linked on the same fields.
    for (const dumpfile::RecordTable& t : dumpfile::recordOrder()) {
        SCOPED_TRACE(str(t.component));
        db::Dataset& table = data.table(t.component);
        EXPECT_EQ(table.tableName(), t.table);
        if (t.parent.isEmpty()) {
            EXPECT_EQ(table.masterSource(), nullptr);
            continue;
        }
        ASSERT_NE(table.masterSource(), nullptr);
        EXPECT_EQ(table.masterSource()->dataset()->name(), t.parent);
        EXPECT_EQ(table.masterFields(), t.parentFields.join(u';'));
        // The link fields must lead the detail's ordering. The ordering is taken from
        // indexFieldNames or, when that is empty, from the fields of the schema index named by
        // indexName.
        QStringList detail = table.indexFieldNames().split(u';', Qt::SkipEmptyParts);
        if (detail.isEmpty())
            detail = schema::table(t.table).index(table.indexName())->fields;
        EXPECT_EQ(detail.mid(0, t.linkFields.size()), t.linkFields);
    }
}

// TEST_P cases run only for the parameters instantiated here; the plain TEST above runs once.
KIRO_ON_EACH_BACKEND(TransferRoundTrip);
