#ifndef HITHISTORY_H
#define HITHISTORY_H

#include <QtGlobal>

#include <deque>

struct HitHistoryEntry
{
    qint64 passingTime = 0;
    qint64 insertedAt = 0;
    int transponderId = 0;
    int lineKey = 0;
};

// Passings seen in the last two hours, ordered by passing time. Passings arrive almost in
// time order, so inserts land near the back and pruning only touches the front: the cost
// per passing stays flat however long the history grows.
class HitHistory
{
public:
    static constexpr qint64 keepMs = 7200000;

    // True when the passing was seen before; otherwise records it and returns false.
    bool checkAndInsert(qint64 passingTime, int transponderId, int lineKey, qint64 now);

    int size() const { return int(m_entries.size()); }
    const HitHistoryEntry &at(int i) const { return m_entries[size_t(i)]; }
    void clear() { m_entries.clear(); }

private:
    void prune(qint64 now);

    std::deque<HitHistoryEntry> m_entries;
};

#endif // HITHISTORY_H
