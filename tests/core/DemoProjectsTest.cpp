#include "tools/DemoProjects.h"
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/Schema.h"
#include "data/SeedData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "pdb/DataPDB.h"
#include "pdb/PDB.h"
#include "pdb/Store.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <tuple>

using namespace kiro;
using kiro::test::RecordingInteraction;
using kiro::test::TestWorkspace;

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

std::string str(const QString& text)
{
    return text.toStdString();
}

// The one document path of the demonstration that names no file, for the
// viewer's "file missing" page.
const char* const kMissingDocument = "Performance curve ES 80-200.pdf";

// The program folder as the build lays it out, with the demonstration
// projects; the project database is read through SQL.
class DemoProjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases(TestWorkspace::Projects::Demo);
        m_projects = std::make_unique<db::Connection>();
        m_projects->open(m_ws.exeDir() + QStringLiteral("/Projects"));
    }

    QStringList column(const QString& sql)
    {
        db::Query query(*m_projects, sql);
        query.open();
        QStringList values;
        for (; !query.eof(); query.next())
            values << query.field(0).value().toString();
        return values;
    }
    int count(const QString& sql) { return column(sql).value(0).toInt(); }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    std::unique_ptr<db::Connection> m_projects;
};

TEST_F(DemoProjects, EveryProjectNameHasOneLatestRevisionItsHighest)
{
    const QStringList names = column(s("SELECT DISTINCT Name FROM Projects"));
    ASSERT_GE(names.size(), 6);
    for (const QString& name : names) {
        SCOPED_TRACE(str(name));
        db::Query q(*m_projects, s("SELECT Revision FROM Projects WHERE Name = ? AND Latest = 1"));
        q.bindValue(0, name);
        q.open();
        ASSERT_FALSE(q.eof());
        const int latest = q.value(s("Revision")).toInt();
        EXPECT_FALSE(q.next()) << "more than one latest revision";
        db::Query max(*m_projects, s("SELECT MAX(Revision), COUNT(*) FROM Projects WHERE Name = ?"));
        max.bindValue(0, name);
        max.open();
        EXPECT_EQ(latest, max.field(0).value().toInt());
        EXPECT_EQ(max.field(1).value().toInt(), latest) << "revisions are numbered 1..n";
    }
}

// A value that names its owner: every non-empty one must find it. `owner`
// narrows the match where the owner must also sit in the same parent.
struct Reference {
    const char* table;
    const char* column;
    const char* parentTable;
    const char* owner = "";
};

const Reference kReferences[] = {
    Reference{"Products", "ProjectID", "Projects"},
    Reference{"Accessories", "ProductID", "Products"},
    Reference{"DetailPrices", "ProductID", "Products"},
    // An accessory's price rows carry the accessory's product and its state.
    Reference{"DetailPrices", "AccessoryID", "Accessories",
              "AND p.ProductID = c.ProductID AND p.Alternate = c.Alternate AND p.AddOption = c.AddOption"},
    Reference{"DetailAddCosts", "ProductID", "Products"},
    Reference{"ProdDocuments", "ProductID", "Products"},
    Reference{"Documents", "ProjectID", "Projects"},
    Reference{"ProdTechData", "ProductID", "Products"},
    Reference{"AccTechData", "AccessoryID", "Accessories"},
    Reference{"ProdParts", "ParentID", "Products"},
    Reference{"AccParts", "ParentID", "Accessories"},
    Reference{"ProdSelComm", "ParentID", "Products"},
    Reference{"ProjLog", "ParentID", "Projects"},
    Reference{"ProdLog", "ParentID", "Products"},
    Reference{"AccLog", "ParentID", "Accessories"},
    Reference{"ProjCurrencies", "ProjectID", "Projects"},
    Reference{"ProjDiscMarg", "ProjectID", "Projects"},
    Reference{"ProjAddCosts", "ProjectID", "Projects"},
    Reference{"ProjPackTrans", "ProjectID", "Projects"},
    Reference{"CustomerOrders", "ProjectID", "Projects"},
    Reference{"PurchaseOrders", "ProjectID", "Projects"},
    Reference{"CustomerOrderRows", "OrderID", "CustomerOrders"},
    Reference{"PurchaseOrderRows", "OrderID", "PurchaseOrders"},
    // Order rows come from products of the order's own project.
    Reference{"CustomerOrderRows", "ProductID", "Products",
              "AND p.ProjectID = (SELECT o.ProjectID FROM CustomerOrders o WHERE o.ID = c.OrderID)"},
    Reference{"PurchaseOrderRows", "ProductID", "Products",
              "AND p.ProjectID = (SELECT o.ProjectID FROM PurchaseOrders o WHERE o.ID = c.OrderID)"},
    // An alternative is one for a sibling that is no alternative itself,
    // and shows its tag.
    Reference{"Products", "AlternateFor", "Products",
              "AND p.ProjectID = c.ProjectID AND p.ID <> c.ID AND p.Alternate = 0 AND p.Tag = c.Tag"},
    Reference{"Accessories", "AlternateFor", "Accessories",
              "AND p.ProductID = c.ProductID AND p.ID <> c.ID AND p.Alternate = 0 AND p.Tag = c.Tag"},
};

TEST_F(DemoProjects, EveryRowFindsItsOwner)
{
    for (const Reference& r : kReferences) {
        SCOPED_TRACE(std::string(r.table) + "." + r.column);
        const QString filled = QStringLiteral("c.\"%1\" IS NOT NULL AND c.\"%1\" <> ''").arg(s(r.column));
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM \"%1\" c WHERE %2").arg(s(r.table), filled)), 0)
            << "nothing refers: the case tests nothing";
        const QStringList orphans = column(QStringLiteral("SELECT c.ID FROM \"%1\" c WHERE %2 AND NOT EXISTS "
                                                          "(SELECT 1 FROM \"%3\" p WHERE p.ID = c.\"%4\" %5)")
                                               .arg(s(r.table), filled, s(r.parentTable), s(r.column), s(r.owner)));
        EXPECT_TRUE(orphans.isEmpty()) << str(orphans.join(u' '));
    }
}

TEST_F(DemoProjects, ItemFlagsKeepTheirRules)
{
    for (const char* table : {"Products", "Accessories"}) {
        SCOPED_TRACE(table);
        // Alternate exactly when AlternateFor is set; never an alternative and an option at once.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE (Alternate = 1) <> "
                                       "(AlternateFor IS NOT NULL AND AlternateFor <> '')")
                            .arg(s(table))),
                  0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Alternate = 1 AND AddOption = 1").arg(s(table))),
                  0);
    }
    // A product's own price rows are none of the accessories' states.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM DetailPrices WHERE (AccessoryID IS NULL OR AccessoryID = '') "
                      "AND (Alternate = 1 OR AddOption = 1)")),
              0);
}

// What the demonstration is for: every kind of item the tree tells apart,
// and a project in each state a user meets.
struct Showcase {
    const char* what;
    const char* sql;
};

const Showcase kShowcase[] = {
    Showcase{"configured product", "SELECT COUNT(*) FROM Products WHERE PDB = 1 AND TORVA = 0 AND ProductCode LIKE "
                                   "ProductSeries || '%' AND length(ProductCode) = 16"},
    Showcase{"product from TORVA", "SELECT COUNT(*) FROM Products WHERE TORVA = 1 AND PDB = 0"},
    Showcase{"product from TORVA and configured", "SELECT COUNT(*) FROM Products WHERE TORVA = 1 AND PDB = 1"},
    Showcase{"external product", "SELECT COUNT(*) FROM Products WHERE External = 1"},
    Showcase{"spare product", "SELECT COUNT(*) FROM Products WHERE Spare = 1"},
    Showcase{"alternative product", "SELECT COUNT(*) FROM Products WHERE Alternate = 1"},
    Showcase{"additional option", "SELECT COUNT(*) FROM Products WHERE AddOption = 1"},
    Showcase{"configured accessory", "SELECT COUNT(*) FROM Accessories WHERE PDB = 1"},
    Showcase{"external accessory", "SELECT COUNT(*) FROM Accessories WHERE External = 1"},
    Showcase{"spare accessory", "SELECT COUNT(*) FROM Accessories WHERE Spare = 1"},
    Showcase{"alternative accessory", "SELECT COUNT(*) FROM Accessories WHERE Alternate = 1"},
    Showcase{"project with three revisions", "SELECT COUNT(*) FROM (SELECT Name FROM Projects GROUP BY Name "
                                             "HAVING COUNT(*) >= 3)"},
    Showcase{"new quotation without items",
             "SELECT COUNT(*) FROM Projects p WHERE NOT EXISTS (SELECT 1 FROM Products WHERE ProjectID = p.ID)"},
    Showcase{"project with a customer order and purchase orders",
             "SELECT COUNT(*) FROM Projects p WHERE ProjectStatus = '3' AND EXISTS (SELECT 1 FROM "
             "CustomerOrderRows r JOIN CustomerOrders o ON o.ID = r.OrderID WHERE o.ProjectID = p.ID) AND EXISTS "
             "(SELECT 1 FROM PurchaseOrderRows r JOIN PurchaseOrders o ON o.ID = r.OrderID WHERE o.ProjectID = "
             "p.ID)"},
    Showcase{"technical data with TORVA values", "SELECT COUNT(*) FROM ProdTechData WHERE TORVA = 1"},
    Showcase{"additional costs of a product", "SELECT COUNT(*) FROM DetailAddCosts"},
    Showcase{"project additional costs", "SELECT COUNT(*) FROM ProjAddCosts"},
    Showcase{"packing and transport", "SELECT COUNT(*) FROM ProjPackTrans"},
    Showcase{"manual project price", "SELECT COUNT(*) FROM Projects WHERE PriceManual > 0"},
};

TEST_F(DemoProjects, ShowsEveryKindOfItemAndProject)
{
    for (const Showcase& c : kShowcase)
        EXPECT_GT(count(s(c.sql)), 0) << c.what;
}

// A TORVA product's duty figures are the ones its curves show: the duty
// its curve comment names lies on the pump's curve, with an efficiency,
// and the curves carry the IDs TORVA gave them.
TEST_F(DemoProjects, TorvaProductsShowTheDutyOfTheirCurves)
{
    const QStringList ids = column(s("SELECT ID FROM Products WHERE TORVA = 1 ORDER BY ID"));
    ASSERT_FALSE(ids.isEmpty());
    static const QRegularExpression duty(s("Duty (\\d+) m3/h at (\\d+) m"));
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        auto value = [&](const char* property) {
            return column(s("SELECT Value FROM ProdTechData WHERE TORVA = 1 AND Value = TORVAValue AND ProductID = "
                            "'%1' AND Property = '%2'")
                              .arg(id, s(property)))
                .value(0)
                .toDouble();
        };
        const QRegularExpressionMatch named =
            duty.match(column(s("SELECT TORVA_WMF_Comment FROM Products WHERE ID = '%1'").arg(id)).value(0));
        ASSERT_TRUE(named.hasMatch());
        EXPECT_NEAR(value("Flow"), named.captured(1).toDouble(), named.captured(1).toDouble() * 0.05);
        EXPECT_NEAR(value("Head"), named.captured(2).toDouble(), named.captured(2).toDouble() * 0.05);
        EXPECT_GT(value("Efficiency"), 30);
        EXPECT_TRUE(column(s("SELECT TORVA_WMF_ID FROM Products WHERE ID = '%1'").arg(id)).value(0).startsWith(s("PC-")));
    }
}

// The documents travel with the program: their names are relative to the
// program folder, so a moved folder still finds them.
TEST_F(DemoProjects, DocumentsLieBesideTheProgramWhereverItIsMoved)
{
    const QStringList paths = column(s("SELECT Name FROM Documents UNION ALL SELECT Name FROM ProdDocuments WHERE "
                                       "External = 1"));
    const QString moved = m_ws.path("moved");
    ASSERT_TRUE(QDir().rename(m_ws.exeDir(), moved));
    app().setExeDir(moved);
    QStringList missing;
    QStringList suffixes;
    for (const QString& path : paths) {
        SCOPED_TRACE(str(path));
        EXPECT_TRUE(path.startsWith(s("Demo/")));
        suffixes << QFileInfo(path).suffix().toLower();
        const QString file = app().documentFile(path);
        EXPECT_TRUE(file.startsWith(moved + u'/')) << str(file);
        if (!QFileInfo::exists(file))
            missing << QFileInfo(path).fileName();
    }
    EXPECT_EQ(missing, QStringList{s(kMissingDocument)});
    for (const char* kind : {"pdf", "png", "odt"})
        EXPECT_TRUE(suffixes.contains(s(kind))) << kind;
    EXPECT_FALSE(demoProjectsPending(moved + QStringLiteral("/Projects")));
    ASSERT_TRUE(QDir().rename(moved, m_ws.exeDir()));
}

// A database a user has worked in is never prepared again: it holds no
// placeholder, so a second run changes nothing.
TEST_F(DemoProjects, PreparingAgainLeavesTheDatabaseAlone)
{
    db::Query edit(*m_projects, s("UPDATE DetailPrices SET ListPrice = '1', QuotPrice = 7 WHERE rowid = 1"));
    edit.execSql();
    EXPECT_FALSE(prepareDemoProjects(m_ws.exeDir()));
    EXPECT_EQ(column(s("SELECT ListPrice || '/' || QuotPrice FROM DetailPrices WHERE rowid = 1")),
              QStringList{s("1/7.0")});
}

// The figures as the file holds them: every column the price calculation
// writes, by table, row and column.
QMap<QString, double> shippedFigures(db::Connection& connection)
{
    const QList<std::pair<const char*, QStringList>> written = {
        {"Projects",
         {s("ProjPriceProducts"), s("ProjPriceProductsNLLC"), s("ProjPriceAddCost"), s("ProjPriceAddCostNLLC"),
          s("ProjPricePackTrans"), s("ProjPricePackTransNLLC"), s("PriceManual")}},
        {"ProjCurrencies", {s("OneToOne")}},
        {"Products",
         {s("ProdPrice"), s("TotalPrice"), s("NetPrice"), s("TotalPriceNLLC"), s("TotalAddCost"), s("TotalAddCostNLLC"),
          s("TotalProdPrice"), s("TotalProdPriceNLLC"), s("TotalPriceCurrFact"), s("TotalPriceQuotPrice"),
          s("TotalPriceQuotPriceSum"), s("TotalPriceQuotNLLC")}},
        {"Accessories", {s("ProdPrice")}},
        {"DetailPrices",
         {s("NetPrice"), s("NetCurrFact"), s("NLLC"), s("SumNLLC"), s("BasePrice"), s("QuotPrice"), s("QuotCurrFact"),
          s("SumQuotPrice")}},
        {"DetailAddCosts",
         {s("NetPrice"), s("NetCurrFact"), s("NLLC"), s("BasePrice"), s("QuotPrice"), s("QuotCurrFact")}},
        {"ProjAddCosts",
         {s("TotalPriceCurrFact"), s("TotalPriceQuotPrice"), s("TotalPriceQuotPriceSum"), s("TotalProdPriceSum")}},
        {"ProjPackTrans",
         {s("TotalPriceCurrFact"), s("TotalPriceQuotPrice"), s("TotalPriceQuotPriceSum"), s("TotalProdPriceSum")}},
    };
    QMap<QString, double> figures;
    for (const auto& [table, columns] : written) {
        db::Query q(connection, QStringLiteral("SELECT ID, %1 FROM %2").arg(columns.join(u','), s(table)));
        for (q.open(); !q.eof(); q.next()) {
            for (const QString& c : columns)
                figures.insert(s(table) + u'.' + q.value(s("ID")).toString() + u'.' + c, q.value(c).toDouble());
        }
    }
    return figures;
}

TEST_F(DemoProjects, ShippedFiguresAreWhatThePricingGives)
{
    const QMap<QString, double> shipped = shippedFigures(*m_projects);

    settings().open(m_ws.workIni());
    TFormData data;
    data.FormDataCreate();
    data.bindPricingHandlers();
    ASSERT_TRUE(data.OpenSystem());
    ASSERT_TRUE(data.OpenProjects());
    db::Dataset& projects = data.table(s("TableProjects"));
    const QStringList ids = column(s("SELECT ID FROM Projects"));
    for (const QString& id : ids) {
        ASSERT_TRUE(projects.locate(s("ID"), id));
        SCOPED_TRACE(str(projects.fieldByName(s("Name")).asString()));
        ASSERT_TRUE(data.RecalculateAllProducts());
        ASSERT_TRUE(data.RecalculateProject());
        // Priced figures a salesperson would believe: a positive contribution.
        if (projects.fieldByName(s("ProjPriceProducts")).asFloat() > 0) {
            EXPECT_GT(projects.fieldByName(s("_TOTAL_CONTRIB")).asFloat(), 0);
        }
    }
    EXPECT_TRUE(m_messages.messages().isEmpty()) << str(m_messages.messages().join(u'\n'));

    const QMap<QString, double> recalculated = shippedFigures(data.database(s("DatabaseProjects")));
    ASSERT_EQ(recalculated.size(), shipped.size());
    for (auto it = shipped.cbegin(); it != shipped.cend(); ++it)
        EXPECT_NEAR(it.value(), recalculated.value(it.key()), 1e-9 * std::max(1.0, std::fabs(it.value())))
            << str(it.key());
    // Every price row is priced: a currency missing from its project would
    // have made it 0.
    EXPECT_EQ(count(s("SELECT COUNT(*) FROM DetailPrices WHERE NLLC <= 0 OR QuotPrice <= 0")), 0);
}

// Order rows hold the figures of their product at the time of the order,
// converted into the order's currency, and the orders their sums.
TEST_F(DemoProjects, OrderRowsAndSumsFollowTheirProducts)
{
    const QString factor = s("(SELECT c.OneToOne FROM ProjCurrencies c WHERE c.ProjectID = o.ProjectID AND c.Name = "
                             "r.Currency) / (SELECT c.OneToOne FROM ProjCurrencies c WHERE c.ProjectID = o.ProjectID "
                             "AND c.Name = o.OrderCurrency)");
    for (const auto& [orders, rows, price] :
         {std::tuple{"CustomerOrders", "CustomerOrderRows", "TotalPriceQuotPrice"},
          std::tuple{"PurchaseOrders", "PurchaseOrderRows", "TotalProdPriceNLLC"}}) {
        SCOPED_TRACE(orders);
        const QString join = QStringLiteral("FROM %1 r JOIN %2 o ON o.ID = r.OrderID JOIN Products p ON p.ID = "
                                            "r.ProductID")
                                 .arg(s(rows), s(orders));
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) %1").arg(join)), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) %1 WHERE abs(r.Price - p.%2) > 1e-6 OR r.Currency <> "
                                       "p.ProdCurrency OR abs(r.TotalPrice - r.Qty * r.Price * %3) > 1e-6")
                            .arg(join, s(price), factor)),
                  0);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1 o WHERE abs(o.OrderSum - (SELECT SUM(TotalPrice) FROM "
                                       "%2 WHERE OrderID = o.ID)) > 1e-6")
                            .arg(s(orders), s(rows))),
                  0);
    }
}

// --- the configured items -------------------------------------------------------------

// The tree as the store sees it: the item the tables stand on is selected.
class SelectedItem final : public pdb::PDBStoreHost {
public:
    int kind = 2;
    int selectedNodeKind() const override { return kind; }
};

// The demonstration projects opened as the program opens them, with the
// configurator and its store on the shipped product database.
class DemoItems : public DemoProjects {
protected:
    void SetUp() override
    {
        DemoProjects::SetUp();
        settings().open(m_ws.workIni());
        m_data.FormDataCreate();
        m_data.bindPricingHandlers();
        ASSERT_TRUE(m_data.OpenSystem() && m_data.OpenProjects());
    }

    struct Item {
        QString id;
        QString productID;
        bool accessory;
        QString label;
    };

    // Every product and accessory with a code of the product database.
    QList<Item> configuredItems()
    {
        QList<Item> items;
        db::Query q(*m_projects, s("SELECT ID, ID, 0, Name || ' (' || ProductCode || ')' FROM Products WHERE "
                                   "COALESCE(ProductCode, '') <> '' AND External = 0 AND Spare = 0 UNION ALL SELECT "
                                   "ID, ProductID, 1, Name || ' (' || ProductCode || ')' FROM Accessories WHERE "
                                   "COALESCE(ProductCode, '') <> '' AND External = 0 AND Spare = 0"));
        for (q.open(); !q.eof(); q.next())
            items.append({q.field(0).asString(), q.field(1).asString(), q.field(2).asInteger() == 1,
                          q.field(3).asString()});
        return items;
    }

    // Positions the tables on the item, as selecting its node does, and loads it.
    void open(const Item& item, bool live)
    {
        db::Query project(*m_projects, s("SELECT ProjectID FROM Products WHERE ID = ?"));
        project.bindValue(0, item.productID);
        project.open();
        ASSERT_TRUE(m_data.table(s("TableProjects")).locate(s("ID"), project.field(0).asString()));
        ASSERT_TRUE(m_data.table(s("TableProducts")).locate(s("ID"), item.productID));
        if (item.accessory)
            ASSERT_TRUE(m_data.table(s("TableAccessories")).locate(s("ID"), item.id));
        m_host.kind = item.accessory ? 4 : 2;
        ASSERT_TRUE(m_store.InitPDB(item.accessory, live));
    }

    // Every position shows the value of the code (a check list its ticks),
    // none marked, and nothing is pending. An item not valid may have
    // positions TORVA left open.
    void expectShownUnchanged(const QString& code, bool valid)
    {
        EXPECT_EQ(m_cfg.code(), code);
        EXPECT_FALSE(m_cfg.PDBIsModified());
        ASSERT_GT(m_cfg.positionCount(), 2);
        for (int p = 3; p <= m_cfg.positionCount(); ++p) {
            const pdb::RowView& row = m_cfg.row(p);
            if (row.type == u'M') {
                unsigned ticks = 0;
                for (std::size_t b = 0; b < row.boxes.size(); ++b)
                    ticks |= row.boxes[b].ticked ? 1u << b : 0u;
                EXPECT_EQ(pdb::encodeTicks(ticks), code.at(p - 1)) << "position " << p;
                continue;
            }
            ASSERT_TRUE(row.type == u'S' || row.type == u'Z') << "position " << p;
            if (!valid && code.at(p - 1) == u'?')
                continue; // left open by TORVA, for the salesperson to choose
            const pdb::ListEntry* chosen = row.chosenEntry();
            ASSERT_NE(chosen, nullptr) << "position " << p;
            EXPECT_EQ(chosen->code, code.at(p - 1)) << "position " << p;
            EXPECT_FALSE(chosen->text.isEmpty()) << "position " << p;
            EXPECT_FALSE(chosen->invalid) << "position " << p;
        }
    }

    db::Dataset& record(const Item& item) { return m_data.table(item.accessory ? s("TableAccessories") : s("TableProducts")); }

    // What the store keeps of an item, without the row IDs it makes anew.
    QStringList stored(const Item& item)
    {
        const QString parts = item.accessory ? s("AccParts") : s("ProdParts");
        const QString owner = item.accessory ? s("AccessoryID") : s("ProductID");
        QStringList rows;
        for (const QString& sql :
             {QStringLiteral("SELECT 'part', PartNo, Name, Class, ItemNumber, Comment, XPart, Added FROM %1 WHERE "
                             "ParentID = :id ORDER BY rowid")
                  .arg(parts),
              QStringLiteral("SELECT 'price', Keyword, Level, Description, ListPrice, ListCurrency, Discount, "
                             "Contribution, QuotPrice FROM DetailPrices WHERE %1 = :id%2 ORDER BY Keyword")
                  .arg(owner, item.accessory ? QString() : s(" AND COALESCE(AccessoryID, '') = ''")),
              QStringLiteral("SELECT 'tech', Property, PDBValue, Value, PDB FROM %1 WHERE %2 = :id ORDER BY Property")
                  .arg(item.accessory ? s("AccTechData") : s("ProdTechData"), owner),
              QStringLiteral("SELECT 'item', ProductCode, ProductCodeValid, Class, SelectionClasses, SelectionTypes, "
                             "Selections, Headers, SelectionInfo, hex(GroupCodes), hex(SelectionOkValues1to5), "
                             "hex(SelectionOkValues6to10), hex(SelectionOkValues11to16), PDB FROM %1 WHERE ID = :id")
                  .arg(item.accessory ? s("Accessories") : s("Products"))}) {
            db::Query q(*m_projects, sql);
            q.bindValue(s("id"), item.id);
            for (q.open(); !q.eof(); q.next()) {
                QStringList cells;
                for (int i = 0; i < q.fieldCount(); ++i)
                    cells << q.field(i).asString();
                rows << cells.join(u'|');
            }
        }
        return rows;
    }

    TFormData m_data;
    TFormDataPDB m_dataPDB;
    pdb::PDBConfigurator m_cfg;
    SelectedItem m_host;
    pdb::PDBStore m_store{m_data, m_dataPDB, m_cfg, m_host};
};

TEST_F(DemoItems, OpenWithEveryValueShownAndNothingChanged)
{
    const QList<Item> items = configuredItems();
    ASSERT_GE(items.size(), 15);
    QSet<QString> series;
    for (const Item& item : items) {
        SCOPED_TRACE(str(item.label));
        open(item, false);
        const QString code = record(item).fieldByName(s("ProductCode")).asString();
        const bool valid = record(item).fieldByName(s("PDB")).asBoolean();
        series << code.left(2);
        for (const bool live : {false, true}) {
            SCOPED_TRACE(live ? "live" : "as stored");
            open(item, live);
            expectShownUnchanged(code, valid);
            int state = 0;
            if (valid && live) {
                EXPECT_EQ(m_cfg.PDBCheckComplete(state), 0);
                EXPECT_EQ(state, 0);
            }
        }
    }
    EXPECT_EQ(series, QSet<QString>({s("ES"), s("MS"), s("SU"), s("VL"), s("BC"), s("CP")}));
    EXPECT_TRUE(m_messages.messages().isEmpty()) << str(m_messages.messages().join(u'\n'));
}

// Undo after another code was typed shows the stored values again, also
// where the other code chose another group of values (pump size 1 has the
// impeller diameters of frame 25, the stored size 3 those of frame 35).
TEST_F(DemoItems, UndoShowsTheStoredValuesAgain)
{
    const QList<Item> items = configuredItems();
    const auto pump = std::find_if(items.cbegin(), items.cend(), [](const Item& i) {
        return !i.accessory && i.label.contains(s("(ES3A"));
    });
    ASSERT_NE(pump, items.cend());
    open(*pump, true);
    const QString code = record(*pump).fieldByName(s("ProductCode")).asString();
    m_cfg.setArtNrText(s("ES1ASS12A4"));
    m_cfg.PDARavova(pdb::ActArticleNumber);
    ASSERT_TRUE(m_cfg.PDBIsModified());
    m_store.TabPDBBtnUndoClick();
    expectShownUnchanged(code, true);
}

// Storing an item again as "Update" does changes nothing of it: its
// configuration, parts, price rows and technical data are the store's.
TEST_F(DemoItems, StoringAgainGivesWhatIsShipped)
{
    for (const Item& item : configuredItems()) {
        SCOPED_TRACE(str(item.label));
        const QStringList shipped = stored(item);
        ASSERT_FALSE(shipped.filter(QRegularExpression(s("^price\\|"))).isEmpty());
        open(item, true);
        const bool valid = record(item).fieldByName(s("PDB")).asBoolean();
        if (valid)
            ASSERT_FALSE(shipped.filter(QRegularExpression(s("^part\\|"))).isEmpty());
        ASSERT_TRUE(m_store.StorePDB(valid ? pdb::StoreFlags::updateComplete()
                                           : pdb::StoreFlags::updatedFromTorva(false)));
        EXPECT_EQ(stored(item), shipped);
    }
}

// The product database of a later build may no longer allow a stored code:
// the item still shows every value it can, and only the impossible one is
// marked.
TEST_F(DemoItems, ACodeTheDatabaseNoLongerAllowsMarksOnlyThatPosition)
{
    const QList<Item> items = configuredItems();
    const auto pump = std::find_if(items.cbegin(), items.cend(), [](const Item& i) {
        return !i.accessory && i.label.contains(s("(ES3ACB"));
    });
    ASSERT_NE(pump, items.cend());
    {
        // The bronze impeller of the 50-250 is withdrawn.
        db::Connection pdb;
        pdb.open(m_ws.exeDir() + QStringLiteral("/PDB_1.80"));
        pdb.exec(s("DELETE FROM ESParts WHERE NAME = 'ES-IMP-3-B'"));
    }
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "as stored");
        open(*pump, live);
        const QString code = record(*pump).fieldByName(s("ProductCode")).asString();
        ASSERT_EQ(code.at(5), u'B');
        QString shown = code;
        for (int p = 3; p <= m_cfg.positionCount(); ++p) {
            const pdb::RowView& row = m_cfg.row(p);
            if (row.type == u'M')
                continue;
            const pdb::ListEntry* chosen = row.chosenEntry();
            ASSERT_NE(chosen, nullptr) << "position " << p;
            EXPECT_FALSE(chosen->text.isEmpty()) << "position " << p;
            EXPECT_EQ(chosen->code, code.at(p - 1)) << "position " << p;
            // Marked exactly where the database allows the stored value no
            // more: the withdrawn impeller, not what comes before it.
            bool allowed = false;
            for (const pdb::CodeMask& set : m_cfg.allowedSets()[std::size_t(p)])
                allowed = allowed || pdb::maskHas(set, code.at(p - 1));
            EXPECT_EQ(chosen->invalid, live && !allowed) << "position " << p;
            if (p <= 6)
                EXPECT_EQ(chosen->invalid, live && p == 6) << "position " << p;
            if (chosen->invalid)
                shown[p - 1] = u'#';
        }
        // Shown as stored, nothing is judged; recomputed, the withdrawn value
        // reads "#" until another is chosen. Loading is no change either way.
        EXPECT_EQ(m_cfg.code(), shown);
        EXPECT_FALSE(m_cfg.PDBIsModified());
    }
}

// A seed code the product database does not allow stops the step, and the
// database stays as the seed made it, to be prepared again.
TEST(DemoProjectsPreparation, AnItemTheProductDatabaseRefusesLeavesTheDatabaseAsItWas)
{
    TestWorkspace ws;
    RecordingInteraction messages;
    ws.layOutDatabases(TestWorkspace::Projects::Empty);
    const QString seed = TestWorkspace::resourcesDir() + QStringLiteral("/db/Projects");
    createDatabase(ws.exeDir() + QStringLiteral("/Projects"), schema::projectTables(), seed);
    {
        db::Connection projects;
        projects.open(ws.exeDir() + QStringLiteral("/Projects"));
        projects.exec(s("UPDATE Accessories SET ProductCode = 'BC31E111' WHERE ProductCode = 'BC21E111'"));
    }
    try {
        prepareDemoProjects(ws.exeDir());
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("BC31E111"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(demoProjectsPending(ws.exeDir() + QStringLiteral("/Projects")));
    db::Connection projects;
    projects.open(ws.exeDir() + QStringLiteral("/Projects"));
    db::Query q(projects, s("SELECT (SELECT COUNT(*) FROM ProdParts) + (SELECT SUM(ProjPriceProducts) FROM Projects) + "
                            "(SELECT COUNT(*) FROM Products WHERE COALESCE(Selections, '') <> '')"));
    q.open();
    EXPECT_EQ(q.field(0).value().toDouble(), 0.0);
    EXPECT_FALSE(settings().isOpen());
}

} // namespace
