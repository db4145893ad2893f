/*
 * Keeps track of LED boards heard over UDP or through scoreboard_data events and passes run events
 * on to them. handleAnswer sorts incoming text: an announcement registers or refreshes a board,
 * creating its controller on first sight, and other text goes to passAnswerOn. Plugin events reach
 * the controllers through invokeAll, and the controllers' commands come back to sendToScoreboard,
 * which writes them to the socket. Registry, socket and timers are used in the worker thread while
 * each controller has a thread of its own, so once a controller is set up the two sides talk
 * through queued calls.
 */
#include "lapvaneledscoreboardplugin.h"

#include "abstractscoreboardcontroller.h"
#include "lapvanepaths.h"
#include "ledboardsettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

const QString evState = QStringLiteral("led_scoreboard_state");
const QString guiModule = QStringLiteral("gui_interface");
const QString keyFromArchive = QStringLiteral("fromArchive");
const QByteArray answerPrefix("SCOREBOARD:");

QJsonObject connectedState(const ScoreboardEntry &entry, const QHostAddress &address)
{
    return {{QStringLiteral("connected"), true},
            {QStringLiteral("scoreboardType"), entry.type},
            {QStringLiteral("scoreboardId"), entry.id},
            {QStringLiteral("scoreboardIPAddress"), address.toString()}};
}

QJsonObject disconnectedState(const ScoreboardEntry &entry)
{
    return {{QStringLiteral("scoreboardId"), entry.id}, {QStringLiteral("connected"), false}};
}

// ":TEMPS:" and ":PLAYVIDEO:" may follow any announcement.
void addBoardExtras(const QString &answer, QJsonObject &payload)
{
    const QString temps = QStringLiteral(":TEMPS:");
    const QString video = QStringLiteral(":PLAYVIDEO:");
    const int at = answer.indexOf(temps);
    if (at >= 0) {
        // The JSON runs up to a second ":TEMPS:" or to the end of the text. The video marker can
        // sit inside that stretch and would spoil the parse, so it is taken out first:
        // {"a":40}:PLAYVIDEO: becomes {"a":40}.
        const int from = at + temps.size();
        const int next = answer.indexOf(temps, from);
        QString json = answer.mid(from, next < 0 ? -1 : next - from);
        json.remove(video);
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        if (doc.isObject())
            payload.insert(QStringLiteral("temperatures"), doc.object());
    }
    if (answer.contains(video))
        payload.insert(QStringLiteral("canPlayVideo"), true);
}

// A payload without the flag counts as live.
bool isFromArchive(const QJsonObject &payload)
{
    return payload.value(keyFromArchive).toBool(false);
}

} // namespace

LapvaneLedScoreboardPlugin::LapvaneLedScoreboardPlugin()
{
    buildNum = 47;
    setObjectName(tr("LED Scoreboard controller plugin"));
    // The registry's table holds at most maxBoards: no room above it, whoever announces.
    boardGate.setMachineRoom(0);
    eventsSent = QStringList{evState};
    eventsReceived = QStringList{QStringLiteral("new_run_started"),      QStringLiteral("make_start_signals"),
                                 QStringLiteral("run_finished"),         QStringLiteral("refresh_run_info"),
                                 QStringLiteral("refresh_run_results"),  QStringLiteral("scoreboard_brightness"),
                                 QStringLiteral("scoreboard_data"),      QStringLiteral("clicked"),
                                 QStringLiteral("video_control")};
    // pluginSlot looks event names up here and ignores a name that has no entry.
    handlers = {
        {QStringLiteral("clicked"), &LapvaneLedScoreboardPlugin::onClicked},
        {QStringLiteral("refresh_run_info"), &LapvaneLedScoreboardPlugin::onRefreshRunInfo},
        {QStringLiteral("new_run_started"), &LapvaneLedScoreboardPlugin::onNewRunStarted},
        {QStringLiteral("make_start_signals"), &LapvaneLedScoreboardPlugin::onMakeStartSignals},
        {QStringLiteral("refresh_run_results"), &LapvaneLedScoreboardPlugin::onRefreshRunResults},
        {QStringLiteral("scoreboard_brightness"), &LapvaneLedScoreboardPlugin::onScoreboardBrightness},
        {QStringLiteral("scoreboard_data"), &LapvaneLedScoreboardPlugin::onScoreboardData},
        {QStringLiteral("video_control"), &LapvaneLedScoreboardPlugin::onVideoControl},
    };

    // With the marker present the constructor stops before the thread starts: pluginSlot then
    // drops events, and no socket, timer or board entry is created.
    if (QFile::exists(LapvanePaths::dataFile(QStringLiteral("noscoreboard")))) {
        inert = true;
        qInfo("ledscoreboard: the marker \"noscoreboard\" is present; LED boards are off");
        return;
    }
    // Read before the worker thread starts, so that thread finds the lists complete without
    // locking.
    allowedSources = LedBoardSettings::allowedSources();
    relays = LedBoardSettings::relayAddresses();
    clock.start();
    workerThread.setObjectName(QStringLiteral("ledscoreboard"));
    // boardGate has to be moved by itself, because moveToThread takes an object's children along
    // but not its members.
    moveToThread(&workerThread);
    boardGate.moveToThread(&workerThread);
    // started and finished are emitted in the worker thread, and a direct connection runs the
    // slots right there. Socket and timers are therefore created and deleted in the thread that
    // uses them.
    connect(&workerThread, &QThread::started, this, &LapvaneLedScoreboardPlugin::onWorkerStarted, Qt::DirectConnection);
    connect(&workerThread, &QThread::finished, this, &LapvaneLedScoreboardPlugin::onWorkerFinished,
            Qt::DirectConnection);
    workerThread.start(QThread::InheritPriority);
}

LapvaneLedScoreboardPlugin::~LapvaneLedScoreboardPlugin()
{
    // finished is emitted before wait returns, so onWorkerFinished has removed socket, timers and
    // controllers by then. If the thread was never started, both calls return at once.
    workerThread.quit();
    workerThread.wait();
}

QString LapvaneLedScoreboardPlugin::displayName()
{
    return tr("Светодиодное табло");
}

void LapvaneLedScoreboardPlugin::onWorkerStarted()
{
    socket = new QUdpSocket(this);
    tickTimer = new QTimer(this);
    // A failed bind is only logged: the timers still start, and answers handed in through
    // scoreboard_data are still processed.
    if (!socket->bind(QHostAddress::AnyIPv4, boardsPort))
        qWarning("ledscoreboard: cannot bind UDP port %u: %s; boards cannot be heard directly", unsigned(boardsPort),
                 qPrintable(socket->errorString()));
    connect(socket, &QUdpSocket::readyRead, this, &LapvaneLedScoreboardPlugin::processUdpData);
    connect(tickTimer, &QTimer::timeout, this, &LapvaneLedScoreboardPlugin::procTimeout);
    tickTimer->start(1000);
    // Created idle; onRefreshRunResults starts it. It has no parent, so onWorkerFinished deletes
    // it by hand.
    cycleTimer = new QTimer;
    connect(cycleTimer, &QTimer::timeout, this, &LapvaneLedScoreboardPlugin::cycleResultsTimeout);
}

void LapvaneLedScoreboardPlugin::onWorkerFinished()
{
    if (cycleTimer) {
        cycleTimer->stop();
        delete cycleTimer;
        cycleTimer = nullptr;
    }
    if (tickTimer)
        tickTimer->stop();
    if (socket)
        socket->close();
    delete tickTimer;
    tickTimer = nullptr;
    delete socket;
    socket = nullptr;
    // The controllers are deleted one after another, and each deletion blocks until that board's
    // thread has ended. The pointer is set to null because the entry itself stays in the registry
    // and invokeAll tests it.
    for (ScoreboardEntry &entry : registry) {
        delete entry.controller; // waits for the board's thread
        entry.controller = nullptr;
    }
}

void LapvaneLedScoreboardPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    if (inert)
        return;
    const auto it = handlers.constFind(event);
    if (it != handlers.constEnd())
        (this->*(it.value()))(module, jsonData);
}

// The slot is found by name at run time, so the name and the Q_ARG types must match the
// controller's declaration; a mismatch still compiles and merely makes the call fail. Queued
// delivery copies the arguments and runs the slot in the board's own thread.
void LapvaneLedScoreboardPlugin::invokeAll(const char *slot, QGenericArgument a, QGenericArgument b)
{
    for (const ScoreboardEntry &entry : qAsConst(registry)) {
        if (entry.controller)
            QMetaObject::invokeMethod(entry.controller, slot, Qt::QueuedConnection, a, b);
    }
}

void LapvaneLedScoreboardPlugin::onClicked(const QString &module, const QJsonObject &payload)
{
    if (module != guiModule)
        return;
    const QString key = payload.value(QStringLiteral("key")).toString();
    if (key == QLatin1String("refreshScoreboard")) {
        // Sends the results kept from the last live refresh; after a new run has started, that
        // object is empty until results come in.
        invokeAll("refreshScoreboard", Q_ARG(int, cycleStep), Q_ARG(QJsonObject, lastResults));
    } else if (key == QLatin1String("clearScoreboard")) {
        for (const ScoreboardEntry &entry : qAsConst(registry)) {
            // Stopping the cycle keeps the next timeout from filling the cleared board again. The
            // next live results start it anew from step 0.
            if (cycleTimer)
                cycleTimer->stop();
            cycleStep = 0;
            QMetaObject::invokeMethod(entry.controller, "clearScoreboard", Qt::QueuedConnection);
        }
    }
}

void LapvaneLedScoreboardPlugin::onRefreshRunInfo(const QString &, const QJsonObject &payload)
{
    if (isFromArchive(payload))
        return;
    const bool byLaps = payload.value(QStringLiteral("finishType")).toString() == QLatin1String("finishByLaps");
    // The string chosen here is a slot name for invokeAll. Finish types other than finishByLaps go
    // to setRuntime, which itself tells finishByTime from the rest.
    invokeAll(byLaps ? "setLapsToGo" : "setRuntime", Q_ARG(QJsonObject, payload));
}

void LapvaneLedScoreboardPlugin::onNewRunStarted(const QString &, const QJsonObject &payload)
{
    // The previous run's results are forgotten, so a manual refresh during the new run cannot
    // bring them back.
    lastResults = QJsonObject();
    if (cycleTimer)
        cycleTimer->stop();
    cycleStep = 0;
    invokeAll("startNewRun", Q_ARG(QJsonObject, payload));
}

void LapvaneLedScoreboardPlugin::onMakeStartSignals(const QString &, const QJsonObject &payload)
{
    invokeAll("makeStartLights", Q_ARG(QJsonObject, payload));
}

void LapvaneLedScoreboardPlugin::onRefreshRunResults(const QString &, const QJsonObject &payload)
{
    if (isFromArchive(payload))
        return;
    lastResults = payload;
    // A running timer is left alone: restarting it on each refresh would push the timeout back,
    // and with refreshes closer together than the interval the pages would never turn.
    if (cycleTimer && !cycleTimer->isActive())
        cycleTimer->start(cycleIntervalMs);
    invokeAll("refreshRunResults", Q_ARG(QJsonObject, payload), Q_ARG(int, cycleStep));
}

void LapvaneLedScoreboardPlugin::onScoreboardBrightness(const QString &, const QJsonObject &payload)
{
    // A missing value counts as 8, and the result is held within 1 to 16. It is also kept for
    // boards that register later, which get it in handleAnswer.
    brightness = qBound(1, payload.value(QStringLiteral("brightValue")).toInt(8), 16);
    invokeAll("setBrightness", Q_ARG(int, brightness));
}

void LapvaneLedScoreboardPlugin::onScoreboardData(const QString &, const QJsonObject &payload)
{
    const QString answer = payload.value(QStringLiteral("scoreboardAnswer")).toString();
    const QHostAddress address(payload.value(QStringLiteral("scoreboardIpAddress")).toString());
    // A board behind the decoder answers through the decoder's own port.
    const quint16 port = address.toString() == QLatin1String("192.168.66.1") ? 1309 : 2309;
    // The sender's port is not known on this path; 0 makes passAnswerOn skip the narrowing by
    // port.
    handleAnswer(answer, address, 0, port);
}

void LapvaneLedScoreboardPlugin::onVideoControl(const QString &, const QJsonObject &payload)
{
    invokeAll("videoControl", Q_ARG(QJsonObject, payload));
}

void LapvaneLedScoreboardPlugin::processUdpData()
{
    // Everything pending is read in one go, because readyRead is not emitted again while a
    // datagram is left unread.
    while (socket && socket->hasPendingDatagrams()) {
        const qint64 size = socket->pendingDatagramSize();
        // pendingDatagramSize returns -1 when it has nothing to report, hence the lower bound of
        // 0.
        QByteArray datagram(int(qMax<qint64>(size, 0)), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = socket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (read <= 0)
            continue;
        datagram.truncate(int(read));
        // Text from the first zero byte on is cut off, so the QString holds no more than sscanf
        // would see.
        const int nul = datagram.indexOf('\0');
        if (nul >= 0)
            datagram.truncate(nul);
        if (!datagram.startsWith(answerPrefix))
            continue;
        // The sender's port serves twice: to match later answers to their board, and as the
        // default port for commands.
        handleAnswer(QString::fromUtf8(datagram), sender, senderPort, senderPort);
    }
}

bool LapvaneLedScoreboardPlugin::isRelay(const QHostAddress &address) const
{
    return SubnetList::contains(relays, address);
}

bool LapvaneLedScoreboardPlugin::sourceAllowed(const QHostAddress &address)
{
    // A relay passes even if the list of allowed sources does not contain it.
    if (isRelay(address) || SubnetList::contains(allowedSources, address))
        return true;
    // One line a minute per address: a flood of announcements must not flood the log.
    int heldBack = 0;
    if (refusedLog.pass(address.toString(), clock.elapsed(), &heldBack))
        qWarning("ledscoreboard: announcements from %s ignored: not an allowed board address",
                 qPrintable(address.toString()));
    return false;
}

// Finds the board by id or appends a new entry; nullptr means it was refused. The caller must fill
// in the address and, when created is set, the controller. The pointer leads into the registry, so
// it must not be kept for later use.
ScoreboardEntry *LapvaneLedScoreboardPlugin::entryFor(const QString &id, const QHostAddress &address, bool *created)
{
    *created = false;
    const bool relay = isRelay(address);
    for (ScoreboardEntry &entry : registry) {
        if (entry.id == id) {
            // A board that moved takes its place along: the share counts where boards are now.
            if (!ClientGate::plain(entry.address).isEqual(ClientGate::plain(address))) {
                // Room at the new address is checked before the old place is given up, so a
                // refused move leaves the entry and its count untouched. Relay addresses are not
                // counted on either side. entry.address still holds the old address here;
                // handleAnswer overwrites it afterwards.
                if (!relay && !boardGate.hasRoomFor(address))
                    return nullptr;
                if (!isRelay(entry.address))
                    boardGate.release(entry.address);
                if (!relay)
                    boardGate.take(address);
            }
            return &entry;
        }
    }
    // Reached only for unknown ids, so a full registry still serves the boards it has.
    if (registry.size() >= maxBoards) {
        qWarning("ledscoreboard: board %s not registered: already %d boards", qPrintable(id), maxBoards);
        return nullptr;
    }
    if (!relay && !boardGate.hasRoomFor(address)) {
        qWarning("ledscoreboard: board %s from %s not registered: that address has %d boards already", qPrintable(id),
                 qPrintable(address.toString()), boardGate.countFrom(address));
        return nullptr;
    }
    if (!relay)
        boardGate.take(address);
    *created = true;
    ScoreboardEntry entry;
    entry.id = id;
    registry.append(entry);
    return &registry.last();
}

void LapvaneLedScoreboardPlugin::handleAnswer(const QString &answer, const QHostAddress &address, quint16 senderPort,
                                              quint16 port)
{
    const QByteArray text = answer.toUtf8();
    int type = 0, node = 0, serial = 0, fourth = 0;
    // This scan is there for the optional fourth number, the port for commands. It stays 0 when
    // absent or when text follows instead, as in "SCOREBOARD:5:1:12:TEMPS:".
    std::sscanf(text.constData(), "SCOREBOARD:%d:%d:%d:%d", &type, &node, &serial, &fourth);
    const bool longForm = std::sscanf(text.constData(), "SCOREBOARD:%d:%d:%d", &type, &node, &serial) == 3;
    int shortType = 0;
    // An acknowledgement such as "SCOREBOARD:1:ACK:0:0" also starts with a number, so the ACK test
    // keeps it from being taken for a short announcement.
    const bool shortForm =
        !longForm && std::sscanf(text.constData(), "SCOREBOARD:%d", &shortType) == 1 && !text.contains("ACK");

    if (longForm || shortForm) {
        // An announcement speaks for its own board alone, registered or refused.
        if (!sourceAllowed(address))
            return;
        int shortSerial = 0;
        const bool underscoreForm = shortForm && std::sscanf(text.constData(), "SCOREBOARD:%*d:_:%d", &shortSerial) == 1;
        // "SCOREBOARD:5:1:12" gives the id 5:1:12, "SCOREBOARD:5:_:12" gives 5:0:12, and
        // "SCOREBOARD:5" gives 5:0:0.
        const QString id = longForm ? QStringLiteral("%1:%2:%3").arg(type).arg(node).arg(serial)
                                    : QStringLiteral("%1:0:%2").arg(shortType).arg(underscoreForm ? shortSerial : 0);
        bool created = false;
        ScoreboardEntry *entry = entryFor(id, address, &created);
        if (entry) {
            entry->id = id;
            if (longForm) {
                entry->type = type;
                entry->nodeId = node;
                entry->serialNum = serial;
                // A fourth number of 4000 sends commands to port 4000; without one they go to the
                // port passed in by the caller.
                entry->replyPort = fourth != 0 ? quint16(fourth) : port;
            } else {
                entry->type = shortType;
                entry->serialNum = underscoreForm ? shortSerial : 0;
                // Three ports are kept as they are. For another one, say 50000, commands go to
                // 2309 instead.
                entry->replyPort = (port == 1309 || port == 7309 || port == 17309) ? port : 2309;
            }
            // Refreshed by each accepted announcement, so commands follow a board that has moved
            // and the countdown in procTimeout starts over.
            entry->address = address;
            entry->answerPort = senderPort;
            entry->aliveCount = aliveSeconds;
            if (created) {
                entry->controller = new AbstractScoreboardController(id);
                // The controller emits from its own thread, so this default connection queues the
                // command and sendToScoreboard runs in the worker thread. The brightness command
                // made below waits in the controller's queue, since no board type is known to it
                // yet.
                connect(entry->controller, &AbstractScoreboardController::sendToScoreboard, this,
                        &LapvaneLedScoreboardPlugin::sendToScoreboard);
                // The controller has received nothing yet, so this direct call is safe.
                entry->controller->setBrightness(brightness);
                qInfo("ledscoreboard: board %s at %s, commands to port %u", qPrintable(id),
                      qPrintable(address.toString()), unsigned(entry->replyPort));
            }
            QJsonObject payload = connectedState(*entry, address);
            if (longForm) {
                payload.insert(QStringLiteral("scoreboardNodeId"), node);
                payload.insert(QStringLiteral("scoreboardSerialNum"), serial);
            } else if (underscoreForm) {
                payload.insert(QStringLiteral("scoreboardSerialNum"), shortSerial);
            }
            addBoardExtras(answer, payload);
            // Sent for each accepted announcement, not just the first, so a board reported as
            // disconnected shows as connected again once it is heard.
            sendState(payload);
            // The board learns its own type, node and serial number; no other board at the
            // same address takes them.
            QMetaObject::invokeMethod(entry->controller, "scoreboardAnswerReceived", Qt::QueuedConnection,
                                      Q_ARG(QString, answer));
        }
        return;
    }
    passAnswerOn(answer, address, senderPort);
}

// An acknowledgement (or any answer that is no announcement) goes to the boards it may be from:
// those at its address, narrowed to the one that announced from its port, and to the board of
// the node it names. What still cannot be told apart (a relay's plain "SCOREBOARD:ACK") counts
// for every board left: a board idle at the time ignores it.
void LapvaneLedScoreboardPlugin::passAnswerOn(const QString &answer, const QHostAddress &address, quint16 senderPort)
{
    // The collected pointers stay valid because nothing in this method changes the registry.
    QVector<const ScoreboardEntry *> from;
    for (const ScoreboardEntry &entry : qAsConst(registry)) {
        if (entry.address == address && entry.controller)
            from.append(&entry);
    }
    // A filter that would leave no board is not applied. With nodes 1 and 2 at one address, an
    // answer naming node 2 goes to that board alone, while one naming node 7 goes to both.
    const auto narrow = [&from](const auto &keep) {
        QVector<const ScoreboardEntry *> kept;
        for (const ScoreboardEntry *entry : qAsConst(from)) {
            if (keep(*entry))
                kept.append(entry);
        }
        if (!kept.isEmpty())
            from = kept;
    };
    if (senderPort != 0)
        narrow([senderPort](const ScoreboardEntry &e) { return e.answerPort == senderPort || e.replyPort == senderPort; });
    int node = 0, x = 0, y = 0;
    if (std::sscanf(answer.toUtf8().constData(), "SCOREBOARD:%d:ACK:%d:%d", &node, &x, &y) == 3)
        narrow([node](const ScoreboardEntry &e) { return e.nodeId == node; });
    for (const ScoreboardEntry *entry : qAsConst(from))
        QMetaObject::invokeMethod(entry->controller, "scoreboardAnswerReceived", Qt::QueuedConnection,
                                  Q_ARG(QString, answer));
}

void LapvaneLedScoreboardPlugin::sendState(const QJsonObject &payload)
{
    emit pluginSignal(moduleName, evState, payload);
}

void LapvaneLedScoreboardPlugin::procTimeout()
{
    // -1 asks the controller to resend its present value. The countdown restarts at 5, so this
    // happens on every fifth tick of the one-second timer, and only for boards still counted as
    // alive.
    if (--brightnessCountdown <= 0) {
        for (const ScoreboardEntry &entry : qAsConst(registry)) {
            if (entry.aliveCount != 0)
                QMetaObject::invokeMethod(entry.controller, "setBrightness", Qt::QueuedConnection, Q_ARG(int, -1));
        }
        brightnessCountdown = 5;
    }
    for (ScoreboardEntry &entry : registry) {
        // The report goes out once, on the step from 1 to 0; at 0 the first test stops the count.
        // Entry and controller stay, so a returning board carries on with both.
        if (entry.aliveCount > 0 && --entry.aliveCount == 0)
            sendState(disconnectedState(entry));
    }
}

void LapvaneLedScoreboardPlugin::sendToScoreboard(QByteArray data, QString scoreboardId)
{
    // The board is looked up by id because the call arrives queued: the command goes to the
    // address and port valid now, not to those known when it was made.
    for (const ScoreboardEntry &entry : qAsConst(registry)) {
        if (entry.id == scoreboardId) {
            if (entry.replyPort != 0 && socket)
                socket->writeDatagram(data, entry.address, entry.replyPort);
            return;
        }
    }
}

void LapvaneLedScoreboardPlugin::cycleResultsTimeout()
{
    // The step is passed before it is raised, so the first timeout after a reset sends step 0. It
    // is not wrapped here; the controllers receive the running count.
    invokeAll("cycleResults", Q_ARG(int, cycleStep), Q_ARG(QJsonObject, lastResults));
    ++cycleStep;
}
