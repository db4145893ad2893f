#include "lapvaneclock.h"

#include <QFile>

#include <atomic>
#include <ctime>
#include <limits>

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

// A test's step of the wall clock for a whole program (every plug-in has its own copy of this
// clock): the milliseconds held by the file LAPVANE_TEST_WALL_STEP_FILE names, read again at
// most every 100 ms.
qint64 fileStep()
{
    static const QString path = QString::fromLocal8Bit(qgetenv("LAPVANE_TEST_WALL_STEP_FILE"));
    if (path.isEmpty())
        return 0;
    static std::atomic<qint64> value{0};
    static std::atomic<qint64> readAt{std::numeric_limits<qint64>::min() / 2};
    const qint64 now = realSteady();
    if (now - readAt.load(std::memory_order_relaxed) >= 100) {
        readAt = now;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            value = f.readAll().trimmed().toLongLong();
    }
    return value.load(std::memory_order_relaxed);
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
    return unstepped() + wallStep.load(std::memory_order_relaxed) + fileStep();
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
