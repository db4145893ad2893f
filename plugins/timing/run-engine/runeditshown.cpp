/*
 * Tracks which laps an edit has noted by linking both ways: the lap's shownSlot indexes m_shown,
 * and the entry there points back at the lap. A slot counts only while both agree, so a leftover
 * index cannot match another lap's entry.
 */
#include "runeditshown.h"

bool RunEditShown::LapShown::operator==(const LapShown &o) const
{
    // A field left out here would let a lap that changed only in it drop off the change lists.
    return lap == o.lap && competitor == o.competitor && timestamp == o.timestamp
        && lapStartTimestamp == o.lapStartTimestamp && lapNum == o.lapNum && lapTime == o.lapTime
        && avgLapTime == o.avgLapTime && currentLapNum == o.currentLapNum && intLapType == o.intLapType
        && intLapFlags == o.intLapFlags && isComplete == o.isComplete && forceRestart == o.forceRestart
        && keyOffset == o.keyOffset && sectorsPassed == o.sectorsPassed && pilotId == o.pilotId
        && changingPilotId == o.changingPilotId && carId == o.carId && transponderId == o.transponderId
        && competitorId == o.competitorId && hitCount == o.hitCount && battery == o.battery
        && bestHeads == o.bestHeads && position == o.position && posChange == o.posChange && ranked == o.ranked
        && std::equal(std::begin(sectors), std::end(sectors), std::begin(o.sectors));
}

bool RunEditShown::begin(int updatedCount, int refreshCount)
{
    // Nested calls raise the depth too, so each begin needs its own end.
    if (m_depth++ > 0)
        return false;
    m_updatedFrom = updatedCount;
    m_refreshFrom = refreshCount;
    return !listEveryTouchedLap;
}

bool RunEditShown::wants(const RunLap *lap) const
{
    if (m_depth != 1 || listEveryTouchedLap || !lap || lap->isPit())
        return false;
    // With two entries noted, slot 2 is out of range and the lap is wanted again.
    const int s = lap->shownSlot;
    return !(s >= 0 && s < m_shown.size() && m_shown.at(s).lap == lap);
}

void RunEditShown::note(RunLap *lap, const LapShown &shown)
{
    lap->shownSlot = m_shown.size();
    m_shown.append(shown);
}

void RunEditShown::forget()
{
    // Writes through the noted pointers, so those laps must still exist here.
    for (const LapShown &v : qAsConst(m_shown))
        const_cast<RunLap *>(v.lap)->shownSlot = -1;
    m_shown.clear();
}
