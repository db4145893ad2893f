/*
 * Declares a plug-in whose slots and server work in a worker thread while its settings page stays
 * in the thread that created it. Host events enter through pluginSlot and go on through two tables
 * of member-function pointers, one for the GUI module and one for the rest. The RMonitor server
 * they lead to lives only while the worker runs.
 */
#ifndef LAPVANERMONITORPLUGIN_H
#define LAPVANERMONITORPLUGIN_H

#include "vexoplugininterface.h"

#include <QHash>
#include <QThread>

class RMonitorTCPServer;
class SettingsPage;

// Publishes the current run as RMonitor records to TCP clients and a serial line.
class LapvaneRMonitorPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneRMonitorPlugin();
    ~LapvaneRMonitorPlugin() override;

    // Null, because the page is offered through the settings_dialog event instead.
    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }

    SettingsPage *page() const { return settingsPage; }

    static const char *const settingsOrganisation;
    static const char *const settingsApplication;
    static const char *const keyPort;
    static const char *const keySerialPort;

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;
    void settingsUpdated(QJsonObject vals);

private:
    using Handler = void (LapvaneRMonitorPlugin::*)(const QJsonObject &payload);

    void onThreadStarted();
    void onThreadFinished();

    void onClicked(const QJsonObject &payload);
    void onSendSettingsDialogs(const QJsonObject &payload);
    void onNewRunStarted(const QJsonObject &payload);
    void onRefreshRunInfo(const QJsonObject &payload);
    void onRefreshRunResults(const QJsonObject &payload);
    void onUpdateResultsData(const QJsonObject &payload);

    const QString moduleName = QStringLiteral("rmonitor_plugin");
    QStringList eventsSent;
    QStringList eventsReceived;
    QHash<QString, Handler> guiHandlers;
    QHash<QString, Handler> runHandlers;

    // Stays -1 until a run is announced; renames for a different run are ignored.
    qint64 runId = -1;
    uint tcpPort = 50000;
    QString serialPortName;
    SettingsPage *settingsPage = nullptr;
    QThread workerThread;
    // Created, used and deleted in the worker; null before it starts and after it finishes.
    RMonitorTCPServer *server = nullptr;
};

#endif // LAPVANERMONITORPLUGIN_H
