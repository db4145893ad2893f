/*
 * Plays the decoder's end of a UDP link, driven by a made-up field of karts, by JSON commands read
 * line by line from stdin, or by both. start() binds the socket and starts the timers; the ticks
 * then send status records and passings to options.target, which a hello can fill in. A command
 * goes from onStdin() through runCommand() and buildItem() to sendDatagram(), and report() answers
 * in JSON lines on stdout. Passings are kept in awaitingAck by id and time field until
 * onReadyRead() meets the matching acknowledgement, and resendTick() repeats those still waiting.
 * It all runs on one event loop, so the shared state needs no locks.
 */
#include "decodersim.h"

#include "hoptrace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace DecoderProtocol;

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Reads a 64-bit field from JSON. A JSON number is a double and exact only up to 2^53, so larger
// values have to come as strings, where base 0 also accepts a 0x prefix. The fallback is for
// values that are neither string nor number; a string that does not parse gives 0.
quint64 toU64(const QJsonValue &v, quint64 fallback = 0)
{
    if (v.isString())
        return v.toString().toULongLong(nullptr, 0);
    // The step through qint64 makes a negative number wrap, so -1 becomes all ones; converting a
    // negative double straight to an unsigned type is undefined.
    if (v.isDouble())
        return quint64(qint64(v.toDouble()));
    return fallback;
}

// Line id in bits 4..6 and the history key in the upper byte, as the decoder packs them.
quint16 passingFlags(int line, int lineKey)
{
    return quint16(((line & 7) << 4) | ((lineKey & 0xFF) << 8));
}

} // namespace

// Only connects the signals; nothing is sent or received until start() has bound the socket.
DecoderSim::DecoderSim(const Options &o)
    : options(o)
{
    connect(&socket, &QUdpSocket::readyRead, this, &DecoderSim::onReadyRead);
    connect(&statusTimer, &QTimer::timeout, this, &DecoderSim::statusTick);
    connect(&trackTimer, &QTimer::timeout, this, &DecoderSim::trackTick);
    connect(&resendTimer, &QTimer::timeout, this, &DecoderSim::resendTick);
}

bool DecoderSim::start()
{
    // A failed bind returns before a timer or the stdin notifier is started, so the caller can
    // simply give up.
    if (!socket.bind(options.bindAddress, options.port, QUdpSocket::ShareAddress)) {
        std::fprintf(stderr, "decoder-sim: cannot bind %s:%u: %s\n", qPrintable(options.bindAddress.toString()),
                     unsigned(options.port), qPrintable(socket.errorString()));
        return false;
    }
    // Large buffers are asked for so that bursts of datagrams are less likely to be dropped while
    // the event loop is busy.
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
    socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4 * 1024 * 1024);
    uptime.start();
    // Checks five times per resend interval, but no more often than every 10 ms and no less often
    // than every 100 ms: 500 ms gives a check every 100 ms. A record may therefore wait one check
    // longer than resendMs. With 0 the timer never starts.
    if (options.resendMs > 0)
        resendTimer.start(qBound(10, options.resendMs / 5, 100));
    if (options.control) {
        stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(stdinNotifier, &QSocketNotifier::activated, this, &DecoderSim::onStdin);
    }
    if (options.autoRun) {
        const qint64 now = nowMs();
        for (int i = 0; i < options.karts; ++i) {
            Kart k;
            k.transponder = 1001 + i;
            // Spreads the karts about 5 % either side of the asked lap: for 42000 ms the random
            // part is 0 to 4200, less 2100, so laps run from 39900 to 44100 ms.
            k.lapMs = options.lapMs + int(random.bounded(options.lapMs / 10 + 1)) - options.lapMs / 20;
            // The first kart is due 2 s after the start and the others follow at 1.5 s intervals,
            // so they do not all cross together.
            k.nextPassing = now + 2000 + i * 1500;
            field << k;
        }
        statusTimer.start(1000);
        trackTimer.start(20);
        std::fprintf(stderr, "decoder-sim: %d karts, lap about %d ms, %d lines%s\n", options.karts, options.lapMs,
                     options.sectors, options.retranslator ? ", through a retranslator" : "");
    }
    // Sent only after the bind succeeded, with the port really in use, which matters when port 0
    // left the choice to the system.
    report({{"ev", "ready"}, {"port", int(socket.localPort())}});
    return true;
}

// Writes one compact JSON object per line, and nothing outside control mode. The flush is needed
// because stdout is block buffered on a pipe, and the reader would otherwise wait for a line that
// is still in the buffer.
void DecoderSim::report(const QJsonObject &line)
{
    if (!options.control)
        return;
    const QByteArray out = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

void DecoderSim::onStdin()
{
    char buffer[65536];
    // One read per activation, since a second could block. Bytes left in the pipe raise the
    // notifier again.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // At end of input the descriptor stays readable, so the notifier is switched off to keep it
    // from firing until the loop ends.
    if (n <= 0) {
        // The test that drives us has gone: so do we.
        stdinNotifier->setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    stdinBuffer.append(buffer, int(n));
    int eol;
    // A read can end in the middle of a line or hold several; the unfinished tail stays in
    // stdinBuffer for the next one.
    while ((eol = stdinBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = stdinBuffer.left(eol).trimmed();
        stdinBuffer.remove(0, eol + 1);
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            report({{"ev", "error"}, {"error", "not a JSON object"}});
            continue;
        }
        runCommand(doc.object());
    }
}

QByteArray DecoderSim::statusRecord(int nodeId, int serial, int filter, int flags, quint32 decoderTime) const
{
    FixedRecord r;
    r.type = TypeStatus;
    r.id = quint16(nodeId);
    // Decoder time in bits 0 to 31, filter in 32 to 39, serial in 48 to 63. Serial 4242 (0x1092),
    // filter 3 and time 10 give 0x109200030000000A. Each field is narrowed before it is widened,
    // or a negative filter would spill its sign bits over the serial.
    r.value = quint64(decoderTime) | (quint64(quint8(filter)) << 32) | (quint64(quint16(serial)) << 48);
    r.flags = quint16(flags & 0xFF);
    return buildFixedRecord(r);
}

// Turns one item of a "send" list into bytes. The first key found in the order below decides its
// kind, and absent fields take defaults. Passing-like records are also entered for acknowledgement
// here, so runCommand() must have set the destination and trackSends beforehand.
QByteArray DecoderSim::buildItem(const QJsonObject &item)
{
    if (item.contains("status")) {
        const QJsonObject s = item.value("status").toObject();
        return statusRecord(s.value("nodeId").toInt(1), s.value("serial").toInt(options.serial),
                            s.value("filter").toInt(options.filter), s.value("flags").toInt(0),
                            quint32(toU64(s.value("decoderTime"), quint64(uptime.elapsed() / 1000))));
    }
    if (item.contains("version")) {
        const QJsonObject v = item.value("version").toObject();
        FixedRecord r;
        r.type = TypeVersion;
        r.id = quint16(v.value("nodeId").toInt(1));
        r.value = toU64(v.value("version"), firmwareVersion);
        return buildFixedRecord(r);
    }
    if (item.contains("passing") || item.contains("remote") || item.contains("startLight")) {
        FixedRecord r;
        r.type = quint16(item.value("type").toInt(TypePassing));
        if (item.contains("passing")) {
            const QJsonObject p = item.value("passing").toObject();
            r.id = quint16(p.value("id").toInt());
            r.value = toU64(p.value("time"), quint64(nowMs()));
            r.fieldA = quint16(p.value("battery").toInt(3300));
            // Explicit flags win over line and lineKey; without a lineKey the line number serves
            // as the key.
            r.flags = p.contains("flags") ? quint16(p.value("flags").toInt())
                                          : passingFlags(p.value("line").toInt(), p.value("lineKey").toInt(p.value("line").toInt()));
            notePassingSent(r.id, r.value, buildFixedRecord(r));
        } else if (item.contains("remote")) {
            const QJsonObject p = item.value("remote").toObject();
            r.id = remoteButtonId;
            // The remote's number sits where a passing has its time, so it is also half of the
            // acknowledgement key.
            r.value = quint64(quint16(p.value("remote").toInt()));
            r.flags = quint16(p.value("button").toInt());
            r.fieldA = quint16(p.value("battery").toInt(3100));
            notePassingSent(r.id, r.value, buildFixedRecord(r));
        } else {
            const QJsonObject p = item.value("startLight").toObject();
            r.id = startLightId;
            r.value = toU64(p.value("timestamp"), quint64(nowMs()));
            r.flags = quint16(p.value("flags").toInt());
            r.fieldA = quint16(p.value("lightsType").toInt());
            notePassingSent(r.id, r.value, buildFixedRecord(r));
        }
        return buildFixedRecord(r);
    }
    if (item.contains("varPassing") || item.contains("varRemote")) {
        const bool remote = item.contains("varRemote");
        const QJsonObject p = item.value(remote ? "varRemote" : "varPassing").toObject();
        VariableRecord r;
        r.kind = quint8(p.value("kind").toInt(KindPassing));
        // The claimed length can be set freely and need not match the bytes built, which lets a
        // command produce odd records.
        r.length = quint16(p.value("length").toInt(variablePassingSize));
        if (remote) {
            r.id = remoteButtonId;
            r.time = quint64(quint32(p.value("remote").toInt()));
            r.flags = quint8(p.value("button").toInt());
            r.battery = quint16(p.value("battery").toInt(3100));
        } else {
            r.id = quint16(p.value("id").toInt());
            r.time = toU64(p.value("time"), quint64(nowMs()));
            r.battery = quint16(p.value("battery").toInt(3300));
            r.flags = p.contains("flags") ? quint8(p.value("flags").toInt()) : quint8((p.value("line").toInt() & 7) << 4);
        }
        r.signalDuration = quint16(p.value("signalDuration").toInt(12));
        r.signalQuality = quint16(p.value("signalQuality").toInt(61));
        // With "truncate" the padding is left out, and the record ends before its claimed length.
        QByteArray bytes = buildVariableRecord(r);
        // A record may claim more bytes than it carries: padding up to the length.
        if (r.length > bytes.size() && !p.value("truncate").toBool())
            bytes.append(QByteArray(r.length - bytes.size(), '\0'));
        notePassingSent(r.id, r.time, bytes);
        return bytes;
    }
    // The text goes out without a terminator; a "nul" item after it supplies the zero byte.
    if (item.contains("text"))
        return item.value("text").toString().toUtf8();
    if (item.contains("nul"))
        return QByteArray(1, '\0');
    if (item.contains("hex"))
        return QByteArray::fromHex(item.value("hex").toString().toLatin1());
    // An unknown item is reported and adds nothing, while the rest of the datagram is still built
    // and sent.
    report({{"ev", "error"}, {"error", "unknown item"}, {"item", item}});
    return {};
}

// Enters a record as waiting for its acknowledgement, under its id and time field. The finished
// bytes are stored, so a resend is identical to the first sending.
void DecoderSim::notePassingSent(quint16 id, quint64 time, const QByteArray &record, const QHostAddress &to,
                                 quint16 toPort)
{
    if (!trackSends)
        return;
    const Key key = qMakePair(id, time);
    // A copy of a record still waiting is the same passing; one acknowledgement answers both.
    if (awaitingAck.contains(key))
        return;
    // A key that was acknowledged earlier starts afresh; its old count would otherwise make the
    // new acknowledgements look repeated.
    ackedTimes.remove(key);
    ++passingsSent;
    Awaiting a;
    a.record = record;
    // An explicit address comes first, then the current command's. If both are null the entry
    // stays null, and resendTick() uses the target known at that moment.
    a.to = to.isNull() ? commandTo : to;
    a.toPort = toPort ? toPort : commandToPort;
    a.lastSent = nowMs();
    awaitingAck.insert(key, a);
}

// An acknowledgement either settles a waiting record, repeats one for a record already settled, or
// matches nothing and counts as unexpected.
void DecoderSim::noteAck(quint16 id, quint64 value)
{
    const Key key = qMakePair(id, value);
    const auto it = awaitingAck.find(key);
    if (it != awaitingAck.end()) {
        ++acksMatched;
        awaitingAck.erase(it);
        ackedTimes.insert(key, 1);
        return;
    }
    const auto acked = ackedTimes.find(key);
    if (acked == ackedTimes.end()) {
        ++acksUnexpected;
        return;
    }
    // Counts records, not extra acknowledgements: after three for one record acksMatched has grown
    // by 1 and ackedMoreThanOnce by 1, as only the step to 2 adds.
    if (++acked.value() == 2)
        ++ackedMoreThanOnce;
}

void DecoderSim::resendTick()
{
    // Every record not acknowledged within the resend interval goes out again, in
    // datagrams of up to 100 records, to wherever it went first (or the program heard
    // last, for records of the track).
    const qint64 now = nowMs();
    // Records are gathered by destination, since those waiting may have gone to different
    // programs.
    QHash<QPair<QString, quint16>, QByteArray> datagrams;
    for (auto it = awaitingAck.begin(); it != awaitingAck.end(); ++it) {
        Awaiting &a = it.value();
        if (now - a.lastSent < options.resendMs)
            continue;
        const QHostAddress to = a.to.isNull() ? options.target : a.to;
        const quint16 port = a.toPort ? a.toPort : options.targetPort;
        // Without a destination lastSent is left alone, so the record goes out at the first check
        // after a target is known.
        if (to.isNull() || port == 0)
            continue;
        a.lastSent = now;
        ++resent;
        QByteArray &d = datagrams[qMakePair(to.toString(), port)];
        // Sends what has been gathered before the next record would take the datagram past 2000
        // bytes.
        if (d.size() + a.record.size() > 2000) {
            socket.writeDatagram(d, to, port);
            d.clear();
        }
        d += a.record;
    }
    for (auto it = datagrams.constBegin(); it != datagrams.constEnd(); ++it) {
        if (!it.value().isEmpty())
            socket.writeDatagram(it.value(), QHostAddress(it.key().first), it.key().second);
    }
}

bool DecoderSim::sendDatagram(const QByteArray &datagram, const QJsonObject &command)
{
    QHostAddress to = options.target;
    quint16 toPort = options.targetPort;
    if (command.contains("to")) {
        const QString t = command.value("to").toString();
        to = QHostAddress(t.section(QLatin1Char(':'), 0, 0));
        toPort = quint16(t.section(QLatin1Char(':'), 1, 1).toUInt());
    }
    if (to.isNull() || toPort == 0) {
        report({{"ev", "error"}, {"error", "no program heard yet"}});
        return false;
    }
    if (command.contains("from")) {
        // A sender of another address (the tests' stranger on the wire).
        QUdpSocket other;
        // Port 0 lets the system pick a free one. The socket lives only for this call, so replies
        // to it are not seen here.
        if (!other.bind(QHostAddress(command.value("from").toString()), 0)) {
            report({{"ev", "error"}, {"error", "cannot bind " + command.value("from").toString()}});
            return false;
        }
        other.writeDatagram(datagram, to, toPort);
        other.waitForBytesWritten(100);
        return true;
    }
    // True means that the whole datagram was handed to the system; UDP does not tell whether it
    // arrived.
    return socket.writeDatagram(datagram, to, toPort) == datagram.size();
}

// Carries out one command, which may combine several requests. "send" comes before "burst" and
// "stats" last, so the counters include what the same command sent.
void DecoderSim::runCommand(const QJsonObject &command)
{
    if (command.value("quit").toBool()) {
        QCoreApplication::quit();
        return;
    }
    // Stays in force for later commands, unlike the destination, which is reset each time.
    if (command.contains("reportCommands"))
        reportCommands = command.value("reportCommands").toBool();
    commandTo = QHostAddress();
    commandToPort = 0;
    // A burst carries its own "to" inside its object, so that is where the destination is looked
    // for.
    const QJsonObject destination = command.contains("burst") ? command.value("burst").toObject() : command;
    if (destination.contains("to")) {
        const QString t = destination.value("to").toString();
        commandTo = QHostAddress(t.section(QLatin1Char(':'), 0, 0));
        commandToPort = quint16(t.section(QLatin1Char(':'), 1, 1).toUInt());
    }
    trackSends = !command.contains("from");
    if (command.contains("send")) {
        QByteArray datagram;
        const QJsonArray items = command.value("send").toArray();
        for (const QJsonValue &item : items)
            datagram += buildItem(item.toObject());
        // Repeats send the same bytes again, but the records were entered once, when built, so one
        // acknowledgement settles all copies.
        const int repeat = qMax(1, command.value("repeat").toInt(1));
        // When the (first) datagram left: where a passing begins for the program.
        const qint64 sentAt = nowMs();
        // Taken before the loop, as is sentAt, so the time spent sending counts towards the
        // measured delay.
        const long long sentUs = HopTrace::enabled() ? HopTrace::nowUs() : 0;
        for (int i = 0; i < repeat; ++i)
            sendDatagram(datagram, command);
        if (HopTrace::enabled() && !items.isEmpty()) {
            const QJsonObject first = items.first().toObject().value("passing").toObject();
            if (!first.isEmpty())
                HopTrace::markAt(HopTrace::SimSent, sentUs, first.value("id").toInt(), items.size());
        }
        // The size is that of one datagram, whatever the repeat. The tag comes back unchanged, so
        // the caller can match this answer to its command.
        report({{"ev", "sent"}, {"size", datagram.size()}, {"tag", command.value("tag")}, {"t", double(sentAt)}});
    }
    if (command.contains("burst"))
        burst(command.value("burst").toObject());
    if (command.value("stats").toBool()) {
        report({{"ev", "stats"}, {"passingsSent", double(passingsSent)}, {"acksMatched", double(acksMatched)},
                {"acksUnexpected", double(acksUnexpected)}, {"unacked", int(awaitingAck.size())},
                {"ackedMoreThanOnce", double(ackedMoreThanOnce)}, {"resent", double(resent)},
                {"hellos", double(hellosHeard)}});
    }
}

void DecoderSim::burst(const QJsonObject &request)
{
    // Passings as fast as asked, in datagrams of a few records each, paced in 1 ms slices.
    const int count = request.value("count").toInt(1000);
    const int perDatagram = qBound(1, request.value("perDatagram").toInt(1), 100);
    const double rate = request.value("rate").toDouble(20000);
    const int base = request.value("transponderBase").toInt(1);
    const int transponders = qMax(1, request.value("transponders").toInt(200));
    // Time grows by 1 per record, which keeps the keys distinct when ids come round again: with
    // 200 transponders records 0 and 200 share an id, but their times differ by 200.
    qint64 time = qint64(toU64(request.value("startTime"), quint64(nowMs())));
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (sent < count) {
        // The due time follows from the number already sent, not from a fixed pause, so a late
        // slice is made up by the next ones. At 20000 per second, 200 records sent means the next
        // datagram is due at 10 ms.
        const qint64 due = qint64(double(sent) * 1000.0 / rate);
        while (clock.elapsed() < due) {
            // Lets acknowledgements be read during the wait. This happens only while the burst is
            // ahead of its schedule.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (clock.elapsed() < due)
                QThread::usleep(200);
        }
        QByteArray datagram;
        for (int i = 0; i < perDatagram && sent < count; ++i, ++sent) {
            FixedRecord r;
            r.type = TypePassing;
            r.id = quint16(base + sent % transponders);
            r.value = quint64(time);
            r.fieldA = 3300;
            r.flags = passingFlags(sent % 3, sent % 3);
            time += 1;
            const QByteArray bytes = buildFixedRecord(r);
            notePassingSent(r.id, r.value, bytes);
            datagram += bytes;
        }
        sendDatagram(datagram, request);
    }
    report({{"ev", "burstDone"}, {"sent", sent}, {"elapsedMs", double(clock.elapsed())}});
}

// Sorts incoming datagrams into hellos, fixed records and other text. It drains the socket,
// because readyRead is not emitted again while datagrams from before are still pending.
void DecoderSim::onReadyRead()
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram(65536);
        const QByteArray data = d.data();
        // Taking the IPv4 part makes an IPv4-mapped IPv6 sender print in the plain dotted form.
        const QString from = QHostAddress(d.senderAddress().toIPv4Address()).toString();
        const int fromPort = d.senderPort();
        if (data.startsWith("VEXOS") || data.startsWith("VEXOCLIENT:")) {
            ++hellosHeard;
            // A real decoder answers whoever said hello, at the port it came from.
            if (options.target.isNull() || options.autoRun) {
                options.target = QHostAddress(d.senderAddress().toIPv4Address());
                options.targetPort = quint16(fromPort);
            }
            report({{"ev", "hello"}, {"text", QString::fromUtf8(data)}, {"from", from}, {"port", fromPort},
                    {"to", QHostAddress(d.destinationAddress().toIPv4Address()).toString()},
                    {"t", double(nowMs())}});
            continue;
        }
        FixedRecord r;
        // The first record decides whether the datagram is binary. The loop then takes whole
        // records, stops at the first that does not parse, and ignores a tail shorter than a
        // record.
        if (parseFixedRecord(data, &r)) {
            QJsonArray list;
            for (int pos = 0; pos + fixedRecordSize <= data.size(); pos += fixedRecordSize) {
                if (!parseFixedRecord(data.mid(pos, fixedRecordSize), &r))
                    break;
                if (r.type == CommandAcknowledge) {
                    noteAck(r.id, r.value);
                } else if (r.type == CommandSetClock) {
                    clockSet = true;
                }
                if (reportCommands) {
                    list.append(QJsonObject{{"command", int(r.type)}, {"id", int(r.id)},
                                            {"value", QString::number(r.value)}});
                }
                // Answered here only in autoRun; in other runs a "version" item can send the reply
                // by command.
                if (r.type == CommandVersionRequest && options.autoRun) {
                    FixedRecord v;
                    v.type = TypeVersion;
                    v.id = r.id;
                    v.value = firmwareVersion;
                    socket.writeDatagram(buildFixedRecord(v), QHostAddress(d.senderAddress().toIPv4Address()),
                                         options.targetPort ? options.targetPort : quint16(fromPort));
                }
            }
            if (reportCommands)
                report({{"ev", "commands"}, {"from", from}, {"port", fromPort}, {"size", data.size()}, {"list", list},
                        {"t", double(nowMs())}});
            continue;
        }
        report({{"ev", "text"}, {"text", QString::fromUtf8(data)}, {"from", from}, {"port", fromPort}});
    }
}

// Sends one datagram a second with the status record first and, when due, the slower items behind
// it. Once a clock command has been received, the status flags carry 0x04.
void DecoderSim::statusTick()
{
    if (options.target.isNull())
        return;
    QByteArray datagram = statusRecord(1, options.serial, options.filter, clockSet ? 0x04 : 0,
                                       quint32(uptime.elapsed() / 1000));
    const qint64 now = nowMs();
    // The last-sent times start at 0, so the first tick with a known target includes the periodic
    // items at once. The value is 25 to 29.
    if (now - lastDiag >= 10000) {
        lastDiag = now;
        datagram += QByteArrayLiteral("DIAG:") + QByteArray::number(25 + int(random.bounded(5))) + '\0';
    }
    if (options.retranslator && now - lastRetranslatorState >= 2000) {
        // The middle number ranges from -3 to 3: a draw of 0 to 6, less 3.
        lastRetranslatorState = now;
        datagram += QByteArrayLiteral("RETRANSLATORSTATE:1,") + QByteArray::number(int(random.bounded(7)) - 3) + ','
            + QByteArray::number(now) + '\0';
    }
    if (now - lastScoreboard >= 30000) {
        lastScoreboard = now;
        datagram += QByteArrayLiteral("SCOREBOARD:OK") + '\0';
    }
    // 0 turns the remote off. The LL suffix makes the product 64-bit, so a long interval cannot
    // overflow an int.
    if (options.remoteEveryS > 0 && now - lastRemote >= options.remoteEveryS * 1000LL) {
        lastRemote = now;
        FixedRecord r;
        r.type = TypePassing;
        r.id = remoteButtonId;
        r.value = 7;
        r.flags = 1;
        r.fieldA = 3100;
        datagram += buildFixedRecord(r);
    }
    socket.writeDatagram(datagram, options.target, options.targetPort);
}

// Sends the passings that have come due. A kart gives at most one per tick, so karts that fell due
// before a target was known catch up over the following ticks, with times in the past.
void DecoderSim::trackTick()
{
    if (options.target.isNull())
        return;
    const qint64 now = nowMs();
    QByteArray datagram;
    QByteArray relayed;
    for (Kart &k : field) {
        if (k.nextPassing > now)
            continue;
        FixedRecord r;
        r.type = TypePassing;
        r.id = quint16(k.transponder);
        // The scheduled time is sent, not the current one, so the timer's 20 ms step does not blur
        // the lap times.
        r.value = quint64(k.nextPassing);
        r.fieldA = quint16(3000 + random.bounded(400));
        r.flags = passingFlags(k.line, k.line);
        const QByteArray bytes = buildFixedRecord(r);
        notePassingSent(r.id, r.value, bytes);
        datagram += bytes;
        if (options.retranslator)
            relayed += bytes;
        // Next line; a pit stop now and then costs the kart 25 s on the finish line.
        const int segment = k.lapMs / options.sectors;
        // About 2.5 % either way: a 42000 ms lap over 3 lines has segments of 14000 ms, and the
        // draw of 0 to 700 less 350 shifts one by up to 350 ms.
        const int jitter = int(random.bounded(segment / 20 + 1)) - segment / 40;
        k.nextPassing += segment + jitter;
        k.line = (k.line + 1) % options.sectors;
        if (k.line == 0) {
            ++k.laps;
            if (options.pitEvery > 0 && k.laps % options.pitEvery == 0)
                k.nextPassing += 25000;
        }
    }
    if (!datagram.isEmpty())
        socket.writeDatagram(datagram, options.target, options.targetPort);
    // The relayed copy follows 30 ms later with the same ids and times and is not entered again
    // for acknowledgement. The bytes are captured by value because the local array is gone by
    // then, and the context object cancels the call if the simulator is destroyed first.
    if (!relayed.isEmpty())
        QTimer::singleShot(30, this, [this, relayed] { socket.writeDatagram(relayed, options.target, options.targetPort); });
}
