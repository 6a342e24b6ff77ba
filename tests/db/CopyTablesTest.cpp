// Copying a project database from its file onto a server.

#include "db/CopyTables.h"
#include "DbTestSupport.h"

#include <QCryptographicHash>
#include <QFile>

namespace kiro::db::test {
namespace {

// Every row of a table with every column in its storage form, in row order.
QList<QVariantList> rowsOf(Connection& c, const QString& table)
{
    const TableDef def = c.tableDef(table);
    QStringList columns;
    for (const FieldDef& f : def.fields)
        columns << c.quote(f.name);
    auto st = c.statement(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(columns.join(u','), c.quote(table)));
    QList<QVariantList> rows;
    while (st->step()) {
        QVariantList row;
        for (int i = 0; i < def.fields.size(); ++i)
            row << st->value(i, def.fields.at(i).type);
        rows << row;
    }
    return rows;
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The source is the fixture's SQLite database (two tables, "Items" with a
// row of every value kind and enough rows to report progress in between);
// the target a directory naming a fresh server database.
class CopyTablesTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        ASSERT_TRUE(m_serverDir.isValid());
        const QString error = kiro::test::PgServer::instance().attachDirectory(m_serverDir.path());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        m_server.open(m_serverDir.path());

        Transaction fill(m_db);
        m_db.createTable(itemsTable());
        m_db.createTable(itemsTable(QStringLiteral("Parts")));
        auto st = m_db.statement(QStringLiteral(
            "INSERT INTO Items (ID, ProjectID, \"Order\", Name, Price, Latest, Created, Notes, Codes, Picture, DBVer) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        const QVariantList full{QStringLiteral("A"),  QVariant(), 7, QStringLiteral("Åsa \"x\""), 1234.5, true,
                                QStringLiteral("2026-12-14 08:30:00.250"), QStringLiteral("line 1\nline 2 'q'"),
                                QByteArray("\x01\x00\xff\x02", 4), QByteArray("\x00png\x00", 5), QStringLiteral("1.4")};
        for (int i = 0; i < full.size(); ++i)
            st->bind(i, full.at(i));
        st->step();
        st->reset();
        QStringList more;
        for (int i = 0; i < 600; ++i)
            more << QStringLiteral("R%1,P%2,%3,n%1").arg(999 - i).arg(i % 7).arg(i);
        addItems(more);
        addItems({QStringLiteral("X1,P,1,one"), QStringLiteral("X2,P,2,two")}, QStringLiteral("Parts"));
        fill.commit();
    }

    QTemporaryDir m_serverDir;
    Connection m_server;
    const QStringList m_tables{QStringLiteral("Items"), QStringLiteral("Parts")};
};

TEST_F(CopyTablesTest, CopiesEveryRowAndValueInOrderAndLeavesTheSourceAlone)
{
    // A table already on the server is replaced, rows and all.
    m_server.createTable(itemsTable(QStringLiteral("Parts")));
    m_server.exec(QStringLiteral("INSERT INTO Parts (ID, Name) VALUES ('old', 'stale')"));
    const QByteArray before = fileHash(m_db.databasePath());

    QList<CopyProgress> reports;
    copyTables(m_db, m_server, m_tables, [&](const CopyProgress& p) {
        reports << p;
        return true;
    });

    for (const QString& table : m_tables) {
        EXPECT_EQ(rowsOf(m_server, table), rowsOf(m_db, table)) << table.toStdString();
        EXPECT_EQ(m_server.tableDef(table).fields.size(), m_db.tableDef(table).fields.size());
    }
    EXPECT_EQ(fileHash(m_db.databasePath()), before);

    // Progress rises to the total, with reports in between the tables' starts.
    ASSERT_GE(reports.size(), 4);
    EXPECT_EQ(reports.last().rowsDone, 603);
    EXPECT_EQ(reports.last().rowsTotal, 603);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end(),
                               [](const CopyProgress& a, const CopyProgress& b) { return a.rowsDone < b.rowsDone; }));
}

// A cancel, or a table whose rows change while it is copied, leaves the
// server as it was: the table replaced first has its old rows back, the
// other is not there.
TEST_F(CopyTablesTest, CancelOrMismatchLeavesTheServerAsBefore)
{
    struct Case {
        const char* name;
        std::function<bool(Connection& sourceWriter, const CopyProgress&)> onProgress;
        const char* message;
    };
    const Case cases[] = {
        {"cancel in the middle of a table",
         [](Connection&, const CopyProgress& p) { return p.rowsDone < 500; }, "cancelled"},
        {"a row added by another workstation",
         [](Connection& writer, const CopyProgress& p) {
             if (p.table == u"Parts" && p.rowsDone == 601)
                 writer.exec(QStringLiteral("INSERT INTO Parts (ID, Name) VALUES ('late', 'x')"));
             return true;
         },
         "Parts holds 3 rows, the original 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.createTable(itemsTable(), true);
        m_server.exec(QStringLiteral("INSERT INTO Items (ID, Name) VALUES ('old', 'kept')"));
        if (m_server.tableExists(QStringLiteral("Parts")))
            m_server.dropTable(QStringLiteral("Parts"));
        const QList<QVariantList> itemsBefore = rowsOf(m_server, QStringLiteral("Items"));
        Connection writer;
        writer.open(path());

        try {
            copyTables(m_db, m_server, {QStringLiteral("Items"), QStringLiteral("Parts")},
                       [&](const CopyProgress& p) { return c.onProgress(writer, p); });
            ADD_FAILURE() << "the copy went through";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        EXPECT_EQ(rowsOf(m_server, QStringLiteral("Items")), itemsBefore);
        EXPECT_FALSE(m_server.tableExists(QStringLiteral("Parts")));
        EXPECT_EQ(m_server.transactionDepth(), 0);
    }
}

TEST_F(CopyTablesTest, MissingSourceTableIsNamedBeforeAnythingIsWritten)
{
    try {
        copyTables(m_db, m_server, {QStringLiteral("Items"), QStringLiteral("Nowhere")});
        ADD_FAILURE() << "the copy went through";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Nowhere"))) << e.message().toStdString();
    }
    EXPECT_FALSE(m_server.tableExists(QStringLiteral("Items")));
}

} // namespace
} // namespace kiro::db::test
