/*
 * Tests the import definition file (`TConfigFile`) and the list of recently used definitions. The
 * definition tests write a file, inspect its raw text and read it back through a second
 * `TConfigFile`. They cover the field map, parameters with line breaks, default destinations that
 * hide the file's own, what counts as a modification, old Windows-1252 files and the `ImportError`
 * messages for files that cannot be read. The `RecentList` test runs under `QStandardPaths` test
 * mode, keeps the newest entries newest first and moves an entry that is used again to the top.
 */
#include "core/Cp1252.h"
#include "import/ConfigFile.h"
#include "import/ImportData.h"
#include "import/RecentList.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kiro::import;

namespace {

// Switches the process's current directory for its own lifetime, so that a definition given by a
// bare name lands inside the temporary directory.
struct InDirectory {
    explicit InDirectory(const QString& dir)
        : old(QDir::currentPath())
    {
        QDir::setCurrent(dir);
    }
    // Restores the previous directory, so later tests do not run inside a deleted temporary
    // directory.
    ~InDirectory() { QDir::setCurrent(old); }
    QString old;
};

// Writes raw bytes so a test can build files that `TConfigFile` never wrote itself.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failing `ASSERT` in a void helper returns only from the helper, so the calling test goes
    // on to read whatever file exists.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ImportDefinition, RoundTripKeepsTypesMapParametersAndTokens)
{
    QTemporaryDir dir;
    const InDirectory cwd(dir.path());
    TConfigFile def(QStringLiteral("Customers"));
    EXPECT_EQ(def.fileName(), QDir(dir.path()).filePath(QStringLiteral("Customers.DBI")));
    def.setSourceType(QStringLiteral("ODBC"));
    def.setDestinationType(QStringLiteral("Paradox"));
    def.setSourceParameter(QStringLiteral("OdbcSourceName"), QStringLiteral("Sales = old"));
    def.setSourceParameter(QStringLiteral("SelectionSql"), QStringLiteral("SELECT *\r\nFROM t\nWHERE a = 'x'"));
    def.setDestParameter(QStringLiteral("DatabaseName"), QStringLiteral("/data/db"));
    def.setDestParameter(QStringLiteral("Table"), QStringLiteral("Customers"));
    def.setFields({{QStringLiteral("ID"), QStringLiteral("CustNo")}, {QStringLiteral("Name"), QStringLiteral("Company")},
                   {QStringLiteral("Unmapped"), QString()}});
    EXPECT_TRUE(def.modified());
    // Writing clears the modified flag, as the next line checks.
    def.write();
    EXPECT_FALSE(def.modified());

    QFile raw(def.fileName());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The raw text shows how line breaks inside a value are encoded on disk.
    const QString text = QString::fromUtf8(raw.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("SELECT *\u00A4n\u00A4FROM t\u00A4n\u00A4WHERE a = 'x'"))) << text.toStdString();

    TConfigFile back(def.fileName());
    back.read();
    EXPECT_EQ(back.sourceType(), QStringLiteral("ODBC"));
    EXPECT_EQ(back.destinationType(), QStringLiteral("Paradox"));
    EXPECT_EQ(back.sourceParameter(QStringLiteral("OdbcSourceName")), QStringLiteral("Sales = old"));
    EXPECT_EQ(back.sourceParameter(QStringLiteral("SelectionSql")), QStringLiteral("SELECT *\r\nFROM t\r\nWHERE a = 'x'"));
    EXPECT_EQ(back.destParameter(QStringLiteral("Table")), QStringLiteral("Customers"));
    const FieldMap expected{{QStringLiteral("ID"), QStringLiteral("CustNo")}, {QStringLiteral("Name"), QStringLiteral("Company")}};
    EXPECT_EQ(back.fields(), expected);
    EXPECT_FALSE(back.modified());
    EXPECT_TRUE(back.isComplete());
}

TEST(ImportDefinition, DefaultsOverrideTheDestinationAndTheFileKeepsItsOwn)
{
    QTemporaryDir dir;
    TConfigFile def(dir.filePath(QStringLiteral("spares.dbi")));
    def.setDestinationType(QStringLiteral("ODBC"));
    def.setDestParameter(QStringLiteral("OdbcSourceName"), QStringLiteral("Theirs"));
    // While defaults are set, the getters report the default type and parameters instead of the
    // definition's own.
    def.setDefaultDestType(QStringLiteral("Paradox"));
    def.setDefaultDestParameters({QStringLiteral("DatabaseName=/private"), QStringLiteral("Table=TmpSpares")});
    def.setModified(false);

    EXPECT_EQ(def.destinationType(), QStringLiteral("Paradox"));
    EXPECT_EQ(def.destParameter(QStringLiteral("Table")), QStringLiteral("TmpSpares"));
    // A parameter the defaults do not name reads as empty, even though the definition itself holds
    // one.
    EXPECT_EQ(def.destParameter(QStringLiteral("OdbcSourceName")), QString());
    def.setDestinationType(QStringLiteral("Access"));
    def.setDestParameter(QStringLiteral("Table"), QStringLiteral("Other"));
    EXPECT_FALSE(def.modified()) << "setting is ignored while defaults are set";
    def.write();

    TConfigFile back(def.fileName());
    back.read();
    // The written file keeps the definition's own destination ("ODBC", "Theirs"), not the
    // defaults.
    EXPECT_EQ(back.destinationType(), QStringLiteral("ODBC"));
    EXPECT_EQ(back.destParameter(QStringLiteral("OdbcSourceName")), QStringLiteral("Theirs"));
}

TEST(ImportDefinition, ModifiedOnlyByRealChangesAndATypeChangeClearsItsSide)
{
    QTemporaryDir dir;
    TConfigFile def(dir.filePath(QStringLiteral("a.dbi")));
    def.setSourceType(QStringLiteral("Excel"));
    def.setSourceParameter(QStringLiteral("Sheet"), QStringLiteral("Prices"));
    def.setFields({{QStringLiteral("Name"), QStringLiteral("A")}});
    def.setModified(false);

    // Each setter repeats a stored value or adds an empty one, and none of them may set the
    // modified flag.
    def.setSourceType(QStringLiteral("Excel"));
    def.setSourceParameter(QStringLiteral("Sheet"), QStringLiteral("Prices"));
    def.setSourceParameter(QStringLiteral("Missing"), QString());
    def.setFields({{QStringLiteral("Name"), QStringLiteral("A")}, {QStringLiteral("Other"), QString()}});
    EXPECT_FALSE(def.modified());

    // Changing the source type is a real change and also drops every source parameter.
    def.setSourceType(QStringLiteral("ODBC"));
    EXPECT_TRUE(def.modified());
    EXPECT_EQ(def.sourceParameter(QStringLiteral("Sheet")), QString());
    EXPECT_TRUE(def.sourceParameters().isEmpty());
}

TEST(ImportDefinition, AnOldWindows1252FileReadsAndBadFilesAreNamed)
{
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("OLD.DBI"));
    // Builds a file in Windows-1252 with the `¤n¤` line marker and a non-ASCII letter, so reading
    // must decode the old encoding.
    writeFile(old, kiro::toCp1252(QStringLiteral("[Settings]\r\nSourceType=Access\r\nDestinationType=Paradox\r\n"
                                                 "[SourceParameters]\r\nSelectionSql=SELECT Kunde\u00A4n\u00A4FROM Ä\r\n"
                                                 "[Fields]\r\nName=Kunde\r\n")));
    TConfigFile def(old);
    def.read();
    EXPECT_EQ(def.sourceParameter(QStringLiteral("SelectionSql")), QStringLiteral("SELECT Kunde\r\nFROM Ä"));

    struct Case {
        const char* name;
        QByteArray content;
        const char* says;
    };
    const Case cases[] = {
        {"binary.dbi", QByteArray("\x00\x01\x02PK\x03\x04", 9), "is not an import definition"},
        {"prose.dbi", "Just some notes\nabout imports\n", "is not an import definition"},
        {"unknown.dbi", "[Settings]\nSourceType=Lotus\nDestinationType=Paradox\n", "source type \"Lotus\""},
        {"dest.dbi", "[Settings]\nSourceType=Excel\nDestinationType=Oracle\n", "destination type \"Oracle\""},
    };
    // Each bad file must make `read()` throw an `ImportError` whose message names both the file
    // and the problem.
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        writeFile(path, c.content);
        TConfigFile bad(path);
        try {
            bad.read();
            // Reached only when `read()` did not throw.
            ADD_FAILURE() << c.name;
        } catch (const ImportError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.name))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
        }
    }
}

TEST(ImportRecentList, KeepsTheNewestNewestFirstWithAwkwardNames)
{
    // Test mode points `QStandardPaths` at test locations, so the user's own list is left alone.
    QStandardPaths::setTestModeEnabled(true);
    RecentList recent;
    // Starts from an empty list.
    QFile::remove(recent.path());
    EXPECT_TRUE(recent.path().endsWith(QStringLiteral("/Halvmark/VUVedezo.ini")));
    const QStringList used{QStringLiteral("/a/one.DBI"), QStringLiteral("/a/two=2;.DBI"), QStringLiteral("/a/[three].DBI"),
                           QStringLiteral("/a/50%.DBI"), QStringLiteral("/a/five.DBI")};
    // Uses within the same second keep their order.
    const QDateTime base = QDateTime::currentDateTime();
    // Entries are 3 ms apart, so their order is set by the time given, not by the order of the
    // calls.
    for (int i = 0; i < used.size(); ++i)
        recent.touch(used[i], base.addMSecs(i * 3));
    // Keeping 4 of the 5 drops "/a/one.DBI", the oldest, and leaves the rest newest first.
    recent.trim(4);
    EXPECT_EQ(recent.files(), (QStringList{used[4], used[3], used[2], used[1]}));

    // A newer time for an existing entry moves it to the top without adding a second copy, so the
    // count stays at 4.
    recent.touch(used[1], base.addSecs(5)); // used again: to the top
    EXPECT_EQ(recent.files().first(), used[1]);
    EXPECT_EQ(recent.files().size(), 4);
    QFile::remove(recent.path());
    QStandardPaths::setTestModeEnabled(false);
}
