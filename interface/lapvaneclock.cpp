#include "lapvaneclock.h"

#include <atomic>

namespace {
std::atomic<bool> fixedSet{false};
std::atomic<qint64> fixedValue{0};
std::atomic<qint64> offsetValue{0};
} // namespace

namespace LapvaneClock {

qint64 currentMSecsSinceEpoch()
{
    if (fixedSet.load(std::memory_order_relaxed))
        return fixedValue.load(std::memory_order_relaxed);
    return QDateTime::currentMSecsSinceEpoch() + offsetValue.load(std::memory_order_relaxed);
}

QDateTime currentDateTime()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch());
}

QDateTime currentDateTimeUtc()
{
    return QDateTime::fromMSecsSinceEpoch(currentMSecsSinceEpoch(), Qt::UTC);
}

void setFixed(qint64 msecsSinceEpoch)
{
    fixedValue = msecsSinceEpoch;
    fixedSet = true;
}

void setOffset(qint64 msecs)
{
    fixedSet = false;
    offsetValue = msecs;
}

void advance(qint64 msecs)
{
    if (fixedSet)
        fixedValue += msecs;
    else
        offsetValue += msecs;
}

void reset()
{
    fixedSet = false;
    offsetValue = 0;
}

} // namespace LapvaneClock
