/*
 * Connects the garage tab and its settings page to the rest of the application, which talks in
 * named events with a JSON payload. Incoming events reach pluginSlot, are looked up in handlers
 * and passed on to the tab or the page; outgoing ones leave through pluginSignal together with the
 * module name. The tab works with the schedule model that belongs to the settings page, so the
 * page has to outlive the tab.
 */
#include "lapvanegarageplugin.h"

#include "garageform.h"
#include "operatornotice.h"

namespace {
const QString tabKey = QStringLiteral("show_garage");
}

LapvaneGaragePlugin::LapvaneGaragePlugin()
    : objectNameText(tr("Данные по обслуживанию техники"))
    , module(QLatin1String(moduleName))
    , displayNameText(tr("Гараж"))
    , sent{QStringLiteral("insert_tab"),
           QStringLiteral("close_tab"),
           QStringLiteral("read_cars_list"),
           QStringLiteral("settings_dialog"),
           QStringLiteral("service_ops_changed"),
           QStringLiteral("update_pending_service"),
           QStringLiteral("update_remote_service"),
           QStringLiteral("remote_service_move_to_archive"),
           QStringLiteral("add_remote_service"),
           QStringLiteral("remote_control_answer"),
           QStringLiteral("remote_service_delete"),
           QStringLiteral("update_cars"),
           QLatin1String(OperatorNotice::event)}
    , received{QStringLiteral("car_complain"),       QStringLiteral("clicked"),
               QStringLiteral("cars_list_changed"),  QStringLiteral("personal_list"),
               QStringLiteral("send_settings_dialogs"), QStringLiteral("run_closed"),
               QStringLiteral("run_saved_to_db"),    QStringLiteral("remote_control_data"),
               QStringLiteral("remote_service_data")}
{
    buildNum = 37;
    setObjectName(objectNameText);

    connect(&settingsPage, &GarageSettingsForm::pluginSignal, this, &VexoPluginInterface::pluginSignal);

    garageTab = new GarageForm;
    // The updater emits from its own thread. With this object as the receiver, Qt queues the
    // signal and passes it on in the plugin's thread.
    connect(garageTab->updater(), &GarageUpdater::pluginSignal, this, &VexoPluginInterface::pluginSignal);
    // The tab's signals carry no module name, unlike those of the page and the updater, so they go
    // through send, which adds it.
    connect(garageTab, &GarageForm::addRemoteOperation, this,
            [this](const QJsonObject &operation) { send(QStringLiteral("add_remote_service"), operation); });
    // The tab's delegate and filter get pointers to the page's own model and not copies, so a
    // schedule edited in the settings is the one they read.
    garageTab->maintainanceDelegate()->reglamentModel = settingsPage.reglamentModel();
    garageTab->maintainanceFilter()->reglamentModel = settingsPage.reglamentModel();
    garageTab->maintainanceFilter()->maintainanceModel = garageTab->maintainanceModel();
    connect(garageTab, &GarageForm::closeGarage, this, &LapvaneGaragePlugin::closeGarage);
    connect(garageTab, &GarageForm::pluginSignal, this,
            [this](const QString &event, const QJsonObject &payload) { send(event, payload); });

    // pluginSlot ignores an event that has no entry here. The handlers share one signature, so one
    // that does not need the payload still has to take it.
    handlers = {{QStringLiteral("clicked"), &LapvaneGaragePlugin::onClicked},
                {QStringLiteral("cars_list_changed"), &LapvaneGaragePlugin::onCarsListChanged},
                {QStringLiteral("send_settings_dialogs"), &LapvaneGaragePlugin::onSendSettingsDialogs},
                {QStringLiteral("personal_list"), &LapvaneGaragePlugin::onPersonalList},
                {QStringLiteral("load_complete"), &LapvaneGaragePlugin::onLoadComplete},
                {QStringLiteral("run_saved_to_db"), &LapvaneGaragePlugin::onRunSaved},
                {QStringLiteral("remote_control_data"), &LapvaneGaragePlugin::onRemoteControlData},
                {QStringLiteral("remote_service_data"), &LapvaneGaragePlugin::onRemoteServiceData},
                {QStringLiteral("car_complain"), &LapvaneGaragePlugin::onCarComplain}};
}

LapvaneGaragePlugin::~LapvaneGaragePlugin()
{
    // Deleted in the destructor's body, while the settingsPage member still exists, because the
    // tab's delegate and filter hold pointers to its model.
    delete garageTab;
    garageTab = nullptr;
}

QWidget *LapvaneGaragePlugin::settingsWidget()
{
    // The page is a member of the plugin, so whoever receives this pointer must not delete it.
    return &settingsPage;
}

void LapvaneGaragePlugin::send(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(module, event, payload);
}

void LapvaneGaragePlugin::pluginSlot(QString, QString event, QJsonObject jsonData)
{
    const auto handler = handlers.constFind(event);
    if (handler != handlers.cend())
        (this->*handler.value())(jsonData);
}

void LapvaneGaragePlugin::closeGarage()
{
    // The widget travels as its address in a number, which has a meaning only inside this process.
    // onlyHide asks for the tab to be kept, as onClicked offers the same object again.
    send(QStringLiteral("close_tab"), QJsonObject{{QStringLiteral("tabWidget"), qint64(quintptr(garageTab))},
                                                  {QStringLiteral("moduleName"), module},
                                                  {QStringLiteral("onlyHide"), true}});
}

void LapvaneGaragePlugin::onClicked(const QJsonObject &payload)
{
    // The event comes for other keys as well, so anything but the garage's own key is left alone.
    if (payload.value(QStringLiteral("key")).toString() != tabKey)
        return;
    send(QStringLiteral("insert_tab"), QJsonObject{{QStringLiteral("tabWidget"), qint64(quintptr(garageTab))},
                                                   {QStringLiteral("tabCaption"), displayNameText},
                                                   {QStringLiteral("index"), 0},
                                                   {QStringLiteral("moduleName"), module}});
}

void LapvaneGaragePlugin::onCarsListChanged(const QJsonObject &payload)
{
    // The recount is skipped while the tab is hidden or when the sender sets noStatsUpdate;
    // without that field it runs. The tab's car list and the schedule are refreshed in either
    // case.
    if (garageTab->isVisible() && !payload.value(QStringLiteral("noStatsUpdate")).toBool())
        emit garageTab->reloadGarageStats();
    garageTab->carsListChanged(payload);
    settingsPage.reloadReglamentModel();
}

void LapvaneGaragePlugin::onSendSettingsDialogs(const QJsonObject &)
{
    send(QStringLiteral("settings_dialog"), QJsonObject{{QStringLiteral("moduleName"), module},
                                                        {QStringLiteral("settingsCaption"), displayNameText},
                                                        {QStringLiteral("settingsPagePtr"), qint64(quintptr(settingsWidget()))}});
}

void LapvaneGaragePlugin::onPersonalList(const QJsonObject &payload)
{
    // Kept as well as passed on, so that onLoadComplete can hand it to the tab again. A payload
    // without the list gives an empty array, which replaces the earlier one.
    personalList = payload.value(QStringLiteral("personalList")).toArray();
    garageTab->setPersonalList(personalList);
}

void LapvaneGaragePlugin::onLoadComplete(const QJsonObject &)
{
    send(QStringLiteral("read_cars_list"), QJsonObject{});
    send(QStringLiteral("update_remote_service"), QJsonObject{});
    garageTab->setPersonalList(personalList);
}

void LapvaneGaragePlugin::onRunSaved(const QJsonObject &)
{
    // A saved run adds laps, so the recount is asked for even while the tab is hidden, unlike in
    // onCarsListChanged.
    emit garageTab->reloadGarageStats();
}

void LapvaneGaragePlugin::onRemoteControlData(const QJsonObject &payload)
{
    // A finished service operation takes the same path as remote_service_data and gets no answer
    // from here. Any other message is treated as a switch of a car's availability.
    if (payload.value(QStringLiteral("msg")).toString() == QLatin1String("service_operation_done")) {
        garageTab->remoteServiceData(payload);
        return;
    }
    const QJsonObject reply = garageTab->switchCarAvailability(payload);
    // The switch has already been made at this point; skipAnswer holds back only the answer, as
    // does an empty reply.
    if (reply.isEmpty() || payload.value(QStringLiteral("skipAnswer")).toBool())
        return;
    // The reply's own sinkId goes before that of the request: with 5 in the reply and 3 in the
    // request, 5 is sent; without one in the reply, 3.
    send(QStringLiteral("remote_control_answer"),
         QJsonObject{{QStringLiteral("req_answ"), reply},
                     {QStringLiteral("sinkId"), reply.contains(QStringLiteral("sinkId")) ? reply.value(QStringLiteral("sinkId"))
                                                                                       : payload.value(QStringLiteral("sinkId"))}});
}

void LapvaneGaragePlugin::onRemoteServiceData(const QJsonObject &payload)
{
    garageTab->remoteServiceData(payload);
}

void LapvaneGaragePlugin::onCarComplain(const QJsonObject &payload)
{
    garageTab->carComplain(payload);
}
