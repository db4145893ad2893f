// The start-light link against a light played by a UDP peer on 127.0.0.1:1309; its status
// reports come as the decoder link relays them.
#include "lapvanestartlightplugin.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

// Builds a 20-byte datagram: six header bytes, the code at offset 6 with its data, zeros up to 18
// and a two-byte tail. Code "F8" with "  12" takes 5 bytes, so 7 zeros follow. More than 12 bytes
// of input would make the datagram too long, as nothing is left to fill.
QByteArray packet(const QByteArray &codeAndData)
{
    QByteArray p = QByteArray::fromHex("AA55FE00FEFF") + codeAndData;
    p.append(QByteArray(18 - p.size(), '\0'));
    return p + QByteArray::fromHex("DEAD");
}

} // namespace

// Plays the light's receiving side: it keeps each datagram and, at the same index, its arrival
// time. It never answers; status reports are sent over the bus by the test. Datagrams arrive only
// while the test runs the event loop.
class LightPeer : public QObject
{
    Q_OBJECT
public:
    LightPeer()
    {
        clock.start();
        // The result isn't looked at here; init checks the socket state instead.
        socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 1309);
        connect(&socket, &QUdpSocket::readyRead, this, [this] {
            // One readyRead can stand for several datagrams, so the queue is drained.
            while (socket.hasPendingDatagrams()) {
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size());
                datagrams.append(d);
                times.append(clock.elapsed());
            }
        });
    }
    int count(const QByteArray &d) const { return datagrams.count(d); }
    int countCode(quint8 code) const
    {
        int n = 0;
        // The size is checked before byte 6 is read. The cast is needed because char may be
        // signed, and 0xFB would then compare as a negative number.
        for (const QByteArray &d : datagrams)
            n += d.size() == 20 && quint8(d.at(6)) == code ? 1 : 0;
        return n;
    }

    QUdpSocket socket;
    QElapsedTimer clock;
    QList<QByteArray> datagrams;
    QList<qint64> times;
};

// Has nothing but the signal, whose signature fits pluginSlot, so the test can speak to the
// plug-in as any module.
class BusSender : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);
};

class TestStartlight : public QObject
{
    Q_OBJECT

    std::unique_ptr<LapvaneStartlightPlugin> plugin;
    std::unique_ptr<LightPeer> light;
    // Lives as long as the test object, unlike the plug-in and the light, which are new for each
    // test.
    BusSender bus;
    QList<QString> sentEvents;

    void send(const QString &event, const QJsonObject &payload = QJsonObject(),
              const QString &module = QStringLiteral("timing_plugin"))
    {
        emit bus.pluginSignal(module, event, payload);
    }
    // Address and port are those LightPeer is bound to.
    void report(int lightsType, int flags)
    {
        send(QStringLiteral("startlight_data_received"),
             {{"remoteIp", "127.0.0.1"}, {"remotePort", 1309}, {"lightsType", lightsType}, {"flags", flags},
              {"timestamp", 1.0}},
             QStringLiteral("decoder_plugin"));
    }
    // A brightness datagram goes out at once and is never repeated: it marks how far the
    // plug-in has got through the events sent before it.
    bool marker(int value)
    {
        // Counted before sending and by code alone, so earlier markers can't satisfy the wait.
        const int before = light->countCode(0xFB);
        send(QStringLiteral("startlight_brightness"), {{"brightValue", value}}, QStringLiteral("gui_interface"));
        return QTest::qWaitFor([&] { return light->countCode(0xFB) > before; }, 5000);
    }

private Q_SLOTS:
    void init()
    {
        // The peer is bound before the plug-in exists, so no datagram can be missed, and a port
        // already in use fails the test at once.
        light.reset(new LightPeer);
        QCOMPARE(light->socket.state(), QAbstractSocket::BoundState);
        plugin.reset(new LapvaneStartlightPlugin);
        sentEvents.clear();
        connect(plugin.get(), &VexoPluginInterface::pluginSignal, this,
                [this](QString, QString event, QJsonObject) { sentEvents.append(event); });
        connect(&bus, &BusSender::pluginSignal, plugin.get(), &VexoPluginInterface::pluginSlot);
    }

    void cleanup()
    {
        // The bus outlives the plug-in and is cut off first. The light goes last, which also frees
        // the port for the next init.
        QObject::disconnect(&bus, nullptr, nullptr, nullptr);
        plugin.reset();
        light.reset();
    }

    void identity()
    {
        QCOMPARE(plugin->moduleId(), QStringLiteral("start_lightplugin"));
        QCOMPARE(plugin->buildNum, 6);
        QCOMPARE(plugin->receivedEvents().size(), 7);
        QCOMPARE(LapvaneStartlightPlugin::formatSeconds(0), QStringLiteral("0:00:00"));
        // 3723 = 1 * 3600 + 2 * 60 + 3; the hours aren't padded.
        QCOMPARE(LapvaneStartlightPlugin::formatSeconds(3723), QStringLiteral("1:02:03"));
    }

    void display_secondsOrClockText()
    {
        report(3, 0);
        QTRY_COMPARE_WITH_TIMEOUT(sentEvents, QList<QString>{"startlight_present"}, 5000);
        send(QStringLiteral("refresh_run_info"), {{"fromArchive", false}, {"finishType", "finishNone"}, {"raceTime", 4000.0}});
        // Type 3 gets the seconds as a binary number, low byte first: 4000 is 0x0FA0, sent as A0
        // 0F. left(18) trims the fill and the tail is put back, giving 20 bytes.
        const QByteArray seconds = QByteArray::fromHex("AA55FE00FEFFF7A00F00000000000000000000DEAD").left(18)
            + QByteArray::fromHex("DEAD");
        QCOMPARE(seconds.size(), 20);
        QTRY_VERIFY_WITH_TIMEOUT(light->count(seconds) >= 1, 5000);
        // Being first shows that the report alone sent nothing to the light.
        QCOMPARE(light->datagrams.first(), seconds);

        report(1, 9);
        send(QStringLiteral("refresh_run_info"), {{"fromArchive", false}, {"finishType", "finishNone"}, {"raceTime", 36000.0}});
        // Type 1 gets text, cut to seven characters: 36000 s is "10:00:00" and loses its last
        // digit.
        QTRY_VERIFY_WITH_TIMEOUT(light->count(packet(QByteArray("\xF8") + "10:00:0")) >= 1, 5000);

        send(QStringLiteral("refresh_run_info"), {{"fromArchive", false}, {"finishType", "finishByLaps"}, {"lapsToGo", 12.0}});
        QTRY_VERIFY_WITH_TIMEOUT(light->count(packet(QByteArray("\xF8") + "  12")) >= 1, 5000);
        // The text is padded with spaces on the left only; what follows it is zero bytes.
        QCOMPARE(packet(QByteArray("\xF8") + "  12").mid(11, 3), QByteArray(3, '\0'));

        // Archive data and a missing "fromArchive" never reach the display.
        report(1, 8);
        QVERIFY(marker(5));
        const int before = light->datagrams.size();
        send(QStringLiteral("refresh_run_info"), {{"fromArchive", true}, {"finishType", "finishNone"}, {"raceTime", 1.0}});
        send(QStringLiteral("refresh_run_info"), {{"finishType", "finishNone"}, {"raceTime", 1.0}});
        QVERIFY(marker(6));
        // The one extra datagram is the second marker, so neither refresh event got through.
        QCOMPARE(light->datagrams.size(), before + 1);
    }

    void lightsOff_isRepeatedUntilAcknowledged()
    {
        report(1, 0);
        send(QStringLiteral("clicked"), {{"key", "startLightsOff"}}, QStringLiteral("gui_interface"));
        const QByteArray off = packet(QByteArray("\xFD"));
        // The first packet and at least three repeats, with no acknowledgement in between.
        QTRY_VERIFY_WITH_TIMEOUT(light->count(off) >= 4, 5000);
        report(1, 0); // flags 0 acknowledge nothing here
        const int seen = light->count(off);
        QTRY_VERIFY_WITH_TIMEOUT(light->count(off) >= seen + 2, 5000);
        // Measures the gap between neighbouring copies, skipping other datagrams; -1 means that no
        // copy has been seen yet.
        qint64 previous = -1;
        for (int i = 0; i < light->datagrams.size(); ++i) {
            if (light->datagrams.at(i) != off)
                continue;
            if (previous >= 0)
                QVERIFY2(light->times.at(i) - previous >= 250, qPrintable(QString::number(light->times.at(i) - previous)));
            previous = light->times.at(i);
        }
        report(1, 2);
        // Makes sure the acknowledgement has been handled before the copies are counted; a repeat
        // sent just before it would otherwise look like a late one.
        QVERIFY(marker(3));
        const int afterAck = light->count(off);
        // Absence can only be watched for a while: three resend periods.
        QTest::qWait(3 * LapvaneStartlightPlugin::resendMs);
        QCOMPARE(light->count(off), afterAck);
    }

    void startSequences_andHold()
    {
        report(1, 0);
        send(QStringLiteral("new_run_started"), {{"raceId", 5}, {"waitFirstPassing", false}, {"flagState", "green"}});
        QVERIFY(marker(2));
        // Only the marker arrived: a run with raceId 5 starts no light sequence, while the same
        // event with -1 below does.
        QCOMPARE(light->datagrams.size(), 1);

        send(QStringLiteral("new_run_started"), {{"raceId", -1}, {"waitFirstPassing", false}, {"flagState", "green"}});
        // fromHex skips the space, leaving the code and seven data bytes.
        const QByteArray standing = packet(QByteArray::fromHex("FE80818387 8F9FE0"));
        QTRY_VERIFY_WITH_TIMEOUT(light->count(standing) >= 1, 5000);
        report(1, 1);

        // A rolling start puts the light on hold, and race time is kept off the display meanwhile.
        // Neither an event without startVariant nor a status report lifts the hold; STANDING_START
        // does.
        send(QStringLiteral("make_start_signals"), {{"startVariant", "ROLLING_START"}});
        const QByteArray hold = packet(QByteArray("\xFC"));
        QTRY_VERIFY_WITH_TIMEOUT(light->count(hold) >= 1, 5000);
        send(QStringLiteral("refresh_run_info"), {{"fromArchive", false}, {"finishType", "finishNone"}, {"raceTime", 5.0}});
        send(QStringLiteral("make_start_signals"), QJsonObject());
        report(1, 3);
        // Without the marker a count of 0 could just mean that the events had not been handled
        // yet.
        QVERIFY(marker(4));
        QCOMPARE(light->countCode(0xF8), 0);

        send(QStringLiteral("make_start_signals"), {{"startVariant", "STANDING_START"}});
        send(QStringLiteral("refresh_run_info"), {{"fromArchive", false}, {"finishType", "finishNone"}, {"raceTime", 5.0}});
        QTRY_VERIFY_WITH_TIMEOUT(light->count(packet(QByteArray("\xF8") + "0:00:05")) >= 1, 5000);
        QVERIFY(light->count(standing) >= 2);
    }

    void brightness_goesOutOnce()
    {
        report(1, 0);
        QVERIFY(marker(9));
        const QByteArray expected = packet(QByteArray::fromHex("FB09"));
        // Comparing the whole list proves both the content and that it was sent once.
        QCOMPARE(light->datagrams, QList<QByteArray>{expected});
        // The value goes out as one binary byte, 16 as 0x10, not as digits.
        QCOMPARE(LapvaneStartlightPlugin::brightnessPacket(16).mid(6, 8), QByteArray::fromHex("FB10000000000000"));
    }
};

// The application object provides the event loop that the sockets and timers need.
QTEST_GUILESS_MAIN(TestStartlight)
#include "tst_startlight.moc"
