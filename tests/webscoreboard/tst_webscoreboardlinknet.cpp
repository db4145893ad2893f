// Local link clients from another host on the track's network (a second namespace over a
// veth pair): their requests count only from allowed sources; the live feed goes to all.
#include "linkfixture.h"
#include "testsupport.h"

#include <QSettings>
#include <QtTest>

using WebFixture::compact;

// One client connects from this machine and one from the other namespace. Each row sets which
// sources may send requests, and the test then checks what reaches the desk and what reaches the
// remote client.
class TestWebScoreboardLinkNet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void requests_fromSources_data();
    void requests_fromSources();

private:
    QString otherHost;
};

void TestWebScoreboardLinkNet::initTestCase()
{
    // A failure here stops the whole run, so the tests below can count on both namespaces and
    // their addresses.
    QVERIFY2(TestSupport::inTrackNamespaces(), "run under decoder-net.sh");
    otherHost = qEnvironmentVariable("LAPVANE_DECODER_SIM_NETNS");
}

// Runs after each row, failed or not, so a source list never leaks into the next row or stays in
// the user's settings.
void TestWebScoreboardLinkNet::cleanup()
{
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("webscoreboard_plugin")).remove(QStringLiteral("localLinkAllowedSources"));
}

void TestWebScoreboardLinkNet::requests_fromSources_data()
{
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("remoteAccepted");
    // An empty list means the setting is not written at all, which leaves the link on its default.
    QTest::newRow("default: loopback and own subnets") << QStringList() << true;
    QTest::newRow("loopback only") << QStringList{QStringLiteral("127.0.0.0/8")} << false;
    QTest::newRow("that host named") << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("192.168.66.1")} << true;
}

void TestWebScoreboardLinkNet::requests_fromSources()
{
    QFETCH(QStringList, allowed);
    QFETCH(bool, remoteAccepted);
    // Must be written before the link is created below, so that the link finds it when it reads
    // its settings.
    if (!allowed.isEmpty())
        QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("webscoreboard_plugin")).setValue(QStringLiteral("localLinkAllowedSources"), allowed);
    WebFixture::captureWarnings();
    LinkFixture link;

    auto local = link.connectClient();
    auto remote = link.connectClient(otherHost, QStringLiteral("192.168.66.2"));
    // The opening is sent to the remote client in every row; the source list limits requests, not
    // viewing.
    QCOMPARE(messageCount(*remote), 3);
    const QJsonObject remoteRequest{{QStringLiteral("request"), QStringLiteral("run_queue")},
                                    {QStringLiteral("linkGuid"), guidOf(*remote)}, {QStringLiteral("linkKind"), QStringLiteral("cashier")}};
    const QJsonObject localRequest{{QStringLiteral("request"), QStringLiteral("run_queue")}, {QStringLiteral("linkGuid"), guidOf(*local)}};
    // The remote request goes first and is settled before the local one is sent. Once the local
    // one is on the bus, the remote one is either there before it or was ignored, and no fixed
    // wait is needed.
    remote->send(compact(remoteRequest));
    QVERIFY(!remote->waitEvent(QStringLiteral("sent")).isEmpty());
    QVERIFY(link.settle());
    local->send(compact(localRequest));
    QVERIFY(!local->waitEvent(QStringLiteral("sent")).isEmpty());
    // Each request carries the address it came from, for the desk to slow down a guessing host.
    QJsonObject localRelayed = localRequest;
    localRelayed.insert(QStringLiteral("linkAddress"), QStringLiteral("127.0.0.1"));
    QJsonObject remoteRelayed = remoteRequest;
    remoteRelayed.insert(QStringLiteral("linkAddress"), QStringLiteral("192.168.66.1"));
    QTRY_VERIFY(!link.bus().bus.isEmpty() && link.bus().bus.last().second == localRelayed);

    QList<QJsonObject> requests;
    for (const auto &event : link.bus().bus) {
        QCOMPARE(event.first, QStringLiteral("local_request"));
        requests << event.second;
    }
    if (remoteAccepted) {
        QCOMPARE(requests, QList<QJsonObject>({remoteRelayed, localRelayed}));
    } else {
        QCOMPARE(requests, QList<QJsonObject>({localRelayed}));
        QVERIFY(WebFixture::waitForWarning(QStringLiteral("192.168.66.1 ignored: source not allowed")));
    }

    // The live feed reaches the other host either way; a kind notice only when its kind was taken.
    link.command({{QStringLiteral("command"), QStringLiteral("clear")}});
    link.command({{QStringLiteral("local_request_answer"), QJsonObject{{QStringLiteral("linkKind"), QStringLiteral("cashier")}}}});
    link.command({{QStringLiteral("local_request_answer"), QJsonObject{{QStringLiteral("end"), true}}}});
    // The three opening messages, the clear and the end answer make 5. The cashier notice is the
    // sixth, because an ignored request does not set the kind either.
    QVERIFY(waitMessages(*remote, remoteAccepted ? 6 : 5));
    QVERIFY(link.settle());
    const QList<QJsonObject> after = messagesOf(*remote, 3);
    QCOMPARE(compact(after.at(0)), QStringLiteral(R"({"command":"clear"})"));
    QCOMPARE(after.size(), remoteAccepted ? 3 : 2);
}

QTEST_GUILESS_MAIN(TestWebScoreboardLinkNet)
#include "tst_webscoreboardlinknet.moc"
