#ifndef LISTENERATTACK_H
#define LISTENERATTACK_H

#include "rawpeer.h"

#include <QByteArray>
#include <QString>
#include <QtTest>

#include <memory>
#include <vector>

// What a listener is and how one of its clients is served: the attacks below are the same for
// every listener, only these facts differ.
struct ListenerProbe
{
    quint16 port = 0;
    bool webSocket = false;
    int maxClients = 0;
    int maxPerAddress = 0;
    // Sent once the connection (and the upgrade) is made; as a text frame on a WebSocket.
    QByteArray request;
    // What a served client receives; empty: the completed upgrade is the service.
    QByteArray expected;
};
Q_DECLARE_METATYPE(ListenerProbe)

namespace ListenerAttack {

inline bool served(const RawPeer &peer, const ListenerProbe &probe)
{
    if (probe.webSocket && !peer.upgraded())
        return false;
    return probe.expected.isEmpty() || peer.received().contains(probe.expected);
}

// Connects from `from` and asks for service; the peer is served or closed within the limit.
inline std::unique_ptr<RawPeer> client(const QString &from, const ListenerProbe &probe, int timeoutMs = 10000)
{
    std::unique_ptr<RawPeer> peer(new RawPeer(from, probe.port));
    if (!QTest::qWaitFor([&] { return peer->isOpen() || peer->hasClosed(); }, timeoutMs))
        return peer;
    if (probe.webSocket) {
        peer->sendUpgrade(probe.port);
        if (!QTest::qWaitFor([&] { return peer->upgraded() || peer->hasClosed(); }, timeoutMs))
            return peer;
    }
    if (!probe.request.isEmpty() && peer->isOpen()) {
        if (probe.webSocket)
            peer->sendText(probe.request);
        else
            peer->write(probe.request);
    }
    const bool settled = QTest::qWaitFor([&] { return served(*peer, probe) || peer->hasClosed(); }, timeoutMs);
    Q_UNUSED(settled)
    return peer;
}

using Peers = std::vector<std::unique_ptr<RawPeer>>;

// As many clients from one address as the listener has places, each asking for service.
inline Peers flood(const QString &from, const ListenerProbe &probe)
{
    Peers peers;
    for (int i = 0; i < probe.maxClients; ++i)
        peers.push_back(client(from, probe, 2000));
    return peers;
}

inline int openCount(const Peers &peers)
{
    int n = 0;
    for (const auto &peer : peers)
        n += peer->isOpen() ? 1 : 0;
    return n;
}

// Waits until the listener is up (its thread may still be opening the port).
inline bool waitForListener(const ListenerProbe &probe)
{
    return QTest::qWaitFor(
        [&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), probe.port);
            const bool up = s.waitForConnected(200);
            s.abort();
            return up;
        },
        10000);
}

} // namespace ListenerAttack

#endif // LISTENERATTACK_H
