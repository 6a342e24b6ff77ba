/*
 * Crash and concurrency tests run against each backend. Each test builds the Items table through
 * the fixture's connection and closes it before any fork. It then forks child processes, and each
 * child opens its own Connection on the same directory. spawn turns an exception in a child into
 * exit code 3 and otherwise exits 0, and waitFor hands back the raw wait status for the WIF
 * macros. Once the children are gone, the parent reopens the database to count and inspect the
 * rows.
 */
#include "DbTestSupport.h"

#include "db/DatabaseError.h"
#include "db/Query.h"

#include <QSet>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kiro::db;
using kiro::db::test::itemsTable;
using kiro::db::test::Backend;

namespace {
class Reliability : public kiro::db::test::DbEachBackend {};
} // namespace

namespace {

// Reads the count through SQL on the given connection, which the test opens afresh once the child
// processes are gone.
int rowCount(Connection& c)
{
    Query q(c, "SELECT COUNT(*) AS N FROM Items");
    q.open();
    return q.fieldByName("N").asInteger();
}

// Runs `body` in a child process that has its own connection; returns the pid.
template <typename Body>
pid_t spawn(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit code 0 means body returned; 3 means it threw anything, which the parent sees as
        // WEXITSTATUS 3.
        int code = 0;
        try {
            body();
        } catch (...) {
            code = 3;
        }
        // _exit skips the atexit handlers and static destructors the child inherited from the
        // parent, so only the parent runs them.
        _exit(code);
    }
    // In the parent this is the child's id, or -1 if fork failed.
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    // Blocks until that child ends; callers decode the status with the W* macros.
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST_P(Reliability, ProcessKilledInsideATransactionLeavesTheDatabaseAsBefore)
{
    db().createTable(itemsTable());
    addItems({"keep1,P,1,A", "keep2,P,2,B"});
    const QString dir = path();
    db().close();

    // The pipe lets the child report that it is in the middle of its transaction, so the kill
    // lands while rows are posted but not committed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = spawn([&] {
        close(ready[0]);
        Connection c;
        c.open(dir);
        Dataset ds(c, "Items");
        ds.open();
        Transaction t(c);
        // The loop has no exit and t is never committed; the child stops only when the parent
        // kills it.
        for (int i = 0;; ++i) {
            ds.append();
            ds.fieldByName("ID").setValue(QString("tx%1").arg(i));
            ds.post();
            if (i == 200) {
                const char x = 'x';
                (void)!write(ready[1], &x, 1); // halfway through: tell the parent
            }
        }
    });
    // With the parent's write end closed, read returns 0 instead of blocking if the child dies
    // before writing, and the assertion fails.
    close(ready[1]);
    char x = 0;
    // Returns once the child has posted 201 rows, for i = 0 to 200.
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    kill(child, SIGKILL);
    const int status = waitFor(child);
    close(ready[0]);
    // SIGKILL gives the child no chance to roll back or close its connection.
    ASSERT_TRUE(WIFSIGNALED(status));

    Connection after;
    after.open(dir);
    // Only keep1 and keep2 remain; none of the uncommitted tx rows survive.
    EXPECT_EQ(rowCount(after), 2);
    if (backend() == Backend::Sqlite) {
        Query check(after, "PRAGMA integrity_check");
        check.open();
        EXPECT_EQ(check.field(0).asString(), "ok");
    }
    after.exec("INSERT INTO Items (ID) VALUES ('writable')"); // no lock left behind
}

TEST_P(Reliability, TwoProcessesAppendingLoseNoRow)
{
    db().createTable(itemsTable());
    const QString dir = path();
    db().close();
    // Each writer posts 150 rows under its own prefix, a0 to a149 and b0 to b149.
    constexpr int kRows = 150;
    auto writer = [&](const QString& prefix) {
        // dir is captured by reference but is still valid in the child, because fork gives the
        // child a copy of the parent's memory.
        return spawn([&dir, prefix] {
            Connection c;
            c.open(dir);
            Dataset ds(c, "Items");
            ds.open();
            for (int i = 0; i < kRows; ++i) {
                ds.append();
                ds.fieldByName("ID").setValue(QString("%1%2").arg(prefix).arg(i));
                ds.post();
                // Refreshes at i = 0, 50 and 100.
                if (i % 50 == 0) {
                    ds.refresh(); // reads in between, as a workstation does
                }
            }
        });
    };
    const pid_t a = writer("a");
    const pid_t b = writer("b");
    // Both children run at the same time; waiting on a and then on b only collects them.
    const int sa = waitFor(a);
    const int sb = waitFor(b);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);

    Connection after;
    after.open(dir);
    Dataset ds(after, "Items");
    ds.open();
    // The count catches lost rows, and the 300 distinct IDs in the set show that no row was saved
    // twice.
    EXPECT_EQ(ds.recordCount(), 2 * kRows);
    QSet<QString> ids;
    for (ds.first(); !ds.eof(); ds.next()) {
        ids.insert(ds.fieldByName("ID").asString());
    }
    EXPECT_EQ(ids.size(), 2 * kRows);
}

// Two workstations changing different fields of one record, and each
// adding records of its own: every field keeps the last value its writer gave.
TEST_P(Reliability, TwoProcessesEditingOneRecordLoseNoField)
{
    db().createTable(itemsTable());
    addItems({"shared,P,1,Start"});
    const QString dir = path();
    db().close();
    constexpr int kRounds = 60;
    auto writer = [&](const QString& prefix, const QString& field) {
        return spawn([&dir, prefix, field] {
            Connection c;
            c.open(dir);
            Dataset ds(c, "Items");
            ds.open();
            for (int i = 0; i < kRounds; ++i) {
                if (!ds.locate("ID", "shared"))
                    throw DatabaseError("lost the shared record");
                ds.edit();
                if (field == "Name")
                    ds.fieldByName("Name").setValue(QString("%1%2").arg(prefix).arg(i));
                else
                    ds.fieldByName("Price").setValue(double(i));
                ds.post();
                ds.append();
                ds.fieldByName("ID").setValue(QString("%1%2").arg(prefix).arg(i));
                ds.fieldByName("Name").setValue(prefix);
                ds.fieldByName("Price").setValue(double(i));
                ds.post();
                if (i % 20 == 0)
                    ds.refresh();
            }
        });
    };
    const pid_t a = writer("a", "Name");
    const pid_t b = writer("b", "Price");
    const int sa = waitFor(a);
    const int sb = waitFor(b);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);

    Connection after;
    after.open(dir);
    Dataset ds(after, "Items");
    ds.open();
    EXPECT_EQ(ds.recordCount(), 1 + 2 * kRounds);
    ASSERT_TRUE(ds.locate("ID", "shared"));
    EXPECT_EQ(ds.fieldByName("Name").asString(), QString("a%1").arg(kRounds - 1));
    EXPECT_EQ(ds.fieldByName("Price").asFloat(), kRounds - 1);
    int whole = 0;
    for (ds.first(); !ds.eof(); ds.next()) {
        const QString id = ds.fieldByName("ID").asString();
        if (id != "shared" && ds.fieldByName("Name").asString() == id.left(1) &&
            ds.fieldByName("Price").asFloat() == id.mid(1).toInt())
            ++whole;
    }
    EXPECT_EQ(whole, 2 * kRounds);
}

KIRO_DB_ON_EACH_BACKEND(Reliability);
