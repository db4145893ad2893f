/*
 * Counts connections in total and per address and decides whether another may come in. admit()
 * either records a place tied to the connection's lifetime, frees an older one through
 * placeToGive() when giving way is on, or logs a refusal; take() and release() count without an
 * object. Both ways share m_total, which equals the sum of m_perAddress, while m_places holds only
 * places that belong to an object.
 */
#include "clientgate.h"

#include <QTcpServer>
#include <QTimer>

namespace {
constexpr int resumeAcceptMs = 250;
} // namespace

// The share is kept between 1 and maxClients: with 50 clients, 80 becomes 50 and 0 becomes 1. Both
// extra rooms start at that value.
ClientGate::ClientGate(const QString &name, int maxClients, int maxPerAddress, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_maxClients(maxClients)
    , m_maxPerAddress(qMax(1, qMin(maxPerAddress, maxClients)))
    , m_machineRoom(m_maxPerAddress)
    , m_knownRoom(m_maxPerAddress)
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

void ClientGate::setKnown(const QSet<QHostAddress> &addresses)
{
    m_known.clear();
    for (const QHostAddress &a : addresses)
        m_known.insert(plain(a));
}

int ClientGate::limitFor(const QHostAddress &peer) const
{
    // With 50 clients, a share of 5 and rooms of 5, the limit is 50 for strangers, 55 for known
    // devices and 60 for the machine itself.
    if (isMachineOwn(peer))
        return capacity();
    return isKnown(peer) ? m_maxClients + m_knownRoom : m_maxClients;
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
    // An address without a count leaves m_total alone, so a surplus release cannot part it from
    // the sum of the per-address counts.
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
    // A newcomer whose own share is full is refused outright: closing another host's connection
    // would not bring it under its share.
    QObject *giving = m_givingWay && countFrom(key) < m_maxPerAddress ? placeToGive() : nullptr;
    if (!giving) {
        logRefusal(key);
        return false;
    }
    const Place gone = m_places.value(giving);
    // Freed before the newcomer is placed, so the total stays as it was. The signal comes last,
    // when the counts are settled: if a receiver destroys the connection at once, releasePlaceOf()
    // finds no place and nothing is counted off twice.
    releasePlaceOf(giving);
    logGivingWay(gone, key);
    place(connection, key);
    Q_EMIT givingWay(giving);
    return true;
}

QObject *ClientGate::placeToGive() const
{
    // The oldest, whatever its address: a host keeping one idle connection open from each of
    // many addresses holds nothing for long once people who work there come in. The grace lets
    // a new connection log in before it can be pushed out.
    const qint64 now = m_clock.elapsed();
    QObject *chosen = nullptr;
    quint64 chosenOrder = 0;
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
        const Place &p = it.value();
        // With a grace of 3000 ms, a place taken at 10000 is passed over at 12999 and can be
        // chosen from 13000 on.
        if (p.kept || isMachineOwn(p.address) || now - p.since < m_graceMs)
            continue;
        if (!chosen || p.order < chosenOrder) {
            chosen = it.key();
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
    // The counts stay untouched because the address is the same; age, order and the kept mark move
    // along. With its entry gone, the end of `from` releases nothing.
    m_places.erase(it);
    m_places.insert(to, p);
    connect(to, &QObject::destroyed, this, [this, to] { releasePlaceOf(to); });
}

void ClientGate::logRefusal(const QHostAddress &peer)
{
    LogSummary::Line line;
    if (!m_refusalLog.pass(peer.toString(), m_clock.elapsed(), &line))
        return;
    const int limit = limitFor(peer);
    // Room left in total means the address's share was what refused it; when both are full, the
    // total is reported.
    if (m_total < limit)
        qWarning("%s: refused %s: each holds its share of %d places", qPrintable(m_name), qPrintable(line.text()),
                 m_maxPerAddress);
    else
        qWarning("%s: refused %s: all %d places are taken", qPrintable(m_name), qPrintable(line.text()), limit);
}

void ClientGate::logGivingWay(const Place &gone, const QHostAddress &newcomer)
{
    LogSummary::Line line;
    if (!m_givingWayLog.pass(gone.address.toString(), m_clock.elapsed(), &line))
        return;
    qWarning("%s: all %d places taken: closed %s, each the connection without a login held longest, for newer "
             "clients (the last had held its place %lld s, closed for %s)",
             qPrintable(m_name), limitFor(newcomer), qPrintable(line.text()), (m_clock.elapsed() - gone.since) / 1000,
             qPrintable(newcomer.toString()));
}

void ClientGate::watch(QTcpServer *server)
{
    connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError error) {
        qWarning("%s: accepting failed (%d, %s); trying again shortly", qPrintable(m_name), int(error),
                 qPrintable(server->errorString()));
        // The server is the timer's context, so a server destroyed during the wait is not touched.
        QTimer::singleShot(resumeAcceptMs, server, [server] { server->resumeAccepting(); });
    });
}
