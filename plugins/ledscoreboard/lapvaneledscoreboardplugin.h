#ifndef LAPVANELEDSCOREBOARDPLUGIN_H
#define LAPVANELEDSCOREBOARDPLUGIN_H

#include "clientgate.h"
#include "logthrottle.h"
#include "subnetlist.h"
#include "vexoplugininterface.h"

#include <QElapsedTimer>

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QThread>
#include <QVector>

class AbstractScoreboardController;
class QTimer;
class QUdpSocket;

struct ScoreboardEntry
{
    QString id;
    int type = -1;
    int nodeId = -1;
    int serialNum = -1;
    QHostAddress address;
    quint16 replyPort = 0;
    // Where its announcements came from (0 through the decoder link, which does not say):
    // boards sharing an address are told apart by it.
    quint16 answerPort = 0;
    int aliveCount = 0;
    AbstractScoreboardController *controller = nullptr;
};

// The track's LED boards: learns them from their announcements, hands every run event to
// each board's controller and sends the controllers' commands from UDP port 4309.
class LapvaneLedScoreboardPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneLedScoreboardPlugin();
    ~LapvaneLedScoreboardPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }

    static constexpr quint16 boardsPort = 4309;
    static constexpr int maxBoards = 32;
    // Boards one address (not a relay) may register.
    static constexpr int maxBoardsPerAddress = 4;
    static constexpr int aliveSeconds = 30;
    static constexpr int cycleIntervalMs = 7500;

public Q_SLOTS:
    void processUdpData();
    void procTimeout();
    void sendToScoreboard(QByteArray data, QString scoreboardId);
    void cycleResultsTimeout();
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private:
    using Handler = void (LapvaneLedScoreboardPlugin::*)(const QString &module, const QJsonObject &payload);

    void onWorkerStarted();
    void onWorkerFinished();
    // senderPort: the port the answer came from, 0 when not known (relayed by the decoder link);
    // replyPort: where a board that names no port of its own is answered.
    void handleAnswer(const QString &answer, const QHostAddress &address, quint16 senderPort, quint16 replyPort);
    void passAnswerOn(const QString &answer, const QHostAddress &address, quint16 senderPort);
    ScoreboardEntry *entryFor(const QString &id, const QHostAddress &address, bool *created);
    bool isRelay(const QHostAddress &address) const;
    bool sourceAllowed(const QHostAddress &address);
    void sendState(const QJsonObject &payload);
    void invokeAll(const char *slot, QGenericArgument a = QGenericArgument(), QGenericArgument b = QGenericArgument());

    void onClicked(const QString &module, const QJsonObject &payload);
    void onRefreshRunInfo(const QString &module, const QJsonObject &payload);
    void onNewRunStarted(const QString &module, const QJsonObject &payload);
    void onMakeStartSignals(const QString &module, const QJsonObject &payload);
    void onRefreshRunResults(const QString &module, const QJsonObject &payload);
    void onScoreboardBrightness(const QString &module, const QJsonObject &payload);
    void onScoreboardData(const QString &module, const QJsonObject &payload);
    void onVideoControl(const QString &module, const QJsonObject &payload);

    const QString moduleName = QStringLiteral("ledscoreboard_plugin");
    QStringList eventsSent;
    QStringList eventsReceived;
    QHash<QString, Handler> handlers;

    // With the "noscoreboard" marker the plug-in stays in the loading thread and drops
    // every event, so nothing piles up in a thread that never runs.
    bool inert = false;
    QThread workerThread;
    QUdpSocket *socket = nullptr;
    QTimer *tickTimer = nullptr;
    QTimer *cycleTimer = nullptr;
    int cycleStep = 0;
    QJsonObject lastResults;
    int brightness = 16;
    int brightnessCountdown = 1;
    QVector<ScoreboardEntry> registry; // in order of registration
    // Boards per announcing address, relays not counted.
    ClientGate boardGate{QStringLiteral("ledscoreboard: board registry"), maxBoards, maxBoardsPerAddress};
    QList<SubnetList::Subnet> allowedSources;
    QList<SubnetList::Subnet> relays;
    LogThrottle refusedLog;
    QElapsedTimer clock;
};

#endif // LAPVANELEDSCOREBOARDPLUGIN_H
