// Settings accepted on the timing settings page, and the page's place in the settings dialog.
#include "lapvanetimingplugin.h"

#include "operatornotice.h"
#include "settingspage.h"

#include <QMetaObject>

void LapvaneTimingPlugin::connectSettingsPage()
{
    // The page lives in the GUI thread; both reach the plug-in's thread queued.
    connect(settingsPage, &SettingsPage::settingsUpdated, this, &LapvaneTimingPlugin::applySettings,
            Qt::QueuedConnection);
    connect(settingsPage, &SettingsPage::trackConfigsChanged, this, &LapvaneTimingPlugin::takeTrackConfigs,
            Qt::QueuedConnection);
    connect(settingsPage, &SettingsPage::refused, this, [this](const QString &message) {
        send(QLatin1String(OperatorNotice::event), OperatorNotice::payload(message));
    }, Qt::QueuedConnection);
}

void LapvaneTimingPlugin::takeTrackConfigs(const QJsonArray &configs)
{
    trackConfigs = configs;
}

void LapvaneTimingPlugin::applySettings(const QJsonObject &vals)
{
    settingsValues.applyPayload(vals, settings);
    if (vals.contains(QStringLiteral("smsTimingSocketUrl")))
        QMetaObject::invokeMethod(&controlServer, "setSmsTimingSocketUrl", Qt::QueuedConnection,
                                  Q_ARG(QString, settingsValues.smsTimingSocketUrl));

    if (settingsPage) {
        flagCommands.setBindings(settingsPage->bindings());
        TimingSettingsStore::writeBindings(settings, flagCommands.bindings());
    }
    settings.sync();

    // New runs take the configurations accepted now, not the ones read at start.
    if (vals.contains(QStringLiteral("trackConfigs")))
        takeTrackConfigs(vals.value(QStringLiteral("trackConfigs")).toArray());

    const QTime dayBegin = settingsValues.dayBeginTime;
    QJsonObject params{{QStringLiteral("dayBeginTime"), dayBegin.isValid() ? dayBegin.msecsSinceStartOfDay() : 0}};
    if (vals.contains(QStringLiteral("trackConfigs")))
        params.insert(QStringLiteral("trackConfigs"), vals.value(QStringLiteral("trackConfigs")));
    send(QStringLiteral("timing_params"), params);
    send(QStringLiteral("reload_top_results"), QJsonObject());
}

void LapvaneTimingPlugin::onSendSettingsDialogs(const QJsonObject &p)
{
    Q_UNUSED(p)
    if (!settingsPage)
        return;
    // The dialog shows what is in use, never typing left from an earlier cancelled dialog.
    settingsPage->requestReload();
    send(QStringLiteral("settings_dialog"),
         {{QStringLiteral("moduleName"), m_moduleId},
          {QStringLiteral("settingsCaption"), displayName()},
          {QStringLiteral("settingsPagePtr"), qint64(reinterpret_cast<quintptr>(settingsPage))}});
}
