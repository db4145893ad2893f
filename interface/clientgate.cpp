#include "clientgate.h"

#include <QTcpServer>
#include <QTimer>

namespace {
constexpr int resumeAcceptMs = 250;
} // namespace

ClientGate::ClientGate(const QString &name, int maxClients, int maxPerAddress, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_maxClients(maxClients)
    , m_maxPerAddress(qMax(1, qMin(maxPerAddress, maxClients)))
    , m_machineRoom(m_maxPerAddress)
{
    m_clock.start();
}

QHostAddress ClientGate::plain(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

bool ClientGate::isMachineOwn(const QHostAddress &address)
{
    const QHostAddress p = plain(address);
    return p == QHostAddress(QHostAddress::LocalHost) || p == QHostAddress(QHostAddress::LocalHostIPv6);
}

void ClientGate::setMachineRoom(int places)
{
    m_machineRoom = qMax(0, places);
}

int ClientGate::countFrom(const QHostAddress &peer) const
{
    return m_perAddress.value(plain(peer));
}

int ClientGate::limitFor(const QHostAddress &peer) const
{
    return isMachineOwn(peer) ? capacity() : m_maxClients;
}

bool ClientGate::hasRoomFor(const QHostAddress &peer) const
{
    return m_total < limitFor(peer) && countFrom(peer) < m_maxPerAddress;
}

void ClientGate::take(const QHostAddress &peer)
{
    ++m_total;
    ++m_perAddress[plain(peer)];
}

void ClientGate::release(const QHostAddress &peer)
{
    const QHostAddress key = plain(peer);
    auto it = m_perAddress.find(key);
    if (it == m_perAddress.end())
        return;
    --m_total;
    if (--it.value() <= 0)
        m_perAddress.erase(it);
}

bool ClientGate::tryTake(const QHostAddress &peer)
{
    const QHostAddress key = plain(peer);
    if (!hasRoomFor(key)) {
        logRefusal(key);
        return false;
    }
    take(key);
    return true;
}

void ClientGate::place(QObject *connection, const QHostAddress &peer)
{
    take(peer);
    Place p;
    p.address = peer;
    p.since = m_clock.elapsed();
    p.order = m_nextOrder++;
    m_places.insert(connection, p);
    // The peer address is gone from a socket by the time it is destroyed: the place keeps it.
    connect(connection, &QObject::destroyed, this, [this, connection] { releasePlaceOf(connection); });
}

void ClientGate::releasePlaceOf(QObject *connection)
{
    // Once per place: a connection that gave way or was handed over holds none by its end.
    const auto it = m_places.find(connection);
    if (it == m_places.end())
        return;
    const QHostAddress address = it->address;
    m_places.erase(it);
    release(address);
}

bool ClientGate::admit(QObject *connection, const QHostAddress &peer)
{
    const QHostAddress key = plain(peer);
    if (hasRoomFor(key)) {
        place(connection, key);
        return true;
    }
    QObject *giving = m_givingWay && countFrom(key) < m_maxPerAddress ? placeToGive(key) : nullptr;
    if (!giving) {
        logRefusal(key);
        return false;
    }
    const Place gone = m_places.value(giving);
    releasePlaceOf(giving);
    logGivingWay(gone, key);
    place(connection, key);
    Q_EMIT givingWay(giving);
    return true;
}

QObject *ClientGate::placeToGive(const QHostAddress &newcomer) const
{
    // Strictly more than the newcomer's address would hold: two addresses never take a place
    // back and forth, and an address holding one place is never pushed out by a new one.
    const int newcomerWouldHold = countFrom(newcomer) + 1;
    QObject *chosen = nullptr;
    int chosenHeld = 0;
    quint64 chosenOrder = 0;
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
        const Place &p = it.value();
        if (p.kept || isMachineOwn(p.address))
            continue;
        const int held = m_perAddress.value(p.address);
        if (held <= newcomerWouldHold)
            continue;
        if (!chosen || held > chosenHeld || (held == chosenHeld && p.order < chosenOrder)) {
            chosen = it.key();
            chosenHeld = held;
            chosenOrder = p.order;
        }
    }
    return chosen;
}

void ClientGate::keep(QObject *connection)
{
    const auto it = m_places.find(connection);
    if (it != m_places.end())
        it->kept = true;
}

void ClientGate::handOver(QObject *from, QObject *to)
{
    const auto it = m_places.find(from);
    if (it == m_places.end() || !to)
        return;
    const Place p = it.value();
    m_places.erase(it);
    m_places.insert(to, p);
    connect(to, &QObject::destroyed, this, [this, to] { releasePlaceOf(to); });
}

void ClientGate::logRefusal(const QHostAddress &peer)
{
    int heldBack = 0;
    if (!m_refusalLog.pass(peer.toString(), m_clock.elapsed(), &heldBack))
        return;
    const int refused = heldBack + 1;
    const int limit = limitFor(peer);
    if (m_total < limit)
        qWarning("%s: refused %d connection(s) from %s: it holds its share of %d places", qPrintable(m_name),
                 refused, qPrintable(peer.toString()), m_maxPerAddress);
    else
        qWarning("%s: refused %d connection(s) from %s: all %d places are taken", qPrintable(m_name), refused,
                 qPrintable(peer.toString()), limit);
}

void ClientGate::logGivingWay(const Place &gone, const QHostAddress &newcomer)
{
    int heldBack = 0;
    if (!m_givingWayLog.pass(gone.address.toString(), m_clock.elapsed(), &heldBack))
        return;
    qWarning("%s: all %d places taken: closed %d connection(s) of %s, the address holding the most, for newer "
             "clients (the last had held its place %lld s, closed for %s)",
             qPrintable(m_name), limitFor(newcomer), heldBack + 1, qPrintable(gone.address.toString()),
             (m_clock.elapsed() - gone.since) / 1000, qPrintable(newcomer.toString()));
}

void ClientGate::watch(QTcpServer *server)
{
    connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError error) {
        qWarning("%s: accepting failed (%d, %s); trying again shortly", qPrintable(m_name), int(error),
                 qPrintable(server->errorString()));
        QTimer::singleShot(resumeAcceptMs, server, [server] { server->resumeAccepting(); });
    });
}
