#ifndef RUNEDITCOMMANDS_H
#define RUNEDITCOMMANDS_H

#include <QJsonObject>

class RunStorage;
struct TimingRuns;
class VexoRun;

// Edits of one run from the views, the race form and the desk: the run is picked by its id
// and handed the command; the run journals, recomputes and announces the change. An edit of
// an archived run is stored at once through storage. Holds no state of its own; apart because
// which payload reaches which run, and which edits are stored, is the whole of this concern.
class RunEditCommands
{
public:
    RunEditCommands(TimingRuns &runs, RunStorage &storage);

    void onAssignPoints(const QJsonObject &p);
    void onChangePilot(const QJsonObject &p);
    void onCommandRemoveFromRun(const QJsonObject &p);
    void onDeleteHit(const QJsonObject &p);
    void onRejectHit(const QJsonObject &p);
    void onUndeleteHit(const QJsonObject &p);
    void onUnrejectHit(const QJsonObject &p);
    void onMoveLap(const QJsonObject &p);
    void onPendingChangePilot(const QJsonObject &p);
    void onSwitchCar(const QJsonObject &p);
    void onUpdateResultsData(const QJsonObject &p);
    void onSetPenalty(const QJsonObject &p);
    void onUpdateComment(const QJsonObject &p);
    void onRebuildAndCleanRun(const QJsonObject &p);
    void onManualPit(const QJsonObject &p);
    void onCurrentRunFinishParams(const QJsonObject &p);
    void onSetRunName(const QJsonObject &p);

private:
    // An archived run keeps no journal: its edit is stored now, and the records follow it.
    void storeIfArchived(VexoRun *run);

    TimingRuns &track;
    RunStorage &storage;
};

#endif // RUNEDITCOMMANDS_H
