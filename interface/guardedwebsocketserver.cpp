#include "guardedwebsocketserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {
constexpr int closeGraceMs = 2000;
} // namespace

GuardedWebSocketServer::GuardedWebSocketServer(const QString &serverName, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_name(serverName)
    , m_tcp(new QTcpServer(this))
    , m_ws(new QWebSocketServer(serverName, QWebSocketServer::NonSecureMode, this))
    , m_gate(serverName, limits.maxClients, limits.maxPerAddress)
{
    m_clock.start();
    m_ws->setHandshakeTimeout(limits.handshakeTimeoutMs);
    m_gate.setGivingWay(limits.giveWay);
    // Upgraded sockets are taken at once by the owner; this only bounds a burst.
    m_ws->setMaxPendingConnections(m_gate.capacity());
    connect(m_tcp, &QTcpServer::newConnection, this, &GuardedWebSocketServer::acceptTcp);
    connect(m_ws, &QWebSocketServer::newConnection, this, &GuardedWebSocketServer::newConnection);
    m_gate.watch(m_tcp);
    connect(&m_gate, &ClientGate::givingWay, this, &GuardedWebSocketServer::closeForRoom);
    if (limits.pingIntervalMs > 0) {
        m_pingTimer = new QTimer(this);
        connect(m_pingTimer, &QTimer::timeout, this, &GuardedWebSocketServer::pingClients);
        m_pingTimer->start(limits.pingIntervalMs);
    }
}

GuardedWebSocketServer::~GuardedWebSocketServer()
{
    // The gate goes before the sockets the WebSocket server still holds: no release reaches it.
    m_ws->disconnect(this);
    m_tcp->close();
}

bool GuardedWebSocketServer::listen(const QHostAddress &address, quint16 port)
{
    return m_tcp->listen(address, port);
}

bool GuardedWebSocketServer::isListening() const
{
    return m_tcp->isListening();
}

quint16 GuardedWebSocketServer::serverPort() const
{
    return m_tcp->serverPort();
}

QString GuardedWebSocketServer::errorString() const
{
    return m_tcp->errorString();
}

void GuardedWebSocketServer::close()
{
    m_tcp->close();
}

void GuardedWebSocketServer::acceptTcp()
{
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (!m_gate.admit(socket, peer)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The place goes with the TCP socket while it handshakes and with its QWebSocket
        // afterwards (the upgraded socket is not destroyed with it: see nextPendingConnection).
        // The WebSocket server's own time-out does not cover sockets handed to it: one still
        // handshaking when the time is up is closed here.
        m_handshaking.insert(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_handshaking.remove(socket); });
        QTimer::singleShot(m_limits.handshakeTimeoutMs, socket, [this, socket] {
            if (m_handshaking.contains(socket)) {
                LogSummary::Line line;
                if (m_handshakeLog.pass(socket->peerAddress().toString(), m_clock.elapsed(), &line))
                    qWarning("%s: closed %s: no WebSocket upgrade within %d ms", qPrintable(m_name),
                             qPrintable(line.text()), m_limits.handshakeTimeoutMs);
                socket->abort();
                socket->deleteLater();
            }
        });
        m_ws->handleConnection(socket);
    }
}

void GuardedWebSocketServer::closeForRoom(QObject *connection)
{
    auto *tcp = qobject_cast<QTcpSocket *>(connection);
    if (tcp && m_handshaking.contains(tcp)) {
        tcp->abort();
        tcp->deleteLater();
        return;
    }
    auto *client = qobject_cast<QWebSocket *>(connection);
    if (!client)
        return;
    // 1013: try again later. A peer that does not take the close frame is cut off shortly.
    client->close(QWebSocketProtocol::CloseCode(1013), QStringLiteral("room for another client"));
    QTimer::singleShot(closeGraceMs, client, [client] { client->abort(); });
}

void GuardedWebSocketServer::keep(QWebSocket *client)
{
    m_gate.keep(client);
}

bool GuardedWebSocketServer::hasPendingConnections() const
{
    return m_ws->hasPendingConnections();
}

QWebSocket *GuardedWebSocketServer::nextPendingConnection()
{
    QWebSocket *client = m_ws->nextPendingConnection();
    if (!client)
        return nullptr;
    // Its TCP socket is the handshaking one with the same peer address and port. The
    // QWebSocket takes the place over; the TCP socket stays a child of the servers here,
    // so it goes when its QWebSocket goes (a place held by a gone client locked its address
    // out for good).
    for (auto it = m_handshaking.begin(); it != m_handshaking.end(); ++it) {
        QTcpSocket *tcp = *it;
        if (tcp->peerPort() != client->peerPort() || !tcp->peerAddress().isEqual(client->peerAddress()))
            continue;
        m_handshaking.erase(it);
        m_gate.handOver(tcp, client);
        const QPointer<QTcpSocket> guarded(tcp);
        connect(client, &QObject::destroyed, this, [guarded] {
            if (guarded)
                guarded->deleteLater();
        });
        break;
    }
    watchClient(client);
    return client;
}

void GuardedWebSocketServer::watchClient(QWebSocket *client)
{
    m_clients.removeAll(QPointer<QWebSocket>());
    m_clients.append(client);
    connect(client, &QWebSocket::pong, this, [this, client] { m_pingSince.remove(client); });
    connect(client, &QObject::destroyed, this, [this, client] { m_pingSince.remove(client); });
}

void GuardedWebSocketServer::pingClients()
{
    const qint64 now = m_clock.elapsed();
    QList<QPointer<QWebSocket>> alive;
    for (const QPointer<QWebSocket> &client : qAsConst(m_clients)) {
        if (client && client->state() != QAbstractSocket::UnconnectedState)
            alive.append(client);
    }
    m_clients = alive;
    for (const QPointer<QWebSocket> &client : alive) {
        if (!client)
            continue;
        // Timed from the oldest unanswered ping, not from the connection: with pings further
        // apart than the time-out a client would be dropped before it had been asked at all.
        const auto since = m_pingSince.constFind(client.data());
        if (since != m_pingSince.constEnd() && now - since.value() > m_limits.pongTimeoutMs) {
            LogSummary::Line line;
            if (m_pongLog.pass(client->peerAddress().toString(), now, &line))
                qWarning("%s: dropped %s: no ping answered for %lld ms", qPrintable(m_name), qPrintable(line.text()),
                         now - since.value());
            m_pingSince.remove(client.data());
            client->abort();
            continue;
        }
        client->ping();
        if (!m_pingSince.contains(client.data()))
            m_pingSince.insert(client.data(), now);
    }
}
