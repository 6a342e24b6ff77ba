/*
 * Builds one benchmark project by plain SQL in a single transaction. fillProject inserts the
 * project, two currencies, then for each product its price, technical-data and part rows and two
 * accessories with their own price rows. Every insert goes through one FullRowInserter, which
 * takes a complete row from kiro::test::fullRow, lets the given links override it, and supplies an
 * ID when the row has none. Its row counter and ID counter advance across all tables, so the same
 * inserter must serve the whole project.
 */
#pragma once

// The transfer and mail benchmarks' project: 200 products, each with 20
// price rows, 10 technical-data rows, 5 parts and 2 accessories (with 2
// price rows each), every field of every row set.

#include "db/Connection.h"
#include "transfer/TransferSupport.h"

#include <QStringList>
#include <QVariantMap>

namespace kiro::bench {

using kiro::test::s;

// Each product brings 1 + 20 + 10 + 5 + 2 × (1 + 2) = 42 rows. With the project and its two
// currencies that is 8 403 rows.
inline constexpr int kProducts = 200;

// Inserts rows with every field set (kiro::test::fullRow), the given links
// overriding; a row without an ID gets a made-up one.
class FullRowInserter {
public:
    // Only a reference is kept, so the connection must outlive the inserter.
    explicit FullRowInserter(db::Connection& connection)
        : m_connection(connection)
    {
    }
    // The table name is put into the SQL unquoted, while column names go through the connection's
    // quoting.
    void operator()(const char* table, const QVariantMap& links)
    {
        // m_row is passed and then incremented, so successive rows get 1, 2, 3…
        QVariantMap values = kiro::test::fullRow(s(table), m_row++, links);
        // The made-up IDs are "B00000001", "B00000002"… They are unique only within one inserter.
        if (!values.contains(s("ID")))
            values.insert(s("ID"), QStringLiteral("B%1").arg(++m_id, 8, 10, QLatin1Char('0')));
        QStringList columns, marks;
        QVariantList bound;
        // Columns, marks and values are filled in the same pass, so the i-th value binds to the
        // i-th column.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            columns << m_connection.quote(it.key());
            marks << s("?");
            bound << it.value();
        }
        db::StatementHandle st = m_connection.statement(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(s(table), columns.join(u','), marks.join(u',')));
        st->clearBindings();
        for (int i = 0; i < bound.size(); ++i)
            st->bind(i, bound[i]);
        st->step();
    }

private:
    db::Connection& m_connection;
    int m_row = 1;
    int m_id = 0;
};

// Rows of one project, inserted by SQL into `connection`.
inline void fillProject(db::Connection& connection, const QString& projectID)
{
    // The project and all its rows commit together.
    db::Transaction transaction(connection);
    FullRowInserter insert(connection);
    insert("Projects", {{s("ID"), projectID}, {s("Name"), s("Bench")}, {s("Revision"), 1}});
    for (const char* currency : {"EUR", "USD"})
        insert("ProjCurrencies", {{s("ProjectID"), projectID}, {s("Name"), s(currency)}});
    for (int p = 0; p < kProducts; ++p) {
        // A project "X" has products "XP0" to "XP199", and accessories such as "XP0A1".
        const QString product = QStringLiteral("%1P%2").arg(projectID).arg(p);
        insert("Products", {{s("ID"), product},
                            {s("ProjectID"), projectID},
                            {s("Order"), p + 1},
                            {s("AlternateFor"), QString()},
                            {s("Alternate"), false}});
        for (int i = 0; i < 20; ++i)
            insert("DetailPrices", {{s("ProductID"), product}, {s("AccessoryID"), QString()}});
        for (int i = 0; i < 10; ++i)
            insert("ProdTechData", {{s("ProductID"), product}});
        for (int i = 0; i < 5; ++i)
            insert("ProdParts", {{s("ParentID"), product}});
        for (int a = 0; a < 2; ++a) {
            const QString accessory = product + QStringLiteral("A%1").arg(a);
            insert("Accessories", {{s("ID"), accessory},
                                   {s("ProductID"), product},
                                   {s("Order"), a + 1},
                                   {s("AlternateFor"), QString()},
                                   {s("Alternate"), false}});
            for (int i = 0; i < 2; ++i)
                insert("DetailPrices", {{s("ProductID"), product}, {s("AccessoryID"), accessory}});
        }
    }
    transaction.commit();
}

} // namespace kiro::bench
