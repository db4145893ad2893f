// The local results server: TCP frames, UDP discovery, WebSocket messages and the weather feed,
// with python3 peers on loopback.
#include "lapvanepaths.h"
#include "lapvanewebscoreboardplugin.h"
#include "peer.h"
#include "testsupport.h"
#include "webfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using WebFixture::compact;
using WebFixture::parse;

namespace {

// Text, because the peers take their arguments as strings. The UDP peer uses the same port number.
const QString tcpPort = QStringLiteral("10309");

// The frames built from this differ from it in units and types: timeToGo 90 goes out as 90000 and
// "finishByTime" as 2. The Cyrillic names make the number of characters differ from the number of
// bytes.
QJsonObject runInfoExample()
{
    return parse(QStringLiteral(R"({"raceName":"Лето","runName":"Заезд 3","flagStatus":2,"timeElapsed":5000,)"
                                R"("timeToGo":90,"lapsToGo":0,"sortMode":0,"finishParam":600,"finishType":"finishByTime"})"));
}

// Competitor 3 leads with the run's best lap, and 9 is 58420 - 58100 = 320 behind. There are no
// race values, so positions have to come from qualPos.
QJsonObject qualResultsFirst()
{
    return parse(QStringLiteral(R"({"runId":1,"sortMode":0,"totalBestLapTime":58100,"results":[)"
                                R"({"competitorId":3,"qualPos":1,"bestLapTime":58100,"qualGap":0,"qualDiff":0},)"
                                R"({"competitorId":9,"qualPos":2,"bestLapTime":58420,"qualGap":320,"qualDiff":320}]})"));
}

// Competitor 9 takes the lead with 58050. The lap time of 3 stays at 58100 but is no longer the
// run's best, so its mark must change although its time did not.
QJsonObject qualResultsSecond()
{
    return parse(QStringLiteral(R"({"runId":1,"sortMode":0,"totalBestLapTime":58050,"results":[)"
                                R"({"competitorId":9,"qualPos":1,"bestLapTime":58050,"qualGap":0,"qualDiff":0},)"
                                R"({"competitorId":3,"qualPos":2,"bestLapTime":58100,"qualGap":50,"qualDiff":50}]})"));
}

// Payloads as the timing service sends them during a run: a row that did not change is the
// one of the payload before with its session's time moved on. On the way: a row changed, nothing changed, two rows
// swapped, the run's best changed, a deleted row and a competitor listed twice, the sort mode
// changed, an empty first row, passings.
QVector<QJsonObject> liveStream()
{
    const QJsonObject a = parse(QStringLiteral(
        R"({"competitorId":3,"num":"7","name":"Сокол","racePos":1,"qualPos":2,"raceDiff":0,"raceGap":0,"qualDiff":120,)"
        R"("qualGap":120,"posChange":1,"laps":12,"bestLapTime":58100,"lapsList":[{"lapTime":58300},{"lapTime":58100}],)"
        R"("lastSectors":{"S1":19100,"S2":19500},"bestSectors":{"S1":19000,"S2":19400},"state":1})"));
    const QJsonObject b = parse(QStringLiteral(
        R"({"competitorId":9,"num":"12","name":"Стриж","racePos":2,"qualPos":1,"raceDiff":1500,"raceGap":1500,"qualDiff":0,)"
        R"("qualGap":0,"posChange":-1,"laps":12,"bestLapTime":57980,"lapsList":[{"lapTime":58000}],)"
        R"("lastSectors":{"S1":19000},"bestSectors":{"S1":18900,"S2":19300},"state":1})"));
    // A row with gaps: no name, no laps in the list, a best lap of 0 and no sectors.
    const QJsonObject c = parse(QStringLiteral(
        R"({"competitorId":14,"num":"3","racePos":3,"qualPos":3,"raceDiff":4000,"raceGap":2500,"laps":11,"bestLapTime":0,)"
        R"("lapsList":[],"state":5})"));
    // The competitorId is text here and a number in the other rows, so both forms pass through the
    // building of rows.
    const QJsonObject d = parse(QStringLiteral(
        R"({"competitorId":"21","num":"21","name":"Ястреб","racePos":4,"qualPos":4,"raceDiff":9000,"raceGap":5000,)"
        R"("laps":10,"bestLapTime":59000,"lapsList":[{"lapTime":59000},{"lapTime":59900},{"lapTime":61000}],"state":1})"));
    // Row b one lap later. The new lap 57900 stands at the front of lapsList, as the newest lap
    // comes first, and it is also the new best.
    QJsonObject b2 = b;
    b2.insert(QStringLiteral("laps"), 13);
    b2.insert(QStringLiteral("raceDiff"), 900);
    // parse() returns an object, so the array is wrapped in one and taken out again.
    b2.insert(QStringLiteral("lapsList"), parse(QStringLiteral(R"({"l":[{"lapTime":57900},{"lapTime":58000}]})"))
                                              .value(QStringLiteral("l")));
    b2.insert(QStringLiteral("bestLapTime"), 57900);
    // The same competitorId 14 as c with another name, so a row kept by id alone could be mistaken
    // for the other one.
    QJsonObject c2 = c;
    c2.insert(QStringLiteral("name"), QStringLiteral("Двойник"));
    // Claims position 1 like the true leader, which shows whether a deleted row is left out before
    // positions and gaps are worked out.
    const QJsonObject deleted{{"competitorId", 30}, {"deletedCompetitor", true}, {"racePos", 1}};

    QVector<QJsonObject> out;
    // Every row but an empty one carries the time of its kart's session, which runs with the clock.
    const auto payload = [&out](int sortMode, int totalBest, const QJsonArray &rows) {
        QJsonArray timed;
        for (const QJsonValue &row : rows) {
            QJsonObject r = row.toObject();
            // The time differs from payload to payload even for an untouched row, so a plain
            // comparison of whole rows would find none unchanged. out.size() is the number of
            // payloads made so far: the second row of the third payload gets 1000 * 2 + 1 = 2001.
            // An empty row is left alone, as a time would make it non-empty.
            if (!r.isEmpty())
                r.insert(QStringLiteral("sessionTime"), 1000 * out.size() + timed.size());
            timed.append(r);
        }
        // bestLapInfo always names competitor 9 with the run's best, whatever the rows hold.
        return QJsonObject{{"runId", 1}, {"raceId", -1}, {"raceRunId", -1}, {"sortMode", sortMode}, {"totalBestLapTime", totalBest},
                           {"totalBestSectors", QJsonObject{{"S1", 18900}, {"S2", 19300}}},
                           {"bestLapInfo", QJsonObject{{"lapTime", totalBest}, {"competitorId", 9}}}, {"results", timed}};
    };
    out.append(payload(1, 57980, {a, b, c, d}));
    // The changed row b2 comes together with a lower run's best, 57900 instead of 57980.
    out.append(payload(1, 57900, {a, b2, c, d}));
    // Differs from the payload before in the session times alone.
    out.append(payload(1, 57900, {a, b2, c, d}));
    // The two rows change places in the array while racePos inside them stays the same, so what
    // depends on the row in front changes without a change in the row itself.
    out.append(payload(1, 57900, {b2, a, c, d}));
    // No row has a lap of 57800. The best lap 57900 of b2, equal to the run's best until now,
    // loses that standing with its row untouched.
    out.append(payload(1, 57800, {b2, a, c, d}));
    // The deleted row comes first and competitor 14 is listed twice in a row, as c and as c2.
    out.append(payload(1, 57800, {deleted, b2, a, c, c2, d}));
    // The rows carry race and qualifying values that differ, such as racePos 1 and qualPos 2 in a,
    // so a row kept from sort mode 1 would show up as stale in sort mode 0.
    out.append(payload(0, 57800, {deleted, b2, a, c, c2, d}));
    // The first row has no competitor at all, and b2 and d have left the results.
    out.append(payload(0, 57800, {QJsonObject(), a, c}));
    // Returns to the rows of the second payload, so rows that were dropped have to come back, this
    // time with a passing added.
    out.append(payload(1, 57900, {a, b2, c, d}));
    out.last().insert(QStringLiteral("lastPassings"), QJsonArray{parse(QStringLiteral(
        R"({"competitorId":9,"passType":"LAP","pos":2,"lastLapTime":57900,"posChange":0})"))});
    return out;
}

// The two lists ask for different fields of the same rows, so a row built for one list must not be
// served to a client with the other. The numbers at the end count laps and sectors from 1:
// last_lap_time_1 is the first entry of lapsList.
const QJsonArray wideFields{"pos", "num", "name", "best_lap_time", "last_lap_time_1", "diff", "gap", "pos_change"};
const QJsonArray sectorFields{"pos", "last_sector_1", "best_sector_1", "laps_count", "competitor_state",
                              "combined_best_lap_time", "last_lap_time_2"};

// The peer reports what it received as events. Those for TCP frames are told apart by the word in
// the frame's header, REFRESH or UPDATE.
bool isFrame(const QJsonObject &e, const QString &kind)
{
    return e.value(QStringLiteral("ev")).toString() == QLatin1String("frame")
        && e.value(QStringLiteral("kind")).toString() == kind;
}

} // namespace

// Tests of the frame builders call a plug-in directly. The others start one with startPlugin(),
// feed it through deliver() as the timing plug-in would, and watch both exits: the peers on
// loopback and the objects in handedOver. Delivery is queued and the peers are processes of their
// own, so a test that needs a state waits for its sign first. Silence is shown by a later event
// that arrives alone or by a count of messages.
class TestWebScoreboardResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void refreshFrame_data();
    void refreshFrame();
    void refreshFrame_countsUtf16UnitsOnTheWire();
    void updateFrame_diffPerClientWithMarks();
    void updateFrame_fieldsAndDeletedCompetitors();
    void updateFrame_keptRowsGiveTheBytesOfAFreshBuild_data();
    void updateFrame_keptRowsGiveTheBytesOfAFreshBuild();
    void updateFrame_severalClientsEachGetTheBytesOfTheirOwnHistory();
    void tcpSubscription_splitOverTwoReads();
    void tcpSubscription_notAnArrayGivesEmptyDataSet();
    void webSocket_subscriptionAndUpdateCommand();
    void archivePayloads_reachNoClientAndAreNotHandedOver();
    void newRunStarted_clearsClientsAndHandsOverClear();
    void sameRunFilters_data();
    void sameRunFilters();
    void udpDiscovery_data();
    void udpDiscovery();
    void weatherFeed_trimmedAddressAndFirstMessage();
    void limits_tcpClientsAndTakenWebSocketPort();
    void limits_oversizedWebSocketMessageClosesClient();
    void limits_clientThatStopsReadingIsClosed();

private:
    void startPlugin();
    void deliver(const QString &event, const QJsonObject &payload);

    std::unique_ptr<LapvaneWebScoreboardPlugin> plugin;
    // Collects what the plug-in emits with updateServerData. It is made in init(), because
    // startPlugin() connects to it.
    std::unique_ptr<Collector> handedOver;
};

void TestWebScoreboardResults::initTestCase()
{
    // The peers run from this script, so without it every network test would fail with a less
    // telling message.
    QVERIFY2(QFile::exists(Peer::script()), qPrintable(Peer::script()));
    WebFixture::captureWarnings();
}

void TestWebScoreboardResults::init()
{
    WebFixture::captureWarnings();
    handedOver.reset(new Collector);
}

void TestWebScoreboardResults::cleanup()
{
    // The sender is destroyed before the collector that it is connected to.
    plugin.reset();
    handedOver.reset();
    // The weather test writes this file. Left in place, it would be there for the plug-in of the
    // next test.
    QFile::remove(LapvanePaths::dataFile(QStringLiteral("weather.url")));
}

void TestWebScoreboardResults::startPlugin()
{
    // Constructing the plug-in is enough to make it open its ports, so the waits below are the
    // only sign that it is ready. A QVERIFY that fails here marks the test as failed but returns
    // from this helper alone.
    plugin.reset(new LapvaneWebScoreboardPlugin);
    // Queued, so take() runs when the test's event loop turns. That is why the tests look at
    // handedOver with QTRY macros.
    connect(plugin.get(), &LapvaneWebScoreboardPlugin::updateServerData, handedOver.get(), &Collector::take, Qt::QueuedConnection);
    QVERIFY(WebFixture::waitForPort(10309));
    QVERIFY(WebFixture::waitForPort(10310));
}

void TestWebScoreboardResults::deliver(const QString &event, const QJsonObject &payload)
{
    // The call is queued and returns before the plug-in has seen the event. Events posted one
    // after another from the test arrive in that order, which several tests rely on. The slot is
    // found by name at run time, so a changed name or signature is not noticed by the compiler.
    QMetaObject::invokeMethod(plugin.get(), "pluginSlot", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("timing_plugin")),
                              Q_ARG(QString, event), Q_ARG(QJsonObject, payload));
}

void TestWebScoreboardResults::refreshFrame_data()
{
    QTest::addColumn<QJsonObject>("info");
    QTest::addColumn<QByteArray>("expected");
    // The number in the header counts the UTF-16 units of the body, 149 here, and not its bytes.
    QTest::newRow("finish by time") << runInfoExample()
        << QByteArray("\r\nSTARTJSON:149:REFRESH\r\n{\"elapsedTime\":5000,\"eventName\":\"Лето\",\"finishParam\":600,"
                      "\"finishType\":2,\"flagState\":2,\"lapsToGo\":0,\"runName\":\"Заезд 3\",\"sortMode\":0,\"timeToGo\":90000}");
    // A finish by laps adds totalLaps with the value of finishParam. Values missing from the run
    // info go out as null, except timeToGo, which becomes 0.
    QTest::newRow("finish by laps") << parse(QStringLiteral(R"({"finishType":"finishByLaps","finishParam":20})"))
        << QByteArray("\r\nSTARTJSON:161:REFRESH\r\n{\"elapsedTime\":null,\"eventName\":null,\"finishParam\":20,\"finishType\":1,"
                      "\"flagState\":null,\"lapsToGo\":null,\"runName\":null,\"sortMode\":null,\"timeToGo\":0,\"totalLaps\":20}");
    // Without a finishType the number is 0, and there is no totalLaps.
    QTest::newRow("empty run info") << QJsonObject()
        << QByteArray("\r\nSTARTJSON:148:REFRESH\r\n{\"elapsedTime\":null,\"eventName\":null,\"finishParam\":null,\"finishType\":0,"
                      "\"flagState\":null,\"lapsToGo\":null,\"runName\":null,\"sortMode\":null,\"timeToGo\":0}");
}

void TestWebScoreboardResults::refreshFrame()
{
    QFETCH(QJsonObject, info);
    QFETCH(QByteArray, expected);
    LapvaneWebScoreboardPlugin local;
    local.setLastRunInfo(info);
    QJsonObject refresh;
    // The header and the key order are part of the expected bytes, so the whole frame is compared
    // and not its parsed body.
    QCOMPARE(local.buildRefreshFrame(refresh), expected);
}

void TestWebScoreboardResults::refreshFrame_countsUtf16UnitsOnTheWire()
{
    startPlugin();
    deliver(QStringLiteral("refresh_run_info"), runInfoExample());
    Peer client({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    QTRY_COMPARE(handedOver->objects.size(), 1);
    // What is handed over is the run info as it came in, with timeToGo still 90. The conversion is
    // done for the frame alone.
    QCOMPARE(handedOver->objects.first(), QJsonObject({{QStringLiteral("refresh"), runInfoExample()}}));
    client.send(QStringLiteral("[\"pos\"]"));
    const QJsonObject refresh = client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("REFRESH")); });
    // Both numbers describe the same body. The nine Cyrillic letters in it take two bytes each in
    // UTF-8, which makes 149 + 9 = 158 bytes.
    QCOMPARE(refresh.value(QStringLiteral("n")).toInt(), 149);
    QCOMPARE(refresh.value(QStringLiteral("bytes")).toInt(), 158);
    const QJsonObject body = parse(refresh.value(QStringLiteral("body")).toString());
    QCOMPARE(body.value(QStringLiteral("finishType")).toInt(), 2);
    QCOMPARE(body.value(QStringLiteral("timeToGo")).toInt(), 90000);
    QVERIFY(!body.contains(QStringLiteral("totalLaps")));
}

void TestWebScoreboardResults::updateFrame_diffPerClientWithMarks()
{
    startPlugin();
    Peer client({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    deliver(QStringLiteral("refresh_run_results"), qualResultsFirst());
    // Pushed to a connected client before it subscribed: an UPDATE of bare ids.
    QVERIFY(!client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("UPDATE")); }).isEmpty());
    // The UPDATE pushed before the subscription is among the client's events already. Waiting from
    // this count on keeps it from being taken for the answer.
    const int before = client.count();
    client.send(QStringLiteral("[\"pos\",\"best_lap_time\",\"gap\"]"));
    QVERIFY(!client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("REFRESH")); }, 10000, before).isEmpty());
    const QJsonObject first = client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("UPDATE")); }, 10000, before);
    const QJsonObject firstBody = parse(first.value(QStringLiteral("body")).toString());
    const QJsonObject rows = firstBody.value(QStringLiteral("results")).toObject();
    // Rows of bare ids were sent before, so these rows carry only what changed since.
    QCOMPARE(rows.value(QStringLiteral("3")).toObject().value(QStringLiteral("best_lap_time")).toObject(),
             parse(QStringLiteral(R"({"0":58100,"1":"totalBest"})")));
    // The leader has nobody in front, so its gap is an empty object and not a 0.
    QCOMPARE(rows.value(QStringLiteral("3")).toObject().value(QStringLiteral("gap")).toObject(), QJsonObject());
    QCOMPARE(rows.value(QStringLiteral("9")).toObject().value(QStringLiteral("gap")).toObject(), parse(QStringLiteral(R"({"0":320})")));

    // A fresh client: the full first UPDATE of the example.
    Peer fresh({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!fresh.waitEvent(QStringLiteral("connected")).isEmpty());
    fresh.send(QStringLiteral("[\"pos\",\"best_lap_time\",\"gap\"]"));
    const QJsonObject full = fresh.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("UPDATE")); });
    // A client with no history gets the whole rows, competitorId included. The body is 233 units
    // long.
    QCOMPARE(full.value(QStringLiteral("n")).toInt(), 233);
    const QJsonObject fullRows = parse(full.value(QStringLiteral("body")).toString()).value(QStringLiteral("results")).toObject();
    // A best lap equal to totalBestLapTime is marked "totalBest", as 58100 is here. The 58420 of
    // competitor 9 is only its own best and is marked "personalBest".
    QCOMPARE(fullRows.value(QStringLiteral("3")).toObject(),
             parse(QStringLiteral(R"({"best_lap_time":{"0":58100,"1":"totalBest"},"competitorId":3,"gap":{},"pos":{"0":1}})")));
    QCOMPARE(fullRows.value(QStringLiteral("9")).toObject(),
             parse(QStringLiteral(R"({"best_lap_time":{"0":58420,"1":"personalBest"},"competitorId":9,"gap":{"0":320},"pos":{"0":2}})")));

    const int mark = fresh.count();
    deliver(QStringLiteral("refresh_run_results"), qualResultsSecond());
    const QJsonObject second = fresh.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("UPDATE")); }, 10000, mark);
    // Shorter than the first body, since competitorId was sent before and is not repeated.
    QCOMPARE(second.value(QStringLiteral("n")).toInt(), 198);
    const QJsonObject partial = parse(second.value(QStringLiteral("body")).toString()).value(QStringLiteral("results")).toObject();
    // Competitor 9 had a gap of 320 and now leads. The empty object has to be sent, or the client
    // would go on showing the old gap.
    QCOMPARE(partial.value(QStringLiteral("9")).toObject(),
             parse(QStringLiteral(R"({"best_lap_time":{"0":58050,"1":"totalBest"},"gap":{},"pos":{"0":1}})")));
    // The lap time 58100 is unchanged, but its mark is not, so the field goes out again with both
    // parts.
    QCOMPARE(partial.value(QStringLiteral("3")).toObject(),
             parse(QStringLiteral(R"({"best_lap_time":{"0":58100,"1":"personalBest"},"gap":{"0":50},"pos":{"0":2}})")));
}

void TestWebScoreboardResults::updateFrame_fieldsAndDeletedCompetitors()
{
    LapvaneWebScoreboardPlugin local;
    // The deleted row stands first with racePos 1, so it would become the leader if it were not
    // skipped. Sector S9 appears in the bests only, with 5 for the run and 7 for competitor 12.
    local.setLastResults(parse(QStringLiteral(
        R"({"sortMode":1,"totalBestLapTime":605,"totalBestSectors":{"S1":200,"S9":5},"results":[)"
        R"({"competitorId":4,"deletedCompetitor":true,"racePos":1},)"
        R"({"competitorId":12,"racePos":1,"raceDiff":0,"bestLapTime":605,"lapsList":[{"lapTime":605},{"lapTime":700}],)"
        R"("lastSectors":{"S1":200,"S2":210},"bestSectors":{"S1":200,"S2":205,"S9":7},"state":5,"laps":7},)"
        R"({"competitorId":7,"racePos":2,"raceDiff":1500,"raceGap":1500,"bestLapTime":611,"lapsList":[{"lapTime":620}],"state":1}]})")));
    // Among the known names are a field that does not exist and a number, to see that neither
    // upsets the rest of the row.
    const QJsonArray fields{QStringLiteral("pos"), QStringLiteral("last_lap_time_1"), QStringLiteral("last_lap_time_3"),
                            QStringLiteral("last_sector_1"), QStringLiteral("best_sector_9"), QStringLiteral("diff"),
                            QStringLiteral("gap"), QStringLiteral("competitor_state"), QStringLiteral("laps_count"),
                            QStringLiteral("combined_best_lap_time"), QStringLiteral("unknown"), 5};
    QJsonObject web, state;
    const QByteArray frame = local.buildUpdateFrame(fields, QJsonObject(), web, state);
    const QJsonObject rows = web.value(QStringLiteral("results")).toObject();
    // The keys are sorted as text, which puts "12" before "7". Competitor 4 is deleted and has no
    // row.
    QCOMPARE(rows.keys(), QStringList({QStringLiteral("12"), QStringLiteral("7")}));
    const QJsonObject leader = rows.value(QStringLiteral("12")).toObject();
    // The newest lap, 605, equals the run's best lap and takes its mark.
    QCOMPARE(leader.value(QStringLiteral("last_lap_time_1")).toObject(), parse(QStringLiteral(R"({"0":605,"1":"totalBest"})")));
    // Only two laps are listed, so the third gives a 0 without a mark.
    QCOMPARE(leader.value(QStringLiteral("last_lap_time_3")).toObject(), parse(QStringLiteral(R"({"0":0})")));
    QCOMPARE(leader.value(QStringLiteral("last_sector_1")).toObject(), parse(QStringLiteral(R"({"0":200,"1":"totalBest"})")));
    // The best of 7 for this sector is slower than the run's 5, so it is marked as personal.
    QCOMPARE(leader.value(QStringLiteral("best_sector_9")).toObject(), parse(QStringLiteral(R"({"0":7,"1":"personalBest"})")));
    QCOMPARE(leader.value(QStringLiteral("gap")).toObject(), QJsonObject()); // the deleted row is nobody's predecessor
    QCOMPARE(leader.value(QStringLiteral("diff")).toObject(), parse(QStringLiteral(R"({"0":0})")));
    // State 5 goes out as 1, while state 1 of the second row gives an empty object further down.
    QCOMPARE(leader.value(QStringLiteral("competitor_state")).toObject(), parse(QStringLiteral(R"({"0":1})")));
    QCOMPARE(leader.value(QStringLiteral("laps_count")).toObject(), parse(QStringLiteral(R"({"0":7})")));
    // The sum of the competitor's best sectors: 200 + 205 + 7 = 412.
    QCOMPARE(leader.value(QStringLiteral("combined_best_lap_time")).toObject(), parse(QStringLiteral(R"({"0":412})")));
    QCOMPARE(leader.value(QStringLiteral("unknown")).toObject(), QJsonObject());
    QCOMPARE(leader.value(QString()).toObject(), QJsonObject()); // a non-text name is the empty name
    const QJsonObject second = rows.value(QStringLiteral("7")).toObject();
    QCOMPARE(second.value(QStringLiteral("gap")).toObject(), parse(QStringLiteral(R"({"0":1500})")));
    QCOMPARE(second.value(QStringLiteral("competitor_state")).toObject(), QJsonObject());
    // The lap of 620 is neither the run's best, 605, nor the competitor's own, 611, so it has no
    // mark.
    QCOMPARE(second.value(QStringLiteral("last_lap_time_1")).toObject(), parse(QStringLiteral(R"({"0":620})")));
    // The TCP frame leaves the passings out. They belong to the WebSocket form.
    QVERIFY(!frame.contains("lastPassings"));

    // Built again from the same results: nothing changed for this client.
    QJsonObject web2, state2;
    // The state returned by the first build goes in as what this client was sent last. The rows
    // then come out empty, while values of the whole run such as sortMode are still sent.
    local.buildUpdateFrame(fields, state, web2, state2);
    QCOMPARE(web2.value(QStringLiteral("results")).toObject(), QJsonObject());
    QCOMPARE(web2.value(QStringLiteral("sortMode")).toInt(), 1);
}

void TestWebScoreboardResults::updateFrame_keptRowsGiveTheBytesOfAFreshBuild_data()
{
    QTest::addColumn<QJsonArray>("fields");
    QTest::newRow("names, times, gaps") << wideFields;
    QTest::newRow("sectors, laps, state") << sectorFields;
}

// One plug-in fed the whole run keeps the rows it built; a fresh one per payload builds every row.
void TestWebScoreboardResults::updateFrame_keptRowsGiveTheBytesOfAFreshBuild()
{
    QFETCH(QJsonArray, fields);
    // Lives through the whole stream, unlike the plug-in made new inside the loop.
    LapvaneWebScoreboardPlugin kept;
    QJsonObject lastSent;
    int step = 0;
    for (const QJsonObject &payload : liveStream()) {
        kept.setLastResults(payload);
        QJsonObject web, state;
        const QByteArray frame = kept.buildUpdateFrame(fields, lastSent, web, state);
        LapvaneWebScoreboardPlugin fresh;
        fresh.setLastResults(payload);
        QJsonObject freshWeb, freshState;
        // Both builds start from the same lastSent, so a difference between them can come only
        // from the rows that the first plug-in kept.
        const QByteArray freshFrame = fresh.buildUpdateFrame(fields, lastSent, freshWeb, freshState);
        QVERIFY2(frame == freshFrame, qPrintable(QStringLiteral("step %1:\n%2\n%3").arg(step)
                                                     .arg(QString::fromUtf8(frame), QString::fromUtf8(freshFrame))));
        // web and state are compared as well as the bytes: a wrong state would do no harm in this
        // step but would spoil the differences of the next.
        QCOMPARE(compact(web), compact(freshWeb));
        QCOMPARE(compact(state), compact(freshState));
        // Each step builds on what the step before sent, as for a client that stays connected.
        lastSent = state;
        ++step;
    }
    // The same results again: no row has anything to send.
    QJsonObject web, state;
    kept.buildUpdateFrame(fields, lastSent, web, state);
    QCOMPARE(web.value(QStringLiteral("results")).toObject(), QJsonObject());
}

// Scoreboard apps on both servers, two lists of fields, two of them joining during the run:
// every client gets, byte for byte, the frames built for its own fields and what it was sent.
void TestWebScoreboardResults::updateFrame_severalClientsEachGetTheBytesOfTheirOwnHistory()
{
    startPlugin();
    const QVector<QJsonObject> stream = liveStream();
    struct Client
    {
        // Null until the client joins. Being a unique_ptr, it also makes Client movable but not
        // copyable, hence the std::move in add.
        std::unique_ptr<Peer> peer;
        bool tcp = true;
        QJsonArray fields;
        int joinsAt = 0;
        QStringList expected; // UPDATE bodies (TCP) or whole messages (WebSocket)
        // Changed only in expect(), so it follows the frames this client was due and not those of
        // the others.
        QJsonObject lastSent;
    };
    std::vector<Client> clients;
    const auto add = [&](bool tcp, const QJsonArray &fields, int joinsAt) {
        Client c;
        c.tcp = tcp;
        c.fields = fields;
        c.joinsAt = joinsAt;
        clients.push_back(std::move(c));
    };
    // Three clients join after the first payload and three after the fifth, so clients with the
    // same fields but different histories are connected side by side.
    add(true, wideFields, 0);
    add(false, wideFields, 0);
    add(true, sectorFields, 0);
    add(true, wideFields, 4);
    add(false, sectorFields, 4);
    add(false, wideFields, 4);

    const auto received = [](Client &c) {
        QStringList out;
        if (c.tcp) {
            // REFRESH frames are left out, because expect() predicts updates only.
            for (const QJsonObject &e : c.peer->eventsNamed(QStringLiteral("frame")))
                if (isFrame(e, QStringLiteral("UPDATE")))
                    out << e.value(QStringLiteral("body")).toString();
        } else {
            // Keys are written in sorted order, so an update message starts with "command". This
            // leaves out the other messages, such as those with "refresh".
            for (const QJsonObject &e : c.peer->eventsNamed(QStringLiteral("text")))
                if (e.value(QStringLiteral("data")).toString().startsWith(QLatin1String("{\"command\"")))
                    out << e.value(QStringLiteral("data")).toString();
        }
        return out;
    };
    // What a client is due for the current results: built by a plug-in of its own, from the
    // state the client was sent before.
    const auto expect = [](Client &c, const QJsonObject &payload) {
        LapvaneWebScoreboardPlugin reference;
        reference.setLastResults(payload);
        QJsonObject web, state;
        const QByteArray frame = reference.buildUpdateFrame(c.fields, c.lastSent, web, state);
        // Kept as the starting point for this client's next update.
        c.lastSent = state;
        // The TCP peers report the body without its header, so the header is cut off here too:
        // "UPDATE\r\n" is 8 bytes long.
        if (c.tcp)
            c.expected << QString::fromUtf8(frame.mid(frame.indexOf("UPDATE\r\n") + 8));
        else
            c.expected << compact(QJsonObject{{"command", QJsonValue::Null}, {"update", web}});
    };
    const auto allCaughtUp = [&] {
        return TestSupport::waitFor([&] {
            // Clients that have not joined are passed over. The test is for fewer than expected,
            // so a surplus does not hold up the wait; the comparison of sizes at the end finds it.
            for (Client &c : clients)
                if (c.peer && received(c).size() < c.expected.size())
                    return false;
            return true;
        }, 10000);
    };
    for (int step = 0; step < stream.size(); ++step) {
        deliver(QStringLiteral("refresh_run_results"), stream.at(step));
        // Only clients already connected are due this payload as a push. Those that join in this
        // step get it as the answer to their subscription below.
        for (Client &c : clients) {
            if (c.peer)
                expect(c, stream.at(step));
        }
        // The pushes have to be through before anybody joins, so that a newcomer's first update is
        // the one it asked for.
        QVERIFY(allCaughtUp());
        for (Client &c : clients) {
            if (c.joinsAt != step)
                continue;
            c.peer.reset(c.tcp ? new Peer({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort})
                               : new Peer({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:10310/")}));
            QVERIFY(!c.peer->waitEvent(QStringLiteral("connected")).isEmpty());
            const QString fields = QString::fromUtf8(QJsonDocument(c.fields).toJson(QJsonDocument::Compact));
            // A TCP client subscribes with the bare array, a WebSocket client with an object that
            // holds it as dataSet.
            c.peer->send(c.tcp ? fields : QStringLiteral("{\"dataSet\":%1}").arg(fields));
            // lastSent is still empty at this point, so the first update due is a full one.
            expect(c, stream.at(step));
            QVERIFY(allCaughtUp());
        }
    }
    for (Client &c : clients) {
        const QStringList got = received(c);
        // Equal sizes rule out updates that nobody was due.
        QCOMPARE(got.size(), c.expected.size());
        for (int k = 0; k < got.size(); ++k)
            QCOMPARE(got.at(k), c.expected.at(k));
    }
}

void TestWebScoreboardResults::tcpSubscription_splitOverTwoReads()
{
    startPlugin();
    deliver(QStringLiteral("refresh_run_info"), runInfoExample());
    deliver(QStringLiteral("refresh_run_results"), qualResultsFirst());
    QTRY_COMPARE(handedOver->objects.size(), 2);
    Peer client({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    // Half an array, which cannot be parsed yet. The server has to keep it until the rest arrives.
    client.send(QStringLiteral("[\"pos\","));
    // The pause makes it likely that the two parts reach the server in separate reads.
    client.command({{QStringLiteral("sleepMs"), 100}, {QStringLiteral("send"), QStringLiteral(" \"num\"]")}});
    QCOMPARE(client.eventsNamed(QStringLiteral("sent")).size() >= 0, true);
    QVERIFY(TestSupport::waitFor([&] { return client.eventsNamed(QStringLiteral("sent")).size() == 2; }, 10000));
    const QJsonObject update = client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("UPDATE")); });
    const QJsonObject row = parse(update.value(QStringLiteral("body")).toString()).value(QStringLiteral("results")).toObject()
                                .value(QStringLiteral("3")).toObject();
    // Both names must be there, which shows that the two parts were joined and not read one by
    // one.
    QVERIFY2(row.contains(QStringLiteral("pos")) && row.contains(QStringLiteral("num")), qPrintable(compact(row)));
    // A round trip through a second subscription proves no further frame was on its way.
    client.send(QStringLiteral("[\"pos\"]"));
    QVERIFY(TestSupport::waitFor([&] { return client.eventsNamed(QStringLiteral("frame")).size() >= 4; }, 10000));
    const QList<QJsonObject> frames = client.eventsNamed(QStringLiteral("frame"));
    // Each complete subscription is answered with a REFRESH and an UPDATE, so two of them make
    // four frames. An answer to the first half alone would make it more.
    QCOMPARE(frames.size(), 4);
    QVERIFY(isFrame(frames.at(0), QStringLiteral("REFRESH")) && isFrame(frames.at(1), QStringLiteral("UPDATE")));
}

void TestWebScoreboardResults::tcpSubscription_notAnArrayGivesEmptyDataSet()
{
    startPlugin();
    deliver(QStringLiteral("refresh_run_results"), qualResultsFirst());
    QTRY_COMPARE(handedOver->objects.size(), 1);
    Peer client({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    // This is the WebSocket form of a subscription, sent over TCP, where a bare array is expected.
    client.send(QStringLiteral("{\"dataSet\":[\"pos\"]}"));
    const QJsonObject update = client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("UPDATE")); });
    // No field was accepted, so the row has its id and nothing else, not even pos.
    QCOMPARE(parse(update.value(QStringLiteral("body")).toString()).value(QStringLiteral("results")).toObject()
                 .value(QStringLiteral("3")).toObject(),
             QJsonObject({{QStringLiteral("competitorId"), 3}}));
    // The client is still answered in full, beginning with a REFRESH.
    QCOMPARE(client.eventsNamed(QStringLiteral("frame")).first().value(QStringLiteral("kind")).toString(), QStringLiteral("REFRESH"));
}

void TestWebScoreboardResults::webSocket_subscriptionAndUpdateCommand()
{
    startPlugin();
    deliver(QStringLiteral("refresh_run_results"), qualResultsFirst());
    QTRY_COMPARE(handedOver->objects.size(), 1);
    Peer client({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:10310/")});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    // An empty dataSet gets no reply. The first text received therefore already belongs to the
    // second subscription.
    client.send(QStringLiteral("{\"dataSet\":[]}"));
    client.send(QStringLiteral("{\"dataSet\":[\"pos\"]}"));
    QVERIFY(TestSupport::waitFor([&] { return client.eventsNamed(QStringLiteral("text")).size() >= 2; }, 10000));
    const QList<QJsonObject> texts = client.eventsNamed(QStringLiteral("text"));
    const QJsonObject first = parse(texts.at(0).value(QStringLiteral("data")).toString());
    const QJsonObject second = parse(texts.at(1).value(QStringLiteral("data")).toString());
    QVERIFY2(first.contains(QStringLiteral("refresh")), qPrintable(compact(first))); // nothing for the empty subscription
    QVERIFY(second.contains(QStringLiteral("command")));
    // An ordinary update carries the command key with null; a new run fills it with "clear".
    QVERIFY(second.value(QStringLiteral("command")).isNull());
    const QJsonObject update = second.value(QStringLiteral("update")).toObject();
    QCOMPARE(update.value(QStringLiteral("results")).toObject().value(QStringLiteral("9")).toObject(),
             parse(QStringLiteral(R"({"competitorId":9,"pos":{"0":2}})")));
    QCOMPARE(update.value(QStringLiteral("lastPassings")).toArray(), QJsonArray());

    // Passings travel only to WebSocket clients, with the field each one changed.
    QJsonObject withPassing = qualResultsFirst();
    withPassing.insert(QStringLiteral("lastPassings"), QJsonArray{parse(QStringLiteral(
        R"({"competitorId":9,"passType":"S2","pos":2,"lastLapTime":58420,"transponderId":5})"))});
    const int mark = client.count();
    deliver(QStringLiteral("refresh_run_results"), withPassing);
    const QJsonObject pushed = client.waitEvent(QStringLiteral("text"), 10000, mark);
    // The passType "S2" is translated into the field name last_sector_2. The missing posChange is
    // filled in with 0, and transponderId is not passed on.
    QCOMPARE(parse(pushed.value(QStringLiteral("data")).toString()).value(QStringLiteral("update")).toObject()
                 .value(QStringLiteral("lastPassings")).toArray(),
             QJsonArray{parse(QStringLiteral(R"({"competitorId":9,"lastLapTime":58420,"passType":"S2","pass_type":"last_sector_2","pos":2,"posChange":0})"))});
}

void TestWebScoreboardResults::archivePayloads_reachNoClientAndAreNotHandedOver()
{
    startPlugin();
    Peer client({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:10310/")});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    client.send(QStringLiteral("{\"dataSet\":[\"pos\"]}"));
    // The answer to the subscription, a refresh and an update. The counts below start from these
    // two.
    QVERIFY(TestSupport::waitFor([&] { return client.eventsNamed(QStringLiteral("text")).size() == 2; }, 10000));

    QJsonObject archived = qualResultsFirst();
    archived.insert(QStringLiteral("fromArchive"), true);
    deliver(QStringLiteral("refresh_run_results"), archived);
    // Archived results and this event must go nowhere, while the report that follows is still
    // handed over although it has the same flag.
    deliver(QStringLiteral("run_updated"), QJsonObject{{QStringLiteral("fromArchive"), true}});
    deliver(QStringLiteral("intervals_report"), QJsonObject{{QStringLiteral("fromArchive"), true}});
    // Events are handled in order, so if the report is the first object to arrive, the two before
    // it were dropped.
    QTRY_COMPARE(handedOver->objects.size(), 1);
    QVERIFY(handedOver->objects.first().contains(QStringLiteral("intervals_report")));
    deliver(QStringLiteral("refresh_run_info"), runInfoExample());
    QTRY_COMPARE(handedOver->objects.size(), 2);
    QVERIFY(TestSupport::waitFor([&] { return client.eventsNamed(QStringLiteral("text")).size() == 3; }, 10000));
    // The third text is the refresh sent last, so the archived results caused no update in
    // between.
    QVERIFY(parse(client.eventsNamed(QStringLiteral("text")).at(2).value(QStringLiteral("data")).toString()).contains(QStringLiteral("refresh")));
}

void TestWebScoreboardResults::newRunStarted_clearsClientsAndHandsOverClear()
{
    startPlugin();
    deliver(QStringLiteral("refresh_run_results"), qualResultsFirst());
    Peer client({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:10310/")});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    client.send(QStringLiteral("{\"dataSet\":[\"pos\"]}"));
    QVERIFY(TestSupport::waitFor([&] { return client.eventsNamed(QStringLiteral("text")).size() == 2; }, 10000));
    deliver(QStringLiteral("new_run_started"), QJsonObject{{QStringLiteral("runId"), 2}});
    // The first object is the results delivered at the start, the second is what the new run
    // caused.
    QTRY_COMPARE(handedOver->objects.size(), 2);
    QCOMPARE(handedOver->objects.at(1), QJsonObject({{QStringLiteral("command"), QStringLiteral("clear")}}));
    QVERIFY(TestSupport::waitFor([&] { return client.eventsNamed(QStringLiteral("text")).size() == 3; }, 10000));
    const QJsonObject cleared = parse(client.eventsNamed(QStringLiteral("text")).at(2).value(QStringLiteral("data")).toString());
    QCOMPARE(cleared.value(QStringLiteral("command")).toString(), QStringLiteral("clear"));
    // The client is given empty results and a null sort mode together with the command, so nothing
    // of the old run is left in the message.
    QCOMPARE(cleared.value(QStringLiteral("update")).toObject().value(QStringLiteral("results")).toObject(), QJsonObject());
    QVERIFY(cleared.value(QStringLiteral("update")).toObject().value(QStringLiteral("sortMode")).isNull());
}

void TestWebScoreboardResults::sameRunFilters_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QJsonObject>("expected"); // {} when dropped
    // A removal that passes is wrapped in a new name with its payload unchanged.
    QTest::newRow("remove laps, same run")
        << QStringLiteral("remove_laps_from_run") << parse(QStringLiteral(R"({"runId":1,"lapsToRemove":{"3":[4]}})"))
        << parse(QStringLiteral(R"({"removeLaps":{"runId":1,"lapsToRemove":{"3":[4]}}})"));
    QTest::newRow("remove laps, other run")
        << QStringLiteral("remove_laps_from_run") << parse(QStringLiteral(R"({"runId":2,"lapsToRemove":{"3":[4]}})")) << QJsonObject();
    // The list changes its name on the way, from removeList to removedList.
    QTest::newRow("context menu removal")
        << QStringLiteral("command_remove_from_run") << parse(QStringLiteral(R"({"runId":1,"removeList":[3,7],"markRemoved":true})"))
        << parse(QStringLiteral(R"({"removeCompetitors":{"runId":1,"removedList":[3,7],"markRemoved":true}})"));
    // The results delivered first name no race, so a list for race 5 does not match them.
    QTest::newRow("replace, other race")
        << QStringLiteral("replace_competitors_in_run") << parse(QStringLiteral(R"({"raceId":5,"replaceList":[]})")) << QJsonObject();
    // A differing runId does not stop a replacement, unlike the removal of laps above, which is
    // dropped for run 2.
    QTest::newRow("replace, same race run, other run id")
        << QStringLiteral("replace_competitors_in_run") << parse(QStringLiteral(R"({"runId":8,"replaceList":[1]})"))
        << parse(QStringLiteral(R"({"replaceCompetitors":{"runId":8,"replaceList":[1]}})"));
}

void TestWebScoreboardResults::sameRunFilters()
{
    QFETCH(QString, event);
    QFETCH(QJsonObject, payload);
    QFETCH(QJsonObject, expected);
    startPlugin();
    // Sets run 1 as the one the filter compares with. It is also the first object handed over.
    deliver(QStringLiteral("refresh_run_results"), qualResultsFirst());
    deliver(event, payload);
    // A marker event behind it: whatever the filter let through arrives before it.
    deliver(QStringLiteral("run_closed"), QJsonObject());
    QTRY_VERIFY(!handedOver->objects.isEmpty() && handedOver->objects.last().contains(QStringLiteral("run_closed")));
    if (expected.isEmpty()) {
        // The results and the marker, with nothing between them.
        QCOMPARE(handedOver->objects.size(), 2);
    } else {
        QCOMPARE(handedOver->objects.size(), 3);
        QCOMPARE(handedOver->objects.at(1), expected);
    }
}

void TestWebScoreboardResults::udpDiscovery_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    // Text after the keyword does not matter. The answer names the port of the TCP server.
    QTest::newRow("scan with tail") << QStringLiteral("SCANBOARDLINK and more") << QStringLiteral("RESULTSPORT:10309");
    // The spelling is part of the protocol: the server answers to exactly these letters.
    QTest::newRow("search") << QStringLiteral("SEARHLAPVANEQT") << QStringLiteral("LAPVANEQT");
    // The beginning of a keyword is not enough to get an answer.
    QTest::newRow("keyword cut short") << QStringLiteral("SCANBOARD") << QString();
    QTest::newRow("other text") << QStringLiteral("HELLO") << QString();
}

void TestWebScoreboardResults::udpDiscovery()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    startPlugin();
    Peer peer({QStringLiteral("udp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!peer.waitEvent(QStringLiteral("ready")).isEmpty());
    peer.send(request);
    // The known answer after it shows whether the first datagram got one.
    peer.send(QStringLiteral("SEARHLAPVANEQT"));
    const QJsonObject first = peer.waitEvent(QStringLiteral("datagram"));
    QVERIFY(!first.isEmpty());
    // The second request is always answered, so one datagram is due if the first got nothing and
    // two if it got its reply.
    QTRY_VERIFY(peer.eventsNamed(QStringLiteral("datagram")).size() >= (reply.isEmpty() ? 1 : 2));
    if (reply.isEmpty()) {
        // The only answer is the one to the second request, so the first was ignored.
        QCOMPARE(first.value(QStringLiteral("data")).toString(), QStringLiteral("LAPVANEQT"));
    } else {
        QCOMPARE(first.value(QStringLiteral("data")).toString(), reply);
    }
}

void TestWebScoreboardResults::weatherFeed_trimmedAddressAndFirstMessage()
{
    // The HTTP server and its reply are set up before the plug-in exists, because the plug-in asks
    // for the weather on its own soon after it starts.
    Peer weather({QStringLiteral("http"), QStringLiteral("18099")});
    QVERIFY(!weather.waitEvent(QStringLiteral("ready")).isEmpty());
    const QString w = QStringLiteral(R"({"temp":21.5,"wind":"NW"})");
    weather.command({{QStringLiteral("reply"), w}});
    QVERIFY(!weather.waitEvent(QStringLiteral("reply_set")).isEmpty());
    QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dataDir()));
    QFile url(LapvanePaths::dataFile(QStringLiteral("weather.url")));
    QVERIFY(url.open(QIODevice::WriteOnly));
    // The newline at the end must be trimmed. The request checked below has to have the path "/w"
    // and nothing more.
    url.write("http://127.0.0.1:18099/w\n");
    url.close();

    // Connected before the ports are awaited: the first weather reply can arrive while they open.
    Collector weatherOut;
    plugin.reset(new LapvaneWebScoreboardPlugin);
    connect(plugin.get(), &LapvaneWebScoreboardPlugin::sendWeatherData, &weatherOut, &Collector::take, Qt::QueuedConnection);
    connect(plugin.get(), &LapvaneWebScoreboardPlugin::updateServerData, handedOver.get(), &Collector::take, Qt::QueuedConnection);
    QVERIFY(WebFixture::waitForPort(10309));
    QVERIFY(WebFixture::waitForPort(10310));
    const QJsonObject request = weather.waitEvent(QStringLiteral("request"));
    QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/w"));
    QTRY_COMPARE(weatherOut.objects.size(), 1);
    QCOMPARE(weatherOut.objects.first(), parse(w));

    Peer ws({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:10310/")});
    const QJsonObject first = ws.waitEvent(QStringLiteral("text"));
    // The weather comes without a subscription and before anything else.
    QCOMPARE(parse(first.value(QStringLiteral("data")).toString()), QJsonObject({{QStringLiteral("weather"), parse(w)}}));

    Peer tcp({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!tcp.waitEvent(QStringLiteral("connected")).isEmpty());
    tcp.send(QStringLiteral("[\"pos\"]"));
    // The usual REFRESH and UPDATE. The weather is not added to either, nor sent as a frame of its
    // own.
    QVERIFY(TestSupport::waitFor([&] { return tcp.eventsNamed(QStringLiteral("frame")).size() == 2; }, 10000));
    for (const QJsonObject &frame : tcp.eventsNamed(QStringLiteral("frame")))
        QVERIFY(!frame.value(QStringLiteral("body")).toString().contains(QStringLiteral("weather")));
}

void TestWebScoreboardResults::limits_tcpClientsAndTakenWebSocketPort()
{
    // Takes the WebSocket port first, so the plug-in finds it in use. startPlugin() is not used
    // here, since its wait for port 10310 is no sign of the plug-in's own server in this case.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 10310));
    plugin.reset(new LapvaneWebScoreboardPlugin);
    QVERIFY(WebFixture::waitForWarning(QStringLiteral("WebSocket results server cannot listen")));
    // TCP must open although the other server could not.
    QVERIFY(WebFixture::waitForPort(10309));

    // Eight from each address, so that the total is what runs out.
    Peer many({QStringLiteral("tcpmany"), QStringLiteral("127.0.0.1"), tcpPort, QStringLiteral("65"), QStringLiteral("8")});
    // The 65 connections are one more than the places. At eight for each address, the first 64
    // fill eight addresses and the last comes from a ninth. It is accepted at first, so the count
    // is 65, and closed afterwards.
    QCOMPARE(many.waitEvent(QStringLiteral("connected"), 20000).value(QStringLiteral("count")).toInt(), 65);
    const QJsonObject closed = many.waitEvent(QStringLiteral("closed"), 10000);
    // Counted from zero, so 64 is the last one: the newcomer is turned away and no earlier client
    // loses its place.
    QCOMPARE(closed.value(QStringLiteral("index")).toInt(), 64);
    QVERIFY(WebFixture::waitForWarning(QStringLiteral("all 64 places are taken")));
    many.command({{QStringLiteral("quit"), true}});
    QVERIFY(TestSupport::waitFor([&] { return many.eventsNamed(QStringLiteral("closed")).size() == 1; }, 100));

    // TCP still serves once the others have gone.
    deliver(QStringLiteral("refresh_run_info"), runInfoExample());
    Peer client({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    client.send(QStringLiteral("[\"pos\"]"));
    QCOMPARE(client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("REFRESH")); }, 20000)
                 .value(QStringLiteral("n")).toInt(), 149);
}

void TestWebScoreboardResults::limits_oversizedWebSocketMessageClosesClient()
{
    startPlugin();
    Peer client({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:10310/")});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    // The name alone is 70 * 1024 = 71680 characters long.
    client.send(QStringLiteral("{\"dataSet\":[\"") + QString(70 * 1024, QLatin1Char('x')) + QStringLiteral("\"]}"));
    const QJsonObject closed = client.waitEvent(QStringLiteral("closed"));
    // 1009 is the WebSocket close code for a message that is too big.
    QCOMPARE(closed.value(QStringLiteral("code")).toInt(), 1009);
}

void TestWebScoreboardResults::limits_clientThatStopsReadingIsClosed()
{
    startPlugin();
    Peer stalled({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!stalled.waitEvent(QStringLiteral("connected")).isEmpty());
    // Subscribes to the one field that the pushes below make large.
    stalled.send(QStringLiteral("[\"name\"]"));
    QVERIFY(!stalled.waitEvent(QStringLiteral("sent")).isEmpty());
    // The peer stays connected but stops reading, so once the system's buffers are full the data
    // piles up in the plug-in.
    stalled.command({{QStringLiteral("pause"), true}});
    QVERIFY(!stalled.waitEvent(QStringLiteral("paused")).isEmpty());
    // Every push changes a long name, so every UPDATE carries about 200 KiB.
    const QString longName(100000, QChar(0x0416));
    bool closed = false;
    // 400 is an upper bound. At 200000 bytes a push, 42 pushes reach the limit of 8388608 bytes,
    // and the rest leaves room for what the system's buffers take in first.
    for (int i = 0; i < 400 && !closed; ++i) {
        // The number at the end makes each name new. An unchanged name would be left out of the
        // update, and nothing would pile up.
        deliver(QStringLiteral("refresh_run_results"),
                {{QStringLiteral("results"), QJsonArray{QJsonObject{{QStringLiteral("competitorId"), 1},
                                                                    {QStringLiteral("name"), longName + QString::number(i)}}}}});
        // Every 20 pushes the test waits until the plug-in has handed all of them over, 20 objects
        // at i = 19, so the queue of events stays short. Then it looks for the warning and stops
        // early if it is there.
        if (i % 20 == 19) {
            QTRY_COMPARE(handedOver->objects.size(), i + 1);
            closed = !WebFixture::warnings().filter(QStringLiteral("bytes unsent")).isEmpty();
        }
    }
    QVERIFY(WebFixture::waitForWarning(QStringLiteral("closed: more than 8388608 bytes unsent")));
    // The peer has to read again before it can notice that the connection was closed.
    stalled.command({{QStringLiteral("resume"), true}});
    QVERIFY(!stalled.waitEvent(QStringLiteral("closed")).isEmpty());

    // The others are served on.
    Peer client({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), tcpPort});
    QVERIFY(!client.waitEvent(QStringLiteral("connected")).isEmpty());
    client.send(QStringLiteral("[\"pos\"]"));
    // A new client gets its update, so closing the stalled one did not stop the server.
    QVERIFY(!client.waitFor([](const QJsonObject &e) { return isFrame(e, QStringLiteral("UPDATE")); }).isEmpty());
}

QTEST_GUILESS_MAIN(TestWebScoreboardResults)
#include "tst_webscoreboardresults.moc"
