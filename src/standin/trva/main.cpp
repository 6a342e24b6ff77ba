// trva: the stand-in for TORVA, the outside pump-selection program. It
// behaves towards KIRO as TORVA does: started without an argument for a new
// selection or with a result file ("~KIRO.CEF", "~KIRO.ZEK") to reopen,
// it writes a result set into the user's own temporary folder and pokes
// its path into the KIRO registered in its profile (trva.INI beside it).
//
//   trva [FILE]                           the window
//   trva --select SERIES:SIZE --flow Q --head H [--temp T] [--zek]
//        [--no-send] [--profile INI]      scripted, no window
//   trva --edit FILE [--select ...] [--flow Q] [--head H] [--temp T] ...
//                                         scripted, from a reopened selection
//   trva --select SERIES:SIZE --impeller X --flow Q --head H [--temp T]
//        [--wmf FILE] [--mot FILE]        only the curves of that pump
//
// Scripted, the result file's path goes to stdout. Exit status: 0 handed
// over (or written, with --no-send), 2 no pump for the selection or bad
// arguments, 3 KIRO not registered or not answering, 4 files not written.

#include "standin/Curves.h"
#include "standin/ResultSet.h"
#include "standin/trva/TrvaWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

using namespace trva;

namespace {

int fail(int status, const QString& text)
{
    std::fprintf(stderr, "trva: %s\n", text.toLocal8Bit().constData());
    return status;
}

// The profile beside the program, whatever the letter case of its name.
QString defaultProfile(const QString& programFile)
{
    const QFileInfo program(programFile);
    const QString wanted = program.completeBaseName() + QStringLiteral(".INI");
    const QDir dir = program.absoluteDir();
    for (const QString& name : dir.entryList(QDir::Files))
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    return dir.filePath(wanted);
}

bool isScripted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"--select", "--edit", "--help"})
            if (qstrcmp(argv[i], option) == 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool scripted = isScripted(argc, argv);
    std::unique_ptr<QCoreApplication> app(scripted ? new QCoreApplication(argc, argv) : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("TORVA"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the TORVA pump selection."));
    parser.addHelpOption();
    const QCommandLineOption select(QStringLiteral("select"), QStringLiteral("Series and pump size, e.g. ES:2."),
                                    QStringLiteral("series:size"));
    const QCommandLineOption flow(QStringLiteral("flow"), QStringLiteral("Duty flow in m³/h."), QStringLiteral("q"));
    const QCommandLineOption head(QStringLiteral("head"), QStringLiteral("Duty head in m."), QStringLiteral("h"));
    const QCommandLineOption temp(QStringLiteral("temp"), QStringLiteral("Liquid temperature in °C."),
                                  QStringLiteral("t"), QStringLiteral("20"));
    const QCommandLineOption zek(QStringLiteral("zek"), QStringLiteral("Hand over a .ZEK file, not a .CEF file."));
    const QCommandLineOption edit(QStringLiteral("edit"), QStringLiteral("Start from the selection in this file."),
                                  QStringLiteral("file"));
    const QCommandLineOption noSend(QStringLiteral("no-send"), QStringLiteral("Write the set, do not poke KIRO."));
    const QCommandLineOption impeller(QStringLiteral("impeller"), QStringLiteral("Fix the impeller (code position 4)."),
                                      QStringLiteral("code"));
    const QCommandLineOption wmf(QStringLiteral("wmf"), QStringLiteral("Only draw the performance curve into this file."),
                                 QStringLiteral("file"));
    const QCommandLineOption mot(QStringLiteral("mot"), QStringLiteral("Only draw the motor curve into this file."),
                                 QStringLiteral("file"));
    const QCommandLineOption profileOption(QStringLiteral("profile"), QStringLiteral("The profile (default: trva.INI "
                                                                                     "beside the program)."),
                                           QStringLiteral("ini"));
    parser.addOptions({select, flow, head, temp, zek, edit, noSend, impeller, wmf, mot, profileOption});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A selection to reopen."));
    if (!parser.parse(app->arguments()))
        return fail(2, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    const QString profile =
        parser.isSet(profileOption) ? parser.value(profileOption) : defaultProfile(QCoreApplication::applicationFilePath());
    // KIRO passes the file as one argument, unquoted: a path with spaces
    // arrives whole.
    const QString file = parser.positionalArguments().join(QLatin1Char(' '));
    const QString editFile = parser.isSet(edit) ? parser.value(edit) : file;
    Format format = parser.isSet(zek) || editFile.endsWith(QLatin1String(".ZEK"), Qt::CaseInsensitive) ? Format::Zek
                                                                                                        : Format::Cef;

    if (!scripted) {
        TrvaWindow window(profile, format);
        if (!editFile.isEmpty()) {
            QString error;
            if (const auto duty = readSelection(editFile, &error))
                window.load(*duty);
            else
                window.setStatus(error, true);
        }
        window.show();
        return app->exec();
    }

    Duty duty;
    if (!editFile.isEmpty()) {
        QString error;
        const auto read = readSelection(editFile, &error);
        if (!read)
            return fail(2, error);
        duty = *read;
    }
    if (parser.isSet(select) || editFile.isEmpty()) {
        const QStringList selected = parser.value(select).split(QLatin1Char(':'));
        if (selected.size() != 2 || selected[1].size() != 1)
            return fail(2, QStringLiteral("--select takes SERIES:SIZE, e.g. ES:2"));
        duty.series = selected[0].toUpper();
        duty.size = selected[1].at(0);
    }
    bool ok = true;
    // What is not given keeps the reopened selection's value (the
    // temperature its default for a new one).
    auto number = [&](const QCommandLineOption& option, double fallback) {
        if (!parser.isSet(option) && !(option.names() == temp.names() && editFile.isEmpty()))
            return fallback;
        bool good = false;
        const double v = parser.value(option).toDouble(&good);
        ok = ok && good;
        return v;
    };
    duty.flow = number(flow, duty.flow);
    duty.head = number(head, duty.head);
    duty.temperature = number(temp, duty.temperature);
    if (!ok)
        return fail(2, QStringLiteral("flow, head and temperature are numbers"));
    if (parser.isSet(impeller)) {
        if (parser.value(impeller).size() != 1)
            return fail(2, QStringLiteral("--impeller takes one code character"));
        duty.impeller = parser.value(impeller).at(0);
    }
    QString error;
    const auto pick = pickPump(duty, &error);
    if (!pick)
        return fail(2, error);
    if (parser.isSet(wmf) || parser.isSet(mot)) {
        // Only the pictures, e.g. for pumps that came from TORVA long ago.
        if (parser.isSet(wmf) && !performanceCurve(*pick).saveWmf(parser.value(wmf), &error))
            return fail(4, error);
        if (parser.isSet(mot) && !motorCurve(*pick).saveEmf(parser.value(mot), &error))
            return fail(4, error);
        return 0;
    }
    bool notAnswered = false;
    const QString result = sendToKiro(*pick, format, profile, !parser.isSet(noSend), &error, &notAnswered);
    if (result.isEmpty())
        return fail(notAnswered ? 3 : 4, error);
    std::fprintf(stdout, "%s\n", QFile::encodeName(result).constData());
    return 0;
}
