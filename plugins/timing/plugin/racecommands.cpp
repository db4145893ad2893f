/*
 * Picks the runs in memory that a race command is meant for and passes the command's payload on to
 * them. Most handlers select by race id through runsOfRace, while preset and parameter changes can
 * also select by heat or by queue guid. The work itself is done by the run, or by the lifecycle
 * object when runs are to leave memory. The defaults used for missing ids matter, because -1 is
 * also the race id of runs outside any race.
 */
#include "racecommands.h"

#include "runlifecycle.h"
#include "timingruns.h"
#include "vexorun.h"

#include <algorithm>

namespace {
const QString raceIdKey = QStringLiteral("raceId");
const QString raceRunIdKey = QStringLiteral("raceRunId");
const QString runQueueGuidKey = QStringLiteral("runQueueGuid");
} // namespace

RaceCommands::RaceCommands(TimingRuns &runs, RunLifecycle &lifecycle)
    : track(runs)
    , lifecycle(lifecycle)
{
}

// Returns a list of its own, so the callers do not iterate over the map while the runs carry out
// the command. An id of -1 picks the runs outside any race.
QList<VexoRun *> RaceCommands::runsOfRace(int raceId) const
{
    QList<VexoRun *> out;
    for (VexoRun *run : track.runs) {
        if (run->raceId == raceId)
            out.append(run);
    }
    return out;
}

void RaceCommands::onChangePilotTeam(const QJsonObject &p)
{
    const int raceId = p.value(raceIdKey).toInt(-1);
    if (raceId < 0)
        return;
    for (VexoRun *run : runsOfRace(raceId))
        run->changePilotTeam(p);
}

void RaceCommands::onRenameRaceCompetitor(const QJsonObject &p)
{
    // A missing id reads as -1 and stops here; otherwise the rename would reach the runs outside
    // any race.
    const int raceId = p.value(raceIdKey).toInt(-1);
    if (raceId == -1)
        return;
    for (VexoRun *run : runsOfRace(raceId))
        run->renameCompetitor(p);
}

void RaceCommands::onUpdateTeamData(const QJsonObject &p)
{
    const int raceId = p.value(raceIdKey).toInt(-1);
    if (raceId == -1)
        return;
    for (VexoRun *run : runsOfRace(raceId))
        run->renameTeam(p);
}

void RaceCommands::onUpdateRaceParams(const QJsonObject &p)
{
    // Without a race id: the runs outside any race.
    for (VexoRun *run : runsOfRace(p.value(raceIdKey).toInt(-1)))
        run->updateRaceParams(p);
}

void RaceCommands::onReplaceRunPreset(const QJsonObject &p)
{
    const bool commonData = p.value(QStringLiteral("commonData")).toBool(false);
    const int raceId = p.value(raceIdKey).toInt(-1);
    const int raceRunId = p.value(raceRunIdKey).toInt(-1);
    const QString queueGuid = p.value(runQueueGuidKey).toString();
    const QList<VexoRun *> all = track.runs.values();
    for (VexoRun *run : all) {
        // One of three matches is enough: the whole race when commonData is set, one heat by both
        // of its ids, or a queued run by guid. With raceId 2, raceRunId 5 and no commonData, race
        // 2's other heats are left alone unless their guid matches. The guid must not be empty, or
        // it would match the runs that have none.
        const bool taken = (commonData && run->raceId == raceId)
            || (raceRunId != -1 && run->raceRunId == raceRunId && run->raceId == raceId)
            || (!queueGuid.isEmpty() && queueGuid == run->runQueueGuid);
        if (!taken)
            continue;
        run->replacePreset(p);
        if (run == track.currentRun)
            run->intervalsReport(true, true);
    }
}

void RaceCommands::onUpdateRunParams(const QJsonObject &p)
{
    QList<VexoRun *> all = track.runs.values();
    // From the last run down.
    std::reverse(all.begin(), all.end());
    // The presence of the key decides, not its value: without raceRunId the run is looked up by
    // queue guid alone.
    if (!p.contains(raceRunIdKey)) {
        if (!p.contains(runQueueGuidKey))
            return;
        const QString guid = p.value(runQueueGuidKey).toString();
        if (guid.isEmpty())
            return;
        for (VexoRun *run : all) {
            if (run->runQueueGuid == guid)
                run->updateRunParams(p);
        }
        return;
    }
    const int raceRunId = p.value(raceRunIdKey).toInt(0);
    const int raceId = p.value(raceIdKey).toInt(-1);
    if (raceRunId == -1)
        return;
    for (VexoRun *run : all) {
        if (run->raceRunId == raceRunId && run->raceId == raceId) {
            run->updateRunParams(p);
            run->calculateResults(true);
        }
    }
}

void RaceCommands::onSendIntervalsReport(const QJsonObject &p)
{
    if (!track.currentRun)
        return;
    if (p.contains(QStringLiteral("pilotsPreset"))) {
        const QJsonArray preset = p.value(QStringLiteral("pilotsPreset")).toArray();
        // The default is -2 rather than -1, so a payload without a race id does not select the
        // runs outside any race.
        const int raceId = p.value(raceIdKey).toInt(-2);
        const int runId = p.value(QStringLiteral("runId")).toInt(-1);
        QList<VexoRun *> all = track.runs.values();
        std::reverse(all.begin(), all.end());
        for (VexoRun *run : all) {
            // Archived runs of the race take the preset whatever their id. For race 3 and run 7
            // that means run 7, if it belongs to race 3, and race 3's archived runs.
            if (run->raceId == raceId && (run->runId == runId || run->fromArchive))
                run->setPilotsPreset(preset);
        }
    }
    if (track.currentRun)
        track.currentRun->intervalsReport(true, true);
}

void RaceCommands::onCleanupRace(const QJsonObject &p)
{
    // With -2 no heat is singled out: the runs that are neither archived nor current leave memory.
    lifecycle.clearRuns(-2);
    // Archived runs of the given race are kept and the other archived ones leave. Without a race
    // id the default -3 makes this call do nothing.
    lifecycle.clearArchivedRuns(p.value(raceIdKey).toInt(-3));
}
