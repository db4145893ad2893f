// The SMS-Timing link of the control server against a python3-websockets stand-in for the
// SMS-Timing server on 127.0.0.1: subscriptions, client key, link state, reconnection,
// watchdog and URL changes.
#include "controlserver.h"
#include "smstimingsettings.h"
#include "wspeer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// Outlives a single test or data row, so whoever installs captureLog clears it first.
QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;
// Qt message handler that keeps each message text and passes it on, so the normal test output is
// not lost. previousHandler must hold the handler returned by qInstallMessageHandler.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    capturedLog.append(msg);
    previousHandler(type, context, msg);
}

} // namespace

// Drives a real ControlServer against a WsPeer and judges it from two sides: the signals recorded
// in m_states and m_messages, and the events the peer reports. Both arrive through this thread's
// event loop, so a test has to wait with calls that process events, not with a plain sleep.
class TestSmsTimingLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row,
    // with init() and cleanup() around each row.
    void resourceIds_data();
    void resourceIds();
    void bcStart_oneSubscriptionPerResourceId_data();
    void bcStart_oneSubscriptionPerResourceId();
    void serverClose_reportsDisconnected_andResubscribesAfterFiveSeconds();
    void reconnect_reopensOnlyTheSocketThatIsDown();
    void noResourceIds_noConnectionAndNoState();
    void incoming_onlyJsonObjectsAreHandedOn();
    void watchdog_closesSilentLink_messagesKeepItOpen();
    void urlChange_closesWith1000_andUsesNewUrl();
    void unusableUrl_reportsDown_untilAGoodOneIsSet_data();
    void unusableUrl_reportsDown_untilAGoodOneIsSet();

    void init();
    void cleanup();

private:
    // Replaces m_server and starts it. The 5000 ms reconnect default is what the five-second test
    // measures; tests that only need a reconnection to happen pass something shorter.
    void startLink(const QList<int> &ids, const QString &url, int reconnectMs = 5000,
                   int watchdogMs = 120000, const QString &clientKey = QString());
    // Returns true only for a matching state reported after the call began; one that is already in
    // m_states does not count.
    bool waitForState(bool connected, int timeoutMs);
    QList<QJsonObject> bcStarts(const WsPeer &peer) const;

    std::unique_ptr<ControlServer> m_server;
    QList<QPair<qint64, bool>> m_states; // (ms since test start, connected)
    QList<QJsonObject> m_messages;
    // Restarted by init(). Times in m_states and times a test reads itself share this clock, so
    // they can be subtracted.
    QElapsedTimer m_clock;
};

void TestSmsTimingLink::init()
{
    m_states.clear();
    m_messages.clear();
    m_clock.start();
}

void TestSmsTimingLink::cleanup()
{
    // The server goes first, so it can emit nothing new while the leftovers are drained below.
    m_server.reset();
    // Signals queued before the server went away still arrive: not into the next test.
    QCoreApplication::processEvents();
}

void TestSmsTimingLink::startLink(const QList<int> &ids, const QString &url, int reconnectMs,
                                  int watchdogMs, const QString &clientKey)
{
    m_server.reset(new ControlServer);
    ControlServer::Options options;
    options.keepAliveMs = 60000;
    options.reconnectMs = reconnectMs;
    options.watchdogMs = watchdogMs;
    m_server->setOptions(options);
    m_server->setResourceIds(ids);
    // With an empty key the setter is not called and the server keeps the key it was constructed
    // with.
    if (!clientKey.isEmpty())
        m_server->setSmsTimingClientKey(clientKey);
    m_server->setSmsTimingSocketUrl(url);
    // Connected before start(), so the first state report cannot be missed. Using this as context
    // also ends the delivery with the test object.
    connect(m_server.get(), &ControlServer::smsTimingState, this, [this](const QJsonObject &o) {
        m_states.append({m_clock.elapsed(), o.value(QStringLiteral("connected")).toBool()});
        // The state object must hold exactly one key. A failed QCOMPARE returns from the lambda
        // only: the failure is recorded, but the test body runs on.
        QCOMPARE(o.keys(), QStringList{QStringLiteral("connected")});
    });
    connect(m_server.get(), &ControlServer::smsTimingControlMessage, this,
            [this](const QJsonObject &o) { m_messages.append(o); });
    m_server->start();
}

bool TestSmsTimingLink::waitForState(bool connected, int timeoutMs)
{
    // Remembers where new entries begin. If m_states already holds 3 entries, only index 3 and up
    // can satisfy the wait.
    const int from = m_states.size();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // Looks at all entries since the call, not just the latest, so a state that flips back
        // within one 10 ms pause is still noticed.
        for (int i = from; i < m_states.size(); ++i) {
            if (m_states.at(i).second == connected)
                return true;
        }
        QTest::qWait(10);
    }
    return false;
}

// Picks the subscription requests out of the peer's received texts, across all connections and in
// order of arrival. Text that is not a JSON object parses to an empty object, has no $type and
// drops out.
QList<QJsonObject> TestSmsTimingLink::bcStarts(const WsPeer &peer) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : peer.events(QStringLiteral("msg"))) {
        const QJsonObject o = QJsonDocument::fromJson(e.value("text").toString().toUtf8()).object();
        if (o.value(QStringLiteral("$type")).toString() == QLatin1String("BcStart"))
            out.append(o);
    }
    return out;
}

void TestSmsTimingLink::resourceIds_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QList<int>>("ids");
    // Empty and non-numeric parts are skipped without ending the parse, and the order of the rest
    // is kept.
    QTest::newRow("mixed") << "12,abc,,7" << QList<int>{12, 7};
    QTest::newRow("empty") << "" << QList<int>{};
    QTest::newRow("one") << "3" << QList<int>{3};
    // 1.5 is not cut down to 1; a part that is not a whole number is dropped.
    QTest::newRow("no numbers") << "a,b,1.5" << QList<int>{};
    QTest::newRow("negative kept") << "-4,5" << QList<int>{-4, 5};
}

void TestSmsTimingLink::resourceIds()
{
    QFETCH(QString, setting);
    QFETCH(QList<int>, ids);
    QCOMPARE(SmsTimingSettings::parseResourceIds(setting), ids);
}

void TestSmsTimingLink::bcStart_oneSubscriptionPerResourceId_data()
{
    QTest::addColumn<QString>("storedKey"); // empty: not in the store
    QTest::addColumn<QString>("expectedKey");
    QTest::newRow("default client key") << QString() << QStringLiteral("lapvanet");
    QTest::newRow("client key from the store") << QStringLiteral("qzxwvuts") << QStringLiteral("qzxwvuts");
}

void TestSmsTimingLink::bcStart_oneSubscriptionPerResourceId()
{
    QFETCH(QString, storedKey);
    QFETCH(QString, expectedKey);

    WsPeer peer;
    QVERIFY(peer.start());
    const int port = peer.listen("sms");
    QVERIFY(port > 0);

    // The plug-in's store as an operator leaves it.
    {
        // The inner scope destroys this object before the store is read back, and QSettings writes
        // pending changes out on destruction.
        QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin"));
        // Drops what an earlier row or run stored. A leftover client key would otherwise defeat
        // the row that expects the default.
        store.clear();
        store.setValue(QLatin1String(SmsTimingSettings::ResourceIdKey), QStringLiteral("12,abc,,7"));
        store.setValue(QLatin1String(SmsTimingSettings::UrlKey), QStringLiteral("ws://127.0.0.1:%1").arg(port));
        if (!storedKey.isEmpty())
            store.setValue(QLatin1String(SmsTimingSettings::ClientKeyKey), storedKey);
    }
    QSettings store(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin"));
    const SmsTimingSettings settings = SmsTimingSettings::read(store);
    QCOMPARE(settings.resourceIds, (QList<int>{12, 7}));

    capturedLog.clear();
    // Installed before the server starts and restored only after it is destroyed, so messages from
    // connecting, subscribing and shutting down all go through the key check below.
    previousHandler = qInstallMessageHandler(captureLog);
    startLink(settings.resourceIds, settings.url, 5000, 120000, settings.clientKey);
    QVERIFY(waitForState(true, 5000));
    // The predicate ignores the event it is given and recounts the whole history, so the wait ends
    // as soon as both subscriptions are in, whichever connection delivers last.
    QVERIFY(!peer.waitFor([&](const QJsonObject &) { return bcStarts(peer).size() == 2; }, 5000).isEmpty());
    // Leaves time for a surplus subscription to show up before the exact counts are compared.
    QTest::qWait(300);
    m_server.reset();
    qInstallMessageHandler(previousHandler);

    const QList<QJsonObject> subs = bcStarts(peer);
    QCOMPARE(subs.size(), 2);
    // One connection per resource id, not two subscriptions sharing a socket.
    QCOMPARE(peer.events("accepted").size(), 2);
    // A set, because the two connections may subscribe in either order.
    QSet<int> resourceIds;
    for (const QJsonObject &o : subs) {
        resourceIds.insert(o.value("ResourceId").toInt());
        // The id has to travel as a JSON number; toInt() alone would turn a string into 0 without
        // saying why.
        QVERIFY(o.value("ResourceId").isDouble());
        QCOMPARE(o.value("ClientKey").toString(), expectedKey);
        // The flags travel as strings. A JSON boolean would make toString() return an empty string
        // and fail here.
        QCOMPARE(o.value("Timing").toString(), QStringLiteral("true"));
        QCOMPARE(o.value("Notifications").toString(), QStringLiteral("true"));
        QCOMPARE(o.value("Positioning").toString(), QStringLiteral("false"));
        QCOMPARE(o.value("Resend").toString(), QStringLiteral("true"));
        QCOMPARE(o.value("Security").toString(), QStringLiteral("THIRD PARTY TV"));
        // The seven fields checked above, ResourceId and the six strings, plus $type, which
        // bcStarts() has already matched: nothing else may be sent.
        QCOMPARE(o.size(), 8);
    }
    QCOMPARE(resourceIds, (QSet<int>{12, 7}));
    // The key is a secret of the subscription: it never reaches a log.
    for (const QString &line : qAsConst(capturedLog))
        QVERIFY2(!line.contains(expectedKey), qPrintable(line));
    // Closed normally at shutdown.
    QVERIFY(!peer.waitForEvent("closed", "sms#1", 3000).isEmpty());
    QCOMPARE(peer.events("closed", "sms#1").constFirst().value("code").toInt(), 1000);
}

void TestSmsTimingLink::serverClose_reportsDisconnected_andResubscribesAfterFiveSeconds()
{
    WsPeer peer;
    QVERIFY(peer.start());
    const int port = peer.listen("sms");
    startLink({5}, QStringLiteral("ws://127.0.0.1:%1").arg(port));
    QVERIFY(waitForState(true, 5000));
    QVERIFY(!peer.waitFor([&](const QJsonObject &) { return bcStarts(peer).size() == 1; }, 5000).isEmpty());

    // Read before the close command is sent, so the measured delays include the trip through the
    // peer.
    const qint64 closedAt = m_clock.elapsed();
    peer.send(QJsonObject{{"cmd", "close"}, {"conn", "sms#1"}, {"code", 1000}});
    QVERIFY(waitForState(false, 2000));
    QVERIFY(m_states.constLast().first - closedAt < 1000);

    QVERIFY(waitForState(true, 8000));
    const qint64 reconnectedAfter = m_states.constLast().first - closedAt;
    // The lower bound shows that the server waits instead of reconnecting at once; the upper one
    // leaves 1.5 s over the 5000 ms interval for noticing the close and for the new handshake. A
    // reconnection after 5100 ms passes, one after 200 ms fails.
    QVERIFY2(reconnectedAfter > 4500 && reconnectedAfter < 6500, QByteArray::number(reconnectedAfter));
    QVERIFY(!peer.waitFor([&](const QJsonObject &) { return bcStarts(peer).size() == 2; }, 3000).isEmpty());
    QCOMPARE(bcStarts(peer).constLast().value("ResourceId").toInt(), 5);
    QCOMPARE(peer.events("accepted").size(), 2);
}

void TestSmsTimingLink::reconnect_reopensOnlyTheSocketThatIsDown()
{
    WsPeer peer;
    QVERIFY(peer.start());
    const int port = peer.listen("sms");
    startLink({1, 2}, QStringLiteral("ws://127.0.0.1:%1").arg(port), 500);
    QVERIFY(!peer.waitFor([&](const QJsonObject &) { return bcStarts(peer).size() == 2; }, 5000).isEmpty());
    // Lets pending state reports arrive, so that statesBefore below marks a settled link.
    QTest::qWait(200);

    // Which accepted connection subscribed to resource 1?
    QString conn1, conn2;
    for (const QJsonObject &e : peer.events("msg")) {
        const QJsonObject o = QJsonDocument::fromJson(e.value("text").toString().toUtf8()).object();
        (o.value("ResourceId").toInt() == 1 ? conn1 : conn2) = e.value("conn").toString();
    }
    const int statesBefore = m_states.size();
    peer.send(QJsonObject{{"cmd", "close"}, {"conn", conn1}, {"code", 1000}});
    // The peer numbers connections per listener in order of acceptance. The first two took sms#1
    // and sms#2, so the replacement is sms#3.
    QVERIFY(!peer.waitForEvent("accepted", "sms#3", 5000).isEmpty());
    QVERIFY(!peer.waitFor([&](const QJsonObject &) { return bcStarts(peer).size() == 3; }, 3000).isEmpty());
    QTest::qWait(1500); // room for a needless second round

    // The newest subscription must be for resource 1, whose socket was closed, and not a repeat
    // for resource 2.
    QCOMPARE(bcStarts(peer).constLast().value("ResourceId").toInt(), 1);
    QCOMPARE(peer.events("accepted").size(), 3);
    QVERIFY(peer.events("closed", conn2).isEmpty());
    // The link stayed up through it: the other subscription was connected all along.
    for (int i = statesBefore; i < m_states.size(); ++i)
        QVERIFY(m_states.at(i).second);
}

void TestSmsTimingLink::noResourceIds_noConnectionAndNoState()
{
    WsPeer peer;
    QVERIFY(peer.start());
    const int port = peer.listen("sms");
    startLink({}, QStringLiteral("ws://127.0.0.1:%1").arg(port), 300);
    // Longer than two reconnect intervals of 300 ms, so a retry timer running without any ids
    // would have shown itself.
    QTest::qWait(800);
    // The added slash makes this a different string from the starting URL, so the call is a real
    // change and still must not open a connection. It is queued and runs during the wait below.
    QMetaObject::invokeMethod(m_server.get(), "setSmsTimingSocketUrl", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    QTest::qWait(800);
    QVERIFY(peer.events("accepted").isEmpty());
    QVERIFY(m_states.isEmpty());
}

void TestSmsTimingLink::incoming_onlyJsonObjectsAreHandedOn()
{
    WsPeer peer;
    QVERIFY(peer.start());
    const int port = peer.listen("sms");
    startLink({9}, QStringLiteral("ws://127.0.0.1:%1").arg(port));
    QVERIFY(!peer.waitForEvent("msg", "sms#1", 5000).isEmpty());

    // Objects and rejected texts alternate, so a rejected one must not stop later ones from being
    // handed on. Of the five, only the RaceStart and Other texts are objects.
    for (const char *text : {"[1,2,3]", "not json at all", "{\"$type\":\"RaceStart\",\"RaceId\":3}",
                             "\"just a string\"", "{\"$type\":\"Other\"}"})
        peer.send(QJsonObject{{"cmd", "send"}, {"conn", "sms#1"}, {"text", text}});
    QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 2, 5000);
    // The count of 2 could still be passed by a late extra message; this pause gives it time to
    // arrive before the second comparison.
    QTest::qWait(200);
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.at(0).value("$type").toString(), QStringLiteral("RaceStart"));
    QCOMPARE(m_messages.at(0).value("RaceId").toInt(), 3);
    QCOMPARE(m_messages.at(1).value("$type").toString(), QStringLiteral("Other"));
}

void TestSmsTimingLink::watchdog_closesSilentLink_messagesKeepItOpen()
{
    WsPeer peer;
    QVERIFY(peer.start());
    const int port = peer.listen("sms");
    startLink({4}, QStringLiteral("ws://127.0.0.1:%1").arg(port), 300, 1200);
    QVERIFY(!peer.waitForEvent("msg", "sms#1", 5000).isEmpty());

    // Objects every 400 ms keep the connection; arrays do not count as traffic.
    for (int i = 0; i < 6; ++i) {
        peer.send(QJsonObject{{"cmd", "send"}, {"conn", "sms#1"}, {"text", "{\"$type\":\"Ping\"}"}});
        QTest::qWait(400);
    }
    QVERIFY(peer.events("closed", "sms#1").isEmpty());
    // Four arrays over 1600 ms exceed the 1200 ms limit. If arrays counted as traffic, the link
    // would still be open after this loop.
    for (int i = 0; i < 4; ++i) {
        peer.send(QJsonObject{{"cmd", "send"}, {"conn", "sms#1"}, {"text", "[]"}});
        QTest::qWait(400);
    }
    const QJsonObject closed = peer.waitForEvent("closed", "sms#1", 3000);
    QVERIFY(!closed.isEmpty());
    QCOMPARE(closed.value("code").toInt(), 1000);
    // A close by the watchdog is followed by the normal reconnection, here after 300 ms, with a
    // new subscription.
    QVERIFY(!peer.waitFor([&](const QJsonObject &) { return bcStarts(peer).size() == 2; }, 3000).isEmpty());
}

void TestSmsTimingLink::urlChange_closesWith1000_andUsesNewUrl()
{
    WsPeer peer;
    QVERIFY(peer.start());
    // Two listeners on one peer: the id given here becomes the prefix of the connection names,
    // which tells the old server from the new.
    const int oldPort = peer.listen("old");
    const int newPort = peer.listen("new");
    startLink({6}, QStringLiteral("ws://127.0.0.1:%1").arg(oldPort), 500);
    QVERIFY(!peer.waitForEvent("msg", "old#1", 5000).isEmpty());

    QMetaObject::invokeMethod(m_server.get(), "setSmsTimingSocketUrl", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("ws://127.0.0.1:%1").arg(newPort)));
    const QJsonObject closed = peer.waitForEvent("closed", "old#1", 3000);
    QVERIFY(!closed.isEmpty());
    QCOMPARE(closed.value("code").toInt(), 1000);
    QVERIFY(!peer.waitForEvent("msg", "new#1", 3000).isEmpty());
    QCOMPARE(QJsonDocument::fromJson(peer.events("msg", "new#1").constFirst().value("text").toString().toUtf8())
                 .object().value("ResourceId").toInt(), 6);
    // The connected report may already have come in while the peer events above were awaited.
    // waitForState() then sees nothing new and times out, and the last recorded state decides.
    QVERIFY(waitForState(true, 2000) || m_states.constLast().second);
    // The reconnect timer must not bring the old address back after the switch.
    QCOMPARE(peer.events("accepted", "old#2").size(), 0);
}

void TestSmsTimingLink::unusableUrl_reportsDown_untilAGoodOneIsSet_data()
{
    QTest::addColumn<QString>("url");
    // The first two rows cannot be used as WebSocket addresses at all; the third is well formed,
    // but the connection attempt fails.
    QTest::newRow("other scheme") << "http://127.0.0.1:1/";
    QTest::newRow("not a URL") << "::: nothing";
    QTest::newRow("nobody listening") << "ws://127.0.0.1:1";
}

void TestSmsTimingLink::unusableUrl_reportsDown_untilAGoodOneIsSet()
{
    QFETCH(QString, url);
    WsPeer peer;
    QVERIFY(peer.start());
    const int port = peer.listen("sms");
    startLink({2}, url, 200);
    QVERIFY(waitForState(false, 3000));
    // Each call counts only new entries, so this needs a second report of false, not the one
    // already seen.
    QVERIFY(waitForState(false, 3000)); // and again after each retry
    QMetaObject::invokeMethod(m_server.get(), "setSmsTimingSocketUrl", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    QVERIFY(waitForState(true, 3000));
    QVERIFY(!peer.waitForEvent("msg", "sms#1", 3000).isEmpty());
}

// Provides a QCoreApplication, and so the event loop these tests depend on, without needing a
// display.
QTEST_GUILESS_MAIN(TestSmsTimingLink)
#include "tst_smstiminglink.moc"
