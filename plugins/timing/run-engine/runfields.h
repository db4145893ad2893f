#ifndef RUNFIELDS_H
#define RUNFIELDS_H

#include "runclock.h"
#include "runlap.h"
#include "runrecords.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

class RunCompetitor;
class TimingPluginLink;

// The run's values that its results and laps payloads show or are built from: its names and
// ids, state and clock, finish rule, sectors and sort order, and its competitors, laps and
// comments. VexoRun holds them as its own public fields (other code reads them there by these
// names); RunResultsBuilder reads them through a const reference, as plain fields, because a
// results row and a lap object read several of them each and are built for every passing.
// What the payloads change in the run goes through RunResultsOwner.
struct RunFields
{
    enum RunState : int { NotStarted = 0, Running = 1, FinishedState = 2, Waiting = 3 };
    enum FinishType : int { FinishNone = 0, FinishByTime = 1, FinishByLaps = 2 };

    // Where the run's events go (null: nowhere), and the module name its results go to first.
    TimingPluginLink *plugin = nullptr;
    QString moduleName = QStringLiteral("vexo_run");

    // Names and ids.
    qint32 runId = -1;
    QString runGuid;
    QString runQueueGuid;
    qint32 raceRunId = -1;
    qint32 raceId = -1;
    QString raceName;
    qint32 runNum = 0;
    QString runName;
    qint32 trackConfigId = -1;
    QString trackConfigName;
    QString startType;
    QJsonObject printParams;

    // State, clock and finish rule.
    qint32 state = NotStarted;
    qint32 timeDelta = 0;
    // Reads "now" for the run's spans.
    RunClock clock;
    qint64 runStartTs = 0;
    qint64 runFinishTs = 0;
    qint32 finishType = FinishNone;
    qint32 finishParam = 0;
    qint32 extraLaps = 0;
    qint64 runTimeIsOver = 0;
    qint64 finishLap = 0;
    RunLap *timeLimitLap = nullptr;
    bool waitFirstPassing = false;
    bool closeJustAfterFinish = false;

    // Sectors and order.
    qint32 reversed = 0;
    qint32 sectorsCount = 0;
    qint32 sectorsPassedMax = 0;
    qint32 sortMode = 0;

    // How the run is being worked.
    bool fromArchive = false;
    bool batch = false;
    bool replaying = false;
    // The next results payload tells the clients to take it whole.
    bool forceUpdate = false;

    // Competitors, laps and what the results set on the run.
    QMap<int, RunCompetitor *> competitors;
    QList<RunLap *> laps, updatedLaps, refreshLaps, deletedLaps;
    RunCompetitor *leader = nullptr;
    RunLap *bestSectorLaps[RunLap::MaxSectors] = {};
    const QMap<int, RunCar> *cars = nullptr;
    QMap<int, RunPilot> pilots;
    QMap<int, RunTeam> teams;
    QList<RunComment> comments;
    QJsonObject raceUpdate;
};

#endif // RUNFIELDS_H
