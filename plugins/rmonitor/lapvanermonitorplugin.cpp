/*
 * Passes run events from the host program to an RMonitor server that works in a worker thread. The
 * constructor fills the event tables, builds the settings page and reads the stored port and
 * serial name before it starts the worker. The plug-in object itself moves to that thread, so
 * queued events and settings reach the server there. pluginSlot picks a handler by sender module
 * and event name, and the handlers turn JSON fields into server calls, relying on pluginSlot's
 * check that the server exists.
 */
#include "lapvanermonitorplugin.h"

#include "rmonitortcpserver.h"
#include "settingspage.h"

#include <QSettings>

const char *const LapvaneRMonitorPlugin::settingsOrganisation = "ru.marvot42";
const char *const LapvaneRMonitorPlugin::settingsApplication = "rmonitor_plugin";
const char *const LapvaneRMonitorPlugin::keyPort = "rMonitorTCPServer/port";
const char *const LapvaneRMonitorPlugin::keySerialPort = "rMonitorTCPServer/serialPort";

namespace {

const QString guiModule = QStringLiteral("gui_interface");

bool isLive(const QJsonObject &payload)
{
    return !payload.value(QStringLiteral("fromArchive")).toBool(false);
}

// Goes through double, so a fraction is cut off (12.7 gives 12) and an absent or non-numeric field
// gives 0.
int intOf(const QJsonObject &o, const char *key)
{
    return int(o.value(QLatin1String(key)).toDouble());
}

} // namespace

LapvaneRMonitorPlugin::LapvaneRMonitorPlugin()
{
    buildNum = 15;
    setObjectName(tr("R-Monitor plugin"));
    eventsSent = QStringList{QStringLiteral("settings_dialog")};
    // These names repeat the keys of the two handler tables below; keep them in step.
    eventsReceived = QStringList{QStringLiteral("new_run_started"), QStringLiteral("refresh_run_info"),
                                 QStringLiteral("refresh_run_results"), QStringLiteral("clicked"),
                                 QStringLiteral("send_settings_dialogs"), QStringLiteral("update_results_data")};
    guiHandlers = {
        {QStringLiteral("clicked"), &LapvaneRMonitorPlugin::onClicked},
        {QStringLiteral("send_settings_dialogs"), &LapvaneRMonitorPlugin::onSendSettingsDialogs},
    };
    runHandlers = {
        {QStringLiteral("new_run_started"), &LapvaneRMonitorPlugin::onNewRunStarted},
        {QStringLiteral("refresh_run_info"), &LapvaneRMonitorPlugin::onRefreshRunInfo},
        {QStringLiteral("refresh_run_results"), &LapvaneRMonitorPlugin::onRefreshRunResults},
        {QStringLiteral("update_results_data"), &LapvaneRMonitorPlugin::onUpdateResultsData},
    };

    // Built without a parent and before the move: a widget has to stay in the GUI thread, and
    // moveToThread would take children along.
    settingsPage = new SettingsPage;
    QSettings settings{QString::fromLatin1(settingsOrganisation), QString::fromLatin1(settingsApplication)};
    tcpPort = settings.value(QLatin1String(keyPort), 50000).toUInt();
    serialPortName = settings.value(QLatin1String(keySerialPort), QString()).toString();
    settingsPage->tcpPort = quint16(tcpPort);
    settingsPage->comPort = serialPortName;
    settingsPage->fillFields();
    // The receiver's thread is looked up at emission, so after the move below the call is queued
    // to the worker.
    connect(settingsPage, &SettingsPage::settingsUpdated, this, &LapvaneRMonitorPlugin::settingsUpdated);

    workerThread.setObjectName(QStringLiteral("rmonitor"));
    moveToThread(&workerThread);
    connect(&workerThread, &QThread::started, this, &LapvaneRMonitorPlugin::onThreadStarted, Qt::DirectConnection);
    connect(&workerThread, &QThread::finished, this, &LapvaneRMonitorPlugin::onThreadFinished, Qt::DirectConnection);
    workerThread.start(QThread::InheritPriority);
}

LapvaneRMonitorPlugin::~LapvaneRMonitorPlugin()
{
    // Waiting first lets onThreadFinished delete the server in its own thread, and no handler can
    // still be reading settingsPage when it is deleted.
    workerThread.quit();
    workerThread.wait();
    delete settingsPage;
}

QString LapvaneRMonitorPlugin::displayName()
{
    return tr("Сервер R-Monitor");
}

void LapvaneRMonitorPlugin::onThreadStarted()
{
    // Created here so that its sockets and serial port belong to the worker. Its constructor
    // already tries the default port; listenOn then moves to the stored one if it differs.
    server = new RMonitorTCPServer;
    server->listenOn(quint16(tcpPort));
    server->openSerial(serialPortName);
}

void LapvaneRMonitorPlugin::onThreadFinished()
{
    delete server;
    server = nullptr;
}

void LapvaneRMonitorPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    // Every module other than gui_interface uses the run table, so a "clicked" event from
    // elsewhere matches nothing and is ignored.
    const QHash<QString, Handler> &table = module == guiModule ? guiHandlers : runHandlers;
    const auto it = table.constFind(event);
    if (it != table.constEnd() && server)
        (this->*(it.value()))(jsonData);
}

void LapvaneRMonitorPlugin::settingsUpdated(QJsonObject vals)
{
    const QJsonValue port = vals.value(QStringLiteral("tcpPort"));
    if (port.isNull())
        return;
    const quint16 newPort = quint16(port.toInt() & 0xFFFF);
    const QString comPort = vals.value(QStringLiteral("comPort")).toString();
    tcpPort = newPort;
    serialPortName = comPort;
    if (server) {
        // A port already listened on keeps its clients, while the serial port is closed and opened
        // again on each call.
        server->listenOn(newPort);
        server->openSerial(comPort);
    }
    QSettings settings{QString::fromLatin1(settingsOrganisation), QString::fromLatin1(settingsApplication)};
    settings.setValue(QLatin1String(keyPort), uint(newPort));
    settings.setValue(QLatin1String(keySerialPort), comPort);
}

// A clear sends only the two opening records and leaves the competitor tables filled, so a later
// refresh brings them back.
void LapvaneRMonitorPlugin::onClicked(const QJsonObject &payload)
{
    const QString key = payload.value(QStringLiteral("key")).toString();
    if (key == QLatin1String("refreshScoreboard"))
        server->sendAll();
    else if (key == QLatin1String("clearScoreboard"))
        server->sendInit();
}

void LapvaneRMonitorPlugin::onSendSettingsDialogs(const QJsonObject &)
{
    // The page travels as an integer address, which has a meaning only inside this process;
    // ownership stays with the plug-in.
    emit pluginSignal(moduleName, QStringLiteral("settings_dialog"),
                      {{QStringLiteral("moduleName"), moduleName},
                       {QStringLiteral("settingsCaption"), displayName()},
                       {QStringLiteral("settingsPagePtr"), qint64(reinterpret_cast<quintptr>(settingsPage))}});
}

void LapvaneRMonitorPlugin::onNewRunStarted(const QJsonObject &payload)
{
    runId = qint64(payload.value(QStringLiteral("runId")).toDouble());
    server->setRun(intOf(payload, "runNum"), payload.value(QStringLiteral("runName")).toString());
    // Emptied before sending, so clients get the new run's opening records and no competitors of
    // the old run.
    server->clearCompetitors();
    server->sendAll();
}

void LapvaneRMonitorPlugin::onRefreshRunInfo(const QJsonObject &payload)
{
    if (!isLive(payload))
        return;
    runId = qint64(payload.value(QStringLiteral("runId")).toDouble());
    const QString runName = payload.value(QStringLiteral("runName")).toString();
    // A new name calls for the full set of records; otherwise the flag record alone is enough.
    if (runName != server->currentRunName()) {
        server->setRunName(runName);
        server->sendAll();
    }
    server->sendFlag(intOf(payload, "lapsToGo"), intOf(payload, "timeToGo"), intOf(payload, "raceTime"),
                     intOf(payload, "flagStatus"));
}

void LapvaneRMonitorPlugin::onRefreshRunResults(const QJsonObject &payload)
{
    if (!isLive(payload))
        return;
    server->updateResults(payload.value(QStringLiteral("results")).toArray(),
                          payload.value(QStringLiteral("lastPassings")).toArray());
}

void LapvaneRMonitorPlugin::onUpdateResultsData(const QJsonObject &payload)
{
    // Without the field checks an absent name would read as empty and blank the competitor's name.
    if (qint64(payload.value(QStringLiteral("runId")).toDouble()) != runId || !payload.contains(QStringLiteral("name"))
        || !payload.contains(QStringLiteral("num")))
        return;
    server->renameCompetitor(payload.value(QStringLiteral("num")).toString(),
                             payload.value(QStringLiteral("name")).toString());
}
