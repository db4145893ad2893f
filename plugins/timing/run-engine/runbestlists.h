#ifndef RUNBESTLISTS_H
#define RUNBESTLISTS_H

#include "bestlist.h"
#include "runlap.h"

#include <QList>
#include <QSet>

#include <algorithm>

// One competitor's best lists: its laps by lap time and, per sector, by that sector's time,
// and which laps each list holds. They are apart from the competitor because their order (an
// equal time goes to the lap driven first) and the membership kept beside each list are rules
// of their own; lap building and the edits only say when a lap goes in or out, and are told
// which lap became or stopped being a head, which they list in their laps update. Index k
// names a sector's list, -1 the laps'.
class RunBestLists
{
public:
    const BestList &laps() const { return m_laps; }
    const BestList &sector(int k) const { return m_sectors[k]; }
    const BestList &list(int k) const { return k < 0 ? m_laps : m_sectors[k]; }
    bool holds(int k, const RunLap *lap) const { return members(k).contains(lap); }
    // How many of the lists hold the lap.
    int listedIn(const RunLap *lap) const;
    bool inAny(const RunLap *lap) const;

    static int sectorTime(const RunLap *lap, int k)
    {
        return (k >= 0 && k < RunLap::MaxSectors) ? lap->sectorEntries[k].time : 0;
    }

    // Puts the lap in at its time. Returns the head it moves down (null: none).
    RunLap *insert(RunLap *lap, int time, int k);
    // Takes the lap out of list k: false when it was not there. newHead: the lap now first
    // when the lap taken out was first, else null.
    bool take(int k, RunLap *lap, RunLap *&newHead);
    void clear();
    bool membersMatchLists() const;

    // Every list sorted again by the times its laps have now; moved(lap) for each lap whose
    // place changed, in list order (the laps first, then the sectors).
    template<typename F>
    void resort(F moved)
    {
        resortList(m_laps, -1, moved);
        for (int k = 0; k < RunLap::MaxSectors; ++k)
            resortList(m_sectors[k], k, moved);
    }

private:
    template<typename F>
    static void resortList(BestList &best, int k, F &moved)
    {
        const QList<RunLap *> before = best.toList();
        QList<RunLap *> list = before;
        std::stable_sort(list.begin(), list.end(), [k](const RunLap *a, const RunLap *b) {
            const int ta = k < 0 ? a->lapTime : sectorTime(a, k);
            const int tb = k < 0 ? b->lapTime : sectorTime(b, k);
            return ta < tb || (ta == tb && a->timestamp < b->timestamp);
        });
        for (int i = 0; i < list.size(); ++i) {
            if (before.at(i) != list.at(i))
                moved(list.at(i));
        }
        best = list;
    }
    BestList &listRef(int k) { return k < 0 ? m_laps : m_sectors[k]; }
    QSet<const RunLap *> &members(int k) { return m_members[k < 0 ? int(RunLap::MaxSectors) : k]; }
    const QSet<const RunLap *> &members(int k) const { return m_members[k < 0 ? int(RunLap::MaxSectors) : k]; }

    BestList m_laps;
    BestList m_sectors[RunLap::MaxSectors];
    // Which laps each list holds (index MaxSectors: the laps'), so membership is a look-up
    // rather than a scan of lists that grow with the run.
    QSet<const RunLap *> m_members[RunLap::MaxSectors + 1];
};

#endif // RUNBESTLISTS_H
