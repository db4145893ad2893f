#ifndef LAPVANECLOCK_H
#define LAPVANECLOCK_H

#include <QDateTime>
#include <QString>

// "Now" for the whole system. Runs, timers and daily files ask this clock, never the
// system directly, so tests can pin or shift time.
namespace LapvaneClock {

qint64 currentMSecsSinceEpoch();
QDateTime currentDateTime();     // local time
QDateTime currentDateTimeUtc();

// A clock that only runs forward (milliseconds since the machine booted, suspends counted):
// a step of the wall clock leaves it alone, and every process of one boot reads the same.
qint64 steadyMSecs();
// Names the boot steadyMSecs counts from (empty when the system does not tell).
QString bootId();

// Test hooks: a fixed instant (the clock stands still) or an offset added to the real time;
// both move the steady clock with the wall clock, as time passing does.
void setFixed(qint64 msecsSinceEpoch);
void setOffset(qint64 msecs);
void advance(qint64 msecs);      // moves a fixed clock on, or grows the offset
// Steps the wall clock alone, as a clock set by hand or by a time service does.
void stepWall(qint64 msecs);
void reset();

} // namespace LapvaneClock

#endif // LAPVANECLOCK_H
