#include "lapvaneclock.h"

#include <QFile>

#include <atomic>
#include <ctime>

namespace {
std::atomic<bool> fixedSet{false};
std::atomic<qint64> fixedValue{0};
std::atomic<qint64> fixedSteady{0};
std::atomic<qint64> offsetValue{0};
// What the test hooks moved the steady clock by (real time).
std::atomic<qint64> steadyShift{0};
std::atomic<qint64> wallStep{0};

qint64 realSteady()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The wall clock before a step.
qint64 unstepped()
{
    if (fixedSet.load(std::memory_order_relaxed))
        return fixedValue.load(std::memory_order_relaxed);
    return QDateTime::currentMSecsSinceEpoch() + offsetValue.load(std::memory_order_relaxed);
}
} // namespace

namespace LapvaneClock {

qint64 currentMSecsSinceEpoch()
{
    return unstepped() + wallStep.load(std::memory_order_relaxed);
}

QDateTime currentDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch());
}

QDateTime currentDateTimeUtc()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch(), Qt::UTC);
}

qint64 steadyMSecs()
{
    if (fixedSet.load(std::memory_order_relaxed))
        return fixedSteady.load(std::memory_order_relaxed);
    return realSteady() + steadyShift.load(std::memory_order_relaxed);
}

QString bootId()
{
    static const QString id = [] {
        QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
    }();
    return id;
}

// The hooks but stepWall are time passing: the steady clock moves as far as the wall clock.
void setFixed(qint64 msecsSinceEpoch)
{
    fixedSteady = steadyMSecs() + (msecsSinceEpoch - unstepped());
    fixedValue = msecsSinceEpoch;
    fixedSet = true;
}

void setOffset(qint64 msecs)
{
    const qint64 moved = QDateTime::currentMSecsSinceEpoch() + msecs - unstepped();
    steadyShift = steadyMSecs() + moved - realSteady();
    offsetValue = msecs;
    fixedSet = false;
}

void advance(qint64 msecs)
{
    if (fixedSet) {
        fixedValue += msecs;
        fixedSteady += msecs;
    } else {
        offsetValue += msecs;
        steadyShift += msecs;
    }
}

void stepWall(qint64 msecs)
{
    wallStep += msecs;
}

void reset()
{
    fixedSet = false;
    offsetValue = 0;
    steadyShift = 0;
    wallStep = 0;
}

} // namespace LapvaneClock
