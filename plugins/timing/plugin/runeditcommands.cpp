/*
 * Takes edit commands for a single run, finds the run the payload means and calls the matching
 * method on it. If no run is found, the command is dropped. After lap, penalty and result edits an
 * archived run is also written to storage, while a live run is not stored from here. Points,
 * comments and rebuilds have storing rules of their own, and a manual pit command is turned into a
 * passing and processed like one.
 */
#include "runeditcommands.h"

#include "lapvaneclock.h"
#include "runstorage.h"
#include "timingruns.h"
#include "vexorun.h"

#include <QDebug>

namespace {

const QString runIdKey = QStringLiteral("runId");

} // namespace

RunEditCommands::RunEditCommands(TimingRuns &runs, RunStorage &storage)
    : track(runs)
    , storage(storage)
{
}

void RunEditCommands::storeIfArchived(VexoRun *run)
{
    // A live run is skipped, since its edits go to its journal.
    if (run && run->fromArchive)
        storage.storeEditedRun(run, false, true);
}

void RunEditCommands::onAssignPoints(const QJsonObject &p)
{
    VexoRun *run = track.runById(p, -1);
    if (!run)
        return;
    run->assignPoints(p);
    // Points are mostly given once the run is closed: kept only in memory, a race loaded again
    // (or a restart) would read the stored run without them.
    if (run->fromArchive && run->modified)
        storage.storeEditedRun(run, false, true);
}

void RunEditCommands::onChangePilot(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1))
        run->changePilot(p);
}

void RunEditCommands::onCommandRemoveFromRun(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1))
        run->removeCompetitors(p);
}

void RunEditCommands::onDeleteHit(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1)) {
        // Read through a variant to get a 64-bit lap id; this also accepts an id sent as text,
        // which toInt would turn into 0.
        run->deleteLap(p.value(QStringLiteral("runLapId")).toVariant().toLongLong());
        storeIfArchived(run);
    }
}

void RunEditCommands::onRejectHit(const QJsonObject &p)
{
    // Without a lap id the command would reject lap 0, which nobody picked.
    if (!p.contains(QStringLiteral("runLapId"))) {
        qWarning() << "timing: reject_hit without runLapId ignored";
        return;
    }
    if (VexoRun *run = track.runById(p, 0)) {
        run->rejectLap(p.value(QStringLiteral("runLapId")).toVariant().toLongLong());
        storeIfArchived(run);
    }
}

void RunEditCommands::onUndeleteHit(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1)) {
        // Takes the whole payload, where deleteLap takes only the lap id.
        run->undeleteLap(p);
        storeIfArchived(run);
    }
}

void RunEditCommands::onUnrejectHit(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1)) {
        run->unrejectLap(p);
        storeIfArchived(run);
    }
}

void RunEditCommands::onMoveLap(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1)) {
        run->moveLap(p);
        storeIfArchived(run);
    }
}

void RunEditCommands::onPendingChangePilot(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1))
        run->setPendingPilotChange(p);
}

void RunEditCommands::onSwitchCar(const QJsonObject &p)
{
    if (VexoRun *run = track.runById(p, -1))
        run->switchCar(p, false);
}

void RunEditCommands::onUpdateResultsData(const QJsonObject &p)
{
    // A payload that names no run is dropped here, before runById is given its fallback of -1.
    if (!p.contains(runIdKey))
        return;
    if (VexoRun *run = track.runById(p, -1)) {
        run->updateResultsData(p);
        storeIfArchived(run);
    }
}

void RunEditCommands::onSetPenalty(const QJsonObject &p)
{
    // Both ids have to be present: a penalty is not applied to a run or a competitor the payload
    // does not name.
    if (!p.contains(runIdKey) || !p.contains(QStringLiteral("competitorId")))
        return;
    VexoRun *run = track.runById(p, -1);
    if (!run)
        return;
    run->setPenalty(p);
    storeIfArchived(run);
}

void RunEditCommands::onUpdateComment(const QJsonObject &p)
{
    // Here -1 explicitly means the current run, and a missing id reads as 0 and is looked up as
    // run 0. The map is searched directly instead of through runById.
    const int id = p.value(runIdKey).toInt(0);
    if (id == -1) {
        if (track.currentRun)
            track.currentRun->updateComment(p);
        return;
    }
    VexoRun *run = track.runs.value(id, nullptr);
    if (!run)
        return;
    run->updateComment(p);
    // The last argument is false, unlike in storeIfArchived, where it makes the records follow the
    // edit.
    if (run->fromArchive)
        storage.storeEditedRun(run, false, false);
}

void RunEditCommands::onRebuildAndCleanRun(const QJsonObject &p)
{
    VexoRun *run = track.runById(p, -1);
    if (!run)
        return;
    run->rebuildAndClean(p, &track.cars);
    // Stored whether or not the run is archived, unlike the other edits here.
    storage.storeEditedRun(run, true, true);
}

void RunEditCommands::onManualPit(const QJsonObject &p)
{
    // Builds a one-passing batch on the pit-in or pit-out line and sends it through processHits,
    // the way startRun hands over its starting passings. Any other command, a missing competitor
    // or a transponder id below 1 ends the method before the run is touched.
    const QString command = p.value(QStringLiteral("pit_command")).toString();
    const int competitorId = p.value(QStringLiteral("competitorId")).toInt(-1);
    if (competitorId == -1)
        return;
    VexoRun *run = track.runById(p, -1);
    if (!run)
        return;
    RunHit hit;
    hit.competitorId = competitorId;
    // On the run's clock: the pit time is a span.
    hit.timestamp = run->clock.now();
    if (command == QLatin1String("pit_in"))
        hit.laneId = RunLine::PitIn;
    else if (command == QLatin1String("pit_out"))
        hit.laneId = RunLine::PitOut;
    else
        return;
    // Marks the passing as entered by hand.
    hit.manual = true;
    const int transponderId = p.value(QStringLiteral("transponderId")).toInt(-1);
    if (transponderId <= 0)
        return;
    hit.transponderId = transponderId;
    hit.batteryVoltage = 3000;
    QList<RunHit> batch{hit};
    run->processHits(batch);
}

void RunEditCommands::onCurrentRunFinishParams(const QJsonObject &p)
{
    // Reaches only the run in progress; the payload's run id is not looked at.
    if (track.currentRun)
        track.currentRun->setFinishParams(p);
}

void RunEditCommands::onSetRunName(const QJsonObject &p)
{
    if (!track.currentRun)
        return;
    // The name is set first, so that writeRunParams already sees the new one.
    track.currentRun->runName = p.value(QStringLiteral("newRunName")).toString();
    track.currentRun->writeRunParams();
}
