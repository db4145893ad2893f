/*
 * Carries run, result and weather data from the host to scoreboard displays: straight to local TCP
 * and WebSocket clients, and as JSON commands to serverScoreboard through the updateServerData
 * signal. pluginSlot() picks a handler by event name; the run info and results handlers store
 * their payload first, then pushToClients() builds frames and writes them to the connected
 * sockets. A client record holds the fields its client asked for and the state it was last sent,
 * and the next update is built from these two. The plug-in object lives in workerThread:
 * startServers() creates the sockets, servers and timer there, and stopServers() destroys them
 * when that thread finishes.
 */
#include "lapvanewebscoreboardplugin.h"

#include "clientgate.h"
#include "guardedwebsocketserver.h"
#include "lapvanepaths.h"
#include "webscoreboardsettings.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>
#include <QWebSocket>

namespace {

namespace Ev {
// Event names are compared as exact strings, so a changed spelling here silently cuts the event
// off: pluginSlot() finds no handler for it. localLinkKnownDevices also serves as the key of the
// command sent to serverScoreboard.
const QString apiKeyUpdated = QStringLiteral("api_key_updated");
const QString commandRemoveFromRun = QStringLiteral("command_remove_from_run");
const QString intervalsReport = QStringLiteral("intervals_report");
const QString localRequestAnswer = QStringLiteral("local_request_answer");
const QString localLinkKnownDevices = QStringLiteral("local_link_known_devices");
const QString newRunStarted = QStringLiteral("new_run_started");
const QString raceMode = QStringLiteral("race_mode");
const QString refreshRunInfo = QStringLiteral("refresh_run_info");
const QString refreshRunResults = QStringLiteral("refresh_run_results");
const QString remoteControlAnswer = QStringLiteral("remote_control_answer");
const QString removeCompetitorsFromRun = QStringLiteral("remove_competitors_from_run");
const QString removeLapsFromRun = QStringLiteral("remove_laps_from_run");
const QString replaceCompetitorsInRun = QStringLiteral("replace_competitors_in_run");
const QString runClosed = QStringLiteral("run_closed");
const QString runCommentsList = QStringLiteral("run_comments_list");
const QString runUpdated = QStringLiteral("run_updated");
const QString updateRaceInternal = QStringLiteral("update_race_internal");
} // namespace Ev

// The values of keyCommand, kindRefresh and kindUpdate are also written as JSON keys into the
// WebSocket messages, so changing one changes what connected scoreboards receive.
const QString keyFromArchive = QStringLiteral("fromArchive");
const QString keyCommand = QStringLiteral("command");
const QString kindRefresh = QStringLiteral("refresh");
const QString kindUpdate = QStringLiteral("update");

// A payload without the flag, or with a value that is not a boolean, counts as live data.
bool fromArchive(const QJsonObject &payload)
{
    return payload.value(keyFromArchive).toBool(false);
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Runs on the creating thread and opens no socket itself. Whatever needs the worker's event loop
// waits for startServers().
LapvaneWebScoreboardPlugin::LapvaneWebScoreboardPlugin()
{
    description = tr("Web scoreboard sender plugin");
    moduleName = QStringLiteral("webscoreboard_plugin");
    displayNameText = tr("Web Табло");
    eventsSent = QStringList{QStringLiteral("server_status"), QStringLiteral("remote_control_data"),
                             QStringLiteral("local_request"), QStringLiteral("local_link_closed")};
    // Holds the same names as the handler table in pluginSlot(). A new event needs an entry in
    // both: one to announce it to the host, one to act on it.
    eventsReceived = QStringList{Ev::apiKeyUpdated, Ev::commandRemoveFromRun, Ev::intervalsReport,
                                 Ev::localRequestAnswer, Ev::localLinkKnownDevices, Ev::newRunStarted, Ev::raceMode, Ev::refreshRunInfo,
                                 Ev::refreshRunResults, Ev::remoteControlAnswer, Ev::removeCompetitorsFromRun,
                                 Ev::removeLapsFromRun, Ev::replaceCompetitorsInRun, Ev::runClosed,
                                 Ev::runCommentsList, Ev::runUpdated, Ev::updateRaceInternal};
    workerThread = new QThread(this);
    workerThread->setObjectName(QStringLiteral("webscoreboard"));

    buildNum = 71;
    setObjectName(description);

    // Read once, at construction. If the file cannot be opened the address is left as it was, and
    // requestWeather() does nothing while it is empty.
    QFile urlFile(LapvanePaths::dataFile(QStringLiteral("weather.url")));
    // An editor leaves a line break after the address; an address never ends in white space.
    if (urlFile.open(QIODevice::ReadOnly))
        weatherUrl = QString::fromUtf8(urlFile.readAll()).trimmed();

    // The move comes before start(), so that startServers() and the socket slots run on the worker
    // thread. Objects with the plug-in as parent must then be created on that thread too, which is
    // why the servers are not made here.
    moveToThread(workerThread);
    connect(workerThread, &QThread::started, this, &LapvaneWebScoreboardPlugin::startServers);
    connect(workerThread, &QThread::finished, this, &LapvaneWebScoreboardPlugin::stopServers);
    connect(this, &LapvaneWebScoreboardPlugin::updateServerData, &serverScoreboard, &ServerScoreboard::updateData);
    connect(this, &LapvaneWebScoreboardPlugin::sendWeatherData, &serverScoreboard, &ServerScoreboard::weatherData);
    // Signal to signal: what serverScoreboard emits goes out as the plug-in's own pluginSignal, so
    // a listener needs to connect to the plug-in alone.
    connect(&serverScoreboard, &ServerScoreboard::pluginSignal, this, &VexoPluginInterface::pluginSignal);
    // Started last, when the connections above exist; otherwise the started signal could be
    // emitted before startServers() is connected to it.
    workerThread->start(QThread::InheritPriority);
}

// quit() ends the event loop, and the finished signal then runs stopServers() on the worker
// thread. wait() blocks until that is over, so the client lists and servers are still intact while
// they are being taken down.
LapvaneWebScoreboardPlugin::~LapvaneWebScoreboardPlugin()
{
    workerThread->quit();
    workerThread->wait();
}

// The handlers change lastResults and the client lists without a lock, so this slot has to run on
// the worker thread, as it does when reached through a queued connection.
void LapvaneWebScoreboardPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    static const QHash<QString, Handler> handlers = {
        {Ev::refreshRunInfo, &LapvaneWebScoreboardPlugin::onRunInfo},
        {Ev::refreshRunResults, &LapvaneWebScoreboardPlugin::onRunResults},
        {Ev::runCommentsList, &LapvaneWebScoreboardPlugin::onCommentsList},
        {Ev::intervalsReport, &LapvaneWebScoreboardPlugin::onIntervalsReport},
        {Ev::updateRaceInternal, &LapvaneWebScoreboardPlugin::onUpdateRaceInternal},
        {Ev::runUpdated, &LapvaneWebScoreboardPlugin::onRunUpdated},
        {Ev::removeCompetitorsFromRun, &LapvaneWebScoreboardPlugin::onRemoveCompetitors},
        {Ev::removeLapsFromRun, &LapvaneWebScoreboardPlugin::onRemoveLaps},
        {Ev::commandRemoveFromRun, &LapvaneWebScoreboardPlugin::onCommandRemoveFromRun},
        {Ev::replaceCompetitorsInRun, &LapvaneWebScoreboardPlugin::onReplaceCompetitors},
        {Ev::newRunStarted, &LapvaneWebScoreboardPlugin::onNewRunStarted},
        {Ev::apiKeyUpdated, &LapvaneWebScoreboardPlugin::onApiKeyUpdated},
        {Ev::raceMode, &LapvaneWebScoreboardPlugin::onRaceMode},
        {Ev::runClosed, &LapvaneWebScoreboardPlugin::onRunClosed},
        {Ev::remoteControlAnswer, &LapvaneWebScoreboardPlugin::onRemoteControlAnswer},
        {Ev::localRequestAnswer, &LapvaneWebScoreboardPlugin::onLocalRequestAnswer},
        {Ev::localLinkKnownDevices, &LapvaneWebScoreboardPlugin::onLocalLinkKnownDevices},
    };
    // An event without an entry is ignored. The table holds member function pointers, hence the
    // call through this.
    const auto it = handlers.constFind(event);
    if (it != handlers.constEnd())
        (this->*it.value())(jsonData);
}

// Archive payloads are dropped before anything is stored, so viewing an old run does not replace
// the live one on the displays. pushToClients() receives only the kind, not the payload, so the
// member has to be set before the call.
void LapvaneWebScoreboardPlugin::onRunInfo(const QJsonObject &payload)
{
    if (fromArchive(payload))
        return;
    lastRunInfo = payload;
    pushToClients(kindRefresh);
    Q_EMIT updateServerData({{QStringLiteral("refresh"), payload}});
}

// Replaces lastResults as a whole, which also removes the "clear" command left there by
// onNewRunStarted(). From here on sameRun() compares against the ids in this payload.
void LapvaneWebScoreboardPlugin::onRunResults(const QJsonObject &payload)
{
    if (fromArchive(payload))
        return;
    lastResults = payload;
    pushToClients(kindUpdate);
    Q_EMIT updateServerData({{QStringLiteral("update"), payload}});
}

void LapvaneWebScoreboardPlugin::onCommentsList(const QJsonObject &payload)
{
    if (!fromArchive(payload))
        Q_EMIT updateServerData({{QStringLiteral("update_comments"), payload}});
}

// Unlike the run info, results, comments and lap handlers, this one forwards the report without
// looking at the archive flag.
void LapvaneWebScoreboardPlugin::onIntervalsReport(const QJsonObject &payload)
{
    Q_EMIT updateServerData({{QStringLiteral("intervals_report"), payload}});
}

void LapvaneWebScoreboardPlugin::onUpdateRaceInternal(const QJsonObject &payload)
{
    Q_EMIT updateServerData({{QStringLiteral("update_race"), payload}});
}

void LapvaneWebScoreboardPlugin::onRunUpdated(const QJsonObject &payload)
{
    if (!fromArchive(payload))
        Q_EMIT updateServerData({{QStringLiteral("update_laps"), payload}});
}

// Tells whether a payload belongs to the run in lastResults. With withRunId false only raceRunId
// and raceId are compared. Types count as well: the number 5 differs from the string "5". A key
// missing on both sides compares as equal, while one missing on a single side does not, so after
// onNewRunStarted() a payload carrying these ids is ignored until new results arrive.
bool LapvaneWebScoreboardPlugin::sameRun(const QJsonObject &payload, bool withRunId) const
{
    static const QStringList keys{QStringLiteral("raceRunId"), QStringLiteral("raceId"), QStringLiteral("runId")};
    const int count = withRunId ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        if (lastResults.value(keys.at(i)) != payload.value(keys.at(i)))
            return false;
    }
    return true;
}

void LapvaneWebScoreboardPlugin::onRemoveCompetitors(const QJsonObject &payload)
{
    if (sameRun(payload, true))
        Q_EMIT updateServerData({{QStringLiteral("removeCompetitors"), payload}});
}

void LapvaneWebScoreboardPlugin::onRemoveLaps(const QJsonObject &payload)
{
    if (sameRun(payload, true))
        Q_EMIT updateServerData({{QStringLiteral("removeLaps"), payload}});
}

void LapvaneWebScoreboardPlugin::onCommandRemoveFromRun(const QJsonObject &payload)
{
    if (!sameRun(payload, true))
        return;
    QJsonObject moved = payload;
    // Renames the list so that the command has the key used for removeCompetitors. take() removes
    // the old key and yields an undefined value if there was none; inserting that adds nothing, so
    // the result then has neither key.
    moved.insert(QStringLiteral("removedList"), moved.take(QStringLiteral("removeList")));
    Q_EMIT updateServerData({{QStringLiteral("removeCompetitors"), moved}});
}

// The runId is left out of the comparison, so a replacement is forwarded even when its runId
// differs from that in lastResults.
void LapvaneWebScoreboardPlugin::onReplaceCompetitors(const QJsonObject &payload)
{
    if (sameRun(payload, false))
        Q_EMIT updateServerData({{QStringLiteral("replaceCompetitors"), payload}});
}

// The remembered client states are emptied before the push, so the next update is built as for a
// client that has received nothing. The "clear" command stays in lastResults until the next
// results replace it, so a WebSocket client that subscribes in between is sent it too.
void LapvaneWebScoreboardPlugin::onNewRunStarted(const QJsonObject &)
{
    lastResults = QJsonObject();
    for (ResultsClient &client : tcpClients)
        client.lastSent = QJsonObject();
    for (ResultsClient &client : webSocketClients)
        client.lastSent = QJsonObject();
    lastResults.insert(keyCommand, QStringLiteral("clear"));
    pushToClients(kindUpdate);
    Q_EMIT updateServerData({{keyCommand, QStringLiteral("clear")}});
}

void LapvaneWebScoreboardPlugin::onApiKeyUpdated(const QJsonObject &payload)
{
    // Without an apiKey in the payload the command goes out with no token field at all, not with
    // an empty one.
    QJsonObject command{{keyCommand, QStringLiteral("update_token")}};
    if (payload.contains(QStringLiteral("apiKey")))
        command.insert(QStringLiteral("token"), payload.value(QStringLiteral("apiKey")));
    Q_EMIT updateServerData(command);
}

void LapvaneWebScoreboardPlugin::onRaceMode(const QJsonObject &payload)
{
    Q_EMIT updateServerData({{QStringLiteral("race_mode"), payload}});
}

void LapvaneWebScoreboardPlugin::onRunClosed(const QJsonObject &payload)
{
    Q_EMIT updateServerData({{QStringLiteral("run_closed"), payload}});
}

void LapvaneWebScoreboardPlugin::onRemoteControlAnswer(const QJsonObject &payload)
{
    Q_EMIT updateServerData({{QStringLiteral("remote_control"), payload}});
}

void LapvaneWebScoreboardPlugin::onLocalRequestAnswer(const QJsonObject &payload)
{
    Q_EMIT updateServerData({{QStringLiteral("local_request_answer"), payload}});
}

void LapvaneWebScoreboardPlugin::onLocalLinkKnownDevices(const QJsonObject &payload)
{
    Q_EMIT updateServerData({{Ev::localLinkKnownDevices, payload}});
}

// --- local results server ---

void LapvaneWebScoreboardPlugin::startServers()
{
    // One address serves the TCP, UDP and WebSocket listeners. If one of them cannot be opened, a
    // warning is logged and the rest are still started.
    const QHostAddress address = WebScoreboardSettings::resultsListenAddress();

    tcpServer = new QTcpServer(this);
    tcpGate = new ClientGate(QStringLiteral("webscoreboard: TCP results server"), maxTcpClients, maxClientsPerAddress, this);
    tcpGate->watch(tcpServer);
    connect(tcpServer, &QTcpServer::newConnection, this, &LapvaneWebScoreboardPlugin::acceptTcpClients);
    if (!tcpServer->listen(address, resultsPort))
        qWarning().noquote() << "webscoreboard: TCP results server cannot listen on" << address.toString()
                             << resultsPort << ":" << tcpServer->errorString();

    udpSocket = new QUdpSocket(this);
    if (!udpSocket->bind(address, resultsPort))
        qWarning().noquote() << "webscoreboard: discovery socket cannot bind" << address.toString() << resultsPort
                             << ":" << udpSocket->errorString();
    connect(udpSocket, &QUdpSocket::readyRead, this, &LapvaneWebScoreboardPlugin::readDiscoveryDatagram);

    GuardedWebSocketServer::Limits limits;
    limits.maxClients = maxWebSocketClients;
    limits.maxPerAddress = maxClientsPerAddress;
    webSocketServer = new GuardedWebSocketServer(QStringLiteral("Web Scoreboard Server"), limits, this);
    connect(webSocketServer, &GuardedWebSocketServer::newConnection, this, &LapvaneWebScoreboardPlugin::acceptWebSocketClients);
    if (!webSocketServer->listen(address, webSocketPort))
        qWarning().noquote() << "webscoreboard: WebSocket results server cannot listen on" << address.toString()
                             << webSocketPort << ":" << webSocketServer->errorString();

    networkManager = new QNetworkAccessManager(this);
    connect(networkManager, &QNetworkAccessManager::finished, this, &LapvaneWebScoreboardPlugin::weatherReplyFinished);
    weatherTimer = new QTimer(this);
    connect(weatherTimer, &QTimer::timeout, this, &LapvaneWebScoreboardPlugin::requestWeather);
    // The timer first fires after a full period, so the first request is made by hand.
    requestWeather();
    weatherTimer->start(weatherPeriodMs);
}

void LapvaneWebScoreboardPlugin::stopServers()
{
    // Every socket is closed and destroyed on this thread, which owns it.
    for (const ResultsClient &client : qAsConst(tcpClients)) {
        if (auto *socket = qobject_cast<QTcpSocket *>(client.socket)) {
            // Closing emits disconnected, which would run dropTcpClient() and remove entries from
            // the list this loop is walking, besides scheduling a second deletion of the socket.
            // Cutting the connections to the plug-in first prevents both.
            socket->disconnect(this);
            socket->close();
            delete socket;
        }
    }
    tcpClients.clear();
    for (const ResultsClient &client : qAsConst(webSocketClients)) {
        if (auto *socket = qobject_cast<QWebSocket *>(client.socket)) {
            socket->disconnect(this);
            socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
            // The event loop has ended by now and will not write buffered data, so flush() tries
            // to send the close frame before the socket is deleted.
            socket->flush();
            delete socket;
        }
    }
    webSocketClients.clear();
    delete udpSocket;
    // The pointers are reset because other code tests them: requestWeather(), for one, returns
    // when networkManager is null.
    udpSocket = nullptr;
    if (tcpServer)
        tcpServer->close();
    delete tcpServer;
    tcpServer = nullptr;
    if (webSocketServer)
        webSocketServer->close();
    delete webSocketServer;
    webSocketServer = nullptr;
    delete tcpGate;
    tcpGate = nullptr;
    if (weatherTimer)
        weatherTimer->stop();
    delete weatherTimer;
    weatherTimer = nullptr;
    delete networkManager;
    networkManager = nullptr;
}

void LapvaneWebScoreboardPlugin::acceptTcpClients()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied on
    // each call.
    while (tcpServer->hasPendingConnections()) {
        QTcpSocket *socket = tcpServer->nextPendingConnection();
        if (!socket)
            continue;
        // A refused socket is dropped before it gets a record or any connection to the slots, so
        // it never appears in tcpClients.
        if (!tcpGate->admit(socket, socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ResultsClient record;
        record.socket = socket;
        tcpClients.append(record);
        // A scoreboard app subscribes as soon as it is connected; a connection that never
        // does only holds a place. Once subscribed, a client that only listens stays.
        QPointer<QTcpSocket> guarded(socket);
        // The socket is the timer's context, so the check is cancelled if the socket is destroyed
        // first.
        QTimer::singleShot(subscriptionTimeoutMs, socket, [this, guarded] {
            if (!guarded)
                return;
            for (const ResultsClient &client : qAsConst(tcpClients)) {
                if (client.socket == guarded && !client.subscribed) {
                    qWarning().noquote() << "webscoreboard: TCP client" << guarded->peerAddress().toString()
                                         << "closed: no subscription within" << subscriptionTimeoutMs << "ms";
                    // abort() emits disconnected at once and dropTcpClient() removes this very
                    // record from the list being walked. The return right after it is therefore
                    // needed: another step of the loop would use an invalid iterator.
                    guarded->abort();
                    return;
                }
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, &LapvaneWebScoreboardPlugin::dropTcpClient);
        connect(socket, &QTcpSocket::readyRead, this, &LapvaneWebScoreboardPlugin::readTcpClient);
    }
}

void LapvaneWebScoreboardPlugin::readTcpClient()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    const QByteArray received = socket->readAll();
    for (int i = 0; i < tcpClients.size(); ++i) {
        if (tcpClients[i].socket != socket)
            continue;
        // Set by the first bytes, before they are parsed, so a subscription that arrives in pieces
        // is not cut off by the timeout in acceptTcpClients().
        tcpClients[i].subscribed = true;
        QByteArray data = tcpClients[i].pending + received;
        // The limit applies to the kept bytes plus the new ones, so a document sent in many small
        // reads cannot grow past it either.
        if (data.size() > maxIncomingBytes) {
            qWarning().noquote() << "webscoreboard: TCP client" << socket->peerAddress().toString()
                                 << "closed: subscription over" << maxIncomingBytes << "bytes";
            tcpClients[i].pending.clear();
            QTimer::singleShot(0, socket, [socket] { socket->abort(); });
            return;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        // A subscription split over two reads: the bytes so far end in the middle of a document.
        if (error.error != QJsonParseError::NoError && error.offset >= data.trimmed().size()
            && !data.trimmed().isEmpty()) {
            tcpClients[i].pending = data;
            return;
        }
        // Reached with a complete document or with an error before the end of the text. Text that
        // is not a JSON array sets an empty field list; a valid array replaces the earlier one.
        // Its compact form becomes dataSetKey, by which pushToClients() groups clients with equal
        // fields.
        tcpClients[i].pending.clear();
        tcpClients[i].dataSet = document.isArray() ? document.array() : QJsonArray();
        tcpClients[i].dataSetKey = QJsonDocument(tcpClients[i].dataSet).toJson(QJsonDocument::Compact);
        // Passing the socket limits both pushes to this client, which gets the current state at
        // once instead of waiting for the next event.
        pushToClients(kindRefresh, socket);
        pushToClients(kindUpdate, socket);
        return;
    }
}

void LapvaneWebScoreboardPlugin::dropTcpClient()
{
    QObject *socket = sender();
    // Walks backwards, since removeAt() shifts the later entries down and a forward loop would
    // skip one. The socket is still emitting its signal here, so it is released with deleteLater()
    // rather than deleted.
    for (int i = tcpClients.size() - 1; i >= 0; --i) {
        if (tcpClients.at(i).socket == socket)
            tcpClients.removeAt(i);
    }
    if (socket)
        socket->deleteLater();
}

void LapvaneWebScoreboardPlugin::acceptWebSocketClients()
{
    while (webSocketServer->hasPendingConnections()) {
        QWebSocket *socket = webSocketServer->nextPendingConnection();
        if (!socket)
            continue;
        // Makes the plug-in the parent, so the socket's lifetime does not hang on the server
        // object. Normally it goes earlier, through dropWebSocketClient() or stopServers().
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(maxIncomingBytes);
        socket->setMaxAllowedIncomingMessageSize(maxIncomingBytes);
        ResultsClient record;
        record.socket = socket;
        webSocketClients.append(record);
        // Weather needs no subscription: a new client gets the last known report straight away
        // instead of waiting for the next request. TCP clients are sent no weather.
        if (!lastWeather.isEmpty())
            sendToWebSocket(socket, compact({{QStringLiteral("weather"), lastWeather}}));
        connect(socket, &QWebSocket::disconnected, this, &LapvaneWebScoreboardPlugin::dropWebSocketClient);
        connect(socket, &QWebSocket::textMessageReceived, this, &LapvaneWebScoreboardPlugin::readWebSocketMessage);
    }
}

void LapvaneWebScoreboardPlugin::readWebSocketMessage(const QString &message)
{
    QObject *socket = sender();
    for (int i = 0; i < webSocketClients.size(); ++i) {
        if (webSocketClients.at(i).socket != socket)
            continue;
        // Expects an object such as {"dataSet":["a","b"]}. Invalid JSON, another shape or an empty
        // array all end up as an empty array here and leave the former subscription in force,
        // whereas readTcpClient() would replace it.
        const QJsonArray dataSet = QJsonDocument::fromJson(message.toUtf8()).object().value(QStringLiteral("dataSet")).toArray();
        if (dataSet.isEmpty())
            continue;
        webSocketClients[i].dataSet = dataSet;
        webSocketClients[i].dataSetKey = QJsonDocument(dataSet).toJson(QJsonDocument::Compact);
        pushToClients(kindRefresh, socket);
        pushToClients(kindUpdate, socket);
    }
}

void LapvaneWebScoreboardPlugin::dropWebSocketClient()
{
    QObject *socket = sender();
    for (int i = webSocketClients.size() - 1; i >= 0; --i) {
        if (webSocketClients.at(i).socket == socket)
            webSocketClients.removeAt(i);
    }
    if (socket)
        socket->deleteLater();
}

void LapvaneWebScoreboardPlugin::readDiscoveryDatagram()
{
    if (!udpSocket->hasPendingDatagrams())
        return;
    // An empty datagram still has to be read: while it stays in the queue, readyRead is not
    // emitted for the ones that follow.
    if (udpSocket->pendingDatagramSize() <= 0) {
        char dummy;
        udpSocket->readDatagram(&dummy, 1);
        return;
    }
    // Bytes past 256 in a longer datagram are discarded by the read. That does no harm, as only
    // the beginning is compared.
    QByteArray data(256, Qt::Uninitialized);
    QHostAddress sender;
    quint16 port = 0;
    const qint64 size = udpSocket->readDatagram(data.data(), data.size(), &sender, &port);
    if (size < 1)
        return;
    data.truncate(int(size));
    // Matched byte for byte as spelled here, and text after the keyword is ignored. The reply goes
    // to the address and port the datagram came from; other datagrams get no answer.
    static const QByteArray scanKeyword("SCANBOARDLINK");
    static const QByteArray searchKeyword("SEARHLAPVANEQT");
    if (data.startsWith(scanKeyword))
        udpSocket->writeDatagram(QByteArray("RESULTSPORT:") + QByteArray::number(resultsPort), sender, port);
    else if (data.startsWith(searchKeyword))
        udpSocket->writeDatagram(QByteArray("LAPVANEQT"), sender, port);
}

void LapvaneWebScoreboardPlugin::writeToTcp(QObject *object, const QByteArray &bytes)
{
    auto *socket = qobject_cast<QTcpSocket *>(object);
    if (!socket)
        return;
    socket->write(bytes);
    // write() only queues the bytes, so a client that stops reading makes the queue grow with
    // every push. Past the limit the client is dropped instead of using ever more memory.
    if (socket->bytesToWrite() > maxUnsentBytes) {
        qWarning().noquote() << "webscoreboard: TCP client" << socket->peerAddress().toString()
                             << "closed: more than" << maxUnsentBytes << "bytes unsent";
        // Delayed to the next turn of the event loop because pushToClients() calls this while
        // walking tcpClients, and an immediate abort() would remove a record under that loop. With
        // the socket as context, nothing runs if it is gone by then.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
    }
}

void LapvaneWebScoreboardPlugin::sendToWebSocket(QObject *object, const QString &text)
{
    auto *socket = qobject_cast<QWebSocket *>(object);
    if (!socket)
        return;
    socket->sendTextMessage(text);
    if (socket->bytesToWrite() > maxUnsentBytes) {
        qWarning().noquote() << "webscoreboard: WebSocket client" << socket->peerAddress().toString()
                             << "closed: more than" << maxUnsentBytes << "bytes unsent";
        // Put off for the same reason as in writeToTcp(): the caller may be in the middle of
        // webSocketClients.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
    }
}

// With a null client the push goes to all connected clients, otherwise to that one alone. A
// refresh is the same for everyone and is built once; an update depends on the client's fields and
// on what it was last sent. Other kinds do nothing.
void LapvaneWebScoreboardPlugin::pushToClients(const QString &kind, QObject *client)
{
    if (kind == kindRefresh) {
        QJsonObject refresh;
        // Fills refresh as well as returning the TCP frame, so it has to run before the WebSocket
        // text is made from that object.
        const QByteArray frame = buildRefreshFrame(refresh);
        const QString message = compact({{kindRefresh, refresh}});
        if (client) {
            if (client->inherits("QTcpSocket"))
                writeToTcp(client, frame);
            else if (client->inherits("QWebSocket"))
                sendToWebSocket(client, message);
            return;
        }
        for (const ResultsClient &record : qAsConst(tcpClients))
            writeToTcp(record.socket, frame);
        for (const ResultsClient &record : qAsConst(webSocketClients))
            sendToWebSocket(record.socket, message);
        return;
    }
    if (kind != kindUpdate)
        return;
    // Clients with the same fields that were sent the same state get the same UPDATE: build it
    // once per push (after one push every such client shares its state object, so the
    // comparison is a pointer test).
    struct Built
    {
        QJsonObject lastSent;
        QByteArray frame;
        QJsonObject newState;
        QJsonObject webForm;
        QString webText; // made when a WebSocket client first needs it
    };
    QHash<QByteArray, QVector<Built>> built;
    // WebSocket updates always carry a command key; it is null when the current results hold no
    // command.
    const QJsonValue command = lastResults.contains(keyCommand) ? lastResults.value(keyCommand) : QJsonValue(QJsonValue::Null);
    const auto updateFor = [&](const ResultsClient &record) -> Built & {
        // Say three clients share a key, two with an empty lastSent and one with an older state:
        // the first makes an entry, the second reuses it, and the third adds another. That is two
        // builds instead of three.
        QVector<Built> &list = built[record.dataSetKey];
        for (Built &b : list) {
            if (b.lastSent == record.lastSent)
                return b;
        }
        Built b;
        b.lastSent = record.lastSent;
        b.frame = buildUpdateFrame(record.dataSet, record.lastSent, b.webForm, b.newState);
        list.append(b);
        // The reference points into the vector, and a later append can move its elements, so a
        // caller must finish with it before calling updateFor() again.
        return list.last();
    };
    for (ResultsClient &record : tcpClients) {
        if (client && record.socket != client)
            continue;
        const Built &b = updateFor(record);
        writeToTcp(record.socket, b.frame);
        // Kept as the base for this client's next update; without it the next push would be built
        // from an outdated state.
        record.lastSent = b.newState;
    }
    for (ResultsClient &record : webSocketClients) {
        if (client && record.socket != client)
            continue;
        Built &b = updateFor(record);
        // Taken by non-const reference so that the text is stored in the shared entry and reused
        // for the next matching client. A default QString is null, which marks it as not made yet.
        if (b.webText.isNull())
            b.webText = compact(QJsonObject{{keyCommand, command}, {kindUpdate, b.webForm}});
        sendToWebSocket(record.socket, b.webText);
        record.lastSent = b.newState;
    }
}

// --- weather ---

void LapvaneWebScoreboardPlugin::requestWeather()
{
    if (weatherUrl.isEmpty() || !networkManager)
        return;
    QNetworkRequest request(QUrl(weatherUrl, QUrl::TolerantMode));
    // A weather service that never answers must not hold a request open for ever.
    request.setTransferTimeout(weatherTimeoutMs);
    QNetworkReply *reply = networkManager->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxWeatherReplyBytes) {
            qWarning().noquote() << "webscoreboard: weather reply over" << maxWeatherReplyBytes << "bytes dropped";
            // Set before abort(), because abort() emits finished at once and
            // weatherReplyFinished() reads this property to tell an oversized reply from a
            // complete one.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
}

void LapvaneWebScoreboardPlugin::weatherReplyFinished(QNetworkReply *reply)
{
    QByteArray body;
    // Reading one byte past the limit tells a body of exactly the limit, which is kept, from a
    // longer one, which is cleared.
    if (!reply->property("tooLarge").toBool())
        body = reply->read(maxWeatherReplyBytes + 1);
    if (body.size() > maxWeatherReplyBytes)
        body.clear();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A failed request or a body that is not a JSON object leaves lastWeather alone, so the
    // previous report is sent again. An empty object does replace it, and then nothing is sent.
    if (document.isObject())
        lastWeather = document.object();
    if (!lastWeather.isEmpty()) {
        const QString message = compact({{QStringLiteral("weather"), lastWeather}});
        for (const ResultsClient &record : qAsConst(webSocketClients))
            sendToWebSocket(record.socket, message);
        Q_EMIT sendWeatherData(lastWeather);
    }
    reply->deleteLater();
}
