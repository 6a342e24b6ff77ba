/*
 * Sends one request to a service's link server over a local socket and turns the reply into an
 * Answer. poke and execute encode their text as UTF-8 and wrap it in a Request, then send finds
 * the socket path, connects, writes the request line and the data, and polls until a full answer
 * line arrives. One deadline covers the whole exchange, so the call blocks for at most the
 * timeout.
 */
#include "platform/link/LinkClient.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <algorithm>

namespace kiro::link {

namespace {

Answer failure(const char* code, const QString& reason)
{
    Answer a;
    a.code = QString::fromLatin1(code);
    a.reason = reason;
    return a;
}

} // namespace

// Kept in lower case because service names are compared regardless of case.
LinkClient::LinkClient(const QString& service)
    : m_service(service.toLower())
{
}

Answer LinkClient::poke(const QString& text, const QString& topic, const QString& item) const
{
    const QByteArray data = text.toUtf8();
    // The announced length counts UTF-8 bytes, not characters: "é" counts as two.
    return send(Request {Verb::Poke, topic, item, data.size()}, data);
}

Answer LinkClient::execute(const QString& command, const QString& topic) const
{
    const QByteArray data = command.toUtf8();
    return send(Request {Verb::Execute, topic, kNoItem, data.size()}, data);
}

Answer LinkClient::send(const Request& request, const QByteArray& data) const
{
    QString error;
    const QString path = socketPathForService(m_service, &error);
    if (path.isEmpty())
        return failure("no-server", error);

    QLocalSocket socket;
    // Started before connecting, so time spent connecting is taken from the time left for the
    // answer.
    const QDeadlineTimer deadline(m_timeoutMs);
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return failure("no-server", QStringLiteral("KIRO is not running (no link service \"%1\" at %2).")
                                        .arg(m_service, path));

    socket.write(requestLine(request));
    socket.write(data);
    // The server may answer before it has read everything, for instance when
    // the data is too large: the answer counts, not the write. What arrives
    // is taken at once, so that a closing server cannot take it away.
    QByteArray received;
    auto take = [&] {
        if (socket.bytesAvailable() > 0)
            received += socket.readAll();
        return received.contains('\n');
    };
    while (!take() && socket.state() == QLocalSocket::ConnectedState) {
        if (deadline.hasExpired())
            return failure("no-answer", QStringLiteral("KIRO did not answer within %1 ms.").arg(m_timeoutMs));
        // Waits in slices of 1 to 100 ms so the deadline and the connection state are checked
        // again often; with 250 ms left the wait is 100 ms.
        const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 1, 100));
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(slice);
        else
            socket.waitForReadyRead(slice);
    }
    // One last read for bytes that came with the server's close, after the loop left on
    // disconnection.
    take();
    if (received.isEmpty())
        return failure("no-answer", QStringLiteral("KIRO closed the link without an answer."));
    // Keeps only the first line. A reply without LF gives left(0), an empty line, which
    // parseAnswerLine reports as bad-answer.
    const QByteArray line = received.left(received.indexOf('\n') + 1);
    return parseAnswerLine(line);
}

} // namespace kiro::link
