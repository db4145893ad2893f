// N passings of 20 karts, one a batch, through the timing plug-in's pluginSlot in its thread,
// into a run started by "start_run": the decoder's path through the plug-in and the run as
// the program takes it, without the bus. Argument: the number of passings (default 1000).
// Prints how many were acknowledged (those whose journal line was on disk before the end).
#include "lapvaneclock.h"
#include "timingpluginbench.h"

#include <QApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    TimingPluginBench::useHome(home);
    QApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 1000;
    const int karts = 20;

    std::atomic<int> acks{0};
    auto *plugin = TimingPluginBench::countingPlugin(acks);
    QJsonArray cars;
    for (int k = 1; k <= karts; ++k)
        cars.append(QJsonObject{{"id", k}, {"num", QString::number(k)}, {"name", QStringLiteral("Kart %1").arg(k)},
                                {"transponderId", 1000 + k}});
    QMetaObject::invokeMethod(plugin, [&] {
        plugin->pluginSlot("db_plugin", "cars_list_changed", {{"cars", cars}});
        plugin->pluginSlot("race", "start_run", {{"runName", "bench"}});
    }, Qt::BlockingQueuedConnection);
    const qint64 start = LapvaneClock::currentMSecsSinceEpoch() + 1000;
    QMetaObject::invokeMethod(plugin, [&] {
        for (int i = 0; i < n; ++i) {
            const int k = i % karts;
            const qint64 ts = start + qint64(i / karts) * 30000 + k * 1000;
            QJsonObject hit{{"transponderId", 1001 + k}, {"hitTimestamp", double(ts)}, {"lineId", 0},
                            {"batteryVoltage", 3000}};
            plugin->pluginSlot("decoder_plugin", "transponder_hit", {{"hits", QJsonArray{hit}}});
        }
    }, Qt::BlockingQueuedConnection);
    delete plugin;
    std::printf("passings %d acks %d\n", n, acks.load());
    return 0;
}
