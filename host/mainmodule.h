#ifndef MAINMODULE_H
#define MAINMODULE_H

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVector>

class QPluginLoader;
class VexoPluginInterface;

// The host's own member of the bus: loads the plug-ins, wires them by their declared
// events, sends "load_complete" and unloads them at the end.
class MainModule : public QObject
{
    Q_OBJECT
public:
    MainModule();
    ~MainModule() override;

    QVector<VexoPluginInterface *> plugins;
    QList<QPluginLoader *> loaders;

    void loadPlugins(const QString &pluginsDir, const QStringList &nameFilters, const QString &loadLogPath);
    void wirePlugins();
    void sendLoadComplete();
    void unloadPlugins();

Q_SIGNALS:
    void pluginSendEvent(QString module, QString event, QJsonObject jsonData);

public Q_SLOTS:
    void pluginReceiveEvent(QString module, QString event, QJsonObject jsonData);
};

#endif // MAINMODULE_H
