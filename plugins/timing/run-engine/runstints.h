#ifndef RUNSTINTS_H
#define RUNSTINTS_H

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QVector>

class RunCompetitor;
class RunLap;

// One competitor's stints: who drove from which pit stop to the next, for how long and at what
// average, and the pilots' totals, as the intervals report shows them. It owns the built
// elements, what each was built from (a passing that only appends a lap rebuilds the open stint
// alone) and the pit laps that show a stint's average. It reads the competitor's pit, pause and
// track laps and tells it who drives now; it stands apart because the stints are computed
// again on every passing by a rule of their own that nothing else of the competitor needs.
class RunStints
{
public:
    // appended: the only change since the last call is a lap appended after every other lap (a
    // passing: a track lap, or a pit lap after every pit and pause lap), so the closed stints
    // may be kept if nothing else touched them.
    void compute(RunCompetitor &c, qint64 runStartTs, bool appended = false)
    {
        computeValues(c, runStartTs, appended);
        m_avgSessionTime = stintValues.isEmpty() ? 0 : stintValues.last().avg;
    }
    // Something the closed stints are built from may have changed (pit or pause lists, laps
    // inserted, removed or renumbered): the next computation builds every stint.
    void stintsChanged()
    {
        closedStintsKept = false;
        stintsStale = true;
    }
    // Only the open stint changes, or a pit lap appended after everything closes it and opens
    // the next: the closed ones stand.
    void openStintChanged() { stintsStale = true; }
    // The closed stints, kept, read this track lap (the first lap of the last one closed).
    bool closedStintsRead(const RunLap *lap) const { return closedStintsKept && keptFurthestRead == lap; }
    // The lap leaves the competitor: it shows no average of its stints any more.
    void forgetLap(RunLap *lap)
    {
        avgHolders.removeAll(lap);
        avgChangedLaps.removeAll(lap);
        if (keptOpener == lap)
            closedStintsKept = false;
    }
    // The last stint element's "avgLapTime", kept here (read for every results row, while the
    // elements lie far apart late in a long run).
    int avgSessionTime() const { return m_avgSessionTime; }

    QJsonArray intervals;
    QJsonArray pilotsTotal;
    // What each element of intervals was built from: an element whose values are the same is
    // reused instead of built again (the stints are recomputed on every passing, and only the
    // current one moves).
    struct StintValues {
        int competitorId, pilot, prevPilot, numOrder, intervalTime, startLap, endLap, pitTime, avg, prevTime;
        qint64 startTime, endTime;
        bool current;
        QString pilotName, prevPilotName;
        bool operator==(const StintValues &o) const
        {
            return competitorId == o.competitorId && pilot == o.pilot && prevPilot == o.prevPilot
                && numOrder == o.numOrder && intervalTime == o.intervalTime && startLap == o.startLap
                && endLap == o.endLap && pitTime == o.pitTime && avg == o.avg && prevTime == o.prevTime
                && startTime == o.startTime && endTime == o.endTime && current == o.current
                && pilotName == o.pilotName && prevPilotName == o.prevPilotName;
        }
    };
    QVector<StintValues> stintValues;
    // The stints were not computed since something they are built from changed (a replay
    // computes them only where the current pilot may have moved, see VexoRun::settleStints).
    bool stintsStale = false;
    // Changed since the intervals report last listed them.
    bool intervalsChanged = false;
    qint64 stintsReused = 0; // computations that kept the closed stints
    qint64 stintsReusedOverPits = 0; // of them, those with pit laps appended since the last
    int firstIntervalAvgLapTime = 0;
    // Pit laps whose stint average the stints moved (they show it): the run lists them with the
    // next laps update.
    QList<RunLap *> avgChangedLaps;
    // Pit laps the stints gave a non-zero average (their openers, and maybe some that no longer
    // are): one that opens no stint any more shows 0 again, as a fresh build gives.
    QList<RunLap *> avgHolders;

private:
    // Only this changes stintValues.
    void computeValues(RunCompetitor &c, qint64 runStartTs, bool appended);
    int m_avgSessionTime = 0;
    void setStintAvg(RunLap *lap, int avg);
    void dropAvgHolders(const RunCompetitor *owner, QList<RunLap *> &openers);

    // What the closed stints (all but the last) were last built from; valid while
    // closedStintsKept. The last stint starts at keptOpener (pitLaps.at(keptPitIndex), or no pit
    // lap: -1), the pause laps from keptPauseIndex on follow it.
    bool closedStintsKept = false;
    int keptClosed = 0, keptPitCount = 0, keptPauseCount = 0, keptPitIndex = -1, keptPauseIndex = 0;
    RunLap *keptOpener = nullptr;
    const RunLap *keptFurthestRead = nullptr; // the newest track lap a closed stint read
};

#endif // RUNSTINTS_H
