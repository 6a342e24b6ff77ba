#pragma once

#include "platform/link/LinkProtocol.h"

#include <QString>

namespace kiro::link {

// Hands one request to a KIRO's link service and waits for its answer (see
// LINK-PROTOCOL.md). For programs and tools that have nothing else to do in
// the meantime: it blocks for at most the timeout.
class LinkClient {
public:
    explicit LinkClient(const QString& service);

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    Answer poke(const QString& text, const QString& topic = kTopic, const QString& item = kItem) const;
    Answer execute(const QString& command, const QString& topic = kTopic) const;

    // Any request, bytes as they are (the data may exceed what the server
    // takes: then its refusal is the answer).
    Answer send(const Request& request, const QByteArray& data) const;

private:
    QString m_service;
    int m_timeoutMs = 10000;
};

} // namespace kiro::link
