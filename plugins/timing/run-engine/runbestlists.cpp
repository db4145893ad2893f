/*
 * Keeps each best list and the set of laps it holds in step: insert and take change both, and the
 * set answers membership without a scan. The two also report the head that changed, so the caller
 * can list that lap again.
 */
#include "runbestlists.h"

int RunBestLists::listedIn(const RunLap *lap) const
{
    int n = 0;
    for (const auto &set : m_members)
        n += set.contains(lap) ? 1 : 0;
    return n;
}

bool RunBestLists::inAny(const RunLap *lap) const
{
    for (const QSet<const RunLap *> &set : m_members) {
        if (set.contains(lap))
            return true;
    }
    return false;
}

RunLap *RunBestLists::insert(RunLap *lap, int time, int k)
{
    BestList &list = listRef(k);
    members(k).insert(lap);
    // At an equal time the lap driven first goes first, as fed in time (a lap restored, or
    // made by a late passing, comes in after later laps of its time).
    RunLap *const head = list.first();
    // True for a lap that stays ahead of the new one. At equal times of 41250, a lap stamped 1000
    // stays ahead of one stamped 2000.
    const bool first = list.insertOrdered(lap, [lap, time, k](const RunLap *m) {
        const int t = k < 0 ? m->lapTime : sectorTime(m, k);
        return t < time || (t == time && m->timestamp <= lap->timestamp);
    });
    return first ? head : nullptr;
}

// The set is asked first, so a lap not listed costs no search. newHead stays null when the list
// becomes empty.
bool RunBestLists::take(int k, RunLap *lap, RunLap *&newHead)
{
    newHead = nullptr;
    if (!members(k).remove(lap))
        return false;
    BestList &list = listRef(k);
    const int idx = list.indexOf(lap);
    Q_ASSERT(idx >= 0);
    if (idx < 0)
        return false;
    list.removeAt(idx);
    if (idx == 0 && !list.isEmpty())
        newHead = list.first();
    return true;
}

void RunBestLists::clear()
{
    m_laps.clear();
    for (auto &list : m_sectors)
        list.clear();
    for (auto &set : m_members)
        set.clear();
}

bool RunBestLists::membersMatchLists() const
{
    for (int k = -1; k < RunLap::MaxSectors; ++k) {
        const BestList &l = list(k);
        const QSet<const RunLap *> &set = members(k);
        if (l.size() != set.size())
            return false;
        for (const RunLap *lap : l) {
            if (!set.contains(lap))
                return false;
        }
    }
    return true;
}
