#ifndef LOGTHROTTLE_H
#define LOGTHROTTLE_H

#include <QHash>
#include <QString>

// At most one log line per key (a peer's address) and period: a flood from one host must not
// fill the day's log. Events held back meanwhile are counted and named in the key's next line.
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
    bool pass(const QString &key, qint64 nowMs, int *heldBack);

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
