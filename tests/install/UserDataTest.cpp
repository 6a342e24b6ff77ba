// The user's data folder of an installed KIRO: the first start copies the
// shipped databases, later starts keep the user's rows, and every bad case
// stops with a message and leaves no half-copied database behind.

#include "app/UserData.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace kiro::test {
namespace {

// Every literal passed here is ASCII, so a Latin-1 conversion is enough.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// These are the database keys of the Databases section that a first start must copy and point at
// the user's folder.
const QStringList kKeys = {s("System"), s("Language"), s("Address"), s("Projects"),
                           s("ExtProds"), s("ExtComplex"), s("Spares"), s("PDB")};

// Every file of a tree with its checksum: what "unchanged" means.
QMap<QString, QByteArray> fingerprint(const QString& dir)
{
    // Paths are kept relative to dir, so trees in different places can be compared. Hidden files
    // are included so that dot-files left by a start also count as changes.
    QMap<QString, QByteArray> result;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        result.insert(QDir(dir).relativeFilePath(file.fileName()),
                      QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return result;
}

qint64 count(const QString& dir, const QString& table)
{
    db::Connection c;
    c.open(dir);
    // The table name is quoted by the connection. One step yields the single COUNT row.
    db::StatementHandle st = c.statement(s("SELECT COUNT(*) FROM ") + c.quote(table));
    st->step();
    return st->naturalValue(0).toLongLong();
}

QStringList leftovers(const QString& dir)
{
    // Matches unfinished copies, hidden or not, at the top level of the folder only.
    return QDir(dir).entryList({s(".*.partial"), s("*.partial")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class UserDataTest : public ::testing::Test {
public:
    // The databases are laid out and KIRO.INI is replaced by a fresh copy of the resource, so
    // earlier edits do not carry over. The fingerprint is taken last, and TearDown then proves
    // that no start wrote into the shipped tree.
    void SetUp() override
    {
        ws.layOutDatabases();
        QFile::remove(ws.exeDir() + s("/KIRO.INI"));
        QFile::copy(TestWorkspace::resourcesDir() + s("/KIRO.INI"), ws.exeDir() + s("/KIRO.INI"));
        shipped = fingerprint(ws.exeDir());
    }
    void TearDown() override { EXPECT_EQ(fingerprint(ws.exeDir()), shipped) << "the shared tree was written to"; }

    QString exeDir() const { return ws.exeDir() + QLatin1Char('/'); }
    QString data() const { return ws.root() + s("/home/.local/share/kiro/"); }
    // Reads the user's KIRO.INI in the data folder, not the shipped one.
    QString setting(const QString& key) const { return IniFile(data() + s("KIRO.INI")).readString(s("Databases"), key); }

    TestWorkspace ws;
    RecordingInteraction interaction;
    QMap<QString, QByteArray> shipped;
};

TEST_F(UserDataTest, FirstStartCopiesEveryDatabaseAndALaterStartKeepsTheUsersRows)
{
    {
        // The folder is scoped so that it is destroyed before the checks; a live folder keeps a
        // second start out, as the next test shows.
        UserDataFolder folder(data(), exeDir());
        ASSERT_TRUE(folder.prepare()) << interaction.messages().join(s("\n")).toStdString();
    }
    EXPECT_TRUE(interaction.messages().isEmpty());
    EXPECT_TRUE(leftovers(data()).isEmpty());
    for (const QString& key : kKeys) {
        // Each key must point at its default folder under the data folder, with a trailing slash,
        // and that folder must hold database.sqlite.
        const QString copy = data() + Settings::DefaultDatabaseFolder(key) + QLatin1Char('/');
        EXPECT_EQ(setting(key), copy) << key.toStdString();
        EXPECT_TRUE(QFile::exists(copy + s("database.sqlite"))) << key.toStdString();
    }
    EXPECT_EQ(count(data() + s("Address"), s("Customers")), count(exeDir() + s("Address"), s("Customers")));

    // The user's work, and a project database the user keeps elsewhere.
    {
        // Sets up three states for the second start: an emptied Customers table, a Projects key
        // that points elsewhere with no local copy, and an older PDB copy under another name.
        db::Connection c;
        c.open(data() + s("Address"));
        c.exec(s("DELETE FROM Customers"));
    }
    const QString elsewhere = ws.root() + s("/network/Projects/");
    IniFile(data() + s("KIRO.INI")).writeString(s("Databases"), s("Projects"), elsewhere);
    QDir(data() + s("Projects")).removeRecursively();
    // The copy of an earlier product database, which this version replaces.
    const QString pdb = Settings::DefaultDatabaseFolder(s("PDB"));
    QDir(data()).rename(pdb, s("PDB_1.0"));
    IniFile(data() + s("KIRO.INI")).writeString(s("Databases"), s("PDB"), data() + s("PDB_1.0/"));
    {
        UserDataFolder folder(data(), exeDir());
        ASSERT_TRUE(folder.prepare());
    }
    EXPECT_TRUE(interaction.messages().isEmpty()) << interaction.messages().join(s("\n")).toStdString();
    // No rows means the second start kept the user's Address database instead of copying the
    // shipped one over it.
    EXPECT_EQ(count(data() + s("Address"), s("Customers")), 0);
    EXPECT_EQ(setting(s("Projects")), elsewhere);
    // The local Projects folder is not recreated, because its setting points elsewhere.
    EXPECT_FALSE(QFile::exists(data() + s("Projects")));
    // The renamed copy is replaced: a fresh PDB lands in the default folder and the setting points
    // back at it.
    EXPECT_EQ(setting(s("PDB")), data() + pdb + QLatin1Char('/'));
    EXPECT_TRUE(QFile::exists(data() + pdb + s("/database.sqlite")));
}

TEST_F(UserDataTest, ASecondKiroOnTheSameDataIsTurnedAwayUntilTheFirstEnds)
{
    // Held by pointer so that the first folder can be destroyed partway through the test with
    // reset.
    auto first = std::make_unique<UserDataFolder>(data(), exeDir());
    ASSERT_TRUE(first->prepare());
    const QMap<QString, QByteArray> before = fingerprint(data());

    UserDataFolder second(data(), exeDir());
    EXPECT_FALSE(second.prepare());
    ASSERT_EQ(interaction.messages().size(), 1);
    EXPECT_TRUE(interaction.messages().first().contains(s("already running"))) << interaction.messages().first().toStdString();
    // A turned-away start must not change a single file in the data folder.
    EXPECT_EQ(fingerprint(data()), before);

    // Destroying the first folder releases the data folder, so the third start succeeds without
    // any message.
    first.reset();
    interaction.clear();
    UserDataFolder third(data(), exeDir());
    EXPECT_TRUE(third.prepare());
    EXPECT_TRUE(interaction.messages().isEmpty());
}

// Makes a folder unwritable, for root as well (which ignores the mode).
class ReadOnlyFolder {
public:
    // Write permission is removed first. If the folder is still writable, as for root, chattr +i
    // makes it immutable, and m_immutable records whether the destructor must undo that.
    explicit ReadOnlyFolder(QString dir)
        : m_dir(std::move(dir))
    {
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (writable()) {
            m_immutable = QProcess::execute(s("chattr"), {s("+i"), m_dir}) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        // The immutable flag is cleared before the mode, because an immutable folder cannot have
        // its mode changed.
        if (m_immutable)
            QProcess::execute(s("chattr"), {s("-i"), m_dir});
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    bool writable() const
    {
        // Writability is tested by actually creating a file; the probe is removed again when that
        // succeeds.
        QFile probe(m_dir + s("/probe"));
        const bool ok = probe.open(QIODevice::WriteOnly);
        if (ok)
            probe.remove();
        return ok;
    }

private:
    QString m_dir;
    bool m_immutable = false;
};

// Files may grow to `bytes` while it lives: a write beyond fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Only the soft limit changes; the hard limit is copied from the old one. SIGXFSZ is
        // ignored so that an oversize write returns an error instead of killing the test process.
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The old limit and the old handler are restored in the reverse order of setup.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

TEST_F(UserDataTest, ABadStartStopsWithAMessageAndLeavesNothingHalfCopied)
{
    struct Case {
        const char* name;
        std::function<void(UserDataTest&)> arrange; // may hold a guard in `guard`
        const char* message;                        // part of the one message shown
        QStringList missing;                         // databases not in the folder afterwards
    };
    // A type-erased owner that can hold either guard. Its destructor still runs the right class's
    // destructor, through the deleter shared_ptr stored.
    std::shared_ptr<void> guard;
    const std::vector<Case> cases = {
        {"read-only data folder",
         [&](UserDataTest& t) {
             QDir().mkpath(t.data());
             auto readOnly = std::make_shared<ReadOnlyFolder>(t.data());
             ASSERT_FALSE(readOnly->writable()) << "cannot make a folder read-only on this machine";
             guard = readOnly;
         },
         "cannot write into its data folder", {s("System"), s("Projects")}},
        {"disk full during the copy",
         // Room for the settings and the system database, not for the language database.
         [&](UserDataTest&) { guard = std::make_shared<FileSizeLimit>(160 * 1024); },
         "Could not copy the database", {s("Language"), s("Projects")}},
        {"a shipped database missing",
         [&](UserDataTest& t) {
             // The fingerprint is taken again after the removal so that TearDown compares against
             // the altered tree.
             QDir(t.exeDir() + s("Spares")).removeRecursively();
             t.shipped = fingerprint(t.ws.exeDir());
         },
         "Could not copy the database", {s("Spares")}},
        {"a shipped table of another structure",
         [&](UserDataTest& t) {
             db::Connection c;
             c.open(t.exeDir() + s("Address"));
             db::TableDef def = c.tableDef(s("Customers"));
             // Changing the default of DBVer in the shipped Customers table makes the copied
             // Address fail the version check, so Address must not be left in the data folder.
             def.fields[def.fieldIndex(s("DBVer"))].defaultValue = s("1.3");
             c.restructureTable(def);
             t.shipped = fingerprint(t.ws.exeDir());
         },
         "fails its version check", {s("Address")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no data folder and no recorded messages.
        QDir(data()).removeRecursively();
        interaction.clear();
        c.arrange(*this);
        {
            UserDataFolder folder(data(), exeDir());
            EXPECT_FALSE(folder.prepare());
        }
        // The guard is dropped before the checks, so they can read and open files without the
        // read-only folder or the size limit in the way.
        guard.reset();
        ASSERT_EQ(interaction.messages().size(), 1);
        EXPECT_TRUE(interaction.messages().first().contains(s(c.message))) << interaction.messages().first().toStdString();
        EXPECT_TRUE(leftovers(data()).isEmpty()) << leftovers(data()).join(s(", ")).toStdString();
        for (const QString& database : c.missing)
            EXPECT_FALSE(QFile::exists(data() + database)) << database.toStdString();
        // What was copied is whole: every database there opens and passes the check.
        for (const QString& name : QDir(data()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            db::Connection copy;
            copy.open(data() + name);
            EXPECT_FALSE(copy.tableNames().isEmpty()) << name.toStdString();
        }
    }
}

TEST_F(UserDataTest, AnUpgradeWithANewerStructureOffersTheRepairAndKeepsTheRows)
{
    // The Address database is rebuilt in every round, because the previous round restructured the
    // shipped one.
    for (const int answer : {MsgCodeNo, MsgCodeYes}) {
        SCOPED_TRACE(answer == MsgCodeYes ? "repaired" : "declined");
        QDir(data()).removeRecursively();
        QDir(exeDir() + s("Address")).removeRecursively();
        ws.layOutDatabases();
        {
            UserDataFolder folder(data(), exeDir());
            ASSERT_TRUE(folder.prepare());
        }
        // The user's own rows.
        {
            db::Connection c;
            c.open(data() + s("Address"));
            c.exec(s("UPDATE Customers SET Name = 'Mine' WHERE rowid = 1"));
        }
        const qint64 customers = count(data() + s("Address"), s("Customers"));
        // The new version ships a column more in Customers and a new table
        // with a row of its own.
        {
            db::Connection c;
            c.open(exeDir() + s("Address"));
            db::TableDef def = c.tableDef(s("Customers"));
            // The new column has a default so that existing rows can take it during a repair.
            def.fields.append(db::FieldDef::text(s("Region"), 20).withDefault(s("North")));
            c.restructureTable(def);
            c.createTable({s("Regions"),
                           {db::FieldDef::text(s("ID"), 20),
                            db::FieldDef::text(s("DBVer"), 10).withDefault(schema::schemaVersion())},
                           {s("ID")},
                           {}},
                          true);
            c.exec(s("INSERT INTO Regions (ID) VALUES ('North')"));
        }
        // The shipped tree was changed on purpose, so it is fingerprinted again for TearDown.
        shipped = fingerprint(ws.exeDir());

        interaction.clear();
        // Queues the answer for the repair question that the next start asks.
        interaction.answer(answer);
        {
            UserDataFolder folder(data(), exeDir());
            ASSERT_TRUE(folder.prepare());
        }
        ASSERT_GE(interaction.messages().size(), 1);
        // The first message names the database followed by both tables that differ.
        EXPECT_TRUE(interaction.messages().first().contains(s("Address: Customers, Regions")))
            << interaction.messages().first().toStdString();

        db::Connection own;
        own.open(data() + s("Address"));
        // Whatever the answer, the user's rows and their edit survive.
        EXPECT_EQ(count(data() + s("Address"), s("Customers")), customers);
        db::StatementHandle st = own.statement(s("SELECT Name FROM Customers WHERE rowid = 1"));
        ASSERT_TRUE(st->step());
        EXPECT_EQ(st->naturalValue(0).toString(), s("Mine"));
        st = {};
        // The new column and the new table, with its one row, appear only if the repair was
        // accepted.
        EXPECT_EQ(own.tableDef(s("Customers")).field(s("Region")) != nullptr, answer == MsgCodeYes);
        EXPECT_EQ(own.tableExists(s("Regions")), answer == MsgCodeYes);
        if (answer == MsgCodeYes)
            EXPECT_EQ(count(data() + s("Address"), s("Regions")), 1);
    }
}

TEST(ExeDirTest, TheRuntimeTreeIsBesideTheProgramInABuildAndInShareWhenInstalled)
{
    TestWorkspace ws;
    const QString root = ws.root();
    auto makeIni = [](const QString& dir) {
        QDir().mkpath(dir);
        QFile file(dir + s("/KIRO.INI"));
        file.open(QIODevice::WriteOnly);
    };
    makeIni(root + s("/build/bin"));
    QDir().mkpath(root + s("/usr/bin"));
    makeIni(root + s("/usr/share/kiro"));
    QDir().mkpath(root + s("/bare/bin"));

    struct Case {
        const char* program;
        const char* exeDir;
        bool installed;
    };
    for (const Case& c : {Case{"/build/bin", "/build/bin/", false}, Case{"/usr/bin", "/usr/share/kiro/", true},
                          Case{"/bare/bin", "/bare/bin/", false}}) {
        SCOPED_TRACE(c.program);
        // A build has KIRO.INI beside the program. An installed program in usr/bin finds it in
        // usr/share/kiro. A bare folder without one falls back to the program's own folder and is
        // not an installed tree.
        const QString exeDir = locateExeDir(root + s(c.program));
        EXPECT_EQ(exeDir, root + s(c.exeDir));
        EXPECT_EQ(isInstalledTree(root + s(c.program), exeDir), c.installed);
    }
}

} // namespace
} // namespace kiro::test
