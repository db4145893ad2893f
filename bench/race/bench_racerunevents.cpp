// The race tab under a live run: a race of 300 racers in 30 runs, one run of 60 competitors
// reported live. Times the fold of a live "refresh_run_results" into the run's models, card and
// race, and of a time-only "refresh_run_info", which must not save the race. Runs offscreen in
// a temporary HOME of its own.
#include "dbschema.h"
#include "dbwrite.h"
#include "lapvanepaths.h"
#include "racemanagerform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The vector is taken by value, so sorting leaves the caller's samples in their order. The index
// is the count times p, cut to a whole number: 300 samples give index 150 for 0.5 and 297 for
// 0.99. The clamp keeps p = 1 on the last sample, and an empty vector gives 0.
double percentile(QVector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(qMin(v.size() - 1, int(v.size() * p)));
}

// Builds one report for the 60 competitors of run 0. Lap times, timestamps, totals and lap counts
// move with the lap, so no two reports are alike, while the positions stay put. For competitor 0,
// lap 1 gives a best lap of 60001 and a total of 660000; lap 2 gives 60002 and 720000.
QJsonObject liveResults(int lap)
{
    QJsonArray results;
    for (int i = 0; i < 60; ++i)
        results.append(QJsonObject{{"competitorId", i}, {"carId", i + 1}, {"name", QString("Racer %1").arg(i)},
                                   {"num", QString::number(i + 1)}, {"racePos", i + 1}, {"qualPos", i + 1},
                                   {"bestLapTime", 60000 + lap + i}, {"bestLapTimestamp", 1765600000000.0 + lap * 1000 + i},
                                   {"points", 0}, {"totalTime", 600000 + lap * 60000 + i}, {"laps", lap},
                                   {"lapCount", lap}, {"penalties", QJsonArray()}, {"state", 1}});
    return {{"raceId", 1}, {"raceRunId", 0}, {"results", results}, {"fromArchive", false}};
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir().mkpath(LapvanePaths::dbDir());
    {
        QSqlDatabase db = DbWrite::openConnection("benchSchema", VexoRace::mainDatabaseFile(), nullptr);
        DbSchema::Options options;
        options.adminPassword = "3784";
        options.hitsDatabaseFile = LapvanePaths::dbDir() + "/lapvane-hits.sqlite";
        DbSchema::createTables(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase("benchSchema");

    RaceManagerForm form;
    VexoRace *race = form.race();
    race->resetRace();
    race->saveRace(false, true);
    race->mSaveLocked = true;
    for (int i = 0; i < 300; ++i)
        race->addRacer(-1, -1, false);
    // Run 0 is the live one, with competitors 0 to 59. The others have ten seats each: run 1 takes
    // 10 to 19, run 29 takes 290 to 299. Competitors 10 to 59 thus sit in a second run besides the
    // live one.
    for (int r = 0; r < 30; ++r) {
        const int seats = r == 0 ? 60 : 10;
        QJsonArray preset;
        for (int s = 0; s < seats; ++s) {
            const int competitor = r == 0 ? s : (r * 10 + s) % 300;
            preset.append(QJsonObject{{"carId", s + 1}, {"num", QString::number(s + 1)}, {"model", "Kart"},
                                      {"competitorId", competitor}, {"pilotId", -1}, {"clientId", -1},
                                      {"name", QString("Racer %1").arg(competitor)}});
        }
        race->addRun({{"runName", QString("Run %1").arg(r + 1)}, {"preset", preset}}, false);
    }
    // The lock must be off before the save that stores the 30 runs, and the form is filled only
    // once the race is complete.
    race->mSaveLocked = false;
    race->saveRace(false, false);
    form.fillFromRace();

    int saves = 0;
    // Connected after the setup, so the counter starts with the live reports.
    QObject::connect(race, &VexoRace::pluginSignal, [&saves](const QString &, const QString &event, const QJsonObject &) {
        if (event == QLatin1String("update_race_internal"))
            ++saves;
    });

    QVector<double> results;
    for (int lap = 1; lap <= 300; ++lap) {
        // The payload is built before the clock starts; only the form's handling of it is timed.
        const QJsonObject payload = liveResults(lap);
        QElapsedTimer t;
        t.start();
        form.refreshRunResults(payload);
        results.append(t.nsecsElapsed() / 1e6);
    }
    QVector<double> infos;
    // Only a starting value: it is taken again at s = 0, so saves made by the result reports and
    // by the first info report are left out.
    int savesBefore = saves;
    // The round at s = -1 is a warm-up that is sent but not recorded. The 2,000 rounds after it
    // are the samples, with timeElapsed going from 0 to 1999000.
    for (int s = -1; s < 2000; ++s) {
        // The first report changes the run's state, which the race keeps; only time follows.
        if (s == 0)
            savesBefore = saves;
        // Everything except timeElapsed is the same in every round, which is what makes these
        // reports time-only.
        const QJsonObject info{{"raceId", 1}, {"raceRunId", 0}, {"runId", 17}, {"runName", "Run 1"},
                               {"runState", "running"}, {"timeElapsed", double(s * 1000)}, {"finishType", "none"},
                               {"flagStatus", 0}, {"sortMode", 0}, {"waitFirstPassing", false},
                               {"closeJustAfterFinish", false}, {"fromArchive", false}};
        QElapsedTimer t;
        t.start();
        form.refreshRunInfo(info);
        if (s >= 0)
            infos.append(t.nsecsElapsed() / 1e6);
    }
    std::printf("live refresh_run_results, 60 competitors (300 racers, 30 runs): median %.3f ms, p99 %.3f ms "
                "(target: median < 2 ms, p99 < 10 ms)\n",
                percentile(results, 0.5), percentile(results, 0.99));
    // The difference covers just the 2,000 recorded reports, so anything above 0 means that a
    // time-only report led to a save.
    std::printf("time-only refresh_run_info: median %.4f ms, p99 %.4f ms, saves %d (target: < 0.5 ms, no save)\n",
                percentile(infos, 0.5), percentile(infos, 0.99), saves - savesBefore);
    // A missed target shows in the printed lines only, not in the exit code.
    return 0;
}
