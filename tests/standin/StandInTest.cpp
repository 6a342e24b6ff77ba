// The stand-in TORVA as KIRO meets it: the real trva program in its
// scripted mode, its files read here with plain code (never with KIRO's
// readers), checked against the shipped product data, drawn by LibreOffice,
// and its poke taken by a real link server.

#include "platform/link/LinkServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// KIRO_SOURCE_DIR in the environment overrides the path compiled in as KIRO_TEST_SOURCE_DIR. The
// shipped CSV files are found below whichever is used.
QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("KIRO_SOURCE_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(KIRO_TEST_SOURCE_DIR) : fromEnv;
}

// Polls done and processes events in slices of up to 10 ms between checks, so signals such as a
// link server's poke are delivered meanwhile. Returns false if ms milliseconds pass and done is
// still false.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Windows-1252 as far as the files use it: Latin-1 above 0x9F.
QString fromWindows1252(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// An INI file as section -> ordered (key, value) pairs.
using Ini = QMap<QString, QList<QPair<QString, QString>>>;
// Splits on CR LF only, and ignores lines that are neither sections nor key=value. For "[TORVA]",
// mid(1, 7 - 1) gives "TORVA". A value is everything after the first '=', so "a=b=c" gives key a
// and value b=c. Duplicate keys are all kept, in file order.
Ini readIni(const QByteArray& bytes)
{
    Ini ini;
    QString section;
    for (const QString& line : fromWindows1252(bytes).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
            // Touching the entry records the section even when no keys follow, and the contains()
            // checks rely on that.
            ini[section];
        } else if (line.contains(QLatin1Char('='))) {
            ini[section].append({line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1)});
        }
    }
    return ini;
}
// Returns the first value for the key in that section, or an empty string when the section or key
// is missing, so an empty value and a missing key look the same.
QString value(const Ini& ini, const QString& section, const QString& key)
{
    for (const auto& [k, v] : ini.value(section))
        if (k == key)
            return v;
    return {};
}

// Reads a file below resources/db, drops blank lines and splits each line on every comma, with no
// quoting rules.
QList<QStringList> csv(const QString& file)
{
    QFile f(sourceDir() + QStringLiteral("/resources/db/") + file);
    // A file that cannot be opened is recorded as a failure and gives no rows, so the checks that
    // use it fail later.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    QList<QStringList> rows;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            rows.append(QString::fromUtf8(line.trimmed()).split(QLatin1Char(',')));
    return rows;
}

// Gives empty bytes when the file cannot be opened, so prefix and size checks on the result fail
// rather than throw.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// exitCode stays -1 unless the process exited normally. out is trimmed stdout, which carries the
// path of the written set.
struct TrvaRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class StandInTest : public ::testing::Test {
protected:
    // Each test gets private tmp and run folders and points TMPDIR and XDG_RUNTIME_DIR at them.
    // Processes started from here inherit these variables, so whatever they write lands inside
    // this test's directory.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* d : {"tmp", "run"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(d));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The old values are kept for TearDown, because qputenv changes the environment of the
        // whole test process, and later tests would otherwise inherit this test's folders.
        m_oldTmp = qgetenv("TMPDIR");
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path("run")));
        writeProfile(QStringLiteral("C:\\ZEK\\KIROTEST.EXE"));
    }
    void TearDown() override
    {
        qputenv("TMPDIR", m_oldTmp);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    QString path(const char* sub) const { return m_dir.path() + QLatin1Char('/') + QString::fromLatin1(sub); }
    QString profile() const { return path("trva.INI"); }
    // Writes a CR LF profile whose [TRVA] PM20 key holds the given program path. SetUp writes the
    // default path, and NoKiroToAnswerIsSaidAndTheSetRemoved rewrites the profile with PM20 blank.
    void writeProfile(const QString& partner) const
    {
        QFile f(profile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[About]\r\nVers=4.2\r\n\r\n[TRVA]\r\nPM20=" + partner.toLatin1() + "\r\n");
    }
    // The first trva-* folder in tmp, which the set test requires to be the result's folder, or an
    // empty string if there is none yet.
    QString selections() const
    {
        const QStringList found = QDir(path("tmp")).entryList({QStringLiteral("trva-*")}, QDir::Dirs);
        return found.isEmpty() ? QString() : path("tmp") + QLatin1Char('/') + found.first();
    }

    // trva as a process; the link server of this thread keeps serving meanwhile.
    TrvaRun trva(const QStringList& arguments)
    {
        // The caller's arguments come first and --profile is appended, so every run reads this
        // test's profile. The wait is up to 30 s, and a crash reports exit code -1.
        QProcess p;
        p.start(QString::fromUtf8(TRVA_PROGRAM), arguments + QStringList {QStringLiteral("--profile"), profile()});
        EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000)) << "trva hangs";
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldTmp;
    QByteArray m_oldRuntime;
};

// One parameter set: a select text such as "ES:2", whose first two letters are the series and
// whose character after the colon must reappear as the third code character, the duty's flow and
// head, and whether a ZEK result is asked for instead of a CEF.
struct SetCase {
    const char* select;
    double flow;
    double head;
    bool zek;
};

class StandInSetTest : public StandInTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(StandInSetTest, ScriptedModeWritesACompleteWellFormedSet)
{
    const SetCase& c = GetParam();
    // Only the poke tests leave out --no-send. The --temp 60 given here must come back as
    // LiquidTemp.
    QStringList args {QStringLiteral("--select"), QString::fromLatin1(c.select), QStringLiteral("--flow"),
                      QString::number(c.flow), QStringLiteral("--head"), QString::number(c.head),
                      QStringLiteral("--temp"), QStringLiteral("60"), QStringLiteral("--no-send")};
    if (c.zek)
        args << QStringLiteral("--zek");
    const TrvaRun run = trva(args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    // One set under a unique name in the user's own folder.
    const QFileInfo result(run.out);
    ASSERT_TRUE(result.isAbsolute() && result.isFile()) << run.out.toStdString();
    EXPECT_EQ(result.absolutePath(), selections());
    // The sets folder must give group and others no access: masking its permissions with those
    // bits must leave nothing.
    EXPECT_EQ(QFileInfo(selections()).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther |
                                                      QFile::WriteGroup | QFile::ExeOther | QFile::ExeGroup),
              QFile::Permissions());
    EXPECT_EQ(result.suffix(), QLatin1String(c.zek ? "ZEK" : "CEF"));
    // stem ends with the dot, so stem + "INI" names a sibling of the result. completeBaseName
    // keeps any dots inside the name.
    const QString stem = result.absolutePath() + QLatin1Char('/') + result.completeBaseName() + QLatin1Char('.');
    for (const char* ext : {"INI", "WMF", "MOT"})
        EXPECT_TRUE(QFileInfo::exists(stem + QLatin1String(ext))) << ext;
    // Exactly four files: the result and its INI, WMF and MOT siblings.
    EXPECT_EQ(QDir(selections()).entryList(QDir::Files).size(), 4);

    // The data file: Windows-1252 text with CR LF, the five sections.
    const QByteArray dataBytes = readAll(stem + QStringLiteral("INI"));
    // Fails only when the file has LF line ends and no CR LF anywhere.
    EXPECT_FALSE(dataBytes.contains("\n") && !dataBytes.contains("\r\n"));
    EXPECT_TRUE(dataBytes.contains("m\xb3/h")) << "Windows-1252, not UTF-8";
    const Ini data = readIni(dataBytes);
    for (const char* section : {"TORVA", "PDB", "PDBOverride", "Curve", "TechData"})
        EXPECT_TRUE(data.contains(QLatin1String(section))) << section;
    EXPECT_FALSE(value(data, QStringLiteral("TORVA"), QStringLiteral("PumpName")).isEmpty());
    EXPECT_FALSE(value(data, QStringLiteral("TORVA"), QStringLiteral("Description")).isEmpty());
    EXPECT_FALSE(value(data, QStringLiteral("Curve"), QStringLiteral("PerformanceID")).isEmpty());
    EXPECT_FALSE(value(data, QStringLiteral("Curve"), QStringLiteral("MotorPerformanceID")).isEmpty());

    // The code: one character of the code alphabet or "?" per position, the
    // fixed ones valid in the shipped product database.
    const QString series = QString::fromLatin1(c.select).left(2);
    QString code;
    for (int i = 1; i <= 16; ++i) {
        const QString v = value(data, QStringLiteral("PDB"), QStringLiteral("PDB%1").arg(i));
        if (v.isEmpty())
            break;
        ASSERT_EQ(v.size(), 1) << "PDB" << i;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-HJ-NP-Z0-9?]$")).match(v).hasMatch()) << v.toStdString();
        code += v;
    }
    // Worked for "ES:2": positions 0 and 1 must be ES, position 2 must be '2', and every position
    // from 4 on must be '?', except position 7. Position 3 is left free here, and both 3 and 7 are
    // checked against the parts table below.
    ASSERT_GE(code.size(), 8);
    EXPECT_EQ(code.left(2), series);
    EXPECT_EQ(code.at(2), QString::fromLatin1(c.select).at(3));
    for (int i = 4; i < code.size(); ++i) {
        if (i != 7) {
            EXPECT_EQ(code.at(i), QLatin1Char('?')) << "position " << i + 1;
        }
    }
    // Size, impeller and motor together are one motor row of the series'
    // parts table (its CODES field: ;;size;[group:]impellers;;;;motor).
    bool valid = false;
    // A row counts only if it has at least 8 columns and "4" in column 2. Its column 7 splits on
    // ';' into size at index 2, impellers at index 3 (text after the last ':') and motor at index
    // 7. For example, ";;2;X:AB;;;;K" accepts a code with '2' at position 2, 'A' or 'B' at
    // position 3 and 'K' at position 7.
    for (const QStringList& row : csv(QStringLiteral("PDB_1.80/%1Parts.csv").arg(series))) {
        if (row.size() < 8 || row[2] != QLatin1String("4"))
            continue;
        const QStringList f = row[7].split(QLatin1Char(';'));
        const QString impellers = f.value(3).section(QLatin1Char(':'), -1);
        valid = valid || (f.value(2).contains(code.at(2)) && impellers.contains(code.at(3)) && f.value(7) == code.at(7));
    }
    EXPECT_TRUE(valid) << code.toStdString();
    EXPECT_EQ(value(data, QStringLiteral("PDBOverride"), QStringLiteral("M_U")), QStringLiteral("400"));

    // TechData: shipped keywords of the series, numbers where the unit type
    // has a unit, the duty's temperature as given.
    QStringList keywords;
    QStringList textual;
    // keywords collects every unit type name. textual holds those whose unit is "n/a", except
    // MotorPoles and Stages, which must therefore hold numbers even though they have no unit.
    for (const QStringList& row : csv(QStringLiteral("System/UnitTypes.csv"))) {
        keywords << row[0];
        if (row.value(1) == QLatin1String("n/a") && row.value(0) != QLatin1String("MotorPoles") &&
            row.value(0) != QLatin1String("Stages"))
            textual << row[0];
    }
    QStringList ofSeries;
    // The keywords this series lists in TechData.csv. Each key written under TechData must be both
    // a unit type and one of these.
    for (const QStringList& row : csv(QStringLiteral("System/TechData.csv")))
        if (row.value(0) == series)
            ofSeries << row.value(1);
    const auto techData = data.value(QStringLiteral("TechData"));
    EXPECT_GE(techData.size(), 15);
    for (const auto& [key, v] : techData) {
        EXPECT_TRUE(keywords.contains(key) && ofSeries.contains(key)) << key.toStdString();
        bool number = false;
        v.toDouble(&number);
        EXPECT_TRUE(number || textual.contains(key)) << key.toStdString() << "=" << v.toStdString();
    }
    EXPECT_EQ(value(data, QStringLiteral("TechData"), QStringLiteral("LiquidTemp")), QStringLiteral("60"));
    EXPECT_GT(value(data, QStringLiteral("TechData"), QStringLiteral("Flow")).toDouble(), 0);

    // The result file names the same pump.
    const QByteArray resultBytes = readAll(run.out);
    // A ZEK result is checked only for its header. A CEF result is read line by line, with each
    // '$' line opening a section. The second tab-separated field of the ID line under $PUMP must
    // equal the INI's PumpName.
    if (c.zek) {
        EXPECT_TRUE(resultBytes.startsWith("[ZEK]\r\n"));
    } else {
        QString id;
        QString section;
        for (const QString& line : fromWindows1252(resultBytes).split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QLatin1Char('$')))
                section = line;
            else if (section == QLatin1String("$PUMP") && line.startsWith(QLatin1String("ID\t")))
                id = line.section(QLatin1Char('\t'), 1, 1);
        }
        EXPECT_EQ(id, value(data, QStringLiteral("TORVA"), QStringLiteral("PumpName")));
    }

    // The pictures: a placeable Windows metafile and an enhanced metafile.
    const QByteArray wmf = readAll(stem + QStringLiteral("WMF"));
    EXPECT_TRUE(wmf.startsWith("\xd7\xcd\xc6\x9a"));
    const QByteArray emf = readAll(stem + QStringLiteral("MOT"));
    // The minimum size ensures that the four bytes read at offset 40 exist before the signature
    // there is compared.
    ASSERT_GT(emf.size(), 100);
    EXPECT_EQ(emf.left(4), QByteArray("\x01\x00\x00\x00", 4));
    EXPECT_EQ(emf.mid(40, 4), QByteArray(" EMF"));
}

// Four series, covering both result kinds. The name generator drops the colon, so "ES:2" with zek
// false becomes ES2Cef, a valid test name.
INSTANTIATE_TEST_SUITE_P(Series, StandInSetTest,
                         ::testing::Values(SetCase {"ES:2", 20, 25, false}, SetCase {"MS:2", 4, 30, true},
                                           SetCase {"SU:2", 30, 10, false}, SetCase {"VL:3", 40, 8, true}),
                         [](const ::testing::TestParamInfo<SetCase>& info) {
                             return QString::fromLatin1(info.param.select).remove(QLatin1Char(':')).toStdString() +
                                    (info.param.zek ? "Zek" : "Cef");
                         });

TEST_F(StandInTest, ReopenedSelectionKeepsWhatIsNotChanged)
{
    // The first run writes a ZEK for ES:3 at flow 60 and head 40. The second run edits a copy and
    // changes only the head, so the series and flow must carry over from the first.
    const TrvaRun first = trva({QStringLiteral("--select"), QStringLiteral("ES:3"), QStringLiteral("--flow"),
                            QStringLiteral("60"), QStringLiteral("--head"), QStringLiteral("40"), QStringLiteral("--zek"),
                            QStringLiteral("--no-send")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // KIRO hands it back under its own name, with a space in the folder.
    QDir(path("tmp")).mkpath(QStringLiteral("a b"));
    // The copy's name and its folder with a space differ from what trva wrote, so --edit must work
    // from this path and the file's content.
    const QString handed = path("tmp") + QStringLiteral("/a b/~KIRO.ZEK");
    ASSERT_TRUE(QFile::copy(first.out, handed));

    const TrvaRun second = trva({QStringLiteral("--edit"), handed, QStringLiteral("--head"), QStringLiteral("50"),
                             QStringLiteral("--no-send")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.endsWith(QLatin1String(".ZEK")));
    const Ini reopened = readIni(readAll(second.out));
    EXPECT_EQ(value(reopened, QStringLiteral("ZEK"), QStringLiteral("Series")), QStringLiteral("ES"));
    // Compared as numbers, so "60" and "60.0" both pass.
    EXPECT_EQ(value(reopened, QStringLiteral("ZEK"), QStringLiteral("Flow")).toDouble(), 60.0);
    EXPECT_EQ(value(reopened, QStringLiteral("ZEK"), QStringLiteral("Head")).toDouble(), 50.0);

    // Something else handed over is refused with a reason.
    const QString foreign = path("tmp") + QStringLiteral("/~KIRO.CEF");
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A CEF naming pump P-200 that trva did not write here. It must be refused with exit code 2
    // and the file name in stderr.
    f.write("$PUMP\r\nID\tP-200\tother\r\n");
    f.close();
    const TrvaRun refused = trva({QStringLiteral("--edit"), foreign, QStringLiteral("--no-send")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QLatin1String("~KIRO.CEF"))) << refused.err.toStdString();
}

TEST_F(StandInTest, ImpossibleSelectionsAreRefusedAndLeaveNothing)
{
    // Each must exit with 2 and an explanation in stderr: MS:1 at this duty, series XX, a select
    // without a colon, a flow that is not a number, and temperature 300.
    const std::vector<QStringList> cases = {
        {QStringLiteral("--select"), QStringLiteral("MS:1"), QStringLiteral("--flow"), QStringLiteral("15"),
         QStringLiteral("--head"), QStringLiteral("20")},
        {QStringLiteral("--select"), QStringLiteral("XX:1"), QStringLiteral("--flow"), QStringLiteral("5"),
         QStringLiteral("--head"), QStringLiteral("5")},
        {QStringLiteral("--select"), QStringLiteral("ES"), QStringLiteral("--flow"), QStringLiteral("5"),
         QStringLiteral("--head"), QStringLiteral("5")},
        {QStringLiteral("--select"), QStringLiteral("ES:2"), QStringLiteral("--flow"), QStringLiteral("much"),
         QStringLiteral("--head"), QStringLiteral("5")},
        {QStringLiteral("--select"), QStringLiteral("ES:2"), QStringLiteral("--flow"), QStringLiteral("5"),
         QStringLiteral("--head"), QStringLiteral("5"), QStringLiteral("--temp"), QStringLiteral("300")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const TrvaRun run = trva(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_FALSE(run.err.trimmed().isEmpty());
    }
    // After all five refusals no set may remain: either no trva-* folder exists or it holds no
    // files.
    EXPECT_TRUE(selections().isEmpty() || QDir(selections()).entryList(QDir::Files).isEmpty());
}

TEST_F(StandInTest, CurvesOfAKnownPumpAloneAreDrawn)
{
    const QStringList pump {QStringLiteral("--select"), QStringLiteral("ES:4"), QStringLiteral("--flow"),
                            QStringLiteral("110"), QStringLiteral("--head"), QStringLiteral("75")};
    // With --impeller and explicit output paths, trva must draw the two pictures to the given
    // files, exit 0 and leave no set.
    const TrvaRun drawn = trva(pump + QStringList {QStringLiteral("--impeller"), QStringLiteral("A"), QStringLiteral("--wmf"),
                                                   path("a.wmf"), QStringLiteral("--mot"), path("a.emf")});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err.toStdString();
    EXPECT_TRUE(readAll(path("a.wmf")).startsWith("\xd7\xcd\xc6\x9a"));
    EXPECT_EQ(readAll(path("a.emf")).mid(40, 4), QByteArray(" EMF"));
    EXPECT_TRUE(selections().isEmpty() || QDir(selections()).entryList(QDir::Files).isEmpty()) << "no set, no poke";

    // Impeller C must be refused for this pump with exit code 2, and no b.wmf may be written.
    const TrvaRun unknown = trva(pump + QStringList {QStringLiteral("--impeller"), QStringLiteral("C"), QStringLiteral("--wmf"),
                                                     path("b.wmf")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(path("b.wmf")));

    // A duty the impeller's curve does not reach would be drawn off the
    // curve, with no efficiency.
    const TrvaRun beyond = trva({QStringLiteral("--select"), QStringLiteral("ES:4"), QStringLiteral("--flow"),
                                 QStringLiteral("420"), QStringLiteral("--head"), QStringLiteral("48"),
                                 QStringLiteral("--impeller"), QStringLiteral("A"), QStringLiteral("--wmf"),
                                 path("c.wmf")});
    // Flow 420 at head 48 with impeller A must fail with "beyond the curve" in stderr and write no
    // c.wmf.
    EXPECT_EQ(beyond.exitCode, 2);
    EXPECT_TRUE(beyond.err.contains(QStringLiteral("beyond the curve"))) << beyond.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("c.wmf")));
}

TEST_F(StandInTest, PokeReachesTheRegisteredKiro)
{
    // The profile names KIRO's program file as the other platform writes it.
    kiro::link::LinkServer server;
    // Listens as "kirotest", the name of the program path written into the profile by SetUp.
    // Starting must report Listening.
    ASSERT_EQ(server.start(QStringLiteral("kirotest")), kiro::link::LinkServer::StartResult::Listening);
    QStringList poked;
    // The server itself is the receiver, so the lambda runs in this thread while waitUntil
    // processes events. Only each poke's first line is kept.
    QObject::connect(&server, &kiro::link::LinkServer::poked, &server,
                     [&](const kiro::link::Poke& p) { poked << p.firstLine(); });
    const TrvaRun run = trva({QStringLiteral("--select"), QStringLiteral("VL:2"), QStringLiteral("--flow"),
                          QStringLiteral("10"), QStringLiteral("--head"), QStringLiteral("5")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Exactly one poke is allowed, its first line must be the path trva printed, and the file must
    // still exist afterwards.
    ASSERT_TRUE(waitUntil([&] { return !poked.isEmpty(); }, 5000));
    EXPECT_EQ(poked, QStringList {run.out});
    EXPECT_TRUE(QFileInfo::exists(run.out));
}

TEST_F(StandInTest, NoKiroToAnswerIsSaidAndTheSetRemoved)
{
    const QStringList args {QStringLiteral("--select"), QStringLiteral("VL:2"), QStringLiteral("--flow"),
                            QStringLiteral("10"), QStringLiteral("--head"), QStringLiteral("5")};
    const TrvaRun silent = trva(args); // registered, not running
    // Exit code 3 and a message in stderr when the registered program does not answer, and the
    // set's files must be removed.
    EXPECT_EQ(silent.exitCode, 3);
    EXPECT_TRUE(silent.err.contains(QLatin1String("KIRO does not answer"))) << silent.err.toStdString();
    EXPECT_TRUE(QDir(selections()).entryList(QDir::Files).isEmpty());

    // With PM20 blank, the error must point to "Options - TORVA", again with exit code 3.
    writeProfile(QString());
    const TrvaRun unregistered = trva(args);
    EXPECT_EQ(unregistered.exitCode, 3);
    EXPECT_TRUE(unregistered.err.contains(QLatin1String("Options - TORVA"))) << unregistered.err.toStdString();
}

TEST_F(StandInTest, LibreOfficeDrawsBothCurves)
{
    const TrvaRun run = trva({QStringLiteral("--select"), QStringLiteral("ES:2"), QStringLiteral("--flow"),
                          QStringLiteral("20"), QStringLiteral("--head"), QStringLiteral("25"), QStringLiteral("--no-send")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // chopped(3) drops the extension but keeps the dot, so /x/sel.CEF becomes /x/sel.
    const QString stem = run.out.chopped(3);
    // LibreOffice takes the picture kind from the extension.
    ASSERT_TRUE(QFile::copy(stem + QStringLiteral("WMF"), path("perf.wmf")));
    ASSERT_TRUE(QFile::copy(stem + QStringLiteral("MOT"), path("motor.emf")));

    QProcess office;
    // UserInstallation gives soffice its own profile folder inside the test directory. Both
    // pictures are converted to PNG into png/, and each keeps its base name.
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("-env:UserInstallation=file://") + path("lo-profile"), QStringLiteral("--headless"),
                  QStringLiteral("--convert-to"), QStringLiteral("png"), QStringLiteral("--outdir"), path("png"),
                  path("perf.wmf"), path("motor.emf")});
    // If soffice cannot start, the test fails here instead of being skipped.
    ASSERT_TRUE(office.waitForStarted(10000)) << "LibreOffice is not installed";
    ASSERT_TRUE(office.waitForFinished(90000));
    for (const char* name : {"perf.png", "motor.png"}) {
        SCOPED_TRACE(name);
        const QImage image(path("png") + QLatin1Char('/') + QLatin1String(name));
        ASSERT_FALSE(image.isNull());
        // ink counts pixels with gray below 200, and blue counts pixels near the curve colour. At
        // least 2000 ink pixels and 100 blue ones are required per picture.
        int ink = 0;
        int blue = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                ink += qGray(c) < 200;
                // The curves' blue (0, 70, 160), allowing for smoothing.
                blue += qBlue(c) > 120 && qRed(c) < 80 && qGreen(c) < 120;
            }
        }
        EXPECT_GT(ink, 2000);
        EXPECT_GT(blue, 100);
    }
}

} // namespace
