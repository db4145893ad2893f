#ifndef LOGTHROTTLE_H
#define LOGTHROTTLE_H

#include <QHash>
#include <QString>

// At most one log line per key (a peer's address) and period: a flood from one host must not
// fill the day's log. Events held back meanwhile are counted and named in the key's next line.
// Header-only: the listeners' library uses it as well as the plug-ins.
class LogThrottle
{
public:
    static constexpr qint64 defaultPeriodMs = 60000;
    // Keys are forgotten (their counts with them) past this many, so a flood from many
    // addresses cannot grow the table without end.
    static constexpr int maxKeys = 4096;

    explicit LogThrottle(qint64 periodMs = defaultPeriodMs) : m_periodMs(periodMs) {}

    // True when a line for key may be written at nowMs; heldBack then gets the number of the
    // key's events not written since its last line. False: the event is counted instead.
    bool pass(const QString &key, qint64 nowMs, int *heldBack)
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

private:
    struct Entry
    {
        qint64 loggedAt = 0;
        int heldBack = 0;
    };
    qint64 m_periodMs;
    QHash<QString, Entry> m_keys;
};

#endif // LOGTHROTTLE_H
