/*
 * Joins the desk's form and settings page to the host's event bus and sets up the kiosk server.
 * Incoming events reach pluginSlot(), which looks up a handler in m_dispatch; some handlers call
 * the form directly, others pass through a method here that adds logging, a reply or a follow-up
 * event. Outgoing events leave through send() under this module's name. The constructor loads the
 * settings and starts the server, while the tab, the price list and the first data requests wait
 * for "load_complete".
 */
#include "lapvaneticketplugin.h"

#include "damagedfile.h"
#include "operatornotice.h"
#include "safefile.h"

#include <QJsonArray>
#include <QTcpSocket>
#include <QTextCodec>

namespace {
const QString moduleName = QStringLiteral("ticket_plugin");
const QString eventWriteSysLog = QStringLiteral("write_sys_log");
const QString eventReloadRunsArchive = QStringLiteral("reload_runs_archive");
constexpr int runsArchiveHours = 24;
} // namespace

// The codec pointer is null when Qt has no windows-1251 codec; kiosk answers are then sent as
// UTF-8.
LapvaneTicketPlugin::LapvaneTicketPlugin()
    : m_kioskCodec(QTextCodec::codecForName("windows-1251"))
    , m_objectText(tr("Модуль кассы"))
    , m_moduleId(moduleName)
    , m_displayName(tr("Касса"))
    , m_sent({"current_run_finish_params", "database_racer_checkin", FileWriteReport::event, "finish_run", "insert_hit", "insert_tab",
              "local_request_answer", "print_document", "print_results", "print_run", "read_cars_list",
              "reload_runs_archive", "remote_control_answer", "replace_run_preset", "settings_dialog", "start_run",
              DamagedFile::event, DamagedFile::tornEvent, "local_link_known_devices", OperatorNotice::event, "switch_car", "update_remote_prices", "update_local_client", "update_remote_payments", "write_sys_log"})
    , m_received({"api_key_updated", "cars_list_changed", "client_account_data", "current_tab_changed", "local_request",
                  "new_run_started", "next_run_info", "online_service_status", "payments_update_data",
                  "preparation_cleared", "query_racer_from_database", "race_mode", "refresh_run_info",
                  "refresh_run_results", "remote_control_data", "request_queue_start", "run_closed",
                  "runs_archive_list", "send_settings_dialogs", "timing_params", "track_id_updated",
                  "transponder_hit", "server_status", "local_client_data", "local_link_closed"})
{
    buildNum = buildNumber;
    setObjectName(m_objectText);

    // Set before the settings are loaded, because the form reaches the bus through this pointer;
    // the destructor clears it again.
    m_form.plugin = this;
    m_settingsPage.setPricesModel(m_form.pricesModel());
    // The loading state covers loadValues() and lasts until onLoadComplete() ends it.
    m_settingsPage.setLoading(true);
    m_settingsPage.loadValues();
    m_form.priceSettingsChanged();

    // Connected only after loadValues(), so a settingsUpdated raised by that first load does not
    // reach the form; the direct call to priceSettingsChanged() above brings it up to date
    // instead.
    connect(&m_settingsPage, &SettingsPage::settingsUpdated, &m_form, &TicketPluginForm::loadSettings);
    connect(&m_kioskServer, &QTcpServer::newConnection, this, &LapvaneTicketPlugin::newLocalConnection);
    m_kioskGate.watch(&m_kioskServer);
    // Idle connections of other hosts must not keep a kiosk out: a full port closes the oldest
    // connection on which no ticket was found, and known kiosks have room above the cap.
    m_kioskGate.setGivingWay(true);
    // abort() closes at once and discards unsent bytes. The disconnected signal it raises runs the
    // clean-up connected in newLocalConnection(), so nothing is taken off the lists here.
    connect(&m_kioskGate, &ClientGate::givingWay, this, [](QObject *connection) {
        if (auto *socket = qobject_cast<QTcpSocket *>(connection))
            socket->abort();
    });
    refreshKnownKiosks();
    m_kioskClock.start();
    // A quarter of the limit: with 120000 ms the check runs every 30000 ms, so a silent connection
    // is closed roughly 120 to 150 seconds after its last data.
    m_kioskIdleTimer.setInterval(int(m_kioskIdleMs / 4));
    connect(&m_kioskIdleTimer, &QTimer::timeout, this, &LapvaneTicketPlugin::closeIdleKiosks);
    m_kioskIdleTimer.start();
    // Listening starts after the gate, the known addresses and the clock are ready, since
    // accepting a connection uses all three.
    m_kioskServer.listen(QHostAddress::AnyIPv4, kioskPort);

    TicketPluginForm *f = &m_form;
    // Both helpers turn a member function into a Handler, one bound to this object and one to the
    // form. The raw pointers they capture stay valid because m_dispatch is a member too, declared
    // after m_form and so destroyed before it.
    auto self = [this](void (LapvaneTicketPlugin::*m)(const QJsonObject &)) -> Handler {
        return [this, m](const QJsonObject &p) { (this->*m)(p); };
    };
    auto form = [f](void (TicketPluginForm::*m)(const QJsonObject &)) -> Handler {
        return [f, m](const QJsonObject &p) { (f->*m)(p); };
    };
    // The first entry with a matching name wins, so a second entry for the same event would never
    // run. The lambdas that unpack a single field choose what a missing one means: no "nextRunNum"
    // gives run 1, no "dayBeginTime" gives 0.
    m_dispatch = {
        {"load_complete", self(&LapvaneTicketPlugin::onLoadComplete)},
        {"server_status", self(&LapvaneTicketPlugin::onServerStatus)},
        {"send_settings_dialogs", self(&LapvaneTicketPlugin::onSendSettingsDialogs)},
        {"cars_list_changed", self(&LapvaneTicketPlugin::onCarsListChanged)},
        {"track_id_updated", form(&TicketPluginForm::trackIdUpdated)},
        {"remote_control_data", self(&LapvaneTicketPlugin::onRemoteControlData)},
        {"new_run_started", form(&TicketPluginForm::newRunStarted)},
        {"refresh_run_info", form(&TicketPluginForm::refreshRunInfo)},
        {"refresh_run_results", form(&TicketPluginForm::refreshRunResults)},
        {"run_closed", form(&TicketPluginForm::runClosed)},
        {"run_saved_to_db", self(&LapvaneTicketPlugin::onRunSavedToDb)},
        {"runs_archive_list", form(&TicketPluginForm::setRunsArchive)},
        {"preparation_cleared", [f](const QJsonObject &p) { f->preparationCleared(p.value(QStringLiteral("clearList")).toArray()); }},
        {"timing_params", [f](const QJsonObject &p) { f->setDayBeginTime(p.value(QStringLiteral("dayBeginTime")).toInt(0)); }},
        {"next_run_info", [f](const QJsonObject &p) { f->nextRunInfo(p.value(QStringLiteral("nextRunNum")).toInt(1)); }},
        {"local_request", self(&LapvaneTicketPlugin::onLocalRequest)},
        {"local_link_closed", form(&TicketPluginForm::localLinkClosed)},
        {"online_service_status", form(&TicketPluginForm::onlineServiceStatus)},
        {"current_tab_changed", form(&TicketPluginForm::setCurrentTab)},
        {"query_racer_from_database", [f](const QJsonObject &) { f->on_bAddRacerFromDb_clicked(); }},
        {"race_mode", form(&TicketPluginForm::setRaceMode)},
        {"request_queue_start", form(&TicketPluginForm::requestQueueStart)},
        {"local_client_data", form(&TicketPluginForm::localClientData)},
        {"client_account_data", self(&LapvaneTicketPlugin::onClientAccountData)},
        {"api_key_updated", form(&TicketPluginForm::apiKeyUpdated)},
        {"payments_update_data", form(&TicketPluginForm::paymentsUpdateData)},
        {"transponder_hit", form(&TicketPluginForm::transponderHit)},
    };
}

LapvaneTicketPlugin::~LapvaneTicketPlugin()
{
    // Closed first, so that no new connection joins while the present ones are being ended.
    m_kioskServer.close();
    // A socket's disconnected handler takes it off the list: walk a copy.
    const QList<QTcpSocket *> sockets = m_kioskSockets;
    for (QTcpSocket *socket : sockets) {
        // Bytes already written to the socket may still go out before it closes; answers still
        // waiting for their pause in the queue do not.
        socket->disconnectFromHost();
        // A socket with nothing left to send may be unconnected already, and waiting on it would
        // be pointless. The wait blocks, for up to 3000 ms per socket.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(3000);
        socket->close();
        // The disconnected handler may have asked for the deletion already; a second deleteLater()
        // on the same object changes nothing.
        socket->deleteLater();
    }
    // A socket that did not disconnect in time is still listed, so the containers are emptied here
    // and keep no pointer to an object about to be deleted.
    m_kioskSockets.clear();
    m_kioskBuffers.clear();
    m_kioskAnswers.clear();
    m_kioskHeardAt.clear();
    // The form saves the state files as it goes; nothing may reach the bus from now on.
    m_form.plugin = nullptr;
}

void LapvaneTicketPlugin::send(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(moduleName, event, payload);
}

// The sending module is ignored: an event is handled by its name alone, whoever raised it. A name
// without an entry in m_dispatch is dropped silently.
void LapvaneTicketPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    for (const auto &entry : qAsConst(m_dispatch)) {
        if (entry.first == event) {
            entry.second(jsonData);
            return;
        }
    }
}

void LapvaneTicketPlugin::onLoadComplete(const QJsonObject &)
{
    // JSON cannot carry a pointer, so the widget travels as a number holding its address, which
    // has meaning only inside this process. The form remains a member of this object, so the
    // receiver must not delete it.
    send(QStringLiteral("insert_tab"), {{"moduleName", moduleName},
                                        {"index", 0},
                                        {"tabCaption", tr("Касса")},
                                        {"tabWidget", static_cast<qint64>(reinterpret_cast<quintptr>(&m_form))}});
    m_form.publishPriceList();
    m_settingsPage.setLoading(false);
    m_form.busReady();
    send(QStringLiteral("read_cars_list"), QJsonObject());
    send(eventReloadRunsArchive, {{"limitHours", runsArchiveHours}});
}

// A payload without "msg" or "status" reads as an empty status, which counts as not "ok".
void LapvaneTicketPlugin::onServerStatus(const QJsonObject &payload)
{
    const QString status = payload.value(QStringLiteral("msg")).toObject().value(QStringLiteral("status")).toString();
    // The queue goes out once each time the online server comes back.
    if (status == QLatin1String("ok") && status != m_lastServerStatus)
        m_form.runQueueChanged(QString(), false);
    // Stored whatever its value, so that a later return to "ok" is seen as a change: for ok, ok,
    // down, ok the queue goes out on the first and the last.
    m_lastServerStatus = status;
}

void LapvaneTicketPlugin::onSendSettingsDialogs(const QJsonObject &)
{
    // The page goes as an address, like the tab, and stays owned by this object.
    send(QStringLiteral("settings_dialog"),
         {{"moduleName", moduleName},
          {"settingsCaption", tr("Касса")},
          {"settingsPagePtr", static_cast<qint64>(reinterpret_cast<quintptr>(&m_settingsPage))}});
}

void LapvaneTicketPlugin::onCarsListChanged(const QJsonObject &payload)
{
    // The form takes the new list first, so the price list and the pit lane update run with it in
    // place.
    m_form.setCarsList(payload);
    m_form.publishPriceList();
    m_form.updatePitLaneCars();
}

void LapvaneTicketPlugin::onRemoteControlData(const QJsonObject &payload)
{
    send(eventWriteSysLog, {{"logStr", "remote_control_data"}, {"logData", payload}});
    // The request is carried out before "skipAnswer" is looked at: that flag holds back the reply,
    // not the work.
    QJsonObject answer = m_form.processRemoteControlRequest(payload);
    // An empty answer means nothing is sent; the echoed request name alone is no answer.
    const bool empty = answer.isEmpty();
    answer.insert(QStringLiteral("srcRequest"), payload.value(QStringLiteral("request")));
    // "sinkId" goes back unchanged, which ties the answer to the one who asked.
    const QJsonObject envelope{{"req_answ", answer}, {"sinkId", payload.value(QStringLiteral("sinkId"))}};
    if (empty || payload.value(QStringLiteral("skipAnswer")).toBool(false))
        return;
    send(eventWriteSysLog, {{"logStr", "remote_control_answer"}, {"logData", envelope}});
    send(QStringLiteral("remote_control_answer"), envelope);
}

void LapvaneTicketPlugin::onRunSavedToDb(const QJsonObject &)
{
    // The payload is not used; the last 24 hours are requested anew, as at load.
    send(eventReloadRunsArchive, {{"limitHours", runsArchiveHours}});
}

void LapvaneTicketPlugin::onLocalRequest(const QJsonObject &payload)
{
    // Starts as false, so a request the form does not mark as carried out is not logged here. Its
    // answer, a refusal for instance, is still sent below.
    bool carriedOut = false;
    const QJsonObject answer = m_form.processLocalRequest(payload, &carriedOut);
    // Refusals and failed logins are logged by the form, a line a minute per address: a flood of
    // them must not fill the day's log.
    if (carriedOut) {
        // The cashiers' access codes and tokens never reach the system log.
        QJsonObject logged = payload;
        // A copy of the nested object: masking it changes neither the payload nor "logged" until
        // it is put back.
        QJsonObject data = logged.value(QStringLiteral("requestData")).toObject();
        for (const char *secret : {"authCode", "cashierToken"}) {
            if (data.contains(QLatin1String(secret)))
                data.insert(QLatin1String(secret), QStringLiteral("***"));
        }
        // Without this test a request with a missing "requestData", or one that is plain text,
        // would be logged with an empty object the sender never sent.
        if (logged.value(QStringLiteral("requestData")).isObject())
            logged.insert(QStringLiteral("requestData"), data);
        send(eventWriteSysLog, {{"logStr", "local_request"}, {"logData", logged}});
    }
    if (!answer.isEmpty())
        send(QStringLiteral("local_request_answer"), answer);
}

void LapvaneTicketPlugin::onClientAccountData(const QJsonObject &payload)
{
    // The form handles the data before the same payload is passed on unchanged.
    m_form.clientAccountData(payload);
    send(QStringLiteral("update_local_client"), payload);
}
