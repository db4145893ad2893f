#ifndef GUARDEDWEBSOCKETSERVER_H
#define GUARDEDWEBSOCKETSERVER_H

#include "clientgate.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

// A WebSocket server whose places are taken at the TCP accept, before the upgrade: one
// address holds at most its share of connections, handshaking or open, and an upgrade that
// does not complete in time is closed. Every client handed out is pinged; one that answers
// no ping within the pong time-out is dropped. Silence is no fault: a client that only
// listens still answers pings (every WebSocket stack does), so it stays. The machine's own
// clients have room above the cap (ClientGate); with `giveWay` set, a full server closes a
// connection the owner did not keep() to seat a client from an address holding fewer places.
// Used like QWebSocketServer: listen(), then newConnection() and nextPendingConnection().
class GuardedWebSocketServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        int maxClients = 32;
        int maxPerAddress = 8;
        int handshakeTimeoutMs = 10000;
        // 0: no pings from here (the owner pings on its own beat).
        int pingIntervalMs = 15000;
        int pongTimeoutMs = 30000;
        // When full, connections not kept may give way (ClientGate::setGivingWay).
        bool giveWay = false;
    };

    GuardedWebSocketServer(const QString &serverName, const Limits &limits, QObject *parent = nullptr);
    ~GuardedWebSocketServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    bool isListening() const;
    quint16 serverPort() const;
    QString errorString() const;
    void close();

    bool hasPendingConnections() const;
    // The socket has this server's parent-less ownership rules of QWebSocketServer: the
    // caller owns it. It keeps its place until it is destroyed.
    QWebSocket *nextPendingConnection();

    const ClientGate &gate() const { return m_gate; }
    // The client never gives way to a newer one.
    void keep(QWebSocket *client);
    // Devices the owner knows find room above the cap (ClientGate::setKnown).
    void setKnown(const QSet<QHostAddress> &addresses) { m_gate.setKnown(addresses); }
    const Limits &limits() const { return m_limits; }

    // Pings every open client and drops those that left the last ping unanswered too long;
    // called by the ping timer, or by an owner that pings on its own beat.
    void pingClients();

Q_SIGNALS:
    void newConnection();

private:
    void acceptTcp();
    void watchClient(QWebSocket *client);
    void closeForRoom(QObject *connection);

    Limits m_limits;
    QString m_name;
    QTcpServer *m_tcp = nullptr;
    QWebSocketServer *m_ws = nullptr;
    ClientGate m_gate;
    QTimer *m_pingTimer = nullptr;
    QList<QPointer<QWebSocket>> m_clients;
    // TCP connections whose upgrade has not completed yet.
    QSet<QTcpSocket *> m_handshaking;
    // When the oldest ping a client has not answered yet went out.
    QHash<QWebSocket *, qint64> m_pingSince;
    QElapsedTimer m_clock;
    LogSummary m_handshakeLog;
    LogSummary m_pongLog;
};

#endif // GUARDEDWEBSOCKETSERVER_H
