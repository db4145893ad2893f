// The LED scoreboard plug-in against boards played by UDP peers on loopback addresses.
#include "boardpeer.h"
#include "eventrecorder.h"
#include "lapvaneledscoreboardplugin.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// A board registered from a track address is answered there: such rows run only where this
// test's network is loopback alone (run-isolated.sh gives it a namespace of its own as root).
bool loopbackOnly()
{
    // An interface without the loopback flag makes this false, so a machine with an ordinary
    // network card skips the rows with track addresses.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    return std::all_of(interfaces.cbegin(), interfaces.cend(), [](const QNetworkInterface &i) {
        return i.flags().testFlag(QNetworkInterface::IsLoopBack);
    });
}
} // namespace

namespace {

const QString evState = QStringLiteral("led_scoreboard_state");

// Whether some socket of this network namespace is bound to the UDP port.
bool udpPortBound(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The kernel lists a socket as hex address, colon, four upper-case hex digits of the port,
    // then a space. Port 4309 is 0x10D5, so the needle is ":10D5 ". The padding matters for small
    // ports, which would otherwise miss their leading zeros.
    const QByteArray needle = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + ' ';
    return f.readAll().contains(needle);
}

} // namespace

// Sends bus events to the plug-in the way the host wires it.
class BusSender : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);
};

// Drives a real plug-in from both sides: bus events go in through BusSender, datagrams through
// BoardPeer, and the results are read from the recorder and from the peers' received lists. The
// plug-in normally works in its own thread, so tests wait for an effect instead of checking right
// after a send. To prove that something was not sent, they send a brightness with a distinct value
// last and wait for it to arrive, then look at what came before.
class TestLedScoreboard : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LapvaneLedScoreboardPlugin> plugin;
    std::unique_ptr<EventRecorder> recorder;
    BusSender bus;

    void startPlugin()
    {
        // Settings and the marker file have to be in place before this call, as the tests that use
        // them do.
        plugin.reset(new LapvaneLedScoreboardPlugin);
        recorder.reset(new EventRecorder);
        // The recorder lives in the test's thread, so events from the plug-in's thread are queued
        // and its list grows only while the test runs its event loop. That is why the list needs
        // no lock.
        connect(plugin.get(), &VexoPluginInterface::pluginSignal, recorder.get(), &EventRecorder::record);
        connect(&bus, &BusSender::pluginSignal, plugin.get(), &VexoPluginInterface::pluginSlot);
        // UDP drops what arrives before the port is bound, so an announcement sent too early would
        // be lost. When the plug-in stays in the test's thread, as with the marker file, there is
        // no port to wait for.
        if (plugin->thread() != thread())
            QVERIFY(QTest::qWaitFor([] { return udpPortBound(4309); }, 5000));
    }

    void send(const QString &module, const QString &event, const QJsonObject &payload = QJsonObject())
    {
        // Returns before the plug-in has handled the event when that lives in another thread.
        // Events sent one after another still arrive in their order.
        emit bus.pluginSignal(module, event, payload);
    }

    QJsonObject stateOf(const QString &id) const
    {
        // The newest state of the board wins. An empty object means that no state was recorded for
        // this id, which is what the waits test with isEmpty.
        QJsonObject last;
        for (const QJsonObject &o : recorder->named(evState)) {
            if (o.value(QStringLiteral("scoreboardId")).toString() == id)
                last = o;
        }
        return last;
    }

    // A board is ready for commands once its first brightness has arrived; asking for the
    // brightness after its state event saves waiting for the periodic resend.
    bool announce(BoardPeer &peer, const QByteArray &text)
    {
        // Counted before sending, so states already recorded for other boards do not satisfy the
        // wait.
        const int states = recorder->named(evState).size();
        peer.send(text);
        if (!QTest::qWaitFor([&] { return recorder->named(evState).size() > states; }, 5000))
            return false;
        // This goes to every registered board, not just the one announced. Tests that later wait
        // for a brightness of their own therefore pick another value, such as 5 or 3, which cannot
        // be confused with this 16.
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 16}});
        return QTest::qWaitFor([&] { return peer.count("SCOREBOARD:BRIGHT:16") > 0; }, 5000);
    }

private Q_SLOTS:
    // Runs after every test function and every data row, failed ones included. The bus is cut
    // first so that nothing more reaches the plug-in, and the recorder outlives the plug-in that
    // reports to it. Removing the marker and the settings gives the next test the defaults again.
    void cleanup()
    {
        QObject::disconnect(&bus, nullptr, nullptr, nullptr);
        plugin.reset();
        recorder.reset();
        QFile::remove(LapvanePaths::dataFile(QStringLiteral("noscoreboard")));
        QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("ledscoreboard_plugin")).clear();
    }

    // Announcements of many boards from one sender, straight to the port or relayed by the
    // decoder link; then one board from another allowed address, which must always register.
    void registry_takesBoardsFromAllowedAddressesWithAShareEach_data()
    {
        // An empty setting list means that the key is not written at all, so the row runs with the
        // plug-in's default for it.
        QTest::addColumn<QStringList>("allowedSetting");
        QTest::addColumn<QStringList>("relaySetting");
        QTest::addColumn<bool>("relayed");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("announced");
        QTest::addColumn<int>("registered");
        const QStringList none;
        // An ordinary address gets four entries however much it announces: 40 different boards are
        // sent and 4 register. The next row expects the same share when the announcements come
        // over the bus.
        QTest::newRow("one address floods: its share") << none << none << false << "127.0.0.2" << 40 << 4;
        QTest::newRow("one address floods through the decoder link: its share")
            << none << none << true << "127.0.0.2" << 40 << 4;
        QTest::newRow("a relay named in the settings: every board")
            << none << QStringList{"127.0.0.7"} << false << "127.0.0.7" << 8 << 8;
        // No relay is configured here, yet all 8 boards register, where an ordinary address would
        // stop at 4.
        QTest::newRow("the decoder relays by default: every board") << none << none << true << "192.168.66.1" << 8 << 8;
        QTest::newRow("a foreign network through the decoder link: none") << none << none << true << "10.9.8.7" << 8 << 0;
        QTest::newRow("outside the allowed sources: none")
            << QStringList{"127.0.0.3/32"} << none << false << "127.0.0.2" << 8 << 0;
    }

    void registry_takesBoardsFromAllowedAddressesWithAShareEach()
    {
        QFETCH(QStringList, allowedSetting);
        QFETCH(QStringList, relaySetting);
        QFETCH(bool, relayed);
        QFETCH(QString, from);
        QFETCH(int, announced);
        QFETCH(int, registered);
        if (!QHostAddress(from).isLoopback() && !loopbackOnly())
            QSKIP("names a track address: runs only in a network namespace of its own (as root)");
        {
            // The inner scope destroys the settings object, which writes its changes out, before
            // the plug-in is created.
            QSettings settings(QStringLiteral("ru.marvot42"), QStringLiteral("ledscoreboard_plugin"));
            if (!allowedSetting.isEmpty())
                settings.setValue(QStringLiteral("boardAllowedSources"), allowedSetting);
            if (!relaySetting.isEmpty())
                settings.setValue(QStringLiteral("boardRelayAddresses"), relaySetting);
        }
        startPlugin();
        BoardPeer sender(relayed ? QStringLiteral("127.0.0.1") : from, 2309);
        BoardPeer other(QStringLiteral("127.0.0.3"), 2309);
        const auto announce = [&](BoardPeer &peer, const QString &address, const QByteArray &text) {
            if (relayed)
                send(QStringLiteral("decoder_plugin"), QStringLiteral("scoreboard_data"),
                     {{"scoreboardAnswer", QString::fromLatin1(text)}, {"scoreboardIpAddress", address}});
            else
                peer.send(text);
        };
        // The loop number is the node, so ids run 145:0:1, 145:1:1 and so on, and each
        // announcement counts as a different board.
        for (int i = 0; i < announced; ++i)
            announce(sender, from, "SCOREBOARD:145:" + QByteArray::number(i) + ":1");
        // Handled after the flood, in order: once it is in, the flood has been judged.
        announce(other, QStringLiteral("127.0.0.3"), "SCOREBOARD:145:99:9");
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf(QStringLiteral("145:99:9")).isEmpty(), 10000);
        // A set, because one board may report its state more than once. In a flood row it holds
        // five ids, and taking out the closing board leaves the expected 4.
        QSet<QString> ids;
        for (const QJsonObject &o : recorder->named(evState))
            ids.insert(o.value(QStringLiteral("scoreboardId")).toString());
        ids.remove(QStringLiteral("145:99:9"));
        QCOMPARE(ids.size(), registered);
    }

    void identity()
    {
        // Pins what the host sees of the plug-in. A change to the build number or to the list of
        // received events has to be matched here. The separate thread is checked because the
        // waiting in startPlugin depends on it.
        startPlugin();
        QCOMPARE(plugin->moduleId(), QStringLiteral("ledscoreboard_plugin"));
        QCOMPARE(plugin->buildNum, 47);
        QCOMPARE(plugin->sentEvents(), QStringList{evState});
        QCOMPARE(plugin->receivedEvents().size(), 9);
        QVERIFY(plugin->thread() != thread());
    }

    void longAnnouncement_registersWithItsReplyPort()
    {
        startPlugin();
        // Announces from 1234 but listens for commands on 4000 as well, so the port of the first
        // command shows which of the two the plug-in chose.
        BoardPeer named(QStringLiteral("127.0.0.2"), 1234, 4000);
        BoardPeer plain(QStringLiteral("127.0.0.3"), 1234);
        QVERIFY(named.isBound() && plain.isBound());
        // The parts are type, node, serial number and reply port. The port does not become part of
        // the id, which is 143:2:15.
        named.send("SCOREBOARD:143:2:15:4000");
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf(QStringLiteral("143:2:15")).isEmpty(), 5000);
        // Compared as a whole object, so an additional key such as temperatures would fail the
        // test too.
        const QJsonObject expected{{"connected", true},
                                   {"scoreboardType", 143},
                                   {"scoreboardNodeId", 2},
                                   {"scoreboardSerialNum", 15},
                                   {"scoreboardId", "143:2:15"},
                                   {"scoreboardIPAddress", "127.0.0.2"}};
        QCOMPARE(stateOf(QStringLiteral("143:2:15")), expected);
        // The brightness that announce asks for also reaches the first board, which gives both
        // peers a command to compare. The second board named no port and is answered at its source
        // port 1234.
        QVERIFY(announce(plain, "SCOREBOARD:143:2:16"));
        QTRY_VERIFY_WITH_TIMEOUT(!named.received.isEmpty(), 5000);
        QCOMPARE(named.received.first().port, quint16(4000));
        QCOMPARE(plain.received.first().port, quint16(1234));
    }

    void shortAnnouncement_repliesToKnownPortsOr2309()
    {
        startPlugin();
        BoardPeer fromKnown(QStringLiteral("127.0.0.4"), 7309);
        // Port 40000 is not one the plug-in answers to for a short announcement, so the command is
        // expected on the second socket at 2309. The peer on 7309 is answered where it sent from.
        BoardPeer fromOther(QStringLiteral("127.0.0.5"), 40000, 2309);
        BoardPeer acknowledging(QStringLiteral("127.0.0.6"), 7309);
        fromKnown.send("SCOREBOARD:123");
        fromOther.send("SCOREBOARD:108:_:5");
        // Has the shape of an announcement of type 123 but ends in ACK, so it must not register a
        // board.
        acknowledging.send("SCOREBOARD:123:ACK");
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf(QStringLiteral("123:0:0")).isEmpty(), 5000);
        // Node and serial number were not announced. They count as 0 in the id but have no keys of
        // their own in the state. In the same way the underscore in 108:_:5 gives the id 108:0:5
        // and no node key.
        const QJsonObject expected{{"connected", true},
                                   {"scoreboardType", 123},
                                   {"scoreboardId", "123:0:0"},
                                   {"scoreboardIPAddress", "127.0.0.4"}};
        QCOMPARE(stateOf(QStringLiteral("123:0:0")), expected);
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf(QStringLiteral("108:0:5")).isEmpty(), 5000);
        QCOMPARE(stateOf(QStringLiteral("108:0:5")).value("scoreboardSerialNum").toInt(), 5);
        QVERIFY(!stateOf(QStringLiteral("108:0:5")).contains("scoreboardNodeId"));

        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 16}});
        QTRY_VERIFY_WITH_TIMEOUT(!fromKnown.received.isEmpty() && !fromOther.received.isEmpty(), 8000);
        QCOMPARE(fromKnown.received.first().port, quint16(7309));
        QCOMPARE(fromOther.received.first().port, quint16(2309));
        // Two states for three senders: the acknowledgement produced none.
        QCOMPARE(recorder->named(evState).size(), 2);
        QVERIFY(acknowledging.received.isEmpty());
        QCOMPARE(fromKnown.received.first().data, QByteArray("SCOREBOARD:BRIGHT:16"));
    }

    void relayedAnswer_usesTheRelayAddress()
    {
        startPlugin();
        BoardPeer relay(QStringLiteral("127.0.0.7"), 2309);
        send(QStringLiteral("decoder_plugin"), QStringLiteral("scoreboard_data"),
             {{"scoreboardAnswer", "SCOREBOARD:146:_:3"}, {"scoreboardIpAddress", "127.0.0.7"}});
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf(QStringLiteral("146:0:3")).isEmpty(), 5000);
        QCOMPARE(stateOf(QStringLiteral("146:0:3")).value("scoreboardIPAddress").toString(), QStringLiteral("127.0.0.7"));
        // No brightness is requested here. The test waits for the one the plug-in sends by itself,
        // hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(relay.count("SCOREBOARD:BRIGHT:16") > 0, 8000);
    }

    void temperaturesAndVideo_arePassedOn()
    {
        startPlugin();
        BoardPeer peer(QStringLiteral("127.0.0.2"), 1234);
        // The JSON contains colons and commas of its own and is followed by another field, so the
        // text cannot simply be split at every colon.
        peer.send("SCOREBOARD:143:1:15:TEMPS:{\"cpu\":41,\"receivingCards\":[35,36]}:PLAYVIDEO:");
        QTRY_VERIFY_WITH_TIMEOUT(!stateOf(QStringLiteral("143:1:15")).isEmpty(), 5000);
        const QJsonObject state = stateOf(QStringLiteral("143:1:15"));
        QCOMPARE(state.value("temperatures").toObject(),
                 QJsonObject({{"cpu", 41}, {"receivingCards", QJsonArray{35, 36}}}));
        QCOMPARE(state.value("canPlayVideo").toBool(), true);

        // Unreadable temperatures do not cost the board its state: a second event still comes,
        // just without that key. Waiting for the count of 2 makes sure that last() is the event of
        // this announcement.
        peer.send("SCOREBOARD:143:1:15:TEMPS:{broken");
        QTRY_COMPARE_WITH_TIMEOUT(recorder->named(evState).size(), 2, 5000);
        QVERIFY(!recorder->named(evState).last().contains("temperatures"));
    }

    void brightness_isLimitedTo1To16()
    {
        startPlugin();
        BoardPeer peer(QStringLiteral("127.0.0.2"), 1234);
        QVERIFY(announce(peer, "SCOREBOARD:999:1:1"));
        // Takes the newest brightness, so a periodic repeat of the current value does no harm.
        auto lastBright = [&] {
            QByteArray last;
            for (const QByteArray &c : peer.commands()) {
                if (c.startsWith("SCOREBOARD:BRIGHT"))
                    last = c;
            }
            return last;
        };
        // Without a value the plug-in falls back to 8. Then 0 is raised to 1 and 20 is lowered to
        // 16. Each expected value differs from the one before, starting from the 16 of announce,
        // so no check can pass on an old command.
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"));
        QTRY_COMPARE_WITH_TIMEOUT(lastBright(), QByteArray("SCOREBOARD:BRIGHT:8"), 5000);
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 0}});
        QTRY_COMPARE_WITH_TIMEOUT(lastBright(), QByteArray("SCOREBOARD:BRIGHT:1"), 5000);
        // "SCOREBOARD:BRIGHT:" has 18 characters and the digit makes 19, so nothing is padded or
        // appended.
        QCOMPARE(lastBright().size(), 19);
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 20}});
        QTRY_COMPARE_WITH_TIMEOUT(lastBright(), QByteArray("SCOREBOARD:BRIGHT:16"), 5000);
    }

    void unacknowledgedCommand_isSentNineTimesAboutHalfASecondApart()
    {
        startPlugin();
        BoardPeer peer(QStringLiteral("127.0.0.2"), 1234, 0, BoardPeer::AckNever);
        QVERIFY(announce(peer, "SCOREBOARD:999:1:1"));
        send(QStringLiteral("gui_interface"), QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        // A brightness queued behind the clear goes out only when that exchange has ended.
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 5}});
        QTRY_VERIFY_WITH_TIMEOUT(peer.count("SCOREBOARD:BRIGHT:5") == 1, 15000);
        // The first sending and eight repeats. Since the queued brightness has already arrived, no
        // tenth can still be on its way.
        QCOMPARE(peer.count("SCOREBOARD:CLEAR"), 9);
        qint64 previous = -1;
        for (const BoardPeer::Received &r : peer.received) {
            if (r.data != "SCOREBOARD:CLEAR")
                continue;
            // The first clear has no predecessor, so nine sendings give eight gaps to check.
            if (previous >= 0) {
                // The lower limit leaves 20 ms for timer and delivery jitter below half a second,
                // the upper one leaves room for a busy machine.
                QVERIFY2(r.atMs - previous >= 480, qPrintable(QString::number(r.atMs - previous)));
                QVERIFY2(r.atMs - previous < 3000, qPrintable(QString::number(r.atMs - previous)));
            }
            previous = r.atMs;
        }
    }

    // Two boards behind one address, each announcing from its own port: the acknowledgements of
    // one never end the other's exchange, and each board keeps its own type.
    void boardsOfOneAddress_eachGetsItsOwnAcknowledgements()
    {
        startPlugin();
        BoardPeer talking(QStringLiteral("127.0.0.2"), 2309);
        // Same address as the first board, so only the port and the announced identity tell the
        // two apart.
        BoardPeer silent(QStringLiteral("127.0.0.2"), 2310, 0, BoardPeer::AckNever);
        QVERIFY(announce(talking, "SCOREBOARD:146:1:5:2309"));
        QVERIFY(announce(silent, "SCOREBOARD:999:2:6:2310"));
        send(QStringLiteral("gui_interface"), QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 5}});
        // At least one, not exactly one: while the other board goes through its repeats, the
        // periodic resend may deliver the value again.
        QTRY_VERIFY_WITH_TIMEOUT(silent.count("SCOREBOARD:BRIGHT:5") >= 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(talking.count("SCOREBOARD:BRIGHT:5") >= 1, 5000);
        // The acknowledging board needs one clear, and its answers leave the silent board's nine
        // sendings untouched. If answers were matched by address alone, the silent board would get
        // fewer.
        QCOMPARE(talking.count("SCOREBOARD:CLEAR"), 1);
        QCOMPARE(silent.count("SCOREBOARD:CLEAR"), 9);
        // The run start of its own type: type 146 starts its lights, an unknown type clears.
        send(QStringLiteral("timing_plugin"), QStringLiteral("new_run_started"), {{"runId", 4}, {"raceId", -1}});
        QTRY_VERIFY_WITH_TIMEOUT(talking.count("SCOREBOARD:MAKESTART") == 1, 10000);
        // Nine from the button and nine more from the run start, as this board acknowledges
        // neither.
        QTRY_VERIFY_WITH_TIMEOUT(silent.count("SCOREBOARD:CLEAR") == 18, 15000);
        QCOMPARE(silent.count("SCOREBOARD:MAKESTART"), 0);
    }

    void acknowledgementInTwoParts_completesTheExchange()
    {
        startPlugin();
        BoardPeer peer(QStringLiteral("127.0.0.2"), 1234, 0, BoardPeer::AckInParts);
        QVERIFY(announce(peer, "SCOREBOARD:999:1:1"));
        send(QStringLiteral("gui_interface"), QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 5}});
        // If the two partial answers were not accepted together, the clear would be repeated and
        // the brightness held back, as in the test without acknowledgements.
        QTRY_VERIFY_WITH_TIMEOUT(peer.count("SCOREBOARD:BRIGHT:5") == 1, 10000);
        QCOMPARE(peer.count("SCOREBOARD:CLEAR"), 1);
    }

    void unknownType_getsOnlyTheStartOfRunClear()
    {
        startPlugin();
        BoardPeer peer(QStringLiteral("127.0.0.2"), 1234);
        QVERIFY(announce(peer, "SCOREBOARD:999:1:1"));
        send(QStringLiteral("timing_plugin"), QStringLiteral("new_run_started"),
             {{"runId", 4}, {"raceId", -1}, {"runName", "Заезд"}, {"finishType", 1}, {"finishParam", 600}});
        send(QStringLiteral("timing_plugin"), QStringLiteral("refresh_run_info"),
             {{"fromArchive", false}, {"runState", "running"}, {"finishType", "finishNone"}, {"timeElapsed", 5000.0}});
        send(QStringLiteral("timing_plugin"), QStringLiteral("refresh_run_results"),
             {{"fromArchive", false}, {"results", QJsonArray{QJsonObject{{"num", "1"}, {"laps", 2}}}}});
        // Sent last as an end mark: once it arrives, whatever the three timing events caused has
        // been sent before it.
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 3}});
        QTRY_VERIFY_WITH_TIMEOUT(peer.count("SCOREBOARD:BRIGHT:3") == 1, 10000);
        // The run start accounts for the clear. The run info and the results must add nothing for
        // a type without a layout.
        QCOMPARE(peer.nonBrightness(), QList<QByteArray>{"SCOREBOARD:CLEAR"});
    }

    void archiveDataAndForeignClicks_sendNothing_guiClearReachesEveryBoard()
    {
        startPlugin();
        BoardPeer quick(QStringLiteral("127.0.0.2"), 1234);
        BoardPeer silent(QStringLiteral("127.0.0.3"), 1234, 0, BoardPeer::AckNever);
        QVERIFY(announce(quick, "SCOREBOARD:123:1:1"));
        QVERIFY(announce(silent, "SCOREBOARD:123:1:2"));

        // The archive flag is what should stop these results and the run info below. The same kind
        // of run info without the flag does reach the boards further down.
        const QJsonObject results{{"fromArchive", true},
                                  {"results", QJsonArray{QJsonObject{{"num", "7"}, {"laps", 3}}}}};
        send(QStringLiteral("timing_plugin"), QStringLiteral("refresh_run_info"),
             {{"fromArchive", true}, {"runState", "running"}, {"finishType", "finishNone"}, {"timeElapsed", 4000000.0}});
        send(QStringLiteral("timing_plugin"), QStringLiteral("refresh_run_results"), results);
        // The key is the right one but the sender is not: the clear counts when it comes from
        // gui_interface, as the second half of the test shows.
        send(QStringLiteral("timing_plugin"), QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        send(QStringLiteral("results_model"), QStringLiteral("clicked"), {{"key", "refreshScoreboard"}});
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 4}});
        // Both boards have passed the end mark, so anything the events above had caused would be
        // in their lists by now.
        QTRY_VERIFY_WITH_TIMEOUT(quick.count("SCOREBOARD:BRIGHT:4") == 1 && silent.count("SCOREBOARD:BRIGHT:4") == 1,
                                 10000);
        QVERIFY(quick.nonBrightness().isEmpty());
        QVERIFY(silent.nonBrightness().isEmpty());

        // The silent board now has a clock awaiting its acknowledgement when the clear comes.
        send(QStringLiteral("timing_plugin"), QStringLiteral("refresh_run_info"),
             {{"fromArchive", false}, {"runState", "running"}, {"finishType", "finishNone"}, {"timeElapsed", 4000000.0}});
        // 4000000 ms are 4000 s, that is 3600 + 6 * 60 + 40, shown as 1:06:40. The blank before
        // the hour belongs to the command and has to match.
        const QByteArray clock("SCOREBOARD:TEXTOUT,0,113,3,16, 1:06:40");
        QTRY_VERIFY_WITH_TIMEOUT(silent.count(clock) >= 1, 5000);
        send(QStringLiteral("gui_interface"), QStringLiteral("clicked"), {{"key", "clearScoreboard"}});
        QTRY_VERIFY_WITH_TIMEOUT(quick.count("SCOREBOARD:CLEAR") == 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(silent.count("SCOREBOARD:CLEAR") >= 1, 5000);
        // Fewer than the full nine sendings proves that the clear ended the clock's exchange
        // instead of waiting behind it.
        QVERIFY(silent.count(clock) < 9);
        QCOMPARE(quick.count(clock), 1);
    }

    void boardLimit_the33rdGetsNoEntry()
    {
        startPlugin();
        std::vector<std::unique_ptr<BoardPeer>> peers;
        for (int i = 0; i < 33; ++i) {
            peers.emplace_back(new BoardPeer(QStringLiteral("127.0.0.%1").arg(i + 2), 1234));
            QVERIFY(peers.back()->isBound());
        }
        for (int i = 0; i < 32; ++i)
            peers[i]->send(QByteArray("SCOREBOARD:999:1:") + QByteArray::number(i + 1));
        // All 32 must be in before the last one announces. Datagrams from different sockets have
        // no guaranteed order, and otherwise another board might be the one left out.
        QTRY_COMPARE_WITH_TIMEOUT(recorder->named(evState).size(), 32, 10000);
        peers[32]->send("SCOREBOARD:999:1:33");
        send(QStringLiteral("gui_interface"), QStringLiteral("scoreboard_brightness"), {{"brightValue", 2}});
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(peers.begin(), peers.begin() + 32,
                                             [](const std::unique_ptr<BoardPeer> &p) {
                                                 return p->count("SCOREBOARD:BRIGHT:2") == 1;
                                             }),
                                 15000);
        // The 33rd announcement was read before the brightness event was handled.
        QCOMPARE(recorder->named(evState).size(), 32);
        QVERIFY(stateOf(QStringLiteral("999:1:33")).isEmpty());
        QVERIFY(peers[32]->received.isEmpty());
    }

    void markerFile_keepsThePluginInertAndFlat()
    {
        QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dataDir()));
        // An empty file is enough, since its presence is what counts. It has to exist before the
        // plug-in starts, and cleanup removes it.
        QFile marker(LapvanePaths::dataFile(QStringLiteral("noscoreboard")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        startPlugin();
        // The plug-in stays in the test's thread, so the bus events below are handled as direct
        // calls before send returns.
        QCOMPARE(plugin->thread(), thread());

        // Nothing holds the boards' port.
        QUdpSocket probe;
        // The bind would fail if the plug-in held the port. The probe is closed again at once and
        // takes no part in what follows.
        QVERIFY(probe.bind(QHostAddress::AnyIPv4, 4309));
        probe.close();

        BoardPeer peer(QStringLiteral("127.0.0.2"), 1234);
        // Tries both ways a board can register, by datagram and through the decoder's event.
        // Neither may lead to a state or a command.
        peer.send("SCOREBOARD:999:1:1");
        send(QStringLiteral("decoder_plugin"), QStringLiteral("scoreboard_data"),
             {{"scoreboardAnswer", "SCOREBOARD:999:1:2"}, {"scoreboardIpAddress", "127.0.0.2"}});

        // Every event carries a different name of 2000 characters, 20 million over the whole loop.
        // If the plug-in kept or queued them, the resident memory would show it.
        const long before = long(TestSupport::residentKb());
        for (int i = 0; i < 10000; ++i) {
            QJsonArray rows;
            rows.append(QJsonObject{{"num", QString::number(i)}, {"name", QString(2000, QChar('a' + i % 26))}});
            send(QStringLiteral("timing_plugin"), QStringLiteral("refresh_run_results"),
                 {{"fromArchive", false}, {"results", rows}, {"seq", i}});
        }
        // Lets anything still queued for this thread run, so that it is covered by the measurement
        // and by the checks below.
        QCoreApplication::processEvents();
        const long grownKb = long(TestSupport::residentKb()) - before;
#if !defined(__SANITIZE_ADDRESS__) // there freed memory stays in the sanitizer's quarantine
        QVERIFY2(grownKb < 20000, qPrintable(QStringLiteral("grew by %1 kB").arg(grownKb)));
#else
        // The memory limit is not checked in such a build, and this avoids the warning about an
        // unused variable.
        Q_UNUSED(grownKb)
#endif
        QVERIFY(recorder->named(evState).isEmpty());
        QVERIFY(peer.received.isEmpty());
    }
};

// Sets up a core application without a display, which provides the event loop that the sockets and
// the queued events need.
QTEST_GUILESS_MAIN(TestLedScoreboard)
#include "tst_ledscoreboard.moc"
