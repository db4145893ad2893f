#ifndef RUNFINISHWALK_H
#define RUNFINISHWALK_H

#include "runlap.h"

// Which of a kart's laps past the finish flag still count. After the finish the kart's next lap
// to end counts and the laps ending after it are invalid; a pit entry or exit not counted as a
// lap is invalid only after another of its kind or a lap. The rule reads nothing but the laps'
// kinds and whether pit laps count as laps, so it is kept apart from the lap lists that apply
// its answer: a walk goes over the laps past the finish by their ends and remembers what it met.
class RunFinishWalk
{
public:
    // What kind of lap a single lap past the finish is checked as.
    enum Rule { TrackRule, PitOutRule, PitInRule };

    RunFinishWalk(bool pitInAsLap, bool pitOutAsLap) : m_pitInAsLap(pitInAsLap), m_pitOutAsLap(pitOutAsLap) {}

    // Whether l, ending after the finish and before a lap checked by rule, keeps that lap from
    // counting.
    bool blocks(const RunLap *l, Rule rule) const
    {
        if (!l->isReal())
            return false;
        if (l->has(RunLap::INVALID))
            return true;
        const bool pitIn = l->has(RunLap::PITIN);
        const bool pitOut = l->has(RunLap::PITOUT);
        switch (rule) {
        case TrackRule:
            return (pitOut && m_pitOutAsLap) || (pitIn && m_pitInAsLap) || (!pitIn && !pitOut);
        case PitOutRule:
            return m_pitOutAsLap ? true : (pitOut || (!pitIn && !pitOut));
        case PitInRule:
            return m_pitInAsLap ? true : (pitIn || (!pitIn && !pitOut));
        }
        return false;
    }

    // The next lap of the walk (a real, not deleted one): whether the laps met before it leave
    // it invalid.
    bool blocked(const RunLap *l)
    {
        const bool pitIn = l->has(RunLap::PITIN);
        const bool pitOut = l->has(RunLap::PITOUT);
        bool blocked = m_invalid;
        if (!pitIn && !pitOut)
            blocked = blocked || m_track || (m_pitOut && m_pitOutAsLap) || (m_pitIn && m_pitInAsLap);
        else if (pitOut)
            blocked = blocked || (m_pitOutAsLap ? (m_track || m_pitIn || m_pitOut) : (m_pitOut || m_track));
        else
            blocked = blocked || (m_pitInAsLap ? (m_track || m_pitIn || m_pitOut) : (m_pitIn || m_track));
        m_invalid = m_invalid || blocked;
        if (pitIn)
            m_pitIn = true;
        else if (pitOut)
            m_pitOut = true;
        else
            m_track = true;
        return blocked;
    }

private:
    bool m_pitInAsLap, m_pitOutAsLap;
    // What the walk has met so far.
    bool m_track = false, m_pitIn = false, m_pitOut = false, m_invalid = false;
};

#endif // RUNFINISHWALK_H
