/*
 * Carries the track's data to an online service: bus events become documents in an outbox folder,
 * which go out one at a time, oldest first. A round runs from checkApi through handleCheckAnswer
 * and uploadOldestFile to handleUploadAnswer, which calls checkApi again until nothing is left to
 * send. The busy flag marks a round under way, and one retry timer resumes after a failure.
 * Queries such as loading a race bypass the outbox. The object lives on its own worker thread,
 * while the settings page stays with the GUI thread.
 */
#include "lapvaneremoteserviceplugin.h"

#include "crashreports.h"
#include "lapvanepaths.h"
#include "safefile.h"
#include "settingspage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>

#include <sys/stat.h>

#ifndef LAPVANE_REMOTE_SERVICE_URL
// A definition from the build takes the place of this default, and a non-empty baseUrl setting
// overrides either one in readNetworkSettings.
#define LAPVANE_REMOTE_SERVICE_URL ""
#endif

// Both values are copied in onThreadStarted, so a change made after the worker thread has started
// does not reach the requests or the retry timer.
std::atomic<int> LapvaneRemoteServicePlugin::requestTimeoutMs{LapvaneRemoteServicePlugin::defaultRequestTimeoutMs};
std::atomic<int> LapvaneRemoteServicePlugin::retryIntervalMs{LapvaneRemoteServicePlugin::defaultRetryIntervalMs};

namespace {

// This text names both the stored setting and the field in requests and events; changing it would
// also lose the key already saved.
const QString keyApiKey = QStringLiteral("apiKey");
const QString keyMailing = QStringLiteral("mailingSettings");
const QString keyScannerCode = QStringLiteral("scannercode");
const QString keyStatus = QStringLiteral("status");
const QString keyErrorCode = QStringLiteral("error_code");
const QString keyFileName = QStringLiteral("fileName");
const QString keyTrackId = QStringLiteral("trackId");
const QString keyTrackName = QStringLiteral("trackName");
const QString keyUrlPrefix = QStringLiteral("urlPrefix");
const QString opArchive = QStringLiteral("archive");
const QString opCars = QStringLiteral("cars");
const QString extWrite = QStringLiteral(".dbwrite");
const QString extUpdate = QStringLiteral(".dbupdate");
const QString invalidApiKey = QStringLiteral("invalid_api_key");
const QString notAllowed = QStringLiteral("operation_not_allowed");
// What counts as an outbox document for listing and clearing. A further extension would also have
// to be added to the check in deleteAnsweredOutboxFile, or its files would never be removed after
// upload.
const QStringList outboxPatterns{QStringLiteral("*.dbwrite"), QStringLiteral("*.dbupdate")};

// A value that is not text gives an empty string; a numeric 12 is not converted to "12".
QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The folder's change time in ns; any file created, renamed or removed in it changes it.
qint64 folderStamp(const QString &path)
{
    struct stat st {};
    // A folder that cannot be read gives -2, which stays distinct from the -1 that
    // deleteAnsweredOutboxFile stores to force a new listing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -2;
    // Seconds and nanoseconds are joined into one number, so 5 s and 20 ns give 5000000020 and two
    // changes within one second can still be told apart.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

LapvaneRemoteServicePlugin::LapvaneRemoteServicePlugin()
    : settings(QStringLiteral("ru.marvot42"), QStringLiteral("remoteservice_plugin"))
{
    buildNum = 79;
    description = tr("Online service link");
    eventsSent = QStringList{QStringLiteral("api_key_updated"),     QStringLiteral("settings_dialog"),
                             QStringLiteral("remote_race_loaded"),  QStringLiteral("track_id_updated"),
                             QStringLiteral("remote_service_data"), QStringLiteral("online_service_status"),
                             QStringLiteral("client_account_data"), QStringLiteral("payments_update_data"),
                             QLatin1String(FileWriteReport::event)};
    handlers = {
        {QStringLiteral("add_remote_service"), &LapvaneRemoteServicePlugin::onAddRemoteService},
        {QStringLiteral("cars_list_changed"), &LapvaneRemoteServicePlugin::onCarsChanged},
        {QStringLiteral("do_upload"), &LapvaneRemoteServicePlugin::onDoUpload},
        {QStringLiteral("load_remote_race"), &LapvaneRemoteServicePlugin::onLoadRemoteRace},
        {QStringLiteral("push_cars_to_remote"), &LapvaneRemoteServicePlugin::onCarsChanged},
        {QStringLiteral("remote_service_delete"), &LapvaneRemoteServicePlugin::onRemoteServiceDelete},
        {QStringLiteral("remote_service_move_to_archive"), &LapvaneRemoteServicePlugin::onMoveToArchive},
        {QStringLiteral("remove_race"), &LapvaneRemoteServicePlugin::onRemoveRace},
        {QStringLiteral("rename_race_competitor"), &LapvaneRemoteServicePlugin::onRenameRaceCompetitor},
        {QStringLiteral("runs_archive_update"), &LapvaneRemoteServicePlugin::onRunsArchiveUpdate},
        {QStringLiteral("service_ops_changed"), &LapvaneRemoteServicePlugin::onServiceOpsChanged},
        {QStringLiteral("timing_params"), &LapvaneRemoteServicePlugin::onTimingParams},
        {QStringLiteral("update_client_data"), &LapvaneRemoteServicePlugin::onUpdateClientData},
        {QStringLiteral("update_pending_service"), &LapvaneRemoteServicePlugin::onUpdatePendingService},
        {QStringLiteral("update_race"), &LapvaneRemoteServicePlugin::onUpdateRace},
        {QStringLiteral("update_remote_payments"), &LapvaneRemoteServicePlugin::onUpdateRemotePayments},
        {QStringLiteral("update_remote_personal"), &LapvaneRemoteServicePlugin::onUpdateRemotePersonal},
        {QStringLiteral("update_remote_prices"), &LapvaneRemoteServicePlugin::onUpdateRemotePrices},
        {QStringLiteral("update_remote_service"), &LapvaneRemoteServicePlugin::onUpdateRemoteService},
        {QStringLiteral("update_remote_top_results"), &LapvaneRemoteServicePlugin::onUpdateRemoteTopResults},
    };
    // Holds the names of the handler table plus send_settings_dialogs, which pluginSlot answers
    // directly. The two lists are kept by hand and must stay in step.
    eventsReceived = QStringList{QStringLiteral("add_remote_service"), QStringLiteral("cars_list_changed"),
                                 QStringLiteral("do_upload"), QStringLiteral("load_remote_race"),
                                 QStringLiteral("push_cars_to_remote"), QStringLiteral("remote_service_delete"),
                                 QStringLiteral("remote_service_move_to_archive"), QStringLiteral("remove_race"),
                                 QStringLiteral("rename_race_competitor"), QStringLiteral("runs_archive_update"),
                                 QStringLiteral("send_settings_dialogs"), QStringLiteral("service_ops_changed"),
                                 QStringLiteral("timing_params"), QStringLiteral("update_client_data"),
                                 QStringLiteral("update_pending_service"), QStringLiteral("update_race"),
                                 QStringLiteral("update_remote_payments"), QStringLiteral("update_remote_personal"),
                                 QStringLiteral("update_remote_prices"), QStringLiteral("update_remote_service"),
                                 QStringLiteral("update_remote_top_results")};

    // Settings are read here, before the thread starts, because the page and the first API check
    // both need them.
    apiKey = settings.value(keyApiKey).toString();
    mailingSettings = QJsonObject::fromVariantMap(settings.value(keyMailing).toMap());
    protectSettingsFile();
    readNetworkSettings();

    // The page belongs to the GUI thread; it reaches this object only by its signals, queued.
    settingsPage = new SettingsPage;
    settingsPage->setModuleName(moduleName);
    // appUrl is never empty, as it has "/app" appended even to an empty base, so the missing base
    // URL is tested here and passed on as an empty string.
    settingsPage->setServiceAccess(baseUrl.isEmpty() ? QString() : appUrl, sslConfiguration, requestTimeoutMs.load());
    settingsPage->setMailingSettings(mailingSettings);
    // These connections pick their kind when the signal is emitted. The page emits on the GUI
    // thread and this object will live on the worker, so the slots run there.
    connect(settingsPage, &SettingsPage::updateApiKey, this, &LapvaneRemoteServicePlugin::updateApiKey);
    connect(settingsPage, &SettingsPage::mailingSettingsAccepted, this, &LapvaneRemoteServicePlugin::mailSettingsAccepted);

    setObjectName(description);
    workerThread.setObjectName(QStringLiteral("remoteservice"));
    // From here on queued calls to this object run on the worker thread. An object with a parent
    // cannot be moved, so the plug-in must be created without one.
    moveToThread(&workerThread);
    // settings is a member and not a child object, so moving the plug-in does not take it along.
    settings.moveToThread(&workerThread);
    // QThread emits started and finished from the new thread itself, so a direct connection runs
    // both handlers on the worker, where the timer and the requests must be created and deleted.
    connect(&workerThread, &QThread::started, this, &LapvaneRemoteServicePlugin::onThreadStarted, Qt::DirectConnection);
    connect(&workerThread, &QThread::finished, this, &LapvaneRemoteServicePlugin::onThreadFinished, Qt::DirectConnection);
    connect(&collector, &TranspondersStatsCollector::sendTranspondersStats, this,
            &LapvaneRemoteServicePlugin::sendTranspondersStats, Qt::QueuedConnection);
    // Starting comes last: onThreadStarted may run at once and uses the key, the URLs and the TLS
    // configuration set above.
    workerThread.start(QThread::InheritPriority);
}

// wait returns only after onThreadFinished has run on the worker. The page is deleted after that,
// when no handler on the worker can still post calls to it.
LapvaneRemoteServicePlugin::~LapvaneRemoteServicePlugin()
{
    workerThread.quit();
    workerThread.wait();
    delete settingsPage;
}

QString LapvaneRemoteServicePlugin::displayName()
{
    return tr("Онлайн сервис");
}

// Returns the URL without its trailing slashes, or an empty string if it is unusable. The paths
// appended later begin with "/", so a base ending in "/x//" is cut to "/x". A query or fragment is
// refused because a path added behind it would become part of it.
QString LapvaneRemoteServicePlugin::validBaseUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()
        || parsed.hasQuery() || parsed.hasFragment())
        return QString();
    QString base = url;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// True for a name that can only mean an entry directly in a folder. Both kinds of slash are
// refused on every platform; dots inside a name are fine, so "a..b" passes while ".." does not.
bool LapvaneRemoteServicePlugin::isBareName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Derives all addresses and the TLS setup from the settings. An unusable URL leaves baseUrl empty,
// and that is the one sign by which postWithKey and checkApi know that there is no service.
void LapvaneRemoteServicePlugin::readNetworkSettings()
{
    QString url = QStringLiteral(LAPVANE_REMOTE_SERVICE_URL);
    const QString configured = settings.value(QStringLiteral("baseUrl")).toString();
    if (!configured.isEmpty())
        url = configured;
    // A configured URL that fails the check is not replaced by the built-in one: the service stays
    // off until the setting is corrected.
    baseUrl = validBaseUrl(url);
    if (!url.isEmpty() && baseUrl.isEmpty())
        qWarning("remote service: ignoring base URL %s: it must be https", qPrintable(url));
    appUrl = baseUrl + QStringLiteral("/app");
    uploadUrl = appUrl + QStringLiteral("/storedata.php");

    sslConfiguration = QSslConfiguration::defaultConfiguration();
    sslConfiguration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = settings.value(QStringLiteral("caFile")).toString();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
            qWarning("remote service: no certificate read from %s", qPrintable(caFile));
        // The extra certificates join the list already in the configuration, so a private
        // authority can be added without giving up the others. An unreadable file adds nothing.
        sslConfiguration.setCaCertificates(sslConfiguration.caCertificates() + extra);
    }
}

void LapvaneRemoteServicePlugin::protectSettingsFile()
{
    // The store holds the account key: its owner alone may read it.
    settings.sync();
    if (QFile::exists(settings.fileName()))
        QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void LapvaneRemoteServicePlugin::onThreadStarted()
{
    timeoutMs = requestTimeoutMs.load();
    retryMs = retryIntervalMs.load();
    // Crash reports are queued before the first check, so the first listing of the outbox already
    // finds them.
    CrashReports::queue(LapvanePaths::logsDir(), LapvanePaths::dbJournalsDir());
    // Created here and not in the constructor, so that the object and the timer below belong to
    // the worker thread, whose event loop serves them.
    requests = new ServiceRequest("remote service");
    requests->setAccess(sslConfiguration, timeoutMs);
    retryTimer = new QTimer;
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &LapvaneRemoteServicePlugin::retryTimeout);
    checkApi(opArchive);
}

// Runs on the worker as it ends. The pointers are set to null because startRetry and postWithKey
// test them and then do nothing.
void LapvaneRemoteServicePlugin::onThreadFinished()
{
    if (retryTimer)
        retryTimer->stop();
    delete retryTimer;
    retryTimer = nullptr;
    delete requests;
    requests = nullptr;
}

void LapvaneRemoteServicePlugin::send(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(moduleName, event, payload);
}

// Stores the key and announces it, but starts no check; the next event that calls checkApi uses
// it. An empty key is accepted too, and then that check clears the outbox.
void LapvaneRemoteServicePlugin::updateApiKey(QString val)
{
    apiKey = val;
    settings.setValue(keyApiKey, val);
    protectSettingsFile();
    send(QStringLiteral("api_key_updated"), {{keyApiKey, val}});
}

void LapvaneRemoteServicePlugin::mailSettingsAccepted(QJsonObject ms)
{
    mailingSettings = ms;
    settings.setValue(keyMailing, ms.toVariantMap());
    settings.sync();
}

void LapvaneRemoteServicePlugin::sendTranspondersStats(QJsonObject jsonData)
{
    // The key goes into the JSON text as well as into the form field that postWithKey adds.
    jsonData.insert(keyApiKey, apiKey);
    postWithKey(appUrl + QStringLiteral("/updatetrstats.php"), {{"jsonData", ServiceRequest::formValue(compact(jsonData))}});
}

// ---- Bus ----

void LapvaneRemoteServicePlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    if (event == QLatin1String("load_complete")) {
        onLoadComplete(jsonData);
        return;
    }
    // This event and the ones answered beside it are handled ahead of the key test below, so they
    // work without an API key; onLoadRemoteRace and onRunsArchiveUpdate test the key themselves.
    if (event == QLatin1String("load_remote_race")) {
        onLoadRemoteRace(jsonData);
        return;
    }
    if (event == QLatin1String("runs_archive_update")) {
        onRunsArchiveUpdate(jsonData);
        return;
    }
    if (event == QLatin1String("send_settings_dialogs")) {
        onSendSettingsDialogs(jsonData);
        return;
    }
    // The table is reached only with a key. Without one the event is dropped here, before its
    // handler can write a document to the outbox.
    const auto it = handlers.constFind(event);
    if (it == handlers.constEnd() || apiKey.isEmpty())
        return;
    (this->*it.value())(jsonData);
}

void LapvaneRemoteServicePlugin::onLoadComplete(const QJsonObject &)
{
    // Both events go out even when the values are still empty. The track id and name are filled by
    // the first check answer that carries them, which sends track_id_updated again.
    send(QStringLiteral("api_key_updated"), {{keyApiKey, apiKey}});
    send(QStringLiteral("track_id_updated"), {{keyTrackId, trackId}, {keyTrackName, trackName}});
}

void LapvaneRemoteServicePlugin::onSendSettingsDialogs(const QJsonObject &)
{
    // The page is told before the dialog gets it: both reach the GUI thread in this order.
    QMetaObject::invokeMethod(settingsPage, "setModuleName", Qt::QueuedConnection, Q_ARG(QString, moduleName));
    QMetaObject::invokeMethod(settingsPage, "setScannerCode", Qt::QueuedConnection,
                              Q_ARG(QString, settings.value(keyScannerCode).toString()));
    QMetaObject::invokeMethod(settingsPage, "setApiKey", Qt::QueuedConnection, Q_ARG(QString, apiKey));
    // The page travels as a plain number in the JSON payload. The destructor of this class still
    // deletes it, so a receiver must not.
    send(QStringLiteral("settings_dialog"), {{QStringLiteral("moduleName"), moduleName},
                                             {QStringLiteral("settingsCaption"), displayName()},
                                             {QStringLiteral("settingsPagePtr"), qint64(quintptr(settingsPage))}});
}

void LapvaneRemoteServicePlugin::onDoUpload(const QJsonObject &)
{
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onRunsArchiveUpdate(const QJsonObject &)
{
    if (!apiKey.isEmpty())
        checkApi(opArchive);
    // Statistics go also without a key.
    QMetaObject::invokeMethod(&collector, "updateTranspondersStats", Qt::QueuedConnection);
}

void LapvaneRemoteServicePlugin::onCarsChanged(const QJsonObject &)
{
    // Writes no document: the operation name in the check is all that tells the service about the
    // cars. An accepted check then goes on to upload the outbox like any other.
    checkApi(opCars);
}

void LapvaneRemoteServicePlugin::onUpdateRemoteService(const QJsonObject &)
{
    // A query goes out at once, regardless of busy, and is not repeated if it fails: the handler
    // simply sends no event.
    postToService(QStringLiteral("/service/getservicedata.php"), QJsonObject(),
                  [this](const ServiceRequest::Answer &answer) { handleServiceData(answer); });
}

void LapvaneRemoteServicePlugin::onMoveToArchive(const QJsonObject &payload)
{
    postToService(QStringLiteral("/service/archiveservicedata.php"), payload);
}

void LapvaneRemoteServicePlugin::onLoadRemoteRace(const QJsonObject &payload)
{
    loadRemoteRace(payload);
}

// Changes to the list of racers each get a file of their own, because every one of them has to
// arrive. Any other command carries a race record, filed under the race's guid.
void LapvaneRemoteServicePlugin::onUpdateRace(const QJsonObject &payload)
{
    const QString command = payload.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("removeRacers") || command == QLatin1String("replaceRacers")) {
        writeOutboxFile(QStringLiteral("race_"), newId(), extUpdate, QJsonDocument(payload).toJson());
    } else {
        // The guid names the file (a later save of the race replaces the pending one), so
        // only a real UUID is taken; anything else could point outside the outbox.
        QString id = payload.value(QStringLiteral("race_guid")).toString();
        // The text must equal the parsed UUID when written out again, with or without braces and
        // in either case. This refuses input that parses but carries something more, for example
        // characters after the last digit.
        const QUuid uuid = QUuid::fromString(id);
        if (uuid.isNull()
            || (id.compare(uuid.toString(), Qt::CaseInsensitive) != 0
                && id.compare(uuid.toString(QUuid::WithoutBraces), Qt::CaseInsensitive) != 0)) {
            qWarning("remote service: race record without a usable race_guid, filed under a new id");
            // The record is still kept and sent, but a later save of this race will not replace
            // it.
            id = newId();
        }
        writeOutboxFile(QStringLiteral("race_"), id, extWrite, QJsonDocument(payload).toJson());
    }
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onRenameRaceCompetitor(const QJsonObject &payload)
{
    writeOutboxFile(QStringLiteral("race_"), newId(), extUpdate, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onRemoveRace(const QJsonObject &payload)
{
    writeOutboxFile(QStringLiteral("removerace_"), newId(), extWrite, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onServiceOpsChanged(const QJsonObject &payload)
{
    // Only the newest state is sent. The old files must go first, since the new one matches the
    // same pattern and would be deleted with them.
    removeOutboxFiles(QStringLiteral("serviceops_*.*"));
    writeOutboxFile(QStringLiteral("serviceops_"), newId(), extWrite, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onAddRemoteService(const QJsonObject &payload)
{
    writeOutboxFile(QStringLiteral("addserviceop_"), newId(), extWrite, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onRemoteServiceDelete(const QJsonObject &payload)
{
    writeOutboxFile(QStringLiteral("removeserviceop_"), newId(), extWrite, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onUpdatePendingService(const QJsonObject &payload)
{
    // Without "force" the new document replaces those still pending; with it they are kept and all
    // are sent. A missing field counts as false.
    if (!payload.value(QStringLiteral("force")).toBool())
        removeOutboxFiles(QStringLiteral("pendingservice_*.*"));
    writeOutboxFile(QStringLiteral("pendingservice_"), newId(), extWrite, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onUpdateRemotePersonal(const QJsonObject &payload)
{
    writeOutboxFile(QStringLiteral("personal_"), newId(), extUpdate, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onUpdateRemotePrices(const QJsonObject &payload)
{
    writeOutboxFile(QStringLiteral("prices_"), newId(), extUpdate, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onUpdateRemotePayments(const QJsonObject &payload)
{
    // One pending payments file at a time: the desk sends all unacknowledged payments again.
    const QDir outbox(LapvanePaths::dbJournalsDir());
    // Both places are searched, the folder and the documents still waiting to be written. If
    // either has a payments file, this payload is not stored.
    if (outbox.entryList({QStringLiteral("payments_*.dbupdate")}, QDir::Files).isEmpty()
        && !outboxDocuments.waits(QStringLiteral("payments_*.dbupdate")))
        writeOutboxFile(QStringLiteral("payments_"), newId(), extUpdate, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onUpdateClientData(const QJsonObject &payload)
{
    writeOutboxFile(QStringLiteral("clientdata_"), newId(), extUpdate, QJsonDocument(payload).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onTimingParams(const QJsonObject &payload)
{
    // skipUpload lets a sender announce the parameters on the bus without having them sent to the
    // service.
    if (!payload.contains(QStringLiteral("trackConfigs")) || payload.value(QStringLiteral("skipUpload")).toBool())
        return;
    // Only the array is written, not the object around it; a trackConfigs value that is not an
    // array becomes an empty one.
    writeOutboxFile(QStringLiteral("trackconfigs_"), newId(), extWrite,
                    QJsonDocument(payload.value(QStringLiteral("trackConfigs")).toArray()).toJson());
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::onUpdateRemoteTopResults(const QJsonObject &payload)
{
    QJsonObject doc = payload;
    // These results share the trackconfigs_ prefix with onTimingParams, but the document is an
    // object with a command, where the other is a bare array.
    doc.insert(QStringLiteral("command"), QStringLiteral("total_params"));
    writeOutboxFile(QStringLiteral("trackconfigs_"), newId(), extWrite, QJsonDocument(doc).toJson());
    checkApi(opArchive);
}

// ---- Outbox ----

QString LapvaneRemoteServicePlugin::newId()
{
    // The text has braces around it, and they become part of the file name.
    return QUuid::createUuid().toString();
}

void LapvaneRemoteServicePlugin::writeOutboxFile(const QString &prefix, const QString &id, const QString &extension,
                                                 const QByteArray &document)
{
    // The folder is asked for anew at each write and is also the name under which success and
    // failure are reported, so that written and failed speak of the same place.
    const QString folder = LapvanePaths::dbJournalsDir();
    QString error;
    // One that cannot be written waits and goes out, in order, before the next document.
    if (outboxDocuments.write(folder + QLatin1Char('/') + prefix + id + extension, document, true, &error)) {
        FileWriteReport::written(folder);
        return;
    }
    qWarning("remote service: outbox file %s%s waits: %s", qPrintable(prefix), qPrintable(extension), qPrintable(error));
    // The outbox folder is what the operator hears of, as for the other writers of the outbox.
    const QJsonObject report = FileWriteReport::failed(folder, error);
    if (!report.isEmpty())
        send(QLatin1String(FileWriteReport::event), report);
}

void LapvaneRemoteServicePlugin::removeOutboxFiles(const QString &pattern)
{
    // Waiting documents are dropped as well as files; otherwise one of them could still be written
    // later and bring back what was just removed.
    outboxDocuments.drop(pattern);
    QDir outbox(LapvanePaths::dbJournalsDir());
    for (const QString &name : outbox.entryList({pattern}, QDir::Files))
        outbox.remove(name);
}

// Removes files of the two document kinds only; anything else in the folder stays. checkApi calls
// it when there is no key, and handleCheckAnswer when the service refuses the key or the
// operation.
void LapvaneRemoteServicePlugin::clearOutbox()
{
    outboxDocuments.drop(QStringLiteral("*"));
    QDir outbox(LapvanePaths::dbJournalsDir());
    for (const QString &name : outbox.entryList(outboxPatterns, QDir::Files))
        outbox.remove(name);
}

// ---- Service requests ----

// Every request of the plug-in carries the track's key first.
void LapvaneRemoteServicePlugin::postWithKey(const QString &url, ServiceRequest::Fields fields,
                                             const ServiceRequest::AnswerHandler &onAnswer)
{
    // Nothing is sent here and onAnswer is not called. A caller that sets a flag to be cleared by
    // the answer must therefore test baseUrl first, as checkApi does.
    if (baseUrl.isEmpty() || !requests)
        return;
    fields.prepend({"apiKey", ServiceRequest::formValue(apiKey)});
    requests->post(url, fields, onAnswer);
}

// Starts a round. The operation only goes into the check request; whatever it is, an accepted
// check leads to the upload of the oldest file.
void LapvaneRemoteServicePlugin::checkApi(const QString &operation)
{
    // Without a key the outbox is emptied, not kept for later, so documents from that time are not
    // sent once a key is entered.
    if (apiKey.isEmpty()) {
        clearOutbox();
        return;
    }
    // A call during a round is dropped. A document written meanwhile is still sent, because the
    // round lists the folder again when it has changed and ends only when nothing is left.
    if (busy || baseUrl.isEmpty())
        return;
    busy = true;
    postWithKey(appUrl + QStringLiteral("/checkapi.php"), {{"operation", ServiceRequest::formValue(operation)}},
                [this](const ServiceRequest::Answer &answer) { handleCheckAnswer(answer); });
}

void LapvaneRemoteServicePlugin::postToService(const QString &path, const QJsonObject &jsonData,
                                               const ServiceRequest::AnswerHandler &onAnswer)
{
    postWithKey(baseUrl + path, {{"jsonData", ServiceRequest::formValue(compact(jsonData))}}, onAnswer);
}

void LapvaneRemoteServicePlugin::loadRemoteRace(const QJsonObject &jsonData)
{
    // Needed here because pluginSlot calls this path ahead of its own key test.
    if (apiKey.isEmpty())
        return;
    postWithKey(baseUrl + QStringLiteral("/races/load_remote_race.php"),
                {{"raceRequest", ServiceRequest::formValue(compact(jsonData))}},
                [this](const ServiceRequest::Answer &answer) { handleRemoteRace(answer); });
}

void LapvaneRemoteServicePlugin::startRetry()
{
    // Starting a running timer begins its interval again, so several failures in a row lead to one
    // retry, counted from the last.
    if (retryTimer)
        retryTimer->start(retryMs);
}

void LapvaneRemoteServicePlugin::retryTimeout()
{
    // After a failed check busy is still set, and checkApi would return at once if it were not
    // cleared here.
    busy = false;
    checkApi(opArchive);
}

void LapvaneRemoteServicePlugin::handleRemoteRace(const ServiceRequest::Answer &answer)
{
    // An answer without "err" counts as success, and a missing regData is sent on as an empty
    // object.
    if (answer.isObject && !answer.object.value(QStringLiteral("err")).toBool())
        send(QStringLiteral("remote_race_loaded"), answer.object.value(QStringLiteral("regData")).toObject());
}

void LapvaneRemoteServicePlugin::handleServiceData(const ServiceRequest::Answer &answer)
{
    if (answer.isObject && answer.object.value(keyStatus).toString() == QLatin1String("ok"))
        send(QStringLiteral("remote_service_data"), answer.object);
}

// An answer the outbox waits on: none, or one that is not a JSON object, is tried again later.
bool LapvaneRemoteServicePlugin::outboxAnswer(const ServiceRequest::Answer &answer, const char *what)
{
    // The timer is started on both failure paths and the caller has only to return. A delivered
    // answer first stops a timer left from an earlier failure.
    if (!answer.delivered) {
        startRetry();
        return false;
    }
    retryTimer->stop();
    if (!answer.isObject) {
        qWarning("remote service: %s answer is not a JSON object", what);
        startRetry();
        return false;
    }
    return true;
}

void LapvaneRemoteServicePlugin::handleCheckAnswer(const ServiceRequest::Answer &reply)
{
    // busy stays set on this return, so bus events cannot start checks while the service is
    // unreachable; the retry timer clears it.
    if (!outboxAnswer(reply, "API check"))
        return;
    const QJsonObject &answer = reply.object;
    if (answer.contains(keyTrackId)) {
        trackId = textOf(answer.value(keyTrackId));
        trackName = textOf(answer.value(keyTrackName));
        QJsonObject event;
        // The values are passed on as they came and only if present, while the members above keep
        // just text.
        for (const QString &key : {keyTrackId, keyTrackName, keyUrlPrefix}) {
            if (answer.contains(key))
                event.insert(key, answer.value(key));
        }
        send(QStringLiteral("track_id_updated"), event);
    }
    if (answer.value(keyStatus).toString() == QLatin1String("ok")) {
        // busy stays set across the upload. It is cleared by handleUploadAnswer, or by
        // uploadOldestFile itself when there is nothing it can send.
        uploadOldestFile();
        send(QStringLiteral("online_service_status"),
             {{QStringLiteral("enabled"), true}, {keyTrackId, trackId}, {keyApiKey, apiKey}});
        return;
    }
    const QString code = answer.value(keyErrorCode).toString();
    qWarning("remote service: API check refused: %s", qPrintable(code));
    // These two refusals will not pass by waiting, so the documents are discarded and no retry is
    // started. Any other code keeps the outbox and tries again later.
    if (code == invalidApiKey || code == notAllowed) {
        clearOutbox();
        busy = false;
    } else {
        startRetry();
    }
    // Only an invalid key reports the service as disabled; operation_not_allowed clears the outbox
    // without a status event.
    if (code == invalidApiKey)
        send(QStringLiteral("online_service_status"),
             {{QStringLiteral("enabled"), false}, {keyTrackId, trackId}, {keyApiKey, apiKey}});
}

// Rebuilds the queue from the folder and remembers the stamp it belongs to. While the stamp stays
// the same, uploadOldestFile reuses the queue and saves listing and sorting a large outbox for
// each file.
void LapvaneRemoteServicePlugin::relistOutbox(qint64 stamp)
{
    // The stamp is taken before listing: a change during the listing shows at the next round.
    outboxStamp = stamp;
    outboxQueue.clear();
    const QFileInfoList entries = QDir(LapvanePaths::dbJournalsDir()).entryInfoList(outboxPatterns, QDir::Files);
    outboxQueue.reserve(entries.size());
    for (const QFileInfo &info : entries)
        outboxQueue.append({info.lastModified(), info.fileName()});
    // Oldest first; equal times in reverse name order.
    std::sort(outboxQueue.begin(), outboxQueue.end(), [](const OutboxEntry &a, const OutboxEntry &b) {
        // Files written within the same clock tick compare by name, so that the order is fixed: of
        // "a" and "b" with equal times, "b" goes first.
        if (a.modified != b.modified)
            return a.modified < b.modified;
        return a.name > b.name;
    });
}

// Sends the first document of the queue and leaves it on disk; it is deleted only when the service
// has answered. An interruption in between means that it is sent again.
void LapvaneRemoteServicePlugin::uploadOldestFile()
{
    const QString folder = LapvanePaths::dbJournalsDir();
    const qint64 stamp = folderStamp(folder);
    // An empty queue is always checked against the folder itself.
    if (stamp != outboxStamp || outboxQueue.isEmpty())
        relistOutbox(stamp);
    // The stamp may not show a removal that fell into the same clock tick, so the file itself is
    // looked for before it is opened.
    if (!outboxQueue.isEmpty() && !QFile::exists(folder + QLatin1Char('/') + outboxQueue.first().name))
        relistOutbox(folderStamp(folder));
    // The normal end of a round. With busy cleared, the next bus event can start a new one.
    if (outboxQueue.isEmpty()) {
        busy = false;
        return;
    }
    const QString name = outboxQueue.first().name;
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // Uploads keep their order: an unreadable oldest file holds the outbox up.
        qWarning("remote service: outbox file %s cannot be read", qPrintable(name));
        // No retry is scheduled here; the next event that calls checkApi tries the same file
        // again.
        busy = false;
        return;
    }
    QByteArray data = file.readAll();
    // NUL bytes are cut out before the text is decoded and put into the form.
    data.replace('\0', QByteArray());
    // Upload files already carry "%2B" for the "+" of their base64 text; the rest goes as
    // percent-encoded text, so the service decodes the form to the file's JSON text.
    const bool isUploadFile = name.startsWith(QLatin1String("uploadfile_"));
    // The trip through QString replaces invalid byte sequences, so what is sent is always valid
    // UTF-8.
    const QByteArray text = QString::fromUtf8(data).toUtf8();
    const QByteArray content = ServiceRequest::formValue(text, isUploadFile);
    postWithKey(uploadUrl, {{"fileName", ServiceRequest::formValue(name)}, {"content", content}},
                [this](const ServiceRequest::Answer &answer) { handleUploadAnswer(answer); });
}

void LapvaneRemoteServicePlugin::handleUploadAnswer(const ServiceRequest::Answer &reply)
{
    // Cleared before anything else, because the checkApi calls below would otherwise return at
    // once and the round would stop after one file.
    busy = false;
    if (!outboxAnswer(reply, "upload"))
        return;
    const QJsonObject &answer = reply.object;
    const QString status = answer.value(keyStatus).toString();
    const QString code = answer.value(keyErrorCode).toString();
    if (status == QLatin1String("ok")) {
        if (answer.contains(QStringLiteral("clientAccount")))
            send(QStringLiteral("client_account_data"), answer.value(QStringLiteral("clientAccount")).toObject());
        // The file to delete is the one the answer names, not the first of the queue. The check
        // that follows carries the round on to the next document.
        deleteAnsweredOutboxFile(answer.value(keyFileName));
        checkApi(opArchive);
    } else if (status == QLatin1String("error") && (code == invalidApiKey || code == notAllowed)) {
        // The refused document is given up. The new check then lets handleCheckAnswer decide what
        // happens to the rest of the outbox.
        deleteAnsweredOutboxFile(answer.value(keyFileName));
        checkApi(opArchive);
    } else {
        qWarning("remote service: upload refused: %s %s", qPrintable(status), qPrintable(code));
        // The file stays in the outbox and remains the oldest, so the retry sends it again before
        // any other.
        startRetry();
    }
    // This part looks at the kind of document the answer is about and runs whatever the status
    // was.
    const QString data = answer.value(QStringLiteral("data")).toString();
    if (data == QLatin1String("uploadfile")) {
        const QJsonValue uploaded = answer.value(QStringLiteral("uploadedFileName"));
        if (uploaded.toString().contains(QLatin1String(".dmp")))
            deleteUploadedDump(uploaded);
    } else if (data == QLatin1String("payments")) {
        send(QStringLiteral("payments_update_data"), answer);
    }
}

void LapvaneRemoteServicePlugin::deleteAnsweredOutboxFile(const QJsonValue &fileName)
{
    // The name comes from outside: only a bare outbox file name is acted on.
    const QString name = fileName.toString();
    if (!isBareName(name) || !(name.endsWith(extWrite) || name.endsWith(extUpdate))) {
        if (!name.isEmpty())
            qWarning("remote service: ignoring answered file name %s", qPrintable(name));
        return;
    }
    const QString folder = LapvanePaths::dbJournalsDir();
    // The stamp is taken before the removal, to learn whether anyone else has changed the folder
    // since the listing. Afterwards the two changes could not be told apart.
    const qint64 before = folderStamp(folder);
    const bool removed = QDir(folder).remove(name);
    if (removed && before == outboxStamp) {
        // Only our own removal changed the folder: the listing stays good without the file.
        for (int i = 0; i < outboxQueue.size(); ++i) {
            if (outboxQueue.at(i).name == name) {
                outboxQueue.removeAt(i);
                break;
            }
        }
        // The removal itself changed the folder, so the new stamp is stored with the shortened
        // queue. If the listing had stamp 100 and the removal makes it 140, storing 140 lets the
        // next upload go on without a new listing.
        outboxStamp = folderStamp(folder);
    } else {
        // No folder stamp is expected to equal -1, so the next upload lists again. This covers a
        // foreign change as well as a file that could not be removed.
        outboxStamp = -1;
    }
}

void LapvaneRemoteServicePlugin::deleteUploadedDump(const QJsonValue &fileName)
{
    const QString name = fileName.toString();
    // The caller only looks for ".dmp" somewhere in the name; here it must be the ending, so a day
    // log cannot be deleted this way.
    if (!isBareName(name) || !name.endsWith(QLatin1String(".dmp"))) {
        qWarning("remote service: ignoring uploaded file name %s", qPrintable(name));
        return;
    }
    // With the dump gone, CrashReports::queue no longer finds it at the next start, and neither it
    // nor its day logs are queued on its account again.
    QDir(LapvanePaths::logsDir()).remove(name);
}
