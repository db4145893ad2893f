// Replays a 24-hour endurance run of 60 karts through the run engine, as the timing
// plug-in feeds it: decoder batches of 1 to 3 passings, each followed by the results,
// run-info and laps payloads.
// - Hour 1 against hour 23: two runs in one process, one brought to hour 1, the other to
//   hour 23 (reloaded in one batch, as after a restart, then fed live for two minutes), are
//   fed their next hour alternately, batch by batch, so machine noise hits both alike.
// - Batch mode: every passing in one call, as a reload does.
// - LAPVANE_BENCH_LIVE=1: also the whole run fed live, with the cost of every hour.

#include "endurancerun.h"
#include "lapvaneclock.h"
#include "timingpluginlink.h"
#include "vexorun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace EnduranceRun;

namespace {

int Hours = 24; // LAPVANE_BENCH_HOURS shortens the run for a quick look

class CountingLink : public TimingPluginLink
{
public:
    void emitPluginSignal(const QString &, const QString &, const QJsonObject &) override { ++sent; }
    void callPluginSlot(const QString &, const QString &, const QJsonObject &) override { ++handed; }
    void renameRunKey(int, int) override {}
    qint64 sent = 0;
    qint64 handed = 0;
};

double median(std::vector<qint64> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return double(v[v.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    // Journals and day logs go to a throw-away home, never the user's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsSet("LAPVANE_BENCH_HOURS"))
        Hours = qBound(2, qEnvironmentVariableIntValue("LAPVANE_BENCH_HOURS"), 24);

    const qint64 t0 = QDateTime(QDate(2026, 6, 6), QTime(12, 0)).toMSecsSinceEpoch();
    const int redHour = qEnvironmentVariableIsSet("LAPVANE_BENCH_RED_HOUR")
        ? qEnvironmentVariableIntValue("LAPVANE_BENCH_RED_HOUR") : 6;
    const std::vector<Event> events = make(t0, Hours, redFlagAt(t0, redHour));
    qint64 passings = 0;
    for (const Event &e : events)
        passings += e.line >= 0;
    std::printf("results rows %s\n", qEnvironmentVariableIsSet("LAPVANE_BENCH_NO_ROW_CACHE")
                    ? "rebuilt every batch" : "kept while unchanged");
    std::printf("%d-hour run:", Hours); std::printf(" %d karts, %lld passings, %zu events\n", Karts, passings, events.size());

    // Feeds a run the stream's decoder batches of 1 to 3 passings (a flag ends a batch).
    struct Feeder {
        const std::vector<Event> &events;
        VexoRun run;
        size_t i = 0;
        QRandomGenerator rnd{7};
        explicit Feeder(const std::vector<Event> &e) : events(e) {}
        bool more(qint64 before) const { return i < events.size() && events[i].ts < before; }
        QList<RunHit> next()
        {
            const int n = 1 + int(rnd.bounded(3));
            QList<RunHit> batch;
            for (int j = 0; j < n && i < events.size(); ++j, ++i) {
                batch.append(toHit(events[i]));
                if (events[i].line < 0) {
                    ++i;
                    break;
                }
            }
            return batch;
        }
        // CPU of the engine's work for one batch, as the plug-in asks for it.
        qint64 feed(const QList<RunHit> &b)
        {
            QList<RunHit> batch = b;
            LapvaneClock::setFixed(batch.last().timestamp + 50);
            const qint64 before = threadNs();
            run.processHits(batch);
            run.runInfoJson(false);
            return threadNs() - before;
        }
        // The timed loop's feeding, apart from the set-up's, for
        // `valgrind --tool=callgrind --toggle-collect='*timedFeed*'`.
        __attribute__((noinline)) qint64 timedFeed(const QList<RunHit> &b) { return feed(b); }
    };
    CountingLink link;
    const bool noRowCache = qEnvironmentVariableIsSet("LAPVANE_BENCH_NO_ROW_CACHE");
    const bool noKeptRankings = qEnvironmentVariableIsSet("LAPVANE_BENCH_NO_KEPT_RANKINGS");
    if (noKeptRankings)
        std::printf("lap-key rankings redone on every pass\n");
    auto setUp = [&](VexoRun &run) {
        run.setPlugin(&link);
        run.runName = QStringLiteral("24h");
        // For comparison: every results row rebuilt, every lap-key ranking redone.
        run.results().cacheResultRows = !noRowCache;
        run.ranking().keepRankings = !noKeptRankings;
    };

    // LAPVANE_BENCH_BATCH_ONLY=1: only the batch mode below (for a profiler).
    const bool batchOnly = qEnvironmentVariableIsSet("LAPVANE_BENCH_BATCH_ONLY");
    // Hour 1 against the last hour, interleaved.
    if (!batchOnly) {
        const int late = Hours - 1;
        Feeder early(events), last(events);
        setUp(early.run);
        setUp(last.run);
        while (early.more(t0 + Hour))
            early.feed(early.next());
        {
            QElapsedTimer timer;
            timer.start();
            QList<RunHit> upTo;
            while (last.more(t0 + late * Hour - 2 * 60000))
                upTo.append(toHit(events[last.i++]));
            LapvaneClock::setFixed(upTo.last().timestamp + 50);
            last.run.batch = true;
            last.run.processHits(upTo);
            last.run.batch = false;
            last.run.rebuildAfterBatch();
            last.run.calculateResults(true);
            while (last.more(t0 + late * Hour))
                last.feed(last.next());
            std::printf("hour %d reached (%d laps) in %.1f s\n", late, int(last.run.laps.size()),
                        timer.elapsed() / 1000.0);
        }
        std::vector<qint64> costs[2];
        qint64 sum[2] = {}, passingsFed[2] = {};
        Feeder *feeders[2] = {&early, &last};
        const qint64 ends[2] = {t0 + 2 * Hour, t0 + Hours * Hour};
        // LAPVANE_BENCH_ONLY=0 or 1 feeds only the early or the late run (for a profiler).
        const int only = qEnvironmentVariableIsSet("LAPVANE_BENCH_ONLY")
            ? qBound(0, qEnvironmentVariableIntValue("LAPVANE_BENCH_ONLY"), 1) : -1;
        // For `perf record -k CLOCK_MONOTONIC` + `perf script --time from,to`.
        auto monotonic = [] {
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            return double(ts.tv_sec) + ts.tv_nsec / 1e9;
        };
        const double loopStart = monotonic();
        auto stintsKeptIn = [](const VexoRun &run) {
            qint64 n = 0;
            for (const RunCompetitor *c : qAsConst(run.competitors))
                n += c->stints.stintsReused;
            return n;
        };
        // LAPVANE_BENCH_SPANS=<file>: when each state's batches ran, to split a profile of the
        // interleaved loop between the two states.
        struct Span { double from, to; int k; };
        std::vector<Span> spanList;
        FILE *spans = qEnvironmentVariableIsSet("LAPVANE_BENCH_SPANS")
            ? std::fopen(qgetenv("LAPVANE_BENCH_SPANS").constData(), "w") : nullptr;
        if (spans)
            spanList.reserve(size_t(2 * 8000));
        qint64 ranked[2], skipped[2], rows[2], walked[2], stintsKept[2];
        for (int k = 0; k < 2; ++k) {
            stintsKept[k] = stintsKeptIn(feeders[k]->run);
            ranked[k] = feeders[k]->run.ranking().rankingsDone;
            rows[k] = feeders[k]->run.results().rowsBuilt;
            walked[k] = feeders[k]->run.lapsWalked;
            const LapRanking &ranking = feeders[k]->run.ranking();
            skipped[k] = ranking.keptRankingSkips[0] + ranking.keptRankingSkips[1];
        }
        while (early.more(ends[0]) && last.more(ends[1])) {
            for (int k = 0; k < 2; ++k) {
                if (only >= 0 && k != only) {
                    feeders[k]->next();
                    continue;
                }
                const QList<RunHit> batch = feeders[k]->next();
                const double from = spans ? monotonic() : 0.0;
                const qint64 ns = feeders[k]->timedFeed(batch);
                if (spans)
                    spanList.push_back({from, monotonic(), k});
                costs[k].push_back(ns);
                sum[k] += ns;
                for (const RunHit &h : batch)
                    passingsFed[k] += h.laneId >= 0;
            }
        }
        if (spans) {
            for (const Span &sp : spanList)
                std::fprintf(spans, "%.6f %.6f %d\n", sp.from, sp.to, sp.k);
            std::fclose(spans);
        }
        if (only >= 0 || qEnvironmentVariableIsSet("LAPVANE_BENCH_SPAN"))
            std::printf("timed loop: --time %.6f,%.6f\n", loopStart, monotonic());
        double perPassing[2];
        for (int k = 0; k < 2; ++k) {
            perPassing[k] = passingsFed[k] ? double(sum[k]) / passingsFed[k] / 1000.0 : 0.0;
            std::printf("hour %2d: %7.1f us CPU per passing, %7.1f us per batch (median %.1f), %zu batches, "
                        "%lld passings\n",
                        k ? late : 1, perPassing[k], double(sum[k]) / costs[k].size() / 1000.0,
                        median(costs[k]) / 1000.0, costs[k].size(), passingsFed[k]);
            const VexoRun &run = feeders[k]->run;
            if (!costs[k].empty())
                std::printf("         %.1f lap-key rankings worked out and %.1f kept per batch\n",
                            double(run.ranking().rankingsDone - ranked[k]) / costs[k].size(),
                            double(run.ranking().keptRankingSkips[0] + run.ranking().keptRankingSkips[1] - skipped[k])
                                / costs[k].size());
            if (!costs[k].empty())
                std::printf("         %.1f results rows built afresh and %.1f laps walked by the lap pass per batch\n",
                            double(run.results().rowsBuilt - rows[k]) / costs[k].size(),
                            double(run.lapsWalked - walked[k]) / costs[k].size());
            if (passingsFed[k])
                std::printf("         %.2f of the passings kept their kart's closed stints\n",
                            double(stintsKeptIn(run) - stintsKept[k]) / passingsFed[k]);
        }
        std::printf("hour %d per passing: %.1f us (target at most 150 us): %s\n", late, perPassing[1],
                    perPassing[1] <= 150.0 ? "OK" : "TOO SLOW");
        const double ratio = perPassing[0] > 0 ? perPassing[1] / perPassing[0] : 0.0;
        std::printf("hour %d / hour 1: %.2f (target at most 1.20): %s\n", late, ratio,
                    ratio <= 1.2 ? "OK" : "TOO SLOW");
    }

    int lapsLive = -1;
    if (qEnvironmentVariableIsSet("LAPVANE_BENCH_LIVE")) {
        double hourSum[24] = {};
        int hourCount[24] = {};
        std::vector<qint64> hourCosts[24];
        Feeder live(events);
        setUp(live.run);
        QElapsedTimer total;
        total.start();
        while (live.more(t0 + Hours * Hour + Hour)) {
            const QList<RunHit> batch = live.next();
            const qint64 ns = live.feed(batch);
            const int hour = int((batch.first().timestamp - t0) / Hour);
            if (hour >= 0 && hour < 24) {
                hourSum[hour] += double(ns);
                ++hourCount[hour];
                hourCosts[hour].push_back(ns);
            }
        }
        lapsLive = live.run.laps.size();
        std::printf("live replay: %.1f s, %d laps, %lld events sent, %lld results handed to the plug-in\n",
                    total.elapsed() / 1000.0, lapsLive, link.sent, link.handed);
        for (int h = 0; h < Hours; ++h)
            std::printf("  hour %2d: %8.1f us per batch (median %.1f)\n", h,
                        hourCount[h] ? hourSum[h] / hourCount[h] / 1000.0 : 0.0, median(hourCosts[h]) / 1000.0);
    }

    // Batch mode: every passing in one call, then one lap pass and the payloads
    // (LAPVANE_BENCH_NO_BATCH=1 leaves it out).
    if (!qEnvironmentVariableIsSet("LAPVANE_BENCH_NO_BATCH")) {
        VexoRun run;
        run.setPlugin(&link);
        LapvaneClock::setFixed(t0 + Hours * Hour);
        QList<RunHit> all;
        all.reserve(int(events.size()));
        for (const Event &e : events)
            all.append(toHit(e));
        QElapsedTimer timer;
        timer.start();
        // Wall and CPU time of each step, to see where the reload goes.
        qint64 steps[5], cpu[5];
        const qint64 cpu0 = threadNs();
        auto mark = [&](int k) {
            steps[k] = timer.nsecsElapsed();
            cpu[k] = threadNs() - cpu0;
        };
        run.batch = true;
        run.processHits(all);
        mark(0);
        run.batch = false;
        run.rebuildAfterBatch();
        mark(1);
        run.calculateResults(false);
        mark(2);
        run.lapsJson(0, false);
        mark(3);
        run.runInfoJson(true);
        mark(4);
        const double secs = steps[4] / 1e9;
        std::printf("batch mode: %.2f s for %lld passings, %d laps (target under 2 s): %s\n", secs, passings,
                    int(run.laps.size()), secs < 2.0 ? "OK" : "TOO SLOW");
        std::printf("  CPU %.2f s: passings %.2f s, lap pass %.2f s, results %.2f s, laps list %.2f s, run info %.2f s\n",
                    cpu[4] / 1e9, cpu[0] / 1e9, (cpu[1] - cpu[0]) / 1e9, (cpu[2] - cpu[1]) / 1e9,
                    (cpu[3] - cpu[2]) / 1e9, (cpu[4] - cpu[3]) / 1e9);
        std::printf("  wall: passings %.2f s, lap pass %.2f s, results %.2f s, laps list %.2f s, run info %.2f s\n",
                    steps[0] / 1e9, (steps[1] - steps[0]) / 1e9, (steps[2] - steps[1]) / 1e9,
                    (steps[3] - steps[2]) / 1e9, (steps[4] - steps[3]) / 1e9);
        if (lapsLive >= 0 && int(run.laps.size()) != lapsLive)
            std::printf("note: batch mode built %d laps, live replay %d\n", int(run.laps.size()), lapsLive);
        // Karts left on the keys before the last restart run their laps against the others' of
        // another range: a fault of lap building, and a cost in ranking.
        int newestOffset = 0, behind = 0;
        for (const RunLap *l : qAsConst(run.laps))
            newestOffset = qMax(newestOffset, l->keyOffset);
        for (const RunCompetitor *c : qAsConst(run.competitors))
            behind += !c->trackLaps.isEmpty() && c->trackLaps.last()->keyOffset < newestOffset;
        std::printf("  karts whose newest lap is on the keys before the last restart: %d of %d\n", behind,
                    int(run.competitors.size()));

        // The same run rebuilt from its own passings, as the rebuild-and-clean command does (its
        // results and full laps list sent). LAPVANE_BENCH_REBUILD_PIECE: passings copied per piece.
        if (qEnvironmentVariableIsSet("LAPVANE_BENCH_REBUILD_PIECE"))
            run.rebuildPiece = qEnvironmentVariableIntValue("LAPVANE_BENCH_REBUILD_PIECE");
        const QMap<int, RunCar> *cars = run.cars;
        QElapsedTimer rebuild;
        rebuild.start();
        const qint64 rebuildCpu0 = threadNs();
        run.rebuildAndClean(QJsonObject(), cars);
        const double rebuildSecs = rebuild.nsecsElapsed() / 1e9;
        std::printf("rebuild and clean of that run: %.2f s (CPU %.2f s), %d laps, passings copied %d at a time\n",
                    rebuildSecs, (threadNs() - rebuildCpu0) / 1e9, int(run.laps.size()), run.rebuildPiece);
    }
    return 0;
}
