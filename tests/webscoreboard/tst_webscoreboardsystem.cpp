// The web scoreboard plug-in inside the real lapvane-qt, fed by the probe in the timing
// service's, race tab's and remote service link's places, with python3 peers on every side.
#include "onlinefixture.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;
using WebFixture::compact;
using WebFixture::parse;

// One probe stands in for several modules here: it sends events under whichever module name a step
// asks for and logs the events it gets back. The steps build on each other, so the run, lap and
// link id set up early are used by the later checks.
class TestWebScoreboardSystem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void busEvents_reachEveryPeerAndAnswersComeBack();
};

void TestWebScoreboardSystem::busEvents_reachEveryPeerAndAnswersComeBack()
{
    // The certificate is made before the server is started, and the server is listening before the
    // host application runs.
    OnlineFixture online;
    QVERIFY(online.makeCertificate());
    QVERIFY(online.startServer());
    Peer &server = online.server();

    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-webscoreboard-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/probe.sock");
    // Each event name passed to send() below stands in the "sent" list, and the two events read
    // back through named() stand in "received". A new step with another event needs its name added
    // here.
    const QString log = app.addProbe(QStringLiteral("timing.so"),
        {{"moduleId", "timing_plugin"}, {"controlSocket", control},
         {"sent", QJsonArray{"refresh_run_info", "refresh_run_results", "run_updated", "api_key_updated", "local_request_answer",
                             "update_race_internal", "intervals_report", "run_comments_list", "new_run_started"}},
         {"received", QJsonArray{"server_status", "remote_control_data", "local_request"}}});
    HostRun run(app);
    QVERIFY(run.start());
    // Both listening ports must be open before a peer is created: 9180 takes the WebSocket
    // clients, 10309 the plain TCP scoreboard.
    QVERIFY(WebFixture::waitForPort(9180, 20000));
    QVERIFY(WebFixture::waitForPort(10309, 20000));
    const auto send = [&](const QString &module, const QString &event, const QJsonObject &payload) {
        return sendToProbe(control, {{"module", module}, {"event", event}, {"payload", payload}});
    };
    // The log is read again on each call, so a waiting loop sees events that arrive while it
    // polls.
    const auto named = [&](const QString &event) { return eventsNamed(readJsonLines(log), event); };

    // The run header reaches a scoreboard app and a local link client.
    Peer local({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:9180/")});
    // A local client gets three messages on connecting, before any run data. Its link id is taken
    // from them, and the run header is therefore the fourth message, at index 3, with the run name
    // under key "104".
    QVERIFY(waitMessages(local, 3));
    const QString guid = guidOf(local);
    QVERIFY(send("timing_plugin", "refresh_run_info",
                 parse(QStringLiteral(R"({"runId":1,"raceId":7,"runName":"Заезд 3","raceName":"Лето","finishType":"finishByTime","timeToGo":90})"))));
    QVERIFY(waitMessages(local, 4));
    QCOMPARE(messagesOf(local).at(3).value(QStringLiteral("104")).toString(), QStringLiteral("Заезд 3"));
    // This peer connects after the local client has already received the run header, so the name
    // in its first frame has to come from state the plug-in kept.
    Peer scoreboard({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), QStringLiteral("10309")});
    QVERIFY(!scoreboard.waitEvent(QStringLiteral("connected")).isEmpty());
    scoreboard.send(QStringLiteral("[\"pos\"]"));
    const QJsonObject refresh = scoreboard.waitEvent(QStringLiteral("frame"));
    QCOMPARE(parse(refresh.value(QStringLiteral("body")).toString()).value(QStringLiteral("runName")).toString(), QStringLiteral("Заезд 3"));

    // A lap goes out as a BINLAPS frame.
    QVERIFY(send("timing_plugin", "run_updated", parse(QStringLiteral(
        R"({"runId":1,"laps":[{"competitorId":7,"lapId":88,"lapNum":3,"currentLapNum":4,"lapPosition":1,"sectors":[19000,0,20500,18000,17000],)"
        R"("lapTime":57500,"timestamp":1700000123456,"lapFlags":["YELLOW","BESTSECTOR_2","FORCERESTART"],"lapType":["PITOUT","INVALID"]}]})"))));
    QVERIFY(waitMessages(local, 5));
    // The frame is the text "BINLAPS:" followed by little-endian numbers: 07000000 is competitor
    // 7, 58000000 lap 88, then 3, 4 and 1. Sectors one to three follow (384a0000 is 19000), then
    // the lap time (9ce00000 is 57500) and the timestamp in eight bytes. Four more bytes precede
    // the fourth sector, 50460000 for 18000. The fifth sector, 17000, is not in the frame.
    QCOMPARE(messagesOf(local).at(4).value(QStringLiteral("hex")).toString(),
             QStringLiteral("42494e4c4150533a0700000058000000030000000400000001000000384a000000000000145000009ce00000404ae7cf8b0100000401800050460000"));

    // The API key opens the online link; the server's status comes back on the bus.
    QVERIFY(send("remoteservice_plugin", "api_key_updated", {{"apiKey", QString::fromLatin1(OnlineFixture::token)}}));
    QVERIFY(!server.waitEvent(QStringLiteral("connected"), 15000).isEmpty());
    // The link opens after the run header was sent, yet the first text already carries the run
    // name, so a new link starts with the current state and not just with later changes.
    const QJsonObject full = parse(server.waitEvent(QStringLiteral("text")).value(QStringLiteral("data")).toString());
    QCOMPARE(full.value(QStringLiteral("104")).toString(), QStringLiteral("Заезд 3"));
    QVERIFY(!server.waitEvent(QStringLiteral("binary")).isEmpty());
    server.send(QStringLiteral(R"({"src":"server","status":"ok","message":"Привет"})"));
    QVERIFY(waitFor([&] { return !named("server_status").isEmpty(); }, 10000));
    QCOMPARE(named("server_status").first().value("module").toString(), QStringLiteral("online_server"));
    // The server's whole message is nested under "msg" in the bus payload.
    QCOMPARE(named("server_status").first().value("payload").toObject().value("msg").toObject().value("message").toString(),
             QStringLiteral("Привет"));

    // A desk request reaches the bus with the client's link id and address; the answer comes back
    // to that client alone.
    const QJsonObject request{{"request", "run_queue"}, {"linkGuid", guid}};
    local.send(compact(request));
    QVERIFY(waitFor([&] { return !named("local_request").isEmpty(); }, 10000));
    QCOMPARE(named("local_request").first().value("module").toString(), QStringLiteral("online_server"));
    // The payload is compared as a whole, so the relayed request may differ from the client's only
    // by the added address.
    QJsonObject relayed = request;
    relayed.insert("linkAddress", "127.0.0.1");
    QCOMPARE(named("local_request").first().value("payload").toObject(), relayed);
    // Counted before the answer is sent, so the search below looks only at messages that came
    // after this point.
    const int before = messageCount(local);
    QVERIFY(send("ticket_plugin", "local_request_answer", {{"linkGuid", guid}, {"code", "x"}}));
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> m = messagesOf(local, before);
        for (const QJsonObject &o : m)
            if (o.value(QStringLiteral("code")).toString() == QLatin1String("x"))
                return true;
        return false;
    }, 10000));

    // A race save: teams with pin codes online, without them locally.
    const int serverTexts = server.eventsNamed(QStringLiteral("text")).size();
    QVERIFY(send("race_plugin", "update_race_internal", parse(QStringLiteral(
        R"({"raceId":7,"teams":[{"teamId":1000000,"name":"Сокол","num":"7","pinCode":"042517","nextPilot":{"pilotId":31},"pilotsList":[31]}],)"
        R"("racers":[{"competitorId":31,"name":"Петров","teamId":1000000}]})"))));
    QVERIFY(waitFor([&] { return server.eventsNamed(QStringLiteral("text")).size() > serverTexts; }, 10000));
    const QJsonObject changes = parse(server.eventsNamed(QStringLiteral("text")).at(serverTexts).value(QStringLiteral("data")).toString());
    // The codes travel as an object from team id to string; as a number, 042517 would lose its
    // leading zero.
    QCOMPARE(compact(changes.value(QStringLiteral("teamPinCodes")).toObject()), QStringLiteral(R"({"1000000":"042517"})"));
    // The first message with "teams" decides. If it carried pin codes, the condition would stay
    // false on each poll and the wait would time out.
    QVERIFY(waitFor([&] {
        for (const QJsonObject &o : messagesOf(local, before))
            if (o.contains(QStringLiteral("teams")))
                return !o.contains(QStringLiteral("teamPinCodes"));
        return false;
    }, 10000));

    // Pilot totals and comments of the current run from the timing service.
    const int mark = messageCount(local);
    QVERIFY(send("timing_plugin", "intervals_report", parse(QStringLiteral(
        R"({"runId":1,"intervalsData":[{"competitorId":12,"intervals":[],"pilotsTotal":[{"pilotId":5,"pendingChange":true,"totalTime":1000}]}]})"))));
    QVERIFY(send("timing_plugin", "run_comments_list", parse(QStringLiteral(
        R"({"runId":1,"comments":[{"commentId":3,"commentText":"Штраф","commentTime":1700000000}]})"))));
    QVERIFY(waitFor([&] { return messageCount(local) >= mark + 2; }, 10000));
    // Competitor 12 and pilot 5 become nested keys. The total time 1000 goes out under "407" and
    // the pending change under "410"; the other three values are not in the report and go out as
    // 0. QJsonObject keeps its keys sorted, which makes the text comparison stable.
    QCOMPARE(compact(messagesOf(local, mark).at(0).value(QStringLiteral("intervals")).toObject()),
             QStringLiteral(R"({"12":{"5":{"29":0,"32":0,"407":1000,"409":0,"410":true}}})"));
    QCOMPARE(compact(messagesOf(local, mark).at(1).value(QStringLiteral("comments")).toObject()),
             QStringLiteral(R"({"3":{"109":1700000000,"110":"Штраф"}})"));

    // Quitting through the probe lets the application end by itself, so its exit code can be
    // checked.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(20000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(readLines(app.loadLog()).contains(QStringLiteral("ok - Web scoreboard sender plugin")));
    online.stop();
}

QTEST_MAIN(TestWebScoreboardSystem)
#include "tst_webscoreboardsystem.moc"
