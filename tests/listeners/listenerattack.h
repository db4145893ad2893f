#ifndef LISTENERATTACK_H
#define LISTENERATTACK_H

#include "rawpeer.h"
#include "testsupport.h"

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

// Where a peer connects from: a loopback address of the test's own namespace, or another host
// of the track's network (decoder-net.sh's second namespace), which reaches the program at its
// address on that network.
struct Host
{
    QString address;
    QString netns;
    QString server() const { return netns.isEmpty() ? QStringLiteral("127.0.0.1") : QStringLiteral("192.168.66.2"); }
};

// Host i (0 to 4) of the track's network other than the program's machine: 192.168.66.11 and
// on, in decoder-net.sh's second namespace.
inline Host trackHost(int i)
{
    // Outside those namespaces the track's addresses are never used: the peer stays on loopback.
    static const bool inside = TestSupport::inTrackNamespaces();
    if (!inside)
        return Host{QStringLiteral("127.0.0.1"), QString()};
    return Host{QStringLiteral("192.168.66.%1").arg(11 + i), qEnvironmentVariable("LAPVANE_DECODER_SIM_NETNS")};
}

inline bool served(const RawPeer &peer, const ListenerProbe &probe)
{
    if (probe.webSocket && !peer.upgraded())
        return false;
    return probe.expected.isEmpty() || peer.received().contains(probe.expected);
}

// Connects from `from` and asks for service; the peer is served or closed within the limit.
inline std::unique_ptr<RawPeer> client(const Host &from, const ListenerProbe &probe, int timeoutMs = 10000)
{
    std::unique_ptr<RawPeer> peer(new RawPeer(from.address, probe.port, from.server(), from.netns));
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

inline std::unique_ptr<RawPeer> client(const QString &from, const ListenerProbe &probe, int timeoutMs = 10000)
{
    return client(Host{from, QString()}, probe, timeoutMs);
}

using Peers = std::vector<std::unique_ptr<RawPeer>>;

// `count` clients from one address, each asking for service.
inline Peers flood(const Host &from, const ListenerProbe &probe, int count, int timeoutMs = 10000)
{
    Peers peers;
    for (int i = 0; i < count; ++i)
        peers.push_back(client(from, probe, timeoutMs));
    return peers;
}

// As many clients from one address as the listener has places.
inline Peers flood(const QString &from, const ListenerProbe &probe)
{
    return flood(Host{from, QString()}, probe, probe.maxClients, 2000);
}

inline int openCount(const Peers &peers)
{
    int n = 0;
    for (const auto &peer : peers)
        n += peer->isOpen() ? 1 : 0;
    return n;
}

// Four other hosts of the track's network take every place (their shares add up to the cap).
// Clients of the machine itself must still be served, each on its first try, as many as their
// own share, with no host's client closed for them; one more from the machine must be refused,
// so their room above the cap stays bounded. Returns what went wrong, empty when nothing did.
inline QString fillFromFourHosts_serveMachineOwn(const ListenerProbe &probe)
{
    if (4 * probe.maxPerAddress != probe.maxClients)
        return QStringLiteral("four shares are not the cap");
    Peers hosts;
    for (int h = 0; h < 4; ++h) {
        for (auto &peer : flood(trackHost(h), probe, probe.maxPerAddress)) {
            if (!served(*peer, probe))
                return QStringLiteral("a client of %1 was not served").arg(trackHost(h).address);
            peer->answerPingsFromNowOn();
            hosts.push_back(std::move(peer));
        }
    }
    if (openCount(hosts) != probe.maxClients)
        return QStringLiteral("the hosts hold %1 places").arg(openCount(hosts));
    Peers own;
    for (int i = 0; i < probe.maxPerAddress; ++i) {
        own.push_back(client(QStringLiteral("127.0.0.1"), probe));
        if (!served(*own.back(), probe) || !own.back()->isOpen())
            return QStringLiteral("the machine's own client %1 was not served: %2")
                .arg(i)
                .arg(QString::fromLatin1(own.back()->received().left(100)));
        own.back()->answerPingsFromNowOn();
    }
    const std::unique_ptr<RawPeer> beyond = client(QStringLiteral("127.0.0.1"), probe);
    if (!QTest::qWaitFor([&] { return beyond->hasClosed(); }, 10000) || served(*beyond, probe))
        return QStringLiteral("a client of the machine beyond its share was served");
    if (openCount(own) != probe.maxPerAddress)
        return QStringLiteral("the machine's own clients: %1 of them still open").arg(openCount(own));
    if (openCount(hosts) != probe.maxClients)
        return QStringLiteral("the hosts' clients: %1 of them still open").arg(openCount(hosts));
    return QString();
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
