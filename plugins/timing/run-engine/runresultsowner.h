#ifndef RUNRESULTSOWNER_H
#define RUNRESULTSOWNER_H

#include <QtGlobal>

class QJsonValue;
class RunCompetitor;
class RunLap;

// What the results and laps payloads ask of the run they describe beyond reading its fields
// (RunFields): the values it works out (paused time, flag), the finish a time limit makes due,
// the marks a laps update takes, and the few things the payloads set on the run (the leader,
// the best-sector laps, the laps taken out). The run decides how each is done; the builder
// only knows when. None of these is called per lap or per row on the usual path.
class RunResultsOwner
{
public:
    virtual ~RunResultsOwner() = default;

    // The time the run stood under red flags (ms, an open red up to now) and its flag status.
    virtual int runPausedTime() const = 0;
    virtual int runFlagStatus() const = 0;
    // The run information found the time limit passed at ts while running: the run finishes
    // there, or takes the time-limit flag when extra laps follow.
    virtual void timeLimitReached(qint64 ts) = 0;
    // The laps to go after the time limit are counted from the laps as they stand now.
    virtual void countFinishLap() = 0;
    // The results of the passings just taken (not of a command) are being built, and the first
    // transponder of those passings (for the hop trace).
    virtual bool resultsOfPassings() const = 0;
    // Those passings only added laps after every lap, to their own karts, and moved no flag,
    // finish or state: every other kart's laps are as the last results found them.
    virtual bool lapsOnlyAppended() const = 0;
    virtual int tracedTransponder() const = 0;

    // A laps update begins: the full list (which carries every average and position) or the
    // changes; the run takes the marks it lists from.
    virtual void lapsUpdateBegins(bool fullList) = 0;
    // A lap marked for the update is no longer in the run: it goes out as deleted.
    virtual void lapLeftRun(RunLap *lap) = 0;
    // The deleted laps went out with an update.
    virtual void deletedLapsSent() = 0;

    // What the results set on the run.
    virtual void leaderChosen(RunCompetitor *c) = 0;
    // The run-wide best time of sector i is now lap's (the lap that held it is shown again).
    virtual void bestSectorLapMoved(int i, RunLap *lap) = 0;
    virtual void forceUpdateSent() = 0;
    // The print parameters carry the run's name as the run information shows it.
    virtual void printRunName(const QJsonValue &name) = 0;
};

#endif // RUNRESULTSOWNER_H
