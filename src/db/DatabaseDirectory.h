#pragma once

#include <QString>

namespace kiro::db {

// What a database directory holds: its database as a file, or a server file
// naming a database on a server (the server file wins when both are there).
// The one way to tell, for every caller that looks at a directory before
// opening it.

// Whether the directory holds a database in either way (a server database
// itself may still be missing on the server).
bool holdsDatabase(const QString& directory);
// Whether the directory's database is on a server.
bool namesServer(const QString& directory);

} // namespace kiro::db
