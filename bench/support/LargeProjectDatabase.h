// The large project database of the benchmarks: 5 000 projects (two
// revisions of 2 500 names) with 10 products of 3 accessories each and one
// document per project, written in one transaction with one prepared
// statement per table into the project database of the open session.
#pragma once

#include "db/Connection.h"
#include "db/Query.h"

#include <QString>
#include <QVariantList>

namespace kiro::bench {

// Each project gets 10 products of 3 accessories each, so one fill writes 5 000 project rows, 5
// 000 document rows, 50 000 product rows and 150 000 accessory rows.
constexpr int kProjects = 5000;
constexpr int kProducts = 10;
constexpr int kAccessories = 3;

// Expects the open project database. It first empties five tables, so calling it again leaves the
// same content rather than duplicate IDs.
inline void fillLargeProjectDatabase(db::Connection& db)
{
    auto s = [](const char* text) { return QString::fromLatin1(text); };
    // Bindings are cleared and then set by position. The order of `values` must match the order of
    // the statement's `?` marks.
    auto exec = [](db::Query& q, const QVariantList& values) {
        q.clearBindings();
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        q.execSql();
    };
    // These deletes run before the transaction below begins, each on its own.
    for (const char* t : {"Projects", "Products", "Accessories", "Documents", "ProdDocuments"})
        db.exec(s("DELETE FROM %1").arg(s(t)));
    // All 210 000 inserts are kept in this one transaction and committed together.
    db::Transaction transaction(db);
    db::Query project(db, s("INSERT INTO Projects (ID, Name, Revision, Latest, QuotCustName, QuotHandledBy) "
                            "VALUES (?, ?, ?, ?, ?, ?)"));
    db::Query product(db, s("INSERT INTO Products (ID, ProjectID, \"Order\", Tag, Name, Description, Qty, PDB, "
                            "TORVA, External, Spare, Alternate, AddOption, Complex) "
                            "VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, 0, 0, 0, 0, 0)"));
    db::Query accessory(db, s("INSERT INTO Accessories (ID, ProductID, \"Order\", Tag, Name, Description, Qty, "
                              "PDB, External, Spare, Alternate, AddOption) "
                              "VALUES (?, ?, ?, ?, ?, ?, 1, ?, 0, 0, 0, 0)"));
    db::Query document(db, s("INSERT INTO Documents (ID, ProjectID, Name, External) VALUES (?, ?, ?, 1)"));
    for (int p = 0; p < kProjects; ++p) {
        // The ID is zero-padded to six digits: p = 42 gives "P000042".
        const QString pid = s("P%1").arg(p, 6, 10, QLatin1Char('0'));
        // The two halves share names: p = 7 and p = 2507 are both "Project 7", as revision 1 and
        // 2, and Latest is true only for the second.
        exec(project, {pid, s("Project %1").arg(p % 2500), p < 2500 ? 1 : 2, p >= 2500, s("Customer %1").arg(p % 97),
                       s("Seller %1").arg(p % 7)});
        exec(document, {pid + s("D"), pid, s("/docs/%1.pdf").arg(pid)});
        for (int i = 1; i <= kProducts; ++i) {
            // For example "P000042-03" is the third product of project 42.
            const QString prid = pid + s("-%1").arg(i, 2, 10, QLatin1Char('0'));
            // PDB is set for even i and TORVA for multiples of 3, so i = 6 has both.
            exec(product,
                 {prid, pid, i, QString::number(i), s("Pump %1").arg(i), s("Station pump"), i % 2 == 0, i % 3 == 0});
            for (int a = 1; a <= kAccessories; ++a)
                exec(accessory, {prid + s("-%1").arg(a), prid, a, QString::number(a), s("Valve %1").arg(a),
                                 s("Accessory"), a == 1});
        }
    }
    transaction.commit();
}

} // namespace kiro::bench
