#include "platform/link/LinkServer.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace kiro::link {

QString Poke::firstLine() const
{
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n')) {
            end = i;
            break;
        }
    }
    return text.left(end);
}

// How long an answered client may keep the connection open.
constexpr int kLingerMs = 1000;

// One client's request, read as it arrives: the request line, then the
// announced bytes, then one answer and the end of the connection.
class Conversation : public QObject {
public:
    Conversation(LinkServer* server, QLocalSocket* socket)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &Conversation::read);
        connect(socket, &QLocalSocket::disconnected, this, &Conversation::end);
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            refuse(Refusal::Timeout, QStringLiteral("The request did not arrive in time."));
        });
        m_deadline.start(server->requestTimeoutMs());
    }

    void refuse(Refusal refusal, const QString& reason) { answer(refusalLine(refusal, reason)); }

    void read()
    {
        if (m_answered) {
            // Bytes after the request are not ours: drop them, so that closing
            // never resets a client that is still sending its data.
            m_socket->skip(m_socket->bytesAvailable());
            return;
        }
        if (!m_haveRequest) {
            // Never read past the request line: what follows is data.
            while (m_line.size() < kMaxRequestLine) {
                char c = 0;
                if (m_socket->read(&c, 1) != 1)
                    return;
                if (c == '\n') {
                    takeRequestLine();
                    break;
                }
                m_line.append(c);
            }
            if (!m_haveRequest) {
                if (m_line.size() >= kMaxRequestLine)
                    refuse(Refusal::BadRequest,
                           QStringLiteral("The request line is longer than %1 bytes.").arg(kMaxRequestLine));
                return;
            }
            if (m_answered)
                return;
        }
        m_data.append(m_socket->read(m_request.length - m_data.size()));
        if (m_data.size() == m_request.length)
            complete();
    }

    void end()
    {
        m_deadline.stop();
        if (m_ended)
            return;
        m_ended = true;
        m_server->conversationEnded();
        deleteLater();
    }

private:
    void takeRequestLine()
    {
        Refusal refusal {};
        QString reason;
        if (!parseRequestLine(m_line, &m_request, &refusal, &reason))
            return refuse(refusal, reason);
        m_haveRequest = true;
        if (m_request.topic.compare(kTopic, Qt::CaseInsensitive) != 0)
            return refuse(Refusal::UnknownTopic,
                          QStringLiteral("Topic \"%1\" is not served here; the topic is \"%2\".")
                              .arg(m_request.topic, kTopic));
        const QLatin1String item = m_request.verb == Verb::Poke ? kItem : kNoItem;
        if (m_request.item.compare(item, Qt::CaseInsensitive) != 0)
            return refuse(Refusal::UnknownItem,
                          QStringLiteral("Item \"%1\" is not served here; the item is \"%2\".").arg(m_request.item, item));
        if (m_request.length > kMaxData)
            return refuse(Refusal::TooLarge, QStringLiteral("%1 bytes announced; at most %2 are taken.")
                                                 .arg(m_request.length)
                                                 .arg(kMaxData));
        m_data.reserve(m_request.length);
        if (m_request.length == 0)
            complete();
    }

    void complete()
    {
        if (m_request.verb == Verb::Execute)
            return answer(acknowledgement()); // there are no commands: accepted, nothing done
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        Poke poke {m_request.topic, m_request.item, utf8.decode(m_data)};
        if (utf8.hasError() || poke.text.contains(QChar(0)))
            return refuse(Refusal::BadText, QStringLiteral("The poked text is not UTF-8 text."));
        answer(acknowledgement());
        // The client has its answer before anything is built: the poke goes
        // on from the event loop, as the old program's posted message did.
        QMetaObject::invokeMethod(m_server, [server = QPointer<LinkServer>(m_server), poke] {
            if (server)
                server->deliver(poke);
        }, Qt::QueuedConnection);
    }

    void answer(const QByteArray& line)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_socket->write(line);
        m_socket->flush();
        m_socket->skip(m_socket->bytesAvailable());
        // The client closes once it has read the answer. Closing first while
        // it still sends (a refused oversized poke) would reset the
        // connection before it read why; a client that lingers is closed
        // after a grace period.
        m_deadline.disconnect(this);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            m_socket->disconnectFromServer();
            if (m_socket->state() == QLocalSocket::UnconnectedState)
                end();
        });
        m_deadline.start(kLingerMs);
    }

    LinkServer* m_server;
    QLocalSocket* m_socket;
    QTimer m_deadline;
    QByteArray m_line;
    QByteArray m_data;
    Request m_request;
    bool m_haveRequest = false;
    bool m_answered = false;
    bool m_ended = false;
};

LinkServer::LinkServer(QObject* parent)
    : QObject(parent)
{
}

LinkServer::~LinkServer() { stop(); }

bool LinkServer::isListening() const { return m_server && m_server->isListening(); }

void LinkServer::stop()
{
    if (m_server) {
        // Closing removes the socket file, so the next KIRO starts cleanly.
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

LinkServer::StartResult LinkServer::start(const QString& service)
{
    stop();
    m_service = service.toLower();
    m_error.clear();
    QString error;
    m_socketPath = socketPathForService(m_service, &error);
    if (m_socketPath.isEmpty()) {
        m_error = QStringLiteral("TORVA link not available: %1.").arg(error);
        return StartResult::Failed;
    }

    // Is somebody answering on the socket that is there? A running KIRO's is
    // left alone; a dead one's is cleared away.
    auto otherIsAlive = [this] {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        const bool alive = probe.waitForConnected(1000);
        if (alive)
            probe.disconnectFromServer();
        else if (probe.error() != QLocalSocket::ConnectionRefusedError &&
                 probe.error() != QLocalSocket::ServerNotFoundError)
            return true; // cannot tell: never take a socket that may be in use
        return alive;
    };
    auto refuseRunning = [this] {
        m_error = QStringLiteral("TORVA link not available: another KIRO of this user serves it (%1).").arg(m_socketPath);
        return StartResult::AlreadyRunning;
    };

    struct stat st {};
    const QByteArray path = QFile::encodeName(m_socketPath);
    if (::lstat(path.constData(), &st) == 0) {
        if (S_ISSOCK(st.st_mode) && otherIsAlive())
            return refuseRunning();
        ::unlink(path.constData());
    }

    m_server = new QLocalServer(this);
    m_server->setMaxPendingConnections(kMaxConversations);
    connect(m_server, &QLocalServer::newConnection, this, &LinkServer::acceptConnections);
    if (!m_server->listen(m_socketPath)) {
        const bool inUse = m_server->serverError() == QAbstractSocket::AddressInUseError;
        const QString why = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        // Two KIROs starting at once: the other one bound first.
        if (inUse)
            return refuseRunning();
        m_error = QStringLiteral("TORVA link not available: %1.").arg(why);
        return StartResult::Failed;
    }
    ::chmod(path.constData(), 0600);
    return StartResult::Listening;
}

void LinkServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto* conversation = new Conversation(this, socket);
        ++m_conversations;
        if (m_conversations > kMaxConversations) {
            conversation->refuse(Refusal::Busy, QStringLiteral("Too many clients at once; try again."));
            continue;
        }
        // Bytes may have arrived before the connection was taken.
        if (socket->bytesAvailable() > 0)
            conversation->read();
    }
}

void LinkServer::conversationEnded() { --m_conversations; }

void LinkServer::deliver(const Poke& poke) { Q_EMIT poked(poke); }

} // namespace kiro::link
