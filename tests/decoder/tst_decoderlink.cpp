// The decoder link in this process against the decoder simulator across a veth pair:
// socket start, hello, node presence, passings, acknowledgements and the sender check.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "linkfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QtTest>

namespace {

const qint64 baseTime = 1796000000000LL; // a passing time in 2026

// Call it before the link starts, so that the file is there when the plug-in looks for it. init()
// has removed the data directory, hence ensureDir() first. A failed QVERIFY in here marks the test
// as failed but returns from this helper, not from the test.
void writeDataFile(const QString &name, const QByteArray &content)
{
    LapvanePaths::ensureDir(LapvanePaths::dataDir());
    QFile f(LapvanePaths::dataFile(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Looks through the commands of all datagrams since the last clear() of the simulator, so a count
// taken with it grows over the whole test and does not depend on how commands were batched.
QList<QJsonObject> commandsOfType(DecoderSimProcess &sim, int type)
{
    QList<QJsonObject> found;
    for (const QJsonObject &c : sim.commands()) {
        if (c.value("command").toInt() == type)
            found << c;
    }
    return found;
}

// Warnings of the link's thread, kept for the test to read.
class LogCapture
{
public:
    // Make the capture before the LinkFixture: it is then destroyed after it and still listens
    // while the plug-in shuts down. The instance is set before the handler is installed, so the
    // first message already finds it.
    LogCapture()
    {
        instance = this;
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        // The old handler goes back first, so that new messages no longer come to this class when
        // the pointer is cleared.
        qInstallMessageHandler(previous);
        instance = nullptr;
    }
    // Counts messages, not occurrences: contains() adds 0 or 1 for each message, even if the text
    // appears in it twice.
    int count(const QString &part)
    {
        QMutexLocker lock(&mutex);
        int n = 0;
        for (const QString &m : qAsConst(messages))
            n += m.contains(part);
        return n;
    }
    // Searches from the newest message back and gives an empty string if none matches, so a
    // contains() check on the result then fails.
    QString last(const QString &part)
    {
        QMutexLocker lock(&mutex);
        for (int i = messages.size() - 1; i >= 0; --i) {
            if (messages.at(i).contains(part))
                return messages.at(i);
        }
        return QString();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (instance) {
            // The link's thread appends while the test's thread reads, hence the lock. It ends
            // with this block, so the previous handler is called without holding it.
            QMutexLocker lock(&instance->mutex);
            instance->messages.append(message);
        }
        if (instance && instance->previous)
            instance->previous(type, context, message);
    }
    // A message handler is a plain function without an object, so it finds the capture through
    // this pointer. That allows one LogCapture at a time.
    static LogCapture *instance;
    QtMessageHandler previous = nullptr;
    QMutex mutex;
    QStringList messages;
};
LogCapture *LogCapture::instance = nullptr;

} // namespace

// Tests that talk to the simulator build their own LinkFixture, so nodes, pending passings and
// recorded events do not carry over. What outlives a fixture (data files, settings, the clock
// offset) is reset by init() and cleanup().
class TestDecoderLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void start_reportsSocketOk_andHelloAtOnceAndEvery5s();
    void repeatedStart_keepsOneHelloTimer();
    void hello_goesOnlyToInterfacesThatAreUp();
    void clientId_replacesHello_andNeverBinds1309();
    // Qt Test calls this function first and runs the test of the same name once for each row it
    // adds.
    void statusRecord_reportsNode_andAsksVersionAndClock_data();
    void statusRecord_reportsNode_andAsksVersionAndClock();
    void versionRecord_reportedAsMajorDotMinor();
    void passing_acknowledged_deliveredOnce_andAckClearsPending();
    void passing_resentByDecoder_untilTimingServiceAcks();
    void passing_withoutTimingService_selfAckedAfterWait();
    void passing_timingServiceBusyForSeconds_notAckedBeforeIt();
    void passing_heldWhileJournalFails_selfAckedOnceRestored();
    void passing_fromAddressWithoutNode_ignored();
    void passing_onRemappedLine_ackedWithRemappedLine();
    void passings_fromVariableRecords_batteryFilterAndLines();
    void commands_batchedPerNode_102PerDatagram();
    void badRecord_endsWalk_laterDatagramsStillRead();
    void runClosed_setsClockOfNode1_withNextRead();
    void node_silentFor10s_reportedAbsent();
    void retranslatorState_createsNode_andReportsList();
    void sender_outsideDecoderNetwork_dropped();
    void sender_inAllowList_accepted();
    void junkFlood_loggedCutAndBoundedPerMinute();
};

// A skip here skips the whole class, so outside the namespaces the run ends without failures.
void TestDecoderLink::initTestCase()
{
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
}

// Runs before each test, so a test that needs a data file or a setting writes it in its own body,
// before it makes the fixture.
void TestDecoderLink::init()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("decoder_plugin")).clear();
    LapvaneClock::reset();
}

void TestDecoderLink::cleanup()
{
    // Some tests move the clock with setOffset(); the offset belongs to the process and would
    // otherwise outlast the test.
    LapvaneClock::reset();
}

void TestDecoderLink::start_reportsSocketOk_andHelloAtOnceAndEvery5s()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QCOMPARE(f.events("socket_state").constFirst(), QJsonObject({{"decoderSocket", "ok"}}));
    const QJsonObject first = f.sim.events("hello").constFirst();
    QCOMPARE(first.value("text").toString(), QStringLiteral("VEXOS"));
    QCOMPARE(first.value("from").toString(), QStringLiteral("192.168.66.2"));
    QCOMPARE(first.value("port").toInt(), 1309);

    // One round of hello goes to several addresses. Counting a single destination gives one entry
    // per round, which makes the times comparable.
    auto direct = [&] {
        QList<qint64> times;
        for (const QJsonObject &h : f.sim.events("hello")) {
            if (h.value("to").toString() == QLatin1String("192.168.66.1"))
                times << qint64(h.value("t").toDouble());
        }
        return times;
    };
    QVERIFY(f.sim.waitFor([&] { return direct().size() >= 2; }, 7000));
    const QList<qint64> times = direct();
    // The gap between the first two rounds may be 4001 to 5999 ms; the simulator's own timestamps
    // are used, so delays in this thread do not count.
    QVERIFY2(qAbs(times[1] - times[0] - 5000) < 1000, qPrintable(QString::number(times[1] - times[0])));
    // The broadcast of the decoder's network carries it too.
    bool broadcast = false;
    for (const QJsonObject &h : f.sim.events("hello"))
        broadcast |= h.value("to").toString() == QLatin1String("192.168.66.255");
    QVERIFY(broadcast);
}

void TestDecoderLink::repeatedStart_keepsOneHelloTimer()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    f.toPlugin("start_decoder_server");
    f.toPlugin("start_decoder_server");
    // One event from startLink() and one for each repeated start: a repeat is answered although
    // the socket is already open.
    QVERIFY(f.waitForEvent("socket_state", 3));
    for (const QJsonObject &s : f.events("socket_state"))
        QCOMPARE(s.value("decoderSocket").toString(), QStringLiteral("ok"));
    auto direct = [&] {
        int n = 0;
        for (const QJsonObject &h : f.sim.events("hello"))
            n += h.value("to").toString() == QLatin1String("192.168.66.1");
        return n;
    };
    // A start run again in full would say hello at once each time and tick three times.
    QTest::qWait(1000);
    // startLink() has already seen the first hello. If the repeats had sent their own, the count
    // would be 3 after this second.
    QCOMPARE(direct(), 1);
    QVERIFY(f.sim.waitFor([&] { return direct() >= 2; }, 8000));
    QTest::qWait(500);
    // The extra half second lets ticks of any further timer arrive. With one timer the count stays
    // at the first hello plus one tick.
    QCOMPARE(direct(), 2);

    // Every datagram is still read once: one status, one "decoder_state".
    QVERIFY(f.announceDecoder());
    QTest::qWait(300);
    QCOMPARE(f.events("decoder_state").size(), 1);
}

// Asks the static function directly, so neither a link nor the simulator has to run; the expected
// addresses come from the interfaces of the namespace.
void TestDecoderLink::hello_goesOnlyToInterfacesThatAreUp()
{
    const QList<QHostAddress> list = LapvaneDecoderPlugin::broadcastAddresses();
    QVERIFY(list.contains(QHostAddress("192.168.66.255")));
    QVERIFY(list.contains(QHostAddress("192.168.77.255")));
    // decoder-net.sh leaves an interface with 10.99.0.1/24 down.
    QVERIFY(!list.contains(QHostAddress("10.99.0.255")));
    for (const QHostAddress &a : list)
        QVERIFY2(!a.isLoopback(), qPrintable(a.toString()));
}

void TestDecoderLink::clientId_replacesHello_andNeverBinds1309()
{
    // The file has a second line and CRLF endings on purpose: the hello must carry the first line
    // alone, without the carriage return.
    writeDataFile("client.id", "VEXOCLIENT:track7\r\nsecond line\r\n");
    LinkFixture f;
    QVERIFY(f.startLink());
    const QJsonObject hello = f.sim.events("hello").constFirst();
    QCOMPARE(hello.value("text").toString(), QStringLiteral("VEXOCLIENT:track7"));
    // The source port of the hello shows which port the link has bound: 6309 with a client id,
    // where the test without one sees 1309.
    QCOMPARE(hello.value("port").toInt(), 6309);
}

void TestDecoderLink::statusRecord_reportsNode_andAsksVersionAndClock_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("setClock");
    // Bit 0x04 of the flags tells that the decoder's clock is set. With 0 the link answers with
    // two commands, the clock (5) and the version request (6); with 0x04 the version request is
    // the single one.
    QTest::newRow("clock not set") << 0 << true;
    QTest::newRow("clock set") << 0x04 << false;
}

void TestDecoderLink::statusRecord_reportsNode_andAsksVersionAndClock()
{
    QFETCH(int, flags);
    QFETCH(bool, setClock);
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder(flags));
    const QJsonObject s = f.events("decoder_state").constFirst();
    QCOMPARE(s.value("isPresent").toString(), QStringLiteral("true"));
    QCOMPARE(s.value("num").toInt(), 4242);
    QCOMPARE(s.value("filterId").toInt(), 3);
    QCOMPARE(s.value("nodeId").toInt(), 1);
    QCOMPARE(s.value("timestamp").toInt(), 777);
    QCOMPARE(s.value("ipAddress").toString(), QStringLiteral("192.168.66.1"));
    QCOMPARE(s.value("hitsPending").toInt(), 0);
    // No version record has come yet, so the version is an empty string; likewise no passing has
    // come from which a time delta could show.
    QCOMPARE(s.value("fwVersion").toString(), QString());
    QCOMPARE(s.value("timeDelta").toInt(), 0);

    QVERIFY(f.sim.waitForEvent("commands", 1, 3000));
    const QJsonObject datagram = f.sim.commandDatagrams().constFirst();
    // The commands go out from the port the hello came from.
    QCOMPARE(datagram.value("port").toInt(), 1309);
    const QJsonArray list = datagram.value("list").toArray();
    QCOMPARE(list.size(), setClock ? 2 : 1);
    if (setClock) {
        QCOMPARE(list[0].toObject().value("command").toInt(), 5);
        // The clock command carries seconds since the epoch as a decimal string, not the
        // milliseconds used for passings. Two seconds of tolerance cover the way through the link
        // and the simulator.
        const qint64 seconds = list[0].toObject().value("value").toString().toLongLong();
        QVERIFY(qAbs(seconds - QDateTime::currentSecsSinceEpoch()) <= 2);
    }
    // The version request is last in both rows: at index 1 behind the clock command, or at index 0
    // when it is alone.
    QCOMPARE(list.last().toObject().value("command").toInt(), 6);
    QCOMPARE(list.last().toObject().value("id").toInt(), 1);
}

void TestDecoderLink::versionRecord_reportedAsMajorDotMinor()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    // 0x00010005 has 1 in its upper half and 5 in its lower half, and is reported as "1.05": the
    // minor number is padded to two digits.
    f.sim.sendItems({QJsonObject{{"version", QJsonObject{{"nodeId", 1}, {"version", 0x00010005}}}}});
    QTest::qWait(200);
    // The version is read back from the state that follows the next status record, so a second
    // status is sent after it.
    QVERIFY(f.announceDecoder());
    QCOMPARE(f.events("decoder_state").last().value("fwVersion").toString(), QStringLiteral("1.05"));
    // Once the version is known it is no longer asked for.
    QTest::qWait(200);
    // The one request belongs to the first status, when the version was unknown; the second status
    // has added none.
    QCOMPARE(commandsOfType(f.sim, 6).size(), 1);
}

// Follows one passing through its whole life: delivered and pending, repeated while pending,
// acknowledged, and repeated once more after that. The count of type 2 commands, the
// acknowledgements, is checked at each stage.
void TestDecoderLink::passing_acknowledged_deliveredOnce_andAckClearsPending()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    QVERIFY(f.sim.waitForEvent("commands", 1, 3000));
    const QJsonObject passing = LinkFixture::passingItem(4711, baseTime, 2, 3123);
    f.sim.sendItems({passing});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    const QJsonArray hits = f.events("transponder_hit").constFirst().value("hits").toArray();
    QCOMPARE(hits.size(), 1);
    const QJsonObject hit = hits[0].toObject();
    QCOMPARE(hit.value("transponderId").toInt(), 4711);
    QCOMPARE(qint64(hit.value("hitTimestamp").toDouble()), baseTime);
    QCOMPARE(hit.value("lineId").toInt(), 2);
    QCOMPARE(hit.value("decoderId").toInt(), 1);
    QCOMPARE(hit.value("decoderSerial").toInt(), 4242);
    QCOMPARE(hit.value("batteryVoltage").toInt(), 3123);
    // The passing counts itself: it is already pending when it is reported.
    QCOMPARE(hit.value("hitsPending").toInt(), 1);
    QCOMPARE(hit.value("signalDuration").toInt(), 0);
    QCOMPARE(hit.value("signalQuality").toInt(), 0);

    // The decoder resends it (nothing told it the passing was received): a repeat, still
    // not acknowledged while the timing service has not stored it.
    f.sim.sendItems({passing});
    // The status is sent after the copy, so the state it brings back shows the link after it has
    // dealt with the copy. Pending is still 1, so the copy was not added as a second passing.
    QVERIFY(f.announceDecoder());
    QCOMPARE(f.events("decoder_state").last().value("hitsPending").toInt(), 1);
    QCOMPARE(f.events("transponder_hit").size(), 1);
    QVERIFY(commandsOfType(f.sim, 2).isEmpty());

    // The timing service's acknowledgement is passed on to the decoder, once.
    f.toPlugin("ack_transponder_hit",
               {{"acks", QJsonArray{QJsonObject{{"transponderId", 4711}, {"hitTimestamp", baseTime}, {"lineId", 2}}, 5}}});
    // The list of acknowledgements also holds a bare 5, which is not an object. It must neither
    // give a command of its own nor spoil the valid entry beside it.
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 1; }, 3000));
    const QJsonObject ack = commandsOfType(f.sim, 2).constFirst();
    QCOMPARE(ack.value("id").toInt(), 4711);
    QCOMPARE(ack.value("value").toString(), QString::number(baseTime));
    QVERIFY(f.announceDecoder());
    QCOMPARE(f.events("decoder_state").last().value("hitsPending").toInt(), 0);
    f.sim.send({{"stats", true}});
    QVERIFY(f.sim.waitForEvent("stats", 1, 3000));
    // The simulator has matched the acknowledgement by its own books, so id and time came back as
    // it had sent them.
    QCOMPARE(f.sim.events("stats").constFirst().value("unacked").toInt(), 0);

    // A copy that arrives after that (our acknowledgement was lost) is answered at once.
    f.sim.sendItems({passing});
    // The count goes from 1 to 2 without a new request from the timing service: the link still
    // knows the passing as acknowledged. The hit is not delivered a second time.
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 2; }, 3000));
    QCOMPARE(f.events("transponder_hit").size(), 1);
}

// The other tests that use default arguments turn resending off; here the simulator resends every
// 150 ms, so repeats come by themselves while the passings stay pending.
void TestDecoderLink::passing_resentByDecoder_untilTimingServiceAcks()
{
    LinkFixture f;
    QVERIFY(f.startLink({"--resend-ms", "150"}));
    QVERIFY(f.announceDecoder());
    f.sim.sendItems({LinkFixture::passingItem(21, baseTime), LinkFixture::passingItem(22, baseTime + 5)});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    QJsonObject stats;
    auto readStats = [&] {
        // Counted before the request, so the wait ends with the new reply and not with an older
        // one. The reply is also kept in stats, and the checks after a wait read the same one that
        // ended it.
        const int before = f.sim.events("stats").size();
        f.sim.send({{"stats", true}});
        f.sim.waitForEvent("stats", before + 1, 3000);
        stats = f.sim.events("stats").last();
        return stats;
    };
    // Four copies of two passings mean that resending went on for about two rounds, with both
    // still unacknowledged at the end.
    QVERIFY(f.sim.waitFor([&] { return readStats().value("resent").toInt() >= 4; }, 5000));
    QCOMPARE(stats.value("unacked").toInt(), 2);
    // Every resent copy is a repeat: delivered once, acknowledged once.
    QCOMPARE(f.events("transponder_hit").size(), 1);
    f.ackAllDelivered();
    QVERIFY(f.sim.waitFor([&] { return readStats().value("unacked").toInt() == 0; }, 3000));
    // Resent copies are not counted as sent: two passings, two matched acknowledgements. A link
    // that had answered each copy would show up in the two counters below, which must stay 0.
    QCOMPARE(stats.value("passingsSent").toInt(), 2);
    QCOMPARE(stats.value("acksMatched").toInt(), 2);
    QCOMPARE(stats.value("ackedMoreThanOnce").toInt(), 0);
    QCOMPARE(stats.value("acksUnexpected").toInt(), 0);
}

void TestDecoderLink::passing_withoutTimingService_selfAckedAfterWait()
{
    // Shortens the wait to 1000 ms. It is set before the fixture exists, so the plug-in finds it
    // from the start.
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("decoder_plugin"))
        .setValue(QStringLiteral("rDecoder/selfAckWaitMs"), 1000);
    LogCapture capture;
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    QElapsedTimer clock;
    // Started before the passings are sent, so the measured time cannot be shorter than the link's
    // own wait.
    clock.start();
    f.sim.sendItems({LinkFixture::passingItem(31, baseTime), LinkFixture::passingItem(32, baseTime),
                     LinkFixture::passingItem(33, baseTime)});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 3; }, 4000));
    const qint64 elapsed = clock.elapsed();
    // The lower bound shows that the link gave the timing service its full second; the upper one
    // shows that it did not wait much longer, let alone a second round.
    QVERIFY2(elapsed >= 1000 && elapsed < 2000, qPrintable(QString::number(elapsed)));
    // One line for the node's batch.
    QVERIFY(f.sim.waitFor([&] { return capture.count("acknowledged to the decoder by the link") == 1; }, 2000));
    QVERIFY(capture.last("acknowledged to the decoder by the link").contains("3 passings of node 1"));
    QVERIFY(f.announceDecoder());
    QCOMPARE(f.events("decoder_state").last().value("hitsPending").toInt(), 0);
}

// A timing service whose thread is busy for seconds (a big edit, a store) still journals its
// passings before they are acknowledged: the link must not answer for it meanwhile, or a crash in
// that window loses what the decoder was told it has.
void TestDecoderLink::passing_timingServiceBusyForSeconds_notAckedBeforeIt()
{
    // No selfAckWaitMs is written here, and init() has cleared the settings, so the link runs with
    // its default wait.
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    f.sim.sendItems({LinkFixture::passingItem(51, baseTime), LinkFixture::passingItem(52, baseTime + 5)});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    // Past the old 3 s wait; the decoder keeps reporting meanwhile, as a live one does.
    for (int i = 0; i < 6; ++i) {
        // The condition must not come true: each turn spends the full second looking for an
        // acknowledgement, so six turns cover at least 6 s. Events are still processed meanwhile.
        QVERIFY(!f.sim.waitFor([&] { return !commandsOfType(f.sim, 2).isEmpty(); }, 1000));
        // The status also keeps the node present. A node silent for 10 s is reported absent and
        // its waiting passings are acknowledged on the way out, which would spoil this test.
        QVERIFY(f.announceDecoder());
    }
    QVERIFY(commandsOfType(f.sim, 2).isEmpty());
    f.ackAllDelivered();
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 2; }, 3000));
}

void TestDecoderLink::passing_heldWhileJournalFails_selfAckedOnceRestored()
{
    // With 300 ms the 1500 ms watched below are five times the wait, so a link that ignored the
    // journal error would have acknowledged by then.
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("decoder_plugin"))
        .setValue(QStringLiteral("rDecoder/selfAckWaitMs"), 300);
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    // Sent before the passing, so the link already knows of the broken journal when the passing
    // arrives.
    f.toPlugin("journal_error", {{"journalFile", "active.1.run"}, {"error", "No space left on device"}});
    f.sim.sendItems({LinkFixture::passingItem(41, baseTime)});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    // Several times the wait: the decoder keeps the passing while the journal is broken.
    QVERIFY(!f.sim.waitFor([&] { return !commandsOfType(f.sim, 2).isEmpty(); }, 1500));
    f.toPlugin("journal_restored", {{"journalFile", "active.1.run"}});
    // Nothing here calls ackAllDelivered(): the acknowledgement comes from the link itself, once
    // the journal is back and the wait no longer held.
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 1; }, 3000));
}

// The decoder is not announced here, so its address belongs to no node. The passing is neither
// delivered nor acknowledged, which leaves it with the decoder to resend.
void TestDecoderLink::passing_fromAddressWithoutNode_ignored()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    f.sim.sendItems({LinkFixture::passingItem(12, baseTime)});
    // There is no event to wait for, so the test gives the link a fixed time to do something
    // wrong.
    QTest::qWait(400);
    QVERIFY(f.events("transponder_hit").isEmpty());
    QVERIFY(f.sim.commands().isEmpty());
    // The binary log takes nothing either: the record was recognised.
}

void TestDecoderLink::passing_onRemappedLine_ackedWithRemappedLine()
{
    writeDataFile("remap_lines.json", "{\"1\": 3, \"x\": 5}");
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    f.sim.sendItems({LinkFixture::passingItem(33, baseTime, 1), LinkFixture::passingItem(34, baseTime, 0)});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    const QJsonArray hits = f.events("transponder_hit").constFirst().value("hits").toArray();
    QCOMPARE(hits.size(), 2);
    QCOMPARE(hits[0].toObject().value("lineId").toInt(), 3);
    QCOMPARE(hits[1].toObject().value("lineId").toInt(), 5); // "x" reads as line 0

    // The timing service acknowledges what it was told: the remapped lines.
    f.toPlugin("ack_transponder_hit",
               {{"acks", QJsonArray{QJsonObject{{"transponderId", 33}, {"hitTimestamp", baseTime}, {"lineId", 3}},
                                    QJsonObject{{"transponderId", 34}, {"hitTimestamp", baseTime}, {"lineId", 5}}}}});
    QVERIFY(f.announceDecoder());
    QCOMPARE(f.events("decoder_state").last().value("hitsPending").toInt(), 0);
}

void TestDecoderLink::passings_fromVariableRecords_batteryFilterAndLines()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    auto var = [](int id, qint64 time, int battery, int flags) {
        return QJsonObject{{"varPassing", QJsonObject{{"id", id}, {"time", QString::number(time)}, {"battery", battery},
                                                      {"flags", flags}, {"signalDuration", 9}, {"signalQuality", 70}}}};
    };
    f.sim.sendItems({var(1, baseTime, 3000, 0x10),       // line 1
                     var(1, baseTime, 3000, 0x20),       // same time, line 2: another passing
                     var(2, baseTime, 1699, 0x10),       // battery too low: dropped
                     var(3, baseTime, 3651, 0x10),       // too high: dropped
                     var(4, baseTime, 3000, 0x70),       // bad line 7 stays 7
                     var(5, baseTime, 3000, 0x10),
                     var(5, baseTime + 2, 3000, 0x10),   // 2 ms after a pending one: dropped
                     var(6, baseTime, 3000, 0x10),
                     var(6, baseTime + 3, 3000, 0x10)}); // 3 ms: delivered
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    const QJsonArray hits = f.events("transponder_hit").constFirst().value("hits").toArray();
    QStringList got;
    for (const QJsonValue &v : hits) {
        const QJsonObject h = v.toObject();
        // The records carry a signal duration of 9, but hits made from them leave the field out,
        // unlike those of fixed passings, which report 0.
        QVERIFY(!h.contains("signalDuration"));
        got << QStringLiteral("%1/%2").arg(h.value("transponderId").toInt()).arg(h.value("lineId").toInt());
    }
    // The hits keep the order of the records. Id 6 appears twice because its times are 3 ms apart;
    // the second record of id 5, 2 ms after the first, is missing.
    QCOMPARE(got, QStringList({"1/1", "1/2", "4/7", "5/1", "6/1", "6/1"}));
    // The records dropped by rule are acknowledged at once, the delivered ones with the
    // timing service's acknowledgement.
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 3; }, 3000));
    f.ackAllDelivered();
    // The three dropped at once plus the six delivered make nine. Dropped passings are
    // acknowledged too, or the decoder would go on resending them.
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 9; }, 3000));

    // A later copy of a battery-dropped passing is a repeat, whatever its battery.
    f.clearEvents();
    // Same id, time and line as the record dropped for 1699, now with an acceptable 3000. It is
    // acknowledged as the tenth and not delivered, so the drop was remembered.
    f.sim.sendItems({var(2, baseTime, 3000, 0x10)});
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 10; }, 3000));
    QTest::qWait(200);
    QVERIFY(f.events("transponder_hit").isEmpty());
    QVERIFY(f.announceDecoder());
    QVERIFY(f.events("decoder_state").last().value("timeDelta").toInt() > 0);
}

void TestDecoderLink::commands_batchedPerNode_102PerDatagram()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    // The version request asked for by the status must have arrived before clear(), or it would be
    // counted among the datagrams below.
    QVERIFY(f.sim.waitForEvent("commands", 1, 3000));
    f.sim.clear();
    QJsonArray items;
    for (int i = 0; i < 103; ++i)
        items << LinkFixture::passingItem(100 + i, baseTime + i);
    f.sim.sendItems(items);
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    QCOMPARE(f.events("transponder_hit").constFirst().value("hits").toArray().size(), 103);
    // One acknowledgement event for all of them: 102 commands in the first datagram.
    f.ackAllDelivered();
    QVERIFY(f.sim.waitForEvent("commands", 2, 3000));
    const QList<QJsonObject> datagrams = f.sim.commandDatagrams();
    QCOMPARE(datagrams.size(), 2);
    // A command takes 20 bytes: 102 of them make 2040, and the 103rd goes alone into a datagram of
    // 20.
    QCOMPARE(datagrams[0].value("size").toInt(), 2040);
    QCOMPARE(datagrams[1].value("size").toInt(), 20);
}

// Three kinds of malformed record, each behind a good passing. The passing before it must be
// delivered, what follows in the same datagram is given up, and the next datagram starts afresh.
void TestDecoderLink::badRecord_endsWalk_laterDatagramsStillRead()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    // A passing, then a variable record of length 0 (used to spin forever), then another passing.
    f.sim.sendItems({LinkFixture::passingItem(1, baseTime), QJsonObject{{"hex", "aa540000"}},
                     LinkFixture::passingItem(2, baseTime)});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    // A passing record cut short after its marker and length.
    f.sim.sendItems({LinkFixture::passingItem(3, baseTime), QJsonObject{{"hex", "aa541400010500"}}});
    QVERIFY(f.waitForEvent("transponder_hit", 2));
    // A record that claims more than the datagram holds.
    f.sim.sendItems({LinkFixture::passingItem(4, baseTime), QJsonObject{{"hex", "aa54ff00"}}});
    QVERIFY(f.waitForEvent("transponder_hit", 3));
    f.sim.sendItems({LinkFixture::passingItem(5, baseTime)});
    QVERIFY(f.waitForEvent("transponder_hit", 4));
    QList<int> ids;
    for (const QJsonObject &e : f.events("transponder_hit")) {
        for (const QJsonValue &h : e.value("hits").toArray())
            ids << h.toObject().value("transponderId").toInt();
    }
    // Id 2 is missing because it stood behind the record of length 0; the others stood before a
    // bad record or in a datagram without one.
    QCOMPARE(ids, QList<int>({1, 3, 4, 5}));
}

void TestDecoderLink::runClosed_setsClockOfNode1_withNextRead()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    // A retranslator first, so the decoder is second in the list.
    f.sim.sendItems({QJsonObject{{"text", "RETRANSLATORSTATE:1,0,0"}}});
    QVERIFY(f.waitForEvent("retranslators_state", 1));
    QVERIFY(f.announceDecoder());
    QVERIFY(f.sim.waitForEvent("commands", 1, 3000));
    // Drops the version request from the status, so that the commands counted below come from
    // closing the run.
    f.sim.clear();
    f.toPlugin("run_closed");
    QTest::qWait(300);
    QVERIFY(f.sim.commands().isEmpty()); // it waits for the next datagram read
    // Any datagram would do; this one needs no command in reply, so what is sent must be the clock
    // setting that was waiting.
    f.sim.sendItems({QJsonObject{{"text", "DIAG:30"}}});
    QVERIFY(f.sim.waitForEvent("commands", 1, 3000));
    const QList<QJsonObject> sent = f.sim.commands();
    // One command for two nodes: the clock is set for node 1 and not for the retranslator's node,
    // although that one came first.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].value("command").toInt(), 5);
    QCOMPARE(sent[0].value("id").toInt(), 1);
}

void TestDecoderLink::node_silentFor10s_reportedAbsent()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QVERIFY(f.announceDecoder());
    f.sim.sendItems({LinkFixture::passingItem(7, baseTime)});
    QVERIFY(f.waitForEvent("transponder_hit", 1));
    // Moves the link's clock 10 s ahead instead of waiting. It comes after the status and the
    // passing, so both were received before the jump and now look 10 s old.
    LapvaneClock::setOffset(10000);
    QVERIFY(f.sim.waitFor([&] {
        for (const QJsonObject &s : f.events("decoder_state")) {
            if (s.value("isPresent").toString() == QLatin1String("false"))
                return true;
        }
        return false;
    }, 6000));
    const QJsonObject absent = f.events("decoder_state").last();
    // The whole object is compared: a report of absence has these four fields and no others, so
    // version, pending count and the like must not appear.
    QCOMPARE(absent, QJsonObject({{"isPresent", "false"}, {"ipAddress", "192.168.66.1"}, {"num", 4242}, {"nodeId", 1}}));
    // What it still had waiting was acknowledged to it on the way out.
    QVERIFY(f.sim.waitFor([&] { return commandsOfType(f.sim, 2).size() == 1; }, 3000));
    // The node is gone: its passings are no longer taken.
    f.sim.sendItems({LinkFixture::passingItem(8, baseTime)});
    QTest::qWait(300);
    // Still the hit of id 7 from before; id 8 is treated like a passing from an address without a
    // node.
    QCOMPARE(f.events("transponder_hit").size(), 1);
}

// No status record is sent: a retranslator's text is enough to create its node. The nul item
// separates two texts in one datagram, and each gives a report, even the second, whose content
// cannot be read.
void TestDecoderLink::retranslatorState_createsNode_andReportsList()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    f.sim.sendItems({QJsonObject{{"text", "RETRANSLATORSTATE:2,-5,1796000000123"}}, QJsonObject{{"nul", true}},
                     QJsonObject{{"text", "RETRANSLATORSTATE:x"}}});
    QVERIFY(f.waitForEvent("retranslators_state", 2));
    const QJsonArray list = f.events("retranslators_state").constFirst().value("retranslators").toArray();
    // The negative delta keeps its sign, and the remote time, too large for an int, arrives
    // without loss.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].toObject(), QJsonObject({{"id", 2}, {"syncDelta", -5}, {"remoteTime", 1796000000123LL}}));
    // Its node (id 3) expires with the decoder's rules and takes the retranslator along.
    LapvaneClock::setOffset(10000);
    // The third report comes from the expiry, not from a datagram, and its list is empty.
    QVERIFY(f.waitForEvent("retranslators_state", 3, 6000));
    QVERIFY(f.events("retranslators_state").last().value("retranslators").toArray().isEmpty());
}

void TestDecoderLink::sender_outsideDecoderNetwork_dropped()
{
    LinkFixture f;
    QVERIFY(f.startLink());
    QJsonArray items{QJsonObject{{"status", QJsonObject{{"nodeId", 1}, {"serial", 99}}}}, LinkFixture::passingItem(5, baseTime)};
    f.sim.sendItems(items, 1309, QStringLiteral("192.168.77.1"));
    // The count is of datagrams, not of records: the status and the passing travel together and
    // make 1.
    QVERIFY(f.sim.waitFor([&] { return f.plugin->droppedDatagramCount() == 1; }, 3000));
    QTest::qWait(300);
    // Checked again after a pause in which a late event or command could still have shown up; the
    // lists below must all be empty.
    QCOMPARE(f.plugin->droppedDatagramCount(), 1);
    QVERIFY(f.events("decoder_state").isEmpty());
    QVERIFY(f.events("transponder_hit").isEmpty());
    QVERIFY(f.sim.commands().isEmpty());
    // The decoder's own network is still heard.
    QVERIFY(f.announceDecoder());
}

void TestDecoderLink::sender_inAllowList_accepted()
{
    // A single address, a network with prefix length and an entry that is neither. The sender
    // matches the second one, and the unreadable third must not keep the list from working.
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("decoder_plugin"))
        .setValue(QStringLiteral("rDecoder/allowedSenders"), QStringList{"10.1.1.1", "192.168.77.0/24", "bogus"});
    LinkFixture f;
    QVERIFY(f.startLink());
    f.sim.sendItems({QJsonObject{{"status", QJsonObject{{"nodeId", 1}, {"serial", 99}}}}}, 1309, QStringLiteral("192.168.77.1"));
    QVERIFY(f.waitForEvent("decoder_state", 1));
    // The node is kept under the address it really sent from, outside the decoder's own network.
    QCOMPARE(f.events("decoder_state").constFirst().value("ipAddress").toString(), QStringLiteral("192.168.77.1"));
    QCOMPARE(f.plugin->droppedDatagramCount(), 0);
}

// Junk from one sender: each datagram goes to the binary log cut to 256 bytes, at most 1 MB a
// minute, and what was left out is counted in a log line.
void TestDecoderLink::junkFlood_loggedCutAndBoundedPerMinute()
{
    LogCapture capture;
    LinkFixture f;
    QVERIFY(f.startLink());
    const QJsonObject junk{{"text", QString(1000, QLatin1Char('z'))}};
    for (int i = 0; i < 6; ++i) {
        // A thousand copies per command, six commands: 6000 datagrams of 1000 bytes. The tag marks
        // the batch, and the wait below lets one finish before the next begins.
        f.sim.send({{"send", QJsonArray{junk}}, {"to", "192.168.66.2:1309"}, {"repeat", 1000}, {"tag", i}});
        QVERIFY(f.sim.waitFor([&] { return f.sim.events("sent").size() == i + 1; }, 10000));
        QTest::qWait(50); // let the link's socket drain between the thousands
    }
    // Thousands of datagrams are left out, but the log gets one line about it: the notice itself
    // must not flood.
    QVERIFY(f.sim.waitFor([&] { return capture.count("counted, not logged") == 1; }, 10000));
    const QDate today = LapvaneClock::currentDateTime().date();
    const QString binlog = LapvanePaths::logsYearDir(today) + today.toString(QStringLiteral("/dd_MM_yyyy")) + ".binlog";
    // 256 bytes are written as 512 hex digits, so 1 MB holds fewer than 2048 of the 6000 and the
    // limit is surely reached. More than 900 KB shows that logging went on until close to it.
    QVERIFY(f.sim.waitFor([&] { return QFileInfo(binlog).size() > 900 * 1024; }, 10000));
    QVERIFY2(QFileInfo(binlog).size() <= 1024 * 1024, qPrintable(QString::number(QFileInfo(binlog).size())));
    QFile log(binlog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The tab right after the digits shows that the data ends at 256 bytes; the next check makes
    // sure that no longer run is in the file.
    QVERIFY(bytes.contains(QByteArray(256, 'z').toHex() + '\t'));
    QVERIFY(!bytes.contains(QByteArray(257, 'z').toHex()));
    QVERIFY(bytes.contains("(256 of 1000 bytes)"));

    // A minute on, the next datagram of that sender brings the count of what was left out.
    LapvaneClock::setOffset(61000);
    f.sim.sendItems({junk});
    QVERIFY(f.sim.waitFor([&] { return capture.count("not logged in the last minute") == 1; }, 5000));
    QVERIFY(capture.last("not logged in the last minute").contains("from 192.168.66.1"));
}

// Provides main() with an application object, whose event dispatching the queued signals of the
// plug-in rely on.
QTEST_MAIN(TestDecoderLink)
#include "tst_decoderlink.moc"
