// 300 racers with 20 run entries each and 40 runs of 30 seats: save and load of the whole race
// record, and the fold of a 60-row live report. Runs in a temporary HOME of its own.
#include "dbschema.h"
#include "dbwrite.h"
#include "lapvanepaths.h"
#include "vexorace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Builds a synthetic race in memory, then times three operations on it by wall clock and prints
// their medians. A first connection only creates the schema; one VexoRace is then filled with
// runs, racers and archived results while mSaveLocked is set. Fifteen rounds save that race and
// load it by its id into a new object, and 200 further calls fold one report into it. The targets
// are only printed: a slow result still exits with 0.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

// The lap argument shifts every best lap equally, so reports for different runs differ: row 5 with
// lap 3 gives 60008. The run id is not part of a row; callers put it in the enclosing object.
QJsonArray liveReport(int raceRunId, int rows, int lap)
{
    QJsonArray results;
    for (int i = 0; i < rows; ++i)
        results.append(QJsonObject{{"competitorId", i}, {"racePos", i + 1}, {"qualPos", i + 1}, {"bestLapTime", 60000 + lap + i},
                                   {"bestLapTimestamp", 1765600000000.0 + i}, {"points", 0}, {"totalTime", 600000 + i},
                                   {"penalties", QJsonArray()}, {"laps", 10}, {"state", 1}});
    Q_UNUSED(raceRunId)
    return results;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before the application object exists and before dbDir() is first asked for, so no path
    // is worked out from the old environment.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QCoreApplication app(argc, argv);
    QDir().mkpath(LapvanePaths::dbDir());
    {
        QSqlDatabase db = DbWrite::openConnection("benchSchema", VexoRace::mainDatabaseFile(), nullptr);
        DbSchema::Options options;
        options.adminPassword = "3784";
        options.hitsDatabaseFile = LapvanePaths::dbDir() + "/lapvane-hits.sqlite";
        DbSchema::createTables(db, options);
        db.close();
    }
    // Qt wants no QSqlDatabase handle left when a connection is removed, hence the block around
    // db.
    QSqlDatabase::removeDatabase("benchSchema");

    VexoRace race;
    race.resetRace();
    race.saveRace(true, true);
    race.mSaveLocked = true;
    for (int r = 0; r < 40; ++r) {
        QJsonArray preset;
        // Seats go round the 300 racers: run 0 takes 0 to 29, run 10 starts at 0 again, so each
        // racer sits in 4 of the 40 runs.
        for (int s = 0; s < 30; ++s)
            preset.append(QJsonObject{{"carId", s + 1}, {"num", QString::number(s + 1)}, {"model", "Sodi RT8"},
                                      {"competitorId", (r * 30 + s) % 300}, {"pilotId", -1}, {"clientId", -1},
                                      {"name", QString("Пилот %1").arg((r * 30 + s) % 300)}});
        race.addRun(QJsonObject{{"runName", QString("Заезд %1").arg(r + 1)}, {"runType", r < 10 ? "qualify" : "race"},
                                {"preset", preset}, {"finishType", 1}, {"finishParam", 10}},
                    false);
    }
    for (int i = 0; i < 300; ++i) {
        race.addRacer(-1, -1, false);
        race.setRacerName(i, QString("Участник Номер %1").arg(i), false);
    }
    // Each report lists all 300 racers although a run seats 30; that is what gives every racer 20
    // entries.
    for (int r = 0; r < 20; ++r)
        race.updateRunResults(QJsonObject{{"raceRunId", r}, {"fromArchive", true}, {"results", liveReport(r, 300, r)}});
    race.mSaveLocked = false;
    const int bytes = QJsonDocument(race.buildRaceData()).toJson(QJsonDocument::Compact).size();

    QVector<double> saves;
    QVector<double> loads;
    QVector<double> folds;
    QElapsedTimer t;
    for (int i = 0; i < 15; ++i) {
        t.start();
        race.saveRace(false, false);
        saves.append(t.nsecsElapsed() / 1e6);
        VexoRace loaded;
        loaded.resetRace();
        // The timer restarts here so that constructing and resetting the new object is not counted
        // as loading.
        t.start();
        loaded.loadRace(race.mRaceId);
        loads.append(t.nsecsElapsed() / 1e6);
    }
    // Built once, outside the timed loop. Run 25 is not among runs 0 to 19 filled above, and from
    // the second fold on the same values arrive again.
    const QJsonObject report{{"raceRunId", 25}, {"raceId", double(race.mRaceId)}, {"results", liveReport(25, 60, 0)}};
    for (int i = 0; i < 200; ++i) {
        t.start();
        race.updateRunResults(report);
        folds.append(t.nsecsElapsed() / 1e6);
    }
    std::printf("race record: %d bytes (300 racers x 20 entries, 40 runs x 30 seats)\n", bytes);
    std::printf("save median %.1f ms (target < 150)\n", median(saves));
    std::printf("load median %.1f ms (target < 150)\n", median(loads));
    std::printf("fold of a 60-row live report median %.3f ms (target < 2)\n", median(folds));
    return 0;
}
