/*
 * Builds and reads the lines of the link protocol and works out where a service's socket lives. A
 * request line is verb, topic, item and length separated by single spaces and ended by LF. An
 * answer is "ACK" or "NAK <code> <reason>". Socket placement runs from runtimeDirectory to
 * socketPathForService; each refuses a folder that is not private or a path too long for a Unix
 * socket.
 */
#include "platform/link/LinkProtocol.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kiro::link {

namespace {

constexpr QLatin1String kPoke("POKE");
constexpr QLatin1String kExecute("EXECUTE");

// A name is 1 to kMaxNameLength bytes from '!' to '~'. Space, control bytes and bytes from 0x80 up
// fail one test or the other, whether char is signed or not.
bool isName(const QByteArray& word)
{
    if (word.isEmpty() || word.size() > kMaxNameLength)
        return false;
    for (char c : word)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

// A folder that only this user can enter: a real directory (no link), owned
// by the user, without group or other permissions.
bool isPrivateDirectory(const QString& path, QString* why)
{
    // lstat rather than stat, so a symbolic link to a directory fails the S_ISDIR test instead of
    // being followed.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *why = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        *why = QStringLiteral("%1 is open to other users").arg(path);
        return false;
    }
    return true;
}

} // namespace

QByteArray refusalCode(Refusal r)
{
    switch (r) {
    case Refusal::BadRequest: return "bad-request";
    case Refusal::UnknownTopic: return "unknown-topic";
    case Refusal::UnknownItem: return "unknown-item";
    case Refusal::TooLarge: return "too-large";
    case Refusal::BadText: return "bad-text";
    case Refusal::Timeout: return "timeout";
    case Refusal::Busy: return "busy";
    }
    // Reached only for a value outside the enum.
    return "bad-request";
}

QByteArray requestLine(const Request& request)
{
    // Execute always sends kNoItem, whatever the request's item holds. For example, a poke of 12
    // bytes gives "POKE DDEServerConv DDEServerItem 12\n".
    const QString item = request.verb == Verb::Execute ? QString(kNoItem) : request.item;
    return (request.verb == Verb::Poke ? QByteArray("POKE") : QByteArray("EXECUTE")) + ' ' + request.topic.toUtf8() +
           ' ' + item.toUtf8() + ' ' + QByteArray::number(request.length) + '\n';
}

bool parseRequestLine(const QByteArray& line, Request* request, Refusal* refusal, QString* reason)
{
    // Splits on single spaces, so a double space makes an empty field, which fails the field count
    // or isName.
    const QList<QByteArray> words = line.split(' ');
    auto refuse = [&](const QString& why) {
        *refusal = Refusal::BadRequest;
        *reason = why;
        return false;
    };
    if (words.size() != 4)
        return refuse(QStringLiteral("A request line has four fields: verb, topic, item, length."));
    // The verb is matched with its case, so "poke" is refused.
    if (words[0] == QByteArray(kPoke.data(), kPoke.size()))
        request->verb = Verb::Poke;
    else if (words[0] == QByteArray(kExecute.data(), kExecute.size()))
        request->verb = Verb::Execute;
    else
        return refuse(QStringLiteral("Unknown request \"%1\"; POKE or EXECUTE expected.")
                          .arg(QString::fromLatin1(words[0].left(kMaxNameLength))));
    if (!isName(words[1]) || !isName(words[2]))
        return refuse(QStringLiteral("Topic and item are 1 to %1 visible ASCII characters.").arg(kMaxNameLength));
    const QByteArray& length = words[3];
    // With six digits at most, the value stays at or below 999999, so toLongLong cannot overflow.
    // Leading zeros pass: "007" is 7.
    bool digits = !length.isEmpty() && length.size() <= 6;
    for (char c : length)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        return refuse(QStringLiteral("The length is a number of at most six digits."));
    // Latin-1 decoding is enough here, because isName has let through only ASCII.
    request->topic = QString::fromLatin1(words[1]);
    request->item = QString::fromLatin1(words[2]);
    request->length = length.toLongLong();
    return true;
}

QByteArray acknowledgement() { return QByteArrayLiteral("ACK\n"); }

QByteArray refusalLine(Refusal refusal, const QString& reason)
{
    QString text = reason;
    // Line breaks become spaces, so the reason cannot end the answer line early.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "NAK " + refusalCode(refusal) + ' ' + text.toUtf8() + '\n';
}

Answer parseAnswerLine(const QByteArray& raw)
{
    QByteArray line = raw;
    // Strips any trailing CR and LF, so "ACK\r\n" is also taken as acknowledged.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    Answer answer;
    if (line == "ACK") {
        answer.acknowledged = true;
        return answer;
    }
    if (line.startsWith("NAK ")) {
        const QByteArray rest = line.mid(4);
        const qsizetype space = rest.indexOf(' ');
        // "NAK busy Too many clients" gives code "busy" and the rest as the reason. "NAK
        // too-large" with no reason gives an empty reason.
        answer.code = QString::fromUtf8(space < 0 ? rest : rest.left(space));
        answer.reason = space < 0 ? QString() : QString::fromUtf8(rest.mid(space + 1));
        return answer;
    }
    answer.code = QStringLiteral("bad-answer");
    answer.reason = QStringLiteral("The server answered something other than the link protocol.");
    return answer;
}

QString serviceForProgram(const QString& programFile)
{
    // Both separators: a profile written on the other platform names
    // "C:\...\KIRO.EXE".
    QString name = programFile;
    // lastIndexOf gives -1 when neither separator occurs, so mid(0) keeps the whole name.
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(slash + 1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name.toLower();
}

QString runtimeDirectory(QString* error)
{
    QString why;
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is absolute and private. Otherwise the fallback is
    // taken, and the reason it was passed over is not reported.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && isPrivateDirectory(xdg, &why))
        return QDir::cleanPath(xdg);

    // The user id in the name keeps each user's folder apart under a shared temporary directory.
    const QString own = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/kiro-runtime-%1").arg(::getuid());
    const QByteArray ownPath = QFile::encodeName(own);
    // EEXIST is accepted because the folder may remain from an earlier run. The private-folder
    // check that follows decides whether it can be used.
    if (::mkdir(ownPath.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("Cannot create the link folder %1: %2")
                         .arg(own, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (!isPrivateDirectory(own, &why)) {
        if (error)
            *error = QStringLiteral("The link folder is not safe to use: %1").arg(why);
        return {};
    }
    return own;
}

QString socketPathForService(const QString& service, QString* error)
{
    const QString name = service.toLower();
    // A '/' is refused so that the name cannot reach outside the runtime folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a link service name").arg(service);
        return {};
    }
    const QString dir = runtimeDirectory(error);
    if (dir.isEmpty())
        return {};
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".dde");
    // sun_path must also hold the terminating NUL, so the encoded path has to be strictly shorter
    // than it.
    if (QFile::encodeName(path).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        if (error)
            *error = QStringLiteral("The link socket path %1 is too long for a socket").arg(path);
        return {};
    }
    return path;
}

} // namespace kiro::link
