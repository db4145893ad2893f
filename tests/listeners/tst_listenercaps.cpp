// Every listener under one address's abuse: one address fills every place it can, and another
// address is still served; a handshake that never completes is closed, a client that only
// listens stays. Peers are raw TCP connections from 127.0.0.1 and 127.0.0.2, and from other
// hosts of the track's network (decoder-net.sh's second namespace, 192.168.66.11 to .15):
// when four hosts fill a listener, the machine's own clients are still served, and on the
// local link a cashier from a fifth host gets in, logs in and stays.
#include "controlserver.h"
#include "guardedwebsocketserver.h"
#include "lapvanewebscoreboardplugin.h"
#include "listenerattack.h"
#include "rmonitortcpserver.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QTimer>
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

using ListenerAttack::Host;
using ListenerAttack::trackHost;

ListenerProbe linkProbe()
{
    return probeOf(ServerScoreboard::defaultLocalPort, true, ServerScoreboard::maxLocalClients,
                   ServerScoreboard::maxLocalClientsPerAddress, QByteArray(), "\"command\":\"clear\"");
}

const QString cashierCode = QStringLiteral("2468");

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The link id the local link names in its first message to a client.
QString linkGuidOf(const RawPeer &peer)
{
    static const QRegularExpression guid(QStringLiteral("\"guid\":\"(\\{[0-9a-f-]+\\})\""));
    return guid.match(QString::fromLatin1(peer.received())).captured(1);
}

// The gate's lines on giving way, written on the link's own thread.
QMutex gaveWayMutex;
QStringList gaveWayLines;
QtMessageHandler earlierHandler = nullptr;

// Every line of the link's server, for a count of what a flood writes.
QStringList serverLines;

void collectGaveWay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("places taken: closed"))) {
        QMutexLocker lock(&gaveWayMutex);
        gaveWayLines.append(message);
    }
    if (message.startsWith(QLatin1String("local WS server:"))) {
        QMutexLocker lock(&gaveWayMutex);
        serverLines.append(message);
    }
    earlierHandler(type, context, message);
}

} // namespace

// The ticket desk as the local link sees it: a cashier_login with the right code is answered ok
// to the connection that sent it, every other request is answered to its sender.
class DeskStandIn : public QObject
{
    Q_OBJECT
public:
    explicit DeskStandIn(VexoPluginInterface *web) : web(web)
    {
        connect(web, &VexoPluginInterface::pluginSignal, this, &DeskStandIn::take);
    }
    int logins = 0;

private Q_SLOTS:
    void take(QString module, QString event, QJsonObject payload)
    {
        Q_UNUSED(module)
        if (event != QLatin1String("local_request"))
            return;
        const QString request = payload.value(QStringLiteral("request")).toString();
        QJsonObject answer{{QStringLiteral("linkGuid"), payload.value(QStringLiteral("linkGuid"))}};
        if (request == QLatin1String("cashier_login")) {
            const bool ok = payload.value(QStringLiteral("requestData")).toObject().value(QStringLiteral("authCode"))
                            == cashierCode;
            logins += ok ? 1 : 0;
            answer.insert(QStringLiteral("code"), QStringLiteral("cashier_login"));
            answer.insert(QStringLiteral("loginStatus"), ok ? QStringLiteral("ok") : QStringLiteral("fail"));
        } else {
            answer.insert(QStringLiteral("answerTo"), request);
        }
        QMetaObject::invokeMethod(web, "pluginSlot", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("ticket_plugin")),
                                  Q_ARG(QString, QStringLiteral("local_request_answer")), Q_ARG(QJsonObject, answer));
    }

private:
    VexoPluginInterface *web;
};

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
    void fullFromFourHosts_machineOwnClientsServedAtOnce_data();
    void fullFromFourHosts_machineOwnClientsServedAtOnce();
    void localLink_cashierFromFifthHostLogsIn_whileIdleConnectionsReopen();
    void localLink_loggedInCashierNeverGivesWay();
    void localLink_cashierFromFifthHostLogsIn_pastUnfinishedUpgrades();

    void initTestCase();
    void cleanup();

private:
    void addRows();
    void start(const QString &listener);
    bool startLinkAndDesk();
    std::unique_ptr<RawPeer> linkClient(const Host &from);
    // A link client from `from` that tries again until it is served (the places of a full link
    // are given only once they are past their grace).
    std::unique_ptr<RawPeer> linkClientWhenRoom(const Host &from);
    bool logIn(RawPeer &cashier, const QString &code = cashierCode);
    bool answered(RawPeer &client, const QString &request);

    std::unique_ptr<LapvaneWebScoreboardPlugin> web;
    std::unique_ptr<RMonitorTCPServer> rmonitor;
    std::unique_ptr<ControlServer> control;
    std::unique_ptr<DeskStandIn> desk;
};

// The other hosts' addresses are the track network's: the whole program runs in decoder-net.sh's
// namespaces, or not at all.
void TestListenerCaps::initTestCase()
{
    QVERIFY2(TestSupport::inTrackNamespaces(), "run under decoder-net.sh");
}

void TestListenerCaps::cleanup()
{
    desk.reset();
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
    QTest::newRow("local link") << "web" << linkProbe();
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

// The local link with the desk stand-in answering its requests.
bool TestListenerCaps::startLinkAndDesk()
{
    start(QStringLiteral("web"));
    desk.reset(new DeskStandIn(web.get()));
    return ListenerAttack::waitForListener(linkProbe());
}

// A local link client that has its opening messages and answers pings from now on.
std::unique_ptr<RawPeer> TestListenerCaps::linkClient(const Host &from)
{
    std::unique_ptr<RawPeer> peer = ListenerAttack::client(from, linkProbe());
    peer->answerPingsFromNowOn();
    return peer;
}

std::unique_ptr<RawPeer> TestListenerCaps::linkClientWhenRoom(const Host &from)
{
    std::unique_ptr<RawPeer> peer;
    (void)QTest::qWaitFor([&] {
        peer = linkClient(from);
        return ListenerAttack::served(*peer, linkProbe()) && peer->isOpen();
    }, 30000);
    return peer;
}

bool TestListenerCaps::logIn(RawPeer &cashier, const QString &code)
{
    const QString guid = linkGuidOf(cashier);
    if (guid.isEmpty() || !cashier.isOpen())
        return false;
    cashier.sendText(compactJson({{QStringLiteral("request"), QStringLiteral("cashier_login")},
                                  {QStringLiteral("linkGuid"), guid},
                                  {QStringLiteral("requestData"), QJsonObject{{QStringLiteral("authCode"), code}}}}));
    const QByteArray ok("\"loginStatus\":\"ok\"");
    // Either way the answer decides: a closed connection is no login.
    (void)QTest::qWaitFor([&] { return cashier.received().contains(ok) || cashier.hasClosed(); }, 20000);
    return cashier.received().contains(ok);
}

// The desk's answer to one more request reaches the client.
bool TestListenerCaps::answered(RawPeer &client, const QString &request)
{
    const QByteArray marker = "\"answerTo\":\"" + request.toUtf8() + '"';
    const int before = client.received().count(marker);
    client.sendText(compactJson({{QStringLiteral("request"), request}, {QStringLiteral("linkGuid"), linkGuidOf(client)}}));
    return QTest::qWaitFor([&] { return client.received().count(marker) > before || client.hasClosed(); }, 20000)
           && client.received().count(marker) > before;
}

void TestListenerCaps::fullFromFourHosts_machineOwnClientsServedAtOnce_data()
{
    addRows();
}

// Four other hosts fill the listener; the machine's own clients are served at once, up to
// their share (ListenerAttack::fillFromFourHosts_serveMachineOwn).
void TestListenerCaps::fullFromFourHosts_machineOwnClientsServedAtOnce()
{
    QFETCH(QString, listener);
    QFETCH(ListenerProbe, probe);
    start(listener);
    QVERIFY(ListenerAttack::waitForListener(probe));
    const QString problem = ListenerAttack::fillFromFourHosts_serveMachineOwn(probe);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Four hosts fill the local link with idle connections (answering pings) and open a new one
// whenever one of theirs is closed, as fast as they can. A cashier's app from a fifth host gets
// in once they are past their grace and logs in: the connection held longest gives way, properly
// closed. The hosts' new connections then take the places of their own oldest ones, never the
// cashier's, who stays and is answered.
void TestListenerCaps::localLink_cashierFromFifthHostLogsIn_whileIdleConnectionsReopen()
{
    QVERIFY(startLinkAndDesk());
    const ListenerProbe probe = linkProbe();

    std::vector<ListenerAttack::Peers> first(4);
    std::vector<ListenerAttack::Peers> again(4);
    for (int h = 0; h < 4; ++h) {
        for (int i = 0; i < probe.maxPerAddress; ++i) {
            first[h].push_back(linkClient(trackHost(h)));
            QVERIFY(ListenerAttack::served(*first[h].back(), probe));
        }
    }
    int reopened = 0;
    QTimer attack;
    connect(&attack, &QTimer::timeout, this, [&] {
        for (int h = 0; h < 4; ++h) {
            ListenerAttack::Peers &mine = again[h];
            mine.erase(std::remove_if(mine.begin(), mine.end(), [](const auto &p) { return p->hasClosed(); }),
                       mine.end());
            int holding = int(mine.size());
            for (const auto &p : first[h])
                holding += p->hasClosed() ? 0 : 1;
            for (; holding < probe.maxPerAddress; ++holding) {
                const Host host = trackHost(h);
                auto *peer = new RawPeer(host.address, probe.port, host.server(), host.netns);
                connect(&peer->socket, &QTcpSocket::connected, peer, [peer, &probe] { peer->sendUpgrade(probe.port); });
                peer->answerPingsFromNowOn();
                mine.emplace_back(peer);
                ++reopened;
            }
        }
    });
    {
        QMutexLocker lock(&gaveWayMutex);
        serverLines.clear();
    }
    earlierHandler = qInstallMessageHandler(collectGaveWay);
    attack.start(5);

    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<RawPeer> cashier = linkClientWhenRoom(trackHost(4));
    QVERIFY2(ListenerAttack::served(*cashier, probe), cashier->received().left(200).constData());
    QVERIFY(logIn(*cashier));
    const qint64 loginMs = clock.elapsed();
    qInfo("the cashier logged in %lld ms after the link was full", loginMs);
    QVERIFY2(loginMs < 15000, qPrintable(QString::number(loginMs)));

    // The hosts keep trying for a good while.
    const int reopenedAtLogin = reopened;
    QVERIFY(QTest::qWaitFor([&] { return reopened >= reopenedAtLogin + 400 || cashier->hasClosed(); }, 60000));
    attack.stop();
    qInstallMessageHandler(earlierHandler);
    {
        // Hundreds refused and closed for room: a summary line or two a minute for each kind.
        QMutexLocker lock(&gaveWayMutex);
        const int minutes = int(clock.elapsed() / 60000) + 1;
        qInfo("%d connections reopened, %d lines of the server", reopened, int(serverLines.size()));
        const QStringList lines = serverLines;
        serverLines.clear();
        gaveWayLines.clear();
        QVERIFY2(lines.size() <= 4 * (minutes + 1), qPrintable(lines.join('\n')));
    }
    QVERIFY(cashier->isOpen());
    QVERIFY(answered(*cashier, QStringLiteral("cash_data")));
    QCOMPARE(desk->logins, 1);

    // The first connection held its place longest; it was told why (close code 1013).
    const QByteArray reason("room for another client");
    const QByteArray closeFrame = QByteArray("\x88", 1) + char(2 + reason.size()) + QByteArray("\x03\xf5", 2) + reason;
    QVERIFY(first[0][0]->hasClosed());
    QVERIFY2(first[0][0]->received().endsWith(closeFrame), first[0][0]->received().right(40).toHex().constData());
}

// A cashier logs in first, then idle connections fill the link: the cashier's host takes the
// rest of its share, three more hosts theirs, so the cashier's connection is the one held
// longest by a host holding the most places. A fifth host's clients then take places one after
// another: the cashier's host gives way, but never the cashier's connection.
void TestListenerCaps::localLink_loggedInCashierNeverGivesWay()
{
    QVERIFY(startLinkAndDesk());
    const ListenerProbe probe = linkProbe();

    const std::unique_ptr<RawPeer> cashier = linkClient(trackHost(0));
    QVERIFY(logIn(*cashier));
    ListenerAttack::Peers sameHost;
    for (int i = 1; i < probe.maxPerAddress; ++i)
        sameHost.push_back(linkClient(trackHost(0)));
    ListenerAttack::Peers others;
    for (int h = 1; h < 4; ++h) {
        for (auto &peer : ListenerAttack::flood(trackHost(h), probe, probe.maxPerAddress)) {
            peer->answerPingsFromNowOn();
            others.push_back(std::move(peer));
        }
    }
    QCOMPARE(1 + ListenerAttack::openCount(sameHost) + ListenerAttack::openCount(others), probe.maxClients);

    ListenerAttack::Peers fifth;
    fifth.push_back(linkClientWhenRoom(trackHost(4)));
    for (int i = 1; i < probe.maxPerAddress; ++i) {
        fifth.push_back(linkClient(trackHost(4)));
        QVERIFY(cashier->isOpen());
    }
    QVERIFY(ListenerAttack::openCount(fifth) > 1);
    QVERIFY(ListenerAttack::openCount(sameHost) < probe.maxPerAddress - 1);
    QVERIFY(answered(*cashier, QStringLiteral("cash_data")));
    QVERIFY(cashier->isOpen());
}

// Four hosts fill the local link with connections that never finish their upgrade (each held
// up to the 10 s time-out); a cashier's app from a fifth host still gets in once they are past
// their grace, well before that time-out, the first of them cut off for it, and logs in.
void TestListenerCaps::localLink_cashierFromFifthHostLogsIn_pastUnfinishedUpgrades()
{
    QVERIFY(startLinkAndDesk());
    ListenerProbe tcpOnly = linkProbe();
    tcpOnly.webSocket = false;
    tcpOnly.expected.clear();
    ListenerAttack::Peers mute;
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    for (int h = 0; h < 4; ++h) {
        for (auto &peer : ListenerAttack::flood(trackHost(h), tcpOnly, tcpOnly.maxPerAddress))
            mute.push_back(std::move(peer));
    }
    QCOMPARE(ListenerAttack::openCount(mute), tcpOnly.maxClients);

    earlierHandler = qInstallMessageHandler(collectGaveWay);
    const std::unique_ptr<RawPeer> cashier = linkClientWhenRoom(trackHost(4));
    const bool loggedIn = logIn(*cashier);
    qInstallMessageHandler(earlierHandler);
    QVERIFY(loggedIn);
    // Cut off for the cashier after the grace, before the upgrade's time-out could do it.
    const int cutOffWithinMs = GuardedWebSocketServer::Limits().handshakeTimeoutMs - 1500;
    QTRY_VERIFY_WITH_TIMEOUT(mute.front()->hasClosed() || sinceFirst.elapsed() > cutOffWithinMs, 20000);
    QVERIFY2(mute.front()->hasClosed(), qPrintable(QString::number(sinceFirst.elapsed())));
    QVERIFY(mute.front()->received().isEmpty());
    QMutexLocker lock(&gaveWayMutex);
    const QStringList lines = gaveWayLines;
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QLatin1String("closed 1 from 192.168.66.11")), qPrintable(lines.first()));
}

QTEST_MAIN(TestListenerCaps)
#include "tst_listenercaps.moc"
