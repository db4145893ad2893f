// The control WebSocket server: passing feed with repeat suppression, keep-alive, and the
// limits that keep a bad client from hurting the others. Clients are python3-websockets.
#include "testsupport.h"
#include "controlserver.h"
#include "hithistory.h"
#include "lapvaneclock.h"
#include "wspeer.h"

#include <QFile>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QSemaphore>
#include <QtTest>

#include <memory>

namespace {
const QString kUrl = QStringLiteral("ws://127.0.0.1:27309");

QAtomicInt droppedLogged;
QtMessageHandler previousHandler = nullptr;
void watchLog(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (msg.contains(QLatin1String("dropping client")))
        droppedLogged.storeRelease(1);
    previousHandler(type, context, msg);
}
} // namespace

// Emits passings the way the timing plug-in does: a queued signal into the server's thread.
class HitSource : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void transponderHitReceived(int transponderId, QDateTime passingTimestamp, int laneId);
};

class TestControlServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hitHistory_suppressesRepeats_data();
    void hitHistory_suppressesRepeats();
    void hitHistory_staysSmall();

    void passingFeed_sendsFrameOnceAndNumbersConsecutively();
    void passingFeed_catchesRepeatWhenDecoderClockIsBehind();
    void keepAlive_everyFiveSecondsWithZeros();
    void twoClients_bothReceive_andDisconnectedOneIsDropped();
    void clientMessages_areIgnored_oversizeFrameClosesOnlyThatClient();
    void clientLimit_refusesExtraClients();
    void clientLimitPerAddress_refusesAbove8_otherAddressServed();
    void silentClient_answeringNoPing_isDropped_pingAnsweringOneStays();
    void pingAnsweringClient_keepAliveSlowerThanPongTimeout_stays();
    void slowClient_isDropped_othersKeepReceiving();
    void burstWhileBusy_readingClientIsNotDropped();

    void cleanup();

private:
    void startServer(const ControlServer::Options &options = ControlServer::Options());
    bool connectClient(WsPeer &peer, const QString &conn, bool read = true, int rcvbuf = 0,
                       bool quiet = false);
    void hit(int transponder, qint64 ms, int lane);
    static QList<QJsonObject> passings(const QList<QJsonObject> &messages);

    std::unique_ptr<ControlServer> m_server;
    HitSource m_source;
};

void TestControlServer::cleanup()
{
    m_server.reset();
}

void TestControlServer::startServer(const ControlServer::Options &options)
{
    m_server.reset(new ControlServer);
    m_server->setOptions(options);
    connect(&m_source, &HitSource::transponderHitReceived, m_server.get(),
            &ControlServer::transponderHitReceived);
    m_server->start();
}

bool TestControlServer::connectClient(WsPeer &peer, const QString &conn, bool read, int rcvbuf,
                                      bool quiet)
{
    // The server thread may still be binding its port.
    return TestSupport::waitFor([&] { return peer.connectTo(conn, kUrl, read, rcvbuf, quiet); }, 5000);
}

void TestControlServer::hit(int transponder, qint64 ms, int lane)
{
    Q_EMIT m_source.transponderHitReceived(transponder, QDateTime::fromMSecsSinceEpoch(ms), lane);
}

QList<QJsonObject> TestControlServer::passings(const QList<QJsonObject> &messages)
{
    QList<QJsonObject> out;
    for (const QJsonObject &m : messages) {
        if (m.value(QStringLiteral("id")).toInt() != 0)
            out.append(m);
    }
    return out;
}

// ---- de-duplication rules ----

void TestControlServer::hitHistory_suppressesRepeats_data()
{
    // Each passing: transponder, time (ms), lane; expected: which ones are sent.
    QTest::addColumn<QList<QList<qint64>>>("hits");
    QTest::addColumn<QList<bool>>("sent");

    QTest::newRow("same line 2999 ms apart") << QList<QList<qint64>>{{5, 10000, 1}, {5, 12999, 1}}
                                             << QList<bool>{true, false};
    QTest::newRow("same line 3000 ms apart") << QList<QList<qint64>>{{5, 10000, 1}, {5, 13000, 1}}
                                             << QList<bool>{true, true};
    QTest::newRow("other line within 3 s") << QList<QList<qint64>>{{5, 10000, 1}, {5, 10500, 2}}
                                           << QList<bool>{true, true};
    QTest::newRow("other transponder within 3 s") << QList<QList<qint64>>{{5, 10000, 1}, {6, 10001, 1}}
                                                  << QList<bool>{true, true};
    QTest::newRow("late arrival of an earlier repeat")
        << QList<QList<qint64>>{{5, 20000, 1}, {5, 17500, 1}} << QList<bool>{true, false};
    QTest::newRow("late arrival 3 s earlier") << QList<QList<qint64>>{{5, 20000, 1}, {5, 17000, 1}}
                                              << QList<bool>{true, true};
    QTest::newRow("repeat found behind newer passings of others")
        << QList<QList<qint64>>{{5, 10000, 1}, {6, 10400, 1}, {7, 11000, 1}, {5, 12000, 1}}
        << QList<bool>{true, true, true, false};
    QTest::newRow("forgotten once 7.2 s older than the newest")
        << QList<QList<qint64>>{{5, 10000, 1}, {6, 17200, 1}, {5, 11000, 1}}
        << QList<bool>{true, true, true};
}

void TestControlServer::hitHistory_suppressesRepeats()
{
    QFETCH(QList<QList<qint64>>, hits);
    QFETCH(QList<bool>, sent);
    HitHistory history;
    QList<bool> result;
    for (const QList<qint64> &h : hits)
        result.append(history.accept(qint32(h[0]), h[1], qint32(h[2])));
    QCOMPARE(result, sent);
}

void TestControlServer::hitHistory_staysSmall()
{
    // A passing a second for a minute: only the last 7.2 s are kept, in time order.
    HitHistory history;
    for (int i = 0; i < 60; ++i)
        QVERIFY(history.accept(i, 1000000 + i * 1000, 0));
    QVERIFY(history.size() <= 8);
    for (int i = 1; i < history.size(); ++i)
        QVERIFY(history.items().at(i - 1).timestamp <= history.items().at(i).timestamp);
    QVERIFY(history.items().constFirst().timestamp > 1000000 + 59 * 1000 - 7200);
}

// ---- passing feed over the wire ----

void TestControlServer::passingFeed_sendsFrameOnceAndNumbersConsecutively()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("c1")));

    const qint64 t = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 123)).toMSecsSinceEpoch();
    hit(4711, t, 2);
    hit(4711, t + 2999, 2); // repeat: not sent, uses no id
    hit(4712, t + 100, 2);
    QVERIFY(!peer.waitFor([](const QJsonObject &e) {
                     return e.value("ev") == "msg" && e.value("text").toString().contains("4712");
                 }, 5000).isEmpty());
    QTest::qWait(200);

    const QList<QByteArray> raw = [&] {
        QList<QByteArray> r;
        for (const QJsonObject &e : peer.events("msg", "c1"))
            r.append(e.value("text").toString().toUtf8());
        return r;
    }();
    QCOMPARE(raw.size(), 2);
    QVERIFY2(!raw.at(0).contains(' ') && !raw.at(0).contains('\n'), raw.at(0)); // compact
    const QList<QJsonObject> msgs = peer.messages("c1");
    const QJsonObject first = msgs.at(0);
    QCOMPARE(first.keys(), (QStringList{"decoder", "id", "time", "track", "transponder"}));
    QCOMPARE(first.value("track").toInt(-1), 0);
    QCOMPARE(first.value("decoder").toInt(), 2);
    QCOMPARE(first.value("transponder").toInt(), 4711);
    QCOMPARE(first.value("time").toString(), QStringLiteral("2026-03-05T14:07:09.123"));
    QVERIFY(first.value("id").toInt() >= 1);
    QCOMPARE(msgs.at(1).value("transponder").toInt(), 4712);
    QCOMPARE(msgs.at(1).value("id").toInt(), first.value("id").toInt() + 1);
}

void TestControlServer::passingFeed_catchesRepeatWhenDecoderClockIsBehind()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("c1")));

    // Decoder clock 20 s behind the PC: its repeats must still be caught.
    const qint64 t = LapvaneClock::currentMSecsSinceEpoch() - 20000;
    hit(900, t, 1);
    hit(900, t + 1000, 1);
    hit(900, t + 2500, 1);
    hit(901, t + 2600, 1);
    QVERIFY(!peer.waitFor([](const QJsonObject &e) {
                     return e.value("ev") == "msg" && e.value("text").toString().contains("901");
                 }, 5000).isEmpty());
    QTest::qWait(200);
    const QList<QJsonObject> msgs = passings(peer.messages("c1"));
    QCOMPARE(msgs.size(), 2);
    QCOMPARE(msgs.at(0).value("transponder").toInt(), 900);
    QCOMPARE(msgs.at(1).value("transponder").toInt(), 901);
}

void TestControlServer::keepAlive_everyFiveSecondsWithZeros()
{
    startServer();
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("c1")));
    const auto isKeepAlive = [](const QJsonObject &e) {
        return e.value("ev") == "msg" && e.value("text").toString().contains("\"id\":0,");
    };

    const QJsonObject first = peer.waitFor(isKeepAlive, 6000);
    QVERIFY(!first.isEmpty());
    const int afterFirst = peer.eventCount();
    hit(61, LapvaneClock::currentMSecsSinceEpoch(), 3);
    const QJsonObject second = peer.waitFor(isKeepAlive, 6500, afterFirst);
    QVERIFY(!second.isEmpty());
    const qint64 gap = second.value("t").toVariant().toLongLong() - first.value("t").toVariant().toLongLong();
    QVERIFY2(gap > 4300 && gap < 6000, QByteArray::number(gap));
    hit(62, LapvaneClock::currentMSecsSinceEpoch(), 3);
    QVERIFY(!peer.waitFor([](const QJsonObject &e) {
                     return e.value("ev") == "msg" && e.value("text").toString().contains("\"transponder\":62");
                 }, 5000).isEmpty());

    const QJsonObject ka = QJsonDocument::fromJson(first.value("text").toString().toUtf8()).object();
    for (const char *key : {"id", "track", "decoder", "transponder"})
        QCOMPARE(ka.value(QLatin1String(key)).toInt(-1), 0);
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$")
                .match(ka.value("time").toString()).hasMatch());
    const QDateTime when = QDateTime::fromString(ka.value("time").toString(), Qt::ISODateWithMs);
    QVERIFY(qAbs(when.msecsTo(QDateTime::currentDateTime())) < 15000);

    // Keep-alives use no passing number.
    const QList<QJsonObject> feed = passings(peer.messages("c1"));
    QCOMPARE(feed.size(), 2);
    QCOMPARE(feed.at(1).value("id").toInt(), feed.at(0).value("id").toInt() + 1);
}

void TestControlServer::twoClients_bothReceive_andDisconnectedOneIsDropped()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("a")));
    QVERIFY(connectClient(peer, QStringLiteral("b")));

    const qint64 t = LapvaneClock::currentMSecsSinceEpoch();
    hit(11, t, 0);
    QVERIFY(!peer.waitForEvent("msg", "a", 5000).isEmpty());
    QVERIFY(!peer.waitForEvent("msg", "b", 5000).isEmpty());

    peer.send(QJsonObject{{"cmd", "close"}, {"conn", "a"}, {"code", 1000}});
    QVERIFY(!peer.waitForEvent("closed", "a", 5000).isEmpty());
    QTest::qWait(200);
    hit(12, t + 10, 0);
    QVERIFY(!peer.waitFor([](const QJsonObject &e) {
                     return e.value("ev") == "msg" && e.value("conn") == "b"
                         && e.value("text").toString().contains("\"transponder\":12");
                 }, 5000).isEmpty());
    QCOMPARE(passings(peer.messages("a")).size(), 1);
}

void TestControlServer::clientMessages_areIgnored_oversizeFrameClosesOnlyThatClient()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("talker")));
    QVERIFY(connectClient(peer, QStringLiteral("quiet")));

    peer.send(QJsonObject{{"cmd", "send"}, {"conn", "talker"}, {"text", "{\"cmd\":\"finish_run\"}"}});
    const qint64 t = LapvaneClock::currentMSecsSinceEpoch();
    hit(21, t, 0);
    QVERIFY(!peer.waitForEvent("msg", "talker", 5000).isEmpty());
    QCOMPARE(peer.messages("talker").constFirst().value("transponder").toInt(), 21);

    // A frame far above what a client could have to say closes that client (1009).
    peer.send(QJsonObject{{"cmd", "send"}, {"conn", "talker"}, {"size", 200000}});
    const QJsonObject closed = peer.waitForEvent("closed", "talker", 5000);
    QVERIFY(!closed.isEmpty());
    QCOMPARE(closed.value("code").toInt(), 1009);

    hit(22, t + 10, 0);
    QVERIFY(!peer.waitFor([](const QJsonObject &e) {
                     return e.value("ev") == "msg" && e.value("conn") == "quiet"
                         && e.value("text").toString().contains("\"transponder\":22");
                 }, 5000).isEmpty());
}

void TestControlServer::clientLimit_refusesExtraClients()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    options.maxClients = 2;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("c1")));
    QVERIFY(connectClient(peer, QStringLiteral("c2")));
    // Refused at the accept, before any upgrade.
    QVERIFY(!peer.connectTo(QStringLiteral("c3"), kUrl));
    QVERIFY(!peer.waitForEvent("error", "c3", 5000).isEmpty());

    // A free place is taken again (once the server has seen c1 go).
    peer.send(QJsonObject{{"cmd", "close"}, {"conn", "c1"}, {"code", 1000}});
    QVERIFY(!peer.waitForEvent("closed", "c1", 5000).isEmpty());
    QVERIFY(connectClient(peer, QStringLiteral("c4")));
    hit(31, LapvaneClock::currentMSecsSinceEpoch(), 0);
    QVERIFY(!peer.waitForEvent("msg", "c4", 5000).isEmpty());
    QVERIFY(!peer.waitForEvent("msg", "c2", 5000).isEmpty());
    QVERIFY(peer.events("closed", "c4").isEmpty());
}

// 40 connections from one address take 8 places; another address is still served.
void TestControlServer::clientLimitPerAddress_refusesAbove8_otherAddressServed()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("a0")));
    for (int i = 1; i < 40; ++i)
        peer.send(QJsonObject{{"cmd", "connect"}, {"conn", QStringLiteral("a%1").arg(i)}, {"url", kUrl}, {"bind", "127.0.0.1"}});
    QTRY_COMPARE_WITH_TIMEOUT(peer.events("closed").size() + peer.events("error").size(), 32, 10000);
    for (const QJsonObject &closed : peer.events("closed"))
        QCOMPARE(closed.value("code").toInt(), 1008);
    QStringList errors;
    for (const QJsonObject &e : peer.events("error"))
        errors << e.value("conn").toString() + QLatin1Char(' ') + e.value("error").toString();
    // The accepted peers may still be reporting their open handshakes.
    QTRY_VERIFY2_WITH_TIMEOUT(peer.events("open").size() - peer.events("closed").size() == 8,
                              qPrintable(errors.join(QLatin1String("; "))), 10000);

    peer.send(QJsonObject{{"cmd", "connect"}, {"conn", "b1"}, {"url", kUrl}, {"bind", "127.0.0.2"}});
    QVERIFY(!peer.waitForEvent("open", "b1", 5000).isEmpty());
    hit(41, LapvaneClock::currentMSecsSinceEpoch(), 0);
    QVERIFY(!peer.waitForEvent("msg", "b1", 5000).isEmpty());
    QVERIFY(!peer.waitForEvent("msg", "a0", 5000).isEmpty());
    QVERIFY(peer.events("closed", "b1").isEmpty());
}

// A connection that completed its handshake and then answers nothing (not even a ping)
// gives its place back; a real client, which answers pings while it only listens, stays.
void TestControlServer::silentClient_answeringNoPing_isDropped_pingAnsweringOneStays()
{
    ControlServer::Options options;
    options.keepAliveMs = 100;
    options.pongTimeoutMs = 600;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("listener")));

    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, 27309);
    QVERIFY(silent.waitForConnected(5000));
    silent.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:27309\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += silent.readAll()).contains("\r\n\r\n"), 5000);
    QVERIFY2(answer.startsWith("HTTP/1.1 101"), answer.constData());
    // Pings arrive and are never answered: closed within the timeout and a keep-alive or two.
    QSignalSpy gone(&silent, &QTcpSocket::disconnected);
    QTRY_VERIFY_WITH_TIMEOUT(!gone.isEmpty() || silent.state() == QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(peer.events("closed", "listener").isEmpty());
    hit(51, LapvaneClock::currentMSecsSinceEpoch(), 0);
    QVERIFY(!peer.waitFor([](const QJsonObject &e) {
                     return e.value("ev").toString() == QLatin1String("msg") && e.value("conn").toString() == QLatin1String("listener")
                         && e.value("text").toString().contains(QLatin1String("51"));
                 }, 5000).isEmpty());
}

// The pong timeout counts from a ping that went out, not from the connection: with keep-alives
// (and so pings) further apart than the timeout, a client that answers every ping stays.
void TestControlServer::pingAnsweringClient_keepAliveSlowerThanPongTimeout_stays()
{
    ControlServer::Options options;
    options.keepAliveMs = 1000;
    options.pongTimeoutMs = 200;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("c1")));
    const auto keepAlives = [&] {
        int n = 0;
        for (const QJsonObject &m : peer.messages(QStringLiteral("c1")))
            n += m.value("id").toInt() == 0;
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(keepAlives() >= 3 || !peer.events("closed", "c1").isEmpty(), 30000);
    QVERIFY(peer.events("closed", "c1").isEmpty());
}

void TestControlServer::slowClient_isDropped_othersKeepReceiving()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    options.maxClientBacklog = 256 * 1024;
    // The kernel takes up to tcp_wmem's largest buffer (4 MB) for a stalled client before the
    // server's own backlog grows; in the test's private network namespace (lo only) keep it small,
    // so a slow server (the sanitizer build) reaches the limit in seconds.
    QFile wmem(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
    QByteArray wmemBefore;
    if (QNetworkInterface::allInterfaces().size() == 1 && wmem.open(QIODevice::ReadOnly)) {
        wmemBefore = wmem.readAll();
        wmem.close();
        if (!wmem.open(QIODevice::WriteOnly) || wmem.write("4096 16384 131072\n") <= 0)
            wmemBefore.clear();
        wmem.close();
    }
    const auto restoreWmem = qScopeGuard([&] {
        if (!wmemBefore.isEmpty() && wmem.open(QIODevice::WriteOnly))
            wmem.write(wmemBefore);
    });
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("slow"), false, 4096, true));
    QVERIFY(connectClient(peer, QStringLiteral("good"), true, 0, true));

    // Passings a second apart (no repeats), until the stalled client has been dropped. The
    // next batch waits for the good client to have the last one, so the pace is one that it
    // (and the server, a slow one under the sanitizers too) keeps up with.
    droppedLogged.storeRelease(0);
    previousHandler = qInstallMessageHandler(watchLog);
    const qint64 t = LapvaneClock::currentMSecsSinceEpoch();
    int sent = 0;
    bool keptUp = true;
    for (int batch = 0; batch < 400 && keptUp && !droppedLogged.loadAcquire(); ++batch) {
        for (int i = 0; i < 500; ++i, ++sent)
            hit(100000 + sent, t + qint64(sent) * 1000, 0);
        keptUp = TestSupport::waitFor([&] { return peer.stats(QStringLiteral("good")).value("count").toInt() == sent; },
                                      6000);
    }
    qInstallMessageHandler(previousHandler);
    QVERIFY2(keptUp, qPrintable(QStringLiteral("the good client fell behind at %1").arg(sent)));
    QVERIFY(droppedLogged.loadAcquire());

    // The good client gets every passing.
    const QString last = QStringLiteral("\"transponder\":%1").arg(100000 + sent - 1);
    QJsonObject good;
    for (int i = 0; i < 300; ++i) {
        good = peer.stats(QStringLiteral("good"));
        if (good.value("last").toString().contains(last))
            break;
        QTest::qWait(100);
    }
    QVERIFY2(good.value("last").toString().contains(last), qPrintable(good.value("last").toString()));
    QCOMPARE(good.value("count").toInt(), sent);

    // The stalled client was cut off: reading again it finds the connection gone. What the
    // kernel had already taken still arrives; the last 256 KiB never do.
    peer.send(QJsonObject{{"cmd", "resume"}, {"conn", "slow"}});
    const QJsonObject closed = peer.waitForEvent("closed", "slow", 30000);
    QVERIFY(!closed.isEmpty());
    QCOMPARE(closed.value("code").toInt(), 1006);
    QVERIFY2(closed.value("count").toInt() < sent - 1000, QByteArray::number(closed.value("count").toInt()));
    QVERIFY(peer.events("closed", "good").isEmpty());
}

// A burst of passings that reaches the server while its thread is busy (a decoder handing over
// what it kept during an outage) is more than the backlog limit: a client that reads is still
// served, as only what the kernel would not take counts against it.
void TestControlServer::burstWhileBusy_readingClientIsNotDropped()
{
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    options.maxClientBacklog = 64 * 1024;
    startServer(options);
    WsPeer peer;
    QVERIFY(peer.start());
    QVERIFY(connectClient(peer, QStringLiteral("reader"), true, 0, true));

    droppedLogged.storeRelease(0);
    previousHandler = qInstallMessageHandler(watchLog);
    // Hold the server's thread until the whole burst waits for it.
    QSemaphore held;
    QSemaphore release;
    QMetaObject::invokeMethod(m_server.get(), [&] {
        held.release();
        release.acquire();
    }, Qt::QueuedConnection);
    QVERIFY(held.tryAcquire(1, 10000));
    const qint64 t = LapvaneClock::currentMSecsSinceEpoch();
    const int burst = 2000; // about 230 KB of frames
    for (int i = 0; i < burst; ++i)
        hit(200000 + i, t + qint64(i) * 1000, 0);
    release.release();

    QJsonObject reader;
    TestSupport::waitFor([&] {
        reader = peer.stats(QStringLiteral("reader"));
        return reader.value("count").toInt() == burst || !peer.events("closed", "reader").isEmpty();
    }, 15000);
    qInstallMessageHandler(previousHandler);
    QVERIFY(!droppedLogged.loadAcquire());
    QVERIFY(peer.events("closed", "reader").isEmpty());
    QCOMPARE(reader.value("count").toInt(), burst);
    QVERIFY(reader.value("last").toString().contains(QStringLiteral("\"transponder\":%1").arg(200000 + burst - 1)));
}

QTEST_GUILESS_MAIN(TestControlServer)
#include "tst_controlserver.moc"
