// The lap feed page of a type 145 board from a 24-hour results payload: 60 competitors,
// 100,000 laps in "lapsList". Target: under 5 ms per page.
#include "scoreboardlayouts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <ctime>

namespace {

// CPU time of this thread: the figure does not grow when other processes load the machine.
double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int competitors = 60;
    const int totalLaps = 100000;
    const qint64 start = 1700000000000;
    QJsonArray results;
    for (int c = 0; c < competitors; ++c) {
        QJsonArray laps;
        const int count = totalLaps / competitors + (c < totalLaps % competitors ? 1 : 0);
        for (int l = 0; l < count; ++l) {
            // Interleaved like a real field: lap l of kart c ends around l * 60 s + c * 900 ms.
            laps.append(QJsonObject{{"lapNum", l + 1},
                                    {"lapTime", 58000 + (l * 7 + c * 13) % 4000},
                                    {"lapTimestamp", double(start + qint64(l) * 60000 + c * 900 + (l * c) % 500)}});
        }
        results.append(QJsonObject{{"num", QString::number(c + 1)},
                                   {"bestLapTime", 58000 + c},
                                   {"laps", count},
                                   {"lapsList", laps}});
    }
    const QJsonObject payload{{"results", results}, {"raceId", -1}, {"runState", "running"}};

    ScoreboardLayouts layouts;
    const int rounds = 20;
    double worstMs = 0;
    double sumMs = 0;
    double cpuMs = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int node = 1; node <= 2; ++node) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMs();
            const QByteArray page = layouts.resultsPage(145, payload, r, node);
            cpuMs += threadCpuMs() - cpuStart;
            const double ms = timer.nsecsElapsed() / 1e6;
            if (page.isEmpty())
                return 2;
            sumMs += ms;
            worstMs = qMax(worstMs, ms);
        }
    }
    const double meanMs = sumMs / (rounds * 2);
    const double meanCpuMs = cpuMs / (rounds * 2);
    std::printf("lap feed, %d competitors, %d laps: CPU %.3f ms per page; wall mean %.3f ms, worst %.3f ms\n",
                competitors, totalLaps, meanCpuMs, meanMs, worstMs);
    return meanCpuMs < 5.0 ? 0 : 1;
}
