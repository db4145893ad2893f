#ifndef TIMINGRUNS_H
#define TIMINGRUNS_H

#include "runrecords.h"

#include <QJsonObject>
#include <QMap>

class VexoRun;

// The runs in memory, the current one among them, the cars they count with and the mode the
// track runs in. Every part of the timing plug-in reads them; the plug-in owns the one copy,
// so no part has to reach another part to find a run. Runs enter and leave the map through
// the run lifecycle (and the recovered run through journal recovery); the writers' outcome
// through storage.
struct TimingRuns
{
    QMap<int, VexoRun *> runs;
    VexoRun *currentRun = nullptr;
    QMap<int, RunCar> cars;
    // Race mode: runs of the race stay in memory, archived, and passings start no run.
    bool raceMode = false;
    qint32 raceModeRaceId = -1;

    VexoRun *runById(const QJsonObject &p, int defaultId) const;
    // Out of the map, whatever key it is under.
    void takeRun(VexoRun *run);
    // The first id from this one up that no run in memory holds.
    int freeRunId(int from) const;
};

#endif // TIMINGRUNS_H
