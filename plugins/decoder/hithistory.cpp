#include "hithistory.h"

#include <algorithm>

void HitHistory::prune(qint64 now)
{
    // Stops at the first younger entry even when older ones follow it: the list is kept
    // by passing time, not by arrival.
    while (!m_entries.empty() && now - m_entries.front().insertedAt >= keepMs)
        m_entries.pop_front();
}

bool HitHistory::checkAndInsert(qint64 passingTime, int transponderId, int lineKey, qint64 now)
{
    prune(now);
    const auto byTime = [](const HitHistoryEntry &e, qint64 t) { return e.passingTime < t; };
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), passingTime, byTime);
    for (auto same = it; same != m_entries.end() && same->passingTime == passingTime; ++same) {
        if (same->transponderId == transponderId && same->lineKey == lineKey)
            return true;
    }
    HitHistoryEntry entry;
    entry.passingTime = passingTime;
    entry.insertedAt = now;
    entry.transponderId = transponderId;
    entry.lineKey = lineKey;
    m_entries.insert(it, entry);
    return false;
}
