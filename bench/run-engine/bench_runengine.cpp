// Replays a 24-hour endurance run of 60 karts through the run engine, as the timing
// plug-in feeds it: decoder batches of 1 to 3 passings, each followed by the results,
// run-info and laps payloads. Then the same passings in one batch-mode call, as a reload
// does. Prints the per-batch cost at hours 1, 12 and 23 and the batch-mode time.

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
                    ? "rebuilt every batch" : "cached while unchanged");
    std::printf("%d-hour run:", Hours); std::printf(" %d karts, %lld passings, %zu events\n", Karts, passings, events.size());

    // Live replay.
    double hourSum[24] = {};
    int hourCount[24] = {};
    std::vector<qint64> hourCosts[24];
    CountingLink link;
    int lapsLive = 0;
    {
        VexoRun run;
        run.setPlugin(&link);
        run.runName = QStringLiteral("24h");
        // LAPVANE_BENCH_NO_ROW_CACHE: every results row rebuilt on every batch, for comparison.
        run.cacheResultRows = !qEnvironmentVariableIsSet("LAPVANE_BENCH_NO_ROW_CACHE");
        QRandomGenerator rnd(7);
        QElapsedTimer total;
        total.start();
        size_t i = 0;
        while (i < events.size()) {
            const int n = 1 + int(rnd.bounded(3));
            QList<RunHit> batch;
            for (int j = 0; j < n && i < events.size(); ++j, ++i) {
                batch.append(toHit(events[i]));
                if (events[i].line < 0) {
                    ++i;
                    break;
                }
            }
            LapvaneClock::setFixed(batch.last().timestamp + 50);
            const qint64 before = threadNs();
            run.processHits(batch);
            run.runInfoJson(false);
            const qint64 ns = threadNs() - before;
            const int hour = int((batch.first().timestamp - t0) / Hour);
            if (hour >= 0 && hour < 24) {
                hourSum[hour] += double(ns);
                ++hourCount[hour];
                hourCosts[hour].push_back(ns);
            }
        }
        lapsLive = run.laps.size();
        std::printf("live replay: %.1f s, %d laps, %lld events sent, %lld results handed to the plug-in\n",
                    total.elapsed() / 1000.0, lapsLive, link.sent, link.handed);
    }
    auto perBatch = [&](int h) { return hourCount[h] ? hourSum[h] / hourCount[h] / 1000.0 : 0.0; };
    auto medianUs = [&](int h) { return median(hourCosts[h]) / 1000.0; };
    if (qEnvironmentVariableIsSet("LAPVANE_BENCH_EVERY_HOUR")) {
        for (int h = 0; h < Hours; ++h)
            std::printf("  hour %2d: %8.1f us per batch (median %.1f)\n", h, perBatch(h), medianUs(h));
    }
    for (int h : {1, Hours / 2, Hours - 1})
        std::printf("hour %2d: %8.1f us CPU per batch, median %.1f us (%d batches)\n", h, perBatch(h), medianUs(h),
                    hourCount[h]);
    const double ratio = perBatch(Hours - 1) / perBatch(1);
    std::printf("last hour / hour 1: %.2f (target at most 2.00): %s\n", ratio, ratio <= 2.0 ? "OK" : "TOO SLOW");

    // Batch mode: every passing in one call, then one lap pass and the payloads.
    {
        VexoRun run;
        run.setPlugin(&link);
        LapvaneClock::setFixed(t0 + Hours * Hour);
        QList<RunHit> all;
        all.reserve(int(events.size()));
        for (const Event &e : events)
            all.append(toHit(e));
        QElapsedTimer timer;
        timer.start();
        run.batch = true;
        run.processHits(all);
        run.batch = false;
        run.rebuildAfterBatch();
        run.calculateResults(false);
        run.lapsJson(0, false);
        run.runInfoJson(true);
        const double secs = timer.elapsed() / 1000.0;
        std::printf("batch mode: %.2f s for %lld passings, %d laps (target under 10 s): %s\n", secs, passings,
                    int(run.laps.size()), secs < 10.0 ? "OK" : "TOO SLOW");
        if (int(run.laps.size()) != lapsLive)
            std::printf("note: batch mode built %d laps, live replay %d\n", int(run.laps.size()), lapsLive);
    }
    return 0;
}
