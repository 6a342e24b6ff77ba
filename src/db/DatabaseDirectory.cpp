/*
 * Tells whether a directory holds a database, either as a server file or as the SQLite driver's
 * database file.
 */
#include "db/DatabaseDirectory.h"

#include "db/PostgresDriver.h"
#include "db/SqliteDriver.h"

#include <QDir>
#include <QFileInfo>

namespace kiro::db {

bool namesServer(const QString& directory)
{
    return ServerAddress::presentIn(directory);
}

bool holdsDatabase(const QString& directory)
{
    return !directory.isEmpty() &&
           (namesServer(directory) || QFileInfo(QDir(directory).filePath(SqliteDriver::fileName())).isFile());
}

} // namespace kiro::db
