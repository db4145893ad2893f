// A single passing's cost in the timing plug-in at run start against late in a long run: the
// endurance run of 60 karts is fed through the plug-in's pluginSlot in its thread, in decoder
// datagrams of 60, up to LAPVANE_BENCH_HOURS hours (0: the first two minutes), then 200 single
// passings (LAPVANE_BENCH_SINGLES) of the run's next ones go in one call each, as a quiet track
// sends them. Prints the timing thread's CPU per single passing (median and 99th percentile), and
// apart those of a pit stop (entry, exit and the lap after): a stop a kart every 45 minutes, so
// 200 passings seldom hold one; 6,000 hold a few dozen.
// Meant for callgrind: only the single passings count, and the long feed runs uninstrumented with
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no \
//       --toggle-collect='*sparsePassing*' [--cache-sim=yes] build-rel/bench/timing-passing/bench_timinggrowth
// (the caches are simulated from 20 single passings before the counted ones on).
// LAPVANE_BENCH_EVICT_MB=N: before each single passing the main thread walks N MB of its own, as
// the host's other threads do between two passings of a quiet track, so every passing starts
// on cold caches (for callgrind, twice its simulated last-level cache).
// and two runs (hours 0 and 24) tell whether a passing does more work late in the run or the
// same work on colder memory. Binds the control server's port 27309 while it runs.
#include "endurancerun.h"
#include "lapvaneclock.h"
#include "timingpluginbench.h"

#include <QApplication>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#endif
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace EnduranceRun;

namespace {

QJsonObject hitItem(const Event &e)
{
    return {{"transponderId", e.transponder}, {"hitTimestamp", double(e.ts)}, {"lineId", e.line},
            {"batteryVoltage", 3100}};
}

// One passing through the plug-in, as the decoder hands it over; the only work callgrind counts.
__attribute__((noinline)) void sparsePassing(LapvaneTimingPlugin *plugin, const QJsonObject &hit)
{
    plugin->pluginSlot("decoder_plugin", "transponder_hit", {{"hits", QJsonArray{hit}}});
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    TimingPluginBench::useHome(home);
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int hours = qBound(0, qEnvironmentVariableIntValue("LAPVANE_BENCH_HOURS"), 24);
    const int warmUp = 20;
    const int singles = qEnvironmentVariableIsSet("LAPVANE_BENCH_SINGLES")
        ? qBound(1, qEnvironmentVariableIntValue("LAPVANE_BENCH_SINGLES"), 100000)
        : 200;

    std::atomic<int> acks{0};
    auto *plugin = TimingPluginBench::countingPlugin(acks);
    QMetaObject::invokeMethod(plugin, [&] { plugin->pluginSlot("race", "start_run", {{"runName", "bench"}}); },
                              Qt::BlockingQueuedConnection);
    // Passings dated from now on, as a live track dates them (an old date would close the run).
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
    std::vector<Event> events;
    for (const Event &e : make(t0, hours + 1, redFlagAt(t0)))
        if (e.line >= 0)
            events.push_back(e);
    const qint64 feedEnd = t0 + qint64(hours) * Hour + 2 * 60000;
    size_t i = 0;
    while (i < events.size() && events[i].ts < feedEnd) {
        QJsonArray items;
        while (items.size() < 60 && i < events.size() && events[i].ts < feedEnd)
            items.append(hitItem(events[i++]));
        QMetaObject::invokeMethod(plugin, [&] {
            plugin->pluginSlot("decoder_plugin", "transponder_hit", {{"hits", items}});
        }, Qt::BlockingQueuedConnection);
    }
    const size_t fed = i;
    std::vector<char> evict(size_t(qBound(0, qEnvironmentVariableIntValue("LAPVANE_BENCH_EVICT_MB"), 4096)) << 20);
    CALLGRIND_START_INSTRUMENTATION;
    std::vector<qint64> ns, pitNs;
    // A pit stop's passings (in, out and the finish after it) do more than a lap's: counted apart.
    QSet<int> afterPit;
    for (int k = 0; k < warmUp + singles && i < events.size(); ++k, ++i) {
        const QJsonObject hit = hitItem(events[i]);
        qint64 cost = 0;
        for (size_t b = 0; b < evict.size(); b += 64)
            evict[b] = char(evict[b] + 1);
        QMetaObject::invokeMethod(plugin, [&] {
            if (k < warmUp) {
                plugin->pluginSlot("decoder_plugin", "transponder_hit", {{"hits", QJsonArray{hit}}});
                return;
            }
            const qint64 before = threadNs();
            sparsePassing(plugin, hit);
            cost = threadNs() - before;
        }, Qt::BlockingQueuedConnection);
        const bool pit = events[i].line == RunLine::PitIn || events[i].line == RunLine::PitOut
            || (events[i].line == RunLine::SF && afterPit.contains(events[i].transponder));
        if (events[i].line == RunLine::PitOut)
            afterPit.insert(events[i].transponder);
        else if (events[i].line == RunLine::SF)
            afterPit.remove(events[i].transponder);
        if (k >= warmUp)
            (pit ? pitNs : ns).push_back(cost);
    }
    delete plugin;
    std::sort(ns.begin(), ns.end());
    std::sort(pitNs.begin(), pitNs.end());
    const auto at = [](const std::vector<qint64> &v, double q) {
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * v.size()))] / 1000.0;
    };
    std::printf("hour %d: %zu passings fed, then %zu single passings of laps and sectors: timing thread CPU p50 %.0f us, p99 %.0f us; "
                "%d acknowledgements\n",
                hours, fed, ns.size(), at(ns, 0.5), at(ns, 0.99), acks.load());
    if (!pitNs.empty())
        std::printf("  and %zu of a pit stop (in, out, the finish after): p50 %.0f us, max %.0f us\n", pitNs.size(),
                    at(pitNs, 0.5), at(pitNs, 1.0));
    return 0;
}
