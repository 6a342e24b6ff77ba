#pragma once

#include <QByteArray>
#include <QString>

// The local link through which outside selection programs hand results to
// KIRO: names, limits and the request and answer lines (LINK-PROTOCOL.md
// beside this file describes the bytes). Shared by the server in KIRO, the
// command-line client and the stand-in TORVA.
namespace kiro::link {

// The topic and item a selection program pokes its result path into.
inline constexpr QLatin1String kTopic("DDEServerConv");
inline constexpr QLatin1String kItem("DDEServerItem");
// The item field of an execute request, which goes to the topic itself.
inline constexpr QLatin1String kNoItem("-");

inline constexpr int kMaxData = 64 * 1024;
inline constexpr int kMaxRequestLine = 256;
inline constexpr int kMaxNameLength = 64;
inline constexpr int kRequestTimeoutMs = 5000;
inline constexpr int kMaxConversations = 16;

enum class Verb { Poke, Execute };

// Why a request was refused; the words on the wire are those of
// LINK-PROTOCOL.md.
enum class Refusal { BadRequest, UnknownTopic, UnknownItem, TooLarge, BadText, Timeout, Busy };
QByteArray refusalCode(Refusal r);

struct Request {
    Verb verb = Verb::Poke;
    QString topic;
    QString item;
    qint64 length = 0;
};

QByteArray requestLine(const Request& request);

// Parses one request line without its LF. Returns false with the refusal and
// a sentence for the client when the line breaks the protocol. A length above
// kMaxData parses (the caller refuses it as too large).
bool parseRequestLine(const QByteArray& line, Request* request, Refusal* refusal, QString* reason);

QByteArray acknowledgement();
QByteArray refusalLine(Refusal refusal, const QString& reason);

// The answer a client read: acknowledged, or refused with the server's code
// and sentence. A client that got no answer at all fills code and reason
// itself ("no-server", "no-answer").
struct Answer {
    bool acknowledged = false;
    QString code;
    QString reason;
};
Answer parseAnswerLine(const QByteArray& line);

// The service of a program file: its file name up to the first ".", so
// "/opt/x/KIRO.EXE" and "/usr/bin/kiro" both serve "kiro" (service names
// are compared regardless of case and kept in lower case).
QString serviceForProgram(const QString& programFile);

// The folder the link sockets live in: $XDG_RUNTIME_DIR when it is the
// user's own and closed to others, else a per-user folder under the
// temporary directory, created owner-only. Empty with the reason when no
// safe folder can be had.
QString runtimeDirectory(QString* error = nullptr);

// Where the server of a service listens; empty with the reason when the
// runtime folder is unusable or the path is too long for a socket.
QString socketPathForService(const QString& service, QString* error = nullptr);

} // namespace kiro::link
