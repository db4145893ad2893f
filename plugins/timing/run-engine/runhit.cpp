/*
 * Keeps a running count of the RunHit objects in existence and decides whether a passing fits a
 * lane mode.
 */
#include "runhit.h"

namespace {
int liveHits = 0;
}

RunHit::RunHit()
{
    ++liveHits;
}

// Written out so that a copy is counted too; a field left out of this list would take its default
// in the copy.
RunHit::RunHit(const RunHit &other)
    : hitId(other.hitId), dbId(other.dbId), competitorId(other.competitorId), lapIds(other.lapIds),
      storedLapIds(other.storedLapIds),
      rejected(other.rejected), timestamp(other.timestamp), transponderId(other.transponderId),
      laneId(other.laneId), batteryVoltage(other.batteryVoltage), flagState(other.flagState),
      dbUpdateQueued(other.dbUpdateQueued), isNew(other.isNew), manual(other.manual)
{
    ++liveHits;
}

RunHit::~RunHit()
{
    --liveHits;
}

int RunHit::liveCount()
{
    return liveHits;
}

bool RunHit::matchesLaneMode(int mode) const
{
    // Flag pseudo-passings have negative lane ids.
    if (laneId < 0 || (flagState & (HitFlag::Warmup | HitFlag::Red)))
        return false;
    switch (mode) {
    case 0: return true;
    case 1: return laneId != RunLine::PitIn && laneId != RunLine::PitOut;
    case 2: return laneId == RunLine::SF;
    case 3: return laneId != RunLine::PitIn;
    case 4: return laneId == RunLine::PitOut;
    default: return false;
    }
}
