// The timing plug-in's reports of a race run, as the real lapvane-qt sends them, fold into a
// race object: a probe starts a run of the race with two transponder seats, sends passings and
// closes it; the captured "refresh_run_results" and "run_closed" go to updateRunResults.
#include "lapvaneclock.h"
#include "racetestutil.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// Wraps a payload as a message from race_plugin, the moduleId the probe is registered under. The
// payload may be left out, as for close_run.
QJsonObject busCommand(const QString &event, const QJsonObject &payload = QJsonObject())
{
    return {{"module", "race_plugin"}, {"event", event}, {"payload", payload}};
}

// One transponder passing in a one-element hits array. The timestamp goes in as a double, which
// holds epoch milliseconds exactly because they are far below 2^53.
QJsonObject hits(int transponderId, qint64 ts)
{
    return {{"hits", QJsonArray{QJsonObject{{"transponderId", transponderId}, {"hitTimestamp", double(ts)},
                                             {"lineId", 0}, {"batteryVoltage", 3000}}}}};
}

// Reads the log afresh on each call, so a waitFor condition sees events written since its last
// poll.
QList<QJsonObject> named(const QString &log, const QString &event)
{
    return eventsNamed(readJsonLines(log), event);
}

} // namespace

class TestRaceContract : public QObject
{
    Q_OBJECT
private slots:
    void raceRunReports_foldIntoRace();
};

// A failed QVERIFY or QCOMPARE returns from this function at once, so later steps can rely on the
// earlier ones, such as a run_closed event being present.
void TestRaceContract::raceRunReports_foldIntoRace()
{
    // Must come before the host starts, so that no data from an earlier run is picked up.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-timing-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/race.sock");
    const QString log = app.addProbe(
        QStringLiteral("race.so"),
        {{"moduleId", "race_plugin"}, {"controlSocket", control},
         {"sent", QJsonArray{"start_run", "close_run", "transponder_hit", "race_mode"}},
         {"received", QJsonArray{"next_run_info", "refresh_run_results", "run_closed", "run_id_updated"}}});
    HostRun host(app);
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty() && !named(log, "next_run_info").isEmpty(); }, 20000));

    // The race as the race tab holds it: two racers with their own transponders seated in run 0.
    VexoRace race;
    race.resetRace();
    QVERIFY(race.saveRace(true, true));
    race.addRun(QJsonObject{{"runName", "Квалификация"}, {"runType", "qualify"}}, false);
    // The ids serve as competitorId here and as the getRacer argument below; 4411 + id gives
    // transponders 4411 and 4412, matching the seats.
    for (int id : {0, 1}) {
        race.addRacer(id, -1, false);
        race.setRacerName(id, QString("Пилот %1").arg(id), false);
        race.setRacerTransponderId(id, 4411 + id);
    }
    race.seatRacers(QJsonObject{{"content", "racers"},
                                {"racers", QJsonArray{QJsonObject{{"competitorId", 0}, {"transponderId", 4411}},
                                                      QJsonObject{{"competitorId", 1}, {"transponderId", 4412}}}}},
                    -1, 0);
    // The seats sent to the timing plug-in are taken from run 0 of the race object itself, so both
    // sides work from the same cars.
    QJsonArray preparation;
    const QJsonArray cars = race.getRun(0, true).value("cars").toArray();
    QCOMPARE(cars.size(), 2);
    for (const QJsonValue &v : cars)
        preparation.append(v);

    QVERIFY(sendToProbe(control, busCommand("race_mode", {{"isRaceMode", true}, {"raceId", double(race.mRaceId)}})));
    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Квалификация"}, {"raceId", double(race.mRaceId)},
                                                          {"raceRunId", 0}, {"preparation", preparation},
                                                          {"pilotsPreset", race.buildPilotsPreset()},
                                                          {"teamsPreset", race.buildTeamsPreset()}})));
    // The startup wait already needed one next_run_info, so a single one would say nothing about
    // start_run.
    QVERIFY(waitFor([&] { return named(log, "next_run_info").size() >= 2; }, 10000));
    const qint64 start = LapvaneClock::currentMSecsSinceEpoch();
    // Two laps for each kart, a minute apart.
    for (int lap = 0; lap < 3; ++lap) {
        // Three passings make two laps. 4411 passes at +1000, +61000 and +121000, giving 60000 ms
        // laps; 4412 at +2000, +63000 and +124000, giving 61000 ms. The times are only stamped
        // ahead, so the test does not wait for them.
        QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits(4411, start + 1000 + lap * 60000))));
        QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits(4412, start + 2000 + lap * 61000))));
    }
    QVERIFY(waitFor([&] {
        for (const QJsonObject &e : named(log, "refresh_run_results")) {
            const QJsonObject p = e.value("payload").toObject();
            // The -1 default matters: without it a payload lacking raceRunId would read as 0 and
            // pass for run 0.
            if (p.value("raceRunId").toInt(-1) == 0 && p.value("results").toArray().size() == 2)
                return true;
        }
        return false;
    }, 15000));
    QVERIFY(sendToProbe(control, busCommand("close_run")));
    QVERIFY(waitFor([&] { return !named(log, "run_closed").isEmpty(); }, 15000));

    // Fold what the race tab would receive, in order.
    for (const QJsonObject &e : named(log, "refresh_run_results")) {
        const QJsonObject p = e.value("payload").toObject();
        if (p.value("raceRunId").toInt(-1) == 0)
            race.updateRunResults(p);
    }
    // If the run entry were missing, at(0) would yield an empty object and isPending would read
    // false, failing the check below.
    const QJsonObject open = race.getRacer(0).value("runsList").toArray().at(0).toObject();
    QCOMPARE(open.value("isPending").toBool(), true);
    QJsonObject closed = named(log, "run_closed").last().value("payload").toObject();
    QCOMPARE(closed.value("raceRunId").toInt(-1), 0);
    // The closing report goes through the same updateRunResults as the interim ones; the closerun
    // flag is added here by the test.
    closed.insert("closerun", true);
    race.updateRunResults(closed);

    for (int id : {0, 1}) {
        const QJsonObject racer = race.getRacer(id);
        const QJsonArray runs = racer.value("runsList").toArray();
        QCOMPARE(runs.size(), 1);
        const QJsonObject entry = runs.at(0).toObject();
        QCOMPARE(entry.value("raceRunId").toInt(-1), 0);
        // The default is true so that a missing isPending key fails too.
        QCOMPARE(entry.value("isPending").toBool(true), false);
        QVERIFY2(entry.value("bestLapTime").toInt() > 0, qPrintable(QJsonDocument(entry).toJson()));
        QCOMPARE(racer.value("qualResult").toInt(), entry.value("bestLapTime").toInt());
    }
    QCOMPARE(race.getRacer(0).value("bestLapTime").toInt(), 60000);
    QCOMPARE(race.getRacer(1).value("bestLapTime").toInt(), 61000);
    // Reads the stored row rather than the object. The test makes no saveRace call after folding
    // the results, so this also checks that they reached the database. The tool returns text,
    // hence the string comparison.
    QCOMPARE(RaceTest::sqlite(QString("SELECT json_extract(race_data,'$.racers[1].qualResult') FROM races WHERE id=%1;")
                                  .arg(race.mRaceId)),
             QStringLiteral("61000"));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

// The class is declared in a .cpp file, so its moc output has to be included here.
QTEST_MAIN(TestRaceContract)
#include "tst_racecontract.moc"
