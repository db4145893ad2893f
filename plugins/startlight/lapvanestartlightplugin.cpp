/*
 * Turns program events into UDP commands for the light and repeats the latest one every 300 ms
 * until a status report carries the flags that command expects. The object moves itself to its own
 * worker thread, where the socket and the timer are made, used and deleted. Nothing is sent before
 * a status report has supplied remoteIp. lightsPhase decides whether refresh_run_info may write
 * the clock or the laps to the display: while the lights are held it may not. Brightness stands
 * apart, sent once and not repeated.
 */
#include "lapvanestartlightplugin.h"

#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

namespace {

// Both patterns must keep seven bytes: buildPacket() copies exactly seven from the pointer it gets
// and cannot see the array's length.
const char standingStart[7] = {char(0x80), char(0x81), char(0x83), char(0x87), char(0x8F), char(0x9F), char(0xE0)};
const char rollingStartGo[7] = {char(0x80), char(0x80), char(0x80), char(0x80), char(0x80), char(0x80), char(0x80)};

enum Code : quint8 { CodeStart = 0xFE, CodeHold = 0xFC, CodeOff = 0xFD, CodeText = 0xF8, CodeSeconds = 0xF7 };
// lightsPhase starts at 0, which is neither value. Only PhaseHeld is ever tested, so 0 lets
// display updates through just as PhaseStart does.
enum Phase { PhaseStart = 2, PhaseHeld = 3 };

} // namespace

LapvaneStartlightPlugin::LapvaneStartlightPlugin()
{
    buildNum = 6;
    setObjectName(tr("Starting lights plugin"));
    eventsSent = QStringList{QStringLiteral("startlight_present")};
    eventsReceived = QStringList{QStringLiteral("clicked"),
                                 QStringLiteral("new_run_started"),
                                 QStringLiteral("run_finished"),
                                 QStringLiteral("refresh_run_info"),
                                 QStringLiteral("startlight_data_received"),
                                 QStringLiteral("startlight_brightness"),
                                 QStringLiteral("make_start_signals")};
    // Each event listed in eventsReceived has its handler here; pluginSlot() drops a name it does
    // not find in this table.
    handlers = {
        {QStringLiteral("startlight_data_received"), &LapvaneStartlightPlugin::onStatusReport},
        {QStringLiteral("make_start_signals"), &LapvaneStartlightPlugin::onMakeStartSignals},
        {QStringLiteral("new_run_started"), &LapvaneStartlightPlugin::onNewRunStarted},
        {QStringLiteral("run_finished"), &LapvaneStartlightPlugin::onRunFinished},
        {QStringLiteral("startlight_brightness"), &LapvaneStartlightPlugin::onBrightness},
        {QStringLiteral("clicked"), &LapvaneStartlightPlugin::onClicked},
        {QStringLiteral("refresh_run_info"), &LapvaneStartlightPlugin::onRefreshRunInfo},
    };
    workerThread.setObjectName(QStringLiteral("startlight"));
    // The move needs an object without a parent. It comes after the tables are filled and before
    // the thread starts, so the worker finds them complete.
    moveToThread(&workerThread);
    // Direct connections run both slots in the thread that emits the signal, which is the worker
    // itself. A queued call to onThreadFinished() would find the event loop already ended.
    connect(&workerThread, &QThread::started, this, &LapvaneStartlightPlugin::onThreadStarted, Qt::DirectConnection);
    connect(&workerThread, &QThread::finished, this, &LapvaneStartlightPlugin::onThreadFinished, Qt::DirectConnection);
    workerThread.start(QThread::InheritPriority);
}

// wait() returns only after onThreadFinished() has deleted the socket and the timer in their own
// thread. It must be called from another thread, since a thread cannot wait for itself.
LapvaneStartlightPlugin::~LapvaneStartlightPlugin()
{
    workerThread.quit();
    workerThread.wait();
}

QString LapvaneStartlightPlugin::displayName()
{
    return tr("Стартовый светофор");
}

void LapvaneStartlightPlugin::onThreadStarted()
{
    // Made here and not in the constructor, because a QTimer can be started and stopped only from
    // the thread it belongs to.
    resendTimer = new QTimer;
    socket = new QUdpSocket;
    connect(resendTimer, &QTimer::timeout, this, &LapvaneStartlightPlugin::resendPacket);
}

void LapvaneStartlightPlugin::onThreadFinished()
{
    if (resendTimer)
        resendTimer->stop();
    delete resendTimer;
    resendTimer = nullptr;
    delete socket;
    socket = nullptr;
}

// Bytes 0-5 and 18-19 are fixed, byte 6 is the code, bytes 7-13 the data, and 14-17 stay zero. A
// non-null data must point to seven readable bytes.
QByteArray LapvaneStartlightPlugin::buildPacket(quint8 code, const char *data)
{
    QByteArray packet(packetSize, '\0');
    uchar *p = reinterpret_cast<uchar *>(packet.data());
    p[0] = 0xAA;
    p[1] = 0x55;
    p[2] = 0xFE;
    p[3] = 0x00;
    p[4] = 0xFE;
    p[5] = 0xFF;
    p[6] = code;
    if (data)
        std::memcpy(p + 7, data, 7);
    p[18] = 0xDE;
    p[19] = 0xAD;
    return packet;
}

QByteArray LapvaneStartlightPlugin::brightnessPacket(int brightness)
{
    // brightness * 256 + 251 in 32 bits, sign-extended over bytes 6-13.
    const qint64 value = qint32(quint32(brightness) * 256u + 251u);
    char field[8];
    qToLittleEndian<qint64>(value, field);
    // The eight bytes of the value span the code byte and the data field. For brightness 2 the
    // value is 763, or 0x02FB: field[0], 0xFB, replaces the code 0 in byte 6, and 0x02 lands in
    // byte 7 with zeros after it. The low byte is 0xFB for every brightness, as brightness * 256
    // leaves it at 251.
    QByteArray packet = buildPacket(0, field + 1);
    packet[6] = field[0];
    return packet;
}

QString LapvaneStartlightPlugin::formatSeconds(int seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0:00:00");
    // 3725 gives "1:02:05". Below ten hours the text is seven characters, just what sendText() can
    // carry.
    return QString::asprintf("%d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

void LapvaneStartlightPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    const auto it = handlers.constFind(event);
    if (it != handlers.constEnd())
        (this->*(it.value()))(jsonData);
}

// Only one command is pending at a time: a new one replaces the packet and the expected flags and
// restarts the interval, so the former is no longer repeated. With no address known, the pending
// state stays as it was.
void LapvaneStartlightPlugin::sendCommand(quint8 code, int flags, const char *data)
{
    if (remoteIp.isEmpty())
        return;
    expectedFlags = flags;
    lastPacket = buildPacket(code, data);
    socket->writeDatagram(lastPacket, QHostAddress(remoteIp), lightPort);
    resendTimer->start(resendMs);
}

void LapvaneStartlightPlugin::sendText(quint8 code, int flags, const QByteArray &text)
{
    // Seven bytes of text at most; what the text leaves unfilled stays zero.
    char field[7] = {0, 0, 0, 0, 0, 0, 0};
    // Bounded by the text's own length too: showLaps(12) passes "  12", four bytes, and the last
    // three stay zero.
    std::memcpy(field, text.constData(), size_t(qMin(text.size(), 7)));
    sendCommand(code, flags, field);
}

// Repeats without a limit until onStatusReport() stops the timer. The address is read anew each
// time, so repeats follow a light whose address has changed.
void LapvaneStartlightPlugin::resendPacket()
{
    if (!lastPacket.isEmpty())
        socket->writeDatagram(lastPacket, QHostAddress(remoteIp), lightPort);
}

// The address is checked here as well as in sendCommand(), so that the phase does not become held
// when no hold can be sent.
void LapvaneStartlightPlugin::sendHold()
{
    if (remoteIp.isEmpty())
        return;
    lightsPhase = PhaseHeld;
    sendCommand(CodeHold, 3, nullptr);
}

void LapvaneStartlightPlugin::onStatusReport(const QJsonObject &payload)
{
    remoteIp = payload.value(QStringLiteral("remoteIp")).toString();
    lightsType = payload.value(QStringLiteral("lightsType")).toInt(0);
    const QJsonValue flags = payload.value(QStringLiteral("flags"));
    // A standing start, for example, expects 1, and the first report with flags 1 ends its
    // repeats. Missing flags read as 0, which no command expects; -1 means that nothing is
    // pending.
    if (flags.toInt(0) == expectedFlags) {
        resendTimer->stop();
        expectedFlags = -1;
    }
    // The default is -1 here, so a report without flags is not taken for one with flags 0.
    if (flags.toInt(-1) == 0)
        emit pluginSignal(moduleName, QStringLiteral("startlight_present"), QJsonObject());
}

// A rolling start takes two events: the first holds the lights, the second sends the start. A
// standing start is a single command, and an unknown variant is ignored.
void LapvaneStartlightPlugin::onMakeStartSignals(const QJsonObject &payload)
{
    const QString variant = payload.value(QStringLiteral("startVariant")).toString();
    if (variant == QLatin1String("ROLLING_START")) {
        sendHold();
    } else if (variant == QLatin1String("ROLLING_START_GO")) {
        if (!remoteIp.isEmpty()) {
            sendCommand(CodeStart, 1, rollingStartGo);
            lightsPhase = PhaseStart;
        }
    } else if (variant == QLatin1String("STANDING_START")) {
        sendCommand(CodeStart, 1, standingStart);
        lightsPhase = PhaseStart;
    }
}

void LapvaneStartlightPlugin::onNewRunStarted(const QJsonObject &payload)
{
    // No command goes out in this case; only the phase changes, which lets display updates
    // through.
    if (payload.value(QStringLiteral("waitFirstPassing")).toBool()) {
        lightsPhase = PhaseStart;
        return;
    }
    if (payload.value(QStringLiteral("flagState")).toString() != QLatin1String("warmup")) {
        // A missing raceId counts as -1 and sends the start. Any other id leaves both the lights
        // and the phase alone.
        if (payload.value(QStringLiteral("raceId")).toInt(-1) == -1) {
            sendCommand(CodeStart, 1, standingStart);
            lightsPhase = PhaseStart;
        }
        return;
    }
    lightsPhase = PhaseHeld;
}

void LapvaneStartlightPlugin::onRunFinished(const QJsonObject &payload)
{
    if (!payload.value(QStringLiteral("fromArchive")).toBool(false))
        sendHold();
}

void LapvaneStartlightPlugin::onBrightness(const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QStringLiteral("brightValue"));
    if (value.isUndefined())
        return;
    if (remoteIp.isEmpty()) {
        qInfo("startlight: brightness asked for, but no start light is known");
        return;
    }
    // Goes past sendCommand(), so a start or hold still waiting for its report keeps its packet
    // and its repeats.
    socket->writeDatagram(brightnessPacket(value.toInt()), QHostAddress(remoteIp), lightPort);
}

void LapvaneStartlightPlugin::onClicked(const QJsonObject &payload)
{
    if (payload.value(QStringLiteral("key")).toString() == QLatin1String("startLightsOff"))
        sendCommand(CodeOff, 2, nullptr);
}

void LapvaneStartlightPlugin::showSeconds(int seconds)
{
    // Types from 3 up get the seconds as a little-endian 32-bit number, the others as text: 75
    // goes out as 4B 00 00 00 or as "0:01:15".
    if (lightsType >= 3) {
        char field[7] = {0, 0, 0, 0, 0, 0, 0};
        qToLittleEndian<qint32>(seconds, field);
        sendCommand(CodeSeconds, 9, field);
    } else {
        sendText(CodeText, 8, formatSeconds(seconds).toUtf8());
    }
}

void LapvaneStartlightPlugin::showLaps(int laps)
{
    sendText(CodeText, 8, QString::asprintf("%4d", laps).toUtf8());
}

void LapvaneStartlightPlugin::onRefreshRunInfo(const QJsonObject &payload)
{
    // Only an explicit false passes: a payload without fromArchive is skipped, whereas
    // onRunFinished() takes a missing one as false.
    if (payload.value(QStringLiteral("fromArchive")) != QJsonValue(false) || remoteIp.isEmpty() || lightsType < 0
        || lightsPhase == PhaseHeld)
        return;
    const QString finishType = payload.value(QStringLiteral("finishType")).toString();
    auto intOf = [&payload](const char *key) { return int(payload.value(QLatin1String(key)).toDouble()); };
    if (finishType == QLatin1String("finishNone")) {
        showSeconds(intOf("raceTime"));
    } else if (finishType == QLatin1String("finishByLaps")) {
        showLaps(intOf("lapsToGo"));
    } else if (finishType == QLatin1String("finishByTime")) {
        // With extra laps, the display changes from time to laps once the time is over.
        // runTimeIsOver must be a number: a JSON true reads as 0 here.
        if (intOf("extraLaps") >= 1 && payload.value(QStringLiteral("runTimeIsOver")).toDouble() != 0)
            showLaps(intOf("lapsToGo"));
        else
            showSeconds(intOf("timeToGo"));
    }
}
