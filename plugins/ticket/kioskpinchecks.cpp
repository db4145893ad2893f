/*
 * Keeps the latest check time per pair of address and uuid; the caller supplies the time, and old
 * entries go only when room is needed.
 */
#include "kioskpinchecks.h"

#include <algorithm>

namespace {

bool fresh(qint64 checkedAt, qint64 nowMs)
{
    // A check at 1000 holds up to 300999 and is stale at 301000.
    return nowMs >= checkedAt && nowMs - checkedAt < KioskPinChecks::validMs;
}

} // namespace

void KioskPinChecks::checked(const QString &address, const QString &uuid, qint64 nowMs)
{
    if (uuid.isEmpty())
        return;
    const Key key(address, uuid);
    if (!m_checks.contains(key) && m_checks.size() >= maxChecks) {
        for (auto it = m_checks.begin(); it != m_checks.end();) {
            if (fresh(*it, nowMs))
                ++it;
            else
                it = m_checks.erase(it);
        }
        // Reached when the sweep freed nothing: the smallest time is the oldest check.
        if (m_checks.size() >= maxChecks)
            m_checks.erase(std::min_element(m_checks.begin(), m_checks.end()));
    }
    m_checks.insert(key, nowMs);
}

bool KioskPinChecks::recentlyChecked(const QString &address, const QString &uuid, qint64 nowMs) const
{
    if (uuid.isEmpty())
        return false;
    const auto it = m_checks.constFind(Key(address, uuid));
    return it != m_checks.constEnd() && fresh(*it, nowMs);
}
