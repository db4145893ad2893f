#include "loginthrottle.h"

#include <algorithm>

bool LoginThrottle::forgotten(const Entry &e, qint64 nowMs)
{
    return nowMs - e.lastFailureAt >= forgetAfterMs;
}

int LoginThrottle::failures(const QString &address, qint64 nowMs) const
{
    const auto it = m_addresses.constFind(address);
    return it == m_addresses.constEnd() || forgotten(*it, nowMs) ? 0 : it->failures;
}

qint64 LoginThrottle::waitMs(const QString &address, qint64 nowMs) const
{
    if (failures(address, nowMs) < freeFailures)
        return 0;
    const Entry &e = *m_addresses.constFind(address);
    // A clock set back is not allowed to lock an address out for longer than the longest wait.
    const qint64 own = std::min(e.nextTryAt - nowMs, maxDelayMs);
    const qint64 shared = std::min(m_sharedNextTryAt - nowMs, sharedIntervalMs);
    return std::max<qint64>({own, shared, 0});
}

void LoginThrottle::failed(const QString &address, qint64 nowMs)
{
    auto it = m_addresses.find(address);
    if (it == m_addresses.end()) {
        makeRoom(nowMs);
        it = m_addresses.insert(address, Entry());
    } else if (forgotten(*it, nowMs)) {
        *it = Entry();
    }
    const bool slowed = it->failures >= freeFailures;
    ++it->failures;
    it->lastFailureAt = nowMs;
    if (it->failures >= freeFailures) {
        const int doublings = std::min(it->failures - freeFailures, 30);
        it->nextTryAt = nowMs + std::min(firstDelayMs << doublings, maxDelayMs);
    }
    if (slowed)
        m_sharedNextTryAt = nowMs + sharedIntervalMs;
}

void LoginThrottle::makeRoom(qint64 nowMs)
{
    if (m_addresses.size() < maxAddresses)
        return;
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        if (forgotten(*it, nowMs))
            it = m_addresses.erase(it);
        else
            ++it;
    }
    // Still full: the address whose last failure is oldest goes.
    if (m_addresses.size() >= maxAddresses) {
        auto oldest = std::min_element(m_addresses.begin(), m_addresses.end(),
                                       [](const Entry &a, const Entry &b) { return a.lastFailureAt < b.lastFailureAt; });
        m_addresses.erase(oldest);
    }
}
