// The life of a run as the plug-in drives it: create, start, finish, close, the tick, the
// shift numbering and the runs leaving memory.
#include "runlifecycle.h"

#include "dbread.h"
#include "flagcommands.h"
#include "heaptrim.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "passingintake.h"
#include "runstorage.h"
#include "runstoragewriter.h"
#include "timingbus.h"
#include "timingpluginlink.h"
#include "timingruns.h"
#include "timingsettingsstore.h"
#include "vexorun.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

const QString runIdKey = QStringLiteral("runId");
const QString runNameKey = QStringLiteral("runName");
const QString startingHitsKey = QStringLiteral("startingHits");

QJsonObject runsCleared(const QJsonArray &ids)
{
    return {{QStringLiteral("rmList"), ids}};
}

} // namespace

RunLifecycle::RunLifecycle(TimingRuns &runs, TimingBus &bus, TimingPluginLink &link, RunStorage &storage,
                           PassingIntake &intake, const TimingSettingsValues &settings,
                           const QJsonArray &trackConfigs, HeapTrim &heapTrim)
    : track(runs)
    , bus(bus)
    , link(link)
    , storage(storage)
    , intake(intake)
    , settingsValues(settings)
    , trackConfigs(trackConfigs)
    , heapTrim(heapTrim)
{
}

VexoRun *RunLifecycle::createRun(const QString &runName, bool makeCurrent, int runId)
{
    auto *run = new VexoRun(nullptr, QString());
    run->setCarsList(&track.cars);
    run->setPlugin(&link);

    int id = runId;
    if (id == -1) {
        id = int(m_nextRunId);
        // A run still in memory under the next id keeps it; the new one takes the next free id.
        if (track.runs.contains(id))
            id = track.freeRunId(id);
    }
    run->runId = id;
    run->runName = runName;
    run->minimalLapTime = settingsValues.minimalLapTime * 1000;
    if (makeCurrent)
        track.currentRun = run;

    if (VexoRun *old = track.runs.value(id, nullptr)) {
        // The run under this id leaves memory the ordinary way: stored when it holds anything
        // unsaved, never simply deleted.
        track.runs.remove(id);
        if (track.currentRun == old)
            track.currentRun = nullptr;
        bus.send(QStringLiteral("runs_cleared"), runsCleared(QJsonArray{id}));
        storage.retireRun(old);
    }
    track.runs.insert(id, run);
    return run;
}

void RunLifecycle::startRun(const QJsonObject &request)
{
    // A run held under a red flag or in warm-up is released instead of replaced.
    if (track.currentRun && (track.currentRun->flagStatus() == 2 || track.currentRun->flagStatus() == 4)
        && request.value(QStringLiteral("modifier")).toString() != QLatin1String("control")) {
        FlagCommands::insertFlag(track, {{runIdKey, track.currentRun->runId},
                                         {QStringLiteral("flag"), QStringLiteral("GREEN")},
                                         {QStringLiteral("timestamp"), -1}});
        const QString variantKey = QStringLiteral("startLightsVariant");
        const int variant = request.contains(variantKey) ? request.value(variantKey).toInt(0)
                                                         : track.currentRun->startLightsVariant;
        const QString signalsEvent = QStringLiteral("make_start_signals");
        const QString startVariant = QStringLiteral("startVariant");
        if (variant == 1 || track.currentRun->raceId == -1)
            bus.send(signalsEvent, {{startVariant, QStringLiteral("STANDING_START")}});
        else if (variant == 2)
            bus.send(signalsEvent, {{startVariant, QStringLiteral("ROLLING_START_GO")}});
        return;
    }
    if (track.currentRun)
        onCloseRun(QJsonObject());

    clearRuns(track.raceMode ? request.value(QStringLiteral("raceRunId")).toInt(-2) : -2);
    track.currentRun = nullptr;
    applyRunNumbering();
    VexoRun *run = createRun(QStringLiteral("no name"), true, -1);

    QJsonObject params = request;
    params.insert(QStringLiteral("remoteDbMinimalRunDuration"), settingsValues.remoteDbMinimalRunDuration);
    params.insert(QStringLiteral("trackConfigs"), trackConfigs);
    params.insert(QStringLiteral("runNum"), m_nextRunNum);
    params.insert(runIdKey, qint64(run->runId));
    QString name = request.value(runNameKey).toString();
    if (name.isEmpty()) {
        if (!nextRunName.isEmpty()) {
            name = nextRunName;
            nextRunName.clear();
        } else {
            // In the interface's language, as the desk names its runs.
            name = QCoreApplication::translate("LapvaneTimingPlugin", "Заезд №%1").arg(m_nextRunNum);
        }
    }
    params.insert(runNameKey, name);
    params.insert(QStringLiteral("autoStartLane"), settingsValues.autoStartLane);

    QList<RunHit> startingHits;
    qint64 earliest = 0;
    const qint64 floor = PassingIntake::realPassingFloor();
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

    run->setTimeDelta(intake.timeDelta());
    run->startRun(params, runFinishParams);

    // Passings that came while the start was being asked for belong to this run.
    startingHits.append(intake.waitingStartHits());
    intake.startAnswered();
    if (!startingHits.isEmpty())
        run->processHits(startingHits);
    // The decoder lets go of the passings the start was asked with only once they are in
    // this run's journal.
    intake.acknowledgeStartHits(run, startingHits);

    onTimerTick();
    lastRunStart = LapvaneClock::currentDateTime();
    sendNextRunInfo();
}

void RunLifecycle::onStartRun(const QJsonObject &p)
{
    QJsonObject request = p;
    if (!request.contains(QStringLiteral("startType")))
        request.insert(QStringLiteral("startType"), QStringLiteral("manualStart"));
    startRun(request);
}

void RunLifecycle::onFinishRun(const QJsonObject &p)
{
    Q_UNUSED(p)
    if (!track.currentRun || track.currentRun->state == VexoRun::FinishedState)
        return;
    track.currentRun->finishByHand(-1);
}

void RunLifecycle::onCloseRun(const QJsonObject &p)
{
    Q_UNUSED(p)
    QJsonObject info;
    if (track.currentRun && !track.currentRun->journalClosed) {
        VexoRun *run = track.currentRun;
        storage.keepJournalForSave(run);
        run->closeJournal(true);
        info = run->runInfoJson(true);
        info.insert(QStringLiteral("runState"), QStringLiteral("closed"));
        info.insert(QStringLiteral("results"), run->calculateResults(false));
        const bool passings = run->hasPassings();
        if (passings) {
            m_nextRunNum = run->runNum + 1;
            m_nextRunId = qint64(run->runId) + 1;
        }
        if (track.raceMode && passings && run->raceId == track.raceModeRaceId) {
            // A run of the race in progress stays in memory, archived, while it is stored.
            bool clean = false;
            if (RunStorageWriter *writer = run->saveRun(clean, true))
                storage.addWriter(writer, run);
        } else {
            track.takeRun(run);
            track.currentRun = nullptr;
            storage.retireRun(run);
        }
    }
    applyRunNumbering();
    track.currentRun = nullptr;
    bus.send(QStringLiteral("run_closed"), info);
    sendNextRunInfo();
}

void RunLifecycle::onTimerTick()
{
    // Between passings rather than in the middle of one.
    heapTrim.tick(track.currentRun != nullptr);
    if (!track.currentRun)
        return;
    bus.send(QStringLiteral("refresh_run_info"), track.currentRun->currentRunInfo());
    if (track.currentRun && track.currentRun->closeJustAfterFinish
        && track.currentRun->state == VexoRun::FinishedState)
        onCloseRun(QJsonObject());
    if (settingsValues.closeRunByTimeout && !track.raceMode && track.currentRun) {
        const qint64 last = track.currentRun->lastPassingTimestamp();
        const qint64 now = track.currentRun->clock.now();
        if (last != 0 && now - last >= qint64(settingsValues.closeRunTimeout) * 1000) {
            // A timed run that has not finished stays open until its time is up.
            const bool timedAndRunning = track.currentRun->finishType == VexoRun::FinishByTime
                && track.currentRun->state != VexoRun::FinishedState;
            if (!timedAndRunning)
                onCloseRun(QJsonObject());
        }
    }
}

QDateTime RunLifecycle::shiftStart() const
{
    const QDateTime now = LapvaneClock::currentDateTime();
    const QTime begin = settingsValues.dayBeginTime.isValid() ? settingsValues.dayBeginTime : QTime(0, 0);
    QDateTime start(now.date(), begin);
    if (start > now)
        start = start.addSecs(-86400);
    return start;
}

void RunLifecycle::applyRunNumbering()
{
    if (lastRunStart < shiftStart())
        m_nextRunNum = 1;
}

void RunLifecycle::clearRuns(int raceRunId)
{
    QJsonArray removed;
    const QList<int> ids = track.runs.keys();
    for (int id : ids) {
        VexoRun *run = track.runs.value(id);
        const bool ofThatRace = raceRunId != -2 && run->raceRunId == raceRunId;
        if ((run->fromArchive || run == track.currentRun) && !ofThatRace)
            continue;
        if (ofThatRace)
            run->detachFromRace();
        track.runs.remove(id);
        if (run == track.currentRun)
            track.currentRun = nullptr;
        removed.append(id);
        storage.retireRun(run);
    }
    if (!removed.isEmpty())
        bus.send(QStringLiteral("runs_cleared"), runsCleared(removed));
}

void RunLifecycle::clearArchivedRuns(int raceId)
{
    if (raceId == -3)
        return;
    QJsonArray removed;
    const QList<int> ids = track.runs.keys();
    for (int id : ids) {
        VexoRun *run = track.runs.value(id);
        if (!run->fromArchive)
            continue;
        if (raceId != -2 && raceId != -1 && run->raceId == raceId)
            continue;
        track.runs.remove(id);
        if (run == track.currentRun)
            track.currentRun = nullptr;
        removed.append(id);
        storage.retireRun(run);
    }
    bus.send(QStringLiteral("runs_cleared"), runsCleared(removed));
}

void RunLifecycle::onNextRunName(const QJsonObject &p)
{
    nextRunName = p.value(QStringLiteral("runName")).toString();
}

void RunLifecycle::onRunFinishParams(const QJsonObject &p)
{
    runFinishParams = p;
}

void RunLifecycle::sendNextRunInfo()
{
    bus.send(QStringLiteral("next_run_info"), {{QStringLiteral("nextRunNum"), m_nextRunNum}});
}

void RunLifecycle::renameRunKey(int oldRunId, int newRunId)
{
    // The run that asks has already taken its new id; another run under the old key stays.
    if (oldRunId == newRunId || !track.runs.contains(oldRunId) || track.runs.value(oldRunId)->runId != newRunId)
        return;
    VexoRun *run = track.runs.take(oldRunId);
    // Another run under the new id is moved to a free id, never dropped from memory unsaved.
    if (VexoRun *other = track.runs.value(newRunId, nullptr)) {
        if (other != run) {
            track.runs.remove(newRunId);
            const int freeId = track.freeRunId(qMax<qint64>(m_nextRunId, qint64(newRunId) + 1));
            other->runId = freeId;
            track.runs.insert(freeId, other);
            if (freeId >= m_nextRunId)
                m_nextRunId = qint64(freeId) + 1;
            qWarning() << "timing: run id" << newRunId << "taken by a stored run; the run there moves to" << freeId;
            bus.send(QStringLiteral("run_id_updated"), other->runInfoJson(false));
        }
    }
    track.runs.insert(newRunId, run);
}

void RunLifecycle::runStored(VexoRun *run)
{
    if (run->runId < m_nextRunId)
        return;
    m_nextRunId = qint64(run->runId) + 1;
    if (track.currentRun && track.currentRun != run)
        rekeyCurrentRun(int(m_nextRunId));
}

void RunLifecycle::rekeyCurrentRun(int newRunId)
{
    if (!track.currentRun)
        return;
    // Out of the map first: the run's own rename request then finds nothing to move.
    track.takeRun(track.currentRun);
    int id = newRunId;
    if (track.runs.contains(id)) {
        id = track.freeRunId(id);
        qWarning() << "timing: run id" << newRunId << "is held by another run; the current run takes" << id;
    }
    track.currentRun->updateRunId(id);
    track.runs.insert(id, track.currentRun);
}

void RunLifecycle::threadStarted()
{
    readRunNumbering();
    lastRunStart = LapvaneClock::currentDateTime();
}

void RunLifecycle::threadFinished()
{
    if (readerDb.isValid()) {
        const QString name = readerDb.connectionName();
        readerDb.close();
        readerDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

// The next run id and number from the main database.
void RunLifecycle::readRunNumbering()
{
    const QString file = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    // Never create the database here: that belongs to the database plug-in.
    if (!QFile::exists(file))
        return;
    if (!readerDb.isValid()) {
        readerDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                             QStringLiteral("localRunDbReader_") + QUuid::createUuid().toString());
        readerDb.setDatabaseName(file);
    }
    if (!readerDb.isOpen() && !readerDb.open())
        return;
    QSqlQuery q(readerDb);
    // Read while another program holds the file, the numbering would start again from 1: the
    // reads wait for the lock.
    if (DbRead::exec(q, QStringLiteral("SELECT seq+1 as mid FROM sqlite_sequence WHERE name='runs'"),
                     QStringLiteral("timing: next run id"))
        && q.next() && !q.value(0).isNull())
        m_nextRunId = q.value(0).toLongLong();
    q.finish();
    if (DbRead::exec(q, QStringLiteral("SELECT COUNT(id)+1 as cnt FROM runs WHERE id>0 AND start>=:workstart"),
                     {{QStringLiteral(":workstart"), RunStoredTime::toText(shiftStart().toMSecsSinceEpoch())}},
                     QStringLiteral("timing: next run number"))
        && q.next())
        m_nextRunNum = q.value(0).toInt();
    q.finish();
}
