#ifndef LAPVANEUPDATERPLUGIN_H
#define LAPVANEUPDATERPLUGIN_H

#include "vexoplugininterface.h"

#include <QJsonArray>
#include <QSslConfiguration>
#include <QThread>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Fetches newer plug-ins and translations from the update server into plugins/update,
// where the host installs them at its next start. Every download is checked (TLS always
// verified, optional SHA-256) and lands in "update" only when complete.
class LapvaneUpdaterPlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneUpdaterPlugin();
    ~LapvaneUpdaterPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return QStringList(); }

    static constexpr int checkIntervalMs = 1800000;

    // The base URL when it is usable: https and a path ending in "/updates/"; else empty.
    static QString validBaseUrl(const QString &url);

    // Where the plug-ins and translations live (the application folder); tests point it
    // at a copy. Call it in the plug-in's thread (queued).
    Q_INVOKABLE void setApplicationFolder(const QString &folder);

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;
    void checkForUpdates();
    void requestComplete(QNetworkReply *reply);

private:
    void onThreadStarted();
    void onThreadFinished();
    void readSettings();
    void handleManifest(QNetworkReply *reply);
    void handleDownload(QNetworkReply *reply);
    bool saveDownload(const QString &fileName, const QByteArray &body, const QString &sha256);
    QString pluginsDir() const;
    QString translationsDir() const;

    QJsonArray updateList;
    int pendingDownloads = -1;
    QJsonArray manifest;
    QString baseUrl;
    const QString moduleName = QStringLiteral("updater_plugin");
    QStringList eventsSent;
    QNetworkAccessManager *network = nullptr;
    QTimer *checkTimer = nullptr;
    QThread workerThread;

    QString applicationFolder;
    QSslConfiguration sslConfiguration;
    bool requireSha256 = false;
};

#endif // LAPVANEUPDATERPLUGIN_H
