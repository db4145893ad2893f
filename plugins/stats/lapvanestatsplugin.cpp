/*
 * Shows the statistics form as a tab of the main window and keeps the kart list for it.
 * pluginSlot() picks a handler by event name; the form is made on a show_statistics click if there
 * is none, and its own signals go out under this plug-in's id. load_complete asks for the kart
 * list, and cars_list_changed refills the stored copy whether or not a form is open. Closing gives
 * the form away for deletion, so the next click makes a new one.
 */
#include "lapvanestatsplugin.h"

#include "statsform.h"

#include <QJsonArray>

namespace {

const char *const module = "stats_plugin";
const char *const evInsertTab = "insert_tab";
const char *const evCloseTab = "close_tab";
const char *const evReadCarsList = "read_cars_list";
const char *const evPrintDocument = "print_document";
const char *const evClicked = "clicked";
const char *const evCarsListChanged = "cars_list_changed";
const char *const evTopResultsParams = "top_results_params";
const char *const evLoadComplete = "load_complete";

} // namespace

LapvaneStatsPlugin::LapvaneStatsPlugin()
{
    buildNum = 42;
    setObjectName(tr("Статистика заездов"));
    handlers.insert(QLatin1String(evClicked), &LapvaneStatsPlugin::onClicked);
    handlers.insert(QLatin1String(evCarsListChanged), &LapvaneStatsPlugin::onCarsListChanged);
    handlers.insert(QLatin1String(evLoadComplete), &LapvaneStatsPlugin::onLoadComplete);
    handlers.insert(QLatin1String(evTopResultsParams), &LapvaneStatsPlugin::onTopResultsParams);
}

LapvaneStatsPlugin::~LapvaneStatsPlugin()
{
    // At shutdown the main window hands plug-in tabs back without deleting them.
    delete statsForm.data();
}

QString LapvaneStatsPlugin::displayName()
{
    return tr("Статистика");
}

QString LapvaneStatsPlugin::moduleId()
{
    return QLatin1String(module);
}

QStringList LapvaneStatsPlugin::sentEvents()
{
    return {QLatin1String(evInsertTab), QLatin1String(evCloseTab), QLatin1String(evReadCarsList),
            QLatin1String(evPrintDocument)};
}

QStringList LapvaneStatsPlugin::receivedEvents()
{
    return {QLatin1String(evClicked), QLatin1String(evCarsListChanged), QLatin1String(evTopResultsParams)};
}

void LapvaneStatsPlugin::pluginSlot(QString, QString event, QJsonObject jsonData)
{
    // An event without a handler is ignored.
    const auto handler = handlers.constFind(event);
    if (handler != handlers.constEnd())
        (this->*handler.value())(jsonData);
}

QJsonObject LapvaneStatsPlugin::tabPayload() const
{
    // JSON has no pointer type, so the widget's address travels as an integer. It means something
    // only inside this process and while the form lives.
    return {{QStringLiteral("tabWidget"), qint64(reinterpret_cast<quintptr>(statsForm.data()))},
            {QStringLiteral("moduleName"), QLatin1String(module)}};
}

void LapvaneStatsPlugin::onClicked(const QJsonObject &payload)
{
    if (payload.value(QStringLiteral("key")).toString() != QLatin1String("show_statistics"))
        return;
    // A click while the form exists sends insert_tab again with the same widget, so what the form
    // holds is kept.
    if (!statsForm) {
        statsForm = new StatsForm();
        // The kart list may have come before the form existed, so a new form starts from the
        // stored copy.
        statsForm->setCarsLists(carModels, carEntries);
        connect(statsForm.data(), &StatsForm::closeStats, this, &LapvaneStatsPlugin::closeStats);
        connect(statsForm.data(), &StatsForm::pluginSignal, this, &LapvaneStatsPlugin::forward);
    }
    QJsonObject tab = tabPayload();
    tab.insert(QStringLiteral("tabCaption"), displayName());
    tab.insert(QStringLiteral("index"), 0);
    emit pluginSignal(QLatin1String(module), QLatin1String(evInsertTab), tab);
}

void LapvaneStatsPlugin::onCarsListChanged(const QJsonObject &payload)
{
    // Each event replaces the whole list; a payload without "cars" empties it.
    carModels.clear();
    carEntries.clear();
    const QJsonArray cars = payload.value(QStringLiteral("cars")).toArray();
    for (const QJsonValue &value : cars) {
        const QJsonObject car = value.toObject();
        CarEntry entry;
        entry.id = car.value(QStringLiteral("id")).toInt(0);
        entry.model = car.value(QStringLiteral("name")).toString();
        entry.number = car.value(QStringLiteral("num")).toString();
        // Models are listed once, in the order first met: karts of models A, B, A give two models
        // but three entries.
        if (!carModels.contains(entry.model))
            carModels.append(entry.model);
        carEntries.append(entry);
    }
    if (statsForm)
        statsForm->setCarsLists(carModels, carEntries);
}

void LapvaneStatsPlugin::onLoadComplete(const QJsonObject &)
{
    emit pluginSignal(QLatin1String(module), QLatin1String(evReadCarsList), QJsonObject());
}

void LapvaneStatsPlugin::onTopResultsParams(const QJsonObject &payload)
{
    // These parameters are not stored: they reach only a form that is open now.
    if (statsForm)
        statsForm->setRecordsMinimalTime(payload);
}

void LapvaneStatsPlugin::forward(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(QLatin1String(module), event, payload);
}

void LapvaneStatsPlugin::closeStats()
{
    // The payload must be built before the pointer is cleared, or it would carry address 0.
    // Clearing it then keeps the destructor from deleting a form that now belongs to the main
    // window.
    emit pluginSignal(QLatin1String(module), QLatin1String(evCloseTab), tabPayload());
    // The main window deletes the tab on "close_tab".
    statsForm.clear();
}
