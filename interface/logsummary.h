#ifndef LOGSUMMARY_H
#define LOGSUMMARY_H

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

// At most one log line per kind of event (wrong codes, refused connections, ...) and period,
// whatever the number of addresses: a flood from thousands of hosts then adds a line a minute,
// not one per host. The first event is written at once; those that come within the period
// after a line are counted, and the next line says how many there were and from where.
// Header-only: the listeners' library uses it as well as the plug-ins.
class LogSummary
{
public:
    static constexpr qint64 defaultPeriodMs = 60000;
    static constexpr int namedAddresses = 3;
    // Addresses counted past this many are not told apart any more (the count says "at least").
    static constexpr int maxAddresses = 4096;

    // What one line tells: the events since the last line, this one included.
    struct Line
    {
        int events = 0;
        int addresses = 0;
        QStringList someAddresses;
        // "3 from 2 addresses (10.0.0.5, 10.0.0.6)", or "1 from 10.0.0.5".
        QString text() const
        {
            QString list = someAddresses.join(QStringLiteral(", "));
            if (addresses > someAddresses.size())
                list += QStringLiteral(", …");
            if (addresses <= 1)
                return QStringLiteral("%1 from %2").arg(events).arg(list.isEmpty() ? QStringLiteral("an unknown address") : list);
            return QStringLiteral("%1 from %2 addresses (%3)").arg(events).arg(addresses).arg(list);
        }
    };

    explicit LogSummary(qint64 periodMs = defaultPeriodMs) : m_periodMs(periodMs) {}

    // An event from address at nowMs. True when a line is to be written now; line then holds
    // this event with those held back since the last line. False: the event is counted.
    bool pass(const QString &address, qint64 nowMs, Line *line)
    {
        ++m_events;
        if (m_addresses.size() < maxAddresses)
            m_addresses.insert(address);
        // A clock set back must not silence the kind for as long as it went back.
        if (m_written && nowMs >= m_loggedAt && nowMs - m_loggedAt < m_periodMs)
            return false;
        line->events = m_events;
        line->addresses = m_addresses.size();
        QStringList all(m_addresses.cbegin(), m_addresses.cend());
        all.removeAll(QString());
        std::sort(all.begin(), all.end());
        line->someAddresses = all.mid(0, namedAddresses);
        m_written = true;
        m_loggedAt = nowMs;
        m_events = 0;
        m_addresses.clear();
        return true;
    }

private:
    qint64 m_periodMs;
    bool m_written = false;
    qint64 m_loggedAt = 0;
    int m_events = 0;
    QSet<QString> m_addresses;
};

#endif // LOGSUMMARY_H
