#ifndef RUNKARTSWITCHES_H
#define RUNKARTSWITCHES_H

#include "runhit.h"

#include <QMap>

// The karts a competitor switched away from or took over, each with the newest passing held at
// the switch. A passing of such a kart up to that time reaching the run later was driven before
// the switch: it belongs in that kart's laps, as fed in time (a kart left: this racer's, whoever
// holds the kart now). The competitor edits that switch karts write it and lap building only
// asks it where a passing belongs, so it is kept apart from both; the store keeps it with the
// run.
class RunKartSwitches
{
public:
    bool isEmpty() const { return m_until.isEmpty(); }
    bool contains(int transponderId) const { return m_until.contains(transponderId); }
    // The newest passing held at the kart's switch (-1: no switch of it).
    qint64 until(int transponderId) const { return m_until.value(transponderId, -1); }
    // A switch of the kart with passings up to ts held: a later switch only moves it on.
    void reach(int transponderId, qint64 ts) { m_until[transponderId] = qMax(m_until.value(transponderId, 0), ts); }
    // As a stored run kept it.
    void restore(int transponderId, qint64 ts) { m_until.insert(transponderId, ts); }
    // Another competitor's switches, now this one's too.
    void merge(const RunKartSwitches &other)
    {
        for (auto it = other.m_until.cbegin(); it != other.m_until.cend(); ++it)
            reach(it.key(), it.value());
    }
    // By transponder, for the store.
    const QMap<int, qint64> &all() const { return m_until; }

    // Two passings of two karts driven before the switch between them (one the racer's, one
    // taken over then, or the kart it left and the one it took): two competitors' then, so
    // neither repeats the other. Past the earlier switch of two the racer drove both.
    bool apart(const RunHit *a, const RunHit *b) const
    {
        if (m_until.isEmpty() || a->transponderId == b->transponderId)
            return false;
        const qint64 ua = until(a->transponderId);
        const qint64 ub = until(b->transponderId);
        if (ua < 0 && ub < 0)
            return false;
        const qint64 at = ua >= 0 && ub >= 0 ? qMin(ua, ub) : qMax(ua, ub);
        return a->timestamp <= at && b->timestamp <= at;
    }

private:
    QMap<int, qint64> m_until;
};

#endif // RUNKARTSWITCHES_H
