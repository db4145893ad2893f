/*
 * Runs two WebSocket roles from one worker thread: it fans accepted transponder passings out to
 * the connected clients, and it holds one outgoing SMS-Timing socket per resource id, turning what
 * arrives there into signals. The setters fill plain members that threadStarted reads when it
 * builds the server, timers and sockets, so they have to come before start(). From then on client
 * list, backlog counts and SMS sockets are worked on in that thread without locks. SMS connects,
 * errors, silence and URL changes meet in one shared reconnect timer and one shared watchdog.
 * Destruction stops the thread, and threadFinished then takes everything down.
 */
#include "controlserver.h"

#include "guardedwebsocketserver.h"
#include "lapvaneclock.h"
#include "smstimingsettings.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

// "id" of the passing messages: counts for the whole process, never reset.
int passingCounter = 0;

// Passings and keep-alives share this shape: a keep-alive has 0 for id, decoder and transponder,
// while passing ids start at 1. The time goes out as local time with milliseconds and without a
// UTC offset.
QByteArray feedMessage(int id, int decoder, int transponder, const QDateTime &time)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("track"), 0);
    o.insert(QStringLiteral("decoder"), decoder);
    o.insert(QStringLiteral("transponder"), transponder);
    o.insert(QStringLiteral("time"), time.toLocalTime().toString(Qt::ISODateWithMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// What one unmasked server frame of this payload puts on the wire.
qint64 frameSize(qint64 payload)
{
    // The frame header grows with the payload: 100 bytes count as 102, 126 as 130, and 70000 as
    // 70010. The backlog needs these extra bytes because it is reduced by the bytes reported as
    // written.
    return payload + (payload <= 125 ? 2 : payload <= 0xFFFF ? 4 : 10);
}

} // namespace

ControlServer::ControlServer()
    : m_smsUrl(QString::fromLatin1(SmsTimingSettings::DefaultUrl))
    , m_clientKey(QString::fromLatin1(SmsTimingSettings::DefaultClientKey))
{
    // QThread emits started and finished from the new thread itself, and this object lives there,
    // so both handlers run directly in it. That is why they can create and delete timers and
    // sockets that must stay in one thread.
    moveToThread(&m_thread);
    connect(&m_thread, &QThread::started, this, &ControlServer::threadStarted);
    connect(&m_thread, &QThread::finished, this, &ControlServer::threadFinished);
}

ControlServer::~ControlServer()
{
    // The wait lets threadFinished complete before the members it uses are destroyed; a QThread
    // must not be destroyed while running. If start() was never called, both calls return at once.
    m_thread.quit();
    m_thread.wait();
}

void ControlServer::setOptions(const Options &options)
{
    m_options = options;
}

void ControlServer::setResourceIds(const QList<int> &ids)
{
    // The position in this list is the index of the matching socket, and smsConnected looks the id
    // up by it again on every reconnect, so the list must keep its order and length once the
    // thread runs.
    m_resourceIds = ids;
}

void ControlServer::setSmsTimingClientKey(const QString &key)
{
    m_clientKey = key;
}

void ControlServer::start()
{
    m_thread.start(QThread::InheritPriority);
}

void ControlServer::threadStarted()
{
    // Null places come first so that every index is valid before any socket exists; the code that
    // walks the list skips nulls.
    for (int i = 0; i < m_resourceIds.size(); ++i)
        m_smsSockets.append(nullptr);

    GuardedWebSocketServer::Limits limits;
    limits.maxClients = m_options.maxClients;
    limits.maxPerAddress = m_options.maxClientsPerPeer;
    limits.handshakeTimeoutMs = m_options.handshakeTimeoutMs;
    // Pings go out with the keep-alive (sendKeepAlive).
    limits.pingIntervalMs = 0;
    limits.pongTimeoutMs = m_options.pongTimeoutMs;
    m_server = new GuardedWebSocketServer(serverName(), limits);
    connect(m_server, &GuardedWebSocketServer::newConnection, this, &ControlServer::newWSClientConnected);
    // A failed listen only logs: the SMS-Timing link and the timers below still start.
    if (!m_server->listen(QHostAddress::AnyIPv4, m_options.port))
        qWarning() << "Control websocket: cannot listen on port" << m_options.port << ":"
                   << m_server->errorString();

    m_keepAliveTimer = new QTimer;
    connect(m_keepAliveTimer, &QTimer::timeout, this, &ControlServer::sendKeepAlive);
    m_keepAliveTimer->start(m_options.keepAliveMs);

    m_reconnectTimer = new QTimer;
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(m_options.reconnectMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ControlServer::smsReconnect);
    // Not started here: the watchdog first runs once a subscription connects, since until then
    // there is no session whose silence could matter.
    m_watchdogTimer = new QTimer;
    m_watchdogTimer->setInterval(m_options.watchdogMs);
    connect(m_watchdogTimer, &QTimer::timeout, this, &ControlServer::smsWatchdog);

    for (int i = 0; i < m_resourceIds.size(); ++i) {
        auto *socket = new QWebSocket(QString(), QWebSocketProtocol::Version13);
        socket->setMaxAllowedIncomingMessageSize(m_options.maxSmsMessageSize);
        m_smsSockets[i] = socket;
        // The handlers capture the index and look the socket up on use, so after threadFinished
        // has emptied the list they find null.
        connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                [this, i](QAbstractSocket::SocketError) { smsError(i); });
        connect(socket, &QWebSocket::disconnected, this, &ControlServer::smsDisconnected);
        connect(socket, &QWebSocket::connected, this, [this, i] { smsConnected(i); });
        connect(socket, &QWebSocket::textMessageReceived, this, &ControlServer::smsTimingControlData);
        socket->open(QUrl(m_smsUrl));
    }
}

void ControlServer::threadFinished()
{
    delete m_watchdogTimer;
    m_watchdogTimer = nullptr;
    delete m_reconnectTimer;
    m_reconnectTimer = nullptr;
    delete m_keepAliveTimer;
    m_keepAliveTimer = nullptr;

    const QList<QWebSocket *> clients = m_clients;
    m_clients.clear();
    m_clientBacklog.clear();
    for (QWebSocket *client : clients) {
        // Cutting the signals first keeps close() from reaching removeClient, which would schedule
        // a second deletion of an object deleted two lines down.
        client->disconnect(this);
        client->close(QWebSocketProtocol::CloseCodeNormal, QString());
        delete client;
    }
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    const QList<QWebSocket *> sockets = m_smsSockets;
    m_smsSockets.clear();
    for (QWebSocket *socket : sockets) {
        if (!socket)
            continue;
        // With the signals cut, taking the link down emits no further smsTimingState and asks for
        // no reconnect.
        socket->disconnect(this);
        closeSocket(socket);
        delete socket;
    }
}

// ---- control clients ----

void ControlServer::newWSClientConnected()
{
    while (m_server->hasPendingConnections()) {
        QWebSocket *client = m_server->nextPendingConnection();
        if (!client)
            break;
        client->setMaxAllowedIncomingFrameSize(m_options.maxClientMessageSize);
        client->setMaxAllowedIncomingMessageSize(m_options.maxClientMessageSize);
        m_clients.append(client);
        m_clientBacklog.insert(client, 0);
        connect(client, &QWebSocket::disconnected, this, [this, client] { removeClient(client); });
        connect(client, &QWebSocket::bytesWritten, this,
                [this, client](qint64 bytes) { clientBytesWritten(client, bytes); });
    }
}

void ControlServer::removeClient(QWebSocket *client)
{
    m_clients.removeAll(client);
    m_clientBacklog.remove(client);
    // This can run inside the client's own disconnected signal, so the object has to outlive the
    // call.
    client->deleteLater();
}

void ControlServer::clientBytesWritten(QWebSocket *client, qint64 bytes)
{
    // A lookup with find does not bring back an entry for a client already removed. The floor of
    // zero matters because written bytes may include control frames never added here: with 100
    // waiting and 130 reported the result is 0, not a credit of 30 that would hide later backlog.
    auto it = m_clientBacklog.find(client);
    if (it != m_clientBacklog.end())
        it.value() = qMax<qint64>(0, it.value() - bytes);
}

void ControlServer::sendToClients(const QByteArray &message)
{
    const QString text = QString::fromUtf8(message);
    const qint64 onWire = frameSize(message.size());
    QList<QPointer<QWebSocket>> tooSlow;
    // A copy: a write error while flushing removes its client at once.
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients) {
        if (!m_clients.contains(client))
            continue;
        client->sendTextMessage(text);
        // Counted before the flush, which may report the bytes as written at once. Added
        // afterwards, a 102-byte frame would first be subtracted from 0, stay at 0, and then leave
        // 102 bytes that never go away.
        m_clientBacklog[client] += onWire;
        // Hand it to the kernel now, so the backlog is what the client has not taken and not
        // what waits while this thread is busy with a burst of passings: under load a burst
        // alone made a reading client look stalled, and it was dropped with the stalled one.
        client->flush();
        if (m_clients.contains(client) && m_clientBacklog.value(client) > m_options.maxClientBacklog)
            tooSlow.append(client);
    }
    // Dropped after the loop: aborting removes the client from the list at once.
    for (const QPointer<QWebSocket> &client : qAsConst(tooSlow)) {
        if (!client)
            continue;
        qWarning() << "Control websocket: dropping client" << client->peerAddress().toString()
                   << "that does not take its data," << m_clientBacklog.value(client) << "bytes unsent";
        client->abort();
        // Covers an abort that did not signal disconnected; otherwise the handler has already
        // removed the client.
        if (m_clients.contains(client))
            removeClient(client);
    }
}

void ControlServer::transponderHitReceived(int transponderId, QDateTime passingTimestamp, int laneId)
{
    // A hit the history turns down uses up no id, so the ids clients see run on without gaps. The
    // lane goes out as "decoder"; "track" is fixed at 0.
    if (!m_hitHistory.accept(transponderId, passingTimestamp.toMSecsSinceEpoch(), laneId))
        return;
    ++passingCounter;
    sendToClients(feedMessage(passingCounter, laneId, transponderId, passingTimestamp));
}

void ControlServer::sendKeepAlive()
{
    // A connection that answers nothing holds a place for nobody: the server drops it here.
    m_server->pingClients();
    // It passes through the same backlog check as a passing, so a stalled client is also found
    // while no karts are running.
    sendToClients(feedMessage(0, 0, 0, LapvaneClock::currentDateTime()));
}

// ---- SMS-Timing link ----

QByteArray ControlServer::bcStartMessage(int resourceId) const
{
    QJsonObject o;
    o.insert(QStringLiteral("$type"), QStringLiteral("BcStart"));
    o.insert(QStringLiteral("ClientKey"), m_clientKey);
    o.insert(QStringLiteral("ResourceId"), resourceId);
    // The flags are the strings "true" and "false", not JSON booleans, while ResourceId is a
    // number.
    o.insert(QStringLiteral("Timing"), QStringLiteral("true"));
    o.insert(QStringLiteral("Notifications"), QStringLiteral("true"));
    o.insert(QStringLiteral("Positioning"), QStringLiteral("false"));
    o.insert(QStringLiteral("Resend"), QStringLiteral("true"));
    o.insert(QStringLiteral("Security"), QStringLiteral("THIRD PARTY TV"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void ControlServer::closeSocket(QWebSocket *socket)
{
    // A normal close where there is a session; a socket still connecting is just dropped.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    else
        socket->abort();
}

void ControlServer::emitSmsState()
{
    // One state for the whole link: up while any subscription is up.
    bool connected = false;
    for (QWebSocket *socket : qAsConst(m_smsSockets)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            connected = true;
    }
    // Sent on each call without comparing to the last state, so receivers must accept repeats; one
    // failure can report both an error and a disconnect.
    Q_EMIT smsTimingState(QJsonObject{{QStringLiteral("connected"), connected}});
}

void ControlServer::smsConnected(int index)
{
    QWebSocket *socket = m_smsSockets.value(index);
    if (!socket)
        return;
    emitSmsState();
    socket->sendTextMessage(QString::fromUtf8(bcStartMessage(m_resourceIds.at(index))));
    if (m_watchdogTimer)
        m_watchdogTimer->start();
}

void ControlServer::smsDisconnected()
{
    emitSmsState();
    scheduleReconnect();
}

void ControlServer::smsError(int index)
{
    if (QWebSocket *socket = m_smsSockets.value(index))
        socket->abort();
    emitSmsState();
    scheduleReconnect();
}

void ControlServer::scheduleReconnect()
{
    // A running timer is left alone, so repeated failures cannot push the retry back: with the
    // default 5000 ms, failures at 0 s and 3 s are both retried at 5 s. Before start() the timer
    // is null and nothing happens.
    if (m_reconnectTimer && !m_reconnectTimer->isActive())
        m_reconnectTimer->start();
}

void ControlServer::smsReconnect()
{
    // Only the subscriptions that are down: a connected one keeps its session.
    for (QWebSocket *socket : qAsConst(m_smsSockets)) {
        if (!socket || socket->state() == QAbstractSocket::ConnectedState)
            continue;
        // Sockets still connecting or closing are also dropped and opened afresh, which makes them
        // pick up the current URL.
        socket->abort();
        socket->open(QUrl(m_smsUrl));
    }
}

void ControlServer::smsWatchdog()
{
    // The timer repeats, so it is stopped until the next connect or message starts it again. One
    // timer serves all subscriptions: traffic on any of them holds it off, and when it fires all
    // are closed, including those that are connected.
    m_watchdogTimer->stop();
    for (QWebSocket *socket : qAsConst(m_smsSockets)) {
        if (socket)
            closeSocket(socket);
    }
    scheduleReconnect();
}

void ControlServer::setSmsTimingSocketUrl(QString url)
{
    // Later reconnects read this value. On a running link even an unchanged URL closes every
    // session, and the new ones open when the reconnect timer fires.
    m_smsUrl = url;
    for (QWebSocket *socket : qAsConst(m_smsSockets)) {
        if (socket)
            closeSocket(socket);
    }
    scheduleReconnect();
}

void ControlServer::smsTimingControlData(QString msg)
{
    const QJsonDocument doc = QJsonDocument::fromJson(msg.toUtf8());
    // Broken text and JSON arrays stop here and do not feed the watchdog, so a server sending
    // nothing else still counts as silent; an empty object does count as life.
    if (!doc.isObject())
        return;
    Q_EMIT smsTimingControlMessage(doc.object());
    if (m_watchdogTimer)
        m_watchdogTimer->start();
}
