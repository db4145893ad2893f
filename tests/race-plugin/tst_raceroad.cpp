// A race run as the track runs it: the real lapvane-qt with the database, decoder, timing and
// race plug-ins, a probe in the main window's place and another as the web scoreboard's run
// control, and the decoder simulator across the veth pair with four karts on the track.
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "probescreen.h"
#include "testsupport.h"
#include "vexorace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace E2E;
using TestSupport::waitFor;

namespace {

// Walks the log from newest to oldest and stops at the first entry from the wanted module; an
// empty module name accepts the event from whichever plug-in sent it.
QJsonObject lastPayload(LogTail &log, const QString &event, const QString &module = QString())
{
    const QList<QJsonObject> all = log.named(event);
    for (int i = all.size() - 1; i >= 0; --i) {
        if (module.isEmpty() || all.at(i).value("module").toString() == module)
            return all.at(i).value("payload").toObject();
    }
    // With no match the caller gets an empty object, so a later toInt(-1) or toBool() falls back
    // to its default. The waits below count on this: they can poll before the event has arrived.
    return QJsonObject();
}

// Reads the race with id 1, so it fits only tests that begin on fresh data and store a single
// race. An empty query result parses to an empty object, which a polling caller sees as a race
// with no racers and no runs.
QJsonObject raceRecord()
{
    return QJsonDocument::fromJson(sqlite(mainDb(), "SELECT CAST(race_data AS TEXT) FROM races WHERE id=1;").toUtf8())
        .object();
}

// The racers' best laps in the stored race, in the racers' order.
QString bestLaps(const QJsonObject &record)
{
    QStringList laps;
    // A racer without a best lap comes out as 0, so the list keeps one entry per racer and a
    // missing lap shows up at its place in the comparison.
    for (const QJsonValue &r : record.value("racers").toArray())
        laps << QString::number(r.toObject().value("bestLapTime").toInt());
    return laps.join(',');
}

} // namespace

// Two end-to-end runs that share the data folder and its database but build their own application
// folder, probes and simulator. In both, a first start of the host creates the database, the test
// then writes karts and a race straight into it, and a second start loads that race from the
// archive dialog and drives it by clicks and bus events. What the plug-ins did is judged from the
// probes' logs and from SQL queries, so the steps are held together by waits and their order
// matters.
class TestRaceRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void raceRun_startedFromTheCardStoppedByRemoteControl();
    void raceWithTeams_racersNamedEverywhereAndPointsReachTheResults();
};

void TestRaceRoad::initTestCase()
{
    // A skip in initTestCase skips the test functions of the class too, so on a machine without
    // the namespaces no host is started.
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
    freshData();
}

// The run is started from the window's side and stopped from the web side, so both ways into the
// race plug-in are covered. Afterwards the stored race must hold the best laps and the id of the
// stored run.
void TestRaceRoad::raceRun_startedFromTheCardStoppedByRemoteControl()
{
    // Declared first and so destroyed last: the folder with the plug-ins, sockets and logs
    // outlives the host, the simulator and the log readers.
    QTemporaryDir tmp;
    TestSupport::AppFolder app(tmp.path());
    QVERIFY(app.addPlugin("lapvane-database-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-decoder-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-timing-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-race-plugin.so"));
    // The two probes have a socket each, so a command reaches the one probe it is meant for.
    const QString gui = tmp.path() + "/gui.sock";
    const QString web = tmp.path() + "/web.sock";
    const QString guiLog = app.addProbe(
        // A window of its own stays open, as the main window does, or the host would quit when
        // the race archive dialog closes.
        "gui.so", {{"moduleId", "gui_interface"}, {"controlSocket", gui}, {"mainWidget", true},
                   {"sent", QJsonArray{"clicked"}},
                   {"received", QJsonArray{"insert_tab", "race_mode", "get_active_run_info", "start_decoder_server",
                                           "start_run", "close_run", "refresh_run_info", "refresh_run_results",
                                           "run_closed", "run_id_updated", "run_saved_to_db"}}});
    LogTail log(guiLog);
    LogTail webLog(app.addProbe("web.so", {{"moduleId", "online_server"}, {"controlSocket", web},
                                           {"sent", QJsonArray{"remote_control_data"}},
                                           {"received", QJsonArray{"remote_control_answer"}}}));
    // Set before the first start, because a process inherits the environment as it is when it is
    // started.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    // The simulator stays up over both starts of the host.
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    {
        // The first start makes the database.
        TestSupport::HostRun first(app);
        QVERIFY(first.start());
        QVERIFY(waitFor([&] { return log.count("__control_ready") > 0 && log.count("start_decoder_server") > 0; }, 30000));
        QVERIFY(TestSupport::sendToProbe(gui, {{"quit", true}}));
        // The host has to be gone before the karts are inserted, so that the next start reads a
        // finished database.
        QVERIFY(first.waitForExit(30000));
    }
    QString cars;
    // The loop gives kart 1 transponder 2001 and so on up to kart 4 with 2004.
    for (int i = 0; i < 4; ++i)
        cars += QStringLiteral("INSERT INTO cars(name,num,transponder_id) VALUES('Kart',%1,%2);").arg(i + 1).arg(2001 + i);
    sqlite(mainDb(), cars);
    // The seats below refer to karts by row id, as i + 1, so the ids must really be 1 to 4.
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(id) FROM cars;"), QStringLiteral("1,2,3,4"));

    // The race: four racers seated in the karts of the first run, a second run empty.
    {
        VexoRace race;
        // The first save comes before the race has content; the save at the end of the block
        // stores the racers and runs added in between.
        QVERIFY(race.saveRace(false, true));
        QJsonArray seats, racers;
        for (int i = 0; i < 4; ++i) {
            // The returned id is not used: the code counts on a new race numbering its racers from
            // 0, so that i serves as the racer's id in setRacerName and as competitorId in the
            // list for seatRacers.
            race.addRacer(-1, -1, false);
            race.setRacerName(i, QString("Пилот %1").arg(i + 1), false);
            // A seat starts with a kart but no racer, which is what the -1 ids say; seatRacers
            // puts the racers in afterwards. carId is the database row, while num is the kart's
            // number as text.
            seats.append(QJsonObject{{"carId", i + 1}, {"num", QString::number(i + 1)}, {"model", "Kart"},
                                     {"competitorId", -1}, {"pilotId", -1}, {"clientId", -1}});
            racers.append(QJsonObject{{"competitorId", i}, {"pilotId", -1}, {"clientId", -1},
                                      {"name", QString("Пилот %1").arg(i + 1)}});
        }
        // The order of these two calls fixes the run indexes: "Финал" becomes run 0, the raceRunId
        // expected in the checks below, and "Тренировка" run 1.
        race.addRun({{"runName", "Финал"}, {"preset", seats}}, false);
        race.addRun({{"runName", "Тренировка"}}, false);
        // Has to follow addRun, since the seats it fills belong to a run that must already exist.
        race.seatRacers({{"content", "racers"}, {"racers", racers}}, 0, 0);
        QVERIFY(race.saveRace(false, false));
    }
    QCOMPARE(raceRecord().value("runs").toArray().size(), 2);

    // The log goes on growing over both starts. Searching from this line count leaves out the
    // first start: if that wrote 40 lines, a ready event at index 5 is passed over and one at
    // index 40 or later counts.
    const int secondStart = log.lines().size();
    TestSupport::HostRun host(app);
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return log.indexOf("__control_ready", secondStart) >= 0
                                 && log.indexOf("start_decoder_server", secondStart) >= 0; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 2, 10000));

    // The stored race, chosen in the archive dialog.
    QVERIFY(TestSupport::sendToProbe(gui, {{"module", "gui_interface"}, {"event", "clicked"},
                                          {"payload", QJsonObject{{"key", "load_race"}}}}));
    // The double click is sent again at each poll, because the dialog may not be open yet when the
    // first one arrives. The race plug-in's question about the active run is the sign that the
    // race has been loaded.
    QVERIFY(waitFor([&] {
        TestSupport::sendToProbe(gui, {{"doubleClick", "tvRaces"}, {"row", 0}, {"column", 0}});
        return log.indexOf("get_active_run_info", secondStart) >= 0;
    }, 20000));
    QCOMPARE(lastPayload(log, "race_mode", "race_plugin").value("raceId").toInt(), 1);

    // Started from the card: the timing service runs it in race mode.
    QVERIFY(TestSupport::sendToProbe(gui, {{"click", "pbRunControl"}}));
    QVERIFY(waitFor([&] { return log.count("start_run") > 0; }, 10000));
    const QJsonObject start = lastPayload(log, "start_run", "race_plugin");
    QCOMPARE(start.value("raceMode").toBool(), true);
    // Run 0 is a valid index, so the default must be -1; with a plain toInt() a missing field
    // would pass as run 0.
    QCOMPARE(start.value("raceRunId").toInt(-1), 0);
    QCOMPARE(start.value("preparation").toArray().size(), 4);
    QVERIFY(waitFor([&] { return lastPayload(log, "refresh_run_info", "timing_plugin").value("raceRunId").toInt(-1) == 0; },
                    10000));
    // Kept for comparison with the id the web side reports while the run is going. The id under
    // which the run is stored is read from the database later.
    const int runId = lastPayload(log, "refresh_run_info", "timing_plugin").value("runId").toInt(-1);
    QVERIFY(runId > 0);

    const QVector<KartPlan> plan = field(4, 3, 30000, 400);
    // The passings are placed from one second ahead of the current application clock, so their
    // times belong to the run that has just been started.
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
    sim.send({{"send", QJsonArray{statusItem()}}});
    // Sends the passings in groups of three, with qMin cutting the last group short: eight
    // passings would go out as 0-2, 3-5 and 6-7.
    for (int i = 0; i < all.size(); i += 3) {
        QJsonArray items;
        for (int k = i; k < qMin(int(all.size()), i + 3); ++k)
            items.append(passingItem(all.at(k)));
        sim.send({{"send", items}});
    }

    // The card shows the four competitors and a running time; the others are blocked.
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    QJsonObject widgets;
    QVERIFY2(waitFor([&] {
                 // The number of earlier answers is taken before asking, so the inner wait accepts
                 // only an answer that came after it. If none comes within five seconds this
                 // attempt fails and the outer wait asks again.
                 const int asked = log.count("__widgets");
                 TestSupport::sendToProbe(gui, {{"widgets", QJsonArray{"lInRunCount", "lRunDuratuion"}}});
                 if (!waitFor([&] { return log.count("__widgets") > asked; }, 5000))
                     return false;
                 widgets = log.named("__widgets").last().value("widgets").toObject();
                 const QString time = widgets.value("lRunDuratuion").toObject().value("text").toString();
                 // "00:00:00" fits the pattern as well, so it is ruled out by name: a clock that
                 // stands still must not pass, while "00:00:01" does.
                 return widgets.value("lInRunCount").toObject().value("text").toString() == QLatin1String("4")
                     && clock.match(time).hasMatch() && time != QLatin1String("00:00:00");
             }, 30000),
             qPrintable(QString::fromUtf8(QJsonDocument(widgets).toJson(QJsonDocument::Compact))));

    // The web scoreboard's run control sees the run running and stops it.
    QVERIFY(TestSupport::sendToProbe(web, {{"module", "online_server"}, {"event", "remote_control_data"},
                                          {"payload", QJsonObject{{"request", "newRunControlConnected"}, {"sinkId", "w1"}}}}));
    // The answer carries the sinkId of the request, which shows that it belongs to this client.
    QVERIFY(waitFor([&] { return lastPayload(webLog, "remote_control_answer").value("sinkId").toString() == "w1"; }, 60000));
    const QJsonObject queue = lastPayload(webLog, "remote_control_answer").value("req_answ").toObject()
                                  .value("runQueue").toObject();
    const QJsonObject current = queue.value("currentRun").toObject();
    QCOMPARE(current.value("raceRunId").toInt(-1), 0);
    QCOMPARE(current.value("isActive").toBool(), true);
    // The web side must name the same run as the timing service did, not just some active one.
    QCOMPARE(current.value("runId").toInt(), runId);
    QCOMPARE(current.value("runCompetitors").toArray().size(), 4);
    // The default is true so that a missing field, or an empty list of pending runs, fails the
    // check instead of passing as blocked.
    QCOMPARE(queue.value("pendingRuns").toArray().at(0).toObject().value("availForStart").toBool(true), false);

    QVERIFY(TestSupport::sendToProbe(web, {{"module", "online_server"}, {"event", "remote_control_data"},
                                          {"payload", QJsonObject{{"request", "doRaceRunStart"}, {"command", "doCloseRun"},
                                                                  {"raceRunId", 0}}}}));
    QVERIFY(waitFor([&] { return log.count("run_closed") > 0; }, 60000));
    // The remote command must have gone through the race plug-in, which asks on the bus for the
    // run to be closed.
    QCOMPARE(lastPayload(log, "close_run", "race_plugin").value("closeRun").toBool(), true);

    // Every card free again; each racer's best lap stored in the race.
    QVERIFY(waitFor([&] {
        // No further request is sent here; the wait watches the latest answer on the web side
        // until it shows the state after the stop.
        const QJsonObject answer = lastPayload(webLog, "remote_control_answer");
        const QJsonObject q = answer.value("req_answ").toObject().value("runQueue").toObject();
        QJsonArray runs = q.value("pendingRuns").toArray();
        // The queue may still give one run as the current one or list both as pending. Both places
        // are put together, and anything but two runs means the queue is not yet settled.
        if (q.contains("currentRun"))
            runs.append(q.value("currentRun"));
        if (runs.size() != 2)
            return false;
        for (const QJsonValue &r : runs) {
            // A missing availForStart reads as false and keeps the wait going, so a half-filled
            // answer is not taken for a free card.
            if (!r.toObject().value("availForStart").toBool() || r.toObject().value("isActive").toBool())
                return false;
        }
        return true;
    }, 60000));
    // The timing service may be writing the run meanwhile: what is checked is the record the
    // wait read, never a second read.
    QStringList expected;
    // The lap times are joined in the plan's order and compared as one string, so karts in the
    // plan and racers in the race must stand in the same order.
    for (const KartPlan &k : plan)
        expected << QString::number(k.lapMs);
    QJsonObject record;
    QVERIFY(waitFor([&] {
        record = raceRecord();
        const QJsonArray racers = record.value("racers").toArray();
        if (racers.size() != 4)
            return false;
        for (const QJsonValue &r : racers) {
            // One racer without a lap time is enough to read again; the comparison below then
            // works on a record in which all four are filled.
            if (r.toObject().value("bestLapTime").toInt() <= 0)
                return false;
        }
        return true;
    }, 60000));
    QCOMPARE(bestLaps(record), expected.join(','));

    // The stored run's id reaches the race's run once the timing service has written it.
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 60000));
    // The query has no filter, as a single run is stored by this test. A second row would make the
    // text differ from a plain number, and the wait below would run out.
    const QString storedId = sqlite(mainDb(), "SELECT id FROM runs;");
    QVERIFY(!storedId.isEmpty());
    QVERIFY(waitFor([&] {
        return QString::number(raceRecord().value("runs").toArray().at(0).toObject().value("runId").toInt()) == storedId;
    }, 60000));

    QVERIFY(TestSupport::sendToProbe(gui, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

namespace {

// Every cell text of a view, row by row, "a|b|c".
QStringList cellRows(const QJsonObject &view)
{
    QStringList rows;
    for (const QJsonValue &row : view.value("cells").toArray()) {
        QStringList cells;
        // A cell that holds no text becomes an empty string, so the columns keep their places.
        for (const QJsonValue &c : row.toArray())
            cells << c.toString();
        rows << cells.join('|');
    }
    return rows;
}

// "name points best-lap" of each row of the race's results view, in its order.
QStringList raceResultRows(const QJsonObject &view)
{
    // A row shorter than nine cells gives empty parts rather than an error, so a view that is
    // still filling simply does not match yet.
    QStringList rows;
    for (const QJsonValue &row : view.value("cells").toArray())
        rows << QStringLiteral("%1 %2 %3").arg(row.toArray().at(2).toString(), row.toArray().at(7).toString(),
                                               row.toArray().at(8).toString());
    // Sorted as text, which makes the comparison independent of the row order in the view;
    // expected lists have to be written in that sorted order.
    rows.sort();
    return rows;
}

} // namespace

// A race of two teams whose racers are distributed one by one onto the karts of a "Гонка" run,
// stored, loaded and started from its card, with a kart that is no racer on the track: the
// racers' names on the grid, the live results and the stored run; the run's points on the
// stored results and the race's results, also after the race is stored and loaded again.
void TestRaceRoad::raceWithTeams_racersNamedEverywhereAndPointsReachTheResults()
{
    // Removes the race and karts of the test before. The new karts then get ids 1 to 3, as the
    // seats assume, and the race gets id 1, which raceRecord() reads.
    freshData();
    QTemporaryDir tmp;
    TestSupport::AppFolder app(tmp.path());
    QVERIFY(app.addPlugin("lapvane-database-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-decoder-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-timing-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-race-plugin.so"));
    const QString gui = tmp.path() + "/gui.sock";
    LogTail log(app.addProbe(
        "gui.so", {{"moduleId", "gui_interface"}, {"controlSocket", gui}, {"mainWidget", true},
                   {"sent", QJsonArray{"clicked", "finish_run"}},
                   {"received", QJsonArray{"insert_tab", "race_mode", "get_active_run_info", "start_decoder_server",
                                           "start_run", "close_run", "refresh_run_info", "refresh_run_results",
                                           "assign_points", "run_closed", "run_id_updated", "run_saved_to_db"}}}));
    ProbeScreen screen(gui, log);
    qputenv("LC_ALL", "ru_RU.UTF-8");
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    {
        TestSupport::HostRun first(app);
        QVERIFY(first.start());
        QVERIFY(waitFor([&] { return log.count("__control_ready") > 0 && log.count("start_decoder_server") > 0; }, 30000));
        QVERIFY(TestSupport::sendToProbe(gui, {{"quit", true}}));
        QVERIFY(first.waitForExit(30000));
    }
    // Transponders 1001 to 1003 belong to karts 1 to 3. There is none with 1008, which is used
    // later for the stray kart.
    sqlite(mainDb(), "INSERT INTO cars(name,num,transponder_id) VALUES('Sodi RT8','1',1001),('Sodi RT8','2',1002),"
                     "('Birel N35','3',1003);");
    // The scheme comes from the database that the first start made. If the name is not found, the
    // empty text turns into 0 and the next check stops the test.
    const int scheme = sqlite(mainDb(), "SELECT id FROM points_schemes WHERE name='Картинг РАФ';").toInt();
    QVERIFY(scheme > 0);

    // The race as the tab makes it: a group, two teams, four racers with group and team, a
    // "Гонка" run on karts 3, 2 and 1, three racers distributed onto it, stored.
    const QStringList names{"Орлов Иван", "Белова Мария", "Соколов Павел", "Зайцева Ольга"};
    qint64 raceId = -1;
    {
        VexoRace race;
        QVERIFY(race.saveRace(false, true));
        // Read after the first save, which gives the race its row.
        raceId = race.mRaceId;
        race.setRaceName(QStringLiteral("Кубок клуба"), false);
        race.updateGroups(QJsonArray{QJsonObject{{"id", 1}, {"name", "Взрослые"}, {"groupType", "base"}}});
        QList<int> teams;
        for (const QString &team : {QStringLiteral("Ракета"), QStringLiteral("Комета")}) {
            teams << race.addTeam(-1);
            race.setTeamData(teams.last(), QJsonObject{{"teamName", team}});
        }
        QJsonArray racers;
        for (int i = 0; i < names.size(); ++i) {
            const int id = race.addRacer(-1, -1, false);
            race.setRacerName(id, names.at(i), false);
            race.setRacerGroup(id, 1);
            // Teams alternate: Орлов and Соколов go to "Ракета", Белова and Зайцева to "Комета".
            race.setRacerTeamId(id, teams.at(i % 2));
            // The fourth racer belongs to the race and a team but gets no seat, so "Комета" can
            // score through Белова alone.
            if (i < 3)
                racers.append(race.getRacer(id));
        }
        QJsonArray seats;
        // Karts run against the racers' order: Орлов sits in kart 3, Белова in 2 and Соколов in 1.
        // A mix-up of seat position and kart number would therefore show in the results.
        for (int kart : {3, 2, 1})
            seats.append(QJsonObject{{"carId", kart}, {"num", QString::number(kart)}, {"model", kart == 3 ? "Birel N35" : "Sodi RT8"},
                                     {"competitorId", -1}, {"pilotId", -1}, {"clientId", -1}, {"name", ""}});
        race.addRun({{"runName", "Гонка"}, {"runType", "race"}, {"sortType", 1}, {"pointsScheme", scheme}, {"preset", seats}}, false);
        // Both the run with its empty seats and the list of racers must be ready by now; the
        // racers take the seats in list order.
        race.seatRacers({{"content", "racers"}, {"racers", racers}}, 0, 0);
        race.setPointsSchemeId(scheme);
        QVERIFY(race.saveRace(false, false));
    }
    const QString seated = sqlite(mainDb(), QStringLiteral("SELECT group_concat(json_extract(s.value,'$.name'),',') FROM races, "
                                                           "json_each(json_extract(CAST(race_data AS TEXT),'$.runs[0].preset')) s "
                                                           "WHERE races.id=%1;").arg(raceId));
    QCOMPARE(seated, QStringLiteral("Орлов Иван,Белова Мария,Соколов Павел"));

    // Empties the log between the two starts, so the plain counts below speak of the second start
    // alone.
    log.truncate();
    TestSupport::HostRun host(app);
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return log.count("__control_ready") > 0 && log.count("start_decoder_server") > 0; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 1, 10000));
    // Used for the first load and again after saving. The count taken before the click makes the
    // second call wait for a new event instead of accepting the one from the first load.
    const auto loadRace = [&] {
        const int before = log.count("get_active_run_info");
        TestSupport::sendToProbe(gui, {{"module", "gui_interface"}, {"event", "clicked"},
                                       {"payload", QJsonObject{{"key", "load_race"}}}});
        return waitFor([&] {
            TestSupport::sendToProbe(gui, {{"doubleClick", "tvRaces"}, {"row", 0}, {"column", 0}});
            return log.count("get_active_run_info") > before;
        }, 20000);
    };
    // On failure the message gathers what tells the causes apart: the first 30 events, the answer
    // to the last double click and the races in the database.
    if (!loadRace()) {
        QStringList events;
        for (const QJsonObject &l : log.lines())
            events << l.value("event").toString();
        const QList<QJsonObject> clicks = log.named("__doubleClicked");
        QFAIL(qPrintable(events.mid(0, 30).join(' ') + "\n" + QJsonDocument(clicks.isEmpty() ? QJsonObject() : clicks.last()).toJson()
                         + sqlite(mainDb(), "SELECT id,race_name,race_date FROM races;")));
    }

    // The starting grid of the run names the racers on their karts.
    QVERIFY(TestSupport::sendToProbe(gui, {{"click", "pbStartingGrid"}}));
    QJsonObject grid;
    QVERIFY2(screen.waitWidget("lvGrid", [](const QJsonObject &w) { return w.value("visible").toBool() && w.value("rows").toInt() == 3; },
                               true, 20000, &grid),
             ProbeScreen::text(grid).constData());
    const QString gridText = cellRows(grid).join('\n');
    for (int i = 0; i < 3; ++i)
        QVERIFY2(gridText.contains(names.at(i)), qPrintable(gridText));
    // cellRows() joins cells with a bare "|" and the rows are joined with line breaks, so a " - "
    // found here can only come from a cell's own text.
    QVERIFY2(!gridText.contains(QStringLiteral(" - ")), qPrintable(gridText));
    // The grid is a modal dialog and is dismissed before the card is used again; found also
    // confirms that it was open.
    QVERIFY(screen.ask({{"modal", QJsonObject{{"accept", false}}}}, QStringLiteral("__modal")).value("found").toBool());

    // Started from the card; a kart that is no racer of the race passes second.
    QVERIFY(screen.click("pbRunControl"));
    QVERIFY(waitFor([&] { return log.count("start_run") > 0; }, 10000));
    QJsonArray preparation = lastPayload(log, "start_run", "race_plugin").value("preparation").toArray();
    QStringList prepared;
    for (const QJsonValue &v : preparation)
        prepared << v.toObject().value("name").toString();
    // The names arrive in seat order, that is karts 3, 2 and 1, not in order of kart number.
    QCOMPARE(prepared, names.mid(0, 3));
    QVERIFY(waitFor([&] { return lastPayload(log, "refresh_run_info", "timing_plugin").value("raceRunId").toInt(-1) == 0; }, 10000));
    QVector<KartPlan> plan;
    // size() is read before the append, so lap times grow by 300 ms: 1001 gets 30000, the stray
    // 1008 gets 30300, 1002 gets 30600 and 1003 gets 30900. That sets the finishing order used in
    // the checks below.
    for (int transponder : {1001, 1008, 1002, 1003})
        plan.append(KartPlan{transponder, 30000 + 300 * plan.size(), 3});
    sim.send({{"send", QJsonArray{statusItem()}}});
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
    for (int i = 0; i < all.size(); i += 3) {
        QJsonArray items;
        for (int k = i; k < qMin(int(all.size()), i + 3); ++k)
            items.append(passingItem(all.at(k)));
        sim.send({{"send", items}});
    }
    QJsonObject live;
    QVERIFY2(screen.waitWidget("tvRaceRunResults", [&](const QJsonObject &w) {
        const QString text = cellRows(w).join('\n');
        // Four rows are three racers and the stray kart, which has no name and appears by its
        // transponder.
        return w.value("rows").toInt() == 4 && text.contains(names.at(0)) && text.contains(names.at(1))
            && text.contains(names.at(2)) && text.contains("TR#1008");
    }, true, 30000, &live), qPrintable(cellRows(live).join(" / ")));
    QVERIFY(!cellRows(live).join('\n').contains(QStringLiteral(" - ")));

    // Stopped from the card: the stored run names its racers.
    QVERIFY(waitFor([&] {
        const QJsonArray rows = lastPayload(log, "refresh_run_results", "timing_plugin").value("results").toArray();
        int laps = 0;
        for (const QJsonValue &r : rows)
            laps += r.toObject().value("laps").toInt();
        // Four karts with three laps make 12. Finishing the run before they are all counted could
        // leave laps out of the stored result.
        return laps >= 4 * 3;
    }, 30000));
    // Finished ("Финиш"), then stopped from the card.
    QVERIFY(TestSupport::sendToProbe(gui, {{"module", "gui_interface"}, {"event", "finish_run"}, {"payload", QJsonObject()}}));
    // The finish must have taken effect before the card is clicked, since the same button that
    // started the run now closes it.
    QVERIFY(waitFor([&] {
        return lastPayload(log, "refresh_run_info", "timing_plugin").value("runState").toString() == QLatin1String("finished");
    }, 20000));
    QVERIFY(screen.click("pbRunControl"));
    QVERIFY(waitFor([&] { return log.count("run_closed") > 0 && log.count("run_saved_to_db") > 0; }, 60000));
    // The stored order follows the lap times: kart 1 with 30.000, the stray with 30.300, kart 2
    // with 30.600 and kart 3 with 30.900.
    QCOMPARE(sqlite(mainDb(), QStringLiteral("SELECT group_concat(name,',') FROM (SELECT name FROM run_results WHERE race_id=%1 "
                                             "ORDER BY race_pos);").arg(raceId)),
             QStringLiteral("Соколов Павел,TR#1008,Белова Мария,Орлов Иван"));
    // The condition on competitor_id leaves out the stray kart; the three racers must keep the
    // number and model of the kart they drove.
    QCOMPARE(sqlite(mainDb(), QStringLiteral("SELECT group_concat(num||' '||car_model,',') FROM (SELECT num,car_model FROM run_results "
                                             "WHERE race_id=%1 AND competitor_id>=0 ORDER BY race_pos);").arg(raceId)),
             QStringLiteral("1 Sodi RT8,2 Sodi RT8,3 Birel N35"));

    // "Начислить очки": the racers by their places among racers; the stray kart none.
    const int savesBefore = log.count("run_saved_to_db");
    QVERIFY(screen.click("pbAssignPoints"));
    QVERIFY(waitFor([&] { return log.count("assign_points") > 0; }, 10000));
    const QString pointsQuery = QStringLiteral("SELECT group_concat(name||':'||points,',') FROM (SELECT name,points FROM run_results "
                                               "WHERE race_id=%1 ORDER BY race_pos);").arg(raceId);
    // Белова is third on the track but second among the racers, so she gets 20 and Орлов 16, while
    // the stray kart between them and the winner uses up no place.
    QVERIFY2(waitFor([&] {
        return sqlite(mainDb(), pointsQuery) == QStringLiteral("Соколов Павел:25.0,TR#1008:0.0,Белова Мария:20.0,Орлов Иван:16.0");
    }, 30000), qPrintable(sqlite(mainDb(), pointsQuery)));
    // The points must have led to another save of the run, beyond those made when it was closed.
    QVERIFY(log.count("run_saved_to_db") > savesBefore);
    // The race's results: each team with its racers' points and best lap.
    const QStringList expected{QStringLiteral("Комета 20 30.600"), QStringLiteral("Ракета 41 30.000")};
    QJsonObject results;
    // "Ракета" has 25 from Соколов and 16 from Орлов, together 41, with the better lap of 30.000;
    // "Комета" has Белова's 20 and 30.600. The expected list starts with "Комета" because
    // raceResultRows() sorts.
    QVERIFY2(screen.waitWidget("tvRaceResults", [&](const QJsonObject &w) { return raceResultRows(w) == expected; }, true, 20000,
                               &results),
             qPrintable(raceResultRows(results).join(" / ")));

    // "Очки за гонку" asks, under a title, how many take race points: both teams drove.
    QVERIFY(TestSupport::sendToProbe(gui, {{"trigger", "actionAssignRacePoints"}}));
    QJsonObject asked;
    // The dialog may open a little after the trigger, so the question is repeated until a modal
    // window is found. The same request accepts it and brings back its title, text and numbers.
    QVERIFY(waitFor([&] {
        asked = screen.ask({{"modal", QJsonObject{{"accept", true}}}}, QStringLiteral("__modal"), 2000);
        return asked.value("found").toBool();
    }, 20000));
    QCOMPARE(asked.value("title").toString(), QStringLiteral("Очки за гонку"));
    QCOMPARE(asked.value("text").toString(), QStringLiteral("Кол-во участников"));
    QCOMPARE(asked.value("intValue").toInt(), 2);
    QCOMPARE(asked.value("intMaximum").toInt(), 2);

    // Stored and loaded again: the same results.
    QVERIFY(screen.click("pbSaveRace"));
    QVERIFY(waitFor([&] {
        const QJsonArray racers = raceRecord().value("racers").toArray();
        double points = 0;
        for (const QJsonValue &r : racers)
            points += r.toObject().value("points").toDouble();
        // 25, 20 and 16 make 61, and the racer who did not drive adds 0. The sums are whole
        // numbers, so comparing doubles exactly works here.
        return points == 61.0;
    }, 20000));
    QVERIFY(loadRace());
    // After loading, the view has to be built from the stored race and runs, so equal rows show
    // that points and best laps survived the saving.
    QVERIFY2(screen.waitWidget("tvRaceResults", [&](const QJsonObject &w) { return raceResultRows(w) == expected; }, true, 30000,
                               &results),
             qPrintable(raceResultRows(results).join(" / ")));

    QVERIFY(TestSupport::sendToProbe(gui, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

// The test class is declared in this source file, so its moc output is included at the end, after
// the class is known.
QTEST_MAIN(TestRaceRoad)
#include "tst_raceroad.moc"
