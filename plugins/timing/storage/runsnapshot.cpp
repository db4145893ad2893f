// Copy of a run for its database writer, taken in the run's thread, and the hand-back of
// the stored ids once the writer is done.
#include "runsnapshot.h"

#include "runcompetitor.h"
#include "runhit.h"
#include "runlap.h"
#include "storedtime.h"
#include "vexorun.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>

namespace {

QJsonObject additionalDataOf(const VexoRun *run)
{
    QJsonArray comments;
    for (const RunComment &c : run->comments) {
        QJsonObject o;
        o.insert(QStringLiteral("time"), double(c.commentTime.toSecsSinceEpoch()));
        o.insert(QStringLiteral("text"), c.commentText);
        comments.append(o);
    }
    QJsonArray deleted;
    // Who took over at each pit entry: the laps keep only who drove them, and a kart still in
    // the pit lane at the end has no later lap to tell.
    QJsonArray pitInPilots;
    // The pilot changes taken in the pit lane, with what each replaced: a red put in before
    // that pit entry after loading takes the change back as it does live.
    QJsonArray pitChanges;
    // The pilot changes announced and not yet taken: shown with the loaded run, and a red put
    // in before a pit entry gives back the change taken there only if no newer one waits.
    QJsonArray pendingChanges;
    // Up to when a racer drove each kart it took over at a switch: a passing fed after loading
    // is placed by it as in the live run.
    QJsonArray takenOver;
    // The kart each racer switched drives now: its laps tell only the kart of the newest one.
    QJsonArray switchedKarts;
    for (const RunCompetitor *c : run->competitors) {
        for (auto it = c->switches.all().constBegin(); it != c->switches.all().constEnd(); ++it)
            takenOver.append(QJsonObject{{QStringLiteral("competitorId"), c->competitorId},
                                         {QStringLiteral("transponderId"), it.key()},
                                         {QStringLiteral("until"), double(it.value())}});
        if (!c->switches.isEmpty())
            switchedKarts.append(QJsonObject{{QStringLiteral("competitorId"), c->competitorId},
                                             {QStringLiteral("carId"), c->carId},
                                             {QStringLiteral("transponderId"), c->transponderId}});
        if (!c->pendingPilotChange.isEmpty())
            pendingChanges.append(QJsonObject{{QStringLiteral("competitorId"), c->competitorId},
                                              {QStringLiteral("pending"), c->pendingPilotChange}});
        if (c->removed)
            deleted.append(c->competitorId);
        for (const RunLap *l : c->pitLaps) {
            if (l->has(RunLap::PITIN) && l->changingPilotId != -1)
                pitInPilots.append(QJsonObject{{QStringLiteral("lapId"), l->lapId}, {QStringLiteral("pilotId"), l->changingPilotId}});
        }
        for (auto it = c->pitChanges.constBegin(); it != c->pitChanges.constEnd(); ++it) {
            QJsonObject o{{QStringLiteral("lapId"), it.key()},
                          {QStringLiteral("changingPilotId"), it->changingPilotId},
                          {QStringLiteral("pilotId"), it->pilotId}};
            if (!it->pending.isEmpty())
                o.insert(QStringLiteral("pending"), it->pending);
            pitChanges.append(o);
        }
    }
    QJsonObject a;
    a.insert(QStringLiteral("waitFirstPassing"), run->waitFirstPassing);
    a.insert(QStringLiteral("comments"), comments);
    a.insert(QStringLiteral("sortType"), run->sortMode);
    a.insert(QStringLiteral("finishType"), run->finishType);
    a.insert(QStringLiteral("finishParam"), run->finishParam);
    a.insert(QStringLiteral("extraLaps"), run->extraLaps);
    a.insert(QStringLiteral("intervals"), run->intervalsData());
    a.insert(QStringLiteral("pitInAsLap"), run->pitInAsLap);
    a.insert(QStringLiteral("pitOutAsLap"), run->pitOutAsLap);
    a.insert(QStringLiteral("deletedCompetitors"), deleted);
    a.insert(QStringLiteral("pitInPilots"), pitInPilots);
    // Only where there is one: the record of a run without stays as it was.
    if (!pitChanges.isEmpty())
        a.insert(QStringLiteral("pitChanges"), pitChanges);
    if (!pendingChanges.isEmpty())
        a.insert(QStringLiteral("pendingPilotChanges"), pendingChanges);
    if (!takenOver.isEmpty())
        a.insert(QStringLiteral("takenOverUntil"), takenOver);
    if (!switchedKarts.isEmpty())
        a.insert(QStringLiteral("switchedKarts"), switchedKarts);
    return a;
}

// Position i of a sector array reads this sector; a reversed track runs its sectors backwards
// but keeps the last one in place.
int sectorFor(const VexoRun *run, int i)
{
    const int n = run->sectorsCount;
    if (run->reversed && i < n - 1)
        return n - 2 - i;
    return i;
}

int sectorTime(const RunLap *lap, int k)
{
    return (lap && k >= 0 && k < RunLap::MaxSectors) ? lap->sectorEntries[k].time : 0;
}

SnapshotResult resultOf(const VexoRun *run, const RunCompetitor *c, qint64 start)
{
    SnapshotResult r;
    r.competitorId = c->competitorId;
    r.dbId = c->dbId;
    r.racePos = c->racePos;
    r.qualPos = c->qualPos;
    r.num = c->num(-1);
    r.carModel = c->carModel(-1);
    r.name = c->name(-2);
    const qint64 lastEnd = c->lastLap ? c->lastLap->timestamp : 0;
    r.totalTime = lastEnd ? lastEnd - start : 0;
    r.skipInFullSave = r.totalTime == 0 || c->hits.isEmpty();
    if (const RunLap *best = c->bestLap()) {
        r.bestLapTime = best->lapTime;
        r.bestLapNum = best->lapNum;
    }
    for (int i = c->countedLaps.size() - 1; i >= 0; --i) {
        if (c->countedLaps.at(i)->isComplete) {
            r.lastLapTime = c->countedLaps.at(i)->lapTime;
            break;
        }
    }
    int laps = 0;
    if (!c->countedLaps.isEmpty()) {
        const RunLap *last = c->countedLaps.last();
        laps = qMax(0, last->lapNum - (last->isComplete ? 0 : 1));
    }
    r.laps = int(laps + c->penaltyValue(PenaltyType::laps()));
    r.travelledDistance = c->distance;
    r.competitorState = c->state();
    for (int i = 0; i < c->sectorsCount && i < RunLap::MaxSectors; ++i) {
        const int k = sectorFor(run, i);
        const bool has = k >= 0 && k < RunLap::MaxSectors && !c->best.sector(k).isEmpty();
        r.bestSectors.append(has ? sectorTime(c->best.sector(k).first(), k) : 0);
    }
    for (const RunPenalty &p : c->penalties) {
        QJsonObject o;
        o.insert(QStringLiteral("penaltyType"), p.penaltyType);
        o.insert(QStringLiteral("penaltyValue"), double(p.penaltyValue));
        o.insert(QStringLiteral("penaltyOrder"), p.penaltyOrder);
        r.penalties.append(o);
    }
    r.clientId = c->clientId(-1);
    r.qualDiff = c->qualDiff;
    r.raceDiff = c->raceDiff;
    r.qualGap = c->qualGap;
    r.raceGap = c->raceGap;
    r.points = c->points;
    return r;
}

SnapshotLap lapOf(const VexoRun *run, const RunLap *l)
{
    SnapshotLap s;
    s.key = l;
    s.dbId = l->dbId;
    s.lapId = l->lapId;
    s.lapTime = l->lapTime;
    s.lapNum = l->lapNum;
    s.timestamp = l->timestamp;
    s.hasCompetitor = l->competitor != nullptr;
    s.competitorId = l->competitor ? l->competitor->competitorId : -1;
    s.clientId = l->clientId();
    s.pilotId = l->pilotId;
    s.carId = l->carId;
    s.lapType = l->intLapType;
    s.lapFlags = l->intLapFlags;
    s.isComplete = l->isComplete ? 1 : 0;
    s.sumSectors = l->sumSectors();
    if (s.hasCompetitor) {
        s.lapPos = l->positionAtLap();
        s.sectors.reserve(run->sectorsCount);
        for (int i = 0; i < run->sectorsCount; ++i)
            s.sectors.append(sectorTime(l, sectorFor(run, i)));
    }
    return s;
}

SnapshotHit hitOf(const RunHit *h)
{
    SnapshotHit s;
    s.hitId = h->hitId;
    s.dbId = h->dbId;
    // A passing in no lap is read back as one of no competitor: the reload feeds it again
    // and it is left out, or taken, as the run did.
    s.competitorId = h->lapIds.isEmpty() ? -1 : h->competitorId;
    s.lapIds = RunSnapshot::intListJson(h->lapIds);
    s.lapIdList = h->lapIds;
    s.timestamp = h->timestamp;
    s.transponderId = h->transponderId;
    s.laneId = h->laneId;
    s.batteryVoltage = h->batteryVoltage;
    return s;
}

// Every hit lists the laps that hold it, in ascending lap id.
void attributeHits(VexoRun *run, bool setCompetitors)
{
    for (RunHit *h : qAsConst(run->hits))
        h->lapIds.clear();
    for (const RunLap *l : qAsConst(run->lapsById)) {
        for (RunHit *h : l->hits) {
            h->lapIds.append(l->lapId);
            if (setCompetitors && l->competitor)
                h->competitorId = l->competitor->competitorId;
        }
    }
}

bool sameLap(const SnapshotLap &s, const RunLap *l)
{
    return s.lapTime == l->lapTime && s.lapNum == l->lapNum && s.timestamp == l->timestamp
        && s.lapType == l->intLapType && s.lapFlags == l->intLapFlags && s.pilotId == l->pilotId
        && s.carId == l->carId && s.isComplete == (l->isComplete ? 1 : 0)
        && s.competitorId == (l->competitor ? l->competitor->competitorId : -1);
}

} // namespace

QByteArray RunSnapshot::intListJson(const QList<int> &ids)
{
    QByteArray out;
    out.reserve(2 + ids.size() * 7);
    out.append('[');
    for (int i = 0; i < ids.size(); ++i) {
        if (i)
            out.append(',');
        out.append(QByteArray::number(ids.at(i)));
    }
    out.append(']');
    return out;
}

RunSnapshot RunSnapshot::take(VexoRun *run, Mode mode, qint64 nowMs)
{
    RunSnapshot s;
    s.mode = mode;
    s.runId = run->runId;
    s.runGuid = run->runGuid;
    s.guid = QUuid(run->runGuid);
    s.runName = run->runName;
    s.trackConfigId = run->trackConfigId;
    s.raceId = run->raceId;
    s.raceRunId = run->raceRunId;
    s.raceName = run->raceName;
    s.minimalRunDurationMin = run->remoteDbMinimalRunDuration;
    s.wasModified = run->modified;
    run->modified = false;

    s.start = run->runStartTs;
    if (s.start == 0 && !run->hits.isEmpty())
        s.start = run->hits.first()->timestamp;
    s.finish = run->runFinishTs;
    if (s.finish == 0)
        s.finish = run->laps.isEmpty() ? nowMs : run->laps.last()->timestamp;
    s.duration = s.finish - s.start;
    s.startText = StoredTime::text(s.start);
    s.additionalData = additionalDataOf(run);
    s.competitorsCount = run->competitors.size();

    s.results.reserve(run->competitors.size());
    for (const RunCompetitor *c : qAsConst(run->competitors)) {
        if (c->qualPos == 1 && c->bestLap())
            s.bestLap = c->bestLap()->lapTime;
        s.results.push_back(resultOf(run, c, s.start));
    }

    // A resend kept in no lap gets its id when first stored (its intake numbers no passing).
    for (RunHit *h : qAsConst(run->repeatHits)) {
        if (h->hitId == -1)
            h->hitId = ++run->hitCounter;
    }
    for (const RunLap *l : qAsConst(run->dbChangedLaps))
        s.changedLapKeys.append(l);
    for (const RunHit *h : qAsConst(run->newHits))
        s.newHitKeys.append(h);

    if (mode == Write) {
        attributeHits(run, true);
        s.laps.reserve(run->laps.size());
        for (const RunLap *l : qAsConst(run->laps))
            s.laps.push_back(lapOf(run, l));
        // Every passing the run holds, those its laps leave out too (a later passing may take
        // them in again): the stored run is what the track sent.
        s.hits.reserve(run->hits.size() + run->repeatHits.size());
        for (const RunHit *h : qAsConst(run->hits))
            s.hits.push_back(hitOf(h));
        for (const RunHit *h : qAsConst(run->repeatHits))
            s.hits.push_back(hitOf(h));
        return s;
    }

    // Update: a hit of a changed lap that now belongs to another competitor is re-stored once.
    run->changedHits.clear();
    for (RunHit *h : qAsConst(run->hits))
        h->dbUpdateQueued = false;
    for (const RunLap *l : qAsConst(run->dbChangedLaps)) {
        if (l->competitor) {
            for (RunHit *h : l->hits) {
                if (h->competitorId != l->competitor->competitorId) {
                    h->competitorId = l->competitor->competitorId;
                    if (!h->dbUpdateQueued) {
                        run->changedHits.append(h);
                        h->dbUpdateQueued = true;
                    }
                }
            }
        }
        s.laps.push_back(lapOf(run, l));
    }
    attributeHits(run, false);

    QSet<const RunHit *> isNew;
    for (const RunHit *h : qAsConst(run->newHits)) {
        isNew.insert(h);
        s.hits.push_back(hitOf(h));
    }
    for (const RunHit *h : qAsConst(run->changedHits)) {
        if (h->lapIds.isEmpty() || isNew.contains(h))
            continue;
        if (h->dbId > 0)
            s.restoreHits.push_back(hitOf(h));
        else
            s.hits.push_back(hitOf(h)); // never stored: an insert, not a row with id -1
    }
    // A passing left out of its laps, or taken into laps again (a passing fed late within the
    // minimal lap time, a refused resend, a deleted lap): its row must follow, or a reload
    // loses it or keeps laps it no longer ends.
    for (const RunHit *h : qAsConst(run->hits)) {
        if ((h->dbUpdateQueued && !h->lapIds.isEmpty()) || isNew.contains(h))
            continue; // listed above
        if (h->dbId > 0) {
            if (h->lapIds != h->storedLapIds)
                s.restoreHits.push_back(hitOf(h));
        } else {
            s.hits.push_back(hitOf(h));
        }
    }
    for (const RunHit *h : qAsConst(run->repeatHits)) {
        if (h->dbId <= 0)
            s.hits.push_back(hitOf(h));
    }
    s.removedHitIds = run->removedHits;
    s.removedResultIds = run->droppedCompetitorDbIds;
    for (const QList<RunLap *> *list : {&run->removedLaps, &run->deletedLaps}) {
        for (const RunLap *l : *list) {
            if (l->dbId != -1)
                s.removedLaps.push_back({l->dbId, l->lapId});
        }
    }
    return s;
}

void RunSnapshotApply::afterSuccess(VexoRun *run, const RunSnapshot &snap, const StoredIds &ids)
{
    if (!run)
        return;
    QHash<int, qint64> compIds;
    for (const auto &p : ids.competitors)
        compIds.insert(p.first, p.second);
    for (RunCompetitor *c : qAsConst(run->competitors)) {
        auto it = compIds.constFind(c->competitorId);
        if (it != compIds.constEnd())
            c->dbId = it.value();
    }
    QHash<int, qint64> lapIds;
    for (const auto &p : ids.laps)
        lapIds.insert(p.first, p.second);
    if (!lapIds.isEmpty()) {
        for (RunLap *l : qAsConst(run->lapsById)) {
            auto it = lapIds.constFind(l->lapId);
            if (it != lapIds.constEnd())
                l->dbId = it.value();
        }
    }
    QHash<qint64, qint64> hitIds;
    for (const auto &p : ids.hits)
        hitIds.insert(p.first, p.second);
    if (!hitIds.isEmpty()) {
        for (const QList<RunHit *> *list : {&run->hits, &run->repeatHits}) {
            for (RunHit *h : *list) {
                auto it = hitIds.constFind(h->hitId);
                if (it != hitIds.constEnd())
                    h->dbId = it.value();
            }
        }
    }
    // What the rows now hold, as a later update compares it.
    QHash<qint64, const SnapshotHit *> written;
    for (const auto *list : {&snap.hits, &snap.restoreHits}) {
        for (const SnapshotHit &sh : *list)
            written.insert(sh.hitId, &sh);
    }
    if (!written.isEmpty()) {
        for (RunHit *h : qAsConst(run->hits)) {
            if (const SnapshotHit *sh = written.value(h->hitId, nullptr))
                h->storedLapIds = sh->lapIdList;
        }
    }

    // Changed laps: a lap that changed again while the writer worked stays listed.
    QHash<const RunLap *, int> saved;
    for (int i = 0; i < int(snap.laps.size()); ++i)
        saved.insert(snap.laps[i].key, i);
    const QSet<const RunLap *> covered(snap.changedLapKeys.begin(), snap.changedLapKeys.end());
    for (int i = run->dbChangedLaps.size() - 1; i >= 0; --i) {
        RunLap *l = run->dbChangedLaps.at(i);
        if (!covered.contains(l))
            continue;
        auto it = saved.constFind(l);
        if (it == saved.constEnd() || !sameLap(snap.laps[it.value()], l))
            continue;
        l->markDb = 0;
        run->dbChangedLaps.removeAt(i);
    }
    const QSet<const RunHit *> newCovered(snap.newHitKeys.begin(), snap.newHitKeys.end());
    for (int i = run->newHits.size() - 1; i >= 0; --i) {
        if (newCovered.contains(run->newHits.at(i)))
            run->newHits.removeAt(i);
    }
    if (snap.mode == RunSnapshot::Update) {
        for (qint64 id : snap.removedHitIds)
            run->removedHits.removeOne(id);
        for (qint32 id : snap.removedResultIds)
            run->droppedCompetitorDbIds.removeOne(id);
    }
}

void RunSnapshotApply::afterFailure(VexoRun *run, const RunSnapshot &snap, bool firstFullSave)
{
    if (!run)
        return;
    if (snap.wasModified)
        run->modified = true;
    if (firstFullSave)
        run->fromArchive = false;
}
