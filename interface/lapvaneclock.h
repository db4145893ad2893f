#ifndef LAPVANECLOCK_H
#define LAPVANECLOCK_H

#include <QDateTime>

// "Now" for the whole system. Runs, timers and daily files ask this clock, never the
// system directly, so tests can pin or shift time.
namespace LapvaneClock {

qint64 currentMSecsSinceEpoch();
QDateTime currentDateTime();     // local time
QDateTime currentDateTimeUtc();

// Test hooks: a fixed instant (the clock stands still) or an offset added to the real time.
void setFixed(qint64 msecsSinceEpoch);
void setOffset(qint64 msecs);
void advance(qint64 msecs);      // moves a fixed clock on, or grows the offset
void reset();

} // namespace LapvaneClock

#endif // LAPVANECLOCK_H
