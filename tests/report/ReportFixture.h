/*
 * Shared GoogleTest fixture for report tests. SetUp creates a database in a fresh temporary
 * directory, defines three tables, inserts a few rows and opens one dataset per table. The lines
 * dataset takes the orders as its master through orderSource, and the parts dataset takes the
 * lines through lineSource, giving a three-level master-detail chain. options() connects a report
 * run to these datasets by name and collects its messages, templ() builds a template from band
 * XML, and allText() flattens a rendered document.
 */
#pragma once

#include "db/Connection.h"
#include "db/DataSource.h"
#include "db/Dataset.h"
#include "db/Schema.h"
#include "data/Formula.h"
#include "platform/report/ReportEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print QString values as quoted text when an assertion fails, instead of its
// default byte dump.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kiro::report::test {

// Orders -> Lines -> Parts, linked as the data module links projects,
// products and their parts.
class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // CreateIfMissing lets the connection start from the empty temporary directory that each
        // test gets.
        m_db.open(m_dir.path(), db::Connection::OpenMode::CreateIfMissing);
        using db::FieldDef;
        db::TableDef orders;
        orders.name = "Orders";
        orders.fields = {FieldDef::text("ID", 10).asRequired(), FieldDef::text("Name", 30), FieldDef::text("Region", 10)};
        orders.primaryKey = {"ID"};
        db::TableDef lines;
        lines.name = "Lines";
        lines.fields = {FieldDef::text("ID", 10).asRequired(), FieldDef::text("OrderID", 10), FieldDef::integer("Pos"),
                        FieldDef::text("Name", 30), FieldDef::floating("Price"), FieldDef::memo("Notes"),
                        FieldDef::binary("Picture")};
        lines.primaryKey = {"ID"};
        db::TableDef parts;
        parts.name = "Parts";
        parts.fields = {FieldDef::text("ID", 10).asRequired(), FieldDef::text("LineID", 10), FieldDef::text("Name", 30)};
        parts.primaryKey = {"ID"};
        m_db.createTable(orders);
        m_db.createTable(lines);
        m_db.createTable(parts);
        // Order O1 has two lines, O2 and O3 one each, and line L1 has two parts, L3 has one, and
        // L2 and L4 have none. The detail bands therefore meet both empty and non-empty groups.
        m_db.exec("INSERT INTO Orders (ID, Name, Region) VALUES ('O1', 'Alpha', 'North'), ('O2', 'Beta', 'North'), "
                  "('O3', 'Gamma', 'South')");
        m_db.exec("INSERT INTO Lines (ID, OrderID, Pos, Name, Price) VALUES ('L1', 'O1', 1, 'Pump', 100.5), "
                  "('L2', 'O1', 2, 'Valve', 20), ('L3', 'O2', 1, 'Motor', 300), ('L4', 'O3', 1, 'Hose', 5)");
        m_db.exec("INSERT INTO Parts (ID, LineID, Name) VALUES ('P1', 'L1', 'Impeller'), ('P2', 'L1', 'Seal'), "
                  "('P3', 'L3', 'Bearing')");
        orderTable.setName("TableOrders");
        lineTable.setName("TableLines");
        // Lines are indexed on OrderID then Pos and take the order's ID as their master field, so
        // within an order they come in Pos order.
        lineTable.setIndexFieldNames("OrderID;Pos");
        lineTable.setMasterSource(&orderSource);
        lineTable.setMasterFields("ID");
        partTable.setName("TableParts");
        partTable.setIndexFieldNames("LineID;ID");
        partTable.setMasterSource(&lineSource);
        partTable.setMasterFields("ID");
        orderTable.open();
        lineTable.open();
        partTable.open();
    }

    // Matches the dataset's set name without regard to case, so "tablelines" finds lineTable. An
    // unknown name gives nullptr.
    db::Dataset* find(const QString& name)
    {
        for (db::Dataset* d : {&orderTable, &lineTable, &partTable})
            if (d->name().compare(name, Qt::CaseInsensitive) == 0)
                return d;
        return nullptr;
    }

    RunOptions options()
    {
        RunOptions o;
        // Both lambdas capture this, so the options must not be used after the fixture is gone.
        o.datasets = [this](const QString& n) { return find(n); };
        o.message = [this](const QString& m) { messages << m; };
        o.fileName = QStringLiteral("Fixture.QR2");
        return o;
    }

    // A template from its bands' XML.
    static ReportTemplate templ(const QString& bands, const QString& page = QString())
    {
        // With no page given, a default A4 page element is used. Whatever band XML is passed goes
        // in unchanged right after the page.
        const QString xml = QStringLiteral("<?xml version=\"1.0\"?><report version=\"1\" title=\"T\">%1%2</report>")
                                .arg(page.isEmpty() ? QStringLiteral("<page paper=\"A4\"/>") : page, bands);
        return readTemplate(xml.toUtf8(), QStringLiteral("Fixture.QR2"));
    }

    QString allText(const ReportDocument& doc)
    {
        QStringList pages;
        for (int i = 0; i < doc.pageCount(); ++i)
            pages << doc.pageText(i);
        // Pages are joined with a "--" line, so a test can tell which text fell on which page.
        return pages.join(QStringLiteral("\n--\n"));
    }

    QTemporaryDir m_dir;
    db::Connection m_db;
    // Members are built in declaration order, so m_db exists before any dataset uses it, and each
    // DataSource wraps the Dataset declared just above it.
    db::Dataset orderTable{m_db, "Orders"};
    db::DataSource orderSource{&orderTable};
    db::Dataset lineTable{m_db, "Lines"};
    db::DataSource lineSource{&lineTable};
    db::Dataset partTable{m_db, "Parts"};
    QStringList messages;
};

} // namespace kiro::report::test
