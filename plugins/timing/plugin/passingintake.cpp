// The decoder's passings and state: hit records, the automatic start, hand-over to the
// current run, acknowledgement and the closing rules that apply on a passing.
#include "passingintake.h"

#include "hoptrace.h"
#include "lapvaneclock.h"
#include "timingbus.h"
#include "timingruns.h"
#include "timingsettingsstore.h"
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

PassingIntake::PassingIntake(TimingRuns &runs, TimingBus &bus, const TimingSettingsValues &settings, QObject *parent)
    : QObject(parent)
    , track(runs)
    , bus(bus)
    , settingsValues(settings)
{
}

// Passings dated before this are from a decoder that has lost its clock.
qint64 PassingIntake::realPassingFloor()
{
    // Looked up once: a local QDateTime per batch reads the time-zone data.
    static const qint64 floor = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    return floor;
}

bool PassingIntake::autoStartPending() const
{
    return autoStartRequestedAt != 0
        && LapvaneClock::steadyMSecs() - autoStartRequestedAt < AutoStartAnswerMs;
}

void PassingIntake::requestAutoStart(const QJsonArray &hits, qint64 earliest)
{
    QJsonObject request{{QStringLiteral("startTimestamp"), qint64(earliest - 10)},
                        {QStringLiteral("startType"), QStringLiteral("firstPassingStart")},
                        {QStringLiteral("startingHits"), hits}};
    if (!m_defaultPreparation.isEmpty())
        request.insert(QStringLiteral("preparation"), m_defaultPreparation);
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
    // Steady: a step of the wall clock neither holds the passings back nor lets them go early.
    autoStartRequestedAt = LapvaneClock::steadyMSecs();
    bus.send(QStringLiteral("request_queue_start"), request);
}

void PassingIntake::acknowledgeStartHits(VexoRun *run, const QList<RunHit> &taken)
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

void PassingIntake::onTransponderHit(const QJsonObject &p)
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
    // run has it, so nothing of it stands before the refresh.

    QJsonArray acks;
    for (const RunHit &hit : qAsConst(batch))
        acks.append(ackEntry(hit));

    // A start has been asked for: what comes meanwhile waits for the run that starts, and the
    // decoder keeps holding it, as it holds the batch that asked, until that run has it on
    // disk. Acknowledged earlier, a crash before the run's first journal block would lose
    // the start with the passings.
    if (autoStartPending()) {
        pendingStartHits.append(batch);
        feedControlServer(batch);
        return;
    }

    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    bool laneOk = false;
    if (!(track.currentRun && (track.currentRun->flagStatus() == 2 || track.currentRun->flagStatus() == 4))) {
        for (const RunHit &hit : qAsConst(batch)) {
            if (hit.matchesLaneMode(settingsValues.autoStartLane)) {
                laneOk = true;
                break;
            }
        }
    }
    const bool runAllows = !track.currentRun
        || (track.currentRun->state == VexoRun::FinishedState
            && now - track.currentRun->lastPassingTimestamp() >= qint64(settingsValues.autostartTimeout) * 1000);
    if (!smsTimingConnected && settingsValues.makeAutostart && hasRealPassing && !track.raceMode && laneOk
        && runAllows) {
        requestAutoStart(entries, earliest);
        feedControlServer(batch);
        // No run keeps any of it meanwhile; the decoder holds the passings unacknowledged
        // and the start request carries them to the new run.
        return;
    }

    VexoRun *journaling = nullptr;
    qint64 journalLines = 0;
    if (track.currentRun) {
        track.currentRun->pendingFinish = 0;
        QPointer<VexoRun> run = track.currentRun;
        const qint64 linesBefore = run->journalLinesQueued();
        holdTopUpdates(true);
        const QJsonObject taken = track.currentRun->processHits(batch);
        holdTopUpdates(false);
        if (!taken.isEmpty() && track.currentRun)
            bus.send(QStringLiteral("refresh_run_info"), track.currentRun->runInfoJson(false));
        if (run && run->journalLinesQueued() > linesBefore) {
            journaling = run;
            journalLines = run->journalLinesQueued();
        }
    }
    queueAck(journaling, journalLines, acks);
    feedControlServer(batch);

    // A run nobody has entered yet has not "all finished".
    if (!track.raceMode && settingsValues.closeRunAfterFinishAll && track.currentRun
        && !track.currentRun->competitors.isEmpty() && track.currentRun->allCompetitorsFinished())
        closeCurrentRun();
    if (track.currentRun && track.currentRun->closeJustAfterFinish && track.currentRun->state == VexoRun::FinishedState)
        closeCurrentRun();
}

void PassingIntake::queueAck(VexoRun *run, qint64 journalLines, const QJsonArray &acks)
{
    if (run) {
        connect(run, &VexoRun::journalLinesWrittenChanged, this, &PassingIntake::sendWrittenAcks,
                Qt::UniqueConnection);
        // Not sent from inside the run's destructor.
        connect(run, &QObject::destroyed, this, &PassingIntake::sendWrittenAcks,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    pendingAcks.append({run, journalLines, acks});
    sendWrittenAcks();
}

void PassingIntake::sendWrittenAcks()
{
    // A batch is acknowledged once its journal lines are on stable storage (written and
    // synced). A deleted run wrote its lines while stopping its journal thread.
    while (!pendingAcks.isEmpty()) {
        const PendingAck &head = pendingAcks.first();
        if (head.run && head.run->journalLinesWritten() < head.journalLines)
            return;
        const QJsonArray acks = head.acks;
        pendingAcks.removeFirst();
        bus.send(QStringLiteral("ack_transponder_hit"), {{QStringLiteral("acks"), acks}});
    }
}

void PassingIntake::onDecoderState(const QJsonObject &p)
{
    if (p.value(QStringLiteral("hitsPending")).toInt(0) >= 1)
        bus.send(QStringLiteral("read_passings"), QJsonObject());
    m_timeDelta = p.value(QStringLiteral("timeDelta")).toInt(0);
    if (track.currentRun)
        track.currentRun->setTimeDelta(m_timeDelta);
}

void PassingIntake::onUpdateDefaultPreparation(const QJsonObject &p)
{
    m_defaultPreparation = p.value(QStringLiteral("preparation")).toArray();
}
