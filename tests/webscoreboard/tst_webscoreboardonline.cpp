// The online results link against a fake results server (python3 websockets over TLS with a
// certificate made by openssl), and the run parameters and results in the mirror.
#include "onlinefixture.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using WebFixture::compact;
using WebFixture::parse;

namespace {

// Looked for in what the server receives, where it must be, and in the log, where it must not.
const QString secretToken = QString::fromLatin1(OnlineFixture::token);

// Each call opens the store for one statement. Returning it by value needs C++17, as QSettings
// cannot be copied.
QSettings store()
{
    return QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("webscoreboard_plugin"));
}

// Three laps with the best one last and without sectors, so values taken from laps and from
// sectors have different amounts of data behind them.
QJsonObject resultRow21()
{
    return parse(QStringLiteral(
        R"({"competitorId":21,"num":"14","name":"Сокол - Петров","racePos":3,"state":5,"bestLapTime":60000,)"
        R"("bestSectors":{"S1":19900,"S2":20000,"S3":20100},"lapsList":[{"lapTime":61200,"sectors":[20100,20500,20600]},)"
        R"({"lapTime":60900,"sectors":[20000,20700,20200]},{"lapTime":60000}]})"));
}

// Picks the run parameters: numeric keys from 100 to 299, and 500 and 501. "201" is kept, while
// "300", "token" and "results" are not. The order is that of keys(), which is sorted.
QStringList runKeys(const QJsonObject &message)
{
    QStringList keys;
    for (const QString &k : message.keys()) {
        bool ok = false;
        const int id = k.toInt(&ok);
        if (ok && ((id >= 100 && id < 300) || id == 500 || id == 501))
            keys << k;
    }
    return keys;
}

} // namespace

// The certificate is made once, the fake server is started for each test, and the link is created
// by the test itself. Most tests send a command with roundTrip() and look at the message the
// server gets for it.
class TestWebScoreboardOnline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void untrustedCertificate_noMessageThenTrustedConnects();
    void connecting_sendsFullStateThenTokenPrefixedLaps();
    void tokenWhileConnected_keepsLinkAndAnswersGoBare();
    void serverMessages_statusDisconnectAndSink();
    void emptyToken_closesLinkAndRemovesIndicator();
    void oversizedServerMessage_closesLink();
    void results_competitorRecordAndNoRepeat();
    void results_runBestFlagsOfLaps();
    void results_betterLapBySameHolderReportsOnlyTime();
    void results_lapsTailAndPassings();
    void runParams_onlyChangedParameters_data();
    void runParams_onlyChangedParameters();

private:
    OnlineFixture online;
    // Both pointers refer to objects held by the fixture and are never deleted here. The server is
    // set in init(); the link stays null until a test makes one.
    Peer *server = nullptr;
    LinkFixture *link = nullptr;
    void connectOnline(bool withLaps = false)
    {
        QVERIFY(online.connectOnline(withLaps));
        link = &online.link();
    }
    QJsonObject roundTrip(const QJsonObject &command) { return online.roundTrip(command); }
};

// The TLS server cannot start without a certificate, so a failure here ends the run.
void TestWebScoreboardOnline::initTestCase()
{
    QVERIFY(online.makeCertificate());
}

void TestWebScoreboardOnline::init()
{
    WebFixture::captureWarnings();
    QVERIFY(online.startServer());
    // Taken anew for each test, after startServer(), so that it refers to the server now running.
    server = &online.server();
    link = nullptr;
}

// Everything is stopped first, so warnings given while closing are searched for the token too.
void TestWebScoreboardOnline::cleanup()
{
    online.stop();
    // The token is never written to the log.
    for (const QString &w : WebFixture::warnings())
        QVERIFY2(!w.contains(secretToken), qPrintable(w));
}

// With an unknown certificate the token must not leave the machine. Once the certificate is set,
// the same link must connect without being restarted.
void TestWebScoreboardOnline::untrustedCertificate_noMessageThenTrustedConnects()
{
    // Removed before the link is made, so its first attempt already has no certificate to go by.
    store().remove(QStringLiteral("onlineCaCertificate"));
    store().sync();
    online.newLink();
    link = &online.link();
    link->command({{QStringLiteral("command"), QStringLiteral("update_token")}, {QStringLiteral("token"), secretToken}});
    // Two refusals: the first attempt after the token and one retry.
    QVERIFY(TestSupport::waitFor([] {
        int refused = 0;
        for (const QString &w : WebFixture::warnings())
            refused += w.contains(QStringLiteral("online link error")) ? 1 : 0;
        return refused >= 2;
    }, 20000));
    // The refusal comes during the TLS handshake, before the WebSocket opens, so the server saw
    // neither a connection nor a text with the token.
    QVERIFY(server->eventsNamed(QStringLiteral("connected")).isEmpty());
    QVERIFY(server->eventsNamed(QStringLiteral("text")).isEmpty());
    QVERIFY(WebFixture::waitForWarning(QStringLiteral("certificate refused")));

    // Stored while the link keeps retrying. A later attempt must read it anew, as nothing tells
    // the link about the change.
    store().setValue(QStringLiteral("onlineCaCertificate"), online.certificate());
    store().sync();
    QVERIFY(!server->waitEvent(QStringLiteral("connected"), 15000).isEmpty());
    QVERIFY(!server->waitEvent(QStringLiteral("text")).isEmpty());
}

// The order after connecting is fixed: the full state as text, then the laps as binary.
void TestWebScoreboardOnline::connecting_sendsFullStateThenTokenPrefixedLaps()
{
    connectOnline(true);
    const QList<QJsonObject> events = server->events();
    // Indexes of the first text and the first binary event; -1 means none was seen.
    int text = -1, binary = -1;
    for (int i = 0; i < events.size(); ++i) {
        if (isServerText(events.at(i)) && text < 0)
            text = i;
        if (events.at(i).value(QStringLiteral("ev")).toString() == QLatin1String("binary") && binary < 0)
            binary = i;
    }
    QVERIFY(text >= 0 && binary > text);
    const QJsonObject full = parse(events.at(text).value(QStringLiteral("data")).toString());
    QCOMPARE(full.value(QStringLiteral("command")).toString(), QStringLiteral("clear"));
    QCOMPARE(full.value(QStringLiteral("_version")).toString(), QStringLiteral("01042023"));
    QCOMPARE(full.value(QStringLiteral("token")).toString(), secretToken);
    const QByteArray frame = QByteArray::fromHex(events.at(binary).value(QStringLiteral("hex")).toString().toLatin1());
    // Online lap frames start with the token as a JSON object, then a zero byte, then the same
    // "BINLAPS:" prefix as local ones. The zero is appended as a QByteArray of its own because a C
    // string literal would end at it.
    const QByteArray prefix = "{\"token\":\"" + secretToken.toUtf8() + "\"}" + QByteArray(1, '\0') + "BINLAPS:";
    QVERIFY(frame.startsWith(prefix));
    // Exactly one stored lap, so one record of 52 bytes; its lap id is read at offset 4.
    QCOMPARE(frame.size(), prefix.size() + 52);
    QCOMPARE(qFromLittleEndian<qint32>(frame.constData() + prefix.size() + 4), 88);
}

// A new token is used on the open connection. Messages about changes carry it, while remote
// control answers and race commands go out without one.
void TestWebScoreboardOnline::tokenWhileConnected_keepsLinkAndAnswersGoBare()
{
    connectOnline();
    link->command({{QStringLiteral("command"), QStringLiteral("update_token")}, {QStringLiteral("token"), QStringLiteral("U")}});
    // Turning race mode on adds nothing to send by itself, so the message holds just the new
    // token.
    const QJsonObject changes = roundTrip({{QStringLiteral("race_mode"), QJsonObject{{QStringLiteral("isRaceMode"), true}}}});
    QCOMPARE(changes, QJsonObject({{QStringLiteral("token"), QStringLiteral("U")}}));
    QCOMPARE(compact(roundTrip(parse(QStringLiteral(R"({"remote_control":{"req_answ":{"ok":true},"sinkId":"s1"}})")))),
             QStringLiteral(R"({"req_answ":{"ok":true},"sinkId":"s1"})"));
    QCOMPARE(compact(roundTrip(parse(QStringLiteral(R"({"race_mode":{"isRaceMode":false}})")))),
             QStringLiteral(R"({"race_command":"reset_race"})"));
    // Still the first connection, so the token change did not cause a reconnect.
    QCOMPARE(server->eventsNamed(QStringLiteral("connected")).size(), 1);
}

// Messages are told apart by "src": those from "sink" go to the bus unchanged, those from "server"
// become a status update. The last server message is kept and goes along with the next
// "disconnected" event.
void TestWebScoreboardOnline::serverMessages_statusDisconnectAndSink()
{
    connectOnline();
    const QString hello = QStringLiteral(R"({"src":"server","status":"ok","message":"Привет"})");
    server->send(QStringLiteral(R"({"src":"sink","request":"doStartQueue"})"));
    server->send(hello);
    QTRY_COMPARE(link->bus().bus.size(), 2);
    QCOMPARE(link->bus().bus.at(0).first, QStringLiteral("remote_control_data"));
    QCOMPARE(link->bus().bus.at(0).second, parse(QStringLiteral(R"({"src":"sink","request":"doStartQueue"})")));
    QCOMPARE(link->bus().bus.at(1).first, QStringLiteral("server_status"));
    QCOMPARE(link->bus().bus.at(1).second, QJsonObject({{QStringLiteral("msg"), parse(hello)}, {QStringLiteral("status"), QStringLiteral("update")}}));

    server->command({{QStringLiteral("close"), true}});
    QTRY_COMPARE(link->bus().bus.size(), 3);
    QCOMPARE(link->bus().bus.at(2).second,
             QJsonObject({{QStringLiteral("status"), QStringLiteral("disconnected")}, {QStringLiteral("msg"), parse(hello)}}));

    // The link comes back by itself; a second close with nothing said in between carries no "msg".
    QTRY_COMPARE_WITH_TIMEOUT(server->eventsNamed(QStringLiteral("connected")).size(), 2, 15000);
    // The second binary frame marks the end of the opening on the new connection. Closing before
    // that would cut the opening short.
    QVERIFY(TestSupport::waitFor([&] { return server->eventsNamed(QStringLiteral("binary")).size() == 2; }, 10000));
    server->command({{QStringLiteral("close"), true}});
    QTRY_COMPARE(link->bus().bus.size(), 4);
    QCOMPARE(link->bus().bus.at(3).second, QJsonObject({{QStringLiteral("status"), QStringLiteral("disconnected")}}));
}

// Clearing the token closes the connection in the normal way (1000) and tells the bus once to
// remove the status indicator.
void TestWebScoreboardOnline::emptyToken_closesLinkAndRemovesIndicator()
{
    connectOnline();
    link->command({{QStringLiteral("command"), QStringLiteral("update_token")}, {QStringLiteral("token"), QString()}});
    QCOMPARE(server->waitEvent(QStringLiteral("closed")).value(QStringLiteral("code")).toInt(), 1000);
    const QJsonObject remove{{QStringLiteral("status"), QStringLiteral("remove")}};
    // Counts just the matching events, so other bus events, such as a disconnect, do not disturb
    // the check.
    const auto removals = [&] {
        int n = 0;
        for (const auto &event : link->bus().bus)
            n += event.first == QLatin1String("server_status") && event.second == remove ? 1 : 0;
        return n;
    };
    QTRY_COMPARE(removals(), 1);
    // Leaves time for a second removal, which the closing itself might cause, before counting
    // again.
    QVERIFY(link->settle());
    QCOMPARE(removals(), 1);
}

// The padding alone is 1,126,400 characters. The link closes with 1009, and the message must not
// reach the bus even in part.
void TestWebScoreboardOnline::oversizedServerMessage_closesLink()
{
    connectOnline();
    server->send(QStringLiteral(R"({"src":"sink","pad":")") + QString(1100 * 1024, QLatin1Char('p')) + QStringLiteral("\"}"));
    QCOMPARE(server->waitEvent(QStringLiteral("closed")).value(QStringLiteral("code")).toInt(), 1009);
    QVERIFY(link->settle());
    for (const auto &event : link->bus().bus)
        QVERIFY(event.first != QLatin1String("remote_control_data"));
}

void TestWebScoreboardOnline::results_competitorRecordAndNoRepeat()
{
    connectOnline();
    const QJsonObject payload{{QStringLiteral("sortMode"), 1}, {QStringLiteral("results"), QJsonArray{resultRow21()}}};
    const QJsonObject first = roundTrip({{QStringLiteral("update"), payload}});
    const QJsonObject row = first.value(QStringLiteral("results")).toObject().value(QStringLiteral("21")).toObject();
    // The name is split at " - ": the part before goes to "26", the part after to "4". The
    // predictions match the middle value: of 60000, 60900 and 61200 it is 60900, and of two values
    // it is the lower, as 20000 out of 20100 and 20000. The fourth sector has no data and gives 0.
    const QJsonObject expected = parse(QStringLiteral(
        R"({"1":3,"3":"14","4":"Петров","26":"Сокол","5":5,"6":60000,"10":61200,"11":60900,"12":60000,"19":60000,"36":0,)"
        R"("PREDICT_SF":60900,"PREDICT_S1":20000,"PREDICT_S2":20500,"PREDICT_S3":20200,"PREDICT_S4":0})"));
    // Compares the listed keys only; the record may hold more. A failure prints the key and the
    // whole record.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(row.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" in ") + compact(row)));
    QVERIFY(!row.contains(QStringLiteral("22")) && !row.contains(QStringLiteral("43")));

    // The same results again. A record holds what changed, apart from "5", which is sent each
    // time.
    const QJsonObject second = roundTrip({{QStringLiteral("update"), payload}});
    QCOMPARE(compact(second.value(QStringLiteral("results")).toObject()), QStringLiteral(R"({"21":{"5":5}})"));
    QCOMPARE(runKeys(second), QStringList());
    QVERIFY(!second.contains(QStringLiteral("lapsTail")));
}

// The link works out the run-best bits itself and sends online and local clients the same record.
void TestWebScoreboardOnline::results_runBestFlagsOfLaps()
{
    connectOnline();
    link->command(parse(QStringLiteral(
        R"({"update":{"bestLapInfo":{"lapTime":57500,"competitorId":7},"totalBestSectors":{"S1":19000,"S2":19500,"S3":20400,"S4":18000}}})")));
    auto local = link->connectClient();
    // Connecting has already sent binary frames, so the new one is the entry at this index.
    const int mark = server->eventsNamed(QStringLiteral("binary")).size();
    link->command(parse(QStringLiteral(
        R"({"update_laps":{"laps":[{"competitorId":7,"lapId":88,"lapNum":3,"currentLapNum":4,"lapPosition":1,)"
        R"("sectors":[19000,0,20500,18000],"lapTime":57500,"timestamp":1700000123456,"lapFlags":[],"lapType":[]}]}})")));
    QVERIFY(TestSupport::waitFor([&] { return server->eventsNamed(QStringLiteral("binary")).size() > mark; }, 10000));
    const QByteArray frame = QByteArray::fromHex(server->eventsNamed(QStringLiteral("binary")).at(mark).value(QStringLiteral("hex")).toString().toLatin1());
    // The flags are 00300100, that is 0x13000: 0x1000 for the lap time 57500, 0x2000 for sector 1
    // and 0x10000 for sector 4. Sector 2 is 0, and sector 3 is 20500 against a best of 20400, so
    // neither has its bit.
    const QByteArray expected = QByteArray("BINLAPS:") + QByteArray::fromHex(
        "0700000058000000030000000400000001000000384a000000000000145000009ce00000404ae7cf8b0100000030010050460000");
    QVERIFY(frame.endsWith(expected));
    QVERIFY(frame.startsWith("{\"token\":\""));
    QVERIFY(waitMessages(*local, 4));
    QCOMPARE(QByteArray::fromHex(messagesOf(*local).at(3).value(QStringLiteral("hex")).toString().toLatin1()), expected);
}

// The first update sets the values to compare with. In the second the lap number changes from 3 to
// 4 as well, yet only the time is reported, under "201".
void TestWebScoreboardOnline::results_betterLapBySameHolderReportsOnlyTime()
{
    connectOnline();
    roundTrip(parse(QStringLiteral(R"({"update":{"bestLapInfo":{"name":"A","num":"5","lapTime":61000,"lapNum":3,"competitorId":5}}})")));
    const QJsonObject message = roundTrip(parse(QStringLiteral(R"({"update":{"bestLapInfo":{"name":"A","num":"5","lapTime":60500,"lapNum":4,"competitorId":5}}})")));
    QCOMPARE(runKeys(message), QStringList({QStringLiteral("201")}));
    QCOMPARE(message.value(QStringLiteral("201")).toInt(), 60500);
}

void TestWebScoreboardOnline::results_lapsTailAndPassings()
{
    connectOnline();
    const QJsonObject first = roundTrip(parse(QStringLiteral(
        R"({"update":{"lapsTail":[{"competitorId":1,"lapTime":100},{"competitorId":2,"lapTime":200}],)"
        R"("lastPassings":[{"competitorId":-1,"passType":"LAP"},{"competitorId":2,"lastLapTime":200,"passType":"LAP"}]}})")));
    // The passing with competitor -1 is left out, but the other keeps its place in the list as its
    // key, "1" and not "0".
    QCOMPARE(compact(first.value(QStringLiteral("passings")).toObject()), QStringLiteral(R"({"1":{"300":2,"301":200,"302":"LAP"}})"));
    const QJsonObject grown = roundTrip(parse(QStringLiteral(
        R"({"update":{"lapsTail":[{"competitorId":1,"lapTime":100},{"competitorId":2,"lapTime":200},{"competitorId":3,"lapTime":300}]}})")));
    // Of the tail of three laps only the new one is sent. The array is wrapped in an object
    // because compact() takes objects.
    QCOMPARE(compact(QJsonObject{{QStringLiteral("t"), grown.value(QStringLiteral("lapsTail"))}}),
             QStringLiteral(R"({"t":[{"10":300,"22":3}]})"));
    QVERIFY(!grown.contains(QStringLiteral("passings"))); // each set of passings goes out once
}

// Each row refreshes the run twice; the second message must hold just the parameters that differ.
void TestWebScoreboardOnline::runParams_onlyChangedParameters_data()
{
    QTest::addColumn<QJsonObject>("first");
    QTest::addColumn<QJsonObject>("second");
    QTest::addColumn<QString>("expectedFirst"); // selected keys of the first message
    QTest::addColumn<QString>("expectedSecond"); // run parameters of the second message
    QTest::newRow("run name changed")
        << parse(QStringLiteral(R"({"runId":1,"runName":"Заезд 1","finishType":"finishByTime","timeToGo":12.5})"))
        << parse(QStringLiteral(R"({"runId":1,"runName":"Заезд 2","finishType":"finishByTime","timeToGo":12.5})"))
        << QStringLiteral(R"({"101":0,"108":"finishByTime","500":-1})") << QStringLiteral(R"({"104":"Заезд 2"})");
    // lapsToGo goes from 5 to 2 and gives "103":2. The run still says finishByTime, but with extra
    // laps and its time over it is reported as "extraLaps". trackConfig stays 2, so "500" is not
    // repeated.
    QTest::newRow("extra laps after the time")
        << parse(QStringLiteral(R"({"runId":1,"finishType":"finishByLaps","finishParam":20,"lapsToGo":5,"trackConfig":2})"))
        << parse(QStringLiteral(R"({"runId":1,"finishType":"finishByTime","extraLaps":2,"runTimeIsOver":1700000000000,"lapsToGo":2,"timeToGo":0,"trackConfig":2})"))
        << QStringLiteral(R"({"102":20,"103":5,"108":"finishByLaps","500":2})") << QStringLiteral(R"({"101":0,"103":2,"108":"extraLaps"})");
}

void TestWebScoreboardOnline::runParams_onlyChangedParameters()
{
    QFETCH(QJsonObject, first);
    QFETCH(QJsonObject, second);
    QFETCH(QString, expectedFirst);
    QFETCH(QString, expectedSecond);
    connectOnline();
    const QJsonObject one = roundTrip({{QStringLiteral("refresh"), first}});
    QJsonObject selected;
    const QJsonObject wanted = parse(expectedFirst);
    // Takes just the keys the row names, as the first message holds more. A key missing from the
    // message is undefined, which insert() does not store, so the comparison fails.
    for (const QString &k : wanted.keys())
        selected.insert(k, one.value(k));
    QCOMPARE(compact(selected), expectedFirst);
    const QJsonObject two = roundTrip({{QStringLiteral("refresh"), second}});
    QJsonObject params;
    // Here each run parameter is taken, so one that was sent without having changed fails the
    // test.
    for (const QString &k : runKeys(two))
        params.insert(k, two.value(k));
    QCOMPARE(compact(params), expectedSecond);
}

QTEST_GUILESS_MAIN(TestWebScoreboardOnline)
#include "tst_webscoreboardonline.moc"
