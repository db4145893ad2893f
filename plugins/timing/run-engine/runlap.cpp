/*
 * Keeps a lap's passings in time order and works out from them its time, completeness and sectors.
 * addPassing ends in evaluate, which goes through the whole list again; takeOpeningFrom and absorb
 * add through it. Neighbouring laps can hold the same finish passing, as the end of one and the
 * start of the next. The results make up the position key, by which positionAtLap finds the lap's
 * place among its competitor's positions.
 */
#include "runlap.h"

#include "runcompetitor.h"

namespace {
int liveLaps = 0;

// Where each sector line's passing goes among a lap's sector entries.
int sectorIndexOf(int line)
{
    switch (line) {
    case RunLine::S1: return 0;
    case RunLine::S2: return 1;
    case RunLine::S3: return 2;
    case RunLine::S4: return 3;
    default: return 0;
    }
}
} // namespace

RunLap::RunLap()
{
    ++liveLaps;
}

RunLap::~RunLap()
{
    --liveLaps;
}

int RunLap::liveCount()
{
    return liveLaps;
}

int RunLap::positionKey() const
{
    // With keyOffset 0, a complete lap 5 has key 5000 and an open lap 5 with two sectors passed
    // has 4002, just past the end of lap 4.
    if (isComplete)
        return lapNum * 1000 + keyOffset;
    return (lapNum - 1) * 1000 + keyOffset + sectorsPassed;
}

bool RunLap::addPassing(RunHit *hit)
{
    if (!hit || hits.contains(hit))
        return false;
    int at = hits.size();
    // An equal timestamp does not move it further, so it goes after those already held.
    while (at > 0 && hits.at(at - 1)->timestamp > hit->timestamp)
        --at;
    hits.insert(at, hit);
    // The kart that ends the lap (an opening passing handed over by an edit may be another's).
    transponderId = hits.last()->transponderId;
    evaluate(hit);
    return true;
}

void RunLap::evaluate(RunHit *justAdded)
{
    lapTime = 0;
    isComplete = 0;
    if (hits.isEmpty())
        return;
    const RunHit *first = hits.first();
    const RunHit *last = hits.last();
    // A lone finish passing is both first and last: the lap is then complete with time 0.
    if (first->laneId == RunLine::SF && last->laneId == RunLine::SF)
        lapTime = int(last->timestamp - first->timestamp);
    if (last->laneId == RunLine::SF)
        isComplete = 1;
    timestamp = last->timestamp;
    lapStartTimestamp = first->timestamp;
    if (lapNum < 1)
        lapTime = 0;

    // A pit lap shows no sectors, and its competitor's settings, not the finish line, decide
    // whether it is complete.
    if (isPit()) {
        sectorsPassed = 0;
        maxSector = 0;
        const bool asLap = competitor
            && ((has(PITIN) && competitor->pitInAsLap) || (has(PITOUT) && competitor->pitOutAsLap));
        isComplete = asLap ? 1 : 0;
        return;
    }

    sectorsPassed = 0;
    maxSector = 0;
    for (auto &e : sectorEntries)
        e = RunSectorEntry();
    bool holdsFinish = false;
    for (int i = 0; i < hits.size(); ++i) {
        const RunHit *h = hits.at(i);
        if (h->laneId < 0)
            break;
        const RunHit *prev = i > 0 ? hits.at(i - 1) : nullptr;
        if (RunLine::isSector(h->laneId)) {
            const int k = sectorIndexOf(h->laneId);
            // The first passing of a sector line stands; a repeat is skipped, yet the next passing
            // is timed from it.
            if (sectorEntries[k].passTimestamp != 0)
                continue;
            const int t = prev ? int(h->timestamp - prev->timestamp) : 0;
            sectorEntries[k].passTimestamp = h->timestamp;
            sectorEntries[k].line = h->laneId;
            sectorEntries[k].time = t;
            // In reverse with three sectors, S2 (k = 1) comes first: 3 - 2 - 1 = 0.
            const int s = isReversed ? sectorsCount - 2 - k : k;
            maxSector = qMax(maxSector, s + 1);
            // A missed sector counts as passed: S2 alone gives 2, leaving S1 with time 0.
            sectorsPassed = qMax(sectorsPassed, maxSector);
            sectorsCount = qMax(sectorsCount, maxSector + 1);
            if (h == justAdded) {
                lastSectorName = QStringLiteral("S%1").arg(s + 1);
                lastSectorTime = t;
            }
        } else if (h->laneId == RunLine::SF) {
            holdsFinish = true;
            // Only the lap's end closes its last sector. A passing of the line inside the lap
            // (another kart's, of laps taken over) closing one too would raise the lap's count,
            // and the lap evaluated again would close one more.
            const bool lapEnd = i + 1 == hits.size() || hits.at(i + 1)->laneId < 0;
            if (prev && RunLine::isSector(prev->laneId) && lapEnd) {
                sectorsPassed += 1;
                // With three sectors and S2 missed, S1 and the finish make 2, raised to 3 so that
                // the finish fills the last entry.
                if (sectorsPassed < sectorsCount)
                    sectorsPassed = sectorsCount;
                if (sectorsCount < sectorsPassed)
                    sectorsCount = sectorsPassed;
                const int idx = qBound(0, sectorsPassed - 1, MaxSectors - 1);
                const int t = int(h->timestamp - prev->timestamp);
                sectorEntries[idx].passTimestamp = h->timestamp;
                sectorEntries[idx].line = sectorsPassed;
                sectorEntries[idx].time = t;
                if (h == justAdded) {
                    lastSectorName = QStringLiteral("S%1").arg(sectorsPassed);
                    lastSectorTime = t;
                }
            }
        }
    }

    if ((lapNum == 0 || lapNum == 1) && sectorsPassed > 0) {
        int pairs = 0;
        int inverted = 0;
        const int n = qMin(sectorsPassed, int(MaxSectors));
        for (int a = 0; a < n; ++a) {
            if (!sectorEntries[a].passTimestamp)
                continue;
            for (int b = a + 1; b < n; ++b) {
                if (!sectorEntries[b].passTimestamp)
                    continue;
                ++pairs;
                if (sectorEntries[b].passTimestamp < sectorEntries[a].passTimestamp)
                    ++inverted;
            }
        }
        // Opened at the finish, S2 at 10 s and S1 at 20 s make one pair, inverted: 1 > 0, so the
        // lap is reversed.
        if (holdsFinish && pairs > 0 && inverted > pairs / 2) {
            if (!isReversed && !lastSectorName.isEmpty()) {
                bool ok = false;
                const int shown = lastSectorName.mid(1).toInt(&ok);
                // S1 in that example was named in forward order and becomes S2 (3 - 1). The sector
                // that ends at the finish is last either way and keeps its name.
                if (ok && shown != sectorsCount)
                    lastSectorName = QStringLiteral("S%1").arg(sectorsCount - shown);
            }
            isReversed = 1;
        }
    }
}

int RunLap::sumSectors() const
{
    if (isPit())
        return 0;
    if (sectorsPassed == 0)
        return lapTime;
    int sum = 0;
    // A missed sector adds 0; the next one was timed from the passing before it and covers both.
    for (int i = 0; i < qMin(sectorsPassed, int(MaxSectors)); ++i)
        sum += sectorEntries[i].time;
    return sum;
}

// Does not evaluate the lap: its time and start stay as they were until a caller does.
void RunLap::dropOpeningPassing()
{
    if (hits.size() > 1 && hits.first()->laneId == RunLine::SF)
        hits.removeFirst();
}

void RunLap::takeOpeningFrom(RunLap *previous)
{
    if (!previous || previous->hits.isEmpty())
        return;
    // It has its opening already. A single finish passing may be the lap's end, so that lap still
    // takes one.
    if (hits.size() >= 2 && hits.first()->laneId == RunLine::SF)
        return;
    if (previous->hits.last()->laneId == RunLine::SF)
        addPassing(previous->hits.last());
}

void RunLap::absorb(RunLap *other)
{
    if (!other || other->hits.isEmpty())
        return;
    // The other lap keeps its passings here; its opening one is now shared by both.
    if (other->hits.first()->laneId == RunLine::SF && other->hits.size() > 1) {
        addPassing(other->hits.first());
        return;
    }
    const QList<RunHit *> moving = other->hits;
    other->hits.clear();
    for (RunHit *h : moving)
        addPassing(h);
    // With no passings left, its time and completeness go to 0 and its other values stay.
    other->evaluate(nullptr);
}

void RunLap::setCumulativeTime(int base)
{
    // As a track lap applied counts it: an invalid lap (past the finish) adds no time either.
    if (isReal() && !has(DELETED) && !has(INVALID) && !has(PITIN) && !has(PITOUT) && !hasFlag(WARMUP) && !hasFlag(RED))
        cumulativeTime = base + lapTime;
    else
        cumulativeTime = base;
}

int RunLap::positionAtLap() const
{
    if (isPit() || !competitor)
        return 0;
    // Asked for every lap the lap pass walks: a look-up in a map of thousands of entries.
    const int key = positionKey();
    // A remembered 0 (no such key) counts as an answer too, since the stamp and key decide.
    if (posMemoStamp == competitor->positionsStamp && posMemoKey == key && competitor->keepWork)
        return posMemo;
    auto it = competitor->findPosition(key);
    posMemo = it == competitor->positions.constEnd() ? 0 : it->pos;
    posMemoKey = key;
    posMemoStamp = competitor->positionsStamp;
    return posMemo;
}

QString RunLap::name() const
{
    return competitor ? competitor->name(pilotId) : QString();
}

QString RunLap::pilotName() const
{
    return competitor ? competitor->pilotName(pilotId) : QString();
}

QString RunLap::num() const
{
    return competitor ? competitor->num(carId) : QString();
}

QString RunLap::carModel() const
{
    return competitor ? competitor->carModel(carId) : QString();
}

int RunLap::clientId() const
{
    return competitor ? competitor->clientId(pilotId) : -1;
}

bool RunLap::matchesLaneMode(int mode) const
{
    // Judged by the opening passing; a lap without passings fits no mode, not even 0.
    return !hits.isEmpty() && hits.first()->matchesLaneMode(mode);
}
