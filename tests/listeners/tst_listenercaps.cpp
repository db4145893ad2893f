// Every listener under one address's abuse: one address fills every place it can, and another
// address is still served; a handshake that never completes is closed, a client that only
// listens stays. Peers are raw TCP connections from 127.0.0.1 and 127.0.0.2.
#include "controlserver.h"
#include "guardedwebsocketserver.h"
#include "lapvanewebscoreboardplugin.h"
#include "listenerattack.h"
#include "rmonitortcpserver.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QByteArray resultsSubscription("[\"pos\"]");

ListenerProbe probeOf(quint16 port, bool webSocket, int maxClients, int maxPerAddress, const QByteArray &request,
                      const QByteArray &expected)
{
    ListenerProbe p;
    p.port = port;
    p.webSocket = webSocket;
    p.maxClients = maxClients;
    p.maxPerAddress = maxPerAddress;
    p.request = request;
    p.expected = expected;
    return p;
}

} // namespace

class TestListenerCaps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneAddressFillsAllPlaces_anotherIsServed_data();
    void oneAddressFillsAllPlaces_anotherIsServed();
    void placesComeBack_whenClientsLeave_data();
    void placesComeBack_whenClientsLeave();
    void unfinishedHandshakeClosed_data();
    void unfinishedHandshakeClosed();
    void listeningClients_stayPastPongWindow();

    void cleanup();

private:
    void addRows();
    void start(const QString &listener);

    std::unique_ptr<LapvaneWebScoreboardPlugin> web;
    std::unique_ptr<RMonitorTCPServer> rmonitor;
    std::unique_ptr<ControlServer> control;
};

void TestListenerCaps::cleanup()
{
    web.reset();
    rmonitor.reset();
    control.reset();
}

void TestListenerCaps::start(const QString &listener)
{
    if (listener == QLatin1String("rmonitor")) {
        rmonitor.reset(new RMonitorTCPServer);
        // With a run set, every new client gets the whole state at once.
        rmonitor->setRun(1, QStringLiteral("Run 1"));
    } else if (listener == QLatin1String("control")) {
        control.reset(new ControlServer);
        control->start();
    } else {
        web.reset(new LapvaneWebScoreboardPlugin);
    }
}

void TestListenerCaps::addRows()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<ListenerProbe>("probe");
    using Web = LapvaneWebScoreboardPlugin;
    QTest::newRow("local link") << "web"
                                << probeOf(ServerScoreboard::defaultLocalPort, true, ServerScoreboard::maxLocalClients,
                                           ServerScoreboard::maxLocalClientsPerAddress, QByteArray(),
                                           "\"command\":\"clear\"");
    QTest::newRow("results WebSocket") << "web"
                                       << probeOf(Web::webSocketPort, true, Web::maxWebSocketClients,
                                                  Web::maxClientsPerAddress, "{\"dataSet\":[\"pos\"]}", "\"refresh\"");
    QTest::newRow("results TCP") << "web"
                                 << probeOf(Web::resultsPort, false, Web::maxTcpClients, Web::maxClientsPerAddress,
                                            resultsSubscription, ":REFRESH\r\n");
    QTest::newRow("rmonitor") << "rmonitor"
                              << probeOf(RMonitorTCPServer::defaultPort, false, RMonitorTCPServer::maxClients,
                                         RMonitorTCPServer::maxClientsPerAddress, QByteArray(), "$I,");
    const ControlServer::Options controlOptions;
    QTest::newRow("control WebSocket") << "control"
                                       << probeOf(controlOptions.port, true, controlOptions.maxClients,
                                                  controlOptions.maxClientsPerPeer, QByteArray(), QByteArray());
}

void TestListenerCaps::oneAddressFillsAllPlaces_anotherIsServed_data()
{
    addRows();
}

// As many clients from 127.0.0.1 as the listener has places, each asking for service: only
// its share stays, the others are closed, and 127.0.0.2 is served.
void TestListenerCaps::oneAddressFillsAllPlaces_anotherIsServed()
{
    QFETCH(QString, listener);
    QFETCH(ListenerProbe, probe);
    start(listener);
    QVERIFY(ListenerAttack::waitForListener(probe));

    const ListenerAttack::Peers flood = ListenerAttack::flood(QStringLiteral("127.0.0.1"), probe);
    QTRY_COMPARE_WITH_TIMEOUT(ListenerAttack::openCount(flood), probe.maxPerAddress, 20000);
    int servedFromOne = 0;
    for (const auto &peer : flood)
        servedFromOne += peer->isOpen() && ListenerAttack::served(*peer, probe) ? 1 : 0;
    QCOMPARE(servedFromOne, probe.maxPerAddress);

    const std::unique_ptr<RawPeer> other = ListenerAttack::client(QStringLiteral("127.0.0.2"), probe);
    QVERIFY2(ListenerAttack::served(*other, probe), other->received().left(200).constData());
    QVERIFY(other->isOpen());
    // The one address's share is still there.
    QCOMPARE(ListenerAttack::openCount(flood), probe.maxPerAddress);
}

void TestListenerCaps::placesComeBack_whenClientsLeave_data()
{
    addRows();
}

// A place is held only while its client is there: clients of one address that come and go,
// three times its share of them one after another, are each served.
void TestListenerCaps::placesComeBack_whenClientsLeave()
{
    QFETCH(QString, listener);
    QFETCH(ListenerProbe, probe);
    start(listener);
    QVERIFY(ListenerAttack::waitForListener(probe));
    for (int i = 0; i < 3 * probe.maxPerAddress; ++i) {
        const std::unique_ptr<RawPeer> peer = ListenerAttack::client(QStringLiteral("127.0.0.1"), probe);
        QVERIFY2(ListenerAttack::served(*peer, probe), qPrintable(QStringLiteral("client %1").arg(i)));
    }
}

void TestListenerCaps::unfinishedHandshakeClosed_data()
{
    QTest::addColumn<QString>("listener");
    QTest::addColumn<ListenerProbe>("probe");
    using Web = LapvaneWebScoreboardPlugin;
    QTest::newRow("local link: no upgrade") << "web"
                                            << probeOf(ServerScoreboard::defaultLocalPort, true, 0, 0, QByteArray(),
                                                       "\"command\":\"clear\"");
    QTest::newRow("results WebSocket: no upgrade") << "web"
                                                   << probeOf(Web::webSocketPort, true, 0, 0,
                                                              "{\"dataSet\":[\"pos\"]}", "\"refresh\"");
    QTest::newRow("results TCP: no subscription") << "web"
                                                  << probeOf(Web::resultsPort, false, 0, 0, resultsSubscription,
                                                             ":REFRESH\r\n");
    QTest::newRow("control WebSocket: no upgrade") << "control"
                                                   << probeOf(ControlServer::Options().port, true, 0, 0, QByteArray(),
                                                              QByteArray());
}

// A connection that never upgrades (or never subscribes) is closed, while a served client
// beside it stays.
void TestListenerCaps::unfinishedHandshakeClosed()
{
    QFETCH(QString, listener);
    QFETCH(ListenerProbe, probe);
    start(listener);
    QVERIFY(ListenerAttack::waitForListener(probe));

    const std::unique_ptr<RawPeer> served = ListenerAttack::client(QStringLiteral("127.0.0.2"), probe);
    QVERIFY(ListenerAttack::served(*served, probe));
    RawPeer mute(QStringLiteral("127.0.0.1"), probe.port);
    QTRY_VERIFY_WITH_TIMEOUT(mute.isOpen(), 5000);
    QElapsedTimer clock;
    clock.start();
    // The handshake time-out is 10 s; allow for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(mute.hasClosed(), 60000);
    QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(served->isOpen());
}

// Clients that were served and then only listen, sending nothing but the pongs their
// WebSocket stack answers, are still there once the pong time-out has passed after a ping
// they answered: the time at which a client that answers no ping is dropped. Every
// listener at once, so the suite waits for the slowest window once (about a minute).
void TestListenerCaps::listeningClients_stayPastPongWindow()
{
    using Web = LapvaneWebScoreboardPlugin;
    start(QStringLiteral("web"));
    start(QStringLiteral("control"));
    const GuardedWebSocketServer::Limits webLimits;
    const ControlServer::Options controlOptions;
    struct Listening
    {
        const char *name;
        ListenerProbe probe;
        // A ping is answered, then no ping is left unanswered longer than this before the
        // listener's next check.
        qint64 windowMs;
        std::unique_ptr<RawPeer> peer;
    };
    Listening clients[] = {
        {"local link",
         probeOf(ServerScoreboard::defaultLocalPort, true, 0, 0, QByteArray(), "\"command\":\"clear\""),
         webLimits.pongTimeoutMs + webLimits.pingIntervalMs, nullptr},
        {"results WebSocket", probeOf(Web::webSocketPort, true, 0, 0, "{\"dataSet\":[\"pos\"]}", "\"refresh\""),
         webLimits.pongTimeoutMs + webLimits.pingIntervalMs, nullptr},
        {"control WebSocket", probeOf(controlOptions.port, true, 0, 0, QByteArray(), QByteArray()),
         controlOptions.pongTimeoutMs + controlOptions.keepAliveMs, nullptr},
        {"results TCP", probeOf(Web::resultsPort, false, 0, 0, resultsSubscription, ":REFRESH\r\n"),
         webLimits.pongTimeoutMs + webLimits.pingIntervalMs, nullptr},
    };
    for (Listening &c : clients) {
        QVERIFY2(ListenerAttack::waitForListener(c.probe), c.name);
        c.peer = ListenerAttack::client(QStringLiteral("127.0.0.2"), c.probe);
        QVERIFY2(ListenerAttack::served(*c.peer, c.probe), c.name);
        c.peer->answerPingsFromNowOn();
    }
    QElapsedTimer clock;
    clock.start();
    auto passed = [&](const Listening &c) {
        // The results TCP listener pings nobody: its window counts from the subscription.
        const qint64 since = c.probe.webSocket ? c.peer->msSinceFirstPing() : clock.elapsed();
        return since > c.windowMs + 1000;
    };
    auto anyClosed = [&] {
        for (const Listening &c : clients) {
            if (c.peer->hasClosed())
                return true;
        }
        return false;
    };
    auto allPassed = [&] {
        for (const Listening &c : clients) {
            if (!passed(c))
                return false;
        }
        return true;
    };
    const bool settled = QTest::qWaitFor([&] { return anyClosed() || allPassed(); }, 180000);
    QVERIFY(settled);
    for (const Listening &c : clients) {
        QVERIFY2(c.peer->isOpen(), c.name);
        QVERIFY2(passed(c), qPrintable(QStringLiteral("%1: %2 ms since its first ping")
                                           .arg(QLatin1String(c.name))
                                           .arg(c.peer->msSinceFirstPing())));
        if (c.probe.webSocket)
            QVERIFY2(c.peer->pingsAnswered() >= 2, c.name);
    }
}

QTEST_MAIN(TestListenerCaps)
#include "tst_listenercaps.moc"
