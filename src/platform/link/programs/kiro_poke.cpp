// kiro_poke: hands text to a running KIRO over its link service, as a
// selection program does (see ../LINK-PROTOCOL.md).
//
//   kiro_poke [--service NAME] [--topic T] [--item I] [--timeout MS]
//             [--execute] [TEXT | --file FILE]
//
// Without TEXT or --file the text is read from standard input. Exit status:
// 0 acknowledged, 1 refused by KIRO, 2 no KIRO answered, 64 bad arguments;
// the reason goes to stderr.

#include "platform/link/LinkClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace kiro::link;

namespace {

// Writes the reason to stderr after the program's name, in the local 8-bit encoding, and returns
// the status unchanged, so each caller can both report and exit in one return statement.
int fail(int status, const QString& text)
{
    std::fprintf(stderr, "kiro_poke: %s\n", text.toLocal8Bit().constData());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pokes text into a running KIRO's link service."));
    parser.addHelpOption();
    const QCommandLineOption service(QStringLiteral("service"), QStringLiteral("The service (default kiro)."),
                                     QStringLiteral("name"), QStringLiteral("kiro"));
    const QCommandLineOption topic(QStringLiteral("topic"), QStringLiteral("The topic."), QStringLiteral("topic"),
                                   QString(kTopic));
    const QCommandLineOption item(QStringLiteral("item"), QStringLiteral("The item poked into."),
                                  QStringLiteral("item"), QString(kItem));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Milliseconds to wait for the answer."),
                                     QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption execute(QStringLiteral("execute"), QStringLiteral("Send an execute request, not a poke."));
    const QCommandLineOption file(QStringLiteral("file"), QStringLiteral("Send the bytes of this file."),
                                  QStringLiteral("file"));
    parser.addOptions({service, topic, item, timeout, execute, file});
    parser.addPositionalArgument(QStringLiteral("text"), QStringLiteral("The text (default: standard input)."));
    // parse() rather than process() keeps a bad option under this program's control: it exits with
    // 64 through fail() instead of Qt's own exit, which is also why help is printed by hand just
    // below.
    if (!parser.parse(app.arguments()))
        return fail(64, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    bool numeric = false;
    // The ok flag rejects text that is not a whole number, such as "10x", and the check after it
    // rejects zero and negatives, so "--timeout 0" ends with status 64 before anything is sent.
    const int timeoutMs = parser.value(timeout).toInt(&numeric);
    if (!numeric || timeoutMs <= 0)
        return fail(64, QStringLiteral("--timeout takes a positive number of milliseconds"));
    // The text must come from one place only: "kiro_poke a b" or a --file together with a
    // positional text is refused with 64 rather than joined or one silently dropped.
    if (parser.positionalArguments().size() > 1 || (parser.isSet(file) && !parser.positionalArguments().isEmpty()))
        return fail(64, QStringLiteral("give the text once: one argument, --file or standard input"));

    QByteArray data;
    if (parser.isSet(file)) {
        QFile in(parser.value(file));
        if (!in.open(QIODevice::ReadOnly))
            return fail(64, QStringLiteral("%1: %2").arg(in.fileName(), in.errorString()));
        data = in.readAll();
    } else if (!parser.positionalArguments().isEmpty()) {
        // A positional text is sent as its UTF-8 bytes, while --file and standard input are sent
        // byte for byte as read.
        data = parser.positionalArguments().first().toUtf8();
    } else {
        // A QFile opened on the stdin handle reads everything up to end of input, so a pipe must
        // be closed before the poke is sent.
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return fail(64, QStringLiteral("cannot read standard input"));
        data = in.readAll();
    }

    LinkClient client(parser.value(service));
    client.setTimeoutMs(timeoutMs);
    const bool isExecute = parser.isSet(execute);
    // An execute request carries kNoItem, so --item is ignored with --execute; the length is
    // counted in bytes, not characters, so "°C" given as an argument counts 3.
    const Request request {isExecute ? Verb::Execute : Verb::Poke, parser.value(topic),
                           isExecute ? QString(kNoItem) : parser.value(item), data.size()};
    const Answer answer = client.send(request, data);
    if (answer.acknowledged)
        return 0;
    // Only the client codes no-server and no-answer mean nobody answered and give 2; any other
    // unacknowledged answer counts as a refusal and gives 1, reported as the reason followed by
    // the code in brackets.
    const bool noServer = answer.code == QLatin1String("no-server") || answer.code == QLatin1String("no-answer");
    return fail(noServer ? 2 : 1, QStringLiteral("%1 (%2)").arg(answer.reason, answer.code));
}
