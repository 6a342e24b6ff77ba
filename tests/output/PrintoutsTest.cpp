/*
 * Runs PrintoutController commands through the fixture and checks what reaches RecordingHost and
 * the captured messages. The areas covered are template choice by product kind and series, the
 * validity rule, the detailed quotation of all products, the overview, purchase orders, a missing
 * template, menu enabling, every shipped template and the separate kiro_print program. Most tests
 * first change rows or settings, then run one command and search the recorded reports' text. They
 * finish by checking that filters, current rows and selection are as they were before.
 */
#include "PrintoutFixture.h"

#include "db/DataSource.h"
#include "platform/report/ReportEngine.h"

#include <QProcess>
#include <QTemporaryDir>

#include <functional>

using namespace kiro;
using namespace kiro::output;
using kiro::output::test::PrintoutFixture;
using kiro::output::test::s;

namespace {

// Edits the current row rather than appending one. A case loop therefore reuses one row and must
// set every field that the cases vary.
void setRow(db::Dataset& ds, const QVariantMap& values)
{
    ds.edit();
    for (auto it = values.begin(); it != values.end(); ++it)
        ds.fieldByName(it.key()).setValue(it.value());
    ds.post();
}

} // namespace

TEST_F(PrintoutFixture, TheTemplateFollowsTheProductKindAndSeries)
{
    db::Dataset& series = table("TablePrintSeries");
    if (!series.isActive())
        series.open();
    ASSERT_TRUE(series.locate(s("Series"), s("MS")));
    // MS gets an empty DetQuot column and a TechData entry with a folder of its own, written with
    // a backslash.
    setRow(series, {{s("DetQuot"), QString()}, {s("TechData"), s("Custom\\MSTech.QR2")}});
    ASSERT_TRUE(series.locate(s("Series"), s("ES")));
    // ES gets an absolute DetQuot path, which is expected back unchanged.
    setRow(series, {{s("DetQuot"), s("/abs/where/ESQuot.QR2")}});
    // Creates an empty file; the temporary QFile closes it when it is destroyed.
    QFile(printoutDir() + s("spare.qr2")).open(QIODevice::WriteOnly);
    PrintoutSettings& p = settings().printouts();
    p.SpareDetQuot = s("SPARE.QR2"); // found as spare.qr2
    p.ExtDetQuot = s("ExtQuot.QR2");
    p.DetailedQuotation = s("DetQuot.QR2");

    db::Dataset& product = table("TableProducts");
    // what labels failures; flags are the product fields the case changes; kind is passed to
    // ProductTemplate; expected is the full resolved path.
    struct Case {
        const char* what;
        QVariantMap flags;
        const char* kind;
        QString expected;
    };
    const QString dir = printoutDir();
    // Read from the expectations: an empty series column falls back to the settings name under
    // printoutDir. A relative series entry keeps its folder and gets forward slashes, and a series
    // with no row uses the kind's default name. Spare and simple External use their own settings
    // even where the series has a path, while External with Complex goes back to the series path.
    const std::vector<Case> cases = {
        {"series row with an empty column", {{s("ProductSeries"), s("MS")}}, "DetailedQuotation", dir + s("DetQuot.QR2")},
        {"series row with a path", {{s("ProductSeries"), s("ES")}}, "DetailedQuotation", s("/abs/where/ESQuot.QR2")},
        {"a folder of its own, old separators", {{s("ProductSeries"), s("MS")}}, "TechnicalData", s("Custom/MSTech.QR2")},
        {"no series row", {{s("ProductSeries"), s("ZZ")}}, "Curve", dir + s("Curve.QR2")},
        {"spare in a series with a row", {{s("ProductSeries"), s("ES")}, {s("Spare"), true}}, "DetailedQuotation",
         dir + s("spare.qr2")},
        {"simple external", {{s("ProductSeries"), s("ES")}, {s("External"), true}}, "DetailedQuotation",
         dir + s("ExtQuot.QR2")},
        {"complex external", {{s("ProductSeries"), s("ES")}, {s("External"), true}, {s("Complex"), true}},
         "DetailedQuotation", s("/abs/where/ESQuot.QR2")},
    };
    for (const Case& c : cases) {
        // Every case starts with all three flags false, so a flag set by one case does not carry
        // into the next.
        QVariantMap values{{s("Spare"), false}, {s("External"), false}, {s("Complex"), false}};
        values.insert(c.flags);
        setRow(product, values);
        EXPECT_EQ(controller.ProductTemplate(s(c.kind), product), c.expected) << c.what;
    }
}

TEST_F(PrintoutFixture, ValidityFollowsOneRuleForAllAndForTheSelectedProduct)
{
    db::Dataset& product = table("TableProducts");
    // Spare, External, Complex and PDB flags, plus whether the product is expected to be invalid.
    struct Case {
        bool spare, external, complex, pdb, invalid;
    };
    // The expected rule: a plain product is invalid without PDB, Spare or simple External is valid
    // without it, and External with Complex is invalid unless PDB is set.
    const std::vector<Case> cases = {
        {false, false, false, false, true}, {false, false, false, true, false}, {true, false, false, false, false},
        {false, true, false, false, false}, {false, true, true, false, true},   {false, true, true, true, false},
    };
    // Uses the first product; its ID is checked and its Name is what the invalid list must hold.
    product.first();
    const QString id = product.fieldByName(s("ID")).asString();
    const QString name = product.fieldByName(s("Name")).asString();
    for (const Case& c : cases) {
        setRow(product, {{s("Spare"), c.spare}, {s("External"), c.external}, {s("Complex"), c.complex}, {s("PDB"), c.pdb}});
        QStringList list;
        // The call returns whether any product was invalid and fills list with the invalid
        // products' names.
        EXPECT_EQ(controller.GetInvalidProductsByList({id}, list), c.invalid);
        EXPECT_EQ(list, c.invalid ? QStringList{name} : QStringList{});
        // "Selected product" asks exactly when the rule calls it invalid; No cancels.
        host.selected = SelectedItem{2, id};
        messages.clear();
        messages.answer(MsgCodeNo);
        host.reports.clear();
        controller.PrintoutDetQuot(false, true);
        // Exactly one question for an invalid product and none for a valid one.
        EXPECT_EQ(messages.messages().size(), c.invalid ? 1 : 0);
        EXPECT_EQ(host.reports.isEmpty(), c.invalid);
        if (!c.invalid)
            messages.answer(MsgCodeNo); // unused answer must not leak into the next case
        messages.clear();
    }
}

TEST_F(PrintoutFixture, DetailedQuotationOfAllProductsIsNumberedOnAndShowsNoInternalFigures)
{
    db::Dataset& products = table("TableProducts");
    // A filter of the test's own, so the test can check afterwards that both the filter text and
    // its state were restored.
    products.setFilter(s("Qty > 0"));
    products.setFiltered(true);
    // Starts on the last product, so the walk leaves it and must come back to a row other than the
    // first.
    products.last();
    const QString current = products.fieldByName(s("ID")).asString();
    host.selected = SelectedItem{2, current};
    const int productCount = products.recordCount();
    ASSERT_GE(productCount, 2);
    // An internal figure of the current product that the customer printout must not show.
    const double landedCost = products.fieldByName(s("TotalProdPriceNLLC")).asFloat();

    controller.PrintoutDetQuot(false, false);

    // One report per visible product, all inside one beginOutput/endOutput pair.
    ASSERT_EQ(host.reports.size(), productCount);
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.ended, 1);
    for (int rows : host.productRowsSeen)
        EXPECT_EQ(rows, 1); // each report sees its own product only
    // "Page n" runs on across the products of one command.
    int page = 0;
    // page runs across all reports, so the second report's first page must read Page n+1, not Page
    // 1.
    for (const report::ReportDocument& d : host.reports)
        for (int p = 0; p < d.pageCount(); ++p)
            EXPECT_TRUE(d.pageText(p).contains(s("Page %1").arg(++page))) << page;
    const QString text = host.text();
    // The money total is formatted with the same FormatFloat pattern the printout is expected to
    // use, so separators match.
    for (const QString& expected : {s("ZEK Pumpar Sverige AB (demo)"), s("Exempelby Vatten AB"), s("Q-SE-26-0412-3"),
                                    s("2027-01-31"), s("Raw water pump"), s("Backwash pump"), s("Flow: 180 m3/h"),
                                    FormatFloat(s("#,##0.00"), 176075.470775251) + s(" SEK")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    // The landed cost, the NLLC column name, and a ": , " left by an empty pair would each mean
    // internal or blank data reached the text.
    EXPECT_FALSE(text.contains(FormatFloat(s("#,##0.00"), landedCost)));
    EXPECT_FALSE(text.contains(s("NLLC")));
    EXPECT_FALSE(text.contains(s(": , ")));
    // Filters, row and selection are back.
    EXPECT_EQ(products.filter(), s("Qty > 0"));
    EXPECT_TRUE(products.isFiltered());
    // The originally selected product is handed back exactly once.
    EXPECT_EQ(host.reselected, QStringList{current});
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.messages().join('\n').toStdString();
}

// The grids of the main window are told of a printout's walk over the
// products once, when it is over, and then see the row they showed before.
TEST_F(PrintoutFixture, TheWalkOverTheProductsTellsTheGridsOnceWhenItIsOver)
{
    // Stands in for a grid bound to a dataset. Each data or state notice is counted and records
    // the current row's ID, or an empty string when the dataset is closed or empty.
    struct Grid : db::FunctionLink {
        explicit Grid(db::Dataset& d)
            : source(&d)
        {
            onDataChanged = [this](const QString&) { seen(); };
            onStateChanged = [this] { seen(); };
            setDataSource(&source);
        }
        // Unbinds before source is destroyed, because members are destroyed only after the
        // destructor body runs.
        ~Grid() override { setDataSource(nullptr); }
        void seen()
        {
            ++told;
            db::Dataset* d = dataset();
            lastSeen = d && d->isActive() && !d->isEmpty() ? d->fieldByName(s("ID")).asString() : QString();
        }
        db::DataSource source;
        int told = 0;
        QString lastSeen;
    };
    db::Dataset& products = table("TableProducts");
    db::Dataset& prices = table("TableProdPrices");
    products.last();
    host.selected = SelectedItem{2, products.fieldByName(s("ID")).asString()};
    ASSERT_GE(products.recordCount(), 2);
    // Empty for an empty dataset, matching what Grid records in that case.
    auto currentID = [](db::Dataset& d) { return d.isEmpty() ? QString() : d.fieldByName(s("ID")).asString(); };
    struct Case {
        const char* name;
        std::function<void()> print;
    } cases[] = {
        {"detailed quotation of every product", [&] { controller.PrintoutDetQuot(false, false); }},
        {"overview", [&] { controller.PrintoutOverQuot(false); }},
    };
    for (const Case& c : cases) {
        // New grids per case, so the counts start at zero. They bind after the setup moves, so
        // only notices from the printout are counted.
        Grid productGrid(products), priceGrid(prices);
        host.reports.clear();
        c.print();
        ASSERT_FALSE(host.reports.isEmpty()) << c.name;
        for (Grid* g : {&productGrid, &priceGrid}) {
            // One or two notices are allowed; more means the grids were notified during the walk.
            EXPECT_GE(g->told, 1) << c.name;
            EXPECT_LE(g->told, 2) << c.name << ": told per product";
        }
        // The last notice came with the rows as the walk left them.
        EXPECT_EQ(productGrid.lastSeen, currentID(products)) << c.name;
        EXPECT_EQ(priceGrid.lastSeen, currentID(prices)) << c.name;
    }
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.messages().join('\n').toStdString();
}

TEST_F(PrintoutFixture, OverviewRestoresTheFormerFiltersAndTotalsTheProject)
{
    db::Dataset& addCosts = table("TableProjAddCosts");
    // The overview must leave this filter text and its filtered state as it found them.
    addCosts.setFilter(s("Qty > 1"));
    addCosts.setFiltered(true);
    controller.PrintoutOverQuot(false);
    ASSERT_EQ(host.reports.size(), 1);
    const QString text = host.text();
    for (const QString& expected : {s("Quotation"), s("Commissioning, 2 days on site"), s("Operator training"),
                                    s("Transport DAP Exempelby"), FormatFloat(s("#,##0.00"), 297916.85) + s(" SEK"),
                                    s("Prices are valid for delivery in week 12/2027."), s("Page 1")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(addCosts.filter(), s("Qty > 1"));
    EXPECT_TRUE(addCosts.isFiltered());
    // The overview must not leave the packing and transport table filtered.
    EXPECT_FALSE(table("TableProjPackTrans").isFiltered());
}

TEST_F(PrintoutFixture, APurchaseOrderPrintsOneReportPerRowAndNamesAMissingProduct)
{
    // Switches to the demonstration project that has purchase orders.
    openProject("Provköping DH network pumps");
    db::Dataset& orders = table("TablePurchOrders");
    ASSERT_FALSE(orders.isEmpty());
    db::Dataset& rows = table("TablePurchOrdRows");
    // Empties the order rows so only the four rows added below exist.
    while (!rows.isEmpty())
        rows.deleteRecord();
    db::Dataset& products = table("TableProducts");
    QStringList ids;
    for (products.first(); !products.eof(); products.next())
        ids << products.fieldByName(s("ID")).asString();
    // Rows for the first product, the second, the first again, and an ID no product has. The three
    // known rows give three reports; the unknown one gives a message naming the row.
    for (const QString& id : {ids.value(0), ids.value(1), ids.value(0), s("gone")}) {
        rows.append();
        rows.fieldByName(s("ProductID")).setValue(id);
        rows.fieldByName(s("Name")).setValue(id == s("gone") ? s("Vanished pump") : s("Row"));
        rows.post();
    }
    // Makes detailPageShown report the purchase order page as visible.
    host.shownPages << s("PurchaseOrder");
    // Answers the message about the missing product.
    messages.answer(MsgCodeOK);
    controller.PrintPurchaseOrder(false, true);
    ASSERT_EQ(host.reports.size(), 3);
    // Each report saw exactly one product row, even when the same product came up twice.
    EXPECT_EQ(host.productRowsSeen, (QList<int>{1, 1, 1}));
    // Each order starts counting pages at 1.
    EXPECT_TRUE(host.reports.first().pageText(0).contains(s("Page 1")));
    EXPECT_TRUE(host.text().contains(s("Purchase order")));
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.messages().first().contains(s("Vanished pump")));
    EXPECT_FALSE(products.isFiltered());
}

TEST_F(PrintoutFixture, AMissingTemplateIsNamedAndTheOthersStillPrint)
{
    // A template name that has no file in printoutDir.
    settings().printouts().DetailedQuotation = s("Nowhere.QR2");
    db::Dataset& series = table("TablePrintSeries");
    if (!series.isActive())
        series.open();
    // Blanks every series' DetQuot, so each product falls back to the missing settings name.
    for (series.first(); !series.eof(); series.next())
        setRow(series, {{s("DetQuot"), QString()}});
    controller.PrintProduct(false, s("DetailedQuotation"), false);
    EXPECT_TRUE(host.reports.isEmpty());
    ASSERT_FALSE(messages.keys().isEmpty());
    // The first message has key "5" and names the full path of the missing template.
    EXPECT_EQ(messages.keys().first(), s("5"));
    EXPECT_TRUE(messages.messages().first().contains(printoutDir() + s("Nowhere.QR2")));
    // One failure per product shows that the command went on past the first miss.
    EXPECT_EQ(controller.failures().size(), table("TableProducts").recordCount());
}

TEST_F(PrintoutFixture, MenuItemsFollowTheProjectAndTheSelection)
{
    openProject("Provköping DH network pumps");
    // A project as the selection: the project-wide items are on, and the per-product and document
    // items are off.
    host.selected = SelectedItem{1, table("TableProjects").fieldByName(s("ID")).asString()};
    auto e = controller.MenuPrintoutEnable();
    EXPECT_TRUE(e.value(s("MenuPrintoutOverQuot")));
    EXPECT_TRUE(e.value(s("MenuPrintoutDetQuotAll")));
    EXPECT_FALSE(e.value(s("MenuPrintoutDetQuotSel")));
    EXPECT_FALSE(e.value(s("MenuPrintoutDocument")));
    EXPECT_TRUE(e.value(s("MenuPrintoutPurchOrdAll")));
    EXPECT_FALSE(e.value(s("MenuPrintoutPurchOrdSel")));
    // A product selected with the purchase order page shown turns on the per-product items.
    host.selected = SelectedItem{2, table("TableProducts").fieldByName(s("ID")).asString()};
    host.shownPages << s("PurchaseOrder");
    e = controller.MenuPrintoutEnable();
    EXPECT_TRUE(e.value(s("MenuPrintoutDetQuotSel")));
    EXPECT_TRUE(e.value(s("MenuPrintoutCurveSel")));
    EXPECT_TRUE(e.value(s("MenuPrintoutPurchOrdSel")));
    // With no overview template set, the overview item goes off; a selection with kind 5 turns on
    // the document item.
    settings().printouts().OverviewQuotation.clear();
    host.selected = SelectedItem{5, s("doc")};
    e = controller.MenuPrintoutEnable();
    EXPECT_FALSE(e.value(s("MenuPrintoutOverQuot")));
    EXPECT_TRUE(e.value(s("MenuPrintoutDocument")));
}

TEST_F(PrintoutFixture, EveryShippedTemplateReadsWritesAndPrintsOnTheDemo)
{
    const QDir dir(printoutDir());
    const QStringList files = dir.entryList({s("*.QR2")}, QDir::Files);
    ASSERT_GE(files.size(), 7);
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        const report::ReportTemplate t = report::loadTemplate(dir.filePath(f));
        // Reading back what writeTemplate produced must give an equal template.
        EXPECT_EQ(report::readTemplate(report::writeTemplate(t), f), t);
        for (const report::Band& b : t.bands)
            EXPECT_NE(b.dataset, s("TableProjects")) << "a detail band over every project of the tree";
    }
    // Each runs on a demonstration project with orders, one product current,
    // without a message (the item list's dataset belongs to its dialog).
    openProject("Provköping DH network pumps");
    db::Dataset& products = table("TableProducts");
    // Filters products down to the first one and prepares its printout fields before any template
    // runs.
    products.first();
    products.setFilter(s("(ID = '%1')").arg(products.fieldByName(s("ID")).asString()));
    products.setFiltered(true);
    controller.PrepareProduct(true);
    for (const QString& f : files) {
        if (f == s("ItemList.QR2"))
            continue;
        SCOPED_TRACE(f.toStdString());
        host.reports.clear();
        messages.clear();
        // Each template must report success and hand over exactly one report with at least one
        // page.
        EXPECT_TRUE(controller.PrintReport(dir.filePath(f), false));
        ASSERT_EQ(host.reports.size(), 1);
        EXPECT_GE(host.reports.first().pageCount(), 1);
        EXPECT_TRUE(host.text().contains(s("ZEK Pumpar Sverige AB (demo)"))) << host.text().toStdString();
        EXPECT_TRUE(messages.messages().isEmpty()) << messages.messages().join('\n').toStdString();
    }
}

TEST_F(PrintoutFixture, KiroPrintWritesOnePdfPerProjectAndTellsWhatItDidNot)
{
    // A compile-time definition giving the path of the built program.
    const QString program = QString::fromUtf8(KIRO_PRINT_PROGRAM);
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    // The program beside the test's databases.
    QFile::copy(program, m_ws.exeDir() + s("/kiro_print"));
    // Owner read and execute, so the copy can be started.
    QFile(m_ws.exeDir() + s("/kiro_print")).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    QTemporaryDir out;
    // Starts the copy in the work directory, waits up to 60 seconds, optionally captures stderr
    // and returns the exit code.
    auto run = [&](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.setWorkingDirectory(m_ws.workDir());
        p.start(m_ws.exeDir() + s("/kiro_print"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitCode();
    };
    QString err;
    // Two printouts for one named revision: exit code 0 and one PDF named after the project and
    // revision.
    EXPECT_EQ(run({s("--user"), s("ANNA"), s("--printout"), s("OverviewQuotation"), s("--printout"),
                   s("DetailedQuotation"), s("--project"), s("Exempelby WTP raw water pumps"), s("--revision"), s("2"),
                   s("--pdf"), out.path()},
                  &err),
              0)
        << err.toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath(s("Exempelby WTP raw water pumps rev 2.pdf")))) << err.toStdString();
    // An unknown printout name and a printout with no project chosen both end with exit code 2.
    EXPECT_EQ(run({s("--user"), s("ANNA"), s("--printout"), s("Nonsense"), s("--all-latest"), s("--pdf"), out.path()}), 2);
    EXPECT_EQ(run({s("--user"), s("ANNA"), s("--printout"), s("OverviewQuotation"), s("--pdf"), out.path()}), 2);
    // An unknown project among known ones gives exit code 1 and names it on stderr, while the
    // known project's PDF is still written.
    EXPECT_EQ(run({s("--user"), s("ANNA"), s("--printout"), s("OverviewQuotation"), s("--project"), s("No such project"),
                   s("--project"), s("Provköping DH network pumps"), s("--pdf"), out.path()},
                  &err),
              1);
    EXPECT_TRUE(err.contains(s("No such project"))) << err.toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath(s("Provköping DH network pumps rev 1.pdf"))));
    // No INI backup may be left in the work directory.
    EXPECT_FALSE(QFile::exists(m_ws.workDir() + s("/KIRO.INI.bak")));
}
