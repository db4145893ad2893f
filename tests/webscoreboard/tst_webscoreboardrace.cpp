// Pilot stints and totals, comments, teams, pilots and pin codes in the run mirror, as the fake
// online results server and python3 local link clients receive them.
#include "onlinefixture.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QtTest>

using WebFixture::compact;
using WebFixture::parse;

namespace {

QJsonObject comments(const QString &list)
{
    // The list is pasted in as text, so it must be a complete JSON array. The run is fixed at 1.
    return {{QStringLiteral("update_comments"), parse(QStringLiteral(R"({"runId":1,"comments":)") + list + QStringLiteral("}"))}};
}

QJsonObject intervals(int runId, const QString &cars)
{
    // arg() is applied to the opening text before the cars are appended, so a percent sign in the
    // cars would not be taken for a placeholder. The run id is a parameter because one test
    // reports on a run that is not the current one.
    return {{QStringLiteral("intervals_report"),
             parse(QStringLiteral(R"({"runId":%1,"intervalsData":)").arg(runId) + cars + QStringLiteral("}"))}};
}

QJsonObject raceSave(int raceId, const QString &teams, const QString &racers)
{
    // The raceParams are the same in every save, so the saves in the tests differ only in race id,
    // teams and racers.
    return {{QStringLiteral("update_race"),
             parse(QStringLiteral(R"({"raceId":%1,"raceParams":{"laps":30},"teams":)").arg(raceId) + teams
                   + QStringLiteral(R"(,"racers":)") + racers + QStringLiteral("}"))}};
}

// The pin code is text and starts with a zero, which a number would lose. The pilots 31 and 32 are
// the competitors of racersBoth, which name this team in turn.
const QString teamSokol = QStringLiteral(
    R"([{"teamId":1000000,"name":"Сокол","num":"7","pinCode":"042517","nextPilot":{"pilotId":31},"pilotsList":[31,32]}])");
const QString racersBoth = QStringLiteral(
    R"([{"competitorId":31,"name":"Петров","teamId":1000000},{"competitorId":32,"name":"Иванов","teamId":1000000}])");

// Cuts one key out of a message and keeps it wrapped in its name, so that a comparison does not
// depend on what else the message carries. A missing key gives an empty text, which differs from a
// key with an empty object. QJsonObject sorts its keys as text, so the expected strings must list
// them that way, "26" before "3".
QString section(const QJsonObject &message, const QString &key)
{
    return message.contains(key) ? compact(QJsonObject{{key, message.value(key)}}) : QString();
}

} // namespace

// Each test gets a newly started online server and connection from init(), and cleanup() stops
// them again. A test sends a command through roundTrip() and looks at the message that came of it.
// Most messages hold differences from what went before, so the order of the round trips inside a
// test is part of what it checks.
class TestWebScoreboardRace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void comments_editsRemovalsAndNoRepeat();
    void intervals_emptiedStintsAndNoRepeat();
    void intervals_pendingChangeClearedAndOtherRunIgnored();
    void intervals_reportOfOneCarChangesOnlyThatCar();
    void teams_pinCodesOnlyOnline();
    void race_guardOnCurrentRunAndReset();

private:
    // One fixture serves the whole class, which lets the certificate made in initTestCase() be
    // used by every startServer().
    OnlineFixture online;
};

void TestWebScoreboardRace::initTestCase()
{
    QVERIFY(online.makeCertificate());
}

void TestWebScoreboardRace::init()
{
    // The server has to be up before the link is told to connect to it.
    QVERIFY(online.startServer());
    QVERIFY(online.connectOnline());
}

void TestWebScoreboardRace::cleanup()
{
    online.stop();
}

void TestWebScoreboardRace::comments_editsRemovalsAndNoRepeat()
{
    // This result is not checked: the round trip only sets the three comments that the second list
    // is compared with.
    online.roundTrip(comments(QStringLiteral(
        R"([{"commentId":3,"commentText":"a","commentTime":1700000000},{"commentId":4,"commentText":"b","commentTime":1700000001},)"
        R"({"commentId":5,"commentText":"c","commentTime":1700000002}])")));
    // Against the first list, comment 3 is unchanged, 4 is missing, 5 has a new text and the last
    // entry has no id. So the message names 4 as deleted and gives 5 its text alone, without the
    // unchanged time. The entry without an id leaves no trace.
    const QString second = QStringLiteral(
        R"([{"commentId":3,"commentText":"a","commentTime":1700000000},{"commentId":5,"commentText":"Штраф","commentTime":1700000002},{"commentText":"no id"}])");
    const QJsonObject message = online.roundTrip(comments(second));
    QCOMPARE(section(message, QStringLiteral("comments")), QStringLiteral(R"({"comments":{"4":{"109":"DELETED"},"5":{"110":"Штраф"}}})"));
    // The deletion of 4 is reported once. With nothing else changed the key is left out
    // altogether, not sent empty.
    QVERIFY(!online.roundTrip(comments(second)).contains(QStringLiteral("comments")));
}

void TestWebScoreboardRace::intervals_emptiedStintsAndNoRepeat()
{
    // Makes run 1 the current one, since reports of another run are ignored.
    online.roundTrip({{QStringLiteral("refresh"), QJsonObject{{QStringLiteral("runId"), 1}}}});
    const QJsonObject first = online.roundTrip(intervals(1, QStringLiteral(
        R"([{"competitorId":12,"intervals":[{"pilotId":31,"numOrder":1,"startTime":1700000000000,"startLap":1}],"pilotsTotal":[]}])")));
    QCOMPARE(first.value(QStringLiteral("changes")).toObject().value(QStringLiteral("12")).toObject().value(QStringLiteral("0")).toObject()
                 .value(QStringLiteral("405")).toDouble(), 1700000000000.0);
    const QString emptied = QStringLiteral(R"([{"competitorId":12,"intervals":[],"pilotsTotal":[]}])");
    const QJsonObject message = online.roundTrip(intervals(1, emptied));
    // A car left without stints is cleared by one record under the key "-1", not by one deletion
    // for each stint.
    QCOMPARE(section(message, QStringLiteral("changes")), QStringLiteral(R"({"changes":{"12":{"-1":{"401":"DELETE"}}}})"));
    // The car is already empty on the receiving side, so the deletion must not be sent a second
    // time.
    const QJsonObject again = online.roundTrip(intervals(1, emptied));
    QVERIFY(!again.contains(QStringLiteral("changes")) && !again.contains(QStringLiteral("intervals")));
}

// A report names the cars whose stints moved; the others stay as they were, whatever they hold.
void TestWebScoreboardRace::intervals_reportOfOneCarChangesOnlyThatCar()
{
    online.roundTrip({{QStringLiteral("refresh"), QJsonObject{{QStringLiteral("runId"), 1}}}});
    // The starting point is car 12 with two stints and car 14 with one, each with a total for one
    // pilot.
    online.roundTrip(intervals(1, QStringLiteral(
        R"([{"competitorId":12,"intervals":[{"pilotId":31,"numOrder":1,"startLap":1},{"pilotId":32,"numOrder":2,"startLap":30}],)"
        R"("pilotsTotal":[{"pilotId":31,"totalTime":1000}]},)"
        R"({"competitorId":14,"intervals":[{"pilotId":41,"numOrder":1,"startLap":1}],"pilotsTotal":[{"pilotId":41,"totalTime":900}]}])")));
    // Only the endLap 29 and the total, up from 900 to 950, are new for car 14. The expected
    // message holds just these two values, and car 12, which the report does not name, must not be
    // taken as emptied.
    const QJsonObject moved = online.roundTrip(intervals(1, QStringLiteral(
        R"([{"competitorId":14,"intervals":[{"pilotId":41,"numOrder":1,"startLap":1,"endLap":29}],"pilotsTotal":[{"pilotId":41,"totalTime":950}]}])")));
    QCOMPARE(section(moved, QStringLiteral("changes")), QStringLiteral(R"({"changes":{"14":{"0":{"412":29}}}})"));
    QCOMPARE(section(moved, QStringLiteral("intervals")), QStringLiteral(R"({"intervals":{"14":{"41":{"407":950}}}})"));
    // The car's report again with its last stint moved on, then without its first stint.
    const QJsonObject lastMoved = online.roundTrip(intervals(1, QStringLiteral(
        R"([{"competitorId":12,"intervals":[{"pilotId":31,"numOrder":1,"startLap":1},{"pilotId":32,"numOrder":2,"startLap":30,"endLap":44}],)"
        R"("pilotsTotal":[{"pilotId":31,"totalTime":1000}]}])")));
    // The first stint is repeated unchanged and stays out. The second one, numOrder 2, goes under
    // "1" with its new last lap alone.
    QCOMPARE(section(lastMoved, QStringLiteral("changes")), QStringLiteral(R"({"changes":{"12":{"1":{"412":44}}}})"));
    const QJsonObject firstGone = online.roundTrip(intervals(1, QStringLiteral(
        R"([{"competitorId":12,"intervals":[{"pilotId":32,"numOrder":2,"startLap":30,"endLap":44}],)"
        R"("pilotsTotal":[{"pilotId":31,"totalTime":1000}]}])")));
    // The remaining stint is now first in the array but keeps its key "1", as the key follows
    // numOrder 2 and not the place in the list. Were it renumbered to "0", the message would have
    // to rewrite that stint instead of deleting it.
    QCOMPARE(section(firstGone, QStringLiteral("changes")), QStringLiteral(R"({"changes":{"12":{"0":{"401":"DELETE"}}}})"));
    // No stints and a totals list of one empty object clear both halves, and each is reported with
    // its own "-1" record.
    const QJsonObject emptied = online.roundTrip(intervals(1, QStringLiteral(
        R"([{"competitorId":12,"intervals":[],"pilotsTotal":[{}]}])")));
    QCOMPARE(section(emptied, QStringLiteral("changes")), QStringLiteral(R"({"changes":{"12":{"-1":{"401":"DELETE"}}}})"));
    QCOMPARE(section(emptied, QStringLiteral("intervals")), QStringLiteral(R"({"intervals":{"12":{"-1":{"401":"DELETE"}}}})"));
}

void TestWebScoreboardRace::intervals_pendingChangeClearedAndOtherRunIgnored()
{
    online.roundTrip({{QStringLiteral("refresh"), QJsonObject{{QStringLiteral("runId"), 1}}}});
    const QJsonObject first = online.roundTrip(intervals(1, QStringLiteral(
        R"([{"competitorId":12,"intervals":[],"pilotsTotal":[{"pilotId":5,"totalTime":1000,"pendingChange":true},{"pilotId":6,"totalTime":500}]}])")));
    QCOMPARE(first.value(QStringLiteral("intervals")).toObject().value(QStringLiteral("12")).toObject().value(QStringLiteral("5")).toObject()
                 .value(QStringLiteral("410")).toBool(), true);
    // Pilot 5, whose change was pending, is missing from this report. The expected message does
    // not delete the pilot but takes back the flag with "410":false, and pilot 6 is unchanged and
    // stays out.
    const QString lacking = QStringLiteral(R"([{"competitorId":12,"intervals":[],"pilotsTotal":[{"pilotId":6,"totalTime":500}]}])");
    const QJsonObject message = online.roundTrip(intervals(1, lacking));
    QCOMPARE(section(message, QStringLiteral("intervals")), QStringLiteral(R"({"intervals":{"12":{"5":{"410":false}}}})"));

    // Run 2 is not the current run. Had the report been taken, its empty object would have cleared
    // the totals of car 12.
    const QJsonObject otherRun = online.roundTrip(intervals(2, QStringLiteral(R"([{"competitorId":12,"intervals":[],"pilotsTotal":[{}]}])")));
    QVERIFY(!otherRun.contains(QStringLiteral("intervals")) && !otherRun.contains(QStringLiteral("changes")));
    // After the run is closed, reports of it are ignored too.
    online.link().command({{QStringLiteral("run_closed"), QJsonObject()}});
    const QJsonObject closed = online.roundTrip(intervals(1, QStringLiteral(R"([{"competitorId":12,"intervals":[],"pilotsTotal":[{}]}])")));
    QVERIFY(!closed.contains(QStringLiteral("intervals")));
}

void TestWebScoreboardRace::teams_pinCodesOnlyOnline()
{
    // Connected before the race is saved, so that this client sees the save as a live message.
    auto local = online.link().connectClient();
    const QJsonObject message = online.roundTrip(raceSave(3, teamSokol, racersBoth));
    // The team record has its name, number, next pilot and pilot list, but not the pin code that
    // came in the same object. The code goes in a section of its own, which the local link can
    // leave out.
    QCOMPARE(section(message, QStringLiteral("teams")),
             QStringLiteral(R"({"teams":{"1000000":{"26":"Сокол","3":"7","33":31,"400":[31,32]}}})"));
    QCOMPARE(section(message, QStringLiteral("teamPinCodes")), QStringLiteral(R"({"teamPinCodes":{"1000000":"042517"}})"));
    // "31" appears in two roles here: outside it is the competitor's id, inside it is the field
    // that holds the team id.
    QCOMPARE(section(message, QStringLiteral("pilots")),
             QStringLiteral(R"({"pilots":{"31":{"31":1000000,"4":"Петров"},"32":{"31":1000000,"4":"Иванов"}}})"));
    QVERIFY(waitMessages(*local, 4));
    // The index counts from zero, so this is the fourth message. It shifts if the number of
    // messages sent before the race save changes.
    const QJsonObject toLocal = messagesOf(*local).at(3);
    QVERIFY(toLocal.contains(QStringLiteral("teams")) && toLocal.contains(QStringLiteral("pilots")));
    QVERIFY(!toLocal.contains(QStringLiteral("teamPinCodes")) && !toLocal.contains(QStringLiteral("token")));
    // Nor in the full state of a client that connects afterwards.
    auto late = online.link().connectClient();
    // The first message a new client gets is the full state, which is built from what the mirror
    // keeps and not from the last command.
    QVERIFY(messagesOf(*late).first().contains(QStringLiteral("teams")));
    QVERIFY(!messagesOf(*late).first().contains(QStringLiteral("teamPinCodes")));

    // The same save again repeats the teams and raceParams in full, while the pilots go out as
    // differences and are absent when none changed.
    const QJsonObject again = online.roundTrip(raceSave(3, teamSokol, racersBoth));
    QCOMPARE(section(again, QStringLiteral("teams")), section(message, QStringLiteral("teams")));
    QVERIFY(!again.contains(QStringLiteral("pilots")));
    QCOMPARE(compact(again.value(QStringLiteral("raceParams")).toObject()), QStringLiteral(R"({"laps":30})"));

    const QJsonObject removed = online.roundTrip(raceSave(3, QStringLiteral("[]"),
        QStringLiteral(R"([{"competitorId":31,"name":"Петров","teamId":1000000}])")));
    // Leaving something out of a save deletes it: the team list is empty and racer 32 is gone.
    // Racer 31 is as before and is not mentioned.
    QCOMPARE(section(removed, QStringLiteral("teams")), QStringLiteral(R"({"teams":{"1000000":{"401":"DELETE"}}})"));
    QCOMPARE(section(removed, QStringLiteral("pilots")), QStringLiteral(R"({"pilots":{"32":{"401":"DELETE"}}})"));
}

void TestWebScoreboardRace::race_guardOnCurrentRunAndReset()
{
    online.roundTrip({{QStringLiteral("refresh"), QJsonObject{{QStringLiteral("runId"), 3}, {QStringLiteral("raceId"), 7}}}});
    // Race 7 is current, so a save of race 8 is dropped as a whole, its raceParams included.
    const QJsonObject ignored = online.roundTrip(raceSave(8, teamSokol, racersBoth));
    QVERIFY(!ignored.contains(QStringLiteral("teams")) && !ignored.contains(QStringLiteral("pilots"))
            && !ignored.contains(QStringLiteral("raceParams")));
    online.link().command({{QStringLiteral("run_closed"), QJsonObject{{QStringLiteral("runState"), QStringLiteral("closed")}}}});
    // With the run closed the guard no longer holds, and the very save that was ignored above is
    // applied.
    const QJsonObject applied = online.roundTrip(raceSave(8, teamSokol, racersBoth));
    QVERIFY(applied.contains(QStringLiteral("teams")) && applied.contains(QStringLiteral("pilots")));

    // The reset names no race id. It is passed on to the online server as a command.
    const QJsonObject reset = online.roundTrip(parse(QStringLiteral(R"({"update_race":{"race_command":"reset_race"}})")));
    QCOMPARE(reset.value(QStringLiteral("race_command")).toString(), QStringLiteral("reset_race"));
    auto late = online.link().connectClient();
    // A client that connects after the reset gets the full state, so this shows that the mirror
    // itself was emptied and not just that a command went out.
    const QJsonObject full = messagesOf(*late).first();
    QVERIFY2(!full.contains(QStringLiteral("teams")) && !full.contains(QStringLiteral("pilots"))
                 && !full.contains(QStringLiteral("raceParams")), qPrintable(compact(full)));
}

QTEST_GUILESS_MAIN(TestWebScoreboardRace)
#include "tst_webscoreboardrace.moc"
