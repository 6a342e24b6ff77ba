/*
 * Tests opening connections and what they do once open. The first group covers error messages for
 * missing, foreign, unreachable and read-only databases, and strict reading of the server file.
 * The rest run on each backend through the DbEachBackend fixture: savepoint nesting, undoing a
 * single failed statement in a transaction, locking between two connections, reloading table
 * declarations after schema changes, and closing. The helpers open a throwaway Connection to
 * capture an error message, and count rows with a COUNT query.
 */
#include "DbTestSupport.h"

#include "db/DatabaseError.h"
#include "db/PostgresDriver.h"
#include "db/Query.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <unistd.h>

using namespace kiro::db;
using kiro::db::test::Backend;
using kiro::db::test::DbTest;
using kiro::db::test::itemsTable;

namespace {

QString openError(const QString& dir, Connection::OpenMode mode)
{
    Connection c;
    try {
        c.open(dir, mode);
    } catch (const DatabaseError& e) {
        // A failed open must leave the connection closed.
        EXPECT_FALSE(c.isOpen());
        return e.message();
    }
    // An empty message means the open succeeded.
    return {};
}

int count(Connection& c, const QString& table)
{
    Query q(c, QStringLiteral("SELECT COUNT(*) AS N FROM ") + table);
    q.open();
    // The count is read through the column alias N.
    return q.fieldByName("N").asInteger();
}

class Connections : public kiro::db::test::DbEachBackend {};

} // namespace

TEST(ConnectionOpen, FailuresAreClearErrors)
{
    QTemporaryDir dir;
    const QString missingDir = dir.filePath("nowhere");
    // CreateIfMissing still needs the directory to exist; Existing also needs database.sqlite
    // inside it.
    EXPECT_TRUE(openError(missingDir, Connection::OpenMode::CreateIfMissing).contains("does not exist"));
    EXPECT_TRUE(openError(dir.path(), Connection::OpenMode::Existing).contains("database.sqlite is missing"));

    QFile foreign(dir.filePath("database.sqlite"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' fill a file that has no database header.
    foreign.write(QByteArray(4096, 'x'));
    foreign.close();
    const QString notDb = openError(dir.path(), Connection::OpenMode::Existing);
    EXPECT_TRUE(notDb.contains("file is not a database")) << notDb.toStdString();
    // The refused file keeps its size, so opening did not truncate or rewrite it.
    EXPECT_EQ(QFileInfo(foreign).size(), 4096); // the foreign file is left alone
}

// The server file is read strictly: a wrong line is named, never guessed at.
TEST(ConnectionOpen, ServerFileIsReadOrRefusedWithItsLine)
{
    struct Case {
        const char* text;
        const char* problem; // empty: read
    };
    const Case cases[] = {
        {"# office server\nhost = db.local\nport = 5433\ndatabase = kiro\nuser = anna\npassword = none\n", ""},
        {"host = db.local\nport = 99999\ndatabase = kiro\n", "line 2: the port must be"},
        {"host db.local\ndatabase = kiro\n", "line 1: expected"},
        {"database = kiro\npasword = secret.txt\n", "line 2: unknown key 'pasword'"},
        {"host = db.local\n", "names no database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QTemporaryDir dir;
        QFile f(dir.filePath("database.server"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        try {
            const ServerAddress a = ServerAddress::read(dir.path());
            // Reaching this line means the read succeeded, which is right only for the case with
            // an empty problem.
            EXPECT_STREQ(c.problem, "");
            // describe() joins host, port and database as host:port/database.
            EXPECT_EQ(a.describe(), "db.local:5433/kiro");
            EXPECT_EQ(a.user, "anna");
            // "password = none" leaves no password file.
            EXPECT_TRUE(a.passwordFile.isEmpty());
        } catch (const DatabaseError& e) {
            // Requiring *c.problem makes a throw on the case meant to be read count as a failure.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.problem)) && *c.problem) << e.message().toStdString();
        }
    }
}

TEST(ConnectionOpen, ServerThatDoesNotAnswerFailsNamingIt)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("database.server"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A host that is a directory path names a socket directory to the PostgreSQL client, and
    // nothing listens in the temporary one.
    f.write(QStringLiteral("host = %1\ndatabase = projects\n").arg(dir.path()).toUtf8()); // no server listens there
    f.close();
    const QString message = openError(dir.path(), Connection::OpenMode::Existing);
    EXPECT_TRUE(message.contains("Could not open database") && message.contains("/projects"))
        << message.toStdString();
}

TEST(ConnectionOpen, ReadOnlyDirectoryRefusesWritesWithAClearMessage)
{
    // Root ignores file permissions, so the write below would succeed.
    if (geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not apply to root";
    }
    QTemporaryDir dir;
    {
        Connection c;
        c.open(dir.path(), Connection::OpenMode::CreateIfMissing);
        c.createTable(itemsTable());
    }
    // Without write permission on the directory, the write below fails with a read-only error.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    Connection c;
    c.open(dir.path());
    try {
        c.exec("INSERT INTO Items (ID) VALUES ('a')");
        FAIL() << "write to a read-only directory succeeded";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("read-only")) << e.message().toStdString();
    }
    // Write permission is given back so QTemporaryDir can remove the directory.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_P(Connections, MissingTableIsAnErrorNamingIt)
{
    Dataset ds(db(), "Nope");
    try {
        ds.open();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("'Nope'")) << e.message().toStdString();
    }
    // A failed open leaves the dataset inactive.
    EXPECT_FALSE(ds.isActive());
}

TEST_P(Connections, NestedTransactionsAreSavepoints)
{
    db().createTable(itemsTable());
    {
        Transaction outer(db());
        addItems({"a,P,1,A"});
        {
            Transaction inner(db());
            addItems({"b,P,2,B"});
            // Rolling back the inner transaction undoes only b; c is committed into the outer one,
            // and the depth returns to 1.
            inner.rollback();
        }
        {
            Transaction inner(db());
            addItems({"c,P,3,C"});
            inner.commit();
        }
        EXPECT_EQ(db().transactionDepth(), 1);
        outer.commit();
    }
    EXPECT_EQ(count(db(), "Items"), 2);
    {
        Transaction t(db());
        addItems({"d,P,4,D"});
        // not committed: the destructor rolls back
    }
    EXPECT_EQ(count(db(), "Items"), 2);
    EXPECT_EQ(db().transactionDepth(), 0);
}

// A statement that fails inside a transaction is undone alone: the
// transaction goes on, and a caller may correct and try again.
TEST_P(Connections, FailedStatementInATransactionLeavesTheRestStanding)
{
    db().createTable(itemsTable());
    Transaction t(db());
    addItems({"a,P,1,A"});
    // Each failed statement is undone alone; row a stays in place.
    EXPECT_THROW(addItems({"a,P,2,Twice"}), DatabaseError); // the key is taken
    EXPECT_THROW(db().exec("INSERT INTO Items (ID) VALUES ('a')"), DatabaseError);
    EXPECT_THROW(Query(db(), "SELECT Nope FROM Items").open(), DatabaseError);
    Dataset ds(db(), "Items");
    ds.open();
    ds.append();
    ds.fieldByName("ID").setValue("a");
    // The failed post keeps the appended record open, so correcting the ID and posting again
    // works.
    EXPECT_THROW(ds.post(), DatabaseError);
    ds.fieldByName("ID").setValue("b");
    ds.post();
    db().exec("UPDATE Items SET Name = 'Done'");
    t.commit();
    EXPECT_EQ(count(db(), "Items"), 2);
    Query q(db(), "SELECT COUNT(*) FROM Items WHERE Name = 'Done'");
    q.open();
    // Both rows, a and b, got the update, so neither was lost to the failures before.
    EXPECT_EQ(q.field(0).asInteger(), 2);
}

TEST_P(Connections, LockedDatabaseWaitsThenFailsClearly)
{
    db().createTable(itemsTable());
    Connection other;
    other.open(path());
    // The second connection waits 200 ms for a lock before it fails.
    other.setBusyTimeout(200);
    Transaction t(db());
    addItems({"a,P,1,A"});
    auto expectLocked = [](const std::function<void()>& write) {
        try {
            write();
            FAIL() << "a second writer got in during a transaction";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains("locked")) << e.message().toStdString();
        }
    };
    // A server locks rows, not the database: a plain statement of another
    // writer goes ahead there, but a second transaction waits for the first.
    if (backend() == Backend::Sqlite)
        expectLocked([&] { other.exec("INSERT INTO Items (ID) VALUES ('b')"); });
    // Starting a transaction on the second connection is itself the write that must wait.
    expectLocked([&] { Transaction second(other); });
    t.commit();
    // After the commit the lock is gone and the same insert succeeds.
    other.exec("INSERT INTO Items (ID) VALUES ('b')");
    EXPECT_EQ(count(db(), "Items"), 2);
}

// The declaration of a table is read again whenever the schema changed:
// on another connection, in a transaction, and back when it is taken back.
TEST_P(Connections, TableDeclarationFollowsTheSchema)
{
    db().createTable(itemsTable());
    // The lower-case name still finds the table, so the lookup ignores case.
    auto fields = [&] { return db().tableDef("items").fields.size(); };
    const auto declared = fields();
    Dataset items(db(), "Items");
    items.open();
    Connection other;
    other.open(path());
    other.exec("ALTER TABLE Items ADD COLUMN Extra INTEGER");
    // A column added by another connection shows without reopening anything.
    EXPECT_EQ(fields(), declared + 1);
    items.close();
    items.open();
    EXPECT_TRUE(items.findField("Extra").isValid()) << "a table opened again has the new column";
    Query byNewName(db(), "SELECT COUNT(*) FROM Items WHERE Extra IS NULL");
    byNewName.open();
    // The table holds no rows, so the count is 0; what matters is that the statement prepares with
    // the new column.
    EXPECT_EQ(byNewName.field(0).asInteger(), 0);
    {
        Transaction t(db());
        db().exec("ALTER TABLE Items ADD COLUMN Third TEXT");
        EXPECT_EQ(fields(), declared + 2);
        // After the rollback Third must be gone from the declaration as well as from the table.
        t.rollback();
    }
    // Counts the version to where the change taken back had it.
    db().exec("ALTER TABLE Items ADD COLUMN Fourth TEXT");
    const TableDef def = db().tableDef("Items");
    EXPECT_TRUE(def.field("Fourth"));
    EXPECT_FALSE(def.field("Third"));
    // Extra and Fourth are the two added columns left.
    EXPECT_EQ(fields(), declared + 2);
}

TEST_P(Connections, ClosingTheConnectionClosesItsDatasets)
{
    db().createTable(itemsTable());
    addItems({"a,P,1,A"});
    Dataset ds(db(), "Items");
    ds.open();
    // Closing the connection deactivates its datasets; opening one again throws and its fields
    // read null.
    db().close();
    EXPECT_FALSE(ds.isActive());
    EXPECT_THROW(ds.open(), DatabaseError);
    EXPECT_TRUE(ds.fieldByName("ID").isNull());
}

// Runs every Connections test once on each backend.
KIRO_DB_ON_EACH_BACKEND(Connections);

TEST_F(DbTest, JournalModeIsRollbackJournal)
{
    Query q(db(), "PRAGMA journal_mode");
    q.open();
    // The SQLite fixture must be in the rollback-journal mode named "delete".
    EXPECT_EQ(q.field(0).asString(), "delete");
}
