#ifndef LAPVANEREMOTESERVICEPLUGIN_H
#define LAPVANEREMOTESERVICEPLUGIN_H

#include "outboxqueue.h"
#include "servicerequest.h"
#include "transpondersstatscollector.h"
#include "vexoplugininterface.h"

#include <QDateTime>
#include <QJsonObject>
#include <QVector>
#include <QSettings>
#include <QSslConfiguration>
#include <QThread>

#include <atomic>

class QTimer;
class SettingsPage;

// Links the track to the online service under its API key: business events of the other
// plug-ins become outbox files in "dbjournals", uploaded one at a time; a few requests go
// straight to the service and their answers go to the bus. Lives in a thread of its own.
class LapvaneRemoteServicePlugin : public VexoPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneRemoteServicePlugin();
    ~LapvaneRemoteServicePlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override;
    QString moduleId() override { return moduleName; }
    QStringList sentEvents() override { return eventsSent; }
    QStringList receivedEvents() override { return eventsReceived; }
    // The page of the settings dialog; it lives in the GUI thread.
    SettingsPage *page() const { return settingsPage; }

    static constexpr int defaultRequestTimeoutMs = 30000;
    static constexpr int defaultRetryIntervalMs = 60000;
    // Tests shorten the waits; read when the plug-in's thread starts.
    static std::atomic<int> requestTimeoutMs;
    static std::atomic<int> retryIntervalMs;

    // The base URL when it is usable (https with a host, no query); else empty.
    static QString validBaseUrl(const QString &url);
    // A bare file name: no folder part, not "." or "..".
    static bool isBareName(const QString &name);

public Q_SLOTS:
    void updateApiKey(QString val);
    void retryTimeout();
    void sendTranspondersStats(QJsonObject jsonData);
    void mailSettingsAccepted(QJsonObject ms);
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private:
    using Handler = void (LapvaneRemoteServicePlugin::*)(const QJsonObject &);

    void onThreadStarted();
    void onThreadFinished();
    void readNetworkSettings();
    void protectSettingsFile();

    // Bus handlers.
    void onLoadComplete(const QJsonObject &);
    void onSendSettingsDialogs(const QJsonObject &);
    void onDoUpload(const QJsonObject &);
    void onRunsArchiveUpdate(const QJsonObject &);
    void onCarsChanged(const QJsonObject &);
    void onUpdateRemoteService(const QJsonObject &);
    void onMoveToArchive(const QJsonObject &);
    void onLoadRemoteRace(const QJsonObject &payload);
    void onUpdateRace(const QJsonObject &payload);
    void onRenameRaceCompetitor(const QJsonObject &payload);
    void onRemoveRace(const QJsonObject &payload);
    void onServiceOpsChanged(const QJsonObject &payload);
    void onAddRemoteService(const QJsonObject &payload);
    void onRemoteServiceDelete(const QJsonObject &payload);
    void onUpdatePendingService(const QJsonObject &payload);
    void onUpdateRemotePersonal(const QJsonObject &payload);
    void onUpdateRemotePrices(const QJsonObject &payload);
    void onUpdateRemotePayments(const QJsonObject &payload);
    void onUpdateClientData(const QJsonObject &payload);
    void onTimingParams(const QJsonObject &payload);
    void onUpdateRemoteTopResults(const QJsonObject &payload);

    // Outbox.
    void writeOutboxFile(const QString &prefix, const QString &id, const QString &extension, const QByteArray &document);
    void removeOutboxFiles(const QString &pattern);
    void clearOutbox();
    static QString newId();

    // Service requests.
    void checkApi(const QString &operation);
    void postToService(const QString &path, const QJsonObject &jsonData,
                       const ServiceRequest::AnswerHandler &onAnswer = ServiceRequest::AnswerHandler());
    void loadRemoteRace(const QJsonObject &jsonData);
    void postWithKey(const QString &url, ServiceRequest::Fields fields,
                     const ServiceRequest::AnswerHandler &onAnswer = ServiceRequest::AnswerHandler());
    void startRetry();
    bool outboxAnswer(const ServiceRequest::Answer &answer, const char *what);
    void handleCheckAnswer(const ServiceRequest::Answer &answer);
    void handleUploadAnswer(const ServiceRequest::Answer &answer);
    void handleRemoteRace(const ServiceRequest::Answer &answer);
    void handleServiceData(const ServiceRequest::Answer &answer);
    void uploadOldestFile();
    void deleteAnsweredOutboxFile(const QJsonValue &fileName);
    void deleteUploadedDump(const QJsonValue &fileName);
    void send(const QString &event, const QJsonObject &payload);
    void relistOutbox(qint64 stamp);

    // The outbox listing, oldest first, kept while the folder is unchanged but for our own
    // deletions: a long outbox is not listed again for every file.
    struct OutboxEntry
    {
        QDateTime modified;
        QString name;
    };
    QVector<OutboxEntry> outboxQueue;
    qint64 outboxStamp = -1;
    // Documents a full disk refused, written before the next one.
    OutboxQueue outboxDocuments;

    bool busy = false;
    TranspondersStatsCollector collector;
    QString description;
    SettingsPage *settingsPage = nullptr;
    const QString moduleName = QStringLiteral("remoteservice_plugin");
    QStringList eventsSent;
    QStringList eventsReceived;
    QHash<QString, Handler> handlers;
    QString baseUrl;
    QString appUrl;
    QString uploadUrl;
    QTimer *retryTimer = nullptr;
    ServiceRequest *requests = nullptr;
    QThread workerThread;
    QSettings settings;
    QString apiKey;
    QString trackId;
    QString trackName;
    QJsonObject mailingSettings;
    QSslConfiguration sslConfiguration;
    int timeoutMs = defaultRequestTimeoutMs;
    int retryMs = defaultRetryIntervalMs;
};

#endif // LAPVANEREMOTESERVICEPLUGIN_H
