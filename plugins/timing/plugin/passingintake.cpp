// The decoder's passings and state: hit records, the automatic start, hand-over to the
// current run, acknowledgement and the closing rules that apply on a passing.
#include "lapvanetimingplugin.h"

#include "hoptrace.h"
#include "lapvaneclock.h"
#include "vexorun.h"

#include <QDebug>
#include <QSet>

namespace {

const QString transponderIdKey = QStringLiteral("transponderId");
const QString hitTimestampKey = QStringLiteral("hitTimestamp");
const QString lineIdKey = QStringLiteral("lineId");

QJsonObject ackEntry(const RunHit &hit)
{
    return {{transponderIdKey, hit.transponderId}, {hitTimestampKey, hit.timestamp}, {lineIdKey, hit.laneId}};
}

} // namespace

// Passings dated before this are from a decoder that has lost its clock.
qint64 LapvaneTimingPlugin::realPassingFloor()
{
    // Looked up once: a local QDateTime per batch reads the time-zone data.
    static const qint64 floor = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    return floor;
}

bool LapvaneTimingPlugin::autoStartPending() const
{
    return autoStartRequestedAt != 0
        && LapvaneClock::currentMSecsSinceEpoch() - autoStartRequestedAt < AutoStartAnswerMs;
}

void LapvaneTimingPlugin::requestAutoStart(const QJsonArray &hits, qint64 earliest)
{
    QJsonObject request{{QStringLiteral("startTimestamp"), qint64(earliest - 10)},
                        {QStringLiteral("startType"), QStringLiteral("firstPassingStart")},
                        {QStringLiteral("startingHits"), hits}};
    if (!defaultPreparation.isEmpty())
        request.insert(QStringLiteral("preparation"), defaultPreparation);
    if (!pendingStartHits.isEmpty()) {
        qWarning() << "timing: automatic start not answered;" << pendingStartHits.size()
                   << "passings waiting for it go to no run";
    }
    // What the unanswered request held goes to no run.
    acknowledgeStartHits(nullptr, QList<RunHit>());
    askedStartHits.clear();
    for (const QJsonValue &v : hits) {
        const QJsonObject o = v.toObject();
        RunHit hit;
        hit.transponderId = o.value(transponderIdKey).toInt(0);
        hit.timestamp = qint64(o.value(hitTimestampKey).toDouble());
        hit.laneId = o.value(lineIdKey).toInt(-1);
        if (hit.transponderId >= 1)
            askedStartHits.append(hit);
    }
    autoStartRequestedAt = LapvaneClock::currentMSecsSinceEpoch();
    send(QStringLiteral("request_queue_start"), request);
}

void LapvaneTimingPlugin::acknowledgeStartHits(VexoRun *run, const QList<RunHit> &taken)
{
    QJsonArray acks;
    QSet<QPair<int, qint64>> seen;
    const QList<RunHit> *lists[] = {&askedStartHits, &pendingStartHits, &taken};
    for (const QList<RunHit> *list : lists) {
        for (const RunHit &hit : *list) {
            if (!seen.contains(qMakePair(hit.transponderId, hit.timestamp))) {
                seen.insert(qMakePair(hit.transponderId, hit.timestamp));
                acks.append(ackEntry(hit));
            }
        }
    }
    askedStartHits.clear();
    pendingStartHits.clear();
    if (!acks.isEmpty())
        queueAck(run, run ? run->journalLinesQueued() : 0, acks);
}

void LapvaneTimingPlugin::onTransponderHit(const QJsonObject &p)
{
    const QJsonArray entries = p.value(QStringLiteral("hits")).toArray();
    QList<RunHit> batch;
    bool hasRealPassing = false;
    qint64 earliest = 0;
    const qint64 floor = realPassingFloor();
    for (const QJsonValue &v : entries) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        RunHit hit;
        hit.transponderId = o.value(transponderIdKey).toInt(0);
        if (hit.transponderId < 1)
            continue;
        hit.timestamp = qint64(o.value(hitTimestampKey).toDouble());
        hit.batteryVoltage = o.value(QStringLiteral("batteryVoltage")).toInt(0);
        hit.laneId = o.value(lineIdKey).toInt(-1);
        batch.append(hit);
        // Only a real passing can date an automatic start: a hit from before 2000 would
        // start the run in the last century.
        if (hit.laneId >= 0 && hit.batteryVoltage != HitSpecial::RejectedBattery && hit.timestamp >= floor) {
            hasRealPassing = true;
            if (earliest == 0 || hit.timestamp < earliest)
                earliest = hit.timestamp;
        }
    }
    if (batch.isEmpty())
        return;
    HopTrace::mark(HopTrace::TimingReceived, batch.first().transponderId, batch.size());
    // The control server's feed (a thread of its own, no bus event) gets the batch once the
    // run has it, so nothing of it stands before the refresh. Dated in UTC: the feed shows
    // the local time either way, and a local date here read the time-zone data per passing.
    const auto feedControlServer = [this, &batch] {
        for (const RunHit &hit : qAsConst(batch))
            emit transponderHitReceived(hit.transponderId, QDateTime::fromMSecsSinceEpoch(hit.timestamp, Qt::UTC),
                                        hit.laneId);
    };

    QJsonArray acks;
    for (const RunHit &hit : qAsConst(batch))
        acks.append(ackEntry(hit));

    // A start has been asked for: what comes meanwhile waits for the run that starts, and the
    // decoder keeps holding it, as it holds the batch that asked, until that run has it on
    // disk. Acknowledged earlier, a crash before the run's first journal block would lose
    // the start with the passings.
    if (autoStartPending()) {
        pendingStartHits.append(batch);
        feedControlServer();
        return;
    }

    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    bool laneOk = false;
    if (!(currentRun && (currentRun->flagStatus() == 2 || currentRun->flagStatus() == 4))) {
        for (const RunHit &hit : qAsConst(batch)) {
            if (hit.matchesLaneMode(settingsValues.autoStartLane)) {
                laneOk = true;
                break;
            }
        }
    }
    const bool runAllows = !currentRun
        || (currentRun->state == VexoRun::FinishedState
            && now - currentRun->lastPassingTimestamp() >= qint64(settingsValues.autostartTimeout) * 1000);
    if (!smsTimingConnected && settingsValues.makeAutostart && hasRealPassing && !raceMode && laneOk && runAllows) {
        requestAutoStart(entries, earliest);
        feedControlServer();
        // No run keeps any of it meanwhile; the decoder holds the passings unacknowledged
        // and the start request carries them to the new run.
        return;
    }

    VexoRun *journaling = nullptr;
    qint64 journalLines = 0;
    if (currentRun) {
        currentRun->pendingFinish = 0;
        QPointer<VexoRun> run = currentRun;
        const qint64 linesBefore = run->journalLinesQueued();
        holdTopUpdates = true;
        const QJsonObject taken = currentRun->processHits(batch);
        holdTopUpdates = false;
        flushTopUpdates();
        if (!taken.isEmpty() && currentRun)
            send(QStringLiteral("refresh_run_info"), currentRun->runInfoJson(false));
        if (run && run->journalLinesQueued() > linesBefore) {
            journaling = run;
            journalLines = run->journalLinesQueued();
        }
    }
    queueAck(journaling, journalLines, acks);
    feedControlServer();

    // A run nobody has entered yet has not "all finished".
    if (!raceMode && settingsValues.closeRunAfterFinishAll && currentRun && !currentRun->competitors.isEmpty()
        && currentRun->allCompetitorsFinished())
        onCloseRun(QJsonObject());
    if (currentRun && currentRun->closeJustAfterFinish && currentRun->state == VexoRun::FinishedState)
        onCloseRun(QJsonObject());
}

void LapvaneTimingPlugin::queueAck(VexoRun *run, qint64 journalLines, const QJsonArray &acks)
{
    if (run) {
        connect(run, &VexoRun::journalLinesWrittenChanged, this, &LapvaneTimingPlugin::sendWrittenAcks,
                Qt::UniqueConnection);
        // Not sent from inside the run's destructor.
        connect(run, &QObject::destroyed, this, &LapvaneTimingPlugin::sendWrittenAcks,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    pendingAcks.append({run, journalLines, acks});
    sendWrittenAcks();
}

void LapvaneTimingPlugin::sendWrittenAcks()
{
    // A batch is acknowledged once its journal lines are on stable storage (written and
    // synced). A deleted run wrote its lines while stopping its journal thread.
    while (!pendingAcks.isEmpty()) {
        const PendingAck &head = pendingAcks.first();
        if (head.run && head.run->journalLinesWritten() < head.journalLines)
            return;
        const QJsonArray acks = head.acks;
        pendingAcks.removeFirst();
        send(QStringLiteral("ack_transponder_hit"), {{QStringLiteral("acks"), acks}});
    }
}

void LapvaneTimingPlugin::onDecoderState(const QJsonObject &p)
{
    if (p.value(QStringLiteral("hitsPending")).toInt(0) >= 1)
        send(QStringLiteral("read_passings"), QJsonObject());
    timeDelta = p.value(QStringLiteral("timeDelta")).toInt(0);
    if (currentRun)
        currentRun->setTimeDelta(timeDelta);
}
