/*
 * Provides a gtest fixture that builds one fresh demonstration project before every test, plus
 * helpers to add rows and to show pages. SetUp prepares a scratch workspace, opens the settings
 * and the session, system, language and project databases through the form data, and then calls
 * buildProject. buildProject fills the tables in a fixed order and moves the current record
 * between steps, so each detail row is added while a chosen project or product is current. Tests
 * reach datasets by component name through t and find the created rows through the ID strings kept
 * in the members.
 */
#pragma once

#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QApplication>
#include <QString>
#include <QTest>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

namespace kiro::test {

// Turns a literal into a QString read as Latin-1, so component names, field names and values
// passed this way must stay within Latin-1.
inline QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// The shipped databases with one demonstration project, positioned on it:
// three products (a pump, its alternative and an additional option), two
// accessories and price rows on the pump, an additional cost of the pump,
// the project's own additional cost and freight, a customer order, a
// purchase order and documents.
class DemoProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The workspace is laid out first because the settings file opened next comes from it.
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        app().setCurrentUserID(s("ANNA"));
        app().setCurrentUserName(s("Anna Exempelsson"));
        m_data.FormDataCreate();
        // A failing ASSERT in SetUp returns from SetUp, so buildProject is not reached. The &&
        // chain also stops at the first database that fails to open.
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenSystem() && m_data.OpenLang() && m_data.OpenProjects());
        m_data.SetLangSystem(s("UK"));
        m_data.SetLangProject(s("UK"));
        buildProject();
    }

    // Returns a reference to the dataset that m_data holds under that component name, so it stays
    // valid only while the fixture lives.
    db::Dataset& t(const char* component) { return m_data.table(s(component)); }

    // Appends one record, sets each given field by name, posts it and returns the new record's ID
    // as text. QVariantMap iterates in key order, so fields are set alphabetically, not in the
    // order written. Failed append or post is reported but not fatal, and the component name in
    // the message tells which table failed.
    QString addRow(const char* component, const QVariantMap& values)
    {
        db::Dataset& d = t(component);
        EXPECT_TRUE(d.append()) << component;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            d.fieldByName(it.key()).setValue(it.value());
        EXPECT_TRUE(d.post()) << component;
        return d.fieldByName(s("ID")).asString();
    }

    // The order is significant. The project row comes first. The pump is located before its
    // accessories, price rows, additional cost and documents are added. The project-level lines,
    // orders and documents follow, and the final locates leave the project and the pump current
    // for every test.
    void buildProject()
    {
        // A fixed start date keeps the derived dates (validity +30 days, order status dates +5 and
        // +6 days) the same on every run.
        const QDateTime today(QDate(2026, 3, 2), QTime(0, 0));
        m_project = addRow("TableProjects", {{s("Name"), s("Harbour pumping station")},
                                             {s("QuotNumber"), s("Q-2026-014")},
                                             {s("QuotHandledBy"), s("Anna Exempelsson")},
                                             {s("QuotDate"), today},
                                             {s("QuotValidDate"), today.addDays(30)},
                                             {s("QuotCustName"), s("Nordhamn Water Works")},
                                             {s("QuotCustID"), s("C1004")},
                                             {s("QuotCustAddress"), s("Kajgatan 4\n412 51 Nordhamn\nSweden")},
                                             {s("QuotCustAttention"), s("Eva Lind")},
                                             {s("QuotCustReference"), s("Pump station 3")},
                                             {s("QuotComments"), s("Delivery in week 18.")},
                                             {s("ProjectStatus"), s("2")},
                                             {s("ProjectStatusDateQuot"), today},
                                             {s("ProjectCreated"), today},
                                             {s("ProjectCreatedBy"), s("Anna Exempelsson")},
                                             {s("ProjectModified"), today},
                                             {s("ProjectModifiedBy"), s("Anna Exempelsson")},
                                             {s("ProjCurrency"), s("EUR")}});
        // The system currencies and discounts are copied into the new project, then both datasets
        // are refreshed so they show the copied rows. The SEK price row and the line currency pick
        // in the tests draw on these project currencies.
        m_data.CopySystemCurrencies(m_project);
        m_data.CopySystemDiscounts(m_project);
        t("TableCurrencies").refresh();
        t("TableDiscMarg").refresh();

        // Builds the common product fields and lets `more` replace or add keys through operator[].
        // Tag is ten times the order, so order 3 gives "30". Qty is 2, which the factor test
        // relies on as "two units".
        auto product = [&](const char* name, int order, const QVariantMap& more) {
            QVariantMap values{{s("Name"), s(name)},
                               {s("Order"), order},
                               {s("Tag"), QString::number(order * 10)},
                               {s("Description"), s("End-suction pump")},
                               {s("Class"), s("B")},
                               {s("ProductSeries"), s("ES")},
                               {s("ProdCurrency"), s("EUR")},
                               {s("TotalCurrency"), s("EUR")},
                               {s("Qty"), 2},
                               {s("PDB"), true}};
            for (auto it = more.cbegin(); it != more.cend(); ++it)
                values[it.key()] = it.value();
            return addRow("TableProducts", values);
        };
        m_pump = product("ES 80-200", 1, {});
        // The alternative needs the pump's ID for AlternateFor, so it has to be created after the
        // pump.
        m_alternative = product("ES 100-250", 2, {{s("Alternate"), true}, {s("AlternateFor"), m_pump}});
        m_option = product("VL 65-160", 3, {{s("AddOption"), true}});
        // Adding the option left it current, so the pump is located again before its accessories
        // and prices are added.
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), m_pump));

        m_accessory = addRow("TableAccessories", {{s("Name"), s("BC baseplate 80")},
                                                  {s("Order"), 1},
                                                  {s("Tag"), s("10.1")},
                                                  {s("Description"), s("Steel baseplate")},
                                                  {s("Class"), s("C")},
                                                  {s("PDB"), true}});
        // Unlike the first accessory, this one has no Class or PDB and is marked External.
        m_spareAccessory = addRow("TableAccessories", {{s("Name"), s("CP starter")},
                                                       {s("Order"), 2},
                                                       {s("Tag"), s("10.2")},
                                                       {s("Description"), s("Direct-on-line starter")},
                                                       {s("External"), true}});
        // The Discount of 20 here is the purchase discount that the manual price test checks, for
        // example net = 1250.5 × 0.8 = 1000.4.
        addRow("TableProdPrices", {{s("Description"), s("Pump ES 80-200")},
                                   {s("Series"), s("ES")},
                                   {s("Level"), s("1")},
                                   {s("ListPrice"), s("1000")},
                                   {s("ListCurrency"), s("EUR")},
                                   {s("NetCurrency"), s("EUR")},
                                   {s("QuotCurrency"), s("EUR")},
                                   {s("Discount"), 20},
                                   {s("Contribution"), 25},
                                   {s("Show"), true}});
        // Listed and netted in SEK but quoted in EUR, so this row's quotation price goes through a
        // currency conversion.
        addRow("TableProdPrices", {{s("Description"), s("Baseplate")},
                                   {s("AccessoryID"), m_accessory},
                                   {s("ListPrice"), s("2000")},
                                   {s("ListCurrency"), s("SEK")},
                                   {s("NetCurrency"), s("SEK")},
                                   {s("QuotCurrency"), s("EUR")},
                                   {s("Contribution"), 20}});
        addRow("TableAddCosts", {{s("Description"), s("Crating")}, {s("ListPrice"), s("80")}, {s("Show"), true}});
        addRow("TableProdDocuments", {{s("Name"), s("/data/pdb/ES/datasheet.pdf")},
                                      {s("Description"), s("Data sheet")},
                                      {s("Author"), s("ZEK")},
                                      {s("Version"), s("2.1")}});
        addRow(
            "TableProdDocuments",
            {{s("Name"), s("/home/anna/site-photo.jpg")}, {s("Description"), s("Site photo")}, {s("External"), true}});

        // The 500 of this project line is the amount the currency test reprices after SEK is
        // picked.
        addRow("TableProjAddCosts", {{s("Name"), s("Commissioning")}, {s("TotalProdPrice"), 500}, {s("Show"), true}});
        addRow("TableProjPackTrans", {{s("Name"), s("Freight to site")}, {s("TotalProdPrice"), 300}});
        addRow("TableCustOrders",
               {{s("Status"), s("20")}, {s("StatusDate"), today.addDays(5)}, {s("OrderNumber"), s("CO-7781")}});
        addRow("TablePurchOrders",
               {{s("Status"), s("10")}, {s("StatusDate"), today.addDays(6)}, {s("OrderNumber"), s("PO-5512")}});
        addRow("TableDocuments", {{s("Name"), s("/home/anna/offer-request.pdf")}, {s("External"), true}});
        // The project is located before the pump, leaving both current for the tests.
        ASSERT_TRUE(t("TableProjects").locate(s("ID"), m_project));
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), m_pump));
    }

    // Shows a page as a window of its own and makes it active.
    static void show(QWidget& page, QSize size = QSize(1180, 760))
    {
        page.resize(size);
        page.show();
        page.activateWindow();
        // A fatal assertion inside this helper returns only from show, so the calling test keeps
        // running after a failure here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    }

    TestWorkspace m_ws;
    // Answers the dialogs and messages that a test registers beforehand, in the order they appear.
    ScriptedInteraction m_script;
    TFormData m_data;
    // IDs of the rows built in buildProject, read from each posted row's ID field.
    QString m_project;
    QString m_pump;
    QString m_alternative;
    QString m_option;
    QString m_accessory;
    QString m_spareAccessory;
};

} // namespace kiro::test
