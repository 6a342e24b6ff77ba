// Queries per user action, counted alike on both back-ends: every SQLite
// statement that starts running (on any SQLite connection opened after
// countQueries(); statements of triggers are part of theirs), plus every
// round trip to a server. The system databases stay SQLite files when the
// project database is on a server, so their statements count on both sides.
#pragma once

#include "db/Connection.h"
#include "db/PostgresDriver.h"
#include "support/PgServer.h"

#include <sqlite3.h>

namespace kiro::bench {

inline qint64& sqliteStatementsRun()
{
    static qint64 count = 0;
    return count;
}

// Call before opening the databases to be counted. The benchmark's server
// then commits as durably as SQLite does (synchronous=FULL): the figures
// compare like with like.
inline void countQueries()
{
    test::PgServer::setDurable(true);
    static const bool registered = [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(+[](sqlite3* db, char**, const sqlite3_api_routines*) {
            sqlite3_trace_v2(
                db, SQLITE_TRACE_STMT,
                [](unsigned, void*, void*, void* text) {
                    // A trigger's statements report themselves as comments: not a query of their own.
                    const char* sql = static_cast<const char*>(text);
                    if (!(sql && sql[0] == '-' && sql[1] == '-'))
                        ++sqliteStatementsRun();
                    return 0;
                },
                nullptr);
            return SQLITE_OK;
        }));
        return true;
    }();
    (void)registered;
}

// Queries so far: SQLite statements of the process and the round trips of
// `connection` when it is on a server.
inline qint64 queriesSoFar(db::Connection& connection)
{
    const auto* server = dynamic_cast<const db::PostgresDriver*>(&connection.driver());
    return sqliteStatementsRun() + (server ? server->roundTrips() : 0);
}

} // namespace kiro::bench
