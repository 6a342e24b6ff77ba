/*
 * Postgres-only tests cover what a server connection adds: lock conflicts that name whoever holds
 * the row, and connections lost while the program runs. The ServerConnection fixture fixes the
 * backend to Postgres. It adds nameOf and count, which read Items through the fixture's own
 * connection. It also adds losses, which lists two ways to drop that connection through the
 * PgServer helper; each loss returns an empty string when it worked. The lock test also opens a
 * raw libpq connection that holds a row outside kiro's Connection.
 */
#include "DbTestSupport.h"

#include "db/DatabaseError.h"
#include "db/PostgresDriver.h"
#include "db/Query.h"

#include <QSysInfo>

#include <libpq-fe.h>

#include <functional>
#include <optional>

// What only a server database does: it names the other user holding a lock,
// and it can lose its connection while the program runs.

using namespace kiro::db;
using kiro::db::test::Backend;
using kiro::db::test::itemsTable;
using kiro::test::PgServer;

namespace {

class ServerConnection : public kiro::db::test::DbTest {
protected:
    Backend backend() const override { return Backend::Postgres; }

    // The database name is read from the server address stored at path().
    QString databaseName() const { return ServerAddress::read(path()).database; }

    QString nameOf(const QString& id)
    {
        Query q(db(), "SELECT Name FROM Items WHERE ID = :ID");
        q.bindValue(QStringLiteral("ID"), id);
        q.open();
        return q.eof() ? QStringLiteral("<none>") : q.fieldByName("Name").asString();
    }

    int count()
    {
        Query q(db(), "SELECT COUNT(*) FROM Items");
        q.open();
        return q.field(0).asInteger();
    }

    // The ways a connection goes while the program runs.
    struct Loss {
        const char* name;
        std::function<QString(ServerConnection&)> lose;
    };
    static std::vector<Loss> losses()
    {
        return {
            {"ended by an administrator",
             [](ServerConnection& t) { return PgServer::instance().terminateConnections(t.databaseName()); }},
            {"server restarted", [](ServerConnection&) { return PgServer::instance().restart(); }},
        };
    }
};

QString workstation(const QString& user)
{
    // The holder text the lock message must carry: the user name, then this machine's host name in
    // parentheses.
    return QStringLiteral("%1 (%2)").arg(user, QSysInfo::machineHostName());
}

} // namespace

TEST_F(ServerConnection, ABusyLockWaitsThenFailsNamingWhoHoldsIt)
{
    db().createTable(itemsTable());
    addItems({"x,P,1,A"});
    // The fixture's connection writes as this user, the name the first two cases expect in the
    // message.
    db().setUserName(QStringLiteral("ÅSA@HQ"));
    Connection other;
    other.setUserName(QStringLiteral("BO"));
    other.open(path());
    // The busy timeout lets other's write give up and throw instead of waiting for the holder
    // indefinitely.
    other.setBusyTimeout(300);

    // Another program holding a row in a transaction of its own, without the writers' lock.
    const QByteArray conninfo =
        QStringLiteral("host=%1 port=%2 user=%3 dbname=%4 application_name=report_tool")
            .arg(PgServer::instance().socketDirectory())
            .arg(PgServer::instance().port())
            .arg(PgServer::instance().user(), databaseName())
            .toUtf8();
    // PQfinish runs when program goes out of scope, so the raw connection is closed even when an
    // ASSERT ends the test early.
    std::unique_ptr<PGconn, void (*)(PGconn*)> program(PQconnectdb(conninfo.constData()), PQfinish);
    ASSERT_EQ(PQstatus(program.get()), CONNECTION_OK);

    // byKiro picks who holds row x: the fixture's connection inside a Transaction, or the raw
    // connection inside its own BEGIN. holder is the name the error must contain.
    struct Case {
        const char* name;
        bool byKiro; // else the other program holds the row
        std::function<void()> write;
        QString holder;
    } cases[] = {
        {"a second transaction", true, [&] { Transaction second(other); }, workstation("ÅSA@HQ")},
        {"a plain update of the held row", true, [&] { other.exec("UPDATE Items SET Name = 'B' WHERE ID = 'x'"); },
         workstation("ÅSA@HQ")},
        {"a row held by another program", false,
         [&] { other.exec("UPDATE Items SET Name = 'B' WHERE ID = 'x'"); }, QStringLiteral("kiro (report_tool)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Transaction> holding;
        if (c.byKiro) {
            holding.emplace(db());
            db().exec("UPDATE Items SET Name = 'Mine' WHERE ID = 'x'");
        } else {
            // BEGIN without COMMIT keeps the row locked on the server until the ROLLBACK below.
            PQclear(PQexec(program.get(), "BEGIN; UPDATE \"Items\" SET \"Name\" = 'Theirs' WHERE \"ID\" = 'x'"));
        }
        try {
            c.write();
            // Reached only if write returned without waiting and failing.
            ADD_FAILURE() << "the write did not wait for the holder";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains("locked") && e.message().contains(c.holder)) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains("canceling")) << "the server's own words stay out";
        }
        // Releasing the hold before the next case keeps each case from finding the row still
        // locked.
        if (holding)
            holding->rollback();
        else
            PQclear(PQexec(program.get(), "ROLLBACK"));
        // Each rolled-back holder leaves x with its original name A.
        EXPECT_EQ(nameOf("x"), "A") << "nothing was written";
    }
    other.exec("UPDATE Items SET Name = 'B' WHERE ID = 'x'"); // once free, it goes ahead
    EXPECT_EQ(nameOf("x"), "B");
}

TEST_F(ServerConnection, AConnectionLostWhileIdleIsMadeAgainUnnoticed)
{
    db().createTable(itemsTable());
    addItems({"a,P,1,A"});
    Dataset ds(db(), "Items");
    ds.open();
    int rounds = 0;
    // Both losses hit the same open Dataset in turn, so the second round also covers reconnecting
    // a second time.
    for (const Loss& loss : losses()) {
        SCOPED_TRACE(loss.name);
        ASSERT_EQ(loss.lose(*this), "");
        ++rounds;
        // After round r, the table holds a plus r b rows and r c rows: 2r rows before the append
        // and 1 + 2r after it, for example 2 and 3 in round 1.
        addItems({QStringLiteral("b%1,P,2,B").arg(rounds)}); // a statement prepared before the loss
        ds.refresh();
        EXPECT_EQ(ds.recordCount(), 2 * rounds);
        ds.append();
        ds.fieldByName("ID").setValue(QStringLiteral("c%1").arg(rounds));
        ds.post();
        EXPECT_EQ(count(), 1 + 2 * rounds);
    }
}

// The transaction is gone with the connection: nothing of it is written, and
// nothing after the loss runs outside it. The dataset keeps the user's edit,
// so posting it again once the transaction is over saves it.
TEST_F(ServerConnection, AConnectionLostInATransactionFailsItAndWritesNothing)
{
    db().createTable(itemsTable());
    addItems({"keep,P,1,A"});
    Dataset ds(db(), "Items");
    ds.open();
    for (const Loss& loss : losses()) {
        SCOPED_TRACE(loss.name);
        {
            Transaction t(db());
            addItems({"half,P,2,B"});
            ds.first();
            ds.edit();
            ds.fieldByName("Name").setValue(QStringLiteral("Edited"));
            // The connection drops while the row half and the edit of keep are pending inside the
            // transaction.
            ASSERT_EQ(loss.lose(*this), "");
            try {
                ds.post();
                ADD_FAILURE() << "posted on a connection that is gone";
            } catch (const DatabaseError& e) {
                EXPECT_TRUE(e.message().contains("connection to the database server") && e.message().contains("lost") &&
                            e.message().contains("not saved") && !e.message().contains("UPDATE"))
                    << e.message().toStdString();
            }
            // After the failed post the Dataset is still in Edit with the new Name, which is what
            // the later post saves.
            EXPECT_EQ(ds.state(), DatasetState::Edit);
            // Both the next statement and the commit throw, so nothing runs outside the lost
            // transaction.
            EXPECT_THROW(db().exec("INSERT INTO Items (ID) VALUES ('after')"), DatabaseError);
            EXPECT_THROW(t.commit(), DatabaseError);
        }
        // Only keep is left; half went with the transaction.
        EXPECT_EQ(count(), 1) << "neither the row before the loss nor the one after it";
        // Posting the kept edit again, now outside any transaction, saves it.
        ASSERT_TRUE(ds.post());
        EXPECT_EQ(nameOf("keep"), "Edited");
        // Restoring Name lets the next loss start from the same row value.
        db().exec("UPDATE Items SET Name = 'A'");
        ds.refresh();
    }
}
