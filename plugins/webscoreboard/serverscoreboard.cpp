/*
 * Mirrors the state of the run and passes it on over two links: a socket to the online server and
 * a WebSocket server for local clients. updateData applies one payload to currentState, gathers
 * what changed in pendingChanges and sends that out; a new connection first receives the full
 * mirror. The object lives in its own thread, where startLinks creates the timer and sockets and
 * stopLinks deletes them. Incoming messages leave through pluginSignal, and answers to local
 * requests return through updateData to routeLocalAnswer.
 */
#include "serverscoreboard.h"

#include "guardedwebsocketserver.h"
#include "webscoreboardsettings.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>

namespace {

const QString moduleOnline = QStringLiteral("online_server");
const QString evServerStatus = QStringLiteral("server_status");
const QString evRemoteControlData = QStringLiteral("remote_control_data");
const QString evLocalRequest = QStringLiteral("local_request");
// The desk keeps a cashier's login for as long as its connection is open.
const QString evLocalLinkClosed = QStringLiteral("local_link_closed");
const QString keyLinkGuid = QStringLiteral("linkGuid");
const QString keyLinkAddress = QStringLiteral("linkAddress");
const QString keyToken = QStringLiteral("token");
const QString keyTeamPinCodes = QStringLiteral("teamPinCodes");
const QString keyCommand = QStringLiteral("command");
const QString keyStatus = QStringLiteral("status");
const QString keyMsg = QStringLiteral("msg");
const QByteArray binLapsPrefix("BINLAPS:");

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A dual-stack socket reports an IPv4 peer as a mapped IPv6 address. The plain form lets it match
// IPv4 subnets and gives one spelling of the same host; a true IPv6 address is returned as it is.
QHostAddress plainIPv4(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

// The desk's PIN codes (the kiosk boarding codes) wherever they sit in an answer: registrations
// and kids, and the competitors of queued and finished runs.
bool isPinKey(const QString &key)
{
    return key == QLatin1String("pinCodes") || key == QLatin1String("pinCode") || key == QLatin1String("currentPinCode");
}

// An array keeps its shape and length, so two codes become two empty strings, also in nested
// arrays; any other value becomes one empty string.
QJsonValue pinEmptied(const QJsonValue &value)
{
    if (!value.isArray())
        return QJsonValue(QString());
    QJsonArray out;
    for (const QJsonValue &v : value.toArray())
        out.append(pinEmptied(v));
    return out;
}

// The same value with every PIN code emptied; changed tells whether there was one.
QJsonValue withoutPins(const QJsonValue &value, bool *changed)
{
    // Walks the value recursively and works on copies, so the caller's answer keeps its codes. The
    // changed flag is set but not reset on the way, so the caller must start it at false.
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i) {
            const QJsonValue v = array.at(i);
            if (v.isArray() || v.isObject())
                array.replace(i, withoutPins(v, changed));
        }
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isPinKey(it.key())) {
            const QJsonValue emptied = pinEmptied(it.value());
            // A code that was already empty does not count as a change, which lets
            // routeLocalAnswer reuse the text it has.
            if (emptied != it.value()) {
                it.value() = emptied;
                *changed = true;
            }
        } else if (it.value().isArray() || it.value().isObject()) {
            it.value() = withoutPins(it.value(), changed);
        }
    }
    return object;
}

} // namespace

// Runs in the creator's thread and makes no timer or socket, since those must belong to the thread
// that uses them. The settings read here are in place before the thread starts.
ServerScoreboard::ServerScoreboard()
{
    // Signals with these argument types can cross threads through a queue only if the types are
    // registered.
    qRegisterMetaType<QAbstractSocket::SocketState>();
    qRegisterMetaType<QAbstractSocket::SocketError>();
    predictKeys = {{FieldId::PREDICT_S1, QStringLiteral("PREDICT_S1")}, {FieldId::PREDICT_S2, QStringLiteral("PREDICT_S2")},
                   {FieldId::PREDICT_S3, QStringLiteral("PREDICT_S3")}, {FieldId::PREDICT_S4, QStringLiteral("PREDICT_S4")},
                   {FieldId::PREDICT_S5, QStringLiteral("PREDICT_S5")}, {FieldId::PREDICT_SF, QStringLiteral("PREDICT_SF")}};
    onlineUrl = WebScoreboardSettings::onlineUrl();
    workerThread.setObjectName(QStringLiteral("scoreboard"));
    // From here on the object's slots run in the worker thread when they are invoked through
    // queued connections.
    moveToThread(&workerThread);
    connect(&workerThread, &QThread::started, this, &ServerScoreboard::startLinks);
    // The thread emits finished itself just before it ends, so stopLinks still runs in the thread
    // that owns the sockets.
    connect(&workerThread, &QThread::finished, this, &ServerScoreboard::stopLinks);
    workerThread.start(QThread::InheritPriority);
}

ServerScoreboard::~ServerScoreboard()
{
    // wait() returns after the finished handlers have run, so the links are down before the
    // members are destroyed.
    workerThread.quit();
    workerThread.wait();
    qDeleteAll(localClients);
    localClients.clear();
}

void ServerScoreboard::startLinks()
{
    reconnectTimer = new QTimer(this);
    onlineSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    // Remote-control requests come back on this link; a huge message is not one of them.
    onlineSocket->setMaxAllowedIncomingMessageSize(maxOnlineMessageBytes);
    onlineSocket->setMaxAllowedIncomingFrameSize(maxOnlineMessageBytes);
    if (!token.isEmpty())
        openOnlineLink();
    connect(onlineSocket, &QWebSocket::connected, this, &ServerScoreboard::connectedToServer);
    connect(onlineSocket, &QWebSocket::disconnected, this, &ServerScoreboard::disconnectedFromServer);
    connect(onlineSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &ServerScoreboard::socketError);
    connect(onlineSocket, &QWebSocket::textMessageReceived, this, &ServerScoreboard::messageReceived);
    // The errors are logged and not ignored, so a connection with a refused certificate fails.
    connect(onlineSocket, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            qWarning().noquote() << "webscoreboard: online link certificate refused:" << error.errorString();
    });
    connect(reconnectTimer, &QTimer::timeout, this, &ServerScoreboard::reconnectTimeout);

    allowedSources = WebScoreboardSettings::localLinkAllowedSources();
    GuardedWebSocketServer::Limits limits;
    limits.maxClients = maxLocalClients;
    limits.maxPerAddress = maxLocalClientsPerAddress;
    // A cashier's app on another host must get in when idle connections fill the link.
    limits.giveWay = true;
    localServer = new GuardedWebSocketServer(QStringLiteral("local WS server"), limits, this);
    // The list may have arrived through updateData while there was no server to take it, so it is
    // handed over here as well.
    localServer->setKnown(knownDevices);
    logClock.start();
    connect(localServer, &GuardedWebSocketServer::newConnection, this, &ServerScoreboard::newClientConnected);
    const QHostAddress address = WebScoreboardSettings::localLinkListenAddress();
    // A failed listen is logged and nothing more; the online link works without the local server.
    if (!localServer->listen(address, quint16(localPort)))
        qWarning().noquote() << "webscoreboard: local link server cannot listen on" << address.toString() << localPort
                             << ":" << localServer->errorString();
}

void ServerScoreboard::stopLinks()
{
    if (reconnectTimer)
        reconnectTimer->stop();
    if (onlineSocket) {
        // The signals are cut first, otherwise closing would run disconnectedFromServer and start
        // the reconnect timer again.
        onlineSocket->disconnect(this);
        onlineSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    }
    // Sockets go with the thread that owns them: destroyed later from another thread, a
    // socket would write its close frame through a socket engine that is already gone.
    for (LocalLinkClient *client : qAsConst(localClients)) {
        // abort() can emit disconnected at once, and clientDisconnected would then take the client
        // out of the list this loop is walking.
        client->socket->disconnect(this);
        client->socket->abort();
        delete client->socket;
        client->socket = nullptr;
    }
    qDeleteAll(localClients);
    localClients.clear();
    delete localServer;
    // A null pointer tells updateData and routeLocalAnswer that there is no server to call;
    // onlineConnected relies on the same for onlineSocket.
    localServer = nullptr;
    delete onlineSocket;
    onlineSocket = nullptr;
    delete reconnectTimer;
    reconnectTimer = nullptr;
}

void ServerScoreboard::openOnlineLink()
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    const QString caFile = WebScoreboardSettings::onlineCaCertificateFile();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
            qWarning().noquote() << "webscoreboard: no CA certificate in" << caFile;
        // The extra certificates join the default ones and do not replace them. If the file gives
        // none, the link is still tried with the defaults.
        ssl.addCaCertificates(extra);
    }
    onlineSocket->setSslConfiguration(ssl);
    onlineSocket->open(QUrl(onlineUrl, QUrl::TolerantMode));
}

bool ServerScoreboard::onlineConnected() const
{
    // isValid() holds once the socket can read and write, so a link that is still connecting
    // counts as not connected.
    return onlineSocket && onlineSocket->isValid();
}

// --- online results link ---

void ServerScoreboard::connectedToServer()
{
    // Changes made while the link was down were not sent, so each new connection starts with the
    // whole mirror, followed by all laps in binary form.
    QJsonObject full = encodeState(currentState);
    full.insert(keyCommand, QStringLiteral("clear"));
    full.insert(QStringLiteral("_version"), QStringLiteral("01042023"));
    onlineSocket->sendTextMessage(compact(full));
    QByteArray frame = QJsonDocument(QJsonObject{{keyToken, token}}).toJson(QJsonDocument::Compact);
    // The zero byte ends the JSON part. It cannot occur inside, as JSON escapes control
    // characters, so the raw lap records can follow directly.
    frame.append('\0');
    frame.append(binLapsPrefix);
    frame.append(encodeLaps());
    onlineSocket->sendBinaryMessage(frame);
}

void ServerScoreboard::messageReceived(QString msg)
{
    // Kept so that disconnectedFromServer can report the server's last words, often the reason for
    // the break.
    lastServerMessage = msg;
    // Text that is not a JSON object gives an empty object, whose empty src matches neither
    // branch, so the message is ignored.
    const QJsonObject object = QJsonDocument::fromJson(msg.toUtf8()).object();
    const QString src = object.value(QStringLiteral("src")).toString();
    if (src == QLatin1String("server")) {
        const QJsonObject status{{keyMsg, object}, {keyStatus, QStringLiteral("update")}};
        const QString error = object.value(QStringLiteral("error")).toString();
        // A new attempt with the same token would meet the same refusal, so disconnectedFromServer
        // leaves the timer off once linkStopped is set.
        if (object.value(keyStatus).toString() == QLatin1String("error")
            && (error == QLatin1String("token_invalid") || error == QLatin1String("track_disabled")))
            linkStopped = true;
        Q_EMIT pluginSignal(moduleOnline, evServerStatus, status);
    } else if (src == QLatin1String("sink")) {
        Q_EMIT pluginSignal(moduleOnline, evRemoteControlData, object);
    }
}

void ServerScoreboard::disconnectedFromServer()
{
    reconnectTimer->setSingleShot(true);
    if (!linkStopped)
        reconnectTimer->start(reconnectDelayMs);
    QJsonObject status{{keyStatus, QStringLiteral("disconnected")}};
    if (!lastServerMessage.isEmpty())
        status.insert(keyMsg, QJsonDocument::fromJson(lastServerMessage.toUtf8()).object());
    Q_EMIT pluginSignal(moduleOnline, evServerStatus, status);
    // Cleared after use, so that a later break without any message does not report this one again.
    lastServerMessage.clear();
}

void ServerScoreboard::socketError(QAbstractSocket::SocketError err)
{
    Q_UNUSED(err)
    qWarning().noquote() << "webscoreboard: online link error:" << onlineSocket->errorString();
    // Starting a running timer restarts it, so an error followed by a disconnect leads to one
    // attempt, not two.
    reconnectTimer->setSingleShot(true);
    reconnectTimer->start(reconnectDelayMs);
}

void ServerScoreboard::reconnectTimeout()
{
    // Closing the link because the token was emptied also ends in disconnectedFromServer, which
    // may start the timer; this test ends the cycle.
    if (!token.isEmpty())
        openOnlineLink();
}

// --- local link server ---

bool ServerScoreboard::sourceAllowed(const QHostAddress &address) const
{
    // With an empty subnet list the loop finds nothing and every source is refused.
    const QHostAddress plain = plainIPv4(address);
    for (const auto &subnet : allowedSources) {
        if (plain.isInSubnet(subnet))
            return true;
    }
    return false;
}

void ServerScoreboard::newClientConnected()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (localServer->hasPendingConnections()) {
        QWebSocket *socket = localServer->nextPendingConnection();
        if (!socket)
            continue;
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(maxLocalMessageBytes);
        socket->setMaxAllowedIncomingMessageSize(maxLocalMessageBytes);
        auto *client = new LocalLinkClient;
        client->guid = QUuid::createUuid().toString();
        client->socket = socket;
        // The source is checked once, on connecting. The result decides on linkKind and request
        // messages; the live feed goes to clients from any source.
        client->trusted = sourceAllowed(socket->peerAddress());
        connect(socket, &QWebSocket::disconnected, this, &ServerScoreboard::clientDisconnected);
        connect(socket, &QWebSocket::textMessageReceived, this, &ServerScoreboard::clientMessageReceived);
        // The full state goes out first, so the client has a base for the changes that follow.
        // Weather is an empty object until weatherData has been called.
        sendLocalText(client, fullStateMessage(client->guid));
        sendLocalText(client, compact(weatherRecord));
        sendLocalBinary(client, binLapsPrefix + encodeLaps());
        localClients.append(client);
    }
}

QString ServerScoreboard::fullStateMessage(const QString &guid)
{
    QJsonObject full = encodeState(currentState);
    // The token is for the online link, so it is taken out of what local clients receive.
    full.remove(keyToken);
    // Pin codes authorise pilot changes; hosts on the track's network do not get them.
    full.remove(keyTeamPinCodes);
    full.insert(keyCommand, QStringLiteral("clear"));
    full.insert(QStringLiteral("guid"), guid);
    return compact(full);
}

// Queues a text and cuts off a client that reads too slowly: without the limit on unsent bytes,
// one stalled connection would let the buffer grow with every change.
void ServerScoreboard::sendLocalText(LocalLinkClient *client, const QString &text)
{
    client->socket->sendTextMessage(text);
    if (client->socket->bytesToWrite() > maxLocalUnsentBytes) {
        qWarning().noquote() << "webscoreboard: local link client" << client->socket->peerAddress().toString()
                             << "closed: more than" << maxLocalUnsentBytes << "bytes unsent";
        QWebSocket *socket = client->socket;
        // The abort waits for the event loop because callers are often looping over localClients,
        // and clientDisconnected would change that list and delete the client under them. With the
        // socket as context, the call is dropped if the socket is destroyed first.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
    }
}

// Follows the same rules as sendLocalText, including the deferred abort, so a change to one of
// them belongs in both.
void ServerScoreboard::sendLocalBinary(LocalLinkClient *client, const QByteArray &data)
{
    client->socket->sendBinaryMessage(data);
    if (client->socket->bytesToWrite() > maxLocalUnsentBytes) {
        qWarning().noquote() << "webscoreboard: local link client" << client->socket->peerAddress().toString()
                             << "closed: more than" << maxLocalUnsentBytes << "bytes unsent";
        QWebSocket *socket = client->socket;
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
    }
}

void ServerScoreboard::clientDisconnected()
{
    QObject *socket = sender();
    for (int i = 0; i < localClients.size(); ++i) {
        if (localClients.at(i)->socket == socket) {
            LocalLinkClient *client = localClients.takeAt(i);
            // The socket is still emitting its disconnected signal at this point, so it must be
            // destroyed later, from the event loop.
            client->socket->deleteLater();
            // The client has left the list but still exists: its guid is read here, before the
            // delete, and no answer can be routed to it any more.
            Q_EMIT pluginSignal(moduleOnline, evLocalLinkClosed, {{keyLinkGuid, client->guid}});
            delete client;
            return;
        }
    }
}

void ServerScoreboard::clientMessageReceived(QString msg)
{
    QObject *socket = sender();
    for (LocalLinkClient *client : qAsConst(localClients)) {
        if (client->socket != socket)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(msg.toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        // Handled before the source check, so any client may turn its feed off. This stops changes
        // and lap frames; weather and answers still reach the client.
        if (object.value(QStringLiteral("rejectOnline")).toBool(false))
            client->liveFeed = false;
        const bool wantsKind = object.contains(QStringLiteral("linkKind"));
        const bool wantsRequest = object.contains(QStringLiteral("request"));
        if ((wantsKind || wantsRequest) && !client->trusted) {
            LogSummary::Line line;
            // Repeated refusals from one address go through notAllowedLog, which decides when a
            // line is due and supplies its text, so a busy client does not flood the log.
            if (notAllowedLog.pass(client->socket->peerAddress().toString(), logClock.elapsed(), &line))
                qWarning().noquote() << "webscoreboard: requests and link kinds of local link clients," << line.text()
                                     << "ignored: source not allowed";
            // The request and the link kind are both dropped, but a rejectOnline in the same
            // message has already taken effect.
            continue;
        }
        if (wantsKind)
            client->linkKind = JsonRead::toString(object.value(QStringLiteral("linkKind")));
        if (wantsRequest) {
            // The desk knows a connection by its link id, and takes a cashier's login as given to
            // that connection: a client speaks for itself only, and is answered alone. The
            // address lets the desk slow down a host that guesses codes.
            QJsonObject request = object;
            // insert() overwrites a linkGuid or linkAddress that the client wrote into its own
            // message, so neither can be forged.
            request.insert(keyLinkGuid, client->guid);
            request.insert(keyLinkAddress, plainIPv4(client->socket->peerAddress()).toString());
            Q_EMIT pluginSignal(moduleOnline, evLocalRequest, request);
        }
    }
}

// Sends an answer to the clients it names. A linkKind wins over a linkGuid and reaches every
// client of that kind, a linkGuid alone reaches one connection, and an answer with neither goes to
// everybody. Clients that are not cashiers get it with the PIN codes emptied.
void ServerScoreboard::routeLocalAnswer(const QJsonObject &answer)
{
    const QString guid = JsonRead::toString(answer.value(keyLinkGuid));
    const QString kind = JsonRead::toString(answer.value(QStringLiteral("linkKind")));
    // The desk's answer to a cashier's login on one connection opens the PIN codes to it.
    const bool loggedIn = kind.isEmpty() && !guid.isEmpty()
                          && answer.value(QStringLiteral("code")).toString() == QLatin1String("cashier_login")
                          && answer.value(QStringLiteral("loginStatus")).toString() == QLatin1String("ok");
    const QString text = compact(answer);
    QString textWithoutPins;
    for (LocalLinkClient *client : qAsConst(localClients)) {
        bool send = false;
        if (!kind.isEmpty())
            send = client->linkKind == kind;
        else if (guid.isEmpty())
            send = true;
        else
            send = client->guid == guid;
        if (!send)
            continue;
        // The flag is set before sending, so the login answer itself already reaches the cashier
        // with its codes. It lasts until the connection ends.
        if (loggedIn && !client->cashier) {
            client->cashier = true;
            // A cashier's connection is never closed to make room for another client.
            if (localServer)
                localServer->keep(client->socket);
        }
        if (client->cashier) {
            sendLocalText(client, text);
            continue;
        }
        // The stripped text is made for the first client that needs it and reused for the rest.
        // Empty means not made yet, since even an empty object prints as two braces.
        if (textWithoutPins.isEmpty()) {
            bool changed = false;
            const QJsonValue stripped = withoutPins(answer, &changed);
            textWithoutPins = changed ? compact(stripped.toObject()) : text;
        }
        sendLocalText(client, textWithoutPins);
    }
}

// --- dispatcher ---

void ServerScoreboard::updateData(QJsonObject jsonData)
{
    // The cases from here to update_token each handle their key and return, so other keys in the
    // same payload are not looked at. Their order decides which one wins; payloads that pass them
    // all go to the mirror.
    const QJsonValue known = jsonData.value(QStringLiteral("local_link_known_devices"));
    if (!known.isUndefined()) {
        // The new list replaces the old one as a whole, and a text that is no valid address is
        // skipped.
        knownDevices.clear();
        for (const QJsonValue &v : known.toObject().value(QStringLiteral("addresses")).toArray()) {
            const QHostAddress address(v.toString());
            if (!address.isNull())
                knownDevices.insert(address);
        }
        if (localServer)
            localServer->setKnown(knownDevices);
        return;
    }
    const QJsonValue raceMode = jsonData.value(QStringLiteral("race_mode"));
    // Leaving race mode is what counts here; a payload with isRaceMode true goes on to the steps
    // below.
    if (!raceMode.isUndefined() && !raceMode.toObject().value(QStringLiteral("isRaceMode")).toBool(false)) {
        onlineSocket->sendTextMessage(compact({{QStringLiteral("race_command"), QStringLiteral("reset_race")}}));
        return;
    }
    const QJsonValue remote = jsonData.value(QStringLiteral("remote_control"));
    if (!remote.isUndefined()) {
        onlineSocket->sendTextMessage(compact(remote.toObject()));
        return;
    }
    if (!jsonData.value(QStringLiteral("run_closed")).isUndefined()) {
        // The mirror itself stays, so clients that connect after the run is closed still see its
        // results.
        currentRunInfo = QJsonObject();
        return;
    }
    const QString command = jsonData.value(keyCommand).toString();
    if (command == QLatin1String("update_token")) {
        token = jsonData.value(keyToken).toString();
        if (!token.isEmpty()) {
            // A working link is left open, and later binary frames carry the new token. Otherwise
            // a short delay comes before the attempt, and a further token in that time restarts
            // the delay.
            if (!onlineConnected()) {
                reconnectTimer->setSingleShot(true);
                reconnectTimer->start(tokenDelayMs);
            }
        } else {
            reconnectTimer->stop();
            onlineSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
            Q_EMIT pluginSignal(moduleOnline, evServerStatus, {{keyStatus, QStringLiteral("remove")}});
        }
        return;
    }

    // pendingChanges describes one payload only; left over from the last one, old changes would go
    // out again.
    pendingChanges.clearAll();
    QString outCommand;
    QString outRaceCommand;

    // Clearing comes before the refresh and update steps, so data in the same payload fills the
    // emptied mirror instead of being lost.
    if (command == QLatin1String("clear")) {
        currentState.clearRun();
        outCommand = QStringLiteral("clear");
    }
    if (!jsonData.value(QStringLiteral("refresh")).isUndefined())
        updateRunParams(jsonData.value(QStringLiteral("refresh")).toObject());
    if (!jsonData.value(QStringLiteral("update")).isUndefined())
        updateResults(jsonData.value(QStringLiteral("update")).toObject());
    if (!jsonData.value(QStringLiteral("update_comments")).isUndefined())
        updateComments(jsonData.value(QStringLiteral("update_comments")).toObject());
    const QJsonValue race = jsonData.value(QStringLiteral("update_race"));
    if (!race.isUndefined()) {
        const QJsonObject raceObject = race.toObject();
        // clearRun leaves teams and pilots alone, so they are emptied here, and before updateRace,
        // which may bring the new teams in the same payload.
        if (raceObject.value(QStringLiteral("race_command")).toString() == QLatin1String("reset_race")) {
            teamPinCodes.clear();
            currentState.teams.clear();
            currentState.pilots.clear();
            currentState.intervals.clear();
            currentState.changes.clear();
            currentState.raceParams = QJsonObject();
            outRaceCommand = QStringLiteral("reset_race");
        }
        updateRace(raceObject);
        // When a payload brings teams, the whole team list is sent, not just the teams that
        // differ.
        if (!raceObject.value(QStringLiteral("teams")).toArray().isEmpty())
            pendingChanges.teams = currentState.teams;
    }
    if (!jsonData.value(QStringLiteral("intervals_report")).isUndefined())
        updateIntervals(jsonData.value(QStringLiteral("intervals_report")).toObject());

    const QJsonValue lapsUpdate = jsonData.value(QStringLiteral("update_laps"));
    if (!lapsUpdate.isUndefined()) {
        // Laps travel as binary records and not in the JSON message, so this case ends with its
        // own sends. The online server gets the token before the frame, local clients the bare
        // frame.
        const QByteArray frame = binLapsPrefix + lapRecordsFromLaps(lapsUpdate.toObject());
        if (onlineConnected()) {
            QByteArray message = QJsonDocument(QJsonObject{{keyToken, token}}).toJson(QJsonDocument::Compact);
            message.append('\0');
            message.append(frame);
            onlineSocket->sendBinaryMessage(message);
        }
        for (LocalLinkClient *client : qAsConst(localClients)) {
            if (client->liveFeed)
                sendLocalBinary(client, frame);
        }
        return;
    }

    QJsonObject message = encodeState(pendingChanges);
    const QJsonValue removeCompetitors = jsonData.value(QStringLiteral("removeCompetitors"));
    if (!removeCompetitors.isUndefined()) {
        const QJsonValue list = removeCompetitors.toObject().value(QStringLiteral("removedList"));
        // A missing list is sent as null, because inserting an undefined value would drop the key
        // and with it the command.
        message.insert(QStringLiteral("removeCompetitors"), list.isUndefined() ? QJsonValue(QJsonValue::Null) : list);
        for (const QJsonValue &element : list.toArray()) {
            const int id = element.toInt(-1);
            // An element that is not a whole number reads as -1 and is skipped.
            if (id == -1)
                continue;
            // Clients that connect later are sent the mirror, so these entries must leave it too,
            // besides being announced to the current ones.
            currentState.laps.remove(id);
            currentState.changes.remove(id);
            currentState.intervals.remove(id);
        }
    }
    const QJsonValue replaceCompetitors = jsonData.value(QStringLiteral("replaceCompetitors"));
    if (!replaceCompetitors.isUndefined()) {
        const QJsonValue list = replaceCompetitors.toObject().value(QStringLiteral("replaceList"));
        message.insert(QStringLiteral("replaceCompetitors"), list.isUndefined() ? QJsonValue(QJsonValue::Null) : list);
    }
    if (!outCommand.isEmpty())
        message.insert(keyCommand, outCommand);
    if (!outRaceCommand.isEmpty())
        message.insert(QStringLiteral("race_command"), outRaceCommand);
    const QJsonValue removeLaps = jsonData.value(QStringLiteral("removeLaps"));
    if (!removeLaps.isUndefined()) {
        const QJsonObject lapsToRemove = removeLaps.toObject().value(QStringLiteral("lapsToRemove")).toObject();
        message.insert(QStringLiteral("removeLaps"), lapsToRemove);
        // Keys are competitor ids written as text: {"12":[3,4]} removes laps 3 and 4 of competitor
        // 12. A key that is not a number is skipped.
        for (auto it = lapsToRemove.begin(); it != lapsToRemove.end(); ++it) {
            bool ok = false;
            const int competitorId = it.key().toInt(&ok, 10);
            if (!ok)
                continue;
            QMap<int, LapRecord> &laps = currentState.laps[competitorId];
            for (const QJsonValue &lapId : it.value().toArray())
                laps.remove(lapId.toInt(-1));
        }
    }

    // The online server gets the complete message, so this must come before the token and the PIN
    // codes are removed for the local clients.
    if (onlineConnected())
        onlineSocket->sendTextMessage(compact(message));
    message.remove(keyToken);
    message.remove(keyTeamPinCodes);
    // A message that held nothing beyond the removed keys is now empty and is not worth sending.
    if (!message.isEmpty()) {
        const QString text = compact(message);
        for (LocalLinkClient *client : qAsConst(localClients)) {
            if (client->liveFeed)
                sendLocalText(client, text);
        }
    }

    // Answers go last, so a client on the live feed has the changes of this payload before the
    // answer that may refer to them.
    const QJsonValue answer = jsonData.value(QStringLiteral("local_request_answer"));
    if (!answer.isUndefined())
        routeLocalAnswer(answer.toObject());
}

// Keeps the record for clients that connect later and sends it to all local clients, including
// those that turned the live feed off. The online link does not get it from here.
void ServerScoreboard::weatherData(QJsonObject data)
{
    weatherRecord = QJsonObject{{QStringLiteral("weather"), data}};
    const QString text = compact(weatherRecord);
    for (LocalLinkClient *client : qAsConst(localClients))
        sendLocalText(client, text);
}
