#pragma once

#include "db/DatabaseError.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kiro::db {

class Connection;

// Where a copy of tables stands: the table being copied, the rows copied so
// far over all tables, and the rows of all tables together.
struct CopyProgress {
    QString table;
    qint64 rowsDone = 0;
    qint64 rowsTotal = 0;
};

// The copy was stopped by its progress callback; the target is as before.
class CopyCancelled : public DatabaseError {
public:
    CopyCancelled()
        : DatabaseError(QStringLiteral("The copy was cancelled."))
    {
    }
};

// Copies tables of one database into another (a project database from its
// file onto a server), row for row, in one transaction on the target. Each
// table is made anew in the target with the source's own structure, replacing
// a table of that name there, and gets the source's rows in the source's row
// order. The target numbers its hidden row identity afresh in that order:
// the program only ever orders by it, and the order is what is kept.
//
// Afterwards the rows of every table are counted in the target and compared
// with the source; a table whose count differs stops the copy with a message
// naming it. A failure, a mismatch or a cancel (the progress callback returns
// false; it is called at the start of each table and every few hundred rows)
// rolls the target back and throws DatabaseError (CopyCancelled for a
// cancel). The source is only read.
void copyTables(Connection& source, Connection& target, const QStringList& tables,
                const std::function<bool(const CopyProgress&)>& progress = {});

} // namespace kiro::db
