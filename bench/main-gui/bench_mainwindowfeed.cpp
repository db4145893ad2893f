// The main window fed a 60-kart run: the cost of one passing's lap update, results and run
// information (with every kart's session data) with 1,000 and with 100,000 laps in the log.
#include "lapvanemainguiplugin.h"
#include "mainguirunlogmodel.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Shared by the payload builders and the lap arithmetic in measure(), so results, session data and
// laps speak of the same competitors 1 to 60.
const int Karts = 60;

// CPU time of this thread: the figure does not grow when other processes load the machine.
double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

const qint64 Start = 1767225600000;

// Laps of the whole field are 500 ms apart. With 60 karts taking turns, one kart comes round every
// 30 s, which matches the 30000 ms between lapStartTimestamp and timestamp.
QJsonObject lapEntry(int lapId, int kart, int lapNum)
{
    const qint64 ts = Start + qint64(lapId) * 500;
    return QJsonObject{{"lapId", lapId}, {"timestamp", ts}, {"lapStartTimestamp", ts - 30000}, {"lapNum", lapNum},
                       {"competitorId", kart}, {"transponderId", 2000 + kart}, {"num", QString::number(kart)},
                       {"name", QStringLiteral("Driver %1").arg(kart)}, {"lapTime", 30000 + kart * 10},
                       {"currentLapNum", lapNum}, {"lapPosition", kart}, {"batteryVoltage", 2950},
                       {"sectors", QJsonArray{10000, 10000, 10000}}, {"lapType", QJsonArray()},
                       {"lapFlags", QJsonArray{"BESTSECTOR_1"}}};
}

// The shift moves every kart one place on, so a new shift changes each row's position. Kart 59 has
// qualPos 60 at shift 0 and qualPos 1 at shift 1. The race position runs the other way: qualPos 1
// goes with racePos 60.
QJsonObject results(int lapsEach, int shift)
{
    QJsonArray rows;
    for (int k = 1; k <= Karts; ++k) {
        const int pos = (k + shift) % Karts + 1;
        rows.append(QJsonObject{{"competitorId", k}, {"num", QString::number(k)}, {"name", QStringLiteral("Driver %1").arg(k)},
                                {"qualPos", pos}, {"racePos", Karts + 1 - pos}, {"laps", lapsEach}, {"totalTime", lapsEach * 30000},
                                {"bestLapTime", 30000 + k}, {"lastLapTime", 30100}, {"pitStops", 1}, {"points", 1.5},
                                {"bestSectors", QJsonObject{{"S1", 10000}, {"S2", 10000}, {"S3", 10000}}}});
    }
    return QJsonObject{{"runId", 1}, {"runGuid", "g"}, {"raceId", -1}, {"sortMode", 0}, {"results", rows}};
}

// Carries a session entry for each kart, not just the one that passed, so the cost of handling it
// grows with the field.
QJsonObject info(qint64 elapsed)
{
    QJsonArray sessions;
    for (int k = 1; k <= Karts; ++k)
        sessions.append(QJsonObject{{"competitorId", k}, {"pilotId", k}, {"sessionTime", elapsed}, {"currentLapTime", 1234}});
    return QJsonObject{{"runId", 1}, {"runName", "Endurance"}, {"timeElapsed", elapsed}, {"finishType", "finishNone"},
                       {"sessionData", sessions}, {"pitlaneCompetitors", QJsonArray()}};
}

// p50 and p99 are wall times, cpu50 and cpu99 the thread's CPU times, all in milliseconds.
// measure() fills them by position, so the order of the fields matters.
struct Figures
{
    double p50;
    double p99;
    double cpu50;
    double cpu99;
};

// p50 and p99 of one passing's three events (wall and thread CPU), in ms, after `logged` laps.
Figures measure(int logged)
{
    // A new plug-in and window for each call, so that the second measurement does not start with
    // the laps of the first.
    LapvaneMainGUIPlugin plugin;
    MainWindow *w = plugin.window();
    w->resize(1374, 735);
    w->show();
    QCoreApplication::processEvents();
    plugin.pluginSlot("timing_plugin", "new_run_started", QJsonObject{{"runId", 1}, {"runName", "Endurance"}});
    QJsonArray all;
    for (int i = 0; i < logged; ++i)
        all.append(lapEntry(i + 1, i % Karts + 1, i / Karts + 1));
    // The whole log goes in as one event and is worked off by processEvents() before the first
    // timed passing, so loading it is not part of the figures.
    plugin.pluginSlot("timing_plugin", "run_updated", QJsonObject{{"runId", 1}, {"sectorsCount", 3}, {"laps", all}});
    plugin.pluginSlot("timing_plugin", "refresh_run_results", results(logged / Karts, 0));
    QCoreApplication::processEvents();

    QVector<double> times;
    QVector<double> cpuTimes;
    QVector<double> parts[4];
    const int passings = 400;
    for (int p = 0; p < passings; ++p) {
        // Ids go on from the loaded laps. After 1,000 of them the first passing is lap id 1001,
        // which is kart 1001 % 60 + 1 = 42 on its lap 1001 / 60 + 1 = 17.
        const int lapId = logged + p + 1;
        const int kart = lapId % Karts + 1;
        QElapsedTimer t;
        t.start();
        const QJsonObject lapUpdate{{"runId", 1}, {"sectorsCount", 3}, {"laps", QJsonArray{lapEntry(lapId, kart, lapId / Karts + 1)}}};
        const QJsonObject res = results(lapId / Karts, p);
        const QJsonObject inf = info(qint64(lapId) * 500);
        // Started again here so that building the three payloads is left out of the wall time. The
        // CPU clock is read just after, for the same reason.
        t.start();
        const double cpuStart = threadCpuMs();
        qint64 mark = 0;
        // Splits the wall time into consecutive parts: each call stores the time since the
        // previous mark and moves the mark. With a mark at 1.5 ms and a reading of 2.0 ms, the
        // part is 0.5 ms.
        const auto part = [&](int i) { const qint64 now = t.nsecsElapsed(); parts[i].append((now - mark) / 1e6); mark = now; };
        plugin.pluginSlot("timing_plugin", "run_updated", lapUpdate);
        part(0);
        plugin.pluginSlot("timing_plugin", "refresh_run_results", res);
        part(1);
        plugin.pluginSlot("timing_plugin", "refresh_run_info", inf);
        part(2);
        // Work the events left in the queue, such as repaints, runs here and is counted in the
        // passing that caused it.
        QCoreApplication::processEvents();
        part(3);
        cpuTimes.append(threadCpuMs() - cpuStart);
        times.append(t.nsecsElapsed() / 1e6);
    }
    // The log model alone, without the view's relayout.
    {
        QVector<double> model;
        for (int p = 0; p < 200; ++p) {
            // Starts after the 400 passings above, so the model gets lap ids it has not seen: 1401
            // to 1600 when 1,000 laps were loaded.
            const int lapId = logged + passings + p + 1;
            const QJsonObject lapUpdate{{"runId", 1}, {"sectorsCount", 3}, {"laps", QJsonArray{lapEntry(lapId, lapId % Karts + 1, lapId / Karts + 1)}}};
            QElapsedTimer t;
            t.start();
            w->currentLogModel()->updateRunLog(lapUpdate, nullptr);
            model.append(t.nsecsElapsed() / 1e6);
        }
        std::sort(model.begin(), model.end());
        std::printf("    %-20s p50 %.2f ms, p99 %.2f ms\n", "log model alone", model.at(model.size() / 2),
                    model.at(int(model.size() * 0.99)));
    }
    // The percentiles are read by index, so each list must be sorted first. With 400 passings p50
    // is index 200 and p99 is index 396, the fourth slowest.
    std::sort(times.begin(), times.end());
    const char *names[4] = {"run_updated", "refresh_run_results", "refresh_run_info", "events and paint"};
    for (int i = 0; i < 4; ++i) {
        std::sort(parts[i].begin(), parts[i].end());
        std::printf("    %-20s p50 %.2f ms, p99 %.2f ms\n", names[i], parts[i].at(parts[i].size() / 2),
                    parts[i].at(int(parts[i].size() * 0.99)));
    }
    std::sort(cpuTimes.begin(), cpuTimes.end());
    return Figures{times.at(times.size() / 2), times.at(int(times.size() * 0.99)), cpuTimes.at(cpuTimes.size() / 2),
                   cpuTimes.at(int(cpuTimes.size() * 0.99))};
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be set before QApplication is constructed, which picks the platform plug-in; the window
    // then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const auto small = measure(1000);
    const auto big = measure(100000);
    std::printf("one passing (run_updated + refresh_run_results + refresh_run_info + paint), 60 karts\n");
    std::printf("  1,000 laps logged:   CPU p50 %.2f ms, p99 %.2f ms; wall p50 %.2f ms, p99 %.2f ms\n", small.cpu50,
                small.cpu99, small.p50, small.p99);
    std::printf("  100,000 laps logged: CPU p50 %.2f ms, p99 %.2f ms; wall p50 %.2f ms, p99 %.2f ms "
                "(target < 10 ms, <= 2x the 1,000-lap p99)\n",
                big.cpu50, big.cpu99, big.p50, big.p99);
    // Judged on CPU time alone; wall times are printed for information. The big log must stay
    // under 10 ms and within twice the small one's p99 plus 0.5 ms of slack: a small p99 of 3 ms
    // allows 6.5 ms.
    return big.cpu99 < 10.0 && big.cpu99 <= 2 * small.cpu99 + 0.5 ? 0 : 1;
}
