/*
 * Exercises IniFile, a line-based INI reader and writer, and the Windows-1252 conversion helpers
 * against real files in a temporary folder. Each test first lays the file down with writeOutside,
 * as another program would, then drives IniFile and compares the exact bytes on disk through
 * contents(). The tests pin down the file format rules: foreign lines, comments, order, the file's
 * own key spelling, byte order mark and line ends all survive a write. They also cover
 * case-insensitive lookup, the parsing of numbers, booleans and serial dates, and the refusal of
 * keys or values that would break a line.
 */
#include "core/IniFile.h"
#include "core/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using kiro::IniFile;
using kiro::SettingsError;

namespace {

// Gives every test its own empty folder, so a test never sees a file that another test left
// behind.
class IniFileTest : public ::testing::Test {
protected:
    // Stops the test at once if the temporary folder could not be created, because every path
    // below would point nowhere.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path() const { return m_dir.filePath(QStringLiteral("test.ini")); }

    // Another program replacing the file, as editors and profile writers do.
    void writeOutside(const QByteArray& bytes) const
    {
        // QSaveFile writes to a temporary file and renames it over the target on commit. The
        // target is therefore replaced rather than rewritten, which is the case that
        // SeesAndKeepsOutsideChanges contrasts with an edit in place.
        QSaveFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        ASSERT_TRUE(f.commit());
    }
    QByteArray contents() const
    {
        QFile f(path());
        // A missing file reads as an empty array, so a test can tell "never written" from any
        // written content only through exists().
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, WritesKeepForeignLinesAndOrder)
{
    // The first two lines come before any section. The padded "Language" line checks trimming, and
    // the blank line and "; about printouts" belong to [Printouts], so a new [System] key must
    // land above them.
    writeOutside("; written by hand\n"
                 "orphan=1\n"
                 "[System]\n"
                 "  Language = SE  \n"
                 "# a note\n"
                 "Unknown=keep me\n"
                 "\n"
                 "; about printouts\n"
                 "[Printouts]\n"
                 "Curve=Curve.QR2\n");
    IniFile ini(path());
    // The section and key are matched case-insensitively. The line is rewritten as "Language=UK",
    // keeping the file's spelling and dropping the padding around "=".
    ini.writeString("system", "LANGUAGE", "UK");         // existing key: in place, file's spelling
    ini.writeString("System", "DefaultCurrency", "SEK"); // new key: after the section's last key
    ini.writeString("Curves", "PreviewCurve", "1");      // new section: at the end
    EXPECT_EQ(contents(), QByteArray("; written by hand\n"
                                     "orphan=1\n"
                                     "[System]\n"
                                     "Language=UK\n"
                                     "# a note\n"
                                     "Unknown=keep me\n"
                                     "DefaultCurrency=SEK\n"
                                     "\n"
                                     "; about printouts\n"
                                     "[Printouts]\n"
                                     "Curve=Curve.QR2\n"
                                     "\n"
                                     "[Curves]\n"
                                     "PreviewCurve=1\n"));
}

// Covers lookup rules. A key above every section belongs to no section, the first of two
// same-named keys wins, surrounding blanks are trimmed while quotes are kept, and [Databases] and
// [databases] read as one section.
TEST_F(IniFileTest, LookupIsCaseInsensitiveTrimmedAndFirstKeyWins)
{
    writeOutside("top=before any section\n"
                 "[Databases]\n"
                 "Projects =  \"/srv/kiro projects/\"  \n"
                 "projects=second\n"
                 "Empty=\n"
                 "[databases]\n"
                 "Spares=/srv/spares/\n");
    const IniFile ini(path());
    EXPECT_EQ(ini.readString("DATABASES", "projects"), "\"/srv/kiro projects/\"");
    EXPECT_EQ(ini.readString("Databases", "Spares"), "/srv/spares/");
    // An existing empty value is returned as "", not the default; only a missing key gives "def".
    EXPECT_EQ(ini.readString("Databases", "Empty", "def"), "");
    EXPECT_EQ(ini.readString("Databases", "Missing", "def"), "def");
    EXPECT_FALSE(ini.hasKey("Databases", "top"));
    EXPECT_EQ(ini.sections(), QStringList({"Databases"}));
    // Keys of both same-named sections are merged in file order. Duplicates are listed once, under
    // the spelling met first ("Projects", not "projects").
    EXPECT_EQ(ini.keys("databases"), QStringList({"Projects", "Empty", "Spares"}));
}

struct BoolCase {
    const char* raw;
    // value: the expected result for the raw text. It is empty when readBool should fall back to
    // whatever default it is given.
    std::optional<bool> value; // nullopt: the default is returned
};

// Lets gtest print a case as its raw text, so a failure names the input.
void PrintTo(const BoolCase& c, std::ostream* os)
{
    *os << '"' << c.raw << '"';
}

class IniFileBoolTest : public IniFileTest, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(IniFileBoolTest, ReadsAnyNonZeroIntegerAsTrue)
{
    writeOutside(QByteArray("[S]\nK=") + GetParam().raw + "\n");
    const IniFile ini(path());
    // Runs each case with both defaults. A case that returns the default can then be told apart
    // from one that reads a genuine false: "yes" gives false, then true, while "0" gives false
    // both times.
    for (const bool def : {false, true})
        EXPECT_EQ(ini.readBool("S", "K", def), GetParam().value.value_or(def)) << "default " << def;
}

INSTANTIATE_TEST_SUITE_P(Values, IniFileBoolTest,
                         ::testing::Values(BoolCase{"1", true}, BoolCase{"0", false}, BoolCase{"5", true},
                                           BoolCase{"-1", true}, BoolCase{" 0 ", false}, BoolCase{"yes", std::nullopt},
                                           BoolCase{"", std::nullopt}, BoolCase{"true", std::nullopt}));

TEST_F(IniFileTest, IntegersAndDates)
{
    // A, B, C and E are not plain decimal integers in range: letters, trailing text, too many
    // digits, hex notation. D has blanks around it. D1 to D4 are day counts with a time fraction,
    // as serial dates.
    writeOutside("[S]\nA=abc\nB=12abc\nC=99999999999\nD= -7 \nE=0x10\n"
                 "D1=45366.75\nD2=0\nD3=-1.25\nD4=soon\n");
    IniFile ini(path());
    for (const char* key : {"A", "B", "C", "E", "Missing"})
        EXPECT_EQ(ini.readInteger("S", key, 42), 42) << key;
    EXPECT_EQ(ini.readInteger("S", "D", 42), -7);

    const QDate def(2000, 1, 1);
    // The serial day count starts at 1899-12-30 (D2=0). 45366.75 gives day 45366, 2024-03-15, and
    // its .75 of a day is discarded.
    EXPECT_EQ(ini.readDate("S", "D1", def), QDate(2024, 3, 15)); // time of day dropped
    EXPECT_EQ(ini.readDate("S", "D2", def), QDate(1899, 12, 30));
    // The fraction is dropped toward zero, not floored: -1.25 counts as day -1, 1899-12-29, not
    // day -2.
    EXPECT_EQ(ini.readDate("S", "D3", def), QDate(1899, 12, 29));
    EXPECT_EQ(ini.readDate("S", "D4", def), def);

    ini.writeDate("S", "D1", QDate(2024, 3, 15));
    ini.writeBool("S", "T", true);
    ini.writeInteger("S", "N", -3);
    // writeDate stores the whole day number with no fraction, and writeBool stores true as "1".
    EXPECT_EQ(ini.readString("S", "D1"), "45366");
    EXPECT_EQ(ini.readString("S", "T"), "1");
    EXPECT_EQ(ini.readString("S", "N"), "-3");
}

// Reads see a file that was replaced behind the object's back, and a write merges into the file as
// it is now, not into a copy held since the last read.
TEST_F(IniFileTest, SeesAndKeepsOutsideChanges)
{
    writeOutside("[S]\nA=1\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("S", "A"), "1");

    writeOutside("[S]\nA=changed\nB=new\n");
    EXPECT_EQ(ini.readString("S", "A"), "changed");

    // An edit in place (same inode) between two of our writes.
    QFile f(path());
    // Truncating and rewriting the same file keeps its inode. The later write must still pick up
    // the longer A line rather than the version read before.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[S]\nA=edited in place, longer\nB=new\n");
    f.close();
    ini.writeString("S", "C", "ours");
    EXPECT_EQ(contents(), QByteArray("[S]\nA=edited in place, longer\nB=new\nC=ours\n"));
}

TEST_F(IniFileTest, MissingFileAndMissingFolder)
{
    IniFile ini(path());
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readString("S", "A", "def"), "def");
    ini.writeString("S", "A", "1");
    EXPECT_TRUE(ini.exists());
    EXPECT_EQ(contents(), QByteArray("[S]\nA=1\n"));

    // A path whose folder is missing: the write must throw SettingsError naming the problem, and
    // must not create the folders on the way.
    IniFile lost(m_dir.filePath("no/such/folder/KIRO.INI"));
    try {
        lost.writeString("S", "A", "1");
        FAIL() << "expected SettingsError";
    } catch (const SettingsError& e) {
        EXPECT_TRUE(e.message().contains("does not exist")) << e.message().toStdString();
    }
    EXPECT_FALSE(QDir(m_dir.filePath("no")).exists());
}

TEST_F(IniFileTest, RefusesWhatWouldBreakTheLineFormat)
{
    writeOutside("[S]\nA=1\n");
    IniFile ini(path());
    // Each write below would put a line break, a "=" or a bracket into the line format, or leave
    // the key empty. Each must throw and leave both the file and the value that reads return
    // unchanged.
    EXPECT_THROW(ini.writeString("S", "A", "two\nlines"), SettingsError);
    EXPECT_THROW(ini.writeString("S", "A", "cr\r"), SettingsError);
    EXPECT_THROW(ini.writeString("S", "A=B", "1"), SettingsError);
    EXPECT_THROW(ini.writeString("S", "", "1"), SettingsError);
    EXPECT_THROW(ini.writeString("S]", "A", "1"), SettingsError);
    EXPECT_THROW(ini.writeString("S", "[A", "1"), SettingsError);
    EXPECT_EQ(contents(), QByteArray("[S]\nA=1\n"));
    EXPECT_EQ(ini.readString("S", "A"), "1");
}

TEST_F(IniFileTest, BatchWritesOnceOrNotAtAll)
{
    writeOutside("[S]\nA=1\n");
    IniFile ini(path());
    {
        // Within a Batch, writes go only to memory and reads already see them. The file stays as
        // it was until commit.
        IniFile::Batch batch(ini);
        ini.writeString("S", "A", "2");
        ini.writeString("S", "B", "3");
        EXPECT_EQ(ini.readString("S", "B"), "3");
        EXPECT_EQ(contents(), QByteArray("[S]\nA=1\n"));
        // destroyed without commit
    }
    // Destroying the batch without commit discards its writes, from the file and from later reads
    // alike.
    EXPECT_EQ(contents(), QByteArray("[S]\nA=1\n"));
    EXPECT_EQ(ini.readString("S", "B", "none"), "none");

    IniFile::Batch batch(ini);
    ini.writeString("S", "A", "2");
    ini.writeString("S", "B", "3");
    batch.commit();
    EXPECT_EQ(contents(), QByteArray("[S]\nA=2\nB=3\n"));
}

TEST_F(IniFileTest, DeleteKeyAndEraseSection)
{
    // [A] and [a] name the same section, and x and X the same key. deleteKey therefore removes
    // every x line in both sections, while the comment line between them stays.
    writeOutside("[A]\nx=1\n; comment of A\nX=2\ny=3\n[B]\nz=4\n[a]\nx=5\n");
    IniFile ini(path());
    ini.deleteKey("a", "X");
    EXPECT_EQ(contents(), QByteArray("[A]\n; comment of A\ny=3\n[B]\nz=4\n[a]\n"));
    ini.eraseSection("A");
    // eraseSection removes every header spelled like "A", with all its lines, comments included.
    EXPECT_EQ(contents(), QByteArray("[B]\nz=4\n"));
    ini.deleteKey("B", "missing"); // no change, no error
    EXPECT_EQ(ini.keys("B"), QStringList({"z"}));
}

TEST_F(IniFileTest, EncodingsBomAndLineEndsSurviveAWrite)
{
    // A UTF-8 file with a byte order mark and CRLF, one line of which still
    // carries Windows-1252 bytes from an older installation.
    writeOutside("\xEF\xBB\xBF[S]\r\nName=Gr\xC3\xB6\xC3\x9F"
                 "e\r\nOld=caf\xE9 \x80\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readString("S", "Name"), QString::fromUtf8("Größe"));
    EXPECT_EQ(ini.readString("S", "Old"), QString::fromUtf8("café €"));
    // The new line follows the file's conventions: UTF-8, and CRLF like the other lines.
    ini.writeString("S", "New", QString::fromUtf8("Ω"));
    EXPECT_EQ(contents(), QByteArray("\xEF\xBB\xBF[S]\r\nName=Gr\xC3\xB6\xC3\x9F"
                                     "e\r\nOld=caf\xE9 \x80\r\n"
                                     "New=\xCE\xA9\r\n"));

    // A file opened as Cp1252 is written in that code page with LF endings. The en dash becomes
    // its single code-page byte, and Ω, which the code page lacks, becomes '?'.
    IniFile legacy(m_dir.filePath("legacy.ini"), IniFile::Encoding::Cp1252);
    legacy.writeString("I3", "PATH", QString::fromUtf8("C:\\Programme\\Pumpen – Auswahl Ω"));
    QFile f(legacy.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[I3]\nPATH=C:\\Programme\\Pumpen \x96 Auswahl ?\n"));
}

TEST(Cp1252Test, EveryByteRoundTrips)
{
    QByteArray all;
    // All 256 byte values, including those the code page leaves undefined, must survive fromCp1252
    // followed by toCp1252 unchanged.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(kiro::toCp1252(kiro::fromCp1252(all)), all);
    EXPECT_EQ(kiro::fromCp1252("\x80\x9F\xFF"), QString::fromUtf8("€Ÿÿ"));
    // Characters outside the code page become one '?' each, even the emoji that takes two UTF-16
    // units.
    EXPECT_EQ(kiro::toCp1252(QString::fromUtf8("€ 😀 ж")), QByteArray("\x80 ? ?"));
}

} // namespace
