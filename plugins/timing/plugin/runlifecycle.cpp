// The life of a run as the plug-in drives it: create, start, finish, close, the tick, the
// shift numbering and the runs leaving memory.
#include "lapvanetimingplugin.h"

#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runstoragewriter.h"
#include "vexorun.h"
#include "writerinner.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

namespace {

const QString runIdKey = QStringLiteral("runId");
const QString runNameKey = QStringLiteral("runName");
const QString startingHitsKey = QStringLiteral("startingHits");
const QString keptJournalPrefix = QStringLiteral("saving.");

QJsonObject runsCleared(const QJsonArray &ids)
{
    return {{QStringLiteral("rmList"), ids}};
}

} // namespace

VexoRun *LapvaneTimingPlugin::createRun(const QString &runName, bool makeCurrent, int runId)
{
    auto *run = new VexoRun(nullptr, QString());
    run->setCarsList(&cars);
    run->setPlugin(this);

    int id = runId;
    if (id == -1) {
        id = int(nextRunId);
        // A run still in memory under the next id keeps it; the new one takes the next free id.
        if (runs.contains(id))
            id = freeRunId(id);
    }
    run->runId = id;
    run->runName = runName;
    run->minimalLapTime = settingsValues.minimalLapTime * 1000;
    if (makeCurrent)
        currentRun = run;

    if (VexoRun *old = runs.value(id, nullptr)) {
        // The run under this id leaves memory the ordinary way: stored when it holds anything
        // unsaved, never simply deleted.
        runs.remove(id);
        if (currentRun == old)
            currentRun = nullptr;
        send(QStringLiteral("runs_cleared"), runsCleared(QJsonArray{id}));
        retireRun(old);
    }
    runs.insert(id, run);
    return run;
}

void LapvaneTimingPlugin::startRun(const QJsonObject &request)
{
    // A run held under a red flag or in warm-up is released instead of replaced.
    if (currentRun && (currentRun->flagStatus() == 2 || currentRun->flagStatus() == 4)
        && request.value(QStringLiteral("modifier")).toString() != QLatin1String("control")) {
        onInsertHit({{runIdKey, currentRun->runId}, {QStringLiteral("flag"), QStringLiteral("GREEN")},
                     {QStringLiteral("timestamp"), -1}});
        const QString variantKey = QStringLiteral("startLightsVariant");
        const int variant = request.contains(variantKey) ? request.value(variantKey).toInt(0)
                                                         : currentRun->startLightsVariant;
        const QString signalsEvent = QStringLiteral("make_start_signals");
        const QString startVariant = QStringLiteral("startVariant");
        if (variant == 1 || currentRun->raceId == -1)
            send(signalsEvent, {{startVariant, QStringLiteral("STANDING_START")}});
        else if (variant == 2)
            send(signalsEvent, {{startVariant, QStringLiteral("ROLLING_START_GO")}});
        return;
    }
    if (currentRun)
        onCloseRun(QJsonObject());

    clearRuns(raceMode ? request.value(QStringLiteral("raceRunId")).toInt(-2) : -2);
    currentRun = nullptr;
    applyRunNumbering();
    VexoRun *run = createRun(QStringLiteral("no name"), true, -1);

    QJsonObject params = request;
    params.insert(QStringLiteral("remoteDbMinimalRunDuration"), settingsValues.remoteDbMinimalRunDuration);
    params.insert(QStringLiteral("trackConfigs"), trackConfigs);
    params.insert(QStringLiteral("runNum"), nextRunNum);
    params.insert(runIdKey, qint64(run->runId));
    QString name = request.value(runNameKey).toString();
    if (name.isEmpty()) {
        if (!nextRunName.isEmpty()) {
            name = nextRunName;
            nextRunName.clear();
        } else {
            name = QStringLiteral("Заезд №") + QString::number(nextRunNum);
        }
    }
    params.insert(runNameKey, name);
    params.insert(QStringLiteral("autoStartLane"), settingsValues.autoStartLane);

    QList<RunHit> startingHits;
    qint64 earliest = 0;
    const qint64 floor = realPassingFloor();
    for (const QJsonValue &v : request.value(startingHitsKey).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        RunHit hit;
        hit.transponderId = o.value(QStringLiteral("transponderId")).toInt(0);
        if (hit.transponderId < 1)
            continue;
        hit.timestamp = qint64(o.value(QStringLiteral("hitTimestamp")).toDouble());
        hit.batteryVoltage = o.value(QStringLiteral("batteryVoltage")).toInt(0);
        hit.laneId = o.value(QStringLiteral("lineId")).toInt(-1);
        startingHits.append(hit);
        // A passing dated before 2000 is a decoder without time: it must not date the start.
        if (hit.laneId >= 0 && hit.batteryVoltage != HitSpecial::RejectedBattery && hit.timestamp >= floor
            && (earliest == 0 || hit.timestamp < earliest))
            earliest = hit.timestamp;
    }
    if (earliest != 0)
        params.insert(QStringLiteral("startTimestamp"), qint64(earliest - 10));

    run->setTimeDelta(timeDelta);
    run->startRun(params, runFinishParams);

    // Passings that came while the start was being asked for belong to this run.
    startingHits.append(pendingStartHits);
    autoStartRequestedAt = 0;
    if (!startingHits.isEmpty())
        run->processHits(startingHits);
    // The decoder lets go of the passings the start was asked with only once they are in
    // this run's journal.
    acknowledgeStartHits(run, startingHits);

    onTimerTick();
    lastRunStart = LapvaneClock::currentDateTime();
    sendNextRunInfo();
}

void LapvaneTimingPlugin::onStartRun(const QJsonObject &p)
{
    QJsonObject request = p;
    if (!request.contains(QStringLiteral("startType")))
        request.insert(QStringLiteral("startType"), QStringLiteral("manualStart"));
    startRun(request);
}

void LapvaneTimingPlugin::onFinishRun(const QJsonObject &p)
{
    Q_UNUSED(p)
    if (!currentRun || currentRun->state == VexoRun::FinishedState)
        return;
    currentRun->finishByHand(-1);
}

void LapvaneTimingPlugin::onCloseRun(const QJsonObject &p)
{
    Q_UNUSED(p)
    QJsonObject info;
    if (currentRun && !currentRun->journalClosed) {
        VexoRun *run = currentRun;
        keepJournalForSave(run);
        run->closeJournal(true);
        info = run->runInfoJson(true);
        info.insert(QStringLiteral("runState"), QStringLiteral("closed"));
        info.insert(QStringLiteral("results"), run->calculateResults(false));
        const bool passings = run->hasPassings();
        if (passings) {
            nextRunNum = run->runNum + 1;
            nextRunId = qint64(run->runId) + 1;
        }
        if (raceMode && passings && run->raceId == raceModeRaceId) {
            // A run of the race in progress stays in memory, archived, while it is stored.
            bool clean = false;
            if (RunStorageWriter *writer = run->saveRun(clean, true))
                addWriter(writer, run);
        } else {
            takeRun(run);
            currentRun = nullptr;
            retireRun(run);
        }
    }
    applyRunNumbering();
    currentRun = nullptr;
    send(QStringLiteral("run_closed"), info);
    sendNextRunInfo();
}

void LapvaneTimingPlugin::onTimerTick()
{
    // Between passings rather than in the middle of one.
    heapTrim.tick();
    if (!currentRun)
        return;
    send(QStringLiteral("refresh_run_info"), currentRun->currentRunInfo());
    if (currentRun && currentRun->closeJustAfterFinish && currentRun->state == VexoRun::FinishedState)
        onCloseRun(QJsonObject());
    if (settingsValues.closeRunByTimeout && !raceMode && currentRun) {
        const qint64 last = currentRun->lastPassingTimestamp();
        const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
        if (last != 0 && now - last >= qint64(settingsValues.closeRunTimeout) * 1000) {
            // A timed run that has not finished stays open until its time is up.
            const bool timedAndRunning = currentRun->finishType == VexoRun::FinishByTime
                && currentRun->state != VexoRun::FinishedState;
            if (!timedAndRunning)
                onCloseRun(QJsonObject());
        }
    }
}

QDateTime LapvaneTimingPlugin::shiftStart() const
{
    const QDateTime now = LapvaneClock::currentDateTime();
    const QTime begin = settingsValues.dayBeginTime.isValid() ? settingsValues.dayBeginTime : QTime(0, 0);
    QDateTime start(now.date(), begin);
    if (start > now)
        start = start.addSecs(-86400);
    return start;
}

void LapvaneTimingPlugin::applyRunNumbering()
{
    if (lastRunStart < shiftStart())
        nextRunNum = 1;
}

void LapvaneTimingPlugin::clearRuns(int raceRunId)
{
    QJsonArray removed;
    const QList<int> ids = runs.keys();
    for (int id : ids) {
        VexoRun *run = runs.value(id);
        const bool ofThatRace = raceRunId != -2 && run->raceRunId == raceRunId;
        if ((run->fromArchive || run == currentRun) && !ofThatRace)
            continue;
        if (ofThatRace)
            run->detachFromRace();
        runs.remove(id);
        if (run == currentRun)
            currentRun = nullptr;
        removed.append(id);
        retireRun(run);
    }
    if (!removed.isEmpty())
        send(QStringLiteral("runs_cleared"), runsCleared(removed));
}

void LapvaneTimingPlugin::clearArchivedRuns(int raceId)
{
    if (raceId == -3)
        return;
    QJsonArray removed;
    const QList<int> ids = runs.keys();
    for (int id : ids) {
        VexoRun *run = runs.value(id);
        if (!run->fromArchive)
            continue;
        if (raceId != -2 && raceId != -1 && run->raceId == raceId)
            continue;
        runs.remove(id);
        if (run == currentRun)
            currentRun = nullptr;
        removed.append(id);
        retireRun(run);
    }
    send(QStringLiteral("runs_cleared"), runsCleared(removed));
}

void LapvaneTimingPlugin::takeRun(VexoRun *run)
{
    for (auto it = runs.begin(); it != runs.end(); ++it) {
        if (it.value() == run) {
            runs.erase(it);
            return;
        }
    }
}

// A run that has just left the runs map: stored by a writer when one starts; an archived run
// with edits that cannot be stored now is parked, never deleted; any other run goes, its kept
// journal staying when it held passings that no writer took.
void LapvaneTimingPlugin::retireRun(VexoRun *run)
{
    // A writer still at work on this run: the run goes when that writer reports back, never
    // before (the writer's report reads it).
    for (auto it = writerRuns.begin(); it != writerRuns.end(); ++it) {
        if (it.value() != run)
            continue;
        if (holdsUnsavedData(run)) {
            // Edits made after that writer started wait for the next save.
            parkedRuns.append(run);
        } else {
            it.key()->releaseRunAfterSave = true;
        }
        return;
    }
    if (RunStorageWriter *writer = run->saveToDatabase()) {
        addWriter(writer, run);
        return;
    }
    if (holdsUnsavedData(run)) {
        qWarning() << "timing: run" << run->runId << "could not be stored; kept in memory";
        parkedRuns.append(run);
        return;
    }
    if (!run->hasPassings())
        dropKeptJournal(run);
    else if (keptJournals.contains(run))
        qWarning() << "timing: run" << run->runId << "was not stored; its journal stays at"
                   << keptJournals.value(run);
    keptJournals.remove(run);
    delete run;
}

void LapvaneTimingPlugin::addWriter(RunStorageWriter *writer, VexoRun *run)
{
    databaseWriters.append(writer);
    writerRuns.insert(writer, run);
}

// Edits of an archived run live only in memory until stored; a live run has its journal.
bool LapvaneTimingPlugin::holdsUnsavedData(const VexoRun *run) const
{
    return run->fromArchive && (run->modified || !run->dbChangedLaps.isEmpty());
}

// The journal is the only copy of a closed run until its save commits: take it out of the
// replay pattern instead of letting the run remove it.
void LapvaneTimingPlugin::keepJournalForSave(VexoRun *run)
{
    if (!run->journalWriter || run->fromArchive)
        return;
    if (run->journalThread && run->journalThread->isRunning() && QThread::currentThread() != run->journalThread)
        QMetaObject::invokeMethod(run->journalWriter, "doWrite", Qt::BlockingQueuedConnection);
    // Every line of the run is in its journal now: the passings waiting for it can be let go.
    sendWrittenAcks();
    const QString path = run->journalWriter->journalFileName();
    if (!QFile::exists(path))
        return;
    QFileInfo info(path);
    QString base = info.fileName();
    if (base.startsWith(QLatin1String("active.")))
        base = base.mid(int(qstrlen("active.")));
    QString kept = info.absolutePath() + QLatin1Char('/') + keptJournalPrefix + base;
    for (int n = 1; QFile::exists(kept); ++n)
        kept = info.absolutePath() + QLatin1Char('/') + keptJournalPrefix + QString::number(n) + QLatin1Char('.') + base;
    if (QFile::rename(path, kept))
        keptJournals.insert(run, kept);
    else
        qWarning() << "timing: cannot keep journal" << path << "for the save";
}

void LapvaneTimingPlugin::dropKeptJournal(VexoRun *run)
{
    const QString path = keptJournals.take(run);
    if (!path.isEmpty())
        QFile::remove(path);
}

void LapvaneTimingPlugin::runSaveConfirmed(VexoRun *run)
{
    dropKeptJournal(run);
}
