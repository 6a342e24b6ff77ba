#include "standin/ResultSet.h"

#include "platform/link/LinkProtocol.h"
#include "standin/Curves.h"
#include "standin/Picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace trva {

namespace {

constexpr char kCrLf[] = "\r\n";

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed write leaves
// no partial file. error must point to a string.
bool writeText(const QString& path, const QStringList& lines, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    for (const QString& line : lines) {
        file.write(toWindows1252(line));
        file.write(kCrLf);
    }
    if (!file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Tab-separated key and value lines under sections headed by '$'. $DUTY holds the requested point
// and $RESULT the operating point pickPump worked out; readSelection reads back only $PUMP and
// $DUTY.
QStringList cefLines(const Pick& p)
{
    const QString tab = QStringLiteral("\t");
    return {
        QStringLiteral("$TRVA"),
        QStringLiteral("FORMAT") + tab + QStringLiteral("CEF 2"),
        QStringLiteral("$PUMP"),
        QStringLiteral("ID") + tab + p.pumpName + tab + p.unit.impellerText + tab + p.unit.motorText,
        QStringLiteral("SERIES") + tab + p.unit.series,
        QStringLiteral("SIZE") + tab + QString(p.unit.size) + tab + p.unit.sizeText,
        QStringLiteral("IMPELLER") + tab + QString(p.unit.impeller) + tab + p.unit.impellerText,
        QStringLiteral("MOTOR") + tab + QString(p.unit.motor) + tab + p.unit.motorPart,
        QStringLiteral("$DUTY"),
        QStringLiteral("FLOW") + tab + fixed(p.duty.flow, 2) + tab + QStringLiteral("m3/h"),
        QStringLiteral("HEAD") + tab + fixed(p.duty.head, 2) + tab + QStringLiteral("m"),
        QStringLiteral("TEMP") + tab + fixed(p.duty.temperature, 1) + tab + QStringLiteral("°C"),
        QStringLiteral("LIQUID") + tab + QStringLiteral("Water"),
        QStringLiteral("$RESULT"),
        QStringLiteral("FLOW") + tab + fixed(p.flow, 2) + tab + QStringLiteral("m3/h"),
        QStringLiteral("HEAD") + tab + fixed(p.head, 2) + tab + QStringLiteral("m"),
        QStringLiteral("CODE") + tab + p.code,
    };
}

// A single section; readSelection takes Series, Size, Flow, Head and Temperature from it and
// ignores Impeller and Motor.
QStringList zekLines(const Pick& p)
{
    return {
        QStringLiteral("[ZEK]"),
        QStringLiteral("Format=TRVA selection 2"),
        QStringLiteral("Series=") + p.unit.series,
        QStringLiteral("Size=") + QString(p.unit.size),
        QStringLiteral("Impeller=") + QString(p.unit.impeller),
        QStringLiteral("Motor=") + QString(p.unit.motor),
        QStringLiteral("Flow=") + fixed(p.duty.flow, 2),
        QStringLiteral("Head=") + fixed(p.duty.head, 2),
        QStringLiteral("Temperature=") + fixed(p.duty.temperature, 1),
    };
}

QStringList dataLines(const Pick& p)
{
    QStringList lines {
        QStringLiteral("[TORVA]"),
        QStringLiteral("PumpName=") + p.pumpName,
        QStringLiteral("Description=") + p.description,
        QStringLiteral(""),
        QStringLiteral("[PDB]"),
    };
    // One key per character of the type code, numbered from 1; a code starting "MS3" gives PDB1=M,
    // PDB2=S and PDB3=3.
    for (int i = 0; i < p.code.size(); ++i)
        lines << QStringLiteral("PDB%1=%2").arg(i + 1).arg(p.code.at(i));
    lines << QString() << QStringLiteral("[PDBOverride]") << QStringLiteral("M_ID=") + p.unit.motorPart
          << QStringLiteral("M_U=%1").arg(p.motor.voltage, 0, 'f', 0) << QString() << QStringLiteral("[Curve]")
          << QStringLiteral("PerformanceID=") + p.performanceId
          << QStringLiteral("MotorPerformanceID=") + p.motorPerformanceId << QString() << QStringLiteral("[TechData]");
    // Keys come in the order pickPump added them, limited to those its series lists.
    for (const auto& [key, value] : p.techData)
        lines << key + QLatin1Char('=') + value;
    return lines;
}

} // namespace

QString selectionsFolder(QString* error)
{
    // One folder per user id under the system temporary path, for example /tmp/trva-1000 for uid
    // 1000.
    const QString folder = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/trva-%1").arg(::getuid());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test. The folder must also belong to this user and grant no rights to group or others; a
    // fresh folder passes, since the umask can only remove bits from 0700.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO))) {
        *error = QStringLiteral("%1 is not a private folder of this user").arg(folder);
        return {};
    }
    return folder;
}

ResultSet writeResultSet(const Pick& pick, Format format, const QString& folder, QString* error)
{
    // The result file's name is reserved first; its siblings share its stem.
    const QString extension = format == Format::Cef ? QStringLiteral("CEF") : QStringLiteral("ZEK");
    // QTemporaryFile replaces the six X characters with a unique string and creates the file,
    // claiming the name. Auto-remove is off so the file outlives reserve.
    QTemporaryFile reserve(folder + QStringLiteral("/TRVA-XXXXXX.") + extension);
    reserve.setAutoRemove(false);
    if (!reserve.open()) {
        *error = QStringLiteral("Cannot create a result file in %1: %2").arg(folder, reserve.errorString());
        return {};
    }
    // Cutting the three-letter extension keeps the dot, so ".../TRVA-a1B2c3." plus "INI" names the
    // data file. reserve is closed before QSaveFile replaces its file.
    const QString stem = reserve.fileName().chopped(3);
    reserve.close();
    ResultSet set {reserve.fileName(), stem + QStringLiteral("INI"), stem + QStringLiteral("WMF"),
                   stem + QStringLiteral("MOT")};
    // The chain stops at the first failure, and that failure's reason stays in error.
    const bool ok = writeText(set.dataFile, dataLines(pick), error) &&
                    performanceCurve(pick).saveWmf(set.performanceFile, error) &&
                    motorCurve(pick).saveEmf(set.motorFile, error) &&
                    writeText(set.resultFile, format == Format::Cef ? cefLines(pick) : zekLines(pick), error);
    if (!ok) {
        // Removes all four files, the reserved result file included, and returns a set whose paths
        // are all empty.
        for (const QString& f : set.all())
            QFile::remove(f);
        return {};
    }
    return set;
}

std::optional<Duty> readSelection(const QString& resultFile, QString* error)
{
    QFile file(resultFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(resultFile, file.errorString());
        return std::nullopt;
    }
    // Only the first 64 KiB is read and parsed.
    const QString text = fromWindows1252(file.read(64 * 1024));
    Duty duty;
    QString section;
    bool numbers = true;
    bool sawSeries = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The section's first character decides, line by line, whether fields split on tab or on
        // '='. One loop therefore reads both formats, whatever the file's extension.
        if (line.startsWith(QLatin1Char('$')) || line.startsWith(QLatin1Char('['))) {
            section = line;
            continue;
        }
        const bool cef = section.startsWith(QLatin1Char('$'));
        const QStringList parts = cef ? line.split(QLatin1Char('\t')) : line.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        // Keys are upper-cased, so "Flow" matches "FLOW". Only the first two fields count, so the
        // unit after a CEF value is ignored.
        const QString key = parts[0].trimmed().toUpper();
        const QString value = parts[1].trimmed();
        bool ok = true;
        if ((section == QLatin1String("$PUMP") || section == QLatin1String("[ZEK]")) && key == QLatin1String("SERIES")) {
            duty.series = value;
            sawSeries = true;
        } else if ((section == QLatin1String("$PUMP") || section == QLatin1String("[ZEK]")) && key == QLatin1String("SIZE")) {
            // Only the first character is kept. An empty value leaves size null, which rejects the
            // file below.
            duty.size = value.isEmpty() ? QChar() : value.at(0);
        } else if ((section == QLatin1String("$DUTY") || section == QLatin1String("[ZEK]")) && key == QLatin1String("FLOW")) {
            duty.flow = value.toDouble(&ok);
        } else if ((section == QLatin1String("$DUTY") || section == QLatin1String("[ZEK]")) && key == QLatin1String("HEAD")) {
            duty.head = value.toDouble(&ok);
        } else if ((section == QLatin1String("$DUTY") && key == QLatin1String("TEMP")) ||
                   (section == QLatin1String("[ZEK]") && key == QLatin1String("TEMPERATURE"))) {
            duty.temperature = value.toDouble(&ok);
        }
        // One recognised number that fails to parse rejects the whole file; unrecognised keys
        // leave ok true, and fields that never appear keep Duty's defaults.
        numbers = numbers && ok;
    }
    if (!sawSeries || duty.size.isNull() || !numbers) {
        *error = QStringLiteral("%1 is not a selection written by this program.").arg(QFileInfo(resultFile).fileName());
        return std::nullopt;
    }
    return duty;
}

Profile readProfile(const QString& iniFile)
{
    Profile profile;
    QFile file(iniFile);
    // A missing or unreadable file yields an empty profile rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return profile;
    QString section;
    for (QString line : fromWindows1252(file.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).toUpper();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' or starting with one. Sections and keys compare upper-cased, and
        // a later repeat overwrites an earlier value.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toUpper();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == QLatin1String("ABOUT") && key == QLatin1String("VERS"))
            profile.version = value;
        else if (section == QLatin1String("TRVA") && key == QLatin1String("PM20"))
            profile.partner = value;
    }
    return profile;
}

QString partnerService(const Profile& profile)
{
    // An empty partner yields an empty service without consulting the link protocol.
    return profile.partner.isEmpty() ? QString() : kiro::link::serviceForProgram(profile.partner);
}

} // namespace trva
