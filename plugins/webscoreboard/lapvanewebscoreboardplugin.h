#ifndef LAPVANEWEBSCOREBOARDPLUGIN_H
#define LAPVANEWEBSCOREBOARDPLUGIN_H

#include "serverscoreboard.h"
#include "vexoplugininterface.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QThread>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTimer;
class QUdpSocket;
class ClientGate;
class GuardedWebSocketServer;

// One connected client of the local results server.
struct ResultsClient
{
    QJsonArray dataSet;
    // The fields as compact JSON: clients that ask for the same fields share their frames.
    QByteArray dataSetKey = QByteArrayLiteral("[]");
    QObject *socket = nullptr;
    QJsonObject lastSent;
    // TCP only: the start of a subscription that has not fully arrived yet.
    QByteArray pending;
    // TCP only: whether any subscription has come.
    bool subscribed = false;
};

// Publishes the current run to scoreboard apps on the track's network and feeds the run
// mirror of the online results link and the local link. Lives on a thread of its own.
class LapvaneWebScoreboardPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneWebScoreboardPlugin();
    ~LapvaneWebScoreboardPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return displayNameText; }
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }

    static constexpr quint16 resultsPort = 10309;
    static constexpr quint16 webSocketPort = 10310;
    static constexpr int maxTcpClients = 64;
    static constexpr int maxWebSocketClients = 64;
    // Places one address may hold on each results server.
    static constexpr int maxClientsPerAddress = 16;
    // A TCP client that has sent no subscription by then is closed.
    static constexpr int subscriptionTimeoutMs = 10000;
    static constexpr int maxIncomingBytes = 64 * 1024;
    static constexpr qint64 maxUnsentBytes = 8 * 1024 * 1024;
    static constexpr int weatherPeriodMs = 300000;
    static constexpr int weatherTimeoutMs = 30000;
    static constexpr qint64 maxWeatherReplyBytes = 256 * 1024;

    // Frames of the local results server; they only read the plug-in's state.
    QByteArray buildRefreshFrame(QJsonObject &refreshObject) const;
    QByteArray buildUpdateFrame(const QJsonArray &dataSet, const QJsonObject &lastSent,
                                QJsonObject &webSocketUpdate, QJsonObject &newState);
    QJsonObject buildResultField(const QJsonObject &competitor, const QString &name, int sortMode,
                                 const QJsonObject &leader, const QJsonObject &previous) const;
    static bool sameJsonObject(const QJsonObject &a, const QJsonObject &b);
    static QByteArray frameHeader(const QByteArray &body, const char *kind);

    // Test seams: the state the frames are built from.
    void setLastRunInfo(const QJsonObject &info) { lastRunInfo = info; }
    void setLastResults(const QJsonObject &results) { lastResults = results; }

Q_SIGNALS:
    void updateServerData(QJsonObject data);
    void sendWeatherData(QJsonObject data);

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private Q_SLOTS:
    void startServers();
    void stopServers();
    void acceptTcpClients();
    void readTcpClient();
    void dropTcpClient();
    void acceptWebSocketClients();
    void readWebSocketMessage(const QString &message);
    void dropWebSocketClient();
    void readDiscoveryDatagram();
    void requestWeather();
    void weatherReplyFinished(QNetworkReply *reply);

private:
    using Handler = void (LapvaneWebScoreboardPlugin::*)(const QJsonObject &);
    void onRunInfo(const QJsonObject &payload);
    void onRunResults(const QJsonObject &payload);
    void onCommentsList(const QJsonObject &payload);
    void onIntervalsReport(const QJsonObject &payload);
    void onUpdateRaceInternal(const QJsonObject &payload);
    void onRunUpdated(const QJsonObject &payload);
    void onRemoveCompetitors(const QJsonObject &payload);
    void onRemoveLaps(const QJsonObject &payload);
    void onCommandRemoveFromRun(const QJsonObject &payload);
    void onReplaceCompetitors(const QJsonObject &payload);
    void onNewRunStarted(const QJsonObject &payload);
    void onApiKeyUpdated(const QJsonObject &payload);
    void onRaceMode(const QJsonObject &payload);
    void onRunClosed(const QJsonObject &payload);
    void onRemoteControlAnswer(const QJsonObject &payload);
    void onLocalRequestAnswer(const QJsonObject &payload);
    // The desk's known cashier devices: they find room on a full local link.
    void onLocalLinkKnownDevices(const QJsonObject &payload);

    bool sameRun(const QJsonObject &payload, bool withRunId) const;
    void pushToClients(const QString &kind, QObject *client = nullptr);
    void writeToTcp(QObject *socket, const QByteArray &bytes);
    void sendToWebSocket(QObject *socket, const QString &text);

    QString description;
    QString moduleName;
    QString displayNameText;
    QStringList eventsSent;
    QStringList eventsReceived;
    ServerScoreboard serverScoreboard;
    int totalBestLapTime = 0;
    int totalBestSectors[8] = {};
    QThread *workerThread = nullptr;
    QTcpServer *tcpServer = nullptr;
    QUdpSocket *udpSocket = nullptr;
    GuardedWebSocketServer *webSocketServer = nullptr;
    ClientGate *tcpGate = nullptr;
    QList<ResultsClient> webSocketClients;
    QJsonObject lastResults;
    QJsonObject lastRunInfo;
    QJsonObject lastWeather;
    QNetworkAccessManager *networkManager = nullptr;
    QString weatherUrl;
    QTimer *weatherTimer = nullptr;
    QList<ResultsClient> tcpClients;

    // Rows of the UPDATE frames as last built, per list of fields: a row whose competitor's
    // results row is the same as before (see ResultsRow::sameButClock) is not built again.
    struct CachedRow
    {
        QJsonObject source;
        QJsonObject row;
        bool previousEmpty = false;
    };
    struct RowCache
    {
        int sortMode = -1;
        int totalBestLapTime = -1;
        int totalBestSectors[8] = {};
        bool leaderEmpty = false;
        QHash<QString, CachedRow> rows;
    };
    QHash<QString, RowCache> rowCaches;
};

#endif // LAPVANEWEBSCOREBOARDPLUGIN_H
