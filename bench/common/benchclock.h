#ifndef BENCHCLOCK_H
#define BENCHCLOCK_H

#include <QFile>
#include <QString>

#include <time.h>

// What a benchmark prints beside its figures: the calling thread's CPU time (it does not grow
// when other processes load the machine) and the load average the figures were taken at.
namespace BenchClock {

inline double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace BenchClock

#endif // BENCHCLOCK_H
