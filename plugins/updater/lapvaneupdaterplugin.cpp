/*
 * Fetches a JSON manifest over https at intervals, drops the entries that need no download and
 * saves the remaining files into plugins/update for the host to install. The plug-in object lives
 * in its own worker thread, where the timer, the network manager and the reply handling run. Each
 * check re-reads the settings and requests the manifest; its reply starts one download per
 * remaining entry. The downloads share updateList and pendingDownloads, and the last one to finish
 * sends a single update_received signal with the outcome of each entry.
 */
#include "lapvaneupdaterplugin.h"

#include "safefile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#ifndef LAPVANE_UPDATE_BASE_URL
#define LAPVANE_UPDATE_BASE_URL ""
#endif

namespace {

const QString keyFileName = QStringLiteral("fileNameWin");
const QString keyBuild = QStringLiteral("buildNum");
const QString keyModuleName = QStringLiteral("moduleName");
const QString keyUpdateTime = QStringLiteral("utcUpdateTime");
const QString keySha256 = QStringLiteral("sha256");
const char *const propertyFileName = "lapvaneFileName";
const char *const propertySha256 = "lapvaneSha256";

// One row of the list sent with update_received. It starts as not updated; handleDownload finds it
// again by fileName and sets the mark once the file is saved. A missing module name is sent as
// null.
QJsonObject updateEntry(const QJsonObject &manifestEntry)
{
    return {{QStringLiteral("name"), manifestEntry.value(keyModuleName).isUndefined()
                                         ? QJsonValue(QJsonValue::Null)
                                         : manifestEntry.value(keyModuleName)},
            {QStringLiteral("updated"), false},
            {QStringLiteral("fileName"), manifestEntry.value(keyFileName)}};
}

} // namespace

LapvaneUpdaterPlugin::LapvaneUpdaterPlugin()
{
    buildNum = 6;
    fileNameKey = keyFileName;
    setObjectName(tr("Modules updater plugin"));
    eventsSent = QStringList{QStringLiteral("update_received"), FileWriteReport::event};
    applicationFolder = QCoreApplication::applicationDirPath();
    workerThread.setObjectName(QStringLiteral("updater"));
    // From here on queued slots run in the worker's event loop. QObject can only be moved while it
    // has no parent, so none may be set before this.
    moveToThread(&workerThread);
    // QThread emits started and finished from the worker itself, so these direct calls run there.
    // By the time of finished the event loop has ended, and a queued call would not be delivered.
    connect(&workerThread, &QThread::started, this, &LapvaneUpdaterPlugin::onThreadStarted, Qt::DirectConnection);
    connect(&workerThread, &QThread::finished, this, &LapvaneUpdaterPlugin::onThreadFinished, Qt::DirectConnection);
    workerThread.start(QThread::InheritPriority);
}

LapvaneUpdaterPlugin::~LapvaneUpdaterPlugin()
{
    // The wait lets onThreadFinished complete in the worker before the members it uses are
    // destroyed.
    workerThread.quit();
    workerThread.wait();
}

QString LapvaneUpdaterPlugin::displayName()
{
    return tr("Обновление ПО");
}

void LapvaneUpdaterPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    Q_UNUSED(event)
    Q_UNUSED(jsonData)
}

// Returns the URL unchanged, or an empty string if it is refused. The path must end in a slash
// because handleManifest appends file names directly: a base ending in /updates/ plus a.dll gives
// /updates/a.dll.
QString LapvaneUpdaterPlugin::validBaseUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()
        || !parsed.path().endsWith(QLatin1String("/updates/")))
        return QString();
    return url;
}

void LapvaneUpdaterPlugin::setApplicationFolder(const QString &folder)
{
    applicationFolder = folder;
}

QString LapvaneUpdaterPlugin::pluginsDir() const
{
    return QDir(applicationFolder).absoluteFilePath(QStringLiteral("plugins"));
}

QString LapvaneUpdaterPlugin::translationsDir() const
{
    return QDir(applicationFolder).absoluteFilePath(QStringLiteral("translations"));
}

void LapvaneUpdaterPlugin::onThreadStarted()
{
    // Created here rather than in the constructor so that both objects belong to the worker
    // thread; a timer can only be started from its own thread.
    network = new QNetworkAccessManager;
    connect(network, &QNetworkAccessManager::finished, this, &LapvaneUpdaterPlugin::requestComplete);
    checkTimer = new QTimer;
    connect(checkTimer, &QTimer::timeout, this, &LapvaneUpdaterPlugin::checkForUpdates);
    checkTimer->start(checkIntervalMs);
    checkForUpdates();
}

void LapvaneUpdaterPlugin::onThreadFinished()
{
    if (checkTimer)
        checkTimer->stop();
    // Deleted in the thread that created them. The null pointer also makes checkForUpdates return
    // early.
    delete network;
    network = nullptr;
    delete checkTimer;
    checkTimer = nullptr;
}

void LapvaneUpdaterPlugin::readSettings()
{
    QSettings settings(QStringLiteral("ru.marvot42"), QStringLiteral("updater_plugin"));
    QString url = QStringLiteral(LAPVANE_UPDATE_BASE_URL);
    const QString configured = settings.value(QStringLiteral("baseUrl")).toString();
    if (!configured.isEmpty()) {
        if (validBaseUrl(configured).isEmpty())
            qWarning("updater: ignoring base URL %s: it must be https and end in /updates/", qPrintable(configured));
        else
            url = configured;
    }
    // The built-in URL has not been tested yet, so the choice is validated once more. A refused
    // one leaves baseUrl empty, and checkForUpdates then sends nothing.
    baseUrl = validBaseUrl(url);

    sslConfiguration = QSslConfiguration::defaultConfiguration();
    const QString caFile = settings.value(QStringLiteral("caFile")).toString();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
            qWarning("updater: no certificate read from %s", qPrintable(caFile));
        // The extra certificates are added to the default ones, so servers signed by a public
        // authority still work when caFile is set.
        QList<QSslCertificate> cas = sslConfiguration.caCertificates();
        cas += extra;
        sslConfiguration.setCaCertificates(cas);
    }
    requireSha256 = settings.value(QStringLiteral("requireSha256"), false).toBool();
}

void LapvaneUpdaterPlugin::checkForUpdates()
{
    // Reading the settings on each check lets a changed URL or certificate file take effect
    // without a restart.
    readSettings();
    if (baseUrl.isEmpty() || !network)
        return;
    QNetworkRequest request{QUrl(baseUrl)};
    request.setSslConfiguration(sslConfiguration);
    network->get(request);
}

void LapvaneUpdaterPlugin::requestComplete(QNetworkReply *reply)
{
    if (reply->error() == QNetworkReply::SslHandshakeFailedError)
        qWarning("updater: %s not trusted: %s", qPrintable(reply->url().toString()), qPrintable(reply->errorString()));
    // Manifest and download replies arrive through the same signal and are told apart only by URL.
    if (reply->url().toString() == baseUrl)
        handleManifest(reply);
    else
        handleDownload(reply);
    // The reply is still emitting its signal, so it must not be deleted directly here.
    reply->deleteLater();
}

void LapvaneUpdaterPlugin::handleManifest(QNetworkReply *reply)
{
    // A body that is not a JSON array gives an empty manifest, and the method then returns before
    // touching updateList.
    manifest = QJsonDocument::fromJson(reply->readAll()).array();

    // Entries not newer than the installed plug-in (by its descriptor) are dropped.
    const QDir plugins(pluginsDir());
    const QStringList descriptors = plugins.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : descriptors) {
        QFile file(plugins.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject descriptor = QJsonDocument::fromJson(file.readAll()).object();
        for (int i = 0; i < manifest.size(); ++i) {
            const QJsonObject entry = manifest.at(i).toObject();
            if (entry.value(keyFileName) != descriptor.value(keyFileName))
                continue;
            // Installed build 6 drops an offered 6 but keeps a 7; a missing number counts as 0.
            // Entries matching no descriptor stay, so modules not yet installed are downloaded
            // too.
            if (descriptor.value(keyBuild).toInt(0) >= entry.value(keyBuild).toInt(0))
                manifest.removeAt(i);
            // One descriptor settles at most one entry. Leaving the loop also means the index
            // shift after removeAt does not matter.
            break;
        }
    }

    // Translations: only when the server's copy is newer than the local file.
    for (int i = manifest.size() - 1; i >= 0; --i) {
        const QJsonObject entry = manifest.at(i).toObject();
        const QString fileName = entry.value(keyFileName).toString();
        if (!fileName.endsWith(QLatin1String(".qm")))
            continue;
        const QFileInfo local(QDir(translationsDir()).filePath(fileName));
        if (!local.exists())
            continue;
        const QDateTime remote = QDateTime::fromString(entry.value(keyUpdateTime).toString(), Qt::ISODate);
        // Equal times count as current. The loop runs backwards so that a removal does not shift
        // entries still to be visited.
        if (!(local.lastModified().toUTC() < remote))
            manifest.removeAt(i);
    }

    // An entry without a file name would fetch the manifest again as its "file".
    for (int i = manifest.size() - 1; i >= 0; --i) {
        if (manifest.at(i).toObject().value(keyFileName).toString().isEmpty()) {
            qWarning("updater: manifest entry %d has no file name; skipped", i);
            manifest.removeAt(i);
        }
    }

    if (requireSha256) {
        for (int i = manifest.size() - 1; i >= 0; --i) {
            if (!manifest.at(i).toObject().value(keySha256).isString())
                manifest.removeAt(i);
        }
    }

    if (manifest.isEmpty())
        return;
    // Both are reset for the new batch. Replies are handled from the event loop, after this method
    // returns, so the counter cannot reach zero while requests are still being added.
    updateList = QJsonArray();
    pendingDownloads = 0;
    for (const QJsonValue &value : qAsConst(manifest)) {
        const QJsonObject entry = value.toObject();
        const QString fileName = entry.value(keyFileName).toString();
        updateList.append(updateEntry(entry));
        ++pendingDownloads;
        QNetworkRequest request{QUrl(baseUrl + fileName)};
        request.setSslConfiguration(sslConfiguration);
        QNetworkReply *download = network->get(request);
        // The reply carries its own entry's data, since one slot serves all downloads. The hash is
        // lower-cased to match the output of toHex in saveDownload.
        download->setProperty(propertyFileName, fileName);
        download->setProperty(propertySha256, entry.value(keySha256).toString().toLower());
    }
}

bool LapvaneUpdaterPlugin::saveDownload(const QString &fileName, const QByteArray &body, const QString &sha256)
{
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")) {
        qWarning("updater: no usable file name in the download URL; nothing saved");
        return false;
    }
    // The body is compared before anything is written, so a mismatch leaves no file behind.
    if (!sha256.isEmpty()) {
        const QString actual = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        if (actual != sha256) {
            qWarning("updater: %s does not match its SHA-256; not saved", qPrintable(fileName));
            return false;
        }
    }
    const QString updateDir = pluginsDir() + QStringLiteral("/update");
    if (!QDir().mkpath(updateDir)) {
        qWarning("updater: cannot create %s", qPrintable(updateDir));
        return false;
    }
    // Written beside the target under a temporary name and renamed only once complete and
    // synced, so the host never installs a partial file.
    const QString target = updateDir + QLatin1Char('/') + fileName;
    QJsonObject report;
    QString error;
    if (!FileWriteReport::write(target, body, &report, &error)) {
        qWarning("updater: saving %s failed: %s", qPrintable(fileName), qPrintable(error));
        // The event goes out only if the failed write filled in a report; the log line is written
        // either way.
        if (!report.isEmpty())
            emit pluginSignal(moduleId(), FileWriteReport::event, report);
        return false;
    }
    return true;
}

void LapvaneUpdaterPlugin::handleDownload(QNetworkReply *reply)
{
    // The file is saved under the last part of the URL, so an entry sub/x.dll becomes x.dll. Its
    // row is found by the full manifest name kept in the property.
    const QString fileName = reply->url().toString().split(QLatin1Char('/')).last();
    if (reply->error() == QNetworkReply::NoError) {
        const QString entryName = reply->property(propertyFileName).toString();
        if (saveDownload(fileName, reply->readAll(), reply->property(propertySha256).toString())) {
            for (int i = 0; i < updateList.size(); ++i) {
                QJsonObject entry = updateList.at(i).toObject();
                if (entry.value(QStringLiteral("fileName")).toString() == entryName) {
                    entry.insert(QStringLiteral("updated"), true);
                    updateList[i] = entry;
                }
            }
        }
    } else {
        qWarning("updater: download of %s failed: %s", qPrintable(fileName), qPrintable(reply->errorString()));
    }
    // Failed downloads count down too, so one failure among three still ends in one signal, with
    // two rows updated and one not. The first test keeps the counter from going below zero.
    if (pendingDownloads > 0 && --pendingDownloads == 0)
        emit pluginSignal(moduleName, QStringLiteral("update_received"), {{QStringLiteral("updateList"), updateList}});
}
