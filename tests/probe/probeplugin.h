#ifndef PROBEPLUGIN_H
#define PROBEPLUGIN_H

#include "vexoplugininterface.h"

#include <QFile>
#include <QJsonArray>
#include <QPointer>

class QLocalServer;
class QThread;

// Test-only plug-in. Reads "<its file name without .so>.probe.json" beside itself:
//   moduleId, objectName, buildNum, sent, received, log (JSON-lines file),
//   mainWidget (bool), ownThread (bool), controlSocket (local socket name),
//   requester (bool: registers as a requester and logs "__requester" {"sender"}),
//   actions: [{"on": event, "fromModule": m, "delayMs": n,
//              "send": {"module","event","payload"} | "quit": true}]
// It records every event it receives and can send any event under any module name,
// scripted or through the control socket (one JSON object per line).
class ProbePlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    ProbePlugin();
    ~ProbePlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override;
    QString displayName() override { return m_displayName; }
    QString moduleId() override { return m_moduleId; }
    QStringList sentEvents() override { return m_sent; }
    QStringList receivedEvents() override { return m_received; }

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private:
    void record(const QJsonObject &line);
    void runAction(const QJsonObject &action);
    void runCommand(const QJsonObject &command);
    void startControlServer(const QString &name);

    QString m_moduleId;
    QString m_displayName;
    QStringList m_sent;
    QStringList m_received;
    QJsonArray m_actions;
    QFile m_log;
    QPointer<QWidget> m_mainWidget;
    bool m_wantsMainWidget = false;
    bool m_requester = false;
    QThread *m_thread = nullptr;
    QLocalServer *m_control = nullptr;
};

#endif // PROBEPLUGIN_H
