#ifndef LAPVANESTARTLIGHTPLUGIN_H
#define LAPVANESTARTLIGHTPLUGIN_H

#include "vexoplugininterface.h"

#include <QByteArray>
#include <QHash>
#include <QThread>

class QTimer;
class QUdpSocket;

// The start-light controller at the track: start sequences, hold, lights off, the clock or
// laps to go for its display and its brightness, as 20-byte datagrams to its port 1309.
// The light's status reports come relayed by the decoder link.
class LapvaneStartlightPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneStartlightPlugin();
    ~LapvaneStartlightPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }

    static constexpr quint16 lightPort = 1309;
    static constexpr int resendMs = 300;
    static constexpr int packetSize = 20;

    // One command datagram; data is seven bytes or null. Unfilled data bytes are zero.
    static QByteArray buildPacket(quint8 code, const char *data);
    static QByteArray brightnessPacket(int brightness);
    static QString formatSeconds(int seconds);

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private Q_SLOTS:
    void resendPacket();

private:
    using Handler = void (LapvaneStartlightPlugin::*)(const QJsonObject &payload);

    void onThreadStarted();
    void onThreadFinished();
    void sendCommand(quint8 code, int flags, const char *data);
    void sendText(quint8 code, int flags, const QByteArray &text);
    void sendHold();
    void showSeconds(int seconds);
    void showLaps(int laps);

    void onStatusReport(const QJsonObject &payload);
    void onMakeStartSignals(const QJsonObject &payload);
    void onNewRunStarted(const QJsonObject &payload);
    void onRunFinished(const QJsonObject &payload);
    void onBrightness(const QJsonObject &payload);
    void onClicked(const QJsonObject &payload);
    void onRefreshRunInfo(const QJsonObject &payload);

    const QString moduleName = QStringLiteral("start_lightplugin");
    QStringList eventsSent;
    QStringList eventsReceived;
    QHash<QString, Handler> handlers;

    QThread workerThread;
    QString remoteIp;
    int lightsType = -1;
    int lightsPhase = 0;
    QByteArray lastPacket;
    int expectedFlags = -1;
    QUdpSocket *socket = nullptr;
    QTimer *resendTimer = nullptr;
};

#endif // LAPVANESTARTLIGHTPLUGIN_H
