// The race tab opening a big stored race and merging online registrations: a race of 300
// racers, 50 teams and 30 runs of 40 seats. Times a repeated merge of the same 300
// registrations and 50 teams, and the opening of the stored race (load, fill, and the 30
// archived results the timing service answers with) until the last results show. Runs
// offscreen in a temporary HOME of its own.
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

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The environment is complete by this point: QApplication picks its platform plugin while it
    // is constructed, so a later change would have no effect on it.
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

    // These two outlive the race object of the block below: the form opens the race by its id, and
    // the merge payload names it by its guid.
    qint64 raceId = -1;
    QString guid;
    {
        VexoRace race;
        race.resetRace();
        race.saveRace(false, true);
        // Racers and runs are added under the lock and stored by the single save after it is
        // released.
        race.mSaveLocked = true;
        for (int i = 0; i < 300; ++i) {
            const int id = race.addRacer(-1, -1, false);
            race.setRacerName(id, QString("Racer %1").arg(id), false);
        }
        for (int r = 0; r < 30; ++r) {
            QJsonArray preset;
            // Seats go round the 300 competitor ids: run 0 takes 0 to 39, run 7 takes 280 to 299
            // and then 0 to 19. The 1,200 seats give each id four places, and no id comes twice in
            // one run.
            for (int s = 0; s < 40; ++s)
                preset.append(QJsonObject{{"carId", s + 1}, {"num", QString::number(s + 1)}, {"model", "Kart"},
                                          {"competitorId", (r * 40 + s) % 300}, {"pilotId", -1}, {"clientId", -1}});
            race.addRun({{"runName", QString("Run %1").arg(r + 1)}, {"preset", preset}}, false);
        }
        race.mSaveLocked = false;
        race.saveRace(false, false);
        raceId = race.mRaceId;
        guid = race.getRaceGuid();
    }

    // The form is built before the clock starts, so only the load, the fill and the results count
    // as opening.
    RaceManagerForm form;
    QElapsedTimer open;
    open.start();
    // The order matters: the form is filled from the race just loaded, and the results that follow
    // refer to its runs by number.
    form.race()->loadRace(raceId);
    form.fillFromRace();
    for (int r = 0; r < 30; ++r) {
        QJsonArray results;
        // The competitor and kart follow the same formula as the stored presets, so each result
        // belongs to a seat of its run. Times grow with the seat, in step with the positions: seat
        // 0 is first with 60000, seat 39 is fortieth with 60039.
        for (int s = 0; s < 40; ++s)
            results.append(QJsonObject{{"competitorId", (r * 40 + s) % 300}, {"carId", s + 1}, {"qualPos", s + 1},
                                       {"racePos", s + 1}, {"bestLapTime", 60000 + s}, {"totalTime", 600000 + s},
                                       {"laps", 10}, {"state", 1}});
        form.refreshRunResults({{"raceId", double(raceId)}, {"raceRunId", r}, {"fromArchive", true}, {"results", results}});
    }
    // The clock is read as soon as the last call returns. Painting or other work left for a later
    // pass of the event loop is not in the figure, while building the 30 JSON payloads is.
    const double openMs = open.nsecsElapsed() / 1e6;

    QJsonArray regs, teams;
    // The identifiers are fixed by the index, so every later merge brings the very same
    // registrations and teams.
    for (int i = 0; i < 300; ++i)
        regs.append(QJsonObject{{"regUuid", QString("reg-%1").arg(i)}, {"regnum", QString("N%1").arg(i)},
                                {"name", QString("Online %1").arg(i)}});
    for (int t = 0; t < 50; ++t)
        teams.append(QJsonObject{{"teamGuid", QString("{team-%1}").arg(t)}, {"teamName", QString("Team %1").arg(t)}});
    const QJsonObject payload{{"raceGuid", guid}, {"raceUpdateDt", "2026-12-13 10:00:00"}, {"racers", regs}, {"teams", teams}};
    form.remoteRaceLoaded(payload); // the first merge adds them
    QVector<double> merges;
    // These ten rounds repeat a payload that has already been merged, so they time the case where
    // nothing new arrives.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        form.remoteRaceLoaded(payload);
        merges.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(merges.begin(), merges.end());
    // The race object's own merge, without the tab's list refresh and team re-application.
    QVector<double> modelMerges;
    // This runs after the form's merges, so here too the race has already taken in the payload,
    // and the two medians can be compared.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        form.race()->updateRemoteRace(payload);
        modelMerges.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(modelMerges.begin(), modelMerges.end());
    std::printf("open a stored race of 30 runs x 40 seats, 300 racers, until the last archived results show: "
                "%.1f ms (target < 2000 ms)\n", openMs);
    // With ten sorted samples, index 5 is the sixth smallest, the upper of the two middle values;
    // the last one is the maximum.
    std::printf("repeated merge of 300 registrations and 50 teams: median %.1f ms, max %.1f ms (target < 100 ms)\n",
                merges.at(merges.size() / 2), merges.last());
    std::printf("  of which the race object's merge alone: median %.1f ms\n", modelMerges.at(modelMerges.size() / 2));
    return 0;
}
