// Commands for all the runs of a race, or for the run that a race heat or a queued desk run
// stands for.
#include "lapvanetimingplugin.h"

#include "vexorun.h"

namespace {
const QString raceIdKey = QStringLiteral("raceId");
const QString raceRunIdKey = QStringLiteral("raceRunId");
const QString runQueueGuidKey = QStringLiteral("runQueueGuid");
} // namespace

QList<VexoRun *> LapvaneTimingPlugin::runsOfRace(int raceId) const
{
    QList<VexoRun *> out;
    for (VexoRun *run : runs) {
        if (run->raceId == raceId)
            out.append(run);
    }
    return out;
}

void LapvaneTimingPlugin::onChangePilotTeam(const QJsonObject &p)
{
    const int raceId = p.value(raceIdKey).toInt(-1);
    if (raceId < 0)
        return;
    for (VexoRun *run : runsOfRace(raceId))
        run->changePilotTeam(p);
}

void LapvaneTimingPlugin::onRenameRaceCompetitor(const QJsonObject &p)
{
    const int raceId = p.value(raceIdKey).toInt(-1);
    if (raceId == -1)
        return;
    for (VexoRun *run : runsOfRace(raceId))
        run->renameCompetitor(p);
}

void LapvaneTimingPlugin::onUpdateTeamData(const QJsonObject &p)
{
    const int raceId = p.value(raceIdKey).toInt(-1);
    if (raceId == -1)
        return;
    for (VexoRun *run : runsOfRace(raceId))
        run->renameTeam(p);
}

void LapvaneTimingPlugin::onUpdateRaceParams(const QJsonObject &p)
{
    // Without a race id: the runs outside any race.
    for (VexoRun *run : runsOfRace(p.value(raceIdKey).toInt(-1)))
        run->updateRaceParams(p);
}

void LapvaneTimingPlugin::onReplaceRunPreset(const QJsonObject &p)
{
    const bool commonData = p.value(QStringLiteral("commonData")).toBool(false);
    const int raceId = p.value(raceIdKey).toInt(-1);
    const int raceRunId = p.value(raceRunIdKey).toInt(-1);
    const QString queueGuid = p.value(runQueueGuidKey).toString();
    const QList<VexoRun *> all = runs.values();
    for (VexoRun *run : all) {
        const bool taken = (commonData && run->raceId == raceId)
            || (raceRunId != -1 && run->raceRunId == raceRunId && run->raceId == raceId)
            || (!queueGuid.isEmpty() && queueGuid == run->runQueueGuid);
        if (!taken)
            continue;
        run->replacePreset(p);
        if (run == currentRun)
            run->intervalsReport(true, true);
    }
}

void LapvaneTimingPlugin::onUpdateRunParams(const QJsonObject &p)
{
    QList<VexoRun *> all = runs.values();
    // From the last run down.
    std::reverse(all.begin(), all.end());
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

void LapvaneTimingPlugin::onSendIntervalsReport(const QJsonObject &p)
{
    if (!currentRun)
        return;
    if (p.contains(QStringLiteral("pilotsPreset"))) {
        const QJsonArray preset = p.value(QStringLiteral("pilotsPreset")).toArray();
        const int raceId = p.value(raceIdKey).toInt(-2);
        const int runId = p.value(QStringLiteral("runId")).toInt(-1);
        QList<VexoRun *> all = runs.values();
        std::reverse(all.begin(), all.end());
        for (VexoRun *run : all) {
            if (run->raceId == raceId && (run->runId == runId || run->fromArchive))
                run->setPilotsPreset(preset);
        }
    }
    if (currentRun)
        currentRun->intervalsReport(true, true);
}

void LapvaneTimingPlugin::onCleanupRace(const QJsonObject &p)
{
    clearRuns(-2);
    clearArchivedRuns(p.value(raceIdKey).toInt(-3));
}
