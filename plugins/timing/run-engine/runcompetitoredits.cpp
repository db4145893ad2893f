// Operator edits of a competitor's laps: delete, restore, reject, and laps taken over from
// another competitor. Each edit leaves the lists as a build from scratch would.
#include "runcompetitor.h"

namespace {
bool isRestart(const RunLap *l)
{
    return l && l->isFlag() && l->forceRestart;
}

// Whether a restart parts the lap at index from and the track lap `track`, searched from it by
// step (-1 back, 1 on): a restart may lie behind another flag or a pit lap, not only next to it.
bool restartBetween(const QList<RunLap *> &allLaps, int from, int step, const RunLap *track)
{
    for (int k = from + step; k >= 0 && k < allLaps.size(); k += step) {
        const RunLap *l = allLaps.at(k);
        if (l == track)
            return false;
        if (isRestart(l))
            return true;
    }
    return false;
}

// A kart's laps taken over lie among the racer's own in trackLaps: a lap's neighbour is the
// lap of its kart that shares its passing `link` (ending at it, step -1, or opening with it,
// step 1), searched from index from on, never merely the next one in the list. With sameKart,
// when none shares it (that lap was deleted), the nearest of the same transponder. Without
// link the next one in the list.
RunLap *kartNeighbour(const QList<RunLap *> &trackLaps, int from, int step, const RunHit *link, bool sameKart)
{
    if (!link)
        return from >= 0 && from < trackLaps.size() ? trackLaps.at(from) : nullptr;
    RunLap *nearest = nullptr;
    for (int k = from; k >= 0 && k < trackLaps.size(); k += step) {
        RunLap *l = trackLaps.at(k);
        if (l->hits.isEmpty())
            continue;
        const RunHit *end = step < 0 ? l->hits.last() : l->hits.first();
        if (end == link)
            return l;
        if (!nearest && end->transponderId == link->transponderId)
            nearest = l;
    }
    return sameKart ? nearest : nullptr;
}

// Whether the passing of the line `opener` may open the lap: it comes before every passing of
// the lap but the opening one (a lap of the kart overlapping the other in time would hold the
// line passed inside it).
bool opensInOrder(const RunHit *opener, const RunLap *lap)
{
    if (!opener || opener->laneId != RunLine::SF || lap->hits.isEmpty())
        return false;
    const RunHit *own = lap->hits.size() > 1 && lap->hits.first()->laneId == RunLine::SF ? lap->hits.at(1) : lap->hits.first();
    return opener->timestamp < own->timestamp;
}

bool countsAsLap(const RunCompetitor *c, const RunLap *l)
{
    return l->isTrack() || (l->has(RunLap::PITIN) && c->pitInAsLap) || (l->has(RunLap::PITOUT) && c->pitOutAsLap);
}
} // namespace

void RunCompetitor::reapplyFrom(int index, qint64 runStartTs, bool batch)
{
    // Cumulative times, counting and best lists of the laps up to the next restart; past it the
    // cumulative times run on.
    int k = qMax(0, index);
    for (; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (isRestart(l))
            break;
        if (l->has(RunLap::DELETED))
            continue;
        // A pit lap's time driven is the real lap's before it: its stint's average reads it.
        if (l->isPit())
            timePitLap(l, k);
        if (!l->isTrack())
            continue;
        applyLap(l, runStartTs, batch);
        markModified(l);
    }
    // Past the restart the time driven runs on from the laps before it (pit laps too, with no
    // track lap after them to carry a difference from).
    if (k < allLaps.size())
        timeLapsFrom(k + 1, lastRealCumulativeAtOrBefore(k - 1));
}

// The track lap at t is barred from the best lists by the lap before it (another kart's):
// an edit that changed that lap reads the bar again. The edit's own walk ends at a restart,
// the bar does not.
void RunCompetitor::refitBestBar(int t)
{
    if (t < 0 || t >= trackLaps.size())
        return;
    RunLap *l = trackLaps.at(t);
    if (!countsOnTrack(l))
        return;
    const int before = best.listedIn(l);
    if (barredFromBest(l, t > 0 ? trackLaps.at(t - 1) : nullptr))
        removeFromBest(l);
    else
        addToBest(l);
    // A lap 0 put in at the head of the best laps leaves them, as on any lap taken out.
    dropUntimedBestHead();
    if (best.listedIn(l) != before)
        markRefresh(l);
}

void RunCompetitor::renumberSegmentOf(int index)
{
    stintsChanged();
    int s = qMin(index, allLaps.size() - 1);
    while (s > 0 && !isRestart(allLaps.at(s - 1)))
        --s;
    // Past a restart the numbers start at its opening lap, which holds the number of the last lap
    // before the red, as in time; pit laps behind the flag number from nothing before them.
    const int base = s > 0 ? lastLapNumBefore(s - 1) : -1;
    for (int k = qMax(0, s); k < allLaps.size(); ++k) {
        const RunLap *l = allLaps.at(k);
        if (isRestart(l))
            break;
        if (base >= 0) {
            if (l->isTrack()) {
                renumberFrom(k, base);
                return;
            }
            continue;
        }
        // A pit lap not counted as a lap takes its number from the lap before it (none past a
        // restart): the segment's numbers start at its first lap.
        if (l->isReal() && (l->isTrack() || (countsAsLap(this, l) && !l->has(RunLap::DELETED)))) {
            renumberFrom(k, l->lapNum);
            return;
        }
    }
}

// A restart numbers its laps on from the last lap before its red flag. An edit before it moves
// that lap's number, and so every number past it, restart after restart, as a build from
// scratch gives them. index: where the edit was; the laps up to the next restart are numbered.
void RunCompetitor::renumberPastRestarts(int index)
{
    int fi = qMax(0, index);
    while (fi < allLaps.size() && !isRestart(allLaps.at(fi)))
        ++fi;
    while (fi < allLaps.size()) {
        const int base = lastLapNumBefore(fi);
        int end = fi + 1;
        int delta = 0;
        bool opened = false;
        for (; end < allLaps.size() && !isRestart(allLaps.at(end)); ++end) {
            if (!opened && allLaps.at(end)->isTrack()) {
                // The restart's opening lap holds the base.
                delta = base - allLaps.at(end)->lapNum;
                opened = true;
            }
        }
        if (!opened || delta == 0)
            return;
        stintsChanged();
        // All keys out first: moved up, a lap would meet its next lap's key still held.
        for (int k = fi + 1; k < end; ++k) {
            if (allLaps.at(k)->isReal())
                removePositionKeys(allLaps.at(k));
        }
        for (int k = fi + 1; k < end; ++k) {
            RunLap *l = allLaps.at(k);
            // A deleted pit lap shows the number it had.
            if (!l->isReal() || (l->isPit() && l->has(RunLap::DELETED)))
                continue;
            // A pit lap takes its number from the lap before it, as renumberPitLaps gives it.
            const int n = l->isPit() ? pitLapNumFor(l) : l->lapNum + delta;
            if (n != l->lapNum) {
                l->lapNum = n;
                markModified(l);
            }
            addPositionKeys(l);
        }
        fi = end;
    }
}

void RunCompetitor::renumberInTimeFrom(int index)
{
    // On from the last lap before it that counts as a lap (a pit lap not counted carries the
    // number of the lap it lies in); behind a restart flag from that restart's base.
    for (int k = qMin(index, int(allLaps.size())) - 1; k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (isRestart(l)) {
            renumberFrom(index, lastLapNumBefore(k));
            return;
        }
        if (!l->isReal() || l->has(RunLap::DELETED) || !countsAsLap(this, l))
            continue;
        renumberFrom(index, l->lapNum + 1);
        return;
    }
    renumberSegmentOf(index);
}

void RunCompetitor::deleteLap(RunLap *lap, qint64 runStartTs, bool batch)
{
    stintsChanged();
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    deletedLaps.clear();
    if (!lap) {
        computePilotIntervals(runStartTs);
        return;
    }
    if (lap->isFlag())
        deleteFlagLap(lap, runStartTs, batch);
    else if (lap->isPit())
        deletePitLap(lap, runStartTs, batch);
    else
        deleteTrackLap(lap, runStartTs, batch);
}

void RunCompetitor::deleteTrackLap(RunLap *lap, qint64 runStartTs, bool batch)
{
    if (lap->has(RunLap::MANUAL))
        deletedLaps.append(lap);
    const int ai = indexOfLap(lap, allLaps);
    const int ti = indexOfLap(lap, trackLaps, true) >= 0 ? indexOfLap(lap, trackLaps, true) : trackLaps.indexOf(lap);
    if (ai < 0 || ti < 0) {
        afterChange(lap, runStartTs, batch);
        return;
    }
    RunLap *prevAll = ai > 0 ? allLaps.at(ai - 1) : nullptr;
    const RunHit *first = lap->hits.isEmpty() ? nullptr : lap->hits.first();
    const RunHit *last = lap->hits.isEmpty() ? nullptr : lap->hits.last();
    RunLap *prevTrack = kartNeighbour(trackLaps, ti - 1, -1, first, false);
    if (prevTrack && restartBetween(allLaps, ai, -1, prevTrack))
        prevTrack = nullptr;
    RunLap *nextTrack = kartNeighbour(trackLaps, ti + 1, 1, last, false);
    if (nextTrack && restartBetween(allLaps, ai, 1, nextTrack))
        nextTrack = nullptr;

    removePositionKeys(lap);
    lap->handedEndTo = nextTrack ? nextTrack->lapId : -1;
    if (nextTrack) {
        removePositionKeys(nextTrack);
        if (!nextTrack->hits.isEmpty() && !lap->hits.isEmpty() && nextTrack->hits.first() == lap->hits.last())
            nextTrack->hits.removeFirst();
        if (prevTrack && !prevTrack->hits.isEmpty() && prevTrack->hits.last()->laneId == RunLine::SF
            && (nextTrack->hits.isEmpty() || prevTrack->hits.last()->timestamp < nextTrack->hits.first()->timestamp))
            nextTrack->addPassing(prevTrack->hits.last());
        nextTrack->lapNum = lap->lapNum;
        nextTrack->evaluate(nullptr);
        // Listed by its old time: now the opening lap of a restart, it has none.
        if (nextTrack->lapTime <= 0)
            removeFromBest(nextTrack);
        if (prevAll && prevAll == finishFlagLap)
            nextTrack->intLapType &= ~RunLap::INVALID;
        markModified(nextTrack);
    }
    renumberFrom(ai + 1, lap->lapNum);
    // A lap of a late passing may sit before the deleted one in the kart's list though after it
    // on the track: the renumbering above does not reach it, its keys go in here.
    const int ni = nextTrack ? indexOfLap(nextTrack, allLaps) : -1;
    if (ni >= 0 && ni < ai)
        addPositionKeys(nextTrack);

    removedLaps.append(lap);
    allLaps.removeAt(ai);
    lap->intLapType |= RunLap::DELETED;
    applyLap(lap, runStartTs, batch);
    trackLaps.removeAll(lap);
    uncountLap(lap);
    removeFromBest(lap);
    renumberPastRestarts(ai);
    reapplyFrom(ai, runStartTs, batch);
    // The lap after it now follows the one before it.
    refitBestBar(ti);
    resortBest();
    renumberPitLaps();
    if (finishFlagLap)
        applyFinish(finishFlagLap, runStartTs, false, batch);
    updateDistance();
    afterChange(lap, runStartTs, batch);
}

void RunCompetitor::deletePitLap(RunLap *lap, qint64 runStartTs, bool batch)
{
    const bool manual = lap->has(RunLap::MANUAL);
    if (manual)
        deletedLaps.append(lap);
    removePitLap(lap, runStartTs);
    uncountLap(lap);
    // Counted as a lap, it leaves the numbering now (the run marks it deleted after).
    if (countsAsLap(this, lap))
        lap->intLapType |= RunLap::DELETED;
    renumberPitLaps();
    const int ai = indexOfLap(lap, allLaps);
    // Behind a restart flag it numbers none of the restart's laps.
    if (ai >= 0 && countsAsLap(this, lap) && restartFlagBefore(ai) < 0)
        renumberFrom(ai + 1, lap->lapNum);
    if (manual && ai >= 0) {
        if (lap->has(RunLap::PITIN)) {
            // The pilot who drove before the entry drives on until the next one.
            const RunLap *before = nullptr;
            for (int k = ai - 1; k >= 0 && !before; --k) {
                if (allLaps.at(k)->isReal())
                    before = allLaps.at(k);
            }
            if (before) {
                for (int k = ai + 1; k < allLaps.size(); ++k) {
                    RunLap *l = allLaps.at(k);
                    if (!l->isReal())
                        continue;
                    l->pilotId = before->pilotId;
                    markModified(l);
                    if (l->has(RunLap::PITIN))
                        break;
                }
            }
        }
        allLaps.removeAt(ai);
        if (!removedLaps.contains(lap))
            removedLaps.append(lap);
    }
    if (ai >= 0 && countsAsLap(this, lap))
        renumberPastRestarts(ai);
    // Past the finish the laps after it are valid or not as after a finish without it (the run
    // marks it deleted after: the finish's walk passes over it now).
    if (finishFlagLap && lap->timestamp > finishFlagLap->timestamp) {
        lap->intLapType |= RunLap::DELETED;
        applyFinish(finishFlagLap, runStartTs, false, batch);
    }
    const int dropped = droppedKeys.size();
    removePositionKeys(lap);
    // A key it let go may be another lap's (see settleDroppedKeys): the run's pass runs for it
    // from the lap before, though a lap entered by hand leaves no lap listed.
    if (manual && droppedKeys.size() > dropped) {
        for (int k = qMin(ai, int(allLaps.size())) - 1; k >= 0; --k) {
            RunLap *l = allLaps.at(k);
            if (l->isReal()) {
                if (!editShown.earliestTouched || l->timestamp < editShown.earliestTouched->timestamp)
                    editShown.earliestTouched = l;
                break;
            }
        }
    }
    updateDistance();
    afterChange(lap, runStartTs, batch);
}

void RunCompetitor::deleteFlagLap(RunLap *flag, qint64 runStartTs, bool batch)
{
    int f = indexOfLap(flag, allLaps);
    if (f < 0)
        f = allLaps.indexOf(flag);
    if (f < 0) {
        afterChange(flag, runStartTs, batch);
        return;
    }
    // Open laps that took in the first lap of their kart after a restart taken out.
    QList<RunLap *> joinedLaps;
    int passedFrom = -1;
    if (flag->forceRestart)
        joinPastRestart(f, flag, joinedLaps, passedFrom);
    if (flag->lapCommand == RunLine::Finish)
        clearFinish(flag, runStartTs, batch);
    pauseLaps.removeAll(flag);
    stintsChanged();

    f = allLaps.indexOf(flag);
    if (f >= 0 && (flag->lapCommand == RunLine::Red || flag->lapCommand == RunLine::Warmup)) {
        const int before = f > 0 ? allLaps.at(f - 1)->intLapFlags : 0;
        int mask = (RunLap::WARMUP | RunLap::RED) & ~before;
        for (int k = f + 1; k < allLaps.size(); ++k) {
            RunLap *l = allLaps.at(k);
            if (isRestart(l)) {
                restartFrom(l, runStartTs, batch);
                break;
            }
            if (l->isFlag())
                mask = 0;
            if (l->intLapFlags & mask) {
                l->intLapFlags &= ~mask;
                markModified(l);
            }
        }
    }
    f = allLaps.indexOf(flag);
    if (f >= 0) {
        allLaps.removeAt(f);
        settleJoined(f, joinedLaps, passedFrom, runStartTs, batch);
    }
    updateDistance();
    afterChange(flag, runStartTs, batch);
}

// The laps past a restart taken out (index f, the flag) go on from those before it. Each kart's
// open lap takes in its first lap after it; joinedLaps gets those open laps, moved to where they
// end now. passedFrom: where the first of them that passed over track laps was (-1: none).
void RunCompetitor::joinPastRestart(int f, RunLap *flag, QList<RunLap *> &joinedLaps, int &passedFrom)
{
    const int baseOffset = f > 0 ? allLaps.at(f - 1)->keyOffset : 0;
    // The laps after a restart continue the numbering of the laps before the pause (a pit lap
    // not counted as a lap holds the number of the lap it lies in: not past it).
    int n = 0;
    for (int k = f - 1; k >= 0 && n == 0; --k) {
        const RunLap *l = allLaps.at(k);
        // No lap since an earlier restart: on from where that one numbers its opening lap.
        if (isRestart(l)) {
            n = lastLapNumBefore(k);
            break;
        }
        if (l->isReal() && (!l->isPit() || countsAsLap(this, l)))
            n = l->lapNum + 1;
    }
    // Each kart's first lap after the restart goes on from that kart's last lap before it
    // (the laps of a kart taken over lie among the racer's own).
    QVarLengthArray<int, 4> karts;
    auto lastLapOfKart = [this, f](int transponder) -> RunLap * {
        for (int k = f - 1; k >= 0; --k) {
            RunLap *l = allLaps.at(k);
            if (isRestart(l))
                break;
            if (l->isTrack() && !l->hits.isEmpty() && l->hits.last()->transponderId == transponder)
                return l;
        }
        return nullptr;
    };
    int k = f + 1;
    for (; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (isRestart(l))
            break;
        if (l->isReal())
            removePositionKeys(l);
        if (l->isTrack() && !l->hits.isEmpty() && !karts.contains(l->hits.first()->transponderId)) {
            karts.append(l->hits.first()->transponderId);
            RunLap *prevTrack = lastLapOfKart(l->hits.first()->transponderId);
            // The open lap takes in only a lap that follows it: one of the kart opening before its
            // last passing (a lap of two karts across a switch ends there) holds the line inside it.
            RunLap *open = prevTrack && !prevTrack->isComplete && !prevTrack->hits.isEmpty()
                    && l->hits.first()->timestamp > prevTrack->hits.last()->timestamp
                ? prevTrack
                : nullptr;
            if (open) {
                joinedLaps.append(open);
                removePositionKeys(open);
                open->absorb(l);
                open->evaluate(nullptr);
                addPositionKeys(open);
                markModified(open);
                if (l->hits.isEmpty()) {
                    removedLaps.append(l);
                    deletedLaps.append(l);
                    allLaps.removeAt(k);
                    trackLaps.removeAll(l);
                    uncountLap(l);
                    removeFromBest(l);
                    --k;
                    continue;
                }
            }
            if (prevTrack && !prevTrack->hits.isEmpty() && opensInOrder(prevTrack->hits.last(), l))
                l->takeOpeningFrom(prevTrack);
        }
        if (l->isReal()) {
            markModified(l);
            l->lapNum = n;
            // A pit lap counted as a lap has a number of its own, as fed without the restart.
            if (!l->isPit() || (countsAsLap(this, l) && l->isComplete && !l->has(RunLap::DELETED)))
                ++n;
            // A pit lap keeps its time in the pit lane (see addPitLap).
            if (!l->isPit())
                l->evaluate(nullptr);
        }
        l->keyOffset = baseOffset;
        if (l->isReal())
            addPositionKeys(l);
    }
    // Past the next restart the keys lie one restart lower too, as if this one never was
    // (the run moves the flag laps there). The moved laps are listed: with no lap listed the
    // run ranks no key, the moved ones neither.
    moveKeysPastRestart(k, baseOffset - flag->keyOffset);
    // An open lap now ends where the lap it took in did: it goes there in the list, past
    // the flags and pit laps of the pause, as a passing fed in time extends it (the list is
    // numbered and searched in time order).
    for (RunLap *open : qAsConst(joinedLaps)) {
        const int was = allLaps.indexOf(open);
        allLaps.removeOne(open);
        const int at = indexAtOrBefore(open->timestamp, allLaps) + 1;
        allLaps.insert(at, open);
        // Past laps of another kart of the racer (taken over): those are numbered again in time.
        for (int k = qMax(0, was); k < at; ++k) {
            if (allLaps.at(k)->isTrack()) {
                passedFrom = passedFrom < 0 ? was : qMin(passedFrom, was);
                break;
            }
        }
        // The pit laps it left up to the next track lap held its time driven: they hold the
        // time of the real lap before them now.
        for (int k = was; k >= 0 && k < allLaps.size() && !allLaps.at(k)->isTrack(); ++k) {
            RunLap *p = allLaps.at(k);
            if (!p->isPit())
                continue;
            if (timePitLap(p, k))
                markRefresh(p);
        }
    }
}

// After joinPastRestart, the flag out of the list or no restart now (f: where it was or is).
void RunCompetitor::settleJoined(int f, const QList<RunLap *> &joinedLaps, int passedFrom, qint64 runStartTs, bool batch)
{
    // A joined lap that now ends past laps of another kart: the laps from its old place on go on
    // from those before it, in time (it kept its number and the laps past the flag took the
    // next one after the last lap before the flag: two laps of one number, or a lower number
    // after a higher one).
    if (passedFrom >= 0)
        renumberInTimeFrom(passedFrom);
    // A joined lap ends under the flags of the laps before its new place (a red's: not counted,
    // no best time), as a passing fed in time extends it; applied again below.
    // Laps of two karts joined may end in the other order now: numbered again in time.
    if (joinedLaps.size() > 1) {
        int from = allLaps.size(), n = INT_MAX;
        for (const RunLap *joined : qAsConst(joinedLaps)) {
            from = qMin(from, int(allLaps.indexOf(const_cast<RunLap *>(joined))));
            n = qMin(n, joined->lapNum);
        }
        renumberFrom(from, n);
    }
    // The join numbered a counted pit lap past the flag on from the open lap as if that were
    // complete; it takes its number from the laps before it, and the joined lap goes on from it.
    if (!joinedLaps.isEmpty() && (pitInAsLap || pitOutAsLap))
        renumberPitLaps();
    for (RunLap *joined : qAsConst(joinedLaps)) {
        const int o = allLaps.indexOf(joined);
        if (o > 0)
            joined->intLapFlags = allLaps.at(o - 1)->intLapFlags;
        // Past pit laps counted as laps, it goes on from them (the flag is out of the list now).
        numberFromLapsBefore(joined);
    }
    renumberPastRestarts(f);
    reapplyFrom(f, runStartTs, batch);
    // Ending past the finish now, it is marked as the finish's walk marks it (blocked by the laps
    // past the finish before its end), as a passing fed in time extending it is.
    for (const RunLap *joined : qAsConst(joinedLaps))
        remarkAfterFinish(joined, runStartTs, batch);
    resortBest();
    renumberPitLaps();
}

void RunCompetitor::moveKeysPastRestart(int index, int delta)
{
    int k = qMax(0, index);
    while (k < allLaps.size() && !isRestart(allLaps.at(k)))
        ++k;
    for (; delta != 0 && k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (!l->isReal())
            continue;
        removePositionKeys(l);
        l->keyOffset += delta;
        addPositionKeys(l);
        markModified(l);
    }
}

// A green that restarted the run no longer does (a flag put in before it ended the red): its
// laps go on from those before the red, as fed in time. The flag stays; forceRestart is off.
void RunCompetitor::dropRestart(RunLap *flag, qint64 runStartTs, bool batch)
{
    stintsChanged();
    int f = indexOfLap(flag, allLaps);
    if (f < 0)
        f = allLaps.indexOf(flag);
    if (f >= 0) {
        QList<RunLap *> joinedLaps;
        int passedFrom = -1;
        joinPastRestart(f, flag, joinedLaps, passedFrom);
        f = allLaps.indexOf(flag);
        settleJoined(f + 1, joinedLaps, passedFrom, runStartTs, batch);
        updateDistance();
    }
    afterChange(flag, runStartTs, batch);
}


void RunCompetitor::undeleteLap(RunLap *lap, qint64 runStartTs, bool batch)
{
    stintsChanged();
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    deletedLaps.clear();
    if (!lap || !lap->isReal())
        return;
    removedLaps.removeAll(lap);

    if (lap->isPit()) {
        if (!allLaps.contains(lap))
            allLaps.insert(indexAtOrBefore(lap->timestamp, allLaps) + 1, lap);
        // Deleted, it kept the time driven it had: the laps before it may have moved since.
        timePitLap(lap, indexOfLap(lap, allLaps));
        addPitLap(lap, runStartTs);
        // Under red or warm-up it stays out of the pit laps (and the count), as in time.
        const bool underRed = lap->hasFlag(RunLap::RED) || lap->hasFlag(RunLap::WARMUP);
        if (underRed)
            removePitLap(lap, runStartTs);
        if (countsAsLap(this, lap)) {
            if (!underRed)
                countLap(lap);
            addPositionKeys(lap);
            renumberSegmentOf(indexOfLap(lap, allLaps));
            renumberPastRestarts(indexOfLap(lap, allLaps));
        }
        if (finishFlagLap)
            applyFinish(finishFlagLap, runStartTs, false, batch);
        renumberPitLaps();
        // Counted as a lap, it moved the numbers of the laps after it.
        updateDistance();
        markModified(lap);
        afterChange(lap, runStartTs, batch);
        return;
    }

    if (allLaps.contains(lap) || trackLaps.contains(lap))
        return;
    const int pt = indexAtOrBefore(lap->timestamp, trackLaps);
    const int pa = indexAtOrBefore(lap->timestamp, allLaps);
    // Its neighbours are its kart's laps (see kartNeighbour). The lap before it ends where it
    // opens; or, that one deleted too, the nearest lap of its kart before it, where it may open
    // from. A lap that opened from none (past a restart, or the first) opens from none again.
    const RunHit *opening = lap->hits.isEmpty() ? nullptr : lap->hits.first();
    const bool opened = lap->hits.size() > 1 && opening->laneId == RunLine::SF;
    RunLap *prevTrack = kartNeighbour(trackLaps, pt, -1, opening, true);
    if (prevTrack && (prevTrack->hits.isEmpty()
                      || (prevTrack->hits.last() != opening && !(opened && opensInOrder(prevTrack->hits.last(), lap)))
                      || restartBetween(allLaps, pa + 1, -1, prevTrack)))
        prevTrack = nullptr;
    // The lap after it took its opening from the lap before it; none before, the lap that
    // took this one's end when it was deleted, if it opens from nothing now.
    RunLap *nextTrack = prevTrack ? kartNeighbour(trackLaps, pt + 1, 1, prevTrack->hits.last(), false) : nullptr;
    if (!nextTrack && lap->handedEndTo >= 0) {
        for (int k = pt + 1; k < trackLaps.size() && !nextTrack; ++k) {
            RunLap *l = trackLaps.at(k);
            if (l->lapId == lap->handedEndTo && !l->hits.isEmpty()
                && (l->hits.size() == 1 || l->hits.first()->laneId != RunLine::SF))
                nextTrack = l;
        }
    }
    lap->handedEndTo = -1;
    // A track lap past a restart is no neighbour: nothing of it changes.
    if (nextTrack && restartBetween(allLaps, pa, 1, nextTrack))
        nextTrack = nullptr;

    if (prevTrack) {
        lap->lapNum = prevTrack->lapNum + 1;
        if (prevTrack->isComplete && !prevTrack->hits.isEmpty() && opensInOrder(prevTrack->hits.last(), lap)) {
            lap->dropOpeningPassing();
            lap->addPassing(prevTrack->hits.last());
        }
        lap->evaluate(nullptr);
    } else if (opened) {
        // Still opening with a line passing, from across a restart put in after it was built:
        // it keeps the time its passings give, as before it was deleted.
        lap->evaluate(nullptr);
    } else {
        lap->lapTime = 0;
    }
    // It opens from this lap again: in place of the opening it took from the lap before, or
    // (none before) where it has none.
    const bool reopens = nextTrack && !nextTrack->hits.isEmpty()
        && ((prevTrack && !prevTrack->hits.isEmpty() && nextTrack->hits.first() == prevTrack->hits.last())
            || nextTrack->hits.size() == 1 || nextTrack->hits.first()->laneId != RunLine::SF);
    if (reopens && !lap->hits.isEmpty() && opensInOrder(lap->hits.last(), nextTrack)) {
        removePositionKeys(nextTrack);
        if (prevTrack && !prevTrack->hits.isEmpty() && nextTrack->hits.first() == prevTrack->hits.last())
            nextTrack->hits.removeFirst();
        nextTrack->addPassing(lap->hits.last());
        nextTrack->evaluate(nullptr);
        markModified(nextTrack);
    }
    allLaps.insert(pa + 1, lap);
    trackLaps.insert(pt + 1, lap);
    markModified(lap);
    renumberSegmentOf(pa + 1);
    renumberPastRestarts(pa + 1);
    if (nextTrack) {
        // Its time reads its number (a lap 0 has none). A direction it read from this lap's
        // passings while it held them leaves with them: it drives as the kart does, as a lap
        // fed in time.
        removePositionKeys(nextTrack);
        nextTrack->isReversed = isReversed;
        nextTrack->evaluate(nullptr);
    }
    reapplyFrom(pa + 1, runStartTs, batch);
    refitBestBar(trackLaps.indexOf(lap) + 1);
    // A restart put in while it was deleted cuts it there, as the restart cuts a lap open across
    // it. Only one opening with the line and passing more before the flag: with its opening
    // passing alone there it keeps it and its time (see above).
    for (int k = allLaps.indexOf(lap) - 1; k >= 0 && !allLaps.at(k)->isTrack(); --k) {
        RunLap *flag = allLaps.at(k);
        if (!isRestart(flag))
            continue;
        int cut = 0;
        while (cut < lap->hits.size() && lap->hits.at(cut)->timestamp < flag->timestamp)
            ++cut;
        if (cut > 1 && cut < lap->hits.size() && lap->hits.first()->laneId == RunLine::SF) {
            // Its part before the flag goes on from the laps before it (the restart's opening lap
            // numbers on from that part).
            const int n = numberAfterLapsBefore(k);
            if (n >= 0) {
                removePositionKeys(lap);
                lap->lapNum = n;
            }
            restartFrom(flag, runStartTs, batch);
        }
        break;
    }
    resortBest();
    if (finishFlagLap)
        applyFinish(finishFlagLap, runStartTs, false, batch);
    renumberPitLaps();
    updateDistance();
    afterChange(lap, runStartTs, batch);
}

void RunCompetitor::rejectLap(RunLap *lap)
{
    stintsChanged();
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    if (!lap)
        return;
    lap->intLapType |= RunLap::REJECTED;
    removeFromBest(lap);
    resortBest();
    markRefresh(lap);
}

void RunCompetitor::unrejectLap(RunLap *lap)
{
    stintsChanged();
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    if (!lap)
        return;
    lap->intLapType &= ~RunLap::REJECTED;
    // Back into the best lists as applying it puts it there: an open lap with the sectors it
    // passed, the first lap in another kart not at all.
    if (lap->isTrack() && countsOnTrack(lap)) {
        const int t = indexOfNewest(lap, trackLaps, true);
        if (!barredFromBest(lap, t > 0 ? trackLaps.at(t - 1) : nullptr))
            addToBest(lap);
    }
    markRefresh(lap);
}

void RunCompetitor::takeOverLaps(RunCompetitor *other, qint64 runStartTs, bool batch)
{
    stintsChanged();
    if (!other || other == this)
        return;
    const int p = currentPilotId();
    keysRepeat = keysRepeat || other->keysRepeat;
    for (RunLap *l : qAsConst(other->removedLaps)) {
        l->competitor = this;
        l->pilotId = p;
        if (!removedLaps.contains(l))
            removedLaps.append(l);
        // Shown under this competitor now (a deleted lap too).
        if (l->runIndex >= 0)
            markModified(l);
    }
    const QList<RunLap *> track = other->trackLaps;
    QList<RunLap *> pits = other->pitLaps;
    // Pit laps out of the pit list (under red or warm-up, deleted) come along too: left behind
    // they would have no competitor, and a deleted one could not be restored.
    for (RunLap *l : qAsConst(other->allLaps)) {
        if (l->isPit() && !pits.contains(l))
            pits.append(l);
    }
    const QList<RunLap *> holders = other->stints.avgHolders;
    other->stints.avgHolders.clear();
    other->removedLaps.clear();
    other->trackLaps.clear();
    other->pitLaps.clear();
    other->allLaps.clear();
    for (RunLap *l : qAsConst(other->countedLaps))
        --l->countedIn;
    other->countedLaps.clear();
    other->clearBest();
    // The keys it leaves are ranked again without it.
    for (auto it = other->positions.constBegin(); it != other->positions.constEnd(); ++it)
        positionsToRank << it.key();
    other->clearPositions();
    other->positionsChanged();
    other->positionsReset = true;
    for (RunLap *l : track)
        insertLap(l, runStartTs, batch);
    for (RunLap *l : pits)
        insertLap(l, runStartTs, batch);
    const qint64 until = qMax(hits.isEmpty() ? qint64(0) : hits.last()->timestamp,
                              other->hits.isEmpty() ? qint64(0) : other->hits.last()->timestamp);
    switches.merge(other->switches);
    for (const RunHit *h : qAsConst(other->hits))
        switches.reach(h->transponderId, until);
    for (RunHit *h : qAsConst(other->hits)) {
        int at = hits.size();
        while (at > 0 && hits.at(at - 1)->timestamp > h->timestamp)
            --at;
        hits.insert(at, h);
    }
    other->hits.clear();
    // Its pit laps' averages are this competitor's to keep or drop now.
    for (RunLap *l : holders) {
        if (l->competitor != this)
            l->avgLapTime = 0;
        else if (!stints.avgHolders.contains(l))
            stints.avgHolders.append(l);
    }
    // Its own pit laps may lie in a lap of the other kart now; counted as laps, the distance
    // reads their numbers.
    renumberPitLaps();
    updateDistance();
    // A pit lap holds the time driven by then, now this racer's (each was timed as it came in,
    // before the laps after it were).
    for (int k = 0; k < allLaps.size(); ++k) {
        if (allLaps.at(k)->isPit())
            timePitLap(allLaps.at(k), k);
    }
    // Past the finish only the first of the laps of both karts ends the race.
    if (finishFlagLap)
        applyFinish(finishFlagLap, runStartTs, false, batch);
    if (!batch)
        computePilotIntervals(runStartTs);
}

void RunCompetitor::insertLap(RunLap *lap, qint64 runStartTs, bool batch)
{
    stintsChanged();
    if (!lap)
        return;
    lap->competitor = this;
    lap->pilotId = currentPilotId();
    lap->counted = 0;
    lap->countedTime = 0;
    if (lap->isPit()) {
        // Kept in the lap list too, so this competitor owns it from now on.
        if (!allLaps.contains(lap))
            allLaps.insert(indexAtOrBefore(lap->timestamp, allLaps) + 1, lap);
        applyLap(lap, runStartTs, batch);
        markModified(lap);
        numberOnFromPitLap(lap);
        return;
    }
    const int ia = indexAtOrBefore(lap->timestamp, allLaps);
    allLaps.insert(ia + 1, lap);
    const int it = indexAtOrBefore(lap->timestamp, trackLaps);
    trackLaps.insert(it + 1, lap);
    int n = it >= 0 ? trackLaps.at(it)->lapNum + 1 : 0;
    // After a pit lap counted as a lap (behind uncounted ones): on from its number, as in time.
    for (int k = ia; k >= 0 && (pitInAsLap || pitOutAsLap); --k) {
        const RunLap *l = allLaps.at(k);
        if (isRestart(l))
            break;
        if (!l->isReal() || l->has(RunLap::DELETED))
            continue;
        if (!l->isPit())
            break;
        if (l->isComplete) {
            n = qMax(n, l->lapNum + 1);
            break;
        }
    }
    for (int k = ia + 1; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (isRestart(l))
            break;
        if (!l->isReal())
            continue;
        removePositionKeys(l);
        setLapNum(l, n);
        if (!l->isPit() || (l->isComplete && !l->has(RunLap::DELETED)))
            ++n;
        applyLap(l, runStartTs, batch);
        markModified(l);
    }
    refitBestBar(it + 2);
    // Past a restart (its own lap opening one, or laps after it) the laps go on from the last
    // lap before the red, as fed in time.
    const int ri = restartFlagBefore(ia);
    renumberPastRestarts(ri >= 0 ? ri : ia + 1);
    // Its own restart's laps may keep their numbers while the last lap before the next red moved.
    if (ri >= 0)
        renumberPastRestarts(ia + 1);
    // And the time driven past the restart runs on from the laps before it.
    int r = ia + 1;
    while (r < allLaps.size() && !isRestart(allLaps.at(r)))
        ++r;
    if (r < allLaps.size())
        timeLapsFrom(r + 1, lastRealCumulativeAtOrBefore(r - 1));
    updateDistance();
}

bool RunCompetitor::updateData(const QJsonObject &o)
{
    stintsChanged();
    if (o.value(QStringLiteral("competitorId")).toInt(-1) != competitorId)
        return false;
    if (o.contains(QStringLiteral("name"))) {
        for (RunLap *l : qAsConst(trackLaps))
            markRefresh(l);
    }
    if (o.contains(QStringLiteral("points"))) {
        points = o.value(QStringLiteral("points")).toDouble(0);
        return true;
    }
    return false;
}
