/*
 * Connects the decoders on the network with the timing service on the event bus. A datagram is
 * walked, its passings are checked against the history and kept as pending at their node, and the
 * decoder gets an acknowledgement when the timing service confirms the passing, when a rule drops
 * it or when the wait runs out. Commands collect per node and events in lists while datagrams are
 * read; sendBuffers and flushEvents then let them go, in that order. The socket and both timers
 * exist only after a start event, and the hello timer also removes nodes that fell silent. The
 * object works in a thread of its own, and no lock guards the node list and buffers.
 */
#include "lapvanedecoderplugin.h"

#include "hoptrace.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "preferencespage.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSettings>
#include <QTimer>

#include <limits>

using namespace DecoderProtocol;

namespace {

// Set once while the plug-in is built, read by the passing intake.
bool acceptBadLine = false;
// One debounce for every remote and button of the track.
qint64 lastRemoteCmdTime = 0;

const QString evDecoderState = QStringLiteral("decoder_state");
const QString evScoreboardData = QStringLiteral("scoreboard_data");
const QString evSocketState = QStringLiteral("socket_state");
const QString evTransponderHit = QStringLiteral("transponder_hit");
const QString evRemoteCmd = QStringLiteral("remote_cmd");
const QString evStartlight = QStringLiteral("startlight_data_received");
const QString evRetranslatorsState = QStringLiteral("retranslators_state");
const QString evSettingsDialog = QStringLiteral("settings_dialog");
const QString evDiagParams = QStringLiteral("diag_params");
const QString evAckHit = QStringLiteral("ack_transponder_hit");
const QString evReadPassings = QStringLiteral("read_passings");
const QString evRunClosed = QStringLiteral("run_closed");
const QString evSendSettingsDialogs = QStringLiteral("send_settings_dialogs");
const QString evStartServer = QStringLiteral("start_decoder_server");
// Comes from the settings page through internalPluginSignal and not from the bus, so it is not
// listed in eventsReceived.
const QString evSwitchWifi = QStringLiteral("switch_wifi");
const QString evJournalError = QStringLiteral("journal_error");
const QString evJournalRestored = QStringLiteral("journal_restored");

const QString keyAllowedSenders = QStringLiteral("rDecoder/allowedSenders");
const QString keySelfAckWait = QStringLiteral("rDecoder/selfAckWaitMs");

// Both limits are still good values: a variable-length passing with 1700 or 3650 is kept, one with
// 1699 or 3651 is dropped.
constexpr int badBatteryLow = 1700;
constexpr int badBatteryHigh = 3650;
// The highest number the three line bits of a record can hold.
constexpr int badLine = 7;
constexpr int maxTimeDeltaSamples = 10;
// A UDP datagram cannot be larger than this, so a read never cuts one short.
constexpr int readBufferSize = 65536;
// Room for about 200 ms of a flood of small datagrams, so that a busy machine that holds
// the link's thread back for a moment loses no passing (the kernel caps it at rmem_max).
constexpr int receiveBufferOption = 4194304;
constexpr int maxDatagramsPerWakeup = 64;


LogRecord textRecord(const QDateTime &time, const QJsonArray &values)
{
    LogRecord r;
    r.time = time;
    r.values = values;
    return r;
}

QDateTime localNow()
{
    // One cache per calling thread, so its state needs no lock.
    thread_local DecoderLogText::LocalOffsetCache cache;
    return cache.toLocal(LapvaneClock::currentMSecsSinceEpoch());
}

QString addressText(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}

// False as soon as one side has no IPv4 form, even if both addresses are equal.
bool sameIpv4(const QHostAddress &a, const QHostAddress &b)
{
    bool okA = false, okB = false;
    const quint32 va = a.toIPv4Address(&okA);
    const quint32 vb = b.toIPv4Address(&okB);
    return okA && okB && va == vb;
}

// isPresent is the text "false", not a JSON boolean; emitDecoderPresent sends "true" in the same
// way.
QJsonObject decoderAbsentPayload(const DecoderNode &node)
{
    return {{QStringLiteral("isPresent"), QStringLiteral("false")},
            {QStringLiteral("ipAddress"), addressText(node.address)},
            {QStringLiteral("num"), node.serialNumber},
            {QStringLiteral("nodeId"), node.nodeId}};
}

} // namespace

// Hands what the walk finds to the plug-in, with the sender of the datagram.
class LapvaneDecoderPlugin::Walker : public DatagramVisitor
{
public:
    Walker(LapvaneDecoderPlugin *plugin, const QHostAddress &sender, quint16 port)
        : plugin(plugin), sender(sender), port(port) {}

    void fixedRecord(const FixedRecord &r) override { plugin->processRecord(r, sender, port); }
    void variableRecord(const VariableRecord &r) override { plugin->processHitRecord(r, sender, port); }
    void diag(int value) override { plugin->processDiag(value); }
    void scoreboard(const QByteArray &text) override { plugin->processScoreboard(text, sender); }
    void retranslatorState(bool ok, int id, qint64 delta, qint64 remote) override
    {
        plugin->processRetranslatorState(ok, id, delta, remote, sender);
    }
    void badRecord(int position, const QString &reason) override
    {
        // The position counts from the start of the datagram. Items before it have already been
        // processed and stay valid.
        qWarning("decoder: datagram of %s:%u: %s at byte %d, rest of the datagram skipped",
                 qPrintable(addressText(sender)), unsigned(port), qPrintable(reason), position);
    }

private:
    LapvaneDecoderPlugin *plugin;
    QHostAddress sender;
    quint16 port;
};

LapvaneDecoderPlugin::LapvaneDecoderPlugin()
    : socket(this)
{
    buildNum = 45;
    datagramLog.setSuffix(QStringLiteral(".binlog"));
    displayNameText = tr("Декодер");
    preferencesPage = new PreferencesPage;
    eventsSent = QStringList{evDecoderState, evScoreboardData, evSocketState, evTransponderHit, evRemoteCmd,
                             evStartlight, evRetranslatorsState, evSettingsDialog, evDiagParams};
    eventsReceived = QStringList{evAckHit,          evReadPassings, evRunClosed,       evSendSettingsDialogs,
                                 evStartServer,     evJournalError, evJournalRestored};

    setObjectName(QStringLiteral("Lapvane decoder plugin"));
    thread.setObjectName(QStringLiteral("decoder"));
    // From here on queued slots of this object run in its own thread. The socket is a child and
    // moves along; the settings page has no parent here and stays in the thread that created it,
    // as a widget must.
    moveToThread(&thread);

    // Direct, so that the slot runs in the ending thread itself, where the socket and the timers
    // live. A queued call would need that thread's event loop, which has already stopped.
    connect(&thread, &QThread::finished, this, &LapvaneDecoderPlugin::onThreadFinished, Qt::DirectConnection);
    connect(this, &LapvaneDecoderPlugin::writeLog, &textLog, &LogFile::writeRecords);
    connect(this, &LapvaneDecoderPlugin::writeBinaryLog, &datagramLog, &LogFile::writeBinaryLogData);
    connect(preferencesPage, &PreferencesPage::pluginSignal, this, &LapvaneDecoderPlugin::internalPluginSignal);

    // The files are read before the thread runs anything, so nothing there sees them half-read.
    readConfigFiles();
    // Converted only now because readConfigFiles may have replaced helloText. walk compares
    // incoming datagrams with these bytes, so they must be exactly what is sent.
    helloBytes = helloText.toUtf8();
    thread.start(QThread::InheritPriority);
}

LapvaneDecoderPlugin::~LapvaneDecoderPlugin()
{
    // After wait() returns, onThreadFinished has closed the socket and deleted the timers, and no
    // slot can run in the thread any more. Only then may the nodes be freed from here.
    thread.quit();
    thread.wait();
    qDeleteAll(nodes);
    nodes.clear();
    // The lookup tables hold plain pointers to the nodes just deleted; rebuilding them from the
    // empty list clears them.
    rebuildNodeIndex();
    qDeleteAll(retranslators);
    retranslators.clear();
    delete preferencesPage;
}

// Each of the three files is optional: one that cannot be opened leaves the defaults as they are.
void LapvaneDecoderPlugin::readConfigFiles()
{
    QFile clientId(LapvanePaths::dataFile(QStringLiteral("client.id")));
    if (clientId.open(QIODevice::ReadOnly)) {
        const QString first = QString::fromUtf8(clientId.readAll()).split(QStringLiteral("\r\n")).value(0);
        if (first.startsWith(QLatin1String("VEXOCLIENT:"))) {
            // A named client must not sit on the decoder's own port.
            helloText = first;
            localPorts.removeFirst();
        }
    }

    QFile remap(LapvanePaths::dataFile(QStringLiteral("remap_lines.json")));
    if (remap.open(QIODevice::ReadOnly)) {
        const QJsonObject map = QJsonDocument::fromJson(remap.readAll()).object();
        // JSON keys are text, so {"3": 1} becomes the pair 3 and 1. A key that is not a number
        // turns into 0.
        for (auto it = map.begin(); it != map.end(); ++it)
            lineRemap.insert(it.key().toInt(), it.value().toVariant().toInt());
    }

    QFile custom(LapvanePaths::dataFile(QStringLiteral("custom_decoder_config.json")));
    if (custom.open(QIODevice::ReadOnly)) {
        const QJsonObject config = QJsonDocument::fromJson(custom.readAll()).object();
        // Read through QVariant, so the number 1 or the text "true" works as well as a JSON true.
        // The flag is only raised here, never lowered.
        if (config.value(QStringLiteral("acceptBadLine")).toVariant().toBool())
            acceptBadLine = true;
    }
}

QWidget *LapvaneDecoderPlugin::settingsWidget()
{
    return preferencesPage;
}

QString LapvaneDecoderPlugin::displayName()
{
    return displayNameText;
}

void LapvaneDecoderPlugin::emitEvent(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(moduleName, event, payload);
}

void LapvaneDecoderPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    const HopTrace::BusySpan busy;
    Q_UNUSED(module)
    if (event == evStartServer) {
        startServer();
    } else if (event == evAckHit) {
        acknowledgeHits(jsonData);
    } else if (event == evJournalError) {
        // The passings are not on the disk: the decoder must keep them until they are.
        journalHoldUntil = LapvaneClock::currentMSecsSinceEpoch() + journalHoldMs;
    } else if (event == evJournalRestored) {
        journalHoldUntil = 0;
    } else if (event == evRunClosed) {
        // Node id 1 is the decoder itself; retranslators have higher ids.
        const int index = findNodeById(1);
        if (index >= 0) {
            // The clock is set in whole seconds: 1700000012345 ms is sent as 1700000012. The
            // command only joins the node's buffer here and leaves with a later send.
            queueCommand(index, CommandSetClock, 1, quint64(LapvaneClock::currentMSecsSinceEpoch() / 1000));
            // These samples were measured against the clock before the change and would distort
            // the average reported afterwards.
            timeDeltaSamples.clear();
        }
    } else if (event == evSendSettingsDialogs) {
        // The page travels as a number holding its address. It means something only inside this
        // process and only until the destructor deletes the page.
        emitEvent(evSettingsDialog, {{QStringLiteral("moduleName"), moduleName},
                                     {QStringLiteral("settingsCaption"), displayNameText},
                                     {QStringLiteral("settingsPagePtr"), qint64(reinterpret_cast<quintptr>(preferencesPage))}});
    }
}

void LapvaneDecoderPlugin::onThreadFinished()
{
    socket.close();
    // Still null if no start event ever came. The timers have no parent, so they are deleted by
    // hand, and here because a timer must be stopped in the thread it runs in.
    if (helloTimer) {
        helloTimer->stop();
        delete helloTimer;
        helloTimer = nullptr;
    }
    delete ackWaitTimer;
    ackWaitTimer = nullptr;
}

void LapvaneDecoderPlugin::startServer()
{
    // Read at every start event, even with the socket already open, so a changed allow list or
    // wait applies without a restart. The interval of the acknowledgement timer is fixed at the
    // first start.
    const QSettings store(QStringLiteral("ru.marvot42"), moduleName);
    const QStringList rejected = senderFilter.setAllowList(store.value(keyAllowedSenders).toStringList());
    bool waitOk = false;
    const int wait = store.value(keySelfAckWait, defaultSelfAckWaitMs).toInt(&waitOk);
    // Text that is no number, zero and negative values fall back to the default. With a wait of 0
    // the link would acknowledge passings at the very next check, whether or not the timing
    // service has them.
    selfAckWaitMs = waitOk && wait > 0 ? wait : defaultSelfAckWaitMs;
    for (const QString &entry : rejected)
        qWarning("decoder: allowed sender \"%s\" is neither an address nor a subnet; skipped", qPrintable(entry));

    // The timing service asks again with every car list: one socket, one timer, one
    // connection, or hellos, expiry checks and reads would multiply.
    if (helloTimer) {
        emitEvent(evSocketState, {{QStringLiteral("decoderSocket"),
                                   socket.state() == QAbstractSocket::BoundState ? QStringLiteral("ok") : QStringLiteral("fail")}});
        return;
    }

    socket.setReadBufferSize(readBufferSize);
    // The ports are tried in list order and the first that binds is kept. With none bound the
    // timers start all the same, and onHelloTimer leaves out the hello.
    for (quint16 port : qAsConst(localPorts)) {
        if (socket.bind(QHostAddress::AnyIPv4, port))
            break;
    }
    const bool bound = socket.state() == QAbstractSocket::BoundState;
    if (!bound)
        qWarning("decoder: none of the local ports could be bound");
    emitEvent(evSocketState, {{QStringLiteral("decoderSocket"), bound ? QStringLiteral("ok") : QStringLiteral("fail")}});
    // Set after the bind because the option needs an open socket to act on.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBufferOption);
    decoderAddress = QHostAddress(QStringLiteral("192.168.66.1"));
    // The first hello goes out now instead of one interval later.
    onHelloTimer();
    connect(&socket, &QUdpSocket::readyRead, this, &LapvaneDecoderPlugin::onReadyRead, Qt::UniqueConnection);
    helloTimer = new QTimer;
    connect(helloTimer, &QTimer::timeout, this, &LapvaneDecoderPlugin::onHelloTimer);
    helloTimer->start(helloIntervalMs);
    ackWaitTimer = new QTimer;
    connect(ackWaitTimer, &QTimer::timeout, this, &LapvaneDecoderPlugin::onAckWaitTimer);
    // Checks ten times per wait, but no more often than every 50 ms and no less often than every
    // 250: a wait of 300 gives 50, 1000 gives 100 and 5000 gives 250. A passing is released about
    // one interval late at most.
    ackWaitTimer->start(qBound(50, selfAckWaitMs / 10, 250));
}

// Takes the passings off the node and queues their acknowledgements, but sends nothing; the caller
// must do that. The text in why completes the warning's sentence. Returns how many were released.
int LapvaneDecoderPlugin::selfAcknowledge(DecoderNode *node, qint64 deliveredBefore, const char *why)
{
    const QVector<PendingHit> taken = node->takeDeliveredBefore(deliveredBefore);
    for (const PendingHit &hit : taken)
        queueCommandTo(node, CommandAcknowledge, quint16(hit.transponderId), quint64(hit.passingTime));
    if (!taken.isEmpty()) {
        qWarning("decoder: %d passings of node %d (%s) %s; acknowledged to the decoder by the link", int(taken.size()),
                 node->nodeId, qPrintable(addressText(node->address)), why);
    }
    return int(taken.size());
}

void LapvaneDecoderPlugin::onAckWaitTimer()
{
    const HopTrace::BusySpan busy;
    // Passings nobody acknowledges (no timing service, a batch held for a start that never
    // came) must not make the decoder resend them for ever. A journal that cannot be
    // written is the exception: there the decoder is the only copy.
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    // Passings keep their delivery time during the hold, so those whose wait ran out meanwhile are
    // released at the first check after it ends. journal_restored ends it early by setting the
    // limit to 0.
    if (now < journalHoldUntil)
        return;
    const QByteArray why = QStringLiteral("not acknowledged by the timing service within %1 ms").arg(selfAckWaitMs).toUtf8();
    bool any = false;
    for (DecoderNode *node : qAsConst(nodes)) {
        // The call stands left of the || so that it runs for each node with pending passings; the
        // other way round, the first success would skip the remaining nodes. With a wait of 3000
        // and now at 10000, passings delivered up to 7000 are released.
        if (node->pendingCount > 0)
            any = selfAcknowledge(node, now - selfAckWaitMs, why.constData()) > 0 || any;
    }
    if (any)
        sendBuffers();
}

QList<QHostAddress> LapvaneDecoderPlugin::broadcastAddresses()
{
    // Only networks that are up can carry a hello; loopback has no decoder behind it.
    QList<QHostAddress> list;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            // An entry without a broadcast address, as on a point-to-point link, gives an empty
            // text and is left out.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().toString().isEmpty())
                list << entry.broadcast();
        }
    }
    return list;
}

void LapvaneDecoderPlugin::onHelloTimer()
{
    const HopTrace::BusySpan busy;
    if (socket.state() == QAbstractSocket::BoundState) {
        socket.writeDatagram(helloBytes, decoderAddress, helloPort);
        for (const QHostAddress &broadcast : broadcastAddresses())
            socket.writeDatagram(helloBytes, broadcast, helloPort);
    }

    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    bool dropped = false;
    // No increment in the loop head: after a removal the next node has moved to the same index.
    for (int i = 0; i < nodes.size();) {
        DecoderNode *node = nodes[i];
        if (now - node->lastSeen < nodeSilenceMs) {
            ++i;
            continue;
        }
        if (node->pendingCount > 0) {
            // The last chance to tell it; a decoder that comes back resends what it missed.
            selfAcknowledge(node, std::numeric_limits<qint64>::max(), "still waiting when the node fell silent");
            // Sent straight away because the node is deleted below and sendBuffers would no longer
            // find it.
            if (!node->outgoing.isEmpty() && socket.state() == QAbstractSocket::BoundState)
                socket.writeDatagram(node->outgoing, node->address, helloPort);
            node->outgoing.clear();
        }
        if (node->nodeId > 1) {
            // The node id is one above the retranslator's own id, so node 4 takes retranslator 3
            // with it. Going backwards keeps the remaining indexes right while entries are
            // removed.
            for (int r = retranslators.size() - 1; r >= 0; --r) {
                if (retranslators[r]->id + 1 == node->nodeId)
                    delete retranslators.takeAt(r);
            }
            emitRetranslatorsState();
        } else if (node->nodeId == 1) {
            // Must come before the delete below, since the payload is read from the node.
            emitEvent(evDecoderState, decoderAbsentPayload(*node));
        }
        nodes.removeAt(i);
        delete node;
        dropped = true;
    }
    // Until this runs the address and serial tables still point to deleted nodes and later nodes
    // carry an old listIndex. Inside the loop above nodes must therefore be reached through the
    // list, not through the find functions that use the tables.
    if (dropped)
        rebuildNodeIndex();
}

void LapvaneDecoderPlugin::onReadyRead()
{
    const HopTrace::BusySpan busy;
    // Several datagrams per wake-up under load, but a bounded number, so that bus events
    // (acknowledgements above all) are not starved by a flood. The commands they draw leave
    // together after the last one: one datagram per node per wake-up instead of one per
    // datagram read, which is what a flood of passings needs; at a normal pace every wake-up
    // has one datagram and nothing changes.
    if (readBuffer.size() < readBufferSize)
        readBuffer.resize(readBufferSize);
    // 0 means tracing is off; the read time below and the marks in walk are then left out.
    traceWokeUs = HopTrace::enabled() ? HopTrace::nowUs() : 0;
    for (int n = 0; n < maxDatagramsPerWakeup; ++n) {
        QHostAddress sender;
        quint16 senderPort = 0;
        // -1 once nothing is left (a temporary error on the socket, nothing to act on).
        const qint64 size = socket.readDatagram(readBuffer.data(), readBufferSize, &sender, &senderPort);
        if (size < 0)
            break;
        if (traceWokeUs)
            traceReadUs = HopTrace::nowUs();
        // An empty datagram is legal and reads as size 0: it is passed over, but reading goes on.
        // The byte array is only a view of readBuffer, which the next read overwrites, so whatever
        // outlives walk has to be copied.
        if (size >= 1)
            walk(QByteArray::fromRawData(readBuffer.constData(), int(size)), sender, senderPort);
    }
    // Acknowledgements and clock commands go before the events, so a decoder does not wait for the
    // bus.
    sendBuffers();
    flushEvents();
}

void LapvaneDecoderPlugin::flushEvents()
{
    // Posted in one burst after the commands have left: the receiving threads wake once
    // per burst instead of once per record. The passings first: the log thread's wake-up
    // is not on their way to the timing service.
    for (const QJsonArray &hits : qAsConst(pendingHitEvents)) {
        // Each array holds the passings of one datagram. walk does not queue an empty one, so
        // first() is valid here.
        if (HopTrace::enabled())
            HopTrace::mark(HopTrace::HitEmitted, hits.first().toObject().value(QStringLiteral("transponderId")).toInt(),
                           hits.size());
        emitEvent(evTransponderHit, {{QStringLiteral("hits"), hits}});
    }
    pendingHitEvents.clear();
    if (!pendingTextLog.isEmpty()) {
        emit writeLog(pendingTextLog);
        pendingTextLog.clear();
    }
    for (const BinaryLogRecord &r : qAsConst(pendingBinaryLog))
        emit writeBinaryLog(r.time, r.bytes, r.tail);
    pendingBinaryLog.clear();
}

// The path of onReadyRead for a single datagram supplied by the caller: nothing is read from the
// socket, and the commands and events it draws leave before the call returns.
void LapvaneDecoderPlugin::handleDatagram(const QByteArray &data, const QHostAddress &sender, quint16 senderPort)
{
    walk(data, sender, senderPort);
    sendBuffers();
    flushEvents();
}

void LapvaneDecoderPlugin::walk(const QByteArray &data, const QHostAddress &sender, quint16 senderPort)
{
    // Checked before anything is parsed, so a refused sender can neither create a node nor draw an
    // acknowledgement.
    if (!senderFilter.accepts(sender)) {
        // Our own hello comes back on every network we broadcast it to; nothing to count.
        if (data == helloBytes)
            return;
        const int dropped = ++droppedDatagrams;
        // Logs the first ten and then each thousandth: the 10th, 1000th and 2000th appear, the
        // 11th does not.
        if (dropped <= 10 || dropped % 1000 == 0)
            qWarning("decoder: datagram from %s:%u dropped, sender not allowed (%d dropped so far)",
                     qPrintable(addressText(sender)), unsigned(senderPort), dropped);
        return;
    }

    // processPassing appends to this list while the walk runs, so it has to start empty for each
    // datagram.
    currentHits = QJsonArray();
    Walker walker(this, sender, senderPort);
    const WalkResult result = walkDatagram(data, helloBytes, walker);
    if (!result.recognised)
        noteUnrecognised(data, sender);
    // Stays empty when all passings were repeats or were dropped by rule; no event is made then.
    if (!currentHits.isEmpty()) {
        if (traceWokeUs) {
            const int first = currentHits.first().toObject().value(QStringLiteral("transponderId")).toInt();
            HopTrace::markAt(HopTrace::DecoderWoke, traceWokeUs, first, currentHits.size());
            HopTrace::markAt(HopTrace::DecoderRead, traceReadUs, first, currentHits.size());
        }
        pendingHitEvents.append(currentHits);
        currentHits = QJsonArray();
    }
}

void LapvaneDecoderPlugin::noteUnrecognised(const QByteArray &data, const QHostAddress &sender)
{
    // A flood of junk must not fill the disk: each datagram is logged cut to its first bytes,
    // and each sender has an allowance a minute; the rest is counted and the count logged.
    bool ok = false;
    const quint32 key = sender.toIPv4Address(&ok);
    // Senders without an IPv4 form share the allowance under key 0.
    UnrecognisedBudget &b = unrecognisedBudgets[ok ? key : 0];
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    // The minute is closed by the sender's next unrecognised datagram, not by a timer. If a sender
    // goes quiet, its count is reported only when it sends such a datagram again.
    if (now - b.windowStart >= 60000) {
        if (b.datagramsSkipped > 0) {
            qWarning("decoder: %lld unrecognised datagrams (%lld bytes) from %s not logged in the last minute",
                     b.datagramsSkipped, b.bytesSkipped, qPrintable(addressText(sender)));
        }
        b = UnrecognisedBudget();
        b.windowStart = now;
    }
    const int logged = qMin(data.size(), unrecognisedLogBytes);
    QString tail = addressText(sender);
    if (logged < data.size())
        tail += QStringLiteral(" (%1 of %2 bytes)").arg(logged).arg(data.size());
    // What the line costs in the log: the bytes in hex, the time, the sender.
    const qint64 cost = 2 * qint64(logged) + tail.size() + 16;
    // 100 logged bytes with a tail of 12 characters cost 200 + 12 + 16 = 228. A skipped datagram
    // adds nothing to bytesLogged, so a smaller one may still fit later in the same minute.
    if (b.bytesLogged + cost > unrecognisedBytesPerMinute) {
        // Only the first datagram that does not fit brings this warning; the later ones are merely
        // counted.
        if (b.datagramsSkipped == 0)
            qWarning("decoder: unrecognised datagrams from %s exceed %lld bytes a minute; counted, not logged",
                     qPrintable(addressText(sender)), unrecognisedBytesPerMinute);
        ++b.datagramsSkipped;
        b.bytesSkipped += data.size();
        return;
    }
    b.bytesLogged += cost;
    // This constructor makes a real copy, which is needed because data may be a view of the read
    // buffer and the record is published only in flushEvents.
    pendingBinaryLog.append({localNow(), QByteArray(data.constData(), logged), tail});
}

void LapvaneDecoderPlugin::sendBuffers()
{
    for (DecoderNode *node : qAsConst(nodes)) {
        if (node->outgoing.isEmpty())
            continue;
        // Goes to helloPort whatever port the node sent from. A lost datagram needs no retry here:
        // the decoder resends the passing, the history knows it, and processPassing answers again.
        socket.writeDatagram(node->outgoing, node->address, helloPort);
        node->outgoing.clear();
    }
}

void LapvaneDecoderPlugin::queueCommand(int nodeIndex, quint16 command, quint16 id, quint64 value)
{
    // An index outside the list gives a null pointer, which queueCommandTo ignores.
    queueCommandTo(nodes.value(nodeIndex), command, id, value);
}

void LapvaneDecoderPlugin::queueCommandTo(DecoderNode *node, quint16 command, quint16 id, quint64 value)
{
    if (!node)
        return;
    const QByteArray record = buildCommand(command, id, value);
    // Keeps the buffer within 2048 bytes. The limit is 2028: at 2020 bytes another 20 still fit,
    // at 2040 the buffer is sent first, so one datagram carries 102 commands at most.
    if (node->outgoing.size() > DecoderNode::bufferCapacity - fixedRecordSize) {
        socket.writeDatagram(node->outgoing, node->address, helloPort);
        node->outgoing.clear();
    }
    node->outgoing.append(record);
}

// The address and serial number must be set before the call, since they are the keys of the lookup
// tables. Changing one later calls for rebuildNodeIndex.
void LapvaneDecoderPlugin::addNode(DecoderNode *node)
{
    node->listIndex = nodes.size();
    nodes.append(node);
    bool ok = false;
    const quint32 v4 = node->address.toIPv4Address(&ok);
    if (ok)
        nodesByAddress[v4].append(node);
    // Serial number 0 means none is known and is not indexed. When two nodes report the same
    // number, the earlier one keeps the entry.
    if (node->serialNumber != 0 && !nodesBySerial.contains(node->serialNumber))
        nodesBySerial.insert(node->serialNumber, node);
}

// Has to follow each removal from the list and each change of a node's address. It goes in list
// order, so among nodes sharing an address the oldest stays first.
void LapvaneDecoderPlugin::rebuildNodeIndex()
{
    nodesByAddress.clear();
    nodesBySerial.clear();
    for (int i = 0; i < nodes.size(); ++i) {
        DecoderNode *node = nodes[i];
        node->listIndex = i;
        bool ok = false;
        const quint32 v4 = node->address.toIPv4Address(&ok);
        if (ok)
            nodesByAddress[v4].append(node);
        if (node->serialNumber != 0 && !nodesBySerial.contains(node->serialNumber))
            nodesBySerial.insert(node->serialNumber, node);
    }
}

int LapvaneDecoderPlugin::findNodeByAddress(const QHostAddress &address) const
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok)
        return -1;
    const auto it = nodesByAddress.constFind(v4);
    // Several nodes may share an address; the first one added answers for it.
    return it == nodesByAddress.constEnd() || it->isEmpty() ? -1 : it->first()->listIndex;
}

int LapvaneDecoderPlugin::findNodeById(int nodeId) const
{
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->nodeId == nodeId)
            return i;
    }
    return -1;
}

// Tells apart the nodes behind one address, where findNodeByAddress would return just the first.
int LapvaneDecoderPlugin::findNodeByIdAndAddress(int nodeId, const QHostAddress &address) const
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (!ok)
        return -1;
    for (const DecoderNode *node : nodesByAddress.value(v4)) {
        if (node->nodeId == nodeId)
            return node->listIndex;
    }
    return -1;
}

void LapvaneDecoderPlugin::processRecord(const FixedRecord &record, const QHostAddress &sender, quint16 port)
{
    switch (record.type) {
    case TypePassing: {
        const int index = findNodeByAddress(sender);
        // Passings do not create nodes; only a status record or a retranslator report does. One
        // from an unknown address gets no acknowledgement, so the decoder keeps it and sends it
        // again.
        if (index < 0)
            return;
        // Buttons and start lights never become pending, so no later step would acknowledge them.
        // The value is sent back unchanged because the decoder matches on it.
        if (record.id == remoteButtonId || record.id == startLightId)
            queueCommand(index, CommandAcknowledge, record.id, record.value);
        if (record.id == remoteButtonId) {
            processRemoteButton(quint32(record.value & 0xFFFF), record.flags, record.fieldA);
            return;
        }
        if (record.id == startLightId) {
            processStartLight(record.value, record.flagsByte(), record.fieldA, sender, port);
            return;
        }
        // The line key serves only to recognise repeats, while the line is what gets reported.
        // Fixed records carry no signal values, hence the two zeros.
        processPassing(index, record.id, record.passingTime(), record.fieldA, record.flags, record.line(),
                       record.lineKey(), false, 0, 0, sender);
        return;
    }
    case TypeStatus:
        processStatus(record, sender);
        return;
    case TypeVersion:
        processVersion(record, sender);
        return;
    default:
        return;
    }
}

void LapvaneDecoderPlugin::processHitRecord(const VariableRecord &record, const QHostAddress &sender, quint16 port)
{
    const int index = findNodeByAddress(sender);
    if (index < 0)
        return;
    if (record.id == remoteButtonId || record.id == startLightId)
        queueCommand(index, CommandAcknowledge, record.id, record.time);
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    if (record.id == remoteButtonId) {
        // A variable record gives the remote's number 32 bits, where the fixed one uses 16.
        processRemoteButton(quint32(record.time & 0xFFFFFFFFu), record.flags, record.battery);
        // Written for each press received, including those the debounce in processRemoteButton
        // swallows.
        pendingTextLog.append(textRecord(localNow(),
                      QJsonArray{65535, DecoderLogText::timeOfDay(record.passingTime()), int(record.battery), DecoderLogText::hex2(record.flags),
                                 addressText(sender), QStringLiteral("-%1 dBm").arg(record.signalQuality)}));
        return;
    }
    if (record.id == startLightId) {
        processStartLight(record.time, record.flags, record.battery, sender, port);
        return;
    }
    // How far the PC clock is ahead of the passing time, travel time included: a passing at 1000
    // handled at 1040 gives 40. Taken before the repeat check, so resent passings count as well.
    timeDeltaSamples.append(int(now - record.passingTime()));
    while (timeDeltaSamples.size() > maxTimeDeltaSamples)
        timeDeltaSamples.removeFirst();
    processPassing(index, record.id, record.passingTime(), record.battery, record.flags, record.line(), record.lineKey(),
                   true, record.signalDuration, record.signalQuality, sender);
}

void LapvaneDecoderPlugin::processPassing(int nodeIndex, quint16 id, qint64 time, int battery, int flagsForLog, int line,
                                          int lineKey, bool variable, int signalDuration, int signalQuality,
                                          const QHostAddress &sender)
{
    DecoderNode *node = nodes[nodeIndex];
    // Kept as numbers and written out by the log's thread: nothing allocated per passing here.
    LogRecord r;
    r.passing = true;
    r.nowMs = LapvaneClock::currentMSecsSinceEpoch();
    r.passingTime = time;
    r.id = id;
    r.battery = battery;
    r.flags = flagsForLog;
    r.variable = variable;
    r.signalDuration = signalDuration;
    r.signalQuality = signalQuality;
    bool v4 = false;
    const quint32 ip = sender.toIPv4Address(&v4);
    // The sender's text is built again only when the address changes. An address without an IPv4
    // form cannot be compared this way and is converted for each passing.
    if (!v4 || ip != lastSenderIp || lastSenderText.isEmpty()) {
        lastSenderText = addressText(sender);
        lastSenderIp = v4 ? ip : 0;
    }
    r.tail = lastSenderText;
    // Logged before any rule is applied, so the log also shows repeats and dropped passings.
    pendingTextLog.append(r);

    // The decoder is told a passing was received only once the timing service has it on
    // the disk; what is dropped here by rule is told at once.
    const auto ackNow = [&] { queueCommandTo(node, CommandAcknowledge, id, quint64(time)); };
    // Uses the line key as received, before the line is changed below, or a resend would not match
    // its first copy. If the first copy is no longer pending, its acknowledgement was already
    // queued once and evidently did not settle the matter, so it is given again.
    if (checkHitHistory(time, id, lineKey)) {
        // The decoder's own resend: answered with the first copy's acknowledgement.
        if (!node->awaitsAck(id, time))
            ackNow();
        return;
    }
    if (line == badLine && acceptBadLine)
        line = 0;
    // Looks only at passings still pending: with one at 5000, another of the same kart and line at
    // 5002 is dropped and one at 5003 is kept. The battery limits apply to variable records alone.
    if (node->hasNearPending(id, line, time) || (variable && (battery < badBatteryLow || battery > badBatteryHigh))) {
        ackNow();
        return;
    }

    PendingHit hit;
    hit.passingTime = time;
    // Starts the wait that onAckWaitTimer measures, though the event itself leaves a little later,
    // in flushEvents.
    hit.deliveredAt = LapvaneClock::currentMSecsSinceEpoch();
    hit.nodeId = node->nodeId;
    hit.transponderId = id;
    hit.serialNumber = node->serialNumber;
    hit.line = line;
    // The timing service returns this number, and takePending compares it; with the received line
    // a remapped passing would never be found again.
    hit.reportedLine = remappedLine(line);
    hit.battery = battery;
    hit.signalDuration = signalDuration;
    hit.signalQuality = signalQuality;
    // Done before the entry is filled in, so hitsPending below counts this passing too.
    node->addPending(hit);

    // Filled in from a template of its keys: allocated at its size once, not key by key.
    static const QJsonObject variableTemplate = [] {
        QJsonObject t;
        for (const char *k : {"transponderId", "hitTimestamp", "lineId", "decoderId", "decoderSerial",
                              "batteryVoltage", "hitsPending"})
            t.insert(QLatin1String(k), 0);
        return t;
    }();
    static const QJsonObject fixedTemplate = [] {
        QJsonObject t = variableTemplate;
        t.insert(QLatin1String("signalDuration"), 0);
        t.insert(QLatin1String("signalQuality"), 0);
        return t;
    }();
    QJsonObject entry = variable ? variableTemplate : fixedTemplate;
    entry.insert(QStringLiteral("transponderId"), hit.transponderId);
    entry.insert(QStringLiteral("hitTimestamp"), hit.passingTime);
    entry.insert(QStringLiteral("lineId"), hit.reportedLine);
    entry.insert(QStringLiteral("decoderId"), hit.nodeId);
    entry.insert(QStringLiteral("decoderSerial"), hit.serialNumber);
    entry.insert(QStringLiteral("batteryVoltage"), hit.battery);
    entry.insert(QStringLiteral("hitsPending"), node->pendingCount);
    currentHits.append(entry);
}

// The check also records: asking twice about the same passing reports it as a repeat the second
// time. Call it once for each copy received.
bool LapvaneDecoderPlugin::checkHitHistory(qint64 passingTime, int transponderId, int lineKey)
{
    return hitHistory.checkAndInsert(passingTime, transponderId, lineKey, LapvaneClock::currentMSecsSinceEpoch());
}

void LapvaneDecoderPlugin::acknowledgeHits(const QJsonObject &payload)
{
    const QJsonArray acks = payload.value(QStringLiteral("acks")).toArray();
    for (const QJsonValue &value : acks) {
        if (!value.isObject())
            continue;
        const QJsonObject ack = value.toObject();
        const int transponderId = ack.value(QStringLiteral("transponderId")).toInt();
        // A time in milliseconds is too large for an int, so it is read as 64 bits.
        const qint64 time = ack.value(QStringLiteral("hitTimestamp")).toVariant().toLongLong();
        const int lineId = ack.value(QStringLiteral("lineId")).toInt();
        // The timing service answers with the line it was told, which is the remapped one.
        for (DecoderNode *node : qAsConst(nodes)) {
            // The acknowledgement names no node, so all of them are searched. Passing time,
            // transponder and line must all agree; one that the link has already acknowledged
            // itself is no longer there and nothing is sent for it.
            const QVector<PendingHit> taken = node->takePending(transponderId, time, lineId);
            for (const PendingHit &hit : taken)
                queueCommandTo(node, CommandAcknowledge, quint16(hit.transponderId), quint64(hit.passingTime));
        }
    }
    // Sent once the acknowledgements already queued behind this one are in: under a flood
    // they leave in a few datagrams instead of one each.
    if (!ackSendQueued) {
        // While the flag is set, further calls only add to the buffers and rely on the send
        // already queued.
        ackSendQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            // Cleared when the queued call runs, so an acknowledgement arriving after this send
            // asks for a new one.
            ackSendQueued = false;
            sendBuffers();
        }, Qt::QueuedConnection);
    }
}

void LapvaneDecoderPlugin::processStatus(const FixedRecord &record, const QHostAddress &sender)
{
    int index = -1;
    const int serial = record.serialNumber();
    // A serial number finds the decoder even after its address has changed. Without one, node id
    // and address together have to match.
    if (serial != 0) {
        const DecoderNode *known = nodesBySerial.value(serial, nullptr);
        index = known ? known->listIndex : -1;
    } else {
        index = findNodeByIdAndAddress(record.id, sender);
    }
    if (index < 0) {
        // A status with id 0 may refresh a node known by its serial number, but it never creates
        // one.
        if (record.id == 0)
            return;
        auto *node = new DecoderNode;
        node->nodeId = record.id;
        node->filterId = record.filterId();
        node->serialNumber = serial;
        // Stored in plain IPv4 form, even if the sender arrived as an IPv6-mapped address.
        node->address = QHostAddress(sender.toIPv4Address());
        addNode(node);
        index = node->listIndex;
    }
    DecoderNode *node = nodes[index];
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    // Keeps the node from being dropped by onHelloTimer; passings alone do not refresh this time.
    node->lastSeen = now;
    if (!sameIpv4(node->address, sender)) {
        // A decoder that moved to another address (DHCP): its key moves with it.
        node->address = QHostAddress(sender.toIPv4Address());
        rebuildNodeIndex();
    }
    node->decoderTime = record.decoderTime();
    // While bit 0x04 is clear, each status draws another set-clock command, in whole seconds.
    if (!(record.flagsByte() & 0x04))
        queueCommand(index, CommandSetClock, quint16(node->nodeId), quint64(now / 1000));
    // Asked again with each status until processVersion has stored a version other than 0.
    if (node->firmwareVersion == 0)
        queueCommand(index, CommandVersionRequest, quint16(node->nodeId), 0);
    emitDecoderPresent(*node);
}

void LapvaneDecoderPlugin::emitDecoderPresent(const DecoderNode &node)
{
    int timeDelta = 0;
    // The samples are kept for the plug-in as a whole, so each node reports the same average: 40,
    // 50 and 60 give 50. With none yet, 0 is reported.
    if (!timeDeltaSamples.isEmpty()) {
        qint64 sum = 0;
        for (int s : qAsConst(timeDeltaSamples))
            sum += s;
        timeDelta = int(sum / timeDeltaSamples.size());
    }
    // The upper 16 bits are the major number and the lower 16 the minor, padded to two digits:
    // 0x00020007 reads "2.07". An empty text means the version is not known yet.
    const QString version = node.firmwareVersion == 0
        ? QString()
        : QString::asprintf("%d.%02d", int(node.firmwareVersion >> 16), int(node.firmwareVersion & 0xFFFF));
    emitEvent(evDecoderState, {{QStringLiteral("isPresent"), QStringLiteral("true")},
                               {QStringLiteral("timestamp"), qint64(qint32(node.decoderTime))},
                               {QStringLiteral("ipAddress"), addressText(node.address)},
                               {QStringLiteral("num"), node.serialNumber},
                               {QStringLiteral("filterId"), node.filterId},
                               {QStringLiteral("nodeId"), node.nodeId},
                               {QStringLiteral("hitsPending"), node.pendingCount},
                               {QStringLiteral("fwVersion"), version},
                               {QStringLiteral("timeDelta"), timeDelta}});
}

void LapvaneDecoderPlugin::processVersion(const FixedRecord &record, const QHostAddress &sender)
{
    // Only a node that is already known by this id at this address takes the version; other
    // answers are ignored.
    const int index = findNodeByIdAndAddress(record.id, sender);
    if (index >= 0)
        nodes[index]->firmwareVersion = quint32(record.value);
}

void LapvaneDecoderPlugin::processRetranslatorState(bool parsed, int id, qint64 syncDelta, qint64 remoteTime,
                                                    const QHostAddress &sender)
{
    // A report that could not be read changes nothing, but the current list is still published
    // below.
    if (parsed) {
        RetranslatorState *state = nullptr;
        for (RetranslatorState *r : qAsConst(retranslators)) {
            if (r->id == id) {
                state = r;
                break;
            }
        }
        if (!state) {
            state = new RetranslatorState;
            state->id = id;
            retranslators.append(state);
        }
        state->syncDelta = syncDelta;
        state->remoteTime = remoteTime;

        const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
        // Retranslator ids are one below their node ids, so retranslator 1 is node 2; onHelloTimer
        // relies on the same offset. The report counts as a sign of life, and a retranslator not
        // heard before gets a node without a serial number.
        const int index = findNodeByIdAndAddress(id + 1, sender);
        if (index >= 0) {
            nodes[index]->lastSeen = now;
        } else {
            auto *node = new DecoderNode;
            node->nodeId = id + 1;
            node->address = QHostAddress(sender.toIPv4Address());
            node->lastSeen = now;
            addNode(node);
        }
    }
    emitRetranslatorsState();
}

void LapvaneDecoderPlugin::emitRetranslatorsState()
{
    // The whole list goes out each time, so an empty one tells listeners that the last
    // retranslator is gone.
    QJsonArray list;
    for (const RetranslatorState *r : qAsConst(retranslators)) {
        list.append(QJsonObject{{QStringLiteral("id"), r->id},
                                {QStringLiteral("remoteTime"), r->remoteTime},
                                {QStringLiteral("syncDelta"), r->syncDelta}});
    }
    emitEvent(evRetranslatorsState, {{QStringLiteral("retranslators"), list}});
}

void LapvaneDecoderPlugin::processRemoteButton(quint32 remoteNum, int buttonCode, quint16 battery)
{
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    // The caller has already acknowledged the press, so one ignored here is not sent again for
    // lack of an answer. The time is updated only by accepted presses; a button that keeps
    // repeating cannot extend the pause.
    if (now - lastRemoteCmdTime <= remoteDebounceMs)
        return;
    QJsonObject payload{{QStringLiteral("remoteNum"), int(remoteNum)}, {QStringLiteral("remoteBattV"), int(battery)}};
    static const char *const commands[] = {"green", "red", "longRed", "longGreen", "both", "longBoth"};
    // Must stay in the same order as commands, since one index serves both.
    const QString names[] = {tr("Зеленая кнопка"),
                             tr("Красная кнопка"),
                             tr("Длительное нажатие красной кнопки"),
                             tr("Длительное нажатие зеленой кнопки"),
                             tr("Обе кнопки"),
                             tr("Длительное нажатие обеих кнопок")};
    // Codes count from 1: code 3 takes index 2, "longRed". An unknown code still produces the
    // event, without a command or a name.
    if (buttonCode >= 1 && buttonCode <= 6) {
        payload.insert(QStringLiteral("remoteCommand"), QLatin1String(commands[buttonCode - 1]));
        payload.insert(QStringLiteral("remoteCommandName"), names[buttonCode - 1]);
    }
    // The top bit marks the field as carrying a run duration: 0x803C gives remoteRunDuration 60,
    // while remoteBattV holds the raw 32828.
    if (battery & 0x8000)
        payload.insert(QStringLiteral("remoteRunDuration"), int(battery & 0x7FFF));
    emitEvent(evRemoteCmd, payload);
    lastRemoteCmdTime = now;
}

void LapvaneDecoderPlugin::processStartLight(quint64 timestamp, int flags, int lightsType, const QHostAddress &sender,
                                             quint16 port)
{
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53.
    emitEvent(evStartlight, {{QStringLiteral("timestamp"), double(timestamp)},
                             {QStringLiteral("flags"), flags},
                             {QStringLiteral("lightsType"), lightsType},
                             {QStringLiteral("remoteIp"), addressText(sender)},
                             {QStringLiteral("remotePort"), int(port)}});
}

void LapvaneDecoderPlugin::processScoreboard(const QByteArray &text, const QHostAddress &sender)
{
    // Latin-1 gives each byte one character, so no byte of the answer can fail to convert.
    emitEvent(evScoreboardData, {{QStringLiteral("scoreboardAnswer"), QString::fromLatin1(text)},
                                 {QStringLiteral("scoreboardIpAddress"), addressText(sender)}});
}

void LapvaneDecoderPlugin::processDiag(int loopCurrent)
{
    QJsonObject payload{{QStringLiteral("loopCurrent"), loopCurrent}};
    // 16 adds loopBreak and 17 does not; the key is absent rather than false. The -1 that
    // walkDatagram passes for an unreadable number falls below the limit too.
    if (loopCurrent < 17)
        payload.insert(QStringLiteral("loopBreak"), true);
    emitEvent(evDiagParams, payload);
}

void LapvaneDecoderPlugin::internalPluginSignal(QString moduleName, QString eventName, QJsonObject json)
{
    Q_UNUSED(moduleName)
    if (eventName != evSwitchWifi)
        return;
    const int index = findNodeById(1);
    if (index < 0) {
        qWarning("decoder: WiFi switch asked for, but no decoder is known; nothing sent");
        // The page lives in another thread, so the call is queued to run there; widgets must not
        // be touched from this one.
        QMetaObject::invokeMethod(preferencesPage, "showWifiSwitchResult", Qt::QueuedConnection,
                                  Q_ARG(bool, false), Q_ARG(QString, QString()));
        return;
    }
    const DecoderNode *node = nodes[index];
    // The decoder only understands the password in clear text; it is never logged here.
    socket.writeDatagram(QStringLiteral("WIFICONFIGSSID:%1").arg(json.value(QStringLiteral("SSID")).toString()).toUtf8(),
                         node->address, helloPort);
    // Network name first, then password, each in its own datagram. They bypass the outgoing
    // buffer, which holds only 20-byte commands.
    socket.writeDatagram(
        QStringLiteral("WIFICONFIGPASSWORD:%1").arg(json.value(QStringLiteral("password")).toString()).toUtf8(),
        node->address, helloPort);
    qInfo("decoder: WiFi network settings sent to the decoder at %s", qPrintable(addressText(node->address)));
    // true says that the settings were sent, not that the decoder has switched networks: no answer
    // is awaited.
    QMetaObject::invokeMethod(preferencesPage, "showWifiSwitchResult", Qt::QueuedConnection, Q_ARG(bool, true),
                              Q_ARG(QString, addressText(node->address)));
}
