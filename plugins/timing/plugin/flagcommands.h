#ifndef FLAGCOMMANDS_H
#define FLAGCOMMANDS_H

#include "timingsettingsstore.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class RunLifecycle;
class TimingBus;
struct TimingRuns;

// Flags put into a run, the start-light release, the hand-held remote's buttons, the online
// remote control and race mode. Owns the remote's button bindings and the track id the online
// control must name. Apart because these are the operator's and the remote's commands: they
// decide whether a press may act, and then ask the run lifecycle or the run, never more.
// New rental runs are asked of the desk ("request_queue_start"), never made here.
class FlagCommands
{
public:
    FlagCommands(TimingRuns &runs, TimingBus &bus, RunLifecycle &lifecycle, const QJsonArray &defaultPreparation);

    // "insert_hit": a flag into the current run or the run of the given id.
    static void insertFlag(TimingRuns &runs, const QJsonObject &p);

    void onInsertHit(const QJsonObject &p);
    void onMakeStartSignals(const QJsonObject &p);
    void onRemoteCmd(const QJsonObject &p);
    void onRemoteControlData(const QJsonObject &p);
    void onRaceMode(const QJsonObject &p);
    void onTrackIdUpdated(const QJsonObject &p);

    const RemoteBindings &bindings() const { return remoteBindings; }
    void setBindings(const RemoteBindings &bindings) { remoteBindings = bindings; }

private:
    void sendQueueStart(QJsonObject request);
    void finishFromRemote();

    TimingRuns &track;
    TimingBus &bus;
    RunLifecycle &lifecycle;
    const QJsonArray &defaultPreparation;
    RemoteBindings remoteBindings;
    QString trackId;
};

#endif // FLAGCOMMANDS_H
