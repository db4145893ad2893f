// A race run as the track runs it: the real lapvane-qt with the database, decoder, timing and
// race plug-ins, a probe in the main window's place and another as the web scoreboard's run
// control, and the decoder simulator across the veth pair with four karts on the track.
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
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

QJsonObject lastPayload(LogTail &log, const QString &event, const QString &module = QString())
{
    const QList<QJsonObject> all = log.named(event);
    for (int i = all.size() - 1; i >= 0; --i) {
        if (module.isEmpty() || all.at(i).value("module").toString() == module)
            return all.at(i).value("payload").toObject();
    }
    return QJsonObject();
}

QJsonObject raceRecord()
{
    return QJsonDocument::fromJson(sqlite(mainDb(), "SELECT CAST(race_data AS TEXT) FROM races WHERE id=1;").toUtf8())
        .object();
}

// The racers' best laps in the stored race, in the racers' order.
QString bestLaps(const QJsonObject &record)
{
    QStringList laps;
    for (const QJsonValue &r : record.value("racers").toArray())
        laps << QString::number(r.toObject().value("bestLapTime").toInt());
    return laps.join(',');
}

} // namespace

class TestRaceRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void raceRun_startedFromTheCardStoppedByRemoteControl();
};

void TestRaceRoad::initTestCase()
{
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
    freshData();
}

void TestRaceRoad::raceRun_startedFromTheCardStoppedByRemoteControl()
{
    QTemporaryDir tmp;
    TestSupport::AppFolder app(tmp.path());
    QVERIFY(app.addPlugin("lapvane-database-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-decoder-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-timing-plugin.so"));
    QVERIFY(app.addPlugin("lapvane-race-plugin.so"));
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
    qputenv("LC_ALL", "ru_RU.UTF-8");
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    {
        // The first start makes the database.
        TestSupport::HostRun first(app);
        QVERIFY(first.start());
        QVERIFY(waitFor([&] { return log.count("__control_ready") > 0 && log.count("start_decoder_server") > 0; }, 30000));
        QVERIFY(TestSupport::sendToProbe(gui, {{"quit", true}}));
        QVERIFY(first.waitForExit(30000));
    }
    QString cars;
    for (int i = 0; i < 4; ++i)
        cars += QStringLiteral("INSERT INTO cars(name,num,transponder_id) VALUES('Kart',%1,%2);").arg(i + 1).arg(2001 + i);
    sqlite(mainDb(), cars);
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(id) FROM cars;"), QStringLiteral("1,2,3,4"));

    // The race: four racers seated in the karts of the first run, a second run empty.
    {
        VexoRace race;
        QVERIFY(race.saveRace(false, true));
        QJsonArray seats, racers;
        for (int i = 0; i < 4; ++i) {
            race.addRacer(-1, -1, false);
            race.setRacerName(i, QString("Пилот %1").arg(i + 1), false);
            seats.append(QJsonObject{{"carId", i + 1}, {"num", QString::number(i + 1)}, {"model", "Kart"},
                                     {"competitorId", -1}, {"pilotId", -1}, {"clientId", -1}});
            racers.append(QJsonObject{{"competitorId", i}, {"pilotId", -1}, {"clientId", -1},
                                      {"name", QString("Пилот %1").arg(i + 1)}});
        }
        race.addRun({{"runName", "Финал"}, {"preset", seats}}, false);
        race.addRun({{"runName", "Тренировка"}}, false);
        race.seatRacers({{"content", "racers"}, {"racers", racers}}, 0, 0);
        QVERIFY(race.saveRace(false, false));
    }
    QCOMPARE(raceRecord().value("runs").toArray().size(), 2);

    const int secondStart = log.lines().size();
    TestSupport::HostRun host(app);
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return log.indexOf("__control_ready", secondStart) >= 0
                                 && log.indexOf("start_decoder_server", secondStart) >= 0; }, 30000));
    QVERIFY(sim.waitForEvent("hello", 2, 10000));

    // The stored race, chosen in the archive dialog.
    QVERIFY(TestSupport::sendToProbe(gui, {{"module", "gui_interface"}, {"event", "clicked"},
                                          {"payload", QJsonObject{{"key", "load_race"}}}}));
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
    QCOMPARE(start.value("raceRunId").toInt(-1), 0);
    QCOMPARE(start.value("preparation").toArray().size(), 4);
    QVERIFY(waitFor([&] { return lastPayload(log, "refresh_run_info", "timing_plugin").value("raceRunId").toInt(-1) == 0; },
                    10000));
    const int runId = lastPayload(log, "refresh_run_info", "timing_plugin").value("runId").toInt(-1);
    QVERIFY(runId > 0);

    const QVector<KartPlan> plan = field(4, 3, 30000, 400);
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
    sim.send({{"send", QJsonArray{statusItem()}}});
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
                 const int asked = log.count("__widgets");
                 TestSupport::sendToProbe(gui, {{"widgets", QJsonArray{"lInRunCount", "lRunDuratuion"}}});
                 if (!waitFor([&] { return log.count("__widgets") > asked; }, 5000))
                     return false;
                 widgets = log.named("__widgets").last().value("widgets").toObject();
                 const QString time = widgets.value("lRunDuratuion").toObject().value("text").toString();
                 return widgets.value("lInRunCount").toObject().value("text").toString() == QLatin1String("4")
                     && clock.match(time).hasMatch() && time != QLatin1String("00:00:00");
             }, 30000),
             qPrintable(QString::fromUtf8(QJsonDocument(widgets).toJson(QJsonDocument::Compact))));

    // The web scoreboard's run control sees the run running and stops it.
    QVERIFY(TestSupport::sendToProbe(web, {{"module", "online_server"}, {"event", "remote_control_data"},
                                          {"payload", QJsonObject{{"request", "newRunControlConnected"}, {"sinkId", "w1"}}}}));
    QVERIFY(waitFor([&] { return lastPayload(webLog, "remote_control_answer").value("sinkId").toString() == "w1"; }, 60000));
    const QJsonObject queue = lastPayload(webLog, "remote_control_answer").value("req_answ").toObject()
                                  .value("runQueue").toObject();
    const QJsonObject current = queue.value("currentRun").toObject();
    QCOMPARE(current.value("raceRunId").toInt(-1), 0);
    QCOMPARE(current.value("isActive").toBool(), true);
    QCOMPARE(current.value("runId").toInt(), runId);
    QCOMPARE(current.value("runCompetitors").toArray().size(), 4);
    QCOMPARE(queue.value("pendingRuns").toArray().at(0).toObject().value("availForStart").toBool(true), false);

    QVERIFY(TestSupport::sendToProbe(web, {{"module", "online_server"}, {"event", "remote_control_data"},
                                          {"payload", QJsonObject{{"request", "doRaceRunStart"}, {"command", "doCloseRun"},
                                                                  {"raceRunId", 0}}}}));
    QVERIFY(waitFor([&] { return log.count("run_closed") > 0; }, 60000));
    QCOMPARE(lastPayload(log, "close_run", "race_plugin").value("closeRun").toBool(), true);

    // Every card free again; each racer's best lap stored in the race.
    QVERIFY(waitFor([&] {
        const QJsonObject answer = lastPayload(webLog, "remote_control_answer");
        const QJsonObject q = answer.value("req_answ").toObject().value("runQueue").toObject();
        QJsonArray runs = q.value("pendingRuns").toArray();
        if (q.contains("currentRun"))
            runs.append(q.value("currentRun"));
        if (runs.size() != 2)
            return false;
        for (const QJsonValue &r : runs) {
            if (!r.toObject().value("availForStart").toBool() || r.toObject().value("isActive").toBool())
                return false;
        }
        return true;
    }, 60000));
    // The timing service may be writing the run meanwhile: what is checked is the record the
    // wait read, never a second read.
    QStringList expected;
    for (const KartPlan &k : plan)
        expected << QString::number(k.lapMs);
    QJsonObject record;
    QVERIFY(waitFor([&] {
        record = raceRecord();
        const QJsonArray racers = record.value("racers").toArray();
        if (racers.size() != 4)
            return false;
        for (const QJsonValue &r : racers) {
            if (r.toObject().value("bestLapTime").toInt() <= 0)
                return false;
        }
        return true;
    }, 60000));
    QCOMPARE(bestLaps(record), expected.join(','));

    // The stored run's id reaches the race's run once the timing service has written it.
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 60000));
    const QString storedId = sqlite(mainDb(), "SELECT id FROM runs;");
    QVERIFY(!storedId.isEmpty());
    QVERIFY(waitFor([&] {
        return QString::number(raceRecord().value("runs").toArray().at(0).toObject().value("runId").toInt()) == storedId;
    }, 60000));

    QVERIFY(TestSupport::sendToProbe(gui, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

QTEST_MAIN(TestRaceRoad)
#include "tst_raceroad.moc"
