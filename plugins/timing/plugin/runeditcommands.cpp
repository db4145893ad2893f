// Edits of one run from the views, the race form and the desk: the plug-in picks the run
// and hands the command to it; the run journals, recomputes and announces the change.
#include "lapvanetimingplugin.h"

#include "lapvaneclock.h"
#include "runstoragewriter.h"
#include "vexorun.h"

#include <QDebug>

#include <algorithm>

namespace {

const QString runIdKey = QStringLiteral("runId");

} // namespace

void LapvaneTimingPlugin::storeEditedRun(VexoRun *run, bool fullRestore, bool updateStats)
{
    // The ids of the rows a save inserts reach the run only after it commits: a save built
    // before that would insert the same passings, laps and results again, and one built
    // while a first full save runs would store under the run's provisional id.
    if (writerAtWork(run)) {
        WaitingSave &waiting = waitingSaves[run];
        waiting.fullRestore = waiting.fullRestore || fullRestore;
        waiting.updateStats = waiting.updateStats || updateStats;
        return;
    }
    // A live run rewritten in full leaves its journal for the save, as a closed run does.
    if (fullRestore && !run->fromArchive)
        keepJournalForSave(run);
    bool force = fullRestore;
    if (RunStorageWriter *writer = run->saveRun(force, updateStats))
        addWriter(writer, run);
}

bool LapvaneTimingPlugin::writerAtWork(VexoRun *run) const
{
    return writerRuns.key(run, nullptr) != nullptr;
}

// The writer of this run has reported back and is gone: a save asked for meanwhile starts.
// A run that has left the map meanwhile is parked and stored as such.
void LapvaneTimingPlugin::startWaitingSave(VexoRun *run)
{
    const auto it = waitingSaves.find(run);
    if (it == waitingSaves.end())
        return;
    const WaitingSave waiting = it.value();
    waitingSaves.erase(it);
    if (std::find(runs.cbegin(), runs.cend(), run) != runs.cend())
        storeEditedRun(run, waiting.fullRestore, waiting.updateStats);
    else if (waiting.release && !parkedRuns.contains(run))
        retireRun(run);
}

// The writer refused the save because another save of the run was at work (its ids had not
// reached the run yet): the save waits for that one, as one asked for here would.
void LapvaneTimingPlugin::queueRefusedSave(RunStorageWriter *writer, const QJsonObject &p)
{
    VexoRun *run = writerRuns.value(writer, nullptr);
    const bool release = writer->releaseRunAfterSave;
    releaseWriter(writer);
    if (!run)
        return;
    WaitingSave &waiting = waitingSaves[run];
    waiting.fullRestore = waiting.fullRestore || p.value(RunStorageWriter::cleanBeforeSaveKey()).toBool();
    waiting.updateStats = waiting.updateStats || p.value(QStringLiteral("updateStats")).toBool(true);
    waiting.release = waiting.release || release;
    // The other save may have reported back before this report arrived.
    if (!writerAtWork(run))
        startWaitingSave(run);
}

void LapvaneTimingPlugin::onAssignPoints(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->assignPoints(p);
}

void LapvaneTimingPlugin::onChangePilot(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->changePilot(p);
}

void LapvaneTimingPlugin::onCommandRemoveFromRun(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->removeCompetitors(p);
}

void LapvaneTimingPlugin::onDeleteHit(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->deleteLap(p.value(QStringLiteral("runLapId")).toVariant().toLongLong());
}

void LapvaneTimingPlugin::onRejectHit(const QJsonObject &p)
{
    // Without a lap id the command would reject lap 0, which nobody picked.
    if (!p.contains(QStringLiteral("runLapId"))) {
        qWarning() << "timing: reject_hit without runLapId ignored";
        return;
    }
    if (VexoRun *run = runById(p, 0))
        run->rejectLap(p.value(QStringLiteral("runLapId")).toVariant().toLongLong());
}

void LapvaneTimingPlugin::onUndeleteHit(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->undeleteLap(p);
}

void LapvaneTimingPlugin::onUnrejectHit(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->unrejectLap(p);
}

void LapvaneTimingPlugin::onMoveLap(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->moveLap(p);
}

void LapvaneTimingPlugin::onPendingChangePilot(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->setPendingPilotChange(p);
}

void LapvaneTimingPlugin::onSwitchCar(const QJsonObject &p)
{
    if (VexoRun *run = runById(p, -1))
        run->switchCar(p, false);
}

void LapvaneTimingPlugin::onUpdateResultsData(const QJsonObject &p)
{
    if (!p.contains(runIdKey))
        return;
    if (VexoRun *run = runById(p, -1))
        run->updateResultsData(p);
}

void LapvaneTimingPlugin::onSetPenalty(const QJsonObject &p)
{
    if (!p.contains(runIdKey) || !p.contains(QStringLiteral("competitorId")))
        return;
    VexoRun *run = runById(p, -1);
    if (!run)
        return;
    run->setPenalty(p);
    if (run->fromArchive)
        storeEditedRun(run, false, true);
}

void LapvaneTimingPlugin::onUpdateComment(const QJsonObject &p)
{
    const int id = p.value(runIdKey).toInt(0);
    if (id == -1) {
        if (currentRun)
            currentRun->updateComment(p);
        return;
    }
    VexoRun *run = runs.value(id, nullptr);
    if (!run)
        return;
    run->updateComment(p);
    if (run->fromArchive)
        storeEditedRun(run, false, false);
}

void LapvaneTimingPlugin::onRebuildAndCleanRun(const QJsonObject &p)
{
    VexoRun *run = runById(p, -1);
    if (!run)
        return;
    run->rebuildAndClean(p, &cars);
    storeEditedRun(run, true, true);
}

void LapvaneTimingPlugin::onManualPit(const QJsonObject &p)
{
    const QString command = p.value(QStringLiteral("pit_command")).toString();
    const int competitorId = p.value(QStringLiteral("competitorId")).toInt(-1);
    if (competitorId == -1)
        return;
    RunHit hit;
    hit.competitorId = competitorId;
    hit.timestamp = LapvaneClock::currentMSecsSinceEpoch();
    if (command == QLatin1String("pit_in"))
        hit.laneId = RunLine::PitIn;
    else if (command == QLatin1String("pit_out"))
        hit.laneId = RunLine::PitOut;
    else
        return;
    hit.manual = true;
    const int transponderId = p.value(QStringLiteral("transponderId")).toInt(-1);
    if (transponderId <= 0)
        return;
    hit.transponderId = transponderId;
    hit.batteryVoltage = 3000;
    VexoRun *run = runById(p, -1);
    if (!run)
        return;
    QList<RunHit> batch{hit};
    run->processHits(batch);
}

void LapvaneTimingPlugin::onCurrentRunFinishParams(const QJsonObject &p)
{
    if (currentRun)
        currentRun->setFinishParams(p);
}

void LapvaneTimingPlugin::onSetRunName(const QJsonObject &p)
{
    if (!currentRun)
        return;
    currentRun->runName = p.value(QStringLiteral("newRunName")).toString();
    currentRun->writeRunParams();
}
