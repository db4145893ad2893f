#ifndef LAPVANERACEPLUGIN_H
#define LAPVANERACEPLUGIN_H

#include "requesterregistry.h"
#include "vexoplugininterface.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <functional>

#include "racemanagerform.h"

// The race plug-in: opens the race tab for a new or a stored race, hands the bus events of a
// race to the open tab and relays the tab's run requests. One tab at a time.
class LapvaneRacePlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    explicit LapvaneRacePlugin(QObject *parent = nullptr);
    ~LapvaneRacePlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return mDisplayName; }
    QString moduleId() override { return mModuleId; }
    QStringList sentEvents() override { return mSentEvents; }
    QStringList receivedEvents() override { return mReceivedEvents; }

    bool openRaceTab(bool newRace);
    RaceManagerForm *raceForm() const { return mRaceForm; }
    bool tabOpen() const { return mTabOpen; }

public slots:
    void on_closeRace(int raceId);
    void on_raceFormClosed();
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private slots:
    void relayRunPrint(QString module, QString event, QJsonObject payload);

private:
    void send(const QString &event, const QJsonObject &payload);
    void onClicked(const QJsonObject &payload);
    void onLoadComplete();

    bool mTabOpen = false;
    QString mObjectNameText;
    QString mModuleId = QStringLiteral("race_plugin");
    QString mDisplayName;
    QStringList mSentEvents;
    QStringList mReceivedEvents;
    bool mOnlineServiceEnabled = false;
    QJsonObject mTrackData;
    // The main window deletes the tab when it removes it; the guard notices.
    QPointer<RaceManagerForm> mRaceForm;
    qint64 mTabAddress = 0;
    QHash<QString, std::function<void(const QJsonObject &)>> mDispatch;
    // Answers by address (run logs for printing) reach this object only while it lives.
    RequesterRegistration mRegistration;
};

#endif // LAPVANERACEPLUGIN_H
