/*
 * Declares the object through which a host loads the garage plug-in and exchanges named events
 * with JSON payloads. pluginSlot takes a module, an event and a payload, while the private on...
 * methods take the payload alone, which is the member-pointer type that handlers stores under a
 * string key. The names and event lists are returned as copies of stored fields.
 */
#ifndef LAPVANEGARAGEPLUGIN_H
#define LAPVANEGARAGEPLUGIN_H

#include "garagesettingsform.h"
#include "vexoplugininterface.h"

#include <QHash>
#include <QJsonArray>

class GarageForm;

// The garage plug-in: the garage tab and the garage settings page on the bus. Lives in the GUI
// thread; the maintenance worker inside the tab has a thread of its own.
class LapvaneGaragePlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    static constexpr const char *moduleName = "garage_plugin";

    LapvaneGaragePlugin();
    ~LapvaneGaragePlugin() override;

    QWidget *settingsWidget() override;
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return displayNameText; }
    QString moduleId() override { return module; }
    QStringList sentEvents() override { return sent; }
    QStringList receivedEvents() override { return received; }

    // Null until garageTab is set, so a caller has to check the result.
    GarageForm *garageForm() const { return garageTab; }

public slots:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;
    void closeGarage();

private:
    void send(const QString &event, const QJsonObject &payload);
    void onClicked(const QJsonObject &payload);
    void onCarsListChanged(const QJsonObject &payload);
    void onSendSettingsDialogs(const QJsonObject &payload);
    void onPersonalList(const QJsonObject &payload);
    void onLoadComplete(const QJsonObject &payload);
    void onRunSaved(const QJsonObject &payload);
    void onRemoteControlData(const QJsonObject &payload);
    void onRemoteServiceData(const QJsonObject &payload);
    void onCarComplain(const QJsonObject &payload);

    QJsonArray personalList;
    QString objectNameText;
    QString module;
    QString displayNameText;
    QStringList sent;
    QStringList received;
    GarageForm *garageTab = nullptr;
    // Held by value, so it lives exactly as long as the plug-in and needs its full header above,
    // while GarageForm is only forward declared.
    GarageSettingsForm settingsPage;
    QHash<QString, void (LapvaneGaragePlugin::*)(const QJsonObject &)> handlers;
};

#endif // LAPVANEGARAGEPLUGIN_H
