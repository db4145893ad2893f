#ifndef SERVERSCOREBOARD_H
#define SERVERSCOREBOARD_H

#include "logsummary.h"
#include "scoreboardstate.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QVector>

class QTimer;
class QWebSocket;
class GuardedWebSocketServer;

// One connected client of the local link server.
struct LocalLinkClient
{
    QString guid;
    bool liveFeed = true;
    QString linkKind;
    QWebSocket *socket = nullptr;
    // Whether the client's address may send desk requests and kind notices.
    bool trusted = false;
    // A cashier has logged in (or checked a token held) on this connection: only such a
    // connection receives the desk's PIN codes.
    bool cashier = false;
};

// The run mirror behind the online results link and the local link, on a thread of its own.
class ServerScoreboard : public QObject
{
    Q_OBJECT
public:
    ServerScoreboard();
    ~ServerScoreboard() override;

    static constexpr int defaultLocalPort = 9180;
    static constexpr int reconnectDelayMs = 5000;
    static constexpr int tokenDelayMs = 2000;
    static constexpr int maxLocalClients = 32;
    // One address (a desk, the timing display) holds at most this many of the places.
    static constexpr int maxLocalClientsPerAddress = 8;
    static constexpr int maxLocalMessageBytes = 64 * 1024;
    static constexpr qint64 maxLocalUnsentBytes = 64 * 1024 * 1024;
    static constexpr int maxOnlineMessageBytes = 1024 * 1024;

    // Encoders; public so that they can be measured and checked on their own.
    QJsonObject encodeState(ScoreboardState &state);
    QByteArray encodeLaps() const;
    QByteArray lapRecordsFromLaps(const QJsonObject &payload);

    // Handlers of the dispatcher.
    void updateRunParams(const QJsonObject &info);
    void updateResults(const QJsonObject &payload);
    void updateComments(const QJsonObject &payload);
    void updateRace(const QJsonObject &payload);
    void updateIntervals(const QJsonObject &payload);

    // Read access for tests and benchmarks (scoreboard thread, or while it is idle).
    const ScoreboardState &state() const { return currentState; }
    const ScoreboardState &changes() const { return pendingChanges; }

Q_SIGNALS:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);

private Q_SLOTS:
    void connectedToServer();
    void disconnectedFromServer();
    void socketError(QAbstractSocket::SocketError err);
    void reconnectTimeout();
    void newClientConnected();
    void clientDisconnected();
    void clientMessageReceived(QString msg);
    void messageReceived(QString msg);

public Q_SLOTS:
    void updateData(QJsonObject jsonData);
    void weatherData(QJsonObject data);

private:
    void startLinks();
    void stopLinks();
    void openOnlineLink();
    bool onlineConnected() const;
    QString fullStateMessage(const QString &guid);
    void sendLocalText(LocalLinkClient *client, const QString &text);
    void sendLocalBinary(LocalLinkClient *client, const QByteArray &data);
    void routeLocalAnswer(const QJsonObject &answer);
    bool sourceAllowed(const QHostAddress &address) const;
    QJsonObject recordToJson(const ScoreRecord &record, bool predictNames) const;

    QThread workerThread;
    QString lastServerMessage;
    QWebSocket *onlineSocket = nullptr;
    QTimer *reconnectTimer = nullptr;
    bool linkStopped = false;
    QMap<int, QString> predictKeys;
    QJsonObject weatherRecord;
    QJsonObject currentRunInfo;
    QMap<int, QString> teamPinCodes;
    ScoreboardState currentState;
    ScoreboardState pendingChanges;
    // Each competitor's record as last made and the results row it was made from.
    struct KeptRecord
    {
        QJsonObject source;
        ScoreRecord record;
        bool race = false;
    };
    QHash<int, KeptRecord> keptRecords;
    // Each car's stints of its last pilot stints report and the records made of them.
    struct KeptStints
    {
        QJsonArray sources;
        QVector<ScoreRecord> records;
    };
    QHash<int, KeptStints> keptStints;
    QString token;
    QString onlineUrl;
    int localPort = defaultLocalPort;
    GuardedWebSocketServer *localServer = nullptr;
    QList<LocalLinkClient *> localClients;
    QList<QPair<QHostAddress, int>> allowedSources;
    // The addresses of the cashiers' devices the desk knows (local_link_known_devices).
    QSet<QHostAddress> knownDevices;
    LogSummary notAllowedLog;
    QElapsedTimer logClock;
};

#endif // SERVERSCOREBOARD_H
