#include "torva/Torva.h"

#include "core/AppContext.h"
#include "core/Cp1252.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/Csv.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kiro::torva {
namespace {

using test::RecordingInteraction;
using test::TestWorkspace;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- codes and CEF values, without files ------------------------------------------------

TEST(TorvaCodes, LockMaskMarksEveryPositionTorvaFixed)
{
    const struct {
        const char* code;
        const char* mask;
    } cases[] = {
        {"AB??????????????", "TTFFFFFFFFFFFFFF"},
        {"ES1ASS12A4??????", "TTTTTTTTTTFFFFFF"},
        {"", "FFFFFFFFFFFFFFFF"},
        {"A", "TFFFFFFFFFFFFFFF"},
        {"????????????????X", "FFFFFFFFFFFFFFFF"}, // a 17th position is no position
    };
    for (const auto& c : cases)
        EXPECT_EQ(TORVALockMask(s(c.code)), s(c.mask)) << c.code;
}

TEST(TorvaCodes, MergeWritesOnlyWhatTheNewCodeFixes)
{
    const struct {
        const char* oldCode;
        const char* newCode;
        const char* merged;
    } cases[] = {
        {"ABCDEFGHIJKLMNOP", "AB??X???????????", "ABCDXFGHIJKLMNOP"},
        {"ABCDEFGHIJKLMNOP", "????????????????", "ABCDEFGHIJKLMNOP"},
        {"ES1A", "??????7", "ES1A??7"},
        {"", "XY", "XY"},
        {"ES1ASS12A4??????", "MS", "MS1ASS12A4??????"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MergeProductCode(s(c.oldCode), s(c.newCode)), s(c.merged)) << c.oldCode << " + " << c.newCode;
}

TEST(TorvaCodes, ASeriesNeedsBothFirstPositions)
{
    EXPECT_EQ(SeriesOfCode(s("ES1A")), std::optional<QString>(s("ES")));
    EXPECT_FALSE(SeriesOfCode(s("????")));
    EXPECT_FALSE(SeriesOfCode(s("A???")));
    EXPECT_FALSE(SeriesOfCode(s("?S??")));
    EXPECT_FALSE(SeriesOfCode(s("E")));
}

TEST(TorvaCef, ReadsTheValueOfAKeyInItsSection)
{
    const QByteArray cef = "HEADER\tnot a section\r\n"
                           "$\r\n"
                           "ID\tfrom the lone dollar\r\n"
                           "$UNIT\r\n"
                           "ID\tU-1\r\n"
                           "$PUMP\r\n"
                           "Flow\t12.5\r\n"
                           "ID\tP-200\tES 100-250\tmore\r\n"
                           "ID\tsecond\r\n"
                           "Bare\r\n"
                           "Name\tPump \xE9t\xE9 \x80\r\n"
                           "$OTHER\r\n"
                           "Tail\tx";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"$PUMP", "ID", "P-200\tES 100-250\tmore"}, // the value runs to the end of its line, tabs and all
        {"$UNIT", "ID", "U-1"},
        {"$PUMP", "Flow", "12.5"},
        {"$PUMP", "Bare", ""},
        {"$PUMP", "Name", "Pump \u00e9t\u00e9 \u20ac"}, // Windows-1252
        {"$PUMP", "Head", "?"},
        {"$MOTOR", "ID", "?"},
        {"$OTHER", "Tail", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadCEFValue(cef, s(c.section), s(c.key), s("?")), s(c.value)) << c.section << "/" << c.key;
    EXPECT_EQ(ReadCEFValue(QByteArray(), s("$PUMP"), s("ID"), s("?")), s("?"));
}

// --- the code of a data file with the override rules ---------------------------------------

class TorvaCodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_system.open(m_dir.path(), db::Connection::OpenMode::CreateIfMissing);
        for (const db::TableDef& def : schema::systemOnDemandTables())
            if (def.name == s("PDBOverride"))
                m_system.createTable(def);
        // A condition column of the office's own: its name is a key TORVA may write.
        m_system.exec(s("ALTER TABLE PDBOverride ADD COLUMN Impeller TEXT"));
    }
    void rule(const char* series, const QVariant& selection, const char* result, const char* pdb = "",
              const char* mid = "", const char* impeller = "")
    {
        db::Query q(m_system, s("INSERT INTO PDBOverride (Series, Selection, Result, PDB, M_ID, M_U, Impeller) "
                                "VALUES (:series, :sel, :result, :pdb, :mid, '', :imp)"));
        q.bindValue(s("series"), s(series));
        q.bindValue(s("sel"), selection);
        q.bindValue(s("result"), s(result));
        q.bindValue(s("pdb"), s(pdb));
        q.bindValue(s("mid"), s(mid));
        q.bindValue(s("imp"), s(impeller));
        q.execSql();
    }
    std::optional<QString> code(const char* ini, QString* key = nullptr, QString* value = nullptr)
    {
        const IniFile file = IniFile::fromBytes(QByteArray(ini), IniFile::Encoding::Cp1252);
        return ReadTORVACode(file, m_system, key, value);
    }

    QTemporaryDir m_dir;
    db::Connection m_system;
};

TEST_F(TorvaCodeTest, PositionsMissingOrEmptyAreQuestionMarks)
{
    EXPECT_EQ(code("[PDB]\nPDB1=A\nPDB2=B\n"), s("AB??????????????"));
    EXPECT_EQ(code("[PDB]\nPDB1=E\nPDB2=S\nPDB3=\nPDB4=1\nPDB16=Z\nPDB17=X\n"), s("ES?1???????????Z"));
    EXPECT_EQ(code(""), QString(16, u'?'));
}

TEST_F(TorvaCodeTest, AValueThatIsNotOneCodeCharacterIsMalformed)
{
    for (const char* bad : {"AB", "I", "O", "a", "-", "\xE9"}) {
        QString key;
        QString value;
        const QByteArray ini = QByteArray("[PDB]\nPDB1=E\nPDB2=S\nPDB3=") + bad + "\nPDB4=1\n";
        EXPECT_FALSE(code(ini.constData(), &key, &value)) << bad;
        EXPECT_EQ(key, s("PDB3"));
        EXPECT_EQ(value, fromCp1252(bad));
    }
    EXPECT_EQ(code("[PDB]\nPDB1=?\nPDB2=S\n"), s("?S??????????????"));
}

TEST_F(TorvaCodeTest, OverrideRulesForceTheirCharacter)
{
    rule("AB", 5, "K");
    rule("AB", 0, "X");
    rule("AB", 17, "X");
    rule("AB", s("five"), "X");
    rule("ZZ", 6, "X"); // another series
    // With a PDBOverride section in the data file, the rule of the series applies.
    EXPECT_EQ(code("[PDB]\nPDB1=A\nPDB2=B\n[PDBOverride]\nM_ID=M1\n"), s("AB??K???????????"));
    // Without one, the code is TORVA's.
    EXPECT_EQ(code("[PDB]\nPDB1=A\nPDB2=B\n"), s("AB??????????????"));
}

TEST_F(TorvaCodeTest, ConditionsAreTheTablesOwnColumns)
{
    rule("ES", 7, "2", "1;3");               // only when position 7 is 1 or 3
    rule("ES", 8, "4", "", "M 1; M2");       // M_ID, spaces removed
    rule("ES", 9, "5", "", "", "D250");      // a condition column of the office's own
    rule("ES", 10, "6", "", "M1", "D250");   // both
    rule("ES", 11, "7", "", "", "");         // no condition at all
    rule("ES", 11, "8", "", "M9");           // a later rule that does not match leaves the earlier one
    rule("ES", 12, "k");                     // not a code character: never applied
    const struct {
        const char* overrideSection;
        const char* expected;
    } cases[] = {
        {"M_ID=M1\nImpeller=D 250\n", "ES????24567?????"},
        {"M_ID=M2\nImpeller=D200\n", "ES????24??7?????"},
        {"M_ID=M2\nImpeller=D200\nUnknownKey=1\n", "ES????24??7?????"},
        {"M_ID=M3\nImpeller=D200\n", "ES????2???7?????"},
        {"M_ID=M1\n", "ES????24567?????"}, // no Impeller key: no condition on it
    };
    for (const auto& c : cases) {
        const QByteArray ini = QByteArray("[PDB]\nPDB1=E\nPDB2=S\nPDB7=1\n[PDBOverride]\n") + c.overrideSection;
        EXPECT_EQ(code(ini.constData()), s(c.expected)) << c.overrideSection;
    }
    // Position 7 outside the PDB list of the first rule.
    // Position 7 outside the first rule's list; the later rule for position 11 wins.
    EXPECT_EQ(code("[PDB]\nPDB1=E\nPDB2=S\nPDB7=9\n[PDBOverride]\nM_ID=M9\n"), s("ES????9?5?8?????"));
}

TEST_F(TorvaCodeTest, ALaterMatchingRuleWinsAndQuotesCannotReachTheStatement)
{
    rule("ES", 3, "A");
    rule("ES", 3, "B");
    EXPECT_EQ(code("[PDB]\nPDB1=E\nPDB2=S\n[PDBOverride]\nM_ID=x' OR '1'='1\n"), s("ESB?????????????"));
}

TEST_F(TorvaCodeTest, NoOverrideTableMeansNoRules)
{
    m_system.dropTable(s("PDBOverride"));
    EXPECT_EQ(code("[PDB]\nPDB1=E\nPDB2=S\n[PDBOverride]\nM_ID=M1\n"), s("ES??????????????"));
}

// --- the version check, the start, the partner registration ----------------------------------

class ScriptedStarter : public ProgramStarter {
public:
    ScriptedStarter() { m_previous = setProgramStarter(this); }
    ~ScriptedStarter() override { setProgramStarter(m_previous); }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        runs << (QStringList{program} + arguments);
        return succeed;
    }
    QList<QStringList> runs;
    bool succeed = true;

private:
    ProgramStarter* m_previous = nullptr;
};

class TorvaProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shipped texts, so that the arguments the user reads are checked.
        setMessageLookup([](const QString& key, const QString&) -> std::optional<QString> {
            static const QHash<QString, QString> texts = [] {
                QHash<QString, QString> out;
                QFile file(TestWorkspace::resourcesDir() + QStringLiteral("/db/Language/LangMsg.csv"));
                if (file.open(QIODevice::ReadOnly))
                    for (const QStringList& row : parseCsv(QString::fromUtf8(file.readAll())))
                        if (row.size() >= 2)
                            out.insert(row[0], row[1]);
                return out;
            }();
            const auto it = texts.constFind(key);
            return it == texts.constEnd() ? std::nullopt : std::optional<QString>(*it);
        });
        // No QUENTO.INI of the machine's.
        qputenv("XDG_CONFIG_HOME", m_ws.path("config").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", m_ws.path("config-dirs").toLocal8Bit());
        QDir().mkpath(m_ws.exeDir() + s("/TORVA"));
        m_program = m_ws.exeDir() + s("/TORVA/trva");
        writeFile(m_program, "#!/bin/sh\n");
        settings().torva().ExpectedVersionMajor = s("2");
        settings().torva().ExpectedVersionMinor = s("9");
        m_messages.clear();
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }
    void version(const QByteArray& vers, const char* profileName = "trva.INI")
    {
        writeFile(m_ws.exeDir() + s("/TORVA/") + s(profileName), "[About]\r\nVers=" + vers + "\r\n[TRVA]\r\nPM20=\r\n");
    }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    QString m_program;
};

TEST_F(TorvaProgramTest, VersionCheckGivesEveryResultCode)
{
    const struct {
        const char* found;
        const char* expectedMajor;
        const char* expectedMinor;
        int result;
    } cases[] = {
        {"2.9", "2", "9", 0},
        {"2.a", "2", "A", 0},  // upper-cased
        {"2.10", "2", "9", 2}, // text, not numbers: "10" sorts before "9"
        {"3.9", "2", "9", 1},
        {"2.95", "2", "9", 1},
        {"3.95", "2", "9", 1},
        {"1.9", "2", "9", 2},
        {"2.8", "2", "9", 2},
        {"1.8", "2", "9", 2},
        {"3.1", "2", "9", -1},
        {"1.99", "2", "9", -1},
        {"", "2", "9", -1},
        {".9", "2", "9", -5},
        {"29", "2", "9", -4},
        {"2.", "2", "9", -4},
        {"2.9", "", "9", -3},
        {"2.9", "2", "", -2},
        {"2.9.1", "2", "9.1", 0}, // split at the first dot
    };
    for (const auto& c : cases) {
        version(c.found);
        settings().torva().ExpectedVersionMajor = s(c.expectedMajor);
        settings().torva().ExpectedVersionMinor = s(c.expectedMinor);
        const TORVAVersion v = CheckTORVAVersion(m_program);
        EXPECT_EQ(v.result, c.result) << c.found << " against " << c.expectedMajor << "." << c.expectedMinor;
        EXPECT_EQ(v.expected(), s(c.expectedMajor) + u'.' + s(c.expectedMinor));
    }
    EXPECT_EQ(CheckTORVAVersion(m_ws.exeDir() + s("/TORVA/none")).result, -1);
}

TEST_F(TorvaProgramTest, TheProfileIsFoundInAnyLetterCase)
{
    version("2.9", "TRVA.ini");
    EXPECT_EQ(QFileInfo(torvaProfilePath(m_program)).fileName(), s("TRVA.ini"));
    EXPECT_EQ(CheckTORVAVersion(m_program).result, 0);
}

TEST_F(TorvaProgramTest, StartRunsTheProgramDirectlyWithTheFileAsOneArgument)
{
    version("2.9");
    ScriptedStarter starter;
    // The default: the stand-in beside the program.
    ASSERT_TRUE(StartTORVA());
    const QString file = m_ws.tmpDir() + s("/a file; with $(spaces).CEF");
    writeFile(file, "$PUMP\r\n");
    ASSERT_TRUE(StartTORVA(file));
    EXPECT_EQ(starter.runs, (QList<QStringList>{{m_program}, {m_program, file}}));
    EXPECT_TRUE(m_messages.keys().isEmpty()) << m_messages.messages().join(u'\n').toStdString();
}

TEST_F(TorvaProgramTest, StartStopsWithItsMessage)
{
    version("2.10");
    ScriptedStarter starter;
    const QString missingFile = m_ws.tmpDir() + s("/~KIRO.CEF");

    settings().torva().Path = m_ws.exeDir() + s("/TORVA/missing");
    EXPECT_FALSE(StartTORVA());
    settings().torva().Path.clear();
    EXPECT_FALSE(StartTORVA(missingFile));
    EXPECT_FALSE(StartTORVA());           // the version question, No by default
    m_messages.answer(MsgCodeYes);
    EXPECT_TRUE(StartTORVA());            // Yes goes on
    starter.succeed = false;
    m_messages.answer(MsgCodeYes);
    EXPECT_FALSE(StartTORVA());

    ASSERT_EQ(m_messages.keys().size(), 6); // 12, 5, three questions, 13
    EXPECT_EQ(m_messages.keys().at(0), s("12"));
    EXPECT_TRUE(m_messages.messages().at(0).contains(s("TORVA/missing")));
    EXPECT_EQ(m_messages.keys().at(1), s("5"));
    EXPECT_TRUE(m_messages.messages().at(1).contains(missingFile)); // names the missing file
    EXPECT_TRUE(m_messages.messages().at(2).contains(s("(2.10)")));
    EXPECT_TRUE(m_messages.messages().at(2).contains(s("(2.9)")));
    EXPECT_EQ(m_messages.keys().at(5), s("13"));
    EXPECT_EQ(starter.runs.size(), 2); // the one that started and the one that failed
}

TEST_F(TorvaProgramTest, TheDefaultProgramComesFromQuentoBeforeTheStandIn)
{
    EXPECT_EQ(torvaProgramPath(), m_program);
    QDir().mkpath(m_ws.path("config"));
    writeFile(m_ws.path("config") + s("/quento.ini"), "[I3]\r\nPATH=\r\nZEK=/opt/torva/TRVA\r\n");
    EXPECT_EQ(torvaProgramPath(), s("/opt/torva/TRVA"));
    settings().torva().Path = s("/usr/local/bin/trva");
    EXPECT_EQ(torvaProgramPath(), s("/usr/local/bin/trva"));
}

TEST_F(TorvaProgramTest, SetupRegistersKiroAndKeepsTheRestOfTheProfile)
{
    const QString profile = m_ws.exeDir() + s("/TORVA/trva.INI");
    const QByteArray before = "; TORVA \xE9" "dition\r\n"
                              "[About]\r\n"
                              "Vers = 2.9 \r\n"
                              "[TRVA]\r\n"
                              "Lang=SE\r\n"
                              "PM20=/old/kiro\r\n"
                              "Colour=\xA3 \x80\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "X=1\r\n";
    writeFile(profile, before);
    ASSERT_TRUE(SetupTORVA(m_program, s("/opt/KIRO/bin/kiro")));
    QByteArray expected = before;
    expected.replace("PM20=/old/kiro\r\n", "PM20=/opt/KIRO/bin/kiro\r\n");
    expected.replace("\x80\r\n", "\x80\r\n;PM20=/old/kiro\r\n"); // after the section's last key
    EXPECT_EQ(readFile(profile), expected);

    // Registered again from elsewhere: the backup is replaced, not added to.
    ASSERT_TRUE(SetupTORVA(m_program, s("/home/u/kiro")));
    expected.replace("PM20=/opt/KIRO/bin/kiro\r\n", "PM20=/home/u/kiro\r\n");
    expected.replace(";PM20=/old/kiro\r\n", ";PM20=/opt/KIRO/bin/kiro\r\n");
    EXPECT_EQ(readFile(profile), expected);
    const IniFile read(profile, IniFile::Encoding::Cp1252);
    EXPECT_EQ(read.readString(s("TRVA"), s("PM20")), s("/home/u/kiro"));

    // The same partner again: not a byte changes.
    ASSERT_TRUE(SetupTORVA(m_program, s("/home/u/kiro")));
    EXPECT_EQ(readFile(profile), expected);
    EXPECT_TRUE(m_messages.keys().isEmpty());
}

TEST_F(TorvaProgramTest, SetupWithoutAProfileSaysWhichOneIsMissing)
{
    EXPECT_FALSE(SetupTORVA(m_program, s("/opt/kiro")));
    ASSERT_EQ(m_messages.keys(), QStringList{s("5")});
    EXPECT_TRUE(m_messages.messages().at(0).contains(s("trva.INI")));
    EXPECT_FALSE(QFileInfo::exists(m_ws.exeDir() + s("/TORVA/trva.INI")));
}

TEST_F(TorvaProgramTest, SetupWithoutAnEarlierPartnerWritesNoBackup)
{
    const QString profile = m_ws.exeDir() + s("/TORVA/trva.INI");
    writeFile(profile, "[About]\nVers=2.9\n");
    ASSERT_TRUE(SetupTORVA(m_program, s("/opt/kiro")));
    EXPECT_EQ(readFile(profile), QByteArray("[About]\nVers=2.9\n\n[TRVA]\nPM20=/opt/kiro\n"));
}

} // namespace
} // namespace kiro::torva
