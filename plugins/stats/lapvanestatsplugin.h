/*
 * Declares a plugin whose events arrive as a module, an event name and a JSON payload, with a
 * table that pairs event names with member functions taking the payload alone. It also holds the
 * lists of cars and models and a guarded pointer to the form, readable through the const
 * accessors.
 */
#ifndef LAPVANESTATSPLUGIN_H
#define LAPVANESTATSPLUGIN_H

#include "carentry.h"
#include "vexoplugininterface.h"

#include <QHash>
#include <QPointer>

#include "statsform.h"

// Keeps the track's car list and opens the statistics tab in the main window on request.
class LapvaneStatsPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneStatsPlugin();
    ~LapvaneStatsPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override;
    QStringList sentEvents() override;
    QStringList receivedEvents() override;

    // Null while no form exists and again after it is destroyed, so check the result before use.
    StatsForm *form() const { return statsForm.data(); }
    const QStringList &models() const { return carModels; }
    const CarEntryList &cars() const { return carEntries; }

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;
    void closeStats();

private:
    using Handler = void (LapvaneStatsPlugin::*)(const QJsonObject &);
    void onClicked(const QJsonObject &payload);
    void onCarsListChanged(const QJsonObject &payload);
    void onLoadComplete(const QJsonObject &payload);
    void onTopResultsParams(const QJsonObject &payload);
    void forward(const QString &event, const QJsonObject &payload);
    QJsonObject tabPayload() const;

    // The values are member function pointers, so a call needs an object as well.
    QHash<QString, Handler> handlers;
    QStringList carModels;
    CarEntryList carEntries;
    QPointer<StatsForm> statsForm;
};

#endif // LAPVANESTATSPLUGIN_H
