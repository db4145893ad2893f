#ifndef LAPVANETICKETPLUGIN_H
#define LAPVANETICKETPLUGIN_H

#include "clientgate.h"
#include "kioskpinchecks.h"
#include "kioskrequestbuffer.h"
#include "logsummary.h"
#include "settingspage.h"
#include "ticketpluginform.h"
#include "vexoplugininterface.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTimer>

#include <functional>

class KioskAnswerQueue;
class QTcpSocket;
class QTextCodec;

// The ticket desk's plug-in object: owns the desk form, its settings page and the kiosk server,
// and hands every bus event to the form.
class LapvaneTicketPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    static constexpr int buildNumber = 122;
    static constexpr quint16 kioskPort = 9183;
    static constexpr int maxKioskConnections = 16;
    static constexpr int maxKioskConnectionsPerAddress = 4;
    static constexpr int kioskAnswerDelayMs = 50;
    // A kiosk waits for each answer before its next request; these leave a wide margin.
    static constexpr int maxKioskUnansweredRequests = 64;
    static constexpr qint64 maxKioskUnsentBytes = 256 * 1024;
    static constexpr qint64 kioskReadChunkBytes = 64 * 1024;
    // A kiosk connection that sends nothing for this long is closed: a kiosk connects again for
    // its next ticket, idle connections of other hosts do not hold the places.
    static constexpr qint64 kioskIdleMs = 2 * 60 * 1000;

    LapvaneTicketPlugin();
    ~LapvaneTicketPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return m_displayName; }
    QString moduleId() override { return m_moduleId; }
    QStringList sentEvents() override { return m_sent; }
    QStringList receivedEvents() override { return m_received; }

    TicketPluginForm *form() { return &m_form; }
    int kioskConnectionCount() const { return m_kioskSockets.size(); }
    // Shorter times for tests: the idle time-out and the grace before a kiosk connection may
    // give way to a newer one.
    void setKioskTimes(qint64 idleMs, qint64 graceMs);
    SettingsPage *settingsPage() { return &m_settingsPage; }

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;
    void newLocalConnection();
    void localDataReceived();

private:
    using Handler = std::function<void(const QJsonObject &payload)>;

    void send(const QString &event, const QJsonObject &payload);

    void onLoadComplete(const QJsonObject &payload);
    void onServerStatus(const QJsonObject &payload);
    void onSendSettingsDialogs(const QJsonObject &payload);
    void onCarsListChanged(const QJsonObject &payload);
    void onRemoteControlData(const QJsonObject &payload);
    void onRunSavedToDb(const QJsonObject &payload);
    void onLocalRequest(const QJsonObject &payload);
    void onClientAccountData(const QJsonObject &payload);
    void reportKioskSeatRefused(const QString &address, const QString &uuid, qint64 nowMs);
    QString answerPinCheck(QTcpSocket *socket, const QString &address, const QString &pin, qint64 nowMs);
    void watchKioskIdle(QTcpSocket *socket);
    void closeIdleKiosks();
    void refreshKnownKiosks();

    QTextCodec *m_kioskCodec = nullptr;
    QTcpServer m_kioskServer;
    ClientGate m_kioskGate{QStringLiteral("ticket desk: kiosk server"), maxKioskConnections, maxKioskConnectionsPerAddress};
    QList<QTcpSocket *> m_kioskSockets;
    QHash<QTcpSocket *, KioskRequestBuffer> m_kioskBuffers;
    QHash<QTcpSocket *, KioskAnswerQueue *> m_kioskAnswers;
    KioskPinChecks m_kioskPins;
    LogSummary m_kioskSeatLog;
    LogSummary m_kioskIdleLog;
    LogSummary m_kioskOverflowLog;
    QElapsedTimer m_kioskClock;
    // When each kiosk connection last sent something (on m_kioskClock).
    QHash<QTcpSocket *, qint64> m_kioskHeardAt;
    QTimer m_kioskIdleTimer;
    qint64 m_kioskIdleMs = kioskIdleMs;
    QString m_objectText;
    QString m_moduleId;
    QString m_displayName;
    QStringList m_sent;
    QStringList m_received;
    SettingsPage m_settingsPage;
    TicketPluginForm m_form;

    QList<QPair<QString, Handler>> m_dispatch;
    QString m_lastServerStatus;
};

#endif // LAPVANETICKETPLUGIN_H
