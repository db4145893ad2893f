#include "runcompetitor.h"

#include "lapvaneclock.h"

#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <iterator>

namespace {
quint64 competitorSerial = 0;
int liveCompetitors = 0;
std::atomic<quint64> keysDropped{0};
std::atomic<quint64> pitChangesUndone{0};

bool isRestartFlag(const RunLap *l)
{
    return l && l->isFlag() && l->forceRestart;
}
} // namespace

RunCompetitor::RunCompetitor(int minimalLapTime, bool pitInAsLap, bool pitOutAsLap)
    : minimalLapTime(minimalLapTime), pitInAsLap(pitInAsLap), pitOutAsLap(pitOutAsLap), serial(++competitorSerial)
{
    positionsChanged();
    ++liveCompetitors;
}

RunCompetitor::~RunCompetitor()
{
    // Owned laps: those made by this competitor, listed or taken out.
    QSet<RunLap *> owned;
    for (RunLap *l : qAsConst(removedLaps)) {
        if (l->competitor == this)
            owned.insert(l);
    }
    for (RunLap *l : qAsConst(allLaps)) {
        if (l->competitor == this)
            owned.insert(l);
    }
    qDeleteAll(owned);
    --liveCompetitors;
}

int RunCompetitor::liveCount()
{
    return liveCompetitors;
}

void RunCompetitor::setMaps(const QMap<int, RunCar> *c, const QMap<int, RunPresetCompetitor> *p,
                            const QMap<int, RunPilot> *pl, const QMap<int, RunTeam> *t)
{
    cars = c;
    presets = p;
    pilots = pl;
    teams = t;
}

// ---------------------------------------------------------------------------------------
// Searches

namespace {
// The first place in [lo, hi) whose lap is after ts.
int firstAfter(qint64 ts, const QList<RunLap *> &list, bool byStart, int lo, int hi)
{
    return int(std::partition_point(list.cbegin() + lo, list.cbegin() + hi, [ts, byStart](const RunLap *l) {
                   return (byStart ? l->lapStartTimestamp : l->timestamp) <= ts;
               }) - list.cbegin());
}
} // namespace

int RunCompetitor::indexAtOrBefore(qint64 ts, const QList<RunLap *> &list, bool byStart)
{
    // Steps out from the end before the halving search: a passing asks about its kart's last
    // laps, and a search from the middle reads laps of hours ago, a cache miss each late in a
    // long run. The answer is the plain search's for a list in time order (one whose lap just
    // changed its time has no right answer: indexOfLap looks the lap up then).
    static const bool check = qEnvironmentVariableIsSet("LAPVANE_CHECK_KEPT_ROWS");
    int hi = list.size();
    int lo = 0;
    for (int step = 1; hi > 0; step *= 2) {
        const int i = qMax(0, hi - step);
        const RunLap *l = list.at(i);
        if ((byStart ? l->lapStartTimestamp : l->timestamp) <= ts) {
            lo = i + 1;
            break;
        }
        hi = i;
    }
    const int found = firstAfter(ts, list, byStart, lo, hi) - 1;
    if (check && found != firstAfter(ts, list, byStart, 0, list.size()) - 1 && inTimeOrder(list, byStart))
        qFatal("laps: the search from the end found %d, the plain search another place", found);
    return found;
}

int RunCompetitor::indexAtOrBeforeNewest(qint64 ts, const QList<RunLap *> &list, bool byStart) const
{
    // In a list in time order, a time at or after the last lap's is found at the end by the
    // search as well.
    if (keepWork && !list.isEmpty()) {
        const RunLap *l = list.last();
        if ((byStart ? l->lapStartTimestamp : l->timestamp) <= ts)
            return list.size() - 1;
    }
    return indexAtOrBefore(ts, list, byStart);
}

int RunCompetitor::indexOfNewest(const RunLap *lap, const QList<RunLap *> &list, bool byStart) const
{
    // The lap last, not before the lap ahead of it, the others in time order: the search
    // would end at the last place and find it there.
    const int n = list.size();
    if (keepWork && n > 0 && list.last() == lap) {
        auto time = [byStart](const RunLap *l) { return byStart ? l->lapStartTimestamp : l->timestamp; };
        if (n == 1 || time(list.at(n - 2)) <= time(lap))
            return n - 1;
    }
    return indexOfLap(lap, list, byStart);
}

bool RunCompetitor::inTimeOrder(const QList<RunLap *> &list, bool byStart)
{
    for (int i = 1; i < list.size(); ++i) {
        const RunLap *a = list.at(i - 1);
        const RunLap *b = list.at(i);
        if ((byStart ? a->lapStartTimestamp > b->lapStartTimestamp : a->timestamp > b->timestamp))
            return false;
    }
    return true;
}

int RunCompetitor::indexOfLap(const RunLap *lap, const QList<RunLap *> &list, bool byStart)
{
    if (!lap || list.isEmpty())
        return -1;
    const qint64 ts = byStart ? lap->lapStartTimestamp : lap->timestamp;
    int i = indexAtOrBefore(ts, list, byStart);
    for (int j = i; j >= 0; --j) {
        const RunLap *l = list.at(j);
        if ((byStart ? l->lapStartTimestamp : l->timestamp) != ts)
            break;
        if (l == lap)
            return j;
    }
    // A lap whose time changed since it was placed: look from the newest end.
    return list.lastIndexOf(const_cast<RunLap *>(lap));
}

void RunCompetitor::markModified(RunLap *lap)
{
    if (lap && !updatedLaps.contains(lap))
        updatedLaps.append(lap);
}

void RunCompetitor::markRefresh(RunLap *lap)
{
    if (lap && !refreshLaps.contains(lap))
        refreshLaps.append(lap);
}

RunCompetitor::LapShown RunCompetitor::shownOf(const RunLap *lap) const
{
    LapShown v;
    v.lap = lap;
    v.competitor = lap->competitor;
    v.timestamp = lap->timestamp;
    v.lapStartTimestamp = lap->lapStartTimestamp;
    v.lapNum = lap->lapNum;
    v.lapTime = lap->lapTime;
    v.avgLapTime = lap->avgLapTime;
    v.currentLapNum = lap->currentLapNum;
    v.intLapType = lap->intLapType;
    v.intLapFlags = lap->intLapFlags;
    v.isComplete = lap->isComplete;
    v.forceRestart = lap->forceRestart;
    // Not shown, but it places the lap's position entries.
    v.keyOffset = lap->keyOffset;
    v.sectorsPassed = lap->sectorsPassed;
    v.pilotId = lap->pilotId;
    v.changingPilotId = lap->changingPilotId;
    v.carId = lap->carId;
    v.transponderId = lap->transponderId;
    v.competitorId = lap->competitor ? lap->competitor->competitorId : -1;
    v.hitCount = lap->hits.size();
    v.battery = lap->hits.isEmpty() ? 0 : lap->hits.last()->batteryVoltage;
    // As the lap is sent: the entry at its key, whoever holds it.
    if (lap->competitor) {
        const auto it = lap->competitor->findPosition(lap->positionKey());
        if (it != lap->competitor->positions.constEnd()) {
            v.ranked = it->lap == lap ? 1 : 2;
            v.position = it->pos;
            v.posChange = it->posChange;
        }
    }
    // The best marks are read from the lists when the lap is sent.
    if (!best.laps().isEmpty() && best.laps().first() == lap)
        v.bestHeads |= 1;
    for (int k = 0; k < RunLap::MaxSectors; ++k) {
        if (!best.sector(k).isEmpty() && best.sector(k).first() == lap)
            v.bestHeads |= 2 << k;
        v.sectors[k] = lap->sectorEntries[k].time;
    }
    return v;
}

void RunCompetitor::beginShown()
{
    if (editShown.begin(updatedLaps.size(), refreshLaps.size()))
        noteBestHeads();
}

void RunCompetitor::noteShown(RunLap *lap)
{
    if (editShown.wants(lap))
        editShown.note(lap, shownOf(lap));
}

void RunCompetitor::noteBestHeads()
{
    // A best list's first laps are listed when the list's head moves, even when it moves back
    // within the same edit.
    for (int k = -1; k < RunLap::MaxSectors; ++k) {
        const BestList &list = best.list(k);
        for (int i = 0; i < qMin(2, list.size()); ++i)
            noteShown(list.at(i));
    }
}

void RunCompetitor::endShown()
{
    editShown.end(updatedLaps, refreshLaps, [this](const RunLap *l) { return shownOf(l); });
}

// ---------------------------------------------------------------------------------------
// Lap building

void RunCompetitor::assignLapId(RunLap *lap, RunHit *hit, int &nextLapId)
{
    if (hit && !hit->lapIds.isEmpty()) {
        lap->lapId = hit->lapIds.first();
        if (nextLapId <= lap->lapId)
            nextLapId = lap->lapId + 1;
    }
    if (lap->lapId == -1)
        lap->lapId = nextLapId++;
}

RunLap *RunCompetitor::makeLap(RunHit *hit, int &nextLapId, bool track)
{
    auto *lap = new RunLap;
    lap->carId = carId;
    // A passing of a kart the racer left, driven before the switch: a lap of that kart.
    if (hit && hit->transponderId != transponderId && cars && switches.contains(hit->transponderId)) {
        for (const RunCar &car : *cars) {
            if (car.transponderId == hit->transponderId) {
                lap->carId = car.id;
                break;
            }
        }
    }
    lap->competitor = this;
    if (track) {
        lap->isReversed = isReversed;
        lap->sectorsCount = sectorsCount;
    }
    Q_UNUSED(nextLapId);
    return lap;
}

int RunCompetitor::addHit(RunHit *hit, int &nextLapId, qint64 runStartTs, bool batch, bool skipDuplicateCheck)
{
    noteRaceKeyChange();
    const bool wasReversed = isReversed;
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();

    const int pos = firstHitAfter(hit->timestamp);
    if (!leftOutHits.isEmpty())
        leftOutHits.clear();
    if (!skipDuplicateCheck) {
        for (int j = pos - 1; j >= 0 && qAbs(hit->timestamp - hits.at(j)->timestamp) < minimalLapTime; --j) {
            if (hits.at(j)->laneId == hit->laneId && !switches.apart(hit, hits.at(j)))
                return 0;
        }
        // One of the line after it within the minimal lap time reached the run first: fed in
        // time this one is taken and that one left out, so here too.
        for (int j = pos; j < hits.size() && qAbs(hit->timestamp - hits.at(j)->timestamp) < minimalLapTime; ++j) {
            if (hits.at(j)->laneId == hit->laneId && !switches.apart(hit, hits.at(j))) {
                if (!canLeaveOut(hits.at(j))) {
                    leftOutHits.clear();
                    return 0;
                }
                leftOutHits.append(hits.at(j));
            }
        }
    }
    if (hit->laneId >= 0) {
        hits.insert(pos, hit);
        hit->competitorId = competitorId;
    }
    int taken = 0;
    if (hit->laneId == RunLine::PitOut)
        taken = addPitHit(hit, false, nextLapId, runStartTs, batch);
    else if (hit->laneId == RunLine::PitIn)
        taken = addPitHit(hit, true, nextLapId, runStartTs, batch);
    else
        taken = addTrackHit(hit, nextLapId, runStartTs, batch, wasReversed);
    if (!leftOutHits.isEmpty()) {
        if (taken) {
            RunLap *own = lastLap;
            deletedLaps.clear();
            for (RunHit *h : qAsConst(leftOutHits))
                leaveOut(h, runStartTs, batch);
            // The lap this passing ended or joined, as fed in time.
            lastLap = own && allLaps.contains(own) ? own : nullptr;
            if (!lastLap)
                lastLap = trackLapEndingWith(hit);
            if (!lastLap)
                lastLap = trackLapHolding(hit);
        } else {
            leftOutHits.clear();
        }
    }
    return taken;
}

bool RunCompetitor::takeOut(RunHit *hit, qint64 runStartTs, bool batch)
{
    if (!holdsHit(hit))
        return true;
    if (!canLeaveOut(hit))
        return false;
    noteRaceKeyChange();
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    deletedLaps.clear();
    RunLap *own = lastLap;
    leaveOut(hit, runStartTs, batch);
    lastLap = own && allLaps.contains(own) ? own : nullptr;
    return true;
}

RunLap *RunCompetitor::trackLapNear(const RunHit *hit, const std::function<bool(const RunLap *)> &pick) const
{
    // The laps holding a passing lie among the few around its time.
    const int i = indexAtOrBefore(hit->timestamp, trackLaps, true);
    for (int k = qMin(i + 1, int(trackLaps.size()) - 1); k >= 0 && k >= i - 4; --k) {
        RunLap *l = trackLaps.at(k);
        if (!l->has(RunLap::DELETED) && pick(l))
            return l;
    }
    return nullptr;
}

RunLap *RunCompetitor::trackLapEndingWith(const RunHit *hit) const
{
    return trackLapNear(hit, [hit](const RunLap *l) { return !l->hits.isEmpty() && l->hits.last() == hit; });
}

RunLap *RunCompetitor::trackLapOpeningWith(const RunHit *hit) const
{
    return trackLapNear(hit, [hit](const RunLap *l) { return l->hits.size() > 1 && l->hits.first() == hit; });
}

RunLap *RunCompetitor::trackLapHolding(const RunHit *hit) const
{
    return trackLapNear(hit, [hit](const RunLap *l) { return l->hits.contains(const_cast<RunHit *>(hit)); });
}

RunLap *RunCompetitor::pitLapOf(const RunHit *hit) const
{
    for (int k = indexAtOrBefore(hit->timestamp, allLaps); k >= 0 && allLaps.at(k)->timestamp == hit->timestamp; --k) {
        RunLap *l = allLaps.at(k);
        if (l->isPit() && !l->hits.isEmpty() && l->hits.first() == hit && !l->has(RunLap::DELETED))
            return l;
    }
    return nullptr;
}

bool RunCompetitor::canLeaveOut(const RunHit *hit) const
{
    if (hit->laneId == RunLine::SF && trackLapEndingWith(hit))
        return true;
    if (RunLine::isSector(hit->laneId) && trackLapHolding(hit))
        return true;
    if ((hit->laneId == RunLine::PitIn || hit->laneId == RunLine::PitOut) && pitLapOf(hit))
        return true;
    return deletedLapOnlyHolding(hit) != nullptr;
}

RunLap *RunCompetitor::deletedLapOnlyHolding(const RunHit *hit) const
{
    if (trackLapHolding(hit) || pitLapOf(hit))
        return nullptr;
    // A deleted track lap leaves the lists, a deleted pit lap stays among the laps.
    for (const QList<RunLap *> *list : {&removedLaps, &allLaps}) {
        for (RunLap *l : *list) {
            if (l->has(RunLap::DELETED) && l->hits.contains(const_cast<RunHit *>(hit)))
                return l;
        }
    }
    return nullptr;
}

// The passing leaves the laps as if it never reached them (it stays recorded by the run). The
// passing taken in its place is in them already.
void RunCompetitor::leaveOut(RunHit *hit, qint64 runStartTs, bool batch)
{
    stintsChanged();
    // Held by a deleted lap alone: fed in time it never made that lap, which goes with its end
    // (a sector only leaves it).
    if (RunLap *gone = deletedLapOnlyHolding(hit)) {
        removeHit(hit);
        const bool end = gone->hits.last() == hit;
        gone->hits.removeOne(hit);
        if (end || gone->hits.isEmpty()) {
            removedLaps.removeAll(gone);
            gone->hits.clear();
            dropEmptiedLap(gone, runStartTs);
            renumberPitLaps();
        } else {
            gone->evaluate(nullptr);
            markModified(gone);
        }
        return;
    }
    removeHit(hit);
    if (hit->laneId == RunLine::PitIn || hit->laneId == RunLine::PitOut) {
        RunLap *pit = pitLapOf(hit);
        if (!pit)
            return;
        const int ai = indexOfLap(pit, allLaps);
        const bool counted = pit->isComplete;
        const int num = pit->lapNum;
        if (pit->has(RunLap::PITIN) && ai >= 0) {
            // The laps it handed to the pilot taking over go to the one its entry before named.
            RunLap *entry = nullptr;
            const RunLap *before = nullptr;
            int ei = -1;
            for (int k = ai - 1; k >= 0 && !entry; --k) {
                RunLap *l = allLaps.at(k);
                if (!l->isReal())
                    continue;
                if (!before)
                    before = l;
                if (l->has(RunLap::PITIN)) {
                    entry = l;
                    ei = k;
                }
            }
            // The entry taken in its place made the pilot change it made (fed in time, that one
            // met the change waiting).
            const bool replaced = entry && !entry->has(RunLap::DELETED) && entry->hits.size() == 1
                && hit->timestamp - entry->timestamp < minimalLapTime;
            if (replaced) {
                // Who came in: the pilot before the change it made, if it made one.
                int cameIn = pit->pilotId;
                auto change = pitChanges.find(pit->lapId);
                if (change != pitChanges.end()) {
                    if (change->pilotId >= 0)
                        cameIn = change->pilotId;
                    if (!pitChanges.contains(entry->lapId))
                        pitChanges.insert(entry->lapId, *change);
                    pitChanges.erase(change);
                }
                if (entry->changingPilotId != pit->changingPilotId) {
                    entry->changingPilotId = pit->changingPilotId;
                    markModified(entry);
                }
                // Driven up to it by the pilot who came in (taken in after the change, it named
                // the pilot taking over).
                for (int k = ei; cameIn >= 0 && k >= 0; --k) {
                    RunLap *l = allLaps.at(k);
                    if (k < ei && l->has(RunLap::PITIN))
                        break;
                    if (l->isReal() && l->pilotId != cameIn) {
                        l->pilotId = cameIn;
                        markModified(l);
                    }
                }
            }
            const int pilot = entry ? entry->changingPilotId : (before ? before->pilotId : -1);
            for (int k = replaced ? ei + 1 : ai + 1; pilot != -1 && k < allLaps.size(); ++k) {
                RunLap *l = allLaps.at(k);
                if (!l->isReal() || l == pit)
                    continue;
                if (l->pilotId != pilot) {
                    l->pilotId = pilot;
                    markModified(l);
                }
                if (l->has(RunLap::PITIN))
                    break;
            }
        }
        pit->hits.clear();
        dropEmptiedLap(pit, runStartTs);
        if (ai >= 0 && counted)
            renumberFrom(ai, num);
        if (ai >= 0)
            renumberPastRestarts(qMax(0, ai - 1));
        if (ai >= 0)
            reapplyFrom(ai, runStartTs, batch);
    } else if (hit->laneId == RunLine::SF) {
        RunLap *end = trackLapEndingWith(hit);
        if (!end)
            return;
        RunLap *open = trackLapOpeningWith(hit);
        removePositionKeys(end);
        removeFromBest(end);
        QList<RunHit *> before = end->hits;
        before.removeLast();
        if (open) {
            // The lap it opened runs from where the lap it ended began.
            removePositionKeys(open);
            removeFromBest(open);
            QList<RunHit *> merged = before;
            merged += open->hits.mid(1);
            open->hits = merged;
            open->lapNum = end->lapNum;
            open->sectorsCount = qMax(open->sectorsCount, end->sectorsCount);
            open->evaluate(nullptr);
            end->hits.clear();
            dropEmptiedLap(end, runStartTs);
            const int oi = indexOfLap(open, allLaps);
            markModified(open);
            if (oi >= 0) {
                renumberFrom(oi, open->lapNum);
                // Past pit laps counted as laps that lay between the two: on from them (they
                // numbered from the lap that went).
                renumberPitLaps();
                numberFromLapsBefore(open);
                renumberPastRestarts(oi);
                reapplyFrom(oi, runStartTs, batch);
            }
        } else {
            // The kart's last passing: the lap stays open, or goes when only the passing that
            // closed the lap before is left (a lap is opened by a passing after it).
            const int ti = trackLaps.indexOf(end);
            const RunLap *prev = ti > 0 ? trackLaps.at(ti - 1) : nullptr;
            const bool onlyOpening = before.size() == 1 && before.first()->laneId == RunLine::SF && prev
                && !prev->hits.isEmpty() && prev->hits.last() == before.first();
            if (before.isEmpty() || onlyOpening) {
                end->hits.clear();
                dropEmptiedLap(end, runStartTs);
            } else {
                uncountLap(end);
                end->hits = before;
                refitLap(end, runStartTs, batch);
            }
        }
    } else {
        RunLap *lap = trackLapHolding(hit);
        if (!lap)
            return;
        removePositionKeys(lap);
        removeFromBest(lap);
        lap->hits.removeOne(hit);
        if (lap->hits.isEmpty()) {
            dropEmptiedLap(lap, runStartTs);
        } else {
            refitLap(lap, runStartTs, batch);
        }
    }
    renumberPitLaps();
    // Pit laps after it hold the time driven by the real lap before them now (one timed by a
    // lap that went, or by what a lap held before).
    for (int k = qMax(0, indexAtOrBefore(hit->timestamp - minimalLapTime, allLaps)); k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (!l->isPit())
            continue;
        if (timePitLap(l, k))
            markRefresh(l);
    }
    if (finishFlagLap)
        applyFinish(finishFlagLap, runStartTs, false, batch);
    updateDistance();
    if (!batch)
        computePilotIntervals(runStartTs);
}

void RunCompetitor::refitLap(RunLap *lap, qint64 runStartTs, bool batch)
{
    allLaps.removeOne(lap);
    lap->evaluate(nullptr);
    allLaps.insert(indexAtOrBefore(lap->timestamp, allLaps) + 1, lap);
    markModified(lap);
    numberFromLapsBefore(lap);
    reapplyFrom(indexOfLap(lap, allLaps), runStartTs, batch);
}

void RunCompetitor::dropEmptiedLap(RunLap *lap, qint64 runStartTs)
{
    removePositionKeys(lap);
    removeFromBest(lap);
    uncountLap(lap);
    // Out of the stops as if never in them: the pit laps after it timed from those before it.
    const bool stop = lap->isPit() && pitLaps.removeAll(lap) > 0;
    allLaps.removeAll(lap);
    trackLaps.removeAll(lap);
    if (stop) {
        stintsChanged();
        countPitStops();
        retimePitLapsAfter(lap, runStartTs);
    }
    stints.forgetLap(lap);
    updatedLaps.removeAll(lap);
    refreshLaps.removeAll(lap);
    for (auto &erased : erasedKeys) {
        if (erased.second == lap)
            erased.second = nullptr;
    }
    if (editShown.earliestTouched == lap)
        editShown.earliestTouched = nullptr;
    if (lastLap == lap)
        lastLap = nullptr;
    // Made by this call, the run never listed it.
    if (newLaps.removeAll(lap) == 0)
        deletedLaps.append(lap);
    if (!removedLaps.contains(lap))
        removedLaps.append(lap);
}

int RunCompetitor::lastRealCumulativeAtOrBefore(int index) const
{
    // A deleted lap still listed (a pit lap) holds a time of when it was deleted: no one's now.
    for (int k = qMin(index, allLaps.size() - 1); k >= 0; --k) {
        if (allLaps.at(k)->isReal() && !allLaps.at(k)->has(RunLap::DELETED))
            return allLaps.at(k)->cumulativeTime;
    }
    return 0;
}

// A pit lap (at index at) holds the time driven by then, the real lap's before it: its stint's
// average reads it. Every walk that times laps again gets it here, through applyLap. A deleted
// one keeps what it held when deleted (no one's time now); it is timed again when restored.
// True when its time driven changed.
bool RunCompetitor::timePitLap(RunLap *lap, int at)
{
    const int was = lap->cumulativeTime;
    if (at >= 0 && !lap->has(RunLap::DELETED))
        lap->cumulativeTime = lastRealCumulativeAtOrBefore(at - 1);
    return lap->cumulativeTime != was;
}

// The laps from index on timed again from base, the time driven before it (a walk setting the
// flags of the laps up to the next flag: what they count moves the time driven past it too).
void RunCompetitor::timeLapsFrom(int index, int base)
{
    bool changed = false;
    for (int k = qMax(0, index); k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        const int was = l->cumulativeTime;
        if (l->isPit()) {
            timePitLap(l, k);
        } else if (l->isReal()) {
            l->setCumulativeTime(base);
            base = l->cumulativeTime;
        }
        changed = changed || l->cumulativeTime != was;
    }
    // The stints read the times driven.
    if (changed)
        stintsChanged();
}

int RunCompetitor::addPitHit(RunHit *hit, bool pitIn, int &nextLapId, qint64 runStartTs, bool batch)
{
    RunLap *lap = makeLap(hit, nextLapId, false);
    lap->intLapType = pitIn ? RunLap::PITIN : RunLap::PITOUT;
    if (hit->manual)
        lap->intLapType |= RunLap::MANUAL;
    // A team's pit exit takes the pilot now driving; a racer drives every lap as itself, also
    // before a pit entry (fed in time or late) names it.
    const bool team = teams && teams->contains(competitorId);
    lap->pilotId = overridePilotId != -1 ? overridePilotId : (!team ? pilotAt(hit->timestamp, true) : pitIn ? currentPilotId() : pilotId);
    lap->addPassing(hit);
    assignLapId(lap, hit, nextLapId);

    const int i = indexAtOrBefore(lap->timestamp, allLaps);
    // A pit passing in time, after every lap of the kart, its pit and pause laps, before a finish
    // and with no pilot change waiting, leaves the closed stints as they were: only the open one
    // and the one it may open are computed (a rebuild of every stint per pit passing otherwise,
    // each stint's laps read from hours ago).
    const bool appending = !batch && keepWork && i + 1 == allLaps.size() && !finishFlagLap
        && pendingPilotChange.isEmpty() && indexAtOrBefore(lap->timestamp, pitLaps) + 1 == pitLaps.size()
        && (pauseLaps.isEmpty() || pauseLaps.last()->timestamp < lap->timestamp);
    if (appending)
        stints.openStintChanged();
    else
        stintsChanged();
    stintsKeptFor = appending ? lap : nullptr;
    if (i >= 0) {
        lap->keyOffset = allLaps.at(i)->keyOffset;
        lap->intLapFlags = allLaps.at(i)->intLapFlags;
    }
    if (!pitIn && (hit->flagState & HitFlag::Warmup))
        lap->intLapFlags |= RunLap::WARMUP;
    if (pitIn)
        pitLaneSelect = pitLanes.value(int(QRandomGenerator::global()->bounded(pitLanes.size())));

    allLaps.insert(i + 1, lap);
    newLaps.append(lap);
    markModified(lap);
    addPitLap(lap, runStartTs);
    lastLap = lap;
    checkAfterFinish(lap, pitIn ? RunFinishWalk::PitInRule : RunFinishWalk::PitOutRule);

    if (pitIn) {
        const bool pending = !pendingPilotChange.isEmpty();
        if (pending)
            applyPendingPilotChange(pendingPilotChange, runStartTs);
        else
            lap->changingPilotId = overrideChangingPilotId != -1 ? overrideChangingPilotId : lap->pilotId;
        for (int k = i; k >= 0; --k) {
            RunLap *l = allLaps.at(k);
            if (l->has(RunLap::PITIN))
                break;
            if (l->isReal() && l->pilotId != lap->pilotId) {
                l->pilotId = lap->pilotId;
                markModified(l);
                stintsChanged();
            }
        }
        // A racer's laps after a pit entry reaching the run late keep who drove them (a reseat
        // between left them to no one).
        const bool handsOver = team || pending || overrideChangingPilotId != -1;
        for (int k = i + 2; handsOver && k < allLaps.size(); ++k) {
            RunLap *l = allLaps.at(k);
            if (!l->isReal())
                continue;
            l->pilotId = lap->changingPilotId;
            markModified(l);
            if (l->has(RunLap::PITIN))
                break;
        }
    }
    applyLap(lap, runStartTs, batch);
    remarkAfterFinish(lap, runStartTs, batch);
    numberOnFromPitLap(lap);
    stintsKeptFor = nullptr;
    if (!batch)
        computePilotIntervals(runStartTs, appending);
    return 1;
}

void RunCompetitor::numberFromLapsBefore(RunLap *lap)
{
    // A track lap moved in the list past pit laps counted as laps (its end moved): it goes on
    // from the laps before its new place, and the laps after it from it, as fed in time.
    if (!pitInAsLap && !pitOutAsLap)
        return;
    const int at = indexOfLap(lap, allLaps);
    const int n = at >= 0 ? numberAfterLapsBefore(at) : -1;
    if (n >= 0 && n != lap->lapNum)
        renumberFrom(at, n);
}

// The number a lap at index takes from the laps before it (the lap it lies in when that one is
// open), back to the restart before it; -1 when none lies between.
int RunCompetitor::numberAfterLapsBefore(int index) const
{
    for (int k = index - 1; k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (isRestartFlag(l))
            return -1;
        if (!l->isReal() || l->has(RunLap::DELETED) || (l->isPit() && !l->isComplete))
            continue;
        return l->lapNum + (l->isComplete ? 1 : 0);
    }
    return -1;
}

void RunCompetitor::numberOnFromPitLap(RunLap *lap)
{
    // Counted as a lap before laps already built (a passing reaching the run late, a pit lap
    // moved or taken over): they go on from its number, as fed in time. Behind a restart flag
    // the restart's opening lap keeps its number.
    if (!lap->isComplete || lap->has(RunLap::DELETED))
        return;
    const int li = indexOfNewest(lap, allLaps);
    if (li < 0 || li + 1 >= allLaps.size() || restartFlagBefore(li) >= 0)
        return;
    renumberFrom(li + 1, lap->lapNum + 1);
    renumberPastRestarts(li);
    renumberPitLaps();
    updateDistance();
}

int RunCompetitor::lastLapNumBefore(int index) const
{
    for (int k = index - 1; k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (isRestartFlag(l))
            break;
        // A pit lap counted as a lap was completed before the flag too.
        const bool counted = l->isTrack() || (l->isPit() && l->isComplete && !l->has(RunLap::DELETED));
        if (counted && !l->hasFlag(RunLap::WARMUP) && !l->hasFlag(RunLap::RED))
            return l->lapNum;
    }
    return 0;
}

int RunCompetitor::countedPitLapNumBefore(int index) const
{
    // Back over uncounted pit laps (they carry the coming number) to a pit lap counted as a lap.
    for (int k = index; k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (!l->isReal() || l->has(RunLap::DELETED))
            continue;
        if (!l->isPit())
            break;
        if (l->isComplete)
            return l->lapNum;
    }
    return -1;
}

int RunCompetitor::restartFlagBefore(int index) const
{
    for (int k = qMin(index, allLaps.size() - 1); k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (isRestartFlag(l))
            return k;
        if (!l->isPit() && (!l->isFlag() || l->lapCommand == RunLine::Warmup))
            break;
    }
    return -1;
}

int RunCompetitor::addTrackHit(RunHit *hit, int &nextLapId, qint64 runStartTs, bool batch, bool wasReversed)
{
    pitLaneSelect.clear();
    if (batch)
        stintsChanged();
    const qint64 ts = hit->timestamp;
    const bool sector = RunLine::isSector(hit->laneId);
    const bool finishLine = hit->laneId == RunLine::SF;

    int ci = indexAtOrBeforeNewest(ts, trackLaps, true);
    RunLap *cur = ci >= 0 ? trackLaps.at(ci) : nullptr;
    RunLap *next = ci + 1 < trackLaps.size() ? trackLaps.at(ci + 1) : nullptr;
    // A kart taken over: its laps lie among the racer's by their ends, and the last lap starting
    // before a passing may be one of the other kart's (the racer's lap around it started later).
    // A passing inside the kart's own laps (one of them starts after it, or it was driven before
    // the switch) belongs in the last of them starting at or before it, as fed in time.
    bool ownKart = false;
    if (cur && cur->transponderId != hit->transponderId) {
        bool later = ts <= switches.until(hit->transponderId);
        bool before = false;
        for (int k = trackLaps.size() - 1; k >= 0; --k) {
            RunLap *l = trackLaps.at(k);
            if (l->transponderId != hit->transponderId)
                continue;
            if (l->lapStartTimestamp > ts) {
                later = true;
                continue;
            }
            before = true;
            if (later) {
                ci = k;
                cur = l;
                ownKart = true;
                next = nullptr;
                for (int j = k + 1; j < trackLaps.size() && !next; ++j) {
                    RunLap *n = trackLaps.at(j);
                    if (!n->hits.isEmpty() && n->hits.first()->transponderId == hit->transponderId)
                        next = n;
                }
            }
            break;
        }
        // Driven before the switch with no lap of its kart before it: the kart's first passing
        // then (another competitor's), it opens a lap of its own among the racer's by its end,
        // as the laps taken over lie there (a stored run fed again meets it so).
        if (!before && ts <= switches.until(hit->transponderId)) {
            cur = nullptr;
            ci = -1;
            ownKart = true;
            next = nullptr;
            for (int j = 0; j < trackLaps.size() && !next; ++j) {
                RunLap *n = trackLaps.at(j);
                if (!n->hits.isEmpty() && n->hits.first()->transponderId == hit->transponderId)
                    next = n;
            }
        }
    }
    const int pai = indexAtOrBefore(ts, allLaps, true);
    RunLap *prevAll = pai >= 0 ? allLaps.at(pai) : nullptr;

    // A sector passed late before the kart's first lap, one opened from nothing (no line passing
    // opens it), with no restart between: that lap opens with it, as fed in time (a lap of its
    // own made two laps 0). So too before its first lap after a restart (two laps of one number).
    bool opensFirst = false;
    if (sector && next && !next->has(RunLap::DELETED) && !next->hits.isEmpty()
        && !(next->hits.size() > 1 && next->hits.first()->laneId == RunLine::SF)
        && (!cur || restartFlagBefore(pai) >= 0)) {
        const int ni = indexOfLap(next, allLaps);
        const int rf = ni > 0 ? restartFlagBefore(ni - 1) : -1;
        opensFirst = ni >= 0 && (rf < 0 || rf <= pai) && (!cur || rf >= 0);
    }
    if (opensFirst) {
        ci = ci + 1;
        cur = next;
        next = ci + 1 < trackLaps.size() ? trackLaps.at(ci + 1) : nullptr;
    }

    // A restart between cur and this passing, also behind the pit laps of a kart that was in
    // the pit lane across the red flag (or behind another flag): a new lap on the restart's keys.
    // A sector passed late inside an open lap, before its last passing, joins it too (a lap of
    // its own took that last passing and the open lap's number).
    const bool afterRestart = restartFlagBefore(pai) >= 0;
    const bool extend = opensFirst
        || (cur && !afterRestart
            && ((cur->isComplete && sector && ts <= cur->timestamp)
                || (!cur->isComplete && (sector || (finishLine && ts >= cur->timestamp)))));

    RunLap *lap = nullptr;
    bool moved = false;
    // Index from which an extended lap's end passed over pit laps (-1 for none).
    int pitPassedFrom = -1;
    // Index of an extended lap whose number or red/warm-up state changed (-1 for none): a
    // restart after it numbers on from the last lap before its red.
    int restartBaseFrom = -1;
    // A new lap after every other one: what the closed stints read stays as it was.
    bool appended = false;
    // The newest lap closed after its kart's pit stop, its end passing only the stop's pit laps:
    // the closed stints stand unless one of those is numbered anew.
    bool closedOverPit = false;
    // The lap a late passing cut short or closed moved past laps of another kart in trackLaps.
    bool passedOthers = false;
    qint64 passedFromEnd = -1; // its end before, when it moved after them
    if (extend) {
        const qint64 endBefore = cur->timestamp;
        cur->isReversed = isReversed;
        // The count known before the lap's end (this passing's, or the later one it comes in
        // under), as fed in time.
        const qint64 end = qMax(ts, cur->timestamp);
        const bool allKnown = isReversed || allSectorsKnownBefore(end);
        cur->sectorsCount = qMax(cur->sectorsCount, allKnown ? sectorsCount : sectorsKnownBefore(end, 0));
        const int idx = indexOfLap(cur, allLaps);
        const bool wasLast = idx >= 0 && idx + 1 == allLaps.size();
        const int driver = overridePilotId != -1 ? overridePilotId : pilotAt(ts);
        if (idx >= 0)
            allLaps.removeAt(idx);
        removePositionKeys(cur);
        if (!cur->addPassing(hit)) {
            if (idx >= 0)
                allLaps.insert(idx, cur);
            addPositionKeys(cur);
            return 0;
        }
        // A passing inside the lap changed the time of the sector after it: listed by the times
        // it had, the lap goes back in by its new ones (one added last changes none).
        if (cur->hits.last() != hit)
            removeFromBest(cur);
        // A sector inside a lap, closed or open, leaves its end where it was: the lap stays under
        // the flags of what comes before its end, not of what started before the sector (a flag
        // shown between the sector and the end).
        const RunLap *before = prevAll;
        if (ts <= cur->timestamp) {
            const int b = indexAtOrBefore(cur->timestamp, allLaps);
            before = b >= 0 ? allLaps.at(b) : nullptr;
        }
        const int wasNum = cur->lapNum;
        const int wasUnder = cur->intLapFlags & (RunLap::RED | RunLap::WARMUP);
        if (before)
            cur->intLapFlags = before->intLapFlags;
        cur->pilotId = driver;
        lastLap = cur;
        markModified(cur);
        const int j = indexAtOrBefore(cur->timestamp, allLaps);
        allLaps.insert(j + 1, cur);
        // In its own kart's laps (see above) its end may pass laps of the other kart: it goes
        // after them.
        if (ownKart) {
            int at = ci;
            while (at + 1 < trackLaps.size() && trackLaps.at(at + 1)->timestamp <= cur->timestamp)
                ++at;
            if (at > ci) {
                trackLaps.move(ci, at);
                passedOthers = true;
                passedFromEnd = endBefore;
            }
        }
        // Its end passed over pit laps (the lap closed after a stop): they lie before it now and
        // are numbered from the laps before them, as any pit lap is.
        for (int k = idx; k >= 0 && k <= j && pitPassedFrom < 0; ++k) {
            if (allLaps.at(k)->isPit())
                pitPassedFrom = idx;
        }
        // The newest lap extended and still the newest: only the open stint reads it.
        appended = wasLast && j + 2 == allLaps.size() && !next && cur != trackLaps.first();
        closedOverPit = !wasLast && idx >= 0 && pitPassedFrom >= 0 && j + 2 == allLaps.size() && !next
            && cur != trackLaps.first() && !finishFlagLap && !stints.closedStintsRead(cur);
        for (int k = idx; closedOverPit && k <= j; ++k)
            closedOverPit = allLaps.at(k)->isPit();
        // Behind pit laps back to a restart flag: the restart's opening lap keeps its number.
        // It goes on from the lap before it, an open one too (laps of another kart taken over,
        // or a lap deleted, leave open laps behind): a pit lap not counted as a lap carries the
        // number of the lap it lies in, so the walk passes over it, and over a deleted pit lap
        // (it shows the number it had); only with no lap before it does a pit lap give it.
        auto numberOn = [this, cur](int n) {
            if (n != cur->lapNum && cur->lapStartTimestamp < cur->timestamp)
                underWayMovedFrom = qMin(underWayMovedFrom, cur->lapStartTimestamp);
            cur->lapNum = n;
            cur->evaluate(nullptr);
        };
        const RunLap *pitBefore = nullptr;
        for (int k = restartFlagBefore(j) >= 0 ? -1 : j; k >= 0; --k) {
            const RunLap *l = allLaps.at(k);
            if (isRestartFlag(l))
                break;
            if (!l->isReal() || (l->isPit() && l->has(RunLap::DELETED)))
                continue;
            if (l->isPit() && !l->isComplete) {
                if (!pitBefore)
                    pitBefore = l;
                continue;
            }
            pitBefore = nullptr;
            numberOn(l->lapNum + 1);
            break;
        }
        if (pitBefore)
            numberOn(pitBefore->lapNum);
        if (cur->lapNum != wasNum || (cur->intLapFlags & (RunLap::RED | RunLap::WARMUP)) != wasUnder)
            restartBaseFrom = j + 1;
        lap = cur;
    } else {
        RunLap *L = makeLap(hit, nextLapId, true);
        if (prevAll) {
            L->keyOffset = prevAll->keyOffset;
            L->intLapFlags = prevAll->intLapFlags;
        } else {
            L->keyOffset = keyOffset;
        }
        L->pilotId = overridePilotId != -1 ? overridePilotId : pilotAt(ts);
        const int ei = indexAtOrBefore(ts, allLaps);
        RunLap *e = ei >= 0 ? allLaps.at(ei) : nullptr;
        if (cur)
            L->lapNum = cur->lapNum + 1;
        bool restart = false;
        const int ri = restartFlagBefore(ei);
        // A passing of the line inside a lap opened after the restart: no restart lies between
        // them, it ends that lap and the next one takes its later passings (as fed in time).
        const bool splitsCur = ri >= 0 && finishLine && cur && cur->lapStartTimestamp > allLaps.at(ri)->timestamp;
        if (cur) {
            if (ri >= 0 && !splitsCur) {
                restart = true;
                L->lapNum = lastLapNumBefore(ri);
                // Numbered on from before the restart on the same keys: keys of earlier laps
                // may come again.
                for (int k = ei - 1; k >= 0 && !keysRepeat; --k) {
                    if (allLaps.at(k)->isReal()) {
                        keysRepeat = allLaps.at(k)->keyOffset == L->keyOffset;
                        break;
                    }
                }
            } else if (finishLine) {
                QList<RunHit *> moving;
                while (!cur->hits.isEmpty() && cur->hits.last()->timestamp > ts)
                    moving.prepend(cur->hits.takeLast());
                if (moving.isEmpty()) {
                    if (!cur->hits.isEmpty())
                        L->hits.append(cur->hits.last());
                } else {
                    moved = true;
                    removePositionKeys(cur);
                    // Listed by the sector times it loses: placed again by those it keeps.
                    removeFromBest(cur);
                    for (RunHit *h : qAsConst(moving))
                        L->hits.append(h);
                    // The sectors the passings it loses taught it are not known at its new end:
                    // it counts those the kart knew before this passing and its own passings
                    // show, as fed in time (its last sector lands in that slot).
                    if (!cur->isReversed)
                        countSectorsKnownBefore(cur, ts);
                    else
                        cur->evaluate(nullptr);
                    // Best marks of sectors it no longer counts are not read again: drop them.
                    for (int k = qMax(0, cur->sectorsCount); k < 5; ++k)
                        cur->intLapType &= ~(RunLap::BESTSECTOR_0 << k);
                    cur->addPassing(hit);
                    // Laps of a kart taken over lie among the racer's by their ends: cut short,
                    // the lap goes before those of the other kart it ends before now, as fed in
                    // time (the new lap takes its place).
                    int at = ci;
                    while (at > 0 && trackLaps.at(at - 1)->timestamp > cur->timestamp)
                        --at;
                    if (at < ci) {
                        trackLaps.move(ci, at);
                        passedOthers = true;
                    }
                    applyLap(cur, runStartTs, batch);
                    markModified(cur);
                }
            } else if (!cur->hits.isEmpty()) {
                L->hits.append(cur->hits.last());
            }
        }
        if (!moved && !restart) {
            for (int k = ei; k >= 0; --k) {
                const RunLap *l = allLaps.at(k);
                if (l->isReal()) {
                    if (l->isComplete && l != cur)
                        L->lapNum = l->lapNum + 1;
                    else if (l->isPit())
                        L->lapNum = qMax(L->lapNum, countedPitLapNumBefore(k) + 1);
                    break;
                }
            }
        }
        L->addPassing(hit);
        // Made by a late passing it may end before passings that taught the kart more sectors:
        // it counts those known before its end, as fed in time.
        if (!L->isReversed && !allSectorsKnownBefore(L->timestamp))
            countSectorsKnownBefore(L, L->timestamp);
        assignLapId(L, hit, nextLapId);
        appended = !moved && !restart && !next && ei + 1 == allLaps.size() && ci + 1 == trackLaps.size();
        // In its own kart's laps (see above) it goes to its end's place among the racer's.
        int li = ci + 1;
        if (ownKart && !moved)
            li = indexAtOrBefore(L->timestamp, trackLaps) + 1;
        trackLaps.insert(li, L);
        if (moved) {
            // cur ends at this passing now and L where cur ended: each goes to its end's place
            // (pit laps or flags between the two ends come after cur).
            allLaps.removeOne(cur);
            allLaps.insert(indexAtOrBefore(cur->timestamp, allLaps) + 1, cur);
            allLaps.insert(indexAtOrBefore(L->timestamp, allLaps) + 1, L);
            // Pit laps counted as laps it passed over now come after it.
            numberFromLapsBefore(cur);
        } else {
            allLaps.insert(ei + 1, L);
        }
        newLaps.append(L);
        markModified(L);
        lastLap = L;
        lap = L;
    }

    // A restart between this passing and next: next opens it and keeps its own opening; the
    // restart's laps are numbered on from this lap, as fed in time order.
    const int ni = next && finishLine && !moved ? indexOfLap(next, allLaps) : -1;
    const int nrf = ni > 0 ? restartFlagBefore(ni - 1) : -1;
    if (nrf >= 0 && allLaps.at(nrf)->timestamp > ts) {
        renumberPastRestarts(indexOfLap(lap, allLaps));
        renumberPitLaps();
    } else if (next) {
        if (finishLine && !moved) {
            // Only an opening passing of the line gives way: a lap opened by a sector (the kart's
            // first, or its first after a restart) keeps it, and the new opening times it.
            if (next->isComplete && next->hits.size() > 1 && next->hits.first()->laneId == RunLine::SF)
                next->hits.removeFirst();
            removePositionKeys(next);
            next->addPassing(hit);
            // Its opening passing moved, its number may not.
            markModified(next);
            const int ni = indexOfLap(next, allLaps);
            if (ni >= 0)
                renumberFrom(ni, lap->lapNum + 1);
            // Its time reads its number (a lap 0 has none): opened now, it is timed, and the
            // laps after it go on from its time.
            next->evaluate(nullptr);
            const int driven = next->cumulativeTime;
            applyLap(next, runStartTs, batch);
            if (const int delta = next->cumulativeTime - driven) {
                for (int k = qMax(0, indexOfLap(next, allLaps)) + 1; k < allLaps.size(); ++k) {
                    RunLap *l = allLaps.at(k);
                    if (l->isReal() && !l->has(RunLap::DELETED))
                        l->cumulativeTime += delta;
                }
            }
        } else if (moved) {
            const int li = indexOfLap(lap, allLaps);
            renumberFrom(li + 1, lap->lapNum + 1);
        }
        renumberPitLaps();
    } else if (allLaps.last()->timestamp > (moved ? cur : lap)->timestamp) {
        // Landed before newer laps (pit laps among them, also out of the pit laps under red or
        // warm-up): they count from this lap now.
        renumberPitLaps();
    } else if (pitPassedFrom >= 0) {
        stintsKeptFor = closedOverPit ? cur : nullptr;
        renumberPitLaps(pitPassedFrom);
        stintsKeptFor = nullptr;
    }
    closedOverPit = closedOverPit && !passedOthers && !ownKart && restartBaseFrom < 0;
    if (restartBaseFrom >= 0 && restartBaseFrom + 1 < allLaps.size())
        renumberPastRestarts(restartBaseFrom);
    // The laps it passed come after it now (or lie before it), and a passing in its own kart's
    // laps moved the numbers of the racer's after it: numbered and timed on, as fed in time.
    if (passedOthers || ownKart) {
        const int ca = passedFromEnd >= 0 ? indexAtOrBefore(passedFromEnd, allLaps) + 1
                                          : indexOfLap(cur ? cur : lap, allLaps);
        renumberSegmentOf(ca);
        renumberPastRestarts(ca);
        // Pit laps hold the number of the lap they lie in (an open lap before one: that lap's).
        renumberPitLaps(qMax(0, ca));
        reapplyFrom(ca, runStartTs, batch);
    }

    checkAfterFinish(lap, RunFinishWalk::TrackRule);

    if (lap->isReversed) {
        isReversed = 1;
        sectorsCount = qMax(sectorsCount, lap->sectorsCount);
        if (!wasReversed)
            setReversed();
    }
    sectorsCount = qMax(sectorsCount, lap->sectorsCount);
    const int driven = lap->cumulativeTime;
    applyLap(lap, runStartTs, batch);
    // Closed late, before laps timed from the time it had: they go on from its new time, as fed
    // in time (the stint averages read them).
    if (extend && !appended && lap->cumulativeTime != driven) {
        const int delta = lap->cumulativeTime - driven;
        for (int k = qMax(0, indexOfLap(lap, allLaps)) + 1; k < allLaps.size(); ++k) {
            RunLap *l = allLaps.at(k);
            if (l->isReal() && !l->has(RunLap::DELETED))
                l->cumulativeTime += delta;
        }
    }
    // Reaching the run late, before pit laps: up to the next track lap they hold its time now
    // (and the time of the lap it split, ending before them now).
    for (const RunLap *from : {moved ? cur : nullptr, lap != allLaps.last() ? lap : nullptr}) {
        for (int k = from ? indexOfLap(from, allLaps) + 1 : 0; k > 0 && k < allLaps.size() && !allLaps.at(k)->isTrack(); ++k) {
            if (allLaps.at(k)->isPit())
                timePitLap(allLaps.at(k), k);
        }
    }
    remarkAfterFinish(lap, runStartTs, batch);
    if (!batch)
        computePilotIntervals(runStartTs, (appended || closedOverPit) && !(lap->isReversed && !wasReversed));
    return 1;
}

void RunCompetitor::countSectorsKnownBefore(RunLap *lap, qint64 ts) const
{
    // What its own passings show, and more only as far as the kart knew before ts.
    lap->sectorsCount = 0;
    lap->evaluate(nullptr);
    lap->sectorsCount = sectorsKnownBefore(ts, lap->sectorsCount);
    lap->evaluate(nullptr);
}

bool RunCompetitor::learnSectorsTaughtAt(int k, qint64 ts, qint64 runStartTs, bool batch)
{
    // No passing after it: the next one coming in learns it, as fed in time.
    if (isReversed || hits.isEmpty() || hits.last()->timestamp <= ts)
        return false;
    const qint64 since = hits.at(firstHitAfter(ts))->timestamp;
    if (sectorsCount < k) {
        const int before = sectorsCount;
        sectorsCount = k;
        noteSectorsKnown(before, since);
    }
    return countSectorsFrom(k, since, runStartTs, batch);
}

bool RunCompetitor::countSectorsFrom(int k, qint64 ts, qint64 runStartTs, bool batch)
{
    sectorsKnown.knownBy(k, ts, sectorsCount);
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    bool counted = false;
    // Laps end in the order they start.
    for (int i = trackLaps.size() - 1; i >= 0 && trackLaps.at(i)->timestamp > ts; --i) {
        RunLap *l = trackLaps.at(i);
        if (l->isReversed || l->sectorsCount >= k)
            continue;
        // Listed by the slots its last sector had.
        removeFromBest(l);
        removePositionKeys(l);
        l->sectorsCount = k;
        l->evaluate(nullptr);
        applyLap(l, runStartTs, batch);
        markModified(l);
        counted = true;
    }
    return counted;
}

void RunCompetitor::checkAfterFinish(RunLap *lap, RunFinishWalk::Rule rule)
{
    if (!finishFlagLap || finishFlagLap->timestamp >= lap->timestamp)
        return;
    const int fi = indexOfLap(finishFlagLap, allLaps);
    const int li = indexOfLap(lap, allLaps);
    if (fi < 0 || li < 0)
        return;
    const RunFinishWalk finish(pitInAsLap, pitOutAsLap);
    bool blocked = false;
    for (int k = fi + 1; k < li && !blocked; ++k) {
        const RunLap *l = allLaps.at(k);
        if (l->has(RunLap::DELETED))
            continue;
        blocked = finish.blocks(l, rule);
    }
    if (blocked)
        lap->intLapType |= RunLap::INVALID;
    else
        lap->intLapType &= ~RunLap::INVALID;
}

// A passing past the finish moved a lap's end past others (a sector passing extending an open
// lap, a passing fed late): the laps after the finish are marked as the finish's walk marks them,
// by their ends as they stand now. A pit entry the open lap blocked when its end lay before it
// is the kart's first lap past the finish now, and the open lap no longer follows an invalid one.
void RunCompetitor::remarkAfterFinish(const RunLap *lap, qint64 runStartTs, bool batch)
{
    if (!finishFlagLap || finishFlagLap->timestamp >= lap->timestamp)
        return;
    const int f = indexOfLap(finishFlagLap, allLaps);
    if (f < 0)
        return;
    RunFinishWalk walk(pitInAsLap, pitOutAsLap);
    // Once a lap counts or no longer does, the track laps after it go on from its time driven,
    // also those whose mark stays (the stint averages read them).
    bool retime = false;
    for (int k = f + 1; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (!l->isReal() || l->has(RunLap::DELETED))
            continue;
        const bool blocked = walk.blocked(l);
        if (blocked == l->has(RunLap::INVALID)) {
            if (!retime || !l->isTrack())
                continue;
            const int t = indexOfNewest(l, trackLaps, true);
            const int cum = (t > 0 ? trackLaps.at(t - 1)->cumulativeTime : 0) + (countsOnTrack(l) ? l->lapTime : 0);
            if (cum == l->cumulativeTime)
                continue;
            l->cumulativeTime = cum;
            markModified(l);
        } else {
            if (blocked)
                l->intLapType |= RunLap::INVALID;
            else
                l->intLapType &= ~RunLap::INVALID;
            applyLap(l, runStartTs, batch);
            markModified(l);
            retime = true;
        }
        // Counted or not now: the pit laps up to the next track lap hold its time driven.
        for (int j = k + 1; l->isTrack() && j < allLaps.size() && !allLaps.at(j)->isTrack(); ++j) {
            RunLap *p = allLaps.at(j);
            if (p->isPit() && p->cumulativeTime != l->cumulativeTime && !p->has(RunLap::DELETED)) {
                timePitLap(p, j);
                markRefresh(p);
            }
        }
    }
}

void RunCompetitor::afterChange(RunLap *lap, qint64 runStartTs, bool batch)
{
    Q_UNUSED(lap);
    if (batch)
        stintsChanged();
    else
        computePilotIntervals(runStartTs);
}

void RunCompetitor::applyLap(RunLap *lap, qint64 runStartTs, bool batch, bool keepFinish)
{
    if (!lap)
        return;
    if (lap->isFlag()) {
        applyFlagLap(lap, runStartTs, batch, keepFinish);
        return;
    }
    if (lap->hasFlag(RunLap::RED)) {
        removeFromBest(lap);
        uncountLap(lap);
    }
    if (lap->isPit()) {
        const int at = indexOfLap(lap, allLaps);
        timePitLap(lap, at);
        if (lap->has(RunLap::DELETED) || lap->hasFlag(RunLap::WARMUP) || lap->hasFlag(RunLap::RED))
            removePitLap(lap, runStartTs);
        else
            addPitLap(lap, runStartTs);
        if ((lap->has(RunLap::PITIN) && pitInAsLap) || (lap->has(RunLap::PITOUT) && pitOutAsLap)) {
            // Under warm-up or red it counts no more than a track lap does.
            if (lap->has(RunLap::INVALID) || lap->has(RunLap::DELETED) || lap->hasFlag(RunLap::WARMUP)
                || lap->hasFlag(RunLap::RED))
                uncountLap(lap);
            else
                countLap(lap);
        }
        removePositionKeys(lap);
        addPositionKeys(lap);
        // The newest lap (a pit passing fed in time) moves no pit lap before it.
        renumberPitLaps(at >= 0 && at + 1 == allLaps.size() ? at : 0);
        updateDistance();
        return;
    }
    const int t = indexOfNewest(lap, trackLaps, true);
    const RunLap *prev = t > 0 ? trackLaps.at(t - 1) : nullptr;
    lap->cumulativeTime = prev ? prev->cumulativeTime : 0;
    const bool barred = barredFromBest(lap, prev);
    if (barred)
        removeFromBest(lap);
    if (countsOnTrack(lap)) {
        lap->cumulativeTime += lap->lapTime;
        countLap(lap);
        if (!barred)
            addToBest(lap);
    } else {
        uncountLap(lap);
        removeFromBest(lap);
    }
    addPositionKeys(lap);
    updateDistance();
}

void RunCompetitor::applyLapFlags(RunLap *lap, qint64 runStartTs, bool batch)
{
    applyLap(lap, runStartTs, batch);
    // A restart after it numbers on from the last lap not under red or warm-up (the distance
    // reads the numbers).
    renumberPastRestarts(indexOfLap(lap, allLaps));
    updateDistance();
}

// A track lap's best times are not its racer's: the first lap in another kart, or rejected.
bool RunCompetitor::barredFromBest(const RunLap *lap, const RunLap *prev)
{
    return (prev && prev->carId != lap->carId) || lap->has(RunLap::REJECTED);
}

bool RunCompetitor::countsOnTrack(const RunLap *lap)
{
    return !lap->has(RunLap::INVALID) && !lap->has(RunLap::DELETED) && !lap->hasFlag(RunLap::WARMUP)
        && !lap->hasFlag(RunLap::RED);
}

bool RunCompetitor::standsAsFlags(const RunLap *lap) const
{
    if (lap->hasFlag(RunLap::RED) || lap->hasFlag(RunLap::WARMUP)) {
        if (lap->countedIn > 0)
            return false;
        return !best.inAny(lap);
    }
    const bool asLap = lap->isTrack() || (lap->has(RunLap::PITIN) && pitInAsLap) || (lap->has(RunLap::PITOUT) && pitOutAsLap);
    return (lap->countedIn > 0) == (asLap && !lap->has(RunLap::INVALID) && !lap->has(RunLap::DELETED));
}

void RunCompetitor::walkAfterRed(int from, qint64 runStartTs, bool &metGreen, RunLap *&green)
{
    metGreen = false;
    green = nullptr;
    int base = lastRealCumulativeAtOrBefore(from - 1);
    bool pitRemoved = false;
    for (int k = from; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (l->isFlag() && l->lapCommand == RunLine::Green) {
            metGreen = true;
            green = l;
            break;
        }
        if (!l->isReal())
            continue;
        if (l->isPit()) {
            timePitLap(l, k);
        } else {
            l->setCumulativeTime(base);
            base = l->cumulativeTime;
        }
        // Only a pit lap under the red (or warm-up) leaves the stops: one past a flag ending it
        // (a yellow) is a stop, as fed in time.
        if (l->isPit() && (l->hasFlag(RunLap::RED) || l->hasFlag(RunLap::WARMUP)) && pitLaps.contains(l)) {
            removePitLap(l, runStartTs);
            pitRemoved = true;
        }
    }
    if (pitRemoved)
        renumberPitLaps();
}

void RunCompetitor::applyFlagLap(RunLap *flag, qint64 runStartTs, bool batch, bool keepFinish)
{
    stintsChanged();
    const int code = flag->lapCommand;
    const int i = indexAtOrBefore(flag->timestamp, allLaps);
    if ((code == RunLine::Red || code == RunLine::Green) && !pauseLaps.contains(flag)) {
        const int p = indexAtOrBefore(flag->timestamp, pauseLaps);
        pauseLaps.insert(p + 1, flag);
    }
    int fi = indexOfLap(flag, allLaps);
    if (fi < 0) {
        allLaps.insert(i + 1, flag);
        fi = i + 1;
    }

    if (code != RunLine::Finish) {
        // A deleted pit lap's time is no one's.
        int base = lastRealCumulativeAtOrBefore(fi - 1);
        for (int k = fi + 1; k < allLaps.size(); ++k) {
            RunLap *l = allLaps.at(k);
            if (l->isFlag() && l->lapCommand != RunLine::Finish) {
                // Its flags end here, the time driven runs on.
                timeLapsFrom(k, base);
                break;
            }
            const int was = l->intLapFlags;
            l->intLapFlags = (l->intLapFlags & RunLap::FINISH) | (flag->intLapFlags & ~RunLap::FINISH);
            // A pit lap put under a red or warm-up, or out from one, leaves or joins the pit
            // laps (the stops counted), as applyLap places it.
            if (l->isPit() && !l->has(RunLap::DELETED) && ((was ^ l->intLapFlags) & (RunLap::RED | RunLap::WARMUP))) {
                if (l->hasFlag(RunLap::RED) || l->hasFlag(RunLap::WARMUP))
                    removePitLap(l, runStartTs);
                else
                    addPitLap(l, runStartTs);
            }
            if (l->isPit()) {
                timePitLap(l, k);
            } else if (l->isReal()) {
                l->setCumulativeTime(base);
                base = l->cumulativeTime;
            }
            markRefresh(l);
        }
    }

    // A green fed late that started the run (its warm-up ended by a yellow, no restart): the
    // kart's first pit lap after it is timed from that start, as fed in time.
    if (code == RunLine::Green && !pitLaps.isEmpty() && pitLaps.first()->timestamp > flag->timestamp) {
        RunLap *first = pitLaps.first();
        const int t = pitLapTimeFor(first, -1, runStartTs);
        if (t != first->lapTime) {
            first->lapTime = t;
            markRefresh(first);
            if (first->countedIn > 0)
                countLap(first);
        }
    }

    switch (code) {
    case RunLine::Finish:
        if (!keepFinish) {
            applyFinish(flag, runStartTs, true, batch);
            afterChange(flag, runStartTs, batch);
            return;
        }
        break;
    case RunLine::Red: {
        bool metGreen = false;
        RunLap *green = nullptr;
        walkAfterRed(fi + 1, runStartTs, metGreen, green);
        if (metGreen && !green->forceRestart && !joiningFlags) {
            // The green flag shows it restarts the race now.
            markModified(green);
            green->forceRestart = 1;
        }
        if (metGreen && green->forceRestart)
            restartFrom(green, runStartTs, batch);
        afterChange(flag, runStartTs, batch);
        return;
    }
    case RunLine::Warmup: {
        restartFrom(flag, runStartTs, batch);
        bool metGreen = false;
        RunLap *green = nullptr;
        walkAfterRed(indexOfLap(flag, allLaps) + 1, runStartTs, metGreen, green);
        if (metGreen)
            restartFrom(flag, runStartTs, batch);
        afterChange(flag, runStartTs, batch);
        return;
    }
    default:
        break;
    }
    if (flag->forceRestart)
        restartFrom(flag, runStartTs, batch);
    afterChange(flag, runStartTs, batch);
}

// A restart put in over a lap of the kart open across it (its green fed late under the red,
// or its red before the green): the passings before the flag stay in that lap, left open
// before the flag; those after it go to a lap of its own (no id yet: the run gives it one), as
// fed in time. The restart's loop then opens the restart with it.
void RunCompetitor::splitAtRestart(int fi, RunLap *flagLap, qint64 runStartTs, bool batch)
{
    RunLap *l = nullptr;
    int k = fi + 1;
    for (; k < allLaps.size(); ++k) {
        RunLap *a = allLaps.at(k);
        if (isRestartFlag(a) || a->lapCommand == RunLine::Warmup)
            return;
        if (a->isTrack()) {
            l = a;
            break;
        }
    }
    if (!l || l->has(RunLap::DELETED) || l->hits.size() < 2)
        return;
    // Split at the first passing at or after the flag; no split when only the opening passing
    // of the line lies before it (the loop drops that one).
    int cut = 0;
    while (cut < l->hits.size() && l->hits.at(cut)->timestamp < flagLap->timestamp)
        ++cut;
    if (cut == 0 || cut == l->hits.size() || (cut == 1 && l->hits.first()->laneId == RunLine::SF))
        return;
    stintsChanged();
    removeFromBest(l);
    uncountLap(l);
    removePositionKeys(l);
    auto *r = new RunLap;
    r->competitor = this;
    r->carId = l->carId;
    r->pilotId = l->pilotId;
    r->isReversed = l->isReversed;
    r->sectorsCount = l->sectorsCount;
    r->intLapFlags = l->intLapFlags;
    r->keyOffset = l->keyOffset;
    r->lapNum = l->lapNum;
    for (int h = cut; h < l->hits.size(); ++h)
        r->hits.append(l->hits.at(h));
    l->hits.erase(l->hits.begin() + cut, l->hits.end());
    l->transponderId = l->hits.last()->transponderId;
    l->evaluate(nullptr);
    r->transponderId = r->hits.last()->transponderId;
    r->evaluate(nullptr);
    // The open part goes back before the flag, under the flags there.
    allLaps.replace(k, r);
    const int at = indexAtOrBefore(l->timestamp, allLaps) + 1;
    allLaps.insert(at, l);
    // Back before laps of another kart of the racer (taken over): numbered in time with them.
    bool passedTrack = false;
    for (int p = at + 1; p < allLaps.size() && allLaps.at(p) != flagLap && !passedTrack; ++p)
        passedTrack = allLaps.at(p)->isTrack();
    // Past the finish (its flag, and invalid or not) only if the finish lies before its new
    // place: a finish under the red is after it now. A walk that starts past it (a flag
    // deleted) leaves its flags as they are and carries them on to the laps after it.
    const int fin = finishFlagLap ? indexOfLap(finishFlagLap, allLaps) : -1;
    const bool pastFinish = fin >= 0 && fin < at;
    l->intLapFlags = pastFinish ? RunLap::FINISH : 0;
    if (!pastFinish)
        l->intLapType &= ~RunLap::INVALID;
    if (at > 0) {
        l->intLapFlags |= allLaps.at(at - 1)->intLapFlags & ~RunLap::FINISH;
        l->keyOffset = allLaps.at(at - 1)->keyOffset;
    }
    trackLaps.insert(trackLaps.indexOf(l) + 1, r);
    // Before a pit entry now: driven by the pilot who came in there (the passings after it took
    // the one taking over), as that entry, fed in time, names the laps before it.
    for (int p = at + 1; p < allLaps.size() && allLaps.at(p) != r; ++p) {
        const RunLap *in = allLaps.at(p);
        if (in->has(RunLap::PITIN) && !in->has(RunLap::DELETED)) {
            l->pilotId = in->pilotId;
            break;
        }
    }
    // Before pit laps counted as laps it passed over: they go on from it.
    if (passedTrack)
        renumberInTimeFrom(at);
    else
        numberFromLapsBefore(l);
    // Past a finish each is valid or not by the laps before it, as a passing made it.
    checkAfterFinish(l, RunFinishWalk::TrackRule);
    checkAfterFinish(r, RunFinishWalk::TrackRule);
    l->setCumulativeTime(lastRealCumulativeAtOrBefore(at - 1));
    applyLap(l, runStartTs, batch);
    markModified(l);
    newLaps.append(r);
    markModified(r);
}

void RunCompetitor::restartFrom(RunLap *flagLap, qint64 runStartTs, bool batch)
{
    if (isRestartFlag(flagLap)) {
        const int at = indexOfLap(flagLap, allLaps);
        if (at >= 0)
            splitAtRestart(at, flagLap, runStartTs, batch);
    }
    const int fi = indexOfLap(flagLap, allLaps);
    if (fi < 0)
        return;
    const int base = lastLapNumBefore(fi);
    int n = base;
    // Numbered again from base on the keys of the laps before the flag: from now on laps far
    // apart in time may show one key.
    for (int k = fi - 1; k >= 0 && !keysRepeat; --k) {
        if (allLaps.at(k)->isReal()) {
            keysRepeat = allLaps.at(k)->keyOffset == flagLap->keyOffset;
            break;
        }
    }
    // The first track lap after the flag opens the restart, as a passing fed after the flag
    // would, also behind pit laps or another flag.
    bool opening = true;
    // RED or WARMUP of a later flag the walk has passed: the laps under it keep it, or
    // applyLap would count them and put them in the best lists.
    int later = 0;
    // All keys out first: numbered up, a lap would meet its next lap's key still held, leave it,
    // and an older lap applied after the walk (the laps before a red taken out) would take it.
    for (int k = fi + 1; k < allLaps.size() && !isRestartFlag(allLaps.at(k)); ++k) {
        if (allLaps.at(k)->isReal())
            removePositionKeys(allLaps.at(k));
    }
    for (int k = fi + 1; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (isRestartFlag(l)) {
            // The time driven runs on past the next restart.
            timeLapsFrom(k, lastRealCumulativeAtOrBefore(k - 1));
            break;
        }
        if (!l->isReal()) {
            l->keyOffset = flagLap->keyOffset;
            opening = opening && l->lapCommand != RunLine::Warmup;
            if (l->isFlag()) {
                switch (l->lapCommand) {
                case RunLine::Red: later = RunLap::RED; break;
                case RunLine::Warmup: later = RunLap::WARMUP; break;
                case RunLine::Yellow:
                case RunLine::Green: later = 0; break;
                default: break;
                }
            }
            continue;
        }
        removePositionKeys(l);
        l->keyOffset = flagLap->keyOffset;
        if (opening && l->isTrack()) {
            l->dropOpeningPassing();
            opening = false;
        }
        l->lapNum = n;
        // A pit lap counted as a lap has a number of its own, once the restart's lap is open.
        if (!l->isPit() || (!opening && l->isComplete))
            ++n;
        l->intLapFlags = (l->intLapFlags & ~(RunLap::WARMUP | RunLap::RED)) | later;
        // A pit lap's time runs from the pit lap before it, restart or not.
        if (l->lapNum == base && !l->isPit()) {
            removeFromBest(l);
            uncountLap(l);
            l->lapTime = 0;
        }
        if (l->isTrack())
            l->evaluate(nullptr);
        markModified(l);
        applyLap(l, runStartTs, batch);
    }
    // Laps under a later red no longer count: the restarts after it open on another base.
    renumberPastRestarts(fi + 1);
    renumberPitLaps();
    updateDistance();
}

void RunCompetitor::applyFinish(RunLap *finishLap, qint64 runStartTs, bool clearChangeLists, bool batch)
{
    allLaps.removeAll(finishLap);
    if (clearChangeLists) {
        updatedLaps.clear();
        refreshLaps.clear();
    }
    const int f = indexAtOrBefore(finishLap->timestamp, allLaps) + 1;
    allLaps.insert(f, finishLap);

    RunFinishWalk walk(pitInAsLap, pitOutAsLap);
    for (int k = f + 1; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        const int flagsBefore = l->intLapFlags;
        l->intLapFlags |= RunLap::FINISH;
        if (l->has(RunLap::DELETED)) {
            // Shown with the finish's flags too, and the invalid mark it had when deleted (the
            // walk, again after an edit, finds the laps after it blocked or not without it).
            if (l->intLapFlags != flagsBefore)
                markModified(l);
            continue;
        }
        l->intLapType &= ~RunLap::INVALID;
        if (l->isReal()) {
            if (walk.blocked(l))
                l->intLapType |= RunLap::INVALID;
            applyLap(l, runStartTs, batch);
            markModified(l);
        } else {
            markRefresh(l);
        }
    }
    finishFlagLapIndex = f;
    finishFlagLap = finishLap;
}

void RunCompetitor::clearFinish(RunLap *finishLap, qint64 runStartTs, bool batch)
{
    newLaps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    const int f = indexOfLap(finishLap, allLaps);
    if (f >= 0) {
        for (int k = f + 1; k < allLaps.size(); ++k) {
            RunLap *l = allLaps.at(k);
            l->intLapType &= ~RunLap::INVALID;
            l->intLapFlags &= ~RunLap::FINISH;
            applyLap(l, runStartTs, batch, true);
            markRefresh(l);
        }
    }
    finishFlagLapIndex = -1;
    finishFlagLap = nullptr;
}

void RunCompetitor::setReversed()
{
    isReversed = 1;
    clearBest();
    // Listed again as applyLap lists a lap: an open one by the sectors it passed, an invalid
    // one, one under a warm-up or the first in another kart not at all.
    const RunLap *prev = nullptr;
    for (RunLap *l : qAsConst(trackLaps)) {
        l->isReversed = 1;
        l->maxSector = 0;
        l->evaluate(nullptr);
        if (countsOnTrack(l) && !barredFromBest(l, prev))
            addToBest(l);
        prev = l;
    }
    updateDistance();
    rebuildPositions();
}

// ---------------------------------------------------------------------------------------
// Counted laps, best lists, position keys, distance

void RunCompetitor::countLap(RunLap *lap)
{
    // A lap held in no counted list cannot be found in this one.
    int idx = !keepWork || lap->countedIn > 0 ? indexOfNewest(lap, countedLaps) : -1;
    if (idx >= 0) {
        countedLaps.removeAt(idx);
        --lap->countedIn;
    }
    countedLaps.insert(indexAtOrBeforeNewest(lap->timestamp, countedLaps) + 1, lap);
    ++lap->countedIn;
    // The sum follows the lap's current time: a lap whose time changed while counted
    // (a passing moved out of it) must not leave its old time in the sum.
    if (lap->counted) {
        sumTime -= lap->countedTime;
        lap->counted = 0;
        lap->countedTime = 0;
    }
    if (lap->lapTime != 0) {
        sumTime += lap->lapTime;
        lap->counted = 1;
        lap->countedTime = lap->lapTime;
    }
}

void RunCompetitor::uncountLap(RunLap *lap)
{
    const int idx = !keepWork || lap->countedIn > 0 ? indexOfNewest(lap, countedLaps) : -1;
    if (idx >= 0) {
        countedLaps.removeAt(idx);
        --lap->countedIn;
    }
    if (lap->counted)
        sumTime -= lap->countedTime;
    lap->counted = 0;
    lap->countedTime = 0;
}

void RunCompetitor::insertBest(RunLap *lap, int time, int k)
{
    if (RunLap *pushed = best.insert(lap, time, k))
        markRefresh(pushed);
}

void RunCompetitor::addToBest(RunLap *lap)
{
    if (lap->has(RunLap::REJECTED) || lap->hasFlag(RunLap::RED))
        return;
    for (int k = 0; k < qMin(lap->sectorsCount, int(RunLap::MaxSectors)); ++k) {
        const int t = RunBestLists::sectorTime(lap, k);
        if (t > 0 && !best.holds(k, lap))
            insertBest(lap, t, k);
    }
    if (lap->lapTime > 0 && !best.holds(-1, lap))
        insertBest(lap, lap->lapTime, -1);
}

bool RunCompetitor::takeFromBestList(int k, RunLap *lap, bool refreshNewFirst)
{
    RunLap *head = nullptr;
    if (!best.take(k, lap, head))
        return false;
    if (head) {
        if (refreshNewFirst)
            markRefresh(head);
        else
            markModified(head);
    }
    return true;
}

void RunCompetitor::removeFromBest(RunLap *lap)
{
    for (int k = 0; k < RunLap::MaxSectors; ++k)
        takeFromBestList(k, lap, true);
    takeFromBestList(-1, lap, false);
    dropUntimedBestHead();
}

// A lap 0 (or one without a time) at the head of the best laps leaves every best list.
void RunCompetitor::dropUntimedBestHead()
{
    while (!best.laps().isEmpty() && (best.laps().first()->lapNum == 0 || best.laps().first()->lapTime == 0)) {
        RunLap *l = best.laps().first();
        for (int k = 0; k < RunLap::MaxSectors; ++k)
            takeFromBestList(k, l, true);
        markModified(l);
        RunLap *head = nullptr;
        best.take(-1, l, head);
    }
}

void RunCompetitor::resortBest()
{
    best.resort([this](RunLap *l) { markRefresh(l); });
}

namespace {
int sectorEntryFor(const RunLap *lap, int s)
{
    int e = s - 1;
    if (lap->isReversed && s - 1 < lap->sectorsCount - 1)
        e = lap->sectorsCount - 2 - (s - 1);
    return e;
}

// Flags, invalid and deleted laps put no key in.
bool putsPositionKeys(const RunLap *l)
{
    return l->isReal() && !l->has(RunLap::INVALID) && !l->has(RunLap::DELETED);
}

// Calls f(key, moment) for every key the lap puts in: its end once complete, each sector passed.
template<typename F>
void forEachPositionKey(const RunLap *lap, F f)
{
    const int key = lap->endKey();
    if (lap->isComplete)
        f(key, lap->timestamp);
    for (int s = 1; s <= lap->sectorsPassed; ++s) {
        const int e = sectorEntryFor(lap, s);
        if (e >= 0 && e < RunLap::MaxSectors && lap->sectorEntries[e].passTimestamp)
            f(key - 1000 + s, lap->sectorEntries[e].passTimestamp);
    }
}

// Whether the lap, as it is now, puts the key in.
bool showsPositionKey(const RunLap *l, int key)
{
    if (!putsPositionKeys(l))
        return false;
    if (l->isComplete && key == l->endKey())
        return true;
    const int s = key - (l->endKey() - 1000);
    if (s < 1 || s > l->sectorsPassed)
        return false;
    const int e = sectorEntryFor(l, s);
    return e >= 0 && e < RunLap::MaxSectors && l->sectorEntries[e].passTimestamp;
}
} // namespace

void RunCompetitor::addPositionKeys(RunLap *lap)
{
    // One that became invalid (a finish set before it) or deleted holds none.
    if (!putsPositionKeys(lap)) {
        if (lap->isReal())
            removePositionKeys(lap);
        return;
    }
    auto put = [this, lap](int key, qint64 ts) {
        auto it = positionEntry(key);
        // A key shown by laps before and after a restart is the newest one's, as in a fresh
        // build: an older lap applied again leaves it.
        if (it != positions.end() && it->lap && it->lap != lap && it->lap->timestamp > lap->timestamp
            && showsPositionKey(it->lap, key))
            return;
        if (it != positions.end() && it->lap == lap) {
            if (it->timestamp != ts) {
                touchPositionKey(key, false);
                positionTimesMoved();
            }
            it->timestamp = ts;
        } else {
            RunLapPosition p;
            p.timestamp = ts;
            p.lap = lap;
            bool kept = false;
            // A lap re-applied puts back at most its end and sector keys, right after taking
            // them out: only the newest entries are looked at (an edit re-keying thousands of
            // laps leaves thousands here until the ranking pass).
            for (int i = droppedKeys.size() - 1; i >= 0 && i >= droppedKeys.size() - 2 * RunLap::MaxSectors - 2; --i) {
                const DroppedKey &d = droppedKeys.at(i);
                if (d.key == key && d.entry.lap == lap && d.entry.timestamp == ts) {
                    p = d.entry;
                    droppedKeys.remove(i);
                    kept = true;
                    break;
                }
            }
            if (!kept)
                touchPositionKey(key, true);
            insertPosition(key, p);
            positionsChanged();
        }
    };
    forEachPositionKey(lap, put);
}

void RunCompetitor::removePositionKeys(RunLap *lap)
{
    const int key = lap->endKey();
    auto drop = [this, lap](int k) {
        auto it = positionEntry(k);
        if (it != positions.end() && it->lap == lap) {
            // Kept in a map ranked afresh too (a run restored from its journal): a key let go
            // may still be another lap's.
            droppedKeys.append({k, *it});
            keysDropped.fetch_add(1, std::memory_order_relaxed);
            erasePosition(it);
            positionsChanged();
        }
    };
    drop(key);
    for (int s = 1; s <= lap->sectorsPassed; ++s)
        drop(key - 1000 + s);
}

quint64 RunCompetitor::keysDroppedCount()
{
    return keysDropped.load(std::memory_order_relaxed);
}

quint64 RunCompetitor::pitChangesUndoneCount()
{
    return pitChangesUndone.load(std::memory_order_relaxed);
}

void RunCompetitor::settleDroppedKeys()
{
    // Laps numbered again after a restart that kept the key offset, or taken over from another
    // kart, show the keys of other laps: a key one lap let go may still be another's. The newest
    // such lap takes it, as in a fresh build (one walk, only when a key was left without an
    // entry; the run's key order is not to be trusted here: a kart switch can leave it unseen).
    QVarLengthArray<int, 8> vacant;
    for (const DroppedKey &d : qAsConst(droppedKeys)) {
        if (positionEntry(d.key) == positions.end() && !vacant.contains(d.key))
            vacant.append(d.key);
    }
    const QVarLengthArray<int, 8> left = vacant;
    for (int i = trackLaps.size() - 1; i >= 0 && !vacant.isEmpty(); --i) {
        RunLap *l = trackLaps.at(i);
        if (!putsPositionKeys(l))
            continue;
        forEachPositionKey(l, [this, l, &vacant](int key, qint64 ts) {
            const int v = vacant.indexOf(key);
            if (v < 0)
                return;
            vacant.remove(v);
            RunLapPosition p;
            p.timestamp = ts;
            p.lap = l;
            touchPositionKey(key, true);
            insertPosition(key, p);
            positionsChanged();
        });
    }
    // A pit lap counted as a lap holds its key as well, when it is the newer (see rebuildPositions).
    for (int i = 0; (pitInAsLap || pitOutAsLap) && !left.isEmpty() && i < allLaps.size(); ++i) {
        RunLap *l = allLaps.at(i);
        if (!l->isPit() || !l->isComplete || !putsPositionKeys(l) || !left.contains(l->endKey()))
            continue;
        auto it = positionEntry(l->endKey());
        if (it != positions.end() && it->lap && it->lap->timestamp > l->timestamp)
            continue;
        if (it != positions.end())
            erasePosition(it);
        RunLapPosition p;
        p.timestamp = l->timestamp;
        p.lap = l;
        touchPositionKey(l->endKey(), true);
        insertPosition(l->endKey(), p);
        positionsChanged();
    }
    // A key left for good: ranked again without it, and so is the next key, whose change was
    // counted from it, and the last sector's key after it (see setLapPositionAt).
    for (const DroppedKey &d : qAsConst(droppedKeys)) {
        touchPositionKey(d.key, false);
        int prev = 0, next = 0;
        neighbourKeys(d.key, prev, next);
        if (positionEntry(next) != positions.end())
            touchPositionKey(next, false);
        if (sectorsCount >= 1 && ((d.key % 1000) + 1000) % 1000 == sectorsCount - 1
            && positionEntry(d.key + 1) != positions.end())
            touchPositionKey(d.key + 1, false);
    }
    droppedKeys.clear();
}

PositionTable::iterator RunCompetitor::insertPosition(int key, const RunLapPosition &p)
{
    positionTimesMoved();
    return positions.insert(key, p);
}

void RunCompetitor::erasePosition(PositionTable::iterator it)
{
    positionTimesMoved();
    erasedKeys.append({it.key(), it->lap});
    // The others at the key rank without it (a kart's only lap deleted leaves it to nobody).
    if (!positionsReset)
        positionsToRank << it.key();
    positions.erase(it);
}

void RunCompetitor::clearPositions()
{
    positionTimesMoved();
    droppedKeys.clear();
    positions.clear();
}

bool RunCompetitor::positionsConsistent() const
{
    return positions.consistent();
}

void RunCompetitor::positionsChanged()
{
    static std::atomic<quint64> stamps{0};
    positionsStamp = ++stamps;
}

void RunCompetitor::rebuildPositions()
{
    clearPositions();
    positionsChanged();
    positionsReset = true;
    for (RunLap *l : qAsConst(trackLaps))
        addPositionKeys(l);
    // A pit lap counted as a lap holds its key too, as applying it put it in.
    if (pitInAsLap || pitOutAsLap) {
        for (RunLap *l : qAsConst(allLaps)) {
            if (l->isPit() && l->isComplete)
                addPositionKeys(l);
        }
    }
}

void RunCompetitor::neighbourKeys(int key, int &prev, int &next) const
{
    prev = key - 1;
    next = key + 1;
    if (sectorsCount < 1) {
        prev = key - 1000;
        next = key + 1000;
    } else {
        if (((prev % 1000) + 1000) % 1000 >= sectorsCount)
            prev -= 1000 - sectorsCount;
        if (((next % 1000) + 1000) % 1000 >= sectorsCount)
            next += 1000 - sectorsCount;
    }
}

void RunCompetitor::recountPositionChanges(QVector<int> &moved)
{
    changesSectorsCount = sectorsCount;
    for (auto it = positions.begin(); it != positions.end(); ++it) {
        if (it->pos == 0)
            continue; // not ranked yet: its ranking counts it
        int prev = 0, next = 0;
        neighbourKeys(it.key(), prev, next);
        auto pit = positionEntry(prev);
        const int change = pit != positions.end() && pit->pos != 0 ? pit->pos - it->pos : 0;
        if (it->posChange != change) {
            it->posChange = change;
            moved.append(it.key());
        }
    }
}

void RunCompetitor::touchPositionKey(int key, bool fresh)
{
    if (positionsReset)
        return;
    positionsTouched << key;
    positionsToRank << key;
    if (fresh) {
        // Ranking the previous key also writes the position change of a fresh entry.
        int prev = 0, next = 0;
        neighbourKeys(key, prev, next);
        positionsTouched << prev;
    }
}

void RunCompetitor::setLapPosition(int key, int pos)
{
    auto it = positionEntry(key);
    if (it == positions.end()) {
        touchPositionKey(key, true);
        it = insertPosition(key, RunLapPosition());
        positionsChanged();
    }
    setLapPositionAt(it, pos);
}

RunLap *RunCompetitor::setLapPositionAt(PositionTable::iterator it, int pos, int *nextChanged,
                                        int *lastSectorChanged)
{
    const int key = it.key();
    if (it->pos != pos)
        positionsChanged();
    it->pos = pos;
    int prev = 0, next = 0;
    neighbourKeys(key, prev, next);
    // Looked up in the flat index: one probe, where stepping through the tree to the
    // neighbouring entry walks nodes scattered over the heap.
    auto pit = positionEntry(prev);
    // Without a ranked key before it there is no change to show (a removed one left its own).
    it->posChange = pit != positions.end() && pit->pos != 0 ? pit->pos - pos : 0;
    // The last sector's key (a lap left for the pit lane there) counts its change from this key
    // as well: kept up to date with it, as the next key is.
    if (sectorsCount >= 1 && ((key % 1000) + 1000) % 1000 == sectorsCount - 1) {
        auto lit = positionEntry(key + 1);
        if (lit != positions.end() && lit->posChange != pos - lit->pos) {
            lit->posChange = pos - lit->pos;
            if (lastSectorChanged)
                *lastSectorChanged = key + 1;
        }
    }
    auto nit = positionEntry(next);
    if (nit == positions.end() || nit->posChange == pos - nit->pos)
        return nullptr;
    // The last sector's key ends the lap as its end key does, and both lead to the next lap's
    // first sector: that one counts its change from the end key only.
    int back = 0, ahead = 0;
    neighbourKeys(next, back, ahead);
    if (back != key)
        return nullptr;
    nit->posChange = pos - nit->pos;
    if (nextChanged)
        *nextChanged = next;
    return nit->lap && nit->lap->positionKey() == next ? nit->lap : nullptr;
}

int RunCompetitor::lapDistance(const RunLap *l)
{
    return l->isComplete ? l->lapNum * 1000 + l->keyOffset : (l->lapNum - 1) * 1000 + l->keyOffset + l->sectorsPassed;
}

int RunCompetitor::penaltyDistance(qint64 limit, qint64 moment) const
{
    // Among the entries reached by the moment, the key after the newest lap end reached by the
    // limit (the newest key when that end is the newest entry).
    int remembered = NoDistance;
    bool first = true;
    for (auto it = positions.constEnd(); it != positions.constBegin();) {
        --it;
        if (it->timestamp > moment)
            continue;
        const int k = it.key();
        if (first) {
            remembered = k;
            first = false;
        }
        if (((k % 1000) + 1000) % 1000 != 0)
            continue;
        if (it->timestamp <= limit)
            return remembered;
        remembered = k;
    }
    return NoDistance;
}

void RunCompetitor::updateDistance()
{
    distance = NoDistance;
    distanceTimestamp = 0;
    RunLap *ref = !countedLaps.isEmpty() ? countedLaps.last() : (!trackLaps.isEmpty() ? trackLaps.last() : nullptr);
    if (ref) {
        distance = lapDistance(ref);
        distanceTimestamp = ref->timestamp;
    }
    rawDistance = distance;
    const qint64 p = penaltyValue(PenaltyType::totalTime());
    if (p != 0 && !positions.isEmpty())
        distance = penaltyDistance(distanceTimestamp - p, std::numeric_limits<qint64>::max());
    noteRaceKeyChange();
}

void RunCompetitor::distanceAt(qint64 moment, int &dist, qint64 &entryTs) const
{
    // The reference lap of updateDistance as the laps stood at the moment: the last lap ended
    // by then, or the track lap under way then with the sectors it had passed.
    // The sectors a lap had passed by the moment (0: none, the lap did not exist yet).
    auto passedBy = [moment](const RunLap *l, qint64 &at) {
        int passed = 0;
        for (int s = 1; s <= l->sectorsPassed; ++s) {
            const int e = sectorEntryFor(l, s);
            if (e < 0 || e >= RunLap::MaxSectors)
                continue;
            const qint64 pt = l->sectorEntries[e].passTimestamp;
            if (pt && pt <= moment) {
                passed = s;
                at = pt;
            }
        }
        return passed;
    };
    // Under way then, a lap counted as the flag then in force said: one run on under a red
    // flag is not counted now, one begun under it and ended after the restart is.
    auto redAt = [this](qint64 t) {
        const int p = indexAtOrBefore(t, pauseLaps);
        return p >= 0 && pauseLaps.at(p)->lapCommand == RunLine::Red;
    };
    auto underWay = [&](bool countedOnly, int &key, qint64 &ts) {
        const int ti = indexAtOrBefore(moment, trackLaps, true);
        if (ti < 0)
            return false;
        const RunLap *l = trackLaps.at(ti);
        if (l->timestamp <= moment || l->has(RunLap::INVALID) || l->has(RunLap::DELETED))
            return false;
        qint64 at = 0;
        const int passed = passedBy(l, at);
        if (passed == 0)
            return false;
        if (countedOnly) {
            const bool countedNow = indexOfLap(l, countedLaps) >= 0;
            if (!(countedNow || (l->intLapFlags & RunLap::RED)) || redAt(at))
                return false;
        }
        if (key != NoDistance && at < ts)
            return false;
        key = (l->lapNum - 1) * 1000 + l->keyOffset + passed;
        ts = at;
        return true;
    };
    int key = NoDistance;
    qint64 ts = 0;
    const int ci = indexAtOrBefore(moment, countedLaps);
    if (ci >= 0) {
        key = lapDistance(countedLaps.at(ci));
        ts = countedLaps.at(ci)->timestamp;
    }
    underWay(true, key, ts);
    if (key == NoDistance) {
        // Nothing counted by then: the last track lap.
        const int ti = indexAtOrBefore(moment, trackLaps);
        if (ti >= 0) {
            key = lapDistance(trackLaps.at(ti));
            ts = trackLaps.at(ti)->timestamp;
        }
        underWay(false, key, ts);
    }
    const qint64 p = penaltyValue(PenaltyType::totalTime());
    if (p != 0 && !positions.isEmpty())
        key = penaltyDistance(ts - p, moment); // updateDistance's walk over the entries reached by then
    dist = key;
    auto d = findPosition(key);
    entryTs = d == positions.constEnd() ? 0 : d->timestamp;
}

// ---------------------------------------------------------------------------------------
// Pit laps and renumbering

int RunCompetitor::pitLapNumFor(const RunLap *lap) const
{
    int idx = indexOfLap(lap, allLaps);
    if (idx < 0)
        idx = indexAtOrBefore(lap->timestamp, allLaps) + 1;
    for (int k = idx - 1; k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (isRestartFlag(l))
            break;
        // A deleted pit lap counts no more, and its number is not kept (one taken over with its
        // kart keeps the number it had there).
        if (l->isReal() && !(l->isPit() && l->has(RunLap::DELETED))) {
            // An open lap followed by a lap of the racer that started before this pit lap (laps
            // of another kart taken over, a lap deleted): the pit lap lies in that later lap.
            if (!l->isComplete && l->isTrack()) {
                const int t = indexOfLap(l, trackLaps, true);
                if (t >= 0 && t + 1 < trackLaps.size() && trackLaps.at(t + 1)->lapStartTimestamp <= lap->timestamp)
                    return l->lapNum + 1;
            }
            return l->lapNum + (l->isComplete ? 1 : 0);
        }
    }
    return 0;
}

void RunCompetitor::addPitLap(RunLap *lap, qint64 runStartTs)
{
    // Put in after every other lap before any finish (see addPitHit; never with keepWork off, so
    // the results built afresh check the count), it alone may add a stop: counted without
    // reading every pit lap of the run again.
    const bool appending = lap == stintsKeptFor;
    if (!appending)
        stintsChanged();
    if (pitLaps.contains(lap)) {
        // Applied again, a pit entry past the finish may have turned valid or invalid since it
        // went in (a lap's end moved across it).
        if (!appending)
            countPitStops();
        return;
    }
    const int p = indexAtOrBefore(lap->timestamp, pitLaps);
    setPitLapNum(lap, pitLapNumFor(lap));
    lap->lapTime = pitLapTimeFor(lap, p, runStartTs);
    pitLaps.insert(p + 1, lap);
    removedLaps.removeAll(lap);
    markRefresh(lap);
    retimePitLapsAfter(lap, runStartTs);
    if (appending)
        pitStops += lap->isPitStop();
    else
        countPitStops();
}

void RunCompetitor::countPitStops()
{
    pitStops = 0;
    for (const RunLap *l : qAsConst(pitLaps)) {
        if (l->isPitStop())
            ++pitStops;
    }
}

// A pit lap's time as fed in time: from the pit lap before it in the stops (an entry from the
// entry before, if any), else from the run's start. p: index in pitLaps of the one before it.
int RunCompetitor::pitLapTimeFor(const RunLap *lap, int p, qint64 runStartTs) const
{
    if (lap->has(RunLap::PITIN)) {
        for (int k = p; k >= 0; --k) {
            if (pitLaps.at(k)->has(RunLap::PITIN))
                return int(lap->timestamp - pitLaps.at(k)->timestamp);
        }
    }
    return int(p < 0 ? lap->timestamp - runStartTs : lap->timestamp - pitLaps.at(p)->timestamp);
}

// The pit laps after one put in the stops or taken out, up to the next entry in them, timed
// again. Those left out of the stops (under a red) too: fed in time they were timed from the
// stops before them.
void RunCompetitor::retimePitLapsAfter(const RunLap *lap, qint64 runStartTs)
{
    // None: from the first lap.
    int k = lap ? indexOfLap(lap, allLaps) : -1;
    if (lap && k < 0)
        k = indexAtOrBefore(lap->timestamp, allLaps);
    for (++k; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (!l->isPit() || l->has(RunLap::DELETED))
            continue;
        const int at = pitLaps.indexOf(l);
        const int p = at >= 0 ? at - 1 : indexAtOrBefore(l->timestamp, pitLaps);
        const int t = pitLapTimeFor(l, p, runStartTs);
        if (t != l->lapTime) {
            l->lapTime = t;
            markRefresh(l);
            // Counted as a lap: the sum follows its time.
            if (l->countedIn > 0)
                countLap(l);
        }
        if (at >= 0 && l->has(RunLap::PITIN))
            break;
    }
}

void RunCompetitor::removePitLap(RunLap *lap, qint64 runStartTs)
{
    stintsChanged();
    const int idx = pitLaps.indexOf(lap);
    if (idx >= 0) {
        pitLaps.removeAt(idx);
        if (!pitChanges.isEmpty() && lap->has(RunLap::PITIN) && !lap->has(RunLap::DELETED)
            && (lap->hasFlag(RunLap::RED) || lap->hasFlag(RunLap::WARMUP)))
            undoPitChange(lap);
        countPitStops();
        if (lap->hasFlag(RunLap::RED) || lap->hasFlag(RunLap::WARMUP)) {
            // Out under a red, as a pit lap fed in time under it: the laps after it are timed
            // from the stops before it.
            retimePitLapsAfter(lap, runStartTs);
        } else {
            // Taken out by hand: the exits up to the next entry show no time in the pit lane.
            for (int k = idx; k < pitLaps.size(); ++k) {
                RunLap *l = pitLaps.at(k);
                if (l->has(RunLap::PITIN)) {
                    qint64 from = runStartTs;
                    for (int j = k - 1; j >= 0; --j) {
                        if (pitLaps.at(j)->has(RunLap::PITIN)) {
                            from = pitLaps.at(j)->timestamp;
                            break;
                        }
                    }
                    l->lapTime = int(l->timestamp - from);
                    markRefresh(l);
                    break;
                }
                l->lapTime = 0;
                markRefresh(l);
            }
        }
    }
    if (!moving) {
        for (const RunLap *l : qAsConst(allLaps)) {
            if (l->isReal() && !l->has(RunLap::DELETED)) {
                pilotId = l->pilotId;
                break;
            }
        }
    }
}

void RunCompetitor::renumberPitLaps(int from)
{
    // A pit lap going in after every other lap: only another pit lap numbered anew moves a
    // closed stint.
    if (!stintsKeptFor)
        stintsChanged();
    auto renumber = [this](RunLap *l) {
        const int n = pitLapNumFor(l);
        if (n != l->lapNum) {
            if (l != stintsKeptFor)
                stintsChanged();
            setPitLapNum(l, n);
            markRefresh(l);
        }
    };
    // Every pit lap holds the number of the lap it lies in, from the laps before it: in the
    // stops, and out of them (under red or warm-up, or under a flag after a red that took it
    // out) with the number (and, counted as a lap, the key) it got in time. Numbered in time
    // order: one goes on from a pit lap before it, in the stops or not, numbered first.
    pitLapsAt.resize(pitLaps.size());
    for (int i = 0; i < pitLaps.size(); ++i) {
        RunLap *l = pitLaps.at(i);
        int &at = pitLapsAt[i];
        if (at >= 0 && at < allLaps.size() && allLaps.at(at) == l)
            continue;
        at = indexOfLap(l, allLaps);
        if (at < 0)
            renumber(l);
    }
    for (int k = qMax(0, from); k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (l->isPit() && !l->has(RunLap::DELETED))
            renumber(l);
    }
}

void RunCompetitor::setPitLapNum(RunLap *lap, int n)
{
    // A pit lap counted as a lap holds the key of its number: it moves with the number. One
    // whose old key a newer lap held may hold its new one (as a fresh build puts it).
    auto it = lap->isComplete && n != lap->lapNum ? positionEntry(lap->endKey()) : positions.end();
    const bool keyed = it != positions.end() && it->lap == lap;
    if (keyed)
        removePositionKeys(lap);
    const bool counted = (pitInAsLap || pitOutAsLap) && lap->isComplete && n != lap->lapNum;
    lap->lapNum = n;
    if (keyed || counted)
        addPositionKeys(lap);
    // Behind a restart flag, before the restart's opening lap, it is numbered 0 (see
    // pitLapNumFor) and holds that key: laps far apart in time may show one key from now on.
    if (lap->isComplete && !keysRepeat) {
        const int i = indexOfLap(lap, allLaps);
        keysRepeat = i >= 0 && restartFlagBefore(i) >= 0;
    }
}

void RunCompetitor::renumberFrom(int startIndex, int n)
{
    stintsChanged();
    for (int k = qMax(0, startIndex); k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (isRestartFlag(l))
            break;
        // A deleted pit lap (still listed when not entered by hand) shows the number it had.
        if (!l->isReal() || (l->isPit() && l->has(RunLap::DELETED)))
            continue;
        if (l->lapNum != n) {
            removePositionKeys(l);
            setLapNum(l, n);
            markModified(l);
        }
        if (l->isTrack() || (l->has(RunLap::PITIN) && pitInAsLap) || (l->has(RunLap::PITOUT) && pitOutAsLap))
            ++n;
        addPositionKeys(l);
    }
}

void RunCompetitor::setLapNum(RunLap *l, int n)
{
    // A lap 0 opens the laps and has no time: numbered into or out of it, its passings time it
    // again (the callers apply it after: counted, listed among the best when timed).
    const bool timed = l->lapNum >= 1;
    l->lapNum = n;
    if (l->isTrack() && timed != (n >= 1)) {
        l->evaluate(nullptr);
        if (l->lapTime <= 0)
            takeFromBestList(-1, l, false);
    }
}

void RunCompetitor::markAllForRefresh()
{
    updatedLaps.clear();
    refreshLaps.clear();
    for (RunLap *l : qAsConst(allLaps)) {
        if (l->transponderId > 0)
            markRefresh(l);
    }
}

int RunCompetitor::firstHitAfter(qint64 ts) const
{
    // After the newest hit, the usual case: no search through hits of hours ago.
    if (hits.isEmpty() || hits.last()->timestamp <= ts)
        return hits.size();
    return int(std::upper_bound(hits.cbegin(), hits.cend(), ts, [](qint64 t, const RunHit *h) { return t < h->timestamp; })
               - hits.cbegin());
}

int RunCompetitor::hitIndex(const RunHit *hit) const
{
    const int lo = int(std::lower_bound(hits.cbegin(), hits.cend(), hit->timestamp,
                                        [](const RunHit *h, qint64 t) { return h->timestamp < t; })
                       - hits.cbegin());
    for (int k = lo; k < hits.size() && hits.at(k)->timestamp == hit->timestamp; ++k) {
        if (hits.at(k) == hit)
            return k;
    }
    return -1;
}

bool RunCompetitor::holdsHit(const RunHit *hit) const
{
    return hitIndex(hit) >= 0;
}

void RunCompetitor::removeHit(RunHit *hit)
{
    const int k = hitIndex(hit);
    if (k >= 0)
        hits.removeAt(k);
    else
        hits.removeAll(hit);
}

// ---------------------------------------------------------------------------------------
// Read by the run and the results

int RunCompetitor::state() const
{
    if (allLaps.isEmpty())
        return None;
    bool met = false;
    for (int k = allLaps.size() - 1; k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (!l->isReal() || l->hasFlag(RunLap::WARMUP) || l->has(RunLap::DELETED) || l->hasFlag(RunLap::RED))
            continue;
        met = true;
        if (!l->hasFlag(RunLap::FINISH)) {
            if (l->has(RunLap::PITIN))
                return InPit;
            if (l->has(RunLap::PITOUT))
                return LeftPit;
            return OnTrack;
        }
        if (l->isComplete)
            return Finished;
    }
    return met ? OnTrack : None;
}

RunCompetitor::LapPartsSignature RunCompetitor::lapsSignatureNow() const
{
    return {quintptr(allLaps.size()), quintptr(countedLaps.size()),
            quintptr(countedLaps.isEmpty() ? nullptr : countedLaps.last()), quintptr(pitLaps.size()),
            quintptr(sectorsCount)};
}

RunCompetitor::RowLaps RunCompetitor::readRowLaps() const
{
    RowLaps r;
    r.state = state();
    r.counted = !countedLaps.isEmpty();
    if (r.counted) {
        const RunLap *last = countedLaps.last();
        r.lapsDone = qMax(0, last->lapNum - (last->isComplete ? 0 : 1));
    }
    if (const RunLap *b = bestLap()) {
        r.best = true;
        r.bestLapTime = b->lapTime;
    }
    r.shownPilot = shownPilotId();
    r.sessionLaps = !trackLaps.isEmpty() || !pitLaps.isEmpty();
    r.newestRed = !allLaps.isEmpty() && allLaps.last()->hasFlag(RunLap::RED);
    return r;
}

namespace {
// One look-up, no copy of the record (these run for every results row of every pass).
template<typename M> const typename M::mapped_type *findIn(const M *map, int id)
{
    if (!map)
        return nullptr;
    const auto it = map->constFind(id);
    return it != map->constEnd() ? &it.value() : nullptr;
}
} // namespace

QString RunCompetitor::num(int car) const
{
    if (carId == -1) {
        if (const RunTeam *t = findIn(teams, competitorId))
            return t->num;
        if (const RunPresetCompetitor *p = findIn(presets, competitorId))
            return p->num;
        if (const RunPilot *p = findIn(pilots, competitorId))
            return p->num;
    }
    const int id = car != -1 ? car : carId;
    if (const RunCar *c = findIn(cars, id))
        return c->num;
    return QString();
}

int RunCompetitor::shownPilotId() const
{
    for (int k = allLaps.size() - 1; k >= 0; --k) {
        const RunLap *l = allLaps.at(k);
        if (l->isReal())
            return l->has(RunLap::PITIN) && l->changingPilotId != -1 ? l->changingPilotId : l->pilotId;
    }
    return pilotId;
}

QString RunCompetitor::name(int pilot, int shownPilot) const
{
    const RunTeam *teamRecord = findIn(teams, competitorId);
    const bool team = teamRecord;
    QString result;
    if (team) {
        result = teamRecord->name;
    } else if (const RunPresetCompetitor *p = findIn(presets, competitorId)) {
        return p->name;
    } else if (const RunPilot *p = findIn(pilots, competitorId)) {
        return p->name;
    }
    bool pilotFound = false;
    auto appendPilot = [&](int id) {
        if (const RunPilot *p = findIn(pilots, id)) {
            result += QStringLiteral(" - ") + p->name;
            pilotFound = true;
        }
    };
    if (pilot == -2)
        appendPilot(shownPilot != UnknownPilot ? shownPilot : shownPilotId());
    else
        appendPilot(pilot);
    if (carId == -1 && !team && !pilotFound && result.isEmpty())
        return QStringLiteral("TR#%1").arg(transponderId);
    return result;
}

QString RunCompetitor::carModel(int car) const
{
    const int id = car != -1 ? car : carId;
    const RunCar *c = findIn(cars, id);
    return c ? c->name : QString();
}

QString RunCompetitor::groupName() const
{
    const RunPilot *p = findIn(pilots, competitorId);
    return p ? p->groupName : QString();
}

int RunCompetitor::clientId(int pilot) const
{
    if (pilot == -1) {
        if (const RunPresetCompetitor *p = findIn(presets, competitorId))
            return p->clientId;
        if (const RunPilot *p = findIn(pilots, competitorId))
            return p->clientId;
        return -1;
    }
    const RunPilot *p = findIn(pilots, pilot);
    return p ? p->clientId : -1;
}

QString RunCompetitor::pilotName(int pilot) const
{
    const int id = pilot == -1 ? currentPilotId() : pilot;
    return pilots && pilots->contains(id) ? pilots->value(id).name : QString();
}

int RunCompetitor::currentPilotId() const
{
    if (findIn(teams, competitorId))
        return currentTeamPilotId != -1 ? currentTeamPilotId : pilotId;
    return competitorId;
}

int RunCompetitor::pilotAt(qint64 ts, bool lapBefore) const
{
    if (findIn(teams, competitorId))
        return currentPilotId();
    const int at = indexAtOrBefore(ts - 1, allLaps);
    int after = -1;
    for (int k = at + 1; k < allLaps.size() && after < 0; ++k) {
        if (allLaps.at(k)->isReal())
            after = k;
    }
    // After every lap: driven now.
    if (after < 0)
        return currentPilotId();
    for (int k = at; lapBefore && k >= 0; --k) {
        if (allLaps.at(k)->isReal())
            return allLaps.at(k)->pilotId;
    }
    return allLaps.at(after)->pilotId;
}

QString RunCompetitor::teamName() const
{
    if (teams && teams->contains(competitorId))
        return teams->value(competitorId).name;
    if (presets && presets->contains(competitorId))
        return presets->value(competitorId).name;
    return QString();
}

qint64 RunCompetitor::penaltyValue(const QString &type) const
{
    for (const RunPenalty &p : penalties) {
        if (p.penaltyType == type)
            return p.penaltyValue;
    }
    return 0;
}

void RunCompetitor::setPenalty(const QJsonObject &o)
{
    const QString type = o.value(QStringLiteral("penaltyType")).toString();
    const qint64 value = qint64(o.value(QStringLiteral("penaltyValue")).toDouble());
    const int order = o.value(QStringLiteral("penaltyOrder")).toInt(0);
    bool found = false;
    for (RunPenalty &p : penalties) {
        if (p.penaltyType == type) {
            p.penaltyValue = value;
            p.penaltyOrder = order;
            found = true;
            break;
        }
    }
    if (!found)
        penalties.append({type, value, order});
    updateDistance();
}

qint64 RunCompetitor::lastPitInTime() const
{
    return !pitLaps.isEmpty() && pitLaps.last()->has(RunLap::PITIN) ? pitLaps.last()->timestamp : 0;
}

qint64 RunCompetitor::lastPitOutTime() const
{
    return !pitLaps.isEmpty() && pitLaps.last()->has(RunLap::PITOUT) ? pitLaps.last()->timestamp : 0;
}

int RunCompetitor::pitTime() const
{
    return !pitLaps.isEmpty() && pitLaps.last()->has(RunLap::PITOUT) ? pitLaps.last()->lapTime : 0;
}

qint64 RunCompetitor::now() const
{
    return m_clock ? m_clock->now() : LapvaneClock::currentMSecsSinceEpoch();
}

int RunCompetitor::currentLapTime() const
{
    if (trackLaps.isEmpty() || state() == Finished)
        return 0;
    const RunLap *l = trackLaps.last();
    const qint64 t = now();
    return int(l->isComplete ? t - l->timestamp : t - l->lapStartTimestamp);
}

int RunCompetitor::displayLapNum() const
{
    const int st = state();
    if ((st == InPit || st == LeftPit) && !pitLaps.isEmpty())
        return pitLaps.last()->lapNum;
    return countedLaps.isEmpty() ? 0 : countedLaps.last()->lapNum;
}

qint64 RunCompetitor::sessionStart(qint64 runStartTs) const
{
    for (int k = pitLaps.size() - 1; k >= 0; --k) {
        if (pitLaps.at(k)->isPitStop())
            return pitLaps.at(k)->timestamp;
    }
    return runStartTs;
}

qint64 RunCompetitor::sessionTime(qint64 runStartTs, bool archived, int knownState) const
{
    return sessionTimeFrom(sessionStart(runStartTs), archived, knownState, !trackLaps.isEmpty() || !pitLaps.isEmpty(),
                           !allLaps.isEmpty() && allLaps.last()->hasFlag(RunLap::RED));
}

qint64 RunCompetitor::sessionTimeFrom(qint64 start, bool archived, int knownState, bool sessionLaps,
                                      bool newestRed) const
{
    // Before the run's start (a warm-up, a run waiting for its first passing) no session runs.
    if (!sessionLaps || start <= 0)
        return 0;
    qint64 end = 0;
    if (newestRed) {
        end = distanceTimestamp;
        for (int k = pauseLaps.size() - 1; k >= 0; --k) {
            if (pauseLaps.at(k)->lapCommand == RunLine::Red) {
                end = pauseLaps.at(k)->timestamp;
                break;
            }
        }
    } else if (archived || (knownState >= 0 ? knownState : state()) == Finished) {
        end = distanceTimestamp;
    } else {
        end = now();
    }
    // Shown and sent as an int.
    return qBound<qint64>(0, end - start, std::numeric_limits<qint32>::max());
}

// ---------------------------------------------------------------------------------------
// Pilots (their stints are RunStints')

bool RunCompetitor::applyPendingPilotChange(const QJsonObject &change, qint64 runStartTs)
{
    if (state() == InPit) {
        const int before = pilotId;
        RunLap *pit = pitLaps.isEmpty() || !pitLaps.last()->has(RunLap::PITIN) ? nullptr : pitLaps.last();
        const int changingBefore = pit ? pit->changingPilotId : -1;
        setPilotFromChange(change, runStartTs);
        // Noted also when the pit entry shows that pilot already: the change is spent here.
        if (pit) {
            auto it = pitChanges.find(pit->lapId);
            if (it == pitChanges.end())
                pitChanges.insert(pit->lapId, PitChange{changingBefore, before, change});
            else if (it->pending.isEmpty()) {
                it->pilotId = before;
                it->pending = change;
            }
        }
        pendingPilotChange = QJsonObject();
        return true;
    }
    pendingPilotChange = change;
    computePilotIntervals(runStartTs);
    return false;
}

void RunCompetitor::setPilotFromChange(const QJsonObject &change, qint64 runStartTs)
{
    stintsChanged();
    Q_UNUSED(runStartTs);
    const int before = pilotId;
    pilotId = change.value(QStringLiteral("pilotId")).toInt(-1);
    // The new pilot drives from now on, also before the stints are computed again (a journal
    // replay computes them only at its end).
    currentTeamPilotId = pilotId;
    if (state() == InPit && !pitLaps.isEmpty() && pitLaps.last()->changingPilotId != pilotId) {
        RunLap *pit = pitLaps.last();
        if (!pitChanges.contains(pit->lapId))
            pitChanges.insert(pit->lapId, PitChange{pit->changingPilotId, before, QJsonObject()});
        pit->changingPilotId = pilotId;
        markModified(pit);
    }
}

void RunCompetitor::undoPitChange(RunLap *pitIn)
{
    auto it = pitChanges.find(pitIn->lapId);
    if (it == pitChanges.end())
        return;
    const PitChange was = it.value();
    pitChanges.erase(it);
    // The team's current pilot is the change's until the stints are computed again.
    pitChangesUndone.fetch_add(1, std::memory_order_relaxed);
    if (pitIn->changingPilotId != was.changingPilotId) {
        pitIn->changingPilotId = was.changingPilotId;
        markModified(pitIn);
    }
    // An announced change waits for the next pit entry again (unless a newer one replaced it),
    // and the pit exits after this entry left with the pilot before it.
    const int applied = was.pending.isEmpty() ? -1 : was.pending.value(QStringLiteral("pilotId")).toInt(-1);
    if (!was.pending.isEmpty() && pendingPilotChange.isEmpty())
        pendingPilotChange = was.pending;
    // The stint goes on over this entry: the laps after it up to the next pit entry were driven
    // by the pilot who drove into it, as laps fed after the flag would take.
    const int i = indexOfLap(pitIn, allLaps);
    for (int k = i + 1; i >= 0 && k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (!l->isReal())
            continue;
        int p = pitIn->pilotId;
        if (l->has(RunLap::PITOUT)) {
            if (was.pending.isEmpty() || l->pilotId != applied)
                continue;
            p = was.pilotId;
        }
        if (l->pilotId != p) {
            l->pilotId = p;
            markModified(l);
        }
        if (l->has(RunLap::PITIN))
            break;
    }
}

void RunCompetitor::changePilot(const QJsonObject &change, RunLap *fromLap, qint64 runStartTs)
{
    stintsChanged();
    RunLap *lap = fromLap;
    if (!lap) {
        for (int k = allLaps.size() - 1; k >= 0 && !lap; --k) {
            if (allLaps.at(k)->isReal())
                lap = allLaps.at(k);
        }
    }
    if (!lap)
        return;
    const int p = change.value(QStringLiteral("pilotId")).toInt(-1);
    updatedLaps.clear();
    refreshLaps.clear();
    const int i = indexOfLap(lap, allLaps);
    if (i < 0)
        return;
    beginShown();
    for (int k = i; k >= 0; --k) {
        RunLap *l = allLaps.at(k);
        if (!l->isReal())
            continue;
        noteShown(l);
        if (l->has(RunLap::PITIN)) {
            if (k == i) {
                l->pilotId = p;
                markModified(l);
                continue;
            }
            l->changingPilotId = p;
            markModified(l);
            break;
        }
        l->pilotId = p;
        markModified(l);
    }
    const int q = lap->has(RunLap::PITIN) ? lap->changingPilotId : p;
    RunLap *lastPitIn = nullptr;
    for (int k = pitLaps.size() - 1; k >= 0 && !lastPitIn; --k) {
        if (pitLaps.at(k)->has(RunLap::PITIN))
            lastPitIn = pitLaps.at(k);
    }
    for (int k = i + 1; k < allLaps.size(); ++k) {
        RunLap *l = allLaps.at(k);
        if (!l->isReal())
            continue;
        noteShown(l);
        l->pilotId = q;
        markModified(l);
        if (l->has(RunLap::PITIN)) {
            if (l == lastPitIn)
                pilotId = q;
            break;
        }
    }
    // The stints move a pit lap's average: read before the laps are compared.
    computePilotIntervals(runStartTs);
    endShown();
}

void RunCompetitor::reassign(const QJsonObject &o)
{
    stintsChanged();
    updatedLaps.clear();
    refreshLaps.clear();
    const int newId = o.value(QStringLiteral("competitorId")).toInt(competitorId);
    const bool hasCar = o.contains(QStringLiteral("carId"));
    const int newCar = hasCar ? o.value(QStringLiteral("carId")).toInt(-1) : carId;
    // Under another id or kart every lap shows other values (names and numbers are read
    // through them); otherwise only the laps whose pilot or kart changes are listed.
    const bool sameRecord = newId == competitorId && newCar == carId;
    if (sameRecord)
        beginShown();
    pitChanges.clear();
    competitorId = newId;
    pilotId = o.value(QStringLiteral("pilotId")).toInt(-1);
    carId = newCar;
    auto touch = [&](const QList<RunLap *> &list) {
        for (RunLap *l : list) {
            // Flags are nobody's, also for a racer without a transponder (theirs is -1 too).
            if (!l->isReal() || (l->transponderId <= 0 && l->transponderId != transponderId))
                continue;
            noteShown(l);
            l->competitor = this;
            l->pilotId = pilotId;
            l->changingPilotId = -1;
            if (hasCar)
                l->carId = carId;
            // A lap taken out of the run (not only marked deleted) is no longer shown.
            if (l->runIndex >= 0)
                markModified(l);
        }
    };
    touch(allLaps);
    touch(removedLaps);
    touch(pitLaps);
    if (sameRecord)
        endShown();
}
