#ifndef ENDURANCERUN_H
#define ENDURANCERUN_H

// The endurance run the benchmarks replay: 60 karts on ~55 s laps over SF, S1 and S2, a pit
// stop every 45 minutes, one red flag of ten minutes. Seeded, so every benchmark sees the
// same passings.

#include "runhit.h"

#include <QRandomGenerator>

#include <algorithm>
#include <ctime>
#include <vector>

namespace EnduranceRun {

struct Event {
    qint64 ts;
    int line;
    int transponder;
};

const int Karts = 60;
const qint64 Hour = 3600000;
const qint64 RedLength = 10 * 60000;

// The red flag goes out 17 minutes past the given hour.
inline qint64 redFlagAt(qint64 t0, int redHour = 6)
{
    return t0 + redHour * Hour + 17 * 60000;
}

inline std::vector<Event> make(qint64 t0, int hours, qint64 redAt)
{
    QRandomGenerator rnd(4242);
    std::vector<Event> events;
    const qint64 end = t0 + hours * Hour;
    events.push_back({t0, RunLine::Green, 0});
    events.push_back({redAt, RunLine::Red, 0});
    events.push_back({redAt + RedLength, RunLine::Green, 0});
    for (int k = 0; k < Karts; ++k) {
        const int transponder = 1000 + k;
        const int base = 54000 + k * 35;
        qint64 t = t0 + 2000 + k * 350;
        qint64 lastPit = t0;
        auto push = [&](qint64 ts, int line) {
            // Nobody crosses a line while the red flag is out.
            if (ts >= redAt && ts < redAt + RedLength)
                ts += RedLength;
            events.push_back({ts, line, transponder});
            return ts;
        };
        t = push(t, RunLine::SF);
        while (t < end - 2 * 60000) {
            const int lap = base + int(rnd.bounded(2000));
            if (t - lastPit >= 45 * 60000) {
                t = push(t + lap * 30 / 100, RunLine::S1);
                t = push(t + lap * 35 / 100, RunLine::S2);
                t = push(t + lap * 30 / 100, RunLine::PitIn);
                t = push(t + 60000 + int(rnd.bounded(20000)), RunLine::PitOut);
                lastPit = t;
                t = push(t + lap * 10 / 100, RunLine::SF);
                continue;
            }
            t = push(t + lap * 30 / 100, RunLine::S1);
            t = push(t + lap * 35 / 100, RunLine::S2);
            t = push(t + lap * 35 / 100, RunLine::SF);
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.ts < b.ts; });
    return events;
}

inline RunHit toHit(const Event &e)
{
    RunHit h;
    h.timestamp = e.ts;
    h.laneId = e.line;
    h.transponderId = e.transponder;
    h.batteryVoltage = e.line < 0 ? 0 : 3100;
    return h;
}

// CPU time of this thread: the cost of the work measured, not the machine's other load.
inline qint64 threadNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace EnduranceRun

#endif // ENDURANCERUN_H
