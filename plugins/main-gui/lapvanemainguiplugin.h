#ifndef LAPVANEMAINGUIPLUGIN_H
#define LAPVANEMAINGUIPLUGIN_H

#include "vexoplugininterface.h"

#include <QHash>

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

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private:
    void onLoadComplete(const QString &module, const QJsonObject &payload);
    void onIsClosing(const QString &module, const QJsonObject &payload);
    void onRunsArchiveUpdate(const QString &module, const QJsonObject &payload);
    void onStartlightPresent(const QString &module, const QJsonObject &payload);

    bool closing = false;
    MainWindow *m_window = nullptr;
    QString m_moduleId;
    QString m_displayName;
    QStringList m_received;
    QStringList m_sent;
    QHash<QString, std::function<void(const QString &, const QJsonObject &)>> handlers;
};

#endif // LAPVANEMAINGUIPLUGIN_H
