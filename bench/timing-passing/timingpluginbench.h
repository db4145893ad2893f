#ifndef TIMINGPLUGINBENCH_H
#define TIMINGPLUGINBENCH_H

// What the timing plug-in's in-process benchmarks share: a throw-away home (journals, settings
// and databases never reach the user's own) and the plug-in with its acknowledgements counted.
#include "lapvanetimingplugin.h"

#include <QTemporaryDir>

#include <atomic>

namespace TimingPluginBench {

inline void useHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The plug-in (it runs in a thread of its own), counting the acknowledgements it sends.
inline LapvaneTimingPlugin *countingPlugin(std::atomic<int> &acks)
{
    auto *plugin = new LapvaneTimingPlugin();
    QObject::connect(plugin, &VexoPluginInterface::pluginSignal, plugin,
                     [&acks](QString, QString event, QJsonObject) {
                         if (event == QLatin1String("ack_transponder_hit"))
                             ++acks;
                     },
                     Qt::DirectConnection);
    return plugin;
}

} // namespace TimingPluginBench

#endif // TIMINGPLUGINBENCH_H
