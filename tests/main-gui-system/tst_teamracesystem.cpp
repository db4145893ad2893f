// A team race in the main window: the real lapvane-qt with the main-GUI, database, decoder and
// timing plug-ins, a probe in the race plug-in's place (the race record and the team run) and
// the decoder simulator across the veth pair as the track. Pilots hand over in the pit lane;
// the pit lane, intervals, pilot changes and pilots' totals are read from the window.
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "probescreen.h"
#include "testsupport.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace E2E;
using TestSupport::waitFor;

namespace {

const int RedTeam = 1000000;
const int BlueTeam = 1000001;

// Columns of the views, as the window shows them.
enum PitlaneColumn { PitPos, PitNum, PitTeam, PitPilot, PitTime };
enum IntervalsColumn { IvOrder, IvPilot, IvTeam, IvStartLap, IvEndLap, IvStartTime, IvEndTime, IvTime };
enum ChangesColumn { ChTime, ChNum, ChKart, ChTeam, ChPilots, ChPitTime };
enum TotalsColumn { TotKart, TotPilot, TotTeam, TotSessions, TotTime, TotDiff };

QJsonObject raceRecord()
{
    const auto racer = [](int id, const char *name, int team, const char *teamName) {
        return QJsonObject{{"competitorId", id}, {"name", name}, {"teamId", team}, {"teamName", teamName}};
    };
    return {{"teams", QJsonArray{QJsonObject{{"teamId", RedTeam}, {"name", "Team Red"}, {"pilotsList", QJsonArray{1, 2}}},
                                 QJsonObject{{"teamId", BlueTeam}, {"name", "Team Blue"}, {"pilotsList", QJsonArray{3, 4}}}}},
            {"racers", QJsonArray{racer(1, "Pilot A", RedTeam, "Team Red"), racer(2, "Pilot B", RedTeam, "Team Red"),
                                  racer(3, "Pilot C", BlueTeam, "Team Blue"), racer(4, "Pilot D", BlueTeam, "Team Blue")}},
            {"raceParams", QJsonObject{{"minimalPitTime", 90}}}};
}

QJsonArray cellsOf(const QJsonObject &view)
{
    return view.value("cells").toArray();
}

QString cell(const QJsonObject &view, int row, int column)
{
    return cellsOf(view).at(row).toArray().at(column).toString();
}

// The first row whose column holds that text, -1 when none.
int rowWith(const QJsonObject &view, int column, const QString &text)
{
    const QJsonArray rows = cellsOf(view);
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).toArray().at(column).toString() == text)
            return r;
    }
    return -1;
}

// "mm:ss" of the pit lane in seconds, -1 for anything else.
int pitSeconds(const QString &text)
{
    static const QRegularExpression mmss(QStringLiteral("^(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch m = mmss.match(text);
    return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
}

// Lap-time text of durations under an hour: "ss.zzz", from a minute on "mm:ss.zzz".
QString lapTimeText(int ms)
{
    if (ms < 60000)
        return QString::asprintf("%02d.%03d", ms / 1000, ms % 1000);
    return QString::asprintf("%02d:%02d.%03d", ms / 60000, (ms % 60000) / 1000, ms % 1000);
}

QString clockText(qint64 ms, const QString &format)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(format);
}

// The competitor's entry of an intervals report, empty when the report has none.
QJsonObject entryOf(const QJsonObject &report, int competitorId)
{
    for (const QJsonValue &v : report.value("payload").toObject().value("intervalsData").toArray()) {
        if (v.toObject().value("competitorId").toInt() == competitorId)
            return v.toObject();
    }
    return {};
}

} // namespace

class TestTeamRaceSystem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pilotsHandOverInThePitLane();
};

void TestTeamRaceSystem::initTestCase()
{
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
}

void TestTeamRaceSystem::pilotsHandOverInThePitLane()
{
    QVERIFY(freshRussianData());
    RoadApp road;
    QVERIFY(road.ok());
    QVERIFY(road.app().addPlugin("lapvane-main-gui-plugin.so"));
    // The race plug-in's place: the race record, the team run, and what the window asks of the
    // timing service.
    const QString raceControl = road.app().root() + "/race.sock";
    LogTail race(road.app().addProbe(
        "race.so", {{"moduleId", "race_plugin"}, {"controlSocket", raceControl},
                    {"sent", QJsonArray{"update_race_internal", "start_run"}},
                    {"received", QJsonArray{"change_pilot", "pending_change_pilot", "manual_pit", "intervals_report",
                                            "new_run_started"}}}));
    LogTail log(road.log());
    ProbeScreen screen(road.control(), log);
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    TestSupport::HostRun host(road.app());
    QVERIFY(host.start());
    QVERIFY(waitFor([&] {
        return log.count("__control_ready") > 0 && race.count("__control_ready") > 0 && log.count("start_decoder_server") > 0;
    }, 30000));
    QVERIFY(sim.waitForEvent("hello", 1, 10000));
    const auto raceSends = [&](const QString &event, const QJsonObject &payload) {
        return TestSupport::sendToProbe(raceControl, {{"event", event}, {"payload", payload}});
    };

    // The race record, then a team run that began 300 s ago: Team Red (kart 7, transponder
    // 2001) starts with Pilot A, Team Blue (kart 8, 2002) with Pilot C.
    QVERIFY(raceSends("update_race_internal", raceRecord()));
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() - 300000;
    QVERIFY(raceSends("start_run", QJsonObject{
        {"runName", "Endurance heat"}, {"raceId", 5}, {"raceName", "Endurance"}, {"startTimestamp", double(t0)},
        {"teamsPreset", QJsonArray{QJsonObject{{"competitorId", RedTeam}, {"name", "Team Red"}, {"num", "7"},
                                               {"transponderId", 2001}, {"pilotId", 1}},
                                   QJsonObject{{"competitorId", BlueTeam}, {"name", "Team Blue"}, {"num", "8"},
                                               {"transponderId", 2002}, {"pilotId", 3}}}},
        {"pilotsPreset", QJsonArray{QJsonObject{{"pilotId", 1}, {"name", "Pilot A"}}, QJsonObject{{"pilotId", 2}, {"name", "Pilot B"}},
                                    QJsonObject{{"pilotId", 3}, {"name", "Pilot C"}}, QJsonObject{{"pilotId", 4}, {"name", "Pilot D"}}}}}));
    QVERIFY(waitFor([&] { return race.count("new_run_started") > 0; }, 10000));
    const QJsonObject started = race.named("new_run_started").last().value("payload").toObject();
    const int runId = started.value("runId").toInt();
    QCOMPARE(qint64(started.value("runStartTs").toDouble()), t0);
    QVERIFY(screen.waitWidget("lRunName", [](const QJsonObject &w) { return w.value("text").toString() == "Endurance heat"; },
                              false, 10000));

    // Four laps of about a minute; Red goes into the pit lane 290 s after the start and stays
    // there (a stint long enough that the next one stays shorter while the test runs).
    const QVector<Passing> passings{{2001, t0 + 2000, 0},   {2002, t0 + 3000, 0},   {2001, t0 + 62000, 0},  {2002, t0 + 64000, 0},
                                    {2001, t0 + 122000, 0}, {2002, t0 + 125000, 0}, {2001, t0 + 182000, 0}, {2002, t0 + 186000, 0},
                                    {2001, t0 + 242000, 0}, {2002, t0 + 247000, 0}, {2001, t0 + 290000, 3}};
    const qint64 redPitIn = t0 + 290000;
    sim.send({{"send", QJsonArray{statusItem()}}});
    for (const Passing &p : passings)
        sim.send({{"send", QJsonArray{passingItem(p)}}});

    // The pit lane: Red with its pilot and the time since it came in, which keeps counting.
    QJsonObject pitlane;
    QVERIFY2(screen.waitWidget("tvPitlane", [](const QJsonObject &w) {
        return w.value("rows").toInt() == 1 && pitSeconds(cell(w, 0, PitTime)) >= 10;
    }, true, 20000, &pitlane), ProbeScreen::text(pitlane));
    QCOMPARE(cell(pitlane, 0, PitPos), QStringLiteral("1"));
    QCOMPARE(cell(pitlane, 0, PitNum), QStringLiteral("7"));
    QCOMPARE(cell(pitlane, 0, PitTeam), QStringLiteral("Team Red"));
    QCOMPARE(cell(pitlane, 0, PitPilot), QStringLiteral("Pilot A"));
    const int firstPitSeconds = pitSeconds(cell(pitlane, 0, PitTime));
    QVERIFY2(screen.waitWidget("tvPitlane", [&](const QJsonObject &w) {
        return pitSeconds(cell(w, 0, PitTime)) > firstPitSeconds;
    }, true, 10000, &pitlane), ProbeScreen::text(pitlane));

    // Intervals: Red's first stint ended in the pit lane after exactly 290 s; its second, still
    // Pilot A's, began there. Blue is in its first stint. Rows by team, then by stint.
    QJsonObject intervals;
    QVERIFY2(screen.waitWidget("tvIntervals", [](const QJsonObject &w) { return w.value("rows").toInt() == 3; }, true, 20000,
                               &intervals), ProbeScreen::text(intervals));
    QCOMPARE(cell(intervals, 0, IvOrder), QStringLiteral("1"));
    QCOMPARE(cell(intervals, 0, IvPilot), QStringLiteral("Pilot A"));
    QCOMPARE(cell(intervals, 0, IvTeam), QStringLiteral("Team Red"));
    QCOMPARE(cell(intervals, 0, IvStartLap), QStringLiteral("0"));
    QCOMPARE(cell(intervals, 0, IvStartTime), clockText(t0, "HH:mm:ss.zzz"));
    QCOMPARE(cell(intervals, 0, IvEndTime), clockText(redPitIn, "HH:mm:ss.zzz"));
    QCOMPARE(cell(intervals, 0, IvTime), QStringLiteral("04:50.000"));
    QCOMPARE(cell(intervals, 1, IvOrder), QStringLiteral("2"));
    QCOMPARE(cell(intervals, 1, IvPilot), QStringLiteral("Pilot A"));
    QCOMPARE(cell(intervals, 1, IvStartTime), clockText(redPitIn, "HH:mm:ss.zzz"));
    QCOMPARE(cell(intervals, 2, IvOrder), QStringLiteral("1"));
    QCOMPARE(cell(intervals, 2, IvPilot), QStringLiteral("Pilot C"));
    QCOMPARE(cell(intervals, 2, IvTeam), QStringLiteral("Team Blue"));
    QCOMPARE(cell(intervals, 2, IvStartTime), clockText(t0, "HH:mm:ss.zzz"));
    // The current stints run on with the session data.
    QVERIFY(!cell(intervals, 1, IvTime).isEmpty());
    QVERIFY(!cell(intervals, 2, IvTime).isEmpty());

    // Pilots' totals: every pilot of both teams, the ones who have not driven yet without a
    // time and as far behind as their team's leader has driven.
    QJsonObject totals;
    QVERIFY2(screen.waitWidget("tvPilotsSessions", [](const QJsonObject &w) {
        return w.value("rows").toInt() == 4 && rowWith(w, TotPilot, "Pilot A") == 0 && rowWith(w, TotPilot, "Pilot B") == 1;
    }, true, 20000, &totals), ProbeScreen::text(totals));
    QCOMPARE(cell(totals, 0, TotKart), QStringLiteral("7"));
    QCOMPARE(cell(totals, 0, TotTeam), QStringLiteral("Team Red"));
    QCOMPARE(cell(totals, 0, TotSessions), QStringLiteral("2"));
    QVERIFY(cell(totals, 0, TotDiff).isEmpty());
    QCOMPARE(cell(totals, 1, TotSessions), QStringLiteral("0"));
    QVERIFY(cell(totals, 1, TotTime).isEmpty());
    QCOMPARE(cell(totals, 1, TotDiff), QLatin1Char('-') + cell(totals, 0, TotTime));
    QCOMPARE(cell(totals, 2, TotPilot), QStringLiteral("Pilot C"));
    QCOMPARE(cell(totals, 2, TotSessions), QStringLiteral("1"));
    QCOMPARE(cell(totals, 3, TotPilot), QStringLiteral("Pilot D"));
    QCOMPARE(cell(totals, 3, TotDiff), QLatin1Char('-') + cell(totals, 2, TotTime));

    // Pilot changes: Red's stop counts as a change, still to the same pilot.
    QJsonObject changes;
    QVERIFY2(screen.waitWidget("tvPilotsChanges", [](const QJsonObject &w) { return w.value("rows").toInt() == 1; }, true,
                               20000, &changes), ProbeScreen::text(changes));
    QCOMPARE(cell(changes, 0, ChTime), clockText(redPitIn, "hh:mm:ss"));
    QCOMPARE(cell(changes, 0, ChNum), QStringLiteral("1"));
    QCOMPARE(cell(changes, 0, ChKart), QStringLiteral("7"));
    QCOMPARE(cell(changes, 0, ChTeam), QStringLiteral("Team Red"));
    QCOMPARE(cell(changes, 0, ChPilots), QStringLiteral("Pilot A >> Pilot A"));

    // The pit-lane menu offers Red's other pilot only, and no pit exit without Ctrl.
    QVERIFY(screen.contextMenu("tvPitlane", 0, PitTeam));
    QCOMPARE(screen.menuEntries("changeRacerMenu"), QStringList{"Pilot B"});
    const QStringList plain = screen.menuEntries("pitlaneMenu");
    QCOMPARE(plain, QStringList{"Замена пилота"});
    const int reportsBefore = race.count("intervals_report");
    QVERIFY(screen.chooseMenuEntry("changeRacerMenu", "Pilot B"));
    QVERIFY(waitFor([&] { return race.count("change_pilot") > 0; }, 10000));
    const QJsonObject change = race.named("change_pilot").last();
    QCOMPARE(change.value("module").toString(), QStringLiteral("gui_interface"));
    QCOMPARE(change.value("payload").toObject(),
             (QJsonObject{{"pilotId", 2}, {"competitorId", RedTeam}, {"pilotName", "Pilot B"}, {"teamName", "Team Red"},
                          {"runId", runId}}));

    // The run's next report names Pilot B for Red's stint from the pit lane on; every view follows.
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> reports = race.named("intervals_report");
        for (int i = reportsBefore; i < reports.size(); ++i) {
            const QJsonArray stints = entryOf(reports.at(i), RedTeam).value("intervals").toArray();
            if (stints.size() == 2 && stints.at(1).toObject().value("pilotId").toInt() == 2)
                return true;
        }
        return false;
    }, 10000));
    QVERIFY2(screen.waitWidget("tvPilotsChanges", [](const QJsonObject &w) {
        return w.value("rows").toInt() == 1 && cell(w, 0, ChPilots) == QLatin1String("Pilot A >> Pilot B");
    }, true, 10000, &changes), ProbeScreen::text(changes));
    QCOMPARE(cell(changes, 0, ChNum), QStringLiteral("1"));
    QVERIFY2(screen.waitWidget("tvIntervals", [](const QJsonObject &w) {
        return w.value("rows").toInt() == 3 && cell(w, 1, IvPilot) == QLatin1String("Pilot B");
    }, true, 10000, &intervals), ProbeScreen::text(intervals));
    QCOMPARE(cell(intervals, 0, IvPilot), QStringLiteral("Pilot A"));
    QCOMPARE(cell(intervals, 0, IvTime), QStringLiteral("04:50.000"));
    QVERIFY2(screen.waitWidget("tvPitlane", [](const QJsonObject &w) {
        return w.value("rows").toInt() == 1 && cell(w, 0, PitPilot) == QLatin1String("Pilot B");
    }, true, 10000, &pitlane), ProbeScreen::text(pitlane));
    // Pilot A drove once, 290 s; Pilot B's first session is running, far behind.
    QVERIFY2(screen.waitWidget("tvPilotsSessions", [](const QJsonObject &w) {
        const int a = rowWith(w, TotPilot, "Pilot A");
        const int b = rowWith(w, TotPilot, "Pilot B");
        return w.value("rows").toInt() == 4 && a == 0 && b == 1 && cell(w, a, TotSessions) == QLatin1String("1")
            && cell(w, b, TotSessions) == QLatin1String("1");
    }, true, 10000, &totals), ProbeScreen::text(totals));
    QCOMPARE(cell(totals, 0, TotTime), QStringLiteral("04:50.000"));
    QVERIFY(!cell(totals, 1, TotTime).isEmpty());
    QVERIFY(cell(totals, 1, TotDiff).startsWith('-'));

    // "Следующая смена" on Pilot D: Blue's next pilot, marked in the run's totals.
    const int d = rowWith(totals, TotPilot, "Pilot D");
    QVERIFY(d >= 0);
    QVERIFY(screen.select("tvPilotsSessions", d, TotPilot));
    const int reportsBeforePending = race.count("intervals_report");
    QVERIFY(screen.click("actionNextChange"));
    QVERIFY(waitFor([&] { return race.count("pending_change_pilot") > 0; }, 10000));
    QCOMPARE(race.named("pending_change_pilot").last().value("payload").toObject(),
             (QJsonObject{{"pilotId", 4}, {"pilotName", "Pilot D"}, {"competitorId", BlueTeam}, {"teamName", "Team Blue"},
                          {"runId", runId}}));
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> reports = race.named("intervals_report");
        for (int i = reportsBeforePending; i < reports.size(); ++i) {
            for (const QJsonValue &t : entryOf(reports.at(i), BlueTeam).value("pilotsTotal").toArray()) {
                if (t.toObject().value("pilotId").toInt() == 4 && t.toObject().value("pendingChange").toBool())
                    return true;
            }
        }
        return false;
    }, 10000));

    // Blue comes in: the pending change is made there, the latest change comes first, and the
    // latest to enter is first in the pit lane.
    const qint64 bluePitIn = LapvaneClock::currentMSecsSinceEpoch();
    sim.send({{"send", QJsonArray{passingItem({2002, bluePitIn, 3})}}});
    QVERIFY2(screen.waitWidget("tvPilotsChanges", [](const QJsonObject &w) { return w.value("rows").toInt() == 2; }, true, 20000,
                               &changes), ProbeScreen::text(changes));
    QCOMPARE(cell(changes, 0, ChTeam), QStringLiteral("Team Blue"));
    QCOMPARE(cell(changes, 0, ChKart), QStringLiteral("8"));
    QCOMPARE(cell(changes, 0, ChPilots), QStringLiteral("Pilot C >> Pilot D"));
    QCOMPARE(cell(changes, 0, ChTime), clockText(bluePitIn, "hh:mm:ss"));
    QCOMPARE(cell(changes, 1, ChPilots), QStringLiteral("Pilot A >> Pilot B"));
    QVERIFY2(screen.waitWidget("tvPitlane", [](const QJsonObject &w) { return w.value("rows").toInt() == 2; }, true, 20000,
                               &pitlane), ProbeScreen::text(pitlane));
    QCOMPARE(cell(pitlane, 0, PitPos), QStringLiteral("1"));
    QCOMPARE(cell(pitlane, 0, PitTeam), QStringLiteral("Team Blue"));
    QCOMPARE(cell(pitlane, 0, PitPilot), QStringLiteral("Pilot D"));
    QCOMPARE(cell(pitlane, 1, PitPos), QStringLiteral("2"));
    QCOMPARE(cell(pitlane, 1, PitTeam), QStringLiteral("Team Red"));
    QVERIFY2(screen.waitWidget("tvIntervals", [](const QJsonObject &w) {
        return w.value("rows").toInt() == 4 && cell(w, 3, IvPilot) == QLatin1String("Pilot D");
    }, true, 10000, &intervals), ProbeScreen::text(intervals));
    QCOMPARE(cell(intervals, 2, IvPilot), QStringLiteral("Pilot C"));
    QCOMPARE(cell(intervals, 2, IvEndTime), clockText(bluePitIn, "HH:mm:ss.zzz"));

    // With Ctrl held the pit-lane menu also offers the pit exit; Red leaves the pit lane.
    const int red = rowWith(pitlane, PitTeam, "Team Red");
    QVERIFY(screen.contextMenu("tvPitlane", red, PitTeam, true));
    QCOMPARE(screen.menuEntries("pitlaneMenu"), (QStringList{"Замена пилота", "Pit - Out"}));
    QCOMPARE(screen.menuEntries("changeRacerMenu"), QStringList{"Pilot A"});
    QVERIFY(screen.chooseMenuEntry("pitlaneMenu", "Pit - Out"));
    QVERIFY(waitFor([&] { return race.count("manual_pit") > 0; }, 10000));
    const QJsonObject pit = race.named("manual_pit").last().value("payload").toObject();
    QCOMPARE(pit.value("competitorId").toInt(), RedTeam);
    QCOMPARE(pit.value("pilotId").toInt(), 2);
    QCOMPARE(pit.value("transponderId").toInt(), 2001);
    QCOMPARE(pit.value("pit_command").toString(), QStringLiteral("pit_out"));
    QCOMPARE(pit.value("runId").toInt(), runId);
    // Out of the pit lane Red is gone from it; its change now shows the time the stop took.
    QVERIFY2(screen.waitWidget("tvPitlane", [](const QJsonObject &w) {
        return w.value("rows").toInt() == 1 && cell(w, 0, PitTeam) == QLatin1String("Team Blue");
    }, true, 20000, &pitlane), ProbeScreen::text(pitlane));
    int redPitMs = 0;
    QVERIFY(waitFor([&] {
        // Red's latest entry: a report may name only the other team.
        const QList<QJsonObject> reports = race.named("intervals_report");
        for (int i = reports.size() - 1; i >= 0; --i) {
            const QJsonArray stints = entryOf(reports.at(i), RedTeam).value("intervals").toArray();
            if (!stints.isEmpty()) {
                redPitMs = stints.size() == 2 ? stints.at(1).toObject().value("pitTime").toInt() : 0;
                break;
            }
        }
        return redPitMs > 0;
    }, 10000));
    QVERIFY(redPitMs >= 10000);
    QVERIFY2(screen.waitWidget("tvPilotsChanges", [&](const QJsonObject &w) {
        const int r = rowWith(w, ChPilots, "Pilot A >> Pilot B");
        return r >= 0 && cell(w, r, ChPitTime) == lapTimeText(redPitMs);
    }, true, 20000, &changes), qPrintable(ProbeScreen::text(changes) + " " + lapTimeText(redPitMs)));

    // Closing the run empties the run's team views.
    QVERIFY(screen.click("bCloseRun"));
    QVERIFY(waitFor([&] { return log.count("run_closed") > 0; }, 10000));
    for (const char *view : {"tvPitlane", "tvIntervals", "tvPilotsChanges", "tvPilotsSessions"})
        QVERIFY2(screen.waitWidget(view, [](const QJsonObject &w) { return w.value("rows").toInt() == 0; }, false, 10000), view);
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 20000));

    // The saved run loaded from the archive: the race's stored data names its pilots and teams,
    // and the archive's views show the stints and changes the run had.
    const QString savedId = sqlite(mainDb(), "SELECT id FROM runs;");
    QCOMPARE(sqlite(mainDb(), "SELECT race_id FROM runs WHERE id=" + savedId + ";"), QStringLiteral("5"));
    QJsonObject stored = raceRecord();
    stored.insert("teams", QJsonArray{QJsonObject{{"teamId", RedTeam}, {"name", "Team Red"}, {"num", "7"}, {"transponderId", 2001},
                                                  {"pilotsList", QJsonArray{1, 2}}},
                                      QJsonObject{{"teamId", BlueTeam}, {"name", "Team Blue"}, {"num", "8"}, {"transponderId", 2002},
                                                  {"pilotsList", QJsonArray{3, 4}}}});
    stored.insert("runs", QJsonArray{QJsonObject{{"runId", savedId.toInt()}, {"preset", QJsonArray()}}});
    sqlite(mainDb(), "INSERT INTO races(id,race_name,race_data) VALUES(5,'Endurance','"
                         + QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)) + "');");
    QVERIFY(screen.waitWidget("tvRunArchive", [](const QJsonObject &w) { return w.value("rows").toInt() == 1; }, false, 20000));
    TestSupport::sendToProbe(road.control(), {{"doubleClick", "tvRunArchive"}, {"row", 0}, {"column", 0}});
    QVERIFY2(screen.waitWidget("tvArchiveIntervals", [](const QJsonObject &w) { return w.value("rows").toInt() == 4; }, true,
                               20000, &intervals), ProbeScreen::text(intervals));
    const QStringList stints{"1 Pilot A Team Red", "2 Pilot B Team Red", "1 Pilot C Team Blue", "2 Pilot D Team Blue"};
    for (int r = 0; r < stints.size(); ++r) {
        QCOMPARE(QStringList({cell(intervals, r, IvOrder), cell(intervals, r, IvPilot), cell(intervals, r, IvTeam)}).join(' '),
                 stints.at(r));
    }
    QCOMPARE(cell(intervals, 0, IvTime), QStringLiteral("04:50.000"));
    QCOMPARE(cell(intervals, 2, IvEndTime), clockText(bluePitIn, "HH:mm:ss.zzz"));
    QVERIFY2(screen.waitWidget("tvArchivePilotsChanges", [](const QJsonObject &w) { return w.value("rows").toInt() == 2; }, true,
                               20000, &changes), ProbeScreen::text(changes));
    QCOMPARE(cell(changes, 0, ChPilots), QStringLiteral("Pilot C >> Pilot D"));
    QCOMPARE(cell(changes, 1, ChPilots), QStringLiteral("Pilot A >> Pilot B"));
    QCOMPARE(cell(changes, 1, ChPitTime), lapTimeText(redPitMs));
    QVERIFY2(screen.waitWidget("tvArchivePilotsSessions", [](const QJsonObject &w) { return w.value("rows").toInt() == 4; }, true,
                               20000, &totals), ProbeScreen::text(totals));
    QCOMPARE(cell(totals, rowWith(totals, TotPilot, "Pilot A"), TotTime), QStringLiteral("04:50.000"));
    for (const char *pilot : {"Pilot A", "Pilot B", "Pilot C", "Pilot D"})
        QCOMPARE(cell(totals, rowWith(totals, TotPilot, pilot), TotSessions), QStringLiteral("1"));
    // The live run's views stay empty.
    QCOMPARE(screen.widget("tvIntervals").value("rows").toInt(), 0);

    TestSupport::sendToProbe(road.control(), {{"close", "MainWindow"}});
    QVERIFY(host.waitForExit(30000));
    QCOMPARE(host.exitCode(), 0);
}

QTEST_MAIN(TestTeamRaceSystem)
#include "tst_teamracesystem.moc"
