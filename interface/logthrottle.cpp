#include "logthrottle.h"

bool LogThrottle::pass(const QString &key, qint64 nowMs, int *heldBack)
{
    auto it = m_keys.find(key);
    // A clock set back must not silence a key for as long as it went back.
    if (it != m_keys.end() && nowMs >= it->loggedAt && nowMs - it->loggedAt < m_periodMs) {
        ++it->heldBack;
        return false;
    }
    if (it == m_keys.end()) {
        if (m_keys.size() >= maxKeys)
            m_keys.clear();
        it = m_keys.insert(key, Entry());
    }
    *heldBack = it->heldBack;
    it->loggedAt = nowMs;
    it->heldBack = 0;
    return true;
}
