#include "hithistory.h"

#include <cstdlib>

bool HitHistory::accept(qint32 transponderId, qint64 timestamp, qint32 laneId)
{
    for (int i = m_items.size() - 1; i >= 0; --i) {
        const HitHistoryItem &item = m_items.at(i);
        if (item.timestamp + RepeatWindowMs < timestamp)
            break;
        if (item.transponderId == transponderId && item.laneId == laneId
            && std::llabs(timestamp - item.timestamp) < RepeatWindowMs)
            return false;
    }

    int pos = m_items.size();
    while (pos > 0 && m_items.at(pos - 1).timestamp > timestamp)
        --pos;
    m_items.insert(pos, HitHistoryItem{transponderId, timestamp, laneId});

    // Pruned against the newest passing, not the PC clock: the decoder's clock may run
    // behind the PC by any amount and the repeats must still be caught.
    const qint64 newest = m_items.constLast().timestamp;
    while (!m_items.isEmpty() && m_items.constFirst().timestamp <= newest - KeepMs)
        m_items.removeFirst();
    return true;
}
