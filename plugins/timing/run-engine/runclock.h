#ifndef RUNCLOCK_H
#define RUNCLOCK_H

#include "lapvaneclock.h"

#include <QJsonObject>
#include <QString>

// "Now" for what a run measures as a span (time elapsed and to go, the finish by time,
// session, lap and pit times, pauses): the wall clock's reading when the run opened, carried on
// by the steady clock. A step of the wall clock during the run (set by hand, by a time service)
// moves none of these; the passings keep the decoder's times and the run's start its time of day.
// Not anchored (an archived run, a run not opened yet) it reads the wall clock.
class RunClock
{
public:
    void anchor();
    void clear() { m_anchored = false; m_loggedStep = 0; }
    bool anchored() const { return m_anchored; }
    qint64 now() const;
    // How far the wall clock stands ahead of the run's clock (0 when not anchored).
    qint64 wallAhead() const { return m_anchored ? LapvaneClock::currentMSecsSinceEpoch() - now() : 0; }
    // The anchor kept in the run's journal. A replay in another process of the same boot carries
    // the run's clock on from it; after a reboot, or from a journal without one, the clock is
    // anchored anew at the wall clock's reading.
    void writeTo(QJsonObject &o) const;
    void restoreFrom(const QJsonObject &o);

private:
    bool m_anchored = false;
    qint64 m_wall = 0;
    qint64 m_steady = 0;
    // The wall clock's distance from the run's clock when it was last logged: a step is logged once.
    mutable qint64 m_loggedStep = 0;
};

#endif // RUNCLOCK_H
