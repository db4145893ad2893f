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
{
    m_clock.start();
}

QHostAddress ClientGate::plain(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

int ClientGate::countFrom(const QHostAddress &peer) const
{
    return m_perAddress.value(plain(peer));
}

bool ClientGate::hasRoomFor(const QHostAddress &peer) const
{
    return m_total < m_maxClients && countFrom(peer) < m_maxPerAddress;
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
        logRefusal(key, m_total < m_maxClients);
        return false;
    }
    take(key);
    return true;
}

bool ClientGate::admit(QObject *connection, const QHostAddress &peer)
{
    const QHostAddress key = plain(peer);
    if (!tryTake(key))
        return false;
    // The peer address is gone from a socket by the time it is destroyed: keep it here.
    connect(connection, &QObject::destroyed, this, [this, key] { release(key); });
    return true;
}

void ClientGate::logRefusal(const QHostAddress &peer, bool addressFull)
{
    int heldBack = 0;
    if (!m_refusalLog.pass(peer.toString(), m_clock.elapsed(), &heldBack))
        return;
    const int refused = heldBack + 1;
    if (addressFull)
        qWarning("%s: refused %d connection(s) from %s: it holds its share of %d places", qPrintable(m_name),
                 refused, qPrintable(peer.toString()), m_maxPerAddress);
    else
        qWarning("%s: refused %d connection(s) from %s: all %d places are taken", qPrintable(m_name), refused,
                 qPrintable(peer.toString()), m_maxClients);
}

void ClientGate::watch(QTcpServer *server)
{
    connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError error) {
        qWarning("%s: accepting failed (%d, %s); trying again shortly", qPrintable(m_name), int(error),
                 qPrintable(server->errorString()));
        QTimer::singleShot(resumeAcceptMs, server, [server] { server->resumeAccepting(); });
    });
}
