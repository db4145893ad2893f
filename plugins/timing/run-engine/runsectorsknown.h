#ifndef RUNSECTORSKNOWN_H
#define RUNSECTORSKNOWN_H

#include "runlap.h"

#include <QtGlobal>

// When a kart came to know each sector count: the time of its passing after which it knew it
// (0: from the start). The run learns how many sectors the track has from the lines passed,
// and a lap counts the sectors known when it ends, as fed in time; a lap cut short or made by a
// passing reaching the run late asks what was known at its own end. Kept apart from the laps
// because it is the one piece of lap building that remembers the past of a count the run sets;
// the count itself (the competitor's sectorsCount) is handed in.
class RunSectorsKnown
{
public:
    static constexpr int Last = RunLap::MaxSectors + 1;

    // The count known before a passing at ts (as fed in time), at least own.
    int before(qint64 ts, int own, int count) const
    {
        int n = own;
        for (int k = own + 1; k <= qMin(count, Last); ++k) {
            if (m_at[k] < ts)
                n = k;
        }
        return n;
    }
    // Every count up to count was known before ts.
    bool allBefore(qint64 ts, int count) const { return m_at[qMin(count, Last)] < ts; }
    // The count rose from before to count with the passing at ts.
    void rose(int before, qint64 ts, int count)
    {
        for (int k = qMax(0, before + 1); k <= qMin(count, Last); ++k)
            m_at[k] = ts;
    }
    // Counts 1..k (up to count) known from ts on at the latest.
    void knownBy(int k, qint64 ts, int count)
    {
        for (int j = 1; j <= qMin(k, count); ++j)
            m_at[j] = qMin(m_at[j], ts);
    }

private:
    qint64 m_at[Last + 1] = {};
};

#endif // RUNSECTORSKNOWN_H
