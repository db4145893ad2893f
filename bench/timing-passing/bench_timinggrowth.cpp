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
// LAPVANE_BENCH_TURN=IN,OUT (two FIFOs): the single passings take turns with another process of
// this benchmark (the two FIFOs crossed, one of them with LAPVANE_BENCH_TURN_FIRST=1), so a run at
// hour 0 and one at hour 24 meet the same minutes of a virtual machine whose speed drifts;
// run apart, their ratio moves more between runs than the run's own growth.
// LAPVANE_BENCH_READER=N: a thread of its own holds the last N events the plug-in sent and frees
// the older ones, as the host's readers do (none by default: the plug-in frees them at once).
// LAPVANE_BENCH_IDLE_MS=N: the main thread sleeps N ms before each single passing, as a quiet
// track leaves the host idle between two (the thread's caches go cold as a walk does not make them).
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
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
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

// Takes turns with a partner process through two FIFOs (see the header); without them, a no-op.
class Turns
{
public:
    Turns()
    {
        const QList<QByteArray> paths = qgetenv("LAPVANE_BENCH_TURN").split(',');
        if (paths.size() != 2)
            return;
        // Read and write ends both held here: opening never blocks and a partner that is gone
        // reads as a wait running out, not as an end of file.
        m_in = ::open(paths[0].constData(), O_RDWR | O_CLOEXEC);
        m_out = ::open(paths[1].constData(), O_RDWR | O_CLOEXEC);
        m_mine = qEnvironmentVariableIntValue("LAPVANE_BENCH_TURN_FIRST") == 1;
    }
    ~Turns()
    {
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
    }
    void wait()
    {
        if (m_in < 0 || m_out < 0 || m_mine || m_alone)
            return;
        pollfd p{m_in, POLLIN, 0};
        // The partner's hour-24 feed comes first: a generous bound, then on alone.
        if (::poll(&p, 1, 120000) != 1) {
            std::fprintf(stderr, "bench_timinggrowth: no turn from the partner within 120 s, going on alone\n");
            m_alone = true;
            return;
        }
        char c;
        [[maybe_unused]] const ssize_t n = ::read(m_in, &c, 1);
    }
    void pass()
    {
        m_mine = false;
        if (m_out >= 0) {
            const char c = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_out, &c, 1);
        }
    }

private:
    int m_in = -1;
    int m_out = -1;
    bool m_mine = false;
    bool m_alone = false;
};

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
    // The host's readers (the desk, the journal's database, the logs) hold what the plug-in
    // sent for a while and free it in their own threads; the run's own data is made meanwhile.
    QThread readerThread;
    QObject reader;
    std::deque<QJsonObject> held;
    if (const int keep = qEnvironmentVariableIntValue("LAPVANE_BENCH_READER"); keep > 0) {
        const size_t keepN = size_t(keep);
        reader.moveToThread(&readerThread);
        readerThread.start();
        QObject::connect(plugin, &VexoPluginInterface::pluginSignal, &reader,
                         [&held, keepN](QString, QString, QJsonObject p) {
                             held.push_back(p);
                             while (held.size() > keepN)
                                 held.pop_front();
                         },
                         Qt::QueuedConnection);
    }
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
    Turns turns;
    const int idleMs = qEnvironmentVariableIntValue("LAPVANE_BENCH_IDLE_MS");
    for (int k = 0; k < warmUp + singles && i < events.size(); ++k, ++i) {
        const QJsonObject hit = hitItem(events[i]);
        qint64 cost = 0;
        turns.wait();
        if (idleMs > 0)
            QThread::msleep(idleMs);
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
        turns.pass();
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
    readerThread.quit();
    readerThread.wait();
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
