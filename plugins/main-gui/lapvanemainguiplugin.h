#ifndef LAPVANEMAINGUIPLUGIN_H
#define LAPVANEMAINGUIPLUGIN_H

#include "vexoplugininterface.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>

#include <functional>

class MainWindow;

// The main-GUI plug-in: owns the main window and is its only link to the bus.
class LapvaneMainGUIPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneMainGUIPlugin();
    ~LapvaneMainGUIPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override;
    QString displayName() override { return m_displayName; }
    QString moduleId() override { return m_moduleId; }
    QStringList sentEvents() override { return m_sent; }
    QStringList receivedEvents() override { return m_received; }

    MainWindow *window() const { return m_window; }
    bool isClosing() const { return closing; }
    // An event for the database plug-in alone (the administrator's login carries the password).
    // Until the database plug-in has been heard from, the event waits for it.
    void sendToDatabase(const QString &event, const QJsonObject &payload);

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

Q_SIGNALS:
    // Connected to the database plug-in only.
    void databaseSignal(QString module, QString event, QJsonObject jsonData);

private:
    void onLoadComplete(const QString &module, const QJsonObject &payload);
    void onIsClosing(const QString &module, const QJsonObject &payload);
    void onRunsArchiveUpdate(const QString &module, const QJsonObject &payload);
    void onStartlightPresent(const QString &module, const QJsonObject &payload);

    void learnDatabase();

    bool closing = false;
    QPointer<VexoPluginInterface> m_database;
    QList<QPair<QString, QJsonObject>> m_waitingForDatabase;
    MainWindow *m_window = nullptr;
    QString m_moduleId;
    QString m_displayName;
    QStringList m_received;
    QStringList m_sent;
    QHash<QString, std::function<void(const QString &, const QJsonObject &)>> handlers;
};

#endif // LAPVANEMAINGUIPLUGIN_H
