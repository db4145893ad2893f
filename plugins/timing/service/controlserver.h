#ifndef CONTROLSERVER_H
#define CONTROLSERVER_H

#include "hithistory.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

class QTimer;
class QWebSocket;
class GuardedWebSocketServer;

// The timing service's network front, in a thread of its own:
// - the control WebSocket server (port 27309): every passing goes to every client as a small
//   JSON message, with a keep-alive every 5 s; clients are never read;
// - the WebSocket link to the SMS-Timing server: one subscription ("BcStart") per resource id;
//   every JSON object it sends comes out of smsTimingControlMessage, the link state out of
//   smsTimingState.
// Configure it (setOptions, setResourceIds, setSmsTimingClientKey, setSmsTimingSocketUrl) and
// then call start(); afterwards talk to it only through queued calls and signals.
class ControlServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        quint16 port = 27309;
        int keepAliveMs = 5000;
        int watchdogMs = 120000;
        int reconnectMs = 5000;
        int maxClients = 32;
        // One address cannot take every place: 32 idle connections from one host locked out
        // every real client.
        int maxClientsPerPeer = 8;
        // A client that has not answered a ping for this long is dropped (pings go out with
        // the keep-alive; every WebSocket client answers them, listening or not).
        int pongTimeoutMs = 30000;
        // A connection that has not completed its upgrade by then is closed.
        int handshakeTimeoutMs = 10000;
        // A client that does not take its data is dropped once this much waits for it.
        qint64 maxClientBacklog = 1024 * 1024;
        // Clients have nothing to tell us: anything bigger than a small frame closes them.
        quint64 maxClientMessageSize = 4096;
        quint64 maxSmsMessageSize = 4 * 1024 * 1024;
    };

    // No parent: the object moves itself into its own thread.
    ControlServer();
    ~ControlServer() override;

    // Before start() only.
    void setOptions(const Options &options);
    void setResourceIds(const QList<int> &ids);
    void setSmsTimingClientKey(const QString &key);

    void start();

    static QString serverName() { return QStringLiteral("Control websocket"); }

Q_SIGNALS:
    void smsTimingState(QJsonObject data);
    void smsTimingControlMessage(QJsonObject data);

private Q_SLOTS:
    void newWSClientConnected();
    void sendKeepAlive();
    void smsTimingControlData(QString msg);

public Q_SLOTS:
    void transponderHitReceived(int transponderId, QDateTime passingTimestamp, int laneId);
    // Before start() this only stores the URL, so the first connection already uses it.
    void setSmsTimingSocketUrl(QString url);

private:
    void threadStarted();
    void threadFinished();
    void sendToClients(const QByteArray &message);
    void clientBytesWritten(QWebSocket *client, qint64 bytes);
    void removeClient(QWebSocket *client);

    void smsConnected(int index);
    void smsDisconnected();
    void smsError(int index);
    void smsReconnect();
    void smsWatchdog();
    void scheduleReconnect();
    static void closeSocket(QWebSocket *socket);
    void emitSmsState();
    QByteArray bcStartMessage(int resourceId) const;

    HitHistory m_hitHistory;
    QThread m_thread;
    QTimer *m_keepAliveTimer = nullptr;
    GuardedWebSocketServer *m_server = nullptr;
    QList<QWebSocket *> m_clients;
    QList<QWebSocket *> m_smsSockets;
    QString m_smsUrl;
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_watchdogTimer = nullptr;
    QList<int> m_resourceIds;

    Options m_options;
    QString m_clientKey;
    QHash<QWebSocket *, qint64> m_clientBacklog;
};

#endif // CONTROLSERVER_H
