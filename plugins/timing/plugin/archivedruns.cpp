/*
 * Brings finished runs back from storage and answers requests for run data. A load first clears
 * the archived runs, then either has a run already held in track report itself again or creates
 * one and fills it from the database. Log requests go back to the one requester that asked, while
 * the active run's info goes out on the bus.
 */
#include "archivedruns.h"

#include "requesterregistry.h"
#include "runlifecycle.h"
#include "runstorage.h"
#include "timingbus.h"
#include "timingruns.h"
#include "vexorun.h"

#include <QDebug>
#include <QJsonArray>
#include <QVariant>

ArchivedRuns::ArchivedRuns(TimingRuns &runs, TimingBus &bus, RunLifecycle &lifecycle, RunStorage &storage,
                           const QJsonObject &topResults)
    : track(runs)
    , bus(bus)
    , lifecycle(lifecycle)
    , storage(storage)
    , topResults(topResults)
{
}

void ArchivedRuns::onLoadRunFromArchive(const QJsonObject &p)
{
    // Set before the clearing below, which is given this race id.
    if (track.raceMode && p.contains(QStringLiteral("raceId")))
        track.raceModeRaceId = p.value(QStringLiteral("raceId")).toInt(0);
    lifecycle.clearArchivedRuns(track.raceModeRaceId);
    // A request without an id ends here, having only cleared the archived runs.
    const int id = p.value(QStringLiteral("id")).toInt(-1);
    if (id == -1)
        return;

    // A run still held is not read from the database again; the values returned by these calls are
    // unused, so they are made for their side effects.
    if (VexoRun *run = track.runs.value(id, nullptr)) {
        run->currentRunInfo();
        run->calculateResults(true);
        run->lapsJson(0, true);
        run->commentsJson(true);
        run->recalculatePilotIntervals();
        run->intervalsReport(true, true);
        return;
    }

    storage.waitForWritersOf(id);
    VexoRun *run = lifecycle.createRun(QString(), false, id);
    run->fromArchive = true;
    run->runId = id;
    run->sortMode = p.value(QStringLiteral("sortMode")).toInt(0);
    if (run->loadRunFromDb(&track.cars) != 0) {
        // Taken out of track before the delete, so that track is not left holding a dangling
        // pointer.
        track.takeRun(run);
        bus.send(QStringLiteral("runs_cleared"), {{QStringLiteral("rmList"), QJsonArray{id}}});
        delete run;
        return;
    }
    if (p.contains(QStringLiteral("raceRunId")))
        run->raceRunId = p.value(QStringLiteral("raceRunId")).toInt(-1);
    if (track.raceMode) {
        const QJsonObject info = run->runInfoJson(true);
        bus.send(QStringLiteral("refresh_run_info"), info);
        bus.send(QStringLiteral("run_id_updated"), info);
        run->calculateResults(true);
    }
    // Comes last, so that flags raised while loading or calculating do not mark a freshly loaded
    // run as changed.
    run->resetModifiedFlags();
}

void ArchivedRuns::onGetRunLog(const QJsonObject &p)
{
    VexoRun *run = track.runById(p, -1);
    if (!run)
        return;
    // Going through QVariant accepts a number or its text, so 42 and "42" both give 42; a missing
    // or unreadable sender gives 0 and is dropped.
    const qint64 sender = p.value(QStringLiteral("sender")).toVariant().toLongLong();
    if (sender == 0)
        return;
    // The number is only a name for a registered requester; an unknown one gets nothing.
    if (!RequesterRegistry::isLive(sender)) {
        qWarning() << "timing: get_run_log from an unknown requester" << sender << "dropped";
        return;
    }
    QJsonObject payload = run->lapsJson(0, false);
    payload.insert(QStringLiteral("topResults"), topResults);
    RequesterRegistry::deliver(sender, QStringLiteral("vexo_run_groups"), QStringLiteral("run_log_loaded"), payload);
}

void ArchivedRuns::onGetActiveRunInfo(const QJsonObject &p)
{
    // A request without raceId compares as -1, so it matches only a current run whose raceId is
    // -1.
    if (!track.currentRun || track.currentRun->raceId != p.value(QStringLiteral("raceId")).toInt(-1))
        return;
    const QJsonObject info = track.currentRun->runInfoJson(true);
    bus.send(QStringLiteral("active_run_info"), info);
    bus.send(QStringLiteral("refresh_run_info"), info);
    track.currentRun->calculateResults(true);
}
