#ifndef TIMINGPLUGINLINK_H
#define TIMINGPLUGINLINK_H

#include <QJsonObject>
#include <QString>

class RunStorageWriter;
class VexoRun;

// What a run needs of the timing plug-in that owns it. The plug-in implements it; a run
// holds a pointer and never talks to the bus by itself.
class TimingPluginLink
{
public:
    virtual ~TimingPluginLink() = default;

    // The plug-in's module id, the sender name of every event of its runs.
    static QString moduleId() { return QStringLiteral("timing_plugin"); }

    // Emits the plug-in's pluginSignal(module, event, payload).
    virtual void emitPluginSignal(const QString &module, const QString &event, const QJsonObject &payload) = 0;
    // Direct call of the plug-in's own pluginSlot (results reach the plug-in before the bus).
    virtual void callPluginSlot(const QString &module, const QString &event, const QJsonObject &payload) = 0;
    // Moves the run stored under oldRunId in the plug-in's runs map to newRunId.
    virtual void renameRunKey(int oldRunId, int newRunId) = 0;
    // Makes the database writer that stores the run, its signal already connected to the
    // plug-in's slot; the caller sets its flags and starts it. Null when there is none.
    virtual RunStorageWriter *createRunWriter(VexoRun *run)
    {
        Q_UNUSED(run);
        return nullptr;
    }
};

#endif // TIMINGPLUGINLINK_H
