#pragma once

#include "platform/link/LinkProtocol.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace kiro::link {

// A poke as the server took it: the text in full and the result path that
// heads it.
struct Poke {
    QString topic;
    QString item;
    QString text;
    // The first line of the text (up to CR or LF), as poked.
    QString firstLine() const;
};

// The link service of one KIRO (see LINK-PROTOCOL.md): listens on the
// service's socket, reads every conversation as its bytes arrive, answers
// at once and hands each acknowledged poke on afterwards through poked(),
// emitted from the event loop, never from inside the read that acknowledged
// it. Lives on the UI thread and never blocks it; only start() may wait a
// moment, for the probe of an existing socket.
class LinkServer : public QObject {
    Q_OBJECT
public:
    enum class StartResult {
        Listening,      // the service is ours
        AlreadyRunning, // another KIRO serves it; this one leaves its socket alone
        Failed,         // no safe place or the socket could not be made
    };

    explicit LinkServer(QObject* parent = nullptr);
    ~LinkServer() override;

    // Starts serving the service (serviceForProgram() of the program file);
    // errorString() says why when the result is not Listening, in words the
    // window can show in its status bar.
    StartResult start(const QString& service);
    void stop();
    bool isListening() const;
    QString service() const { return m_service; }
    QString socketPath() const { return m_socketPath; }
    QString errorString() const { return m_error; }

    // How long a client may take to send its whole request.
    void setRequestTimeoutMs(int ms) { m_requestTimeoutMs = ms; }
    int requestTimeoutMs() const { return m_requestTimeoutMs; }

    int openConversations() const { return m_conversations; }

Q_SIGNALS:
    // An acknowledged poke on the link's topic and item, in arrival order,
    // one emission per poke; the stand-in of the old program's private
    // message (WM_USER + 1) that made the product after the poke returned.
    void poked(const kiro::link::Poke& poke);

private:
    friend class Conversation;
    void acceptConnections();
    void conversationEnded();
    void deliver(const Poke& poke);

    QLocalServer* m_server = nullptr;
    QString m_service;
    QString m_socketPath;
    QString m_error;
    int m_requestTimeoutMs = kRequestTimeoutMs;
    int m_conversations = 0;
};

} // namespace kiro::link

Q_DECLARE_METATYPE(kiro::link::Poke)
